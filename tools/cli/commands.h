#pragma once

#include "console.h"

#include <cstdint>
#include <string>
#include <vector>

// The five commands, each a function of its options that returns the exit status.
namespace kelcli {

struct ListOptions {
  std::vector<std::string> networkAddresses;
  bool json = false;
};

struct InfoOptions {
  std::string device;
  bool json = false;
};

struct StreamOptions {
  std::string device;
  double rate = 50.0;
  // 0: no frame limit.
  uint64_t frames = 0;
  // Seconds; 0: no time limit.
  double duration = 0.0;
  std::string inputs = "all";
  std::string calibrationFile;
  // "csv", "hdf5" or empty: from the file name.
  std::string format;
  std::string output = "-";
  int compression = 4;
};

// One action of `kel-cli io`, in the order given.
struct IoAction {
  enum class Kind {
    Read,
    OutputEnable,
    Write,
    DriveVoltage,
    Sensitivity,
    ResetCounter,
    CounterConfig,
    Counter,
    TriggerConfig,
    Trigger,
  };
  Kind kind = Kind::Read;
  std::string value;
};

struct IoOptions {
  std::string device;
  std::vector<IoAction> actions;
};

struct DiagnoseOptions {
  std::string device;
  bool json = false;
  double maxRate = 100000.0;
  double stepSeconds = 1.0;
};

int listCommand(const ListOptions& options, Console& console);
int infoCommand(const InfoOptions& options, Console& console);
int streamCommand(const StreamOptions& options, Console& console);
int ioCommand(const IoOptions& options, Console& console);
int diagnoseCommand(const DiagnoseOptions& options, Console& console);

} // namespace kelcli
