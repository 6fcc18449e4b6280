#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class SelDialog;
}

// Chooses the device: the first USB device or a network device at host:port.
// Every change is written to the settings at once, so the last entries are
// kept even when the dialog is cancelled.
class SelDialog : public QDialog {
  Q_OBJECT

public:
  explicit SelDialog(QWidget* parent = nullptr);
  ~SelDialog() override;

  // "usb" or "net".
  QString bus() const { return selectedBus; }
  // "-" for USB, "host:port" for a network device.
  QString address() const { return selectedAddress; }

public slots:
  void saveSettings();

private:
  std::unique_ptr<Ui::SelDialog> ui;
  QString selectedBus;
  QString selectedAddress;
};
