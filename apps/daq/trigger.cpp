/*
 * Turns acquired frames into one capture log. While armed, Trigger keeps a bounded history of raw
 * frames and tests each calibrated frame for the event. Once the event or a forced trigger starts
 * the capture, later batches write the history and then the frames that follow through CaptureLog
 * until the frame limit is reached. preTriggerFrames splits the logged frames into history and
 * captured frames, so capturedFrames and framesToGo count from the trigger frame on. The state
 * only moves forward, Armed to Capturing to Done, and a failed write jumps straight to Done.
 */
#include "trigger.h"

#include "capturelog.h"
#include "numberutils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <algorithm>

using TarnKel::FrameData;

Trigger::Trigger(const TriggerConfig& config, const TarnKel::FrameCalibrator& frameCalibrator,
                 long counter)
    : cfg(config), calibrator(frameCalibrator), counterAtArming(static_cast<uint64_t>(counter)) {
  QFile::remove(cfg.logFileName);
}

void Trigger::startCapture(const QString& reason, int64_t timeMs) {
  triggerReason = reason;
  triggerTimeMs = timeMs;
  // Forcing during a capture leaves preTriggerFrames as it was, so the frames already captured
  // still count; only the reason, the time and the state are set again.
  if (currentState == Armed) preTriggerFrames = static_cast<int64_t>(frameHistory.size());
  currentState = Capturing;
}

void Trigger::forceTrigger() {
  if (currentState == Done) return;
  // Only a trigger forced while armed has to wait for its first frame; while capturing, frames
  // already go to the log.
  forcedFramePending = currentState == Armed;
  startCapture(QStringLiteral("Forced trigger"), QDateTime::currentMSecsSinceEpoch());
}

bool Trigger::isTrigger(const FrameData& calibrated) {
  if (cfg.externTrigger && calibrated.counter != counterAtArming) {
    triggerReason = QStringLiteral("External triggered");
    triggerTimeMs = calibrated.timestamp;
    return true;
  }
  for (int column = 0; column < TarnKel::SensorColumns; ++column) {
    for (int row = 0; row < TarnKel::SensorRows; ++row) {
      // The walk is column-major: column 0 tests indices 0, 8, 16 ... 56 before column 1 tests 1,
      // 9, and so on.
      const int index = column + TarnKel::SensorColumns * row;
      const float value = calibrated.sensors[index];
      // A NaN compares false, so it never fires.
      if (cfg.levelTrigger[index] && value > cfg.levels[index]) {
        // The level that was set and the value that crossed it.
        triggerReason = QStringLiteral("Trigger level of sensor %1 [Level = %2] [Value = %3]")
                            .arg(CaptureLog::sensorName(index),
                                 NumberUtils::formatSensorValueInvariant(cfg.levels[index], 8),
                                 NumberUtils::formatSensorValueInvariant(value, 8));
        triggerTimeMs = calibrated.timestamp;
        return true;
      }
    }
  }
  return false;
}

void Trigger::addFrames(std::deque<FrameData>& frames) {
  if (currentState == Armed) {
    while (!frames.empty()) {
      FrameData frame = std::move(frames.front());
      frames.pop_front();
      const size_t before = frameHistory.size();
      if (isTrigger(calibrator.calibrate(frame))) {
        // The trigger frame and the rest of its batch join the history untested.
        frameHistory.push_back(std::move(frame));
        std::move(frames.begin(), frames.end(), std::back_inserter(frameHistory));
        frames.clear();
        // before is the history size without the trigger frame, so the trigger frame is the first
        // captured frame. With 100 kept frames, preTriggerFrames is 100 and the 101st history
        // frame counts toward samplesToCapture.
        preTriggerFrames = static_cast<int64_t>(before);
        currentState = Capturing;
        return;
      }
      keepInHistory(std::move(frame));
    }
    return;
  }
  if (currentState == Capturing) captureBatch(frames);
  // The frames are dropped when the capture is finished, and also when it ended during this call.
  frames.clear();
}

void Trigger::keepInHistory(FrameData frame) {
  // A negative setting keeps nothing, because the frame is pushed and at once removed again; the
  // oldest frames leave first.
  const size_t keep = static_cast<size_t>(std::max(cfg.preTriggerSamples, 0));
  frameHistory.push_back(std::move(frame));
  while (frameHistory.size() > keep)
    frameHistory.pop_front();
}

void Trigger::keepFramesBeforeTheForcedTrigger(std::deque<FrameData>& frames) {
  // Frames reach the trigger a tick after they were taken: those from
  // before the button was pressed belong to the history.
  while (!frames.empty() && frames.front().timestamp < triggerTimeMs) {
    keepInHistory(std::move(frames.front()));
    frames.pop_front();
  }
  preTriggerFrames = static_cast<int64_t>(frameHistory.size());
  // While every frame is stamped before the trigger time, the trigger frame is still to come and
  // the capture waits for the next batch.
  if (!frames.empty()) forcedFramePending = false;
}

void Trigger::captureBatch(std::deque<FrameData>& frames) {
  if (forcedFramePending) keepFramesBeforeTheForcedTrigger(frames);
  if (forcedFramePending) return;
  // The history goes out before the first batch after the event. It is cleared even when the write
  // fails, and in that case log has already ended the capture.
  if (!frameHistory.empty()) {
    const bool written = log(frameHistory);
    frameHistory.clear();
    if (!written) return;
  }
  if (cfg.samplesToCapture <= 0) {
    log(frames);
    return;
  }
  // Example: samplesToCapture 1000, preTriggerFrames 100 and 150 frames logged give 50 captured
  // and 950 remaining, so a batch of 1000 is cut to 950 and the capture ends. A batch exactly as
  // large as remaining is logged whole, and the capture then ends on the next batch, cut to zero.
  const int64_t captured = logged - preTriggerFrames;
  const int64_t remaining = static_cast<int64_t>(cfg.samplesToCapture) - captured;
  if (remaining >= static_cast<int64_t>(frames.size())) {
    log(frames);
    return;
  }
  // remaining is negative when the trigger batch alone, logged with the history, held more frames
  // than the limit; this batch is then dropped whole.
  frames.resize(static_cast<size_t>(std::max<int64_t>(remaining, 0)));
  log(frames);
  currentState = Done;
}

bool Trigger::log(const std::deque<FrameData>& frames) {
  // An empty batch writes nothing and leaves the header pending.
  if (frames.empty()) return true;
  QString text;
  if (headerPending) {
    text += CaptureLog::headerLine(cfg, triggerReason, triggerTimeMs) + QLatin1Char('\n');
    text += CaptureLog::titleLine(cfg) + QLatin1Char('\n');
  }
  for (const FrameData& frame : frames) {
    text += CaptureLog::rowLine(cfg, calibrator.calibrate(frame)) + QLatin1Char('\n');
  }
  // The first write replaces the file, so it holds this capture only even
  // when deleting it at arming failed.
  QString reason;
  const QByteArray bytes = text.toUtf8();
  if (!CaptureLog::writeFile(cfg.logFileName, bytes, headerPending, reason)) {
    logError = QCoreApplication::translate(
                   "Trigger", "Cannot write the capture log file \"%1\": %2. The capture has "
                              "been stopped.")
                   .arg(cfg.logFileName, reason);
    currentState = Done;
    return false;
  }
  headerPending = false;
  // The counters move only after a successful write, so a failed batch adds neither frames nor
  // bytes.
  logged += static_cast<int64_t>(frames.size());
  written += bytes.size();
  return true;
}

int64_t Trigger::framesToGo() const {
  if (cfg.samplesToCapture <= 0) return -1;
  // The history logged after the event can already hold more frames from the trigger frame on than
  // samplesToCapture, so the count is clamped at 0.
  return std::max<int64_t>(cfg.samplesToCapture - capturedFrames(), 0);
}
