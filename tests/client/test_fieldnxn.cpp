/*
 * Checks that the fixed-size field is stored row by row and starts zeroed, that its checked access
 * rejects outside coordinates, that a default frame is all zero, and that each capture-frequency
 * factory sets only its own mode.
 */
#include "capture/capturefrequency.h"
#include "fieldnxn.h"
#include "framedata.h"

#include <gtest/gtest.h>

using namespace TarnKel;

TEST(FieldNxN, element_x_y_lives_at_x_plus_width_times_y) {
  FieldNxN<int, int, 3, 2> field;
  field(2, 1) = 7;
  field(1, 0) = 4;
  // Element (2, 1) of a field 3 wide sits at 2 + 3 * 1 = 5 in the flat storage, and 3 x 2 gives
  // six elements.
  EXPECT_EQ(field[2 + 3 * 1], 7);
  EXPECT_EQ(field[1], 4);
  EXPECT_EQ(field.size(), 6u);

  SensorField sensors;
  sensors(3, 5) = 1.5f;
  // SensorField is 8 wide, so (3, 5) maps to 3 + 8 * 5 = 43.
  EXPECT_EQ(sensors[3 + 8 * 5], 1.5f);
}

TEST(FieldNxN, starts_zeroed_and_checked_access_rejects_outside) {
  FieldNxN<bool, int, 8, 8> flags;
  for (bool flag : flags)
    EXPECT_FALSE(flag);
  EXPECT_NO_THROW(flags.at(7, 7));
  EXPECT_THROW(flags.at(8, 0), std::out_of_range);
  EXPECT_THROW(flags.at(0, 8), std::out_of_range);
  // A negative coordinate is outside too; it does not wrap round.
  EXPECT_THROW(flags.at(-1, 0), std::out_of_range);
}

TEST(FrameData, default_frame_is_all_zero) {
  const FrameData frame;
  EXPECT_EQ(frame.frameNumber, 0u);
  EXPECT_EQ(frame.timestamp, 0);
  for (float v : frame.sensors)
    EXPECT_EQ(v, 0.0f);
  for (float v : frame.analog)
    EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(frame.digitalInputs, 0);
  EXPECT_EQ(frame.counter, 0u);
}

TEST(CaptureFrequency, factories_set_one_mode_and_zero_the_other) {
  EXPECT_EQ(CaptureFrequency::hardware(3.0), (CaptureFrequency{3.0, 0}));
  EXPECT_FALSE(CaptureFrequency::hardware(3.0).isSoftware());
  EXPECT_EQ(CaptureFrequency::software(5), (CaptureFrequency{0.0, 5}));
  EXPECT_TRUE(CaptureFrequency::software(5).isSoftware());
}
