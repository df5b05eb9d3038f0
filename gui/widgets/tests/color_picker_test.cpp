// ColorPicker: the two conversions against hand-computed values, typed values with their clamps (non-finite text
// counting as 0), a press and a drag in the saturation-value field, and the slot the colour operations act on.
#include "gui/widgets/color_picker.h"

#include <cmath>
#include <string>
#include <vector>

#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/tests/skin_fixture.h"

namespace {

struct HsvCase {
    float h, s, v;
    int r, g, b;
};

TEST(ColorPickerConvert, HsvToRgbBySector) {
    // Each row worked by hand from f = h / 60, p, q, t and the sector table; hue 360 falls into the last sector.
    const HsvCase cases[] = {
        {0, 1, 1, 255, 0, 0},    {120, 1, 1, 0, 255, 0},        {240, 0.5f, 0.5f, 63, 63, 127},
        {60, 1, 1, 255, 255, 0}, {300, 1, 1, 255, 0, 255},      {360, 1, 1, 255, 0, 255},
        {30, 1, 1, 255, 127, 0}, {200, 0, 0.5f, 127, 127, 127},
    };
    for (const HsvCase& c : cases) {
        int r = -1, g = -1, b = -1;
        ColorPicker::HsvToRgb(c.h, c.s, c.v, &r, &g, &b);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.r, c.g, c.b})) << c.h << " " << c.s << " " << c.v;
    }
}

TEST(ColorPickerConvert, RgbToHsvOfRedBlackAndGrey) {
    float h, s, v;
    ColorPicker::RgbToHsv(255, 0, 0, &h, &s, &v);
    EXPECT_EQ((std::vector<float>{h, s, v}), (std::vector<float>{0, 1, 1}));
    ColorPicker::RgbToHsv(0, 0, 0, &h, &s, &v);
    EXPECT_EQ((std::vector<float>{h, s, v}), (std::vector<float>{0, 0, 0}));
    // A grey keeps the tiny saturation of a zero spread replaced by 0.00001.
    ColorPicker::RgbToHsv(128, 128, 128, &h, &s, &v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_NEAR(s, 0.00001 / (128.0 / 255.0), 1e-9);
    EXPECT_NEAR(v, 128.0 / 255.0, 1e-6);
    ColorPicker::RgbToHsv(0, 0, 255, &h, &s, &v);
    EXPECT_NEAR(h, 240.0f, 1e-3);
}

class ColorPickerTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        picker_ = Glyph::Create(ColorPickerClassId, nullptr);
        ASSERT_NE(picker_, nullptr);
        Glyph::AppendChild(picker_, desktop_);
        ColorPicker::SetCurrent(picker_);
        d_ = ColorPicker::Data(picker_);
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override {
        ColorPicker::SetCurrent(nullptr);
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }
    void Type(int which, const char* text) {
        MLEdit::SetText(d_->edits[which], text);
        GlyphMessage m = MakeMessage(GM_SUBMIT, 0, GlyphArg(MLEdit::GetEdit(d_->edits[which])), 13);
        Glyph::SendMessage(picker_, &m);
    }
    std::vector<int> Rgb() const {
        int r = -1, g = -1, b = -1;
        ColorPicker::GetColor(&r, &g, &b);
        return {r, g, b};
    }
    std::string EditText(int which) const {
        char text[32] = {};
        MLEdit::GetText(d_->edits[which], text, sizeof text);
        return text;
    }
    Glyph* picker_ = nullptr;
    ColorPickerData* d_ = nullptr;
};

TEST_F(ColorPickerTest, BuiltWithItsLayoutAndRefreshedControls) {
    int32_t w = 0, h = 0;
    Frame::GetClientSize(picker_, &w, &h);
    EXPECT_EQ(std::vector<int32_t>({w, h}), std::vector<int32_t>({398, 158}));
    EXPECT_EQ(std::vector<int32_t>({d_->field->x, d_->field->y, d_->field->width}), std::vector<int32_t>({2, 2, 130}));
    EXPECT_EQ(d_->sliders[3]->x, 204);
    EXPECT_EQ(Glyph::GetControlId(d_->buttons[3]), 3);
    EXPECT_TRUE(GlyphClass::Get(ColorPickerClassId)->flags & 1);
    ColorPicker::SetColor(300, -4, 128);  // clamped to 255, 0, 128
    EXPECT_EQ(Rgb(), (std::vector<int>{255, 0, 128}));
    EXPECT_EQ(EditText(3), "255");
    EXPECT_EQ(ScrollBar::GetValue(d_->sliders[5]), 128);
    EXPECT_EQ(EditText(2), "100");  // value 1
    // The marker's centre sits at (saturation, 1 - value) of the field.
    EXPECT_EQ(d_->marker->x, int(130 * d_->saturation - 5.5f));
    EXPECT_EQ(d_->marker->y, int(-5.5f));
}

TEST_F(ColorPickerTest, TypedValuesAreClampedAndNonFiniteTextCountsAsZero) {
    ColorPicker::SetColor(255, 0, 0);
    Type(0, "400");
    EXPECT_EQ(d_->hue, 359.0f);
    Type(0, "-5");
    EXPECT_EQ(d_->hue, 0.0f);
    Type(3, "300");
    EXPECT_EQ(d_->red, 255);
    Type(0, "120");
    EXPECT_EQ(Rgb(), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(EditText(4), "255");
    // An overflowing number would otherwise pin the saturation at 1 and the hue at 359.
    Type(1, "1e999");
    EXPECT_EQ(d_->saturation, 0.0f);
    Type(0, "inf");
    EXPECT_EQ(d_->hue, 0.0f);
    Type(0, "nan");
    EXPECT_EQ(d_->hue, 0.0f);
    Type(4, "abc");
    EXPECT_EQ(d_->green, 0);
}

TEST_F(ColorPickerTest, FieldPressAndMarkerDragPickSaturationAndValue) {
    ColorPicker::SetColor(255, 0, 0);
    const int fx = d_->field->absX + d_->field->scrollX, fy = d_->field->absY + d_->field->scrollY;
    GlyphMessage press = MakeMessage(GM_BUTTON_DOWN, 0, fx + 65, fy + 65, 0, 0, 0, 1);
    Glyph::SendMessage(picker_, &press);
    EXPECT_EQ(d_->saturation, 0.5f);
    EXPECT_EQ(d_->value, 0.5f);
    EXPECT_EQ(Rgb(), (std::vector<int>{127, 63, 63}));
    // Outside the field nothing changes.
    GlyphMessage outside = MakeMessage(GM_BUTTON_DOWN, 0, fx + 200, fy + 65, 0, 0, 0, 1);
    Glyph::SendMessage(picker_, &outside);
    EXPECT_EQ(Rgb(), (std::vector<int>{127, 63, 63}));
    // A drag past the right and top edges pins saturation and value at 1, and the Desktop is told not to move it.
    GlyphMessage drag = MakeMessage(GM_DRAGGED, 0, GlyphArg(d_->marker), 0, 0, 500, -500);
    EXPECT_EQ(Glyph::SendMessage(picker_, &drag), 0);
    EXPECT_EQ(d_->saturation, 1.0f);
    EXPECT_EQ(d_->value, 1.0f);
    EXPECT_EQ(Rgb(), (std::vector<int>{255, 0, 0}));
}

TEST_F(ColorPickerTest, OperationsWithoutAPickerDoNothing) {
    ColorPicker::SetCurrent(nullptr);
    ColorPicker::SetColor(1, 2, 3);
    int r = 7;
    ColorPicker::GetColor(&r, &r, &r);
    EXPECT_EQ(r, 7);
    ColorPicker::SetCurrent(picker_);
    ColorPicker::GetColor(&r, nullptr, &r);  // a missing pointer: nothing written
    EXPECT_EQ(r, 7);
    // A freed picker leaves the slot empty.
    Glyph::Free(picker_);
    Forget(picker_);
    EXPECT_EQ(ColorPicker::GetCurrent(), nullptr);
}

}  // namespace
