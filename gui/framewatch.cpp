/*
 * Tracks when the frame counter last changed and turns a long silence into a status text.
 */
#include "framewatch.h"

#include <QCoreApplication>

void FrameWatch::restart(int64_t nowMs) {
  lastCounter = 0;
  lastChangeMs = nowMs;
  seen = false;
}

void FrameWatch::update(uint32_t frameCounter, int64_t nowMs) {
  // An unchanged counter means no new frame, so the silence keeps growing.
  if (frameCounter == lastCounter) return;
  lastCounter = frameCounter;
  lastChangeMs = nowMs;
  seen = true;
}

QString FrameWatch::text(int64_t nowMs) const {
  const int64_t silent = silentMs(nowMs);
  // Example: 3500 ms of silence gives "No frames for 3 s", because the division rounds down.
  if (silent < QuietLimitMs) return QString();
  return QCoreApplication::translate("FrameWatch", "No frames for %1 s").arg(silent / 1000);
}
