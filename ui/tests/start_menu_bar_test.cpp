// The start-menu bar: the stored shortcut set to buttons (the default set, the unused bit 3), the Filter check-list,
// Expand/Collapse, the Start and places popups and the commands the bar runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/menu.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/start_menu.h"
#include "gui/windows/window_services.h"
#include "tools/test_rows.h"
#include "ui/known_actions.h"
#include "ui/start_menu_bar.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_manager.h"

namespace {

// Collects the command ids that the bar asks the shell to run, in order. The runCommand stub
// captures nothing and so cannot reach the fixture, which is why the list is a static behind a
// function. It survives from test to test, and SetUp has to empty it.
std::vector<int32_t>& Ran() {
    static std::vector<int32_t> ran;
    return ran;
}

// Builds a bar on the test desktop with the shell's callbacks replaced by stubs. The fixture owns
// the one bar that Make creates and deletes it in TearDown.
class StartMenuBarTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        Ran().clear();
        Services().startMenuOnEvent = StartMenuOnEvent;
        // Returning true reports the command as handled. Commands that the bar deals with itself,
        // such as opening the Start popup, must not show up in this list.
        StartMenuShell().runCommand = [](int32_t command) {
            Ran().push_back(command);
            return true;
        };
        // Gives each action a predictable key text, K4 for action 4, and stays within the buffer
        // size it is handed.
        StartMenuShell().keyText = [](int32_t action, char* out, int32_t size) {
            std::snprintf(out, size_t(size), "K%d", action);
            return true;
        };
    }
    // The order matters: the bar goes first, while the desktop and the stubs it may use still
    // exist. The shell table is then put back to its defaults so the stubs do not leak into other
    // tests.
    void TearDown() override {
        if (bar_)
            delete bar_;
        StartMenuShell() = StartMenuShellTable{};
        uitest::UiTest::TearDown();
    }

public:
    // Takes an unsigned value so that tests can write masks with the top bit set. The pointer
    // holds a single bar, so call this once per fixture.
    StartMenu* Make(uint32_t stored) {
        bar_ = CreateStartMenuBar(desktop_, nullptr, int32_t(stored));
        return bar_;
    }
    // The commands whose shortcut buttons are on the bar and shown, in table order.
    std::vector<int32_t> Shown() const {
        std::vector<int32_t> out;
        for (int32_t row = 0; row < kStartMenuEntryCount - 1; ++row) {
            const int32_t command = StartMenuEntries[row].commandId;
            // The separator row has command 0 and no button, so it is not looked up. A collapsed
            // bar keeps its button glyphs, which is why finding one is not enough and the shown
            // flag is tested too.
            Glyph* button = command ? Glyph::FindChildById(bar_->client, command) : nullptr;
            if (button && (button->flags & GF_SHOWN))
                out.push_back(command);
        }
        return out;
    }
    int32_t Width() const {
        int32_t w = 0, h = 0;
        GameWindow::GetClientSize(bar_, &w, &h);
        return w;
    }
    StartMenu* bar_ = nullptr;
};

// Compares the stored number, the mask the bar keeps and the buttons on display. Bit 3 belongs to
// no row, so rows from index 3 on use the bit one above their index: the last row, 22, has bit 23.
// The default 0xA2635 sets bits 0, 2, 4, 5, 9, 10, 13, 17 and 19, which gives nine buttons.
TEST(StartMenuBarRows, StoredSetsGiveTheirButtons) {
    const struct {
        const char* name;
        uint32_t stored;
        uint32_t set;
        std::vector<int32_t> shown;
    } cases[] = {
        // Exit 0, Options 2, Support 4, Marketplace 5, Attributes 9, Blood Sports 10, Gear 13, Missions 17, Pack 19.
        {"none stored: the default nine", 0x80000000u, 0xA2635u, {99, 2, 91, 90, 5, 49, 4, 9, 3}},
        {"bit 3 names no command", 0x8u, 0x8u, {}},
        {"bit 6 is the separator row", 0x40u, 0x40u, {}},
        {"rows after the gap", (1u << 4) | (1u << 23) | (1u << 1), (1u << 4) | (1u << 23) | (1u << 1), {100, 91, 40}},
        {"collapsed keeps its buttons hidden", 0x2000000u | 1u, 0x2000000u | 1u, {}},
    };
    for (const auto& c : cases) {
        // Each case gets its own fixture, because the bar is built from the stored value and the
        // fixture holds just one.
        testrows::OnFreshFixture<StartMenuBarTest>([&](StartMenuBarTest& t) {
            StartMenu* bar = t.Make(c.stored);
            ASSERT_NE(bar, nullptr) << c.name;
            EXPECT_EQ(bar->entryMask, c.set) << c.name;
            EXPECT_EQ(t.Shown(), c.shown) << c.name;
            EXPECT_EQ(bar->expanded, (c.stored & 0x2000000u) == 0) << c.name;
        });
    }
}

TEST_F(StartMenuBarTest, FilterTogglesShortcutsAndOpensAndCloses) {
    StartMenu* bar = Make(0x80000000u);
    ASSERT_NE(bar, nullptr);
    RunStartMenuCommand(bar, kFilterButton, nullptr);
    ASSERT_NE(bar->filterPopup, nullptr);
    EXPECT_TRUE(Glyph::IsVisible(bar->filterPopup));
    // One check row per command (the separator has none), checked as the set says.
    ASSERT_EQ(Menu::GetItemCount(bar->filterPopup), 22);
    Glyph* gearItem = nullptr;
    // Searches by command id, since positions in this list skip the separator and do not match
    // table rows.
    for (int32_t i = 0; i < 22; ++i)
        if (Glyph::GetControlId(Menu::GetItem(bar->filterPopup, i)) == 4)
            gearItem = Menu::GetItem(bar->filterPopup, i);
    ASSERT_NE(gearItem, nullptr);
    EXPECT_TRUE(CheckBox::IsChecked(MenuItem::GetContent(gearItem)));
    const int32_t wide = Width();
    // The item found above is read again after the toggle, so the open check-list has to be
    // updated in place and not rebuilt.
    ToggleStartMenuShortcut(bar, StartMenu::FindEntry(4));
    EXPECT_EQ(Shown(), (std::vector<int32_t>{99, 2, 91, 90, 5, 49, 9, 3}));
    // Command 4 has bit 13 in the mask.
    EXPECT_EQ(bar->entryMask & (1u << 13), 0u);
    EXPECT_FALSE(CheckBox::IsChecked(MenuItem::GetContent(gearItem)));
    // Removing one shortcut narrows the bar by 24, and the second toggle must give exactly that
    // back.
    EXPECT_EQ(Width(), wide - 24);
    ToggleStartMenuShortcut(bar, StartMenu::FindEntry(4));
    EXPECT_NE(bar->entryMask & (1u << 13), 0u);
    EXPECT_EQ(Width(), wide);
    // A second click on Filter closes the check-list.
    RunStartMenuCommand(bar, kFilterButton, nullptr);
    EXPECT_FALSE(Glyph::IsVisible(bar->filterPopup));
}

TEST_F(StartMenuBarTest, CollapseHidesTheRowAndExpandRestoresIt) {
    StartMenu* bar = Make(0x80000000u);
    ASSERT_NE(bar, nullptr);
    const int32_t wide = Width();
    RunStartMenuCommand(bar, kCollapseButton, nullptr);
    // Collapsing sets bit 25 in the same mask that holds the shortcuts. The shortcut bits have to
    // survive, or Expand could not bring back the nine buttons.
    EXPECT_NE(bar->entryMask & 0x2000000u, 0u);
    EXPECT_TRUE(Shown().empty());
    EXPECT_LT(Width(), wide);
    EXPECT_TRUE(Glyph::FindChildById(bar->client, kExpandButton)->flags & GF_SHOWN);
    // Must stop the test here if it fails, because back() on an empty list is undefined.
    ASSERT_FALSE(gwtest::Sounds().empty());
    EXPECT_EQ(gwtest::Sounds().back(), "window_close");
    RunStartMenuCommand(bar, kExpandButton, nullptr);
    EXPECT_EQ(bar->entryMask & 0x2000000u, 0u);
    EXPECT_EQ(Shown().size(), 9u);
    EXPECT_EQ(Width(), wide);
}

TEST_F(StartMenuBarTest, StartPopupListsEveryRowAndButtonsRunTheirCommands) {
    StartMenu* bar = Make(0x80000000u);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->mainMenu, nullptr);
    // Unlike the Filter list, this popup has an item for the separator, so its positions match the
    // table rows and item 22 is command 40.
    ASSERT_EQ(Menu::GetItemCount(bar->mainMenu), kStartMenuEntryCount - 1);
    EXPECT_EQ(Glyph::GetControlId(Menu::GetItem(bar->mainMenu, 0)), 99);
    EXPECT_EQ(Glyph::GetControlId(Menu::GetItem(bar->mainMenu, 22)), 40);
    RunStartMenuCommand(bar, kStartButton, nullptr);
    EXPECT_EQ(PopupMenu::Current(), bar->mainMenu);
    EXPECT_TRUE(Glyph::IsVisible(bar->mainMenu));
    int32_t barX = 0, barY = 0;
    GameWindow::GetPosition(bar, &barX, &barY);
    EXPECT_EQ(bar->mainMenu->y + bar->mainMenu->height, barY) << "opens just above the bar";
    // A shortcut button's click runs its command; the popup's rows run theirs.
    Glyph* gear = Glyph::FindChildById(bar->client, 4);
    ASSERT_NE(gear, nullptr);
    // The click goes to the button glyph, so this also covers the route from the button through
    // the bar's event handler to runCommand.
    GlyphMessage m = MakeMessage(GM_CLICKED, 0, GlyphArg(gear));
    Glyph::SendMessage(gear, &m);
    RunStartMenuCommand(bar, 99, nullptr);
    // Opening the Start popup left no entry, which shows that the bar handled that command itself.
    EXPECT_EQ(Ran(), (std::vector<int32_t>{4, 99}));
}

TEST_F(StartMenuBarTest, PlacesPopupListsThePlaceActions) {
    UIMgr ui;
    SetTheUIMgr(&ui);
    ASSERT_TRUE(ui.BuildUI());
    KnownAction* place = AddKnownAction(&ui, 31, nullptr, "Harbour", "");
    KnownAction* skill = AddKnownAction(&ui, 32, nullptr, "Jump", "");
    ASSERT_NE(place, nullptr);
    ASSERT_NE(skill, nullptr);
    // This flag is what puts an action in the popup. Jump does not get it, so one item is expected
    // from two known actions.
    place->flags = kPlaceActionFlag;
    StartMenu* bar = Make(0x80000000u);
    RunStartMenuCommand(bar, kPlacesCommand, nullptr);
    ASSERT_NE(bar->actionsPopup, nullptr);
    EXPECT_EQ(PopupMenu::Current(), bar->actionsPopup);
    EXPECT_EQ(PopupMenu::CurrentKind(), kPlacesPopupKind);
    ASSERT_EQ(Menu::GetItemCount(bar->actionsPopup), 1);
    // The item's control id is the action id plus 10000, so action 31 becomes 10031.
    EXPECT_EQ(Glyph::GetControlId(Menu::GetItem(bar->actionsPopup, 0)), 10031);
    // The close step clears the popup's target value.
    Glyph::SetUserB(bar->actionsPopup, 77);
    PlacesPopupClosed(77);
    EXPECT_EQ(PopupMenu::CurrentTarget(), 0);
    // The manager is a local and dies when this body ends, before TearDown runs. The bar is
    // therefore deleted here while the manager is still registered, and the pointer is cleared so
    // that TearDown does not delete it twice.
    delete bar_;
    bar_ = nullptr;
    SetTheUIMgr(nullptr);
}

}  // namespace
