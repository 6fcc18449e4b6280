#pragma once

#include "binding/peripherals.h"

#include <string>

namespace kelcli {

// "Input0" ... for the configuration ids; "unknown (0x...)" for others.
std::string counterConfigName(TarnKel::Counter::CounterConfig config);
std::string triggerConfigName(TarnKel::Trigger::TriggerConfig config);

// From "input0" ... (case-insensitive); UsageError for other names.
TarnKel::Counter::CounterConfig parseCounterConfig(const std::string& name);
TarnKel::Trigger::TriggerConfig parseTriggerConfig(const std::string& name);

// "on"/"off" (also "1"/"0", "yes"/"no"); UsageError otherwise.
bool parseSwitch(const std::string& text);

// "0x5" style, for port levels and masks.
std::string hexText(unsigned value);

} // namespace kelcli
