#pragma once

#include "binding/device.h"
#include "binding/inputframe.h"
#include "capture/capturefrequency.h"
#include "framedata.h"
#include "guarded.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TarnKel {

// The one place that talks to the device while an application runs. A worker
// thread opens the device, applies the requests posted by the GUI thread and
// turns the frames it reads into FrameData; the GUI thread only posts
// requests and polls results.
class Capture {
public:
  // Launches the worker at once. bus is "usb" or "net"; for "net" the address
  // is "host:port".
  Capture(const std::string& bus, const std::string& address);
  // Stops a worker that still runs, so that a forgotten stop() cannot end the process.
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Stops a running worker, resets numbering, time base and queue, launches a new worker.
  void start();
  // Blocks until the worker has stopped acquisition and closed the device; clears the error.
  void stop();

  void setFrequency(const CaptureFrequency& frequency);
  // column 0-7, else std::invalid_argument.
  void setSensitivity(int column, int value);
  // Digital port 1: bit n = 1 makes line n an output; values are the output levels.
  void configureIOs(int outputEnableMask, int outputValues);
  void requestCounterReset();
  // Values below 1 count as 1.
  void setAverageSamples(int n);

  FrameData getDisplayFrame() const;
  // Every queued frame in arrival order; the queue is left empty.
  std::vector<FrameData> getFrames();
  // Mean of the newest frames (at most the averaging window, which trims the
  // queue to it); all zero when nothing is queued.
  FrameData averageLastFrame();
  // Frames produced since the last start(); safe to read from any thread.
  uint32_t getFrameCounter() const;
  // The frequency last posted with setFrequency (the worker may not have applied it yet).
  CaptureFrequency getFrequency() const;
  // Frames per second that reach getFrames() in the acquisition that runs:
  // the rate the device really runs in hardware mode (its clock rounds the
  // period), 1 / interval in software-interval mode; 0 before the first start.
  double loggedFrameRate() const;
  std::string getError() const;
  void setError(const std::string& text);

protected:
  // For subclasses that drive the worker-side steps themselves: no worker is launched.
  struct NoWorker {};
  Capture(const std::string& bus, const std::string& address, NoWorker);

  // Worker-side steps; the worker is their only caller.
  static Device findDevice(const std::string& bus, const std::string& address);
  void prepareDevice(Device& device);
  void startDataAcquisition(Device& device, const CaptureFrequency& frequency);
  void stopDataAcquisition(Device& device);
  void handleHardwareRequests(Device& device);
  void manageCapturedFrames(Device& device);
  // Sets the time base of a new acquisition: its period and the current
  // time. deviceRate is the rate the device reported it runs at; 0 or less
  // takes the rate that was asked for.
  void startFrameClock(const CaptureFrequency& frequency, double deviceRate);
  // Numbers, time-stamps and scales frames read from the device.
  std::vector<FrameData> convertFrames(const std::vector<InputFrame>& inputs);
  void distributeCaptureFrames(const std::vector<FrameData>& list);
  void addFrames(const std::vector<FrameData>& list);

private:
  void run();
  void resetRunState();

  mutable std::mutex mutex;

  CaptureFrequency frequency = CaptureFrequency::hardware(50.0);
  bool frequencyChanged = false;
  // Worker only: the frame clock of the current acquisition. Frame k since
  // its start is stamped clockStartNs + k * framePeriodNs.
  int64_t framePeriodNs = 0;
  int64_t clockStartNs = 0;
  int64_t clockFrames = 0;
  // Worker only: earliest time stamp that is logged next in software-interval mode.
  int64_t nextLogTime = 0;
  std::atomic<double> loggedRate{0.0};
  int averageSamples = 8;
  std::array<int, SensorColumns> sensitivities;
  bool sensitivitiesChanged = true;
  int outputEnableMask = 0;
  int outputValues = 0;
  bool ioChanged = true;
  bool counterResetRequested = false;
  std::deque<FrameData> frames;
  FrameData displayFrame;
  // Written by the worker only; atomic because the GUI shows it.
  std::atomic<uint32_t> frameCounter{0};
  std::thread worker;
  std::atomic<bool> stopRequested{false};
  const std::string bus;
  const std::string address;
  Guarded<std::string> error;
};

} // namespace TarnKel
