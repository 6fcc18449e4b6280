#pragma once

#include "guarded.h"
#include "sensorgraph/graphelement.h"

#include <mutex>
#include <string>
#include <vector>

namespace TarnKelApi {

// A target that keeps every frame it is given until they are taken.
class FrameCollector : public IGraphElement {
public:
  std::string getName() const override { return name.get(); }
  void setName(const std::string& value) override { name.set(value); }
  std::string getError() const override { return std::string(); }
  void init() override {}
  void finish() override {}
  // A collector hands nothing on.
  SensorFrame getNextFrame() override { return SensorFrame(); }
  void addFrame(SensorFrame frame) override;
  bool isSource() const override { return false; }

  // The collected frames in the order they arrived; the collector is left empty.
  std::vector<SensorFrame> takeFrames();
  size_t frameCount() const;

private:
  TarnKel::Guarded<std::string> name{"FrameCollector"};
  mutable std::mutex mutex;
  std::vector<SensorFrame> frames;
};

} // namespace TarnKelApi
