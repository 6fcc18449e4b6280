// The sensor graph with a scripted source: no device.
#include "sensorgraph/abstractsource.h"
#include "sensorgraph/framecollector.h"
#include "sensorgraph/sensorgraph.h"
#include "sensorgraph/tarnsource.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace TarnKelApi;

namespace {

// Produces as many numbered frames as the test releases.
class ScriptedSource : public AbstractSource {
public:
  // Ends the source's thread before `pending` and `next` are destroyed.
  ~ScriptedSource() override { finish(); }

  // `pending` is atomic because the test thread adds to it while cycle() drains it on the source
  // thread.
  void release(int count) { pending += count; }

  std::string getName() const override { return "ScriptedSource"; }
  void setName(const std::string&) override {}
  std::string getError() const override { return std::string(); }

protected:
  // Each run numbers its frames from 0 again.
  void preCycle() override { next = 0; }
  void cycle() override {
    for (; pending > 0; --pending) {
      SensorFrame frame;
      frame.frameNumber = next++;
      frame.time = frame.frameNumber;
      queueFrame(frame);
    }
    // The pause keeps an idle loop from spinning while nothing is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void postCycle() override {}

private:
  std::atomic<int> pending{0};
  // Touched only from the source's own thread, in preCycle() and cycle().
  int64_t next = 0;
};

std::vector<int64_t> numbers(const std::vector<SensorFrame>& frames) {
  std::vector<int64_t> list;
  for (const SensorFrame& frame : frames)
    list.push_back(frame.frameNumber);
  return list;
}

class SensorGraphTest : public ::testing::Test {
protected:
  SensorGraphTest() {
    graph.addElement(source);
    graph.addElement(sink);
    graph.connect(source, sink);
  }

  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
  std::shared_ptr<FrameCollector> sink = std::make_shared<FrameCollector>();
  SensorGraph graph;
};

} // namespace

TEST_F(SensorGraphTest, frames_reach_every_connected_target) {
  auto second = std::make_shared<FrameCollector>();
  graph.addElement(second);
  graph.connect(source, second);
  graph.start();
  EXPECT_EQ(graph.getState(), SensorGraph::Running);

  source->release(5);
  // Each connected target gets every frame once. Order at a target is not fixed, so the numbers
  // are sorted below.
  EXPECT_TRUE(waitFor([&] { return sink->frameCount() == 5 && second->frameCount() == 5; }));
  graph.stop();
  EXPECT_EQ(graph.getState(), SensorGraph::Stopped);
  for (auto* target : {sink.get(), second.get()}) {
    std::vector<int64_t> got = numbers(target->takeFrames());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int64_t>{0, 1, 2, 3, 4}));
  }
}

TEST_F(SensorGraphTest, paused_graph_holds_frames_and_hands_them_on_newest_first) {
  graph.start();
  graph.pause();
  EXPECT_EQ(graph.getState(), SensorGraph::Paused);
  source->release(3);
  // The produced count rises while paused, though nothing reaches the sink.
  ASSERT_TRUE(waitFor([&] { return source->getProducedFrames() == 3; }));
  EXPECT_EQ(sink->frameCount(), 0u);

  graph.resume();
  EXPECT_EQ(graph.getState(), SensorGraph::Running);
  ASSERT_TRUE(waitFor([&] { return sink->frameCount() == 3; }));
  // Held frames are handed on newest first once the graph resumes.
  EXPECT_EQ(numbers(sink->takeFrames()), (std::vector<int64_t>{2, 1, 0}));
}

TEST_F(SensorGraphTest, stop_pumps_what_is_still_queued) {
  graph.start();
  graph.pause();
  source->release(2);
  ASSERT_TRUE(waitFor([&] { return source->getProducedFrames() == 2; }));
  graph.stop();
  // stop() hands on frames still queued, newest first, before it returns.
  EXPECT_EQ(numbers(sink->takeFrames()), (std::vector<int64_t>{1, 0}));
}

TEST_F(SensorGraphTest, starting_twice_is_refused) {
  graph.start();
  try {
    graph.start();
    ADD_FAILURE() << "second start accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Thread already running.");
  }
  // A refused second start leaves the running graph as it was.
  EXPECT_EQ(graph.getState(), SensorGraph::Running);
}

TEST_F(SensorGraphTest, a_refused_start_leaves_no_source_running) {
  auto started = std::make_shared<ScriptedSource>();
  graph.addElement(started);
  // Starting this source's thread ahead of time makes graph.start() fail on it.
  started->init();
  // The first source's thread is started, then the second refuses.
  EXPECT_THROW(graph.start(), std::logic_error);
  EXPECT_EQ(graph.getState(), SensorGraph::Stopped);
  // init() succeeding again shows the graph finished the source it had already started.
  EXPECT_NO_THROW(source->init());
}

TEST_F(SensorGraphTest, connections_are_checked_and_listed_in_order) {
  auto second = std::make_shared<FrameCollector>();
  auto stranger = std::make_shared<FrameCollector>();
  graph.addElement(second);
  graph.connect(source, second);
  EXPECT_THROW(graph.connect(source, stranger), std::invalid_argument);
  // A collector cannot stand on the source side of a connection.
  EXPECT_THROW(graph.connect(sink, second), std::invalid_argument);
  EXPECT_THROW(graph.addElement(nullptr), std::invalid_argument);

  // Connections are listed in the order they were made.
  const auto list = graph.getConnectionsOfSource(source);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].target, sink);
  EXPECT_EQ(list[1].target, second);
  EXPECT_TRUE(graph.getConnectionsOfSource(sink).empty());

  graph.start();
  // Elements cannot be added while the graph runs.
  EXPECT_THROW(graph.addElement(stranger), std::logic_error);
}

TEST(AbstractSource, empty_queue_gives_the_marker_frame) {
  ScriptedSource source;
  const SensorFrame marker = source.getNextFrame();
  // An empty queue yields a frame numbered -1 at time -1 with all vectors empty.
  EXPECT_EQ(marker.frameNumber, -1);
  EXPECT_EQ(marker.time, -1);
  EXPECT_TRUE(marker.sensors.empty());
  EXPECT_TRUE(marker.analog.empty());
  EXPECT_TRUE(marker.tags.empty());
}

TEST(AbstractSource, initialising_twice_is_refused) {
  ScriptedSource source;
  source.init();
  try {
    source.init();
    ADD_FAILURE() << "second init accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Thread already started.");
  }
  source.finish();
  // After finish(), init() is accepted again.
  EXPECT_NO_THROW(source.init());
}

// Threads that were never stopped must not take the process down.
TEST(GraphLifetime, destroying_running_graph_and_source_is_safe) {
  auto source = std::make_shared<ScriptedSource>();
  {
    SensorGraph graph;
    graph.addElement(source);
    graph.start();
    source->release(1);
  }
  // Destroying the running graph finished the source's thread, so init() is accepted.
  source->init();
  // The source is destroyed while running; its destructor's finish() ends the thread.
  source.reset();
}

TEST(TarnSource, without_a_frame_rate_reports_and_produces_nothing) {
  auto source = std::make_shared<TarnSource>("127.0.0.1", 1);
  auto sink = std::make_shared<FrameCollector>();
  SensorGraph graph;
  graph.addElement(source);
  graph.addElement(sink);
  graph.connect(source, sink);
  EXPECT_FALSE(graph.hasError());

  graph.start();
  ASSERT_TRUE(waitFor([&] { return graph.hasError(); }));
  // The missing frame rate is what gets reported, and no frames follow.
  EXPECT_EQ(graph.getError(), "Invalid frame frequency.");
  graph.stop();
  EXPECT_EQ(source->getProducedFrames(), 0);
  EXPECT_EQ(sink->frameCount(), 0u);
}
