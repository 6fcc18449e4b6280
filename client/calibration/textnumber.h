#pragma once

#include <string>

namespace TarnKel {

// Number text for file contents, independent of the process locale: the
// applications run under the user's locale, where printf and strtod would
// use a decimal comma.

// As "%.<decimals>f" in the "C" locale.
std::string formatFixed(double value, int decimals);

// strtod and strtof in the "C" locale; errno is set as they set it.
double parseDoubleC(const char* text, char** end);
float parseFloatC(const char* text, char** end);

} // namespace TarnKel
