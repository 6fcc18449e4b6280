#include "capture/capture.h"
#include "daqtestsupport.h"
#include "mainwindow.h"
#include "modalscript.h"
#include "startup.h"
#include "trendview.h"

#include "sim/clock.h"
#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using guitest::ModalScript;

namespace {

// Generous: the device simulator shares two cores with the whole test run.
constexpr int WaitMs = 15000;

template <typename T> T* child(QWidget* window, const char* name) {
  T* widget = window->findChild<T*>(QString::fromLatin1(name));
  if (!widget) qFatal("no widget %s", name);
  return widget;
}

QString statusText(QWidget* window) { return child<QLabel>(window, "lblStatus")->text(); }

// Frames produced since the capture engine was last started, from the status line.
int samples(QWidget* window) {
  static const QRegularExpression pattern(QStringLiteral("Samples: (\\d+)"));
  const QRegularExpressionMatch match = pattern.match(statusText(window));
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QImage picture(const QString& path) { return QPixmap(path).toImage(); }

} // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<kelsim::SimServer> sim;
  std::unique_ptr<MainWindow> window;
  QTemporaryDir dir;

  void startSimulator(uint16_t port = 0, std::shared_ptr<kelsim::DeviceModel> model = nullptr) {
    kelsim::ServerOptions options;
    options.host = "127.0.0.1";
    options.port = port;
    options.log = [](const std::string&) {};
    sim = model ? std::make_unique<kelsim::SimServer>(model, options)
                : std::make_unique<kelsim::SimServer>(options);
  }

  // A window whose device takes frames only when `clock` moves.
  void openWindowOnAHeldDevice(const std::shared_ptr<kelsim::ManualClock>& clock) {
    startSimulator(0, std::make_shared<kelsim::DeviceModel>(kelsim::DeviceConfig{}, clock));
    window = std::make_unique<MainWindow>("net", endpoint(), QString());
    window->show();
    QVERIFY(QTest::qWaitFor([&] { return sim->model().state().run == kelsim::RunState::Running; },
                            WaitMs));
  }

  QString endpoint() const { return QString::fromStdString(sim->endpoint()); }

  // A window on the simulator, shown, with frames arriving.
  void openWindow() {
    window = std::make_unique<MainWindow>("net", endpoint(), QString());
    QVERIFY(!window->quitAtStart());
    window->show();
    QVERIFY2(QTest::qWaitFor([&] { return samples(window.get()) > 0; }, WaitMs),
             qPrintable(statusText(window.get())));
  }

  void arm(ModalScript::Handler handler, const QString& file) {
    child<QLineEdit>(window.get(), "txtFile")->setText(file);
    ModalScript answerer(std::move(handler));
    child<QPushButton>(window.get(), "btnArmTrigger")->click();
    lastBoxes = answerer.seen();
  }

  QVector<ModalScript::Seen> lastBoxes;

private slots:
  void initTestCase() {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication::setQuitOnLastWindowClosed(false);
    daqstartup::setApplicationIdentity();
    QVERIFY(dir.isValid());
  }

  // Every case starts from the defaults: nothing remembered.
  void init() { QSettings().clear(); }

  void cleanup() {
    window.reset();
    sim.reset();
  }

  void cancelledSelectionQuitsAtStart() {
    ModalScript answerer(ModalScript::clicking(QMessageBox::Cancel));
    MainWindow cancelled("net", "", QString());
    QVERIFY(cancelled.quitAtStart());
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].title, QStringLiteral("Select device to use"));
  }

  void unreadableCalibrationIsReported() {
    startSimulator();
    ModalScript answerer(ModalScript::clicking(QMessageBox::Ok));
    MainWindow w("net", endpoint(), dir.filePath("missing.kelcal3"));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].title, QStringLiteral("Error"));
    QVERIFY2(answerer.seen()[0].text.startsWith("Failed to load calibration data: "),
             qPrintable(answerer.seen()[0].text));
  }

  // Steps applied to the timing controls, then the values they must show.
  void sampleCountConversions() {
    startSimulator();
    openWindow();
    MainWindow* w = window.get();
    auto* rate = child<QSpinBox>(w, "spnRate");
    auto* interval = child<QTimeEdit>(w, "tmeSampleToSample");
    auto* preTime = child<QTimeEdit>(w, "tmePreTriggerTime");
    auto* preSamples = child<QSpinBox>(w, "spnPreTriggerSamples");
    auto* capDays = child<QSpinBox>(w, "spnCapDays");
    auto* capTime = child<QTimeEdit>(w, "tmeCapTime");
    auto* capSamples = child<QSpinBox>(w, "spnCapSamples");
    auto* softwareMode = child<QRadioButton>(w, "rdoSampleToSample");
    auto* hardwareMode = child<QRadioButton>(w, "rdoSampleRate");

    // Defaults: 50 Hz, nothing before or after the trigger.
    QCOMPARE(rate->value(), 50);
    QCOMPARE(preSamples->value(), 0);
    QCOMPARE(capSamples->value(), 0);
    QCOMPARE(w->currentFrequency(), TarnKel::CaptureFrequency::hardware(50));

    // 50 Hz and 00:10 before the trigger are 500 samples; 125 samples are 2.5 s.
    preTime->setTime(QTime(0, 0, 10));
    QCOMPARE(preSamples->value(), 500);
    child<QRadioButton>(w, "rdoPreTriggerSamples")->click();
    QVERIFY(preSamples->isEnabled() && !preTime->isEnabled());
    preSamples->setValue(125);
    QCOMPARE(preTime->time().msecsSinceStartOfDay(), 2500);
    QCOMPARE(preTime->text(), QStringLiteral("00:02"));

    // One sample per second: one day of capture is 86400 samples.
    softwareMode->click();
    QVERIFY(interval->isEnabled() && !rate->isEnabled());
    interval->setTime(QTime(0, 0, 1));
    QCOMPARE(w->currentFrequency(), TarnKel::CaptureFrequency::software(1));
    capDays->setValue(1);
    QCOMPARE(capSamples->value(), 86400);
    QCOMPARE(preTime->time().msecsSinceStartOfDay(), 125000);

    // Settings beyond the controls' range never overflow: both controls
    // show what was kept, and a notice says so. One sample per 23:59:59:
    // 24 d 23:59:59 hold 25 samples, and 59:59 before the trigger none.
    auto* notice = child<QLabel>(w, "lblNotice");
    interval->setTime(QTime(23, 59, 59));
    child<QRadioButton>(w, "rdoCapFrames")->click();
    capSamples->setValue(99999999);
    QCOMPARE(capSamples->value(), 25);
    QCOMPARE(capDays->value(), 24);
    QCOMPARE(capTime->time().toString("HH:mm:ss"), QStringLiteral("23:59:35"));
    QVERIFY2(notice->text().contains("limited to 25 samples"), qPrintable(notice->text()));
    preSamples->setValue(9999);
    QCOMPARE(preSamples->value(), 0);
    QCOMPARE(preTime->text(), QStringLiteral("00:00"));

    // 250 Hz for 24 d 23:59:59 would be more samples than the count holds.
    hardwareMode->click();
    rate->setValue(250);
    child<QRadioButton>(w, "rdoCapTime")->click();
    capTime->setTime(QTime(23, 59, 59));
    capDays->setValue(24);
    QCOMPARE(capSamples->value(), 99999999);
    QCOMPARE(capDays->value(), 4);
    QCOMPARE(capTime->time().toString("HH:mm:ss"), QStringLiteral("15:06:39"));
    QVERIFY2(notice->text().contains("limited to 99999999 samples"), qPrintable(notice->text()));
    QCOMPARE(capDays->maximum(), 24);
  }

  // 02:00 before the trigger at 100 Hz are 12000 samples, more than the
  // 9999 the count holds: the time shows what is kept.
  void preTriggerTimeBeyondTheLimitShowsWhatIsKept() {
    startSimulator();
    openWindow();
    MainWindow* w = window.get();
    child<QSpinBox>(w, "spnRate")->setValue(100);
    auto* preTime = child<QTimeEdit>(w, "tmePreTriggerTime");
    preTime->setTime(QTime(0, 2, 0));
    QCOMPARE(child<QSpinBox>(w, "spnPreTriggerSamples")->value(), 9999);
    QCOMPARE(preTime->text(), QStringLiteral("01:39"));
    const QString notice = child<QLabel>(w, "lblNotice")->text();
    QVERIFY2(notice.contains("9999 samples") && notice.contains("01:39"), qPrintable(notice));
  }

  // Typing a rate restarts nothing until the entry is done.
  void rateTakesEffectOnceEntered() {
    startSimulator();
    openWindow();
    MainWindow* w = window.get();
    auto* rate = child<QSpinBox>(w, "spnRate");
    rate->setFocus();
    rate->selectAll();
    QTest::keyClicks(rate, "15");
    QCOMPARE(w->captureEngine()->getFrequency(), TarnKel::CaptureFrequency::hardware(50));
    QTest::keyClick(rate, Qt::Key_Return);
    QCOMPARE(rate->value(), 15);
    QCOMPARE(w->captureEngine()->getFrequency(), TarnKel::CaptureFrequency::hardware(15));
  }

  void armingWithoutFileName() {
    startSimulator();
    openWindow();
    arm(ModalScript::clicking(QMessageBox::Ok), QString());
    QCOMPARE(lastBoxes.size(), 1);
    QCOMPARE(lastBoxes[0].title, QStringLiteral("Error"));
    QCOMPARE(lastBoxes[0].text, QStringLiteral("No output file specified."));
    auto* armButton = child<QPushButton>(window.get(), "btnArmTrigger");
    QVERIFY(!armButton->isChecked());
    QCOMPARE(armButton->text(), QStringLiteral("  Arm Trigger"));
    QVERIFY(statusText(window.get()).endsWith(" - Idle"));
  }

  void overwriteQuestion_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("armed");
    QTest::newRow("refused") << int(QMessageBox::No) << false;
    QTest::newRow("accepted") << int(QMessageBox::Yes) << true;
  }
  void overwriteQuestion() {
    QFETCH(int, answer);
    QFETCH(bool, armed);
    startSimulator();
    openWindow();
    const QString path = dir.filePath("existing.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep\n");
    file.close();

    arm(ModalScript::clicking(QMessageBox::StandardButton(answer)), path);
    QCOMPARE(lastBoxes.size(), 1);
    QCOMPARE(lastBoxes[0].title, QStringLiteral("Question"));
    QCOMPARE(lastBoxes[0].text, QStringLiteral("File exists, overwrite ?"));
    auto* armButton = child<QPushButton>(window.get(), "btnArmTrigger");
    QCOMPARE(armButton->isChecked(), armed);
    QCOMPARE(armButton->text(), armed ? QStringLiteral("  Stop") : QStringLiteral("  Arm Trigger"));
    QCOMPARE(child<QPushButton>(window.get(), "btnFileSel")->isEnabled(), !armed);
    // Arming deletes the old capture; refusing keeps it.
    QCOMPARE(QFile::exists(path), !armed);
    QVERIFY(QTest::qWaitFor(
        [&] { return statusText(window.get()).endsWith(armed ? " - Armed" : " - Idle"); }, WaitMs));
  }

  // Line 0 driven high, line 2 driven low, line 1 an input held high by the device.
  void ioButtonsReachTheDevice() {
    startSimulator();
    openWindow();
    MainWindow* w = window.get();
    sim->model().setPortInputs(1, 0x2);
    child<QPushButton>(w, "btnHigh0")->click();
    child<QPushButton>(w, "btnLow2")->click();
    QVERIFY(child<QPushButton>(w, "btnHigh0")->isChecked());
    QVERIFY(!child<QPushButton>(w, "btnIn0")->isChecked());

    QVERIFY(QTest::qWaitFor(
        [&] {
          const kelsim::DeviceState state = sim->model().state();
          return state.outputEnable[1] == 0x5 && state.driven[1] == 0x1;
        },
        WaitMs));
    const QImage high = picture(":/images/icons/success.png");
    const QImage low = picture(":/images/icons/target.png");
    QVERIFY(QTest::qWaitFor(
        [&] { return child<QLabel>(w, "lblIO1")->pixmap(Qt::ReturnByValue).toImage() == high; },
        WaitMs));
    QCOMPARE(child<QLabel>(w, "lblIO0")->pixmap(Qt::ReturnByValue).toImage(), high);
    QCOMPARE(child<QLabel>(w, "lblIO2")->pixmap(Qt::ReturnByValue).toImage(), low);
    QCOMPARE(child<QLabel>(w, "lblIO3")->pixmap(Qt::ReturnByValue).toImage(), low);

    // Back to inputs.
    child<QPushButton>(w, "btnIn0")->click();
    child<QPushButton>(w, "btnIn2")->click();
    QVERIFY(QTest::qWaitFor([&] { return sim->model().state().outputEnable[1] == 0; }, WaitMs));
  }

  // Forced with no history: 20 samples from the simulator, then the capture
  // ends by itself and the controls come back.
  void forcedCaptureWritesTheSimulatorFrames() {
    startSimulator();
    openWindow();
    MainWindow* w = window.get();
    child<QPushButton>(w, "btnHigh1")->click();
    child<QPushButton>(w, "btnLogCapSampleTimer")->click();
    child<QPushButton>(w, "btnLogDigital")->click();
    child<QPushButton>(w, "btnLogHardwareCounter")->click();
    child<QRadioButton>(w, "rdoCapFrames")->click();
    child<QSpinBox>(w, "spnCapSamples")->setValue(20);
    QVERIFY(QTest::qWaitFor([&] { return sim->model().state().driven[1] == 0x2; }, WaitMs));
    // Frames sampled before the line went high may still be on their way.
    const int driven = samples(w);
    QVERIFY(QTest::qWaitFor([&] { return samples(w) > driven + 5; }, WaitMs));

    const QString path = dir.filePath("forced.csv");
    QFile::remove(path);
    arm(ModalScript::clicking(QMessageBox::Ok), path);
    QVERIFY(lastBoxes.isEmpty());
    auto* armButton = child<QPushButton>(w, "btnArmTrigger");
    QVERIFY(armButton->isChecked());
    QVERIFY(!child<QSpinBox>(w, "spnCapSamples")->isEnabled());

    child<QPushButton>(w, "btnForceTrigger")->click();
    QVERIFY(QTest::qWaitFor([&] { return !armButton->isChecked(); }, WaitMs));
    QCOMPARE(armButton->text(), QStringLiteral("  Arm Trigger"));
    QVERIFY(child<QSpinBox>(w, "spnCapSamples")->isEnabled());
    QVERIFY(child<QRadioButton>(w, "rdoCapTime")->isEnabled());

    const QStringList lines = daqtest::readLines(path);
    QCOMPARE(lines.size(), 2 + 20);
    QVERIFY2(lines[0].startsWith("# Sample rate: 50.00000000 Hz, Pre trigger: 0, "
                                 "Reason: Forced trigger, Trigger start time: "),
             qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("TimeStamp (ms);Sensor A1 ();Sensor B2 ();Sensor C3 ();"
                                      "Sensor D4 ();Sensor E5 ();Sensor F6 ();Sensor G7 ();"
                                      "Sensor H8 ();Digital port (bits);Counter;"));
    const QRegularExpression value(QStringLiteral("^-?\\d+\\.\\d{8}$"));
    qint64 previous = 0;
    for (int i = 2; i < lines.size(); ++i) {
      const QStringList fields = lines[i].split(';');
      QCOMPARE(fields.size(), 12); // 11 fields, each followed by ";"
      QVERIFY(fields.last().isEmpty());
      const qint64 time = fields[0].toLongLong();
      // 50 frames per second, one after the other.
      if (i > 2) QCOMPARE(time - previous, qint64(20));
      previous = time;
      for (int s = 1; s <= 8; ++s)
        QVERIFY2(value.match(fields[s]).hasMatch(), qPrintable(lines[i]));
      QVERIFY2((fields[9].toUInt() & 0x2) != 0, qPrintable(lines[i]));
      bool isNumber = false;
      fields[10].toLongLong(&isNumber);
      QVERIFY(isNumber);
    }
  }

  // 150 Hz does not divide a second into whole milliseconds. Every row is
  // stamped start + k periods of the device, so the 450 rows of a forced
  // capture lie at and after the trigger time and keep their spacing.
  void forcedCaptureAt150HzIsStampedFromTheTriggerOn() {
    startSimulator();
    openWindow();
    MainWindow* w = window.get();
    child<QSpinBox>(w, "spnRate")->setValue(150);
    QVERIFY(QTest::qWaitFor(
        [&] { return std::abs(w->captureEngine()->loggedFrameRate() - 150.0) < 0.01; }, WaitMs));
    child<QPushButton>(w, "btnLogCapSampleTimer")->click();
    child<QRadioButton>(w, "rdoCapFrames")->click();
    child<QSpinBox>(w, "spnCapSamples")->setValue(450);
    const QString path = dir.filePath("forced150.csv");
    QFile::remove(path);
    arm(ModalScript::clicking(QMessageBox::Ok), path);
    child<QPushButton>(w, "btnForceTrigger")->click();
    auto* armButton = child<QPushButton>(w, "btnArmTrigger");
    QVERIFY(QTest::qWaitFor([&] { return !armButton->isChecked(); }, WaitMs));

    const QStringList lines = daqtest::readLines(path);
    QCOMPARE(lines.size(), 2 + 450);
    // The device's clock runs 6.6667 ms periods.
    QVERIFY2(lines[0].startsWith("# Sample rate: 149.99925000 Hz, Pre trigger: 0, "),
             qPrintable(lines[0]));
    const QRegularExpression stamp(QStringLiteral("\\((\\d+)\\)$"));
    const qint64 triggerMs = stamp.match(lines[0]).captured(1).toLongLong();
    QVERIFY(triggerMs > 0);
    const double periodMs = 6.6667;
    const qint64 first = lines[2].section(';', 0, 0).toLongLong();
    QVERIFY2(first >= triggerMs && first < triggerMs + periodMs + 1, qPrintable(lines[2]));
    for (int k = 0; k < 450; ++k) {
      const qint64 time = lines[2 + k].section(';', 0, 0).toLongLong();
      QVERIFY2(std::abs(double(time - first) - k * periodMs) <= 1.0, qPrintable(lines[2 + k]));
    }
  }

  // Frames that stop without an error: the status says so after 2 s, and
  // the window recovers when they come again. Before the first frame the
  // sample timer shows no date.
  void framesThatStopAreReportedAndComeBack() {
    auto clock = std::make_shared<kelsim::ManualClock>(0);
    openWindowOnAHeldDevice(clock);
    MainWindow* w = window.get();
    auto* timer = child<QLabel>(w, "lblCapSampleTimer");
    QVERIFY(QTest::qWaitFor([&] { return statusText(w).contains("Samples: 0"); }, WaitMs));
    QCOMPARE(timer->text(), QStringLiteral("No frame yet"));
    QVERIFY2(
        QTest::qWaitFor([&] { return statusText(w).endsWith(" - No frames for 2 s"); }, WaitMs),
        qPrintable(statusText(w)));

    // The device runs on: 100 ms of its time every 50 ms.
    QTimer running;
    connect(&running, &QTimer::timeout, [&] { clock->advance(100000000); });
    running.start(50);
    QVERIFY2(QTest::qWaitFor([&] { return statusText(w).endsWith(" - Idle"); }, WaitMs),
             qPrintable(statusText(w)));
    QVERIFY(samples(w) > 0);
    QVERIFY2(timer->text().startsWith(QString::number(QDate::currentDate().year())),
             qPrintable(timer->text()));

    // Another program stops the acquisition: no error, just no frames.
    running.stop();
    QVERIFY2(QTest::qWaitFor([&] { return statusText(w).contains(" - No frames for "); }, WaitMs),
             qPrintable(statusText(w)));
  }

  // A device that stops answering is named, with what happened, and the
  // library's text is kept.
  void mutedDeviceIsExplained() {
    startSimulator();
    openWindow();
    ModalScript answerer(ModalScript::clicking(QMessageBox::No));
    kelsim::Faults faults;
    faults.muteAfterRequests = 0;
    sim->model().setFaults(faults);
    QVERIFY(QTest::qWaitFor([&] { return !answerer.seen().isEmpty(); }, WaitMs));
    const QString text = answerer.seen()[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("Error: The device at net/%1 stopped answering (no "
                                            "reply within 1 s).")
                                 .arg(endpoint())),
             qPrintable(text));
    QVERIFY2(text.contains("Library message: Operation canceled"), qPrintable(text));
    QVERIFY(text.endsWith("\nRetry ?"));
  }

  // An overflow says the rate is too high for the link and offers half of it.
  void overflowOffersALowerRate() {
    startSimulator();
    kelsim::Faults faults;
    faults.overflow = true;
    sim->model().setFaults(faults);
    bool offered = false;
    ModalScript answerer([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return false;
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() != QStringLiteral("Retry at 25 Hz")) continue;
        offered = true;
        sim->model().setFaults(kelsim::Faults{});
        button->click();
        return true;
      }
      box->button(QMessageBox::No)->click();
      return true;
    });
    window = std::make_unique<MainWindow>("net", endpoint(), QString());
    window->show();
    QVERIFY(QTest::qWaitFor([&] { return !answerer.seen().isEmpty(); }, WaitMs));
    const QString text = answerer.seen()[0].text;
    QVERIFY2(text.contains("the frame rate is too high for the link") &&
                 text.contains("Library message: Buffer overflow."),
             qPrintable(text));
    QVERIFY(offered);
    QCOMPARE(child<QSpinBox>(window.get(), "spnRate")->value(), 25);
    QVERIFY2(QTest::qWaitFor([&] { return samples(window.get()) > 10; }, WaitMs),
             qPrintable(statusText(window.get())));
    QCOMPARE(window->captureEngine()->getFrequency(), TarnKel::CaptureFrequency::hardware(25));
  }

  // The trend tab plots the chosen sensors and analog inputs over the chosen
  // span, and marks the trigger moment of a capture.
  void trendPlotsTheChosenChannelsAndTheTrigger() {
    startSimulator();
    openWindow();
    MainWindow* w = window.get();
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(2), QStringLiteral("  Trend"));
    tabs->setCurrentIndex(2);
    TrendView* trend = w->trendView();
    QVERIFY(trend->isVisible());

    // Only A1 and AIn0, chosen in the menu, over 10 s.
    auto* channels = child<QToolButton>(w, "btnTrendChannels");
    for (QAction* action : channels->menu()->findChildren<QAction*>()) {
      if (!action->isCheckable()) continue;
      const bool wanted = action->text() == "A1" || action->text() == "AIn0";
      if (action->isChecked() != wanted) action->trigger();
    }
    QCOMPARE(trend->channels(), (std::vector<int>{0, 64}));
    auto* span = child<QComboBox>(w, "cmbTrendSpan");
    span->setCurrentIndex(span->findText("10 s"));
    QCOMPARE(trend->spanMs(), int64_t(10000));

    const auto series = [&](const QString& name) -> QtCharts::QLineSeries* {
      for (QtCharts::QAbstractSeries* s : trend->chart()->series())
        if (s->name() == name) return qobject_cast<QtCharts::QLineSeries*>(s);
      return nullptr;
    };
    QVERIFY(series("A1 (%)") && series("AIn0 (V)") && series("Trigger"));
    QVERIFY(QTest::qWaitFor([&] { return series("AIn0 (V)")->count() > 20; }, WaitMs));
    const auto* axis =
        qobject_cast<QtCharts::QDateTimeAxis*>(trend->chart()->axes(Qt::Horizontal).first());
    QCOMPARE(axis->min().msecsTo(axis->max()), qint64(10000));
    // Every point is an analog value in volts at a frame time inside the span.
    for (const QPointF& p : series("AIn0 (V)")->points()) {
      QVERIFY(p.x() >= double(axis->min().toMSecsSinceEpoch()));
      QVERIFY(p.y() >= 0.0 && p.y() <= 3.5);
    }

    // A forced capture: the marker stands at the trigger time of the log.
    child<QRadioButton>(w, "rdoCapFrames")->click();
    child<QSpinBox>(w, "spnCapSamples")->setValue(25);
    child<QPushButton>(w, "btnLogCapSampleTimer")->click();
    const QString path = dir.filePath("trend.csv");
    QFile::remove(path);
    arm(ModalScript::clicking(QMessageBox::Ok), path);
    child<QPushButton>(w, "btnForceTrigger")->click();
    QVERIFY(QTest::qWaitFor([&] { return series("Trigger")->count() == 2; }, WaitMs));
    const QString header = daqtest::readLines(path).value(0);
    const qint64 triggerMs = header.section('(', -1).chopped(1).toLongLong();
    QCOMPARE(qint64(series("Trigger")->at(0).x()), triggerMs);
    QCOMPARE(series("Trigger")->at(1).x(), series("Trigger")->at(0).x());
  }

  // While armed and capturing the capture box says how it goes; at the end
  // it says how much was written where.
  void captureProgressAndTheNoticeAtTheEnd() {
    startSimulator();
    openWindow();
    MainWindow* w = window.get();
    child<QRadioButton>(w, "rdoCapFrames")->click();
    child<QSpinBox>(w, "spnCapSamples")->setValue(100);
    child<QPushButton>(w, "btnLogCapSampleTimer")->click();
    const QString path = dir.filePath("progress.csv");
    QFile::remove(path);
    arm(ModalScript::clicking(QMessageBox::Ok), path);
    auto* progress = child<QLabel>(w, "lblCapProgress");
    QVERIFY2(progress->text().startsWith("Armed for 00:00:0"), qPrintable(progress->text()));

    child<QPushButton>(w, "btnForceTrigger")->click();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                   return progress->text().startsWith("Capturing for 00:00:0") &&
                          progress->text().contains(" to go, ");
                 },
                 WaitMs),
             qPrintable(progress->text()));
    QVERIFY(child<QProgressBar>(w, "barCapProgress")->isVisible());
    auto* armButton = child<QPushButton>(w, "btnArmTrigger");
    QVERIFY(QTest::qWaitFor([&] { return !armButton->isChecked(); }, WaitMs));
    const qint64 size = QFileInfo(path).size();
    QCOMPARE(progress->text(),
             QStringLiteral("Capture finished: 100 rows (%1) written to %2.")
                 .arg(QLocale().formattedDataSize(size, 1, QLocale::DataSizeSIFormat), path));
    QVERIFY(!child<QProgressBar>(w, "barCapProgress")->isVisible());
  }

  // Closing keeps the capture settings, the logged columns and the trend's
  // choice; the next window starts with them.
  void settingsAreRememberedAcrossRuns() {
    startSimulator();
    openWindow();
    MainWindow* w = window.get();
    child<QSpinBox>(w, "spnRate")->setValue(100);
    child<QRadioButton>(w, "rdoPreTriggerSamples")->click();
    child<QSpinBox>(w, "spnPreTriggerSamples")->setValue(250);
    child<QPushButton>(w, "btnLogAnalog2")->click();
    child<QPushButton>(w, "btnExtTrigger")->click();
    child<QLineEdit>(w, "txtFile")->setText(dir.filePath("kept.csv"));
    child<QTabWidget>(w, "tabWidget")->setCurrentIndex(2);
    w->trendView()->setChannels({3, 66});
    w->trendView()->setSpanMs(300000);
    QVERIFY(w->close());
    window.reset();

    openWindow();
    w = window.get();
    QCOMPARE(child<QSpinBox>(w, "spnRate")->value(), 100);
    QVERIFY(child<QRadioButton>(w, "rdoPreTriggerSamples")->isChecked());
    QVERIFY(child<QSpinBox>(w, "spnPreTriggerSamples")->isEnabled());
    QVERIFY(!child<QTimeEdit>(w, "tmePreTriggerTime")->isEnabled());
    QCOMPARE(child<QSpinBox>(w, "spnPreTriggerSamples")->value(), 250);
    QVERIFY(child<QPushButton>(w, "btnLogAnalog2")->isChecked());
    QVERIFY(!child<QPushButton>(w, "btnLogAnalog1")->isChecked());
    QVERIFY(child<QPushButton>(w, "btnExtTrigger")->isChecked());
    QCOMPARE(child<QLineEdit>(w, "txtFile")->text(), dir.filePath("kept.csv"));
    QCOMPARE(child<QTabWidget>(w, "tabWidget")->currentIndex(), 2);
    QCOMPARE(w->trendView()->channels(), (std::vector<int>{3, 66}));
    QCOMPARE(w->trendView()->spanMs(), int64_t(300000));
    // The engine runs at the remembered rate.
    QCOMPARE(w->captureEngine()->getFrequency(), TarnKel::CaptureFrequency::hardware(100));
  }

  // The window's smallest size fits a 1366 x 768 screen with a title bar,
  // and every tool bar action has its own shortcut.
  void fitsASmallScreenAndHasShortcuts() {
    startSimulator();
    openWindow();
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
    QVERIFY2(smallest.width() <= 1366 && smallest.height() <= 768 - 32,
             qPrintable(QStringLiteral("%1 x %2").arg(smallest.width()).arg(smallest.height())));
    QSet<QString> keys;
    for (const char* name :
         {"actLoadCalibration", "actStartTarnCALlite", "actSelectTheme", "actAbout", "actExit"}) {
      const QKeySequence key = window->findChild<QAction*>(name)->shortcut();
      QVERIFY2(!key.isEmpty(), name);
      keys.insert(key.toString());
    }
    QCOMPARE(keys.size(), 5);
  }

  // The tick that finds the file unwritable shows one box and ends the capture.
  void unwritableLogFileIsReported() {
    startSimulator();
    openWindow();
    const QString path = dir.filePath("missing/forced.csv");
    arm(ModalScript::clicking(QMessageBox::Ok), path);
    QVERIFY(lastBoxes.isEmpty());

    ModalScript answerer(ModalScript::clicking(QMessageBox::Ok));
    child<QPushButton>(window.get(), "btnForceTrigger")->click();
    auto* armButton = child<QPushButton>(window.get(), "btnArmTrigger");
    QVERIFY(QTest::qWaitFor([&] { return !armButton->isChecked(); }, WaitMs));
    QVERIFY(QTest::qWaitFor([&] { return !answerer.seen().isEmpty(); }, WaitMs));
    // Later ticks find no trigger and ask nothing more.
    const int answered = samples(window.get());
    QVERIFY(QTest::qWaitFor([&] { return samples(window.get()) > answered + 5; }, WaitMs));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].title, QStringLiteral("Error"));
    QVERIFY2(answerer.seen()[0].text.contains(path), qPrintable(answerer.seen()[0].text));
    QVERIFY(statusText(window.get()).endsWith(" - Idle"));
  }

  // The simulator goes away while the window runs. One question is shown,
  // however many ticks run while it waits; Yes after the simulator is back
  // brings the frames back, No closes the window.
  void retryAfterTheSimulatorRestarts_data() {
    QTest::addColumn<bool>("retry");
    QTest::newRow("retry") << true;
    QTest::newRow("give up") << false;
  }
  void retryAfterTheSimulatorRestarts() {
    QFETCH(bool, retry);
    startSimulator();
    openWindow();
    const uint16_t port = sim->port();

    QElapsedTimer shown;
    int mostBoxes = 0;
    bool answered = false;
    ModalScript answerer([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return false;
      if (!shown.isValid()) shown.start();
      mostBoxes = std::max(mostBoxes, ModalScript::visibleBoxes());
      // Ticks while the question waits, also from outside the window's own timer.
      if (shown.elapsed() < 250) {
        QTimer::singleShot(0, window.get(), &MainWindow::onTimer);
        return false;
      }
      if (retry) startSimulator(port);
      answered = true;
      box->button(retry ? QMessageBox::Yes : QMessageBox::No)->click();
      return true;
    });
    sim.reset();

    QVERIFY(QTest::qWaitFor([&] { return answered; }, WaitMs));
    QCOMPARE(answerer.seen()[0].title, QStringLiteral("Error"));
    QVERIFY2(answerer.seen()[0].text.startsWith("Error: ") &&
                 answerer.seen()[0].text.endsWith("\nRetry ?"),
             qPrintable(answerer.seen()[0].text));
    if (retry) {
      QVERIFY2(QTest::qWaitFor([&] { return samples(window.get()) > 10; }, WaitMs),
               qPrintable(statusText(window.get())));
      QVERIFY(window->isVisible());
    } else {
      QVERIFY(QTest::qWaitFor([&] { return !window->isVisible(); }, WaitMs));
    }
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(mostBoxes, 1);
  }
};

QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
