#pragma once

#include "calibration/framecalibrator.h"
#include "capture/capturefrequency.h"
#include "devicesession.h"
#include "framedata.h"

#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <array>
#include <memory>

class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QTimer;
class TrendView;
class Grid8x8Widget;
class SensorWidget;
class Trigger;
struct TriggerConfig;

namespace Ui {
class MainWindow;
}

// The whole user interface of kel-daq-voru: live view of the device chosen
// at start-up, capture timing, digital I/Os, calibration and the trigger
// that writes the capture log file. Polls the capture engine every 20 ms.
class MainWindow : public QMainWindow {
  Q_OBJECT

public:
  static constexpr int TimerIntervalMs = 20;
  static constexpr int IoLines = 4;

  // Runs the device selection dialog when bus or address is empty.
  MainWindow(const QString& bus, const QString& address, const QString& calibrationFile,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // The user cancelled the device selection: there is no capture engine and
  // the program ends without an event loop.
  bool quitAtStart() const { return quitAtStartFlag; }
  const QString& bus() const { return busName; }
  const QString& address() const { return deviceAddress; }
  TrendView* trendView() const { return trend; }
  std::shared_ptr<TarnKel::Capture> captureEngine() const { return session.engine(); }

  TarnKel::CaptureFrequency currentFrequency() const;
  // Frames per second that reach the trigger: what the device runs, or
  // 1 / interval; the setting until the acquisition runs.
  double loggedFrameRate() const;

public slots:
  void onTimer();

protected:
  void closeEvent(QCloseEvent* event) override;

private slots:
  void handleFrequencyModification();
  void configureDigitalIOs();
  void onSelectFile();
  void onArmToggle(bool checked);
  void onLoadCalibration();
  void onStartCal();
  void onExecError(QProcess::ProcessError error);
  void onExecFinished(int exitCode);
  // What the calibration program reports on its standard output.
  void readCalReports();

private:
  void buildForm();
  // The group boxes beside the views in two columns that scroll when the
  // window is low, so that the window fits a 1366 x 768 screen.
  void arrangeSidePanel();
  void addTrendTab();
  void addLevelBox();
  void addProgressRow();
  void updateProgress();
  void makeConnections();
  void updateDisplay();
  void passFramesToTrigger();
  void updateCapFrames(const TarnKel::CaptureFrequency& frequency);
  void updatePreTriggerFrames(const TarnKel::CaptureFrequency& frequency);
  void updateIoState(int line, bool state);
  // A message beside the status line for a few seconds.
  void showNotice(const QString& text);
  void toggleUiArmedMode(bool armed);
  TriggerConfig triggerConfig() const;
  void loadConfig();
  void sendSensitivities();
  TarnKel::Capture& capture() const { return *session.engine(); }
  QString stateText() const;
  QString triggerStateText() const;
  // Half the rate, not below the smallest the rate box takes.
  int lowerRate() const;
  // "Retry at 125 Hz" for an overflow at 250 Hz; empty when no lower rate helps.
  QString lowerRateOffer(const QString& error) const;

  // Set while the window rewrites a time or sample-count control itself.
  bool updating = false;
  bool quitAtStartFlag = false;
  QString busName;
  QString deviceAddress;
  QString calibrationPath;
  QLabel* statusLabel = nullptr;
  QLabel* noticeLabel = nullptr;
  QTimer* noticeTimer = nullptr;
  std::array<SensorWidget*, 8> sensorWidgets{};
  Grid8x8Widget* grid = nullptr;
  TrendView* trend = nullptr;
  QScrollArea* sidePanel = nullptr;
  // The level trigger's level as a number, for all bar graphs.
  QDoubleSpinBox* levelBox = nullptr;
  QLabel* progressLabel = nullptr;
  QProgressBar* progressBar = nullptr;
  // Wall-clock time of arming, for the progress line.
  int64_t armedAtMs = 0;
  DeviceSession session;
  TarnKel::FrameCalibrator calibrator;
  TarnKel::FrameData displayFrame;
  std::shared_ptr<Trigger> trigger;
  std::array<bool, IoLines> ioStates{};
  std::array<QLabel*, IoLines> ioLamps{};
  std::array<QPushButton*, IoLines> ioIn{};
  std::array<QPushButton*, IoLines> ioLow{};
  std::array<QPushButton*, IoLines> ioHigh{};
  // The calibration program while it runs, and what it reported.
  QPointer<QProcess> calProcess;
  QByteArray calOutput;
  QString savedByCal;
  // This window was closed while the calibration program ran: close once it has.
  bool closeAfterCal = false;
  std::unique_ptr<Ui::MainWindow> ui;
};
