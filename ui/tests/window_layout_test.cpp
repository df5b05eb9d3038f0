// Tests of the window layout record: its "not set" values, its placement keys and the records it owns.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/window_layout.h"

namespace {

TEST(WindowLayoutTest, FreshRecordIsNotSetExceptTheDefaultWindows) {
    WindowLayout layout;
    for (WindowPlacement* p : {&layout.startMenu, layout.Placement(1)}) {
        EXPECT_EQ(p->x, -1);
        EXPECT_EQ(p->y, -1);
        EXPECT_EQ(p->minimisedX, -1);
        EXPECT_EQ(p->width, -1);
        EXPECT_EQ(p->height, -1);
        EXPECT_EQ(p->alphas, 0xFFFF);
        EXPECT_EQ(p->visible, 0);
        EXPECT_FALSE(p->IsSet());
    }
    int visible = 0;
    for (const WindowPlacement& p : layout.placements)
        visible += p.visible;
    EXPECT_EQ(visible, 3);
    EXPECT_EQ(layout.Placement(17)->visible, 1);
    EXPECT_EQ(layout.Placement(18)->visible, 1);
    EXPECT_EQ(layout.Placement(19)->visible, 1);
    EXPECT_EQ(layout.df, INT32_MIN);
    EXPECT_EQ(layout.csw, 255);
    EXPECT_EQ(layout.slry, 150);
    EXPECT_EQ(layout.tips, 1);
    EXPECT_TRUE(layout.chatWindows.empty());
    EXPECT_EQ(layout.ActionBar(1), nullptr);
}

TEST(WindowLayoutTest, PlacementKeys) {
    WindowLayout layout;
    int unnamed = 0;
    for (int n = 1; n <= kWindowPlacementCount; ++n) {
        const char* key = kWindowPlacementKeys[n - 1];
        if (!key) {
            ++unnamed;
            continue;
        }
        EXPECT_EQ(layout.FindPlacement(key), layout.Placement(n)) << key;
    }
    EXPECT_EQ(unnamed, 2);
    EXPECT_STREQ(kWindowPlacementKeys[3], "AUGMENTATION");
    EXPECT_STREQ(kWindowPlacementKeys[19], "OPTIONS");
    EXPECT_STREQ(kWindowPlacementKeys[48], "COLORPREVWND");
    EXPECT_EQ(layout.FindPlacement("STARTMENU"), &layout.startMenu);
    EXPECT_EQ(layout.FindPlacement("radar"), nullptr);
    EXPECT_EQ(layout.Placement(0), nullptr);
    EXPECT_EQ(layout.Placement(50), nullptr);
}

}  // namespace
