#pragma once

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>
#include <utility>
#include <vector>

namespace guitest {

// The settings store the widgets use; ctest points XDG_CONFIG_HOME at a
// folder of this test's own, and every case starts from an empty store.
inline void useFreshSettings() {
  QCoreApplication::setOrganizationName(QStringLiteral("Orvan GmbH"));
  QCoreApplication::setApplicationName(QStringLiteral("tarnkel gui test"));
  QSettings settings;
  settings.clear();
  settings.sync();
}

// Delivers one mouse event the way the window system would, at a position in
// widget coordinates.
inline void sendMouse(QWidget* widget, QEvent::Type type, const QPointF& pos,
                      Qt::MouseButton button = Qt::NoButton,
                      Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent event(type, pos, widget->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

inline void press(QWidget* w, const QPointF& pos, Qt::MouseButton button = Qt::LeftButton) {
  sendMouse(w, QEvent::MouseButtonPress, pos, button, button);
}
inline void release(QWidget* w, const QPointF& pos, Qt::MouseButton button = Qt::LeftButton) {
  sendMouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}
inline void move(QWidget* w, const QPointF& pos, Qt::MouseButtons buttons = Qt::NoButton) {
  sendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

// The widget as painted offscreen.
inline QImage render(QWidget* widget) { return widget->grab().toImage(); }

// Delivers posted events and those their handling posts in turn (a label's
// relayout request goes up one layout at a time), as the event loop would.
inline void settle() {
  for (int pass = 0; pass < 8; ++pass)
    QCoreApplication::sendPostedEvents();
}

// A shown top-level widget as its window holds it once the repaints it asked
// for are done: what partial repaints left, not a fresh rendering.
inline QImage onScreen(QWidget* widget) {
  settle();
  const QPixmap shot = widget->screen()->grabWindow(widget->winId());
  return shot.toImage().convertToFormat(QImage::Format_RGB32);
}

// Where two pictures of one size differ; empty when they do not.
inline QRect difference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  if (x.size() != y.size()) return QRect(QPoint(0, 0), x.size().expandedTo(y.size()));
  QRect differing;
  for (int row = 0; row < x.height(); ++row) {
    for (int column = 0; column < x.width(); ++column) {
      if (x.pixel(column, row) != y.pixel(column, row)) differing |= QRect(column, row, 1, 1);
    }
  }
  return differing;
}

// Applies the steps in turn to a shown widget that repaints only what its
// animate() finds changed, and after each compares its window with a new
// widget given every step so far. What differs first, as a message; empty
// when nothing does: neither a missed repaint nor a stale cache goes unseen.
template <typename Widget>
QString
firstStaleStep(const std::vector<std::pair<const char*, std::function<void(Widget&)>>>& steps,
               const QSize& size) {
  Widget shown;
  shown.resize(size);
  shown.show();
  if (!QTest::qWaitForWindowExposed(&shown)) return QStringLiteral("the window did not show");
  for (size_t k = 0; k < steps.size(); ++k) {
    steps[k].second(shown);
    shown.animate();
    Widget fresh;
    fresh.resize(size);
    for (size_t j = 0; j <= k; ++j)
      steps[j].second(fresh);
    const QRect differing = difference(onScreen(&shown), render(&fresh));
    if (!differing.isEmpty())
      return QStringLiteral("%1: pixels differ in (%2, %3) %4 x %5")
          .arg(steps[k].first)
          .arg(differing.x())
          .arg(differing.y())
          .arg(differing.width())
          .arg(differing.height());
  }
  return {};
}

} // namespace guitest
