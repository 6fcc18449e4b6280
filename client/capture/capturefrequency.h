#pragma once

namespace TarnKel {

// How often frames are taken: either a device frame rate, or a software
// interval between logged frames (the device then runs at a fixed rate).
struct CaptureFrequency {
  // Frames per second acquired by the device; 0 in software-interval mode.
  double hardwareRate = 0.0;
  // Seconds between logged frames; 0 means every frame is logged.
  int softwareInterval = 0;

  static constexpr CaptureFrequency hardware(double rate) { return {rate, 0}; }
  static constexpr CaptureFrequency software(int seconds) { return {0.0, seconds}; }

  constexpr bool isSoftware() const { return softwareInterval != 0; }
};

inline bool operator==(const CaptureFrequency& a, const CaptureFrequency& b) {
  return a.hardwareRate == b.hardwareRate && a.softwareInterval == b.softwareInterval;
}
inline bool operator!=(const CaptureFrequency& a, const CaptureFrequency& b) { return !(a == b); }

} // namespace TarnKel
