// The device model over real TCP sockets against the simulator's server on
// the loopback interface: network creation with its checks, and streaming.
#include "devicefixture.h"
#include "tarnkelenumerator.h"

#include "sim/devicemodel.h"
#include "sim/pattern.h"
#include "sim/simserver.h"

#include <cstring>

using namespace testsupport;

namespace {

// Strides of one frame in the value and IO arrays.
constexpr int V = TARNKEL_FRAME_VALUES;
constexpr int IO = TARNKEL_FRAME_IO_VALUES;

// Serves a model over TCP on a loopback host. Members are built in declaration order, so log
// exists before the server whose callback appends to it, and model exists before the server
// receives it.
struct Server {
  explicit Server(kelsim::DeviceConfig config = {}, const std::string& host = "127.0.0.1")
      : model(std::make_shared<kelsim::DeviceModel>(config)), server(model, [&] {
          kelsim::ServerOptions options;
          options.host = host;
          options.log = [this](const std::string& line) { log.push_back(line); };
          return options;
        }()) {}

  // Creation goes through the enumerator singleton by host and port. It connects once to check the
  // device and fills version on success.
  std::shared_ptr<TarnKelDevice> create(char* version) {
    return Enumerator::getInstance().createInstance(server.host(), server.port(),
                                                    TARNKEL_DEVICE_TYPE_TARNKEL, version);
  }

  std::vector<std::string> log;
  std::shared_ptr<kelsim::DeviceModel> model;
  kelsim::SimServer server;
};

} // namespace

TEST(SimNet, network_device_is_verified_then_opened) {
  // IPv4 and IPv6 loopback are tested, each with its own server.
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    Server s({}, host);
    char version[1024];
    // Filling version with 'x' makes STREQ prove that create wrote a terminated "1.4".
    std::memset(version, 'x', sizeof version);
    auto device = s.create(version);
    EXPECT_STREQ(version, "1.4");
    // Creation used one connection; open makes a second, which is counted by the time close
    // returns.
    EXPECT_EQ(s.server.connectionsAccepted(), 1u);

    device->open();
    // A network identifier is host:port with the server's actual port.
    EXPECT_EQ(device->getIdentifier(), std::string(host) + ":" + std::to_string(s.server.port()));
    char serial[1024];
    device->getSerialNumber(serial);
    EXPECT_STREQ(serial, "TarnKEL@KS000001");
    EXPECT_EQ(device->getDeviceParameter(6), 2048);
    device->close();
    EXPECT_EQ(s.server.connectionsAccepted(), 2u);
    EXPECT_TRUE(s.model->violations().empty());
  }
}

TEST(SimNet, wrong_handshake_answer) {
  kelsim::DeviceConfig config;
  config.faults.wrongHandshake = true;
  Server s(config);
  char version[1024] = "untouched";
  expectThrowWith<std::runtime_error>([&] { s.create(version); }, "Handshake failed.");
  // version stays as it was, because creation failed before the firmware version was read.
  EXPECT_STREQ(version, "untouched");
  // Only the challenge reached the device.
  const auto writes = s.model->writes();
  // writes() lists each write the model received. A single entry at address 0 means nothing
  // followed the failed answer.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, 0u);
}

TEST(SimNet, another_device_id) {
  kelsim::DeviceConfig config;
  config.identity.deviceId = 0x1A2B;
  Server s(config);
  char version[1024] = "untouched";
  expectThrowWith<std::runtime_error>([&] { s.create(version); },
                                      "Device has different device id than the expected (0x1a2b)");
  EXPECT_STREQ(version, "untouched");
}

TEST(SimNet, firmware_2_is_refused_after_its_version_is_written) {
  kelsim::DeviceConfig config;
  config.identity.firmwareMajor = 2;
  config.identity.firmwareMinor = 1;
  Server s(config);
  char version[1024];
  std::memset(version, 'x', sizeof version);
  expectThrowWith<std::runtime_error>([&] { s.create(version); },
                                      "The firmware of this device is not supported.");
  // Unlike the handshake and device-id failures, the firmware version is written to version before
  // the refusal.
  EXPECT_STREQ(version, "2.1");
}

// Pattern mode at 50000 frames/s: every one of 100000 frames must arrive
// once, in order, with every word decoded exactly. The simulated FIFO is
// larger than the device's so that a stall of this process on a busy
// machine cannot overflow it; the read path is the same.
TEST(SimNet, streams_100000_frames_in_order_through_non_blocking_reads) {
  kelsim::DeviceConfig config;
  config.patternMode = true;
  config.fifoCapacity = 4 << 20;
  Server s(config);
  char version[1024];
  auto device = s.create(version);
  device->open();

  std::vector<int> ids = {TARNKEL_SENSOR(0),       TARNKEL_SENSOR(9),      TARNKEL_SENSOR(63),
                          TARNKEL_ANALOG_INPUT(3), TARNKEL_DIGITAL_PORT_0, TARNKEL_DIGITAL_PORT_1,
                          TARNKEL_COUNTER,         TARNKEL_TRIGGER};
  device->setupInputFrame(ids.data(), int(ids.size()));
  // Eight ids give nine mask words because the counter takes 0xC000 and 0xC001. Sensors 0, 9 and
  // 63 encode as 0x0100, 0x0201 and 0x0807.
  const std::vector<uint16_t> mask = {0x0100, 0x0201, 0x0807, 0x0003, 0x8000,
                                      0x8001, 0xC000, 0xC001, 0xE000};

  constexpr uint64_t Frames = 100000;
  // Nine words are 18 bytes per frame, so with parameter 6 at 2048 a read carries at most 2048 * 2
  // / 18 = 227 frames.
  const int perRead = device->getDeviceParameter(6) * 2 / 18;
  std::vector<float> values(perRead * V);
  std::vector<int> io(perRead * IO);
  EXPECT_EQ(device->startDataAcquisition(false, 50000.0f, -1), 50000.0f);
  // The period read-back answered after the mask write, so the mask has landed.
  ASSERT_EQ(s.model->state().inputMask, mask);

  const auto word = [](uint64_t k, uint16_t code) { return kelsim::patternWord(k, code); };
  const auto value = [](uint16_t raw) { return InputCalibrator().convert(raw); };
  uint64_t next = 0;
  int reads = 0;
  while (next < Frames) {
    const int n = device->readNonBlocking(values.data(), io.data(), -1);
    ++reads;
    ASSERT_LE(n, perRead);
    // The next < Frames test stops checking at frame 100000 even if the final read returns more
    // frames.
    for (int f = 0; f < n && next < Frames; ++f, ++next) {
      const float* v = &values[f * V];
      const int* i = &io[f * IO];
      ASSERT_EQ(v[4 + 0], value(word(next, 0x0100))) << "frame " << next;
      ASSERT_EQ(v[4 + 9], value(word(next, 0x0201))) << "frame " << next;
      ASSERT_EQ(v[4 + 63], value(word(next, 0x0807))) << "frame " << next;
      ASSERT_EQ(v[3], value(word(next, 0x0003))) << "frame " << next;
      ASSERT_EQ(i[0], word(next, 0x8000)) << "frame " << next;
      ASSERT_EQ(i[1], word(next, 0x8001)) << "frame " << next;
      ASSERT_EQ(uint32_t(i[2]), uint32_t(word(next, 0xC000)) << 16 | word(next, 0xC001))
          << "frame " << next;
      ASSERT_EQ(i[3], word(next, 0xE000)) << "frame " << next;
      // Everything not in the frame is cleared.
      ASSERT_EQ(v[0], 0.0f);
      ASSERT_EQ(v[4 + 1], 0.0f);
    }
  }
  device->stopDataAcquisition();
  const kelsim::DeviceState state = s.model->state();
  // Sampling may run past 100000 frames before the stop, hence GE, but no frame may be lost and no
  // overflow may occur.
  EXPECT_EQ(state.framesLost, 0u);
  EXPECT_FALSE(state.overflow);
  EXPECT_GE(state.framesSampled, Frames);
  EXPECT_TRUE(s.model->violations().empty());
  // Records the number of reads as a test property in the result output.
  RecordProperty("reads", reads);
  device->close();
}
