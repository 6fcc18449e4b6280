// The hand-over from the DAQ window to the calibration program and back,
// against the device simulator. This program's name contains "-daq-", so
// the DAQ window starts test-cal-handover from the same folder as its
// calibration program: the calibration window driven through its controls
// (handover_cal_child.cpp). A copy of this program in a folder without that
// child checks a calibration program that cannot be started.

#include "modalscript.h"

#include "calibration/framecalibrator.h"
#include "mainwindow.h"
#include "sensorwidget.h"

#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int TimeoutMs = 20000;
// The child waits for frames, calibrates and saves; the DAQ then pauses 1.5 s.
constexpr int HandoverTimeoutMs = 90000;

SensorWidget* daqSensorWidget(QMainWindow& w, int column) {
  auto* grid = w.findChild<QGridLayout*>(QStringLiteral("cmpSensorGrid"));
  return grid ? qobject_cast<SensorWidget*>(grid->itemAtPosition(0, column)->widget()) : nullptr;
}

// The sample count of the DAQ's status line, -1 when there is none.
int statusSamples(QMainWindow& w) {
  auto* label = w.findChild<QLabel*>(QStringLiteral("lblStatus"));
  const auto match = QRegularExpression(QStringLiteral("Samples: (\\d+)")).match(label->text());
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QAction* startCalAction(QMainWindow& w) {
  return w.findChild<QAction*>(QStringLiteral("actStartTarnCALlite"));
}

QString statusText(QMainWindow& w) {
  return w.findChild<QLabel*>(QStringLiteral("lblStatus"))->text();
}

// The child's exit code once it has ended; 1000 for a crash, -1 when it
// did not end in time. Its complaints, if any, go into the test log.
int waitForExit(QProcess* child) {
  int exitCode = -1;
  QObject::connect(child, &QProcess::readyReadStandardError, child,
                   [child] { qWarning("child: %s", child->readAllStandardError().constData()); });
  QObject::connect(child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), child,
                   [&exitCode](int code, QProcess::ExitStatus status) {
                     exitCode = status == QProcess::NormalExit ? code : 1000;
                   });
  if (!QTest::qWaitFor([&] { return exitCode != -1; }, HandoverTimeoutMs)) return -1;
  return exitCode;
}

} // namespace

class HandoverTest : public QObject {
  Q_OBJECT

private slots:
  void calibrationProgramWritesTheFileAndTheDaqReloadsAndResumes() {
    kelsim::SimServer sim;
    // Readings change with every frame, so the points carry real readings.
    sim.model().setPatternMode(true);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("array.kelcal3"));
    {
      TarnKel::FrameCalibrator initial;
      initial.unit = "N";
      initial.save(file.toStdString());
    }
    const QString endpoint = QString::fromStdString(sim.endpoint());

    MainWindow daq(QStringLiteral("net"), endpoint, file);
    daq.show();
    QTRY_VERIFY_WITH_TIMEOUT(statusSamples(daq) > 0, TimeoutMs);
    const uint64_t daqConnections = sim.connectionsAccepted();

    startCalAction(daq)->trigger();
    auto* child = daq.findChild<QProcess*>();
    QVERIFY(child);
    const QString expectedProgram =
        QFileInfo(QCoreApplication::applicationDirPath(), QStringLiteral("test-cal-handover"))
            .absoluteFilePath();
    QCOMPARE(QFileInfo(child->program()).absoluteFilePath(), expectedProgram);
    QCOMPARE(child->arguments(),
             (QStringList{QStringLiteral("use=net/") + endpoint, QStringLiteral("cfg=") + file}));

    // While it runs, a second calibration program cannot be started, and the
    // status says why the values stand still.
    QVERIFY(!startCalAction(daq)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(statusText(daq).endsWith(" - Paused while Tarn CAL lite runs"),
                             TimeoutMs);

    int exitCode = -1;
    // Its complaints, if any, into the test log.
    connect(child, &QProcess::readyReadStandardError, this,
            [child] { qWarning("child: %s", child->readAllStandardError().constData()); });
    connect(child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [&exitCode](int code, QProcess::ExitStatus status) {
              exitCode = status == QProcess::NormalExit ? code : 1000;
            });
    QTRY_VERIFY_WITH_TIMEOUT(exitCode != -1, HandoverTimeoutMs);
    QCOMPARE(exitCode, 0);

    // The calibration program wrote the file ...
    TarnKel::FrameCalibrator saved;
    saved.load(file.toStdString());
    QCOMPARE(saved.columns[0].rows[0].points().size(), size_t(1));
    QCOMPARE(saved.columns[1].rows[1].points().size(), size_t(1));
    QCOMPARE(saved.columns[1].rows[1].points()[0].y, 25.0f);
    QCOMPARE(saved.unit, std::string("N"));

    // ... the DAQ has reloaded it ...
    QCOMPARE(daqSensorWidget(daq, 0)->values(0).points.size(), size_t(1));
    QCOMPARE(daqSensorWidget(daq, 1)->values(1).points.size(), size_t(1));

    // ... and streams again on a connection of its own. Every opening of the
    // device takes the same connections; the restart comes on top of the
    // DAQ's first opening and the child's.
    QTRY_VERIFY_WITH_TIMEOUT(sim.connectionsAccepted() >= 2 * daqConnections + 1, TimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(sim.model().state().run == kelsim::RunState::Running, TimeoutMs);
    // The status line counts the frames since the restart.
    const int before = statusSamples(daq);
    QTRY_VERIFY_WITH_TIMEOUT(statusSamples(daq) != before, TimeoutMs);
    const int samples = statusSamples(daq);
    QTRY_VERIFY_WITH_TIMEOUT(statusSamples(daq) > samples, TimeoutMs);
    QCOMPARE(sim.connectionCount(), 1);
    QVERIFY(startCalAction(daq)->isEnabled());
    daq.close();
  }

  // Started without a calibration file, the calibration program saves a new
  // one under a name the user gives it; the DAQ goes on with that file.
  void calibrationSavedUnderANewNameIsLoaded() {
    kelsim::SimServer sim;
    sim.model().setPatternMode(true);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("new.kelcal3"));
    qputenv("KEL_HANDOVER_SCENARIO", "save-as");
    qputenv("KEL_HANDOVER_FILE", file.toUtf8());

    MainWindow daq(QStringLiteral("net"), QString::fromStdString(sim.endpoint()), QString());
    daq.show();
    QTRY_VERIFY_WITH_TIMEOUT(statusSamples(daq) > 0, TimeoutMs);
    startCalAction(daq)->trigger();
    auto* child = daq.findChild<QProcess*>();
    QVERIFY(child);
    QCOMPARE(child->arguments().size(), 1);
    const int exitCode = waitForExit(child);
    QCOMPARE(exitCode, 0);

    QVERIFY(QFile::exists(file));
    QCOMPARE(daqSensorWidget(daq, 0)->values(0).points.size(), size_t(1));
    QCOMPARE(daqSensorWidget(daq, 1)->values(1).points.size(), size_t(1));
    QTRY_VERIFY_WITH_TIMEOUT(statusText(daq).endsWith(" - Idle"), TimeoutMs);
    daq.close();
  }

  // Closing the DAQ while the calibration program holds unsaved points asks
  // that program to close the normal way: its user is asked, may keep it
  // open (the DAQ then stays too), and the DAQ closes once it has ended.
  void closingTheDaqAsksTheCalibrationProgramToClose() {
    kelsim::SimServer sim;
    sim.model().setPatternMode(true);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ready = dir.filePath(QStringLiteral("ready"));
    qputenv("KEL_HANDOVER_SCENARIO", "unsaved");
    qputenv("KEL_HANDOVER_FILE", ready.toUtf8());

    const QString file = dir.filePath(QStringLiteral("array.kelcal3"));
    TarnKel::FrameCalibrator().save(file.toStdString());
    MainWindow daq(QStringLiteral("net"), QString::fromStdString(sim.endpoint()), file);
    daq.show();
    QTRY_VERIFY_WITH_TIMEOUT(statusSamples(daq) > 0, TimeoutMs);
    startCalAction(daq)->trigger();
    QPointer<QProcess> child = daq.findChild<QProcess*>();
    QVERIFY(child);
    connect(child, &QProcess::readyReadStandardError, this,
            [child] { qWarning("child: %s", child->readAllStandardError().constData()); });
    int exitCode = -1;
    connect(child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [&exitCode](int code, QProcess::ExitStatus status) {
              exitCode = status == QProcess::NormalExit ? code : 1000;
            });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), HandoverTimeoutMs);

    // The user keeps the calibration window: both stay.
    QVERIFY(!daq.close());
    auto* notice = daq.findChild<QLabel*>(QStringLiteral("lblNotice"));
    QTRY_VERIFY_WITH_TIMEOUT(notice->text().contains("Tarn CAL lite stays open"), TimeoutMs);
    QVERIFY(daq.isVisible());
    QCOMPARE(exitCode, -1);

    // The user leaves it: it ends by itself, then the DAQ closes.
    QVERIFY(!daq.close());
    QTRY_VERIFY_WITH_TIMEOUT(exitCode != -1, TimeoutMs);
    QCOMPARE(exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!daq.isVisible(), TimeoutMs);
  }

  // Run by the copy of this program that has no calibration program beside it.
  void missingCalibrationProgramIsReportedAndTheDaqResumes() {
    kelsim::SimServer sim;
    MainWindow daq(QStringLiteral("net"), QString::fromStdString(sim.endpoint()), QString());
    daq.show();
    QTRY_VERIFY_WITH_TIMEOUT(statusSamples(daq) > 0, TimeoutMs);
    const uint64_t connections = sim.connectionsAccepted();

    guitest::ModalScript script;
    script.answer(QMessageBox::Ok);
    startCalAction(daq)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(script.finished(), TimeoutMs);
    QCOMPARE(script.seen()[0].title, QStringLiteral("Error"));
    QCOMPARE(script.seen()[0].text, QStringLiteral("Failed to start Tarn CAL lite: 0"));

    QTRY_VERIFY_WITH_TIMEOUT(sim.connectionsAccepted() > connections, TimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(sim.model().state().run == kelsim::RunState::Running, TimeoutMs);
    QVERIFY(startCalAction(daq)->isEnabled());
    daq.close();
  }
};

QTEST_MAIN(HandoverTest)
#include "test_handover_daq.moc"
