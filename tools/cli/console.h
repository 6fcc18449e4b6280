#pragma once

#include <atomic>
#include <iosfwd>

namespace kelcli {

// Exit statuses of every command.
enum ExitStatus { ExitDone = 0, ExitFailed = 1, ExitUsage = 2 };

// Where a command writes, and what it listens to.
struct Console {
  // Data.
  std::ostream& out;
  // Messages, the summary and the progress line.
  std::ostream& err;
  // stderr is a terminal: show a live progress line.
  bool progress = false;
  // Raised by Ctrl+C or SIGTERM; a capture then ends cleanly.
  std::atomic<bool>& stop;
};

} // namespace kelcli
