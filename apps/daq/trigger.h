#pragma once

#include "triggerconfig.h"

#include "calibration/framecalibrator.h"
#include "framedata.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <deque>

// One armed capture. It watches every acquired frame, keeps the frames from
// before the trigger event, decides when the event happens and then writes
// the history and the following frames to the log file until enough frames
// are captured. Used only by the GUI thread.
class Trigger {
public:
  enum State {
    Armed = 0,     // waiting for the event
    Capturing = 1, // the event happened; frames go to the log file
    Done = 2,
  };

  // Deletes an existing file of the configured name. The calibrator must
  // outlive the trigger.
  Trigger(const TriggerConfig& config, const TarnKel::FrameCalibrator& calibrator, long counter);

  // The event by hand: from armed or capturing, never out of a finished
  // capture. The trigger time is now; when armed, frames stamped before it
  // still count as pre-trigger frames, and the trigger frame is the first
  // frame stamped at or after it.
  void forceTrigger();

  // Whether one calibrated frame is the event; on true the reason and the
  // trigger time are set. The counter beats a level; levels are tested
  // column by column, so A8 comes before B1.
  bool isTrigger(const TarnKel::FrameData& calibrated);

  // Takes the raw frames acquired since the last call, oldest first, and
  // leaves `frames` empty.
  void addFrames(std::deque<TarnKel::FrameData>& frames);

  // Writes the frames to the log file, preceded by the header and the
  // column titles the first time. A failed write ends the capture with
  // error() set; its frames do not count as logged.
  bool log(const std::deque<TarnKel::FrameData>& frames);

  // The rate the log header names, until the header is written.
  void setSampleRate(double rate) { cfg.sampleRate = rate; }

  int state() const { return currentState; }
  // The user disarmed.
  void disarm() { currentState = Done; }

  const QString& reason() const { return triggerReason; }
  int64_t triggerTime() const { return triggerTimeMs; }
  // Frames written to the log file so far.
  int64_t loggedFrames() const { return logged; }
  // Of those, the frames from the trigger frame on.
  int64_t capturedFrames() const { return std::max<int64_t>(logged - preTriggerFrames, 0); }
  // Frames still to capture; -1 when the capture runs until disarmed.
  int64_t framesToGo() const;
  // Bytes written to the log file so far.
  int64_t bytesWritten() const { return written; }
  // Frames kept from before the event while armed.
  int64_t historyFrames() const { return static_cast<int64_t>(frameHistory.size()); }
  // Why the log file could not be written; empty while it could.
  const QString& error() const { return logError; }
  const std::deque<TarnKel::FrameData>& history() const { return frameHistory; }
  const TriggerConfig& config() const { return cfg; }

private:
  void startCapture(const QString& reason, int64_t timeMs);
  void captureBatch(std::deque<TarnKel::FrameData>& frames);
  void keepFramesBeforeTheForcedTrigger(std::deque<TarnKel::FrameData>& frames);
  void keepInHistory(TarnKel::FrameData frame);

  TriggerConfig cfg;
  const TarnKel::FrameCalibrator& calibrator;
  std::deque<TarnKel::FrameData> frameHistory;
  int currentState = Armed;
  QString triggerReason;
  bool headerPending = true;
  uint64_t counterAtArming = 0;
  int64_t triggerTimeMs = 0;
  int64_t logged = 0;
  int64_t written = 0;
  // Frames of the history that came before the trigger frame; the capture
  // limit counts from the trigger frame on.
  int64_t preTriggerFrames = 0;
  // Forced while armed and no frame at or after the trigger time seen yet.
  bool forcedFramePending = false;
  QString logError;
};
