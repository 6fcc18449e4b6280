/*
 * Gives the AsioDevice template its serial-line behaviour. The port name serves as the unique id,
 * and reads and writes are handed to the device's asynchronous helpers. connect opens the port and
 * applies the baud rate, character size, stop bits, parity and flow control from the parameters.
 * If any setting throws, it closes the port again, and otherwise it waits SettleTime before
 * returning. Each coded setting leaves the port's current value for codes outside 0..2.
 */
#include "wirekit/serialport.h"

#include "wirekit/asiodevice.h"

#include <thread>

namespace wirekit {

namespace {

using boost::asio::serial_port;
using SerialDevice = AsioDevice<serial_port, SerialPortParams>;

// Attached devices may reset when the line opens; give them time to come up.
constexpr std::chrono::seconds SettleTime{2};

void applyStopBits(serial_port& port, int code) {
  using S = boost::asio::serial_port_base::stop_bits;
  // Codes 0, 1 and 2 select one, one and a half, and two stop bits; any other code sets nothing. A
  // value the platform rejects throws, and connect turns that into a closed port.
  switch (code) {
  case 0:
    port.set_option(S(S::one));
    break;
  case 1:
    port.set_option(S(S::onepointfive));
    break;
  case 2:
    port.set_option(S(S::two));
    break;
  default:
    break;
  }
}

void applyParity(serial_port& port, int code) {
  using P = boost::asio::serial_port_base::parity;
  // Codes 0, 1 and 2 select no, odd and even parity; any other code leaves the port's parity
  // unchanged.
  switch (code) {
  case 0:
    port.set_option(P(P::none));
    break;
  case 1:
    port.set_option(P(P::odd));
    break;
  case 2:
    port.set_option(P(P::even));
    break;
  default:
    break;
  }
}

void applyFlowControl(serial_port& port, int code) {
  using F = boost::asio::serial_port_base::flow_control;
  // Codes 0, 1 and 2 select no, hardware and software flow control; any other code leaves it
  // unchanged.
  switch (code) {
  case 0:
    port.set_option(F(F::none));
    break;
  case 1:
    port.set_option(F(F::hardware));
    break;
  case 2:
    port.set_option(F(F::software));
    break;
  default:
    break;
  }
}

void configure(serial_port& port, const SerialPortParams& params) {
  // Baud rate and character size are always applied, converted to unsigned; the three coded
  // settings follow in this order.
  port.set_option(boost::asio::serial_port_base::baud_rate(unsigned(params.baudRate)));
  port.set_option(boost::asio::serial_port_base::character_size(unsigned(params.characterSize)));
  applyStopBits(port, params.stopBits);
  applyParity(port, params.parity);
  applyFlowControl(port, params.flowControl);
}

} // namespace

std::string
AsioDeviceTraits<serial_port, SerialPortParams>::uniqueId(const SerialPortParams& params) {
  // The port name as given to connect identifies the connection.
  return params.port;
}

void AsioDeviceTraits<serial_port, SerialPortParams>::connect(SerialDevice& device) {
  serial_port& port = device.stream();
  // Opens read/write, non-blocking, without becoming the controlling
  // terminal, and puts the line into raw mode.
  port.open(device.params().port);
  // Everything after a successful open is guarded, so a port that is open but not fully configured
  // is never left behind.
  try {
    configure(port, device.params());
  } catch (...) {
    // A half-configured port must not stay open, or the next open would
    // fail with "Already open".
    device.closeStream();
    throw;
  }
  // Reached only after configuration succeeded, so every successful open takes at least 2 s; a
  // failed configure rethrows at once.
  std::this_thread::sleep_for(SettleTime);
}

void AsioDeviceTraits<serial_port, SerialPortParams>::write(SerialDevice& device,
                                                            const uint8_t* data, int length) {
  // The whole buffer goes to the device's asyncWrite, unlike the TCP traits, which run their own
  // send loop.
  device.asyncWrite(data, length);
}

void AsioDeviceTraits<serial_port, SerialPortParams>::read(SerialDevice& device, uint8_t* data,
                                                           int length) {
  device.asyncRead(data, length);
}

std::shared_ptr<RawDevice> createSerialPortConnection(const std::string& port, int baudRate,
                                                      int characterSize, int stopBits, int parity,
                                                      int flowControl) {
  return std::make_shared<SerialDevice>(
      SerialPortParams{port, baudRate, characterSize, stopBits, parity, flowControl});
}

// Returns an empty list, so the caller must name the port.
std::vector<std::string> enumerateSerialPorts() { return {}; }

} // namespace wirekit
