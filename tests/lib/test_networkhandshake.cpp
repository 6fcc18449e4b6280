// The challenge/response exchange on register 0.
#include "devicefixture.h"
#include "networkhandshake.h"

#include <ctime>
#include <random>

using namespace testsupport;

// The expected third write is the challenge plus twice 613029, after one read of the device's
// answer.
TEST(NetworkHandshake, correct_answer_completes_with_c_plus_2k) {
  RegisterFake fake;
  networkHandShake(fake.protocol, 1000);
  EXPECT_EQ(fake.log(), (AccessLog{writeReg(0, 1000), read(0, 4), writeReg(0, 1000 + 2 * 613029)}));
}

// handshakeError shifts the fake's answer by +1, or by -1 through wrap-around at 0xFFFFFFFF. Both
// are refused after the read, so the confirming write never goes out.
TEST(NetworkHandshake, answer_off_by_one_is_refused_without_a_second_write) {
  for (uint32_t error : {1u, 0xFFFFFFFFu}) {
    RegisterFake fake;
    fake.handshakeError = error;
    expectThrowWith<std::runtime_error>([&] { networkHandShake(fake.protocol, 1000); },
                                        "Handshake failed.");
    EXPECT_EQ(fake.log(), (AccessLog{writeReg(0, 1000), read(0, 4)}));
  }
}

// Worked wrap: 0xFFFFFFF0 + 613029 wraps to 613029 - 16, which the fake answers, and adding 613029
// again gives 2*613029 - 16.
TEST(NetworkHandshake, challenge_near_2_to_the_32_wraps) {
  const uint32_t challenge = 0xFFFFFFF0u;
  RegisterFake fake;
  fake.queueRegister(0, 613029 - 16);
  networkHandShake(fake.protocol, challenge);
  EXPECT_EQ(fake.log(),
            (AccessLog{writeReg(0, challenge), read(0, 4), writeReg(0, 2 * 613029 - 16)}));
}

TEST(NetworkHandshake, challenge_is_the_first_mt19937_output_of_the_current_second) {
  // Retry until the call did not straddle a second boundary.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const uint32_t first = handshakeChallenge();
    const uint32_t second = handshakeChallenge();
    // A second change between the two readings of time would let the reference seed differ from
    // the one used, so that attempt is discarded.
    if (std::time(nullptr) != before) continue;
    // Seeded with the second itself, the engine's first output must equal the challenge. A second
    // call in the same second reseeds the same way and gives the same value.
    std::mt19937 reference(static_cast<std::mt19937::result_type>(before));
    EXPECT_EQ(first, reference());
    EXPECT_EQ(second, first) << "two handshakes in the same second share the challenge";
    return;
  }
  FAIL() << "could not stay within one second";
}

// With no challenge argument the exchange still has exactly three accesses, with the answer read
// in the middle; the values come from the current challenge.
TEST(NetworkHandshake, without_a_given_challenge_uses_the_current_one) {
  RegisterFake fake;
  networkHandShake(fake.protocol);
  const AccessLog log = fake.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], read(0, 4));
}
