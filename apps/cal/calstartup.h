#pragma once

#include "appstartup.h"

namespace calstartup {

// The settings of kel-cal-voru are stored under this application name.
inline void setApplicationIdentity() {
  AppStartup::setApplicationIdentity(QStringLiteral("Tarn CAL lite"));
}

} // namespace calstartup
