#pragma once

#include <cstdint>

// Everything the simulated device knows about its own wire and register
// space, kept apart from the library's constants on purpose: a wrong number
// on either side must show up as a failed exchange, not cancel out.
namespace kelsim {

// Request framing.
constexpr int TcpHeaderSize = 8;
constexpr int UsbHeaderSize = 64;
constexpr int PayloadGranularity = 64;
constexpr uint32_t MaxPayload = 8192;
constexpr uint32_t ControlWrite = 0x80000000u;
constexpr uint32_t ControlIncrement = 0x40000000u;
constexpr uint32_t ControlLengthMask = 0x3FFFFFFFu;

// Register and block addresses.
namespace addr {
constexpr uint32_t Handshake = 0x00;
constexpr uint32_t FifoData = 0x00;
constexpr uint32_t FifoStatus = 0x08;
constexpr uint32_t FifoCapacity = 0x09;
constexpr uint32_t Port0OutputEnable = 0x10;
constexpr uint32_t Port1OutputEnable = 0x11;
constexpr uint32_t Port0Level = 0x14;
constexpr uint32_t Port1Level = 0x15;
constexpr uint32_t InputMask = 0x18;
constexpr uint32_t FrameOnDemand = 0x20;
constexpr uint32_t DriveDac = 0x40;
constexpr uint32_t TriggerConfig = 0x4C;
constexpr uint32_t FramePeriod = 0x50;
constexpr uint32_t FrameCount = 0x54;
constexpr uint32_t RunControl = 0x58;
constexpr uint32_t Counter = 0xC0;
constexpr uint32_t PotStep = 0xD0;
constexpr uint32_t FirmwareVersion = 0xF0000004;
constexpr uint32_t Identification = 0xF0000008;
constexpr uint32_t PeripheralReset = 0xF0000020;
} // namespace addr

// Network handshake: the host writes c, reads c + K, writes c + 2K.
constexpr uint32_t HandshakeKey = 613029;

// FIFO status register.
constexpr uint32_t StatusOverflow = 0x80000000u;
constexpr uint32_t StatusEarlyTrigger = 0x40000000u;
constexpr uint32_t StatusBytesMask = 0x3FFFFFFFu;

// Frame period register: written in nanoseconds, read back as the period
// the device runs, or one of these two markers.
constexpr uint32_t PeriodExternal = 0xFFFFFFFFu; // reads as -1
constexpr uint32_t PeriodInvalid = 0xFFFFFFFEu;  // reads as -2
constexpr uint32_t PeriodTickNs = 100;           // sample clock of 10 MHz
constexpr uint32_t MinPeriodNs = 10000;          // 100000 frames/s
constexpr uint32_t MaxPeriodNs = 2000000000;     // 0.5 frames/s
constexpr uint32_t DefaultPeriodNs = 1000000;    // 1000 frames/s after power-up

// Run control values.
constexpr uint32_t RunStop = 0;
constexpr uint32_t RunStart = 1;
constexpr uint32_t RunStartOnTrigger = 2;

// Counter register writes: 0 disables, 3/5/7 count pulses on input 0/1/2.
constexpr uint32_t CounterReset = 8;

// Peripheral reset mask bits (0xFFFFFFFF resets everything). Potentiometer
// wipers are separate chips and keep their positions.
constexpr uint32_t ResetAcquisition = 1u << 0; // stop, empty FIFO, period and count defaults
constexpr uint32_t ResetInputMask = 1u << 1;
constexpr uint32_t ResetPorts = 1u << 2;
constexpr uint32_t ResetCounter = 1u << 3;
constexpr uint32_t ResetTrigger = 1u << 4;
constexpr uint32_t ResetDriveDac = 1u << 5;

// Channel codes of the input mask.
constexpr uint16_t CodePort0 = 0x8000;
constexpr uint16_t CodePort1 = 0x8001;
constexpr uint16_t CodeCounterHigh = 0xC000;
constexpr uint16_t CodeCounterLow = 0xC001;
constexpr uint16_t CodeTrigger = 0xE000;
constexpr int AnalogInputs = 4;
constexpr int Columns = 8;
constexpr int Rows = 8;
// Sensor at column c, row r (frame index c + 8r) has code (r + 1) * 256 + c.
constexpr uint16_t sensorCode(int column, int row) {
  return static_cast<uint16_t>(((row + 1) << 8) | column);
}

// Front end.
constexpr int WiperMax = 63;
constexpr int WiperPowerUp = 32;
constexpr uint16_t DacMax = 4095;
// 0.83333 of full scale, what the library assumes without having written.
constexpr uint16_t DacPowerUp = 3412;
constexpr uint16_t AdcMax = 4095;

// Digital ports: lines per port.
constexpr int Port0Lines = 1;
constexpr int Port1Lines = 4;

// Pulse inputs selectable by the trigger and counter codes 2, 4 and 6.
constexpr int PulseInputCount = 3;

} // namespace kelsim
