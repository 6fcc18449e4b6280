/*
 * Turns the simulator's arguments into SimOptions and formats its help and startup text.
 * parseCommandLine walks the arguments left to right and splits "--name=value" forms. It looks
 * each name up in a static table whose apply functions parse and store the value, and it stops at
 * the first error with a message. A repeated option overwrites the earlier value. Numbers are read
 * with std::from_chars and count only when the whole text is consumed. Listen hosts must be
 * numeric IPv4 addresses or bracketed IPv6 addresses.
 */
#include "sim/commandline.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <functional>
#include <map>

namespace kelsim {

namespace {

constexpr uint16_t DefaultPort = 10001;
constexpr size_t MaxSerialLength = 1024;
constexpr double MaxPulseRate = 100000.0;

// Succeeds only when from_chars consumed every character, so "12x", "", " 12" and "+12" all fail.
// A value out of range for T sets result_out_of_range and fails too.
template <typename T> bool parseNumber(const std::string& text, T& value, int base = 10) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, base);
  return result.ec == std::errc() && result.ptr == end;
}

// Same whole-text rule for doubles; "1e3" reads as 1000.
bool parseDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

// inet_pton returns 1 only for a complete numeric address of the chosen family, so a name such as
// "localhost" fails.
bool isNumericAddress(const std::string& host, bool v6) {
  unsigned char buffer[16];
  return inet_pton(v6 ? AF_INET6 : AF_INET, host.c_str(), buffer) == 1;
}

// Splits at the first dot: "1.4" gives 1 and 4, while "1.4.2" fails because "4.2" is not a whole
// number, and "1" without a dot fails. The identity changes only when both parts are in 0..255.
bool parseFirmware(const std::string& text, Identity& identity) {
  const size_t dot = text.find('.');
  int major = 0;
  int minor = 0;
  if (dot == std::string::npos || !parseNumber(text.substr(0, dot), major) ||
      !parseNumber(text.substr(dot + 1), minor))
    return false;
  if (major < 0 || major > 255 || minor < 0 || minor > 255) return false;
  identity.firmwareMajor = major;
  identity.firmwareMinor = minor;
  return true;
}

bool parseDeviceId(std::string text, uint16_t& id) {
  // The prefix is dropped only when something follows it. "0xC83" becomes "C83", which is 0x0C83,
  // while "0x" alone is parsed whole and fails on the 'x'. At most four digits, so the value
  // always fits uint16_t.
  if (text.size() > 2 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0))
    text = text.substr(2);
  unsigned value = 0;
  if (text.size() > 4 || !parseNumber(text, value, 16)) return false;
  id = static_cast<uint16_t>(value);
  return true;
}

bool parseSerial(const std::string& text, std::string& serial) {
  if (text.size() > MaxSerialLength) return false;
  // Only printable ASCII 0x20..0x7E is accepted; bytes from 0x80 up fail whether char is signed or
  // not. Empty text is accepted.
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  serial = text;
  return true;
}

// Expects exactly PulseInputCount comma-separated items, where every item but the last is followed
// by a comma and the last is not. With three inputs, "10,100,1000" parses, "10,100" fails at the
// second item for lack of a comma, and "1,2,3,4" fails at the third. The negated range test also
// rejects NaN. rates is written only when every item passes.
bool parsePulseRates(const std::string& text, std::array<double, PulseInputCount>& rates) {
  std::array<double, PulseInputCount> parsed{};
  size_t start = 0;
  for (int i = 0; i < PulseInputCount; ++i) {
    const size_t comma = text.find(',', start);
    const bool last = i == PulseInputCount - 1;
    if (last != (comma == std::string::npos)) return false;
    const std::string item = text.substr(start, last ? std::string::npos : comma - start);
    if (!parseDouble(item, parsed[i]) || !(parsed[i] >= 0 && parsed[i] <= MaxPulseRate))
      return false;
    start = comma + 1;
  }
  rates = parsed;
  return true;
}

bool parseCount(const std::string& text, int& value) {
  // Rejects negative counts; startupLine reports a drop or mute fault only for a count of 0 or
  // more.
  return parseNumber(text, value) && value >= 0;
}

// One option: whether it takes a value, the function that parses and stores it, and the phrase
// shown after "expected" when that function rejects the value.
struct Flag {
  bool takesValue;
  // Applies the value; false when it is not acceptable.
  std::function<bool(const std::string&, SimOptions&)> apply;
  const char* expected;
};

const std::map<std::string, Flag>& flags() {
  // Built once, on the first call; lookup is by the exact name after any "=value" has been split
  // off.
  static const std::map<std::string, Flag> table = {
      {"--listen",
       {true,
        [](const std::string& v, SimOptions& o) {
          // parseListenAddress writes host and port only when the whole text is valid.
          return parseListenAddress(v, o.server.host, o.server.port);
        },
        "HOST:PORT with a numeric address, IPv6 in brackets"}},
      {"--single-client",
       {false, [](const std::string&, SimOptions& o) { return o.server.singleClient = true; }, ""}},
      {"--strict",
       {false, [](const std::string&, SimOptions& o) { return o.server.strict = true; }, ""}},
      {"--trace",
       {false, [](const std::string&, SimOptions& o) { return o.server.trace = true; }, ""}},
      {"--pattern",
       {false, [](const std::string&, SimOptions& o) { return o.device.patternMode = true; }, ""}},
      {"--serial",
       {true,
        [](const std::string& v, SimOptions& o) {
          return parseSerial(v, o.device.identity.serial);
        },
        "printable ASCII text of at most 1024 characters"}},
      {"--unconfigured",
       {false,
        [](const std::string&, SimOptions& o) {
          o.device.identity.configured = false;
          return true;
        },
        ""}},
      {"--device-id",
       {true,
        [](const std::string& v, SimOptions& o) {
          return parseDeviceId(v, o.device.identity.deviceId);
        },
        "up to four hexadecimal digits"}},
      {"--firmware",
       {true,
        [](const std::string& v, SimOptions& o) { return parseFirmware(v, o.device.identity); },
        "MAJOR.MINOR, each 0..255"}},
      {"--fifo-bytes",
       {true,
        [](const std::string& v, SimOptions& o) {
          // The number is stored in fifoCapacity before the range test. A value outside
          // 256..16777216 (1 << 24) makes apply return false, which ends parsing with Fail.
          return parseNumber(v, o.device.fifoCapacity) && o.device.fifoCapacity >= 256 &&
                 o.device.fifoCapacity <= (1u << 24);
        },
        "a number of bytes from 256 to 16777216"}},
      {"--pulse-rates",
       {true,
        [](const std::string& v, SimOptions& o) { return parsePulseRates(v, o.device.pulseRates); },
        "three rates in pulses per second, A,B,C, each 0..100000"}},
      {"--fault-handshake",
       {false,
        [](const std::string&, SimOptions& o) { return o.device.faults.wrongHandshake = true; },
        ""}},
      {"--drop-after",
       {true,
        [](const std::string& v, SimOptions& o) {
          // Same for counts: a negative number is stored, then rejected, and the parse ends with
          // Fail.
          return parseCount(v, o.device.faults.dropAfterRequests);
        },
        "a number of requests, 0 or more"}},
      {"--mute-after",
       {true,
        [](const std::string& v, SimOptions& o) {
          return parseCount(v, o.device.faults.muteAfterRequests);
        },
        "a number of requests, 0 or more"}},
      {"--fault-overflow",
       {false, [](const std::string&, SimOptions& o) { return o.device.faults.overflow = true; },
        ""}},
      {"--fault-early-trigger",
       {false,
        [](const std::string&, SimOptions& o) { return o.device.faults.earlyTrigger = true; }, ""}},
  };
  return table;
}

} // namespace

// Defaults set here: port 10001 and a non-strict server.
SimOptions::SimOptions() {
  server.port = DefaultPort;
  server.strict = false;
}

bool parseListenAddress(const std::string& text, std::string& host, uint16_t& port) {
  // Splits at the last colon so that colons inside an IPv6 address stay with it. "[::1]:8080"
  // gives "::1" and port 8080, while an unbracketed "::1:80" leaves "::1" to be tried as IPv4,
  // which fails. Port 0 is accepted.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string address = text.substr(0, colon);
  const bool v6 = address.size() >= 2 && address.front() == '[' && address.back() == ']';
  if (v6) address = address.substr(1, address.size() - 2);
  unsigned number = 0;
  if (!parseNumber(text.substr(colon + 1), number) || number > 65535) return false;
  if (!isNumericAddress(address, v6)) return false;
  host = address;
  port = static_cast<uint16_t>(number);
  return true;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  // Sets Fail, records the message and returns a copy of result, so every error path leaves at
  // once with only the first error.
  auto fail = [&result](const std::string& error) {
    result.action = CommandLine::Action::Fail;
    result.error = error;
    return result;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inlineValue = false;
    const size_t equals = name.find('=');
    // Only arguments that start with "--" are split at the first '='. "--serial=A=B" gives the
    // value "A=B", while "-h=x" stays whole and is reported as an unknown option.
    if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      inlineValue = true;
    }
    // Help does not stop parsing: later arguments are still checked, and an error among them turns
    // the result into Fail.
    if (name == "--help" || name == "-h") {
      if (inlineValue) return fail("option '--help' takes no value");
      result.action = CommandLine::Action::Help;
      continue;
    }
    const auto flag = flags().find(name);
    if (flag == flags().end()) {
      if (name.compare(0, 1, "-") == 0) return fail("unknown option '" + name + "'");
      return fail("unexpected argument '" + name + "'");
    }
    if (!flag->second.takesValue) {
      if (inlineValue) return fail("option '" + name + "' takes no value");
      // Options without a value ignore both the empty value and apply's return.
      flag->second.apply(value, result.options);
      continue;
    }
    // The next argument is taken as the value even if it starts with "--", so "--serial --trace"
    // sets the serial to "--trace".
    if (!inlineValue) {
      if (i + 1 >= args.size()) return fail("option '" + name + "' needs a value");
      value = args[++i];
    }
    if (!flag->second.apply(value, result.options))
      return fail("invalid value '" + value + "' for " + name + ": expected " +
                  flag->second.expected);
  }
  return result;
}

std::string usageText() {
  return R"(Usage: kel-sim [OPTION]...
Simulates a TarnKEL sensor-array device (8 x 8 sensors, four analog inputs,
two digital ports, a counter and a trigger line) on a TCP port, so that the
library and the applications can be tried and tested without hardware. All
connections share one device.

Connection:
  --listen HOST:PORT      numeric address and port to listen on
                          (default 127.0.0.1:10001); IPv6 as [::1]:PORT;
                          port 0 picks a free port
  --single-client         refuse a second connection while one is open
  --strict                close a connection at its first protocol violation
                          (violations are always reported on stderr)
  --trace                 print every request and reply on stdout

Device:
  --serial TEXT           serial number text of the identification block
                          (default KS000001)
  --unconfigured          serial number never programmed (length 0xFFFF)
  --device-id HEX         device id in the identification block (default 3203)
  --firmware MAJOR.MINOR  firmware version (default 1.4); minor version 0 is
                          the variant without digital port 1 and drive DAC
  --fifo-bytes N          FIFO capacity in bytes (default 65536)
  --pulse-rates A,B,C     pulses per second on the trigger/counter inputs 0, 1
                          and 2 (default 10,100,1000; 0 for none; max 100000)
  --pattern               pattern mode: every frame word is a fixed function
                          of the frame index and the channel code, for
                          checking that no frame is lost or corrupted

Faults:
  --fault-handshake       answer the handshake with a wrong value (c + K + 1)
  --drop-after N          close each connection after N requests
  --mute-after N          stop answering on each connection after N requests
  --fault-overflow        report a FIFO overflow in every acquisition
  --fault-early-trigger   report an early frame trigger in every acquisition

  --help                  show this help and exit

Options take their value as the next argument or after '='. Stop kel-sim with
Ctrl+C (SIGINT) or SIGTERM. Exit status: 0 after a clean stop, 1 when it
cannot listen, 2 for bad options.
)";
}

std::string startupLine(const std::string& endpoint, const SimOptions& options) {
  const Identity& id = options.device.identity;
  char details[160];
  // The device id is printed as four uppercase hex digits, and the firmware parts as decimals from
  // 0 to 255.
  std::snprintf(details, sizeof details, "device id 0x%04X, firmware %d.%d", id.deviceId,
                id.firmwareMajor, id.firmwareMinor);
  std::string line = "kel-sim: listening on " + endpoint + ", emulating a TarnKEL device (" +
                     details + ", serial " +
                     (id.configured ? "\"" + id.serial + "\"" : std::string("unconfigured")) +
                     ", " + (options.device.patternMode ? "pattern mode" : "live signals") + ")";
  const Faults& f = options.device.faults;
  std::string faults;
  // Joins the active faults with ", ", for example "wrong handshake, drop after 5".
  auto add = [&faults](const std::string& text) { faults += (faults.empty() ? "" : ", ") + text; };
  if (f.wrongHandshake) add("wrong handshake");
  if (f.dropAfterRequests >= 0) add("drop after " + std::to_string(f.dropAfterRequests));
  if (f.muteAfterRequests >= 0) add("mute after " + std::to_string(f.muteAfterRequests));
  if (f.overflow) add("overflow");
  if (f.earlyTrigger) add("early trigger");
  // The fault list is appended only when at least one fault is active.
  if (!faults.empty()) line += " with faults: " + faults;
  return line;
}

} // namespace kelsim
