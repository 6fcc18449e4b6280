#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

namespace guitest {

// Answers the modal windows a test provokes, either one scripted step per
// window appearance or through one handler for every window. A timer polls the active modal widget;
// when the next step accepts it, the step is taken off the script and acts right after. An action
// may open a nested modal window (clicking "Add" can raise an error box): polling goes on inside
// that window's event loop and the following step answers it. After the deadline every modal window
// is rejected, so that a test whose script no longer matches fails instead of hanging. A handler
// instead sees every modal window on each poll until it says it answered.
class ModalScript : public QObject {
public:
  struct Seen {
    QString title;
    QString text;
  };
  struct Step {
    // Whether this step answers that window.
    std::function<bool(QWidget*)> accepts;
    std::function<void(QWidget*)> act;
  };

  // Called on every poll while a modal widget is active; returns true once
  // it has answered.
  using Handler = std::function<bool(QWidget* modal)>;

  explicit ModalScript(int deadlineMs = 10000) {
    connect(&pollTimer, &QTimer::timeout, this, &ModalScript::poll);
    pollTimer.start(5);
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] { timedOut = true; });
    deadline.start(deadlineMs);
  }

  // Every modal window goes to `handler`; there is no deadline.
  explicit ModalScript(Handler handler) : handler(std::move(handler)) {
    connect(&pollTimer, &QTimer::timeout, this, &ModalScript::poll);
    pollTimer.start(5);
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

  // Message boxes on screen now.
  static int visibleBoxes() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++count;
    }
    return count;
  }

  ModalScript& then(Step step) {
    steps.push_back(std::move(step));
    return *this;
  }

  // Clicks `button` in the next message box.
  ModalScript& answer(QMessageBox::StandardButton button) {
    return then({isA<QMessageBox>,
                 [button](QWidget* w) { static_cast<QMessageBox*>(w)->button(button)->click(); }});
  }

  // Picks `path` in the next file dialog (Qt's own: tests set
  // Qt::AA_DontUseNativeDialogs), or cancels it when `path` is empty.
  ModalScript& chooseFile(const QString& path) {
    return then({isA<QFileDialog>, [path](QWidget* w) {
                   auto* dialog = static_cast<QFileDialog*>(w);
                   if (path.isEmpty()) {
                     dialog->reject();
                   } else {
                     // Typed, as a user would: selectFile() leaves a focused
                     // name field alone.
                     auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                     if (name) name->setText(path);
                     static_cast<QDialog*>(dialog)->accept();
                   }
                 }});
  }

  // Runs `act` on the next modal window of type T.
  template <typename T> ModalScript& on(std::function<void(T*)> act) {
    return then({isA<T>, [act](QWidget* w) { act(static_cast<T*>(w)); }});
  }

  bool finished() const { return steps.empty(); }
  bool expired() const { return timedOut; }
  const QVector<Seen>& seen() const { return windows; }
  // The most message boxes that were on screen at the same time.
  int mostBoxesAtOnce() const { return maxBoxes; }

  template <typename T> static bool isA(QWidget* w) { return qobject_cast<T*>(w) != nullptr; }

private:
  void poll() {
    countBoxes();
    if (timedOut) {
      rejectAll();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (modal != last) {
      last = modal;
      Seen s{modal->windowTitle(), QString()};
      if (auto* box = qobject_cast<QMessageBox*>(modal)) s.text = box->text();
      windows.push_back(s);
    }
    if (handler) {
      if (handler(modal)) last = nullptr;
      return;
    }
    if (acting || steps.empty() || !steps.front().accepts(modal)) return;
    const Step step = steps.front();
    steps.pop_front();
    // The next appearance of this window counts as a new one.
    last = nullptr;
    // Qt does not fire a timer again while its own handler runs, so an
    // action that opens a nested window must not run in here.
    acting = true;
    QTimer::singleShot(0, this, [this, step, target = QPointer<QWidget>(modal)] {
      acting = false;
      if (target) step.act(target);
    });
  }

  void countBoxes() { maxBoxes = std::max(maxBoxes, visibleBoxes()); }

  static void rejectAll() {
    for (int i = 0; i < 20; ++i) {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      dialog->reject();
      QApplication::processEvents();
    }
  }

  QTimer pollTimer;
  QTimer deadline;
  std::deque<Step> steps;
  Handler handler;
  QPointer<QWidget> last;
  QVector<Seen> windows;
  int maxBoxes = 0;
  bool timedOut = false;
  // A step has been taken and its action is about to run.
  bool acting = false;
};

} // namespace guitest
