#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class AboutDialog;
}

// Product title and the components the program is made of, with the
// versions it was built against or runs with, and their licences.
class AboutDialog : public QDialog {
  Q_OBJECT

public:
  AboutDialog(QWidget* parent, const QString& title);
  ~AboutDialog() override;

  // One "%1 (v%2), Licensed using: %3" line per component.
  static QStringList componentLines();

private:
  std::unique_ptr<Ui::AboutDialog> ui;
};
