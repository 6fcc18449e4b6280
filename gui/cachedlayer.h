#pragma once

#include <QPainter>
#include <QPixmap>
#include <QSize>

#include <functional>

class QWidget;

// A layer of a widget's picture that depends only on the widget's size and
// the colour theme (backgrounds, grid lines): drawn once into a pixmap and
// reused until either changes, so that a repaint only copies it.
class CachedLayer {
public:
  using Draw = std::function<void(QPainter&)>;

  // The layer for `widget` as it is now; `draw` paints it, with the same
  // render hints the widget's own painter has, when the cached one is out of date.
  const QPixmap& get(const QWidget& widget, QPainter::RenderHints hints, const Draw& draw);

private:
  bool outdated(const QWidget& widget) const;

  QPixmap pixmap;
  QSize size;
  qreal pixelRatio = 0.0;
  int themeRevision = -1;
};
