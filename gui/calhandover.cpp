/*
 * Writes and reads the one-line handover messages: a save report carrying a percent-encoded path,
 * or a close-refused marker. Encoding leaves '/' as is but escapes line feeds, so each message
 * stays on one line.
 */
#include "calhandover.h"

#include <QUrl>

namespace CalHandover {

namespace {

const QByteArray SavedPrefix = QByteArrayLiteral("cfg=");
const QByteArray CloseRefused = QByteArrayLiteral("close-refused");

} // namespace

QByteArray savedLine(const QString& path) {
  return SavedPrefix + QUrl::toPercentEncoding(path, "/") + '\n';
}

QByteArray closeRefusedLine() { return CloseRefused + '\n'; }

Report parse(const QByteArray& line) {
  const QByteArray text = line.endsWith('\n') ? line.chopped(1) : line;
  if (text == CloseRefused) return {Report::CloseRefused, QString()};
  // A bare "cfg=" with no path parses as None.
  if (!text.startsWith(SavedPrefix) || text.size() == SavedPrefix.size()) return {};
  return {Report::Saved, QUrl::fromPercentEncoding(text.mid(SavedPrefix.size()))};
}

} // namespace CalHandover
