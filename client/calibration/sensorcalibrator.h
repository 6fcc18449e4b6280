#pragma once

#include <vector>

namespace TarnKel {

// A raw reading paired with the reference value measured at it.
struct CalibrationPoint {
  // Raw reading, as in FrameData::sensors.
  float x = 0.0f;
  // Reference value in the calibration unit.
  float y = 0.0f;
};

inline bool operator==(const CalibrationPoint& a, const CalibrationPoint& b) {
  return a.x == b.x && a.y == b.y;
}
inline bool operator!=(const CalibrationPoint& a, const CalibrationPoint& b) { return !(a == b); }

// The piecewise-linear curve of one sensor. Without points a reading passes unchanged.
class SensorCalibrator {
public:
  // The line through (x0, y0) and (x1, y1) at x; y0 when x0 == x1.
  static float interpolate(float x0, float y0, float x1, float y1, float x);

  float calibrate(float x) const;

  // Sorted insertion by x, in front of points with an equal x. Makes no
  // monotonic test: callers ask checkLinearity first.
  void addPoint(const CalibrationPoint& point);

  // Whether the curve stays strictly monotonic with the point added.
  bool checkLinearity(const CalibrationPoint& point) const;

  // Sorted by ascending x.
  const std::vector<CalibrationPoint>& points() const { return pointList; }
  void clearPoints() { pointList.clear(); }

private:
  std::vector<CalibrationPoint> pointList;
};

} // namespace TarnKel
