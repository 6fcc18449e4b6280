// TarnKEL1x: digital ports, single analog reads, trigger and counter.
#include "tarnkel1x.h"

#include "registers.h"
#include "tarnkel.h"
#include "wirekit/devices.h"

#include <cstdio>
#include <stdexcept>

namespace {

// Pairs a public configuration id with the register value for it; findConfig looks entries up.
struct ConfigCode {
  int configId;
  uint32_t code;
};

// Codes written to the trigger register (OR-ed with the enable bit 1).
constexpr ConfigCode TriggerCodes[] = {
    {TARNKEL_TRIGGER_OUTPUT0, 24}, {TARNKEL_TRIGGER_OUTPUT1, 8}, {TARNKEL_TRIGGER_INPUT0, 2},
    {TARNKEL_TRIGGER_INPUT1, 4},   {TARNKEL_TRIGGER_INPUT2, 6},
};

// Values written to the counter register when enabled: the input codes of
// the trigger configurations of the same name, with the enable bit.
constexpr ConfigCode CounterValues[] = {
    {TARNKEL_COUNTER_INPUT0, 3}, {TARNKEL_COUNTER_INPUT1, 5}, {TARNKEL_COUNTER_INPUT2, 7}};

// Linear search returning nullptr for an id not in the table; the callers turn that into code 0.
template <size_t N> const ConfigCode* findConfig(const ConfigCode (&table)[N], int configId) {
  for (const ConfigCode& entry : table)
    if (entry.configId == configId) return &entry;
  return nullptr;
}

constexpr uint32_t EnableBit = 1;

} // namespace

// ---- Digital ports ---------------------------------------------------------

uint32_t TarnKEL1x::portBlock(int port, uint32_t port0Address, uint32_t port1Address) {
  if (port == TARNKEL_DIGITAL_PORT_0) return port0Address;
  if (port == TARNKEL_DIGITAL_PORT_1) return port1Address;
  throw std::invalid_argument("Invalid digital port id.");
}

bool TarnKEL1x::portPresent(int port) const {
  // Firmware minor version 0 has no port 1: it reads 0 and ignores writes.
  return port != TARNKEL_DIGITAL_PORT_1 || minorVersion != 0;
}

// The port id is checked before the presence test, so an unknown id always throws, while port 1 on
// version 0 returns without a write. Only the low byte is sent: 0x1FF writes 0xFF.
void TarnKEL1x::writePortByte(int port, uint32_t port0Address, uint32_t port1Address, int value) {
  const uint32_t address = portBlock(port, port0Address, port1Address);
  if (!portPresent(port)) return;
  const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
  connection->writeBlock(address, &byte, 1, 0);
}

// Counts are fixed per port and do not depend on minorVersion.
int TarnKEL1x::getDigitalPortIoCount(int port) {
  if (port == TARNKEL_DIGITAL_PORT_0) return 1;
  if (port == TARNKEL_DIGITAL_PORT_1) return 4;
  throw std::invalid_argument("Invalid digital port id.");
}

// The single IO of port 0 is named TRG; the IOs of port 1 are IO-0 to IO-3.
std::string TarnKEL1x::getDigitalPortIoName(int port, int io) {
  const int count = getDigitalPortIoCount(port);
  if (io < 0 || io >= count) throw std::invalid_argument("Invalid IO of digital port.");
  if (port == TARNKEL_DIGITAL_PORT_0) return "TRG";
  char name[16];
  std::snprintf(name, sizeof name, "IO-%i", io);
  return name;
}

void TarnKEL1x::setDigitalPortOutputEnableMask(int port, int mask) {
  writePortByte(port, registers::PortOutputEnable0, registers::PortOutputEnable1, mask);
}

void TarnKEL1x::writeDigitalPort(int port, int value) {
  writePortByte(port, registers::PortLevel0, registers::PortLevel1, value);
}

int TarnKEL1x::readDigitalPort(int port) {
  const uint32_t address = portBlock(port, registers::PortLevel0, registers::PortLevel1);
  // Port 1 on version 0 reports 0 without any bus access.
  if (!portPresent(port)) return 0;
  uint8_t level = 0;
  connection->readBlock(address, &level, 1, 0);
  return level;
}

// ---- Analog inputs ---------------------------------------------------------

float TarnKEL1x::readAnalogInput(int input) {
  // Only while idle, because the channel select below overwrites the device's input mask.
  requireIdle();
  const uint32_t n = static_cast<uint32_t>(input) - static_cast<uint32_t>(TARNKEL_ANALOG_INPUT(0));
  if (n >= 4) throw std::invalid_argument("Invalid analog in-port id.");
  // The channel select replaces the device's frame mask; it is sent again
  // before the next frame read or start.
  inputMaskWritten = false;
  const uint8_t channel = static_cast<uint8_t>(n);
  // The mask here is one byte, the analog channel number 0..3.
  connection->writeBlock(registers::InputMask, &channel, 1, 0);
  uint8_t sample[2] = {0, 0};
  // The sample is little-endian, unlike the mask, which is sent high byte first.
  connection->readBlock(registers::SingleSample, sample, 2, 0);
  return frames.convert(static_cast<int>(n), static_cast<uint16_t>(sample[0] | (sample[1] << 8)));
}

// ---- Trigger ---------------------------------------------------------------

void TarnKEL1x::checkTrigger(int trigger) const {
  if (trigger != TARNKEL_TRIGGER) throw std::invalid_argument("Invalid trigger id.");
}

// Disabled writes 0. Enabled writes the table code OR-ed with 1: input 1 gives 4 | 1 = 5, and an
// unlisted config gives just 1.
void TarnKEL1x::updateTriggerRegister() {
  uint32_t value = 0;
  if (triggerEnabled) {
    const ConfigCode* entry = findConfig(TriggerCodes, triggerConfig);
    value = (entry ? entry->code : 0) | EnableBit;
  }
  connection->writeRegister(registers::TriggerControl, value);
}

// Any configId is stored without checking, and the register is written only while the trigger is
// enabled.
void TarnKEL1x::setTriggerConfig(int trigger, int configId) {
  requireIdle();
  checkTrigger(trigger);
  triggerConfig = configId;
  if (triggerEnabled) updateTriggerRegister();
}

int TarnKEL1x::getTriggerConfig(int trigger) {
  checkTrigger(trigger);
  return triggerConfig;
}

void TarnKEL1x::setTriggerEnable(int trigger, bool enable) {
  requireIdle();
  checkTrigger(trigger);
  // Trigger and counter exclude each other; disabling never reaches this check.
  if (enable && counterEnabled) throw std::logic_error("Either trigger or counter can be enabled.");
  triggerEnabled = enable;
  updateTriggerRegister();
}

bool TarnKEL1x::getTriggerEnable(int trigger) {
  checkTrigger(trigger);
  return triggerEnabled;
}

// ---- Counter ---------------------------------------------------------------

void TarnKEL1x::checkCounter(int counter) const {
  if (counter != TARNKEL_COUNTER) throw std::invalid_argument("Invalid counter id.");
}

// Every update writes 0 first, then the configured value when enabled: input 2 gives 7, and an
// unlisted config leaves 0.
void TarnKEL1x::updateCounterRegister() {
  connection->writeRegister(registers::Counter, 0);
  if (!counterEnabled) return;
  const ConfigCode* entry = findConfig(CounterValues, counterConfig);
  connection->writeRegister(registers::Counter, entry ? entry->code : 0);
}

void TarnKEL1x::setCounterConfig(int counter, int configId) {
  requireIdle();
  checkCounter(counter);
  counterConfig = configId;
  if (counterEnabled) updateCounterRegister();
}

int TarnKEL1x::getCounterConfig(int counter) {
  checkCounter(counter);
  return counterConfig;
}

void TarnKEL1x::setCounterEnable(int counter, bool enable) {
  requireIdle();
  checkCounter(counter);
  if (enable && triggerEnabled) throw std::logic_error("Either counter or trigger can be enabled.");
  counterEnabled = enable;
  updateCounterRegister();
}

bool TarnKEL1x::getCounterEnable(int counter) {
  checkCounter(counter);
  return counterEnabled;
}

// No idle check, and the counter's enable and config copies stay unchanged.
void TarnKEL1x::resetCounter(int counter) {
  checkCounter(counter);
  connection->writeRegister(registers::Counter, registers::CounterReset);
}

int64_t TarnKEL1x::readCounter(int counter) {
  checkCounter(counter);
  // Reads the counter register directly, not the high and low words a frame carries.
  return static_cast<int64_t>(connection->readRegister(registers::Counter));
}
