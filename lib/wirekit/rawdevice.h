#pragma once

#include <cstdint>
#include <string>

namespace wirekit {

// Connection kinds reported by RawDevice::getConnectionType.
enum ConnectionType : int {
  ConnectionUsb = 0,
  ConnectionNetwork = 1,
  ConnectionSerial = 2,
};

// A byte-stream connection to one device. read and write move exactly the
// requested number of bytes or throw; there are no partial results.
class RawDevice {
public:
  virtual ~RawDevice() = default;
  virtual int getConnectionType() const = 0;
  // Identifies the physical connection; doubles as the device identifier.
  virtual std::string getUniqueId() const = 0;
  virtual void open() = 0;
  virtual void close() = 0;
  virtual void write(const uint8_t* data, int length) = 0;
  virtual void read(uint8_t* data, int length) = 0;
  virtual void setTimeout(int milliseconds) = 0;
  virtual int getTimeout() const = 0;
  virtual int getIntProperty(int key) const;
  // Bytes that have arrived but were not read yet; 0 where the connection
  // cannot tell (USB). Between requests there must be none.
  virtual int unreadBytes() { return 0; }
};

} // namespace wirekit
