// The lineup and camera arithmetic against values worked out by hand from the circle's rules (radius, step, offsets
// and the 1750 turn) at the default view (4394972, 3631572) heading 800.
#include "ui/lobby/char_select_layout.h"

#include <gtest/gtest.h>

namespace {

using namespace lobby;

// Checks the pure functions that place characters on a circle and aim the camera, with no screen
// or character needed. Angles are in tenths of a degree, so 3600 is a full turn. LineupCircleFor
// gives radius and step, LineupOffset the place of a slot in steps, and LineupPlace turns both
// into a point and a heading.
constexpr double kAnchorX = 4394972, kAnchorY = 3631572, kHeading = 800;

struct SpotCase {
    int slotCount;
    int slot;
    double x, y, heading;
};

TEST(CharSelectLayout, LineupPointsForFourFiveAndSixSlots) {
    // Slots alternate around the first one. With six slots the step is 95, so the headings run
    // 3450, 3545, 3355, and slot 3 gives 3450 + 190 = 3640, which wraps to 40.
    const SpotCase cases[] = {
        {6, 0, 4395107.8800, 3632079.1111, 3450.0}, {6, 1, 4395022.3190, 3632094.5830, 3545.0},
        {6, 2, 4395189.7140, 3632049.7297, 3355.0}, {6, 3, 4394935.3779, 3632095.7211, 40.0},
        {6, 4, 4395265.5763, 3632007.2447, 3260.0}, {6, 5, 4394849.4412, 3632082.4942, 135.0},
        {5, 0, 4395052.4410, 3632040.1391, 3502.5}, {5, 1, 4394965.7824, 3632046.9593, 7.5},
        {5, 2, 4395136.4056, 3632017.6409, 3397.5}, {5, 3, 4394879.3321, 3632037.8730, 112.5},
        {5, 4, 4395214.8642, 3631980.2180, 3292.5}, {4, 0, 4395075.5276, 3631958.3703, 3450.0},
        {4, 1, 4394992.9344, 3631971.4518, 3570.0}, {4, 2, 4395153.5962, 3631928.4026, 3330.0},
        {4, 3, 4394909.4262, 3631967.0753, 90.0},
    };
    for (const SpotCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slotCount << " slots, slot " << c.slot);
        const LineupCircle circle = LineupCircleFor(c.slotCount, false);
        const LineupSpot spot =
            LineupPlace(kAnchorX, kAnchorY, kHeading, circle, LineupOffset(c.slot, c.slotCount, false, kNoSlot));
        EXPECT_NEAR(spot.x, c.x, 1e-3);
        EXPECT_NEAR(spot.y, c.y, 1e-3);
        EXPECT_NEAR(spot.heading, c.heading, 1e-9);
    }
}

TEST(CharSelectLayout, CreationUsesTheSmallCircleWithTheNewCharacterAtHalfAStep) {
    const LineupCircle circle = LineupCircleFor(6, true);
    EXPECT_EQ(circle.radius, 400);
    EXPECT_EQ(circle.step, 120);
    EXPECT_EQ(LineupOffset(3, 6, true, 3), 0.5);
    EXPECT_EQ(LineupOffset(0, 6, true, 3), 1.0);
    // a = 120 x 0.5 + 800 + 1750 = 2610: 400 cm from the anchor at 261 degrees, heading 3510.
    const LineupSpot spot = LineupPlace(kAnchorX, kAnchorY, kHeading, circle, 0.5);
    EXPECT_NEAR(spot.x, 4395034.5738, 1e-3);
    EXPECT_NEAR(spot.y, 3631967.0753, 1e-3);
    // The heading is the circle angle plus a quarter turn: 2610 + 900 = 3510.
    EXPECT_EQ(spot.heading, 3510);
}

TEST(CharSelectLayout, ZoomLimitsAndClamps) {
    EXPECT_EQ(MaxZoom(4, false), 325);
    EXPECT_EQ(MaxZoom(5, false), 375);
    EXPECT_EQ(MaxZoom(6, false), 400);
    EXPECT_EQ(MaxZoom(6, true), 325);
    // The change is added before clamping: 10 - 30 = -20 becomes 0, and 390 + 120 = 510 becomes
    // 400 below.
    EXPECT_EQ(ClampZoom(10, -30, 400), 0);
    EXPECT_EQ(ClampZoom(390, 120, 400), 400);
    EXPECT_EQ(ClampZoom(300, 100, 325), 325);
    EXPECT_EQ(ClampZoom(100, 20, 375), 120);
}

TEST(CharSelectLayout, CameraSwingsWithTheBlendAndLooksUpAtTheHead) {
    const LineupCircle six = LineupCircleFor(6, false);
    // Look height 180 - 15 with six slots: atan2(165, 525) = 17.4472 degrees.
    const double look = 180 - LookHeightDrop(6, false);
    // The direction (300, 400) has length 500 and is scaled to one, which gives the (0.6, 0.8)
    // used for the position.
    const CameraFrame middle = CameraFor(0, 0, 50, 800, six, 300, 400, look, 0.5, 100);
    EXPECT_NEAR(middle.pitch, 174.4719, 1e-3);
    EXPECT_NEAR(middle.yaw, 800, 1e-9);
    EXPECT_NEAR(middle.x, 60, 1e-9);  // 100 cm along (0.6, 0.8)
    EXPECT_NEAR(middle.y, 80, 1e-9);
    EXPECT_EQ(middle.z, 50);
    // The yaw swings 60 for each unit of blend and meets the heading at 0.5: blend 0 gives 770,
    // and blend 3 gives 770 + 180 = 950.
    EXPECT_NEAR(CameraFor(0, 0, 0, 800, six, 1, 0, look, 0, 0).yaw, 770, 1e-9);
    EXPECT_NEAR(CameraFor(0, 0, 0, 800, six, 1, 0, look, 3, 0).yaw, 950, 1e-9);
    EXPECT_EQ(LookHeightDrop(5, false), 5);
    EXPECT_EQ(LookHeightDrop(6, true), 0);
    // A step is speed times time, here 10 x 0.1 = 1. It stops at the target instead of passing it,
    // and also works downwards, as the next two lines show.
    EXPECT_EQ(StepToward(0.5, 3, 10, 0.1), 1.5);
    EXPECT_EQ(StepToward(0.5, 1, 10, 0.1), 1);
    EXPECT_EQ(StepToward(300, 0, 1000, 0.1), 200);
}

TEST(CharSelectLayout, FieldOfViewFromTheVerticalAngle) {
    EXPECT_NEAR(HorizontalFov(800, 600), 544.31994, 1e-4);
    EXPECT_NEAR(HorizontalFov(1920, 1080), 639.31694, 1e-4);
}

}  // namespace
