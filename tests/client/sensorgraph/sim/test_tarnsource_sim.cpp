// The sensor graph with a TarnSource on the simulated device over TCP.
#include "sensorgraph/framecollector.h"
#include "sensorgraph/sensorgraph.h"
#include "sensorgraph/tarnsource.h"
#include "simfixture.h"
#include "waitfor.h"

#include "sim/devicemodel.h"
#include "sim/simserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace TarnKelApi;

namespace {

// Wires one TarnSource to one FrameCollector through the graph, against a server started per test.
class TarnSourceSim : public ::testing::Test {
protected:
  TarnSourceSim() {
    graph.addElement(source);
    graph.addElement(sink);
    graph.connect(source, sink);
  }

  kelsim::SimServer server{simfixture::quietServer()};
  // The server member is declared first, so its port is known when the source is constructed.
  std::shared_ptr<TarnSource> source = std::make_shared<TarnSource>("127.0.0.1", server.port());
  std::shared_ptr<FrameCollector> sink = std::make_shared<FrameCollector>();
  SensorGraph graph;
};

} // namespace

// Frame k is at k periods of the device (its clock rounds the period),
// rounded to 100 ns on its own: no whole-millisecond steps.
TEST_F(TarnSourceSim, frame_times_follow_the_device_period_at_any_rate) {
  for (int rate : {150, 7}) {
    SCOPED_TRACE(rate);
    source->setFrameRate(rate);
    graph.start();
    // Stops waiting on an error too, so the error check below reports it rather than timing out.
    ASSERT_TRUE(waitFor([&] { return sink->frameCount() >= 8 || graph.hasError(); }));
    // The period is read before stop(), while the device still holds the rate just set.
    const int64_t periodNs = server.model().state().periodRegister;
    graph.stop();
    ASSERT_EQ(graph.getError(), "");
    EXPECT_NEAR(double(periodNs), 1e9 / rate, 100.0);
    for (const SensorFrame& frame : sink->takeFrames()) {
      // Time is counted in 100 ns units, rounded half up per frame. At 7 frames/s a period of
      // 142857143 ns gives frame 3 (428571429 + 50) / 100 = 4285714.
      EXPECT_EQ(frame.time, (frame.frameNumber * periodNs + 50) / 100) << frame.frameNumber;
    }
  }
}

TEST_F(TarnSourceSim, enabled_inputs_reach_the_sink_numbered_and_timed) {
  source->setFrameRate(50);
  source->setSensorEnabled(9, true);
  source->setAnalogEnabled(2, true);
  graph.start();
  ASSERT_TRUE(waitFor([&] { return sink->frameCount() >= 10 || graph.hasError(); }));
  graph.stop();
  ASSERT_EQ(graph.getError(), "");

  std::vector<SensorFrame> frames = sink->takeFrames();
  // Frames need not reach the sink in number order (a paused graph hands them on newest first), so
  // they are sorted before indexing.
  std::sort(frames.begin(), frames.end(), [](const SensorFrame& a, const SensorFrame& b) {
    return a.frameNumber < b.frameNumber;
  });
  for (size_t i = 0; i < frames.size(); ++i) {
    const SensorFrame& frame = frames[i];
    EXPECT_EQ(frame.frameNumber, int64_t(i));
    // 20 ms in steps of 100 ns.
    EXPECT_EQ(frame.time, int64_t(i) * 200000);
    EXPECT_EQ(frame.size, 8);
    ASSERT_EQ(frame.sensors.size(), 64u);
    ASSERT_EQ(frame.analog.size(), 4u);
    // Every tag reads -1 here.
    EXPECT_EQ(frame.tags, std::vector<int>(64, -1));
    // Inputs that are not enabled read 0.
    std::vector<double> others = frame.sensors;
    others[9] = 0.0;
    EXPECT_EQ(others, std::vector<double>(64, 0.0));
    others = frame.analog;
    others[2] = 0.0;
    EXPECT_EQ(others, std::vector<double>(4, 0.0));
  }
  // Stopping the graph also stops the device run.
  EXPECT_EQ(server.model().state().run, kelsim::RunState::Stopped);
}

TEST_F(TarnSourceSim, sensitivities_reach_the_device) {
  source->setFrameRate(10);
  source->setSensitivity(5, 50);
  graph.start();
  // The wiper holds 63 minus the sensitivity, 13 for 50.
  EXPECT_TRUE(waitFor([&] { return server.model().state().wipers[5] == 63 - 50; }));
  EXPECT_EQ(source->getSensitivity(5), 50);
  EXPECT_EQ(graph.getError(), "");
}
