/*
 * Supplies std::chrono::steady_clock time as nanoseconds for the device model.
 */
#include "sim/clock.h"

#include <chrono>

namespace kelsim {

int64_t SteadyClock::nowNs() const {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace kelsim
