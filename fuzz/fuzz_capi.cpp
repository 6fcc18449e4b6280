// Sequences of C interface calls on a device opened on the simulated device
// (in-process, TCP framing, no socket), with arguments and null pointers
// taken from the input, on the device's handle or on any other. Every call
// must return a status; crashes, sanitizer reports and hangs are findings.
#include "stepclock.h"

#include "simrawdevice.h"
#include "tarnkel.h"
#include "tarnkel1x.h"
#include "tarnkelcore.h"
#include "wirekit/devices.h"

#include "sim/devicemodel.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Every pointer argument points into here, or is null.
struct Buffers {
  int i = 0;
  float f = 0;
  int64_t i64 = 0;
  uint32_t u32 = 0;
  // Target of the block reads and writes; the length drawn for those calls never exceeds these 512
  // bytes.
  uint8_t bytes[512] = {};
  char text[TARNKEL_TEXT_SIZE] = {};
  // Refilled by Call::ids() before each use; its size is also the largest count passed with it.
  std::vector<int> ids = std::vector<int>(80);
  // Room for 2048 frames of values for the frame-reading calls.
  std::vector<float> values = std::vector<float>(size_t(TARNKEL_FRAME_VALUES) * 2048);
  std::vector<int> ioValues = std::vector<int>(size_t(TARNKEL_FRAME_IO_VALUES) * 2048);
};

// The ids that id() returns five times in six: digital ports, analog inputs, the first and last
// sensor, and the counter and trigger ids.
const int KnownIds[] = {
    TARNKEL_DIGITAL_PORT_0,  TARNKEL_DIGITAL_PORT_1,  TARNKEL_ANALOG_INPUT(0),
    TARNKEL_ANALOG_INPUT(3), TARNKEL_SENSOR(0),       TARNKEL_SENSOR(63),
    TARNKEL_COUNTER,         TARNKEL_TRIGGER,         TARNKEL_TRIGGER_INPUT0,
    TARNKEL_TRIGGER_INPUT2,  TARNKEL_TRIGGER_OUTPUT0, TARNKEL_COUNTER_INPUT1,
};

// The addresses a service tool would use; writes to the handshake register
// would only make the simulated device refuse the rest.
const uint32_t Addresses[] = {0x08, 0x09, 0x10, 0x11, 0x14, 0x15, 0x18,       0x20,      0x40,
                              0x4C, 0x50, 0x54, 0x58, 0xC0, 0xD0, 0xF0000004, 0xF0000008};

// Draws one C call and all of its arguments from the fuzzer input.
class Call {
public:
  Call(FuzzedDataProvider& input, Buffers& buffers, int handle)
      : in(input), b(buffers), handle_(handle) {}

  int handle() {
    // One call in eight goes to an arbitrary handle instead of the simulated device's, which
    // exercises handle lookup.
    return in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegral<int>() : handle_;
  }
  int id() {
    // One id in six is an arbitrary integer.
    if (in.ConsumeIntegralInRange(0, 5) == 0) return in.ConsumeIntegral<int>();
    return KnownIds[in.ConsumeIntegralInRange<size_t>(0, std::size(KnownIds) - 1)];
  }
  int small(int low, int high) { return in.ConsumeIntegralInRange(low, high); }
  uint32_t address() {
    return Addresses[in.ConsumeIntegralInRange<size_t>(0, std::size(Addresses) - 1)];
  }
  // A valid pointer most of the time, null sometimes.
  template <typename T> T* p(T* valid) {
    // One pointer in ten is null.
    return in.ConsumeIntegralInRange(0, 9) == 0 ? nullptr : valid;
  }
  int* ids() {
    // Each entry is a sensor id half of the time and otherwise whatever id() picks. The array
    // itself may still come back null.
    for (int& v : b.ids)
      v = in.ConsumeBool() ? TARNKEL_SENSOR(in.ConsumeIntegralInRange(0, 63)) : id();
    return p(b.ids.data());
  }
  float rate() {
    // Edge rates (negative, zero, 1 and very high). One draw in five is instead any float value
    // taken from the input.
    const float rates[] = {-1.0f, 1.0f, 100.0f, 5000.0f, 100000.0f, 0.0f};
    if (in.ConsumeIntegralInRange(0, 4) == 0) return in.ConsumeFloatingPoint<float>();
    return rates[in.ConsumeIntegralInRange<size_t>(0, std::size(rates) - 1)];
  }

  int run();

  FuzzedDataProvider& in;
  Buffers& b;

private:
  int handle_;
};

int Call::run() {
  // 45 outcomes: cases 0 to 42 and two values, 43 and 44, that reach the default.
  switch (in.ConsumeIntegralInRange(0, 44)) {
  case 0:
    return TarnKelResetDevice(handle());
  case 1:
    return TarnKelResetPeripherals(handle(), in.ConsumeIntegral<int>());
  case 2:
    // The range includes -1, a negative parameter number.
    return TarnKelGetDeviceParameter(handle(), small(-1, 7), p(&b.i));
  case 3:
    return TarnKelGetSerialNumber(handle(), p(b.text));
  case 4:
    return TarnKelGetTemperature(handle(), p(&b.f));
  case 5:
    return TarnKelGetPeripheralName(handle(), id(), p(b.text));
  case 6:
    return TarnKelGetDigitalPortIoCount(handle(), id(), p(&b.i));
  case 7:
    return TarnKelGetDigitalPortIoName(handle(), id(), small(-1, 5), p(b.text));
  case 8:
    return TarnKelSetDigitalPortOutputEnableMask(handle(), id(), in.ConsumeIntegral<int>());
  case 9:
    return TarnKelWriteDigitalPort(handle(), id(), in.ConsumeIntegral<int>());
  case 10:
    return TarnKelReadDigitalPort(handle(), id(), p(&b.i));
  case 11:
    return TarnKelReadAnalogInput(handle(), id(), p(&b.f));
  case 12:
    // -1 and 8 lie just outside an eight-column matrix.
    return TarnKelSetColumnSensitivity(handle(), small(-1, 8), in.ConsumeIntegral<int>());
  case 13:
    return TarnKelGetColumnSensitivity(handle(), small(-1, 8), p(&b.i));
  case 14:
    return TarnKelSetDriveVoltage(handle(), in.ConsumeFloatingPoint<float>());
  case 15:
    return TarnKelGetDriveVoltage(handle(), p(&b.f));
  case 16:
    return TarnKelSetTriggerConfig(handle(), id(), id());
  case 17:
    return TarnKelGetTriggerConfig(handle(), id(), p(&b.i));
  case 18:
    return TarnKelSetTriggerEnable(handle(), id(), in.ConsumeIntegral<int>());
  case 19:
    return TarnKelGetTriggerEnable(handle(), id(), p(&b.i));
  case 20:
    return TarnKelResetCounter(handle(), id());
  case 21:
    return TarnKelSetCounterConfig(handle(), id(), id());
  case 22:
    return TarnKelGetCounterConfig(handle(), id(), p(&b.i));
  case 23:
    return TarnKelSetCounterEnable(handle(), id(), in.ConsumeIntegral<int>());
  case 24:
    return TarnKelGetCounterEnable(handle(), id(), p(&b.i));
  case 25:
    return TarnKelReadCounter(handle(), id(), p(&b.i64));
  case 26:
    return TarnKelCalculateMaxBufferedInputFrames(handle(), p(&b.i));
  case 27:
    // The count may be -1, may be smaller than the filled ids, and may come with a null ids
    // pointer.
    return TarnKelSetupInputFrame(handle(), ids(), small(-1, int(b.ids.size())));
  case 28:
    return TarnKelStartDataAcquisition(handle(), in.ConsumeBool(), rate(), small(-2, 64), p(&b.f));
  case 29:
    return TarnKelStopDataAcquisition(handle());
  case 30:
    return TarnKelReadFrame(handle(), p(b.values.data()), p(b.ioValues.data()));
  case 31:
    return TarnKelReadNonBlocking(handle(), p(b.values.data()), p(b.ioValues.data()), p(&b.i));
  case 32:
    return TarnKelReadBlocking(handle(), p(b.values.data()), p(b.ioValues.data()), small(-1, 4));
  case 33:
    // Lengths from -2 to 512 go below zero on one side and exactly fill bytes on the other.
    return __TarnKelReadBlock(handle(), address(), p(b.bytes), small(-2, int(sizeof b.bytes)));
  case 34:
    return __TarnKelWriteBlock(handle(), address(), p(b.bytes), small(-2, int(sizeof b.bytes)));
  case 35:
    return __TarnKelReadRegister(handle(), address(), p(&b.u32));
  case 36:
    // Writes only go to the listed addresses, which leave out the handshake register.
    return __TarnKelWriteRegister(handle(), address(), in.ConsumeIntegral<uint32_t>());
  case 37:
    // The same text buffer may be passed as both string outputs.
    return TarnKelGetIdentifier(small(-1, 2), p(b.text), p(&b.i), p(b.text));
  case 38:
    // Opening fills text and i when the pointers are not null.
    return TarnKelOpen(p(b.text), p(&b.i));
  // Refused before connecting: one pointer is always null.
  case 39:
    return TarnKelOpenNetwork(nullptr, 1, p(&b.i), TARNKEL_DEVICE_TYPE_TARNKEL, p(b.text));
  case 40:
    return TarnKelOpenNetwork("127.0.0.1", 1, p(&b.i), TARNKEL_DEVICE_TYPE_TARNKEL, nullptr);
  case 41:
    // The two statuses are added, so the loop sees a failure of either call.
    return TarnKelGetApiVersion(b.text) + TarnKelGetUsbBaseVersion(b.text);
  case 42:
    return TarnKelClose(handle());
  default: {
    // Fetching a message of the given code or of a made-up one.
    const int code = in.ConsumeIntegral<int>();
    // The length is checked first, so TarnKelGetError never writes past the text buffer.
    if (TarnKelGetErrorLength(code) < int(sizeof b.text)) TarnKelGetError(code, b.text);
    return 0;
  }
  }
}

// A fresh simulated device for every input, so that no state carries over.
int openSimulatedDevice() {
  auto clock = std::make_shared<fuzzsupport::StepClock>(20000);
  auto model = std::make_shared<kelsim::DeviceModel>(kelsim::DeviceConfig{}, clock);
  auto raw = std::make_shared<testsupport::SimRawDevice>(model, kelsim::Link::Tcp, false);
  // Discards the simulator's log lines.
  raw->log = [](const std::string&) {};
  auto device = std::make_shared<TarnKEL1x>(wirekit::createProtocolDevice(raw, 8, 64, 8192), 4);
  device->open();
  // A short blocking timeout keeps TarnKelReadBlocking from stalling an input for long, which
  // would count as a hang.
  device->setReadBlockingTimeout(std::chrono::milliseconds(5));
  // Registers the device under the API lock, so its handle is ready for the C calls that follow.
  std::lock_guard<std::mutex> lock(tarnkel::apiLock());
  return DeviceTable::getInstance().addObject(device);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Allocated once and reused for every input.
  static Buffers buffers;
  FuzzedDataProvider input(data, size);
  const int handle = openSimulatedDevice();
  Call call(input, buffers, handle);
  // Each call consumes at least the byte that selects it, so the loop ends once the input is
  // spent.
  while (input.remaining_bytes() > 0) {
    const int status = call.run();
    if (status == 0) continue;
    // Every failure leaves its message, and it fits the usual buffer.
    const int length = TarnKelGetErrorLength(status);
    // A failing status with no message, or with one too long for TARNKEL_TEXT_SIZE, ends the run
    // as a finding.
    if (length <= 0 || length >= TARNKEL_TEXT_SIZE) std::abort();
    TarnKelGetError(status, buffers.text);
  }
  // Closes the handle opened for this input; a drawn TarnKelClose may already have closed it, and
  // the status returned here is ignored.
  TarnKelClose(handle);
  return 0;
}
