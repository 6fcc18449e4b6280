// The calibration window offscreen, streaming from the device simulator on
// a loopback port. Boxes and file dialogs are answered by a ModalScript.

#include "modalscript.h"

#include "caldialog.h"
#include "capture/capture.h"
#include "mainwindow.h"
#include "seldialog.h"
#include "sensorwidget.h"
#include "unitvalidator.h"

#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using guitest::ModalScript;
using TarnKel::FrameCalibrator;

namespace {

constexpr int StreamTimeoutMs = 10000;

// Searches all descendants of parent by objectName, not only direct children. A missing name ends
// the whole run with qFatal, so a renamed widget fails at once and never yields a null pointer.
template <typename T> T* child(QObject* parent, const QString& name) {
  T* found = parent->findChild<T*>(name);
  if (!found) qFatal("no child %s", qPrintable(name));
  return found;
}

// Column becomes a letter counted from 'A' and row becomes a one-based number. For example, column
// 2 and row 4 give "C5".
QString sensorName(int column, int row) {
  return QStringLiteral("%1%2").arg(QChar('A' + column)).arg(row + 1);
}
// The box for column 2, row 4 is named "chkSensorC5".
QCheckBox* selectionBox(MainWindow& w, int column, int row) {
  return child<QCheckBox>(&w, QStringLiteral("chkSensor") + sensorName(column, row));
}
// There is one sensitivity spinner per column, named by its letter, so column 0 is
// "spnSensitivityA".
QSpinBox* spinner(MainWindow& w, int column) {
  return child<QSpinBox>(&w, QStringLiteral("spnSensitivity") + QChar('A' + column));
}
// There is one reset button per column. Clicking it asks "Reset?" before clearing that column's
// points.
QPushButton* resetButton(MainWindow& w, int column) {
  return child<QPushButton>(&w, QStringLiteral("btnReset") + QChar('A' + column));
}
// There is one widget per column. Its values(row) give the raw reading, the points and the unit
// shown for that row.
SensorWidget* sensorWidget(MainWindow& w, int column) {
  return child<SensorWidget>(&w, QStringLiteral("sensorWidget") + QChar('A' + column));
}
// Actions are looked up by objectName, for example "actSetMode".
QAction* action(MainWindow& w, const char* name) { return child<QAction>(&w, QLatin1String(name)); }
// Reads the stored points of one sensor from the window's calibration model rather than from its
// widget. The tests compare both to see that the widget follows the model.
size_t pointCount(const MainWindow& w, int column, int row) {
  return w.calibration().columns[column].rows[row].points().size();
}

// Steps for the calibration dialog: enter a value and press Add, or Done.
std::function<void(CalDialog*)> enter(double value) {
  // The value is captured by copy, so each queued step keeps its own number. The spin box is set
  // before Add is pressed, so Add takes that value.
  return [value](CalDialog* d) {
    child<QDoubleSpinBox>(d, QStringLiteral("spnValue"))->setValue(value);
    child<QPushButton>(d, QStringLiteral("btnAdd"))->click();
  };
}
// This is the last step of every dialog script. addValues always queues it after the value steps.
std::function<void(CalDialog*)> done() {
  return [](CalDialog* d) { child<QPushButton>(d, QStringLiteral("btnDone"))->click(); };
}

// Loads into a fresh calibrator and returns it by value, so a test can compare fields of the saved
// file directly.
FrameCalibrator readFile(const QString& path) {
  FrameCalibrator calibrator;
  calibrator.load(path.toStdString());
  return calibrator;
}

// The exact text of the refusal box, compared verbatim. Any change to the window's wording must be
// copied here.
const QString LinearityMessage = QStringLiteral(
    "Adding this point to the sensors calibration list would break the graphs linearity, please "
    "try again.");
// The refusal text for a first point too close to 0, checked by firstPointNearZero.
const QString NearZeroMessage = QStringLiteral(
    "Adding a value that close to 0 as the first calibration point would break visualization, "
    "please add larger or smaller value first.");

} // namespace

// init gives each test function, and each data row, a new simulator and temporary folder. cleanup
// drops both again. Windows are local unique_ptrs, so they are destroyed at the end of the test
// function, before cleanup runs.
class CalWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<kelsim::SimServer> sim;
  // Destroying the QTemporaryDir removes the folder and every file the test wrote into it.
  std::unique_ptr<QTemporaryDir> dir;

  // Names a file inside this test's temporary folder.
  QString path(const QString& name) const { return dir->filePath(name); }

  // Uses the "net" bus and the simulator's endpoint, so no selection dialog is needed. An empty
  // calibrationFile means the window starts without a file. The window is shown so that close()
  // and isVisible() behave as for a user.
  std::unique_ptr<MainWindow> openWindow(const QString& calibrationFile = QString()) {
    auto window = std::make_unique<MainWindow>(
        QStringLiteral("net"), QString::fromStdString(sim->endpoint()), calibrationFile);
    window->show();
    return window;
  }

  // The device runs and frames reach the window.
  bool streaming(MainWindow& w) {
    // Polls every 10 ms, for at most StreamTimeoutMs. Both conditions are required: the simulator
    // must report Running and the capture engine must have counted at least one frame.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < StreamTimeoutMs) {
      if (sim->model().state().run == kelsim::RunState::Running &&
          w.captureEngine()->getFrameCounter() > 0)
        return true;
      QTest::qWait(10);
    }
    return false;
  }

  // The averaging window holds only frames that arrived from now on.
  bool freshReadings(MainWindow& w) {
    // Waits until the frame counter is at least 8 past its current value. For example, a start of
    // 120 returns true once the counter reaches 128, or false after the timeout.
    const uint32_t start = w.captureEngine()->getFrameCounter();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < StreamTimeoutMs) {
      if (w.captureEngine()->getFrameCounter() >= start + 8) return true;
      QTest::qWait(10);
    }
    return false;
  }

  // Selects exactly the given sensors.
  void select(MainWindow& w, const QVector<QPair<int, int>>& sensors) {
    // Walks the whole 8 by 8 grid. Listed pairs are checked and every other box is unchecked, so
    // the selection is exactly the list. Pairs are (column, row).
    for (int c = 0; c < 8; ++c)
      for (int r = 0; r < 8; ++r)
        selectionBox(w, c, r)->setChecked(sensors.contains({c, r}));
  }

  // Opens the calibration dialog, adds each value in turn (answering a
  // refusal with OK) and closes it with Done. When a selected sensor has
  // points already, `keep` answers the question whether to reset them.
  // Returns the windows seen.
  QVector<ModalScript::Seen> addValues(MainWindow& w, const QVector<double>& values,
                                       const QVector<bool>& refused,
                                       QMessageBox::StandardButton keep = QMessageBox::NoButton) {
    // Steps are queued in the order the windows appear: the optional reset question, then a dialog
    // step per value plus an OK for its refusal box, then Done. For values {10}, refused {true}
    // and keep No, the script holds No, enter 10, OK and Done. That gives the four seen windows
    // checked in oneNonMonotonicSensorRefusesThePointForAll.
    ModalScript script;
    if (keep != QMessageBox::NoButton) script.answer(keep);
    for (int i = 0; i < values.size(); ++i) {
      script.on<CalDialog>(enter(values[i]));
      // QVector::value returns false past the end, so a refused list shorter than values treats
      // the missing entries as accepted.
      if (refused.value(i)) script.answer(QMessageBox::Ok);
    }
    script.on<CalDialog>(done());
    // finished() is checked right after the click, so the whole script is expected to be used up
    // while the click runs.
    child<QPushButton>(&w, QStringLiteral("btnInsertCalPoint"))->click();
    // This only warns. Callers detect a wrong sequence through the returned list or the point
    // counts.
    if (!script.finished()) qWarning("calibration dialog script did not finish");
    return script.seen();
  }

  // Prepares a calibration file on disk before a window opens it. The caller's fill sets only the
  // fields that the test checks.
  void writeFile(const QString& file, const std::function<void(FrameCalibrator&)>& fill) {
    FrameCalibrator calibrator;
    fill(calibrator);
    calibrator.save(file.toStdString());
  }

private slots:
  // With native dialogs off, the file dialogs are Qt widgets, which the ModalScript can answer
  // when running offscreen.
  void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

  void init() {
    // A new simulator per test keeps connection counts and wiper states from leaking between
    // tests.
    sim = std::make_unique<kelsim::SimServer>();
    // Every reading changes from one frame to the next, so that two points
    // taken a few frames apart never share a raw reading.
    sim->model().setPatternMode(true);
    // A new folder per test means that the file listing in saveAsAppendsTheExtension sees only
    // that row's file.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
  }

  void cleanup() {
    // Runs after the test's window is gone, so the simulator outlives every connection made to it.
    sim.reset();
    dir.reset();
  }

  void streamsWithTheDiagonalSelectable() {
    auto w = openWindow();
    QVERIFY(streaming(*w));
    // One window opens exactly one connection to the simulator.
    QCOMPARE(sim->connectionCount(), 1);
    QCOMPARE(w->windowTitle(), QStringLiteral("Tarn KEL CAL lite 2.0"));
    QVERIFY(w->minimumSize() == QSize(800, 500));

    // The bars follow the device.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          // Adds the raw readings of all 64 sensors. The sum turns positive once any reading has
          // reached the widgets, and QTRY re-evaluates the lambda until then or until the timeout.
          double sum = 0;
          for (int c = 0; c < 8; ++c)
            for (int r = 0; r < 8; ++r)
              sum += sensorWidget(*w, c)->values(r).raw;
          return sum > 0;
        }(),
        StreamTimeoutMs);

    // Only the diagonal takes part by default; each widget shows its one sensor.
    for (int c = 0; c < 8; ++c) {
      // Only boxes with column equal to row are enabled in the default mode. Each column widget
      // then shows just the row matching its column.
      for (int r = 0; r < 8; ++r)
        QCOMPARE(selectionBox(*w, c, r)->isEnabled(), c == r);
      QCOMPARE(sensorWidget(*w, c)->shownRows(), std::vector<int>{c});
    }
    // The insert button follows the selection: it is enabled only while at least one sensor is
    // checked.
    auto* insert = child<QPushButton>(w.get(), QStringLiteral("btnInsertCalPoint"));
    QVERIFY(!insert->isEnabled());
    selectionBox(*w, 4, 4)->setChecked(true);
    QVERIFY(insert->isEnabled());
    selectionBox(*w, 4, 4)->setChecked(false);
    QVERIFY(!insert->isEnabled());

    // Nothing to save yet: the window closes without asking.
    ModalScript script;
    // close() returns true because nothing was modified. The empty seen list confirms that no box
    // appeared.
    QVERIFY(w->close());
    QVERIFY(script.seen().isEmpty());
    // The connection drops asynchronously after closing, so the count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(), 0, StreamTimeoutMs);
  }

  // With an empty bus and address the window asks for a device through SelDialog. Rejecting it
  // aborts the start inside the constructor: there is no capture engine and no connection was ever
  // accepted.
  void cancelledDeviceSelectionAbortsTheStart() {
    ModalScript script;
    script.on<SelDialog>([](SelDialog* d) { d->reject(); });
    MainWindow w{QString(), QString(), QString()};
    QVERIFY(script.finished());
    QVERIFY(w.startAborted());
    QVERIFY(!w.captureEngine());
    QCOMPARE(sim->connectionsAccepted(), uint64_t(0));
  }

  void sensitivityGoesToTheDevice() {
    auto w = openWindow();
    QVERIFY(streaming(*w));
    spinner(*w, 2)->setValue(40);
    // The device's wiper sits at 63 - sensitivity.
    QTRY_COMPARE_WITH_TIMEOUT(sim->model().state().wipers[2], 23, StreamTimeoutMs);
    // The value is also stored in the calibration, and the change marks the calibration as
    // modified.
    QCOMPARE(w->calibration().columns[2].sensitivity, 40);
    QVERIFY(w->calibration().modified);
  }

  void oneNonMonotonicSensorRefusesThePointForAll() {
    auto w = openWindow();
    QVERIFY(streaming(*w));
    select(*w, {{0, 0}});
    addValues(*w, {10.0}, {false});
    // A1 now holds the point 10.
    QCOMPARE(pointCount(*w, 0, 0), size_t(1));

    // Repeating 10 breaks sensor A1's curve; B2 would have been fine alone.
    select(*w, {{0, 0}, {1, 1}});
    // The seen windows are: the reset question (answered No), the dialog entering 10, the error
    // box (answered OK), and the dialog again for Done. Because A1 refuses the point, B2 gets none
    // either, even though B2 alone would accept it.
    const auto seen = addValues(*w, {10.0}, {true}, QMessageBox::No);
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen[0].text, QStringLiteral("At least one sensors already contains calibration "
                                          "data, reset before continue?"));
    QCOMPARE(seen[2].title, QStringLiteral("Error"));
    QCOMPARE(seen[2].text, LinearityMessage);
    QCOMPARE(pointCount(*w, 0, 0), size_t(1));
    QCOMPARE(pointCount(*w, 1, 1), size_t(0));

    // A value that continues A1's curve goes to both.
    QVERIFY(freshReadings(*w));
    addValues(*w, {20.0}, {false}, QMessageBox::No);
    QCOMPARE(pointCount(*w, 0, 0), size_t(2));
    QCOMPARE(pointCount(*w, 1, 1), size_t(1));
    // Column 1's widget shows B2's single point, so the widget follows the model.
    QCOMPARE(sensorWidget(*w, 1)->values(1).points.size(), size_t(1));

    // Answering Yes starts the selected sensors' curves afresh.
    select(*w, {{0, 0}});
    // Yes clears only the selected sensor, A1, before the point 30 is added. B2 keeps its earlier
    // point.
    addValues(*w, {30.0}, {false}, QMessageBox::Yes);
    QCOMPARE(pointCount(*w, 0, 0), size_t(1));
    // The entered value is stored as the point's y, a float.
    QCOMPARE(w->calibration().columns[0].rows[0].points()[0].y, 30.0f);
    QCOMPARE(pointCount(*w, 1, 1), size_t(1));
  }

  void firstPointNearZero_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("refused");
    // Of these rows only exactly 0 is refused; ±0.01 are accepted as first points.
    QTest::newRow("0") << 0.0 << true;
    QTest::newRow("0.01") << 0.01 << false;
    QTest::newRow("-0.01") << -0.01 << false;
  }
  void firstPointNearZero() {
    QFETCH(double, value);
    QFETCH(bool, refused);
    auto w = openWindow();
    QVERIFY(streaming(*w));
    select(*w, {{3, 3}});
    // D4 has no points, so no reset question comes first. In a refused row, seen[0] is the dialog
    // and seen[1] the error box.
    const auto seen = addValues(*w, {value}, {refused});
    QCOMPARE(pointCount(*w, 3, 3), size_t(refused ? 0 : 1));
    // A refused first point leaves the calibration unmodified.
    QCOMPARE(w->calibration().modified, !refused);
    // value(1) yields an empty Seen when there are fewer entries, so a missing box fails the
    // comparison instead of indexing out of range.
    if (refused) QCOMPARE(seen.value(1).text, NearZeroMessage);
  }

  void calibratedColumnFreezesItsSensitivityUntilReset() {
    auto w = openWindow();
    QVERIFY(streaming(*w));
    select(*w, {{2, 2}});
    addValues(*w, {5.0}, {false});
    // Once a sensor of column 2 holds a point, that column's spinner is disabled. Column 3 has no
    // points and stays enabled.
    QVERIFY(!spinner(*w, 2)->isEnabled());
    QVERIFY(spinner(*w, 3)->isEnabled());

    {
      // Each block has its own ModalScript, so the No and the Yes answers cannot mix.
      ModalScript script;
      script.answer(QMessageBox::No);
      resetButton(*w, 2)->click();
      QVERIFY(script.finished());
      QCOMPARE(script.seen()[0].title, QStringLiteral("Question"));
      QCOMPARE(script.seen()[0].text, QStringLiteral("Reset?"));
    }
    QCOMPARE(pointCount(*w, 2, 2), size_t(1));
    QVERIFY(!spinner(*w, 2)->isEnabled());

    {
      ModalScript script;
      script.answer(QMessageBox::Yes);
      resetButton(*w, 2)->click();
      QVERIFY(script.finished());
    }
    // Yes clears the column's points, re-enables its spinner and empties its widget's points.
    QCOMPARE(pointCount(*w, 2, 2), size_t(0));
    QVERIFY(spinner(*w, 2)->isEnabled());
    QVERIFY(sensorWidget(*w, 2)->values(2).points.empty());
  }

  void resetAllAsksFirst() {
    auto w = openWindow();
    QVERIFY(streaming(*w));
    select(*w, {{0, 0}, {5, 5}});
    addValues(*w, {7.0}, {false});
    auto* resetAll = child<QPushButton>(w.get(), QStringLiteral("btnResetAll"));

    // No comes first, so the points still exist when Yes is tried. After No both sensors keep 1
    // point; after Yes both have 0 and column 5's spinner is enabled again.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
      ModalScript script;
      script.answer(answer);
      resetAll->click();
      QVERIFY(script.finished());
      QCOMPARE(script.seen()[0].text, QStringLiteral("Reset all?"));
      const size_t expected = answer == QMessageBox::Yes ? 0 : 1;
      QCOMPARE(pointCount(*w, 0, 0), expected);
      QCOMPARE(pointCount(*w, 5, 5), expected);
      QCOMPARE(spinner(*w, 5)->isEnabled(), answer == QMessageBox::Yes);
    }
  }

  void modeDialogOkMarksUnsavedAndRefreshesTheSelection() {
    auto w = openWindow();
    QVERIFY(streaming(*w));
    QVERIFY(!w->calibration().modified);
    {
      ModalScript script;
      // Accepting the mode dialog unchanged still marks the calibration as modified.
      script.on<QDialog>([](QDialog* d) { d->accept(); });
      action(*w, "actSetMode")->trigger();
      QVERIFY(script.finished());
    }
    QVERIFY(w->calibration().modified);

    {
      ModalScript script;
      script.on<QDialog>([](QDialog* d) {
        // All-sensors mode enables off-diagonal boxes such as D6, and each column widget shows all
        // 8 rows.
        child<QRadioButton>(d, QStringLiteral("rdoAllSensors"))->click();
        d->accept();
      });
      action(*w, "actSetMode")->trigger();
      QVERIFY(script.finished());
    }
    QVERIFY(selectionBox(*w, 3, 5)->isEnabled());
    QCOMPARE(sensorWidget(*w, 3)->shownRows().size(), size_t(8));
    selectionBox(*w, 3, 5)->setChecked(true);

    // Back to the diagonal: the off-diagonal choice is dropped, and with it
    // the only selected sensor.
    {
      ModalScript script;
      script.on<QDialog>([](QDialog* d) {
        child<QRadioButton>(d, QStringLiteral("rdoDiagonalLine"))->click();
        d->accept();
      });
      action(*w, "actSetMode")->trigger();
      QVERIFY(script.finished());
    }
    // Going back to the diagonal disables D6 and unchecks it. D6 was the only checked box, so the
    // insert button turns off.
    QVERIFY(!selectionBox(*w, 3, 5)->isEnabled());
    QVERIFY(!selectionBox(*w, 3, 5)->isChecked());
    QVERIFY(!child<QPushButton>(w.get(), QStringLiteral("btnInsertCalPoint"))->isEnabled());
  }

  void saveAsAppendsTheExtension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // The extension is added unless the name already ends in lowercase ".kelcal3". The capitals
    // row shows that the match is case-sensitive: "cal.KELCAL3" becomes "cal.KELCAL3.kelcal3".
    QTest::newRow("no extension") << "cal"
                                  << "cal.kelcal3";
    QTest::newRow("extension") << "cal.kelcal3"
                               << "cal.kelcal3";
    QTest::newRow("extension in capitals") << "cal.KELCAL3"
                                           << "cal.KELCAL3.kelcal3";
  }
  void saveAsAppendsTheExtension() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    auto w = openWindow();
    QVERIFY(streaming(*w));
    // The change gives the window unsaved data, and its value 12 is then checked in the written
    // file.
    spinner(*w, 6)->setValue(12);

    ModalScript script;
    // The script answers the file dialog with the name as typed.
    script.chooseFile(path(typed));
    action(*w, "actSaveCalibrationAs")->trigger();
    QVERIFY(script.finished());

    QCOMPARE(w->calibrationFile(), path(written));
    // Only the extended name exists in the folder, so nothing was written under the typed name as
    // well.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{written});
    QCOMPARE(readFile(path(written)).columns[6].sensitivity, 12);
    // A successful save clears the modified flag.
    QVERIFY(!w->calibration().modified);
  }

  void saveAsAsksBeforeOverwritingTheExtendedName() {
    const QString existing = path(QStringLiteral("cal.kelcal3"));
    // A file already exists under the name that "cal" will be extended to.
    writeFile(existing, [](FrameCalibrator& c) { c.unit = "old"; });
    auto w = openWindow();
    QVERIFY(streaming(*w));
    spinner(*w, 1)->setValue(9);

    ModalScript script;
    // Typing "cal" is extended to the existing cal.kelcal3, so the overwrite question appears. No
    // leaves the old file untouched and the data still unsaved.
    script.chooseFile(path(QStringLiteral("cal"))).answer(QMessageBox::No);
    action(*w, "actSaveCalibrationAs")->trigger();
    QVERIFY(script.finished());
    QCOMPARE(script.seen().last().text, QStringLiteral("File exists, overwrite ?"));
    QCOMPARE(readFile(existing).unit, std::string("old"));
    QVERIFY(w->calibration().modified);
  }

  void startedWithFileLoadsItAndWritesItBackOnSaveAndExit() {
    const QString file = path(QStringLiteral("given.kelcal3"));
    writeFile(file, [](FrameCalibrator& c) {
      c.columns[3].sensitivity = 20;
      c.unit = "kPa";
      c.enableMode = FrameCalibrator::EnableMode::AllSensors;
      // The point with x 0.25 and y 4 in A1 makes column 0 count as calibrated after loading.
      c.columns[0].rows[0].addPoint({0.25f, 4.0f});
    });

    // The script exists before the window, so any box shown while the window loads the file would
    // be recorded.
    ModalScript script;
    auto w = openWindow(file);
    QVERIFY(streaming(*w));
    QVERIFY(script.seen().isEmpty());
    // With a file given at start, the load, save and save-as actions are disabled and only Save
    // and Exit remains.
    QVERIFY(!action(*w, "actLoadCalibration")->isEnabled());
    QVERIFY(!action(*w, "actSaveCalibration")->isEnabled());
    QVERIFY(!action(*w, "actSaveCalibrationAs")->isEnabled());
    QVERIFY(action(*w, "actSaveAndExit")->isEnabled());

    QCOMPARE(spinner(*w, 3)->value(), 20);
    // The file's sensitivity of 20 reaches the device as the wiper value 63 - 20 = 43.
    QTRY_COMPARE_WITH_TIMEOUT(sim->model().state().wipers[3], 43, StreamTimeoutMs);
    QCOMPARE(child<QLineEdit>(w.get(), QStringLiteral("txtUnit"))->text(), QStringLiteral("kPa"));
    QCOMPARE(sensorWidget(*w, 0)->values(0).points.size(), size_t(1));
    QCOMPARE(sensorWidget(*w, 0)->values(0).unit, QStringLiteral("kPa"));
    // A1 holds a point, so column 0's spinner is locked. F2 is enabled because the file's mode is
    // AllSensors.
    QVERIFY(!spinner(*w, 0)->isEnabled());
    QVERIFY(selectionBox(*w, 5, 1)->isEnabled());
    // Loading the given file leaves the calibration unmodified.
    QVERIFY(!w->calibration().modified);

    select(*w, {{5, 1}});
    addValues(*w, {8.0}, {false});
    // No file step is queued, so Save and Exit writes back to the given file without a dialog,
    // then hides the window and closes the connection.
    action(*w, "actSaveAndExit")->trigger();
    QVERIFY(!w->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(), 0, StreamTimeoutMs);

    // The saved file keeps the loaded A1 point and adds the new F2 point with y 8.
    const FrameCalibrator saved = readFile(file);
    QCOMPARE(saved.columns[0].rows[0].points().size(), size_t(1));
    QCOMPARE(saved.columns[5].rows[1].points().size(), size_t(1));
    QCOMPARE(saved.columns[5].rows[1].points()[0].y, 8.0f);
    QCOMPARE(saved.columns[3].sensitivity, 20);
    QCOMPARE(saved.unit, std::string("kPa"));
  }

  void failedLoadKeepsTheCalibration() {
    const QString broken = path(QStringLiteral("broken.kelcal3"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The loader rejects this content with the text "Invalid mode.", as checked below.
    file.write(
        "<calibration unit=\"N\" enableMode=\"7\"><customSelected/><columns/></calibration>");
    file.close();

    auto w = openWindow();
    QVERIFY(streaming(*w));
    select(*w, {{1, 1}});
    addValues(*w, {3.0}, {false});

    {
      // With unsaved data the load first asks. No stops before the file dialog, so only one box is
      // seen.
      ModalScript script;
      script.answer(QMessageBox::No);
      action(*w, "actLoadCalibration")->trigger();
      QVERIFY(script.finished());
      QCOMPARE(script.seen().size(), 1);
      QCOMPARE(script.seen()[0].text, QStringLiteral("Unsaved data exists, really load ?"));
    }
    {
      ModalScript script;
      // Yes, then the broken file, then OK on the error box.
      script.answer(QMessageBox::Yes).chooseFile(broken).answer(QMessageBox::Ok);
      action(*w, "actLoadCalibration")->trigger();
      QVERIFY(script.finished());
      QCOMPARE(script.seen().last().title, QStringLiteral("Failed to load configuration"));
      QCOMPARE(script.seen().last().text, QStringLiteral("Invalid mode."));
    }
    // The failed load leaves the existing point, its display and the modified flag as they were.
    QCOMPARE(pointCount(*w, 1, 1), size_t(1));
    QCOMPARE(sensorWidget(*w, 1)->values(1).points.size(), size_t(1));
    QVERIFY(w->calibration().modified);
  }

  void saveAndExitStaysOpenWhenTheFileCannotBeWritten() {
    // The folder does not exist, so the file can be neither loaded nor written.
    const QString file = path(QStringLiteral("missing/dir/cal.kelcal3"));
    ModalScript script;
    script.answer(QMessageBox::Ok); // the file cannot be loaded either
    auto w = openWindow(file);
    QVERIFY(streaming(*w));
    QVERIFY(script.finished());
    QCOMPARE(script.seen()[0].title, QStringLiteral("Failed to load configuration"));

    spinner(*w, 0)->setValue(10);
    // The same script is reused: the new answer is appended and finished() is checked again.
    script.answer(QMessageBox::Ok);
    action(*w, "actSaveAndExit")->trigger();
    QVERIFY(script.finished());
    // The failed write keeps the window open, the data unsaved and the device connected.
    QCOMPARE(script.seen().last().title, QStringLiteral("Failed to save configuration"));
    QVERIFY(w->isVisible());
    QVERIFY(w->calibration().modified);
    QCOMPARE(sim->connectionCount(), 1);
  }

  void cancelledSaveAndExitAsksBeforeDiscarding() {
    auto w = openWindow();
    QVERIFY(streaming(*w));
    spinner(*w, 0)->setValue(10);

    ModalScript script;
    // An empty file name cancels the file dialog. The window then asks whether to exit without
    // saving, and No keeps it open.
    script.chooseFile(QString()).answer(QMessageBox::No);
    action(*w, "actSaveAndExit")->trigger();
    QVERIFY(script.finished());
    QCOMPARE(script.seen().last().text,
             QStringLiteral("There is unsaved data, exit without saving ?"));
    QVERIFY(w->isVisible());
    QCOMPARE(sim->connectionCount(), 1);
  }

  void closeWithUnsavedDataAsks() {
    auto w = openWindow();
    QVERIFY(streaming(*w));
    spinner(*w, 4)->setValue(30);

    {
      ModalScript script;
      script.answer(QMessageBox::No);
      // Answering No makes close() return false and leaves the window shown.
      QVERIFY(!w->close());
      QVERIFY(script.finished());
      QCOMPARE(script.seen()[0].title, QStringLiteral("Question"));
    }
    QVERIFY(w->isVisible());
    // The capture keeps streaming.
    const uint32_t frames = w->captureEngine()->getFrameCounter();
    QTRY_VERIFY_WITH_TIMEOUT(w->captureEngine()->getFrameCounter() > frames, StreamTimeoutMs);
    // The device itself is still running as well.
    QCOMPARE(sim->model().state().run, kelsim::RunState::Running);

    {
      ModalScript script;
      script.answer(QMessageBox::Yes);
      // Yes discards the unsaved change and the window closes.
      QVERIFY(w->close());
      QVERIFY(script.finished());
    }
    QVERIFY(!w->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(), 0, StreamTimeoutMs);
  }

  void unitFieldKeepsTheLogIntact() {
    auto w = openWindow();
    QVERIFY(streaming(*w));
    auto* unit = child<QLineEdit>(w.get(), QStringLiteral("txtUnit"));
    // The ';' is rejected as it is typed, leaving "Nm", and the status bar shows the validator's
    // hint.
    QTest::keyClicks(unit, QStringLiteral("N;m"));
    QCOMPARE(unit->text(), QStringLiteral("Nm"));
    QCOMPARE(w->statusBar()->currentMessage(), UnitValidator::hint());
    QApplication::clipboard()->setText(QStringLiteral("x\ny"));
    // The pasted text contains a line break and is refused as a whole, so the text stays "Nm".
    unit->paste();
    QCOMPARE(unit->text(), QStringLiteral("Nm"));
    QCOMPARE(w->calibration().unit, std::string("Nm"));
    // The unit reaches both the calibration model and column 7's widget.
    QCOMPARE(sensorWidget(*w, 7)->values(7).unit, QStringLiteral("Nm"));
    QVERIFY(w->calibration().modified);

    ModalScript script;
    // "unit" is saved as unit.kelcal3, the name read back below.
    script.chooseFile(path(QStringLiteral("unit")));
    action(*w, "actSaveCalibrationAs")->trigger();
    QVERIFY(script.finished());
    QCOMPARE(readFile(path(QStringLiteral("unit.kelcal3"))).unit, std::string("Nm"));

    // A file from elsewhere that carries them loads without them, unsaved.
    const QString foreign = path(QStringLiteral("foreign.kelcal3"));
    writeFile(foreign, [](FrameCalibrator& c) { c.unit = "a;b\nc"; });
    auto loaded = openWindow(foreign);
    QCOMPARE(child<QLineEdit>(loaded.get(), QStringLiteral("txtUnit"))->text(),
             QStringLiteral("abc"));
    QCOMPARE(loaded->calibration().unit, std::string("abc"));
    // The unit was changed from the file's value while loading, so the calibration starts as
    // modified.
    QVERIFY(loaded->calibration().modified);
    QCOMPARE(loaded->statusBar()->currentMessage(), UnitValidator::hint());
  }

  void captureErrorAsksOnceAtATime_data() {
    QTest::addColumn<bool>("retry");
    QTest::newRow("retry") << true;
    QTest::newRow("give up") << false;
  }
  void captureErrorAsksOnceAtATime() {
    QFETCH(bool, retry);
    auto w = openWindow();
    QVERIFY(streaming(*w));
    spinner(*w, 1)->setValue(50);
    // Sensitivity 50 gives the wiper value 63 - 50 = 13. The retry row checks that this is sent
    // again after reconnecting.
    QTRY_COMPARE_WITH_TIMEOUT(sim->model().state().wipers[1], 13, StreamTimeoutMs);

    // Keep the question open for many ticks before answering it. Qt does
    // not fire a timer into its own running handler, so ticks are also
    // delivered directly, the way any other caller could.
    auto shown = std::make_shared<QElapsedTimer>();
    MainWindow* window = w.get();
    ModalScript script;
    // The first function decides when the second runs. It matches only message boxes. On first
    // sight it starts the clock and queues three direct onTimer calls, then keeps returning false
    // until the box has been open for ten timer intervals.
    script.then({[shown, window](QWidget* modal) {
                   if (!ModalScript::isA<QMessageBox>(modal)) return false;
                   if (!shown->isValid()) {
                     shown->start();
                     for (int i = 0; i < 3; ++i)
                       QTimer::singleShot(0, window, &MainWindow::onTimer);
                   }
                   return shown->elapsed() >= 10 * MainWindow::TimerIntervalMs;
                 },
                 [retry](QWidget* modal) {
                   static_cast<QMessageBox*>(modal)
                       ->button(retry ? QMessageBox::Yes : QMessageBox::No)
                       ->click();
                 }});
    // Giving up is followed by an information box, which is answered with OK.
    if (!retry) script.answer(QMessageBox::Ok);
    // An injected capture error triggers the retry question.
    w->captureEngine()->setError("Device lost.");
    QTRY_VERIFY_WITH_TIMEOUT(script.finished(), StreamTimeoutMs);

    // Even with the ticks that arrived while the question was open, at most one box was shown at a
    // time.
    QCOMPARE(script.mostBoxesAtOnce(), 1);
    QCOMPARE(script.seen()[0].title, QStringLiteral("Error"));
    QCOMPARE(script.seen()[0].text, QStringLiteral("Error: Device lost.\nRetry ?"));
    if (retry) {
      QCOMPARE(script.seen().size(), 1);
      // A new connection with the column sensitivities applied again.
      QTRY_COMPARE_WITH_TIMEOUT(sim->connectionsAccepted(), uint64_t(2), StreamTimeoutMs);
      QVERIFY(streaming(*w));
      QTRY_COMPARE_WITH_TIMEOUT(sim->model().state().wipers[1], 13, StreamTimeoutMs);
    } else {
      QCOMPARE(script.seen().size(), 2);
      QCOMPARE(script.seen()[1].title, QStringLiteral("Information"));
      QCOMPARE(script.seen()[1].text,
               QStringLiteral("Please store configuration and terminate application."));
      // After giving up, the device connection is closed.
      QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(), 0, StreamTimeoutMs);
    }
  }
};

// QTEST_MAIN creates the application object the windows need. The moc include is required because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(CalWindowTest)
#include "test_cal_mainwindow.moc"
