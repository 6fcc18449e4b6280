#include "seldialog.h"
#include "ui_seldialog.h"

#include <QSettings>

namespace {
const QString keyBus = QStringLiteral("bus");
const QString keyIp = QStringLiteral("ip");
const QString keyPort = QStringLiteral("port");
} // namespace

SelDialog::SelDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::SelDialog>()) {
  ui->setupUi(this);

  QSettings settings;
  const QString bus = settings.value(keyBus, QStringLiteral("usb")).toString();
  const QString ip = settings.value(keyIp, QStringLiteral("?.?.?.?")).toString();
  const int port = settings.value(keyPort, 10001).toInt();

  // Any other stored bus keeps the form's default, the USB device.
  if (bus == QLatin1String("usb"))
    ui->rdoUsb->setChecked(true);
  else if (bus == QLatin1String("net"))
    ui->rdoEthernet->setChecked(true);
  ui->txtIp->setText(ip);
  ui->spnPort->setValue(port);

  connect(ui->rdoUsb, &QRadioButton::clicked, this, &SelDialog::saveSettings);
  connect(ui->rdoEthernet, &QRadioButton::clicked, this, &SelDialog::saveSettings);
  connect(ui->txtIp, &QLineEdit::textEdited, this, &SelDialog::saveSettings);
  connect(ui->spnPort, qOverload<int>(&QSpinBox::valueChanged), this, &SelDialog::saveSettings);

  // Bus and address are valid even when the user accepts at once.
  saveSettings();
}

SelDialog::~SelDialog() = default;

namespace {

// An IPv6 address goes in brackets, so that its colons are not taken for the port's.
QString hostPart(const QString& ip) {
  const bool ipv6 = ip.contains(QLatin1Char(':')) && !ip.startsWith(QLatin1Char('['));
  return ipv6 ? QStringLiteral("[%1]").arg(ip) : ip;
}

} // namespace

void SelDialog::saveSettings() {
  const bool usb = ui->rdoUsb->isChecked();
  selectedBus = usb ? QStringLiteral("usb") : QStringLiteral("net");
  selectedAddress = usb ? QStringLiteral("-")
                        : QStringLiteral("%1:%2").arg(hostPart(ui->txtIp->text()),
                                                      QString::number(ui->spnPort->value()));

  QSettings settings;
  settings.setValue(keyBus, selectedBus);
  settings.setValue(keyIp, ui->txtIp->text());
  settings.setValue(keyPort, ui->spnPort->value());
}
