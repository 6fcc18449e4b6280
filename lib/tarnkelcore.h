#pragma once

#include "textbuffer.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

class TarnKelDevice;

// Handle table: owns every opened object and hands out plain int handles,
// consecutive from FirstHandle and never reused within the process.
template <typename T, int FirstHandle> class ObjectManager {
public:
  static ObjectManager& getInstance() {
    static ObjectManager instance;
    return instance;
  }

  T& getObject(const int& handle) {
    auto it = objects.find(handle);
    if (it == objects.end()) throw std::invalid_argument("Invalid handle for object.");
    return it->second;
  }

  int addObject(T object) {
    const int handle = nextHandle;
    objects[handle] = std::move(object);
    ++nextHandle;
    return handle;
  }

  void removeObject(int handle) { objects.erase(handle); }

  // Registered objects in handle order.
  const std::map<int, T>& all() const { return objects; }

private:
  ObjectManager() = default;

  int nextHandle = FirstHandle;
  std::map<int, T> objects;
};

constexpr int FirstDeviceHandle = 1244467200;
using DeviceTable = ObjectManager<std::shared_ptr<TarnKelDevice>, FirstDeviceHandle>;

// Error store: turns caught exceptions into status codes and keeps each
// message until it is fetched, or until MaxMessages newer failures have been
// stored: a caller that never fetches must not make the store grow forever.
template <typename Code> class ExceptionBuffer {
public:
  static constexpr size_t MaxMessages = 4096;

  enum ErrorType : unsigned {
    InvalidArgument = 0x80000000u,
    OutOfRange = 0x40000000u,
    LogicError = 0x20000000u,
    RuntimeError = 0x10000000u,
    Exception = 0x00000000u,
  };

  static ExceptionBuffer& getInstance() {
    static ExceptionBuffer instance;
    return instance;
  }

  // The process uses getInstance(); separate stores exist for tests.
  explicit ExceptionBuffer(int firstSequence = 1) : sequence(firstSequence) {}

  Code addException(ErrorType type, const std::string& message) {
    // A zero running number would make an Exception-category failure read
    // as success after the 24-bit wrap, so that value is never used.
    if ((sequence & SequenceMask) == 0) advance();
    const Code code = static_cast<Code>((static_cast<unsigned>(sequence) & SequenceMask) | type);
    advance();
    messages[code] = message;
    order.push_back(code);
    // Codes already fetched stay in `order` until their turn; erasing them
    // again does nothing.
    while (order.size() > MaxMessages) {
      messages.erase(order.front());
      order.pop_front();
    }
    return code;
  }

  size_t storedCount() const { return messages.size(); }

  // Length of the message stored under code, 0 when there is none.
  int messageLength(Code code) const {
    auto it = messages.find(code);
    return it == messages.end() ? 0 : static_cast<int>(it->second.size());
  }

  // Copies the message's bytes (no terminator) and forgets it; false when
  // nothing is stored under code.
  bool takeMessage(Code code, char* buffer) {
    auto it = messages.find(code);
    if (it == messages.end()) return false;
    std::memcpy(buffer, it->second.data(), it->second.size());
    messages.erase(it);
    return true;
  }

private:
  static constexpr unsigned SequenceMask = 0x00FFFFFFu;

  void advance() {
    sequence = static_cast<int>((static_cast<unsigned>(sequence) + 1) & SequenceMask);
  }

  std::map<Code, std::string> messages;
  // Codes in the order they were stored, oldest first.
  std::deque<Code> order;
  int sequence;
};

using ErrorStore = ExceptionBuffer<int>;

namespace tarnkel {

// Throws the null-pointer message for parameter `name` when ptr is null.
void checkPointer(const void* ptr, const char* name);

// Runs body and turns an escaping exception into a stored message and its
// status code; 0 when body returns normally. Does not lock.
template <typename Body> int translateExceptions(Body&& body) noexcept {
  ErrorStore& store = ErrorStore::getInstance();
  try {
    body();
    return 0;
  } catch (const std::out_of_range& e) {
    return store.addException(ErrorStore::OutOfRange, e.what());
  } catch (const std::invalid_argument& e) {
    return store.addException(ErrorStore::InvalidArgument, e.what());
  } catch (const std::logic_error& e) {
    return store.addException(ErrorStore::LogicError, e.what());
  } catch (const std::runtime_error& e) {
    return store.addException(ErrorStore::RuntimeError, e.what());
  } catch (const std::exception& e) {
    return store.addException(ErrorStore::Exception, e.what());
  } catch (...) {
    // Nothing may unwind through a C entry point.
    return store.addException(ErrorStore::Exception, "Unknown error.");
  }
}

std::mutex& apiLock();

// The common shape of an exported function: the API lock for the whole call,
// then body with every exception turned into a status.
template <typename Body> int apiCall(Body&& body) noexcept {
  std::lock_guard<std::mutex> lock(apiLock());
  return translateExceptions(std::forward<Body>(body));
}

} // namespace tarnkel
