// Control-building helpers and tooltips: sizes from pictures, enabling with label colours, the ellipsis fit, the
// six-ring distance, tooltip windows and their list.
#include <string>

#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/string.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/tooltips.h"
#include "render/matlib.h"
#include "render/v3d_font.h"

namespace {

class HelperTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        AddPaletteColor("default", 84, 10, 20, 30, 255);
        AddPaletteColor("default", 85, 40, 50, 60, 255);
        AddPaletteColor("default", 82, 70, 80, 90, 255);
        palette_ = static_cast<V3DPALETTE*>(V3D_MatLib_FindIn(skin_, V3D_ML_PALETTES, "default"));
        Services().defaultPalette = [] { return palette_; };
    }
    void TearDown() override {
        FreeAllTooltips();
        gwtest::WindowTest::TearDown();
    }
    static std::string LabelText(Glyph* button) {
        char text[64] = "";
        Edit::GetText(Button::GetLabel(button), text, sizeof text);
        return text;
    }
    static uint32_t LabelColor(Glyph* button) {
        int32_t r, g, b, a;
        Edit::GetColor(Button::GetLabel(button), &r, &g, &b, &a);
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
    }
    static inline V3DPALETTE* palette_ = nullptr;
};

TEST(RingDistance6, DistanceOnARingOfSix) {
    const struct {
        int32_t a, b, want;
    } cases[] = {{1, 6, 1}, {2, 5, 3}, {0, 3, 255}, {3, 0, 255}, {1, 11, 4}, {4, 4, 0}, {5, 2, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(RingDistance6(c.a, c.b), c.want) << c.a << "," << c.b;
}

TEST_F(HelperTest, ZeroSizedPictureButtonTakesTheUpPictureSize) {
    AddBitmap("btn_up", 30, 18);
    Glyph* pictured = CreateControl(desktop_, ButtonClassId, 0, 0, 10, 10, 5, nullptr, "btn", "Tip");
    Glyph* missing = CreateControl(desktop_, ButtonClassId, 0, 0, 10, 40, 6, nullptr, "nothere", nullptr);
    ASSERT_NE(pictured, nullptr);
    EXPECT_EQ(pictured->width, 30);
    EXPECT_EQ(pictured->height, 18);
    EXPECT_EQ(pictured->controlId, 5);
    EXPECT_NE(Glyph::GetTooltip(Button::GetLabel(pictured)), nullptr);
    EXPECT_EQ(missing->width, 20);
    EXPECT_EQ(missing->height, 20);
    // Without a picture base the tooltip text is ignored.
    Glyph* plain = CreateControl(desktop_, ButtonClassId, 60, 20, 10, 70, 7, "OK", nullptr, "Ignored");
    EXPECT_EQ(Glyph::GetTooltip(plain), nullptr);
    EXPECT_EQ(Glyph::GetTooltip(Button::GetLabel(plain)), nullptr);
    EXPECT_EQ(LabelText(plain), "OK");
    EXPECT_EQ(LabelColor(plain), 0x1E140Au);  // entry 84
}

TEST_F(HelperTest, SetControlEnabledRecoloursOnlyOnAChange) {
    Glyph* parent = New(PictureClassId, desktop_, 0, 0, 200, 200);
    Glyph* button = CreateControl(parent, ButtonClassId, 60, 20, 10, 10, 9, "Go", nullptr, nullptr);
    SetControlEnabled(9, parent, true, 0, false, "Changed");
    EXPECT_EQ(LabelText(button), "Go");  // already enabled, not forced: nothing
    SetControlEnabled(9, parent, false, 0, false, nullptr);
    EXPECT_FALSE(button->flags & GF_ENABLED);
    EXPECT_EQ(Button::GetState(button), 1);
    EXPECT_EQ(LabelColor(button), 0x3C3228u);  // entry 85
    EXPECT_EQ(LabelText(button), "Go");
    SetControlEnabled(9, parent, true, 0x332211, false, "A text longer than thirty-one characters");
    EXPECT_TRUE(button->flags & GF_ENABLED);
    EXPECT_EQ(Button::GetState(button), 0);
    EXPECT_EQ(LabelColor(button), 0x332211u);
    EXPECT_EQ(LabelText(button), std::string("A text longer than thirty-one characters").substr(0, 31));
    SetControlEnabled(0, button, true, 0, true, nullptr);  // forced: the palette colour again
    EXPECT_EQ(LabelColor(button), 0x1E140Au);
}

TEST_F(HelperTest, FitTextWithEllipsisKeepsOneCharacterFewerThanFit) {
    Glyph* s = CreateControl(desktop_, StringClassId, 10, 20, 0, 0, 1, "abcdefgh", nullptr, nullptr);
    const V3DFONT* face = Font::GetFace(String::GetCharFont(s, 0), 0);
    ASSERT_NE(face, nullptr);
    int32_t five = 0;
    for (char c : std::string("abcde"))
        five += V3D_GetCharWidth(face, c);
    const struct {
        int32_t width;
        const char* want;
    } cases[] = {{five + V3D_GetStringWidth("..", face), "abcd.."},
                 {V3D_GetStringWidth("abcdefgh", face), "abcdefgh"},
                 {1, ".."}};
    for (const auto& c : cases) {
        String::SetText(s, "abcdefgh");
        Glyph::SetTooltip(s, nullptr);
        Glyph::SetNoHit(s, 1);
        Glyph::Resize(s, c.width, 20);
        FitTextWithEllipsis(s, String::GetText(s));
        EXPECT_STREQ(String::GetText(s), c.want) << c.width;
        const bool cut = std::string(c.want) != "abcdefgh";
        EXPECT_EQ(Glyph::GetTooltip(s) != nullptr, cut) << c.width;
        EXPECT_EQ((s->flags & GF_NO_HIT) == 0, cut) << c.width;
    }
    // No text: the player's name.
    Services().playerName = [] { return "Longplayername"; };
    Glyph::Resize(s, V3D_GetStringWidth("Longp..", face), 20);
    FitTextWithEllipsis(s, nullptr);
    EXPECT_STREQ(String::GetText(s), "Long..");
}

TEST_F(HelperTest, TooltipWindowFitsItsTextAndStaysAStringOrALabel) {
    Glyph* owner = New(PictureClassId, desktop_, 0, 0, 50, 50);
    Glyph* tip = CreateTooltip("Hello", owner, 0);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(Glyph::GetTooltip(owner), tip);
    Glyph* text = Glyph::GetChild(Window::GetClient(tip), 0);
    ASSERT_TRUE(Glyph::IsOfClass(StringClassId, text));
    EXPECT_EQ(text->x, 5);
    EXPECT_EQ(text->y, 5);
    int32_t cw = 0, ch = 0;
    ::Frame::GetClientSize(tip, &cw, &ch);
    EXPECT_EQ(cw, String::GetTextWidth(text) + 10);
    SetTooltipText(owner, "Two\nlines");
    EXPECT_EQ(Glyph::GetChild(Window::GetClient(tip), 0), text);
    EXPECT_TRUE(Glyph::IsOfClass(StringClassId, text));
    EXPECT_EQ(CreateTooltip(nullptr, owner, 0), nullptr);

    Glyph* heading = CreateTooltip((std::string("Title\n") + std::string(200, 'w')).c_str(), nullptr, 1);
    Glyph* label = Glyph::GetChild(Window::GetClient(heading), 0);
    ASSERT_TRUE(Glyph::IsOfClass(LabelClassId, label));
    EXPECT_EQ(label->width, 350);
    Glyph* first = Edit::GetLine(label, 0);
    EXPECT_EQ(String::GetCharStyle(first, 0) & 2, 2);
    int32_t r, g, b, a;
    String::GetCharColor(first, 0, &r, &g, &b, &a);
    EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{224, 136, 0}));
}

TEST_F(HelperTest, AFreedTooltipLeavesTheListAndEachIsFreedOnce) {
    Glyph* first = CreateTooltip("one", nullptr, 0);
    CreateTooltip("two", nullptr, 0);
    Glyph::Free(first);
    FreeAllTooltips();  // the sanitizer sees a double free or a leak
    FreeAllTooltips();
}

}  // namespace
