/*
 * Turns a host byte stream for one connection into requests and answers against the shared device
 * model. feed buffers the input and cuts it into whole requests. handleRequest applies the drop
 * and mute faults and checks the padding, then dispatch runs the handshake or hands the access to
 * the model and queues read replies, which takeReply drains. Every public entry point takes the
 * session mutex, and the private helpers expect it to be held already. A protocol violation is
 * logged and recorded in the model, and in strict mode it closes the session.
 */
#include "sim/session.h"

#include "sim/deviceconstants.h"
#include "sim/devicemodel.h"
#include "sim/registermap.h"
#include "sim/wireformat.h"

#include <algorithm>

namespace kelsim {

namespace {

bool allZero(const uint8_t* bytes, size_t length) {
  return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

// Any other access to the handshake register goes to the model as an ordinary access.
bool isHandshakeAccess(const RequestHeader& header) {
  return header.address == addr::Handshake && header.length() == 4 && header.increments();
}

} // namespace

int headerSizeOf(Link link) { return link == Link::Tcp ? TcpHeaderSize : UsbHeaderSize; }

// authenticated_ starts true on USB, which needs no handshake; a TCP session must authenticate
// first.
Session::Session(std::shared_ptr<DeviceModel> model, SessionOptions options)
    : model_(std::move(model)), options_(std::move(options)),
      headerSize_(headerSizeOf(options_.link)), log_(options_.log ? options_.log : stderrSink()),
      traceLog_(options_.traceLog ? options_.traceLog : stdoutSink()),
      authenticated_(options_.link != Link::Tcp) {
  // The mutex is taken so that close runs locked here as it does for every other caller.
  if (model_->faults().dropAfterRequests == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    close("dropped at once (fault: drop after 0 requests)");
  }
}

Session::~Session() = default;

void Session::feed(const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  in_.insert(in_.end(), data, data + length);
  size_t pos = 0;
  // The header must be complete before its length can say how large the whole request is.
  while (!closed_ && in_.size() - pos >= size_t(headerSize_)) {
    const uint8_t* request = in_.data() + pos;
    const RequestHeader header = decodeHeader(request);
    const uint32_t length = header.length();
    // A bad length closes the session even outside strict mode, because the next request boundary
    // is unknown.
    if (length == 0 || length > MaxPayload) {
      // The length says how much payload follows; without a sane one the
      // stream cannot be followed any further.
      violation(request, headerSize_,
                "payload length " + std::to_string(length) + " outside 1.." +
                    std::to_string(MaxPayload) + ", the stream cannot be followed",
                true);
      break;
    }
    // A read is just a header; a write carries its payload padded to paddedLength.
    const size_t size = headerSize_ + (header.isWrite() ? paddedLength(length) : 0);
    // A partial request stays in in_ until later feeds complete it.
    if (in_.size() - pos < size) break;
    handleRequest(request, size);
    pos += size;
  }
  // Only consumed bytes are erased, which keeps a partial request for the next call; after a close
  // all input is dropped, since later input is ignored.
  if (closed_)
    in_.clear();
  else
    in_.erase(in_.begin(), in_.begin() + pos);
}

void Session::handleRequest(const uint8_t* request, size_t size) {
  const Faults faults = model_->faults();
  // Catches a limit the count already reaches, such as one lowered through setFaults while the
  // connection is open.
  if (faults.dropAfterRequests >= 0 && requests_ >= uint64_t(faults.dropAfterRequests)) {
    close("dropped after " + std::to_string(requests_) + " requests (fault)");
    return;
  }
  ++requests_;
  // muted_ sticks, so raising the limit later does not unmute; a muted read queues no reply bytes.
  if (muted_ || (faults.muteAfterRequests >= 0 && requests_ > uint64_t(faults.muteAfterRequests))) {
    muted_ = true;
    if (options_.trace) trace(request, nullptr, 0, "", "muted (fault), no answer");
    return;
  }
  const RequestHeader header = decodeHeader(request);
  std::string problem;
  // Header bytes after the first 8 and payload bytes after the length must be zero; an 8-byte
  // header has no padding to check.
  if (!allZero(request + 8, headerSize_ - 8)) {
    problem = "non-zero header padding";
  } else if (header.isWrite() && !allZero(request + headerSize_ + header.length(),
                                          size - headerSize_ - header.length())) {
    problem = "non-zero payload padding";
  }
  if (!problem.empty()) {
    violation(request, size, problem);
    // Outside strict mode, a request with bad padding is still carried out.
    if (closed_) return;
  }
  dispatch(request, size);
  // With drop after 3, the connection closes right after the third request, whose read reply is
  // already queued.
  if (!closed_ && faults.dropAfterRequests >= 0 && requests_ >= uint64_t(faults.dropAfterRequests))
    close("dropped after " + std::to_string(requests_) + " requests (fault)");
}

void Session::dispatch(const uint8_t* request, size_t size) {
  const RequestHeader header = decodeHeader(request);
  const uint32_t length = header.length();
  const bool needsHandshake = !authenticated_;
  std::string problem;
  // Only the trace shows it.
  std::string name = options_.trace ? registerName(header.address) : std::string();
  if (header.isWrite()) {
    const uint8_t* payload = request + headerSize_;
    if (isHandshakeAccess(header)) {
      name = "handshake";
      // Handshake writes never reach the model's write, so they are logged here to appear in
      // writes().
      model_->recordWrite(header.address, payload, length);
      problem = handshakeWrite(readLe32(payload));
    } else if (needsHandshake) {
      problem = "access before the handshake";
    } else {
      problem = model_->write(header.address, header.increments(), payload, length);
    }
    if (options_.trace) trace(request, payload, length, name, problem);
    // A write never produces answer bytes, even when it is refused.
    if (!problem.empty()) violation(request, size, problem);
    return;
  }
  // The reply is zero-filled and always the padded length, so a refused read outside strict mode
  // still keeps the host in step.
  std::vector<uint8_t> reply(paddedLength(length), 0);
  // The answer is given only while an exchange is under way; with the handshake Idle, a read here
  // is an ordinary access.
  if (isHandshakeAccess(header) && handshake_ != Handshake::Idle) {
    name = "handshake";
    writeLe32(reply.data(), model_->handshakeAnswer(challenge_));
    handshake_ = Handshake::Answered;
  } else if (needsHandshake) {
    problem = "access before the handshake";
  } else {
    problem = model_->read(header.address, header.increments(), reply.data(), length);
  }
  if (options_.trace) trace(request, reply.data(), length, name, problem);
  if (!problem.empty()) violation(request, size, problem);
  // A session closed by this request queues nothing, but replies already queued stay.
  if (!closed_) out_.insert(out_.end(), reply.begin(), reply.end());
}

std::string Session::handshakeWrite(uint32_t value) {
  // A write after the answer was read is taken as the confirmation; a write while still Challenged
  // starts over with a new challenge.
  if (handshake_ == Handshake::Answered) {
    handshake_ = Handshake::Idle;
    // The answer is challenge + K, so the host confirms with challenge + 2K; arithmetic wraps
    // modulo 2^32.
    const uint32_t expected = challenge_ + 2 * HandshakeKey;
    if (value != expected)
      return "handshake confirmation " + hex32(value) + " for challenge " + hex32(challenge_) +
             ", expected " + hex32(expected);
    // The exchange is back at Idle either way; a wrong confirmation leaves a TCP session
    // unauthenticated, since the challenge cleared it.
    authenticated_ = true;
    return {};
  }
  // A new challenge restarts the exchange; over TCP nothing else is allowed
  // until it completes.
  challenge_ = value;
  handshake_ = Handshake::Challenged;
  // A USB session stays authenticated through a handshake.
  if (options_.link == Link::Tcp) authenticated_ = false;
  return {};
}

void Session::violation(const uint8_t* request, size_t size, const std::string& problem,
                        bool forceClose) {
  const RequestHeader header = decodeHeader(request);
  std::string text = "kel-sim: " + options_.name + ": protocol violation: " + problem +
                     "; request " + hexBytes(request, 8);
  if (!allZero(request + 8, headerSize_ - 8))
    text += " header padding " + hexBytes(request + 8, headerSize_ - 8, 64);
  if (header.isWrite() && size > size_t(headerSize_))
    text += " payload " + hexBytes(request + headerSize_, size - headerSize_);
  // forceClose lets framing errors close the session even outside strict mode.
  const bool closing = options_.strict || forceClose;
  if (closing) text += "; closing the connection";
  log_(text);
  model_->addViolation(text);
  if (closing) close(problem);
}

void Session::close(const std::string& reason) {
  // Only the first close counts, and its reason is kept.
  if (closed_) return;
  closed_ = true;
  closeReason_ = reason;
  if (options_.trace) traceLog_(options_.name + " closed: " + reason);
}

void Session::trace(const uint8_t* request, const uint8_t* data, uint32_t length,
                    const std::string& name, const std::string& note) {
  const RequestHeader header = decodeHeader(request);
  std::string line = options_.name + (header.isWrite() ? " W " : " R ") + hex32(header.address);
  if (!name.empty()) line += " " + name;
  line += " [" + std::to_string(header.length()) + (header.increments() ? "" : ", fixed") + "]";
  if (data) {
    line += (header.isWrite() ? " <- " : " -> ") + hexBytes(data, length, 16);
    // Four-byte data is also shown as its little-endian 32-bit value.
    if (length == 4) line += " (" + hex32(readLe32(data)) + ")";
  }
  if (!note.empty()) line += " !! " + note;
  traceLog_(line);
}

size_t Session::pendingBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_.size();
}

size_t Session::takeReply(uint8_t* data, size_t max) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Whatever does not fit stays pending for the next call.
  const size_t taken = std::min(max, out_.size());
  std::copy_n(out_.begin(), taken, data);
  out_.erase(out_.begin(), out_.begin() + taken);
  return taken;
}

std::vector<uint8_t> Session::takeReply() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> all;
  // The swap hands over the whole buffer and leaves it empty.
  all.swap(out_);
  return all;
}

bool Session::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

std::string Session::closeReason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closeReason_;
}

bool Session::muted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return muted_;
}

bool Session::handshakeDone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // On USB this holds until a challenge is written; on TCP it holds only after a confirmation that
  // matched.
  return authenticated_ && handshake_ == Handshake::Idle;
}

uint64_t Session::requestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

} // namespace kelsim
