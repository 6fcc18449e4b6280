// The cost of the C interface against kel-sim on loopback:
// - one register read through TarnKelReadRegister versus the same bytes
//   exchanged over a bare blocking socket;
// - TarnKelOpenNetwork plus TarnKelClose versus the pauses the transport
//   and the enumerator mandate (open 250 ms + close 250 ms + 500 ms after the
//   identification, then the device's own open 250 ms and close 250 ms).
#include "tarnkel.h"

#include "sim/simserver.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {

kelsim::SimServer& server() {
  static kelsim::SimServer instance;
  return instance;
}

int openDevice() {
  int handle = 0;
  char version[1024];
  if (TarnKelOpenNetwork("127.0.0.1", server().port(), &handle, TARNKEL_DEVICE_TYPE_TARNKEL,
                         version) != 0)
    throw std::runtime_error("open failed");
  return handle;
}

void putLe32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<uint8_t>(v >> (8 * i));
}

void exact(int fd, void* data, size_t n, bool reading) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const ssize_t done = reading ? ::read(fd, p, n) : ::write(fd, p, n);
    if (done <= 0) throw std::runtime_error("socket");
    p += done;
    n -= static_cast<size_t>(done);
  }
}

uint32_t bareReadRegister(int fd, uint32_t address) {
  uint8_t header[8];
  putLe32(header, 0x40000004u);
  putLe32(header + 4, address);
  exact(fd, header, 8, false);
  uint8_t answer[64];
  exact(fd, answer, 64, true);
  uint32_t v;
  std::memcpy(&v, answer, 4);
  return v;
}

// A raw connection that has done the handshake the device wants first.
int bareConnect() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server().port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("connect");
  const uint32_t k = 613029, c = 12345;
  uint8_t write[8 + 64] = {};
  putLe32(write, 0xC0000004u);
  putLe32(write + 8, c);
  exact(fd, write, sizeof write, false);
  if (bareReadRegister(fd, 0) != c + k) throw std::runtime_error("handshake");
  putLe32(write + 8, c + 2 * k);
  exact(fd, write, sizeof write, false);
  return fd;
}

void BM_RegisterReadCInterface(benchmark::State& state) {
  const int handle = openDevice();
  uint32_t value = 0;
  for (auto _ : state) {
    __TarnKelReadRegister(handle, 0xF0000004u, &value);
    benchmark::DoNotOptimize(value);
  }
  TarnKelClose(handle);
}
BENCHMARK(BM_RegisterReadCInterface)->Unit(benchmark::kMicrosecond);

void BM_RegisterReadBareSocket(benchmark::State& state) {
  const int fd = bareConnect();
  for (auto _ : state)
    benchmark::DoNotOptimize(bareReadRegister(fd, 0xF0000004u));
  ::close(fd);
}
BENCHMARK(BM_RegisterReadBareSocket)->Unit(benchmark::kMicrosecond);

void BM_OpenNetworkAndClose(benchmark::State& state) {
  for (auto _ : state)
    TarnKelClose(openDevice());
  state.counters["mandated_pauses_ms"] = 1500;
}
BENCHMARK(BM_OpenNetworkAndClose)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
