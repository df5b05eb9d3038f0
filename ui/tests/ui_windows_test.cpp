// Tests of the window factory slots.
#include <gtest/gtest.h>

#include "ui/ui_windows.h"

namespace {

// Checks the window factory registry and the service table the tree list and world checks go
// through. The first test fills one slot and follows a request into its factory and the made
// pointer back out. The second swaps the shared tables for stubs, installs the services, then
// watches the answers change as the game state, the content switch and the UI manager change. The
// window is a made-up address, compared but not dereferenced here.
GameWindow* g_madeWindow = reinterpret_cast<GameWindow*>(0x10);
int g_index = -1;

TEST(UiWindowRegistryTest, EmptySlotMakesNothingAndFilledSlotGetsTheRequest) {
    UiWindowRegistry registry;
    UiWindowRequest request;
    request.index = 1;
    EXPECT_EQ(registry.Make(UiWin::kVitals, request), nullptr);
    // The lambda captures nothing, so it reports the request's index through a global.
    registry.SetFactory(UiWin::kActionBar1, [](const UiWindowRequest& r) {
        g_index = r.index;
        return g_madeWindow;
    });
    EXPECT_TRUE(registry.HasFactory(UiWin::kActionBar1));
    EXPECT_EQ(registry.Make(UiWin::kActionBar1, request), g_madeWindow);
    EXPECT_EQ(g_index, 1);
    registry.SetFactory(UiWin::kCount, [](const UiWindowRequest&) { return g_madeWindow; });  // out of range: ignored
    EXPECT_FALSE(registry.HasFactory(UiWin::kCount));
    registry.Reset();
    EXPECT_FALSE(registry.HasFactory(UiWin::kActionBar1));
}

}  // namespace

#include "gui/windows/window_services.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

uint8_t g_state = 0;
int g_marks = 0;

TEST(UiWindowServicesTest, WorldStateAndTheTreeListOwner) {
    Services() = WindowServices{};
    UiShell() = UiShellLinks{};
    UiWindowCalls() = UiWindowCallTable{};
    UiShell().gameState = [] { return g_state; };
    InstallUiWindowServices();
    g_state = 10;
    EXPECT_FALSE(Services().inWorld());
    g_state = 11;
    EXPECT_TRUE(Services().inWorld());
    EXPECT_FALSE(Services().treeListContentSwitch());
    TreeListContentSwitch() = true;
    EXPECT_TRUE(Services().treeListContentSwitch());
    TreeListContentSwitch() = false;
    // No UI manager: every section is of the current tab and nothing is asked.
    UiWindowCalls().treeListCurrentTabTag = [](GameWindow*) { return 3; };
    UiWindowCalls().treeListSectionTag = [](GameWindow*, Glyph*) { return 4; };
    g_marks = 0;  // this run's marks only
    UiWindowCalls().treeListMarkRefresh = [](GameWindow*) { ++g_marks; };
    // The stubs would answer 3 and 4, so equal tags show that they were not asked.
    EXPECT_EQ(Services().treeListCurrentTabTag(nullptr), Services().treeListSectionTag(nullptr, nullptr));
    // With the actions window kept by the UI manager the window answers.
    UIMgr ui;
    SetTheUIMgr(&ui);
    ui.SetWindow(UiWin::kActions, g_madeWindow);
    EXPECT_EQ(Services().treeListCurrentTabTag(nullptr), 3);
    EXPECT_EQ(Services().treeListSectionTag(nullptr, nullptr), 4);
    Services().treeListFillSection(nullptr, nullptr);  // no fill answer: marked instead
    Services().treeListMarkRefresh(nullptr);
    EXPECT_EQ(g_marks, 2);
    // A UI manager deletes the windows it holds, so the made-up pointer must leave its slot before
    // ui is destroyed.
    ui.SetWindow(UiWin::kActions, nullptr);
    // ui is a local, so the global pointer to it is cleared before the test returns.
    SetTheUIMgr(nullptr);
    Services() = WindowServices{};
    UiShell() = UiShellLinks{};
    UiWindowCalls() = UiWindowCallTable{};
}

}  // namespace
