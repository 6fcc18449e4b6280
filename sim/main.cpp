// kel-sim: the simulated device on a TCP port.
#include "sim/commandline.h"
#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <pthread.h>

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const kelsim::CommandLine commandLine = kelsim::parseCommandLine(args);
  if (commandLine.action == kelsim::CommandLine::Action::Help) {
    std::fputs(kelsim::usageText().c_str(), stdout);
    return 0;
  }
  if (commandLine.action == kelsim::CommandLine::Action::Fail) {
    std::fprintf(stderr, "kel-sim: %s\n\n%s", commandLine.error.c_str(),
                 kelsim::usageText().c_str());
    return 2;
  }

  // Block the stop signals before the server thread exists, so that it
  // inherits the mask and only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const kelsim::SimOptions& options = commandLine.options;
  std::unique_ptr<kelsim::SimServer> server;
  try {
    auto model = std::make_shared<kelsim::DeviceModel>(options.device);
    server = std::make_unique<kelsim::SimServer>(model, options.server);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kel-sim: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", kelsim::startupLine(server->endpoint(), options).c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server->stop();
  return 0;
}
