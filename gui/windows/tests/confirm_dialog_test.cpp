// The confirmation box: the answer reaches the caller's binding with its value, also when the caller's binding was
// a temporary, and the box goes; with an entry field, Yes waits for the typed word.
#include <vector>

#include "gui/widgets/dialog.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/tests/windows_fixture.h"

namespace {

// Drives confirmation boxes by sending them the click of a button and reads what comes back
// through the caller's binding. Caller is that binding's target: its callback appends the result
// and the value to one flat list, so a single answer is exactly two elements and a second answer
// would break the comparison. The click is handled inside SendMessage, but the box is freed only
// when the desktop processes its events, so each test does that last.
struct Caller {
    std::vector<intptr_t> answers;
    static void OnAnswer(void* self, Glyph*, uint32_t result, intptr_t value) {
        static_cast<Caller*>(self)->answers.insert(static_cast<Caller*>(self)->answers.end(),
                                                   {intptr_t(result), value});
    }
};

class ConfirmTest : public gwtest::WindowTest {};

TEST_F(ConfirmTest, YesReachesATemporaryBindingAndTheBoxIsFreed) {
    Caller caller;
    Glyph* box = nullptr;
    {
        // The binding dies with this block, before the click below, so the box can only answer
        // through a copy of its own.
        const ConfirmBinding temporary{&caller, Caller::OnAnswer};
        box = ConfirmDialog(MB_YES | MB_NO, nullptr, "", "Leave the team?", &temporary, 77);
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(gwtest::Sounds(), std::vector<std::string>{"confirm"});
    EXPECT_EQ(Dialog::Data(box)->flags & 0x1u, 0u);
    // The watch is set while the box lives and turns false once it is freed.
    GlyphWatch watch(box);
    // Slot 2 holds the Yes button and slot 0 the OK button.
    Glyph* yes = MessageBox::Data(box)->buttons[2];
    ASSERT_NE(yes, nullptr);
    GlyphMessage click = MakeMessage(GM_CLICKED, 0, GlyphArg(yes));
    Glyph::SendMessage(box, &click);
    EXPECT_EQ(caller.answers, (std::vector<intptr_t>{MB_YES, 77}));
    Desktop::ProcessEvents();
    EXPECT_FALSE(watch);  // freed, and the binding copy with it (the leak checker sees it otherwise)
}

TEST_F(ConfirmTest, WithoutBindingTheBoxStillAnswers) {
    Glyph* box = ConfirmDialog(MB_OK, nullptr, "Note", "Done.", nullptr, 0);
    ASSERT_NE(box, nullptr);
    GlyphMessage click = MakeMessage(GM_CLICKED, 0, GlyphArg(MessageBox::Data(box)->buttons[0]));
    Glyph::SendMessage(box, &click);
    // With no binding to call, the answer is read from the message box's last result.
    EXPECT_EQ(MessageBox::GetLastResult(), MB_OK);
    Desktop::ProcessEvents();
}

}  // namespace

namespace {

TEST_F(ConfirmTest, EntryFieldTakesTheKeysAndYesWaitsForTheWord) {
    AddPaletteColor("default", 73, 200, 150, 100, 255);
    V3DPALETTE* palette = static_cast<V3DPALETTE*>(V3D_MatLib_FindIn(skin_, V3D_ML_PALETTES, "default"));
    // The lambda captures nothing, so the palette must have static storage to be reached from it.
    static V3DPALETTE* s_palette;
    s_palette = palette;
    Services().defaultPalette = [] { return s_palette; };
    Caller caller;
    const ConfirmBinding binding{&caller, Caller::OnAnswer};
    Glyph* box = ConfirmDialog(MB_YES | MB_NO, "delete", "Delete", "Type delete to confirm.", &binding, 9);
    ASSERT_NE(box, nullptr);
    Glyph* field = MLEdit::GetEdit(MessageBox::GetConfirmEdit(box));
    ASSERT_NE(field, nullptr);
    // The field has the focus from the start, so the characters posted below reach it without a
    // click.
    EXPECT_EQ(Desktop::GetFocus(desktop_), field);
    int32_t r, g, b, a;
    Edit::GetColor(field, &r, &g, &b, &a);
    // The field's text takes palette entry 73, added above.
    EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{200, 150, 100}));
    Glyph* yes = MessageBox::Data(box)->buttons[2];
    ASSERT_NE(yes, nullptr);
    EXPECT_FALSE(yes->flags & GF_ENABLED);
    for (char c : std::string("DeLeTe")) {
        Post(GM_CHARACTER, 0, c);
        Frame();
    }
    EXPECT_TRUE(yes->flags & GF_ENABLED);  // the word is compared without case
    GlyphMessage click = MakeMessage(GM_CLICKED, 0, GlyphArg(yes));
    Glyph::SendMessage(box, &click);
    EXPECT_EQ(caller.answers, (std::vector<intptr_t>{MB_YES, 9}));
    Desktop::ProcessEvents();
}

}  // namespace
