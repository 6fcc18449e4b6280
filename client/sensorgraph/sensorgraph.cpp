/*
 * Drives a set of graph elements. start() inits each element in order, then a graph thread calls
 * pump() about every 10 ms; pump() drains every source until it returns its marker frame and hands
 * each frame to that source's targets. Pausing is a handshake: pause() raises pauseRequested and
 * waits until the thread sets paused, so no pump starts after it returns, and resume() clears
 * paused. stop() joins the thread before its final pump, so the two pumps never overlap, and then
 * finishes each element.
 */
#include "sensorgraph/sensorgraph.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace TarnKelApi {

namespace {

// Sleep between pumps; frames wait in the source queues meanwhile.
constexpr auto PumpPause = std::chrono::milliseconds(10);
// How often pause() checks whether the graph thread has acknowledged the request.
constexpr auto PausePoll = std::chrono::milliseconds(1);

} // namespace

SensorGraph::~SensorGraph() { stop(); }

void SensorGraph::addElement(std::shared_ptr<IGraphElement> element) {
  if (!element) throw std::invalid_argument("Invalid graph element.");
  // Elements added later would miss init() and finish().
  if (thread.joinable()) throw std::logic_error("Graph is running.");
  std::lock_guard<std::mutex> lock(graphMutex);
  elements.push_back(std::move(element));
}

void SensorGraph::connect(const std::shared_ptr<IGraphElement>& source,
                          const std::shared_ptr<IGraphElement>& target) {
  if (thread.joinable()) throw std::logic_error("Graph is running.");
  std::lock_guard<std::mutex> lock(graphMutex);
  if (!contains(source) || !contains(target)) throw std::invalid_argument("Unknown graph element.");
  if (!source->isSource()) throw std::invalid_argument("Connection source is not a source.");
  connections.push_back({source, target});
}

bool SensorGraph::contains(const std::shared_ptr<IGraphElement>& element) const {
  return element && std::find(elements.begin(), elements.end(), element) != elements.end();
}

void SensorGraph::start() {
  if (thread.joinable()) throw std::logic_error("Thread already running.");
  std::vector<std::shared_ptr<IGraphElement>> started;
  try {
    for (const auto& element : elements) {
      element->init();
      started.push_back(element);
    }
  } catch (...) {
    // Leave no source thread behind when one element refuses to start.
    for (const auto& element : started)
      element->finish();
    throw;
  }
  // The flags are reset before the thread starts, so an earlier stop or pause cannot end or freeze
  // the new run at once.
  stopRequested = false;
  pauseRequested = false;
  paused = false;
  thread = std::thread(&SensorGraph::run, this);
  state = Running;
}

void SensorGraph::stop() {
  if (!thread.joinable()) return;
  stopRequested = true;
  thread.join();
  thread = std::thread();
  // The source threads are still running here, so frames queued since the last pump reach the
  // targets before finish() stops them.
  pump();
  for (const auto& element : elements)
    element->finish();
  state = Stopped;
}

void SensorGraph::pause() {
  if (state != Running) return;
  pauseRequested = true;
  // This wait has no timeout. It returns once run() has seen the request, which takes about one 10
  // ms pause.
  while (!paused)
    std::this_thread::sleep_for(PausePoll);
  state = Paused;
}

void SensorGraph::resume() {
  if (state != Paused) return;
  // run() reads paused on its next turn and pumps again; nothing else has to be woken.
  paused = false;
  state = Running;
}

bool SensorGraph::hasError() const { return !getError().empty(); }

std::string SensorGraph::getError() const {
  std::lock_guard<std::mutex> lock(graphMutex);
  for (const auto& element : elements) {
    std::string text = element->getError();
    if (!text.empty()) return text;
  }
  return std::string();
}

std::vector<SensorGraph::Connection>
SensorGraph::getConnectionsOfSource(const std::shared_ptr<IGraphElement>& source) const {
  std::lock_guard<std::mutex> lock(graphMutex);
  // Returns copies of the matching connections, so the caller neither holds the lock nor sees
  // later changes.
  return connectionsOf(source.get());
}

std::vector<SensorGraph::Connection> SensorGraph::connectionsOf(const IGraphElement* source) const {
  std::vector<Connection> list;
  for (const Connection& connection : connections)
    if (connection.source.get() == source) list.push_back(connection);
  return list;
}

void SensorGraph::run() {
  while (!stopRequested) {
    if (pauseRequested) {
      pauseRequested = false;
      paused = true;
    }
    if (!paused) pump();
    std::this_thread::sleep_for(PumpPause);
  }
}

void SensorGraph::pump() {
  std::lock_guard<std::mutex> lock(graphMutex);
  for (const auto& element : elements) {
    if (!element->isSource()) continue;
    // Computed once per source before draining; graphMutex is held for the whole pump.
    const std::vector<Connection> targets = connectionsOf(element.get());
    // Sources hand out their newest frame first, so targets see each batch newest first.
    for (SensorFrame frame = element->getNextFrame(); !frame.isMarker();
         frame = element->getNextFrame()) {
      // Each target gets its own copy of the frame. A target that was connected twice to the same
      // source receives each frame twice.
      for (const Connection& connection : targets)
        connection.target->addFrame(frame);
    }
  }
}

} // namespace TarnKelApi
