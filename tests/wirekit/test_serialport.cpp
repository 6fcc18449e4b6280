/*
 * Drives the serial-port transport against a pseudo-terminal. It checks the termios settings the
 * transport leaves on the line, raw byte transfer in both directions, the time-out that closes the
 * port, and how rejected settings fail. Pty opens the pair and can preset two stop bits before
 * open. It also reads the device side with a deadline, so a missing byte fails the comparison
 * instead of hanging. Each test makes its own Pty, and its destructor closes both ends.
 */
#include "wirekit/serialport.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

using testsupport::messageOf;

namespace {

// A pseudo-terminal pair: the transport opens the slave by name, the test
// plays the device on the master. A pseudo-terminal keeps baud rate, stop
// bits and flow control but forces 8 data bits without parity, so those two
// settings cannot be observed here.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string name;

  Pty() {
    char path[128] = {};
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    name = path;
  }
  ~Pty() {
    ::close(slave);
    ::close(master);
  }

  // The line settings as the slave side has them now.
  termios settings() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }

  void presetTwoStopBits() {
    termios t = settings();
    // The flag is set on the slave before the transport opens it, so a test can see whether open
    // clears two stop bits or keeps them.
    t.c_cflag |= CSTOPB;
    tcsetattr(slave, TCSANOW, &t);
  }

  // Reads exactly `size` bytes from the master, polling with a deadline.
  Bytes receive(size_t size) {
    Bytes got;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (got.size() < size && Clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      // Each round waits at most 100 ms. Once the 5 s deadline passes, whatever has arrived is
      // returned, even if it is short.
      if (::poll(&p, 1, 100) <= 0) continue;
      uint8_t buffer[256];
      // Never asks for more than is still missing, so any bytes beyond size stay in the master.
      const ssize_t n = ::read(master, buffer, std::min(sizeof buffer, size - got.size()));
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
};


double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

TEST(Serial, connection_is_described_before_it_opens) {
  auto c = wirekit::createSerialPortConnection("/dev/ttyS9", 115200, 8, 0, 0, 0);
  EXPECT_EQ(c->getUniqueId(), "/dev/ttyS9");
  EXPECT_EQ(c->getConnectionType(), wirekit::ConnectionSerial);
  EXPECT_EQ(c->getTimeout(), 1000);
  EXPECT_EQ(c->getIntProperty(0), 0);
  // No serial ports are expected to be enumerated where these tests run.
  EXPECT_TRUE(wirekit::enumerateSerialPorts().empty());
}

struct RejectedSetting {
  int baudRate;
  int characterSize;
  const char* message;
};

void PrintTo(const RejectedSetting& r, std::ostream* os) {
  *os << "rate " << r.baudRate << ", " << r.characterSize << " data bits";
}

class SerialRejected : public ::testing::TestWithParam<RejectedSetting> {};

TEST_P(SerialRejected, open_fails_and_can_be_tried_again) {
  Pty pty;
  auto c = wirekit::createSerialPortConnection(pty.name, GetParam().baudRate,
                                               GetParam().characterSize, 0, 0, 0);
  // Each setting must fail on open: 14400 baud while the options are applied ("set_option" appears
  // in the text), and 9 data bits in the character-size check.
  const std::string first = messageOf([&] { c->open(); });
  EXPECT_NE(first.find(GetParam().message), std::string::npos) << first;
  // The half-configured port was closed again, so this is not "Already open".
  EXPECT_EQ(messageOf([&] { c->open(); }), first);
}

INSTANTIATE_TEST_SUITE_P(Settings, SerialRejected,
                         ::testing::Values(RejectedSetting{14400, 8, "set_option"},
                                           RejectedSetting{115200, 9,
                                                           "invalid character_size value"}));

TEST(Serial, character_size_error_is_out_of_range) {
  Pty pty;
  auto c = wirekit::createSerialPortConnection(pty.name, 9600, 9, 0, 0, 0);
  EXPECT_THROW(c->open(), std::out_of_range);
}

TEST(Serial, hardware_flow_keeps_unknown_stop_bits_and_moves_bytes) {
  Pty pty;
  pty.presetTwoStopBits();
  // As the checks below show, 3 leaves the stop-bit setting untouched, and 2 turns on RTS/CTS flow
  // without XON/XOFF.
  auto c = wirekit::createSerialPortConnection(pty.name, 115200, 8, 3, 2, 1);
  c->open();

  const termios t = pty.settings();
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
  EXPECT_TRUE(t.c_cflag & CSTOPB) << "stop bits 3 leaves the setting";
  EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
  // Raw mode: no canonical line editing, no echo and no signal characters.
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));

  // Bytes that a cooked line would translate or swallow.
  const Bytes toDevice = {0x0D, 0x0A, 0x03, 0x11, 0x13, 0x00, 0x7F};
  c->write(toDevice.data(), int(toDevice.size()));
  EXPECT_EQ(pty.receive(toDevice.size()), toDevice);

  const Bytes fromDevice = {0x04, 0x0D, 0x1A, 0xFF, 0x0A};
  // On a canonical line, 0x04 would end a read as end of file; with ICANON off it arrives as data.
  ASSERT_EQ(::write(pty.master, fromDevice.data(), fromDevice.size()), ssize_t(fromDevice.size()));
  Bytes got(fromDevice.size());
  c->read(got.data(), int(got.size()));
  EXPECT_EQ(got, fromDevice);

  c->setTimeout(200);
  auto start = Clock::now();
  EXPECT_EQ(messageOf([&] { c->read(got.data(), 1); }), "Operation canceled");
  EXPECT_GE(secondsSince(start), 0.19);
  start = Clock::now();
  // The time-out closed the port, so this read fails well before another 200 ms have passed.
  EXPECT_THROW(c->read(got.data(), 1), std::runtime_error);
  EXPECT_LT(secondsSince(start), 0.2) << "closed by the time-out";
}

TEST(Serial, software_flow_and_explicit_line_settings) {
  Pty pty;
  pty.presetTwoStopBits();
  // Here 0 clears the preset CSTOPB for one stop bit, and 1 turns on XON/XOFF in both directions.
  auto c = wirekit::createSerialPortConnection(pty.name, 9600, 8, 0, 1, 2);
  const auto start = Clock::now();
  c->open();
  EXPECT_GE(secondsSince(start), 2.2) << "250 ms pause and 2 s settle";

  const termios t = pty.settings();
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_TRUE(t.c_iflag & IXOFF);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
  c->close();
}
