// The Edit's keyboard and pointer input, selection, and cut, copy and paste through the toolkit clipboard
// (styled block layout, malformed blocks, password mode).
#include <cstring>

#include "gui/clipboard.h"
#include "gui/widgets/tests/edit_fixture.h"
#include "gui/widgets/widget_color.h"
#include "platform/window/clipboard.h"

namespace {

using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Feeds keys, characters and pointer messages straight to an Edit and checks its lines, caret,
// marks and clipboard contents. Put and ClipboardBytes stand at the two ends of a transfer: one
// plants raw bytes for a paste to read, the other fetches what a copy or cut left. The fixture's
// Ctrl and Shift helpers hold the modifier only around their own keys, so a test that needs Shift
// during a drag or a plain Key sends its down and up messages itself. Pointer tests depend on
// MakeEdit placing the Edit at (10, 20).
void LinkCallback(Glyph*, intptr_t) {}

class EditInputTest : public wtest::EditFixture {
protected:
    // The bytes under a format, empty when it holds none.
    static Bytes ClipboardBytes(uint32_t format) {
        Clipboard::Open();
        size_t size = 0;
        const auto* p = static_cast<const uint8_t*>(Clipboard::GetData(format, &size));
        // The bytes are copied before the clipboard is closed, as the pointer belongs to it. A
        // format that is absent and one holding zero bytes both come back empty.
        Bytes out = p ? Bytes(p, p + size) : Bytes();
        Clipboard::Close();
        return out;
    }
    static void Put(uint32_t format, const Bytes& bytes) {
        Clipboard::Open();
        Clipboard::Empty();
        // Written below the toolkit's own copy code, so a malformed block is stored exactly as
        // given.
        wnd::SetClipboardData(format, bytes.data(), bytes.size());
        Clipboard::Close();
    }
    static Bytes TextBytes(const char* text) { return Bytes(text, text + strlen(text) + 1); }
    static void LE32(Bytes* b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b->push_back(uint8_t(v >> (8 * i)));
    }
    // Press, move and release of the select button at screen points, straight to the Edit.
    void Drag(Glyph* edit, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        Send(edit, GM_BUTTON_DOWN, x0, y0, 1);
        Send(edit, GM_POINTER_MOVE, x1, y1);
        Send(edit, GM_BUTTON_UP, x1, y1, 1);
    }
    // Screen x of the gap right after prefix: the Edit's left edge at 10 plus the width of the
    // text before it.
    int32_t X(const char* prefix) { return 10 + V3D_GetStringWidth(prefix, DefaultFace()); }
    int32_t LineY(int32_t line) { return 20 + line * DefaultFace()->lineHeight + 2; }
};

TEST_F(EditInputTest, ShiftArrowsFlipTheMarks) {
    Glyph* edit = MakeEdit();
    Edit::SetText(edit, "abcdef");
    Edit::SetCaret(edit, 0, 0);
    Shift(edit, 39, 3);
    EXPECT_EQ(Selected(edit), "abc");
    // Shift was released in between, yet the selection goes on from its old start: stepping back
    // over 'c' takes its mark off instead of marking it anew.
    Shift(edit, 37);
    EXPECT_EQ(Selected(edit), "ab");
    EXPECT_EQ(Edit::Data(edit)->selectedCount, 2);
    Key(edit, 39);  // a plain arrow clears the selection
    EXPECT_EQ(Selected(edit), "");
    EXPECT_EQ(Edit::Data(edit)->selectionState, ES_NONE);
}

TEST_F(EditInputTest, LinksMoveAndDeleteAsOneUnit) {
    Glyph* edit = MakeEdit();
    Edit::InsertText(edit, "ab ");
    Edit::InsertLinkText(edit, "item", LinkCallback, 7);
    Edit::InsertText(edit, " z");
    Edit::SetCaret(edit, 0, 3);
    // The link fills columns 3 to 7 of "ab item z", so one key press crosses four characters.
    Key(edit, 39);
    EXPECT_EQ(Caret(edit), std::make_pair(0, 7)) << "Right from before a link goes past it";
    Key(edit, 37);
    EXPECT_EQ(Caret(edit), std::make_pair(0, 3)) << "Left from after it goes to its start";
    Edit::SetCaret(edit, 0, 7);
    Key(edit, 8);
    EXPECT_EQ(Lines(edit), Strings{"ab  z"});
    EXPECT_EQ(Caret(edit), std::make_pair(0, 3));
}

TEST_F(EditInputTest, BackspaceAndDeleteJoinAndRemoveLines) {
    Glyph* edit = MakeEdit();
    Tokens(edit);
    struct Case {
        const char* name;
        const char* text;
        int32_t line, column, key;
        Strings lines;
        std::pair<int32_t, int32_t> caret;
    };
    const Case cases[] = {
        {"backspace joins", "ab\ncd", 1, 0, 8, {"abcd"}, {0, 2}},
        {"backspace at the start", "ab", 0, 0, 8, {"ab"}, {0, 0}},
        {"backspace one character", "abc", 0, 2, 8, {"ac"}, {0, 1}},
        {"delete joins", "ab\ncd", 0, 2, 46, {"abcd"}, {0, 2}},
        {"delete an empty line", "ab\n\ncd", 1, 0, 46, {"ab", "cd"}, {1, 0}},
        {"an empty last line stays", "ab\n", 1, 0, 46, {"ab", ""}, {1, 0}},
        {"delete at the end of the text", "ab", 0, 2, 46, {"ab"}, {0, 2}},
        {"delete one character", "abc", 0, 1, 46, {"ac"}, {0, 1}},
    };
    for (const Case& c : cases) {
        Edit::SetText(edit, c.text);
        Edit::SetCaret(edit, c.line, c.column);
        Key(edit, c.key);
        EXPECT_EQ(Lines(edit), c.lines) << c.name;
        EXPECT_EQ(Caret(edit), c.caret) << c.name;
    }
    // Read-only stops the keyboard but not the program: the SetText that follows still replaces
    // the "ac" left by the last row.
    Edit::SetReadOnly(edit, 1);
    Edit::SetText(edit, "ab");
    Key(edit, 8);
    Type(edit, "x");
    EXPECT_EQ(Lines(edit), Strings{"ab"}) << "read-only";
}

TEST_F(EditInputTest, CarriageReturnSubmitsOrBreaksTheLine) {
    Glyph* edit = MakeEdit();
    Tokens(edit);
    Edit::AddReturnSubmitKey(edit);
    Edit::SetText(edit, "ab");
    guitest::Sends().clear();
    // A submit key wins over a line-break token: "\r" is registered as both here, and the line
    // stays whole.
    Type(edit, "\r");
    EXPECT_EQ(Lines(edit), Strings{"ab"});
    auto submits = guitest::SentOf(parent_, GM_SUBMIT);
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].args[1], '\r');
    EXPECT_EQ(Edit::Submit(edit, "x"), 0) << "not a submit key";

    Edit::ClearSubmitKeys(edit);
    guitest::Sends().clear();
    Type(edit, "\rc");
    EXPECT_EQ(Lines(edit), (Strings{"ab", "c"}));
    EXPECT_TRUE(guitest::SentOf(parent_, GM_SUBMIT).empty());
}

TEST_F(EditInputTest, CopyWritesTheStyledBlock) {
    Glyph* edit = MakeEdit();
    // Only "\n" is registered, which makes the line separator a single byte. With "\r\n" among the
    // tokens the separator would be two bytes long and the counts below would not hold.
    Edit::AddLineBreakToken(edit, "\n");
    Edit::SetText(edit, "ab\ncd");
    Edit::SetCaret(edit, 0, 1);
    Send(edit, GM_KEY_DOWN, 16);
    Key(edit, 40);
    Send(edit, GM_KEY_UP, 16);
    ASSERT_EQ(Selected(edit), "bc");
    Ctrl(edit, 'C');

    // 'b' LF 'c': t = n = 3, size word 3 + 30 + 1 = 34, 42 bytes in all.
    const uint8_t font = uint8_t(GlyphClass::GetDefaultFont());
    Bytes expect = {'b', '\n', 'c', 0};
    LE32(&expect, 3);
    LE32(&expect, 34);
    for (uint8_t style : {0x08, 0, 0x08})  // the marks travel with the text
        expect.push_back(style);
    for (uint8_t f : {font, uint8_t(0), font})
        expect.push_back(f);
    for (uint32_t color : {0xFF000000u, 0u, 0xFF000000u})
        LE32(&expect, color);
    // One zero word per character closes the block. The sum is 4 text bytes, 8 for the two words,
    // 3 styles, 3 fonts, 12 colour bytes and these 12, which makes 42; the 30 in the size word is
    // 10 bytes for each of 3 characters.
    for (int i = 0; i < 3; ++i)
        LE32(&expect, 0);
    ASSERT_EQ(expect.size(), 42u);
    EXPECT_EQ(ClipboardBytes(Clipboard::GetLineFormat()), expect);
    EXPECT_EQ(ClipboardBytes(wnd::CF_TEXT), expect) << "the same block is offered as text";
    EXPECT_EQ(Lines(edit), (Strings{"ab", "cd"})) << "copying changes nothing";
}

TEST_F(EditInputTest, StyledTextSurvivesCutAndPaste) {
    Glyph* edit = MakeEdit();
    Tokens(edit);
    Edit::SetColor(edit, 10, 20, 30, 255);
    Edit::SetText(edit, "red\nline");
    Edit::SetColor(edit, 0, 0, 0, 255);
    Edit::SetCaret(edit, 1, 4);
    Edit::InsertText(edit, " black");
    // The arguments are first line, last line, first column, last column. This marks "ed", the
    // break and "l", so the cut joins "r" with "ine black".
    Edit::SelectRange(edit, 0, 1, 1, 1);
    Ctrl(edit, 'X');
    EXPECT_EQ(Lines(edit), Strings{"rine black"});
    EXPECT_EQ(Caret(edit), std::make_pair(0, 1));
    EXPECT_EQ(Selected(edit), "");

    Edit::SetCaret(edit, 0, 10);
    Ctrl(edit, 'V');
    EXPECT_EQ(Lines(edit), (Strings{"rine blacked", "l"}));
    EXPECT_EQ(Caret(edit), std::make_pair(1, 1));
    EXPECT_EQ(Selected(edit), "") << "pasted text is not marked";
    int32_t r = 0, g = 0, b = 0, a = 0;
    // Column 10 is the pasted 'e'. It keeps the colour it was cut with, although the Edit's
    // current colour is black by now.
    String::GetCharColor(Edit::GetLine(edit, 0), 10, &r, &g, &b, &a);
    EXPECT_EQ(std::vector<int32_t>({r, g, b, a}), std::vector<int32_t>({10, 20, 30, 255}));
}

TEST_F(EditInputTest, PastingLineFormatKeepsTheRestOfTheLineAfterIt) {
    Glyph* edit = MakeEdit();
    Tokens(edit);
    Edit::SetText(edit, "one\ntwo");
    // "one" and the line break after it.
    Edit::SelectRange(edit, 0, 1, 0, 0);
    ASSERT_EQ(Selected(edit), "one");
    Ctrl(edit, 'C');
    Edit::SetText(edit, "XYZ");
    Edit::SetCaret(edit, 0, 0);
    Ctrl(edit, 'V');
    EXPECT_EQ(Lines(edit), (Strings{"one", "XYZ"}));
    EXPECT_EQ(Caret(edit), std::make_pair(1, 0));
}

TEST_F(EditInputTest, PlainTextPasteBreaksAtTokens) {
    Glyph* edit = MakeEdit();
    Tokens(edit);
    Edit::SetText(edit, "ab");
    Edit::SetCaret(edit, 0, 1);
    Put(wnd::CF_TEXT, TextBytes("x\r\ny"));
    Ctrl(edit, 'V');
    EXPECT_EQ(Lines(edit), (Strings{"ax", "yb"}));
    EXPECT_EQ(Caret(edit), std::make_pair(1, 1)) << "the caret stays after the pasted text";
}

TEST_F(EditInputTest, MalformedPrivateBlocksPasteOnlyTheirText) {
    auto block = [](const char* text, uint32_t n, uint32_t sizeWord, size_t arrays) {
        Bytes b(text, text + strlen(text));
        b.push_back(0);
        LE32(&b, n);
        LE32(&b, sizeWord);
        b.resize(b.size() + arrays, 0);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* pasted;
    };
    // The first row is the yardstick: 2 characters need 20 array bytes, and the size word is 2 +
    // 20 + 1 = 23. The following rows spoil one part each, and the text up to its zero byte still
    // arrives; without that byte nothing does.
    const Case cases[] = {
        {"well formed", block("hi", 2, 2 + 20 + 1, 20), "hi"},
        {"n too large", block("hi", 50000, 2 + 20 + 1, 20), "hi"},
        {"size word off", block("hi", 2, 99, 20), "hi"},
        {"arrays cut short", block("hi", 2, 2 + 20 + 1, 5), "hi"},
        {"header cut short", Bytes{'h', 'i', 0, 2}, "hi"},
        {"no zero byte", Bytes{'h', 'i', 'x'}, ""},
        {"empty text", block("", 0, 1, 0), ""},
    };
    for (const Case& c : cases) {
        Glyph* edit = MakeEdit();
        Put(Clipboard::GetLineFormat(), c.bytes);
        Ctrl(edit, 'V');
        // Starts as "?" so that a GetText that wrote nothing would not pass for empty text.
        char buffer[16] = "?";
        Edit::GetText(edit, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.pasted) << c.name;
    }
}

TEST_F(EditInputTest, AShiftDragSelectionIsShownButNeverCopiedOrDeleted) {
    Glyph* edit = MakeEdit();
    Edit::SetText(edit, "abcdef");
    Put(wnd::CF_TEXT, TextBytes("old"));
    Send(edit, GM_KEY_DOWN, 16);
    Drag(edit, X("a"), LineY(0), X("abcd"), LineY(0));
    Send(edit, GM_KEY_UP, 16);
    EXPECT_EQ(Edit::Data(edit)->selectionState, ES_SHIFT_SELECTED);
    EXPECT_EQ(Selected(edit), "bcd");
    Ctrl(edit, 'C');
    EXPECT_EQ(ClipboardBytes(wnd::CF_TEXT), TextBytes("old"));
    // The drag left the caret at column 4, so Delete removes 'e' and leaves the marked "bcd"
    // alone.
    Key(edit, 46);
    EXPECT_EQ(Lines(edit), Strings{"abcdf"}) << "Delete takes the character at the caret";

    // A plain drag selects for real.
    Edit::SetText(edit, "abcdef");
    Drag(edit, X("a"), LineY(0), X("abcd"), LineY(0));
    EXPECT_EQ(Edit::Data(edit)->selectionState, ES_SELECTED);
    Ctrl(edit, 'X');
    EXPECT_EQ(Lines(edit), Strings{"aef"});
    // The text format carries the whole styled block, so only its first three bytes are compared.
    const Bytes text = ClipboardBytes(wnd::CF_TEXT);
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(std::string(text.begin(), text.begin() + 3), "bcd");
}

TEST_F(EditInputTest, APasswordNeverReachesTheClipboard) {
    Glyph* edit = MakeEdit();
    Edit::SetPassword(edit);
    Type(edit, "secret");
    const uint32_t formats[] = {wnd::CF_TEXT, wnd::CF_OEMTEXT, wnd::CF_DSPTEXT, Clipboard::GetLineFormat(),
                                Clipboard::GetBlockFormat()};
    auto holdsNothing = [&]() {
        for (uint32_t f : formats)
            if (!ClipboardBytes(f).empty())
                return false;
        return true;
    };
    // Copy has to come before cut, because the second round needs "secret" still in the Edit.
    // Planting "old" each time shows that the clipboard is emptied, not merely left alone.
    for (char key : {'C', 'X'}) {
        Put(wnd::CF_TEXT, TextBytes("old"));
        Edit::SelectFirstLine(edit);
        ASSERT_EQ(Selected(edit), "secret");
        Ctrl(edit, key);
        EXPECT_TRUE(holdsNothing()) << key;
    }
    EXPECT_EQ(Lines(edit), Strings{""}) << "the cut still deletes";
    // Asks for the format itself, since ClipboardBytes cannot tell a missing format from an empty
    // one.
    EXPECT_EQ(wnd::IsClipboardFormatAvailable(wnd::CF_TEXT), false);
}

}  // namespace
