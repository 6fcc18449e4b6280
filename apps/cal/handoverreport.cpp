/*
 * Ties the window to the two hand-over outputs: each calibrationSaved signal writes CalHandover's
 * saved line to standard output, and each termination request tries to close the window, writing
 * the refusal line when close() returns false.
 */
#include "handoverreport.h"

#include "calhandover.h"
#include "flagguard.h"
#include "mainwindow.h"
#include "terminationrequest.h"

#include <cstdio>
#include <memory>

namespace {

void report(const QByteArray& line) {
  std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
  // Flushed at once, so the reading program gets each line when it happens rather than when the
  // buffer fills.
  std::fflush(stdout);
}

} // namespace

void connectHandover(MainWindow& window, TerminationRequest& request) {
  QObject::connect(&window, &MainWindow::calibrationSaved, &window,
                   [](const QString& path) { report(CalHandover::savedLine(path)); });
  // A second request while the first one's question is open asks nothing more.
  auto asking = std::make_shared<bool>(false);
  QObject::connect(&request, &TerminationRequest::requested, &window, [&window, asking] {
    if (*asking) return;
    FlagGuard guard(*asking);
    if (!window.close()) report(CalHandover::closeRefusedLine());
  });
}
