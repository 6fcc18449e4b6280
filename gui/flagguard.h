#pragma once

// Sets a flag for the lifetime of the guard. The windows' timer ticks use
// it so that a tick starting inside the event loop of a box opened by an
// earlier tick returns at once: one box at a time.
class FlagGuard {
public:
  explicit FlagGuard(bool& flag) : flag(flag) { flag = true; }
  ~FlagGuard() { flag = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

private:
  bool& flag;
};
