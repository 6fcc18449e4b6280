#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelsim {
class DeviceModel;
}

namespace testsupport {

// A device on a loopback TCP port that answers like the simulated device
// (sim/) until it is told to misbehave, the way a broken or hostile device
// might. The fault applies to every connection from the next request on.
class HostileDevice {
public:
  enum class Fault {
    None,
    // Every reply is followed by 64 bytes that nobody asked for (0xAA).
    OverlongReplies,
    // Replies trickle out one byte every 100 ms.
    SlowDrip,
    // Half of the next reply, then the connection closes.
    CloseMidReply,
    // 0xAB bytes without end, asked for or not.
    EndlessData,
    // The identification block claims 65534 bytes of serial text.
    HugeIdentification,
    // The FIFO status claims 0x3FFFFFFF bytes of frames.
    HugeFifoStatus,
  };

  HostileDevice();
  ~HostileDevice();
  HostileDevice(const HostileDevice&) = delete;
  HostileDevice& operator=(const HostileDevice&) = delete;

  int port() const { return port_; }
  void setFault(Fault fault) { fault_ = fault; }
  kelsim::DeviceModel& model() const { return *model_; }
  // Bytes sent on all connections so far.
  uint64_t bytesSent() const { return sent_; }
  int connectionsAccepted() const { return accepted_; }

private:
  struct Client;
  void serve();
  void accept(std::vector<std::unique_ptr<Client>>& clients);
  bool wantsToSend(const Client& client) const;
  bool receive(Client& client);
  void answer(Client& client, const uint8_t* request, size_t size);
  bool send(Client& client);

  std::shared_ptr<kelsim::DeviceModel> model_;
  std::atomic<Fault> fault_{Fault::None};
  std::atomic<uint64_t> sent_{0};
  std::atomic<int> accepted_{0};
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
};

} // namespace testsupport
