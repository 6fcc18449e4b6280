// kel-cli diagnose: the checks a support engineer runs on a device and its
// link, a verdict, and an exit status that says healthy or not.
#include "commands.h"
#include "devicearg.h"
#include "deviceidentity.h"
#include "framereader.h"
#include "report.h"
#include "timetext.h"

#include "capture/acquisition.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>

namespace kelcli {

namespace {

using Clock = std::chrono::steady_clock;
// Register reads timed in the round-trip check; with 1000 samples the 99th percentile rests on the
// ten slowest reads.
constexpr int RoundTrips = 1000;
// The flags are checked, and the rate search starts, at this rate.
constexpr double LowRate = 100.0;
// The search stops when the rates that stream and that overflow are this close.
constexpr double RateResolution = 1.02;
// Words per frame for the 70-input frame; the MB/s figure multiplies this by two bytes per word.
constexpr int FullFrameWords = 71;

// One line of the verdict; values holds the check's numbers, which join its entry in the JSON
// output.
struct Check {
  std::string name;
  // "ok", "warning" or "failed".
  std::string status;
  std::string detail;
  Report values = Report::object();
};

double microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Nearest-rank percentile on a sorted copy: for 1000 values and p 0.99 the index is ceil(990) - 1
// = 989, and for p 0.5 it is 499. The min keeps p near 1 and rounding inside the vector.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = size_t(std::ceil(p * double(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

// Major.minor from bits 16-23 and 8-15: 0x00010300 gives "1.3", which is compared with the version
// the device reported.
std::string versionOf(uint32_t reg) {
  return std::to_string((reg >> 16) & 0xFF) + '.' + std::to_string((reg >> 8) & 0xFF);
}

// One acquisition of the 70-input frame at a rate for a time.
class RateProbe {
public:
  RateProbe(TarnKel::Device& device, double seconds, std::atomic<bool>& stop)
      : reader(device, FullFrameWords), seconds(seconds), stop(stop) {}

  // The frame count is the device's corrected rate times the step time, at least one: 100 frames/s
  // for 1 s gives 100 frames. The frames are dropped, because only how the read ended is used.
  ReadEnd run(double rate) {
    const double deviceRate = reader.start(rate);
    const uint64_t frames = std::max<uint64_t>(1, uint64_t(deviceRate * seconds));
    return reader.run(frames, stop, [](std::vector<TarnKel::InputFrame>&&) {});
  }

  // Streams without overflow; a second try forgives one stall of this machine.
  bool streams(double rate) {
    // An overflow gets one retry. Any other end that is not Complete, an interrupt included,
    // throws, and the guarded step reports it as a failed check.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const ReadEnd end = run(rate);
      if (end.kind == ReadEnd::Kind::Complete) return true;
      if (end.kind != ReadEnd::Kind::Overflow)
        throw std::runtime_error(end.message.empty() ? "Interrupted." : end.message);
    }
    return false;
  }

private:
  FrameReader reader;
  double seconds;
  std::atomic<bool>& stop;
};

class Diagnosis {
public:
  Diagnosis(const DiagnoseOptions& options, Console& console)
      : options(options), console(console) {}

  // The device is closed before the report is printed. A failed connection still gives a report,
  // with only the failed connection check.
  int run() {
    const DeviceArgument argument = parseDeviceArgument(options.device);
    if (std::optional<TarnKel::Device> device = connect(argument)) {
      DeviceCloser closer(*device);
      examine(*device, argument.text);
    }
    return report();
  }

private:
  std::optional<TarnKel::Device> connect(const DeviceArgument& argument) {
    const auto start = Clock::now();
    try {
      TarnKel::Device device = openDevice(argument);
      add({"connection", "ok",
           "opened " + argument.text + " in " +
               fixedText(microseconds(Clock::now() - start) / 1000, 1) + " ms"});
      return device;
    } catch (const std::runtime_error& e) {
      add({"connection", "failed", e.what()});
      return std::nullopt;
    }
  }

  void examine(TarnKel::Device& device, const std::string& argument) {
    // Each step runs on its own: a runtime_error becomes a failed check under that step's name,
    // and the next step still runs.
    const auto guarded = [&](const char* name, auto step) {
      try {
        step();
      } catch (const std::runtime_error& e) {
        add({name, "failed", e.what()});
      }
    };
    guarded("identification", [&] { identification(device, argument); });
    guarded("register round trip", [&] { roundTrip(device); });
    guarded("FIFO capacity", [&] { fifo(device); });
    // The rate search runs only when the low-rate stream completed, so it is also skipped when
    // that step threw.
    bool flagsClear = false;
    guarded("acquisition flags", [&] { flagsClear = flags(device); });
    if (flagsClear) guarded("highest loss-free rate", [&] { highestRate(device); });
  }

  void identification(TarnKel::Device& device, const std::string& argument) {
    identity = identify(device, argument);
    // A serial number containing "<UNCONFIGURED>" gives a warning, not a failure, so it does not
    // change the verdict.
    const bool unconfigured = identity.serialNumber.find("<UNCONFIGURED>") != std::string::npos;
    add({"identification",
         unconfigured ? "warning" : "ok",
         identity.type + ", firmware " + identity.firmware + ", " + identity.serialNumber +
             (unconfigured ? " (no serial number programmed)" : ""),
         {{"device_type", identity.type},
          {"firmware", identity.firmware},
          {"serial_number", identity.serialNumber}}});
  }

  void roundTrip(TarnKel::Device& device) {
    std::vector<double> times;
    uint32_t version = 0;
    for (int i = 0; i < RoundTrips; ++i) {
      const auto start = Clock::now();
      // Each read is timed on its own; only the last value read is compared with the version the
      // device reported.
      version = device.readRegister(FirmwareVersionRegister);
      times.push_back(microseconds(Clock::now() - start));
    }
    const double median = percentile(times, 0.5), p99 = percentile(times, 0.99);
    const bool agrees = versionOf(version) == device.version;
    add({"register round trip",
         agrees ? "ok" : "failed",
         "median " + fixedText(median, 0) + " us, 99th percentile " + fixedText(p99, 0) +
             " us over " + std::to_string(RoundTrips) + " reads" +
             (agrees ? ""
                     : "; the firmware register reads " + versionOf(version) +
                           ", the device reported " + device.version),
         {{"median_us", median}, {"p99_us", p99}, {"reads", RoundTrips}}});
  }

  void fifo(TarnKel::Device& device) {
    // The full frame is set up first, so the frame count reported is that of the 70-input frame.
    device.setupInputFrame(TarnKel::Acquisition::fullFrame(device));
    const uint32_t bytes = device.readRegister(FifoCapacityRegister);
    const int frames = device.calculateMaxBufferedInputFrames();
    add({"FIFO capacity",
         frames > 0 ? "ok" : "failed",
         std::to_string(bytes) + " bytes, " + std::to_string(frames) +
             " frames of the 70-input frame",
         {{"bytes", bytes}, {"frames", frames}}});
  }

  bool flags(TarnKel::Device& device) {
    TarnKel::Acquisition::enableCounter(device);
    // The flags are probed at 100 frames/s, or at maxRate when that is lower.
    const double rate = std::min(LowRate, options.maxRate);
    const ReadEnd end = RateProbe(device, options.stepSeconds, console.stop).run(rate);
    const bool clear = end.kind == ReadEnd::Kind::Complete;
    const std::string where =
        fixedText(options.stepSeconds, 1) + " s at " + fixedText(rate, 0) + " frames/s";
    add({"acquisition flags",
         clear ? "ok" : "failed",
         clear ? "no overflow, no early trigger in " + where
               : (end.message.empty() ? "interrupted" : end.message) + " (streaming " + where + ")",
         {{"overflow", end.kind == ReadEnd::Kind::Overflow},
          {"early_trigger", end.kind == ReadEnd::Kind::EarlyTrigger}}});
    return clear;
  }

  void highestRate(TarnKel::Device& device) {
    RateProbe probe(device, options.stepSeconds, console.stop);
    // Geometric bisection between a rate that streams and one taken not to. If maxRate itself
    // streams, good equals bad, the loop never runs and the result reads "at least". From 100 to
    // 100000 the first middle is sqrt(1e7), about 3162, and nine steps bring bad/good to 1.02 or
    // below, each step streaming at most twice.
    double good = std::min(LowRate, options.maxRate), bad = options.maxRate;
    const bool atLimit = probe.streams(bad);
    if (atLimit) good = bad;
    while (bad / good > RateResolution) {
      const double middle = std::sqrt(good * bad);
      (probe.streams(middle) ? good : bad) = middle;
    }
    add({"highest loss-free rate",
         "ok",
         (atLimit ? "at least " : "") + fixedText(good, 0) + " frames/s of the 70-input frame (" +
             fixedText(good * 2 * FullFrameWords / 1e6, 2) + " MB/s), " +
             fixedText(options.stepSeconds, 1) + " s per step",
         {{"frames_per_s", good}, {"at_search_limit", atLimit}}});
  }

  void add(Check check) { checks.push_back(std::move(check)); }

  int report() {
    // Healthy means that no check failed; warnings do not count against it.
    const bool healthy = std::none_of(checks.begin(), checks.end(),
                                      [](const Check& c) { return c.status == "failed"; });
    const std::string verdict = healthy ? "healthy" : "not healthy";
    if (options.json)
      printJson(verdict);
    else
      printText(verdict);
    return healthy ? ExitDone : ExitFailed;
  }

  void printJson(const std::string& verdict) {
    Report list = Report::array();
    for (const Check& c : checks) {
      // The check's own values are merged into the entry beside its name, status and detail.
      Report entry = {{"name", c.name}, {"status", c.status}, {"detail", c.detail}};
      entry.update(c.values);
      list.push_back(entry);
    }
    printReport({{"device", options.device}, {"checks", list}, {"verdict", verdict}}, true,
                console.out);
  }

  void printText(const std::string& verdict) {
    for (const Check& c : checks) {
      char head[64];
      // Pads the name to 24 columns and the status to 8; snprintf cuts the head off at the 64-byte
      // buffer.
      std::snprintf(head, sizeof head, "%-24s %-8s", c.name.c_str(), c.status.c_str());
      console.out << head << c.detail << '\n';
    }
    console.out << "verdict: " << verdict << '\n';
  }

  const DiagnoseOptions& options;
  Console& console;
  DeviceIdentity identity;
  std::vector<Check> checks;
};

} // namespace

int diagnoseCommand(const DiagnoseOptions& options, Console& console) {
  return Diagnosis(options, console).run();
}

} // namespace kelcli
