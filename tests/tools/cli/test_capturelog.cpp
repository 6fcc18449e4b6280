// kel-cli writes the capture log without Qt: its lines must be the DAQ's.
#include "capturelog.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelcli;

namespace {

// A sensor index is its column plus eight times its row, so this is column 0, row 1, which the
// title prints as "Sensor A2". B1 is column 1, row 0, so its index is 1.
constexpr int A2 = 0 + 8 * 1;
constexpr int B1 = 1;

// Builds a frame with only the timestamp and counter set. Sensors, analog inputs and digital
// inputs keep their defaults, which the last golden row prints as zeros.
TarnKel::FrameData frame(int64_t timestamp, uint64_t counter) {
  TarnKel::FrameData f;
  f.timestamp = timestamp;
  f.counter = counter;
  return f;
}

} // namespace

// The golden lines of the DAQ's own test (tests/apps/daq/test_capturelog.cpp,
// GoldenLinesOfASmallCapture), from the same calibrated frames; ctest runs
// this with TZ=UTC as it runs the DAQ's.
TEST(CaptureLog, lines_agree_with_the_daq_golden_lines) {
  CaptureLog::Columns columns;
  columns.sensors = {A2, B1};
  columns.units[A2] = "N";
  columns.analog[2] = true;
  columns.digitalPort = true;
  columns.counter = true;
  std::vector<TarnKel::FrameData> frames;
  for (int n = 0; n < 3; ++n) {
    TarnKel::FrameData f = frame(1700000000000 + n * 20, n == 0 ? 7 : 8);
    f.sensors[A2] = 2.5f * static_cast<float>(n + 1);
    f.sensors[B1] = 0.5f;
    f.analog[2] = -0.5f + static_cast<float>(n);
    f.digitalInputs = static_cast<uint16_t>(5 + n);
    frames.push_back(f);
  }
  // The fourth frame has only analog input 2 set. Its counter of 4294967295 must print unsigned,
  // and 0.12345678f must keep all eight decimals.
  frames.push_back(frame(1700000000060, 4294967295u));
  frames.back().analog[2] = 0.12345678f;

  // The header takes a rate of 50, a pre-trigger of 1, a reason and a start time in milliseconds.
  // It prints the start time both as text and as the raw number.
  std::vector<std::string> lines = {
      CaptureLog::headerLine(50, 1, "External triggered", 1700000000020),
      CaptureLog::titleLine(columns)};
  for (const TarnKel::FrameData& f : frames)
    lines.push_back(CaptureLog::rowLine(columns, f));

  const std::vector<std::string> expected = {
      "# Sample rate: 50.00000000 Hz, Pre trigger: 1, Reason: External triggered, "
      "Trigger start time: 2023-11-14 22:13:20.020 (1700000000020)",
      "TimeStamp (ms);Sensor A2 (N);Sensor B1 ();AIn2 (V);Digital port (bits);Counter;",
      "1700000000000;2.50000000;0.50000000;-0.50000000;5;7;",
      "1700000000020;5.00000000;0.50000000;0.50000000;6;8;",
      "1700000000040;7.50000000;0.50000000;1.50000000;7;8;",
      "1700000000060;0.00000000;0.00000000;0.12345678;0;4294967295;",
  };
  EXPECT_EQ(lines, expected);
}

// The DAQ test's TitleAndRowHaveTheSameFields table.
TEST(CaptureLog, units_cannot_add_fields) {
  // Each case gives a sensor unit and the title it must yield. A semicolon in a unit becomes a
  // comma, and each line break (\n, \r\n or \r) becomes one space, so a unit never adds a field.
  const struct {
    const char* unit;
    const char* title;
  } cases[] = {
      {"kPa", "Sensor A1 (kPa);AIn2 (V);Counter;"},
      {"", "Sensor A1 ();AIn2 (V);Counter;"},
      {"N;m", "Sensor A1 (N,m);AIn2 (V);Counter;"},
      {"N\nm\r\nx\ry", "Sensor A1 (N m x y);AIn2 (V);Counter;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    CaptureLog::Columns columns;
    // With the time stamp off, each line starts with sensor 0. The row for a frame whose sensors
    // are zero must stay the same whatever the unit is.
    columns.timeStamp = false;
    columns.sensors = {0};
    columns.units[0] = c.unit;
    columns.analog[2] = true;
    columns.counter = true;
    TarnKel::FrameData f = frame(0, 42);
    f.analog[2] = 0.12345678f;
    EXPECT_EQ(CaptureLog::titleLine(columns), c.title);
    EXPECT_EQ(CaptureLog::rowLine(columns, f), "0.00000000;0.12345678;42;");
  }
}
