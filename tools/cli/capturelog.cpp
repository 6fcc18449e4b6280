/*
 * Produces the text lines of a capture log. The header carries the sample rate, the pre-trigger
 * count, the reason, and the trigger time as both local text and milliseconds. titleLine and
 * rowLine walk the same Columns in the same order, so each value lands under its title. Every
 * field ends in ";" through addField, and numbers use fixedText with eight decimals.
 */
#include "capturelog.h"

#include "inputselection.h"
#include "timetext.h"

namespace kelcli::CaptureLog {

namespace {

constexpr int Decimals = 8;

void addField(std::string& line, const std::string& value) {
  line += value;
  line += ';';
}

} // namespace

std::string safeUnit(const std::string& unit) {
  std::string text;
  for (size_t i = 0; i < unit.size(); ++i) {
    const char c = unit[i];
    // A CR directly before an LF is skipped, so "m\r\ns" becomes "m s" rather than "m  s".
    if (c == '\r' && i + 1 < unit.size() && unit[i + 1] == '\n') continue;
    // A lone CR or LF becomes a space and ";" becomes ",", so a unit text can never split a field
    // or a line.
    text += c == ';' ? ',' : (c == '\r' || c == '\n') ? ' ' : c;
  }
  return text;
}

std::string headerLine(double sampleRate, int preTriggerSamples, const std::string& reason,
                       int64_t triggerTimeMs) {
  return "# Sample rate: " + fixedText(sampleRate, Decimals) +
         " Hz, Pre trigger: " + std::to_string(preTriggerSamples) + ", Reason: " + reason +
         ", Trigger start time: " + localTimeText(triggerTimeMs) + " (" +
         std::to_string(triggerTimeMs) + ")";
}

std::string titleLine(const Columns& columns) {
  std::string line;
  if (columns.timeStamp) addField(line, "TimeStamp (ms)");
  for (int index : columns.sensors)
    addField(line,
             "Sensor " + sensorName(index) + " (" + safeUnit(columns.units[size_t(index)]) + ")");
  for (size_t i = 0; i < columns.analog.size(); ++i)
    if (columns.analog[i]) addField(line, "AIn" + std::to_string(i) + " (V)");
  if (columns.digitalPort) addField(line, "Digital port (bits)");
  if (columns.counter) addField(line, "Counter");
  return line;
}

// The fields and their order must match titleLine exactly, or the values shift under the wrong
// titles.
std::string rowLine(const Columns& columns, const TarnKel::FrameData& calibrated) {
  std::string line;
  if (columns.timeStamp) addField(line, std::to_string(calibrated.timestamp));
  for (int index : columns.sensors)
    addField(line, fixedText(calibrated.sensors[index], Decimals));
  for (size_t i = 0; i < columns.analog.size(); ++i)
    if (columns.analog[i]) addField(line, fixedText(calibrated.analog[i], Decimals));
  if (columns.digitalPort) addField(line, std::to_string(calibrated.digitalInputs));
  // The counter is written through int64_t as a whole number, with no decimals.
  if (columns.counter) addField(line, std::to_string(static_cast<int64_t>(calibrated.counter)));
  return line;
}

} // namespace kelcli::CaptureLog
