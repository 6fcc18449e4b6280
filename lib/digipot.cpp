/*
 * Packs one step command into a 3-byte PotStep block write; the stored position is never changed
 * here.
 */
#include "digipot.h"

#include "registers.h"
#include "wirekit/devices.h"

#include <cstdint>

DigiPot::DigiPot(std::shared_ptr<wirekit::ProtocolDevice> connection, int position, int chipSelect)
    : connection(std::move(connection)), position(position), chipSelect(chipSelect) {}

void DigiPot::setValue(bool up, int steps) {
  // The casts keep only the low 8 bits of chipSelect and steps.
  const uint8_t command[3] = {static_cast<uint8_t>(chipSelect), static_cast<uint8_t>(up ? 1 : 0),
                              static_cast<uint8_t>(steps)};
  connection->writeBlock(registers::PotStep, command, 3, 0);
}
