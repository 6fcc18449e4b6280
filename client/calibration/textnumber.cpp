/*
 * Formats and parses numbers in the C locale whatever the process locale is. Formatting uses
 * std::to_chars, which does not depend on any locale. Parsing uses strtod_l and strtof_l with one
 * C locale object created on first use and kept for the life of the process.
 */
#include "calibration/textnumber.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <new>
#include <stdexcept>
#include <system_error>

namespace TarnKel {

namespace {

locale_t classicLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  // If newlocale fails, the static stays null and every later call throws again.
  if (locale == locale_t(nullptr)) throw std::bad_alloc();
  return locale;
}

} // namespace

std::string formatFixed(double value, int decimals) {
  // A negative count would make the buffer size below wrap around.
  if (decimals < 0) throw std::invalid_argument("Negative number of decimals.");
  // The largest double has 309 integer digits.
  std::string text(330 + std::size_t(decimals), '\0');
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                    std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) throw std::length_error("Number text too long.");
  // Cuts the buffer to the written characters: 1.5 with 2 decimals leaves "1.50".
  text.resize(std::size_t(result.ptr - text.data()));
  return text;
}

double parseDoubleC(const char* text, char** end) { return strtod_l(text, end, classicLocale()); }

float parseFloatC(const char* text, char** end) { return strtof_l(text, end, classicLocale()); }

} // namespace TarnKel
