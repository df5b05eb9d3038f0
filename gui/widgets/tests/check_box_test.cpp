// CheckBox, RadioButton and Toggle: presses, groups, the box layout and the toggle's complete click.
#include "gui/widgets/check_box.h"
#include "gui/widgets/button.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/tests/skin_fixture.h"

namespace {

using guitest::SentOf;

// Input goes in as posted messages and is handled by Desktop::ProcessEvents, so hit testing and
// capture take part. Results are read back through the static accessors, and through the messages
// recorded for owner_, the parent of the glyphs under test.
class CheckTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        MakeDesktop();
        owner_ = Make(desktop_, 0, 0, 600, 400);
        Desktop::ProcessEvents();
    }
    // Events are processed after each post, so a test can check the state between a press, a move
    // and a release.
    void Send(int code, int x, int y, intptr_t button = 1) {
        Post(code, x, y, 0, button);
        Desktop::ProcessEvents();
    }
    // Aims at the centre: a glyph at 100, 100 of 60 x 20 is pressed and released at 130, 110.
    void Click(const Glyph* g) {
        const int x = g->absX + g->width / 2, y = g->absY + g->height / 2;
        Send(GM_BUTTON_DOWN, x, y);
        Send(GM_BUTTON_UP, x, y);
    }
    size_t Count(int code) { return SentOf(owner_, code).size(); }
    Glyph* owner_ = nullptr;
};

TEST_F(CheckTest, CheckBoxFlipsOnEachPress) {
    Glyph* cb = New(CheckBoxClassId, owner_, 10, 10, 100, 20);
    // Drops whatever creation sent, so the counts below cover the clicks alone.
    guitest::Sends().clear();
    Click(cb);
    EXPECT_EQ(CheckBox::IsChecked(cb), 1);
    Click(cb);
    EXPECT_EQ(CheckBox::IsChecked(cb), 0);
    EXPECT_EQ(Count(GM_CLICKED), 2u);
    Glyph::Enable(cb, 0);
    // Disabling the check box must reach its box part as well.
    EXPECT_FALSE(Glyph::TestFlag(CheckBox::GetBox(cb), GF_ENABLED));
    Click(cb);
    EXPECT_EQ(CheckBox::IsChecked(cb), 0);
    // Still the two from before: a disabled check box announces nothing.
    EXPECT_EQ(Count(GM_CLICKED), 2u);
}

TEST_F(CheckTest, BoxPictureFollowsTheState) {
    V3DBITMAP* on = AddBitmap("checkboxcheck", 8, 8);
    V3DBITMAP* off = AddBitmap("checkboxuncheck", 8, 8);
    Glyph* cb = New(CheckBoxClassId, owner_, 10, 10, 100, 20);
    Glyph::SetSkin(cb, skin_);
    Glyph* boxClient = Window::GetClient(CheckBox::GetBox(cb));
    CheckBox::SetChecked(cb, 1);
    // Compared by pointer, so the box must show the skin's own bitmap.
    EXPECT_EQ(Picture::GetPicture(boxClient), on);
    CheckBox::SetChecked(cb, 0);
    EXPECT_EQ(Picture::GetPicture(boxClient), off);
}

TEST_F(CheckTest, FixedBoxIsAsHighAsTheCheckBox) {
    Glyph* cb = New(CheckBoxClassId, owner_, 10, 10, 100, 20);
    CheckBox::FixBoxSize(cb);
    Glyph* box = CheckBox::GetBox(cb);
    // The box is a square with the check box's height, 20, as its side. The label follows after a
    // gap of 2, at 20 + 2 = 22, and takes the remaining 78.
    EXPECT_EQ(box->width, 20);
    EXPECT_EQ(box->height, 20);
    EXPECT_EQ(box->y, 0);
    Glyph* label = Button::GetLabel(cb);
    EXPECT_EQ(label->x, 22);
    EXPECT_EQ(label->width, 100 - 2 - 20);
    // owner_ is no check box, and -1 reports that.
    EXPECT_EQ(CheckBox::GetSpacing(owner_), -1);
}

TEST_F(CheckTest, RadioGroupsShareAParentAndAValue) {
    Glyph* radios[4];
    const int32_t groups[4] = {1, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        // Rows are 30 apart and 20 high, so each centre click hits one button.
        radios[i] = New(RadioButtonClassId, owner_, 10, 10 + 30 * i, 100, 20);
        RadioButton::SetGroup(radios[i], groups[i]);
    }
    // Checked before the clicks, so that the first group's changes have something to disturb.
    CheckBox::SetChecked(radios[3], 1);
    Click(radios[0]);
    Click(radios[1]);
    EXPECT_EQ(CheckBox::IsChecked(radios[0]), 0);
    EXPECT_EQ(CheckBox::IsChecked(radios[1]), 1);
    EXPECT_EQ(CheckBox::IsChecked(radios[2]), 0);
    EXPECT_EQ(CheckBox::IsChecked(radios[3]), 1);  // the other group
    guitest::Sends().clear();
    Click(radios[1]);  // checked already: stays, no click
    EXPECT_EQ(CheckBox::IsChecked(radios[1]), 1);
    EXPECT_EQ(Count(GM_CLICKED), 0u);
    // From code too.
    CheckBox::SetChecked(radios[2], 1);
    EXPECT_EQ(CheckBox::IsChecked(radios[1]), 0);
    // A glyph that is no radio button has group -1.
    EXPECT_EQ(RadioButton::GetGroup(owner_), -1);
}

TEST_F(CheckTest, ToggleSwitchesOnACompleteClick) {
    Glyph* t = New(ToggleClassId, owner_, 100, 100, 60, 20);
    guitest::Sends().clear();
    // Press, leave, come back, release inside: on, with message 50.
    Send(GM_BUTTON_DOWN, 110, 105);
    EXPECT_EQ(Button::GetState(t), 1);  // what it would become
    // This point is outside the toggle, which spans 100 to 160 by 100 to 120, yet the toggle must
    // still react to the move while pressed.
    Send(GM_POINTER_MOVE, 300, 300, 1);
    EXPECT_EQ(Button::GetState(t), 0);
    Send(GM_POINTER_MOVE, 110, 105, 1);
    EXPECT_EQ(Button::GetState(t), 1);
    Send(GM_BUTTON_UP, 110, 105);
    EXPECT_EQ(Toggle::IsOn(t), 1);
    EXPECT_EQ(Count(GM_CLICKED), 1u);
    // Press and release outside: nothing changes, the state shows on again.
    Send(GM_BUTTON_DOWN, 110, 105);
    Send(GM_POINTER_MOVE, 300, 300, 1);
    Send(GM_BUTTON_UP, 300, 300);
    EXPECT_EQ(Toggle::IsOn(t), 1);
    EXPECT_EQ(Button::GetState(t), 1);
    // A complete click switches it off with message 86.
    Click(t);
    EXPECT_EQ(Toggle::IsOn(t), 0);
    EXPECT_EQ(Count(GM_SWITCHED_OFF), 1u);
    // The count stays at 1 from switching on, since switching off sends its own message instead.
    EXPECT_EQ(Count(GM_CLICKED), 1u);
    Glyph::Enable(t, 0);
    Click(t);
    EXPECT_EQ(Toggle::IsOn(t), 0);
    // Neither the release outside nor the click on the disabled toggle may leave the mouse
    // captured.
    EXPECT_EQ(Desktop::GetCapture(desktop_), nullptr);
}

}  // namespace
