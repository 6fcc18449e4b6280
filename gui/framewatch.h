#pragma once

#include <QString>

#include <cstdint>

// Notices when frames stop coming without any error (another program took
// the device, a cable hangs): the windows then say so instead of showing the
// last values as if they were live. Fed with the engine's frame counter on
// every tick; times are milliseconds of a monotonic clock.
class FrameWatch {
public:
  // Silence shorter than this is normal (a restart, a slow first frame).
  static constexpr int64_t QuietLimitMs = 2000;

  // A (re)started engine: its counter begins at 0 again.
  void restart(int64_t nowMs);
  void update(uint32_t frameCounter, int64_t nowMs);
  // Milliseconds since the last new frame, or since the restart.
  int64_t silentMs(int64_t nowMs) const { return nowMs - lastChangeMs; }
  bool framesSeen() const { return seen; }
  // "No frames for 3 s" once the silence reaches the limit, else empty.
  QString text(int64_t nowMs) const;

private:
  uint32_t lastCounter = 0;
  int64_t lastChangeMs = 0;
  bool seen = false;
};
