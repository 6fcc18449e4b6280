#include "numberutils.h"

#include <QDateTime>
#include <QLocale>
#include <QtTest>

class NumberUtilsTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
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
    if (unit.isEmpty())
      QCOMPARE(NumberUtils::formatSensorValueLocalized(value, decimals), localized);
  }

  void timeStampIsLocalTimeWithMilliseconds() {
    const QDateTime local(QDate(2024, 2, 29), QTime(23, 59, 58, 7), Qt::LocalTime);
    QCOMPARE(NumberUtils::formatMSecsToTime(long(local.toMSecsSinceEpoch())),
             QStringLiteral("2024-02-29 23:59:58.007"));
  }
};

QTEST_GUILESS_MAIN(NumberUtilsTest)
#include "test_numberutils.moc"
