/*
 * Formats the capture status texts from a Trigger's counters: a running line while it is armed or
 * capturing, and a closing line once it is done. Counts and sizes follow the current locale.
 */
#include "captureprogress.h"

#include "trigger.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

namespace CaptureProgress {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("CaptureProgress", text); }

QString size(int64_t bytes) {
  // SI units with one decimal, so 1500000 bytes reads as about 1.5 MB.
  return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString count(int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)); }

} // namespace

QString duration(int64_t ms) {
  // Negative spans show as 00:00:00. Hours wrap at 24 and the rest goes into days: 90061000 ms is
  // 90061 s, shown as 1 d 01:01:01.
  const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
  const QString clock = QStringLiteral("%1:%2:%3")
                            .arg(seconds / 3600 % 24, 2, 10, QLatin1Char('0'))
                            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  const int64_t days = seconds / 86400;
  return days > 0 ? tr("%1 d %2").arg(days).arg(clock) : clock;
}

QString running(const Trigger& trigger, int64_t armedAtMs, int64_t nowMs) {
  if (trigger.state() == Trigger::Armed) {
    return tr("Armed for %1, waiting for the trigger; %2 frames from before it kept.")
        .arg(duration(nowMs - armedAtMs), count(trigger.historyFrames()));
  }
  // A negative framesToGo means the capture runs until Stop, with no count left.
  const QString toGo =
      trigger.framesToGo() < 0 ? tr("until Stop") : tr("%1 to go").arg(count(trigger.framesToGo()));
  return tr("Capturing for %1: %2 rows written, %3, %4.")
      .arg(duration(nowMs - trigger.triggerTime()), count(trigger.loggedFrames()), toGo,
           size(trigger.bytesWritten()));
}

QString finished(const Trigger& trigger) {
  // No rows and no bytes means the trigger never fired.
  if (trigger.loggedFrames() == 0 && trigger.bytesWritten() == 0)
    return tr("Capture stopped before the trigger; nothing was written.");
  return tr("Capture finished: %1 rows (%2) written to %3.")
      .arg(count(trigger.loggedFrames()), size(trigger.bytesWritten()),
           trigger.config().logFileName);
}

} // namespace CaptureProgress
