#pragma once

#include <cstdint>

// The device's register and block addresses. "reg" accesses move one
// little-endian 32-bit value; the others are byte blocks.
namespace registers {

// Network handshake (reg).
constexpr uint32_t Handshake = 0x00000000;
// Frame data FIFO: whole frames only (block read).
constexpr uint32_t FifoData = 0x00;
// FIFO status: bit 31 overflow, bit 30 early trigger, else bytes available (reg).
constexpr uint32_t FifoStatus = 0x08;
// FIFO capacity in bytes (reg).
constexpr uint32_t FifoCapacity = 0x09;
// Output-enable mask of digital port 0 and 1 (1-byte block).
constexpr uint32_t PortOutputEnable0 = 0x10;
constexpr uint32_t PortOutputEnable1 = 0x11;
// Level of digital port 0 and 1 (1-byte block).
constexpr uint32_t PortLevel0 = 0x14;
constexpr uint32_t PortLevel1 = 0x15;
// Input mask, two bytes per channel code high byte first; a single byte
// selects one analog channel (block write).
constexpr uint32_t InputMask = 0x18;
// One frame on demand, or one analog sample (block read).
constexpr uint32_t SingleSample = 0x20;
// Drive-voltage DAC code, 2 bytes little-endian (block write).
constexpr uint32_t DriveVoltage = 0x40;
// Trigger line configuration code (reg).
constexpr uint32_t TriggerControl = 0x4C;
// Frame period in nanoseconds; the read-back is the period the device uses (reg).
constexpr uint32_t FramePeriod = 0x50;
// Number of frames to acquire, 0xFFFFFFFF for continuous (reg).
constexpr uint32_t FrameCount = 0x54;
// Acquisition run control (reg).
constexpr uint32_t RunControl = 0x58;
// Counter configuration / reset (write) and count (read) (reg).
constexpr uint32_t Counter = 0xC0;
// Potentiometer step command: chip select, direction, steps (3-byte block).
constexpr uint32_t PotStep = 0xD0;
// Firmware version: bits 16-23 major, bits 8-15 minor (reg).
constexpr uint32_t FirmwareVersion = 0xF0000004;
// Identification: 16-bit length L, L bytes of serial text, 4 device-id digits (block).
constexpr uint32_t Identification = 0xF0000008;
// Peripheral reset mask (reg).
constexpr uint32_t PeripheralReset = 0xF0000020;

// Values written to the registers above.
constexpr uint32_t ResetAllPeripherals = 0xFFFFFFFF;
constexpr uint32_t RunStop = 0;
constexpr uint32_t RunStart = 1;
constexpr uint32_t RunStartOnTrigger = 2;
constexpr uint32_t ExternalPeriod = 0xFFFFFFFF;
constexpr uint32_t CounterReset = 8;
constexpr uint32_t FifoOverflowBit = 0x80000000;
constexpr uint32_t FifoEarlyTriggerBit = 0x40000000;

} // namespace registers
