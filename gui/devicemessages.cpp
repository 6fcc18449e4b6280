/*
 * Turns an error text from the capture engine into a message for the user by searching it for
 * known fragments. explain() walks the Meanings table in order and takes the first entry that has
 * any of its markers in the text. It translates that entry's explanation, fills in the device name
 * and appends the library text unchanged. A text that matches nothing is returned as it came.
 * isOverflow() looks for the one marker that callers treat on its own.
 */
#include "devicemessages.h"

#include <QCoreApplication>

#include <array>

namespace DeviceMessages {

namespace {

// Uses the "DeviceMessages" context, the same one QT_TRANSLATE_NOOP registers the explanations
// under, so the lookup finds their translations.
QString tr(const char* text) { return QCoreApplication::translate("DeviceMessages", text); }

// Parts of library texts, and what they mean for the user; %1 is the device.
struct Meaning {
  // Up to three fragments; an entry with fewer leaves the remaining slots null, and matches()
  // skips those.
  std::array<const char*, 3> markers;
  // Only marked for translation in the table; explain() translates it when it is shown and puts
  // the device name in its %1.
  const char* explanation;
};

// Transport texts first (Asio's and libusb's), then the library's own.
const Meaning Meanings[] = {
    {{"Operation canceled"},
     QT_TRANSLATE_NOOP("DeviceMessages", "The device at %1 stopped answering (no reply within "
                                         "1 s). Check its power and its cable or network.")},
    {{"End of file", "Connection reset by peer", "Broken pipe"},
     QT_TRANSLATE_NOOP("DeviceMessages", "The device at %1 closed the connection: it was "
                                         "switched off or restarted, or another program took "
                                         "it over.")},
    {{"Connection refused"},
     QT_TRANSLATE_NOOP("DeviceMessages", "Nothing accepts connections at %1. Check the address "
                                         "and the port, and that the device (or kel-sim) runs.")},
    {{"unreachable", "No route to host"},
     QT_TRANSLATE_NOOP("DeviceMessages", "The address of %1 cannot be reached. Check the "
                                         "address and the network connection.")},
    {{"Buffer overflow."},
     QT_TRANSLATE_NOOP("DeviceMessages", "The buffer of the device at %1 overflowed and frames "
                                         "were lost: the frame rate is too high for the link. "
                                         "Choose a lower rate.")},
    {{"detected to early"},
     QT_TRANSLATE_NOOP("DeviceMessages", "The device at %1 got frame triggers faster than it "
                                         "takes frames, and frames were lost.")},
    {{"Handshake failed."},
     QT_TRANSLATE_NOOP("DeviceMessages", "The device at %1 did not identify itself as a "
                                         "TarnKEL device. Check the address and the port.")},
    {{"Can't open device."},
     QT_TRANSLATE_NOOP("DeviceMessages", "Not exactly one USB device of this kind could be "
                                         "opened (%1). Attach exactly one, and install the "
                                         "udev rule so that this user may use it.")},
    {{"LIBUSB_ERROR_NO_DEVICE"},
     QT_TRANSLATE_NOOP("DeviceMessages", "The USB device (%1) was unplugged.")},
    {{"LIBUSB_ERROR_TIMEOUT"},
     QT_TRANSLATE_NOOP("DeviceMessages", "The USB device (%1) stopped answering.")},
    {{"LIBUSB_ERROR_ACCESS"},
     QT_TRANSLATE_NOOP("DeviceMessages", "This user may not use the USB device (%1): install "
                                         "the udev rule and plug the device in again.")},
    {{"LIBUSB_ERROR_BUSY"},
     QT_TRANSLATE_NOOP("DeviceMessages", "Another program uses the USB device (%1).")},
    {{"Invalid format for NET device."},
     QT_TRANSLATE_NOOP("DeviceMessages", "%1 is no network address: write host:port, an IPv6 "
                                         "address in brackets ([::1]:10001).")},
    {{"No new frame arrived"},
     QT_TRANSLATE_NOOP("DeviceMessages", "The device at %1 sends no frames.")},
};

// A case-sensitive substring search that returns true at the first marker found anywhere in the
// text, so a short marker such as "unreachable" also matches the longer messages that contain it.
bool matches(const Meaning& meaning, const QString& text) {
  for (const char* marker : meaning.markers) {
    if (marker && text.contains(QLatin1String(marker))) return true;
  }
  return false;
}

} // namespace

// Order settles overlaps: a text holding markers of several entries gets the explanation of the
// entry listed first. Example: where "usb/-" and the text "LIBUSB_ERROR_BUSY" give the busy
// explanation naming usb/-, a newline, then "Library message: LIBUSB_ERROR_BUSY".
QString explain(const QString& where, const QString& libraryText) {
  for (const Meaning& meaning : Meanings) {
    if (!matches(meaning, libraryText)) continue;
    // The library text goes in as the argument of arg() rather than into the format string, so the
    // substitution does not read its own percent signs as placeholders.
    return tr(meaning.explanation).arg(where) + QLatin1Char('\n') +
           tr("Library message: %1").arg(libraryText);
  }
  // No known fragment, so the caller shows the raw text alone.
  return libraryText;
}

// Tests the same fragment as the overflow entry of Meanings; the two must change together.
bool isOverflow(const QString& libraryText) {
  return libraryText.contains(QLatin1String("Buffer overflow."));
}

} // namespace DeviceMessages
