#pragma once

#include "binding/device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TarnKel {

// How a device is reached. The names "usb" and "net" are only for the edges
// (arguments, settings, log lines); inside, the bus is this value.
enum class Bus { Usb, Network };

// "usb" or "net"; anything else throws std::runtime_error "Unknown bus.".
Bus parseBus(const std::string& name);
const char* busName(Bus bus);

// Where the one device of an acquisition is: the attached USB device, or a
// network device at host and port.
struct DeviceLocation {
  Bus bus = Bus::Usb;
  std::string host;
  int port = -1;
};

// bus and address as the applications name them: "usb" with "-", or "net"
// with "host:port", an IPv6 address in brackets ("[::1]:10001"). An address
// without exactly one port separator, or a port with characters after its
// digits, throws std::runtime_error "Invalid format for NET device."; a port
// that is no number or out of int range throws with the text "stoi".
DeviceLocation parseLocation(const std::string& bus, const std::string& address);

// The steps that the capture engine and the sensor graph's source take alike
// to stream from one device.
namespace Acquisition {

// Column sensitivity until somebody sets another.
constexpr int SensitivityDefault = 31;
constexpr int SensorCount = 64;
constexpr int AnalogCount = 4;

// The device at `location`, not opened yet. For USB exactly one device must
// be attached (with several it is unclear which one is meant); otherwise
// std::runtime_error with `countError`.
Device findOne(const DeviceLocation& location, const std::string& countError);

// Counter 0 counts pulses on its input from now on.
void enableCounter(Device& device);

// The applications' frame of 70 inputs: counter 0, digital port 1, the 64
// sensors, the four analog inputs.
std::vector<Input> fullFrame(const Device& device);

// Nanoseconds from one frame to the next at `rate` frames per second,
// rounded to whole nanoseconds. Frame k of a run is then stamped
// start + k * period, each stamp computed on its own so that no rounding
// accumulates; whole milliseconds would lose 0.67 ms per frame at 150 Hz.
int64_t framePeriodNs(double rate);

// `ns` rounded to the nearest multiple of `unit` (halves upwards), in units.
constexpr int64_t roundedDiv(int64_t ns, int64_t unit) {
  const int64_t shifted = ns + unit / 2;
  return shifted / unit - (shifted % unit < 0 ? 1 : 0);
}

// A raw sensor reading in the scale the applications show, computed in the
// caller's precision.
template <typename T> T scaleSensor(T raw) { return raw / T(2.5); }

} // namespace Acquisition
} // namespace TarnKel
