// The calibration dialogs and the unit field's validator,
// without a device: a capture engine without worker is fed known frames.

#include "modalscript.h"

#include "caldialog.h"
#include "capture/capture.h"
#include "modedialog.h"
#include "unitvalidator.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <vector>

using TarnKel::CalibrationPoint;
using TarnKel::FrameCalibrator;
using TarnKel::FrameData;
using TarnKel::SensorSelection;

namespace {

// A capture engine whose frames come from the test instead of a device.
class FedCapture : public TarnKel::Capture {
public:
  // NoWorker{} leaves the engine without a worker, so frames reach it only through addFrames,
  // which the using-declaration below makes public.
  FedCapture() : Capture("net", "127.0.0.1:1", NoWorker{}) {}
  using Capture::addFrames;
};

// Each reading is ((column, row), value), and sensors left out keep FrameData's default. For
// example, {{{2, 3}, 4.0f}} sets only sensor (2, 3) to 4.
FrameData frameWith(std::vector<std::pair<std::pair<int, int>, float>> readings) {
  FrameData frame;
  for (const auto& [sensor, value] : readings)
    frame.sensors(sensor.first, sensor.second) = value;
  return frame;
}

using Points = std::vector<CalibrationPoint>;

} // namespace

// This lets Points serve as a QTest column type and be read back with QFETCH.
Q_DECLARE_METATYPE(Points)

class CalDialogsTest : public QObject {
  Q_OBJECT

private slots:
  // Qt's own dialogs are used instead of the platform's, so the boxes the tests answer are widgets
  // that ModalScript can reach.
  void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

  // Checks the fixed parts of the form: the title, the unit label taken from the constructor
  // argument, and a spin box from -100000 to 100000 with two decimals.
  void calDialogShowsItsForm() {
    FedCapture capture;
    FrameCalibrator calibrator;
    SensorSelection selected;
    CalDialog dialog(nullptr, QStringLiteral("kPa"), &calibrator, &selected, &capture);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add new calibration value"));
    QCOMPARE(dialog.findChild<QLabel*>("lblUnit")->text(), QStringLiteral("kPa"));
    auto* value = dialog.findChild<QDoubleSpinBox*>("spnValue");
    QCOMPARE(value->decimals(), 2);
    QCOMPARE(value->minimum(), -100000.0);
    QCOMPARE(value->maximum(), 100000.0);
  }

  void pointsPairTheValueWithTheAveragedReading() {
    FedCapture capture;
    // The average covers the 8 newest frames: readings 3 ... 10.
    std::vector<FrameData> frames;
    // Sensor (2, 3) reads 1 to 10 over ten frames. The eight newest frames, 3 through 10, sum to
    // 52, and 52 / 8 gives the 6.5 expected below.
    for (int i = 1; i <= 10; ++i)
      frames.push_back(frameWith({{{2, 3}, float(i)}}));
    capture.addFrames(frames);
    FrameCalibrator calibrator;
    SensorSelection selected;
    // Only (2, 3) is selected, so it is the only sensor that can receive the point.
    selected(2, 3) = true;
    CalDialog dialog(nullptr, QString(), &calibrator, &selected, &capture);
    QSignalSpy changed(&dialog, &CalDialog::pointsChanged);

    dialog.findChild<QDoubleSpinBox*>("spnValue")->setValue(5.0);
    dialog.findChild<QPushButton*>("btnAdd")->click();

    QCOMPARE(changed.count(), 1);
    QVERIFY(calibrator.modified);
    // A CalibrationPoint pairs the averaged reading (6.5) with the entered reference value (5.0).
    const Points expected{{6.5f, 5.0f}};
    QCOMPARE(calibrator.columns[2].rows[3].points(), expected);
  }

  // Sensors A (0, 0) and B (1, 1), both selected, read 0.2 and 0.4.
  void addRefusesForAllOrAddsForAll_data() {
    QTest::addColumn<Points>("pointsA");
    QTest::addColumn<Points>("pointsB");
    QTest::addColumn<double>("value");
    // Empty when the value is taken.
    QTest::addColumn<QString>("refusal");

    const QString linearity = QStringLiteral(
        "Adding this point to the sensors calibration list would break the graphs linearity, "
        "please try again.");
    const QString nearZero =
        QStringLiteral("Adding a value that close to 0 as the first calibration point would break "
                       "visualization, please add larger or smaller value first.");
    // Two points on B, with readings 0.1 and 0.5 and values 1 and 2.
    const Points rising{{0.1f, 1.0f}, {0.5f, 2.0f}};
    // clang-format off
    QTest::newRow("first points") << Points{} << Points{} << 3.0 << QString();
    // B reads 0.4, which lies between the readings 0.1 and 0.5. A value of 3.0 there falls outside
    // 1 to 2, so the point is refused.
    QTest::newRow("B would fall between rising points") << Points{} << rising << 3.0 << linearity;
    // At the same reading 0.4, a value of 1.5 lies between 1 and 2 and is taken.
    QTest::newRow("B continues its curve") << Points{} << rising << 1.5 << QString();
    // A already has the value 3.0 at reading 0.9. The same value at reading 0.2 is refused.
    QTest::newRow("A would repeat its reference value")
        << Points{{0.9f, 3.0f}} << Points{} << 3.0 << linearity;
    // A value of 0 is refused as the first point of a sensor. The next two rows show that ±0.01 is
    // already far enough from zero.
    QTest::newRow("0 as a first point") << Points{} << Points{} << 0.0 << nearZero;
    QTest::newRow("0.01 as a first point") << Points{} << Points{} << 0.01 << QString();
    QTest::newRow("-0.01 as a first point") << Points{} << Points{} << -0.01 << QString();
    // A is scanned first; its curve test comes before B's near-zero test.
    QTest::newRow("0 on calibrated A, first on B")
        << Points{{0.1f, 5.0f}} << Points{} << 0.0 << nearZero;
    // Once both sensors have points, 0 is no longer a first point and is taken.
    QTest::newRow("0 on two calibrated sensors")
        << Points{{0.1f, 5.0f}} << Points{{0.1f, 5.0f}} << 0.0 << QString();
    // A already has a point at 0.2, its current reading, so a second point at that reading is
    // refused.
    QTest::newRow("0 at A's own reading") << Points{{0.2f, 5.0f}} << Points{} << 0.0 << linearity;
    // clang-format on
  }
  // Both sensors get the point, or neither does. A refusal shows a single Error box answered with
  // Ok and leaves the points, the modified flag and pointsChanged untouched.
  void addRefusesForAllOrAddsForAll() {
    QFETCH(Points, pointsA);
    QFETCH(Points, pointsB);
    QFETCH(double, value);
    QFETCH(QString, refusal);

    FedCapture capture;
    // A single frame, so the averages are exactly 0.2 for A and 0.4 for B.
    capture.addFrames({frameWith({{{0, 0}, 0.2f}, {{1, 1}, 0.4f}})});
    FrameCalibrator calibrator;
    for (const CalibrationPoint& p : pointsA)
      calibrator.columns[0].rows[0].addPoint(p);
    for (const CalibrationPoint& p : pointsB)
      calibrator.columns[1].rows[1].addPoint(p);
    SensorSelection selected;
    selected(0, 0) = selected(1, 1) = true;
    CalDialog dialog(nullptr, QString(), &calibrator, &selected, &capture);
    QSignalSpy changed(&dialog, &CalDialog::pointsChanged);

    guitest::ModalScript script;
    // The Ok answer is queued only for rows that expect a refusal box.
    if (!refusal.isEmpty()) script.answer(QMessageBox::Ok);
    dialog.findChild<QDoubleSpinBox*>("spnValue")->setValue(value);
    dialog.findChild<QPushButton*>("btnAdd")->click();

    QVERIFY(script.finished());
    const auto& a = calibrator.columns[0].rows[0].points();
    const auto& b = calibrator.columns[1].rows[1].points();
    if (refusal.isEmpty()) {
      // No box may appear when the value is taken.
      QVERIFY(script.seen().isEmpty());
      QCOMPARE(changed.count(), 1);
      QVERIFY(calibrator.modified);
      QCOMPARE(a.size(), pointsA.size() + 1);
      QCOMPARE(b.size(), pointsB.size() + 1);
      // std::count == 1 finds the new point wherever it lands among the existing ones, and also
      // rules out duplicates.
      const float y = float(value);
      QVERIFY(std::count(a.begin(), a.end(), CalibrationPoint{0.2f, y}) == 1);
      QVERIFY(std::count(b.begin(), b.end(), CalibrationPoint{0.4f, y}) == 1);
    } else {
      QCOMPARE(script.seen().size(), 1);
      QCOMPARE(script.seen()[0].title, QStringLiteral("Error"));
      QCOMPARE(script.seen()[0].text, refusal);
      QCOMPARE(changed.count(), 0);
      QVERIFY(!calibrator.modified);
      QCOMPARE(a, pointsA);
      QCOMPARE(b, pointsB);
    }
  }

  // A1 reads 0.2 % of full scale, noise level: 25 kPa there would put
  // 15.0k kPa at the top of its bar. Adding asks first; No adds nothing.
  void pointAtNoiseLevelIsWarnedAbout_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("no") << int(QMessageBox::No);
    QTest::newRow("yes") << int(QMessageBox::Yes);
  }
  void pointAtNoiseLevelIsWarnedAbout() {
    QFETCH(int, answer);
    FedCapture capture;
    // A reads 0.002, which is 0.20 % if full scale is 1.0. B reads 0.4, far above noise.
    capture.addFrames({frameWith({{{0, 0}, 0.002f}, {{1, 1}, 0.4f}})});
    FrameCalibrator calibrator;
    SensorSelection selected;
    selected(0, 0) = selected(1, 1) = true;
    CalDialog dialog(nullptr, QStringLiteral("kPa"), &calibrator, &selected, &capture);

    guitest::ModalScript script;
    script.answer(QMessageBox::StandardButton(answer));
    dialog.findChild<QDoubleSpinBox*>("spnValue")->setValue(25.0);
    dialog.findChild<QPushButton*>("btnAdd")->click();
    QVERIFY(script.finished());
    QCOMPARE(script.seen().size(), 1);
    QCOMPARE(script.seen()[0].title, QStringLiteral("Warning"));
    const QString text = script.seen()[0].text;
    QVERIFY2(text.startsWith("A1 read only 0.20 % of full scale") && text.contains("15.0k kPa"),
             qPrintable(text));
    // The warning about A governs both sensors: Yes adds to A and B, and No adds to neither.
    const size_t added = answer == QMessageBox::Yes ? 1 : 0;
    QCOMPARE(calibrator.columns[0].rows[0].points().size(), added);
    QCOMPARE(calibrator.columns[1].rows[1].points().size(), added);

    // A value of 0 at noise level is an offset point, and asks nothing.
    QVERIFY(CalDialog::noiseWarning(selected, capture.averageLastFrame(), 0.0f, "kPa").isEmpty());
  }

  // With nothing selected, pointsChanged still fires once, but modified stays false.
  void addWithoutSelectionAddsNothing() {
    FedCapture capture;
    FrameCalibrator calibrator;
    SensorSelection selected;
    CalDialog dialog(nullptr, QString(), &calibrator, &selected, &capture);
    QSignalSpy changed(&dialog, &CalDialog::pointsChanged);
    dialog.findChild<QDoubleSpinBox*>("spnValue")->setValue(4.0);
    dialog.findChild<QPushButton*>("btnAdd")->click();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!calibrator.modified);
  }

  void modeDialogKeepsTheCustomChoiceWhileSwitching() {
    FrameCalibrator calibrator;
    calibrator.enableMode = FrameCalibrator::EnableMode::Custom;
    calibrator.customSelected(0, 0) = true;
    calibrator.customSelected(3, 5) = true;
    ModeDialog dialog(nullptr, &calibrator);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Sensor Mode"));
    QCOMPARE(dialog.size(), QSize(631, 213));

    const auto checkedBoxes = [&] {
      QVector<QPair<int, int>> checked;
      // Columns are scanned first and rows inside them, so the order matches the custom list {0,
      // 0}, {3, 5}.
      for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r)
          if (dialog.sensorBox(c, r)->isChecked()) checked.append({c, r});
      return checked;
    };
    const auto enabledBoxes = [&] {
      int n = 0;
      for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r)
          n += dialog.sensorBox(c, r)->isEnabled() ? 1 : 0;
      return n;
    };
    const QVector<QPair<int, int>> custom{{0, 0}, {3, 5}};
    QVERIFY(dialog.findChild<QRadioButton*>("rdoCustom")->isChecked());
    QCOMPARE(checkedBoxes(), custom);
    // In Custom mode all 64 boxes can be edited, while the fixed modes below disable every box.
    QCOMPARE(enabledBoxes(), 64);

    dialog.findChild<QRadioButton*>("rdoAllSensors")->click();
    QCOMPARE(checkedBoxes().size(), 64);
    QCOMPARE(enabledBoxes(), 0);

    // The diagonal mode checks the 8 boxes with column equal to row.
    dialog.findChild<QRadioButton*>("rdoDiagonalLine")->click();
    QCOMPARE(checkedBoxes(), (QVector<QPair<int, int>>{
                                 {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}));
    QCOMPARE(enabledBoxes(), 0);

    // Returning to Custom restores the earlier choice. customFlags still equals the calibrator's
    // flags, so switching modes wrote nothing back.
    dialog.findChild<QRadioButton*>("rdoCustom")->click();
    QCOMPARE(checkedBoxes(), custom);
    QCOMPARE(enabledBoxes(), 64);
    QCOMPARE(dialog.customFlags(), calibrator.customSelected);
  }

  void modeDialogWritesBackOnOkOnly_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("change");
    QTest::newRow("OK after a change") << true << true;
    QTest::newRow("OK without change") << true << false;
    QTest::newRow("Cancel after a change") << false << true;
  }
  void modeDialogWritesBackOnOkOnly() {
    QFETCH(bool, ok);
    QFETCH(bool, change);
    FrameCalibrator calibrator;
    ModeDialog dialog(nullptr, &calibrator);
    // A change means choosing Custom and ticking sensor (6, 2).
    if (change) {
      dialog.findChild<QRadioButton*>("rdoCustom")->click();
      dialog.sensorBox(6, 2)->click();
    }
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();

    // OK marks the calibration unsaved even when nothing changed.
    QCOMPARE(calibrator.modified, ok);
    const bool written = ok && change;
    // Without a write-back, the calibrator keeps its default diagonal mode.
    QCOMPARE(calibrator.enableMode, written ? FrameCalibrator::EnableMode::Custom
                                            : FrameCalibrator::EnableMode::DiagonalLine);
    QCOMPARE(calibrator.customSelected(6, 2), written);
  }

  // The unit field refuses semicolons and line breaks, and sanitized() removes them.
  void unitValidatorRefusesWhatBreaksTheLog_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("sanitized");
    QTest::newRow("plain") << "kPa" << true << "kPa";
    // Symbols and non-ASCII letters pass unchanged.
    QTest::newRow("symbols and non-ASCII") << "N/m² (µ)" << true << "N/m² (µ)";
    QTest::newRow("semicolon") << "a;b" << false << "ab";
    QTest::newRow("line feed") << "a\nb" << false << "ab";
    QTest::newRow("carriage return") << "a\r\nb" << false << "ab";
    // U+2028 and U+0085 are treated as line breaks just like \n and \r.
    QTest::newRow("line separator") << QString::fromUtf8("a\u2028b") << false << "ab";
    QTest::newRow("next line") << QString::fromUtf8("a\u0085b") << false << "ab";
  }
  void unitValidatorRefusesWhatBreaksTheLog() {
    QFETCH(QString, text);
    QFETCH(bool, allowed);
    QFETCH(QString, sanitized);
    UnitValidator validator;
    // validate() takes a cursor position by reference, which this test does not use.
    int pos = 0;
    // Only Acceptable counts as allowed, so a refusal may come back as either Invalid or
    // Intermediate.
    QCOMPARE(validator.validate(text, pos) == QValidator::Acceptable, allowed);
    QCOMPARE(UnitValidator::sanitized(text), sanitized);
  }
};

// QTEST_MAIN creates the application the dialogs need and runs every private slot. The moc include
// is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(CalDialogsTest)
#include "test_cal_dialogs.moc"
