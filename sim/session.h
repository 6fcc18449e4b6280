#pragma once

#include "sim/logsink.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelsim {

class DeviceModel;

// The two ways to the device: TCP requests carry an 8-byte header and must
// begin with the handshake; USB requests carry a 64-byte header and need none.
enum class Link { Tcp, Usb };

int headerSizeOf(Link link);

struct SessionOptions {
  Link link = Link::Tcp;
  // Drop the connection at the first protocol violation (otherwise reads
  // that violate are answered with zeros and the connection goes on).
  bool strict = true;
  // One line per request and reply to traceLog.
  bool trace = false;
  // Names the connection in messages, such as "#2 127.0.0.1:40312".
  std::string name = "#1";
  LogSink log;      // violations and notices; stderr when empty
  LogSink traceLog; // stdout when empty
};

// One connection to a device: it takes the host's request bytes in chunks of
// any size (feed) and produces the device's answer bytes (takeReply). Write
// requests get no answer; a read request gets exactly its padded length.
// Transport code feeds OUT data and sends back whatever is pending; the
// session is safe to call from more than one thread.
class Session {
public:
  Session(std::shared_ptr<DeviceModel> model, SessionOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void feed(const uint8_t* data, size_t length);
  void feed(const std::vector<uint8_t>& data) { feed(data.data(), data.size()); }

  size_t pendingBytes() const;
  // Up to `max` pending bytes, oldest first.
  size_t takeReply(uint8_t* data, size_t max);
  std::vector<uint8_t> takeReply();

  // The device has dropped the connection: after a violation in strict mode,
  // a request that cannot be framed, or the drop fault. Replies produced
  // before stay available; later input is ignored.
  bool closed() const;
  std::string closeReason() const;
  // The mute fault struck: requests are swallowed without an answer.
  bool muted() const;
  bool handshakeDone() const;
  uint64_t requestCount() const;
  Link link() const { return options_.link; }
  int headerSize() const { return headerSize_; }

private:
  enum class Handshake { Idle, Challenged, Answered };

  void handleRequest(const uint8_t* request, size_t size);
  void dispatch(const uint8_t* request, size_t size);
  std::string handshakeWrite(uint32_t value);
  void violation(const uint8_t* request, size_t size, const std::string& problem,
                 bool forceClose = false);
  void close(const std::string& reason);
  void trace(const uint8_t* request, const uint8_t* data, uint32_t length, const std::string& name,
             const std::string& note);

  const std::shared_ptr<DeviceModel> model_;
  const SessionOptions options_;
  const int headerSize_;
  LogSink log_;
  LogSink traceLog_;

  mutable std::mutex mutex_;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
  bool closed_ = false;
  std::string closeReason_;
  bool muted_ = false;
  uint64_t requests_ = 0;
  Handshake handshake_ = Handshake::Idle;
  uint32_t challenge_ = 0;
  bool authenticated_;
};

} // namespace kelsim
