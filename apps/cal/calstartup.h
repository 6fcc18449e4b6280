#pragma once

#include "appstartup.h"

namespace calstartup {

// The settings of kel-cal-voru are stored under this application name.
inline void setApplicationIdentity() {
  AppStartup::setApplicationIdentity(QStringLiteral("Tarn CAL lite"));
}

// What --help and --version say.
constexpr AppStartup::About About = {"kel-cal-voru", "Tarn KEL CAL lite 2.0",
                                     "Calibration of the sensors of a TarnKEL sensor array."};

} // namespace calstartup
