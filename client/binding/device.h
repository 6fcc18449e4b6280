#pragma once

#include "binding/devicetype.h"
#include "binding/inputframe.h"
#include "binding/peripherals.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TarnKel {

// A device as a value: copies share the library handle. Destroying a Device
// does not close it; whoever opened it calls close() once.
class Device {
public:
  Device(const std::string& identifier, const DeviceType& type, const std::string& version);
  Device(const std::string& host, int port, const DeviceType& type, const std::string& version);

  void open();
  // Never throws; handle becomes -1.
  void close();
  void resetDevice();
  void resetPeripherals(int mask);
  std::string getSerialNumber();
  float getTemperature();
  void setColumnSensitivity(int column, int value);
  int getColumnSensitivity(int column);
  // Fraction 0.0 .. 1.0 of full scale; the device clamps.
  void setDriveVoltage(float value);
  float getDriveVoltage();
  // Raw register access for service tools: no state checks.
  uint32_t readRegister(uint32_t address);
  int calculateMaxBufferedInputFrames();
  void setupInputFrame(const std::vector<Input>& inputs);
  float startBufferedDataAcquisition(float frameRate, int frameCount, bool externalStart);
  void startBufferedExternalTimedDataAcquisition(int frameCount);
  float startContinuousDataAcquisition(float frameRate, bool externalStart);
  void startContinuousExternalTimedDataAcquisition();
  void stopDataAcquisition();
  InputFrame readFrame();
  std::vector<InputFrame> readBlocking(int frameCount);
  std::vector<InputFrame> readNonBlocking();

  const std::vector<AnalogInput>& getAnalogInputs() const { return analogInputs; }
  const std::vector<AnalogInput>& getSensorInputs() const { return sensorInputs; }
  const std::vector<DigitalPort>& getDigitalPorts() const { return digitalPorts; }
  const std::vector<Counter>& getCounters() const { return counters; }
  const std::vector<Trigger>& getTriggers() const { return triggers; }

  int network;
  std::string identifier;
  std::string host;
  std::string version;
  int port;
  DeviceType type;
  int handle = -1;
  // 16-bit words per transfer: bounds the frames of one non-blocking read.
  int maxReadFrames = -1;

private:
  int floatsPerFrame() const;
  int intsPerFrame() const;
  InputFrame cutFrame(const float* values, const int* ios) const;
  std::vector<InputFrame> cutFrames(const std::vector<float>& values, const std::vector<int>& ios,
                                    int count) const;

  std::vector<AnalogInput> analogInputs;
  std::vector<AnalogInput> sensorInputs;
  std::vector<DigitalPort> digitalPorts;
  std::vector<Counter> counters;
  std::vector<Trigger> triggers;
};

} // namespace TarnKel
