// Tests of the window layout record: its "not set" values, its placement keys and the records it owns.
#include <gtest/gtest.h>

#include <cstring>

#include "app/window_layout.h"
#include "core/list.h"

namespace {

// Each test builds its own WindowLayout, so the only state outside them is g_alive, which the last
// test brings back to zero. The first reads the values left by the constructor, the second looks
// placements up by key and by number, and the third fills the lists and leaves the freeing to the
// layout's destructor. Placement numbers start at 1 but the key table at 0, so placement n has key
// n - 1.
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
    // With 17, 18 and 19 each at 1, a sum of 3 leaves nothing for the others, so one more window
    // visible by default fails here.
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
    ASSERT_NE(layout.chatColors, nullptr);
    EXPECT_EQ(layout.chatWindows->count, 0);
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
        // Addresses are compared, so a key used twice would fail for one of its two numbers.
        EXPECT_EQ(layout.FindPlacement(key), layout.Placement(n)) << key;
    }
    EXPECT_EQ(unnamed, 3);
    EXPECT_EQ(kWindowPlacementKeys[3], nullptr);
    EXPECT_STREQ(kWindowPlacementKeys[19], "OPTIONS");
    EXPECT_STREQ(kWindowPlacementKeys[48], "COLORPREVWND");
    EXPECT_EQ(layout.FindPlacement("STARTMENU"), &layout.startMenu);
    EXPECT_EQ(layout.FindPlacement("radar"), nullptr);
    EXPECT_EQ(layout.Placement(0), nullptr);
    EXPECT_EQ(layout.Placement(50), nullptr);
}

int g_alive = 0;
// The destructor overrides a virtual one, so deleting through a WindowLayoutRecord pointer still
// lowers g_alive.
struct CountedRecord : WindowLayoutRecord {
    CountedRecord() { ++g_alive; }
    ~CountedRecord() override { --g_alive; }
};

TEST(WindowLayoutTest, DestroyingFreesEveryRecord) {
    {
        WindowLayout layout;
        V3D_ListAddTail(layout.chatWindows, "General", 0, new CountedRecord);
        V3D_ListAddTail(layout.chatWindows, "Combat", 1, new CountedRecord);
        V3D_ListAddTail(layout.chatChannels, "Trade", 0, new CountedRecord);
        V3D_ListAddTail(layout.packTabs, "Tab1", 0, new CountedRecord);
        V3D_KeyListAddTail(layout.actionBars, 1, 0, new CountedRecord);
        V3D_KeyListAddTail(layout.actionBars, 2, 0, new CountedRecord);
        // This entry has no record, so the count stays at 2 + 1 + 1 + 2 = 6 and destruction has to
        // cope with null data.
        V3D_KeyListAddTail(layout.chatColors, 49, 0xFFEE00, nullptr);
        EXPECT_EQ(g_alive, 6);
    }
    EXPECT_EQ(g_alive, 0);
}

}  // namespace
