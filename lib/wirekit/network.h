#pragma once

#include "wirekit/rawdevice.h"

#include <memory>
#include <string>

namespace wirekit {

// A closed TCP connection to a numeric IPv6 or IPv4 address. Nothing is
// checked or connected before open(); reads and writes time out after
// 1000 ms unless told otherwise, the connect always after 1 s.
std::shared_ptr<RawDevice> createNetworkConnection(const std::string& host, int port);

} // namespace wirekit
