// The exported C interface. Each function has the common shape: lock, pointer
// checks in parameter order, handle lookup, one device operation, and every
// exception turned into a status code with a stored message.
#include "tarnkel.h"

#include "tarnkelcore.h"
#include "tarnkeldevice.h"
#include "tarnkelenumerator.h"

#include <cstdio>
#include <string>

using tarnkel::apiCall;
using tarnkel::checkPointer;
using tarnkel::writeText;

namespace {

// TarnKelGetApiVersion reports these as "major.minor", giving "1.3".
constexpr int VersionMajor = 1;
constexpr int VersionMinor = 3;

// Dereferences whatever DeviceTable::getObject returns for the handle; every caller runs this
// inside apiCall, so anything getObject throws for an unknown handle becomes that call's status
// code.
TarnKelDevice& deviceFor(int handle) { return *DeviceTable::getInstance().getObject(handle); }

} // namespace

extern "C" {

// ---- Errors and versions -------------------------------------------------

int TarnKelGetErrorLength(int code) {
  // Takes the API lock itself rather than going through apiCall, so nothing here is turned into a
  // status code; the result is whatever length ErrorStore reports for the code.
  std::lock_guard<std::mutex> lock(tarnkel::apiLock());
  return ErrorStore::getInstance().messageLength(code);
}

void TarnKelGetError(int code, char* buffer) {
  std::lock_guard<std::mutex> lock(tarnkel::apiLock());
  // A null buffer is silently ignored, and ErrorStore is not consulted at all in that case.
  if (buffer != nullptr) ErrorStore::getInstance().takeMessage(code, buffer);
}

// Neither locks nor checks the pointer; the 32-byte local easily holds two small integers and a
// dot, and the result is always 0.
int TarnKelGetApiVersion(char* version) {
  char text[32];
  std::snprintf(text, sizeof text, "%i.%i", VersionMajor, VersionMinor);
  writeText(version, text);
  return 0;
}

// A fixed text; the function always returns 0 whatever writeText does with the buffer.
int TarnKelGetUsbBaseVersion(char* version) {
  writeText(version, "1.2");
  return 0;
}

// ---- Enumeration and opening ---------------------------------------------

int TarnKelBeginEnumerate(int* count, int type) {
  return apiCall([&] {
    checkPointer(count, "count");
    // The result lands in a local first, so *count stays untouched if enumerate throws; the scalar
    // getters below follow the same pattern.
    const int found = Enumerator::getInstance().enumerate(type);
    *count = found;
  });
}

int TarnKelGetIdentifier(int index, char* ident, int* type, char* version) {
  return apiCall([&] {
    checkPointer(ident, "ident");
    checkPointer(type, "type");
    checkPointer(version, "version");
    // Every pointer is checked before the enumerator is asked, so a null output never reaches
    // getIdentifier.
    Enumerator::getInstance().getIdentifier(index, ident, type, version);
  });
}

int TarnKelOpen(const char* ident, int* handle) {
  return apiCall([&] {
    checkPointer(ident, "ident");
    checkPointer(handle, "handle");
    // Copies the C string once, so the duplicate check and createInstance work on the same text.
    const std::string identifier(ident);
    // Refuses an identifier that already has an open handle, found by a linear walk over every
    // table entry; opening the same device twice throws std::logic_error.
    for (const auto& entry : DeviceTable::getInstance().all()) {
      if (entry.second->getIdentifier() == identifier)
        throw std::logic_error("Device already opened.");
    }
    std::shared_ptr<TarnKelDevice> device = Enumerator::getInstance().createInstance(identifier);
    // open runs before addObject, so a device whose open throws is never given a handle and
    // *handle is left unchanged.
    device->open();
    *handle = DeviceTable::getInstance().addObject(device);
  });
}

int TarnKelOpenNetwork(const char* host, int port, int* handle, int type, char* version) {
  return apiCall([&] {
    checkPointer(host, "host");
    checkPointer(handle, "handle");
    // The version is written once the device has answered; refuse a missing
    // buffer before anything is connected.
    checkPointer(version, "version");
    // Unlike TarnKelOpen, no search of the already open devices is made here.
    std::shared_ptr<TarnKelDevice> device =
        Enumerator::getInstance().createInstance(std::string(host), port, type, version);
    device->open();
    *handle = DeviceTable::getInstance().addObject(device);
  });
}

int TarnKelClose(int handle) {
  // Takes the lock directly instead of using apiCall; every path below returns 0, so an unknown
  // handle or a close that throws std::exception yields no error status.
  std::lock_guard<std::mutex> lock(tarnkel::apiLock());
  DeviceTable& table = DeviceTable::getInstance();
  // all() is held by reference, so the iterator points into the live table that removeObject later
  // changes; it is not used after that call.
  const auto& objects = table.all();
  const auto it = objects.find(handle);
  if (it == objects.end()) return 0;
  try {
    it->second->close();
  } catch (const std::exception&) {
    // Closing never reports a failure; the handle stays usable for another try.
    return 0;
  }
  // Reached only after close returned normally, so a handle is dropped only once its device has
  // closed.
  table.removeObject(handle);
  return 0;
}

// ---- Device ----------------------------------------------------------------

int TarnKelResetDevice(int handle) {
  return apiCall([&] { deviceFor(handle).resetDevice(); });
}

int TarnKelResetPeripherals(int handle, int mask) {
  return apiCall([&] { deviceFor(handle).resetPeripherals(mask); });
}

int TarnKelGetDeviceParameter(int handle, int id, int* value) {
  return apiCall([&] {
    checkPointer(value, "value");
    const int result = deviceFor(handle).getDeviceParameter(id);
    *value = result;
  });
}

int TarnKelGetSerialNumber(int handle, char* buffer) {
  return apiCall([&] {
    checkPointer(buffer, "buffer");
    deviceFor(handle).getSerialNumber(buffer);
  });
}

int TarnKelGetTemperature(int handle, float* temperature) {
  return apiCall([&] {
    checkPointer(temperature, "temperature");
    // Starts at 0 so that a getTemperature which returns without writing still yields a defined
    // value.
    float result = 0.0f;
    deviceFor(handle).getTemperature(&result);
    *temperature = result;
  });
}

int TarnKelGetPeripheralName(int handle, int id, char* name) {
  return apiCall([&] {
    checkPointer(name, "name");
    // The text is fetched in full before writeText touches the caller's buffer, so a throwing
    // getPeripheralName leaves the buffer as it was.
    const std::string text = deviceFor(handle).getPeripheralName(id);
    writeText(name, text);
  });
}

int TarnKelGetDigitalPortIoCount(int handle, int port, int* ioCount) {
  return apiCall([&] {
    checkPointer(ioCount, "ioCount");
    const int result = deviceFor(handle).getDigitalPortIoCount(port);
    *ioCount = result;
  });
}

int TarnKelGetDigitalPortIoName(int handle, int port, int io, char* name) {
  return apiCall([&] {
    checkPointer(name, "name");
    // Same order as above: the name is fetched before the buffer is written.
    const std::string text = deviceFor(handle).getDigitalPortIoName(port, io);
    writeText(name, text);
  });
}

// ---- Peripherals and front end ---------------------------------------------

int TarnKelSetDigitalPortOutputEnableMask(int handle, int port, int mask) {
  return apiCall([&] { deviceFor(handle).setDigitalPortOutputEnableMask(port, mask); });
}

int TarnKelWriteDigitalPort(int handle, int port, int value) {
  return apiCall([&] { deviceFor(handle).writeDigitalPort(port, value); });
}

int TarnKelReadDigitalPort(int handle, int port, int* value) {
  return apiCall([&] {
    checkPointer(value, "value");
    const int result = deviceFor(handle).readDigitalPort(port);
    *value = result;
  });
}

int TarnKelReadAnalogInput(int handle, int input, float* value) {
  return apiCall([&] {
    checkPointer(value, "value");
    const float result = deviceFor(handle).readAnalogInput(input);
    *value = result;
  });
}

int TarnKelSetColumnSensitivity(int handle, int column, int value) {
  return apiCall([&] { deviceFor(handle).setColumnSensitivity(column, value); });
}

int TarnKelGetColumnSensitivity(int handle, int column, int* value) {
  return apiCall([&] {
    checkPointer(value, "value");
    const int result = deviceFor(handle).getColumnSensitivity(column);
    *value = result;
  });
}

int TarnKelSetDriveVoltage(int handle, float value) {
  return apiCall([&] { deviceFor(handle).setDriveVoltage(value); });
}

int TarnKelGetDriveVoltage(int handle, float* value) {
  return apiCall([&] {
    checkPointer(value, "value");
    const float result = deviceFor(handle).getDriveVoltage();
    *value = result;
  });
}

int TarnKelSetTriggerConfig(int handle, int trigger, int configId) {
  return apiCall([&] { deviceFor(handle).setTriggerConfig(trigger, configId); });
}

int TarnKelGetTriggerConfig(int handle, int trigger, int* triggerConfigId) {
  return apiCall([&] {
    checkPointer(triggerConfigId, "triggerConfigId");
    const int result = deviceFor(handle).getTriggerConfig(trigger);
    *triggerConfigId = result;
  });
}

int TarnKelSetTriggerEnable(int handle, int trigger, int enable) {
  // Any nonzero int enables; 0 disables.
  return apiCall([&] { deviceFor(handle).setTriggerEnable(trigger, enable != 0); });
}

int TarnKelGetTriggerEnable(int handle, int trigger, int* enable) {
  return apiCall([&] {
    checkPointer(enable, "enable");
    // The bool is mapped to exactly 1 or 0 for the C caller.
    const bool result = deviceFor(handle).getTriggerEnable(trigger);
    *enable = result ? 1 : 0;
  });
}

int TarnKelResetCounter(int handle, int counter) {
  return apiCall([&] { deviceFor(handle).resetCounter(counter); });
}

int TarnKelSetCounterConfig(int handle, int counter, int configId) {
  return apiCall([&] { deviceFor(handle).setCounterConfig(counter, configId); });
}

int TarnKelGetCounterConfig(int handle, int counter, int* counterConfigId) {
  return apiCall([&] {
    checkPointer(counterConfigId, "counterConfigId");
    const int result = deviceFor(handle).getCounterConfig(counter);
    *counterConfigId = result;
  });
}

int TarnKelSetCounterEnable(int handle, int counter, int enable) {
  return apiCall([&] { deviceFor(handle).setCounterEnable(counter, enable != 0); });
}

int TarnKelGetCounterEnable(int handle, int counter, int* enable) {
  return apiCall([&] {
    checkPointer(enable, "enable");
    const bool result = deviceFor(handle).getCounterEnable(counter);
    *enable = result ? 1 : 0;
  });
}

int TarnKelReadCounter(int handle, int counterId, int64_t* counter) {
  return apiCall([&] {
    checkPointer(counter, "counter");
    // The 64-bit count is passed through in full; no narrowing to int happens here.
    const int64_t result = deviceFor(handle).readCounter(counterId);
    *counter = result;
  });
}

// ---- Frames ----------------------------------------------------------------

int TarnKelCalculateMaxBufferedInputFrames(int handle, int* frameCount) {
  return apiCall([&] {
    checkPointer(frameCount, "frameCount");
    const int result = deviceFor(handle).calculateMaxBufferedInputFrames();
    *frameCount = result;
  });
}

int TarnKelSetupInputFrame(int handle, int* ios, int count) {
  return apiCall([&] {
    checkPointer(ios, "ios");
    // count is passed on unchecked; only the array pointer is validated here.
    deviceFor(handle).setupInputFrame(ios, count);
  });
}

int TarnKelStartDataAcquisition(int handle, int externalStart, float frameRate, int frameCount,
                                float* correctedFrameRate) {
  return apiCall([&] {
    checkPointer(correctedFrameRate, "correctedFrameRate");
    // externalStart is reduced to a bool, and the float returned by startDataAcquisition reaches
    // correctedFrameRate only after the start succeeds.
    const float result =
        deviceFor(handle).startDataAcquisition(externalStart != 0, frameRate, frameCount);
    *correctedFrameRate = result;
  });
}

int TarnKelStopDataAcquisition(int handle) {
  return apiCall([&] { deviceFor(handle).stopDataAcquisition(); });
}

int TarnKelReadFrame(int handle, float* vbuffer, int* buffer) {
  return apiCall([&] {
    checkPointer(vbuffer, "vbuffer");
    checkPointer(buffer, "buffer");
    // Both buffers must be non-null, even when the frame carries only I/O words or only values.
    deviceFor(handle).readFrame(vbuffer, buffer);
  });
}

int TarnKelReadNonBlocking(int handle, float* vbuffer, int* buffer, int* transferred) {
  return apiCall([&] {
    checkPointer(vbuffer, "vbuffer");
    checkPointer(buffer, "buffer");
    checkPointer(transferred, "transferred");
    // transferred receives the count returned by readNonBlocking and is written only when the read
    // does not throw.
    const int result = deviceFor(handle).readNonBlocking(vbuffer, buffer, -1);
    *transferred = result;
  });
}

int TarnKelReadBlocking(int handle, float* vbuffer, int* buffer, int frameCount) {
  return apiCall([&] {
    checkPointer(vbuffer, "vbuffer");
    checkPointer(buffer, "buffer");
    // No transfer count is returned, and frameCount goes to readBlocking unchecked.
    deviceFor(handle).readBlocking(vbuffer, buffer, frameCount);
  });
}

// ---- Raw access ------------------------------------------------------------

int __TarnKelReadBlock(int handle, uint32_t address, uint8_t* buffer, int length) {
  // Raw block access passes address and length through unchecked; only the buffer pointer is
  // validated.
  return apiCall([&] {
    checkPointer(buffer, "buffer");
    deviceFor(handle).readBlock(address, buffer, length);
  });
}

int __TarnKelWriteBlock(int handle, uint32_t address, const uint8_t* buffer, int length) {
  return apiCall([&] {
    checkPointer(buffer, "buffer");
    deviceFor(handle).writeBlock(address, buffer, length);
  });
}

int __TarnKelReadRegister(int handle, uint32_t address, uint32_t* value) {
  return apiCall([&] {
    checkPointer(value, "value");
    uint32_t result = 0;
    // Read into a local so that *value changes only on success.
    deviceFor(handle).readRegister(address, &result);
    *value = result;
  });
}

int __TarnKelWriteRegister(int handle, uint32_t address, uint32_t value) {
  // With no pointer to check, the call is just the handle lookup and the write.
  return apiCall([&] { deviceFor(handle).writeRegister(address, value); });
}

} // extern "C"
