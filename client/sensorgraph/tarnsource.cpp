/*
 * Adapts one device to the sensor graph. The setters store configuration under elementMutex.
 * preCycle() copies that configuration into fields used only for the run, opens the device and
 * starts continuous acquisition. cycle() pushes any pending sensitivity change and turns each
 * frame it reads into a SensorFrame, and postCycle() stops and closes the device. Failures are not
 * thrown out of the thread: they are written to error, and while error is set cycle() only sleeps,
 * so a failed source produces nothing until the next preCycle() clears error.
 */
#include "sensorgraph/tarnsource.h"

#include "binding/device.h"
#include "capture/acquisition.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace TarnKelApi {

using TarnKel::Device;
namespace Acquisition = TarnKel::Acquisition;

namespace {

// SensorFrame::time counts 100 ns steps.
constexpr int64_t NsPerTick = 100;
// A short sleep while an error is set, so the thread still notices a stop request quickly.
constexpr auto ErrorPause = std::chrono::milliseconds(1);
// Pause after each non-blocking read, so the loop does not spin.
constexpr auto CyclePause = std::chrono::milliseconds(25);

void checkIndex(int index, int count, const char* message) {
  if (index < 0 || index >= count) throw std::invalid_argument(message);
}

} // namespace

TarnSource::TarnSource(const std::string& host, int port) : host(host), port(port) {
  // Every column starts at the default sensitivity and is written to the device on the first
  // cycle.
  sensitivities.fill(Acquisition::SensitivityDefault);
}

// Port -1 is the value that openDevice() checks to leave the location default-constructed.
TarnSource::TarnSource(const std::string& host) : TarnSource(host, -1) {}

TarnSource::~TarnSource() { finish(); }

int TarnSource::getSensitivity(int column) const {
  checkIndex(column, MatrixSize, "Invalid column.");
  std::lock_guard<std::mutex> lock(elementMutex);
  return sensitivities[size_t(column)];
}

void TarnSource::setSensitivity(int column, int value) {
  checkIndex(column, MatrixSize, "Invalid column.");
  std::lock_guard<std::mutex> lock(elementMutex);
  sensitivities[size_t(column)] = value;
  // A running source picks this up in applySensitivities() on its next cycle.
  sensitivitiesChanged = true;
}

void TarnSource::setFrameRate(int rate) {
  std::lock_guard<std::mutex> lock(elementMutex);
  // The rate is not validated here; preCycle() rejects a rate below 1 when the source starts.
  frameRate = rate;
}

int TarnSource::getFrameRate() const {
  std::lock_guard<std::mutex> lock(elementMutex);
  return frameRate;
}

void TarnSource::setSensorEnabled(int sensor, bool enabled) {
  checkIndex(sensor, SensorCount, "Invalid sensor.");
  std::lock_guard<std::mutex> lock(elementMutex);
  sensorEnabled[size_t(sensor)] = enabled;
}

void TarnSource::setAnalogEnabled(int input, bool enabled) {
  checkIndex(input, AnalogCount, "Invalid analog input.");
  std::lock_guard<std::mutex> lock(elementMutex);
  analogEnabled[size_t(input)] = enabled;
}

void TarnSource::preCycle() {
  {
    std::lock_guard<std::mutex> lock(elementMutex);
    error.set(std::string());
    // Forces every sensitivity to be written to the newly opened device, whatever an earlier run
    // sent.
    sensitivitiesChanged = true;
    runRate = frameRate;
    runSensors = sensorEnabled;
    runAnalog = analogEnabled;
  }
  // Frame numbers, and the times derived from them, restart at 0 on each run.
  frameNumber = 0;
  if (runRate < 1) {
    error.set("Invalid frame frequency.");
    // With error set and no device, cycle() only sleeps and postCycle() returns at once.
    return;
  }
  try {
    openDevice();
  } catch (const std::exception& e) {
    // If open() or a later step throws, device is already set, so postCycle() can still stop and
    // close it.
    error.set(e.what());
  }
}

void TarnSource::openDevice() {
  TarnKel::DeviceLocation location;
  if (port != -1) location = {TarnKel::Bus::Network, host, port};
  device = std::make_shared<Device>(Acquisition::findOne(location, "Invalid count of devices."));
  device->open();
  Acquisition::enableCounter(*device);

  // makeFrame() reads sensorValues and analogValues by full sensor and input index, not by
  // position in this list.
  std::vector<TarnKel::Input> inputs;
  for (int k = 0; k < SensorCount; ++k)
    if (runSensors[size_t(k)]) inputs.push_back(device->getSensorInputs().at(size_t(k)));
  for (int i = 0; i < AnalogCount; ++i)
    if (runAnalog[size_t(i)]) inputs.push_back(device->getAnalogInputs().at(size_t(i)));
  // Counter 0 is added on every run, because makeFrame() reads counterValues.at(0) for every
  // frame.
  inputs.push_back(device->getCounters().at(0));
  device->setupInputFrame(inputs);
  const float deviceRate =
      device->startContinuousDataAcquisition(static_cast<float>(runRate), false);
  // The device's clock rounds the period; its own rate says what it runs at.
  framePeriodNs = Acquisition::framePeriodNs(deviceRate > 0.0f ? deviceRate : runRate);
}

void TarnSource::cycle() {
  // After a failure, cycle() idles here until finish() ends the loop.
  if (!getError().empty()) {
    std::this_thread::sleep_for(ErrorPause);
    return;
  }
  try {
    // Runs before each read, so a change made through setSensitivity() reaches the device within
    // one cycle.
    applySensitivities();
    for (const TarnKel::InputFrame& input : device->readNonBlocking())
      queueFrame(makeFrame(input));
    std::this_thread::sleep_for(CyclePause);
  } catch (const std::exception& e) {
    // From here on cycle() only sleeps; frames already queued stay in the queue.
    error.set(e.what());
  }
}

void TarnSource::applySensitivities() {
  std::lock_guard<std::mutex> lock(elementMutex);
  // elementMutex is held across the device writes, so a setSensitivity() call that arrives
  // meanwhile waits and its flag is not cleared by the reset below.
  if (!sensitivitiesChanged) return;
  for (int c = 0; c < MatrixSize; ++c)
    device->setColumnSensitivity(c, sensitivities[size_t(c)]);
  sensitivitiesChanged = false;
}

SensorFrame TarnSource::makeFrame(const TarnKel::InputFrame& input) {
  SensorFrame frame;
  frame.frameNumber = frameNumber++;
  // Time comes from the frame count, not from a clock. For example, a period of 10,000,000 ns puts
  // frame 3 at 30,000,000 ns, which is 300,000 ticks.
  frame.time = Acquisition::roundedDiv(frame.frameNumber * framePeriodNs, NsPerTick);
  // The device counts in 32 bits; a wrapped count must not turn negative.
  frame.counter = static_cast<uint32_t>(input.counterValues.at(0));
  frame.size = MatrixSize;
  // Disabled sensors stay 0, so every frame carries all SensorCount values whatever is enabled.
  frame.sensors.assign(SensorCount, 0.0);
  for (int k = 0; k < SensorCount; ++k)
    if (runSensors[size_t(k)])
      frame.sensors[size_t(k)] = Acquisition::scaleSensor(double(input.sensorValues.at(size_t(k))));
  frame.analog.assign(AnalogCount, 0.0);
  for (int i = 0; i < AnalogCount; ++i)
    if (runAnalog[size_t(i)]) frame.analog[size_t(i)] = input.analogValues.at(size_t(i));
  // Every frame this source makes has all of its tags unused.
  frame.tags.assign(SensorCount, -1);
  return frame;
}

void TarnSource::postCycle() {
  if (!device) return;
  // The device is stopped and closed only when its handle is not -1.
  if (device->handle != -1) {
    try {
      device->stopDataAcquisition();
    } catch (const std::exception& e) {
      // Keep the first failure: it explains this one.
      if (getError().empty()) error.set(e.what());
    }
    device->close();
  }
  // The device is dropped so that the next run opens a fresh one.
  device.reset();
}

} // namespace TarnKelApi
