#pragma once

#include <QString>

// Calibration file names and the file dialogs' filter, as both windows use them.
namespace CalibrationFiles {

// The filter of the calibration file dialogs, translated.
QString dialogFilter();

// `name` with ".kelcal3" appended unless it already ends with it (case-sensitive).
QString withExtension(const QString& name);

} // namespace CalibrationFiles
