/*
 * Plots the channels ticked in a checkable menu as lines against a time axis, with sensors on a
 * left axis and analog inputs on a right one. addFrames() feeds calibrated or percentage values
 * into a TrendBuffer. A timer redraws only while the widget is visible, replacing each series with
 * the buffer's envelope over the chosen span. Series are matched to channels by position in
 * buffer.channels(), so they are rebuilt whenever the channel set, the calibrated sensors or the
 * unit change. The trigger shows as a dashed vertical line.
 */
#include "trendview.h"

#include "uitheme.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>

using namespace QtCharts;

namespace {

// setSpanMs falls back to this, so it must appear in spans() for the fallback to select an entry.
constexpr int64_t DefaultSpanMs = 60 * 1000;
// Time slots of the drawn envelope; about one per pixel of a wide chart.
constexpr int EnvelopeSlots = 800;
// Room above and below the values, as a share of their range.
constexpr double ValueMargin = 0.05;

// The diagonal A1, B2, ... H8, as the bar graph shows at first.
std::vector<int> defaultChannels() {
  std::vector<int> channels;
  // column + 8 * column is 9 * column: channels 0, 9, 18 ... 63.
  for (int column = 0; column < 8; ++column)
    channels.push_back(column + 8 * column);
  return channels;
}

void setPaddedRange(QValueAxis* axis, double low, double high) {
  // With a spread the margin is 5 % of it. For a flat line it is 10 % of the value but at least 1:
  // a constant 50 shows 45 to 55, and a constant 0 shows -1 to 1.
  const double margin =
      high > low ? (high - low) * ValueMargin : std::max(1.0, std::abs(high) * 0.1);
  axis->setRange(low - margin, high + margin);
}

} // namespace

TrendView::TrendView(QWidget* parent) : QWidget(parent) {
  // Must run first: buildChannelMenu attaches to channelButton, setChannels uses the axes, and
  // setSpanMs uses spanBox.
  buildControls();
  buildChannelMenu();
  setChannels(defaultChannels());
  setSpanMs(DefaultSpanMs);
  refreshTimer = new QTimer(this);
  connect(refreshTimer, &QTimer::timeout, this, [this] {
    // A hidden view, such as one on another tab, is not redrawn, while addFrames keeps filling the
    // buffer.
    if (isVisible()) refresh();
  });
  refreshTimer->start(RefreshMs);
}

TrendView::~TrendView() = default;

const std::vector<int64_t>& TrendView::spans() {
  static const std::vector<int64_t> values = {10000, 30000, 60000, 120000, 300000, 600000};
  return values;
}

QString TrendView::channelName(int channel) {
  if (TrendBuffer::isAnalog(channel))
    return QStringLiteral("AIn%1").arg(channel - TrendBuffer::SensorChannels);
  // Column letter from channel % 8 and row from channel / 8 + 1, so channel 10 is C2.
  return QString(QLatin1Char(char('A' + channel % 8))) + QString::number(channel / 8 + 1);
}

QChart* TrendView::chartOf() const { return chartView->chart(); }

void TrendView::buildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr("Show last:"), this));
  spanBox = new QComboBox(this);
  spanBox->setObjectName(QStringLiteral("cmbTrendSpan"));
  for (int64_t span : spans()) {
    // 10000 gives "10 s" and 600000 gives "10 min".
    const QString text =
        span < 60000 ? tr("%1 s").arg(span / 1000) : tr("%1 min").arg(span / 60000);
    spanBox->addItem(text, QVariant::fromValue<qlonglong>(span));
  }
  // activated fires only on a user choice, so setSpanMs redraws nothing and emits no
  // choiceChanged.
  connect(spanBox, QOverload<int>::of(&QComboBox::activated), this, [this] {
    refresh();
    emit choiceChanged();
  });
  row->addWidget(spanBox);
  channelButton = new QToolButton(this);
  channelButton->setObjectName(QStringLiteral("btnTrendChannels"));
  channelButton->setText(tr("Channels"));
  channelButton->setToolTip(tr("Choose the sensors and analog inputs to plot."));
  channelButton->setPopupMode(QToolButton::InstantPopup);
  row->addWidget(channelButton);
  row->addStretch(1);
  layout->addLayout(row);

  auto* chart = new QChart;
  chart->legend()->setAlignment(Qt::AlignBottom);
  chart->legend()->setShowToolTips(true);
  QFont legendFont = chart->legend()->font();
  legendFont.setPointSizeF(legendFont.pointSizeF() - 1);
  chart->legend()->setFont(legendFont);
  chartView = new QChartView(chart, this);
  chartView->setObjectName(QStringLiteral("trendChart"));
  chartView->setRenderHint(QPainter::Antialiasing);
  // The chart's own minimum would leave the side boxes too little room.
  chartView->setMinimumSize(240, 180);
  layout->addWidget(chartView, 1);

  timeAxis = new QDateTimeAxis(chart);
  timeAxis->setFormat(QStringLiteral("hh:mm:ss"));
  chart->addAxis(timeAxis, Qt::AlignBottom);
  sensorAxis = new QValueAxis(chart);
  sensorAxis->setTitleText(tr("Sensors"));
  sensorAxis->setTickCount(7);
  chart->addAxis(sensorAxis, Qt::AlignLeft);
  analogAxis = new QValueAxis(chart);
  analogAxis->setTitleText(tr("Analog inputs (V)"));
  analogAxis->setTickCount(7);
  chart->addAxis(analogAxis, Qt::AlignRight);

  // The trigger series is not kept in `series`, so rebuildSeries never removes it, and it stays on
  // the time and sensor axes.
  triggerLine = new QLineSeries(chart);
  triggerLine->setName(tr("Trigger"));
  chart->addSeries(triggerLine);
  triggerLine->attachAxis(timeAxis);
  triggerLine->attachAxis(sensorAxis);
  // Gives the chart the current theme before the first refresh.
  applyTheme();
}

void TrendView::buildChannelMenu() {
  channelMenu = new QMenu(this);
  for (int column = 0; column < 8; ++column) {
    QMenu* sub = channelMenu->addMenu(tr("Column %1").arg(QLatin1Char(char('A' + column))));
    for (int row = 0; row < 8; ++row) {
      QAction* action = sub->addAction(channelName(column + 8 * row));
      action->setCheckable(true);
      action->setData(column + 8 * row);
      connect(action, &QAction::toggled, this, &TrendView::onChannelToggled);
    }
  }
  channelMenu->addSeparator();
  for (int input = 0; input < TrendBuffer::AnalogChannels; ++input) {
    QAction* action = channelMenu->addAction(channelName(TrendBuffer::SensorChannels + input));
    action->setCheckable(true);
    action->setData(TrendBuffer::SensorChannels + input);
    connect(action, &QAction::toggled, this, &TrendView::onChannelToggled);
  }
  channelButton->setMenu(channelMenu);
}

void TrendView::setChannels(const std::vector<int>& channels) {
  for (QAction* action : channelMenu->findChildren<QAction*>()) {
    if (!action->isCheckable()) continue;
    // Blocking signals keeps onChannelToggled from firing for each action, which would rebuild the
    // series and emit choiceChanged once per change.
    const QSignalBlocker block(action);
    action->setChecked(std::count(channels.begin(), channels.end(), action->data().toInt()) != 0);
  }
  std::vector<int> valid;
  for (int channel : channels) {
    // Numbers outside 0 ... 67 are dropped here, since the buffer and calibratedSensors are
    // indexed by them.
    if (channel >= 0 && channel < TrendBuffer::Channels) valid.push_back(channel);
  }
  buffer.setChannels(valid);
  rebuildSeries();
}

void TrendView::onChannelToggled() {
  std::vector<int> checked;
  // findChildren also searches the column submenus; the submenu entries themselves are not
  // checkable and are skipped.
  for (QAction* action : channelMenu->findChildren<QAction*>()) {
    if (action->isCheckable() && action->isChecked()) checked.push_back(action->data().toInt());
  }
  buffer.setChannels(checked);
  rebuildSeries();
  refresh();
  emit choiceChanged();
}

void TrendView::setSpanMs(int64_t span) {
  // An unknown span selects the default span instead.
  const int index = spanBox->findData(QVariant::fromValue<qlonglong>(span));
  spanBox->setCurrentIndex(
      index >= 0 ? index : spanBox->findData(QVariant::fromValue<qlonglong>(DefaultSpanMs)));
}

int64_t TrendView::spanMs() const { return spanBox->currentData().toLongLong(); }

QLineSeries* TrendView::addSeries(const QString& name, QValueAxis* axis) {
  auto* line = new QLineSeries(chartOf());
  line->setName(name);
  chartOf()->addSeries(line);
  line->attachAxis(timeAxis);
  line->attachAxis(axis);
  return line;
}

void TrendView::rebuildSeries() {
  // Deletes every channel series; the trigger line is not among them and survives.
  for (QLineSeries* line : series) {
    chartOf()->removeSeries(line);
    delete line;
  }
  series.clear();
  bool analog = false;
  // The buffer returns channels in ascending order, and refresh() pairs series[i] with the i-th of
  // them.
  for (int channel : buffer.channels()) {
    const bool isAnalog = TrendBuffer::isAnalog(channel);
    analog = analog || isAnalog;
    QString name = channelName(channel);
    if (isAnalog) {
      name += QStringLiteral(" (V)");
    } else {
      const bool calibrated = calibratedSensors[size_t(channel)];
      name += QStringLiteral(" (%1)").arg(calibrated ? unit : QStringLiteral("%"));
    }
    series.push_back(addSeries(name, isAnalog ? analogAxis : sensorAxis));
  }
  // The right axis is shown only while some analog input is chosen.
  analogAxis->setVisible(analog);
}

void TrendView::addFrames(const std::vector<TarnKel::FrameData>& frames,
                          const TarnKel::FrameCalibrator& calibrator) {
  std::vector<bool> calibrated(TrendBuffer::SensorChannels);
  for (int k = 0; k < TrendBuffer::SensorChannels; ++k)
    calibrated[size_t(k)] = !calibrator.columns[k % 8].rows[k / 8].points().empty();
  const QString calibratedUnit = QString::fromStdString(calibrator.unit);
  // Series names carry the unit, so a change in the calibrated set or the unit renames them by
  // rebuilding. The next refresh refills them from the buffer.
  if (calibrated != calibratedSensors || calibratedUnit != unit) {
    calibratedSensors = calibrated;
    unit = calibratedUnit;
    rebuildSeries();
  }
  const std::vector<int> chosen = buffer.channels();
  for (const TarnKel::FrameData& frame : frames) {
    const TarnKel::FrameData values = calibrator.calibrate(frame);
    for (int channel : chosen) {
      double value = 0.0;
      if (TrendBuffer::isAnalog(channel)) {
        value = frame.analog[size_t(channel - TrendBuffer::SensorChannels)];
      } else {
        value =
            calibrated[size_t(channel)] ? values.sensors[channel] : 100.0 * frame.sensors[channel];
      }
      // frame.timestamp is taken as milliseconds, the same time base as the chart axis and
      // markTrigger.
      buffer.add(channel, frame.timestamp, value);
    }
  }
}

// Only stored. The line appears at a refresh where this time lies inside the shown span.
void TrendView::markTrigger(int64_t timeMs) { triggerMs = timeMs; }

void TrendView::refresh() {
  applyTheme();
  const int64_t to = buffer.newestTime();
  // Before the first value the chart keeps whatever it shows.
  if (to == 0) return;
  // The span ends at the newest value rather than at the clock, so the view stands still when
  // frames stop.
  const int64_t from = to - spanMs();
  const std::vector<int> chosen = buffer.channels();
  // Bounded by both sizes in case the series and the channel list differ in length.
  for (size_t i = 0; i < chosen.size() && i < series.size(); ++i) {
    QVector<QPointF> points;
    for (const TrendBuffer::Point& p : buffer.envelope(chosen[i], from, to, EnvelopeSlots))
      points.append(QPointF(double(p.timeMs), p.value));
    series[i]->replace(points);
  }
  updateAxes(from, to);
  updateTriggerLine(from, to);
}

void TrendView::updateAxes(int64_t from, int64_t to) {
  timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
  double low = 0.0;
  double high = 1.0;
  // When a kind has no points, valueRange leaves low and high alone and that axis keeps its
  // previous range. The analog call overwrites both values whenever it finds any point.
  if (buffer.valueRange(false, from, low, high)) setPaddedRange(sensorAxis, low, high);
  if (buffer.valueRange(true, from, low, high)) setPaddedRange(analogAxis, low, high);
  // Round ticks (0, 20, 40 ...) rather than the edges of the data.
  sensorAxis->applyNiceNumbers();
  analogAxis->applyNiceNumbers();
}

void TrendView::updateTriggerLine(int64_t from, int64_t to) {
  QVector<QPointF> points;
  // Drawn after updateAxes so the line spans the rounded sensor axis. Outside the span it is
  // emptied.
  if (triggerMs >= from && triggerMs <= to) {
    points = {QPointF(double(triggerMs), sensorAxis->min()),
              QPointF(double(triggerMs), sensorAxis->max())};
  }
  triggerLine->replace(points);
}

void TrendView::applyTheme() {
  const UiTheme& theme = UiTheme::current();
  // refresh() calls this every tick, and setTheme restyles the chart and its series, so the theme
  // is only applied when its name changes.
  if (theme.name == themeName) return;
  themeName = theme.name;
  chartOf()->setTheme(theme.name == QLatin1String("dark") ? QChart::ChartThemeDark
                                                          : QChart::ChartThemeLight);
  // The theme gives every series its own colour; the trigger stands out.
  QPen pen(Qt::red, 2, Qt::DashLine);
  // The pen is set again after setTheme, which would otherwise give the trigger line a theme
  // colour.
  triggerLine->setPen(pen);
}
