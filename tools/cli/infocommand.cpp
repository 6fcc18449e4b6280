// kel-cli info: what a device is and how it is set up.
#include "commands.h"
#include "confignames.h"
#include "devicearg.h"
#include "deviceidentity.h"
#include "framereader.h"
#include "report.h"

#include "binding/libraryinterface.h"
#include "capture/acquisition.h"
#include "capture/usbversion.h"
#include "framedata.h"

namespace kelcli {

namespace {

// The identity fields come from identify(); the USB base and libusb versions are taken from the
// library, not from the device.
Report identityReport(const DeviceIdentity& id) {
  return {{"device", id.device},
          {"identifier", id.identifier},
          {"device_type", id.type},
          {"firmware", id.firmware},
          {"serial_number", id.serialNumber},
          {"api_version", id.apiVersion},
          {"usb_base_version", TarnKel::LibraryInterface::getUsbBaseVersion()},
          {"libusb_version", TarnKel::usbLibraryVersion()}};
}

// Opening the device resets its peripherals, so every line is an input now.
Report portsReport(const TarnKel::Device& device) {
  // One entry per digital port, with its level read now and written in hex.
  Report ports = Report::array();
  for (const TarnKel::DigitalPort& port : device.getDigitalPorts()) {
    ports.push_back({{"name", port.name},
                     {"lines", port.ioNames},
                     {"direction", "input"},
                     {"level", hexText(unsigned(port.read()))}});
  }
  return ports;
}

Report analogReport(const TarnKel::Device& device) {
  Report inputs = Report::array();
  // Each analog input is read once here; the reading is reported as a double.
  for (const TarnKel::AnalogInput& input : device.getAnalogInputs())
    inputs.push_back({{"name", input.name}, {"volts", double(input.read())}});
  return inputs;
}

Report counterReport(const TarnKel::Counter& counter) {
  return {{"name", counter.name},
          {"config", counterConfigName(counter.getConfig())},
          {"enabled", counter.isEnabled()},
          {"value", counter.read()}};
}

Report triggerReport(const TarnKel::Trigger& trigger) {
  return {{"name", trigger.name},
          {"config", triggerConfigName(trigger.getConfig())},
          {"enabled", trigger.isEnabled()}};
}

Report sensitivities(TarnKel::Device& device) {
  // One key per column letter: column 0 gives "A", column 2 gives "C".
  Report columns = Report::object();
  for (int column = 0; column < TarnKel::SensorColumns; ++column)
    columns[std::string(1, char('A' + column))] = device.getColumnSensitivity(column);
  return columns;
}

// The FIFO in bytes and in frames of the applications' 70-input frame.
Report fifoReport(TarnKel::Device& device) {
  // The full frame is set up on the device first, so that the frame count below is worked out for
  // that frame.
  device.setupInputFrame(TarnKel::Acquisition::fullFrame(device));
  return {{"capacity_bytes", device.readRegister(FifoCapacityRegister)},
          {"frames_of_the_70_input_frame", device.calculateMaxBufferedInputFrames()}};
}

// Only the first counter and the first trigger are reported; at(0) throws std::out_of_range if the
// device has none. The FIFO comes last, because it sets up the device's input frame.
Report deviceReport(TarnKel::Device& device, const std::string& argument) {
  Report report = identityReport(identify(device, argument));
  report["ports"] = portsReport(device);
  report["analog_inputs"] = analogReport(device);
  report["sensors"] = device.getSensorInputs().size();
  report["counter"] = counterReport(device.getCounters().at(0));
  report["trigger"] = triggerReport(device.getTriggers().at(0));
  report["column_sensitivities"] = sensitivities(device);
  report["drive_voltage"] = double(device.getDriveVoltage());
  report["fifo"] = fifoReport(device);
  return report;
}

} // namespace

int infoCommand(const InfoOptions& options, Console& console) {
  const DeviceArgument argument = parseDeviceArgument(options.device);
  TarnKel::Device device = openNamedDevice(argument);
  // closer closes the device when the function returns, and also when the report throws.
  DeviceCloser closer(device);
  printReport(deviceReport(device, argument.text), options.json, console.out);
  return ExitDone;
}

} // namespace kelcli
