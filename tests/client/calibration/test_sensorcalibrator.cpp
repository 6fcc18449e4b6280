#include "calibration/sensorcalibrator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TarnKel;

namespace {

SensorCalibrator curve(const std::vector<CalibrationPoint>& points) {
  SensorCalibrator sensor;
  for (const auto& p : points)
    sensor.addPoint(p);
  return sensor;
}

} // namespace

TEST(SensorCalibrator, calibrate_interpolates_and_extrapolates) {
  struct Case {
    std::vector<CalibrationPoint> points;
    float raw;
    float expected;
  };
  const Case cases[] = {
      {{}, 0.42f, 0.42f}, // not calibrated: passes unchanged
      {{{0, 0}, {100, 10}}, 50, 5},
      {{{0, 0}, {100, 10}}, 150, 15},   // beyond the last point
      {{{0, 0}, {100, 10}}, -100, -10}, // below the first point
      {{{0, 0}, {10, 5}, {20, 20}}, 15, 12.5f},
      {{{0, 0}, {10, 5}, {20, 20}}, 10, 5}, // on a point: the segment ending there
      {{{0, 0}, {10, 5}, {20, 20}}, 25, 27.5f},
      {{{-4, 2}}, -2, 1}, // one point: a line through the origin
      {{{4, 2}}, 8, 4},
      {{{0, 3}}, 1, 1}, // one point at raw 0: the line through (1, 1)
      {{{0, 3}}, 0, 3},
      {{{5, 1}, {5, 2}}, 7, 2}, // equal raw readings: no division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "points " << c.points.size() << ", raw " << c.raw);
    EXPECT_FLOAT_EQ(curve(c.points).calibrate(c.raw), c.expected);
  }
}

TEST(SensorCalibrator, add_point_keeps_ascending_raw_and_puts_equal_raw_in_front) {
  SensorCalibrator sensor = curve({{5, 1}, {1, 0}, {9, 3}, {5, 2}});
  const std::vector<CalibrationPoint> expected = {{1, 0}, {5, 2}, {5, 1}, {9, 3}};
  EXPECT_EQ(sensor.points(), expected);
  sensor.clearPoints();
  EXPECT_TRUE(sensor.points().empty());
}

TEST(SensorCalibrator, check_linearity_refuses_points_that_break_a_monotonic_curve) {
  struct Case {
    std::vector<CalibrationPoint> points;
    CalibrationPoint candidate;
    bool accepted;
  };
  const Case cases[] = {
      {{}, {3, 1}, true},
      {{{3, 1}}, {3, 2}, false}, // equal raw reading
      {{{3, 1}}, {4, 1}, false}, // equal reference value
      {{{3, 1}}, {4, 2}, true},
      {{{3, 1}}, {2, 0}, true},
      {{{3, 1}}, {2, 2}, true}, // one point fixes no direction
      {{{0, 0}, {10, 5}}, {20, 6}, true},
      {{{0, 0}, {10, 5}}, {20, 5}, false}, // flat
      {{{0, 0}, {10, 5}}, {10, 7}, false}, // equal raw reading
      {{{0, 0}, {10, 5}}, {5, 2}, true},
      {{{0, 0}, {10, 5}}, {5, 6}, false},  // bump in between
      {{{0, 0}, {10, 5}}, {-1, 1}, false}, // before the first point, wrong way
      {{{0, 5}, {10, 0}}, {20, -1}, true}, // falling
      {{{0, 5}, {10, 0}}, {20, 1}, false},
      {{{0, 5}, {10, 5}}, {20, 4}, false}, // a flat curve counts as falling and already fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "points " << c.points.size() << ", candidate ("
                                    << c.candidate.x << ", " << c.candidate.y << ")");
    EXPECT_EQ(curve(c.points).checkLinearity(c.candidate), c.accepted);
  }
}
