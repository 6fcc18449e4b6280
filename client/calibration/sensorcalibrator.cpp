#include "calibration/sensorcalibrator.h"

#include <algorithm>

namespace TarnKel {

namespace {

void insertSorted(std::vector<CalibrationPoint>& points, const CalibrationPoint& point) {
  const auto at = std::find_if(points.begin(), points.end(),
                               [&](const CalibrationPoint& q) { return q.x >= point.x; });
  points.insert(at, point);
}

} // namespace

float SensorCalibrator::interpolate(float x0, float y0, float x1, float y1, float x) {
  const float t = (x1 == x0) ? 0.0f : (x - x0) / (x1 - x0);
  return y0 + (y1 - y0) * t;
}

float SensorCalibrator::calibrate(float x) const {
  const auto& p = pointList;
  if (p.empty()) return x;
  if (p.size() == 1) {
    const CalibrationPoint& q = p.front();
    // A single point defines a line through the origin; a point at raw 0
    // cannot, so that curve runs through (1, 1) instead.
    if (q.x < 0.0f) return interpolate(q.x, q.y, 0.0f, 0.0f, x);
    if (q.x == 0.0f) return interpolate(0.0f, q.y, 1.0f, 1.0f, x);
    return interpolate(0.0f, 0.0f, q.x, q.y, x);
  }
  // The first point not below x ends the segment; this also sends a NaN
  // reading to the first segment.
  const auto it =
      std::find_if(p.begin(), p.end(), [x](const CalibrationPoint& q) { return !(q.x < x); });
  std::size_t end = std::size_t(it - p.begin());
  end = std::clamp<std::size_t>(end, 1, p.size() - 1);
  const CalibrationPoint& a = p[end - 1];
  const CalibrationPoint& b = p[end];
  return interpolate(a.x, a.y, b.x, b.y, x);
}

void SensorCalibrator::addPoint(const CalibrationPoint& point) { insertSorted(pointList, point); }

bool SensorCalibrator::checkLinearity(const CalibrationPoint& point) const {
  if (pointList.empty()) return true;
  if (pointList.size() == 1) {
    const CalibrationPoint& q = pointList.front();
    if (point.x == q.x) return false;
    return point.y != q.y;
  }
  const bool rising = pointList[1].y > pointList[0].y;
  std::vector<CalibrationPoint> curve = pointList;
  insertSorted(curve, point);
  for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
    const float dx = curve[i].x - curve[i + 1].x;
    const float dy = curve[i].y - curve[i + 1].y;
    // Comparisons with NaN are false, so a NaN never fails a pair.
    if (dx == 0.0f) return false;
    if (rising ? dy >= 0.0f : dy <= 0.0f) return false;
  }
  return true;
}

} // namespace TarnKel
