#include "terminationrequest.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only write to a descriptor; the GUI thread reads the other end.
int wakeFds[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  // Nothing can be done about a full pipe inside a handler; a request is pending anyway.
  [[maybe_unused]] const ssize_t written = ::write(wakeFds[0], &byte, 1);
}

} // namespace

TerminationRequest::TerminationRequest(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, wakeFds) != 0) return;
  notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &TerminationRequest::onReadable);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}

TerminationRequest::~TerminationRequest() {
  std::signal(SIGTERM, SIG_DFL);
  for (int& fd : wakeFds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void TerminationRequest::onReadable() {
  char byte = 0;
  if (::read(wakeFds[1], &byte, 1) == 1) emit requested();
}
