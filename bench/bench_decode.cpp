// Frame decoding against memcpy: the applications' 70-input frame (counter,
// port 1, 64 sensors, 4 analog inputs: 71 words, 142 bytes) from FIFO bytes
// into 68 floats and 4 ints, versus copying the same bytes. A batch is the
// 28 frames that one 4096-byte TCP read brings.
#include "framedecoder.h"
#include "pairtiming.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int BatchFrames = 28;
constexpr int Repeats = 16;

// In the order the device sends them: sensors, analog inputs, then port 1
// and the counter's two halves.
std::vector<uint16_t> daqMask() {
  std::vector<uint16_t> codes;
  for (int n = 0; n < 64; ++n)
    codes.push_back(static_cast<uint16_t>(((n / 8) + 1) << 8 | n % 8));
  for (uint16_t code : {0x0000, 0x0001, 0x0002, 0x0003, 0x8001, 0xC000, 0xC001})
    codes.push_back(code);
  return codes;
}

// Arg 0: 12-bit words as the device sends them; 1: 16-bit words as pattern
// mode sends them.
std::vector<uint8_t> fifoBytes(size_t words, bool wide) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> word(0, wide ? 0xFFFF : 0x0FFF);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < words; ++i) {
    const int w = word(random);
    bytes.push_back(static_cast<uint8_t>(w));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  return bytes;
}

void BM_DecodeVersusMemcpy(benchmark::State& state) {
  FrameDecoder decoder;
  decoder.setMask(daqMask());
  const size_t frameBytes = daqMask().size() * 2;
  const std::vector<uint8_t> fifo = fifoBytes(daqMask().size() * BatchFrames, state.range(0) != 0);
  std::vector<float> values(BatchFrames * 68);
  std::vector<int> io(BatchFrames * 4);
  std::vector<uint8_t> copy(fifo.size());
  benchpair::PairTiming timing;
  for (auto _ : state) {
    timing.ours([&] {
      for (int r = 0; r < Repeats; ++r)
        for (int k = 0; k < BatchFrames; ++k)
          decoder.decode(fifo.data() + k * frameBytes, values.data() + k * 68, io.data() + k * 4);
      benchmark::ClobberMemory();
    });
    timing.anchor([&] {
      for (int r = 0; r < Repeats; ++r) {
        std::memcpy(copy.data(), fifo.data(), fifo.size());
        benchmark::ClobberMemory();
      }
    });
  }
  constexpr double FramesPerSample = BatchFrames * Repeats;
  state.counters["ours_Mframes_per_s"] = FramesPerSample / timing.oursSeconds() / 1e6;
  state.counters["anchor_Mframes_per_s"] = FramesPerSample / timing.anchorSeconds() / 1e6;
  state.counters["ratio"] = timing.ratio();
}
BENCHMARK(BM_DecodeVersusMemcpy)->Arg(0)->Arg(1);

} // namespace
