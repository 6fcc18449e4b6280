#pragma once

#include <QString>

#include <vector>

class QWidget;
class TrendView;

// What kel-daq-voru remembers between runs in its Qt settings: the capture
// timing and options, the log file and logged columns, the view shown, the
// trend view's choice, the last log folder and calibration file. The digital outputs are not among
// them: a start must not drive lines by itself.
namespace DaqSettings {

// The controls of the window whose state is kept, found by object name
// under `window` (buttons, spin and time boxes, line edits, tab widgets).
const std::vector<const char*>& rememberedControls();
void saveControls(const QWidget& window);
void restoreControls(QWidget& window);

void saveTrend(const TrendView& trend);
void restoreTrend(TrendView& trend);

QString logFolder();
void setLogFolder(const QString& folder);
// The calibration file last loaded; empty when there is none.
QString calibrationFile();
void setCalibrationFile(const QString& path);

} // namespace DaqSettings
