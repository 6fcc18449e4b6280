#pragma once

#include "framewatch.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace TarnKel {
class Capture;
}

// What both main windows do with their device: choose it at start, own the
// capture engine, poll it on a timer one box at a time, and offer a retry
// when the engine reports an error. The windows keep what they show.
class DeviceSession {
public:
  struct Handlers {
    // Every tick once the error check has passed: show the newest frames.
    std::function<void()> update;
    // After a retry restarted the engine: the settings a new connection lacks.
    std::function<void()> resend;
    // The user declined the retry; the engine is stopped already.
    std::function<void()> abandon;
    // Optional: for an error text, the label of a button that retries in
    // another way (a lower frame rate), or empty for none.
    std::function<QString(const QString& error)> alternative;
    // Optional: that button was chosen; runs before the engine restarts.
    std::function<void()> takeAlternative;
  };

  DeviceSession(QWidget* window, Handlers handlers);
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // Runs the device selection dialog when bus or address is empty and fills
  // them in; false when the user cancelled it.
  bool select(QString& bus, QString& address);

  // Creates the capture engine, which starts at once, and a timer that calls
  // `onTimeout` every intervalMs (the window's timer slot, which calls tick()).
  void start(const QString& bus, const QString& address, int intervalMs,
             const std::function<void()>& onTimeout);

  // One poll: a tick that starts inside the event loop of a box opened by an
  // earlier tick returns at once, so there is never a second box, and the
  // waiting tick acts on the answer.
  void tick();

  // Stops the timer and the engine (joining its worker).
  void stop();

  // Stops the engine, so that another program can use the device, and keeps
  // `reason` as the status until resume() starts the engine again.
  void pause(const QString& reason);
  void resume();
  bool paused() const { return !pauseReason.isEmpty(); }

  // What the window's status says about the frames: why they are paused, or
  // how long none came ("No frames for 3 s"); empty while they flow.
  QString flowText() const;

  // The device as the command line names it: "net/127.0.0.1:10001".
  QString where() const;

  const std::shared_ptr<TarnKel::Capture>& engine() const { return capture; }
  bool running() const { return capture != nullptr; }

private:
  void askRetry(const QString& error);
  void restartEngine();

  QWidget* window;
  Handlers handlers;
  std::shared_ptr<TarnKel::Capture> capture;
  QString busName;
  QString deviceAddress;
  QTimer* timer = nullptr;
  // Set while a tick runs, including any box it shows.
  bool tickRunning = false;
  QString pauseReason;
  FrameWatch watch;
  QElapsedTimer clock;
};
