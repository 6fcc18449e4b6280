#pragma once

#include <QString>

#include <array>

// The capture settings the user made when arming, handed from the main
// window to a new Trigger. Sensor index i is column c + 8 * row r.
struct TriggerConfig {
  static constexpr int SensorCount = 64;
  static constexpr int AnalogCount = 4;

  // Frames per second of the acquisition, written into the log header: the
  // rate the device runs, or 1 / interval in software-interval mode.
  double sampleRate = 0.0;
  // Frames to keep from before the trigger event.
  int preTriggerSamples = 0;
  QString logFileName;
  // Trigger when the hardware counter changes.
  bool externTrigger = false;
  // Frames to capture from the trigger frame on; 0 captures until disarmed.
  int samplesToCapture = 0;
  // Sensors that get a column in the log file.
  std::array<bool, SensorCount> loggedSensors{};
  // Sensors whose level is watched, and their levels in calibrated units.
  std::array<bool, SensorCount> levelTrigger{};
  std::array<float, SensorCount> levels{};
  // Unit text per sensor for the column titles; empty for uncalibrated sensors.
  std::array<QString, SensorCount> units;
  bool logTimeStamp = false;
  std::array<bool, AnalogCount> logAnalog{};
  bool logDigitalPort = false;
  bool logCounter = false;
};
