// The device model fed arbitrary device replies: enumeration or the network
// handshake and identification, then any sequence of device operations whose
// every read is answered with bytes of the input. The first byte can make
// the handshakes pass, so that identification, the FIFO status and frame
// decoding are reached. Failures must be exceptions; crashes, sanitizer
// reports and hangs are findings.
#include "networkhandshake.h"
#include "tarnkel.h"
#include "tarnkel1x.h"
#include "tarnkelenumerator.h"
#include "wirekit/rawdevice.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Assembles four bytes little-endian. The last byte is widened to uint32_t before the 24-bit
// shift, so its top bit never lands in a signed int. For example, bytes 01 00 00 80 give
// 0x80000001.
uint32_t le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

// A connection whose reads return the next bytes of the input, or the right
// handshake answer when told to; an exhausted input reads as a time-out.
class ReplyDevice : public wirekit::RawDevice {
public:
  // headerSize is the length of the request header that the handshake challenge follows.
  // openDevice passes 64 for USB and 8 for network.
  ReplyDevice(FuzzedDataProvider& input, int connectionType, int headerSize, bool passHandshake)
      : input_(input), connectionType_(connectionType), headerSize_(headerSize),
        passHandshake_(passHandshake) {}

  int getConnectionType() const override { return connectionType_; }
  std::string getUniqueId() const override {
    return connectionType_ == wirekit::ConnectionUsb ? "USB:1-0-1" : "127.0.0.1:10001";
  }
  void open() override {}
  void close() override {}
  void setTimeout(int milliseconds) override { timeout_ = milliseconds; }
  int getTimeout() const override { return timeout_; }

  // Only requests of at least 8 bytes are looked at: a control word, then an address. A write (top
  // control bit set) to address 0 whose low 30 control bits equal 4 carries the challenge right
  // after the header. A read of the same form marks the next read as the handshake answer, and any
  // other request of 8 bytes or more clears that mark.
  void write(const uint8_t* data, int length) override {
    if (length < 8) return;
    const uint32_t control = le32(data);
    const uint32_t address = le32(data + 4);
    const bool isWrite = (control & 0x80000000u) != 0;
    const bool handshake = address == 0 && (control & 0x3FFFFFFFu) == 4;
    if (isWrite && handshake && length >= headerSize_ + 4) challenge_ = le32(data + headerSize_);
    handshakeReadNext_ = !isWrite && handshake;
  }

  // Zero-fills first, so a short tail of input leaves zeros in the buffer. With passHandshake and
  // the mark set, it answers challenge plus HandshakeKey in host byte order without consuming
  // input. Otherwise an empty input throws as a time-out would, and ConsumeBytes may hand back
  // fewer than `length` bytes.
  void read(uint8_t* data, int length) override {
    std::memset(data, 0, size_t(length));
    if (passHandshake_ && handshakeReadNext_ && length >= 4) {
      const uint32_t answer = challenge_ + HandshakeKey;
      std::memcpy(data, &answer, 4);
      return;
    }
    if (input_.remaining_bytes() == 0) throw std::runtime_error("Operation canceled");
    const std::vector<uint8_t> bytes = input_.ConsumeBytes<uint8_t>(size_t(length));
    std::copy(bytes.begin(), bytes.end(), data);
  }

private:
  FuzzedDataProvider& input_;
  int connectionType_;
  int headerSize_;
  bool passHandshake_;
  int timeout_ = 1000;
  uint32_t challenge_ = 0;
  bool handshakeReadNext_ = false;
};

// Valid ids mixed in so that operations also get ids they accept, not only random integers.
const int KnownIds[] = {
    TARNKEL_DIGITAL_PORT_0,  TARNKEL_DIGITAL_PORT_1,  TARNKEL_ANALOG_INPUT(0),
    TARNKEL_ANALOG_INPUT(3), TARNKEL_SENSOR(0),       TARNKEL_SENSOR(9),
    TARNKEL_SENSOR(63),      TARNKEL_COUNTER,         TARNKEL_TRIGGER,
    TARNKEL_TRIGGER_INPUT0,  TARNKEL_TRIGGER_OUTPUT1, TARNKEL_COUNTER_INPUT2,
};

// A consumed bool picks either any int, negatives included, or one of KnownIds.
int pickId(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return input.ConsumeIntegral<int>();
  return KnownIds[input.ConsumeIntegralInRange<size_t>(0, std::size(KnownIds) - 1)];
}

// Same choice as pickId; the fixed list includes a negative and a fractional rate.
float pickRate(FuzzedDataProvider& input) {
  const float rates[] = {-1.0f, 1.0f, 50.0f, 1000.0f, 100000.0f, 0.5f};
  if (input.ConsumeBool()) return input.ConsumeFloatingPoint<float>();
  return rates[input.ConsumeIntegralInRange<size_t>(0, std::size(rates) - 1)];
}

// Room for the most frames one read can deliver (one 2-byte input per frame).
std::vector<float> values(size_t(TARNKEL_FRAME_VALUES) * 4096);
// Both buffers are globals, so their contents carry over between operations and runs.
std::vector<int> ioValues(size_t(TARNKEL_FRAME_IO_VALUES) * 4096);

// Builds a list of 0 to 72 ids, about half of them sensors 0..63, so empty lists and repeated ids
// reach setupInputFrame too.
void setupFrame(TarnKEL1x& device, FuzzedDataProvider& input) {
  std::vector<int> ids(input.ConsumeIntegralInRange<size_t>(0, 72));
  for (int& id : ids)
    id = input.ConsumeBool() ? TARNKEL_SENSOR(input.ConsumeIntegralInRange(0, 63)) : pickId(input);
  device.setupInputFrame(ids.data(), int(ids.size()));
}

// Runs one operation chosen by a value in 0..17, with 17 reaching the block read. The ranges
// passed include negative counts and lengths.
void runOperation(TarnKEL1x& device, FuzzedDataProvider& input) {
  char text[TARNKEL_TEXT_SIZE];
  uint8_t block[256];
  switch (input.ConsumeIntegralInRange(0, 17)) {
  case 0:
    return setupFrame(device, input);
  case 1:
    device.startDataAcquisition(input.ConsumeBool(), pickRate(input),
                                input.ConsumeIntegralInRange(-2, 100));
    return;
  case 2:
    return device.stopDataAcquisition();
  case 3:
    device.readNonBlocking(values.data(), ioValues.data(), input.ConsumeIntegralInRange(-2, 8));
    return;
  case 4:
    return device.readBlocking(values.data(), ioValues.data(), input.ConsumeIntegralInRange(0, 4));
  case 5:
    return device.readFrame(values.data(), ioValues.data());
  case 6:
    device.readAnalogInput(pickId(input));
    return;
  case 7:
    device.readDigitalPort(pickId(input));
    return;
  case 8:
    device.readCounter(pickId(input));
    return;
  case 9:
    return device.getSerialNumber(text);
  case 10:
    device.calculateMaxBufferedInputFrames();
    return;
  case 11:
    return device.setColumnSensitivity(input.ConsumeIntegralInRange(-1, 8),
                                       input.ConsumeIntegral<int>());
  case 12:
    return device.setDriveVoltage(input.ConsumeFloatingPoint<float>());
  case 13:
    device.setTriggerConfig(pickId(input), pickId(input));
    return device.setTriggerEnable(pickId(input), input.ConsumeBool());
  case 14:
    device.setCounterConfig(pickId(input), pickId(input));
    return device.setCounterEnable(pickId(input), input.ConsumeBool());
  case 15:
    return device.resetDevice();
  case 16:
    return device.open();
  default:
    return device.readBlock(input.ConsumeIntegral<uint32_t>(), block,
                            input.ConsumeIntegralInRange(-1, 256));
  }
}

// Both enumerator factories, the USB scan's single candidate and the network one, return the same
// ReplyDevice. Every device read therefore draws on the same input.
std::shared_ptr<TarnKelDevice> openDevice(FuzzedDataProvider& input, bool usb, bool pass) {
  const int headerSize = usb ? 64 : 8;
  auto raw = std::make_shared<ReplyDevice>(
      input, usb ? wirekit::ConnectionUsb : wirekit::ConnectionNetwork, headerSize, pass);
  Enumerator enumerator(
      [&] {
        return std::vector<Enumerator::UsbCandidate>{
            {MakerUsbVendorId, 0x3203, [raw](uint8_t, uint8_t) { return raw; }}};
      },
      [raw](const std::string&, int) { return raw; }, std::chrono::milliseconds(0));
  char version[TARNKEL_TEXT_SIZE];
  std::shared_ptr<TarnKelDevice> device;
  if (usb) {
    // When USB enumeration finds nothing, returns null, and the caller ends the run.
    if (enumerator.enumerate(TARNKEL_DEVICE_TYPE_ALL) == 0) return nullptr;
    device = enumerator.createInstance("USB:1-0-1");
  } else {
    device = enumerator.createInstance("127.0.0.1", 10001, TARNKEL_DEVICE_TYPE_TARNKEL, version);
  }
  // Exceptions thrown here propagate to the caller's catch, which ends the run quietly.
  device->open();
  return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // Bit 0 chooses USB over network; bit 1 makes the handshake answers correct.
  const uint8_t flags = input.ConsumeIntegral<uint8_t>();
  std::shared_ptr<TarnKelDevice> device;
  try {
    device = openDevice(input, flags & 1, flags & 2);
  } catch (const std::exception&) {
    return 0;
  }
  if (!device) return 0;
  // A reference dynamic_cast throws std::bad_cast if the device is another model. It sits outside
  // any try, so that would end the run as a finding.
  auto& model = dynamic_cast<TarnKEL1x&>(*device);
  // A blocking read gives up at once when no frame comes.
  model.setReadBlockingTimeout(std::chrono::milliseconds(0));
  // Each pass consumes at least the operation-choice byte while input remains, so the loop ends.
  while (input.remaining_bytes() > 0) {
    try {
      runOperation(model, input);
    } catch (const std::exception&) {
      // Every failure is an exception the C interface turns into a status.
    }
  }
  return 0;
}
