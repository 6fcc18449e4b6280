/*
 * Declares the peripheral types a device exposes: analog inputs, digital ports, counters and
 * triggers. Each holds the handle of its device, its library id and its position index, and reads
 * or sets its state through a library call each time; only names and the digital line count are
 * kept. Input marks what an input frame can include and Output what can be written; DigitalPort
 * derives from both.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TarnKel {

// Anything that can be part of an input frame.
class Input {
public:
  // The library id of the peripheral, passed with the handle to every call.
  explicit Input(int id) : id(id) {}
  virtual ~Input() = default;
  int id;
};

// Anything that can be written.
class Output {
public:
  explicit Output(int id) : id(id) {}
  virtual ~Output() = default;
  int id;
};

class AnalogInput : public Input {
public:
  enum Style { SingleEnded = 0, Differential = 1 };

  AnalogInput(int handle, const int& id, Style style, int index);
  float read() const;

  int handle;
  Style style;
  int index;
  std::string name;
};

// Carries two id members, one from each base, so its methods say which base they mean.
class DigitalPort : public Input, public Output {
public:
  DigitalPort(int handle, const int& id, int index);
  // Bit n = 1 makes line n an output.
  void setOutputEnableMask(int mask) const;
  int read() const;
  void write(int value) const;

  int handle;
  int index;
  // The constructor replaces this with the line count from the library, which also sizes ioNames.
  int ioCount = -1;
  std::string name;
  std::vector<std::string> ioNames;
};

class Counter : public Input {
public:
  // These values are passed unchanged to the library's counter configuration call and read back by
  // a plain cast.
  enum CounterConfig : int {
    Input0 = static_cast<int>(0x9E211A00u),
    Input1 = static_cast<int>(0x9E211A01u),
    Input2 = static_cast<int>(0x9E211A02u),
  };

  Counter(int handle, const int& id, int index);
  void reset() const;
  void setEnabled(bool enabled) const;
  bool isEnabled() const;
  void setConfig(CounterConfig config) const;
  CounterConfig getConfig() const;
  int64_t read() const;

  int handle;
  int index;
  std::string name;
};

class Trigger : public Input {
public:
  // These values are passed unchanged to the library's trigger configuration call and read back by
  // a plain cast.
  enum TriggerConfig : int {
    Output0 = static_cast<int>(0x9E211900u),
    Output1 = static_cast<int>(0x9E211901u),
    Input0 = static_cast<int>(0x9E211902u),
    Input1 = static_cast<int>(0x9E211903u),
    Input2 = static_cast<int>(0x9E211904u),
  };

  Trigger(int handle, const int& id, int index);
  void setEnabled(bool enabled) const;
  bool isEnabled() const;
  void setConfig(TriggerConfig config) const;
  TriggerConfig getConfig() const;

  int handle;
  int index;
  std::string name;
};

} // namespace TarnKel
