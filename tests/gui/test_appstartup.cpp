// The start-up steps both programs share: command line, identity, saved
// theme and window position.

#include "appstartup.h"
#include "uitheme.h"

#include <QCoreApplication>
#include <QSettings>
#include <QtTest>

#include <vector>

class AppStartupTest : public QObject {
  Q_OBJECT

private slots:
  // Each row gives a command line and the bus, address and calibration file it must yield; an
  // empty string means that field stays empty.
  void parseArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("bus");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("cfg");
    const QString cfg = QStringLiteral("/path/file.kelcal3");
    // clang-format off
    QTest::newRow("none") << QStringList{} << "" << "" << "";
    QTest::newRow("usb then cfg") << QStringList{"use=usb/-", "cfg=" + cfg} << "usb" << "-" << cfg;
    QTest::newRow("cfg then usb") << QStringList{"cfg=" + cfg, "use=usb/-"} << "usb" << "-" << cfg;
    QTest::newRow("usb and file") << QStringList{"use=usb/-", "cfg=/tmp/a.kelcal3"}
                                  << "usb" << "-" << "/tmp/a.kelcal3";
    QTest::newRow("network") << QStringList{"use=net/192.168.1.20:10001"} << "net" << "192.168.1.20:10001" << "";
    QTest::newRow("ipv6 network") << QStringList{"use=net/[::1]:10001"} << "net" << "[::1]:10001" << "";
    // A use= value needs exactly one slash. With none or with two, bus and address stay empty,
    // while a trailing slash gives an empty address.
    QTest::newRow("no slash") << QStringList{"use=usb"} << "" << "" << "";
    QTest::newRow("three parts") << QStringList{"use=a/b/c"} << "" << "" << "";
    QTest::newRow("three parts after net") << QStringList{"use=net/a/b"} << "" << "" << "";
    QTest::newRow("empty address") << QStringList{"use=net/"} << "net" << "" << "";
    // Keys match case-sensitively, so upper or mixed case keys are ignored entirely.
    QTest::newRow("upper case") << QStringList{"USE=usb/-", "CFG=" + cfg} << "" << "" << "";
    QTest::newRow("mixed case") << QStringList{"USE=usb/-", "Cfg=x"} << "" << "" << "";
    // A repeated key overwrites the earlier one in argument order, separately for use= and cfg=.
    QTest::newRow("last one wins") << QStringList{"use=usb/-", "cfg=a", "use=net/h:1", "cfg=b"} << "net" << "h:1" << "b";
    QTest::newRow("any order, last wins")
        << QStringList{"cfg=a", "use=usb/-", "use=net/127.0.0.1:10001", "cfg=b"}
        << "net" << "127.0.0.1:10001" << "b";
    // A malformed use= is skipped and does not clear an earlier valid one.
    QTest::newRow("malformed does not undo") << QStringList{"use=usb/-", "use=usb"} << "usb" << "-" << "";
    // Only an argument that starts with use= or cfg= counts, and a bare file name is not taken as
    // the calibration file.
    QTest::newRow("others ignored") << QStringList{"--verbose", "use", "x=use=usb/-"} << "" << "" << "";
    QTest::newRow("bare file ignored") << QStringList{"--verbose", "file.kelcal3"} << "" << "" << "";
    // clang-format on
  }
  void parseArguments() {
    QFETCH(QStringList, arguments);
    const AppStartup::Arguments parsed = AppStartup::parseArguments(arguments);
    QTEST(parsed.bus, "bus");
    QTEST(parsed.address, "address");
    QTEST(parsed.calibrationFile, "cfg");
  }

  // 1200 x 900 on a 1366 x 768 screen with a 28 pixel panel: as high as the
  // free area less a title bar; never below the window's minimum.
  void fittingTheScreen() {
    using AppStartup::fittedSize;
    const QSize minimum(800, 500);
    // The free height of 740 less 32 for the title bar gives 708, and the width of 1200 fits, so
    // it stays.
    QCOMPARE(fittedSize(QSize(1200, 900), QSize(1366, 740), minimum), QSize(1200, 708));
    QCOMPARE(fittedSize(QSize(1200, 900), QSize(1600, 1000), minimum), QSize(1200, 900));
    // Both sides shrink: the width to the screen's 1024 and the height to 600 - 32 = 568, both
    // still above the 800 x 500 minimum.
    QCOMPARE(fittedSize(QSize(1200, 900), QSize(1024, 600), minimum), QSize(1024, 568));
    // Fitting would give 640 x 448, below the minimum on both sides, so the minimum comes back.
    QCOMPARE(fittedSize(QSize(1200, 900), QSize(640, 480), minimum), minimum);
  }

  // --help and --version are answered before any window (or display) is
  // needed; other arguments leave the program to start.
  void infoRequests_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // Status 0 means the request was answered before start-up; -1 means no info request was found
    // and the program goes on to start.
    QTest::newRow("help") << QStringList{"--help"} << 0;
    // The flag is found anywhere among the arguments, not only first.
    QTest::newRow("short help") << QStringList{"use=usb/-", "-h"} << 0;
    QTest::newRow("version") << QStringList{"--version"} << 0;
    QTest::newRow("short version") << QStringList{"-V"} << 0;
    QTest::newRow("device only") << QStringList{"use=usb/-", "cfg=x"} << -1;
    QTest::newRow("nothing") << QStringList{} << -1;
  }
  void infoRequests() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    // argv[0] is the program name. The QByteArrays own the bytes that the char pointers in argv
    // point into, so storage must outlive the call.
    std::vector<QByteArray> storage{QByteArray("kel-daq-voru")};
    for (const QString& argument : arguments)
      storage.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
      argv.push_back(argument.data());
    const AppStartup::About about{"kel-daq-voru", "Tarn KEL DAQ lite 2.0", "Live view."};
    QCOMPARE(AppStartup::answerInfoRequest(int(argv.size()), argv.data(), about), status);
    // The version text is the program name, its version, and the product name in parentheses,
    // ending in a newline.
    QCOMPARE(AppStartup::versionText(about),
             QStringLiteral("kel-daq-voru 1.3.0 (Tarn KEL DAQ lite 2.0)\n"));
    const QString usage = AppStartup::usage(about);
    QVERIFY(usage.startsWith("Usage: kel-daq-voru [use=BUS/ADDRESS] [cfg=FILE]\nLive view.\n"));
    QVERIFY(usage.contains("use=net/[::1]:10001"));
  }

  // A theme chosen in one program is the theme of the other one too.
  void themeIsSharedByBothPrograms() {
    // The theme saved under this identity is also written to its own settings store, as the next
    // check reads back.
    AppStartup::setApplicationIdentity(QStringLiteral("tarnkel startup test daq"));
    AppStartup::saveThemeName(QStringLiteral("dark"));
    QCOMPARE(QSettings().value(QStringLiteral("theme")).toString(), QStringLiteral("dark"));
    AppStartup::setApplicationIdentity(QStringLiteral("tarnkel startup test cal"));
    QSettings().setValue(QStringLiteral("theme"), QStringLiteral("light"));
    // savedThemeName ignores the light theme just put in this identity's own store and returns
    // what the other identity saved.
    QCOMPARE(AppStartup::savedThemeName(), QStringLiteral("dark"));
    AppStartup::saveThemeName(QStringLiteral("system"));
    AppStartup::setApplicationIdentity(QStringLiteral("tarnkel startup test daq"));
    QCOMPARE(AppStartup::savedThemeName(), QStringLiteral("system"));
    // Removes the shared theme again so that it does not carry over into the next case or a later
    // run.
    QSettings(QStringLiteral("Orvan GmbH"), QStringLiteral("Tarn KEL")).clear();
  }

  void centring() {
    using AppStartup::centeredGeometry;
    // (1600 - 1200) / 2 = 200 and (1000 - 900) / 2 = 50.
    QCOMPARE(centeredGeometry(QSize(1200, 900), QSize(1600, 1000)), QRect(200, 50, 1200, 900));
    // An odd difference rounds down: (1600 - 1201) / 2 = 199.5 becomes 199.
    QCOMPARE(centeredGeometry(QSize(1201, 900), QSize(1600, 1000)), QRect(199, 50, 1201, 900));
    QCOMPARE(centeredGeometry(QSize(801, 500), QSize(1600, 1000)), QRect(399, 250, 801, 500));
    // Larger than the screen: negative, truncated towards zero.
    QCOMPARE(centeredGeometry(QSize(1200, 900), QSize(1024, 768)), QRect(-88, -66, 1200, 900));
    // (1024 - 1025) / 2 = -0.5 truncates to 0, not to -1.
    QCOMPARE(centeredGeometry(QSize(1025, 769), QSize(1024, 768)), QRect(0, 0, 1025, 769));
  }

  // Each program keeps its own settings; the theme saved there comes back.
  void identityAndSavedTheme() {
    AppStartup::setApplicationIdentity(QStringLiteral("tarnkel startup test"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Orvan GmbH"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("tarnkel startup test"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.3.0."));

    // With no saved theme, the light theme applies.
    QSettings().remove(QStringLiteral("theme"));
    AppStartup::applySavedTheme();
    QCOMPARE(UiTheme::current().name, UiTheme::lightTheme().name);

    // Writing the key directly, without saveThemeName, is enough for applySavedTheme to pick the
    // dark theme.
    QSettings().setValue(QStringLiteral("theme"), QStringLiteral("dark"));
    AppStartup::applySavedTheme();
    QCOMPARE(UiTheme::current().name, UiTheme::darkTheme().name);
  }
};

QTEST_MAIN(AppStartupTest)
#include "test_appstartup.moc"
