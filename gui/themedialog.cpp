/*
 * Checks the radio button of the theme current at opening, and the system button for any name
 * other than "light" or "dark". Each click makes its theme current at once.
 */
#include "themedialog.h"
#include "ui_themedialog.h"

#include "appstartup.h"
#include "uitheme.h"

ThemeDialog::ThemeDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::ThemeDialog>()),
      initialTheme(UiTheme::current().name) {
  ui->setupUi(this);

  if (initialTheme == QLatin1String("light"))
    ui->rdoLightTheme->setChecked(true);
  else if (initialTheme == QLatin1String("dark"))
    ui->rdoDarkTheme->setChecked(true);
  else
    ui->rdoSystemTheme->setChecked(true);

  connect(ui->rdoSystemTheme, &QRadioButton::clicked, this,
          [] { UiTheme::setCurrent(UiTheme::systemTheme()); });
  connect(ui->rdoDarkTheme, &QRadioButton::clicked, this,
          [] { UiTheme::setCurrent(UiTheme::darkTheme()); });
  connect(ui->rdoLightTheme, &QRadioButton::clicked, this,
          [] { UiTheme::setCurrent(UiTheme::lightTheme()); });
  connect(this, &QDialog::accepted, this, &ThemeDialog::onAccepted);
  connect(this, &QDialog::rejected, this, &ThemeDialog::onRejected);
}

ThemeDialog::~ThemeDialog() = default;

// Saves whatever theme is current when OK is pressed, which is the last one clicked or the opening
// one.
void ThemeDialog::onAccepted() { AppStartup::saveThemeName(UiTheme::current().name); }

// The theme is rebuilt from its stored name.
void ThemeDialog::onRejected() { UiTheme::setCurrent(UiTheme::byName(initialTheme)); }
