#pragma once

#include <cstdint>
#include <string>

namespace kelcli {

// Milliseconds since 1970-01-01 UTC.
int64_t nowMs();

// "2026-12-12 14:58:58.535" in local time, as the DAQ's capture log writes it.
std::string localTimeText(int64_t ms);

// "2026-12-12T14:58:58.535+0100": local time with its offset from UTC.
std::string isoTimeText(int64_t ms);

// A duration in seconds from "90", "90s", "250ms", "1.5m" or "2h"; anything
// else, or a duration that is not positive, throws std::invalid_argument.
double parseDuration(const std::string& text);

// "02:05" or "1:02:05" for whole seconds.
std::string clockText(double seconds);

// "812 B", "1.5 kB", "12.3 MB", "1.02 GB" (powers of 1000).
std::string sizeText(uint64_t bytes);

// A number with a fixed count of decimals and a "." whatever the locale.
std::string fixedText(double value, int decimals);

} // namespace kelcli
