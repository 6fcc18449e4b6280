// The calibration side of the hand-over test: started by the DAQ window of
// test-daq-handover as its calibration program (same folder, "-daq-"
// replaced by "-cal-"). It starts the calibration window exactly as
// kel-cal-voru's main does and then works it through its own controls like
// a user: tick sensors A1 and B2, add a reference value, "Save and Exit".
//
// Exit codes: 0 saved and closed; 2 arguments missing; 3 deadline passed;
// 4 a step did not go as planned. Reasons go to stderr.

#include "modalscript.h"

#include "caldialog.h"
#include "calstartup.h"
#include "capture/capture.h"
#include "mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int DeadlineMs = 60000;
// Reference value given to both sensors.
constexpr double ReferenceValue = 25.0;

[[noreturn]] void fail(int code, const char* why) {
  std::fprintf(stderr, "test-cal-handover: %s\n", why);
  std::fflush(stderr);
  // Without unwinding: a modal box may be open, and nothing needs saving.
  std::_Exit(code);
}

template <typename T> T* child(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QLatin1String(name));
  if (!found) fail(4, name);
  return found;
}

// Runs once frames arrive: the user's part.
void calibrate(MainWindow& window) {
  for (const char* name : {"chkSensorA1", "chkSensorB2"}) {
    auto* box = child<QCheckBox>(&window, name);
    if (!box->isEnabled()) fail(4, "sensor not selectable");
    box->setChecked(true);
  }

  guitest::ModalScript script(DeadlineMs);
  script.on<CalDialog>([](CalDialog* d) {
    child<QDoubleSpinBox>(d, "spnValue")->setValue(ReferenceValue);
    child<QPushButton>(d, "btnAdd")->click();
  });
  script.on<CalDialog>([](CalDialog* d) { child<QPushButton>(d, "btnDone")->click(); });
  child<QPushButton>(&window, "btnInsertCalPoint")->click();
  if (!script.finished()) fail(4, "calibration dialog did not go as planned");

  const auto& columns = window.calibration().columns;
  if (columns[0].rows[0].points().size() != 1 || columns[1].rows[1].points().size() != 1)
    fail(4, "points missing");
  if (child<QAction>(&window, "actSaveCalibration")->isEnabled())
    fail(4, "started with a file, yet Save is enabled");

  // Closes the window once the file is written; the program then ends.
  child<QAction>(&window, "actSaveAndExit")->trigger();
  if (window.isVisible()) fail(4, "Save and Exit left the window open");
}

} // namespace

int main(int argc, char* argv[]) {
  calstartup::setApplicationIdentity();
  QApplication app(argc, argv);
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  AppStartup::applySavedTheme();

  const AppStartup::Arguments arguments = AppStartup::parseArguments(app.arguments().mid(1));
  if (arguments.bus.isEmpty() || arguments.address.isEmpty() || arguments.calibrationFile.isEmpty())
    fail(2, "expected use=bus/address and cfg=path");

  QTimer::singleShot(DeadlineMs, [] { fail(3, "deadline passed"); });
  MainWindow window(arguments.bus, arguments.address, arguments.calibrationFile);
  if (window.startAborted()) fail(4, "device selection shown");
  window.show();

  // The points pair the value with the average of the newest frames.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (window.captureEngine()->getFrameCounter() < 16) return;
    poll.stop();
    calibrate(window);
  });
  poll.start(20);
  return app.exec();
}
