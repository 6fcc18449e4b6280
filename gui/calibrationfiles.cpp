/*
 * Supplies the translated file-dialog filter and appends the calibration extension to names that
 * lack it, taking both texts from CalibrationFileFormat. The filter is translated under the
 * "CalibrationFiles" context.
 */
#include "calibrationfiles.h"

#include "calibration/calibrationfileformat.h"

#include <QCoreApplication>

namespace CalibrationFiles {

QString dialogFilter() {
  return QCoreApplication::translate("CalibrationFiles",
                                     TarnKel::CalibrationFileFormat::DialogFilter);
}

QString withExtension(const QString& name) {
  const QString extension = QString::fromLatin1(TarnKel::CalibrationFileFormat::Extension);
  return name.endsWith(extension) ? name : name + extension;
}

} // namespace CalibrationFiles
