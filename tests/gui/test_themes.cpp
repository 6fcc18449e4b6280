/*
 * Tests UiTheme lookup, colours and installation, and ThemeDialog's preview, cancel and store,
 * against the running QApplication. initTestCase records the platform palette before any theme is
 * applied, and init gives each test fresh settings and the system theme, so no test sees another's
 * theme. setCurrent is judged by the application palette, the style beneath any sheet, the sheet
 * text and the QSettings key "theme".
 */
#include "guitestsupport.h"

#include "themedialog.h"
#include "uitheme.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyle>
#include <QtTest>

class ThemeTest : public QObject {
  Q_OBJECT

  QPalette originalPalette;

  // A style sheet wraps the application style in a proxy; look beneath it.
  static QString styleName() {
    // Clearing the sheet exposes the real style's object name for a moment; putting the same sheet
    // back keeps later checks of qApp->styleSheet() true.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    const QString name = QApplication::style()->objectName();
    qApp->setStyleSheet(sheet);
    return name;
  }
  static QRadioButton* radio(ThemeDialog& d, const char* name) {
    return d.findChild<QRadioButton*>(QLatin1String(name));
  }
  static void press(ThemeDialog& d, QDialogButtonBox::StandardButton which) {
    // Clicking the button box's standard button lets the dialog close through its own handling, so
    // result() is set as a user click would set it.
    d.findChild<QDialogButtonBox*>(QStringLiteral("btnBox"))->button(which)->click();
  }

private slots:
  void initTestCase() {
    // Nothing has applied a theme yet: this is the platform's own palette.
    originalPalette = QApplication::palette();
    QCOMPARE(UiTheme::current().name, QStringLiteral("system"));
  }

  void init() {
    guitest::useFreshSettings();
    UiTheme::setCurrent(UiTheme::systemTheme());
  }

  // Only the exact lowercase names match; any other spelling, the empty string or an unknown name
  // gives light, never system.
  void byNameIsCaseSensitiveAndFallsBackToLight_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("dark") << "dark" << "dark";
    QTest::newRow("system") << "system" << "system";
    QTest::newRow("light") << "light" << "light";
    QTest::newRow("capital Dark") << "Dark" << "light";
    QTest::newRow("capital SYSTEM") << "SYSTEM" << "light";
    QTest::newRow("empty") << "" << "light";
    QTest::newRow("unknown") << "blue" << "light";
    // clang-format on
  }
  void byNameIsCaseSensitiveAndFallsBackToLight() {
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QCOMPARE(UiTheme::byName(stored).name, expected);
  }

  void derivedColoursFollowDarkerByFactor125() {
    // HSV value divided by 1.25, hue and saturation kept.
    QCOMPARE(UiTheme::darkTheme().backgroundTopColor.rgba(), qRgba(42, 42, 42, 255));
    QCOMPARE(UiTheme::lightTheme().activeSensorColor.rgba(), qRgba(41, 122, 204, 255));
    // The light inactive colour is the active one with alpha lowered to 24 of 255, RGB unchanged.
    QCOMPARE(UiTheme::lightTheme().inactiveSensorColor.rgba(), qRgba(41, 122, 204, 24));
    QCOMPARE(UiTheme::darkTheme().inactiveSensorColor.rgba(), qRgba(85, 170, 70, 24));
    // The system theme draws the custom widgets exactly like the light one.
    QCOMPARE(UiTheme::systemTheme().activeSensorColor, UiTheme::lightTheme().activeSensorColor);
    // The system theme has no custom palette; setting it is checked below to bring back the
    // palette recorded at start.
    QVERIFY(!UiTheme::systemTheme().customPalette);
  }

  void darkThemeInstallsPaletteFusionAndToolTipSheet() {
    // The samples cover the Active, Inactive and Disabled groups, each set to its own value.
    UiTheme::setCurrent(UiTheme::darkTheme());
    const QPalette p = QApplication::palette();
    QCOMPARE(p.color(QPalette::Active, QPalette::Window), QColor(53, 53, 53));
    QCOMPARE(p.color(QPalette::Inactive, QPalette::Base), QColor(15, 15, 15));
    QCOMPARE(p.color(QPalette::Active, QPalette::ButtonText), QColor(255, 255, 255));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), QColor(48, 48, 48));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Button), QColor(128, 128, 128));
    QCOMPARE(p.color(QPalette::Active, QPalette::ToolTipBase), QColor(85, 170, 70));
    QCOMPARE(p.color(QPalette::Active, QPalette::HighlightedText), QColor(0, 0, 0));
    QCOMPARE(styleName(), QStringLiteral("fusion"));
    // White text on 15, 15, 15 with a 53, 53, 53 border.
    QCOMPARE(
        qApp->styleSheet(),
        QStringLiteral(
            "QToolTip { color: #ffffff; background-color: #0f0f0f; border: 1px solid #353535; }"));
  }

  void systemThemeRestoresOriginalPaletteAndWindowsStyle() {
    UiTheme::setCurrent(UiTheme::lightTheme());
    // Light also switches to Fusion and installs a sheet, so returning to system has style, sheet
    // and palette to undo.
    QCOMPARE(styleName(), QStringLiteral("fusion"));
    QVERIFY(!qApp->styleSheet().isEmpty());

    UiTheme::setCurrent(UiTheme::systemTheme());
    QCOMPARE(QApplication::palette(), originalPalette);
    QCOMPARE(styleName(), QStringLiteral("windows"));
    QVERIFY(qApp->styleSheet().isEmpty());
  }

  void dialogChecksTheCurrentTheme_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("checked");
    // clang-format off
    QTest::newRow("system") << "system" << "rdoSystemTheme";
    QTest::newRow("dark") << "dark" << "rdoDarkTheme";
    QTest::newRow("light") << "light" << "rdoLightTheme";
    // clang-format on
  }
  void dialogChecksTheCurrentTheme() {
    QFETCH(QString, current);
    QFETCH(QString, checked);
    // The theme is set before the dialog is built, so the checked button shows the theme current
    // at construction.
    UiTheme::setCurrent(UiTheme::byName(current));
    ThemeDialog d;
    QVERIFY(radio(d, checked.toLatin1().constData())->isChecked());
  }

  void dialogPreviewsAndCancelRestoresWithoutSaving() {
    // A stored value of light lets the test show that cancelling writes nothing.
    QSettings().setValue(QStringLiteral("theme"), QStringLiteral("light"));
    UiTheme::setCurrent(UiTheme::lightTheme());
    ThemeDialog d;

    // Clicking a radio button previews at once: the current theme and window colour change before
    // OK or Cancel.
    radio(d, "rdoDarkTheme")->click();
    QCOMPARE(UiTheme::current().name, QStringLiteral("dark"));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(53, 53, 53));

    // Cancel rejects and brings back light, by name and by the window colour 240, 240, 240, while
    // the stored value stays light.
    press(d, QDialogButtonBox::Cancel);
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(UiTheme::current().name, QStringLiteral("light"));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(240, 240, 240));
    QCOMPARE(QSettings().value(QStringLiteral("theme")).toString(), QStringLiteral("light"));
  }

  void dialogOkStoresTheChosenTheme() {
    // init left the system theme current, so picking dark is a real change; OK keeps it and stores
    // its name.
    ThemeDialog d;
    radio(d, "rdoDarkTheme")->click();
    press(d, QDialogButtonBox::Ok);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(UiTheme::current().name, QStringLiteral("dark"));
    QCOMPARE(QSettings().value(QStringLiteral("theme")).toString(), QStringLiteral("dark"));
  }
};

QTEST_MAIN(ThemeTest)
#include "test_themes.moc"
