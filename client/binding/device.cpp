/*
 * Wraps a C interface handle in a Device that opens either by identifier or over the network, then
 * builds its input lists from device parameters queried right after opening. Every call forwards
 * to the C interface, and _checkError turns any non-zero status into an exception. All four
 * acquisition starts go through one start function, where a frame count of -1 means continuous and
 * a rate of -1 means externally timed. Reads fill flat float and int arrays, and cutFrame splits
 * them per frame. open must run before any read, because the frame widths and maxReadFrames come
 * from the lists it fills.
 */
#include "binding/device.h"

#include "binding/checkerror.h"
#include "tarnkel.h"

#include <stdexcept>

namespace TarnKel {

namespace {

// Ids passed to TarnKelGetDeviceParameter, each read once in open.
enum DeviceParameter {
  AnalogInputCount = 0,
  SensorInputCount = 2,
  DigitalPortCount = 3,
  CounterCount = 4,
  TriggerCount = 5,
  WordsPerTransfer = 6,
};

// An input's id is its base plus its index: sensor 3 gets 0x9E211B03.
constexpr unsigned AnalogInputBase = 0x9E211100u;
constexpr unsigned SensorInputBase = 0x9E211B00u;
constexpr unsigned DigitalPortBase = 0x9E211000u;
constexpr unsigned CounterBase = 0x9E211500u;
constexpr unsigned TriggerBase = 0x9E211600u;

int parameter(int handle, int id) {
  int value = 0;
  _checkError(TarnKelGetDeviceParameter(handle, id, &value));
  return value;
}

// Clearing first means a second open replaces the lists rather than appending to them.
template <typename List, typename Make> void fill(List& list, int count, Make make) {
  list.clear();
  for (int i = 0; i < count; ++i)
    list.push_back(make(i));
}

// Written as !(x > 0) so that NaN is rejected as well, which x <= 0 would let through.
void checkFrameRate(float frameRate) {
  if (!(frameRate > 0.0f)) throw std::invalid_argument("frameRate must be > 0");
}

void checkFrameCount(int frameCount) {
  if (frameCount <= 0) throw std::invalid_argument("frameCount must be > 0");
}

} // namespace

// network set to 0 or 1 selects which C open call open() makes.
Device::Device(const std::string& identifier, const DeviceType& type, const std::string& version)
    : network(0), identifier(identifier), version(version), port(0), type(type) {}

Device::Device(const std::string& host, int port, const DeviceType& type,
               const std::string& version)
    : network(1), host(host), version(version), port(port), type(type) {}

void Device::open() {
  if (network != 0) {
    char versionBuffer[TextBufferSize] = {};
    _checkError(TarnKelOpenNetwork(host.c_str(), port, &handle, type.id, versionBuffer));
    // Only the network path reports a version, and it replaces the one given to the constructor.
    version = textFromBuffer(versionBuffer);
  } else {
    _checkError(TarnKelOpen(identifier.c_str(), &handle));
  }
  // The lambdas capture this copy of the handle, so each input keeps the handle it was opened
  // with.
  const int h = handle;
  fill(analogInputs, parameter(h, AnalogInputCount), [h](int i) {
    return AnalogInput(h, static_cast<int>(AnalogInputBase + i), AnalogInput::SingleEnded, i);
  });
  fill(sensorInputs, parameter(h, SensorInputCount), [h](int i) {
    return AnalogInput(h, static_cast<int>(SensorInputBase + i), AnalogInput::Differential, i);
  });
  fill(digitalPorts, parameter(h, DigitalPortCount),
       [h](int i) { return DigitalPort(h, static_cast<int>(DigitalPortBase + i), i); });
  fill(counters, parameter(h, CounterCount),
       [h](int i) { return Counter(h, static_cast<int>(CounterBase + i), i); });
  fill(triggers, parameter(h, TriggerCount),
       [h](int i) { return Trigger(h, static_cast<int>(TriggerBase + i), i); });
  // readNonBlocking sizes its buffers from this count.
  maxReadFrames = parameter(h, WordsPerTransfer);
}

void Device::close() {
  TarnKelClose(handle);
  // Later calls pass -1 to the library until open runs again.
  handle = -1;
}

void Device::resetDevice() { _checkError(TarnKelResetDevice(handle)); }

void Device::resetPeripherals(int mask) { _checkError(TarnKelResetPeripherals(handle, mask)); }

std::string Device::getSerialNumber() {
  char buffer[TextBufferSize] = {};
  _checkError(TarnKelGetSerialNumber(handle, buffer));
  return textFromBuffer(buffer);
}

float Device::getTemperature() {
  float temperature = 0.0f;
  _checkError(TarnKelGetTemperature(handle, &temperature));
  return temperature;
}

void Device::setColumnSensitivity(int column, int value) {
  _checkError(TarnKelSetColumnSensitivity(handle, column, value));
}

int Device::getColumnSensitivity(int column) {
  int value = 0;
  _checkError(TarnKelGetColumnSensitivity(handle, column, &value));
  return value;
}

void Device::setDriveVoltage(float value) { _checkError(TarnKelSetDriveVoltage(handle, value)); }

float Device::getDriveVoltage() {
  float value = 0.0f;
  _checkError(TarnKelGetDriveVoltage(handle, &value));
  return value;
}

uint32_t Device::readRegister(uint32_t address) {
  uint32_t value = 0;
  _checkError(__TarnKelReadRegister(handle, address, &value));
  return value;
}

int Device::calculateMaxBufferedInputFrames() {
  int frames = 0;
  _checkError(TarnKelCalculateMaxBufferedInputFrames(handle, &frames));
  return frames;
}

void Device::setupInputFrame(const std::vector<Input>& inputs) {
  std::vector<int> ids;
  ids.reserve(inputs.size());
  for (const Input& input : inputs)
    ids.push_back(input.id);
  // A pointer is needed even for an empty list, so the library reports the count.
  int none = 0;
  _checkError(TarnKelSetupInputFrame(handle, ids.empty() ? &none : ids.data(),
                                     static_cast<int>(ids.size())));
}

float Device::startBufferedDataAcquisition(float frameRate, int frameCount, bool externalStart) {
  checkFrameRate(frameRate);
  checkFrameCount(frameCount);
  float corrected = 0.0f;
  _checkError(TarnKelStartDataAcquisition(handle, externalStart ? 1 : 0, frameRate, frameCount,
                                          &corrected));
  return corrected;
}

void Device::startBufferedExternalTimedDataAcquisition(int frameCount) {
  checkFrameCount(frameCount);
  float corrected = 0.0f;
  // A rate of -1 together with external start 1 selects external timing, and the frame count
  // bounds the buffer.
  _checkError(TarnKelStartDataAcquisition(handle, 1, -1.0f, frameCount, &corrected));
}

float Device::startContinuousDataAcquisition(float frameRate, bool externalStart) {
  checkFrameRate(frameRate);
  float corrected = 0.0f;
  _checkError(
      TarnKelStartDataAcquisition(handle, externalStart ? 1 : 0, frameRate, -1, &corrected));
  return corrected;
}

void Device::startContinuousExternalTimedDataAcquisition() {
  float corrected = 0.0f;
  _checkError(TarnKelStartDataAcquisition(handle, 1, -1.0f, -1, &corrected));
}

void Device::stopDataAcquisition() { _checkError(TarnKelStopDataAcquisition(handle)); }

// With 4 analog and 64 sensor inputs, each frame takes 68 floats.
int Device::floatsPerFrame() const {
  return static_cast<int>(analogInputs.size() + sensorInputs.size());
}

int Device::intsPerFrame() const {
  return static_cast<int>(digitalPorts.size() + counters.size() + triggers.size());
}

// Floats arrive as analog then sensor values, and ints as digital ports, counters, then triggers.
// Each pointer advances past the group it just copied.
InputFrame Device::cutFrame(const float* values, const int* ios) const {
  InputFrame frame;
  frame.analogValues.assign(values, values + analogInputs.size());
  values += analogInputs.size();
  frame.sensorValues.assign(values, values + sensorInputs.size());
  frame.digitalPortValues.assign(ios, ios + digitalPorts.size());
  ios += digitalPorts.size();
  frame.counterValues.assign(ios, ios + counters.size());
  ios += counters.size();
  frame.triggerValues.assign(ios, ios + triggers.size());
  return frame;
}

std::vector<InputFrame> Device::cutFrames(const std::vector<float>& values,
                                          const std::vector<int>& ios, int count) const {
  std::vector<InputFrame> frames;
  frames.reserve(static_cast<size_t>(count));
  // Frame k starts at k*a floats and k*d ints: with a = 68, frame 2 starts at value 136.
  const size_t a = static_cast<size_t>(floatsPerFrame());
  const size_t d = static_cast<size_t>(intsPerFrame());
  for (int k = 0; k < count; ++k)
    frames.push_back(cutFrame(&values[k * a], &ios[k * d]));
  return frames;
}

InputFrame Device::readFrame() {
  // The extra element keeps data() pointing at storage even when a frame has no inputs of that
  // kind.
  std::vector<float> values(static_cast<size_t>(floatsPerFrame()) + 1, 0.0f);
  std::vector<int> ios(static_cast<size_t>(intsPerFrame()) + 1, 0);
  _checkError(TarnKelReadFrame(handle, values.data(), ios.data()));
  return cutFrame(values.data(), ios.data());
}

std::vector<InputFrame> Device::readBlocking(int frameCount) {
  // A zero or negative count reserves no frame space. cutFrames then returns no frames, because
  // its loop never runs.
  const size_t n = frameCount > 0 ? static_cast<size_t>(frameCount) : 0;
  std::vector<float> values(static_cast<size_t>(floatsPerFrame()) * n + 1, 0.0f);
  std::vector<int> ios(static_cast<size_t>(intsPerFrame()) * n + 1, 0);
  _checkError(TarnKelReadBlocking(handle, values.data(), ios.data(), frameCount));
  return cutFrames(values, ios, frameCount);
}

std::vector<InputFrame> Device::readNonBlocking() {
  const size_t n = maxReadFrames > 0 ? static_cast<size_t>(maxReadFrames) : 0;
  // Room for a whole transfer is large and mostly unused: kept per thread
  // rather than allocated and cleared at every poll. The library fills the
  // frames it reports.
  thread_local std::vector<float> values;
  thread_local std::vector<int> ios;
  // resize keeps earlier contents, and only the reported frames are cut, so stale values past them
  // are never read.
  values.resize(static_cast<size_t>(floatsPerFrame()) * n + 1);
  ios.resize(static_cast<size_t>(intsPerFrame()) * n + 1);
  int transferred = 0;
  _checkError(TarnKelReadNonBlocking(handle, values.data(), ios.data(), &transferred));
  return cutFrames(values, ios, transferred);
}

} // namespace TarnKel
