/*
 * Checks the capture log: frames built with the daqtest helpers go through Trigger::addFrames, and
 * the file it writes is read back and compared line by line. CaptureLog's static helpers for the
 * header, title, row and sensor names are also called directly with a bare TriggerConfig.
 */
#include "capturelog.h"
#include "daqtestsupport.h"
#include "trigger.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using TarnKel::FrameData;
using namespace daqtest;

namespace {

// Sensor indices are letter + 8 × (digit − 1), as the SensorNames case checks: A2 is 8 and B1 is
// 1.
constexpr int A2 = 0 + 8 * 1;
constexpr int B1 = 1;

// A small capture started by the counter: one frame before the event, the
// event frame, one more in its batch and one in the next batch.
TEST(CaptureLogTest, GoldenLinesOfASmallCapture) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TriggerConfig config;
  config.sampleRate = 50;
  config.preTriggerSamples = 1;
  config.logFileName = dir.filePath("capture.csv");
  config.externTrigger = true;
  config.loggedSensors[B1] = true;
  config.loggedSensors[A2] = true;
  config.units[A2] = "N";
  config.logTimeStamp = true;
  config.logAnalog[2] = true;
  config.logDigitalPort = true;
  config.logCounter = true;

  // A2 reads ten times its raw value; B1 is not calibrated.
  TarnKel::FrameCalibrator calibrator;
  // The single point (1, 10) makes A2 read ten times its raw value, so 0.25 is logged as
  // 2.50000000.
  calibrator.columns[0].rows[1].addPoint({1.0f, 10.0f});
  calibrator.unit = "N";

  std::deque<FrameData> first;
  for (int n = 0; n < 3; ++n) {
    // Frames 0, 20 and 40 are stamped 20 ms apart, as at 50 Hz. The counter changes from 7 to 8 at
    // the second frame, whose stamp ...020 the header gives as the trigger start time.
    FrameData f = frame(n * 20, n == 0 ? 7 : 8);
    f.sensors[A2] = 0.25f * static_cast<float>(n + 1);
    f.sensors[B1] = 0.5f;
    f.analog[2] = -0.5f + static_cast<float>(n);
    f.digitalInputs = static_cast<uint16_t>(5 + n);
    first.push_back(f);
  }
  // All sensors stay 0 and the counter is the largest 32-bit value, which must be printed in full.
  std::deque<FrameData> second = {frame(60, 4294967295u)};
  second[0].analog[2] = 0.12345678f;

  Trigger trigger(config, calibrator, 7);
  trigger.addFrames(first);
  trigger.addFrames(second);

  // B1 has no unit and shows empty brackets. Every field, the last one too, ends in a semicolon.
  const QStringList expected = {
      "# Sample rate: 50.00000000 Hz, Pre trigger: 1, Reason: External triggered, "
      "Trigger start time: 2023-11-14 22:13:20.020 (1700000000020)",
      "TimeStamp (ms);Sensor A2 (N);Sensor B1 ();AIn2 (V);Digital port (bits);Counter;",
      "1700000000000;2.50000000;0.50000000;-0.50000000;5;7;",
      "1700000000020;5.00000000;0.50000000;0.50000000;6;8;",
      "1700000000040;7.50000000;0.50000000;1.50000000;7;8;",
      "1700000000060;0.00000000;0.00000000;0.12345678;0;4294967295;",
  };
  EXPECT_EQ(readLines(config.logFileName), expected);
  // The one pre-trigger frame, the event frame, its batch mate and the frame from the second
  // batch.
  EXPECT_EQ(trigger.loggedFrames(), 4);
}

// The header names the rate frames really come at: the device's clock
// rounds the period, and software-interval mode logs one frame per interval.
TEST(CaptureLogTest, HeaderNamesTheRateTheFramesComeAt) {
  const struct {
    double rate;
    const char* text;
  } cases[] = {
      {50.0, "# Sample rate: 50.00000000 Hz, "},
      {149.99925, "# Sample rate: 149.99925000 Hz, "},
      {0.1, "# Sample rate: 0.10000000 Hz, "},
      {1.0 / 3, "# Sample rate: 0.33333333 Hz, "},
  };
  // Rates are printed with eight decimals, so 1/3 is cut to 0.33333333.
  for (const auto& c : cases) {
    TriggerConfig config;
    config.sampleRate = c.rate;
    const QString line = CaptureLog::headerLine(config, QStringLiteral("Forced trigger"), BaseTime);
    EXPECT_TRUE(line.startsWith(QLatin1String(c.text))) << line.toStdString();
  }
}

TEST(CaptureLogTest, TitleAndRowHaveTheSameFields) {
  struct Case {
    const char* name;
    QString unit;
    QString title;
  };
  // Semicolons in a unit become commas, and each of \n, \r\n and \r becomes one space, so a unit
  // can never add a field or a line.
  const std::vector<Case> cases = {
      {"plain unit", "kPa", "Sensor A1 (kPa);AIn2 (V);Counter;"},
      {"no unit", "", "Sensor A1 ();AIn2 (V);Counter;"},
      {"semicolon", "N;m", "Sensor A1 (N,m);AIn2 (V);Counter;"},
      {"line breaks", "N\nm\r\nx\ry", "Sensor A1 (N m x y);AIn2 (V);Counter;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriggerConfig config;
    config.loggedSensors[0] = true;
    config.units[0] = c.unit;
    config.logAnalog[2] = true;
    config.logCounter = true;
    FrameData f = frame(0, 42);
    f.analog[2] = 0.12345678f;
    const QString title = CaptureLog::titleLine(config);
    const QString row = CaptureLog::rowLine(config, f);
    EXPECT_EQ(title, c.title);
    // Sensor 0 of the frame is 0, which prints as 0.00000000.
    EXPECT_EQ(row, "0.00000000;0.12345678;42;");
    EXPECT_EQ(title.count(';'), row.count(';'));
  }
}

TEST(CaptureLogTest, EmptyConfigurationGivesEmptyLines) {
  const TriggerConfig config;
  // With no column chosen, both lines are empty rather than a lone semicolon.
  EXPECT_EQ(CaptureLog::titleLine(config), "");
  EXPECT_EQ(CaptureLog::rowLine(config, frame(1)), "");
}

TEST(CaptureLogTest, SensorNames) {
  EXPECT_EQ(CaptureLog::sensorName(0), "A1");
  // 2 + 8 × 4 is letter C and digit 5. 63 is 7 + 8 × 7, which gives H8.
  EXPECT_EQ(CaptureLog::sensorName(2 + 8 * 4), "C5");
  EXPECT_EQ(CaptureLog::sensorName(63), "H8");
}

} // namespace
