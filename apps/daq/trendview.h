#pragma once

#include "trendbuffer.h"

#include "calibration/framecalibrator.h"
#include "framedata.h"

#include <QWidget>

#include <vector>

class QComboBox;
class QMenu;
class QTimer;
class QToolButton;

namespace QtCharts {
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
} // namespace QtCharts

// The third tab of kel-daq-voru: a scrolling time plot of the sensors and
// analog inputs the user chooses, over the last 10 s to 10 min, with the
// trigger moment of a capture marked. It takes every frame the window gets
// and redraws a few times a second while it is shown.
class TrendView : public QWidget {
  Q_OBJECT

public:
  static constexpr int RefreshMs = 250;

  explicit TrendView(QWidget* parent = nullptr);
  ~TrendView() override;

  // Every acquired frame, oldest first; sensors are plotted calibrated where
  // the calibration has points for them, else in % of the raw range.
  void addFrames(const std::vector<TarnKel::FrameData>& frames,
                 const TarnKel::FrameCalibrator& calibrator);
  // A vertical line at the trigger moment of a capture.
  void markTrigger(int64_t timeMs);

  // Channels as TrendBuffer numbers them (sensors 0 ... 63, analog 64 ... 67).
  void setChannels(const std::vector<int>& channels);
  std::vector<int> channels() const { return buffer.channels(); }
  // How much history is shown: 10 s ... 10 min.
  void setSpanMs(int64_t span);
  int64_t spanMs() const;
  static const std::vector<int64_t>& spans();

  // "A1" ... "H8", "AIn0" ... "AIn3".
  static QString channelName(int channel);

  // Redraws the chart from the buffer (the timer does this while shown).
  void refresh();
  QtCharts::QChart* chart() const { return chartView ? chartOf() : nullptr; }
  const TrendBuffer& history() const { return buffer; }
  int64_t triggerTime() const { return triggerMs; }

signals:
  // The user changed the channels or the span (for the settings).
  void choiceChanged();

private:
  QtCharts::QChart* chartOf() const;
  void buildControls();
  void buildChannelMenu();
  void rebuildSeries();
  QtCharts::QLineSeries* addSeries(const QString& name, QtCharts::QValueAxis* axis);
  void updateAxes(int64_t from, int64_t to);
  void updateTriggerLine(int64_t from, int64_t to);
  void onChannelToggled();
  void applyTheme();

  TrendBuffer buffer;
  // Calibrated sensors as of the last frames, for the series names.
  std::vector<bool> calibratedSensors = std::vector<bool>(TrendBuffer::SensorChannels, false);
  QString unit;
  int64_t triggerMs = 0;
  QToolButton* channelButton = nullptr;
  QMenu* channelMenu = nullptr;
  QComboBox* spanBox = nullptr;
  QtCharts::QChartView* chartView = nullptr;
  QtCharts::QDateTimeAxis* timeAxis = nullptr;
  QtCharts::QValueAxis* sensorAxis = nullptr;
  QtCharts::QValueAxis* analogAxis = nullptr;
  QtCharts::QLineSeries* triggerLine = nullptr;
  // One series per channel, in channels() order.
  std::vector<QtCharts::QLineSeries*> series;
  QTimer* refreshTimer = nullptr;
  QString themeName;
};
