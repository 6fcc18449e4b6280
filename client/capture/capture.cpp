/*
 * Runs one device on a worker thread and hands its frames to the GUI thread. Setters lock the
 * mutex, store a value and raise a flag. Each 10 ms pass of the worker applies the flagged
 * requests to the device under that same mutex, then reads the frames that arrived and numbers and
 * time-stamps them. In hardware mode every frame is queued; in software-interval mode one is
 * queued per interval. The GUI drains the queue with getFrames or averages it with
 * averageLastFrame. Errors end the worker and stay as text for getError.
 */
#include "capture/capture.h"

#include "capture/acquisition.h"

#include <boost/numeric/conversion/cast.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace TarnKel {

namespace {

constexpr int SensorCount = Acquisition::SensorCount;
constexpr int AnalogCount = Acquisition::AnalogCount;
// Software-interval mode runs the device at this rate and picks frames from it.
constexpr float SoftwareModeRate = 10.0f;
constexpr int64_t NsPerMs = 1000000;
constexpr auto PollPause = std::chrono::milliseconds(10);
// Lets the device settle between stopping and restarting acquisition.
constexpr auto RestartPause = std::chrono::milliseconds(100);

int64_t nowNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// Delegates first so that every member is built before start() hands this to the worker thread.
Capture::Capture(const std::string& bus, const std::string& address)
    : Capture(bus, address, NoWorker{}) {
  start();
}

Capture::Capture(const std::string& bus, const std::string& address, NoWorker)
    : bus(bus), address(address) {
  sensitivities.fill(Acquisition::SensitivityDefault);
}

Capture::~Capture() { stop(); }

void Capture::start() {
  // stop() joins any running worker before resetRunState touches the worker-only fields, so two
  // threads never share them.
  stop();
  resetRunState();
  worker = std::thread(&Capture::run, this);
}

void Capture::stop() {
  if (worker.joinable()) {
    stopRequested = true;
    worker.join();
    worker = std::thread();
  }
  setError(std::string());
}

void Capture::resetRunState() {
  std::lock_guard<std::mutex> lock(mutex);
  framePeriodNs = 0;
  clockStartNs = 0;
  clockFrames = 0;
  nextLogTime = 0;
  loggedRate = 0.0;
  stopRequested = false;
  // The stored settings reach the device in the first pass of the new worker.
  sensitivitiesChanged = true;
  ioChanged = true;
  frameCounter = 0;
  frames.clear();
  error.set(std::string());
}

void Capture::setFrequency(const CaptureFrequency& value) {
  std::lock_guard<std::mutex> lock(mutex);
  frequency = value;
  frequencyChanged = true;
}

void Capture::setSensitivity(int column, int value) {
  if (column < 0 || column >= SensorColumns) throw std::invalid_argument("Invalid column.");
  std::lock_guard<std::mutex> lock(mutex);
  sensitivities[static_cast<size_t>(column)] = value;
  sensitivitiesChanged = true;
}

void Capture::configureIOs(int enableMask, int values) {
  std::lock_guard<std::mutex> lock(mutex);
  outputEnableMask = enableMask;
  outputValues = values;
  ioChanged = true;
}

void Capture::requestCounterReset() {
  std::lock_guard<std::mutex> lock(mutex);
  counterResetRequested = true;
}

void Capture::setAverageSamples(int n) {
  std::lock_guard<std::mutex> lock(mutex);
  averageSamples = n < 1 ? 1 : n;
}

FrameData Capture::getDisplayFrame() const {
  std::lock_guard<std::mutex> lock(mutex);
  return displayFrame;
}

std::vector<FrameData> Capture::getFrames() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<FrameData> list(std::make_move_iterator(frames.begin()),
                              std::make_move_iterator(frames.end()));
  frames.clear();
  return list;
}

FrameData Capture::averageLastFrame() {
  std::lock_guard<std::mutex> lock(mutex);
  FrameData average;
  if (frames.empty()) return average;
  const int n = boost::numeric_cast<int>(frames.size());
  // With 10 frames queued and a window of 8, the 2 oldest are erased for good, so getFrames no
  // longer returns them, and the sums below are divided by 8.
  if (averageSamples < n) frames.erase(frames.begin(), frames.begin() + (n - averageSamples));

  // Counter and digital inputs come from the newest frame and are not averaged.
  average.digitalInputs = frames.back().digitalInputs;
  average.counter = frames.back().counter;
  for (const FrameData& frame : frames) {
    for (size_t k = 0; k < average.sensors.size(); ++k)
      average.sensors[int(k)] += frame.sensors[int(k)];
    for (size_t i = 0; i < average.analog.size(); ++i)
      average.analog[i] += frame.analog[i];
  }
  const float count = static_cast<float>(frames.size());
  for (float& value : average.sensors)
    value /= count;
  for (float& value : average.analog)
    value /= count;
  return average;
}

uint32_t Capture::getFrameCounter() const { return frameCounter; }

CaptureFrequency Capture::getFrequency() const {
  std::lock_guard<std::mutex> lock(mutex);
  return frequency;
}

double Capture::loggedFrameRate() const { return loggedRate; }

std::string Capture::getError() const { return error.get(); }

void Capture::setError(const std::string& text) { error.set(text); }

void Capture::run() {
  // Declared outside the try so that a device found before an exception is still closed after it.
  std::optional<Device> found;
  try {
    found = findDevice(bus, address);
    Device& device = *found;
    prepareDevice(device);
    // Copied under the lock and started outside it, so setters are not blocked while acquisition
    // starts.
    CaptureFrequency initial;
    {
      std::lock_guard<std::mutex> lock(mutex);
      initial = frequency;
    }
    startDataAcquisition(device, initial);
    while (!stopRequested) {
      handleHardwareRequests(device);
      manageCapturedFrames(device);
      std::this_thread::sleep_for(PollPause);
    }
    stopDataAcquisition(device);
  } catch (const std::exception& e) {
    // Any std::exception ends the worker, a bad_numeric_cast from a frame included. The text stays
    // for getError until stop() clears it.
    setError(e.what());
  }
  if (found) found->close();
}

Device Capture::findDevice(const std::string& bus, const std::string& address) {
  return Acquisition::findOne(parseLocation(bus, address), "Can't open device.");
}

void Capture::prepareDevice(Device& device) {
  device.open();
  const DigitalPort& port = device.getDigitalPorts().at(1);
  port.setOutputEnableMask(0);
  port.write(0);
  Acquisition::enableCounter(device);
  device.setupInputFrame(Acquisition::fullFrame(device));
}

void Capture::startDataAcquisition(Device& device, const CaptureFrequency& value) {
  const float rate = value.isSoftware() ? SoftwareModeRate : static_cast<float>(value.hardwareRate);
  startFrameClock(value, device.startContinuousDataAcquisition(rate, false));
}

void Capture::startFrameClock(const CaptureFrequency& value, double deviceRate) {
  const double asked = value.isSoftware() ? SoftwareModeRate : value.hardwareRate;
  // A device that reports 0 or less falls back to the asked rate.
  framePeriodNs = Acquisition::framePeriodNs(deviceRate > 0.0 ? deviceRate : asked);
  clockStartNs = nowNs();
  clockFrames = 0;
  nextLogTime = 0;
  // Software mode gives 1 / interval, 0.5 for an interval of 2. Hardware mode uses the rounded
  // period, so a reported 149.9 Hz gives 1e9 / 6671114, about 149.9.
  loggedRate = value.isSoftware() ? 1.0 / value.softwareInterval : 1.0e9 / framePeriodNs;
}

void Capture::stopDataAcquisition(Device& device) { device.stopDataAcquisition(); }

void Capture::handleHardwareRequests(Device& device) {
  // Held throughout, so that a request and its flag change together.
  std::lock_guard<std::mutex> lock(mutex);
  if (sensitivitiesChanged) {
    // Every column is written again when any one changed.
    for (int c = 0; c < SensorColumns; ++c)
      device.setColumnSensitivity(c, sensitivities[size_t(c)]);
    sensitivitiesChanged = false;
  }
  if (frequencyChanged) {
    // Restarting goes through startDataAcquisition and so starts a new frame clock. Stamps restart
    // from the current time, while frame numbers keep counting.
    device.stopDataAcquisition();
    std::this_thread::sleep_for(RestartPause);
    startDataAcquisition(device, frequency);
    frequencyChanged = false;
  }
  if (ioChanged) {
    const DigitalPort& port = device.getDigitalPorts().at(1);
    port.setOutputEnableMask(outputEnableMask);
    port.write(outputValues);
    ioChanged = false;
  }
  if (counterResetRequested) {
    device.getCounters().at(0).reset();
    counterResetRequested = false;
  }
}

void Capture::manageCapturedFrames(Device& device) {
  const std::vector<InputFrame> inputs = device.readNonBlocking();
  if (inputs.empty()) return;
  distributeCaptureFrames(convertFrames(inputs));
}

std::vector<FrameData> Capture::convertFrames(const std::vector<InputFrame>& inputs) {
  std::vector<FrameData> list;
  list.reserve(inputs.size());
  for (const InputFrame& input : inputs) {
    FrameData frame;
    // fetch_add returns the value before the increment, so the first frame after start() is number
    // 0.
    frame.frameNumber = frameCounter.fetch_add(1);
    // Each stamp is computed from the start and the frame's index, not from the previous stamp. At
    // 6666667 ns, frame 3 lies 20000001 ns after clockStartNs, which rounds to 20 ms later.
    frame.timestamp =
        Acquisition::roundedDiv(clockStartNs + clockFrames++ * framePeriodNs, NsPerMs);
    // The device counts in 32 bits; a wrapped count must not turn negative.
    frame.counter = static_cast<uint32_t>(input.counterValues.at(0));
    // A value beyond 16 bits throws boost::numeric::bad_numeric_cast, which ends the worker
    // through run's catch.
    frame.digitalInputs = boost::numeric_cast<uint16_t>(input.digitalPortValues.at(1));
    for (int k = 0; k < SensorCount; ++k)
      frame.sensors[k] = Acquisition::scaleSensor(input.sensorValues.at(size_t(k)));
    for (int i = 0; i < AnalogCount; ++i)
      frame.analog[size_t(i)] = input.analogValues.at(size_t(i));
    list.push_back(frame);
  }
  return list;
}

void Capture::distributeCaptureFrames(const std::vector<FrameData>& list) {
  if (list.empty()) return;
  std::lock_guard<std::mutex> lock(mutex);
  // The display frame is the newest frame in either mode, even when software-interval mode logs
  // none of the batch.
  displayFrame = list.back();
  if (frequency.softwareInterval == 0) {
    addFrames(list);
    return;
  }
  // Logged times stay on a grid of whole intervals from the first logged
  // frame, so a late or missing frame does not shift every later one.
  const int64_t interval = int64_t(frequency.softwareInterval) * 1000;
  for (const FrameData& frame : list) {
    if (frame.timestamp < nextLogTime) continue;
    frames.push_back(frame);
    // nextLogTime 0 means nothing has been logged since the clock started. With an interval of
    // 2000 ms and a first logged frame at 1000, the next is due at 3000. A frame at 3100 moves it
    // to 3000 + 2000 * (1 + 0) = 5000. After a gap, a frame at 7500 moves it to 5000 + 2000 * 2 =
    // 9000.
    nextLogTime = nextLogTime == 0
                      ? frame.timestamp + interval
                      : nextLogTime + interval * (1 + (frame.timestamp - nextLogTime) / interval);
  }
}

void Capture::addFrames(const std::vector<FrameData>& list) {
  frames.insert(frames.end(), list.begin(), list.end());
}

} // namespace TarnKel
