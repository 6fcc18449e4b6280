// The non-template parts of AsioDevice, compiled once.
#include "wirekit/asiodevice.h"

#include <sys/ioctl.h>

#include <thread>

namespace wirekit {

void pauseAfterClose() { std::this_thread::sleep_for(CloseSettleTime); }

void checkTransferLength(int length) {
  // A negative length would become a huge buffer size.
  if (length < 0) throw std::invalid_argument("Invalid transfer length.");
}

int unreadBytesOf(int descriptor) {
  int count = 0;
  if (::ioctl(descriptor, FIONREAD, &count) != 0) return 0;
  return count;
}

} // namespace wirekit
