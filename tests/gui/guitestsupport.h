#pragma once

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSettings>
#include <QWidget>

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

} // namespace guitest
