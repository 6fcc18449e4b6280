/*
 * Caches a widget layer in a pixmap keyed on size, device pixel ratio and theme revision. get
 * redraws only when one of these differs, so a repaint otherwise just reuses the pixmap.
 */
#include "cachedlayer.h"

#include "uitheme.h"

#include <QWidget>

bool CachedLayer::outdated(const QWidget& widget) const {
  return pixmap.isNull() || size != widget.size() || pixelRatio != widget.devicePixelRatioF() ||
         themeRevision != UiTheme::revision();
}

const QPixmap& CachedLayer::get(const QWidget& widget, QPainter::RenderHints hints,
                                const Draw& draw) {
  if (!outdated(widget)) return pixmap;
  size = widget.size();
  pixelRatio = widget.devicePixelRatioF();
  themeRevision = UiTheme::revision();
  // Allocated in device pixels (200x100 at ratio 2 gives 400x200), then tagged with the ratio so
  // drawing uses logical coordinates.
  pixmap = QPixmap(size * pixelRatio);
  pixmap.setDevicePixelRatio(pixelRatio);
  // Transparent where the layer draws nothing, as the widget would be.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHints(hints);
  draw(painter);
  return pixmap;
}
