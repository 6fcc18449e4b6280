/*
 * Runs a challenge/response on the Handshake register: write challenge c, require the read-back to
 * equal c + HandshakeKey, then write c + 2 * HandshakeKey.
 */
#include "networkhandshake.h"

#include "registers.h"
#include "wirekit/devices.h"

#include <ctime>
#include <random>
#include <stdexcept>

uint32_t handshakeChallenge() {
  // Every call within the same second returns the same challenge.
  std::mt19937 generator(static_cast<std::mt19937::result_type>(std::time(nullptr)));
  return static_cast<uint32_t>(generator());
}

void networkHandShake(const std::shared_ptr<wirekit::ProtocolDevice>& device) {
  networkHandShake(device, handshakeChallenge());
}

void networkHandShake(const std::shared_ptr<wirekit::ProtocolDevice>& device, uint32_t challenge) {
  // Unsigned arithmetic: the expected answer and the final word wrap modulo 2^32.
  device->writeRegister(registers::Handshake, challenge);
  // For example, c = 0xFFFFFFFF expects 613028, because the sum wraps.
  if (device->readRegister(registers::Handshake) != challenge + HandshakeKey)
    throw std::runtime_error("Handshake failed.");
  device->writeRegister(registers::Handshake, challenge + 2 * HandshakeKey);
}
