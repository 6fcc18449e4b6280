#pragma once

#include "appstartup.h"

namespace daqstartup {

// The settings of kel-daq-voru are stored under this application name.
inline void setApplicationIdentity() {
  AppStartup::setApplicationIdentity(QStringLiteral("Tarn DAQ lite"));
}

} // namespace daqstartup
