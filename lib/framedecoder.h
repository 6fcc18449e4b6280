#pragma once

#include "tarnkelcalibration.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Turns the words of one input frame into the C interface's 68 values and
// 4 I/O values. The channel codes are resolved once per mask into runs of
// words that land side by side (the sensors of a mask usually make one
// run), and each distinct calibration keeps a table of the 4096 12-bit
// words, so a word costs one table load; wider words (pattern mode) are
// converted directly, with the same arithmetic.
class FrameDecoder {
public:
  // Groups 0-3: analog inputs 0-3; group 4: all sensors.
  static constexpr int Groups = 5;
  static constexpr int SensorGroup = 4;
  static constexpr int TableWords = 4096;

  FrameDecoder();

  void setCalibrator(int group, const InputCalibrator& calibrator);
  // The channel codes in the order the device sends their words.
  void setMask(std::vector<uint16_t> codes);
  const std::vector<uint16_t>& mask() const { return codes_; }

  float convert(int group, uint16_t raw) const {
    return tables_[tableOf_[static_cast<std::size_t>(group)]].convert(raw);
  }

  // Writes every value of the frame; inputs outside the mask read 0.
  void decode(const uint8_t* raw, float* values, int* ioValues) const;

private:
  enum class Kind : uint8_t { Value, Io, Counter };
  // `count` words from `word` on go to `count` values from `target` on.
  struct Run {
    Kind kind;
    uint8_t table;
    uint16_t word;
    uint16_t target;
    uint16_t count;
  };
  struct Table {
    InputCalibrator calibrator;
    std::array<float, TableWords> values;

    explicit Table(const InputCalibrator& calibrator);
    float convert(uint16_t raw) const {
      return raw < TableWords ? values[raw] : calibrator.convert(raw);
    }
  };

  void buildTables();
  void addRun(std::size_t& i);
  void addValue(int group, uint16_t word, int target);
  void convertRun(const Run& run, const uint8_t* raw, float* values) const;

  std::array<InputCalibrator, Groups> calibrators_;
  // Groups with the same calibration share a table, so that one stays in
  // the cache.
  std::vector<Table> tables_;
  std::array<uint8_t, Groups> tableOf_{};
  std::vector<uint16_t> codes_;
  std::vector<Run> runs_;
  // Every one of the 68 values comes from a run, so none needs clearing.
  bool coversAllValues_ = false;
};
