// How fast the applications' 70-input frame (counter, port 1, 64 sensors,
// 4 analog inputs: 142 bytes) streams over TCP from the simulated device
// (kel-sim's model, live signals, 64 KiB FIFO) through the device class,
// read back to back with readNonBlocking as the capture worker does.
#include "tarnkel.h"
#include "tarnkeldevice.h"
#include "tarnkelenumerator.h"

#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct StreamResult {
  bool overflow = false;
  uint64_t frames = 0;
  uint64_t reads = 0;
  double seconds = 0.0;
};

class AppFrameStream {
public:
  explicit AppFrameStream(kelsim::DeviceConfig config = {})
      : server(std::make_shared<kelsim::DeviceModel>(config)) {
    char version[1024];
    device = Enumerator::getInstance().createInstance("127.0.0.1", server.port(),
                                                      TARNKEL_DEVICE_TYPE_TARNKEL, version);
    device->open();
    std::vector<int> ids = {TARNKEL_COUNTER, TARNKEL_DIGITAL_PORT_1};
    for (int n = 0; n < 64; ++n)
      ids.push_back(TARNKEL_SENSOR(n));
    for (int n = 0; n < 4; ++n)
      ids.push_back(TARNKEL_ANALOG_INPUT(n));
    device->setupInputFrame(ids.data(), static_cast<int>(ids.size()));
    const int perRead = device->getDeviceParameter(6) * 2 / 142;
    values.resize(perRead * TARNKEL_FRAME_VALUES);
    io.resize(perRead * TARNKEL_FRAME_IO_VALUES);
  }
  ~AppFrameStream() { device->close(); }

  // Acquires at `rate` until `seconds` worth of frames have been read or
  // the FIFO overflowed.
  StreamResult run(float rate, double seconds) {
    StreamResult result;
    const uint64_t wanted = static_cast<uint64_t>(rate * seconds);
    device->startDataAcquisition(false, rate, -1);
    const auto start = Clock::now();
    try {
      while (result.frames < wanted) {
        result.frames += device->readNonBlocking(values.data(), io.data(), -1);
        ++result.reads;
      }
    } catch (const std::runtime_error&) {
      // "Buffer overflow.": the reader fell behind.
      result.overflow = true;
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    device->stopDataAcquisition();
    return result;
  }

private:
  kelsim::SimServer server;
  std::shared_ptr<TarnKelDevice> device;
  std::vector<float> values;
  std::vector<int> io;
};

void report(benchmark::State& state, const StreamResult& r) {
  state.counters["overflow"] = r.overflow ? 1 : 0;
  state.counters["frames_per_s"] = r.frames / r.seconds;
  state.counters["reads_per_s"] = r.reads / r.seconds;
  state.counters["frames_per_read"] = r.reads ? double(r.frames) / r.reads : 0.0;
}

// One fixed rate for 2 s of frames.
void BM_AppFrameAtRate(benchmark::State& state) {
  AppFrameStream stream;
  StreamResult result;
  for (auto _ : state)
    result = stream.run(static_cast<float>(state.range(0)), 2.0);
  report(state, result);
}
BENCHMARK(BM_AppFrameAtRate)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(30000)
    ->Arg(40000)
    ->Arg(60000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The highest rate that streams 3 s without overflow, found by bisection
// to 250 frames/s. The 64 KiB FIFO holds 461 of these frames, 23 ms at
// 20000 frames/s: a stall of this process caused by other load on the
// machine overflows it, so a rate gets a second run before it counts as
// too high.
void BM_AppFrameMaxRate(benchmark::State& state) {
  AppFrameStream stream;
  const auto streams = [&stream](double rate) {
    for (int attempt = 0; attempt < 2; ++attempt)
      if (!stream.run(static_cast<float>(rate), 3.0).overflow) return true;
    return false;
  };
  double best = 0.0;
  for (auto _ : state) {
    double good = 1000.0, bad = 100000.0;
    if (!streams(good)) {
      state.SkipWithError("overflow already at 1000 frames/s");
      return;
    }
    while (bad - good > 250.0) {
      const double mid = (good + bad) / 2;
      (streams(mid) ? good : bad) = mid;
    }
    best = good;
  }
  state.counters["max_frames_per_s"] = best;
}
BENCHMARK(BM_AppFrameMaxRate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// What the reader can pull at all: the device's top rate into a FIFO too
// large to overflow, so scheduling stalls only build a backlog that the
// reader then works off. Frames read per second over 3 s.
void BM_AppFrameReadCapacity(benchmark::State& state) {
  kelsim::DeviceConfig config;
  config.fifoCapacity = 64u << 20;
  AppFrameStream stream(config);
  StreamResult result;
  for (auto _ : state)
    result = stream.run(100000.0f, 3.0);
  report(state, result);
}
BENCHMARK(BM_AppFrameReadCapacity)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
