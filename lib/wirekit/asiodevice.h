#pragma once

// Private to the TCP and serial transports. It pulls in Boost.Asio, so only
// network.cpp and serialport.cpp include it; everything else uses the
// factories of network.h and serialport.h.

#include "wirekit/rawdevice.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <stdexcept>
#include <string>

namespace wirekit {

struct SocketParams {
  std::string host;
  int port = 0;
};

struct SerialPortParams {
  // Device path such as /dev/ttyUSB0.
  std::string port;
  int baudRate = 0;
  // Data bits, 5 to 8.
  int characterSize = 8;
  // 0 one, 1 one and a half, 2 two; other codes leave the port's setting.
  int stopBits = 0;
  // 0 none, 1 odd, 2 even; other codes leave the port's setting.
  int parity = 0;
  // 0 none, 1 hardware (RTS/CTS), 2 software (XON/XOFF); other codes leave the port's setting.
  int flowControl = 0;
};

// Every open and close pauses this long; so does a time-out that closes the stream.
constexpr std::chrono::milliseconds CloseSettleTime{250};
void pauseAfterClose();

// Refuses lengths that cannot describe a buffer.
void checkTransferLength(int length);

// Bytes received on a socket or terminal and not read yet (0 when closed).
int unreadBytesOf(int descriptor);

template <class Stream, class Params> class AsioDevice;

// What differs per stream kind: the connection type, the identifier, the
// connect step that opens and configures the stream, and how reads and
// writes wait.
template <class Stream, class Params> struct AsioDeviceTraits;

template <> struct AsioDeviceTraits<boost::asio::ip::tcp::socket, SocketParams> {
  using Device = AsioDevice<boost::asio::ip::tcp::socket, SocketParams>;
  static constexpr int connectionType = ConnectionNetwork;
  static std::string uniqueId(const SocketParams& params);
  static void connect(Device& device);
  // Plain socket calls with a deadline per call (network.cpp): a request
  // costs the system calls of a bare socket.
  static void write(Device& device, const uint8_t* data, int length);
  static void read(Device& device, uint8_t* data, int length);
  static void timeoutChanged(Device& device);
};

template <> struct AsioDeviceTraits<boost::asio::serial_port, SerialPortParams> {
  using Device = AsioDevice<boost::asio::serial_port, SerialPortParams>;
  static constexpr int connectionType = ConnectionSerial;
  static std::string uniqueId(const SerialPortParams& params);
  static void connect(Device& device);
  static void write(Device& device, const uint8_t* data, int length);
  static void read(Device& device, uint8_t* data, int length);
  static void timeoutChanged(Device&) {}
};

// A RawDevice on one Asio stream with blocking, exactly sized reads and
// writes bounded by a deadline. The connection owns its I/O context and runs
// it only inside open and the asynchronous reads and writes, on the calling
// thread.
template <class Stream, class Params> class AsioDevice : public RawDevice {
public:
  using Traits = AsioDeviceTraits<Stream, Params>;

  explicit AsioDevice(Params params) : deadline_(io_), stream_(io_), params_(std::move(params)) {
    deadline_.expires_at(boost::asio::steady_timer::time_point::max());
    checkDeadline();
  }

  ~AsioDevice() override { closeStream(); }

  AsioDevice(const AsioDevice&) = delete;
  AsioDevice& operator=(const AsioDevice&) = delete;

  int getConnectionType() const override { return Traits::connectionType; }
  std::string getUniqueId() const override { return Traits::uniqueId(params_); }

  void open() override {
    if (open_) {
      closeStream();
      open_ = false;
    }
    pauseAfterClose();
    Traits::connect(*this);
    open_ = true;
  }

  void close() override {
    if (open_) {
      closeStream();
      open_ = false;
    }
    pauseAfterClose();
  }

  void write(const uint8_t* data, int length) override {
    checkTransferLength(length);
    try {
      Traits::write(*this, data, length);
    } catch (const std::exception&) {
      closeAfterFailure();
      throw;
    }
  }

  void read(uint8_t* data, int length) override {
    checkTransferLength(length);
    try {
      Traits::read(*this, data, length);
    } catch (const std::exception&) {
      closeAfterFailure();
      throw;
    }
  }

  void setTimeout(int milliseconds) override {
    timeout_ = milliseconds;
    if (open_) Traits::timeoutChanged(*this);
  }
  int getTimeout() const override { return timeout_; }
  int unreadBytes() override {
    return stream_.is_open() ? unreadBytesOf(stream_.native_handle()) : 0;
  }

  // Reads and writes on the I/O context, each bounded by the deadline timer.
  void asyncWrite(const uint8_t* data, int length) {
    setDeadline(std::chrono::milliseconds(timeout_));
    boost::system::error_code result = boost::asio::error::would_block;
    boost::asio::async_write(
        stream_, boost::asio::buffer(data, std::size_t(length)),
        [&result](const boost::system::error_code& ec, std::size_t) { result = ec; });
    runUntilDone(result);
    if (result) throw std::runtime_error(result.message());
  }

  void asyncRead(uint8_t* data, int length) {
    setDeadline(std::chrono::milliseconds(timeout_));
    boost::system::error_code result = boost::asio::error::would_block;
    boost::asio::async_read(
        stream_, boost::asio::buffer(data, std::size_t(length)),
        [&result](const boost::system::error_code& ec, std::size_t) { result = ec; });
    runUntilDone(result);
    if (result) throw std::runtime_error(result.message());
  }

  // For the traits' steps.
  Stream& stream() { return stream_; }
  const Params& params() const { return params_; }

  void setDeadline(std::chrono::milliseconds fromNow) {
    // Moving the expiry cancels the pending wait; the watcher then finds the
    // deadline in the future and re-arms.
    deadline_.expires_after(fromNow);
  }

  // No deadline until the next setDeadline.
  void clearDeadline() { deadline_.expires_at(boost::asio::steady_timer::time_point::max()); }

  // Runs handlers one at a time until an operation started with `result`
  // set to would_block has stored its outcome there.
  void runUntilDone(const boost::system::error_code& result) {
    while (result == boost::asio::error::would_block) {
      if (io_.stopped()) io_.restart();
      io_.run_one();
    }
  }

  // Closes the stream without the pause; pending operations complete with
  // operation_aborted.
  void closeStream() {
    boost::system::error_code ignored;
    stream_.close(ignored);
  }

  // What a missed deadline does: closing the stream is the only way to make
  // a pending operation give up, and the connection then stays closed until
  // the next open.
  void closeAfterTimeout() {
    closeStream();
    open_ = false;
    pauseAfterClose();
  }

private:
  // After a failed transfer the stream's place within a reply is unknown;
  // closing it makes later calls fail at once instead of reading the rest
  // of an old reply as a new one.
  void closeAfterFailure() {
    closeStream();
    open_ = false;
  }

  void checkDeadline() {
    if (deadline_.expiry() <= boost::asio::steady_timer::clock_type::now()) {
      closeAfterTimeout();
      clearDeadline();
    }
    deadline_.async_wait([this](const boost::system::error_code&) { checkDeadline(); });
  }

  // Declared first: the timer and the stream must go before the context.
  boost::asio::io_context io_;
  boost::asio::steady_timer deadline_;
  Stream stream_;
  bool open_ = false;
  int timeout_ = 1000;
  Params params_;
};

} // namespace wirekit
