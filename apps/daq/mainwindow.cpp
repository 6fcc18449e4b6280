/*
 * Runs the DAQ main window. It builds and restores the form, then starts a session that calls
 * onTimer every TimerIntervalMs. Each tick shows the latest frame and hands the new frames to the
 * trend view and, while armed, to a Trigger that writes the log; `trigger` exists only from arming
 * until its capture is done. The timing controls are kept consistent through CaptureTiming, and
 * `updating` stops their handlers from reacting to those corrections. Starting the calibration
 * program pauses the session, reads its reports from standard output, and on its exit reloads the
 * calibration and resumes.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "aboutdialog.h"
#include "appstartup.h"
#include "calhandover.h"
#include "calibrationfiles.h"
#include "capture/capture.h"
#include "captureprogress.h"
#include "capturetiming.h"
#include "daqsettings.h"
#include "devicemessages.h"
#include "flagguard.h"
#include "grid8x8widget.h"
#include "numberutils.h"
#include "sensorwidget.h"
#include "steadylabel.h"
#include "themedialog.h"
#include "trendview.h"
#include "trigger.h"
#include "triggerconfig.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <exception>

using TarnKel::CaptureFrequency;
using TarnKel::FrameCalibrator;
using TarnKel::FrameData;

namespace {

// The device needs this long after the calibration program has closed it.
constexpr unsigned long DeviceReleasePauseMs = 1500;
// How long a notice stays in the status bar.
constexpr int NoticeMs = 10000;

// An invalid time counts as 0 ms.
int64_t msOfDay(const QTime& time) { return time.isValid() ? time.msecsSinceStartOfDay() : 0; }

// A scroll area as wide as its content and a scroll bar: only the height
// scrolls, and the content's width is asked for when the layout runs, after
// the style has set its fonts.
class VerticalScrollArea : public QScrollArea {
public:
  using QScrollArea::QScrollArea;

  QSize minimumSizeHint() const override {
    return withContentWidth(QScrollArea::minimumSizeHint());
  }
  QSize sizeHint() const override { return withContentWidth(QScrollArea::sizeHint()); }

protected:
  // The content's width changes once it is polished; the window's layout
  // must then ask again.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }

private:
  // The width is the content's minimum width plus one scroll bar, so the vertical bar never covers
  // the content. The height stays the scroll area's own.
  QSize withContentWidth(QSize hint) const {
    if (widget())
      hint.setWidth(widget()->minimumSizeHint().width() +
                    style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
    return hint;
  }
};

} // namespace

// The session gets five callbacks. The first shows the frame and passes frames on; the second
// sends the sensitivities and the digital I/O setup to the device again; the third closes the
// window. The fourth turns an error into the text of a retry offer, empty for none, and the fifth
// halves the rate for that retry.
MainWindow::MainWindow(const QString& bus, const QString& address, const QString& calibrationFile,
                       QWidget* parent)
    : QMainWindow(parent), busName(bus), deviceAddress(address), calibrationPath(calibrationFile),
      session(this,
              {[this] {
                 updateDisplay();
                 passFramesToTrigger();
               },
               [this] {
                 sendSensitivities();
                 configureDigitalIOs();
               },
               [this] { close(); }, [this](const QString& error) { return lowerRateOffer(error); },
               [this] { ui->spnRate->setValue(lowerRate()); }}),
      ui(std::make_unique<Ui::MainWindow>()) {
  // The form must exist before the settings can find its controls. Both restores come before
  // toggleUiArmedMode so that the enabled states follow the restored radio buttons.
  buildForm();
  DaqSettings::restoreControls(*this);
  DaqSettings::restoreTrend(*trend);
  // Each value control follows its restored radio button, and the sample
  // counts follow the restored times (or the other way round).
  toggleUiArmedMode(false);
  updateCapFrames(currentFrequency());
  updatePreTriggerFrames(currentFrequency());
  // When the device cannot be selected, the window only sets quitAtStart and returns, so no
  // session is started and no handler is connected.
  if (!session.select(busName, deviceAddress)) {
    quitAtStartFlag = true;
    return;
  }
  session.start(busName, deviceAddress, TimerIntervalMs, [this] { onTimer(); });
  // A frequency is sent only when it differs from the device's.
  if (currentFrequency() != capture().getFrequency()) capture().setFrequency(currentFrequency());

  // Without a file on the command line, the one loaded last, if it is still there.
  if (calibrationPath.isEmpty() && QFile::exists(DaqSettings::calibrationFile()))
    calibrationPath = DaqSettings::calibrationFile();
  if (!calibrationPath.isEmpty()) loadConfig();
  // Connected last, so the values set while restoring and loading above run none of these
  // handlers.
  makeConnections();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildForm() {
  ui->setupUi(this);
  // One SensorWidget per column, in single mode until a calibration sets the mode.
  for (int column = 0; column < static_cast<int>(sensorWidgets.size()); ++column) {
    auto* widget = new SensorWidget(this);
    widget->setColumn(column);
    widget->setSingleMode(true, column);
    ui->cmpSensorGrid->addWidget(widget, 0, column);
    sensorWidgets[column] = widget;
  }
  grid = new Grid8x8Widget(this);
  ui->cmpGrid8x8->addWidget(grid, 0, 0);
  addTrendTab();
  arrangeSidePanel();
  addLevelBox();
  addProgressRow();
  ui->actLoadCalibration->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  ui->actStartTarnCALlite->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  ui->actSelectTheme->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  ui->actAbout->setShortcut(QKeySequence(Qt::Key_F1));
  ui->actExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  ui->btnArmTrigger->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  ui->btnForceTrigger->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  // The labels that change at every tick relayout the window only when
  // they need another size.
  auto* status = new SteadyLabel(this);
  statusLabel = status->label();
  statusLabel->setObjectName(QStringLiteral("lblStatus"));
  ui->statusBar->addPermanentWidget(status, 1);
  for (QLabel* label :
       {ui->lblAI0, ui->lblAI1, ui->lblAI2, ui->lblAI3, ui->lblCounter, ui->lblCapSampleTimer})
    SteadyLabel::hold(label);
  // Notices (a setting that was cut to a limit) stay a while beside the status.
  noticeLabel = new QLabel(this);
  noticeLabel->setObjectName(QStringLiteral("lblNotice"));
  ui->statusBar->addPermanentWidget(noticeLabel);
  noticeTimer = new QTimer(this);
  noticeTimer->setSingleShot(true);
  noticeTimer->setInterval(NoticeMs);
  connect(noticeTimer, &QTimer::timeout, noticeLabel, &QLabel::clear);
  // Values take effect once entered, not at every keystroke: a rate change
  // restarts the acquisition, and a half-typed time must not be cut to a limit.
  for (QAbstractSpinBox* box : std::initializer_list<QAbstractSpinBox*>{
           ui->spnRate, ui->tmeSampleToSample, ui->tmePreTriggerTime, ui->spnPreTriggerSamples,
           ui->spnCapDays, ui->tmeCapTime, ui->spnCapSamples})
    box->setKeyboardTracking(false);

  // Per-line arrays indexed 0 to IoLines - 1. The rest of the class reads the I/O buttons and
  // lamps through them.
  ioLamps = {ui->lblIO0, ui->lblIO1, ui->lblIO2, ui->lblIO3};
  ioIn = {ui->btnIn0, ui->btnIn1, ui->btnIn2, ui->btnIn3};
  ioLow = {ui->btnLow0, ui->btnLow1, ui->btnLow2, ui->btnLow3};
  ioHigh = {ui->btnHigh0, ui->btnHigh1, ui->btnHigh2, ui->btnHigh3};
}

void MainWindow::addTrendTab() {
  trend = new TrendView(this);
  trend->setObjectName(QStringLiteral("trendView"));
  auto* tab = new QWidget(this);
  tab->setObjectName(QStringLiteral("tabTrend"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(trend);
  ui->tabWidget->addTab(tab, QIcon(QStringLiteral(":/images/icons/graph-7.png")), tr("  Trend"));
}

void MainWindow::arrangeSidePanel() {
  auto* panel = new QWidget(this);
  auto* columns = new QHBoxLayout(panel);
  // Each column stacks its boxes at their own heights.
  const auto addColumn = [&](std::initializer_list<QWidget*> boxes) {
    auto* column = new QVBoxLayout;
    for (QWidget* box : boxes)
      column->addWidget(box);
    column->addStretch(1);
    columns->addLayout(column);
  };
  // The form's right column layout is taken out and deleted. Deleting a layout leaves its widgets
  // alive, and its group boxes are regrouped into the two columns below.
  ui->cmpTop->removeItem(ui->cmpRightColumn);
  delete ui->cmpRightColumn;
  addColumn({ui->groupBoxTiming, ui->groupBoxIO, ui->groupBoxSamples});
  addColumn({ui->groupBoxAnalog, ui->groupBoxCounter});

  // The panel scrolls only vertically and keeps its width, so the stretches below give all spare
  // width to the first item of cmpTop.
  auto* scroll = new VerticalScrollArea(this);
  scroll->setObjectName(QStringLiteral("scrSidePanel"));
  scroll->setWidget(panel);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sidePanel = scroll;
  ui->cmpTop->addWidget(scroll);
  ui->cmpTop->setStretch(0, 1);
  ui->cmpTop->setStretch(1, 0);
}

void MainWindow::addLevelBox() {
  levelBox = new QDoubleSpinBox(this);
  levelBox->setObjectName(QStringLiteral("spnTriggerLevel"));
  // The wide range leaves room for any calibrated unit. The box stays disabled until the level
  // trigger button is checked.
  levelBox->setRange(-1.0e9, 1.0e9);
  levelBox->setDecimals(2);
  levelBox->setKeyboardTracking(false);
  levelBox->setEnabled(false);
  levelBox->setToolTip(tr("Trigger level in calibrated units, for all bar graphs; dragging the "
                          "level line sets it as well."));
  auto* label = new QLabel(tr("Level:"), this);
  label->setBuddy(levelBox);
  // Right after the level trigger button.
  ui->cmpTriggerEvents->insertWidget(2, label);
  ui->cmpTriggerEvents->insertWidget(3, levelBox);
}

void MainWindow::addProgressRow() {
  auto* row = new QHBoxLayout;
  auto* progress = new SteadyLabel(this);
  progressLabel = progress->label();
  progressLabel->setObjectName(QStringLiteral("lblCapProgress"));
  progressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Hidden until a capture with a known end is running; updateProgress shows it.
  progressBar = new QProgressBar(this);
  progressBar->setObjectName(QStringLiteral("barCapProgress"));
  progressBar->setMaximumWidth(220);
  progressBar->hide();
  row->addWidget(progress, 1);
  row->addWidget(progressBar);
  ui->cmpCaptureSettings->addLayout(row);
}

void MainWindow::makeConnections() {
  connect(ui->rdoSampleRate, &QRadioButton::clicked, this, [this] {
    ui->spnRate->setEnabled(true);
    ui->tmeSampleToSample->setEnabled(false);
    handleFrequencyModification();
  });
  connect(ui->rdoSampleToSample, &QRadioButton::clicked, this, [this] {
    ui->spnRate->setEnabled(false);
    ui->tmeSampleToSample->setEnabled(true);
    handleFrequencyModification();
  });
  connect(ui->spnRate, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &MainWindow::handleFrequencyModification);
  connect(ui->tmeSampleToSample, &QTimeEdit::timeChanged, this,
          &MainWindow::handleFrequencyModification);

  // Every In, Low and High button of every line sends the whole I/O setup again, built from all
  // the buttons.
  for (int line = 0; line < IoLines; ++line) {
    for (QPushButton* button : {ioIn[line], ioLow[line], ioHigh[line]}) {
      connect(button, &QPushButton::clicked, this, &MainWindow::configureDigitalIOs);
    }
  }
  connect(ui->btnCounterReset, &QPushButton::clicked, this,
          [this] { capture().requestCounterReset(); });
  connect(ui->btnFileSel, &QPushButton::clicked, this, &MainWindow::onSelectFile);

  connect(ui->rdoPreTriggerTime, &QRadioButton::clicked, this, [this] {
    ui->tmePreTriggerTime->setEnabled(true);
    ui->spnPreTriggerSamples->setEnabled(false);
  });
  connect(ui->rdoPreTriggerSamples, &QRadioButton::clicked, this, [this] {
    ui->tmePreTriggerTime->setEnabled(false);
    ui->spnPreTriggerSamples->setEnabled(true);
  });
  // While `updating` is set, the change came from updatePreTriggerFrames itself and is not
  // converted back.
  auto preTriggerChanged = [this] {
    if (!updating) updatePreTriggerFrames(currentFrequency());
  };
  connect(ui->tmePreTriggerTime, &QTimeEdit::timeChanged, this, preTriggerChanged);
  connect(ui->spnPreTriggerSamples, QOverload<int>::of(&QSpinBox::valueChanged), this,
          preTriggerChanged);

  connect(ui->rdoCapTime, &QRadioButton::clicked, this, [this] {
    ui->spnCapDays->setEnabled(true);
    ui->tmeCapTime->setEnabled(true);
    ui->spnCapSamples->setEnabled(false);
  });
  connect(ui->rdoCapFrames, &QRadioButton::clicked, this, [this] {
    ui->spnCapDays->setEnabled(false);
    ui->tmeCapTime->setEnabled(false);
    ui->spnCapSamples->setEnabled(true);
  });
  auto capChanged = [this] {
    if (!updating) updateCapFrames(currentFrequency());
  };
  connect(ui->spnCapDays, QOverload<int>::of(&QSpinBox::valueChanged), this, capChanged);
  connect(ui->tmeCapTime, &QTimeEdit::timeChanged, this, capChanged);
  connect(ui->spnCapSamples, QOverload<int>::of(&QSpinBox::valueChanged), this, capChanged);

  // The level is shown and editable only while level triggering is on.
  connect(ui->btnLevelTrigger, &QPushButton::clicked, this, [this](bool checked) {
    for (SensorWidget* widget : sensorWidgets)
      widget->setTriggerLevelVisible(checked);
    levelBox->setEnabled(checked);
  });
  connect(levelBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
          [this](double level) {
            for (SensorWidget* widget : sensorWidgets)
              widget->setTriggerLevel(float(level));
          });
  for (SensorWidget* widget : sensorWidgets) {
    connect(widget, &SensorWidget::triggerLevelChanged, this, [this](float level) {
      // The blocker keeps the box from sending the level back to every widget, including the one
      // that changed it.
      const QSignalBlocker block(levelBox);
      levelBox->setValue(level);
    });
  }
  connect(ui->btnForceTrigger, &QPushButton::clicked, this, [this] {
    // Only an existing trigger can be forced; without one, the button does nothing.
    if (trigger) trigger->forceTrigger();
  });
  connect(ui->btnArmTrigger, &QPushButton::toggled, this, &MainWindow::onArmToggle);

  connect(ui->actLoadCalibration, &QAction::triggered, this, &MainWindow::onLoadCalibration);
  connect(ui->actStartTarnCALlite, &QAction::triggered, this, &MainWindow::onStartCal);
  connect(ui->actSelectTheme, &QAction::triggered, this, [this] { ThemeDialog(this).exec(); });
  connect(ui->actAbout, &QAction::triggered, this,
          [this] { AboutDialog(this, QStringLiteral("Tarn KEL DAQ lite")).exec(); });
  connect(ui->actExit, &QAction::triggered, this, &MainWindow::close);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (calProcess && calProcess->state() != QProcess::NotRunning) {
    // Ending the calibration program would throw away unsaved points: ask it
    // to close the normal way (it asks the user), and close when it has.
    closeAfterCal = true;
    calProcess->terminate();
    showNotice(tr("Waiting for Tarn CAL lite to close."));
    event->ignore();
    return;
  }
  // A window that quit at start was never shown, so neither its controls nor its place are saved.
  if (!quitAtStartFlag) {
    DaqSettings::saveControls(*this);
    DaqSettings::saveTrend(*trend);
    AppStartup::savePlace(*this);
  }
  // The session stops only once the window really closes, after the settings have been saved.
  session.stop();
  event->accept();
}

// ---- the 20 ms tick ----

void MainWindow::onTimer() { session.tick(); }

// The frame is kept in displayFrame; onArmToggle gives its counter to a new Trigger.
void MainWindow::updateDisplay() {
  displayFrame = capture().getDisplayFrame();

  const std::array<QLabel*, 4> analogLabels = {ui->lblAI0, ui->lblAI1, ui->lblAI2, ui->lblAI3};
  for (size_t i = 0; i < analogLabels.size(); ++i) {
    analogLabels[i]->setText(
        NumberUtils::formatSensorValueLocalized(displayFrame.analog[i], QStringLiteral("V"), 2));
  }
  for (int line = 0; line < IoLines; ++line) {
    const bool state = ioIn[line]->isChecked() ? ((displayFrame.digitalInputs >> line) & 1u) != 0
                                               : ioHigh[line]->isChecked();
    updateIoState(line, state);
  }
  ui->lblCounter->setText(QString::number(displayFrame.counter));
  // Before the first frame there is no time to show (not 1970-01-01).
  ui->lblCapSampleTimer->setText(
      displayFrame.timestamp == 0
          ? tr("No frame yet")
          : NumberUtils::formatMSecsToTime(static_cast<long>(displayFrame.timestamp)));
  // Bus and address, the device's frame count, then the flow and capture state.
  statusLabel->setText(QStringLiteral("%1/%2 - Samples: %3 - %4")
                           .arg(busName, deviceAddress)
                           .arg(capture().getFrameCounter())
                           .arg(stateText()));

  // One calibration per tick for all sensors. Each widget gets the raw and the calibrated value,
  // and each column animates once after all its rows are set.
  const FrameData calibrated = calibrator.calibrate(displayFrame);
  for (int column = 0; column < TarnKel::SensorColumns; ++column) {
    for (int row = 0; row < TarnKel::SensorRows; ++row) {
      const double raw = displayFrame.sensors(column, row);
      const double value = calibrated.sensors(column, row);
      sensorWidgets[column]->updateSensor(row, raw, value);
      grid->updateSensor(column, row, raw, value);
    }
    sensorWidgets[column]->animate();
  }
  grid->animate();
}

QString MainWindow::stateText() const {
  // Frames that do not come (the calibration program has the device, or
  // nothing arrives) come first: the values shown are not live then.
  const QString flow = session.flowText();
  const QString captureState = triggerStateText();
  if (flow.isEmpty()) return captureState;
  // With frames missing and no trigger, only the flow text shows, without "Idle".
  return trigger ? flow + QStringLiteral(" - ") + captureState : flow;
}

QString MainWindow::triggerStateText() const {
  // No trigger means the window is not armed.
  if (!trigger) return tr("Idle");
  if (trigger->state() == Trigger::Capturing) {
    return tr("Captured: %1").arg(trigger->loggedFrames());
  }
  return tr("Armed");
}

void MainWindow::passFramesToTrigger() {
  // Frames are fetched once per tick. The trend view gets every frame, armed or not, and the
  // trigger gets its own deque copy.
  const std::vector<FrameData> fetched = capture().getFrames();
  trend->addFrames(fetched, calibrator);
  if (!trigger) return;
  std::deque<FrameData> frames(fetched.begin(), fetched.end());
  // The header is written with the first frames after the event, by then
  // with the rate the device runs, also when it was changed just before arming.
  trigger->setSampleRate(loggedFrameRate());
  trigger->addFrames(frames);
  // Once capturing, the trend view marks the trigger time at every tick.
  if (trigger->state() == Trigger::Capturing) trend->markTrigger(trigger->triggerTime());
  if (trigger->state() != Trigger::Done) {
    updateProgress();
    return;
  }

  progressLabel->setText(CaptureProgress::finished(*trigger));
  progressBar->hide();
  // The error is taken before reset frees the trigger. Unchecking the arm button afterwards calls
  // onArmToggle(false), which then finds no trigger, and the error box comes only after the
  // controls are free again.
  const QString error = trigger->error();
  trigger.reset();
  toggleUiArmedMode(false);
  ui->btnArmTrigger->setChecked(false);
  if (!error.isEmpty()) QMessageBox::critical(this, tr("Error"), error);
}

void MainWindow::updateProgress() {
  progressLabel->setText(
      CaptureProgress::running(*trigger, armedAtMs, QDateTime::currentMSecsSinceEpoch()));
  const int64_t toGo = trigger->framesToGo();
  // The bar shows only for a capture with a known end; a capture until Stop, or a trigger still
  // waiting, keeps it hidden.
  const bool bounded = trigger->state() == Trigger::Capturing && toGo >= 0;
  progressBar->setVisible(bounded);
  if (!bounded) return;
  // The total is the frames captured so far plus the frames still to go.
  const int64_t total = trigger->capturedFrames() + toGo;
  // The bar counts in int; a long capture is shown in proportion.
  const double scale = total > 1000000 ? 1000000.0 / double(total) : 1.0;
  // With 5,000,000 frames in all, the scale is 0.2: the range becomes 1,000,000, and 2,500,000
  // captured frames show as 500,000.
  progressBar->setRange(0, int(double(total) * scale));
  progressBar->setValue(int(double(trigger->capturedFrames()) * scale));
}

// ---- capture timing ----

CaptureFrequency MainWindow::currentFrequency() const {
  // In interval mode the time edit gives whole seconds: 00:00:02.500 becomes an interval of 2.
  if (ui->rdoSampleRate->isChecked()) return CaptureFrequency::hardware(ui->spnRate->value());
  return CaptureFrequency::software(
      static_cast<int>(msOfDay(ui->tmeSampleToSample->time()) / 1000));
}

double MainWindow::loggedFrameRate() const {
  // The device's running rate when it reports one, otherwise the rate the controls set.
  const double running = capture().loggedFrameRate();
  return running > 0.0 ? running : CaptureTiming::effectiveRate(currentFrequency());
}

int MainWindow::lowerRate() const {
  // Half the current rate, but at least the box's minimum: 1000 gives 500.
  return std::max(ui->spnRate->minimum(), ui->spnRate->value() / 2);
}

// An empty string means no retry is offered.
QString MainWindow::lowerRateOffer(const QString& error) const {
  // Only a device rate can be lowered, and not below the smallest one.
  if (!DeviceMessages::isOverflow(error) || !ui->rdoSampleRate->isChecked() ||
      lowerRate() >= ui->spnRate->value())
    return QString();
  return tr("Retry at %1 Hz").arg(lowerRate());
}

void MainWindow::handleFrequencyModification() {
  const CaptureFrequency frequency = currentFrequency();
  // The device gets the new frequency first. Both timing pairs are then derived again from
  // whichever value their radio buttons say the user set.
  capture().setFrequency(frequency);
  updateCapFrames(frequency);
  updatePreTriggerFrames(frequency);
}

void MainWindow::updateCapFrames(const CaptureFrequency& frequency) {
  const double rate = CaptureTiming::effectiveRate(frequency);
  // The longest time the day and time controls can show.
  const int64_t maxMs =
      ui->spnCapDays->maximum() * CaptureTiming::MsPerDay + msOfDay(ui->tmeCapTime->maximumTime());
  const bool bySamples = ui->rdoCapFrames->isChecked();
  // At 1000 samples/s, 0 d 00:00:10 asks for 10000 samples. If the sample box stopped at 5000, the
  // result is 5000 samples, limited, and 0 d 00:00:05 is written back.
  const CaptureTiming::TimeAndSamples timing =
      bySamples ? CaptureTiming::fromSamples(rate, ui->spnCapSamples->value(), maxMs)
                : CaptureTiming::fromTime(rate,
                                          ui->spnCapDays->value() * CaptureTiming::MsPerDay +
                                              msOfDay(ui->tmeCapTime->time()),
                                          ui->spnCapSamples->maximum());
  // The control being edited is rewritten only when its value was cut.
  FlagGuard guard(updating);
  // The handlers check `updating`, which the guard holds for the rest of this function, so the
  // setValue calls below start no second round.
  if (!bySamples || timing.limited) ui->spnCapSamples->setValue(timing.samples);
  if (bySamples || timing.limited) {
    // The milliseconds are split into whole days and a time of day.
    ui->spnCapDays->setValue(static_cast<int>(timing.ms / CaptureTiming::MsPerDay));
    ui->tmeCapTime->setTime(
        QTime::fromMSecsSinceStartOfDay(static_cast<int>(timing.ms % CaptureTiming::MsPerDay)));
  }
  // The notice reads the controls after they were written, so it shows the values that were kept.
  if (timing.limited)
    showNotice(tr("The capture is limited to %1 samples (%2 d %3 at %4 samples/s).")
                   .arg(timing.samples)
                   .arg(ui->spnCapDays->value())
                   .arg(ui->tmeCapTime->text(), NumberUtils::significantValue(rate)));
}

void MainWindow::updatePreTriggerFrames(const CaptureFrequency& frequency) {
  const double rate = CaptureTiming::effectiveRate(frequency);
  const bool bySamples = ui->rdoPreTriggerSamples->isChecked();
  // The pre-trigger time has no day box, so its limit is the time edit's largest time of day.
  const CaptureTiming::TimeAndSamples timing =
      bySamples ? CaptureTiming::fromSamples(rate, ui->spnPreTriggerSamples->value(),
                                             msOfDay(ui->tmePreTriggerTime->maximumTime()))
                : CaptureTiming::fromTime(rate, msOfDay(ui->tmePreTriggerTime->time()),
                                          ui->spnPreTriggerSamples->maximum());
  FlagGuard guard(updating);
  if (!bySamples || timing.limited) ui->spnPreTriggerSamples->setValue(timing.samples);
  if (bySamples || timing.limited)
    ui->tmePreTriggerTime->setTime(QTime::fromMSecsSinceStartOfDay(static_cast<int>(timing.ms)));
  if (timing.limited)
    showNotice(tr("The pre-trigger history is limited to %1 samples (%2 at %3 samples/s).")
                   .arg(timing.samples)
                   .arg(ui->tmePreTriggerTime->text(), NumberUtils::significantValue(rate)));
}

void MainWindow::showNotice(const QString& text) {
  // Each new notice replaces the last one and runs a fresh NoticeMs before the label clears.
  noticeLabel->setText(text);
  noticeTimer->start();
}

// ---- digital I/Os ----

void MainWindow::configureDigitalIOs() {
  int outputs = 0;
  int levels = 0;
  for (int line = 0; line < IoLines; ++line) {
    if (!ioIn[line]->isChecked()) outputs |= 1 << line;
    if (ioHigh[line]->isChecked()) levels |= 1 << line;
  }
  capture().configureIOs(outputs, levels);
}

void MainWindow::updateIoState(int line, bool state) {
  // The lamp pixmap is loaded only when the state changes, not at every tick.
  if (state == ioStates[line]) return;
  ioLamps[line]->setPixmap(QPixmap(state ? QStringLiteral(":/images/icons/success.png")
                                         : QStringLiteral(":/images/icons/target.png")));
  ioStates[line] = state;
}

// ---- arming ----

TriggerConfig MainWindow::triggerConfig() const {
  // Built from the controls and the loaded calibration at the moment of arming.
  TriggerConfig config;
  config.sampleRate = loggedFrameRate();
  config.preTriggerSamples = ui->spnPreTriggerSamples->value();
  config.logFileName = ui->txtFile->text();
  config.externTrigger = ui->btnExtTrigger->isChecked();
  config.samplesToCapture = ui->spnCapSamples->value();
  const QString unit = QString::fromStdString(calibrator.unit);
  const bool levels = ui->btnLevelTrigger->isChecked();
  for (int column = 0; column < TarnKel::SensorColumns; ++column) {
    for (int row = 0; row < TarnKel::SensorRows; ++row) {
      // The same index CaptureLog uses: column + SensorColumns * row.
      const int index = column + TarnKel::SensorColumns * row;
      // Only active sensors are logged. A unit is set only for sensors with calibration points;
      // the others keep the config's default.
      config.loggedSensors[index] = calibrator.sensorActive(column, row);
      if (!calibrator.columns[column].rows[row].points().empty()) config.units[index] = unit;
      // Level fields are filled only while level triggering is on; otherwise they keep their
      // defaults.
      if (levels) {
        config.levelTrigger[index] = sensorWidgets[column]->values(row).trigger;
        config.levels[index] = sensorWidgets[column]->triggerLevel();
      }
    }
  }
  config.logTimeStamp = ui->btnLogCapSampleTimer->isChecked();
  config.logAnalog = {ui->btnLogAnalog0->isChecked(), ui->btnLogAnalog1->isChecked(),
                      ui->btnLogAnalog2->isChecked(), ui->btnLogAnalog3->isChecked()};
  config.logDigitalPort = ui->btnLogDigital->isChecked();
  config.logCounter = ui->btnLogHardwareCounter->isChecked();
  return config;
}

void MainWindow::onArmToggle(bool checked) {
  if (!checked) {
    // The next tick drops the finished trigger and frees the controls.
    if (trigger) trigger->disarm();
    return;
  }
  const TriggerConfig config = triggerConfig();
  // Each refusal unchecks the arm button again, which toggles back into this function with checked
  // false.
  if (config.logFileName.isEmpty()) {
    QMessageBox::critical(this, tr("Error"), tr("No output file specified."));
    ui->btnArmTrigger->setChecked(false);
    return;
  }
  // Overwriting is asked about here, which is why the file dialog does not ask.
  if (QFile::exists(config.logFileName) &&
      QMessageBox::question(this, tr("Question"), tr("File exists, overwrite ?"),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    ui->btnArmTrigger->setChecked(false);
    return;
  }
  // The trigger starts from the counter of the frame shown last. armedAtMs is the wall-clock start
  // for the progress line.
  trigger = std::make_shared<Trigger>(config, calibrator, static_cast<long>(displayFrame.counter));
  armedAtMs = QDateTime::currentMSecsSinceEpoch();
  toggleUiArmedMode(true);
  updateProgress();
}

void MainWindow::toggleUiArmedMode(bool armed) {
  ui->btnArmTrigger->setText(armed ? tr("  Stop") : tr("  Arm Trigger"));
  ui->btnArmTrigger->setIcon(QIcon(armed ? QStringLiteral(":/images/icons/stop.png")
                                         : QStringLiteral(":/images/icons/record.png")));

  // A value control is usable only while unarmed and when its radio button selects it.
  const auto enableBy = [armed](QWidget* widget, const QAbstractButton* radio) {
    widget->setEnabled(!armed && radio->isChecked());
  };
  enableBy(ui->tmePreTriggerTime, ui->rdoPreTriggerTime);
  enableBy(ui->spnPreTriggerSamples, ui->rdoPreTriggerSamples);
  enableBy(ui->spnCapDays, ui->rdoCapTime);
  enableBy(ui->tmeCapTime, ui->rdoCapTime);
  enableBy(ui->spnCapSamples, ui->rdoCapFrames);
  enableBy(ui->spnRate, ui->rdoSampleRate);
  enableBy(ui->tmeSampleToSample, ui->rdoSampleToSample);

  // Everything that changes what is logged, or where, is locked while armed, including the
  // toolbar.
  const std::initializer_list<QWidget*> locked = {
      ui->mainToolBar,   ui->rdoSampleRate,     ui->rdoSampleToSample,    ui->txtFile,
      ui->btnFileSel,    ui->rdoPreTriggerTime, ui->rdoPreTriggerSamples, ui->btnLevelTrigger,
      ui->btnExtTrigger, ui->rdoCapTime,        ui->rdoCapFrames,         ui->btnLogCapSampleTimer,
      ui->btnLogAnalog0, ui->btnLogAnalog1,     ui->btnLogAnalog2,        ui->btnLogAnalog3,
      ui->btnLogDigital, ui->btnCounterReset,   ui->btnLogHardwareCounter};
  for (QWidget* widget : locked)
    widget->setEnabled(!armed);
  // The level box also needs level triggering on.
  levelBox->setEnabled(!armed && ui->btnLevelTrigger->isChecked());
  for (SensorWidget* widget : sensorWidgets)
    widget->setArmed(armed);
}

void MainWindow::onSelectFile() {
  // DontConfirmOverwrite, because arming asks about an existing file instead.
  QString name = QFileDialog::getSaveFileName(this, tr("Select file to store capture data"),
                                              DaqSettings::logFolder(), tr("CSV files (*.csv)"),
                                              nullptr, QFileDialog::DontConfirmOverwrite);
  if (name.isEmpty()) return;
  // The folder is remembered before the suffix is added; a name "run" becomes "run.csv".
  DaqSettings::setLogFolder(QFileInfo(name).absolutePath());
  if (!name.endsWith(QLatin1String(".csv"))) name += QLatin1String(".csv");
  ui->txtFile->setText(name);
}

// ---- calibration ----

void MainWindow::onLoadCalibration() {
  const QString name = QFileDialog::getOpenFileName(this, tr("Select file to load"), QString(),
                                                    CalibrationFiles::dialogFilter());
  // Cancelling keeps the file that is loaded, so the calibration program still gets it.
  if (name.isEmpty()) return;
  calibrationPath = name;
  loadConfig();
}

void MainWindow::loadConfig() {
  // Loaded aside, so that a bad file leaves the current calibration and its display alone.
  FrameCalibrator loaded;
  try {
    // load throws on a bad file, and the exception's text goes into the message.
    loaded.load(calibrationPath.toUtf8().toStdString());
  } catch (const std::exception& e) {
    QMessageBox::critical(this, tr("Error"),
                          tr("Failed to load calibration data: ") +
                              QString::fromStdString(e.what()));
    return;
  }
  // Only a file that loaded replaces the calibration and is remembered. The device then gets its
  // sensitivities.
  calibrator = loaded;
  DaqSettings::setCalibrationFile(calibrationPath);
  sendSensitivities();

  // The DiagonalLine enable mode puts every sensor widget in single mode.
  const bool single = calibrator.enableMode == FrameCalibrator::EnableMode::DiagonalLine;
  const QString unit = QString::fromStdString(calibrator.unit);
  for (int column = 0; column < TarnKel::SensorColumns; ++column) {
    SensorWidget* widget = sensorWidgets[column];
    // Each widget drops its trigger state and takes, row by row, the unit, the curve's points and
    // whether the sensor is active. The grid marks cells that have points as calibrated.
    widget->resetTriggerState();
    widget->setSingleMode(single, column);
    for (int row = 0; row < TarnKel::SensorRows; ++row) {
      const TarnKel::SensorCalibrator& curve = calibrator.columns[column].rows[row];
      SensorWidgetSingleValues& values = widget->values(row);
      values.unit = unit;
      values.setPoints(curve);
      values.state = calibrator.sensorActive(column, row) ? SensorWidgetSingleValues::Active
                                                          : SensorWidgetSingleValues::Inactive;
      grid->cell(column, row).unit = unit;
      grid->setCalibration(column, row, !curve.points().empty());
    }
  }
}

void MainWindow::sendSensitivities() {
  for (int column = 0; column < TarnKel::SensorColumns; ++column) {
    capture().setSensitivity(column, calibrator.columns[column].sensitivity);
  }
}

void MainWindow::onStartCal() {
  // One calibration program at a time: a second one would compete for the device.
  ui->actStartTarnCALlite->setEnabled(false);
  // The calibration program opens the same device.
  session.pause(tr("Paused while Tarn CAL lite runs"));

  // The calibration program is looked for beside this one, under this program's name with "-daq-"
  // turned into "-cal-": kel-daq-voru gives kel-cal-voru.
  const QFileInfo self(QCoreApplication::applicationFilePath());
  QString name = self.fileName();
  name.replace(QLatin1String("-daq-"), QLatin1String("-cal-"));
  const QString program = QDir(self.absolutePath()).filePath(name);
  // It opens the same bus and address, and gets the current calibration file when there is one.
  QStringList arguments{QStringLiteral("use=%1/%2").arg(busName, deviceAddress)};
  if (!calibrationPath.isEmpty()) arguments << QStringLiteral("cfg=") + calibrationPath;

  // The output buffer, the saved path and the close request start empty for each run.
  calOutput.clear();
  savedByCal.clear();
  closeAfterCal = false;
  calProcess = new QProcess(this);
  connect(calProcess, &QProcess::errorOccurred, this, &MainWindow::onExecError);
  connect(calProcess, &QProcess::readyReadStandardOutput, this, &MainWindow::readCalReports);
  // Two handlers on finished(): onExecFinished runs first, in connection order, and then the
  // process object is deleted later.
  connect(calProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
          [this](int exitCode) { onExecFinished(exitCode); });
  connect(calProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), calProcess,
          &QObject::deleteLater);
  // ReadWrite, so that its reports on standard output can be read.
  calProcess->start(program, arguments, QIODevice::ReadWrite);
}

void MainWindow::readCalReports() {
  calOutput += calProcess->readAllStandardOutput();
  // Only complete lines are parsed; a partial line stays in calOutput until its line feed arrives.
  for (int end = calOutput.indexOf('\n'); end >= 0; end = calOutput.indexOf('\n')) {
    const CalHandover::Report report = CalHandover::parse(calOutput.left(end));
    calOutput.remove(0, end + 1);
    // When several files are saved, the last Saved report wins.
    if (report.kind == CalHandover::Report::Saved) savedByCal = report.path;
    if (report.kind == CalHandover::Report::CloseRefused) {
      closeAfterCal = false;
      showNotice(tr("Tarn CAL lite stays open, so this window does too."));
    }
  }
}

void MainWindow::onExecError(QProcess::ProcessError error) {
  // Any other error is followed by finished(), which restarts the capture.
  if (error != QProcess::FailedToStart) return;
  // A process that never started emits no finished(), so it is deleted here and the session
  // resumes here.
  if (auto* process = qobject_cast<QProcess*>(sender())) process->deleteLater();
  QMessageBox::critical(this, tr("Error"),
                        tr("Failed to start Tarn CAL lite: %1").arg(static_cast<int>(error)));
  session.resume();
  ui->actStartTarnCALlite->setEnabled(true);
}

void MainWindow::onExecFinished(int) {
  // Read first, so that reports still in the pipe count.
  readCalReports();
  // The file the calibration program saved last is the calibration now,
  // also one it created (it was started without a file, or saved under a
  // new name); otherwise it may have rewritten the file it was given.
  if (!savedByCal.isEmpty()) calibrationPath = savedByCal;
  if (!calibrationPath.isEmpty()) loadConfig();
  // A close asked for while the calibration program ran now goes through closeEvent, which saves
  // the settings and stops the session.
  if (closeAfterCal) {
    close();
    return;
  }
  // Blocks the GUI thread for DeviceReleasePauseMs, so that the device is free before the session
  // opens it again.
  QThread::msleep(DeviceReleasePauseMs);
  session.resume();
  ui->actStartTarnCALlite->setEnabled(true);
}
