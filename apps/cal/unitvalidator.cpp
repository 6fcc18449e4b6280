#include "unitvalidator.h"

#include <algorithm>

QValidator::State UnitValidator::validate(QString& input, int&) const {
  return std::all_of(input.cbegin(), input.cend(), isAllowed) ? Acceptable : Invalid;
}

bool UnitValidator::isAllowed(QChar c) {
  if (c == QLatin1Char(';')) return false;
  // Control characters cover \n, \r, \v, \f and NEL; the two Unicode line
  // and paragraph separators break lines in most readers as well.
  switch (c.category()) {
  case QChar::Other_Control:
  case QChar::Separator_Line:
  case QChar::Separator_Paragraph:
    return false;
  default:
    return true;
  }
}

QString UnitValidator::sanitized(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (const QChar c : text) {
    if (isAllowed(c)) result.append(c);
  }
  return result;
}

QString UnitValidator::hint() {
  return tr("The unit may not contain \";\" or line breaks: they would break the DAQ log file.");
}
