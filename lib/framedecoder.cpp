#include "framedecoder.h"

#include "tarnkel.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t CodeCounterHigh = 0xC000;
constexpr uint16_t CodeTrigger = 0xE000;
constexpr int TriggerIoIndex = 3;
constexpr int CounterIoIndex = 2;

bool isSensorCode(uint16_t code) { return code < 0x8000 && (code & 0x3FFF) >= 0x0100; }

int sensorIndex(uint16_t code) { return 4 + ((code >> 8) - 1) * 8 + (code & 0xFF); }

// Words arrive low byte first.
uint16_t wordAt(const uint8_t* raw, size_t i) {
  uint16_t w;
  std::memcpy(&w, raw + 2 * i, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap16(w);
#endif
  return w;
}

// Bit for bit, so that factors of -0.0 and 0.0 (which give results of
// different sign) never share a table.
bool sameCalibration(const InputCalibrator& a, const InputCalibrator& b) {
  return a.offset == b.offset &&
         std::memcmp(&a.negativeFactor, &b.negativeFactor, sizeof a.negativeFactor) == 0 &&
         std::memcmp(&a.positiveFactor, &b.positiveFactor, sizeof a.positiveFactor) == 0;
}

} // namespace

FrameDecoder::Table::Table(const InputCalibrator& calibrator) : calibrator(calibrator) {
  for (int w = 0; w < TableWords; ++w)
    values[static_cast<size_t>(w)] = calibrator.convert(static_cast<uint16_t>(w));
}

FrameDecoder::FrameDecoder() { buildTables(); }

void FrameDecoder::setCalibrator(int group, const InputCalibrator& calibrator) {
  calibrators_.at(static_cast<size_t>(group)) = calibrator;
  buildTables();
  setMask(std::move(codes_));
}

void FrameDecoder::buildTables() {
  tables_.clear();
  for (size_t group = 0; group < calibrators_.size(); ++group) {
    const auto same = [&](const Table& t) {
      return sameCalibration(t.calibrator, calibrators_[group]);
    };
    const auto found = std::find_if(tables_.begin(), tables_.end(), same);
    tableOf_[group] = static_cast<uint8_t>(found - tables_.begin());
    if (found == tables_.end()) tables_.emplace_back(calibrators_[group]);
  }
}

void FrameDecoder::setMask(std::vector<uint16_t> codes) {
  codes_ = std::move(codes);
  runs_.clear();
  for (size_t i = 0; i < codes_.size(); ++i)
    addRun(i);
  std::array<bool, TARNKEL_FRAME_VALUES> covered{};
  for (const Run& run : runs_)
    if (run.kind == Kind::Value) std::fill_n(covered.begin() + run.target, run.count, true);
  coversAllValues_ = std::all_of(covered.begin(), covered.end(), [](bool c) { return c; });
}

// Codes that name no value of the C frame are skipped, as the device's words
// for them carry nothing the caller asked for.
void FrameDecoder::addRun(size_t& i) {
  const uint16_t code = codes_[i];
  const auto word = static_cast<uint16_t>(i);
  if (isSensorCode(code)) {
    addValue(SensorGroup, word, sensorIndex(code));
  } else if (code < 0x8000) {
    if (code < SensorGroup) addValue(code, word, code);
  } else if ((code & 0xC000) == 0x8000) {
    const uint16_t target = code & 0x3FFF;
    if (target < TARNKEL_FRAME_IO_VALUES) runs_.push_back({Kind::Io, 0, word, target, 1});
  } else if (code == CodeCounterHigh && i + 1 < codes_.size()) {
    // High and low half of the 32-bit count; the low code is consumed here.
    runs_.push_back({Kind::Counter, 0, word, CounterIoIndex, 1});
    ++i;
  } else if (code == CodeTrigger) {
    runs_.push_back({Kind::Io, 0, word, TriggerIoIndex, 1});
  }
}

void FrameDecoder::addValue(int group, uint16_t word, int target) {
  // Only a duplicate-free mask of known codes reaches the decoder, but a
  // word must never land outside the caller's frame.
  if (target >= TARNKEL_FRAME_VALUES) return;
  const uint8_t table = tableOf_[static_cast<size_t>(group)];
  if (!runs_.empty()) {
    Run& last = runs_.back();
    if (last.kind == Kind::Value && last.table == table && last.word + last.count == word &&
        last.target + last.count == target) {
      ++last.count;
      return;
    }
  }
  runs_.push_back({Kind::Value, table, word, static_cast<uint16_t>(target), 1});
}

void FrameDecoder::decode(const uint8_t* raw, float* values, int* ioValues) const {
  if (!coversAllValues_) std::fill_n(values, TARNKEL_FRAME_VALUES, 0.0f);
  std::fill_n(ioValues, TARNKEL_FRAME_IO_VALUES, 0);
  for (const Run& run : runs_) {
    switch (run.kind) {
    case Kind::Value:
      convertRun(run, raw, values);
      break;
    case Kind::Io:
      ioValues[run.target] = wordAt(raw, run.word);
      break;
    case Kind::Counter:
      ioValues[run.target] = static_cast<int>((static_cast<uint32_t>(wordAt(raw, run.word)) << 16) |
                                              wordAt(raw, run.word + 1u));
      break;
    }
  }
}

void FrameDecoder::convertRun(const Run& run, const uint8_t* raw, float* values) const {
  const Table& table = tables_[run.table];
  const float* known = table.values.data();
  const uint8_t* in = raw + 2 * run.word;
  float* out = values + run.target;
  size_t j = 0;
  // One range test for four words: the common 12-bit case then runs
  // without a branch per word.
  for (; j + 4 <= run.count; j += 4) {
    const uint16_t a = wordAt(in, j), b = wordAt(in, j + 1);
    const uint16_t c = wordAt(in, j + 2), d = wordAt(in, j + 3);
    if ((a | b | c | d) < TableWords) {
      out[j] = known[a];
      out[j + 1] = known[b];
      out[j + 2] = known[c];
      out[j + 3] = known[d];
    } else {
      out[j] = table.convert(a);
      out[j + 1] = table.convert(b);
      out[j + 2] = table.convert(c);
      out[j + 3] = table.convert(d);
    }
  }
  for (; j < run.count; ++j)
    out[j] = table.convert(wordAt(in, j));
}
