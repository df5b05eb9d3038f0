// Menu and MenuItem: layout through the grid, opening on the screen, the pointer's highlight and nested menus,
// choosing and closing, the item links. MenuButton: hover, press and where its menu opens. MLEdit: the popup
// menu's commands.
#include <cstring>
#include <string>
#include <vector>

#include "gui/clipboard.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/menu_button.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "platform/window/clipboard.h"

namespace {

constexpr intptr_t kLeft = 1, kRight = 0;

class MenuTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        MakeDesktop();
        // The owner sees what climbs out of the menus.
        owner_ = Make(desktop_, 0, 0, 800, 600);
        Frame();
    }
    // A menu under the owner (or a parent) with items of the given sizes; spacing 0 unless asked, so that the
    // rows are exactly the items.
    Glyph* MakeMenu(const std::vector<std::pair<int, int>>& sizes, Glyph* parent = nullptr, int32_t spacing = 0) {
        Glyph* menu = Glyph::Create(MenuClassId, nullptr);
        EXPECT_NE(Menu::Data(menu), nullptr);
        if (parent)
            MenuItem::SetSubmenu(parent, menu);
        else
            Glyph::AppendChild(menu, owner_);
        Menu::SetSpacing(menu, spacing);
        for (const auto& [w, h] : sizes)
            Menu::InsertItem(MakeItem(w, h), menu, Menu::GetItemCount(menu));
        return menu;
    }
    static Glyph* MakeItem(int w, int h, int32_t id = -1) {
        Glyph* item = Glyph::Create(MenuItemClassId, nullptr);
        Glyph* content = Glyph::Create(GlyphClassId, nullptr);
        Glyph::Resize(content, w, h);
        MenuItem::SetContent(content, item);
        Glyph::SetControlId(item, id);
        return item;
    }
    void Move(int x, int y) {
        Post(GM_POINTER_MOVE, x, y);
        Frame();
    }
    void Release(int x, int y, intptr_t button = kLeft) {
        Post(GM_BUTTON_UP, x, y, 0, button);
        Frame();
    }
    void Key(int vk) {
        Post(GM_KEY_DOWN, vk);
        Frame();
    }
    static bool Shown(const Glyph* g) { return !(g->flags & GF_HIDDEN); }
    std::vector<guitest::Sent> ToOwner(int code) const { return guitest::SentOf(owner_, code); }
    Glyph* Focus() const { return Desktop::GetFocus(desktop_); }
    Glyph* Capture() const { return Desktop::GetCapture(desktop_); }

    Glyph* owner_ = nullptr;
};

TEST_F(MenuTest, LayoutStacksTheItemsAndSizesTheMenu) {
    Glyph* menu = MakeMenu({{60, 20}, {100, 15}, {80, 30}});
    EXPECT_EQ(Menu::GetItemCount(menu), 3);
    // As wide as the widest item, as high as all of them.
    EXPECT_EQ(menu->width, 100);
    EXPECT_EQ(menu->height, 65);
    // A filtered-out item takes no height; laying out again brings it back.
    Glyph::SetFiltered(Menu::GetItem(menu, 1), 1);
    Menu::Layout(menu);
    EXPECT_EQ(menu->height, 50);
    Glyph::SetFiltered(Menu::GetItem(menu, 1), 0);
    Menu::Relayout(menu, 0);
    EXPECT_EQ(menu->height, 65);
    // The rows follow the items: row 2 starts below 20 + 15.
    EXPECT_EQ(Menu::GetItem(menu, 2)->absY - menu->absY, 35);

    // A new menu spaces its cells by 2 (the grid's padding) around each item, which its cell holds whole (the cell
    // clips what it holds); the default skin's "menu" frame adds its borders.
    AddFrame("menu", 4, 4);
    Glyph* framed = Glyph::Create(MenuClassId, nullptr);
    Glyph::AppendChild(framed, owner_);
    EXPECT_EQ(Menu::GetSpacing(framed), 2);
    Glyph::SetSkin(framed, skin_);
    Glyph* item = MakeItem(50, 10);
    Menu::InsertItem(item, framed, 0);
    EXPECT_EQ(framed->width, 50 + 2 * 2 + 8);
    EXPECT_EQ(framed->height, 10 + 2 * 2 + 8);
    ASSERT_NE(item->parent, nullptr);
    EXPECT_EQ(std::make_pair(item->parent->width, item->parent->height), std::make_pair(50, 10));
    EXPECT_FALSE(Glyph::TestFlag(framed, GF_SHOWN)) << "a new menu is hidden";
}

TEST_F(MenuTest, InsertAndRemoveKeepTheOrderAndTheLinks) {
    Glyph* menu = MakeMenu({{10, 10}, {20, 10}});
    Glyph* first = MakeItem(30, 10);
    Menu::InsertItem(first, menu, 0);
    Glyph* last = MakeItem(40, 10);
    Menu::InsertItem(last, menu, 3);  // count: appends
    Glyph* stray = MakeItem(50, 10);
    Menu::InsertItem(stray, menu, 5);  // count + 1: ignored
    EXPECT_EQ(Menu::GetItemCount(menu), 4);
    EXPECT_EQ(Menu::GetItem(menu, 0), first);
    EXPECT_EQ(Menu::GetItem(menu, 3), last);
    EXPECT_EQ(Menu::GetItem(menu, 4), nullptr);
    EXPECT_EQ(MenuItem::GetMenu(first), menu);
    EXPECT_EQ(MenuItem::GetMenu(stray), nullptr);
    Glyph::Free(stray);

    {
        GlyphWatch watch(first);
        Menu::RemoveItem(menu, 0);
        EXPECT_FALSE(watch) << "a removed item is freed";
    }
    EXPECT_EQ(Menu::GetItemCount(menu), 3);
    EXPECT_EQ(menu->width, 40);
    // An item freed by someone else leaves the list: the menu never names a freed glyph.
    Glyph::Free(Menu::GetItem(menu, 1));
    EXPECT_EQ(Menu::GetItemCount(menu), 2);
    EXPECT_EQ(Menu::GetItem(menu, 1), last);
    Menu::Layout(menu);
    EXPECT_EQ(menu->height, 20);

    // The item forgets a content or nested menu that is freed or detached behind its back.
    Glyph* item = Menu::GetItem(menu, 0);
    Glyph::Free(MenuItem::GetContent(item));
    EXPECT_EQ(MenuItem::GetContent(item), nullptr);
    Glyph* sub = MakeMenu({{10, 10}}, item);
    EXPECT_EQ(MenuItem::GetSubmenu(item), sub);
    EXPECT_FALSE(Glyph::TestFlag(sub, GF_SHOWN));
    EXPECT_EQ(MenuItem::DetachSubmenu(item), sub);
    EXPECT_EQ(sub->parent, nullptr);
    MenuItem::SetSubmenu(item, sub);
    Glyph::Free(sub);
    EXPECT_EQ(MenuItem::GetSubmenu(item), nullptr);
    // Only a Menu becomes a nested menu or an item's menu.
    Glyph* plain = Glyph::Create(GlyphClassId, nullptr);
    MenuItem::SetSubmenu(item, plain);
    MenuItem::SetMenu(item, plain);
    EXPECT_EQ(MenuItem::GetSubmenu(item), nullptr);
    EXPECT_EQ(MenuItem::GetMenu(item), menu);
    Glyph::Free(plain);
}

TEST_F(MenuTest, ACopyHasItsOwnItemsContentsAndNestedMenus) {
    Glyph* menu = MakeMenu({{60, 20}, {100, 15}});
    Glyph* sub = MakeMenu({{30, 10}}, Menu::GetItem(menu, 1));
    Menu::SetEscapeCloses(menu);
    Glyph* copy = Glyph::Create(-1, menu);
    ASSERT_NE(Menu::Data(copy), nullptr);
    ASSERT_EQ(Menu::GetItemCount(copy), 2);
    EXPECT_EQ(Menu::GetEscapeCloses(copy), 1);
    for (int32_t i = 0; i < 2; ++i) {
        Glyph* item = Menu::GetItem(copy, i);
        EXPECT_NE(item, Menu::GetItem(menu, i)) << i;
        EXPECT_TRUE(Glyph::IsDescendantOf(item, copy)) << i;
        EXPECT_EQ(MenuItem::GetMenu(item), copy) << i;
        EXPECT_EQ(Glyph::GetParent(MenuItem::GetContent(item)), item) << i;
        EXPECT_EQ(MenuItem::GetContent(item)->width, Menu::GetItem(menu, i)->width) << i;
    }
    Glyph* subCopy = MenuItem::GetSubmenu(Menu::GetItem(copy, 1));
    ASSERT_NE(Menu::Data(subCopy), nullptr);
    EXPECT_NE(subCopy, sub);
    EXPECT_EQ(Menu::GetItemCount(subCopy), 1);
    EXPECT_EQ(MenuItem::GetSubmenu(Menu::GetItem(copy, 0)), nullptr);
    // The copy lays itself out like the original.
    Menu::LayoutTree(copy);
    EXPECT_EQ(std::make_pair(copy->width, copy->height), std::make_pair(menu->width, menu->height));
    Glyph::Free(copy);
    EXPECT_EQ(Menu::GetItemCount(menu), 2);
}

TEST_F(MenuTest, OpeningKeepsTheMenuOnTheScreenAtTheRightAndBottomOnly) {
    Glyph* menu = MakeMenu({{100, 30}, {100, 30}});
    const struct {
        int x, y, ex, ey;
    } cases[] = {
        {100, 100, 100, 100}, {750, 100, 700, 100},  // crosses the right edge: ends at it
        {100, 590, 100, 540},                        // crosses the bottom edge
        {790, 590, 700, 540}, {-20, -10, -20, -10},  // left and top edges are not clamped
    };
    for (const auto& c : cases) {
        Menu::OpenAt(menu, c.x, c.y);
        EXPECT_EQ(menu->absX, c.ex) << c.x << "," << c.y;
        EXPECT_EQ(menu->absY, c.ey) << c.x << "," << c.y;
        EXPECT_TRUE(Shown(menu));
        EXPECT_TRUE(Glyph::TestFlag(menu, GF_UNCLIPPED));
        EXPECT_EQ(Focus(), menu);
        EXPECT_EQ(Capture(), menu);
        Desktop::SetFocus(desktop_, nullptr);
    }
}

TEST_F(MenuTest, PointerHighlightsAndALeftReleaseChooses) {
    Glyph* menu = MakeMenu({{100, 20}, {100, 20}, {100, 20}});
    Menu::OpenAt(menu, 200, 100);
    Frame();
    Move(250, 145);  // row 2
    EXPECT_EQ(Menu::GetHoverIndex(menu), 2);
    EXPECT_TRUE(GridView::IsCellSelected(Menu::Data(menu)->grid, 2, 0));
    Move(250, 105);
    EXPECT_EQ(Menu::GetHoverIndex(menu), 0);
    EXPECT_FALSE(GridView::IsCellSelected(Menu::Data(menu)->grid, 2, 0));

    // A press while the menu holds the focus does nothing; a right release chooses nothing.
    Move(250, 125);
    Post(GM_BUTTON_DOWN, 250, 125, 0, kLeft);
    Frame();
    Release(250, 125, kRight);
    EXPECT_TRUE(ToOwner(GM_MENU_CHOSEN).empty());
    EXPECT_TRUE(Shown(menu));

    // A choice the owner refuses leaves the menu open.
    guitest::Scripts()[{owner_, GM_MENU_CHOSEN}] = [](Glyph*, GlyphMessage*) { return 0; };
    Release(250, 125);
    ASSERT_EQ(ToOwner(GM_MENU_CHOSEN).size(), 1u);
    EXPECT_TRUE(Shown(menu));

    guitest::Scripts().clear();
    guitest::Sends().clear();
    Release(250, 125);
    const auto chosen = ToOwner(GM_MENU_CHOSEN);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].args[0], GlyphArg(menu));
    EXPECT_EQ(chosen[0].args[1], 1);
    EXPECT_FALSE(Shown(menu));
    EXPECT_TRUE(ToOwner(GM_MENU_CLOSED).empty());
    EXPECT_EQ(Focus(), nullptr);
    EXPECT_EQ(Capture(), nullptr);
}

TEST_F(MenuTest, AnOwnerMayFreeTheMenuTreeInItsChoiceHandler) {
    Glyph* menu = MakeMenu({{100, 20}, {100, 20}});
    Glyph* sub = MakeMenu({{80, 20}}, Menu::GetItem(menu, 0));
    Menu::OpenAt(menu, 100, 100);
    Frame();
    Move(150, 110);
    Move(230, 110);
    Move(231, 110);
    ASSERT_EQ(Focus(), sub);
    guitest::Scripts()[{owner_, GM_MENU_CHOSEN}] = [menu](Glyph*, GlyphMessage*) {
        Glyph::Free(menu);
        return 1;
    };
    GlyphWatch watch(menu);
    Release(231, 110);
    EXPECT_FALSE(watch);
    EXPECT_EQ(Focus(), nullptr);
    EXPECT_EQ(Capture(), nullptr);
    Move(150, 110);  // nothing left that names the freed menus
}

TEST_F(MenuTest, NestedMenuOpensBesideItsItemAndLeftAtTheEdge) {
    const struct {
        const char* name;
        int menuX;
        int subX;
    } cases[] = {
        {"room at the right", 100, 100 + 100},
        {"no room at the right", 650, 650 - 80},
    };
    for (const auto& c : cases) {
        Glyph* menu = MakeMenu({{100, 20}, {100, 20}});
        Glyph* sub = MakeMenu({{80, 20}, {80, 20}}, Menu::GetItem(menu, 0));
        Menu::OpenAt(menu, c.menuX, 100);
        Frame();
        Move(c.menuX + 50, 110);
        EXPECT_TRUE(Shown(sub)) << c.name;
        EXPECT_EQ(sub->absX, c.subX) << c.name;
        EXPECT_EQ(sub->absY, 100) << c.name;
        EXPECT_TRUE(Shown(menu)) << c.name;
        EXPECT_EQ(Focus(), sub) << c.name;
        EXPECT_EQ(Capture(), sub) << c.name;
        Desktop::SetFocus(desktop_, nullptr);
        Glyph::Free(menu);
    }
}

TEST_F(MenuTest, BackToAPlainParentItemClosesTheNestedMenuOnly) {
    Glyph* menu = MakeMenu({{100, 20}, {100, 20}});
    Glyph* sub = MakeMenu({{80, 20}, {80, 20}}, Menu::GetItem(menu, 0));
    Menu::OpenAt(menu, 100, 100);
    Frame();
    Move(150, 110);  // the item with the nested menu
    ASSERT_TRUE(Shown(sub));
    Move(230, 125);  // inside the nested menu, its row 1
    EXPECT_EQ(Menu::GetHoverIndex(sub), 1);
    Move(150, 130);  // over the parent's plain item: the capture goes back to the parent
    EXPECT_EQ(Capture(), menu);
    Move(151, 130);
    EXPECT_FALSE(Shown(sub));
    EXPECT_TRUE(Shown(menu));
    EXPECT_EQ(Focus(), menu);
    EXPECT_EQ(Menu::GetHoverIndex(menu), 1);
    EXPECT_TRUE(ToOwner(GM_MENU_CLOSED).empty());

    // A choice in the nested menu climbs to the owner and closes the whole chain.
    Move(150, 110);
    Move(230, 125);
    Move(231, 125);
    Release(231, 125);
    const auto chosen = ToOwner(GM_MENU_CHOSEN);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].args[0], GlyphArg(sub));
    EXPECT_EQ(chosen[0].args[1], 1);
    EXPECT_FALSE(Shown(sub));
    EXPECT_FALSE(Glyph::TestFlag(menu, GF_SHOWN));
}

TEST_F(MenuTest, EscapeClosesOnlyWhenAsked) {
    Glyph* menu = MakeMenu({{100, 20}});
    Menu::OpenAt(menu, 100, 100);
    Frame();
    Move(500, 500);  // not over an item
    Key(27);
    EXPECT_TRUE(Shown(menu));
    EXPECT_EQ(Menu::GetEscapeCloses(menu), 0);
    Menu::SetEscapeCloses(menu);
    Key(27);
    EXPECT_FALSE(Shown(menu));
    // Closed without a choice: the menu tells its owner.
    const auto closed = ToOwner(GM_MENU_CLOSED);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].args[0], GlyphArg(menu));
    EXPECT_EQ(closed[0].args[1], -1);
}

// ---- MenuButton -------------------------------------------------------------------------------------------------

TEST_F(MenuTest, MenuButtonOpensItsMenuBelowOrAboveItself) {
    const struct {
        const char* name;
        int y;
        int menuY;
    } cases[] = {
        {"below", 100, 100 + 24},
        {"above at the bottom edge", 560, 560 - 40},
    };
    for (const auto& c : cases) {
        Glyph* button = New(MenuButtonClassId, owner_, 300, c.y, 80, 24);
        EXPECT_TRUE(Glyph::TestFlag(button, GF_HOVER_TRACKED));
        Glyph* menu = Glyph::Create(MenuClassId, nullptr);
        Menu::SetSpacing(menu, 0);
        Menu::InsertItem(MakeItem(120, 20), menu, 0);
        Menu::InsertItem(MakeItem(120, 20), menu, 1);
        MenuButton::SetMenu(button, menu);
        EXPECT_EQ(MenuButton::GetMenu(button), menu);
        Frame();
        Move(310, c.y + 5);
        EXPECT_EQ(Button::GetState(button), BS_HOVERED) << c.name;
        Post(GM_BUTTON_DOWN, 310, c.y + 5, 0, kLeft);
        Frame();
        EXPECT_EQ(Button::GetState(button), BS_PRESSED) << c.name;
        EXPECT_TRUE(Shown(menu)) << c.name;
        EXPECT_EQ(menu->absX, 300) << c.name;
        EXPECT_EQ(menu->absY, c.menuY) << c.name;
        EXPECT_EQ(Focus(), menu) << c.name;
        // A choice closes the menu, and the button comes up.
        Move(310, c.menuY + 25);
        Release(310, c.menuY + 25);
        EXPECT_FALSE(Shown(menu)) << c.name;
        EXPECT_EQ(Button::GetState(button), BS_NORMAL) << c.name;
        ASSERT_EQ(ToOwner(GM_MENU_CHOSEN).size(), 1u) << c.name;
        guitest::Sends().clear();
        // The button forgets a menu that is freed behind its back; ReplaceMenu hands the old one back.
        Glyph* other = Glyph::Create(MenuClassId, nullptr);
        EXPECT_EQ(MenuButton::ReplaceMenu(button, other), menu);
        EXPECT_EQ(menu->parent, nullptr);
        Glyph::Free(menu);
        Glyph::Free(other);
        EXPECT_EQ(MenuButton::GetMenu(button), nullptr);
        Glyph::Free(button);
    }
}

// ---- MLEdit popup commands --------------------------------------------------------------------------------------

class PopupTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        control_ = New(MLEditClassId, owner_, 50, 50, 200, 100);
        edit_ = MLEdit::GetEdit(control_);
    }
    // A fresh popup menu (items with the control ids 0, 1, 2, 3 and 7) and "hello" all selected.
    void Arm() {
        popup_ = Glyph::Create(MenuClassId, nullptr);
        Menu::SetSpacing(popup_, 0);
        for (int32_t id : {0, 1, 2, 3, 7})
            Menu::InsertItem(MakeItem(100, 20, id), popup_, Menu::GetItemCount(popup_));
        // The owner of the control decides who fills the popup menu; here the test does.
        Glyph::AppendChild(popup_, control_);
        MLEdit::Data(control_)->popupMenu = popup_;
        MLEdit::SetText(control_, "hello");
        Edit::SelectRange(edit_, 0, 0, 0, 5);
        wnd::ResetClipboard();
    }
    // Opens the popup and chooses row `row` with the pointer.
    void Choose(int32_t row) {
        Menu::OpenAt(popup_, 400, 100);
        Frame();
        Move(450, 105 + 20 * row);
        Move(451, 105 + 20 * row);
        Release(451, 105 + 20 * row);
    }
    std::string Text() {
        char buffer[64] = {};
        MLEdit::GetText(control_, buffer, sizeof buffer);
        return buffer;
    }
    static void PutText(const char* text) {
        Clipboard::Open();
        Clipboard::Empty();
        wnd::SetClipboardData(wnd::CF_TEXT, text, strlen(text) + 1);
        Clipboard::Close();
    }
    Glyph* control_ = nullptr;
    Glyph* edit_ = nullptr;
    Glyph* popup_ = nullptr;
};

TEST_F(PopupTest, CommandsActOnTheEditAndFreeTheMenuAfterItsHandler) {
    const struct {
        const char* name;
        int32_t row;
        const char* clipboardBefore;
        const char* text;
        bool clipboardFilled;
    } cases[] = {
        {"cut", 0, nullptr, "", true},
        {"copy", 1, nullptr, "hello", true},
        {"paste", 2, "XY", "XY", true},
        {"unlock", 3, nullptr, "hello", false},
    };
    for (const auto& c : cases) {
        Arm();
        if (c.clipboardBefore)
            PutText(c.clipboardBefore);
        GlyphWatch watch(popup_);
        Choose(c.row);
        // The release's handler returned before the menu went: it is freed by the drained message 7.
        EXPECT_FALSE(watch) << c.name;
        EXPECT_EQ(MLEdit::GetPopupMenu(control_), nullptr) << c.name;
        EXPECT_EQ(Text(), c.text) << c.name;
        EXPECT_EQ(wnd::IsClipboardFormatAvailable(wnd::CF_TEXT), c.clipboardFilled) << c.name;
        EXPECT_EQ(Focus(), edit_) << c.name;
    }
}

TEST_F(PopupTest, TheMenuOutlivesItsCommandUntilTheQueueDrains) {
    Arm();
    Menu::OpenAt(popup_, 400, 100);
    GlyphWatch watch(popup_);
    // What the menu's release handler sends to itself: the answer comes back while the menu must still exist.
    GlyphMessage chosen = MakeMessage(GM_MENU_CHOSEN, 0, GlyphArg(popup_), 1);
    EXPECT_NE(Glyph::SendMessage(popup_, &chosen), 0);
    ASSERT_TRUE(watch);
    EXPECT_FALSE(Glyph::TestFlag(popup_, GF_SHOWN));
    EXPECT_EQ(MLEdit::GetPopupMenu(control_), nullptr);
    Frame();
    EXPECT_FALSE(watch);
}

TEST_F(PopupTest, AnOtherCommandHidesTheMenuAndGoesOnUp) {
    Arm();
    GlyphWatch watch(popup_);
    Choose(4);
    ASSERT_TRUE(watch);
    EXPECT_FALSE(Shown(popup_));
    EXPECT_EQ(MLEdit::GetPopupMenu(control_), popup_);
    EXPECT_EQ(Text(), "hello");
    const auto chosen = ToOwner(GM_MENU_CHOSEN);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].args[1], 4);
    // Freed behind the control's back, the popup is no longer named.
    Glyph::Free(popup_);
    EXPECT_EQ(MLEdit::GetPopupMenu(control_), nullptr);
}

}  // namespace
