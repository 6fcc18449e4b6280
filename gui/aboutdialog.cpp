#include "aboutdialog.h"
#include "ui_aboutdialog.h"

#include "capture/usbversion.h"

#include <boost/version.hpp>

#include <QCoreApplication>

namespace {

// The icons are drawn for this project and ship with it under its licence.
constexpr const char* iconSetName = "TarnKEL Icons";
constexpr const char* iconSetVersion = "1.0";

QString boostVersion() {
  return QStringLiteral("%1.%2.%3")
      .arg(BOOST_VERSION / 100000)
      .arg(BOOST_VERSION / 100 % 1000)
      .arg(BOOST_VERSION % 100);
}

QString line(const QString& name, const QString& version, const QString& licence) {
  return AboutDialog::tr("%1 (v%2), Licensed using: %3").arg(name, version, licence);
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent, const QString& title)
    : QDialog(parent), ui(std::make_unique<Ui::AboutDialog>()) {
  ui->setupUi(this);
  ui->lblTitle->setText(title);
  ui->lstComponents->addItems(componentLines());
}

AboutDialog::~AboutDialog() = default;

QStringList AboutDialog::componentLines() {
  // Qt is what the program runs with, Boost what it was compiled against
  // (header-only), libusb what the dynamic loader picked.
  return {
      line(QStringLiteral("QT"), QString::fromLatin1(qVersion()), QStringLiteral("GNU LGPL v3")),
      line(QStringLiteral("Boost"), boostVersion(), QStringLiteral("BSL 1.0")),
      line(QStringLiteral("LibUSB"), QString::fromStdString(TarnKel::usbLibraryVersion()),
           QStringLiteral("GNU LGPL v2.1")),
      line(QString::fromLatin1(iconSetName), QString::fromLatin1(iconSetVersion),
           tr("Own work, same licence")),
  };
}
