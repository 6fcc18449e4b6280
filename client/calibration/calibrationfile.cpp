// FrameCalibrator::save and load: the calibration file.
#include "calibration/framecalibrator.h"
#include "calibration/textnumber.h"
#include "calibration/xelement.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cctype>
#include <cmath>
#include <stdexcept>

namespace TarnKel {

namespace {

// Sensor name used in error texts: column 0, row 0 gives "A1", and column 2, row 4 gives "C5".
std::string sensorName(int column, int row) {
  return std::string(1, char('A' + column)) + std::to_string(row + 1);
}

// getAttribute takes a fallback value, so a missing attribute is caught here before that fallback
// can load silently.
void requireAttribute(const xelement& element, const std::string& attribute) {
  if (!element.hasAttribute(attribute)) {
    throw std::runtime_error("Element '" + element.name + "' has no attribute '" + attribute +
                             "'.");
  }
}

xelement::Ptr firstChild(const xelement& parent, const std::string& name,
                         const std::string& missing) {
  // Only the first element of that name is used; any later ones are ignored.
  const auto found = parent.getElements(name);
  if (found.empty()) throw std::runtime_error(missing);
  return found.front();
}

// A point coordinate must be a whole number text. Text that is no number, or
// NaN, would silently put a wrong point into a curve, so it fails instead of
// reading as 0. Beyond the double range it reads as infinity, which then
// fails the float range test like any other overflow.
float readCoordinate(const xelement& point, const std::string& attribute) {
  const std::string text = point.getAttribute(attribute, std::string());
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod in the C locale: leading blanks are skipped, and only a point is taken as the decimal
  // separator, so "1,5" stops at the comma and fails below.
  const double value = parseDoubleC(begin, &end);
  // Trailing blanks are accepted, so "12 " parses, while "12x" leaves end at 'x' and fails.
  while (end != begin && std::isspace(static_cast<unsigned char>(*end)))
    ++end;
  if (end == begin || *end != '\0' || std::isnan(value)) {
    throw std::runtime_error("Element 'point' has an invalid value for attribute '" + attribute +
                             "'.");
  }
  try {
    // Throws bad_numeric_cast for a value beyond float range, such as 1e39.
    return boost::numeric_cast<float>(value);
  } catch (const boost::numeric::bad_numeric_cast& e) {
    // Keep every load failure a std::runtime_error, with the conversion's own text.
    throw std::runtime_error(e.what());
  }
}

// Runs before anything is built or written, so a failing save leaves the old file as it was.
void checkSavable(const FrameCalibrator& calibrator) {
  for (int c = 0; c < SensorColumns; ++c) {
    for (int r = 0; r < SensorRows; ++r) {
      for (const CalibrationPoint& p : calibrator.columns[c].rows[r].points()) {
        // Such a file could not be loaded again.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
          throw std::runtime_error("Sensor " + sensorName(c, r) +
                                   " has a calibration point that is not a finite number.");
        }
      }
    }
  }
}

// Only sets flags; a flag the file does not list keeps the value it had after load reset the
// calibrator, and a repeated (column, row) has no further effect.
void readSelection(FrameCalibrator& calibrator, const xelement& customSelected) {
  for (const auto& selected : customSelected.getElements("selected")) {
    requireAttribute(*selected, "column");
    requireAttribute(*selected, "row");
    const int column = selected->getAttribute("column", 0);
    const int row = selected->getAttribute("row", 0);
    // The range checks keep customSelected(column, row) inside the SensorColumns x SensorRows
    // field.
    if (column < 0 || column >= SensorColumns) {
      throw std::runtime_error("Invalid column in custom selection.");
    }
    if (row < 0 || row >= SensorRows) throw std::runtime_error("Invalid row in custom selection.");
    calibrator.customSelected(column, row) = true;
  }
}

void readColumn(FrameCalibrator::Column& column, const xelement& element) {
  requireAttribute(element, "sensitivity");
  // The sensitivity is taken without a range check.
  column.sensitivity = element.getAttribute("sensitivity", FrameCalibrator::DefaultSensitivity);
  const auto rows = element.getElements("row");
  // Rows are matched by their order in the file. Fewer rows than SensorRows leave the rest without
  // points; an extra row throws after the earlier rows are already read.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r >= column.rows.size())
      throw std::runtime_error("Invalid file structure (too many rows).");
    for (const auto& point : rows[r]->getElements("point")) {
      requireAttribute(*point, "x");
      requireAttribute(*point, "y");
      const float x = readCoordinate(*point, "x");
      const float y = readCoordinate(*point, "y");
      // addPoint sorts by x, so the order of points in the file does not matter; load makes no
      // monotonic check.
      column.rows[r].addPoint({x, y});
    }
  }
}

} // namespace

// Every column and row is written even when it has no points, so load, which matches them by
// order, puts each curve back at its position.
void FrameCalibrator::save(const std::string& path) const {
  checkSavable(*this);
  const auto root = xelement::create("calibration");
  root->setAttribute("unit", unit);
  // fromEnableMode throws for a mode value outside 0..2 before the file is touched.
  root->setAttribute("enableMode", fromEnableMode(enableMode));

  const auto selection = xelement::create(root, "customSelected");
  for (int c = 0; c < SensorColumns; ++c) {
    for (int r = 0; r < SensorRows; ++r) {
      // Only flags that are set are stored; load gets the others back from its reset.
      if (!customSelected(c, r)) continue;
      const auto selected = xelement::create(selection, "selected");
      selected->setAttribute("column", c);
      selected->setAttribute("row", r);
    }
  }

  const auto columnList = xelement::create(root, "columns");
  for (const Column& column : columns) {
    const auto columnElement = xelement::create(columnList, "column");
    columnElement->setAttribute("sensitivity", column.sensitivity);
    for (const SensorCalibrator& sensor : column.rows) {
      const auto row = xelement::create(columnElement, "row");
      for (const CalibrationPoint& p : sensor.points()) {
        const auto point = xelement::create(row, "point");
        point->setAttribute("x", p.x);
        point->setAttribute("y", p.y);
      }
    }
  }

  // modified is cleared only after toFile returns; if writing throws it keeps its value.
  root->toFile(path);
  modified = false;
}

void FrameCalibrator::load(const std::string& path) {
  *this = FrameCalibrator();
  modified = true;

  const auto root = xelement::fromFile(path);
  if (root->name != "calibration") {
    throw std::runtime_error("Invalid file structure (invalid root).");
  }
  requireAttribute(*root, "unit");
  requireAttribute(*root, "enableMode");
  unit = root->getAttribute("unit", std::string());
  // toEnableMode rejects any value but 0, 1 and 2 with "Invalid mode.".
  enableMode = toEnableMode(root->getAttribute("enableMode", 0));

  // customSelected must be present even when it holds no selection; without it loading throws.
  readSelection(*this, *firstChild(*root, "customSelected",
                                   "Invalid file structure (customSelected missing)."));

  const auto columnList = firstChild(*root, "columns", "Invalid file structure (columns missing).");
  const auto columnElements = columnList->getElements("column");
  // Columns are matched by position too; a file with fewer columns leaves the remaining ones at
  // their defaults.
  for (std::size_t c = 0; c < columnElements.size(); ++c) {
    if (c >= columns.size()) throw std::runtime_error("Invalid file structure (too many columns).");
    readColumn(columns[c], *columnElements[c]);
  }

  // Reached only when every step above succeeded.
  modified = false;
}

} // namespace TarnKel
