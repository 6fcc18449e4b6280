/*
 * Returns a copy of the colour with only its alpha changed; the argument stays as it was.
 */
#include "colorutils.h"

namespace ColorUtils {

QColor replaceAlpha(const QColor& color, int alpha) {
  QColor result = color;
  result.setAlpha(alpha);
  return result;
}

} // namespace ColorUtils
