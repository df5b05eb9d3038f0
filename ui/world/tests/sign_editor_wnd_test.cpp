// The sign editor: its layout around the sign's texture, the characters it refuses, the four buttons (Apply and OKay
// draw on the sign, Reset and Cancel go back to the opening text), the alignment boxes, and the single latest editor.
#include "ui/world/sign_editor_wnd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/entities/entity_links.h"
#include "game/entities/world_object.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/gui_font.h"
#include "gui/windows/window_services.h"
#include "render/v3d_font.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "ui/tests/ui_fixture.h"
#include "ui/world/sign_text.h"

namespace {

// Runs the editor against a real sign and checks what lands on it. The fixture builds a sign,
// opens an editor on it and feeds that editor click events and typed text; the tests then compare
// the sign's text, the editor's state and the list of markup drawn. The drawing hook records the
// markup and still calls the real renderer. The hooks, the font list and this record outlive a
// single test, so SetUp fills or empties them and TearDown unhooks the links and clears the fonts.
std::vector<std::string>& SignDraws() {
    static std::vector<std::string> drawn;
    return drawn;
}

class SignEditorTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        // 26 is the byte count of the list: two names of 12 characters, each with its newline.
        FontList::Instance().LoadFromText("ast_20_a.fnt\nast_30_a.fnt\n", 26);
        SignDraws().clear();
        // The markup is recorded before rendering, so a draw counts even if the renderer returns
        // failure. The lambda captures nothing, which is why the record is reached through a
        // function.
        ResourceLink().renderSignText = [](V3DTEXTURE* texture, const char* markup) {
            SignDraws().push_back(markup);
            return RenderSignText(FontList::Instance(), texture, markup);
        };
        // Tells the editor when its object is destroyed; the last test depends on this link.
        ResourceLink().objectGone = SignEditorObjectGone;
        sign_ = MakeSign("[B]Hello");
    }
    void TearDown() override {
        // The editor closes first, while its sign still exists, and the sign is deleted before the
        // hooks are cleared. After the last test sign_ is null and the delete does nothing.
        CloseSignEditor();
        delete sign_;
        ResourceLink().renderSignText = nullptr;
        ResourceLink().objectGone = nullptr;
        FontList::Instance().Clear();
        uitest::UiTest::TearDown();
    }
    // A sign with a 128 x 64 text surface and the text.
    static WorldObject* MakeSign(const char* text) {
        auto* sign = new WorldObject(UID{7, 1}, kEntityObject);
        sign->flags = 0x100;
        sign->SetText(text);
        sign->textSurface = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        EXPECT_EQ(V3D_CreateTextureData(sign->textSurface, 128, 64, 1, 1), 1);
        return sign;
    }
    SignEditorWnd* Open() {
        SignEditorWnd* editor = OpenSignEditor(sign_, desktop_);
        // A function that returns a value cannot use ASSERT, so a null editor is only reported
        // here and callers that need to stop must assert again.
        EXPECT_NE(editor, nullptr);
        return editor;
    }
    // Hands the event straight to the editor, with the control's pointer in args[0]. No mouse
    // input is simulated, so any change of ticks comes from the editor's own handling.
    static void Click(SignEditorWnd* editor, int32_t id) {
        GlyphMessage m{};
        m.code = GM_CLICKED;
        m.args[0] = reinterpret_cast<intptr_t>(editor->Control(id));
        editor->OnEvent(editor->client, GM_CLICKED, &m.source);
    }
    static std::string Text(SignEditorWnd* editor) {
        char text[300];
        Edit::GetText(editor->EditGlyph(), text, sizeof text);
        return text;
    }
    // The caret is moved first, so the text is appended wherever the caret stood before.
    static void Type(SignEditorWnd* editor, const char* text) {
        Edit::CaretToTextEnd(editor->EditGlyph());
        Edit::InsertText(editor->EditGlyph(), text);
    }
    static bool Checked(SignEditorWnd* editor, int32_t id) { return CheckBox::IsChecked(editor->Control(id)) != 0; }

    WorldObject* sign_ = nullptr;
};

TEST_F(SignEditorTest, LayoutAroundTheSignsTexture) {
    SignEditorWnd* editor = Open();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(editor));
    char title[32];
    editor->GetTitle(title, sizeof title);
    EXPECT_STREQ(title, "Edit Sign");
    Glyph* edit = editor->Control(SignEditorWnd::kEdit);
    EXPECT_EQ(edit->width, 128);
    EXPECT_EQ(edit->height, 64);
    const int32_t font = WindowService::DefaultFont();
    const int32_t h = Font::GetHeight(font);
    // Rows are h + 2 apart, with 10 more pixels between the vertical and the horizontal group. For
    // h = 20 the tops are 2, 24, 46, then 78, 100, 122.
    const int32_t expectedY[] = {2, h + 4, 2 * h + 6, 3 * h + 18, 4 * h + 20, 5 * h + 22};
    const int32_t ids[] = {SignEditorWnd::kTop,  SignEditorWnd::kMiddle, SignEditorWnd::kBottom,
                           SignEditorWnd::kLeft, SignEditorWnd::kCentre, SignEditorWnd::kRight};
    const char* labels[] = {"Top", "Middle", "Bottom", "Left", "Center", "Right"};
    int32_t widest = 0;
    for (int i = 0; i < 6; ++i) {
        Glyph* box = editor->Control(ids[i]);
        ASSERT_NE(box, nullptr) << labels[i];
        EXPECT_EQ(box->x, 132) << labels[i];
        EXPECT_EQ(box->y, expectedY[i]) << labels[i];
        const int32_t width = V3D_GetStringWidth(labels[i], Font::GetFace(font, 2)) + 30;
        EXPECT_EQ(box->width, width) << labels[i];
        widest = std::max(widest, width);
    }
    // The buttons go 4 pixels below the taller of the box column and the edit. For h = 20 the
    // column needs 144, so the row is at 148; for h = 6 the edit's 64 wins and the row is at 68.
    const int32_t rowY = std::max(6 * h + 24, 64) + 4;
    const int32_t buttons[] = {SignEditorWnd::kOkay, SignEditorWnd::kCancel, SignEditorWnd::kApply,
                               SignEditorWnd::kReset};
    for (int i = 0; i < 4; ++i) {
        Glyph* b = editor->Control(buttons[i]);
        EXPECT_EQ(b->x, i * 84);
        EXPECT_EQ(b->y, rowY);
    }
    int32_t w = 0, hh = 0;
    GameWindow::GetClientSize(editor, &w, &hh);
    // The four buttons take 336 pixels; the box column widens the window only if its widest label
    // needs more.
    EXPECT_EQ(w, std::max(4 * 84, 128 + widest));
    EXPECT_EQ(hh, rowY + h);
    // Centred on the 800 x 600 screen.
    EXPECT_EQ(editor->glyph->x, (800 - editor->glyph->width) / 2);
    EXPECT_EQ(editor->glyph->y, (600 - editor->glyph->height) / 2);
    // The sign's text, bottom aligned: Bottom and Center ticked.
    EXPECT_EQ(Text(editor), "Hello");
    EXPECT_STREQ(editor->OpeningText(), "[B]Hello");
    EXPECT_TRUE(Checked(editor, SignEditorWnd::kBottom));
    EXPECT_TRUE(Checked(editor, SignEditorWnd::kCentre));
    EXPECT_FALSE(Checked(editor, SignEditorWnd::kTop));
    // The text stands at the bottom of the edit.
    Glyph* line = Edit::GetLine(editor->EditGlyph(), 0);
    ASSERT_NE(line, nullptr);
    // The same line glyph is read again after the click on Top, so realigning has to move it, not
    // replace it.
    EXPECT_EQ(line->offsetY, 64 - line->height);
    Click(editor, SignEditorWnd::kTop);
    EXPECT_EQ(line->offsetY, 0);
}

TEST_F(SignEditorTest, MarkupAndClipboardControlsAreRefused) {
    SignEditorWnd* editor = Open();
    ASSERT_NE(editor, nullptr);
    // The control codes are Ctrl+V, Ctrl+X and Ctrl+C. Refused characters drop out one at a time
    // and the rest of the insertion goes in: the space, "wo" and "!".
    Type(editor, " [w]{o}\x16\x18\x03!");
    EXPECT_EQ(Text(editor), "Hello wo!");
}

TEST_F(SignEditorTest, ApplyAndOkayDrawOnTheSignResetAndCancelGoBack) {
    SignEditorWnd* editor = Open();
    ASSERT_NE(editor, nullptr);
    // Drops whatever opening recorded, so the comparison below proves that one Apply draws exactly
    // once.
    SignDraws().clear();
    Type(editor, " there");
    Click(editor, SignEditorWnd::kApply);
    EXPECT_STREQ(sign_->text, "[B]Hello there");
    EXPECT_EQ(SignDraws(), std::vector<std::string>{"[B]Hello there"});
    EXPECT_TRUE(GameWindow::IsVisible(editor));
    Type(editor, "!");
    Click(editor, SignEditorWnd::kApply);
    EXPECT_STREQ(sign_->text, "[B]Hello there!");

    // Reset: the opening text on the sign and in the edit, the boxes ticked again.
    Click(editor, SignEditorWnd::kTop);
    Click(editor, SignEditorWnd::kReset);
    // Two Applies have gone by, yet Reset returns to the text from opening: Apply does not move
    // that text forward.
    EXPECT_STREQ(sign_->text, "[B]Hello");
    EXPECT_EQ(SignDraws().back(), "[B]Hello");
    EXPECT_EQ(Text(editor), "Hello");
    EXPECT_EQ(editor->VerticalCode(), SignText::kBottom);
    EXPECT_TRUE(Checked(editor, SignEditorWnd::kBottom));
    EXPECT_TRUE(GameWindow::IsVisible(editor));

    // An empty edit or one too long for the sign changes nothing and stays open.
    Edit::SetText(editor->EditGlyph(), "");
    // OKay normally closes, so a refused text must also skip the closing.
    Click(editor, SignEditorWnd::kOkay);
    // 300 characters is past the 254 that SignText::BuildFromEditor still turns into markup.
    Edit::SetText(editor->EditGlyph(), std::string(300, 'x').c_str());
    Click(editor, SignEditorWnd::kApply);
    EXPECT_STREQ(sign_->text, "[B]Hello");
    EXPECT_TRUE(GameWindow::IsVisible(editor));

    // OKay applies and closes.
    Edit::SetText(editor->EditGlyph(), "Bye");
    Click(editor, SignEditorWnd::kOkay);
    EXPECT_STREQ(sign_->text, "[B]Bye");
    // The editor is read after closing, so closing must hide the window and not free it at once.
    EXPECT_FALSE(GameWindow::IsVisible(editor));

    // Cancel goes back to the opening text of a new editor and closes.
    editor = Open();
    Type(editor, "!!");
    Click(editor, SignEditorWnd::kApply);
    Click(editor, SignEditorWnd::kCancel);
    EXPECT_STREQ(sign_->text, "[B]Bye");
    EXPECT_FALSE(GameWindow::IsVisible(editor));
}

TEST_F(SignEditorTest, AlignmentBoxesSetTheEditsAlignmentAndVerticalCode) {
    SignEditorWnd* editor = Open();
    ASSERT_NE(editor, nullptr);
    Click(editor, SignEditorWnd::kRight);
    EXPECT_EQ(Edit::GetAlignment(editor->EditGlyph()), 2);
    Click(editor, SignEditorWnd::kLeft);
    EXPECT_EQ(Edit::GetAlignment(editor->EditGlyph()), 1);
    Click(editor, SignEditorWnd::kMiddle);
    EXPECT_EQ(editor->VerticalCode(), SignText::kMiddle);
    Click(editor, SignEditorWnd::kApply);
    // The horizontal letter comes before the vertical one in a single group.
    EXPECT_STREQ(sign_->text, "[LM]Hello");
    Click(editor, SignEditorWnd::kCentre);
    Click(editor, SignEditorWnd::kTop);
    Click(editor, SignEditorWnd::kApply);
    // Center and Top are the defaults and have no letter, so the markup carries no group at all.
    EXPECT_STREQ(sign_->text, "Hello");
}

TEST_F(SignEditorTest, OnlyTheLatestEditorIsKeptAndADestroyedSignIsLetGo) {
    SignEditorWnd* first = Open();
    SignEditorWnd* second = Open();
    ASSERT_NE(second, nullptr);
    // The first pointer is only compared, not dereferenced, since opening the second editor may
    // have ended it.
    EXPECT_NE(first, second);
    EXPECT_EQ(CurrentSignEditor(), second);
    // No editor for an object without a text surface; the one open stays.
    WorldObject plain(UID{8, 1}, kEntityObject);
    // The refusal has to come before the current editor is replaced, or the failed call would lose
    // it.
    EXPECT_EQ(OpenSignEditor(&plain, desktop_), nullptr);
    EXPECT_EQ(CurrentSignEditor(), second);

    SignEditorWnd* editor = Open();
    delete sign_;
    // Keeps TearDown from deleting the sign a second time.
    sign_ = nullptr;
    EXPECT_EQ(editor->Object(), nullptr);
    EXPECT_FALSE(GameWindow::IsVisible(editor));
    // Counted after the sign is gone, so only the two clicks below could add a draw.
    const size_t drawn = SignDraws().size();
    Click(editor, SignEditorWnd::kApply);  // nothing to draw on
    Click(editor, SignEditorWnd::kReset);
    EXPECT_EQ(SignDraws().size(), drawn);
}

}  // namespace
