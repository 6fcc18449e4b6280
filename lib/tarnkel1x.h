#pragma once

#include "digipot.h"
#include "framedecoder.h"
#include "tarnkeldevice.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The sensor-array device: 64 sensors in 8 columns, 4 analog inputs, two
// digital ports, one counter and one trigger. Keeps host-side copies of the
// device's write-only settings and enforces the rules between operations.
// No locks: every call arrives under the library's API lock.
class TarnKEL1x : public TarnKelDevice {
public:
  // USB bulk endpoint numbers.
  static constexpr int EpIn = 1;
  static constexpr int EpOut = 2;

  // How long readBlocking waits without any new frame before giving up.
  // The slowest timed acquisition delivers a frame every second, so 5 s
  // without one means none is coming (no acquisition, or an externally
  // timed one without trigger pulses) and the API lock must be released.
  static constexpr std::chrono::milliseconds DefaultReadBlockingTimeout{5000};

  // Does not touch the device; `open` brings it to a defined state.
  TarnKEL1x(std::shared_ptr<wirekit::ProtocolDevice> connection, int minorVersion);

  void open() override;
  void close() override;
  std::string getIdentifier() const override;
  void resetDevice() override;
  void resetPeripherals(int mask) override;
  int getDeviceParameter(int id) override;
  int getDigitalPortIoCount(int port) override;
  std::string getPeripheralName(int id) override;
  std::string getDigitalPortIoName(int port, int io) override;
  void getSerialNumber(void* buffer) override;
  void getTemperature(float* temperature) override;
  void setDigitalPortOutputEnableMask(int port, int mask) override;
  void setColumnSensitivity(int column, int value) override;
  int getColumnSensitivity(int column) override;
  void setDriveVoltage(float value) override;
  float getDriveVoltage() override;
  void setTriggerConfig(int trigger, int configId) override;
  int getTriggerConfig(int trigger) override;
  void setTriggerEnable(int trigger, bool enable) override;
  bool getTriggerEnable(int trigger) override;
  void resetCounter(int counter) override;
  void setCounterConfig(int counter, int configId) override;
  int getCounterConfig(int counter) override;
  void setCounterEnable(int counter, bool enable) override;
  bool getCounterEnable(int counter) override;
  int calculateMaxBufferedInputFrames() override;
  void setupInputFrame(int* ids, int count) override;
  float startDataAcquisition(bool externalStart, float frameRate, int frameCount) override;
  void stopDataAcquisition() override;
  void readBlocking(float* values, int* ioValues, int frameCount) override;
  int readNonBlocking(float* values, int* ioValues, int maxFrames) override;
  int readDigitalPort(int port) override;
  float readAnalogInput(int input) override;
  void readFrame(float* values, int* ioValues) override;
  int64_t readCounter(int counter) override;
  void writeDigitalPort(int port, int value) override;
  void readBlock(uint32_t address, uint8_t* data, int length) override;
  void writeBlock(uint32_t address, const uint8_t* data, int length) override;
  void readRegister(uint32_t address, uint32_t* value) override;
  void writeRegister(uint32_t address, uint32_t value) override;

  void setReadBlockingTimeout(std::chrono::milliseconds timeout) { readBlockingTimeout = timeout; }

  // The channel codes of the current input frame, in frame order.
  const std::vector<uint16_t>& getInputMask() const { return frames.mask(); }

private:
  // Sets the host-side state to its defaults (open and resetDevice).
  void resetHostState();
  void requireIdle() const;
  // Register offset of a digital port's level or output-enable block; throws
  // for an unknown port id.
  static uint32_t portBlock(int port, uint32_t port0Address, uint32_t port1Address);
  bool portPresent(int port) const;
  void writePortByte(int port, uint32_t port0Address, uint32_t port1Address, int value);
  void checkTrigger(int trigger) const;
  void checkCounter(int counter) const;
  void updateTriggerRegister();
  void updateCounterRegister();
  DigiPot& pot(int column);
  void writeInputMask();
  void ensureInputMaskValid();
  int frameBytes() const { return 2 * static_cast<int>(frames.mask().size()); }

  // Largest number of frame bytes fetched by one non-blocking read: 2048 over
  // USB, 4096 over TCP.
  int maxTransferBytes = 2048;
  // 0 means a device without digital port 1 and without drive-voltage output.
  int minorVersion;
  // Last drive-voltage setting as a fraction of full scale.
  float driveVoltage;
  bool acquisitionActive = false;
  bool triggerEnabled = false;
  int triggerConfig;
  bool counterEnabled = false;
  int counterConfig;
  // The input frame as channel codes, in the order the device sends
  // samples, and their conversion (default calibration in every group).
  FrameDecoder frames;
  // The device holds the frame's mask.
  bool inputMaskWritten = false;
  // Column potentiometers, index = column.
  std::vector<DigiPot> digiPots;
  std::chrono::milliseconds readBlockingTimeout = DefaultReadBlockingTimeout;
};
