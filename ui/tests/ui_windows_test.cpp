// Tests of the window factory slots.
#include <gtest/gtest.h>

#include "ui/ui_windows.h"

namespace {

GameWindow* g_made = reinterpret_cast<GameWindow*>(0x10);
int g_index = -1;

TEST(UiWindowRegistryTest, EmptySlotMakesNothingAndFilledSlotGetsTheRequest) {
    UiWindowRegistry registry;
    UiWindowRequest request;
    request.index = 1;
    EXPECT_EQ(registry.Make(UiWin::kVitals, request), nullptr);
    registry.SetFactory(UiWin::kActionBar1, [](const UiWindowRequest& r) {
        g_index = r.index;
        return g_made;
    });
    EXPECT_TRUE(registry.HasFactory(UiWin::kActionBar1));
    EXPECT_EQ(registry.Make(UiWin::kActionBar1, request), g_made);
    EXPECT_EQ(g_index, 1);
    registry.SetFactory(UiWin::kCount, [](const UiWindowRequest&) { return g_made; });  // out of range: ignored
    EXPECT_FALSE(registry.HasFactory(UiWin::kCount));
    registry.Reset();
    EXPECT_FALSE(registry.HasFactory(UiWin::kActionBar1));
}

}  // namespace
