/*
 * Checks that DeviceMessages::explain puts a plain explanation naming the device location in front
 * of a library error text it recognises and ends it with "Library message: " and the original
 * text, while a text it does not know comes back unchanged. isOverflow is checked on one matching
 * text and one that does not match.
 */
#include "devicemessages.h"

#include <QtTest>

// Library texts get what happened and what to do in front; the library's
// own text stays.
class DeviceMessagesTest : public QObject {
  Q_OBJECT

private slots:
  // Each row gives the device location, the library's error text, and the start the explanation
  // must have.
  void explanations_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("start");
    // A cancelled operation reads as no reply, with the 1 s limit named.
    QTest::newRow("no reply") << "net/127.0.0.1:10001"
                              << "Operation canceled"
                              << "The device at net/127.0.0.1:10001 stopped answering (no reply "
                                 "within 1 s).";
    QTest::newRow("closed") << "net/[::1]:10001"
                            << "End of file"
                            << "The device at net/[::1]:10001 closed the connection";
    // A reset gets the same closed-connection sentence as an end of file.
    QTest::newRow("reset") << "net/10.0.0.5:5000"
                           << "Connection reset by peer"
                           << "The device at net/10.0.0.5:5000 closed the connection";
    QTest::newRow("refused") << "net/127.0.0.1:1"
                             << "Connection refused"
                             << "Nothing accepts connections at net/127.0.0.1:1.";
    QTest::newRow("overflow") << "net/127.0.0.1:10001"
                              << "Buffer overflow."
                              << "The buffer of the device at net/127.0.0.1:10001 overflowed";
    QTest::newRow("unplugged") << "usb/-"
                               << "Read failed: LIBUSB_ERROR_NO_DEVICE"
                               << "The USB device (usb/-) was unplugged.";
    QTest::newRow("no usb device") << "usb/-"
                                   << "Can't open device."
                                   << "Not exactly one USB device of this kind";
    // This unbracketed location is one the library rejects, and the explanation quotes the whole
    // location back.
    QTest::newRow("address") << "net/::1:5000"
                             << "Invalid format for NET device."
                             << "net/::1:5000 is no network address";
  }
  void explanations() {
    QFETCH(QString, where);
    QFETCH(QString, error);
    QFETCH(QString, start);
    const QString text = DeviceMessages::explain(where, error);
    QVERIFY2(text.startsWith(start), qPrintable(text));
    // The original text follows on its own line, so nothing the library said is lost.
    QVERIFY2(text.endsWith(QStringLiteral("\nLibrary message: ") + error), qPrintable(text));
  }

  void unknownTextsStayAsTheyAre() {
    // An unrecognised text comes back exactly as given, with no Library message suffix.
    QCOMPARE(DeviceMessages::explain("usb/-", "Something new."), QStringLiteral("Something new."));
    QVERIFY(DeviceMessages::isOverflow("Buffer overflow."));
    QVERIFY(!DeviceMessages::isOverflow("End of file"));
  }
};

QTEST_GUILESS_MAIN(DeviceMessagesTest)
#include "test_devicemessages.moc"
