#pragma once

#include <QString>
#include <QValidator>

// Keeps the calibration unit usable in the DAQ's semicolon-separated log:
// a ";" would add a column and a line break would split a line, so the unit
// field refuses both (and every other control character).
class UnitValidator : public QValidator {
  Q_OBJECT

public:
  using QValidator::QValidator;

  State validate(QString& input, int& pos) const override;

  static bool isAllowed(QChar c);
  // The text without the characters the field refuses.
  static QString sanitized(const QString& text);
  // The hint shown when the field refused a character.
  static QString hint();
};
