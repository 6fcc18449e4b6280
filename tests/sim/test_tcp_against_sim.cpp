// The library's TCP transport and framing against the simulated device on
// loopback: the network open sequence and a timed acquisition checked word
// for word in pattern mode.
#include "sim/clock.h"
#include "sim/devicemodel.h"
#include "sim/pattern.h"
#include "sim/simserver.h"
#include "wirekit/devices.h"
#include "wirekit/network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Handshake offset: answer c + K, confirm c + 2K.
constexpr uint32_t K = 613029;

// Member order matters here. clock must exist before makeModel uses it, model before the server
// built around it, and the server before the device that needs its port.
struct TcpAgainstSim : ::testing::Test {
  // A manual clock, so acquisition time moves only when the test advances it.
  std::shared_ptr<kelsim::ManualClock> clock = std::make_shared<kelsim::ManualClock>();
  std::vector<std::string> log;
  std::shared_ptr<kelsim::DeviceModel> model = makeModel();
  kelsim::SimServer server{model, options()};
  std::shared_ptr<wirekit::ProtocolDevice> device = wirekit::createProtocolDevice(
      wirekit::createNetworkConnection("127.0.0.1", server.port()), 8, 64, 8192);

  std::shared_ptr<kelsim::DeviceModel> makeModel() {
    kelsim::DeviceConfig config;
    // Pattern mode with zero pulse rates makes every sample the value kelsim::patternWord gives
    // for its frame and code.
    config.patternMode = true;
    config.pulseRates = {0, 0, 0};
    return std::make_shared<kelsim::DeviceModel>(config, clock);
  }
  kelsim::ServerOptions options() {
    kelsim::ServerOptions o;
    o.log = [this](const std::string& line) { log.push_back(line); };
    return o;
  }
  void handshake(uint32_t c) {
    device->writeRegister(0, c);
    ASSERT_EQ(device->readRegister(0), c + K);
    device->writeRegister(0, c + 2 * K);
  }
};

} // namespace

TEST_F(TcpAgainstSim, network_open_sequence) {
  device->device->open();
  handshake(0xFFFF0000u);
  uint8_t length[2];
  device->readBlock(0xF0000008, length, 2, 0);
  const int l = length[0] | length[1] << 8;
  std::vector<uint8_t> block(l + 6);
  device->readBlock(0xF0000008, block.data(), l + 6, 0);
  // The four trailing bytes are the device id digits, one per byte. Weighting them 4096, 256, 16,
  // 1 rebuilds 0x3203.
  EXPECT_EQ(block[l + 2] * 4096 + block[l + 3] * 256 + block[l + 4] * 16 + block[l + 5], 0x3203);
  EXPECT_EQ(std::string(block.begin() + 2, block.begin() + 2 + l), "KS000001");
  EXPECT_EQ(device->readRegister(0xF0000004), 0x00010400u);
  device->device->close();
  EXPECT_TRUE(log.empty());
}

TEST_F(TcpAgainstSim, timed_acquisition_delivers_every_pattern_frame) {
  device->device->open();
  handshake(1);
  const std::vector<uint16_t> codes = {0x0100, 0x0807, 0x0000, 0x8000, 0xC000, 0xC001};
  std::vector<uint8_t> mask;
  for (uint16_t c : codes) {
    // Each channel code goes high byte first, while sample words come back low byte first.
    mask.push_back(uint8_t(c >> 8));
    mask.push_back(uint8_t(c));
  }
  device->writeBlock(0x18, mask.data(), int(mask.size()), 0);
  device->writeRegister(0x50, 100000);
  // 100000 is a multiple of the 100 ns sample clock, so it reads back unchanged.
  EXPECT_EQ(device->readRegister(0x50), 100000u);
  device->writeRegister(0x54, 0xFFFFFFFF);
  device->writeRegister(0x58, 1);
  // Writes get no answer; a read makes sure the start has landed before the
  // clock moves.
  ASSERT_EQ(device->readRegister(0x08), 0u);
  const size_t frameBytes = 2 * codes.size();
  uint64_t next = 0;
  for (int poll = 0; poll < 20; ++poll) {
    // 37 periods of 100000 ns per poll. Over 20 polls, 740 frames are expected in total.
    clock->advance(37 * 100000);
    const uint32_t status = device->readRegister(0x08);
    // Neither fault flag in the top two bits may be set.
    ASSERT_EQ(status & 0xC0000000u, 0u);
    // The low bits of the status are taken as the available byte count, whole frames only. Each
    // read is capped at 4096 bytes: 341 frames of 12 bytes.
    const size_t frames = std::min<size_t>(status / frameBytes, 4096 / frameBytes);
    std::vector<uint8_t> data(frames * frameBytes);
    device->readBlock(0x00, data.data(), int(data.size()), 0);
    for (size_t f = 0; f < frames; ++f, ++next)
      for (size_t i = 0; i < codes.size(); ++i)
        ASSERT_EQ(data[f * frameBytes + 2 * i] | data[f * frameBytes + 2 * i + 1] << 8,
                  kelsim::patternWord(next, codes[i]))
            << "frame " << next << " code " << codes[i];
  }
  EXPECT_EQ(next, 20u * 37u);
  // Run control 0 ends the acquisition before the connection closes.
  device->writeRegister(0x58, 0);
  device->device->close();
  EXPECT_TRUE(log.empty());
}
