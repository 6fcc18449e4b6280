// What the simulated device costs per host poll: one FIFO status read and
// one block read of whole frames, as the library's non-blocking read does;
// and one register read served over TCP against a bare blocking server that
// answers the same bytes, both asked by the same bare client in one run.
#include "baresocket.h"
#include "pairtiming.h"
#include "sim/clock.h"
#include "sim/devicemodel.h"
#include "sim/pattern.h"
#include "sim/session.h"
#include "sim/simserver.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes request(bool write, uint32_t address, const Bytes& payload, uint32_t readLength = 0) {
  const uint32_t length = write ? uint32_t(payload.size()) : readLength;
  Bytes b(64 + (write ? (payload.size() + 63) / 64 * 64 : 0), 0);
  const uint32_t control = length | 0x40000000u | (write ? 0x80000000u : 0);
  for (int i = 0; i < 4; ++i) {
    b[i] = uint8_t(control >> (8 * i));
    b[4 + i] = uint8_t(address >> (8 * i));
  }
  std::copy(payload.begin(), payload.end(), b.begin() + 64);
  return b;
}

Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The applications' frame: counter, port 1, 64 sensors, 4 analog inputs.
Bytes daqMask() {
  Bytes mask;
  auto add = [&mask](uint16_t code) {
    mask.push_back(uint8_t(code >> 8));
    mask.push_back(uint8_t(code));
  };
  for (int row = 0; row < 8; ++row)
    for (int column = 0; column < 8; ++column)
      add(uint16_t((row + 1) << 8 | column));
  for (uint16_t code : {0x0000, 0x0001, 0x0002, 0x0003, 0x8001, 0xC000, 0xC001})
    add(code);
  return mask;
}

// Arg 0: live signals, 1: pattern mode. Each poll collects 28 frames of
// 142 bytes (within the 4096 bytes the library fetches over TCP).
void BM_PollFifo(benchmark::State& state) {
  auto clock = std::make_shared<kelsim::ManualClock>();
  kelsim::DeviceConfig config;
  config.patternMode = state.range(0) != 0;
  auto model = std::make_shared<kelsim::DeviceModel>(config, clock);
  kelsim::SessionOptions options;
  options.link = kelsim::Link::Usb;
  kelsim::Session session(model, options);
  session.feed(request(true, 0x18, daqMask()));
  session.feed(request(true, 0x50, le32(100000)));
  session.feed(request(true, 0x58, le32(1)));
  const uint32_t frames = 28;
  const uint32_t bytes = frames * 142;
  const Bytes status = request(false, 0x08, {}, 4);
  const Bytes fifo = request(false, 0x00, {}, bytes);
  for (auto _ : state) {
    clock->advance(int64_t(frames) * 100000);
    session.feed(status);
    session.feed(fifo);
    benchmark::DoNotOptimize(session.takeReply());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  state.counters["frames/s"] =
      benchmark::Counter(double(state.iterations()) * frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PollFifo)->Arg(0)->Arg(1);

void BM_PatternWord(benchmark::State& state) {
  uint64_t frame = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(kelsim::patternWord(frame++, 0x0807));
}
BENCHMARK(BM_PatternWord);

// Keeps the calling thread, and the threads it starts, on the CPU it runs
// on now, and lets it go again at the end.
class OneCpu {
public:
  OneCpu() {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneCpu() { sched_setaffinity(0, sizeof before_, &before_); }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

private:
  cpu_set_t before_;
};

// Arg 0: threads where the scheduler puts them. On two busy cores a
// server's round trip then depends on whether its thread wakes on the
// client's CPU or the other one, which can differ between the two servers
// for a whole run. Arg 1: client and both servers on one CPU, so that the
// round trips differ by what each server does per request.
void BM_RegisterReadVersusBareServer(benchmark::State& state) {
  std::optional<OneCpu> pinned;
  if (state.range(0) != 0) pinned.emplace();
  kelsim::SimServer sim;
  baresocket::AnswerServer bare;
  const int toSim = baresocket::connectDevice(sim.port());
  const int toBare = baresocket::connectLoopback(bare.port());
  // Requests in a row per sample: what a server does after it has sent an
  // answer would otherwise be timed with the other server's request.
  constexpr int Batch = 16;
  const auto batch = [](int fd) {
    for (int i = 0; i < Batch; ++i)
      benchmark::DoNotOptimize(baresocket::readRegister(fd, 0xF0000004u));
  };
  benchpair::PairTiming timing;
  for (auto _ : state) {
    timing.ours([&] { batch(toSim); });
    timing.anchor([&] { batch(toBare); });
  }
  timing.report(state, "us", 1e6 / Batch);
  ::close(toSim);
  ::close(toBare);
}
BENCHMARK(BM_RegisterReadVersusBareServer)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A host with Nagle's algorithm on, writing a register and reading one back:
// its read request waits for the ACK of the write, which a delayed ACK holds
// back for up to 40 ms. Reports the median pair and how many pairs stalled.
void BM_WriteThenReadWithNagle(benchmark::State& state) {
  kelsim::SimServer sim;
  const int fd = baresocket::connectDevice(sim.port());
  benchpair::PairTiming timing;
  int64_t stalls = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    timing.ours([&] {
      baresocket::writeRegister(fd, 0x50, 100000);
      benchmark::DoNotOptimize(baresocket::readRegister(fd, 0x50));
    });
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(10)) ++stalls;
  }
  state.counters["median_us"] = timing.oursSeconds() * 1e6;
  state.counters["stalls_over_10ms"] = static_cast<double>(stalls);
  ::close(fd);
}
BENCHMARK(BM_WriteThenReadWithNagle)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
