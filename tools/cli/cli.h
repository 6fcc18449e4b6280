#pragma once

#include "console.h"

#include <string>
#include <vector>

namespace kelcli {

// kel-cli with the arguments after the program name: parses them, runs the
// command and returns the exit status. Failures become one "kel-cli: ..."
// line on the console's err: status 1 for device and file errors, 2 for
// usage errors.
int run(const std::vector<std::string>& args, Console& console);

} // namespace kelcli
