// The colour preview's arithmetic without a window: kit ranges, the palette's rows and size, the orbit camera's fit
// for each mode and slot, its drag limits, and the field of view of the two preview widths.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/test_rows.h"
#include "ui/items/color_preview_wnd.h"

namespace {

struct RangeRow {
    const char* name;
    uint32_t dyeWord;
    bool none;
    int32_t start, end, count;
};

TEST(DyeKitRangeTest, LowByteStartsNextByteEndsClampedAndZeroOffersNone) {
    const RangeRow rows[] = {
        {"nine colours", 0x120A, false, 10, 18, 9},
        {"start 0 clamps to 1", 0x0500, false, 1, 5, 5},
        {"whole palette", 0xFF01, false, 1, 255, 255},
        {"upper bytes ignored", 0x07001403, false, 3, 20, 18},
        {"end below start offers nothing", 0x0310, false, 16, 3, 0},
        {"zero word returns the model's colour", 0, true, 1, 0, 0},
    };
    for (const RangeRow& r : rows) {
        SCOPED_TRACE(r.name);
        const DyeKitRange range = KitRangeOf(r.dyeWord);
        EXPECT_EQ(range.offersNone, r.none);
        EXPECT_EQ(range.start, r.start);
        EXPECT_EQ(range.end, r.end);
        EXPECT_EQ(range.Count(), r.count);
    }
    // Holds: inside the range only, never for a kit without a palette.
    EXPECT_TRUE(KitRangeOf(0x120A).Holds(10));
    EXPECT_TRUE(KitRangeOf(0x120A).Holds(18));
    EXPECT_FALSE(KitRangeOf(0x120A).Holds(19));
    EXPECT_FALSE(KitRangeOf(0).Holds(0));
}

TEST(DyePaletteLayoutTest, RowsOfEightWithAOnePixelBorder) {
    struct Row {
        const char* name;
        int32_t start, end, count, rows, width, height;
    };
    const Row rows[] = {
        {"nine: a row of eight and one", 10, 18, 9, 2, 121, 31},
        {"one swatch", 7, 7, 1, 1, 16, 16},
        {"eight fill one row", 1, 8, 8, 1, 121, 16},
        {"the whole palette", 0, 300, 255, 32, 121, 481},
        {"empty keeps one row", 20, 10, 0, 1, 1, 16},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const PaletteLayout p = PaletteLayoutFor(r.start, r.end);
        EXPECT_EQ(p.count, r.count);
        EXPECT_EQ(p.rows, r.rows);
        EXPECT_EQ(p.width, r.width);
        EXPECT_EQ(p.height, r.height);
    }
}

TEST(PreviewCameraTest, FitByModeAndSlot) {
    struct Row {
        const char* name;
        int32_t mode, slot;
        float radius, height;
        float minDistance, distance, maxDistance, cx, cy, cz;
    };
    // Centre (4, 6, 30) throughout; liftY is always minus the centre's y.
    const Row rows[] = {
        {"mode 0: a vehicle", 0, 255, 100, 80, 110, 150, 250, 0, 0, 40},
        {"mode 1 chest", 1, 6, 30, 0, 40, 60, 75, 0, 0, 30},
        {"mode 1 chest, large", 1, 6, 60, 0, 60, 120, 150, 0, 0, 30},
        {"mode 1 head, small", 1, 0, 10, 0, 26.25f, 33.75f, 37.5f, 0, 0, 30},
        {"mode 1 head", 1, 2, 20, 0, 35, 45, 50, 0, 0, 30},
        {"mode 1 weapon orbits the centre", 1, 27, 50, 0, 50, 100, 125, 4, 6, 30},
    };
    const float centre[3] = {4, 6, 30};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PreviewCamera c;
        c.yaw = 1234;
        c.Fit(r.mode, r.slot, centre, r.radius, r.height);
        EXPECT_FLOAT_EQ(c.minDistance, r.minDistance);
        EXPECT_FLOAT_EQ(c.distance, r.distance);
        EXPECT_FLOAT_EQ(c.maxDistance, r.maxDistance);
        EXPECT_FLOAT_EQ(c.centreX, r.cx);
        EXPECT_FLOAT_EQ(c.centreY, r.cy);
        EXPECT_FLOAT_EQ(c.centreZ, r.cz);
        EXPECT_FLOAT_EQ(c.liftY, -6);
        EXPECT_FLOAT_EQ(c.yaw, 0);
        EXPECT_FLOAT_EQ(c.pitch, -200);
    }
}

TEST(PreviewCameraTest, DragsTurnWithinTheTurnAndTiltAndZoomWithinTheirLimits) {
    PreviewCamera c;
    c.minDistance = 40;
    c.maxDistance = 300;
    c.distance = 100;
    // Left button: 10 tenths a pixel across, wrapped into 0..3600.
    c.Drag(1, 0, 0, -5, 0);
    EXPECT_FLOAT_EQ(c.yaw, 3550);
    c.Drag(1, 0, 0, 100, 0);
    EXPECT_FLOAT_EQ(c.yaw, 950);
    // Up: 10 tenths for every two pixels, halves dropped; never past 890 either way.
    c.Drag(1, 0, 0, 0, -5);
    EXPECT_FLOAT_EQ(c.pitch, -180);
    c.Drag(1, 0, 0, 0, -10000);
    EXPECT_FLOAT_EQ(c.pitch, 890);
    c.Drag(1, 0, 0, 0, 10000);
    EXPECT_FLOAT_EQ(c.pitch, -890);
    // Right button: 2 units a pixel, clamped to the limits.
    c.Drag(0, 0, 0, 0, 10);
    EXPECT_FLOAT_EQ(c.distance, 120);
    c.Drag(0, 0, 0, 0, 5000);
    EXPECT_FLOAT_EQ(c.distance, 300);
    c.Drag(0, 0, 5000, 0, 0);
    EXPECT_FLOAT_EQ(c.distance, 40);
    // No button: nothing.
    c.Drag(-1, 0, 0, 30, 30);
    EXPECT_FLOAT_EQ(c.distance, 40);
    EXPECT_FLOAT_EQ(c.yaw, 950);
}

TEST(PreviewCameraTest, EyeStandsBackAlongTheYawAndUpForALookDown) {
    PreviewCamera c;
    c.distance = 100;
    c.centreZ = 50;
    double eye[3];
    c.yaw = 0;
    c.Eye(0, eye);
    EXPECT_NEAR(eye[0], -100, 1e-4);
    EXPECT_NEAR(eye[1], 0, 1e-4);
    EXPECT_NEAR(eye[2], 50, 1e-4);
    c.yaw = 900;
    c.Eye(-900, eye);  // straight down from above
    EXPECT_NEAR(eye[0], 0, 1e-3);
    EXPECT_NEAR(eye[1], 0, 1e-3);
    EXPECT_NEAR(eye[2], 150, 1e-3);
}

TEST(PreviewCameraTest, FieldOfViewOfThePreviewWidths) {
    EXPECT_EQ(PreviewFieldOfView(320), 796);
    EXPECT_EQ(PreviewFieldOfView(200), 550);
}

}  // namespace
