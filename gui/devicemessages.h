#pragma once

#include <QString>

// What the user reads when the capture engine gives up: the library's own
// text stays, preceded by what happened to which device and what to do.
namespace DeviceMessages {

// `where` names the device as the command line does ("net/127.0.0.1:10001",
// "usb/-"); `libraryText` is the engine's error. Unknown texts come back as
// they are.
QString explain(const QString& where, const QString& libraryText);

// The device's buffer overflowed: frames come faster than the link takes them.
bool isOverflow(const QString& libraryText);

} // namespace DeviceMessages
