/*
 * Tests FrameCalibrator in memory, without files. It checks the defaults, the conversion of the
 * enable mode to and from int, which sensors count as active in each mode, and how calibrate
 * passes each sensor value through that sensor's own curve.
 */
#include "calibration/framecalibrator.h"

#include <gtest/gtest.h>

using namespace TarnKel;
using Mode = FrameCalibrator::EnableMode;

TEST(FrameCalibrator, starts_with_defaults) {
  const FrameCalibrator cal;
  for (const auto& column : cal.columns) {
    EXPECT_EQ(column.sensitivity, 31);
    for (const auto& sensor : column.rows)
      EXPECT_TRUE(sensor.points().empty());
  }
  EXPECT_EQ(cal.unit, "");
  EXPECT_EQ(cal.enableMode, Mode::DiagonalLine);
  EXPECT_EQ(cal.customSelected, SensorSelection());
  EXPECT_FALSE(cal.modified);
}

TEST(FrameCalibrator, enable_mode_converts_only_known_values) {
  for (int value : {0, 1, 2}) {
    // 0, 1 and 2 must survive the trip; -1 and 3 must throw "Invalid mode.".
    EXPECT_EQ(FrameCalibrator::fromEnableMode(FrameCalibrator::toEnableMode(value)), value);
  }
  for (int value : {-1, 3}) {
    try {
      FrameCalibrator::toEnableMode(value);
      ADD_FAILURE() << value << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid mode.");
    }
  }
  EXPECT_THROW(FrameCalibrator::fromEnableMode(static_cast<Mode>(3)), std::runtime_error);
}

TEST(FrameCalibrator, sensor_active_follows_the_mode) {
  FrameCalibrator cal;
  // In DiagonalLine mode only cells with equal column and row are active.
  EXPECT_TRUE(cal.sensorActive(2, 2));
  EXPECT_FALSE(cal.sensorActive(2, 3));

  cal.enableMode = Mode::AllSensors;
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 8; ++r)
      EXPECT_TRUE(cal.sensorActive(c, r));
  }

  cal.enableMode = Mode::Custom;
  cal.customSelected(1, 6) = true;
  EXPECT_TRUE(cal.sensorActive(1, 6));
  EXPECT_FALSE(cal.sensorActive(6, 1));
  // Column 8 is outside the 8 by 8 grid and must simply read as inactive.
  EXPECT_FALSE(cal.sensorActive(8, 0)); // outside the array, not undefined behaviour

  // An enum value with no meaning makes every sensor inactive.
  cal.enableMode = static_cast<Mode>(7);
  EXPECT_FALSE(cal.sensorActive(1, 6));
}

TEST(FrameCalibrator, calibrate_maps_each_sensor_through_its_own_curve) {
  FrameCalibrator cal;
  cal.enableMode = Mode::DiagonalLine; // the mode does not matter for calibration
  cal.columns[2].rows[5].addPoint({0, 0});
  cal.columns[2].rows[5].addPoint({1, 100});
  cal.columns[5].rows[2].addPoint({2, 1});

  FrameData frame;
  frame.frameNumber = 7;
  frame.timestamp = 1700000000123;
  frame.analog = {1, 2, 3, 4};
  frame.digitalInputs = 0xBEEF;
  frame.counter = 0xFFFFFFFFu;
  for (int i = 0; i < 64; ++i)
    frame.sensors[i] = 0.5f;

  const FrameData out = cal.calibrate(frame);
  // The index is column + 8 * row. Sensor 42 has the line from (0,0) to (1,100), so 0.5 maps to
  // 50. Sensor 21 has the single point (2,1), which gives the line through the origin with slope
  // 0.5, so 0.5 maps to 0.25.
  EXPECT_FLOAT_EQ(out.sensors[2 + 8 * 5], 50.0f);
  EXPECT_FLOAT_EQ(out.sensors[5 + 8 * 2], 0.25f);
  FrameData expected = frame;
  expected.sensors[2 + 8 * 5] = out.sensors[2 + 8 * 5];
  expected.sensors[5 + 8 * 2] = out.sensors[5 + 8 * 2];
  // Every other field and sensor must be copied unchanged, including the counter at its maximum
  // value.
  EXPECT_EQ(out, expected); // the rest passes unchanged
}
