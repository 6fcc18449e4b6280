#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tcppeers {

// A loopback listener on an ephemeral port, served on its own thread: an
// echo peer returns every byte it receives, a silent one never answers.
class TcpPeer {
public:
  enum class Mode { Echo, Silent };

  explicit TcpPeer(Mode mode, const std::string& address = "127.0.0.1");
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  int port() const { return port_; }
  int accepted() const { return accepted_; }
  // Polls until `count` connections have been accepted, for at most 5 s.
  bool waitForAccepted(int count) const;

private:
  void serve();

  Mode mode_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// A listener whose accept queue is full and which never accepts: a further
// connect to it neither completes nor fails.
class FullBacklogListener {
public:
  FullBacklogListener();
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  int port() const { return port_; }

private:
  int listenFd_ = -1;
  int port_ = 0;
  std::vector<int> queued_;
};

// A loopback port that is bound but not listening, so connects to it are
// refused; holding it keeps anyone else from taking the port meanwhile.
class RefusingPort {
public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

} // namespace tcppeers
