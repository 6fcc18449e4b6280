#pragma once

#include "guarded.h"
#include "sensorgraph/abstractsource.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>

namespace TarnKel {
class Device;
struct InputFrame;
} // namespace TarnKel

namespace TarnKelApi {

// Streams the sensor matrix, the analog inputs and counter 0 of one device.
// Configure it (frame rate, enabled inputs) before the graph starts; a
// started source keeps the configuration it started with.
class TarnSource : public AbstractSource {
public:
  static constexpr int MatrixSize = 8;
  static constexpr int SensorCount = MatrixSize * MatrixSize;
  static constexpr int AnalogCount = 4;

  // A network device.
  TarnSource(const std::string& host, int port);
  // The single USB device; host is not used.
  explicit TarnSource(const std::string& host);
  ~TarnSource() override;

  std::string getName() const override { return name.get(); }
  void setName(const std::string& value) override { name.set(value); }
  std::string getError() const override { return error.get(); }

  // column 0-7, else std::invalid_argument.
  int getSensitivity(int column) const;
  void setSensitivity(int column, int value);
  // Frames per second; a source without a rate of at least 1 produces nothing.
  void setFrameRate(int rate);
  int getFrameRate() const;
  // sensor: index row * 8 + column of the matrix; std::invalid_argument outside.
  void setSensorEnabled(int sensor, bool enabled);
  void setAnalogEnabled(int input, bool enabled);

protected:
  void preCycle() override;
  void cycle() override;
  void postCycle() override;

private:
  void openDevice();
  void applySensitivities();
  SensorFrame makeFrame(const TarnKel::InputFrame& input);

  TarnKel::Guarded<std::string> name{"TarnSource"};
  TarnKel::Guarded<std::string> error;
  // Guards the sensitivities and the configuration below.
  mutable std::mutex elementMutex;
  std::array<int, MatrixSize> sensitivities;
  bool sensitivitiesChanged = true;
  int frameRate = -1;
  std::array<bool, SensorCount> sensorEnabled{};
  std::array<bool, AnalogCount> analogEnabled{};
  const std::string host;
  // -1 selects USB.
  const int port;

  // Source thread only: the device and the configuration of the current run.
  std::shared_ptr<TarnKel::Device> device;
  int64_t frameNumber = 0;
  int runRate = -1;
  // Frame k of the run is at k * framePeriodNs after its start.
  int64_t framePeriodNs = 0;
  std::array<bool, SensorCount> runSensors{};
  std::array<bool, AnalogCount> runAnalog{};
};

} // namespace TarnKelApi
