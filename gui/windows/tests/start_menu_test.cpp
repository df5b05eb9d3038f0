// StartMenu: the entry table and its lookup, construction, the event slot and the popups freed with the window.
#include <cstring>
#include <set>

#include "gui/windows/popup_menu.h"
#include "gui/windows/start_menu.h"
#include "gui/windows/tests/windows_fixture.h"

namespace {

// Checks the start menu's static entry table and then the window object built around it. The table
// tests need no desktop and read the rows through FindEntry or by index; the window tests use the
// shared fixture to follow the object from construction through its event slot to its destruction,
// including the global popup pointers it must clear.
TEST(StartMenuEntries, FindEntryGivesTheFirstRowOfACommand) {
    // The separators and the closing row carry command 0, so looking up 0 gives the first such
    // row, 5. A command that is not in the table, such as 12, gives -1.
    const struct { int32_t command, row; } cases[] = {{99, 0}, {40, 22}, {0, 5}, {12, -1}, {100, 1}, {49, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(StartMenu::FindEntry(c.command), c.row) << c.command;
}

TEST(StartMenuEntries, TableKeepsItsInvariants) {
    std::set<int32_t> commands;
    // Stops before the last row, which is the empty end marker checked below.
    for (int32_t row = 0; row < kStartMenuEntryCount - 1; ++row) {
        const StartMenuEntry& e = StartMenuEntries[row];
        EXPECT_NE(e.label[0], '\0') << row;
        if (std::strcmp(e.label, "separator") == 0) {
            EXPECT_EQ(e.commandId, 0);
            EXPECT_EQ(e.keyAction, 0);
            EXPECT_EQ(e.iconNumber, 0);
        } else {
            // insert reports false for a command already seen. FindEntry returns the first match,
            // so a second row with the same command could never be found by it.
            EXPECT_TRUE(commands.insert(e.commandId).second) << "duplicate command in row " << row;
        }
    }
    const StartMenuEntry& end = StartMenuEntries[kStartMenuEntryCount - 1];
    EXPECT_EQ(end.label[0], '\0');
    EXPECT_EQ(end.commandId, 0);
    // The default bar rows of the build exist.
    for (int32_t command : {49, 5, 9, 3, 4, 90, 91, 2, 99})
        EXPECT_GE(StartMenu::FindEntry(command), 0) << command;
}

class StartMenuTest : public gwtest::WindowTest {};

TEST_F(StartMenuTest, ConstructionClearsTheFields) {
    // Never built, so it has no glyph, and its destructor at the end of the test has to cope with
    // that.
    StartMenu menu;
    EXPECT_EQ(menu.entryMask, 0u);
    EXPECT_TRUE(menu.expanded);
    EXPECT_EQ(menu.mainMenu, nullptr);
    EXPECT_EQ(menu.actionsPopup, nullptr);
    EXPECT_EQ(menu.filterPopup, nullptr);
    EXPECT_EQ(menu.glyph, nullptr);
    EXPECT_EQ(menu.frameAlpha, 255);
    EXPECT_EQ(menu.contentAlpha, 255);
}

TEST_F(StartMenuTest, DestructionFreesItsPopupsAndForgetsTheCurrentOne) {
    auto* menu = new StartMenu;
    GameWindow::BuildFrameSimple(menu, desktop_, 1, 0, 0, 572, 100, 28, "Start Menu");
    // Both popups are created without a parent, so no other glyph frees them and the window has
    // to.
    menu->mainMenu = Glyph::Create(PictureClassId, nullptr);
    menu->filterPopup = Glyph::Create(PictureClassId, nullptr);
    // One popup is made current and the other the owner, so both global pointers would dangle if
    // the destructor freed the glyphs without clearing them.
    PopupMenu::SetCurrent(menu->mainMenu);
    PopupMenu::SetOwner(menu->filterPopup);
    delete menu;  // the leak checker sees a popup left behind
    EXPECT_EQ(PopupMenu::Current(), nullptr);
    EXPECT_EQ(PopupMenu::Owner(), nullptr);
    EXPECT_EQ(GameWindow::WindowList(), nullptr);
}

TEST_F(StartMenuTest, EventSlotGoesToTheUIManagerWhenRegistered) {
    auto* menu = new StartMenu;
    GameWindow::BuildFrameSimple(menu, desktop_, 1, 0, 0, 572, 100, 28, "Start Menu");
    static std::vector<int32_t> seen;
    // The static vector outlives the test, so it is emptied before use.
    seen.clear();
    // The hook's return value becomes the result of SendMessage, and args[1] holds the 1234 put
    // into the message.
    Services().startMenuOnEvent = [](StartMenu*, Glyph*, int32_t message, intptr_t* args) {
        seen.push_back(message);
        seen.push_back(int32_t(args[1]));
        return 1;
    };
    GlyphMessage m = MakeMessage(GM_CLICKED, 0, 1234);
    EXPECT_EQ(Glyph::SendMessage(menu->client, &m), 1);
    EXPECT_EQ(seen, (std::vector<int32_t>{GM_CLICKED, 1234}));
}

}  // namespace
