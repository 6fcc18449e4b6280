#include "timetext.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace kelcli {

namespace {

std::tm localTime(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return parts;
}

int millisecondPart(int64_t ms) { return static_cast<int>(((ms % 1000) + 1000) % 1000); }

std::string format(const std::tm& parts, const char* pattern) {
  char text[64] = {};
  std::strftime(text, sizeof text, pattern, &parts);
  return text;
}

std::string threeDigits(int value) {
  std::string text = std::to_string(value);
  return std::string(3 - text.size(), '0') + text;
}

double unitSeconds(const std::string& unit) {
  if (unit.empty() || unit == "s") return 1.0;
  if (unit == "ms") return 0.001;
  if (unit == "m") return 60.0;
  if (unit == "h") return 3600.0;
  throw std::invalid_argument("unknown unit");
}

} // namespace

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string localTimeText(int64_t ms) {
  return format(localTime(ms), "%Y-%m-%d %H:%M:%S.") + threeDigits(millisecondPart(ms));
}

std::string isoTimeText(int64_t ms) {
  const std::tm parts = localTime(ms);
  return format(parts, "%Y-%m-%dT%H:%M:%S.") + threeDigits(millisecondPart(ms)) +
         format(parts, "%z");
}

double parseDuration(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  try {
    if (error != std::errc() || rest == text.data()) throw std::invalid_argument("no number");
    const double seconds = value * unitSeconds(std::string(rest, end));
    if (!(seconds > 0.0) || !std::isfinite(seconds)) throw std::invalid_argument("not positive");
    return seconds;
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("Invalid duration '" + text +
                                "': give a positive number of s (default), ms, m or h.");
  }
}

std::string clockText(double seconds) {
  const long total = std::lround(std::max(0.0, seconds));
  const long h = total / 3600, m = total / 60 % 60, s = total % 60;
  const std::string mmss =
      (m < 10 ? "0" : "") + std::to_string(m) + ':' + (s < 10 ? "0" : "") + std::to_string(s);
  return h > 0 ? std::to_string(h) + ':' + mmss : mmss;
}

std::string sizeText(uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  const char* units[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  int unit = 0;
  while (value >= 1000.0 && unit < 3) {
    value /= 1000.0;
    ++unit;
  }
  return fixedText(value, value < 10.0 ? 2 : 1) + ' ' + units[unit];
}

namespace {

// Exactly halfway between two numbers of `decimals` decimals: the value's
// lowest set bit is 2^-(decimals + 1), since 10^-d / 2 = 5^-d * 2^-(d + 1).
bool isTie(double value, int decimals) {
  const double scaled = std::ldexp(value, decimals + 1);
  return std::isfinite(scaled) && scaled == std::floor(scaled) && std::fmod(scaled, 2.0) != 0.0;
}

// Drops the last digit of a number text and adds one to the digit before it.
std::string roundUpLastDigit(std::string text) {
  text.pop_back();
  if (text.back() == '.') text.pop_back();
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == '.') continue;
    if (text[i] == '-') return text.insert(i + 1, "1");
    if (text[i] != '9') {
      ++text[i];
      return text;
    }
    text[i] = '0';
  }
  return "1" + text;
}

} // namespace

std::string fixedText(double value, int decimals) {
  // Room for the largest double in fixed notation.
  char text[512];
  // The capture log's numbers round halfway cases away from zero and write
  // zero without a sign, as the DAQ's Qt formatting does; std::to_chars
  // would round to even and keep the sign of -0.
  if (value == 0.0) value = 0.0;
  const bool tie = isTie(value, decimals);
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                    tie ? decimals + 1 : decimals);
  const std::string number(text, result.ptr);
  return tie ? roundUpLastDigit(number) : number;
}

} // namespace kelcli
