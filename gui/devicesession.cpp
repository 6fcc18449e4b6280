/*
 * Ties one capture engine to a window. select() picks the device, and start() creates the engine
 * and the polling timer. Each tick checks the engine for an error, feeds the frame counter to the
 * watch and then calls the window's update handler. An error opens a modal box whose answer
 * restarts the engine, restarts it after the alternative, or stops it and calls abandon. stop()
 * ends timer and engine, and the destructor calls it too.
 */
#include "devicesession.h"

#include "capture/capture.h"
#include "devicemessages.h"
#include "flagguard.h"
#include "seldialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("DeviceSession", text); }

// The engine takes std::string, so bus and address are passed as UTF-8.
std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

} // namespace

DeviceSession::DeviceSession(QWidget* window, Handlers handlers)
    : window(window), handlers(std::move(handlers)) {}

DeviceSession::~DeviceSession() { stop(); }

bool DeviceSession::select(QString& bus, QString& address) {
  // When both are given already, for example on the command line, no dialog is shown.
  if (!bus.isEmpty() && !address.isEmpty()) return true;
  SelDialog dialog(window);
  if (dialog.exec() != QDialog::Accepted) return false;
  bus = dialog.bus();
  address = dialog.address();
  return true;
}

void DeviceSession::start(const QString& bus, const QString& address, int intervalMs,
                          const std::function<void()>& onTimeout) {
  busName = bus;
  deviceAddress = address;
  // The clock only becomes valid here, so flowText() stays empty until start() has run.
  clock.start();
  watch.restart(clock.elapsed());
  capture = std::make_shared<TarnKel::Capture>(utf8(bus), utf8(address));
  // The timer is parented to the window, so the window deletes it; the session only stops it.
  timer = new QTimer(window);
  QObject::connect(timer, &QTimer::timeout, window, onTimeout);
  timer->start(intervalMs);
}

void DeviceSession::tick() {
  // Before start() there is no engine to poll.
  if (tickRunning || !capture) return;
  FlagGuard guard(tickRunning);

  const QString error = QString::fromStdString(capture->getError());
  // The box runs its own event loop, and ticks that arrive meanwhile find tickRunning set and
  // return at once.
  if (!error.isEmpty()) askRetry(error);
  // This runs after the box as well, so it reads the counter of the engine that was just restarted
  // or stopped.
  watch.update(capture->getFrameCounter(), clock.elapsed());
  handlers.update();
}

void DeviceSession::askRetry(const QString& error) {
  QMessageBox box(QMessageBox::Question, tr("Error"),
                  tr("Error: %1\nRetry ?").arg(DeviceMessages::explain(where(), error)),
                  QMessageBox::Yes | QMessageBox::No, window);
  // The label depends on the error text; an empty label means the box offers only Yes and No.
  const QString other = handlers.alternative ? handlers.alternative(error) : QString();
  QAbstractButton* otherButton =
      other.isEmpty() ? nullptr : box.addButton(other, QMessageBox::AcceptRole);
  box.exec();
  if (otherButton && box.clickedButton() == otherButton) {
    handlers.takeAlternative();
    restartEngine();
  } else if (box.clickedButton() == box.button(QMessageBox::Yes)) {
    restartEngine();
  } else {
    // No, or closing the box: the engine is stopped before abandon runs, as the handler expects.
    capture->stop();
    handlers.abandon();
  }
}

void DeviceSession::restartEngine() {
  capture->start();
  // A restarted engine counts from zero again, so the watch drops the old counter and measures
  // silence from now.
  watch.restart(clock.elapsed());
  handlers.resend();
}

void DeviceSession::pause(const QString& reason) {
  pauseReason = reason;
  if (capture) capture->stop();
}

void DeviceSession::resume() {
  pauseReason.clear();
  if (capture) restartEngine();
}

QString DeviceSession::flowText() const {
  // A pause reason takes precedence over the frame watch, because no frames are expected while
  // paused.
  if (paused()) return pauseReason;
  if (!capture || !clock.isValid()) return QString();
  return watch.text(clock.elapsed());
}

QString DeviceSession::where() const { return busName + QLatin1Char('/') + deviceAddress; }

void DeviceSession::stop() {
  if (timer) timer->stop();
  if (capture) capture->stop();
}
