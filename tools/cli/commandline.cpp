// The command line, parsed by CLI11. The help texts are the reference for
// every command and option.
#include "commandline.h"

#include "devicearg.h"
#include "deviceidentity.h"
#include "inputselection.h"
#include "timetext.h"

#include "binding/libraryinterface.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <locale>
#include <map>
#include <sstream>

namespace kelcli {

namespace {

// The help text for the DEVICE positional of info, stream, io and diagnose; MainFooter repeats it
// for the top-level help.
constexpr const char* DeviceHelp =
    "usb/- (the one attached USB device), usb/IDENTIFIER (as `kel-cli list` shows it) or "
    "net/ADDRESS:PORT (a numeric address; IPv6 in brackets: net/[::1]:10001)";

constexpr const char* MainFooter =
    "DEVICE is usb/- (the one attached USB device), usb/IDENTIFIER (as `kel-cli list` shows "
    "it) or net/ADDRESS:PORT with a numeric address, IPv6 in brackets (net/[::1]:10001).\n"
    "Data goes to standard output, messages to standard error.\n"
    "Exit status: 0 done, 1 device or file error (diagnose: the device is not healthy), "
    "2 usage error.\n"
    "`kel-cli COMMAND --help` describes each command.";

constexpr const char* StreamFooter =
    "The capture runs until N frames (--frames) or TIME (--duration, frames = TIME x the "
    "device's rate) are written, or until Ctrl+C or SIGTERM, which stop the device, complete "
    "the file and print the summary (exit status 0). A FIFO overflow or a lost link ends it "
    "with a message, the number of frames written, all of them complete and readable, and "
    "exit status 1.\n"
    "LIST (--inputs) is comma-separated: all (the default: 64 sensors, 4 analog inputs, "
    "digital port 1, counter 0), sensors, analog, a sensor A1 ... H8, a column A ... H, an "
    "analog input AIn0 ... AIn3, port, counter.\n"
    "--cal applies a calibration file (.kelcal3): its column sensitivities are set on the "
    "device, and sensors with calibration points are written in its unit.\n"
    "CSV is the capture log layout of kel-daq-voru: a header line, the column titles, one "
    "line per frame, every field followed by \";\".\n"
    "HDF5 holds the datasets time (s since start_time), sensors_raw (16-bit words), sensors "
    "(calibrated readings), analog (V), port (bits of digital port 1) and counter, written in "
    "compressed chunks while the capture runs, with the device identity, firmware, rates, "
    "inputs, calibration, start time and library version as attributes.\n"
    "While standard error is a terminal, a progress line shows frames, the rate achieved, "
    "FIFO fill, elapsed and remaining time and file size.";

constexpr const char* IoFooter =
    "Actions run in the order given, each on one line as the device then reports it; "
    "without any action, --read. Opening the device resets its peripherals, so settings "
    "hold until the next program opens it.";

constexpr const char* DiagnoseFooter =
    "Checks: connection and identification; register round trip (median and 99th "
    "percentile of 1000 reads); FIFO capacity; overflow and early-trigger flags during "
    "STEP seconds at 100 frames/s; the highest frame rate of the 70-input frame that "
    "streams STEP seconds without overflow (bisection to 2 %, each rate tried twice). "
    "The last line is the verdict; the exit status is 0 when healthy, 1 otherwise.";

// A CLI11 check from a parser that throws with a message.
template <typename Parse> CLI::Validator checked(const char* name, Parse parse) {
  // In CLI11 a check returns an empty string to accept and a message to reject. Any std::exception
  // from `parse` becomes that message, so each parser doubles as its own check. The text is only
  // read here, never changed.
  return CLI::Validator(
      [parse](std::string& text) -> std::string {
        try {
          parse(text);
          return {};
        } catch (const std::exception& e) {
          return e.what();
        }
      },
      // No description: the option's own type name says what is expected.
      "", name);
}

// A finite number from low to high; CLI11's own range check lets "nan"
// through and calls "abc" a value out of range.
CLI::Validator numberFrom(double low, double high) {
  // The text is read in the classic locale, so "1.5" means the same under any global locale.
  // Everything but trailing whitespace must be consumed: "3 " passes but "3x" fails. A value that
  // fails the comparisons, such as NaN, is refused. For example, numberFrom(0, 9) given "10" says
  // "give a number from 0 to 9, not '10'".
  return checked("", [low, high](const std::string& t) {
    double value = 0.0;
    std::istringstream in(t);
    in.imbue(std::locale::classic());
    const bool number = static_cast<bool>(in >> value) && (in >> std::ws).eof();
    if (number && value >= low && value <= high) return;
    std::ostringstream message;
    message.imbue(std::locale::classic());
    message << "give a number from " << low << " to " << high << ", not '" << t << "'";
    throw std::invalid_argument(message.str());
  });
}

// The parse result is thrown away: the call only checks that the text would parse.
const CLI::Validator DeviceCheck =
    checked("DEVICE", [](const std::string& t) { parseDeviceArgument(t); });

void addDevice(CLI::App& command, std::string& device) {
  // The empty type name keeps help from printing a placeholder after DEVICE, which already names
  // the argument.
  command.add_option("DEVICE", device, DeviceHelp)->required()->check(DeviceCheck)->type_name("");
}

void addJson(CLI::App& command, bool& json) {
  command.add_flag("--json", json, "Print JSON instead of text");
}

void addList(CLI::App& app, Invocation& call) {
  CLI::App* list = app.add_subcommand(
      "list", "List the attached USB devices (identifier, type, firmware) and whether a device "
              "answers at each network address given, and what it is");
  // Adding "net/" in front lets the DEVICE parser check a bare ADDRESS:PORT.
  list->add_option("--net", call.list.networkAddresses,
                   "A network address to ask, ADDRESS:PORT; repeat for more")
      ->type_name("ADDRESS:PORT")
      ->check(
          checked("ADDRESS:PORT", [](const std::string& t) { parseDeviceArgument("net/" + t); }));
  addJson(*list, call.list.json);
  // The callback runs only when this subcommand appears. It holds `call` by reference, so `call`
  // must outlive app.parse.
  list->callback([&call] { call.command = Invocation::Command::List; });
}

void addInfo(CLI::App& app, Invocation& call) {
  CLI::App* info = app.add_subcommand(
      "info", "Show a device's identifier, type, firmware, serial number, API and library "
              "versions, ports, analog inputs, counter and trigger configuration, column "
              "sensitivities, drive voltage and FIFO capacity");
  addDevice(*info, call.info.device);
  addJson(*info, call.info.json);
  info->callback([&call] { call.command = Invocation::Command::Info; });
}

// A count of frames from 1 to 2^64 - 1.
uint64_t parseFrameCount(const std::string& text) {
  const std::string refusal = "Give a whole number of frames from 1 up, not '" + text + "'.";
  size_t used = 0;
  uint64_t count = 0;
  try {
    // A leading sign is refused before stoull, which would otherwise accept "-1" and wrap it to a
    // huge count.
    if (text.empty() || text[0] == '-' || text[0] == '+') throw std::invalid_argument(refusal);
    count = std::stoull(text, &used);
  } catch (const std::logic_error&) {
    throw std::invalid_argument(refusal);
  }
  // Zero is refused, and so is trailing text: for "10x" the parse uses 2 characters of 3.
  if (count == 0 || used != text.size()) throw std::invalid_argument(refusal);
  return count;
}

void addStreamLimits(CLI::App& stream, StreamOptions& options) {
  CLI::Option* frames = stream.add_option("--frames", options.frames, "Stop after N frames")
                            ->type_name("N")
                            ->check(checked("N", [](const std::string& t) { parseFrameCount(t); }));
  // --duration is stored through a function because parseDuration turns the text into another
  // type. Its check runs first, and it cannot be given together with --frames.
  stream
      .add_option_function<std::string>(
          "--duration", [&options](const std::string& t) { options.duration = parseDuration(t); },
          "Stop after TIME: seconds, or a number with s, ms, m or h (90, 250ms, 1.5m, 2h)")
      ->type_name("TIME")
      ->check(checked("TIME", [](const std::string& t) { parseDuration(t); }))
      ->excludes(frames);
}

void addStream(CLI::App& app, Invocation& call) {
  StreamOptions& options = call.stream;
  CLI::App* stream =
      app.add_subcommand("stream", "Capture frames continuously and without loss to CSV or HDF5");
  addDevice(*stream, options.device);
  stream
      ->add_option("--rate", options.rate,
                   "Frames per second, 1 to 100000; the device rounds the frame period to its "
                   "100 ns clock")
      ->type_name("HZ")
      ->check(numberFrom(1.0, 100000.0))
      ->capture_default_str();
  addStreamLimits(*stream, options);
  stream->add_option("--inputs", options.inputs, "Inputs of each frame (see below)")
      ->type_name("LIST")
      ->check(checked("LIST", [](const std::string& t) { parseInputList(t); }))
      ->capture_default_str();
  stream->add_option("--cal", options.calibrationFile, "Calibration file (.kelcal3)")
      ->type_name("FILE");
  stream
      ->add_option("--format", options.format,
                   "File format; by default hdf5 for a FILE ending in .h5 or .hdf5, else csv")
      ->check(CLI::IsMember({"csv", "hdf5"}));
  stream->add_option("-o,--output", options.output, "Output file; - is standard output (CSV only)")
      ->type_name("FILE|-")
      ->capture_default_str();
  stream
      ->add_option("--compression", options.compression,
                   "HDF5 deflate level, 0 (none) to 9, with byte shuffling")
      ->type_name("LEVEL")
      ->check(numberFrom(0, 9))
      ->capture_default_str();
  stream->footer(StreamFooter);
  stream->callback([&call] { call.command = Invocation::Command::Stream; });
}

using Kind = IoAction::Kind;

// Maps each io option to the action it stands for. The options have no bound variable, and TakeAll
// keeps every repetition, so each value stays in option->results() in the order given.
void addIoOptions(CLI::App& io, std::map<const CLI::Option*, Kind>& kinds) {
  // Options without a variable: their values are read in parse order.
  const auto value = [&](const char* name, Kind kind, const char* help, const char* type) {
    const std::string description = help;
    kinds[io.add_option(name, description)
              ->type_name(type)
              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)] = kind;
  };
  const auto flag = [&](const char* name, Kind kind, const char* help) {
    const std::string description = help;
    kinds[io.add_flag(name, description)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)] =
        kind;
  };
  flag("--read", Kind::Read, "Read the analog inputs (V), both digital ports and the counter");
  value("--output-enable", Kind::OutputEnable,
        "Digital port 1 lines to drive as outputs, bit n = line IO-n (0x3: IO-0 and IO-1)", "MASK");
  value("--write", Kind::Write, "Output levels of digital port 1, bit n = line IO-n", "BITS");
  value("--drive-voltage", Kind::DriveVoltage, "Drive voltage, a fraction 0 to 1 of full scale",
        "FRACTION");
  value("--sensitivity", Kind::Sensitivity,
        "Sensitivity 0 to 63 of a sensor column A to H, or of all columns (C=40, all=31)",
        "COLUMN=VALUE");
  flag("--reset-counter", Kind::ResetCounter, "Set the counter to 0");
  value("--counter-config", Kind::CounterConfig,
        "Input whose pulses the counter counts: Input0, Input1 or Input2", "CONFIG");
  value("--counter", Kind::Counter, "Switch the counter on or off (not with the trigger on)",
        "on|off");
  value("--trigger-config", Kind::TriggerConfig,
        "Trigger line: Output0, Output1 (driven) or Input0, Input1, Input2", "CONFIG");
  value("--trigger", Kind::Trigger, "Switch the trigger on or off (not with the counter on)",
        "on|off");
}

void addIo(CLI::App& app, Invocation& call, std::map<const CLI::Option*, Kind>& kinds) {
  CLI::App* io = app.add_subcommand(
      "io", "Read inputs and set outputs, drive voltage, column sensitivities, counter and "
            "trigger");
  addDevice(*io, call.io.device);
  addIoOptions(*io, kinds);
  io->footer(IoFooter);
  // parse_order lists an option once for each time it appears. `used` counts those appearances, so
  // the nth one takes the nth value. For example, `--write 1 --read --write 2` gives Write "1",
  // Read "", Write "2". When an nth value does not exist, the action gets an empty string.
  io->callback([&call, &kinds, io] {
    call.command = Invocation::Command::Io;
    std::map<const CLI::Option*, size_t> used;
    for (const CLI::Option* option : io->parse_order()) {
      // Options outside `kinds`, such as the DEVICE positional, also appear in parse_order and are
      // skipped here.
      if (!kinds.count(option)) continue;
      const std::vector<std::string>& values = option->results();
      const size_t n = used[option]++;
      call.io.actions.push_back({kinds[option], n < values.size() ? values[n] : std::string()});
    }
  });
}

void addDiagnose(CLI::App& app, Invocation& call) {
  DiagnoseOptions& options = call.diagnose;
  CLI::App* diagnose = app.add_subcommand(
      "diagnose", "Check a device and its link the way a support engineer would, and give a "
                  "verdict");
  addDevice(*diagnose, options.device);
  addJson(*diagnose, options.json);
  diagnose->add_option("--max-rate", options.maxRate, "Highest frame rate the search tries")
      ->type_name("HZ")
      ->check(numberFrom(1.0, 100000.0))
      ->capture_default_str();
  // The lower bound of 0.05 s keeps each rate step from being too short to stream at all.
  diagnose->add_option("--step-time", options.stepSeconds, "Seconds of streaming per rate tried")
      ->type_name("STEP")
      ->check(numberFrom(0.05, 60.0))
      ->capture_default_str();
  diagnose->footer(DiagnoseFooter);
  diagnose->callback([&call] { call.command = Invocation::Command::Diagnose; });
}

std::string versionText() {
  // --version prints the program version followed by the API version of the linked library.
  return programVersion() + " (libtarnkel API " + TarnKel::LibraryInterface::getApiVersion() + ")";
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err) {
  // `call` and `ioKinds` are referenced by the subcommand callbacks, so they must stay alive until
  // app.parse returns.
  Invocation call;
  std::map<const CLI::Option*, Kind> ioKinds;
  CLI::App app("kel-cli: list, inspect, stream and diagnose TarnKEL sensor-array devices",
               "kel-cli");
  app.set_version_flag("--version", versionText, "Print the version and exit");
  // Exactly one subcommand must be given; with none, or with two, the parse fails with a usage
  // error.
  app.require_subcommand(1);
  app.footer(MainFooter);
  addList(app, call);
  addInfo(app, call);
  addStream(app, call);
  addIo(app, call, ioKinds);
  addDiagnose(app, call);
  try {
    // CLI11's vector overload takes its arguments from the back, so reversing the list makes them
    // parse in the order the user typed them.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, version or error text and returns 0 for help and version. Those
    // map to ExitDone, but no invocation is returned, so no command runs.
    const int status = app.exit(e, out, err);
    return {std::nullopt, status == 0 ? ExitDone : ExitUsage};
  }
  return {call, ExitDone};
}

} // namespace kelcli
