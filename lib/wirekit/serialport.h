#pragma once

#include "wirekit/rawdevice.h"

#include <memory>
#include <string>
#include <vector>

namespace wirekit {

// A closed serial-line connection. Codes: stop bits 0 one, 1 one and a
// half, 2 two; parity 0 none, 1 odd, 2 even; flow control 0 none,
// 1 hardware, 2 software; any other code leaves the port's setting. Each
// open waits 2 s for the line to settle.
std::shared_ptr<RawDevice> createSerialPortConnection(const std::string& port, int baudRate,
                                                      int characterSize, int stopBits, int parity,
                                                      int flowControl);

// The machine's serial ports are not listed; always empty.
std::vector<std::string> enumerateSerialPorts();

} // namespace wirekit
