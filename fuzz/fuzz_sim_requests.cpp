// The simulator's request parser: any bytes, over TCP or USB framing, fed in
// any chunking. Property: the chunking changes nothing; the replies, the
// request count and whether (and why) the session closed are the same as
// when everything arrives at once.
#include "stepclock.h"

#include "sim/devicemodel.h"
#include "sim/session.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Outcome {
  std::vector<uint8_t> replies;
  uint64_t requests = 0;
  bool closed = false;
  std::string reason;

  bool operator==(const Outcome& o) const {
    return replies == o.replies && requests == o.requests && closed == o.closed &&
           reason == o.reason;
  }
};

std::unique_ptr<kelsim::Session> makeSession(kelsim::Link link, bool strict) {
  auto clock = std::make_shared<fuzzsupport::StepClock>(50000);
  auto model = std::make_shared<kelsim::DeviceModel>(kelsim::DeviceConfig{}, clock);
  kelsim::SessionOptions options;
  options.link = link;
  options.strict = strict;
  options.log = [](const std::string&) {};
  return std::make_unique<kelsim::Session>(model, options);
}

Outcome finish(kelsim::Session& session, std::vector<uint8_t> replies) {
  const std::vector<uint8_t> rest = session.takeReply();
  replies.insert(replies.end(), rest.begin(), rest.end());
  return {replies, session.requestCount(), session.closed(), session.closeReason()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const auto link = input.ConsumeBool() ? kelsim::Link::Usb : kelsim::Link::Tcp;
  const bool strict = input.ConsumeBool();
  // Chunk sizes come from the end of the input, the stream from the front.
  const std::vector<uint8_t> stream = input.ConsumeBytes<uint8_t>(size / 2 + 1);

  auto whole = makeSession(link, strict);
  whole->feed(stream);
  const Outcome once = finish(*whole, {});

  auto chunked = makeSession(link, strict);
  std::vector<uint8_t> replies;
  for (size_t pos = 0; pos < stream.size();) {
    const size_t n = input.ConsumeIntegralInRange<size_t>(1, stream.size() - pos);
    chunked->feed(stream.data() + pos, n);
    // Replies taken between chunks, as the server does.
    const std::vector<uint8_t> part = chunked->takeReply();
    replies.insert(replies.end(), part.begin(), part.end());
    pos += n;
  }
  if (!(finish(*chunked, replies) == once)) std::abort();
  return 0;
}
