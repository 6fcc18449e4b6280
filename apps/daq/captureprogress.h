#pragma once

#include <QString>

#include <cstdint>

class Trigger;

// The line under the capture settings that says how an armed capture goes:
// how long it has been armed or capturing, rows written and to go, the file
// size, and where the file is once the capture has ended.
namespace CaptureProgress {

// "01:02:03" for 3723000 ms; days in front when there are any ("2 d 00:00:05").
QString duration(int64_t ms);

// What an armed or capturing trigger has done by `nowMs` (wall clock).
QString running(const Trigger& trigger, int64_t armedAtMs, int64_t nowMs);

// The notice after a capture ended by itself or was stopped.
QString finished(const Trigger& trigger);

} // namespace CaptureProgress
