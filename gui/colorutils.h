#pragma once

#include <QColor>

namespace ColorUtils {

// The same red, green and blue with the given alpha (0...255).
QColor replaceAlpha(const QColor& color, int alpha);

} // namespace ColorUtils
