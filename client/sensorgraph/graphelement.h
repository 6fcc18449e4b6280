#pragma once

#include "sensorgraph/sensorframe.h"

#include <string>

namespace TarnKelApi {

// A node of a SensorGraph: sources hand out frames, targets take them.
class IGraphElement {
public:
  virtual ~IGraphElement() = default;
  virtual std::string getName() const = 0;
  virtual void setName(const std::string& name) = 0;
  // Empty while the element works.
  virtual std::string getError() const = 0;
  // Called by the graph when it starts and stops.
  virtual void init() = 0;
  virtual void finish() = 0;
  // The next queued frame, or the marker frame when none is queued.
  virtual SensorFrame getNextFrame() = 0;
  virtual void addFrame(SensorFrame frame) = 0;
  virtual bool isSource() const = 0;
};

// An element that produces frames and takes none.
class ISource : public IGraphElement {
public:
  void addFrame(SensorFrame) override {}
  bool isSource() const override { return true; }
};

} // namespace TarnKelApi
