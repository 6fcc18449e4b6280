/*
 * Builds the per-column controls, then selects and starts the device session, which calls back
 * into updateSensors and resendSensitivities. Edits act on the one FrameCalibrator member and set
 * its modified flag; load clears it, and onLoad and closeEvent ask before discarding edits while
 * it is set. updateUiState brings check boxes, bar states, shown points and spinner enables in
 * line with the calibrator; the edits that change points or the mode call it afterwards. Files go
 * through calibrationPath: load and save use it, onLoad and askFileToStore replace it, and a
 * successful load or save stores its folder in QSettings.
 */
#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "aboutdialog.h"
#include "appstartup.h"
#include "caldialog.h"
#include "calibrationfiles.h"
#include "capture/capture.h"
#include "modedialog.h"
#include "sensorwidget.h"
#include "themedialog.h"
#include "unitvalidator.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolTip>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

using TarnKel::FrameCalibrator;
using TarnKel::FrameData;

namespace {

// Dynamic property holding the column index on spinners and reset buttons, so that one slot serves
// every column through sender().
const char* const IndexProperty = "__index";
// Where the file dialogs start: the folder of the last file loaded or saved.
const QString FolderKey = QStringLiteral("calibration/folder");
// How long the unit hint stays in the status bar: 8 seconds.
constexpr int HintTimeoutMs = 8000;

// True when any sensor of the column has a calibration point; updateUiState uses it to freeze the
// column's sensitivity spinner.
bool columnHasPoints(const FrameCalibrator& calibrator, int column) {
  for (const TarnKel::SensorCalibrator& curve : calibrator.columns[column].rows) {
    if (!curve.points().empty()) return true;
  }
  return false;
}

// Only an explicit Yes counts; No or closing the box returns false.
bool ask(QWidget* parent, const QString& text) {
  return QMessageBox::question(parent, MainWindow::tr("Question"), text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace

// session comes before ui in member order, so its callbacks must not run while it is constructed:
// updateSensors uses flowLabel and the sensor widgets, which are made later in this body.
MainWindow::MainWindow(const QString& bus, const QString& address, const QString& calibrationFile,
                       QWidget* parent)
    : QMainWindow(parent), busName(bus), deviceAddress(address), calibrationPath(calibrationFile),
      session(this, {[this] { updateSensors(); }, [this] { resendSensitivities(); },
                     [this] {
                       QMessageBox::information(
                           this, tr("Information"),
                           tr("Please store configuration and terminate application."));
                     },
                     nullptr, nullptr}),
      ui(std::make_unique<Ui::MainWindow>()) {
  ui->setupUi(this);
  ui->actLoadCalibration->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  ui->actSaveCalibration->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  ui->actSaveCalibrationAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  ui->actSaveAndExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  ui->actExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  ui->actSetMode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  ui->actSelectTheme->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  ui->actAbout->setShortcut(QKeySequence(Qt::Key_F1));
  if (!calibrationPath.isEmpty()) {
    // Started for a given file: it is written back only by Save and Exit.
    ui->actLoadCalibration->setEnabled(false);
    ui->actSaveCalibration->setEnabled(false);
    ui->actSaveCalibrationAs->setEnabled(false);
  }
  connect(ui->actSelectTheme, &QAction::triggered, this, [this] { ThemeDialog(this).exec(); });
  connect(ui->actAbout, &QAction::triggered, this,
          [this] { AboutDialog(this, tr("Tarn KEL CAL lite")).exec(); });
  connect(ui->actExit, &QAction::triggered, this, &QWidget::close);

  // Made before the session starts, because updateSensors writes the flow text into it on every
  // tick.
  flowLabel = new QLabel(this);
  flowLabel->setObjectName(QStringLiteral("lblFlow"));
  statusBar()->addPermanentWidget(flowLabel);
  buildSensorControls();
  connect(ui->btnInsertCalPoint, &QPushButton::clicked, this, &MainWindow::onStartCal);
  connect(ui->btnResetAll, &QPushButton::clicked, this, &MainWindow::onResetAll);
  ui->txtUnit->setValidator(new UnitValidator(ui->txtUnit));
  connect(ui->txtUnit, &QLineEdit::textEdited, this, &MainWindow::onUnitEdited);
  connect(ui->txtUnit, &QLineEdit::inputRejected, this, &MainWindow::onUnitRejected);

  // A false result means the device selection was cancelled: the session is never started, no file
  // is loaded and the file actions stay unconnected, so main can end without an event loop.
  if (!session.select(busName, deviceAddress)) {
    aborted = true;
    return;
  }
  // From here the session ticks every TimerIntervalMs (50 ms) through onTimer.
  session.start(busName, deviceAddress, TimerIntervalMs, [this] { onTimer(); });

  // Loading after the start matters: load sets the spinners, and onSpinner sends each value to the
  // running device.
  if (!calibrationPath.isEmpty()) load();

  // The file and mode actions are connected only once the device selection succeeded.
  connect(ui->actLoadCalibration, &QAction::triggered, this, &MainWindow::onLoad);
  connect(ui->actSaveCalibration, &QAction::triggered, this, &MainWindow::onSave);
  connect(ui->actSaveCalibrationAs, &QAction::triggered, this, &MainWindow::onSaveAs);
  connect(ui->actSaveAndExit, &QAction::triggered, this, &MainWindow::onSaveAndExit);
  connect(ui->actSetMode, &QAction::triggered, this, &MainWindow::onSetMode);
  // Disables the check boxes of sensors the current mode leaves inactive and shows any points.
  updateUiState();
}

MainWindow::~MainWindow() = default;

// ---- construction ----

void MainWindow::buildSensorControls() {
  // One column of controls per sensor column, all stretched to equal widths.
  for (int column = 0; column < Columns; ++column) {
    addColumn(column);
    ui->sensorControls->setColumnStretch(column, 1);
  }
  // Row 0 holds the bar widgets, so only it grows with the window.
  ui->sensorControls->setRowStretch(0, 1);
}

void MainWindow::addColumn(int column) {
  // Sensor names: column letter, row number.
  const QChar letter(QLatin1Char(char('A' + column)));
  auto* widget = new SensorWidget(this);
  widget->setObjectName(QStringLiteral("sensorWidget") + letter);
  widget->setShowCalibrationPoints(true);
  widget->setColumn(column);
  sensorWidgets[column] = widget;
  ui->sensorControls->addWidget(widget, 0, column);

  auto* boxes = new QWidget(this);
  auto* boxLayout = new QGridLayout(boxes);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  for (int row = 0; row < Rows; ++row) {
    auto* box = new QCheckBox(boxes);
    box->setObjectName(QStringLiteral("chkSensor%1%2").arg(letter).arg(row + 1));
    box->setToolTip(tr("Select to include for the next calibration point insertion."));
    // The boxes are laid four to a line: row 5 goes to grid row 1, grid column 1.
    boxLayout->addWidget(box, row / 4, row % 4, Qt::AlignCenter);
    // The same column + Columns * row index that updateUiState reads back.
    selectionBoxes[column + Columns * row] = box;
    connect(box, &QCheckBox::toggled, this,
            [this, column, row](bool checked) { onSelectionToggled(column, row, checked); });
  }
  ui->sensorControls->addWidget(boxes, 1, column);

  auto* spinner = new QSpinBox(this);
  spinner->setObjectName(QStringLiteral("spnSensitivity") + letter);
  spinner->setRange(0, 63);
  spinner->setValue(FrameCalibrator::DefaultSensitivity);
  spinner->setAlignment(Qt::AlignCenter);
  spinner->setToolTip(tr("Define sensitivity for the sensors in this column (Range 0..63)."));
  // onSpinner reads this back through sender() to know the column.
  spinner->setProperty(IndexProperty, column);
  connect(spinner, QOverload<int>::of(&QSpinBox::valueChanged), this, &MainWindow::onSpinner);
  sensitivitySpinners[column] = spinner;
  ui->sensorControls->addWidget(spinner, 2, column);

  auto* reset =
      new QPushButton(QIcon(QStringLiteral(":/images/icons/cancel.png")), tr("  Reset"), this);
  reset->setObjectName(QStringLiteral("btnReset") + letter);
  reset->setToolTip(tr("Remove all calibration points from the current column."));
  reset->setProperty(IndexProperty, column);
  connect(reset, &QPushButton::clicked, this, &MainWindow::onSingleReset);
  resetButtons[column] = reset;
  ui->sensorControls->addWidget(reset, 3, column);
}

void MainWindow::onSelectionToggled(int column, int row, bool checked) {
  // Each toggle rescans the whole selection; Insert stays enabled only while at least one sensor
  // is selected. updateUiState unchecking a box also lands here and keeps the selection in step.
  selectedSensors(column, row) = checked;
  const bool any = std::any_of(selectedSensors.begin(), selectedSensors.end(),
                               [](bool selected) { return selected; });
  ui->btnInsertCalPoint->setEnabled(any);
}

// ---- the 50 ms tick ----

void MainWindow::onTimer() { session.tick(); }

// Given to the session as its second callback; sends every column's stored sensitivity to the
// engine.
void MainWindow::resendSensitivities() {
  for (int column = 0; column < Columns; ++column) {
    session.engine()->setSensitivity(column, calibrator.columns[column].sensitivity);
  }
}

void MainWindow::updateSensors() {
  // Frames that stop without an error leave the bars standing: say so.
  flowLabel->setText(session.flowText());
  // Each tick averages the last frame, calibrates it, and hands each sensor both its raw and
  // calibrated value; a column animates once after all its rows are set.
  const FrameData raw = session.engine()->averageLastFrame();
  const FrameData calibrated = calibrator.calibrate(raw);
  for (int column = 0; column < Columns; ++column) {
    for (int row = 0; row < Rows; ++row) {
      sensorWidgets[column]->updateSensor(row, raw.sensors(column, row),
                                          calibrated.sensors(column, row));
    }
    sensorWidgets[column]->animate();
  }
}

// ---- editing ----

void MainWindow::onSpinner(int value) {
  // Valid only when a spinner's signal called this slot, since the column comes from the sender's
  // property.
  const int column = sender()->property(IndexProperty).toInt();
  calibrator.modified = true;
  calibrator.columns[column].sensitivity = value;
  // The calibrator keeps the value either way; the device gets it only while the session is
  // running.
  if (session.running()) session.engine()->setSensitivity(column, value);
}

void MainWindow::onSingleReset() {
  // Asks before touching anything; modified is set only after Yes.
  if (!ask(this, tr("Reset?"))) return;
  const int column = sender()->property(IndexProperty).toInt();
  calibrator.modified = true;
  for (TarnKel::SensorCalibrator& curve : calibrator.columns[column].rows)
    curve.clearPoints();
  updateUiState();
}

void MainWindow::onResetAll() {
  if (ask(this, tr("Reset all?"))) {
    for (FrameCalibrator::Column& column : calibrator.columns) {
      for (TarnKel::SensorCalibrator& curve : column.rows)
        curve.clearPoints();
    }
    // Marked modified only when the user agreed; updateUiState runs either way.
    calibrator.modified = true;
  }
  updateUiState();
}

void MainWindow::onUnitEdited(const QString& text) {
  // textEdited fires only on user edits, not on setText, so the setText in load does not mark the
  // file modified.
  calibrator.modified = true;
  setUnit(text);
}

void MainWindow::onUnitRejected() {
  // Shown when the validator rejects a keystroke: in the status bar for 8 seconds and as a tooltip
  // just below the field.
  const QString hint = UnitValidator::hint();
  statusBar()->showMessage(hint, HintTimeoutMs);
  QToolTip::showText(ui->txtUnit->mapToGlobal(QPoint(0, ui->txtUnit->height())), hint, ui->txtUnit);
}

// Stored in the calibrator and copied into every bar's values, so all displays show the new unit.
void MainWindow::setUnit(const QString& unit) {
  calibrator.unit = unit.toStdString();
  for (SensorWidget* widget : sensorWidgets) {
    for (int row = 0; row < Rows; ++row)
      widget->values(row).unit = unit;
  }
}

void MainWindow::onStartCal() {
  std::vector<std::pair<int, int>> selected;
  for (int column = 0; column < Columns; ++column) {
    for (int row = 0; row < Rows; ++row) {
      if (selectedSensors(column, row)) selected.emplace_back(column, row);
    }
  }
  // With Yes, only the selected sensors' points are cleared; with No, the old points stay and new
  // ones are added to them.
  const bool calibrated = std::any_of(selected.begin(), selected.end(), [this](const auto& s) {
    return !calibrator.columns[s.first].rows[s.second].points().empty();
  });
  if (calibrated && ask(this, tr("At least one sensors already contains calibration data, reset "
                                 "before continue?"))) {
    for (const auto& [column, row] : selected)
      calibrator.columns[column].rows[row].clearPoints();
    calibrator.modified = true;
    updateUiState();
  }

  // The dialog gets the unit as it is now and runs modally; each pointsChanged refreshes the
  // window through updateUiState.
  CalDialog dialog(this, QString::fromStdString(calibrator.unit), &calibrator, &selectedSensors,
                   session.engine().get());
  connect(&dialog, &CalDialog::pointsChanged, this, &MainWindow::updateUiState);
  dialog.exec();
}

void MainWindow::onSetMode() {
  // ModeDialog writes back only on OK; the state is refreshed either way.
  ModeDialog(this, &calibrator).exec();
  updateUiState();
}

void MainWindow::updateUiState() {
  // DiagonalLine mode puts each bar widget into single mode for its column.
  const bool single = calibrator.enableMode == FrameCalibrator::EnableMode::DiagonalLine;
  for (int column = 0; column < Columns; ++column) {
    SensorWidget* widget = sensorWidgets[column];
    for (int row = 0; row < Rows; ++row) {
      const bool active = calibrator.sensorActive(column, row);
      QCheckBox* box = selectionBoxes[column + Columns * row];
      box->setEnabled(active);
      // Unchecking fires toggled, so onSelectionToggled drops the sensor from the selection and
      // may disable Insert.
      if (!active) box->setChecked(false);

      SensorWidgetSingleValues& values = widget->values(row);
      if (!active) {
        values.state = SensorWidgetSingleValues::Inactive;
      } else if (values.state == SensorWidgetSingleValues::Inactive) {
        values.state = SensorWidgetSingleValues::Active;
      }
      values.setPoints(calibrator.columns[column].rows[row]);
    }
    widget->setSingleMode(single, column);
    // A calibrated column's sensitivity is frozen: its points hold only for it.
    sensitivitySpinners[column]->setEnabled(!columnHasPoints(calibrator, column));
  }
}

// ---- files ----

bool MainWindow::load() {
  // Read into a copy, so that a file that fails half-way leaves the
  // calibration being edited (and what the window shows of it) as it was.
  FrameCalibrator loaded;
  try {
    loaded.load(calibrationPath.toStdString());
  } catch (const std::exception& e) {
    QMessageBox::critical(this, tr("Failed to load configuration"),
                          QString::fromStdString(e.what()));
    return false;
  }
  // Assigned only after the whole file was read into the copy.
  calibrator = loaded;
  rememberFolder();
  for (int column = 0; column < Columns; ++column) {
    // setValue fires onSpinner, which marks the calibration modified and sends the value to the
    // device; the flag is cleared below.
    sensitivitySpinners[column]->setValue(calibrator.columns[column].sensitivity);
  }
  const QString unit = QString::fromStdString(calibrator.unit);
  // When the file's unit is not usable as it stands, the sanitized one is shown and used.
  const QString usable = UnitValidator::sanitized(unit);
  ui->txtUnit->setText(usable);
  setUnit(usable);
  // Cleared only after every setter above that sets it has run.
  calibrator.modified = false;
  if (usable != unit) {
    // The file came from elsewhere; what is saved from here stays usable in the log.
    calibrator.modified = true;
    statusBar()->showMessage(UnitValidator::hint(), HintTimeoutMs);
  }
  updateUiState();
  return true;
}

bool MainWindow::save() {
  try {
    calibrator.save(calibrationPath.toStdString());
  } catch (const std::exception& e) {
    QMessageBox::critical(this, tr("Failed to save configuration"),
                          QString::fromStdString(e.what()));
    return false;
  }
  // Only after a successful write is the folder remembered and the save reported.
  rememberFolder();
  emit calibrationSaved(calibrationPath);
  return true;
}

// Empty until a file was loaded or saved, so the file dialog then opens at its default place.
QString MainWindow::lastFolder() { return QSettings().value(FolderKey).toString(); }

void MainWindow::rememberFolder() const {
  QSettings().setValue(FolderKey, QFileInfo(calibrationPath).absolutePath());
}

void MainWindow::onLoad() {
  // A cancelled file dialog leaves calibrationPath empty, so a later Save asks for a file again.
  if (calibrator.modified && !ask(this, tr("Unsaved data exists, really load ?"))) return;
  calibrationPath = QFileDialog::getOpenFileName(this, tr("Select file to load"), lastFolder(),
                                                 CalibrationFiles::dialogFilter());
  if (!calibrationPath.isEmpty()) load();
}

QString MainWindow::askFileToStore() {
  const QString chosen = QFileDialog::getSaveFileName(
      this, tr("Select file to store"), lastFolder(), CalibrationFiles::dialogFilter());
  // Set before the check, so a cancelled dialog leaves calibrationPath empty, as the header says.
  calibrationPath = chosen;
  if (chosen.isEmpty()) return chosen;
  calibrationPath = CalibrationFiles::withExtension(chosen);
  // The dialog asked about the name it returned; a file under the extended
  // name would be overwritten without anybody asking.
  if (calibrationPath != chosen && QFile::exists(calibrationPath) &&
      !ask(this, tr("File exists, overwrite ?"))) {
    calibrationPath.clear();
  }
  return calibrationPath;
}

void MainWindow::onSaveAs() {
  if (!askFileToStore().isEmpty()) save();
}

void MainWindow::onSave() {
  // Without a current file, Save behaves as Save As.
  if (calibrationPath.isEmpty()) {
    onSaveAs();
    return;
  }
  save();
}

void MainWindow::onSaveAndExit() {
  // A current path is used as is; otherwise the user picks one, and an empty answer means nothing
  // is written.
  if (calibrationPath.isEmpty() && askFileToStore().isEmpty()) {
    // Nothing written: leave through the close handling, which asks before
    // unsaved points are thrown away.
    close();
    return;
  }
  // The window closes only after a successful write; a failure leaves it open after the error box.
  if (save()) close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (calibrator.modified && !ask(this, tr("There is unsaved data, exit without saving ?"))) {
    event->ignore();
    return;
  }
  // A window whose start was aborted was never placed, so its place is not stored.
  if (!aborted) AppStartup::savePlace(*this);
  // The session is stopped before the close is accepted.
  session.stop();
  event->accept();
}
