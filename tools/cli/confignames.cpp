/*
 * Translates between the counter and trigger configuration ids and their names, and parses on/off
 * switches, for the command line. Each table pairs an id with its name: nameIn scans it by id for
 * printing, and parseIn scans it by name, case-insensitively, for parsing, so both directions come
 * from one table. Unknown text throws UsageError listing the accepted names, and an id with no
 * entry prints as its hex value.
 */
#include "confignames.h"

#include "usageerror.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace kelcli {

namespace {

using TarnKel::Counter;
using TarnKel::Trigger;

const std::pair<Counter::CounterConfig, const char*> CounterConfigs[] = {
    {Counter::Input0, "Input0"}, {Counter::Input1, "Input1"}, {Counter::Input2, "Input2"}};

const std::pair<Trigger::TriggerConfig, const char*> TriggerConfigs[] = {
    {Trigger::Output0, "Output0"},
    {Trigger::Output1, "Output1"},
    {Trigger::Input0, "Input0"},
    {Trigger::Input1, "Input1"},
    {Trigger::Input2, "Input2"}};

// Compares after tolower on each byte, with the cast to unsigned char keeping negative char values
// valid for tolower. Strings of different lengths fail at once, so "input" does not match
// "Input0".
bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

template <typename Table, typename Config> std::string nameIn(const Table& table, Config config) {
  for (const auto& [value, name] : table)
    if (value == config) return name;
  // An id with no table entry, for example 7, prints as "unknown (0x7)" instead of failing.
  return "unknown (" + hexText(static_cast<unsigned>(config)) + ")";
}

// The return type is deduced from the table's value type, so one template serves both
// configuration enums.
template <typename Table> auto parseIn(const Table& table, const std::string& text) {
  std::string names;
  for (const auto& [value, name] : table) {
    if (sameName(text, name)) return value;
    // Names are gathered during the scan, so when nothing matched the error lists every entry in
    // table order, for counters "Input0, Input1, Input2".
    names += (names.empty() ? "" : ", ") + std::string(name);
  }
  throw UsageError("Unknown configuration '" + text + "': give one of " + names + ".");
}

} // namespace

std::string counterConfigName(Counter::CounterConfig config) {
  return nameIn(CounterConfigs, config);
}

std::string triggerConfigName(Trigger::TriggerConfig config) {
  return nameIn(TriggerConfigs, config);
}

Counter::CounterConfig parseCounterConfig(const std::string& name) {
  return parseIn(CounterConfigs, name);
}

Trigger::TriggerConfig parseTriggerConfig(const std::string& name) {
  return parseIn(TriggerConfigs, name);
}

// Accepts on, 1 or yes and off, 0 or no, in any case; any other text, the empty one included, is a
// usage error.
bool parseSwitch(const std::string& text) {
  for (const char* on : {"on", "1", "yes"})
    if (sameName(text, on)) return true;
  for (const char* off : {"off", "0", "no"})
    if (sameName(text, off)) return false;
  throw UsageError("Give on or off, not '" + text + "'.");
}

std::string hexText(unsigned value) {
  char text[16];
  // Sixteen bytes hold "0x", the hex digits of a 32-bit unsigned and the terminator.
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

} // namespace kelcli
