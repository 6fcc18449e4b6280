#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>

namespace kelcli {

using Report = nlohmann::ordered_json;

// A command's findings as JSON, or as indented "key: value" lines for
// people (underscores in keys become spaces; a list of values is one
// comma-separated line, a list of objects one block per object).
void printReport(const Report& report, bool json, std::ostream& out);

} // namespace kelcli
