/*
 * Keeps window state in QSettings: the listed controls by object name under "controls/", the trend
 * view's channels and span, and the last log folder and calibration file. valueOf and setValueOf
 * map each supported widget type to one QVariant (check state, text, tab index, spin value or
 * milliseconds of the day), so saving and restoring stay symmetric. A control not found under the
 * window is skipped both ways.
 */
#include "daqsettings.h"

#include "trendview.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QWidget>

namespace DaqSettings {

namespace {

const QString ControlsGroup = QStringLiteral("controls/");
const QString TrendChannelsKey = QStringLiteral("trend/channels");
const QString TrendSpanKey = QStringLiteral("trend/span");
const QString LogFolderKey = QStringLiteral("log/folder");
const QString CalibrationKey = QStringLiteral("calibration/file");

// QAbstractButton is tried first, so every kind of button stores its check state. An unsupported
// widget gives an empty QVariant.
QVariant valueOf(const QWidget* control) {
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->isChecked();
  if (auto* line = qobject_cast<const QLineEdit*>(control)) return line->text();
  if (auto* tabs = qobject_cast<const QTabWidget*>(control)) return tabs->currentIndex();
  if (auto* spin = qobject_cast<const QSpinBox*>(control)) return spin->value();
  // A QTimeEdit at 00:01:30 stores 90000.
  if (auto* time = qobject_cast<const QTimeEdit*>(control))
    return time->time().msecsSinceStartOfDay();
  return {};
}

// Each cast is tried in turn; a widget of none of these types is left as it is.
void setValueOf(QWidget* control, const QVariant& value) {
  if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setChecked(value.toBool());
  if (auto* line = qobject_cast<QLineEdit*>(control)) line->setText(value.toString());
  if (auto* tabs = qobject_cast<QTabWidget*>(control)) tabs->setCurrentIndex(value.toInt());
  if (auto* spin = qobject_cast<QSpinBox*>(control)) spin->setValue(value.toInt());
  if (auto* time = qobject_cast<QTimeEdit*>(control))
    time->setTime(QTime::fromMSecsSinceStartOfDay(value.toInt()));
}

} // namespace

// Object names from the form. A name that matches no child is ignored by both save and restore.
const std::vector<const char*>& rememberedControls() {
  static const std::vector<const char*> names = {"rdoSampleRate",
                                                 "rdoSampleToSample",
                                                 "spnRate",
                                                 "tmeSampleToSample",
                                                 "rdoPreTriggerTime",
                                                 "rdoPreTriggerSamples",
                                                 "tmePreTriggerTime",
                                                 "spnPreTriggerSamples",
                                                 "rdoCapTime",
                                                 "rdoCapFrames",
                                                 "spnCapDays",
                                                 "tmeCapTime",
                                                 "spnCapSamples",
                                                 "btnExtTrigger",
                                                 "btnLogCapSampleTimer",
                                                 "btnLogAnalog0",
                                                 "btnLogAnalog1",
                                                 "btnLogAnalog2",
                                                 "btnLogAnalog3",
                                                 "btnLogDigital",
                                                 "btnLogHardwareCounter",
                                                 "txtFile",
                                                 "tabWidget"};
  return names;
}

void saveControls(const QWidget& window) {
  QSettings settings;
  for (const char* name : rememberedControls()) {
    const auto* control = window.findChild<const QWidget*>(QLatin1String(name));
    if (control) settings.setValue(ControlsGroup + QLatin1String(name), valueOf(control));
  }
}

void restoreControls(QWidget& window) {
  QSettings settings;
  for (const char* name : rememberedControls()) {
    const QVariant value = settings.value(ControlsGroup + QLatin1String(name));
    auto* control = window.findChild<QWidget*>(QLatin1String(name));
    // Only what was stored: an unchecked radio button would leave its group without a choice.
    if (!value.isValid() || !control) continue;
    // Checking the stored radio button unchecks the others in its group, so skipping the unchecked
    // ones still restores the choice.
    if (qobject_cast<QAbstractButton*>(control) && !value.toBool() &&
        qobject_cast<QAbstractButton*>(control)->autoExclusive())
      continue;
    setValueOf(control, value);
  }
}

void saveTrend(const TrendView& trend) {
  QVariantList channels;
  // Channels are stored as a list of ints. The span is stored as qlonglong, to match toLongLong
  // when it is read back.
  for (int channel : trend.channels())
    channels << channel;
  QSettings settings;
  settings.setValue(TrendChannelsKey, channels);
  settings.setValue(TrendSpanKey, QVariant::fromValue<qlonglong>(trend.spanMs()));
}

void restoreTrend(TrendView& trend) {
  QSettings settings;
  // A key that was never written leaves the trend view's own default.
  if (settings.contains(TrendChannelsKey)) {
    std::vector<int> channels;
    for (const QVariant& channel : settings.value(TrendChannelsKey).toList())
      channels.push_back(channel.toInt());
    trend.setChannels(channels);
  }
  if (settings.contains(TrendSpanKey)) trend.setSpanMs(settings.value(TrendSpanKey).toLongLong());
}

// An empty string when nothing has been stored.
QString logFolder() { return QSettings().value(LogFolderKey).toString(); }

void setLogFolder(const QString& folder) { QSettings().setValue(LogFolderKey, folder); }

QString calibrationFile() { return QSettings().value(CalibrationKey).toString(); }

void setCalibrationFile(const QString& path) { QSettings().setValue(CalibrationKey, path); }

} // namespace DaqSettings
