#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class ThemeDialog;
}

// Lets the user pick a colour theme. Every click previews the theme at once;
// OK stores it under the settings key "theme", Cancel brings back the theme
// that was current when the dialog opened.
class ThemeDialog : public QDialog {
  Q_OBJECT

public:
  explicit ThemeDialog(QWidget* parent = nullptr);
  ~ThemeDialog() override;

private slots:
  void onAccepted();
  void onRejected();

private:
  std::unique_ptr<Ui::ThemeDialog> ui;
  QString initialTheme;
};
