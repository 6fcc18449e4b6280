// The frame decoder's tables and runs against the plain conversion: every
// word of every channel kind, and masks with gaps, counters and odd codes,
// value for value and bit for bit.
#include "framedecoder.h"
#include "tarnkel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Codes = std::vector<uint16_t>;

struct Frame {
  std::array<float, TARNKEL_FRAME_VALUES> values;
  std::array<int, TARNKEL_FRAME_IO_VALUES> io;
};

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

std::vector<uint8_t> bytesOf(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  return bytes;
}

// The conversion word by word, one calibrator call per word, as the library
// did it before the decoder had tables.
Frame plainDecode(const Codes& mask, const std::vector<uint16_t>& words,
                  const std::array<InputCalibrator, 5>& calibrators) {
  Frame f{};
  for (size_t i = 0; i < mask.size(); ++i) {
    const uint16_t code = mask[i], w = words[i];
    if (code < 0x8000) {
      if ((code & 0x3FFF) >= 0x0100)
        f.values[4 + ((code >> 8) - 1) * 8 + (code & 0xFF)] = calibrators[4].convert(w);
      else
        f.values[code] = calibrators[code].convert(w);
    } else if ((code & 0xC000) == 0x8000) {
      f.io[code & 0x3FFF] = w;
    } else if (code == 0xC000 && i + 1 < mask.size()) {
      f.io[2] = static_cast<int>(uint32_t(w) << 16 | words[i + 1]);
      ++i;
    } else if (code == 0xE000) {
      f.io[3] = w;
    }
  }
  return f;
}

// Starts from garbage, so that a value the decoder forgets to write shows.
Frame decode(const FrameDecoder& decoder, const std::vector<uint16_t>& words) {
  Frame f;
  f.values.fill(NAN);
  f.io.fill(-7);
  decoder.decode(bytesOf(words).data(), f.values.data(), f.io.data());
  return f;
}

void expectSame(const Frame& got, const Frame& want, const std::string& where) {
  for (size_t k = 0; k < got.values.size(); ++k)
    ASSERT_EQ(bits(got.values[k]), bits(want.values[k])) << where << " value " << k;
  for (size_t k = 0; k < got.io.size(); ++k)
    ASSERT_EQ(got.io[k], want.io[k]) << where << " io " << k;
}

Codes sensors(int first, int last) {
  Codes codes;
  for (int n = first; n <= last; ++n)
    codes.push_back(static_cast<uint16_t>(((n / 8) + 1) << 8 | n % 8));
  return codes;
}

Codes join(std::initializer_list<Codes> parts) {
  Codes all;
  for (const Codes& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct MaskCase {
  const char* name;
  Codes mask;
};

const MaskCase maskCases[] = {
    {"applications' frame", join({sensors(0, 63), {0, 1, 2, 3, 0x8001, 0xC000, 0xC001}})},
    {"every input", join({sensors(0, 63), {0, 1, 2, 3, 0x8000, 0x8001, 0xC000, 0xC001, 0xE000}})},
    {"sparse", {0x0100, 0x0201, 0x0807, 0x0003, 0x8000, 0x8001, 0xC000, 0xC001, 0xE000}},
    {"sensors with a gap", join({sensors(0, 6), sensors(8, 63)})},
    {"odd-length sensor run", sensors(3, 12)},
    {"analog inputs only", {0, 1, 2, 3}},
    {"counter high half without the low half", {0x0100, 0xC000}},
    {"low half alone", {0x0100, 0xC001}},
    {"empty", {}},
};

// Frame k gives mask position i the word (k + 61 i) mod 4096, so that over
// 4096 frames every position, and so every channel kind, sees every 12-bit
// word; frames past that carry wide words as pattern mode sends them.
std::vector<uint16_t> sweepWords(size_t count, uint32_t k) {
  std::vector<uint16_t> words(count);
  for (size_t i = 0; i < count; ++i)
    words[i] = k < 4096 ? static_cast<uint16_t>((k + 61 * i) % 4096)
                        : static_cast<uint16_t>(k * 2654435761u >> (i % 16));
  return words;
}

void expectSweepMatches(const FrameDecoder& decoder, const Codes& mask,
                        const std::array<InputCalibrator, 5>& calibrators, const char* name) {
  for (uint32_t k = 0; k < 4096 + 512; ++k) {
    const auto words = sweepWords(mask.size(), k);
    expectSame(decode(decoder, words), plainDecode(mask, words, calibrators),
               std::string(name) + " frame " + std::to_string(k));
  }
}

} // namespace

TEST(FrameDecoder, every_word_of_every_channel_kind_matches_the_plain_conversion) {
  for (const MaskCase& c : maskCases) {
    FrameDecoder decoder;
    decoder.setMask(c.mask);
    EXPECT_EQ(decoder.mask(), c.mask);
    expectSweepMatches(decoder, c.mask, {}, c.name);
  }
}

TEST(FrameDecoder, each_group_converts_with_its_own_calibration) {
  std::array<InputCalibrator, 5> calibrators{};
  // Both sides of an offset; and factors of 0.0 and -0.0, which must not
  // share a table since their results differ in sign.
  calibrators[1].offset = 2048;
  calibrators[1].negativeFactor = -0.001;
  calibrators[2].positiveFactor = 0.0;
  calibrators[3].positiveFactor = -0.0;
  calibrators[4].offset = 40000;
  calibrators[4].negativeFactor = 0.5;
  FrameDecoder decoder;
  for (int group = 0; group < 5; ++group)
    decoder.setCalibrator(group, calibrators[size_t(group)]);
  for (const MaskCase& c : maskCases) {
    decoder.setMask(c.mask);
    expectSweepMatches(decoder, c.mask, calibrators, c.name);
  }
  for (int group = 0; group < 5; ++group)
    for (uint32_t w : {0u, 2047u, 2048u, 4095u, 4096u, 65535u})
      EXPECT_EQ(bits(decoder.convert(group, uint16_t(w))),
                bits(calibrators[size_t(group)].convert(uint16_t(w))))
          << "group " << group << " word " << w;
}

TEST(FrameDecoder, a_calibration_set_after_the_mask_applies_to_the_next_frame) {
  const Codes mask = {0x0100, 0x0001};
  FrameDecoder decoder;
  decoder.setMask(mask);
  InputCalibrator doubled;
  doubled.positiveFactor = 2.0;
  decoder.setCalibrator(1, doubled);
  const Frame f = decode(decoder, {100, 100});
  EXPECT_EQ(f.values[1], 200.0f);
  EXPECT_EQ(bits(f.values[4]), bits(InputCalibrator().convert(100)));
}
