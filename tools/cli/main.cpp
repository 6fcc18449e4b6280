// kel-cli: list, inspect, stream and diagnose devices from the command line.
#include "cli.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>

namespace {

std::atomic<bool> stopRequested{false};

// The first Ctrl+C or SIGTERM ends a capture cleanly; a second one ends the
// program at once.
void onStopSignal(int signal) {
  stopRequested = true;
  std::signal(signal, SIG_DFL);
}

} // namespace

int main(int argc, char** argv) {
  static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
  // A closed pipe shows as a write error, so the device is still stopped.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  kelcli::Console console{std::cout, std::cerr, isatty(STDERR_FILENO) == 1, stopRequested};
  const int status = kelcli::run(std::vector<std::string>(argv + 1, argv + argc), console);
  std::cout.flush();
  return status;
}
