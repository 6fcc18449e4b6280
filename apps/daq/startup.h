#pragma once

#include "appstartup.h"

namespace daqstartup {

// The settings of kel-daq-voru are stored under this application name.
inline void setApplicationIdentity() {
  AppStartup::setApplicationIdentity(QStringLiteral("Tarn DAQ lite"));
}

// What --help and --version say.
constexpr AppStartup::About About = {"kel-daq-voru", "Tarn KEL DAQ lite 2.0",
                                     "Live view and triggered capture of a TarnKEL sensor array."};

} // namespace daqstartup
