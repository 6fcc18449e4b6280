#pragma once

#include "sensorgraph/graphelement.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TarnKelApi {

// Elements joined by connections from sources to targets. While running, a
// graph thread moves every queued frame of each source to its targets.
class SensorGraph {
public:
  struct Connection {
    std::shared_ptr<IGraphElement> source;
    std::shared_ptr<IGraphElement> target;
  };
  enum State { Stopped = 0, Running = 1, Paused = 2 };

  SensorGraph() = default;
  // Stops a running graph, so that its thread is never left joinable.
  ~SensorGraph();
  SensorGraph(const SensorGraph&) = delete;
  SensorGraph& operator=(const SensorGraph&) = delete;

  // Only while stopped (std::logic_error otherwise).
  void addElement(std::shared_ptr<IGraphElement> element);
  // Both must have been added and the source must be a source (std::invalid_argument).
  void connect(const std::shared_ptr<IGraphElement>& source,
               const std::shared_ptr<IGraphElement>& target);

  // Inits every element in order and launches the graph thread;
  // std::logic_error "Thread already running." when it exists.
  void start();
  // Joins the graph thread, pumps once more and finishes every element.
  void stop();
  void pause();
  void resume();
  State getState() const { return state; }

  bool hasError() const;
  // The first non-empty error in element order.
  std::string getError() const;
  std::vector<Connection>
  getConnectionsOfSource(const std::shared_ptr<IGraphElement>& source) const;

private:
  void run();
  void pump();
  bool contains(const std::shared_ptr<IGraphElement>& element) const;
  std::vector<Connection> connectionsOf(const IGraphElement* source) const;

  // Guards elements and connections and serialises pump().
  mutable std::mutex graphMutex;
  std::vector<std::shared_ptr<IGraphElement>> elements;
  std::vector<Connection> connections;
  std::thread thread;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> pauseRequested{false};
  std::atomic<bool> paused{false};
  std::atomic<State> state{Stopped};
};

} // namespace TarnKelApi
