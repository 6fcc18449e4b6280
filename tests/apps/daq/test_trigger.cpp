/*
 * Drives a Trigger with batches of synthetic frames and checks its state, reason, trigger time,
 * pre-trigger history and the rows it appends to a semicolon-separated log file. A fixture points
 * the log into a fresh temporary folder with time stamps on. It also offers helpers to watch
 * sensor A1, raise it in one chosen frame, and turn logged time stamps back into frame offsets.
 * Most tests are tables of cases: each case builds a new Trigger from the shared config and
 * calibrator, feeds its batches in order and compares the outcome.
 */
#include "daqtestsupport.h"
#include "trigger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using TarnKel::FrameData;
using namespace daqtest;

namespace {

constexpr int A1 = 0;
constexpr int B1 = 1;
// Index 56 lies well after B1 (index 1), yet the EventDecision table expects A8 to be reported
// first when both are above their level.
constexpr int A8 = 0 + 8 * 7;

class TriggerTest : public ::testing::Test {
protected:
  // The log lives inside the temporary folder, so every test starts without a file. Time stamps
  // must stay on because loggedRows reads the first field of each row.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    config.logFileName = dir.filePath(QStringLiteral("capture.csv"));
    config.logTimeStamp = true;
  }

  // Sensor A1 above the level 0.5 in frame `eventFrame` of the batches.
  void watchA1() {
    // raiseA1 writes 0.9 into the event frame, which is above this level of 0.5.
    config.levelTrigger[A1] = true;
    config.levels[A1] = 0.5f;
  }
  // Matches by frame number, not by position, so it works on any batch; an eventFrame of -1
  // matches nothing and the batch stays below the level.
  static void raiseA1(std::deque<FrameData>& frames, int eventFrame) {
    for (FrameData& f : frames) {
      if (static_cast<int>(f.frameNumber) == eventFrame) f.sensors[A1] = 0.9f;
    }
  }

  static std::vector<int> numbers(const std::deque<FrameData>& frames) {
    std::vector<int> result;
    for (const FrameData& f : frames)
      result.push_back(static_cast<int>(f.frameNumber));
    return result;
  }

  // Frame numbers of the rows in the log file, read from the time stamps.
  std::vector<int> loggedRows(int64_t base = BaseTime) const {
    std::vector<int> rows;
    const QStringList lines = readLines(config.logFileName);
    // Starts at index 2 to skip the header comment line and the column line. Each row's stamp
    // minus base gives the offset the tables expect: a frame stamped base + 7 counts as 7.
    for (int i = 2; i < lines.size(); ++i) {
      rows.push_back(static_cast<int>(lines[i].section(';', 0, 0).toLongLong() - base));
    }
    return rows;
  }

  static std::vector<int> range(int first, int last) {
    std::vector<int> result;
    for (int n = first; n <= last; ++n)
      result.push_back(n);
    return result;
  }

  QTemporaryDir dir;
  // Cases in a loop overwrite only the fields they list, so settings such as the watched sensor
  // stay set from one case to the next.
  TriggerConfig config;
  TarnKel::FrameCalibrator calibrator;
};

// Traced on "event, three before it": one batch of frames 0..9 with A1 raised in frame 6, so the
// history holds 3, 4 and 5 before the event and the rest of the batch, 6..9. Without an event the
// history keeps only the last preTriggerSamples frames, e.g. {7, 8, 9}.
TEST_F(TriggerTest, HistoryKeepsThePreTriggerFramesThenTheEventBatch) {
  struct Case {
    const char* name;
    int preTrigger;
    std::vector<int> batchSizes;
    int eventFrame; // -1: no event
    std::vector<int> history;
    int state;
  };
  const std::vector<Case> cases = {
      {"armed, bounded to the pre-trigger samples", 3, {4, 6}, -1, {7, 8, 9}, Trigger::Armed},
      {"armed, no pre-trigger samples", 0, {4, 6}, -1, {}, Trigger::Armed},
      {"event, no pre-trigger samples", 0, {10}, 6, {6, 7, 8, 9}, Trigger::Capturing},
      {"event, three before it", 3, {10}, 6, {3, 4, 5, 6, 7, 8, 9}, Trigger::Capturing},
      {"event, fewer frames than asked", 10, {10}, 6, range(0, 9), Trigger::Capturing},
      {"event first in the second batch",
       3,
       {5, 5},
       5,
       {2, 3, 4, 5, 6, 7, 8, 9},
       Trigger::Capturing},
  };
  watchA1();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config.preTriggerSamples = c.preTrigger;
    // The last argument is the counter value at arming; none of these cases uses the extern
    // trigger.
    Trigger trigger(config, calibrator, 0);
    int first = 0;
    for (int size : c.batchSizes) {
      // first carries on across batches, so frame numbers keep counting from one batch into the
      // next.
      std::deque<FrameData> frames = batch(first, size);
      raiseA1(frames, c.eventFrame);
      trigger.addFrames(frames);
      // addFrames takes every frame out of the caller's deque, even when the frames only go into
      // the history.
      EXPECT_TRUE(frames.empty());
      first += size;
    }
    EXPECT_EQ(numbers(trigger.history()), c.history);
    EXPECT_EQ(trigger.state(), c.state);
    // A level event only moves frames into the history; the log gets them on a later addFrames
    // call, so nothing is logged here.
    EXPECT_EQ(trigger.loggedFrames(), 0);
  }
}

// Levels fire only strictly above the level and never on NaN. With externTrigger set, any change
// of the counter from its value at arming, up or down, fires and is checked before the levels.
// triggerTime takes the stamp of the firing frame and stays 0 otherwise.
TEST_F(TriggerTest, EventDecision) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    bool externTrigger;
    uint64_t counter; // counter at arming is 7
    std::vector<int> watched;
    std::vector<std::pair<int, float>> values; // level 0.5 for every sensor
    bool fires;
    QString reason;
  };
  const std::vector<Case> cases = {
      {"nothing watched", false, 7, {}, {{A1, 2.0f}}, false, ""},
      {"below the level", false, 7, {A1}, {{A1, 0.25f}}, false, ""},
      {"equal to the level", false, 7, {A1}, {{A1, 0.5f}}, false, ""},
      {"not a number", false, 7, {A1}, {{A1, nan}}, false, ""},
      {"above the level",
       false,
       7,
       {A1},
       {{A1, 0.75f}},
       true,
       "Trigger level of sensor A1 [Level = 0.50000000] [Value = 0.75000000]"},
      {"above but not watched", false, 7, {B1}, {{A1, 0.75f}}, false, ""},
      {"column order: A8 before B1",
       false,
       7,
       {A8, B1},
       {{B1, 3.0f}, {A8, 2.0f}},
       true,
       "Trigger level of sensor A8 [Level = 0.50000000] [Value = 2.00000000]"},
      {"counter unchanged", true, 7, {}, {}, false, ""},
      {"counter rose", true, 8, {}, {}, true, "External triggered"},
      {"counter fell", true, 6, {}, {}, true, "External triggered"},
      {"counter change without extern trigger", false, 8, {}, {}, false, ""},
      {"extern beats level", true, 8, {A1}, {{A1, 0.75f}}, true, "External triggered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case, so sensors watched by one case do not carry into the next.
    TriggerConfig cfg = config;
    cfg.externTrigger = c.externTrigger;
    cfg.levels.fill(0.5f);
    for (int index : c.watched)
      cfg.levelTrigger[index] = true;
    Trigger trigger(cfg, calibrator, 7);
    FrameData f = frame(3, c.counter);
    // In the A8/B1 case B1 has the larger value, yet A8 is named, so the order of the checks
    // decides the reason, not the size of the excess.
    for (const auto& [index, value] : c.values)
      f.sensors[index] = value;
    EXPECT_EQ(trigger.isTrigger(f), c.fires);
    EXPECT_EQ(trigger.reason(), c.reason);
    EXPECT_EQ(trigger.triggerTime(), c.fires ? f.timestamp : 0);
  }
}

TEST_F(TriggerTest, LevelIsComparedAfterCalibration) {
  // Raw 0.3 is 3.0 in calibrated units, above the level 2.0.
  calibrator.columns[0].rows[0].addPoint({1.0f, 10.0f});
  watchA1();
  config.levels[A1] = 2.0f;
  Trigger trigger(config, calibrator, 0);
  std::deque<FrameData> frames = batch(0, 2);
  frames[1].sensors[A1] = 0.3f;
  trigger.addFrames(frames);
  EXPECT_EQ(trigger.state(), Trigger::Capturing);
  EXPECT_EQ(trigger.reason(),
            "Trigger level of sensor A1 [Level = 2.00000000] [Value = 3.00000000]");
  // The history keeps raw frames; the log file gets calibrated ones.
  EXPECT_FLOAT_EQ(trigger.history().back().sensors[A1], 0.3f);
}

// A forced trigger starts capturing at once, with the current time as trigger time. With no frames
// yet, the file and its header wait for the first batch that has frames.
TEST_F(TriggerTest, ForceWithEmptyHistoryWritesTheHeaderWithTheNextBatch) {
  config.preTriggerSamples = 5;
  Trigger trigger(config, calibrator, 0);
  trigger.forceTrigger();
  EXPECT_EQ(trigger.state(), Trigger::Capturing);
  EXPECT_EQ(trigger.reason(), "Forced trigger");
  EXPECT_GT(trigger.triggerTime(), BaseTime);

  std::deque<FrameData> none;
  trigger.addFrames(none);
  EXPECT_FALSE(QFile::exists(config.logFileName));

  const int64_t after = trigger.triggerTime();
  // Stamping the batch from the trigger time puts frames 0..2 at or after it, so all three are
  // captured and counted.
  std::deque<FrameData> frames = batch(0, 3, after);
  trigger.addFrames(frames);
  const QStringList lines = readLines(config.logFileName);
  ASSERT_EQ(lines.size(), 5);
  EXPECT_TRUE(lines[0].startsWith("# Sample rate: ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains("Reason: Forced trigger")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "TimeStamp (ms);");
  EXPECT_EQ(loggedRows(after), range(0, 2));
  EXPECT_EQ(trigger.loggedFrames(), 3);
}

// Frames reach the trigger a tick after they were taken. Those stamped
// before the force are history; the capture counts from the first frame
// stamped at or after it, and it is the first row the limit counts.
TEST_F(TriggerTest, ForcedCaptureStartsAtTheFirstFrameOfTheTriggerTime) {
  // Traced on the second case: the first frame at or after the trigger time is +10, in the third
  // batch. One pre-trigger frame adds -10, and a limit of 2 takes +10 and +20; then the capture is
  // Done and +30 is dropped. A limit of 0 sets no end, so the last case stays Capturing.
  struct Case {
    const char* name;
    int preTrigger;
    int samplesToCapture;
    std::vector<std::vector<int>> batches; // offsets from the trigger time in ms
    std::vector<int> rows;
    int state;
  };
  const std::vector<Case> cases = {
      {"history and capture in one batch",
       2,
       3,
       {{-30, -20, -10, 0, 10, 20, 30}},
       {-20, -10, 0, 10, 20},
       Trigger::Done},
      {"the batch after the force holds only older frames",
       1,
       2,
       {{-50, -40}, {-30, -20}, {-10, 10, 20, 30}},
       {-10, 10, 20},
       Trigger::Done},
      {"no limit", 0, 0, {{-5, 5}, {15}}, {5, 15}, Trigger::Capturing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config.preTriggerSamples = c.preTrigger;
    config.samplesToCapture = c.samplesToCapture;
    Trigger trigger(config, calibrator, 0);
    trigger.forceTrigger();
    const int64_t forcedAt = trigger.triggerTime();
    int number = 0;
    for (const std::vector<int>& offsets : c.batches) {
      std::deque<FrameData> frames;
      for (int offset : offsets) {
        // The stamp given by frame is replaced right after by the case's offset from the trigger
        // time.
        frames.push_back(frame(number++, 0, forcedAt));
        frames.back().timestamp = forcedAt + offset;
      }
      trigger.addFrames(frames);
    }
    EXPECT_EQ(loggedRows(forcedAt), c.rows);
    EXPECT_EQ(trigger.state(), c.state);
    const QStringList lines = readLines(config.logFileName);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].contains(QStringLiteral("(%1)").arg(forcedAt))) << lines[0].toStdString();
  }
}

// After disarm the Trigger is Done, and a later force changes neither the state nor the reason.
TEST_F(TriggerTest, ForceDoesNotReviveAFinishedCapture) {
  Trigger trigger(config, calibrator, 0);
  trigger.disarm();
  trigger.forceTrigger();
  EXPECT_EQ(trigger.state(), Trigger::Done);
  EXPECT_TRUE(trigger.reason().isEmpty());
}

// The limit counts rows from the trigger frame on, and pre-trigger rows come on top. With an event
// at frame 2, two frames before it and a limit of 5, the rows are 0 and 1, then 2..6.
TEST_F(TriggerTest, SamplesToCaptureCountFromTheTriggerFrame) {
  struct Case {
    const char* name;
    int preTrigger;
    int samplesToCapture;
    int eventFrame;
    std::vector<int> batchSizes;
    std::vector<int> rows;
    int state;
  };
  const std::vector<Case> cases = {
      {"no limit", 0, 0, 2, {5, 5, 5}, range(2, 14), Trigger::Capturing},
      {"limit inside the second batch", 0, 5, 2, {5, 5, 5}, range(2, 6), Trigger::Done},
      {"pre-trigger frames come on top", 2, 5, 2, {5, 5, 5}, range(0, 6), Trigger::Done},
      {"short history, armed late", 10, 4, 1, {3, 5, 5}, range(0, 4), Trigger::Done},
      {"batch fits exactly, ends at the next", 0, 8, 2, {5, 5, 5}, range(2, 9), Trigger::Done},
      {"ends at the first batch, writing none of it",
       0,
       2,
       2,
       {5, 5, 5},
       range(2, 4),
       Trigger::Done},
  };
  watchA1();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config.preTriggerSamples = c.preTrigger;
    config.samplesToCapture = c.samplesToCapture;
    Trigger trigger(config, calibrator, 0);
    int first = 0;
    for (int size : c.batchSizes) {
      std::deque<FrameData> frames = batch(first, size);
      raiseA1(frames, c.eventFrame);
      trigger.addFrames(frames);
      first += size;
    }
    EXPECT_EQ(loggedRows(), c.rows);
    EXPECT_EQ(trigger.loggedFrames(), static_cast<int64_t>(c.rows.size()));
    EXPECT_EQ(trigger.state(), c.state);
    // Ending on the limit is not an error.
    EXPECT_TRUE(trigger.error().isEmpty());
  }
}

// Building a Trigger removes a file left at the log path, so a capture never appends to an earlier
// one.
TEST_F(TriggerTest, ArmingReplacesAnOldFile) {
  QFile old(config.logFileName);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("an earlier capture\n");
  old.close();

  Trigger trigger(config, calibrator, 0);
  EXPECT_FALSE(QFile::exists(config.logFileName));
  trigger.forceTrigger();
  std::deque<FrameData> frames = batch(0, 1, trigger.triggerTime());
  trigger.addFrames(frames);
  const QStringList lines = readLines(config.logFileName);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith("# Sample rate: "));
}

// When the log cannot be opened, the capture ends as Done with nothing counted and an error naming
// the path. A missing parent folder and a path that is itself a folder both lead there.
TEST_F(TriggerTest, UnwritableFileEndsTheCaptureWithAReason) {
  struct Case {
    const char* name;
    QString path;
  };
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  const std::vector<Case> cases = {
      {"missing folder", dir.filePath("missing/capture.csv")},
      {"a folder", dir.filePath("folder")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config.logFileName = c.path;
    Trigger trigger(config, calibrator, 0);
    trigger.forceTrigger();
    std::deque<FrameData> frames = batch(0, 3, trigger.triggerTime());
    trigger.addFrames(frames);
    EXPECT_EQ(trigger.state(), Trigger::Done);
    EXPECT_EQ(trigger.loggedFrames(), 0);
    EXPECT_TRUE(trigger.error().contains(c.path)) << trigger.error().toStdString();
    EXPECT_TRUE(trigger.error().contains("stopped")) << trigger.error().toStdString();
  }
}

// The count keeps the three rows already written; the four frames of the failed batch are not
// added.
TEST_F(TriggerTest, FailureInTheMiddleKeepsTheCountOfWrittenFrames) {
  Trigger trigger(config, calibrator, 0);
  trigger.forceTrigger();
  std::deque<FrameData> frames = batch(0, 3, trigger.triggerTime());
  trigger.addFrames(frames);
  ASSERT_EQ(trigger.loggedFrames(), 3);

  // The file turns into a folder, so the next append cannot open it.
  ASSERT_TRUE(QFile::remove(config.logFileName));
  ASSERT_TRUE(QDir().mkdir(config.logFileName));
  frames = batch(3, 4, trigger.triggerTime());
  trigger.addFrames(frames);
  EXPECT_EQ(trigger.state(), Trigger::Done);
  EXPECT_EQ(trigger.loggedFrames(), 3);
  EXPECT_FALSE(trigger.error().isEmpty());
}

} // namespace
