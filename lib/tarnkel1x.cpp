// TarnKEL1x: open/close, resets, parameters, identification, raw access and
// the sensor front end (column potentiometers, drive voltage).
#include "tarnkel1x.h"

#include "networkhandshake.h"
#include "registers.h"
#include "tarnkel.h"
#include "textbuffer.h"
#include "wirekit/devices.h"

#include <cstdio>
#include <stdexcept>

namespace {

// Cap on frame bytes fetched per non-blocking read over USB; getDeviceParameter(6) reports half of
// it, 1024 words.
constexpr int TransferBytesUsb = 2048;
constexpr int TransferBytesNetwork = 4096;

constexpr int Columns = 8;
// Highest wiper position; sensitivity is kept inverted, so sensitivity s means wiper position 63 -
// s.
constexpr int PotTop = 63;
// More than the full range: drives a wiper to its top stop from anywhere.
constexpr int PotFullScaleSteps = 64;
// After open each wiper sits 63 - 32 = 31 steps below its top stop, which getColumnSensitivity
// reports as sensitivity 31.
constexpr int PotInitialPosition = 32;

// float bits 0x3F55551D
constexpr float DefaultDriveVoltage = 0.83333f;
// Code written for a drive voltage of 1.0; setDriveVoltage(0.5) truncates 2047.5 and writes 2047.
constexpr int DacFullScale = 4095;

// Length word that getSerialNumber treats as "no serial stored" and reports as <UNCONFIGURED>.
constexpr int SerialUnconfigured = 0xFFFF;

// The callers pass indexes below 64, so the names fit the 32-byte buffer.
std::string formatIndexed(const char* format, unsigned n) {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<int>(n));
  return text;
}

} // namespace

TarnKEL1x::TarnKEL1x(std::shared_ptr<wirekit::ProtocolDevice> connection, int minorVersion)
    : TarnKelDevice(std::move(connection)), minorVersion(minorVersion),
      driveVoltage(DefaultDriveVoltage), triggerConfig(TARNKEL_TRIGGER_INPUT0),
      counterConfig(TARNKEL_COUNTER_INPUT0) {}

// Only host-side copies change here and no register is written. The mask is emptied as well, so
// setupInputFrame must run again before a frame read or start.
void TarnKEL1x::resetHostState() {
  driveVoltage = DefaultDriveVoltage;
  acquisitionActive = false;
  triggerEnabled = false;
  triggerConfig = TARNKEL_TRIGGER_INPUT0;
  counterEnabled = false;
  counterConfig = TARNKEL_COUNTER_INPUT0;
  frames.setMask({});
  inputMaskWritten = false;
}

// Stays false until a start succeeds far enough to set it; stopDataAcquisition clears it again.
void TarnKEL1x::requireIdle() const {
  if (acquisitionActive) throw std::logic_error("Not possible when data acquisition is active.");
}

void TarnKEL1x::open() {
  connection->device->open();
  // Any connection type not listed keeps the current maxTransferBytes.
  switch (connection->device->getConnectionType()) {
  case wirekit::ConnectionUsb:
    maxTransferBytes = TransferBytesUsb;
    break;
  case wirekit::ConnectionNetwork:
    maxTransferBytes = TransferBytesNetwork;
    // The handshake runs only for network connections, after the device is opened and before the
    // first register write.
    networkHandShake(connection);
    break;
  case wirekit::ConnectionSerial:
    throw std::runtime_error("Not implemented yet.");
  default:
    break;
  }
  // Every peripheral is reset before the potentiometers are homed.
  connection->writeRegister(registers::PeripheralReset, registers::ResetAllPeripherals);

  // The wipers' real positions are unknown: drive each to its top stop
  // first, then down to the middle.
  digiPots.clear();
  for (int column = 0; column < Columns; ++column) {
    // Each pot is chosen by one bit: column 3 passes 1 << 3 = 8.
    DigiPot digiPot(connection, PotTop, 1 << column);
    // true moves toward higher positions, the same sense setColumnSensitivity uses for a positive
    // delta.
    digiPot.setValue(true, PotFullScaleSteps);
    digiPots.push_back(digiPot);
  }
  for (DigiPot& digiPot : digiPots) {
    // Second pass: 31 steps down from the top stop, then the recorded position is set to 32 so
    // later relative moves start from it.
    digiPot.setValue(false, PotTop - PotInitialPosition);
    digiPot.setPosition(PotInitialPosition);
  }
  // Host state is reset last, after the device-side reset and homing.
  resetHostState();
}

void TarnKEL1x::close() { connection->device->close(); }

std::string TarnKEL1x::getIdentifier() const { return connection->device->getUniqueId(); }

// Unlike open, the potentiometers are not homed again and keep their recorded positions; the
// drive-voltage copy returns to 0.83333 without a register write.
void TarnKEL1x::resetDevice() {
  resetHostState();
  connection->writeRegister(registers::PeripheralReset, registers::ResetAllPeripherals);
}

// The mask goes to the reset register unchecked, and every host-side copy stays as it is.
void TarnKEL1x::resetPeripherals(int mask) {
  connection->writeRegister(registers::PeripheralReset, static_cast<uint32_t>(mask));
}

// Ids 0..5 return fixed counts; id 6 depends on the connection type chosen in open, 1024 over USB
// and 2048 over network; any other id gives -1.
int TarnKEL1x::getDeviceParameter(int id) {
  switch (id) {
  case 0:
    return 4; // analog inputs
  case 1:
    return 0; // none of this kind on this device
  case 2:
    return 64; // sensors
  case 3:
    return 2; // digital ports
  case 4:
    return 1; // counters
  case 5:
    return 1; // triggers
  case 6:
    return maxTransferBytes / 2; // 16-bit words per transfer
  default:
    return -1;
  }
}

std::string TarnKEL1x::getPeripheralName(int id) {
  // Subtracting the first id as unsigned makes ids below it wrap to huge values, which fail the <
  // 4 and < 64 tests; the sensor base id + 9 gives SENSOR-9.
  const uint32_t u = static_cast<uint32_t>(id);
  if (id == TARNKEL_DIGITAL_PORT_0) return "DP-0";
  if (id == TARNKEL_DIGITAL_PORT_1) return "DP-1";
  if (u - static_cast<uint32_t>(TARNKEL_ANALOG_INPUT(0)) < 4)
    return formatIndexed("AI-%i", u - static_cast<uint32_t>(TARNKEL_ANALOG_INPUT(0)));
  if (u - static_cast<uint32_t>(TARNKEL_SENSOR(0)) < 64)
    return formatIndexed("SENSOR-%i", u - static_cast<uint32_t>(TARNKEL_SENSOR(0)));
  if (id == TARNKEL_COUNTER) return "CNT";
  if (id == TARNKEL_TRIGGER) return "TRG";
  throw std::invalid_argument("Invalid peripheral id.");
}

// The block is read twice: first the 2-byte little-endian length, then length + 2 bytes from the
// same address, so a head of 0x05 0x00 means five text bytes after the length word.
void TarnKEL1x::getSerialNumber(void* buffer) {
  uint8_t head[2] = {0, 0};
  connection->readBlock(registers::Identification, head, 2, 0);
  const int length = head[0] | (head[1] << 8);
  std::string text;
  if (length == SerialUnconfigured) {
    text = "<UNCONFIGURED>";
  } else {
    std::vector<uint8_t> block(length + 2);
    connection->readBlock(registers::Identification, block.data(), length + 2, 0);
    // Skips the two length bytes.
    text.assign(block.begin() + 2, block.end());
  }
  // Bounded to 1023 bytes of text whatever length the device reports.
  tarnkel::writeText(static_cast<char*>(buffer), "TarnKEL@" + text);
}

// Refuses while acquisition runs, like the other single-value reads, even though the value is
// fixed.
void TarnKEL1x::getTemperature(float* temperature) {
  requireIdle();
  // The device has no temperature sensor.
  *temperature = 0.0f;
}

// Raw pass-throughs with no idle check, and they leave every host-side copy unchanged.
void TarnKEL1x::readBlock(uint32_t address, uint8_t* data, int length) {
  connection->readBlock(address, data, length, 0);
}

void TarnKEL1x::writeBlock(uint32_t address, const uint8_t* data, int length) {
  connection->writeBlock(address, data, length, 0);
}

void TarnKEL1x::readRegister(uint32_t address, uint32_t* value) {
  *value = connection->readRegister(address);
}

void TarnKEL1x::writeRegister(uint32_t address, uint32_t value) {
  connection->writeRegister(address, value);
}

// ---- Sensor front end ------------------------------------------------------

DigiPot& TarnKEL1x::pot(int column) {
  // Compared as unsigned so that negative columns fail too.
  if (static_cast<unsigned>(column) >= static_cast<unsigned>(Columns))
    throw std::invalid_argument("Column must be in range 0 .. 7");
  // The potentiometers are made by open.
  if (digiPots.empty()) throw std::logic_error("Device is not open.");
  return digiPots[column];
}

// Clamps to 0..63, converts the value to wiper position 63 - value, and moves relative to the
// recorded position. Example: from position 32, sensitivity 40 gives target 23, delta -9, nine
// steps down.
void TarnKEL1x::setColumnSensitivity(int column, int value) {
  DigiPot& digiPot = pot(column);
  if (value < 0) value = 0;
  if (value > PotTop) value = PotTop;
  const int target = PotTop - value;
  const int delta = target - digiPot.getPosition();
  // No write when the wiper is already at the target.
  if (delta == 0) return;
  digiPot.setValue(delta > 0, delta > 0 ? delta : -delta);
  digiPot.setPosition(target);
}

int TarnKEL1x::getColumnSensitivity(int column) { return PotTop - pot(column).getPosition(); }

void TarnKEL1x::setDriveVoltage(float value) {
  // Firmware minor version 0 has no drive-voltage output.
  if (minorVersion == 0) return;
  int code;
  // Written so that NaN lands on 0 instead of an undefined conversion.
  if (!(value >= 0.0f)) {
    value = 0.0f;
    code = 0;
  } else if (value > 1.0f) {
    value = 1.0f;
    code = DacFullScale;
  } else {
    // Truncates toward zero.
    code = static_cast<int>(static_cast<float>(DacFullScale) * value);
  }
  driveVoltage = value;
  // Low byte first: code 3412 (0x0D54) is sent as 0x54, 0x0D.
  const uint8_t bytes[2] = {static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8)};
  connection->writeBlock(registers::DriveVoltage, bytes, 2, 0);
}

float TarnKEL1x::getDriveVoltage() { return driveVoltage; }
