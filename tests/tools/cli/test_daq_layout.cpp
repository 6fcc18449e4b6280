// kel-cli's capture log lines against the DAQ's own code, for columns and
// values drawn at random: the same text, field for field.
#include "capturelog.h"

// Both have a capturelog.h; the DAQ's by its path.
#include "../../../apps/daq/capturelog.h"
#include "../../../apps/daq/triggerconfig.h"

#include <cmath>

#include <gtest/gtest.h>

#include <random>

namespace {

// Holds the same random choice of columns in two forms: the DAQ's per-index flags and the CLI's
// list of sensor indices.
struct Layouts {
  TriggerConfig daq;
  kelcli::CaptureLog::Columns cli;
};

Layouts randomLayouts(std::mt19937& random) {
  std::bernoulli_distribution coin(0.5);
  // The units include an empty one, a semicolon and a CRLF. Both writers must clean these up the
  // same way.
  const char* units[] = {"", "kPa", "N;m", "mV\r\n"};
  Layouts l;
  l.daq.logTimeStamp = l.cli.timeStamp = coin(random);
  for (int column = 0; column < 8; ++column)
    for (int row = 0; row < 8; ++row) {
      // The outer loop is over columns, so cli.sensors fills column by column (0, 8, …, 56, then
      // 1, 9, …). The DAQ side only gets flags, so this order is the one the CLI has to write.
      const int index = column + 8 * row;
      if (!coin(random)) continue;
      l.daq.loggedSensors[size_t(index)] = true;
      l.cli.sensors.push_back(index);
      // random() % 4 picks one of the four units. Both layouts share the same pointer.
      const char* unit = units[random() % 4];
      l.daq.units[size_t(index)] = unit;
      l.cli.units[size_t(index)] = unit;
    }
  for (size_t i = 0; i < 4; ++i)
    l.daq.logAnalog[i] = l.cli.analog[i] = coin(random);
  l.daq.logDigitalPort = l.cli.digitalPort = coin(random);
  l.daq.logCounter = l.cli.counter = coin(random);
  return l;
}

TarnKel::FrameData randomFrame(std::mt19937& random) {
  // Sensor values are a factor in [-2, 2] times 10 to a power in [-12, 12]. This tests
  // eight-decimal formatting from tiny values up to about 2e12. Analog values stay in [-2, 2].
  std::uniform_real_distribution<float> small(-2.0f, 2.0f);
  std::uniform_real_distribution<float> exponent(-12.0f, 12.0f);
  TarnKel::FrameData f;
  // A 32-bit draw times 1000 plus a draw modulo 1000 gives millisecond stamps up to about 4.3e12.
  f.timestamp = int64_t(random()) * 1000 + random() % 1000;
  for (float& v : f.sensors)
    v = small(random) * std::pow(10.0f, exponent(random));
  for (float& v : f.analog)
    v = small(random);
  // Negative zero and -1e-9 both round to zero at eight decimals. Both writers must agree on
  // whether a minus sign is kept.
  f.sensors[0] = -0.0f;
  f.sensors[1] = -0.000000001f;
  f.digitalInputs = uint16_t(random());
  f.counter = random();
  return f;
}

} // namespace

TEST(DaqLayout, kel_cli_writes_the_lines_the_daq_writes) {
  // The fixed seed makes any mismatch reproducible. There are 200 layouts, each with 20 frames,
  // for 4000 rows compared.
  std::mt19937 random(14);
  for (int layout = 0; layout < 200; ++layout) {
    const Layouts l = randomLayouts(random);
    ASSERT_EQ(kelcli::CaptureLog::titleLine(l.cli), CaptureLog::titleLine(l.daq).toStdString());
    for (int n = 0; n < 20; ++n) {
      const TarnKel::FrameData f = randomFrame(random);
      ASSERT_EQ(kelcli::CaptureLog::rowLine(l.cli, f), CaptureLog::rowLine(l.daq, f).toStdString());
    }
  }
  // The DAQ's header reads rate and pre-trigger from a TriggerConfig, while the CLI takes them as
  // arguments. Both get 20000 Hz and 0.
  TriggerConfig config;
  config.sampleRate = 20000;
  config.preTriggerSamples = 0;
  EXPECT_EQ(kelcli::CaptureLog::headerLine(20000, 0, "Forced trigger", 1797087538535),
            CaptureLog::headerLine(config, "Forced trigger", 1797087538535).toStdString());
}
