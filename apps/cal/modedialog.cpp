/*
 * Edits working copies of the enable mode and custom selection: the radio buttons change
 * workingMode through setMode, grid boxes change workingCustom only when the user toggles them,
 * and updateUi redraws both. writeBack copies them into the calibrator only when the dialog is
 * accepted, so Cancel leaves the calibrator untouched.
 */
#include "modedialog.h"

#include "ui_modedialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

using TarnKel::FrameCalibrator;

namespace {
// The working mode values; writeBack maps them to EnableMode, and any value other than 1 or 2
// becomes DiagonalLine.
constexpr int DiagonalMode = 0;
constexpr int AllMode = 1;
constexpr int CustomMode = 2;
} // namespace

ModeDialog::ModeDialog(QWidget* parent, FrameCalibrator* calibrator)
    : QDialog(parent), ui(std::make_unique<Ui::ModeDialog>()), calibrator(calibrator) {
  ui->setupUi(this);
  buildGrid();

  // Builds one slot per radio button; only the button turning on acts, so the off toggle of the
  // previous button does nothing.
  const auto onMode = [this](int mode) {
    return [this, mode](bool on) {
      if (on) setMode(mode);
    };
  };
  connect(ui->rdoDiagonalLine, &QRadioButton::toggled, this, onMode(DiagonalMode));
  connect(ui->rdoAllSensors, &QRadioButton::toggled, this, onMode(AllMode));
  connect(ui->rdoCustom, &QRadioButton::toggled, this, onMode(CustomMode));
  connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // writeBack hangs on accepted, so only OK writes.
  connect(this, &QDialog::accepted, this, &ModeDialog::writeBack);

  workingMode = FrameCalibrator::fromEnableMode(calibrator->enableMode);
  workingCustom = calibrator->customSelected;
  updateUi();
}

ModeDialog::~ModeDialog() = default;

void ModeDialog::buildGrid() {
  for (int column = 0; column < 8; ++column) {
    // Headers fill grid row 0 and grid column 0, so the boxes sit one row and one column further
    // in.
    auto* header = new QLabel(QString(QChar('A' + column)), this);
    header->setAlignment(Qt::AlignCenter);
    ui->gridSensors->addWidget(header, 0, column + 1);
  }
  for (int row = 0; row < 8; ++row) {
    auto* header = new QLabel(QString::number(row + 1), this);
    header->setAlignment(Qt::AlignCenter);
    ui->gridSensors->addWidget(header, row + 1, 0);
    for (int column = 0; column < 8; ++column) {
      auto* box = new QCheckBox(this);
      boxes[column + 8 * row] = box;
      ui->gridSensors->addWidget(box, row + 1, column + 1, Qt::AlignCenter);
      connect(box, &QCheckBox::toggled, this, [this, column, row](bool checked) {
        // Toggles made by updateUi are ignored, so showing a mode never overwrites the custom
        // choice.
        if (!showing) workingCustom(column, row) = checked;
      });
    }
  }
}

void ModeDialog::setMode(int mode) {
  workingMode = mode;
  updateUi();
}

void ModeDialog::updateUi() {
  QRadioButton* radio = ui->rdoDiagonalLine;
  if (workingMode == AllMode) radio = ui->rdoAllSensors;
  if (workingMode == CustomMode) radio = ui->rdoCustom;
  {
    // The mode is already set; checking its button must not set it again.
    const QSignalBlocker blocker(radio);
    radio->setChecked(true);
  }

  showing = true;
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      QCheckBox* box = sensorBox(column, row);
      // Outside custom mode the boxes show the mode's sensors but are disabled; workingCustom
      // keeps its last choice and reappears when Custom is picked again.
      box->setEnabled(workingMode == CustomMode);
      box->setChecked(workingMode == AllMode ||
                      (workingMode == CustomMode && workingCustom(column, row)) ||
                      (workingMode == DiagonalMode && column == row));
    }
  }
  showing = false;
}

void ModeDialog::writeBack() {
  // Marked modified on every OK, even when nothing was changed.
  calibrator->modified = true;
  switch (workingMode) {
  case AllMode:
    calibrator->enableMode = FrameCalibrator::EnableMode::AllSensors;
    break;
  case CustomMode:
    calibrator->enableMode = FrameCalibrator::EnableMode::Custom;
    break;
  default:
    calibrator->enableMode = FrameCalibrator::EnableMode::DiagonalLine;
    break;
  }
  calibrator->customSelected = workingCustom;
}
