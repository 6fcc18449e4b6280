/*
 * Tests the machinery behind the C interface: ObjectManager handle tables, ExceptionBuffer, which
 * turns an exception into a status code and keeps its message, tarnkel::apiCall, which returns 0
 * or such a code, and the text and pointer helpers. A code holds its category in the top byte and
 * a running number in the low 24 bits; its message stays until fetched once.
 */
#include "tarnkel.h"
#include "tarnkelcore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

namespace {

// Length first, plus one zero byte for the terminator; fetching removes the message, so each code
// can be fetched only once.
std::string fetchError(int code) {
  std::vector<char> text(TarnKelGetErrorLength(code) + 1, 0);
  TarnKelGetError(code, text.data());
  return text.data();
}

} // namespace

TEST(ObjectManager, handles_are_consecutive_and_never_reused) {
  using Table = ObjectManager<std::shared_ptr<int>, 500>;
  Table& t = Table::getInstance();
  const int first = t.addObject(std::make_shared<int>(1));
  // Handles start at 500, the table's second template argument, and a removed handle is not handed
  // out again: after 500 goes the next is 501 and 500 is rejected.
  EXPECT_EQ(first, 500);
  t.removeObject(first);
  EXPECT_EQ(t.addObject(std::make_shared<int>(2)), 501);
  EXPECT_THROW(t.getObject(first), std::invalid_argument);
  EXPECT_EQ(*t.getObject(501), 2);
  try {
    t.getObject(499);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid handle for object.");
  }
}

TEST(ErrorStore, codes_carry_category_and_a_shared_running_number) {
  ExceptionBuffer<int> store;
  // Top byte per category: 0x80 invalid argument, 0x10 runtime error, 0x40 out of range, 0x20
  // logic error, 0x00 other; the running number counts across categories from 1.
  EXPECT_EQ(unsigned(store.addException(ErrorStore::InvalidArgument, "a")), 0x80000001u);
  EXPECT_EQ(unsigned(store.addException(ErrorStore::RuntimeError, "b")), 0x10000002u);
  EXPECT_EQ(unsigned(store.addException(ErrorStore::OutOfRange, "c")), 0x40000003u);
  EXPECT_EQ(unsigned(store.addException(ErrorStore::LogicError, "d")), 0x20000004u);
  EXPECT_EQ(unsigned(store.addException(ErrorStore::Exception, "e")), 0x00000005u);
}

TEST(ErrorStore, wrapped_running_number_never_yields_success) {
  // Starting at 0x00FFFFFF, the largest 24-bit number, the next would wrap to 0 and make a plain
  // exception's code 0, which means success, so it restarts at 1.
  ExceptionBuffer<int> store(0x00FFFFFF);
  EXPECT_EQ(unsigned(store.addException(ErrorStore::Exception, "last")), 0x00FFFFFFu);
  const int next = store.addException(ErrorStore::Exception, "wrapped");
  EXPECT_NE(next, 0);
  EXPECT_EQ(next, 1);
  EXPECT_EQ(store.messageLength(next), 7);
}

TEST(ErrorStore, keeps_only_the_newest_messages_when_none_are_fetched) {
  ExceptionBuffer<int> store;
  const size_t max = ExceptionBuffer<int>::MaxMessages;
  std::vector<int> codes;
  for (size_t i = 0; i < max + 10; ++i)
    codes.push_back(store.addException(ErrorStore::RuntimeError, "Connection refused"));
  EXPECT_EQ(store.storedCount(), max);
  // With 10 more messages than MaxMessages and none fetched, codes[0] to codes[9] are gone; 18 is
  // the length of "Connection refused".
  EXPECT_EQ(store.messageLength(codes[9]), 0) << "the oldest are dropped";
  EXPECT_EQ(store.messageLength(codes[10]), 18);
  EXPECT_EQ(store.messageLength(codes.back()), 18);

  // Fetched messages leave room; a long run of failures stays bounded.
  char buffer[32];
  // Fetching the 10 newest frees 10 places, which the 100000 later failures fill again but never
  // exceed.
  for (size_t i = max; i < max + 10; ++i)
    store.takeMessage(codes[i], buffer);
  EXPECT_EQ(store.storedCount(), max - 10);
  for (int i = 0; i < 100000; ++i)
    store.addException(ErrorStore::LogicError, "Not possible when data acquisition is active.");
  EXPECT_EQ(store.storedCount(), max);
}

TEST(ApiFrame, exceptions_map_to_categories_in_catch_order) {
  struct Case {
    std::function<void()> thrower;
    unsigned category;
    std::string message;
  };
  // Listed in catch order: out_of_range and invalid_argument get their own categories although
  // both derive from logic_error, domain_error falls to the logic category, system_error to
  // runtime, and anything else, even a thrown int, to 0x00.
  const std::vector<Case> cases = {
      {[] { throw std::out_of_range("range."); }, 0x40000000u, "range."},
      {[] { throw std::invalid_argument("arg."); }, 0x80000000u, "arg."},
      {[] { throw std::domain_error("logic."); }, 0x20000000u, "logic."},
      {[] { throw std::system_error(std::make_error_code(std::errc::timed_out)); },
       0x10000000u, std::system_error(std::make_error_code(std::errc::timed_out)).what()},
      {[] { throw std::bad_alloc(); }, 0x00000000u, std::bad_alloc().what()},
      {[] { throw 42; }, 0x00000000u, "Unknown error."},
  };
  int previous = 0;
  for (const Case& c : cases) {
    const int code = tarnkel::apiCall(c.thrower);
    EXPECT_EQ(unsigned(code) & 0xFF000000u, c.category) << c.message;
    EXPECT_NE(code, 0);
    if (previous != 0) {
      // Each failure's number is the previous one plus one, wrapping in 24 bits.
      EXPECT_EQ(code & 0xFFFFFF, ((previous & 0xFFFFFF) + 1) & 0xFFFFFF);
    }
    previous = code;
    EXPECT_EQ(fetchError(code), c.message);
  }
  EXPECT_EQ(tarnkel::apiCall([] {}), 0);
}

TEST(ApiFrame, message_store_keeps_until_fetched) {
  const int code =
      tarnkel::apiCall([] { throw std::invalid_argument("Invalid handle for object."); });
  EXPECT_EQ(TarnKelGetErrorLength(code), 26);
  EXPECT_EQ(TarnKelGetErrorLength(code), 26);
  char buffer[64] = {};
  TarnKelGetError(code, buffer);
  EXPECT_STREQ(buffer, "Invalid handle for object.");
  EXPECT_EQ(TarnKelGetErrorLength(code), 0);
  char untouched[8] = {'x', 'y', 0};
  TarnKelGetError(code, untouched);
  EXPECT_STREQ(untouched, "xy");
  EXPECT_EQ(TarnKelGetErrorLength(0), 0);
  TarnKelGetError(0, nullptr);
}

TEST(ApiFrame, versions_fill_the_whole_buffer) {
  struct Case {
    int (*fn)(char*);
    const char* text;
  };
  for (const Case& c : {Case{TarnKelGetApiVersion, "1.3"}, Case{TarnKelGetUsbBaseVersion, "1.2"}}) {
    std::vector<char> buffer(1024, 'x');
    EXPECT_EQ(c.fn(buffer.data()), 0);
    EXPECT_STREQ(buffer.data(), c.text);
    // Each version text is 3 characters, so bytes 3 to 1023 must all be zero after the call
    // replaced the 'x' filling.
    EXPECT_TRUE(std::all_of(buffer.begin() + 3, buffer.end(), [](char ch) { return ch == 0; }));
  }
}

TEST(ApiFrame, text_output_is_bounded_and_terminated) {
  std::vector<char> buffer(1100, 'x');
  // A 60000-character text is cut to 1023 characters and a terminator, leaving byte 1024 of the
  // 1100-byte buffer untouched.
  tarnkel::writeText(buffer.data(), std::string(60000, 'A'));
  EXPECT_EQ(std::string(buffer.data()).size(), 1023u);
  EXPECT_EQ(buffer[1023], 0);
  EXPECT_EQ(buffer[1024], 'x') << "nothing past the 1024-byte buffer";
}

TEST(ApiFrame, pointer_check_message_names_parameter) {
  try {
    tarnkel::checkPointer(nullptr, "value");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid pointer for parameter <value>.");
  }
  int dummy = 0;
  EXPECT_NO_THROW(tarnkel::checkPointer(&dummy, "value"));
}
