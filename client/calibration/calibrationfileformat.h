#pragma once

namespace TarnKel {

// How calibration files are named and offered in file dialogs.
namespace CalibrationFileFormat {

constexpr const char* Extension = ".kelcal3";
constexpr const char* DialogFilter = "KEL calibration files V3 (*.kelcal3)";

} // namespace CalibrationFileFormat
} // namespace TarnKel
