/*
 * Qt Test cases for NumberUtils, checking fixed-decimal sensor text in two forms, a localized one
 * for display and an invariant one for files, a longest-first list of shorter display forms, the
 * choice among them for a given pixel width, and local timestamps with milliseconds. German is the
 * default locale for the whole run. The width-related tests switch to US English and set German
 * again at their end. Timestamp results are checked against a fresh QDateTime conversion using the
 * same pattern.
 */
#include "numberutils.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QtTest>

#include <vector>

class NumberUtilsTest : public QObject {
  Q_OBJECT

private slots:
  // With German as the default, localized output groups thousands with '.' and uses ',' as the
  // decimal mark, which the expected texts below rely on.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
  // Puts the C locale back so nothing else in the process inherits the German default.
  void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

  // Display texts follow the user's locale; file texts never do.
  void localizedAndInvariantForms_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("localized");
    QTest::addColumn<QString>("invariant");
    // clang-format off
    QTest::newRow("grouping and comma") << 1234.5f << 2 << "" << "1.234,50" << "1234.50";
    QTest::newRow("eight decimals") << 0.5f << 8 << "" << "0,50000000" << "0.50000000";
    QTest::newRow("negative millions") << -1234567.0f << 2 << "" << "-1.234.567,00"
                                       << "-1234567.00";
    // Only the localized form carries the unit, after a space; the invariant call takes no unit at
    // all.
    QTest::newRow("with unit") << 1.5f << 2 << "V" << "1,50 V" << "1.50";
    QTest::newRow("percent unit") << 150.0f << 2 << "%" << "150,00 %" << "150.00";
    // clang-format on
  }
  void localizedAndInvariantForms() {
    QFETCH(float, value);
    QFETCH(int, decimals);
    QFETCH(QString, unit);
    QFETCH(QString, localized);
    QFETCH(QString, invariant);
    QCOMPARE(NumberUtils::formatSensorValueLocalized(value, unit, decimals), localized);
    QCOMPARE(NumberUtils::formatSensorValueInvariant(value, decimals), invariant);
    // The overload without a unit must give the same text as passing an empty unit.
    if (unit.isEmpty())
      QCOMPARE(NumberUtils::formatSensorValueLocalized(value, decimals), localized);
  }

  // Shorter forms for narrow displays keep sign, magnitude and the whole unit.
  void displayFormsLongestFirst_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QStringList>("forms");
    QTest::newRow("negative thousands")
        << -1015.09 << "kPa"
        << QStringList{"-1,015.09 kPa", "-1,015.1 kPa", "-1,015 kPa", "-1.02k kPa", "-1.0e+03 kPa"};
    QTest::newRow("percent") << 1625.07 << "%"
                             << QStringList{"1,625.07 %", "1,625.1 %", "1,625 %", "1.63k %",
                                            "1.6e+03 %"};
    QTest::newRow("millions without unit")
        << -2500000.0 << ""
        << QStringList{"-2,500,000.00", "-2,500,000.0", "-2,500,000", "-2.50M", "-2.5e+06"};
    // At three significant digits 999,999 rounds to 1.00 with the next prefix, M, rather than to
    // 1000k.
    QTest::newRow("rounds up to the next prefix")
        << 999999.0 << "N"
        << QStringList{"999,999.00 N", "999,999.0 N", "999,999 N", "1.00M N", "1.0e+06 N"};
    // Below a thousand the list ends at the whole-number form, and -12.5 rounds to -13.
    QTest::newRow("small values have no prefix")
        << -12.5 << "mm" << QStringList{"-12.50 mm", "-12.5 mm", "-13 mm"};
  }
  void displayFormsLongestFirst() {
    QFETCH(double, value);
    QFETCH(QString, unit);
    QFETCH(QStringList, forms);
    // US English gives ',' grouping and a '.' decimal mark in the expected forms; the German
    // default is set again afterwards.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(NumberUtils::sensorValueForms(value, unit, 2), forms);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }

  void fittedFormIsTheFirstThatFits() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A fixed family and size give the metrics that both the expected widths and the fitting call
    // use.
    const QFontMetricsF metrics{QFont(QStringLiteral("Serif"), 8)};
    const QStringList forms = NumberUtils::sensorValueForms(-1015.09, QStringLiteral("kPa"), 2);
    // Each of the first four forms is narrower than the one before.
    for (int i = 0; i < 4; ++i) {
      // An available width exactly equal to form i's advance must return form i. This needs the
      // width test to accept equality and the search to stop at the first form that fits.
      QCOMPARE(NumberUtils::fittedSensorValue(-1015.09, QStringLiteral("kPa"), 2, metrics,
                                              metrics.horizontalAdvance(forms[i])),
               forms[i]);
    }
    // Nothing fits: the narrowest form, still whole.
    QCOMPARE(NumberUtils::fittedSensorValue(-1015.09, QStringLiteral("kPa"), 2, metrics, 3.0),
             QStringLiteral("-1.02k kPa"));
    // Sets back the German default from initTestCase for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }

  void timeStampIsLocalTimeWithMilliseconds() {
    // A leap day at 7 ms past the second, which must print zero-padded as ".007".
    const QDateTime local(QDate(2024, 2, 29), QTime(23, 59, 58, 7), Qt::LocalTime);
    QCOMPARE(NumberUtils::formatMSecsToTime(long(local.toMSecsSinceEpoch())),
             QStringLiteral("2024-02-29 23:59:58.007"));
  }

  // The date and time of a second are kept between calls: a sequence that
  // stays in one second, steps over it, goes back and crosses 1970 shows
  // every time as a fresh conversion does.
  void timeStampsInSequence() {
    // start is 2 ms before New Year. So start + 2 crosses into the next year, start + 1001 stays
    // in that next second, and start - 1000 goes back one second. The values 0, 999, -1, -1000 and
    // -1001 straddle the epoch. There a negative count such as -1 belongs to the previous second
    // with 999 ms, which truncating integer division alone would not give.
    const qint64 start =
        QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 998), Qt::LocalTime).toMSecsSinceEpoch();
    const std::vector<qint64> times = {start,        start + 1,   start + 2, start + 1001,
                                       start - 1000, start - 999, 0,         999,
                                       -1,           -1000,       -1001,     start};
    for (const qint64 ms : times) {
      // The reference text comes from converting each value from scratch, so any date or time kept
      // from an earlier call shows up as a mismatch.
      QCOMPARE(
          NumberUtils::formatMSecsToTime(long(ms)),
          QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    }
  }
};

// QTEST_MAIN builds the application object and runs every private slot, with initTestCase first
// and cleanupTestCase last.
QTEST_MAIN(NumberUtilsTest)
#include "test_numberutils.moc"
