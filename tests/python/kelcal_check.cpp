// The C++ side of the Python calibration tests: loads, saves and applies
// calibration files with the applications' own code.
//
//   kelcal_check dump FILE                   every value, or "error: <message>"
//   kelcal_check resave IN OUT               load IN and save it as OUT
//   kelcal_check calibrate FILE IN OUT       float32 readings, 64 per frame, calibrated
#include "calibration/framecalibrator.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace TarnKel;

namespace {

// Exact values: floats as C99 hexadecimal, the unit as hexadecimal bytes.
void dump(const FrameCalibrator& cal) {
  std::printf("unit ");
  for (unsigned char c : cal.unit)
    std::printf("%02x", c);
  std::printf("\nmode %d\n", FrameCalibrator::fromEnableMode(cal.enableMode));
  for (int c = 0; c < SensorColumns; ++c) {
    for (int r = 0; r < SensorRows; ++r) {
      if (cal.customSelected(c, r)) std::printf("selected %d %d\n", c, r);
    }
  }
  for (int c = 0; c < SensorColumns; ++c) {
    std::printf("sensitivity %d %d\n", c, cal.columns[c].sensitivity);
    for (int r = 0; r < SensorRows; ++r) {
      for (const CalibrationPoint& p : cal.columns[c].rows[r].points())
        std::printf("point %d %d %a %a\n", c, r, double(p.x), double(p.y));
    }
  }
}

std::vector<float> readFloats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> values(bytes.size() / sizeof(float));
  bytes.copy(reinterpret_cast<char*>(values.data()), values.size() * sizeof(float));
  return values;
}

void calibrate(const FrameCalibrator& cal, const std::string& in, const std::string& out) {
  std::vector<float> values = readFloats(in);
  for (std::size_t f = 0; f + SensorColumns * SensorRows <= values.size();
       f += SensorColumns * SensorRows) {
    FrameData frame;
    for (int k = 0; k < SensorColumns * SensorRows; ++k)
      frame.sensors[k] = values[f + std::size_t(k)];
    const FrameData result = cal.calibrate(frame);
    for (int k = 0; k < SensorColumns * SensorRows; ++k)
      values[f + std::size_t(k)] = result.sensors[k];
  }
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(values.data()),
             std::streamsize(values.size() * sizeof(float)));
}

int run(const std::vector<std::string>& args) {
  FrameCalibrator cal;
  if (args.size() == 2 && args[0] == "dump") {
    cal.load(args[1]);
    dump(cal);
  } else if (args.size() == 3 && args[0] == "resave") {
    cal.load(args[1]);
    cal.save(args[2]);
  } else if (args.size() == 4 && args[0] == "calibrate") {
    cal.load(args[1]);
    calibrate(cal, args[2], args[3]);
  } else {
    std::cerr << "usage: kelcal_check dump FILE | resave IN OUT | calibrate FILE IN OUT\n";
    return 2;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  }
}
