#pragma once

#include "registerfake.h"
#include "tarnkel.h"
#include "tarnkel1x.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace testsupport {

// A TarnKEL1x opened on a RegisterFake, over TCP unless told otherwise.
struct OpenedDevice {
  explicit OpenedDevice(int connectionType = wirekit::ConnectionNetwork, int minorVersion = 4)
      : fake(connectionType), device(std::make_shared<TarnKEL1x>(fake.protocol, minorVersion)) {
    device->open();
  }

  RegisterFake fake;
  std::shared_ptr<TarnKEL1x> device;
};

// Runs call and expects it to throw exactly exception type E (not a class
// derived from it: the C interface maps each type to its own status
// category) with exactly `message`.
template <typename E, typename Call> void expectThrowWith(Call&& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected \"" << message << "\"";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), message);
    EXPECT_TRUE(typeid(e) == typeid(E))
        << "thrown " << typeid(e).name() << ", expected " << typeid(E).name();
  }
}

} // namespace testsupport
