// The shared popup menu: item order, which kinds survive the next popup, the current popup's kind, target and owner
// (forgotten when freed), placement on the screen, the point test over nested menus, and the item dressing.
#include <string>
#include <vector>

#include "gui/widgets/check_box.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/tests/windows_fixture.h"
#include "render/matlib.h"

namespace {

using RGBA = std::vector<int32_t>;

// Gives each test a palette with known colours for the entries that the item checks read back, and
// closes the shared popup afterwards. The current popup is global state, so one left open would be
// seen by the next test.
class PopupTest : public gwtest::WindowTest {
protected:
    // The base set-up runs first, because the colours go into the skin it provides. The palette is
    // looked up after the colours are added and then handed out through the service.
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        AddPaletteColor("default", 32, 10, 10, 10, 255);
        AddPaletteColor("default", 76, 160, 80, 40, 200);
        AddPaletteColor("default", 94, 1, 2, 3, 255);
        AddPaletteColor("default", 95, 4, 5, 6, 255);
        AddPaletteColor("default", 96, 7, 8, 9, 255);
        palette_ = static_cast<V3DPALETTE*>(V3D_MatLib_FindIn(skin_, V3D_ML_PALETTES, "default"));
        Services().defaultPalette = [] { return palette_; };
    }
    // Closes the popup while the fixture's desktop and services still exist; the base tear-down
    // has to come last.
    void TearDown() override {
        ClosePopupMenu(false);
        gwtest::WindowTest::TearDown();
    }
    // Creates a string without a parent. It belongs to the caller until AddPopupMenuItem takes it,
    // and must be freed by hand if that call refuses it.
    static Glyph* Text(const char* text) {
        Glyph* s = Glyph::Create(StringClassId, nullptr);
        String::SetText(s, text);
        return s;
    }
    // Reads the labels from the first item to the last. Each item's content has to be a string
    // glyph, so this does not suit menus with check boxes or separators.
    static std::vector<std::string> Texts(Glyph* menu) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
            out.push_back(String::GetText(MenuItem::GetContent(Menu::GetItem(menu, i))));
        return out;
    }
    // Samples the first character only, so the string must not be empty.
    static RGBA TextColour(Glyph* s) {
        int32_t r, g, b, a;
        String::GetCharColor(s, 0, &r, &g, &b, &a);
        return {r, g, b, a};
    }
    // Static because the palette service is a lambda without captures.
    static inline V3DPALETTE* palette_ = nullptr;
};

TEST_F(PopupTest, ItemsOfTheCurrentPopupShowInReverseOrder) {
    Glyph* popup = OpenPopupMenu(5, 0);
    ASSERT_NE(popup, nullptr);
    // A null menu stands for the current popup, where each new item goes in front: A, then B A,
    // then C B A.
    for (const char* t : {"A", "B", "C"})
        ASSERT_NE(AddPopupMenuItem(Text(t), 1, 0, nullptr), nullptr);
    EXPECT_EQ(Texts(popup), (std::vector<std::string>{"C", "B", "A"}));
    // Into a given menu they go last.
    Glyph* kept = CreatePopupMenu(20, 0);
    for (const char* t : {"A", "B"})
        AddPopupMenuItem(Text(t), 2, 0, kept);
    EXPECT_EQ(Texts(kept), (std::vector<std::string>{"A", "B"}));
    // The second argument of AddPopupMenuItem ends up as the item's control id, which is how a
    // choice is recognised.
    EXPECT_EQ(Menu::GetItem(kept, 1)->controlId, 2);
    Glyph::Free(kept);
    // Without a menu nothing is added.
    ClosePopupMenu(false);
    Glyph* orphan = Text("X");
    EXPECT_EQ(AddPopupMenuItem(orphan, 1, 0, nullptr), nullptr);
    // The refused string was not taken over, so the test still owns it.
    Glyph::Free(orphan);
}

TEST_F(PopupTest, OpeningAPopupFreesTheCurrentOneUnlessItsWindowKeepsIt) {
    // Kinds 0, 20, 21, 22 and 26 outlive the next popup; the others are freed by it. 25 lies next
    // to 26 and so guards against a test for a range.
    const struct {
        int32_t kind;
        bool kept;
    } cases[] = {{0, true}, {20, true}, {21, true}, {22, true}, {26, true}, {5, false}, {1, false}, {25, false}};
    for (const auto& c : cases) {
        Glyph* first = OpenPopupMenu(c.kind, 0);
        Glyph* owner = New(PictureClassId, desktop_, 0, 0, 10, 10);
        ShowPopupMenu(10, 10, owner);
        // Turns false once the glyph is freed, so the check below never touches a dead pointer.
        GlyphWatch watch(first);
        Glyph* second = OpenPopupMenu(5, 0);
        EXPECT_EQ(bool(watch), c.kept) << c.kind;
        EXPECT_EQ(PopupMenu::Current(), second);
        EXPECT_EQ(PopupMenu::CurrentKind(), 5);
        // The owner follows the popup: it is forgotten when the old popup is freed, and stays set
        // when the old one is kept.
        EXPECT_EQ(PopupMenu::Owner() == owner, c.kept) << c.kind;
        // A kept popup is no longer the current one, so ClosePopupMenu frees the second and this
        // one has to be freed here.
        if (watch)
            Glyph::Free(first);
        ClosePopupMenu(false);
    }
}

TEST_F(PopupTest, KindTargetAndOwnerAreForgottenWhenFreed) {
    // With no popup open the kind reads -1, not 0, because 0 is a real kind.
    EXPECT_EQ(PopupMenu::CurrentKind(), -1);
    EXPECT_EQ(PopupMenu::CurrentTarget(), 0);
    Glyph* popup = OpenPopupMenu(7, 1234);
    Glyph* owner = New(PictureClassId, desktop_, 0, 0, 10, 10);
    AddPopupMenuItem(Text("Only"), 3, 0, nullptr);
    ShowPopupMenu(100, 100, owner);
    EXPECT_EQ(PopupMenu::CurrentKind(), 7);
    EXPECT_EQ(PopupMenu::CurrentTarget(), 1234);
    EXPECT_EQ(PopupMenu::Owner(), owner);
    // Freeing the owner clears that pointer alone; the popup stays current until it is freed
    // itself.
    Glyph::Free(owner);
    EXPECT_EQ(PopupMenu::Owner(), nullptr);
    EXPECT_EQ(PopupMenu::Current(), popup);
    Glyph::Free(popup);
    EXPECT_EQ(PopupMenu::Current(), nullptr);
    EXPECT_EQ(PopupMenu::CurrentKind(), -1);
    ClosePopupMenu(false);  // nothing left to free
}

TEST_F(PopupTest, ShownPopupStaysOnTheScreen) {
    Glyph* popup = OpenPopupMenu(5, 0);
    AddPopupMenuItem(Text("Entry with some width"), 1, 0, nullptr);
    // The first row places the popup 10 short of the right edge, so it tests something only if the
    // popup is wider than that.
    ASSERT_GT(popup->width, 10);
    const struct {
        int32_t x, y, wantX, wantY;
    } cases[] = {{800 - 10, 20, 800 - popup->width, 20},
                 {30, 600 - 1, 30, 600 - popup->height},
                 {-40, -5, 0, 0},
                 {100, 100, 100, 100}};
    // A popup that would cross an edge is pushed back until it fits: one 120 wide asked for at x
    // 790 would go to 680. Each axis is corrected on its own.
    for (const auto& c : cases) {
        ShowPopupMenu(c.x, c.y, nullptr);
        EXPECT_TRUE(popup->flags & GF_SHOWN);
        EXPECT_EQ(popup->absX, c.wantX) << c.x;
        EXPECT_EQ(popup->absY, c.wantY) << c.y;
    }
    // On the interface root when there is one, as its last child.
    static Glyph* s_root;
    s_root = New(PictureClassId, desktop_, 0, 0, 800, 600);
    // A sibling already under the root, so that being the last child is more than being the only
    // one.
    New(PictureClassId, s_root, 0, 0, 5, 5);
    Services().interfaceRoot = [] { return s_root; };
    ShowPopupMenu(10, 10, nullptr);
    EXPECT_EQ(popup->parent, s_root);
    EXPECT_EQ(Glyph::GetChild(s_root, Glyph::GetChildCount(s_root) - 1), popup);
    // Kept hides, the next close frees it.
    ClosePopupMenu(true);
    EXPECT_EQ(PopupMenu::Current(), popup);
    EXPECT_FALSE(popup->flags & GF_SHOWN);
    GlyphWatch watch(popup);
    ClosePopupMenu(false);
    EXPECT_FALSE(watch);
}

TEST_F(PopupTest, PointInMenuTreeReachesNestedMenus) {
    Glyph* popup = OpenPopupMenu(5, 0);
    Glyph* item = AddPopupMenuItem(Text("More"), 1, 0, nullptr);
    Glyph* nested = CreatePopupMenu(5, 0);
    AddPopupMenuItem(Text("Deeper"), 2, 0, nested);
    // The link through the item is what makes the nested menu part of the tree; the point test
    // finds it from there.
    MenuItem::SetSubmenu(item, nested);
    ShowPopupMenu(100, 100, nullptr);
    // Opened well away from the parent at 100, 100, so a point in one menu is not also in the
    // other.
    Menu::OpenAt(nested, 400, 300);
    EXPECT_TRUE(IsPointInMenuTree(popup, popup->absX + 1, popup->absY + 1));
    EXPECT_TRUE(IsPointInMenuTree(popup, nested->absX + 1, nested->absY + 1));
    // The search goes down from the given menu and not up to its parent.
    EXPECT_FALSE(IsPointInMenuTree(nested, popup->absX + 1, popup->absY + 1));
    EXPECT_FALSE(IsPointInMenuTree(popup, 700, 20));
    EXPECT_FALSE(IsPointInMenuTree(nullptr, 100, 100));
}

TEST_F(PopupTest, ItemsAreDressedByClassAndFlags) {
    AddBitmap("checkboxcheck", 12, 12);
    Glyph* popup = OpenPopupMenu(5, 0);
    EXPECT_EQ(Picture::GetPicture(Window::GetClient(popup)), nullptr);
    Glyph* plain = Text("Plain");
    Glyph* bold = Text("Bold");
    Glyph* off = Text("Off");
    AddPopupMenuItem(plain, 1, 0, nullptr);
    AddPopupMenuItem(bold, 2, POPUP_ITEM_CHECKED, nullptr);
    AddPopupMenuItem(off, 3, POPUP_ITEM_DISABLED, nullptr);
    // Plain items take palette entry 94 and disabled ones entry 95, as set up by the fixture.
    EXPECT_EQ(TextColour(plain), (RGBA{1, 2, 3, 255}));
    EXPECT_EQ(TextColour(off), (RGBA{4, 5, 6, 255}));
    // The checked flag depends on the content: a string gets style bit 2, while the check box
    // below gets its tick.
    EXPECT_EQ(String::GetCharStyle(bold, 0) & 2, 2);
    EXPECT_EQ(String::GetCharStyle(plain, 0) & 2, 0);
    EXPECT_FALSE(off->flags & GF_ENABLED);
    EXPECT_TRUE(plain->flags & GF_ENABLED);

    Glyph* check = Glyph::Create(CheckBoxClassId, nullptr);
    AddPopupMenuItem(check, 4, POPUP_ITEM_CHECKED, nullptr);
    EXPECT_TRUE(CheckBox::IsChecked(check));

    // Null content asks for a separator, which is a picture one pixel high.
    Glyph* separator = MenuItem::GetContent(AddPopupMenuItem(nullptr, 0, 0, nullptr));
    ASSERT_TRUE(Glyph::IsOfClass(PictureClassId, separator));
    EXPECT_EQ(separator->height, 1);
    int32_t r, g, b, a;
    Picture::GetColor(separator, &r, &g, &b, &a);
    // 160, 80 and 40 times 0.625 give 100, 50 and 25; the alpha of 200 is not scaled.
    EXPECT_EQ((RGBA{r, g, b, a}), (RGBA{100, 50, 25, 200}));  // entry 76 at 0.625
}

}  // namespace
