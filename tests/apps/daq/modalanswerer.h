#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>

namespace daqtest {

// Answers the modal boxes and dialogs a test provokes, so that none is left
// waiting: a timer polls the active modal widget and hands each new one to
// the handler, which answers it at once or on a later poll.
class ModalAnswerer : public QObject {
public:
  struct Seen {
    QString title;
    QString text;
  };
  // Called on every poll while a modal widget is active; returns true once
  // it has answered.
  using Handler = std::function<bool(QWidget* modal)>;

  explicit ModalAnswerer(Handler handler) : handler(std::move(handler)) {
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer.start(5);
  }

  // A handler that clicks `button` in every message box and rejects any other dialog.
  static Handler clicking(QMessageBox::StandardButton button) {
    return [button](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        box->button(button)->click();
      } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
      }
      return true;
    };
  }

  const QVector<Seen>& seen() const { return boxes; }

  // Message boxes on screen now.
  static int visibleBoxes() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) ++count;
    }
    return count;
  }

private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (modal != current) {
      current = modal;
      Seen seen{modal->windowTitle(), QString()};
      if (auto* box = qobject_cast<QMessageBox*>(modal)) seen.text = box->text();
      boxes.push_back(seen);
    }
    if (handler(modal)) current = nullptr;
  }

  Handler handler;
  QTimer timer;
  QPointer<QWidget> current;
  QVector<Seen> boxes;
};

} // namespace daqtest
