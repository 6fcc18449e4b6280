#pragma once

#include <cstdint>
#include <memory>

namespace wirekit {
class ProtocolDevice;
}

// Constant shared with the device firmware: the device answers a challenge
// c with c + K and expects c + 2K to complete the exchange (modulo 2^32).
constexpr uint32_t HandshakeKey = 613029;

// The challenge for a handshake started now: the first output of an MT19937
// seeded with the calendar time in whole seconds.
uint32_t handshakeChallenge();

// Challenge/response on register 0 of an open network connection; throws
// std::runtime_error "Handshake failed." on a wrong answer, after which
// nothing more is written. Neither closes nor retries.
void networkHandShake(const std::shared_ptr<wirekit::ProtocolDevice>& device);
void networkHandShake(const std::shared_ptr<wirekit::ProtocolDevice>& device, uint32_t challenge);
