// The calibration file loader on any bytes. Property: a calibration that
// loads saves into a file that loads again into the same calibration (the
// points kept to the file's six decimals; points with equal x may come back
// in another order, as loading puts each in front of equal ones). Failures
// must be exceptions of the loader.
#include "calibration/framecalibrator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using TarnKel::FrameCalibrator;

namespace {

std::string scratch(const char* name) {
  // Memory-backed where there is such a folder.
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/tarnkel-fuzz-" + std::to_string(getpid()) + "-" + name;
}

bool loads(FrameCalibrator& calibrator, const std::string& path) {
  try {
    calibrator.load(path);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// What the file keeps of a coordinate: six decimals.
float kept(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", double(value));
  return float(std::strtod(text, nullptr));
}

bool sameCalibration(const FrameCalibrator& a, const FrameCalibrator& b) {
  if (a.unit != b.unit || a.enableMode != b.enableMode || !(a.customSelected == b.customSelected))
    return false;
  for (int c = 0; c < TarnKel::SensorColumns; ++c) {
    if (a.columns[c].sensitivity != b.columns[c].sensitivity) return false;
    for (int r = 0; r < TarnKel::SensorRows; ++r) {
      std::vector<std::pair<float, float>> pa, pb;
      for (const auto& p : a.columns[c].rows[r].points())
        pa.emplace_back(kept(p.x), kept(p.y));
      for (const auto& p : b.columns[c].rows[r].points())
        pb.emplace_back(p.x, p.y);
      std::sort(pa.begin(), pa.end());
      std::sort(pb.begin(), pb.end());
      if (pa != pb) return false;
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = scratch("input.kelcal3");
  static const std::string saved = scratch("saved.kelcal3");
  std::ofstream(input, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));

  FrameCalibrator first;
  if (!loads(first, input)) return 0;
  first.save(saved);
  FrameCalibrator second;
  if (!loads(second, saved)) std::abort(); // a saved calibration that does not load
  if (!sameCalibration(first, second)) std::abort();
  return 0;
}
