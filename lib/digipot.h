#pragma once

#include <memory>

namespace wirekit {
class ProtocolDevice;
}

// One column potentiometer. The device only takes relative step commands,
// so the wiper position exists only in this record.
class DigiPot {
public:
  DigiPot(std::shared_ptr<wirekit::ProtocolDevice> connection, int position, int chipSelect);

  // Sends one step command; the caller records the new position.
  void setValue(bool up, int steps);

  int getPosition() const { return position; }
  void setPosition(int value) { position = value; }
  int getChipSelect() const { return chipSelect; }

private:
  std::shared_ptr<wirekit::ProtocolDevice> connection;
  // Wiper position 0..63; column sensitivity is 63 - position.
  int position;
  // Select mask 1 << column.
  int chipSelect;
};
