/*
 * Drives the three dialogs through their named child widgets. It checks each form's title, size
 * and icon, that every icon the programs name exists at its size, the device selection dialog's
 * defaults, how it stores and restores its entries and formats addresses, and the about dialog's
 * component list. init gives every case an empty settings store, so saved entries come only from
 * the case itself. A modal exec() is answered by a polling timer that finds the active modal
 * dialog.
 */
#include "guitestsupport.h"

#include "aboutdialog.h"
#include "seldialog.h"
#include "themedialog.h"

#include <boost/version.hpp>
#include <libusb.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Finds a descendant by type and object name. A missing one stops the whole run with qFatal rather
// than failing one case, since every caller dereferences the result.
template <typename T> T* child(QWidget& parent, const char* name) {
  T* found = parent.findChild<T*>(QLatin1String(name));
  if (!found) qFatal("no child %s", name);
  return found;
}

void pressButton(QDialog& d, QDialogButtonBox::StandardButton which) {
  // Clicks a standard button in the box named btnBox.
  child<QDialogButtonBox>(d, "btnBox")->button(which)->click();
}

// Runs `answer` on the dialog once it is up as the modal window, the way a
// user would answer it while exec() blocks.
void answerModal(std::function<void(QDialog&)> answer) {
  // The timer must be running before exec() blocks, because the test only runs again from inside
  // the dialog's event loop. Ticking every 10 ms catches the moment the dialog becomes the active
  // modal widget.
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      // Stopping before answering keeps a later tick from answering twice. The timer has no
      // parent, so deleteLater frees it through the event loop.
      poll->stop();
      poll->deleteLater();
      answer(*d);
    }
  });
  poll->start();
}

// Reads a key from the default settings store as text; an absent key gives an empty string.
QString settingText(const char* key) { return QSettings().value(QLatin1String(key)).toString(); }

} // namespace

class DialogsTest : public QObject {
  Q_OBJECT

private slots:
  // Runs before every case, so each case starts from an empty settings store.
  void init() { guitest::useFreshSettings(); }

  void formsHaveTheirTitlesSizesAndIcons_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("icon");
    // clang-format off
    QTest::newRow("theme") << "ThemeDialog" << "Set GUI Theme" << QSize(234, 135) << true;
    QTest::newRow("device") << "SelDialog" << "Select device to use" << QSize(406, 142) << true;
    QTest::newRow("about") << "AboutDialog" << "About" << QSize(562, 193) << false;
    // clang-format on
  }
  void formsHaveTheirTitlesSizesAndIcons() {
    QFETCH(QString, form);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    QFETCH(bool, icon);
    std::unique_ptr<QDialog> d;
    if (form == QLatin1String("ThemeDialog")) d = std::make_unique<ThemeDialog>();
    if (form == QLatin1String("SelDialog")) d = std::make_unique<SelDialog>();
    // The about dialog takes a title, whose value does not matter here.
    if (form == QLatin1String("AboutDialog")) d = std::make_unique<AboutDialog>(nullptr, "x");
    QCOMPARE(d->objectName(), form);
    QCOMPARE(d->windowTitle(), title);
    QCOMPARE(d->size(), size);
    // Only the theme and device dialogs must have an icon.
    if (icon) QVERIFY(!d->windowIcon().pixmap(16, 16).isNull());
  }

  // Every picture the programs name by resource path is shipped.
  void everyIconResolves_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("side");
    for (const char* n :
         {"calendar-5", "cancel-1", "cancel", "chat-9",   "checked",    "controls", "down-arrow-5",
          "drag",       "edit",     "exit-1", "exit-2",   "folder-13",  "folder-2", "folder",
          "graph-2",    "graph-7",  "grid-1", "joystick", "left-arrow", "pantone",  "plus",
          "record",     "restart",  "server", "stop",     "up-arrow-6"})
      QTest::newRow(n) << QString::fromLatin1(n) << 32;
    // Line numbers and I/O lamps sit in 16 x 16 labels.
    for (const char* n : {"number", "number-1", "number-2", "number-3", "target", "success"})
      QTest::newRow(n) << QString::fromLatin1(n) << 16;
  }
  void everyIconResolves() {
    QFETCH(QString, name);
    QFETCH(int, side);
    // The :/ paths are compiled-in Qt resources, so a null pixmap means the picture is not in the
    // resource bundle.
    const QPixmap picture(QStringLiteral(":/images/icons/%1.png").arg(name));
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), QSize(side, side));
  }

  void firstStartOffersUsbAndAcceptsAtOnce() {
    SelDialog d;
    // With an empty store, USB is chosen and the network fields are disabled while still holding
    // the placeholder ?.?.?.? and port 10001.
    QVERIFY(child<QRadioButton>(d, "rdoUsb")->isChecked());
    QVERIFY(!child<QLineEdit>(d, "txtIp")->isEnabled());
    QCOMPARE(child<QLineEdit>(d, "txtIp")->text(), QStringLiteral("?.?.?.?"));
    QVERIFY(!child<QSpinBox>(d, "spnPort")->isEnabled());
    QCOMPARE(child<QSpinBox>(d, "spnPort")->value(), 10001);

    // Accepting with no edits gives bus usb and address "-".
    answerModal([](QDialog& modal) { pressButton(modal, QDialogButtonBox::Ok); });
    QCOMPARE(d.exec(), int(QDialog::Accepted));
    QCOMPARE(d.bus(), QStringLiteral("usb"));
    QCOMPARE(d.address(), QStringLiteral("-"));
  }

  void networkEntriesArePersistedAndRestored() {
    {
      SelDialog d;
      child<QRadioButton>(d, "rdoEthernet")->click();
      auto* ip = child<QLineEdit>(d, "txtIp");
      QVERIFY(ip->isEnabled());
      QVERIFY(child<QSpinBox>(d, "spnPort")->isEnabled());
      // Selecting all first makes typing replace the placeholder instead of appending to it, as
      // the cancel case below shows.
      ip->selectAll();
      QTest::keyClicks(ip, QStringLiteral("10.0.0.5"));
      child<QSpinBox>(d, "spnPort")->setValue(5000);
      QCOMPARE(d.bus(), QStringLiteral("net"));
      QCOMPARE(d.address(), QStringLiteral("10.0.0.5:5000"));
      pressButton(d, QDialogButtonBox::Ok);
    }
    SelDialog next;
    QVERIFY(child<QRadioButton>(next, "rdoEthernet")->isChecked());
    QVERIFY(child<QLineEdit>(next, "txtIp")->isEnabled());
    QCOMPARE(child<QLineEdit>(next, "txtIp")->text(), QStringLiteral("10.0.0.5"));
    QCOMPARE(child<QSpinBox>(next, "spnPort")->value(), 5000);
    QCOMPARE(next.address(), QStringLiteral("10.0.0.5:5000"));
  }

  void ipv6AddressGoesInBrackets() {
    SelDialog d;
    child<QRadioButton>(d, "rdoEthernet")->click();
    auto* ip = child<QLineEdit>(d, "txtIp");
    ip->selectAll();
    QTest::keyClicks(ip, QStringLiteral("::1"));
    child<QSpinBox>(d, "spnPort")->setValue(10001);
    // An IPv6 host is put in brackets before the port, and input that already has brackets gets no
    // second pair.
    QCOMPARE(d.address(), QStringLiteral("[::1]:10001"));
    ip->selectAll();
    QTest::keyClicks(ip, QStringLiteral("[::1]"));
    QCOMPARE(d.address(), QStringLiteral("[::1]:10001"));
  }

  void cancelKeepsTheEditedEntries() {
    SelDialog d;
    child<QRadioButton>(d, "rdoEthernet")->click();
    QTest::keyClicks(child<QLineEdit>(d, "txtIp"), QStringLiteral("x"));
    child<QSpinBox>(d, "spnPort")->setValue(4000);
    // Cancel still stores the entries: the bus, the typed x after the placeholder, and the port.
    pressButton(d, QDialogButtonBox::Cancel);
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(settingText("bus"), QStringLiteral("net"));
    QCOMPARE(settingText("ip"), QStringLiteral("?.?.?.?x"));
    QCOMPARE(QSettings().value(QStringLiteral("port")).toInt(), 4000);
  }

  void storedBusIsCaseSensitive() {
    // Only lowercase net selects the network; NET falls back to USB.
    QSettings().setValue(QStringLiteral("bus"), QStringLiteral("NET"));
    SelDialog d;
    QVERIFY(child<QRadioButton>(d, "rdoUsb")->isChecked());
    QCOMPARE(d.bus(), QStringLiteral("usb"));
  }

  void aboutNamesTheComponentsInUse() {
    AboutDialog d(nullptr, QStringLiteral("Tarn KEL DAQ lite"));
    QCOMPARE(child<QLabel>(d, "lblTitle")->text(), QStringLiteral("Tarn KEL DAQ lite"));

    const libusb_version* usb = libusb_get_version();
    // Built from the versions actually linked. BOOST_VERSION packs major * 100000 + minor * 100 +
    // patch, so 108300 reads as 1.83.0.
    const QStringList expected = {
        QStringLiteral("QT (v%1), Licensed using: GNU LGPL v3").arg(qVersion()),
        QStringLiteral("Boost (v%1.%2.%3), Licensed using: BSL 1.0")
            .arg(BOOST_VERSION / 100000)
            .arg(BOOST_VERSION / 100 % 1000)
            .arg(BOOST_VERSION % 100),
        QStringLiteral("LibUSB (v%1.%2.%3), Licensed using: GNU LGPL v2.1")
            .arg(usb->major)
            .arg(usb->minor)
            .arg(usb->micro),
        QStringLiteral("TarnKEL Icons (v1.0), Licensed using: Own work, same licence"),
    };
    auto* list = child<QListWidget>(d, "lstComponents");
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
      shown << list->item(i)->text();
    // The list must hold exactly these four entries in this order.
    QCOMPARE(shown, expected);
  }
};

QTEST_MAIN(DialogsTest)
#include "test_dialogs.moc"
