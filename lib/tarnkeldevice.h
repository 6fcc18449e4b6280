#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace wirekit {
class ProtocolDevice;
}

// The device interface behind the C functions: one operation per
// device-level export, so that an export only resolves its handle and makes
// one virtual call. Failures are standard exceptions.
class TarnKelDevice {
public:
  explicit TarnKelDevice(std::shared_ptr<wirekit::ProtocolDevice> connection)
      : connection(std::move(connection)) {}
  virtual ~TarnKelDevice() = default;
  TarnKelDevice(const TarnKelDevice&) = delete;
  TarnKelDevice& operator=(const TarnKelDevice&) = delete;

  virtual void open() = 0;
  virtual void close() = 0;
  virtual std::string getIdentifier() const = 0;
  virtual void resetDevice() = 0;
  virtual void resetPeripherals(int mask) = 0;
  virtual int getDeviceParameter(int id) = 0;
  virtual int getDigitalPortIoCount(int port) = 0;
  virtual std::string getPeripheralName(int id) = 0;
  virtual std::string getDigitalPortIoName(int port, int io) = 0;
  // Writes the text into a 1024-byte buffer (cleared first, always terminated).
  virtual void getSerialNumber(void* buffer) = 0;
  virtual void getTemperature(float* temperature) = 0;
  virtual void setDigitalPortOutputEnableMask(int port, int mask) = 0;
  virtual void setColumnSensitivity(int column, int value) = 0;
  virtual int getColumnSensitivity(int column) = 0;
  virtual void setDriveVoltage(float value) = 0;
  virtual float getDriveVoltage() = 0;
  virtual void setTriggerConfig(int trigger, int configId) = 0;
  virtual int getTriggerConfig(int trigger) = 0;
  virtual void setTriggerEnable(int trigger, bool enable) = 0;
  virtual bool getTriggerEnable(int trigger) = 0;
  virtual void resetCounter(int counter) = 0;
  virtual void setCounterConfig(int counter, int configId) = 0;
  virtual int getCounterConfig(int counter) = 0;
  virtual void setCounterEnable(int counter, bool enable) = 0;
  virtual bool getCounterEnable(int counter) = 0;
  virtual int calculateMaxBufferedInputFrames() = 0;
  virtual void setupInputFrame(int* ids, int count) = 0;
  virtual float startDataAcquisition(bool externalStart, float frameRate, int frameCount) = 0;
  virtual void stopDataAcquisition() = 0;
  // Frame buffers hold 68 floats and 4 ints per frame.
  virtual void readBlocking(float* values, int* ioValues, int frameCount) = 0;
  virtual int readNonBlocking(float* values, int* ioValues, int maxFrames) = 0;
  virtual int readDigitalPort(int port) = 0;
  virtual float readAnalogInput(int input) = 0;
  virtual void readFrame(float* values, int* ioValues) = 0;
  virtual int64_t readCounter(int counter) = 0;
  virtual void writeDigitalPort(int port, int value) = 0;
  virtual void readBlock(uint32_t address, uint8_t* data, int length) = 0;
  virtual void writeBlock(uint32_t address, const uint8_t* data, int length) = 0;
  virtual void readRegister(uint32_t address, uint32_t* value) = 0;
  virtual void writeRegister(uint32_t address, uint32_t value) = 0;

protected:
  // A base-class member, so it is released after everything of the derived class.
  std::shared_ptr<wirekit::ProtocolDevice> connection;
};
