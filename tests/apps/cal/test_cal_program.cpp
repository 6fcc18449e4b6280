// The kel-cal-voru program itself, started the way kel-daq-voru starts it:
// from the build tree's bin folder, with "use=" and "cfg=", offscreen.

#include "calibration/framecalibrator.h"

#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// 15 s, the upper bound for every wait in these program tests.
constexpr int TimeoutMs = 15000;

// Polls every 20 ms. After the timeout it evaluates the condition once more, so a condition met at
// the last moment still counts.
bool waitFor(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < TimeoutMs) {
    if (condition()) return true;
    QTest::qWait(20);
  }
  return condition();
}

} // namespace

class CalProgramTest : public QObject {
  Q_OBJECT

private slots:
  void foundNextToTheDaqProgram() {
#ifdef KEL_DAQ_PROGRAM
    const QFileInfo daq(QStringLiteral(KEL_DAQ_PROGRAM));
    // Replaces "-daq-" with "-cal-" in the DAQ program's file name within the same folder; for
    // example, bin/kel-daq-voru gives bin/kel-cal-voru. Canonical paths are compared, so relative
    // forms and links resolve to the same file.
    const QString expected =
        daq.dir().filePath(daq.fileName().replace(QLatin1String("-daq-"), QLatin1String("-cal-")));
    QCOMPARE(QFileInfo(expected).canonicalFilePath(),
             QFileInfo(QStringLiteral(KEL_CAL_PROGRAM)).canonicalFilePath());
#else
    QSKIP("kel-daq-voru is not part of this build");
#endif
  }

  // Both programs answer --help and --version without a display.
  void helpAndVersionNeedNoDisplay_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("cal") << QStringLiteral(KEL_CAL_PROGRAM) << "kel-cal-voru";
#ifdef KEL_DAQ_PROGRAM
    QTest::newRow("daq") << QStringLiteral(KEL_DAQ_PROGRAM) << "kel-daq-voru";
#endif
  }
  void helpAndVersionNeedNoDisplay() {
    QFETCH(QString, program);
    QFETCH(QString, name);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing all display variables shows that --help and --version return before any display is
    // needed.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Each pair holds an argument and the start of the output it must print. For example,
    // "--version" must begin with "kel-cal-voru 1.3.0 (".
    for (const auto& [argument, start] :
         {std::pair<QString, QString>{"--version", name + " 1.3.0 ("},
          std::pair<QString, QString>{"--help", "Usage: " + name + " [use=BUS/ADDRESS]"}}) {
      QProcess run;
      run.setProcessEnvironment(environment);
      run.start(program, {argument});
      QVERIFY(run.waitForFinished(TimeoutMs));
      QCOMPARE(run.exitStatus(), QProcess::NormalExit);
      QCOMPARE(run.exitCode(), 0);
      const QString output = QString::fromUtf8(run.readAllStandardOutput());
      QVERIFY2(output.startsWith(start), qPrintable(output));
    }
  }

  void startedWithDeviceAndFileStreamsWithTheFilesSensitivities() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("cal.kelcal3"));
    TarnKel::FrameCalibrator calibrator;
    // The sensitivities 5 and 60 should reach the device as the wiper values 58 and 3.
    calibrator.columns[0].sensitivity = 5;
    calibrator.columns[7].sensitivity = 60;
    calibrator.save(file.toStdString());

    kelsim::SimServer sim;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The settings folder points into the temporary directory, so the program's settings land in
    // this test's folder.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    program.setProcessEnvironment(environment);
    // The child's stderr appears in the test output, while its stdout stays captured.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KEL_CAL_PROGRAM),
                  {QStringLiteral("use=net/") + QString::fromStdString(sim.endpoint()),
                   QStringLiteral("cfg=") + file});
    QVERIFY(program.waitForStarted());

    // No selection dialog stops it: it opens the device, loads the file and
    // hands the column sensitivities on (wiper = 63 - sensitivity).
    QVERIFY(waitFor([&] {
      const kelsim::DeviceState state = sim.model().state();
      return state.run == kelsim::RunState::Running && state.wipers[0] == 58 &&
             state.wipers[7] == 3;
    }));
    QCOMPARE(sim.connectionCount(), 1);
    QCOMPARE(program.state(), QProcess::Running);

    // After the kill, the simulator must see the connection drop.
    program.kill();
    QVERIFY(program.waitForFinished());
    QVERIFY(waitFor([&] { return sim.connectionCount() == 0; }));
  }
};

// This test needs no widgets of its own: it only starts processes, so an application object
// without a GUI is enough.
QTEST_GUILESS_MAIN(CalProgramTest)
#include "test_cal_program.moc"
