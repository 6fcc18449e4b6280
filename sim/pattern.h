#pragma once

#include <cstdint>

namespace kelsim {

// The word the device delivers in pattern mode for channel `code` in frame
// `frameIndex`. Frames sampled by an acquisition are numbered from 0 at the
// start (frames lost to an overflow keep their numbers, so a gap shows);
// frames read on demand have their own numbering from 0 after power-up or
// an acquisition reset.
//
// For every frame index, distinct codes give distinct words, and the word of
// a code changes from every frame to the next, so a lost, repeated, swapped
// or reordered frame or word never goes unnoticed.
uint16_t patternWord(uint64_t frameIndex, uint16_t code);

} // namespace kelsim
