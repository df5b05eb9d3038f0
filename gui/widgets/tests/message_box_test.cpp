// MessageBox: sizes and button row, the default button with Tab and Enter, the confirmation field, choosing a button.
#include <string>

#include "gui/widgets/button.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/tests/skin_fixture.h"

namespace {

// The bit each callback received, with the box's result and OK's enabled flag at that moment.
struct Choice {
    uint32_t bit, result;
    int32_t okEnabled;
};
// The list is a function-local static because Record is a plain function with no test object to
// write to. It outlives each test, so SetUp has to empty it.
std::vector<Choice>& Choices() {
    static std::vector<Choice> choices;
    return choices;
}
// Samples the box while the callback runs, since the box is freed soon after and could not be
// asked later. The lookup of OK goes straight into TestFlag, so use this callback on boxes that
// have an OK button.
void Record(Glyph* box, uint32_t bit) {
    Choices().push_back(
        Choice{bit, MessageBox::GetResult(box), Glyph::TestFlag(Glyph::FindChildById(box, MB_OK), GF_ENABLED)});
}

class MessageBoxTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        Choices().clear();
        MakeDesktop();
    }
    // Posting only queues the key. The queue is drained before returning, so the checks after a
    // call already see its effect.
    void Key(int32_t vk) {
        Post(GM_KEY_DOWN, vk, 0, 0);
        Desktop::ProcessEvents();
    }
    // A button's child id is its MB_ bit, so the same constant creates the button and finds it.
    Glyph* ButtonById(Glyph* box, uint32_t bit) { return Glyph::FindChildById(box, int32_t(bit)); }
    int32_t LineHeight() { return DefaultFace()->lineHeight; }
};

TEST_F(MessageBoxTest, WidthAndButtonRow) {
    Glyph* box = MessageBox::Create(desktop_, "Hello", MB_OK | MB_CANCEL);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->width, 350);  // 68 x 2 + 32 = 168 is less
    // 80 is the least height given to the text and 90 is added to it, so one short line gives 170
    // and the centred box starts at y 215.
    EXPECT_EQ(box->height, 80 + 90);
    EXPECT_EQ(box->x, (800 - 350) / 2);
    EXPECT_EQ(box->y, (600 - 170) / 2);
    Glyph* ok = ButtonById(box, MB_OK);
    Glyph* cancel = ButtonById(box, MB_CANCEL);
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->width, 60);
    EXPECT_EQ(cancel->x, ok->x + 60 + 8);
    const int32_t cw = Window::GetClient(box)->width;
    // Equal margins mean ok->x == cw - (cancel->x + 60); this is that equation rearranged, which
    // avoids halving an odd width.
    EXPECT_EQ(ok->x + cancel->x + 60, cw);  // the pair is centred
    EXPECT_EQ(Dialog::IsModal(box), 1);
    EXPECT_EQ(Desktop::GetActiveWindow(desktop_), box);
    EXPECT_EQ(Glyph::GetParent(box), desktop_);
}

TEST_F(MessageBoxTest, WideRowsAreCutToTheDesktop) {
    // The desktop is narrowed before the box is created, because seven buttons ask for 508 and
    // would fit uncut in the usual 800.
    Glyph::Resize(desktop_, 500, 600);
    const uint32_t seven = MB_OK | MB_CANCEL | MB_YES | MB_NO | MB_RETRY | MB_ABORT | MB_IGNORE;
    Glyph* box = MessageBox::Create(desktop_, "x", seven);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->width, 500);  // 68 x 7 + 32 = 508
    // Left to right: OK, Yes, No, Retry, Ignore, Abort, Cancel.
    const uint32_t order[7] = {MB_OK, MB_YES, MB_NO, MB_RETRY, MB_IGNORE, MB_ABORT, MB_CANCEL};
    // The step stays 68, a 60 pixel button and its 8 pixel gap, so the missing 8 pixels come off
    // the margins and the buttons are not squeezed.
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(ButtonById(box, order[i])->x, ButtonById(box, order[i - 1])->x + 68) << i;
}

TEST_F(MessageBoxTest, TallTextMakesATallBox) {
    const int32_t lh = LineHeight();
    ASSERT_GT(lh, 0);
    // Division rounded up: the fewest lines that reach 200 pixels, well over the minimum of 80.
    // With a line height of 16 it gives 215 / 16 = 13 lines, 208 pixels. The check above keeps the
    // divisor from being zero.
    const int32_t lines = (200 + lh - 1) / lh;
    std::string text;
    for (int32_t i = 0; i < lines; ++i)
        text += i ? "\nline" : "line";
    Glyph* box = MessageBox::Create(desktop_, text.c_str(), MB_OK);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBox::GetTextGlyph(box)->height, lines * lh);
    EXPECT_EQ(box->height, lines * lh + 90);
}

TEST_F(MessageBoxTest, TabWalksTheButtonsNeverTheField) {
    Glyph* box = MessageBox::Create(desktop_, "Sure?", MB_OK | MB_CANCEL | MB_CONFIRM_FIELD);
    ASSERT_NE(box, nullptr);
    Desktop::SetFocus(desktop_, box);
    MessageBox::SetDefaultButton(box, MB_OK);
    // Starting from OK, the second Tab wraps from Cancel back to OK without stopping at the
    // confirmation field.
    const uint32_t expect[] = {MB_CANCEL, MB_OK, MB_CANCEL};
    for (uint32_t bit : expect) {
        Key(9);
        EXPECT_EQ(MessageBox::Data(box)->defaultId, bit);
        EXPECT_EQ(MessageBox::Data(box)->defaultButton, ButtonById(box, bit));
        EXPECT_TRUE(Glyph::TestFlag(ButtonById(box, bit), GF_SELECTED));
    }
    // The last Tab left Cancel as the default, so OK must have lost the flag it gained one step
    // earlier.
    EXPECT_FALSE(Glyph::TestFlag(ButtonById(box, MB_OK), GF_SELECTED));
    // Several bits, or the field's bit: no default.
    for (uint32_t id : {MB_OK | MB_CANCEL, uint32_t(MB_CONFIRM_FIELD), 0u}) {
        // Cancel is still the default on the first pass, so this shows that an unusable id clears
        // the old default and does not leave it in place.
        MessageBox::SetDefaultButton(box, id);
        EXPECT_EQ(MessageBox::Data(box)->defaultButton, nullptr) << id;
        EXPECT_EQ(MessageBox::Data(box)->defaultId, 0u) << id;
    }
}

TEST_F(MessageBoxTest, EnterChoosesTheDefaultAndTheBoxGoes) {
    Glyph* box = MessageBox::Create(desktop_, "Quit?", MB_OK | MB_CANCEL);
    ASSERT_NE(box, nullptr);
    MessageBox::SetCallback(box, Record);
    Desktop::SetFocus(desktop_, box);
    Key(13);  // no default: nothing
    EXPECT_TRUE(Choices().empty());
    MessageBox::SetDefaultButton(box, MB_CANCEL);
    // The watch has to be set while the box is alive. After the events are processed the box
    // pointer must not be used, so the remaining checks read the recorded choice and
    // GetLastResult, which takes no box.
    GlyphWatch watch(box);
    Post(GM_KEY_DOWN, 13, 0, 0);
    Desktop::ProcessEvents();
    // This must stop the test on failure, because the next lines index the first element.
    ASSERT_EQ(Choices().size(), 1u);
    EXPECT_EQ(Choices()[0].bit, uint32_t(MB_CANCEL));
    EXPECT_EQ(Choices()[0].result, uint32_t(MB_CANCEL));
    EXPECT_EQ(Choices()[0].okEnabled, 0);  // every button is disabled first
    EXPECT_EQ(MessageBox::GetLastResult(), uint32_t(MB_CANCEL));
    // Freed by its posted message 7, drained in the same pass of the queue.
    EXPECT_FALSE(watch);
}

TEST_F(MessageBoxTest, ConfirmFieldHoldsOkUntilTheWord) {
    Glyph* box = MessageBox::CreateConfirm(MB_OK | MB_CANCEL, "Type DELETE", "delete");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Glyph::GetParent(box), desktop_);
    Glyph* ok = ButtonById(box, MB_OK);
    Glyph* field = MessageBox::GetConfirmEdit(box);
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(Glyph::TestFlag(ok, GF_ENABLED));
    EXPECT_TRUE(Glyph::TestFlag(ButtonById(box, MB_CANCEL), GF_ENABLED));
    // Typing goes to the edit inside the field, so the focus is set on what GetEdit returns and
    // not on the field itself.
    Desktop::SetFocus(desktop_, MLEdit::GetEdit(field));
    // The case differs from the word "delete" given above, so a match here shows that case is
    // ignored.
    const std::string typed = "DeLeTe";
    for (size_t i = 0; i < typed.size(); ++i) {
        Post(GM_CHARACTER, 0, typed[i], 0);
        Desktop::ProcessEvents();
        // The prefixes at i = 0 to 4 leave OK disabled; only the sixth letter, at i = 5, enables
        // it.
        EXPECT_EQ(Glyph::TestFlag(ok, GF_ENABLED), i + 1 == typed.size() ? 1 : 0) << i;
    }
    // One letter too many gives "DeLeTes": the whole text has to match, and OK is disabled again
    // as soon as it does not.
    Post(GM_CHARACTER, 0, 's', 0);
    Desktop::ProcessEvents();
    EXPECT_FALSE(Glyph::TestFlag(ok, GF_ENABLED));
}

TEST_F(MessageBoxTest, DefaultButtonIsOutlinedInTheHighlightColour) {
    Glyph* box = MessageBox::Create(desktop_, "x", MB_OK | MB_CANCEL);
    ASSERT_NE(box, nullptr);
    Glyph* ok = ButtonById(box, MB_OK);
    auto outlined = [&]() {
        // A one-pixel outline one pixel inside the (unskinned) button, in opaque red.
        bool top = false, left = false;
        for (const V3DTLVERTEX& v : Drawn()) {
            if (v.diffuse != 0xFFFF0000u)
                continue;
            top = top || int32_t(v.y) == ok->absY + 1;
            left = left || int32_t(v.x) == ok->absX + 1;
        }
        // The top row and the left column may be found on different vertices, so both are gathered
        // over the whole frame before deciding.
        return top && left;
    };
    MessageBox::SetHighlightColor(box, 255, 0, 0, 255);
    // Discards what was drawn so far, so that outlined() sees only the vertices of the Draw below.
    Drawn();
    Desktop::Draw();
    EXPECT_FALSE(outlined());  // no default yet
    MessageBox::SetDefaultButton(box, MB_OK);
    Desktop::Draw();
    EXPECT_TRUE(outlined());
}

TEST_F(MessageBoxTest, ConfirmWordKeepsThirtyOneCharacters) {
    Glyph* box = MessageBox::Create(desktop_, "x", MB_OK);
    ASSERT_NE(box, nullptr);
    const std::string longWord(40, 'w');
    MessageBox::SetConfirmWord(box, longWord.c_str());
    EXPECT_EQ(std::string(MessageBox::Data(box)->confirmWord), std::string(31, 'w'));
    // A shorter word must end at its own length, with none of the earlier w's showing after it.
    MessageBox::SetConfirmWord(box, "short");
    EXPECT_STREQ(MessageBox::Data(box)->confirmWord, "short");
}

}  // namespace
