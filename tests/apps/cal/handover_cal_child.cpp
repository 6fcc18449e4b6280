// The calibration side of the hand-over test: started by the DAQ window of
// test-daq-handover as its calibration program (same folder, "-daq-"
// replaced by "-cal-"). It starts the calibration window exactly as
// kel-cal-voru's main does and then works it through its own controls like
// a user: tick sensors A1 and B2, add a reference value, then, by the
// scenario in KEL_HANDOVER_SCENARIO:
//   (empty)   "Save and Exit" into the file it was given;
//   save-as   started without a file: "Save and Exit" asks for one, and the
//             user names KEL_HANDOVER_FILE;
//   unsaved   keeps the points unsaved and writes KEL_HANDOVER_FILE as a
//             sign that it is ready; asked to close, the user keeps the
//             window the first time and leaves it the second time.
//
// Exit codes: 0 done as planned; 2 arguments missing; 3 deadline passed;
// 4 a step did not go as planned. Reasons go to stderr.

#include "modalscript.h"

#include "caldialog.h"
#include "calstartup.h"
#include "capture/capture.h"
#include "handoverreport.h"
#include "mainwindow.h"
#include "terminationrequest.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMessageBox>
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

QByteArray scenario() { return qgetenv("KEL_HANDOVER_SCENARIO"); }

int closeQuestions = 0;

// The points stay unsaved. Asked to close, the user says No the first time
// (the window stays) and Yes the second time.
void waitForTheCloseRequests(MainWindow& window) {
  auto* answers = new guitest::ModalScript([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) fail(4, "unexpected window");
    // A loaded machine may miss a reply deadline: retry, as a user would.
    if (box->text().startsWith(QStringLiteral("Error: "))) {
      box->button(QMessageBox::Yes)->click();
      return true;
    }
    if (box->text() != QStringLiteral("There is unsaved data, exit without saving ?"))
      fail(4, "unexpected window");
    ++closeQuestions;
    box->button(closeQuestions == 1 ? QMessageBox::No : QMessageBox::Yes)->click();
    return true;
  });
  answers->setParent(&window);
  if (!window.calibration().modified) fail(4, "points saved");
  QFile ready(qEnvironmentVariable("KEL_HANDOVER_FILE"));
  if (!ready.open(QIODevice::WriteOnly)) fail(4, "cannot write the ready file");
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
  if (child<QAction>(&window, "actSaveCalibration")->isEnabled() != (scenario() == "save-as"))
    fail(4, "Save is enabled although a file was given, or the other way round");

  if (scenario() == "unsaved") {
    waitForTheCloseRequests(window);
    return;
  }
  // Closes the window once the file is written; the program then ends.
  guitest::ModalScript fileDialog(DeadlineMs);
  if (scenario() == "save-as") fileDialog.chooseFile(qEnvironmentVariable("KEL_HANDOVER_FILE"));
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
  const bool withFile = scenario() != "save-as";
  if (arguments.bus.isEmpty() || arguments.address.isEmpty() ||
      arguments.calibrationFile.isEmpty() == withFile)
    fail(2, "expected use=bus/address and, except for save-as, cfg=path");

  QTimer::singleShot(DeadlineMs, [] { fail(3, "deadline passed"); });
  TerminationRequest termination;
  MainWindow window(arguments.bus, arguments.address, arguments.calibrationFile);
  if (window.startAborted()) fail(4, "device selection shown");
  connectHandover(window, termination);
  window.show();

  // The points pair the value with the average of the newest frames.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (window.captureEngine()->getFrameCounter() < 16) return;
    poll.stop();
    calibrate(window);
  });
  poll.start(20);
  const int status = app.exec();
  if (scenario() == "unsaved" && closeQuestions != 2) fail(4, "expected two close questions");
  return status;
}
