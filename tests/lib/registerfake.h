#pragma once

#include "loopbackdevice.h"
#include "wirekit/devices.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// One register or block access as the device saw it on the wire.
struct Access {
  bool write = false;
  uint32_t address = 0;
  // Bytes read (for reads) or the unpadded payload (for writes).
  int length = 0;
  Bytes payload;

  bool operator==(const Access& other) const {
    return write == other.write && address == other.address && length == other.length &&
           payload == other.payload;
  }
};
std::ostream& operator<<(std::ostream& out, const Access& access);
using AccessLog = std::vector<Access>;

Access writeReg(uint32_t address, uint32_t value);
Access writeBlk(uint32_t address, Bytes payload);
Access read(uint32_t address, int length);
Bytes le32(uint32_t value);
Bytes le16(uint16_t value);

// A device at register level on a LoopbackDevice: it decodes every request
// the protocol writes and answers reads per address, from one-shot replies
// queued for that address or from a standing value. The network handshake
// is answered correctly unless told otherwise.
class RegisterFake {
public:
  explicit RegisterFake(int connectionType = wirekit::ConnectionNetwork);
  ~RegisterFake();
  RegisterFake(const RegisterFake&) = delete;
  RegisterFake& operator=(const RegisterFake&) = delete;

  std::shared_ptr<LoopbackDevice> raw;
  std::shared_ptr<wirekit::ProtocolDevice> protocol;

  // Every access so far, in order, and those after a mark().
  AccessLog log() const;
  size_t mark() const { return log().size(); }
  AccessLog since(size_t mark) const;

  void setRegister(uint32_t address, uint32_t value) { standing[address] = le32(value); }
  void setBlock(uint32_t address, Bytes bytes) { standing[address] = std::move(bytes); }
  void queue(uint32_t address, Bytes bytes) { queued[address].push_back(std::move(bytes)); }
  void queueRegister(uint32_t address, uint32_t value) { queue(address, le32(value)); }

  // Added to the correct handshake answer (0 answers correctly).
  uint32_t handshakeError = 0;

private:
  Bytes answer(int paddedLength);
  bool readStanding(uint32_t address, Bytes& data) const;

  int headerSize;
  std::map<uint32_t, Bytes> standing;
  std::map<uint32_t, std::deque<Bytes>> queued;
};

} // namespace testsupport
