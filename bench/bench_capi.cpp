// The cost of the C interface against the simulated device on loopback,
// each against its anchor in the same run:
// - one register read through __TarnKelReadRegister versus the same bytes
//   exchanged over a bare blocking socket with the same simulator;
// - TarnKelOpenNetwork plus TarnKelClose versus the pauses the transport
//   and the enumerator mandate (open 250 ms + close 250 ms + 500 ms after the
//   identification, then the device's own open 250 ms and close 250 ms);
// - 3 million pattern-mode frames through TarnKelReadNonBlocking, every
//   word checked: none may be lost or corrupted.
#include "baresocket.h"
#include "pairtiming.h"
#include "tarnkel.h"

#include "sim/devicemodel.h"
#include "sim/pattern.h"
#include "sim/simserver.h"
#include "tarnkelcalibration.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

constexpr uint32_t FirmwareVersionRegister = 0xF0000004u;
constexpr double MandatedPausesMs = 1500.0;

int openDevice(uint16_t port) {
  int handle = 0;
  char version[1024];
  if (TarnKelOpenNetwork("127.0.0.1", port, &handle, TARNKEL_DEVICE_TYPE_TARNKEL, version) != 0)
    throw std::runtime_error("open failed");
  return handle;
}

void BM_RegisterReadVersusBareSocket(benchmark::State& state) {
  kelsim::SimServer server;
  const int handle = openDevice(server.port());
  const int fd = baresocket::connectDevice(server.port());
  benchpair::PairTiming timing;
  uint32_t value = 0;
  for (auto _ : state) {
    timing.ours([&] { __TarnKelReadRegister(handle, FirmwareVersionRegister, &value); });
    timing.anchor([&] { value = baresocket::readRegister(fd, FirmwareVersionRegister); });
    benchmark::DoNotOptimize(value);
  }
  timing.report(state, "us", 1e6);
  ::close(fd);
  TarnKelClose(handle);
}
BENCHMARK(BM_RegisterReadVersusBareSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OpenNetworkAndClose(benchmark::State& state) {
  kelsim::SimServer server;
  double totalMs = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TarnKelClose(openDevice(server.port()));
    totalMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  const double ms = totalMs / static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ms;
  state.counters["anchor_ms"] = MandatedPausesMs;
  state.counters["ratio"] = ms / MandatedPausesMs;
}
BENCHMARK(BM_OpenNetworkAndClose)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The 70-input frame of the applications, checked word for word against the
// pattern. Within a frame all words differ and every word changes from one
// frame to the next, so a frame that matches index k is frame k.
class PatternChecker {
public:
  bool matches(uint64_t k, const float* v, const int* io) const {
    for (int n = 0; n < 64; ++n)
      if (v[4 + n] != value(k, static_cast<uint16_t>(((n / 8) + 1) << 8 | n % 8))) return false;
    for (uint16_t a = 0; a < 4; ++a)
      if (v[a] != value(k, a)) return false;
    const uint32_t count =
        uint32_t(kelsim::patternWord(k, 0xC000)) << 16 | kelsim::patternWord(k, 0xC001);
    return io[1] == kelsim::patternWord(k, 0x8001) && io[2] == static_cast<int>(count);
  }

private:
  float value(uint64_t k, uint16_t code) const {
    return calibrator.convert(kelsim::patternWord(k, code));
  }
  InputCalibrator calibrator;
};

struct PatternTally {
  uint64_t frames = 0;
  uint64_t lost = 0;
  uint64_t corrupted = 0;
  bool overflow = false;
};

// A frame that is not the next one is either a later one (the frames in
// between were lost) or corrupted.
void checkFrame(const PatternChecker& checker, uint64_t& next, PatternTally& t, const float* v,
                const int* io) {
  ++t.frames;
  if (checker.matches(next, v, io)) {
    ++next;
    return;
  }
  for (uint64_t skip = 1; skip < 100000; ++skip)
    if (checker.matches(next + skip, v, io)) {
      t.lost += skip;
      next += skip + 1;
      return;
    }
  ++t.corrupted;
  ++next;
}

std::vector<int> daqInputs() {
  std::vector<int> ids = {TARNKEL_COUNTER, TARNKEL_DIGITAL_PORT_1};
  for (int n = 0; n < 64; ++n)
    ids.push_back(TARNKEL_SENSOR(n));
  for (int n = 0; n < 4; ++n)
    ids.push_back(TARNKEL_ANALOG_INPUT(n));
  return ids;
}

PatternTally streamPattern(int handle, float rate, uint64_t wanted) {
  std::vector<int> ids = daqInputs();
  TarnKelSetupInputFrame(handle, ids.data(), static_cast<int>(ids.size()));
  int words = 0;
  TarnKelGetDeviceParameter(handle, 6, &words);
  const int perRead = words * 2 / 142;
  std::vector<float> values(static_cast<size_t>(perRead) * TARNKEL_FRAME_VALUES);
  std::vector<int> io(static_cast<size_t>(perRead) * TARNKEL_FRAME_IO_VALUES);
  float corrected = 0;
  TarnKelStartDataAcquisition(handle, 0, rate, -1, &corrected);
  const PatternChecker checker;
  PatternTally tally;
  uint64_t next = 0;
  while (tally.frames < wanted) {
    int n = 0;
    if (TarnKelReadNonBlocking(handle, values.data(), io.data(), &n) != 0) {
      tally.overflow = true;
      break;
    }
    for (int f = 0; f < n; ++f)
      checkFrame(checker, next, tally, &values[size_t(f) * TARNKEL_FRAME_VALUES],
                 &io[size_t(f) * TARNKEL_FRAME_IO_VALUES]);
    if (n == 0) ::usleep(200);
  }
  TarnKelStopDataAcquisition(handle);
  return tally;
}

// Arg: frames per second. The simulated FIFO (64 MiB) is larger than the
// device's, so that a stall of this process on a busy machine builds a
// backlog instead of an overflow; the read path is the same.
void BM_PatternFrames(benchmark::State& state) {
  kelsim::DeviceConfig config;
  config.patternMode = true;
  config.fifoCapacity = 64u << 20;
  kelsim::SimServer server(std::make_shared<kelsim::DeviceModel>(config));
  const int handle = openDevice(server.port());
  PatternTally tally;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    tally = streamPattern(handle, static_cast<float>(state.range(0)), 3000000);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  TarnKelClose(handle);
  state.counters["frames"] = static_cast<double>(tally.frames);
  state.counters["lost"] = static_cast<double>(tally.lost);
  state.counters["corrupted"] = static_cast<double>(tally.corrupted);
  state.counters["overflow"] = tally.overflow ? 1 : 0;
  state.counters["frames_per_s"] = static_cast<double>(tally.frames) / seconds;
}
BENCHMARK(BM_PatternFrames)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
