/*
 * Parses the comma-separated input list into an InputSelection, and turns a selection into the
 * sensor order, sensor names, the canonical list text, the frame's word count and the device's
 * Input list. Sensors are indexed column + Columns * row throughout. parseInputList lower-cases
 * each item and tries the group names before single inputs. sensorsByColumn gives the column-major
 * order that inputListText follows, while deviceInputs orders its inputs as counter, port 1,
 * sensors by ascending index, then analog inputs.
 */
#include "inputselection.h"

#include "framedata.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace kelcli {

namespace {

constexpr int Columns = TarnKel::SensorColumns;
constexpr int Rows = TarnKel::SensorRows;

// Each char is cast to unsigned char before std::tolower, which is undefined for negative values
// other than EOF.
std::string lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Column index of "a" ... "h", else -1.
int columnOf(const std::string& item) {
  // For example, "c" gives 2; "" and "ab" give -1.
  return item.size() == 1 && item[0] >= 'a' && item[0] < 'a' + Columns ? item[0] - 'a' : -1;
}

// Sensor index of "a1" ... "h8", else -1.
int sensorOf(const std::string& item) {
  // With 8 columns, "c2" gives column 2 and row 1, so index 2 + 8 * 1 = 10; "c9" and "c0" give -1.
  if (item.size() != 2 || columnOf(item.substr(0, 1)) < 0) return -1;
  const int row = item[1] - '1';
  return row >= 0 && row < Rows ? columnOf(item.substr(0, 1)) + Columns * row : -1;
}

// Analog input of "ain0" ... "ain3", else -1.
int analogOf(const std::string& item) {
  // "ain3" gives 3, while "ain4" and "ain" give -1.
  if (item.size() != 4 || item.compare(0, 3, "ain") != 0) return -1;
  const int n = item[3] - '0';
  return n >= 0 && n < AnalogCount ? n : -1;
}

// "all" sets every group. The result tells whether the item was a group name at all, so that
// parseInputList can try the single inputs next.
bool addGroup(InputSelection& selection, const std::string& item) {
  const bool all = item == "all";
  if (all || item == "sensors") selection.sensors.fill(true);
  if (all || item == "analog") selection.analog.fill(true);
  if (all || item == "port") selection.port = true;
  if (all || item == "counter") selection.counter = true;
  return all || item == "sensors" || item == "analog" || item == "port" || item == "counter";
}

bool addSingle(InputSelection& selection, const std::string& item) {
  if (const int column = columnOf(item); column >= 0) {
    for (int row = 0; row < Rows; ++row)
      selection.sensors[size_t(column + Columns * row)] = true;
    return true;
  }
  if (const int sensor = sensorOf(item); sensor >= 0)
    return selection.sensors[size_t(sensor)] = true;
  if (const int analog = analogOf(item); analog >= 0)
    return selection.analog[size_t(analog)] = true;
  return false;
}

bool empty(const InputSelection& s) {
  return !s.port && !s.counter &&
         std::none_of(s.sensors.begin(), s.sensors.end(), [](bool b) { return b; }) &&
         std::none_of(s.analog.begin(), s.analog.end(), [](bool b) { return b; });
}

} // namespace

InputSelection parseInputList(const std::string& list) {
  InputSelection selection;
  size_t start = 0;
  // Using <= makes an empty list, or an empty item as in "a1,,b2" or "a1,", parse as "" and throw
  // as an unknown input. Items that repeat just set the same flags again.
  while (start <= list.size()) {
    // find returns npos for the last item; it is clamped to the end of the list.
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, comma - start);
    const std::string key = lower(item);
    if (!addGroup(selection, key) && !addSingle(selection, key))
      throw std::invalid_argument("Unknown input '" + item + "' in the input list.");
    start = comma + 1;
  }
  if (empty(selection)) throw std::invalid_argument("The input list selects no input.");
  return selection;
}

std::string sensorName(int index) {
  // Index 10 gives "C2" with 8 columns.
  return std::string(1, char('A' + index % Columns)) + std::to_string(index / Columns + 1);
}

// Column-major order: A1, A2 ... A8, B1 ...; this differs from the ascending index order used by
// deviceInputs.
std::vector<int> sensorsByColumn(const InputSelection& selection) {
  std::vector<int> indexes;
  for (int column = 0; column < Columns; ++column) {
    for (int row = 0; row < Rows; ++row) {
      const int index = column + Columns * row;
      if (selection.sensors[size_t(index)]) indexes.push_back(index);
    }
  }
  return indexes;
}

std::string inputListText(const InputSelection& selection) {
  std::vector<std::string> names;
  for (int index : sensorsByColumn(selection))
    names.push_back(sensorName(index));
  for (int i = 0; i < AnalogCount; ++i)
    if (selection.analog[size_t(i)]) names.push_back("AIn" + std::to_string(i));
  if (selection.port) names.push_back("port");
  if (selection.counter) names.push_back("counter");
  std::string text;
  for (const std::string& name : names)
    text += (text.empty() ? "" : ",") + name;
  return text;
}

// For example, "A,port,counter" selects 8 sensors + 1 port word + 2 counter words = 11.
int wordsPerFrame(const InputSelection& selection) {
  const auto count = [](const auto& flags) {
    return static_cast<int>(std::count(flags.begin(), flags.end(), true));
  };
  return count(selection.sensors) + count(selection.analog) + (selection.port ? 1 : 0) +
         (selection.counter ? 2 : 0);
}

// Inputs in the order counter 0, port 1, sensors by ascending index, then analog inputs. at()
// throws std::out_of_range if the device lacks the port or counter it asks for.
std::vector<TarnKel::Input> deviceInputs(const TarnKel::Device& device,
                                         const InputSelection& selection) {
  std::vector<TarnKel::Input> inputs;
  if (selection.counter) inputs.push_back(device.getCounters().at(0));
  if (selection.port) inputs.push_back(device.getDigitalPorts().at(1));
  for (int k = 0; k < SensorCount; ++k)
    if (selection.sensors[size_t(k)]) inputs.push_back(device.getSensorInputs().at(size_t(k)));
  for (int i = 0; i < AnalogCount; ++i)
    if (selection.analog[size_t(i)]) inputs.push_back(device.getAnalogInputs().at(size_t(i)));
  return inputs;
}

} // namespace kelcli
