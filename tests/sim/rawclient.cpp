/*
 * Drives the simulator from outside its process: RawClient opens a TCP connection to a numeric
 * IPv4 or IPv6 address and encodes read and write requests with an 8-byte little-endian header.
 * SimProcess spawns the simulator with its stdout and stderr on pipes. Every wait turns its
 * deadline into an end time and polls with what is left of it, so a silent peer or child makes a
 * call fail instead of hanging the test. A test starts SimProcess, takes a stdout line, gets host
 * and port with parseEndpoint and connects a RawClient there; each class releases its descriptors
 * and child in its destructor.
 */
#include "rawclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// Handed to posix_spawn so the child runs with the test's own environment.
extern char** environ;

namespace simtest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamps at 0 because poll treats a negative timeout as waiting forever; a deadline already passed
// becomes a non-blocking check.
int remainingMs(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

void putLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t le32(const Bytes& b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Rounds up to a multiple of 64: 0 stays 0, 25 and 64 give 64, 65 gives 128.
size_t padded(size_t n) { return (n + 63) / 64 * 64; }

constexpr uint32_t K = 613029;

} // namespace

RawClient::RawClient(const std::string& host, uint16_t port) {
  sockaddr_storage address{};
  socklen_t size = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  // Only numeric addresses are parsed, IPv4 first; a name such as "localhost" matches neither, so
  // fd_ stays -1 and connected() reports false.
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    size = sizeof *v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    size = sizeof *v6;
  } else {
    return;
  }
  // SOCK_CLOEXEC keeps the socket out of any simulator spawned afterwards.
  fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::send(const Bytes& bytes) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE that
    // would end the test run; an interrupted call is retried, and a zero or failed send gives
    // false.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return fd_ >= 0;
}

// Polls before each recv so no wait outlasts the deadline, and partial reads accumulate until
// `length` bytes are in; a length of 0 returns an empty buffer without touching the socket.
std::optional<Bytes> RawClient::receive(size_t length, milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  Bytes data(length);
  size_t got = 0;
  while (fd_ >= 0 && got < length) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, remainingMs(end)) <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd_, data.data() + got, length - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += size_t(n);
  }
  if (got < length) return std::nullopt;
  return data;
}

// Data still arriving is read and thrown away one byte per round until recv reports end of stream
// or ECONNRESET; running out of time first gives false.
bool RawClient::closedByPeer(milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, remainingMs(end)) <= 0) return false;
    uint8_t byte;
    const ssize_t n = ::recv(fd_, &byte, 1, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
  }
  return false;
}

// A peer that closes also makes the socket readable, so a close counts as not silent.
bool RawClient::staysSilent(milliseconds quiet) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(quiet.count())) == 0;
}

// The length word carries the same 0x40000000 bit that readRequest sets for increments; the reply
// arrives padded to 64 bytes and is cut back, so a 30-byte read waits for 64 bytes and returns the
// first 30.
std::optional<Bytes> RawClient::readBlock(uint32_t address, uint32_t length) {
  Bytes header(8, 0);
  putLe32(header, 0, length | 0x40000000u);
  putLe32(header, 4, address);
  if (!send(header)) return std::nullopt;
  auto reply = receive(padded(length));
  if (reply) reply->resize(length);
  return reply;
}

std::optional<uint32_t> RawClient::readRegister(uint32_t address) {
  const auto data = readBlock(address, 4);
  if (!data) return std::nullopt;
  return le32(*data);
}

// 0xC0000000 is the write bit 0x80000000 plus the increments bit; the payload is zero-padded, so 4
// data bytes make a 72-byte request.
bool RawClient::writeBlock(uint32_t address, const Bytes& data) {
  Bytes request(8 + padded(data.size()), 0);
  putLe32(request, 0, uint32_t(data.size()) | 0xC0000000u);
  putLe32(request, 4, address);
  std::copy(data.begin(), data.end(), request.begin() + 8);
  return send(request);
}

bool RawClient::writeRegister(uint32_t address, uint32_t value) {
  Bytes data(4);
  putLe32(data, 0, value);
  return writeBlock(address, data);
}

// Writes the challenge to register 0, reads the answer, and only when it equals challenge + K
// writes challenge + 2 * K; a wrong answer is returned without that third write so the test can
// inspect it. The sums wrap modulo 2^32.
std::optional<uint32_t> RawClient::handshake(uint32_t challenge) {
  if (!writeRegister(0, challenge)) return std::nullopt;
  const auto answer = readRegister(0);
  if (answer && *answer == challenge + K) writeRegister(0, challenge + 2 * K);
  return answer;
}

// Both pipes are close-on-exec; dup2 in the child copies the write ends onto descriptors 1 and 2
// without that flag, so only those reach the simulator. The parent then closes its write ends so
// reads see end of file once the child exits. A failed spawn leaves pid_ at -1 with the read ends
// still open.
SimProcess::SimProcess(const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // KEL_SIM_PATH is both the program spawned and argv[0]; the strings in `all` back the argv
  // pointers until posix_spawn returns.
  std::vector<std::string> all = {KEL_SIM_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, KEL_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

// SIGKILL followed by waitpid leaves no zombie; skipped once waitForExit has reaped the child and
// set pid_ to -1.
SimProcess::~SimProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

// Bytes after the first newline stay in outBuffer_ for the next call, so reading "a\nb" returns
// "a" and keeps "b"; end of file or the deadline gives nullopt even with a partial line buffered.
std::optional<std::string> SimProcess::stdoutLine(milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    const size_t newline = outBuffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = outBuffer_.substr(0, newline);
      outBuffer_.erase(0, newline + 1);
      return line;
    }
    pollfd p{out_, POLLIN, 0};
    if (out_ < 0 || ::poll(&p, 1, remainingMs(end)) <= 0) return std::nullopt;
    char chunk[512];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    outBuffer_.append(chunk, size_t(n));
  }
}

// Checks every 5 ms without blocking; a death by signal is reported as 128 plus the signal number,
// so SIGKILL (9) gives 137. Clearing pid_ after reaping stops the destructor from signalling that
// process id again.
int SimProcess::waitForExit(milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (pid_ > 0) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return -1;
}

// Each round waits up to one second for more output, stopping at end of file or after a quiet
// second.
std::string SimProcess::stderrText() {
  std::string text;
  char chunk[4096];
  pollfd p{err_, POLLIN, 0};
  while (err_ >= 0 && ::poll(&p, 1, 1000) > 0) {
    const ssize_t n = ::read(err_, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, size_t(n));
  }
  return text;
}

bool SimProcess::signal(int number) { return pid_ > 0 && ::kill(pid_, number) == 0; }

// Example: "kel-sim: listening on [::1]:10001, emulating ..." gives endpoint "[::1]:10001"; rfind
// takes the last colon so IPv6 colons stay in the host, the brackets are stripped to "::1" and the
// port is 10001. Without a comma the rest of the line is the endpoint.
bool SimProcess::parseEndpoint(const std::string& line, std::string& host, uint16_t& port) {
  const std::string marker = "listening on ";
  const size_t start = line.find(marker);
  if (start == std::string::npos) return false;
  const size_t end = line.find(',', start);
  const std::string endpoint = line.substr(start + marker.size(), end - start - marker.size());
  const size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos) return false;
  host = endpoint.substr(0, colon);
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  port = static_cast<uint16_t>(std::stoi(endpoint.substr(colon + 1)));
  return true;
}

} // namespace simtest
