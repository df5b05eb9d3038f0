// The desktop's layers: an open menu and a modal box stay above every ordinary window, also one brought to the front
// or added after them and a panel drawn unclipped (as the HUD's are); the desktop's own hit test says what is on top.
#include <gtest/gtest.h>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/widget_classes.h"

namespace {

enum class Overlay { kModalBox, kOpenMenu };
enum class Rival { kWindowBroughtToFront, kWindowAddedLater, kUnclippedPanel };
struct OrderCase {
    const char* name;
    Overlay overlay;
    Rival rival;
};

class WindowOrderTest : public wtest::SkinTest, public ::testing::WithParamInterface<OrderCase> {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        MakeDesktop();
    }
    // An ordinary window covering the whole middle of the screen.
    Glyph* Window() {
        Glyph* w = Glyph::Create(WndClassId, nullptr);
        Glyph::AppendChild(w, desktop_);
        Glyph::Move(w, 100, 100);
        Glyph::Resize(w, 600, 400);
        return w;
    }
    Glyph* OpenMenu() {
        Glyph* menu = Glyph::Create(MenuClassId, nullptr);
        Glyph::AppendChild(menu, desktop_);
        Glyph* item = Glyph::Create(MenuItemClassId, nullptr);
        Glyph* content = Glyph::Create(GlyphClassId, nullptr);
        Glyph::Resize(content, 120, 20);
        MenuItem::SetContent(content, item);
        Menu::InsertItem(item, menu, 0);
        Menu::OpenAt(menu, 300, 250);
        return menu;
    }
};

TEST_P(WindowOrderTest, MenusAndModalBoxesStayOnTop) {
    const OrderCase& c = GetParam();
    Glyph* early = c.rival == Rival::kWindowBroughtToFront ? Window() : nullptr;
    Glyph* overlay =
        c.overlay == Overlay::kModalBox ? MessageBox::Create(desktop_, "Connection lost", MB_OK) : OpenMenu();
    ASSERT_NE(overlay, nullptr);
    Glyph* rival = early;
    if (c.rival == Rival::kWindowBroughtToFront) {
        Glyph::BringToFront(early);
    } else {
        rival = Window();
        if (c.rival == Rival::kUnclippedPanel)
            Glyph::SetUnclipped(rival);
    }
    Frame();
    const int32_t x = overlay->absX + overlay->width / 2, y = overlay->absY + overlay->height / 2;
    ASSERT_TRUE(x > rival->absX && x < rival->absX + rival->width && y > rival->absY &&
                y < rival->absY + rival->height);
    Glyph* top = Desktop::FindGlyphAt(desktop_, x, y);
    EXPECT_TRUE(top == overlay || Glyph::IsDescendantOf(top, overlay));
    // The rival is drawn first: the overlay follows it among the desktop's children, and among the glyphs drawn
    // unclipped when the rival is one of them.
    EXPECT_EQ(Glyph::GetChild(desktop_, Glyph::GetChildCount(desktop_) - 1), overlay);

    // The rival is still on top of what lies only under it.
    Glyph* under = Desktop::FindGlyphAt(desktop_, rival->absX + 5, rival->absY + rival->height - 5);
    EXPECT_TRUE(under == rival || Glyph::IsDescendantOf(under, rival));
}

INSTANTIATE_TEST_SUITE_P(
    Layers, WindowOrderTest,
    ::testing::Values(OrderCase{"BoxOverWindowBroughtToFront", Overlay::kModalBox, Rival::kWindowBroughtToFront},
                      OrderCase{"BoxOverWindowAddedLater", Overlay::kModalBox, Rival::kWindowAddedLater},
                      OrderCase{"BoxOverUnclippedPanel", Overlay::kModalBox, Rival::kUnclippedPanel},
                      OrderCase{"MenuOverWindowBroughtToFront", Overlay::kOpenMenu, Rival::kWindowBroughtToFront},
                      OrderCase{"MenuOverWindowAddedLater", Overlay::kOpenMenu, Rival::kWindowAddedLater},
                      OrderCase{"MenuOverUnclippedPanel", Overlay::kOpenMenu, Rival::kUnclippedPanel}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

}  // namespace
