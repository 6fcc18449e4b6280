#include "devicesession.h"

#include "capture/capture.h"
#include "flagguard.h"
#include "seldialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("DeviceSession", text); }

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

} // namespace

DeviceSession::DeviceSession(QWidget* window, Handlers handlers)
    : window(window), handlers(std::move(handlers)) {}

DeviceSession::~DeviceSession() { stop(); }

bool DeviceSession::select(QString& bus, QString& address) {
  if (!bus.isEmpty() && !address.isEmpty()) return true;
  SelDialog dialog(window);
  if (dialog.exec() != QDialog::Accepted) return false;
  bus = dialog.bus();
  address = dialog.address();
  return true;
}

void DeviceSession::start(const QString& bus, const QString& address, int intervalMs,
                          const std::function<void()>& onTimeout) {
  capture = std::make_shared<TarnKel::Capture>(utf8(bus), utf8(address));
  timer = new QTimer(window);
  QObject::connect(timer, &QTimer::timeout, window, onTimeout);
  timer->start(intervalMs);
}

void DeviceSession::tick() {
  if (tickRunning || !capture) return;
  FlagGuard guard(tickRunning);

  const QString error = QString::fromStdString(capture->getError());
  if (!error.isEmpty()) askRetry(error);
  handlers.update();
}

void DeviceSession::askRetry(const QString& error) {
  const auto answer = QMessageBox::question(
      window, tr("Error"), tr("Error: %1\nRetry ?").arg(error), QMessageBox::Yes | QMessageBox::No);
  if (answer == QMessageBox::Yes) {
    capture->start();
    handlers.resend();
  } else {
    capture->stop();
    handlers.abandon();
  }
}

void DeviceSession::stop() {
  if (timer) timer->stop();
  if (capture) capture->stop();
}
