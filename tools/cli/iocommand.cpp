// kel-cli io: read inputs and set outputs, one action per option, each
// printed back as the device then reports it.
#include "commands.h"
#include "confignames.h"
#include "devicearg.h"
#include "timetext.h"
#include "usageerror.h"

#include "framedata.h"

#include <cctype>
#include <functional>
#include <ostream>

namespace kelcli {

namespace {

using TarnKel::Device;
// Carries out one action and says what the device reports afterwards.
using Step = std::function<std::string(Device&)>;

// Base 0 accepts "0x1F" (31) and "017" (15) as well as decimal. The whole text must be used, so
// "12a" (used 2 of 3) is rejected. std::logic_error covers both the invalid_argument and the
// out_of_range that std::stoi throws.
int parseInteger(const std::string& text, int low, int high) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used, 0);
  } catch (const std::logic_error&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < low || value > high)
    throw UsageError("Give a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not '" + text + "'.");
  return value;
}

double parseFraction(const std::string& text) {
  size_t used = 0;
  double value = -1.0;
  try {
    value = std::stod(text, &used);
  } catch (const std::logic_error&) {
    used = 0;
  }
  // The negated range test also rejects NaN, which fails both comparisons.
  if (used == 0 || used != text.size() || !(value >= 0.0 && value <= 1.0))
    throw UsageError("Give the drive voltage as a fraction from 0 to 1, not '" + text + "'.");
  return value;
}

// "C=40" or "all=40".
std::pair<int, int> parseSensitivity(const std::string& text) {
  const size_t equals = text.find('=');
  const std::string column = text.substr(0, equals == std::string::npos ? 0 : equals);
  const int value = parseInteger(equals == std::string::npos ? "" : text.substr(equals + 1), 0, 63);
  if (column == "all") return {-1, value};
  const int index =
      column.size() == 1 ? std::toupper(static_cast<unsigned char>(column[0])) - 'A' : -1;
  if (index < 0 || index >= TarnKel::SensorColumns)
    throw UsageError("Give the sensitivity as COLUMN=VALUE with a column A to H or all, not '" +
                     text + "'.");
  return {index, value};
}

// Reads every analog input, every digital port and counter 0; there is no trailing newline,
// because ioCommand adds one.
std::string readings(Device& device) {
  std::string text;
  for (const TarnKel::AnalogInput& input : device.getAnalogInputs())
    text += input.name + ": " + fixedText(input.read(), 6) + " V\n";
  for (const TarnKel::DigitalPort& port : device.getDigitalPorts())
    text += port.name + ": " + hexText(unsigned(port.read())) + '\n';
  const TarnKel::Counter& counter = device.getCounters().at(0);
  return text + counter.name + ": " + std::to_string(counter.read());
}

std::string sensitivityLine(Device& device, int column) {
  return "sensitivity " + std::string(1, char('A' + column)) + ": " +
         std::to_string(device.getColumnSensitivity(column));
}

// Column -1 sets every column, one after another; each line shows the value read back from the
// device after setting it.
Step sensitivityStep(const std::string& value) {
  const auto [column, setting] = parseSensitivity(value);
  return [column = column, setting = setting](Device& d) {
    std::string text;
    for (int c = 0; c < TarnKel::SensorColumns; ++c) {
      if (column >= 0 && c != column) continue;
      d.setColumnSensitivity(c, setting);
      text += (text.empty() ? "" : "\n") + sensitivityLine(d, c);
    }
    return text;
  };
}

// Port 1 is the second port; at() throws std::out_of_range if the device lacks it.
const TarnKel::DigitalPort& port1(Device& d) { return d.getDigitalPorts().at(1); }
const TarnKel::Counter& counter(Device& d) { return d.getCounters().at(0); }
const TarnKel::Trigger& trigger(Device& d) { return d.getTriggers().at(0); }

std::string portLine(Device& d) {
  return port1(d).name + " levels: " + hexText(unsigned(port1(d).read()));
}

std::string enabledText(bool enabled) { return enabled ? "enabled" : "disabled"; }

// The mask or level is parsed and range-checked (0 to 255) now, not when the step runs. Both kinds
// finish by reporting the port's levels as read back.
Step portStep(IoAction::Kind kind, const std::string& value) {
  const int bits = parseInteger(value, 0, 255);
  if (kind == IoAction::Kind::OutputEnable)
    return [bits](Device& d) {
      port1(d).setOutputEnableMask(bits);
      return port1(d).name + " output enable: " + hexText(unsigned(bits)) + "; " + portLine(d);
    };
  return [bits](Device& d) {
    port1(d).write(bits);
    return portLine(d);
  };
}

// ResetCounter ignores the value. The config or on/off value is parsed when the step is built, so
// a bad value fails before the device is opened.
Step counterStep(IoAction::Kind kind, const std::string& value) {
  if (kind == IoAction::Kind::ResetCounter)
    return [](Device& d) {
      counter(d).reset();
      return counter(d).name + ": " + std::to_string(counter(d).read());
    };
  if (kind == IoAction::Kind::CounterConfig)
    return [config = parseCounterConfig(value)](Device& d) {
      counter(d).setConfig(config);
      return counter(d).name + " config: " + counterConfigName(counter(d).getConfig());
    };
  return [on = parseSwitch(value)](Device& d) {
    counter(d).setEnabled(on);
    return counter(d).name + ": " + enabledText(counter(d).isEnabled());
  };
}

// As with the counter, the value is parsed here rather than inside the step.
Step triggerStep(IoAction::Kind kind, const std::string& value) {
  if (kind == IoAction::Kind::TriggerConfig)
    return [config = parseTriggerConfig(value)](Device& d) {
      trigger(d).setConfig(config);
      return trigger(d).name + " config: " + triggerConfigName(trigger(d).getConfig());
    };
  return [on = parseSwitch(value)](Device& d) {
    trigger(d).setEnabled(on);
    return trigger(d).name + ": " + enabledText(trigger(d).isEnabled());
  };
}

Step driveStep(const std::string& value) {
  return [fraction = parseFraction(value)](Device& d) {
    // The value reported is the one the device returns, not the fraction that was given.
    d.setDriveVoltage(float(fraction));
    return "drive voltage: " + fixedText(d.getDriveVoltage(), 5) + " of full scale";
  };
}

// Checks the action's value before anything touches the device.
Step prepare(const IoAction& action) {
  using Kind = IoAction::Kind;
  switch (action.kind) {
  case Kind::Read:
    return readings;
  case Kind::OutputEnable:
  case Kind::Write:
    return portStep(action.kind, action.value);
  case Kind::DriveVoltage:
    return driveStep(action.value);
  case Kind::Sensitivity:
    return sensitivityStep(action.value);
  case Kind::ResetCounter:
  case Kind::CounterConfig:
  case Kind::Counter:
    return counterStep(action.kind, action.value);
  case Kind::TriggerConfig:
  case Kind::Trigger:
    return triggerStep(action.kind, action.value);
  }
  // Reached only for a kind that no case above matches.
  return readings;
}

} // namespace

// Every action is parsed before the device is opened, so a bad value stops the command with no
// change made. Steps run in the order given, defaulting to one reading, and each line is flushed,
// so the results printed so far stay visible if a later step throws.
int ioCommand(const IoOptions& options, Console& console) {
  std::vector<Step> steps;
  for (const IoAction& action : options.actions)
    steps.push_back(prepare(action));
  if (steps.empty()) steps.push_back(readings);
  const DeviceArgument argument = parseDeviceArgument(options.device);
  Device device = openNamedDevice(argument);
  DeviceCloser closer(device);
  for (const Step& step : steps)
    console.out << step(device) << '\n' << std::flush;
  return ExitDone;
}

} // namespace kelcli
