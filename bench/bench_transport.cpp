// What one request costs over the TCP transport on loopback, against the
// simulated device: the floor under every register access of the library.
#include "sim/simserver.h"
#include "wirekit/devices.h"
#include "wirekit/network.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr uint32_t HandshakeConstant = 613029;

struct Connected {
  kelsim::SimServer server;
  std::shared_ptr<wirekit::ProtocolDevice> device = wirekit::createProtocolDevice(
      wirekit::createNetworkConnection("127.0.0.1", server.port()), 8, 64, 8192);

  Connected() {
    device->device->open();
    device->writeRegister(0, 1);
    device->readRegister(0);
    device->writeRegister(0, 1 + 2 * HandshakeConstant);
  }
};

void BM_TcpRegisterRead(benchmark::State& state) {
  Connected c;
  for (auto _ : state)
    benchmark::DoNotOptimize(c.device->readRegister(0xF0000004));
}
BENCHMARK(BM_TcpRegisterRead)->Unit(benchmark::kMicrosecond);

// Writes get no answer: a read after each batch keeps the queue bounded.
void BM_TcpRegisterWrite(benchmark::State& state) {
  Connected c;
  int n = 0;
  for (auto _ : state) {
    c.device->writeRegister(0x50, 100000);
    if (++n % 64 == 0) benchmark::DoNotOptimize(c.device->readRegister(0x50));
  }
}
BENCHMARK(BM_TcpRegisterWrite)->Unit(benchmark::kMicrosecond);

} // namespace
