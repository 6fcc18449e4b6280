#pragma once

#include "calibration/framecalibrator.h"
#include "devicesession.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class SensorWidget;

namespace Ui {
class MainWindow;
}

// The calibration window of kel-cal-voru: live readings of all 64 sensors,
// column sensitivities, the sensors that take the next calibration point,
// point resets, the sensor mode and the calibration file. Keeps the device
// streaming through a Capture and polls it every 50 ms.
class MainWindow : public QMainWindow {
  Q_OBJECT

public:
  static constexpr int TimerIntervalMs = 50;
  static constexpr int Columns = TarnKel::SensorColumns;
  static constexpr int Rows = TarnKel::SensorRows;

  // Runs the device selection dialog when bus or address is empty. With a
  // calibration file the file is loaded, and it is saved only through Save
  // and Exit (the DAQ starts the window that way).
  MainWindow(const QString& bus, const QString& address, const QString& calibrationFile,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // The device selection was cancelled: there is no capture and the program
  // ends without an event loop.
  bool startAborted() const { return aborted; }
  const QString& bus() const { return busName; }
  const QString& address() const { return deviceAddress; }
  const QString& calibrationFile() const { return calibrationPath; }
  const TarnKel::FrameCalibrator& calibration() const { return calibrator; }
  std::shared_ptr<TarnKel::Capture> captureEngine() const { return session.engine(); }

signals:
  // A calibration file was written.
  void calibrationSaved(const QString& path);

public slots:
  void onTimer();
  void onSpinner(int value);
  void onSingleReset();
  void onStartCal();
  void onSetMode();
  void onLoad();
  void onSave();
  void onSaveAs();
  void onSaveAndExit();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void buildSensorControls();
  void addColumn(int column);
  void onSelectionToggled(int column, int row, bool checked);
  void onResetAll();
  void onUnitEdited(const QString& text);
  void onUnitRejected();
  void resendSensitivities();
  void updateSensors();
  void updateUiState();
  void setUnit(const QString& unit);
  // Asks for a file to save to; empty when the user cancelled or refused to
  // overwrite. Becomes the current calibration file either way.
  QString askFileToStore();
  bool load();
  bool save();
  static QString lastFolder();
  void rememberFolder() const;

  bool aborted = false;
  QString busName;
  QString deviceAddress;
  QString calibrationPath;
  DeviceSession session;
  TarnKel::FrameCalibrator calibrator;
  // The sensors that take the next calibration point, element (column, row).
  TarnKel::SensorSelection selectedSensors;
  // Says when frames stop coming.
  QLabel* flowLabel = nullptr;
  std::array<SensorWidget*, Columns> sensorWidgets{};
  // Element column + Columns * row.
  std::array<QCheckBox*, Columns * Rows> selectionBoxes{};
  std::array<QSpinBox*, Columns> sensitivitySpinners{};
  std::array<QPushButton*, Columns> resetButtons{};
  std::unique_ptr<Ui::MainWindow> ui;
};
