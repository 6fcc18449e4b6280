/*
 * Implements the peripheral objects as thin wrappers over the library. Each one keeps the device
 * handle and its library id, and each query or setting passes both straight to one library call
 * whose status goes through _checkError. Names are fetched once, at construction, through
 * peripheralName, so a peripheral can only be built while its handle is valid. DigitalPort also
 * reads its line count and the name of every line up front.
 */
#include "binding/peripherals.h"

#include "binding/checkerror.h"
#include "tarnkel.h"

namespace TarnKel {

namespace {

// Shared by every constructor below; the status goes to _checkError before the buffer is read.
std::string peripheralName(int handle, int id) {
  char buffer[TextBufferSize] = {};
  _checkError(TarnKelGetPeripheralName(handle, id, buffer));
  return textFromBuffer(buffer);
}

} // namespace

AnalogInput::AnalogInput(int handle, const int& id, Style style, int index)
    : Input(id), handle(handle), style(style), index(index), name(peripheralName(handle, id)) {}

float AnalogInput::read() const {
  float value = 0.0f;
  _checkError(TarnKelReadAnalogInput(handle, id, &value));
  return value;
}

DigitalPort::DigitalPort(int handle, const int& id, int index)
    : Input(id), Output(id), handle(handle), index(index) {
  // Fills ioCount, which bounds the loop below, so that ioNames ends with one entry per line:
  // entry n names line n.
  _checkError(TarnKelGetDigitalPortIoCount(handle, id, &ioCount));
  name = peripheralName(handle, id);
  for (int line = 0; line < ioCount; ++line) {
    char buffer[TextBufferSize] = {};
    _checkError(TarnKelGetDigitalPortIoName(handle, id, line, buffer));
    ioNames.push_back(textFromBuffer(buffer));
  }
}

void DigitalPort::setOutputEnableMask(int mask) const {
  // DigitalPort inherits an id from both Input and Output, so the base must be named; the
  // constructor sets both from the same id, so either one selects the same port.
  _checkError(TarnKelSetDigitalPortOutputEnableMask(handle, Input::id, mask));
}

int DigitalPort::read() const {
  int value = 0;
  _checkError(TarnKelReadDigitalPort(handle, Input::id, &value));
  return value;
}

void DigitalPort::write(int value) const {
  _checkError(TarnKelWriteDigitalPort(handle, Output::id, value));
}

Counter::Counter(int handle, const int& id, int index)
    : Input(id), handle(handle), index(index), name(peripheralName(handle, id)) {}

void Counter::reset() const { _checkError(TarnKelResetCounter(handle, id)); }

void Counter::setEnabled(bool enabled) const {
  // The library takes the flag as the int 1 or 0.
  _checkError(TarnKelSetCounterEnable(handle, id, enabled ? 1 : 0));
}

bool Counter::isEnabled() const {
  int enabled = 0;
  _checkError(TarnKelGetCounterEnable(handle, id, &enabled));
  return enabled != 0;
}

void Counter::setConfig(CounterConfig config) const {
  _checkError(TarnKelSetCounterConfig(handle, id, config));
}

Counter::CounterConfig Counter::getConfig() const {
  int config = 0;
  _checkError(TarnKelGetCounterConfig(handle, id, &config));
  // Cast as returned, so whatever int the library reports becomes a CounterConfig value.
  return static_cast<CounterConfig>(config);
}

int64_t Counter::read() const {
  int64_t value = 0;
  _checkError(TarnKelReadCounter(handle, id, &value));
  return value;
}

Trigger::Trigger(int handle, const int& id, int index)
    : Input(id), handle(handle), index(index), name(peripheralName(handle, id)) {}

void Trigger::setEnabled(bool enabled) const {
  _checkError(TarnKelSetTriggerEnable(handle, id, enabled ? 1 : 0));
}

bool Trigger::isEnabled() const {
  int enabled = 0;
  _checkError(TarnKelGetTriggerEnable(handle, id, &enabled));
  return enabled != 0;
}

void Trigger::setConfig(TriggerConfig config) const {
  _checkError(TarnKelSetTriggerConfig(handle, id, config));
}

Trigger::TriggerConfig Trigger::getConfig() const {
  int config = 0;
  _checkError(TarnKelGetTriggerConfig(handle, id, &config));
  return static_cast<TriggerConfig>(config);
}

} // namespace TarnKel
