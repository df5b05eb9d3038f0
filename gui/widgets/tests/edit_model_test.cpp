// The Edit's text model and layout: filters, line-break tokens, text extraction, the caret, the line limit and
// its overflow Edit, the visible window, notifications and the caret's drawing and blink.
#include <cstring>

#include "core/event_queue.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/tests/edit_fixture.h"
#include "gui/widgets/view.h"
#include "tools/test_rows.h"

namespace {

using wtest::EditFixture;
using Strings = std::vector<std::string>;

class EditModelTest : public EditFixture {};

struct FilterCase {
    const char* name;
    void (*setup)(Glyph*);
    const char* typed;
    const char* inserted;
};

TEST_F(EditModelTest, InputFiltersDropOrConvertCharacters) {
    const FilterCase cases[] = {
        {"digits", [](Glyph* e) { Edit::SetDigitsOnly(e, 1); }, "12a.5", "12.5"},
        {"letters", [](Glyph* e) { Edit::SetLettersOnly(e, 1); }, "ab 1c", "ab c"},
        {"letters and digits",
         [](Glyph* e) {
             Edit::SetLettersOnly(e, 1);
             Edit::SetDigitsOnly(e, 1);
         },
         "a-1 b", "a1 b"},
        {"upper case", [](Glyph* e) { Edit::SetUpperCase(e); }, "abc", "ABC"},
        {"lower case", [](Glyph* e) { Edit::SetLowerCase(e); }, "aBC", "abc"},
        {"upper case then digits",
         [](Glyph* e) {
             Edit::SetUpperCase(e);
             Edit::SetDigitsOnly(e, 1);
         },
         "a1+b-", "1+-"},
        {"high bytes are no letters", [](Glyph* e) { Edit::SetLettersOnly(e, 1); }, "a\xE9z", "az"},
        {"rejected tab", [](Glyph* e) { Edit::AddRejectedInput(e, "\t"); }, "a\tb", "ab"},
        {"rejected word", [](Glyph* e) { Edit::AddRejectedInput(e, "xy"); }, "axyxbxy", "axb"},
    };
    for (const FilterCase& c : cases) {
        Glyph* edit = MakeEdit();
        c.setup(edit);
        Edit::InsertText(edit, c.typed);
        EXPECT_EQ(Lines(edit), Strings{c.inserted}) << c.name;
        EXPECT_EQ(Caret(edit), std::make_pair(0, int32_t(strlen(c.inserted)))) << c.name;
        Edit::ClearInputFilters(edit);
        Edit::ClearRejectedInputs(edit);
        Edit::SetText(edit, c.typed);
        EXPECT_EQ(Lines(edit), Strings{c.typed}) << c.name << ": filters cleared";
    }
}

TEST_F(EditModelTest, LineBreakTokensSplitInsertedText) {
    struct Case {
        const char* text;
        Strings lines;
    };
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}},  // the longer token wins at the same position
        {"a\nb\r\nc", {"a", "b", "c"}},
        {"a\n\nb", {"a", "", "b"}},
        {"ab\r\n", {"ab", ""}},
    };
    const char* orders[2][3] = {{"\r\n", "\r", "\n"}, {"\n", "\r", "\r\n"}};
    for (const auto& order : orders)
        for (const Case& c : cases) {
            Glyph* edit = MakeEdit();
            for (const char* t : order)
                Edit::AddLineBreakToken(edit, t);
            Edit::InsertText(edit, c.text);
            EXPECT_EQ(Lines(edit), c.lines) << c.text << " with " << order[0];
            // The caret ends after the text: on an empty new line when it ended with a token.
            EXPECT_EQ(Caret(edit).first, int32_t(c.lines.size()) - 1);
            EXPECT_EQ(Caret(edit).second, int32_t(c.lines.back().size()));
        }
}

TEST_F(EditModelTest, InsertingATokenInsideALineSplitsItAtTheCaret) {
    Glyph* edit = MakeEdit();
    Tokens(edit);
    Edit::SetText(edit, "abcd");
    Edit::SetCaret(edit, 0, 2);
    Edit::InsertText(edit, "X\nY");
    EXPECT_EQ(Lines(edit), (Strings{"abX", "Ycd"}));
    EXPECT_EQ(Caret(edit), std::make_pair(1, 1));
    // At column 0 the whole line moves down.
    Edit::SetCaret(edit, 1, 0);
    Edit::InsertText(edit, "\n");
    EXPECT_EQ(Lines(edit), (Strings{"abX", "", "Ycd"}));
    EXPECT_EQ(Caret(edit), std::make_pair(2, 0));
}

TEST_F(EditModelTest, CopyTextLinesCutsAtTheBufferSize) {
    Glyph* edit = MakeEdit();
    Tokens(edit);
    Edit::SetText(edit, "abc\r\ndefg");
    ASSERT_EQ(Lines(edit), (Strings{"abc", "defg"}));
    struct Case {
        int32_t size;
        const char* text;
        int32_t answer;
    };
    for (const Case& c : {Case{10, "abc\r\ndefg", 9}, Case{6, "abc\r\n", 5}, Case{5, "abc", 0}, Case{1, "", 0}}) {
        char buffer[16];
        memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(Edit::CopyTextLines(edit, buffer, c.size, 1), c.answer) << c.size;
        EXPECT_STREQ(buffer, c.text) << c.size;
        EXPECT_EQ(buffer[c.size], 'Z') << "nothing written past the size";
    }
    int32_t bytes = 0, chars = 0;
    EXPECT_EQ(Edit::GetTextSize(edit, &bytes, &chars), 9);
    EXPECT_EQ(chars, 7);
    EXPECT_EQ(Edit::GetTextLength(edit), 9);
    EXPECT_STREQ(Edit::GetLineText(1, edit), "defg");
}

TEST_F(EditModelTest, LineSeparatorFollowsTheTokens) {
    struct Case {
        Strings tokens;
        const char* separator;
    };
    for (const Case& c : {Case{{}, "\r"}, Case{{"\n"}, "\n"}, Case{{"\n", "\r\n"}, "\r\n"}, Case{{"\r"}, "\r"}}) {
        Glyph* edit = MakeEdit();
        for (const auto& t : c.tokens)
            Edit::AddLineBreakToken(edit, t.c_str());
        EXPECT_STREQ(Edit::GetLineSeparator(edit), c.separator);
    }
}

TEST_F(EditModelTest, SetTextAndDeletingLinesKeepOneLine) {
    Glyph* edit = MakeEdit();
    Edit::SetText(edit, "");
    EXPECT_EQ(Edit::GetLineCount(edit), 0) << "a fresh Edit stays without a line";
    Tokens(edit);
    Edit::SetText(edit, "a\nbb\nccc");
    ASSERT_EQ(Caret(edit), std::make_pair(2, 3));
    Edit::SetText(edit, "");
    EXPECT_EQ(Lines(edit), Strings{""});
    EXPECT_EQ(Caret(edit), std::make_pair(0, 0));

    Edit::SetText(edit, "a\nbb\nccc");
    Edit::SetCaret(edit, 1, 1);
    Edit::RemoveLines(edit, 1, 1);
    EXPECT_EQ(Lines(edit), (Strings{"a", "ccc"}));
}

TEST_F(EditModelTest, SetCaretClampsAndNotifies) {
    Glyph* edit = MakeEdit();
    EXPECT_EQ(Edit::SetCaret(edit, 99, 99), 0);
    EXPECT_TRUE(guitest::SentOf(parent_, GM_EDIT_CHANGED).empty()) << "no lines: nothing changes";
    Tokens(edit);
    Edit::SetText(edit, "ab\ncde");
    guitest::Sends().clear();
    EXPECT_EQ(Edit::SetCaret(edit, 99, 99), 1);
    EXPECT_EQ(Caret(edit), std::make_pair(1, 3));
    auto sent = guitest::SentOf(parent_, GM_EDIT_CHANGED);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args[0], GlyphArg(edit));
    EXPECT_EQ(sent[0].args[1], ER_TEXT);
    Edit::SetCaret(edit, -5, -5);
    EXPECT_EQ(Caret(edit), std::make_pair(0, 0));
}

TEST_F(EditModelTest, AnEditWithoutSizeSendsNoChangeMessage) {
    Glyph* edit = MakeEdit(0, 100);
    Edit::InsertText(edit, "abc");
    EXPECT_TRUE(guitest::SentOf(parent_, GM_EDIT_CHANGED).empty());
    EXPECT_FALSE(guitest::SentOf(parent_, GM_EDITED).empty()) << "the edit itself is still announced";
}

TEST_F(EditModelTest, LineLimitDropsTheOldestLinesToTheOverflowEdit) {
    Glyph* edit = MakeEdit();
    Tokens(edit);
    Edit::SetText(edit, "one\ntwo\nthree");
    Edit::SetMaxLines(edit, 0);
    EXPECT_EQ(Edit::GetLineCount(edit), 3) << "a limit below 1 is ignored";
    Edit::SetMaxLines(edit, 1);
    EXPECT_EQ(Lines(edit), Strings{"one"});
    EXPECT_EQ(Caret(edit).first, 0);

    Glyph* history = Glyph::Create(EditClassId, nullptr);
    Glyph::AppendChild(history, parent_);
    Glyph::Resize(history, 200, 100);
    EXPECT_EQ(Edit::SetOverflowEdit(edit, history), nullptr);
    EXPECT_TRUE(Edit::IsOverflowTarget(history));
    Edit::SetColor(edit, 255, 0, 0, 255);
    Edit::SetText(edit, "red");
    Edit::CaretToLineEnd(edit);
    Edit::InsertText(edit, "\nnext");
    EXPECT_EQ(Lines(edit), Strings{"next"});
    EXPECT_EQ(Lines(history), Strings{"red"});
    int32_t r = 0, g = 0, b = 0, a = 0;
    String::GetCharColor(Edit::GetLine(history, 0), 0, &r, &g, &b, &a);
    EXPECT_EQ(std::vector<int32_t>({r, g, b, a}), std::vector<int32_t>({255, 0, 0, 255})) << "the copy keeps colours";
    EXPECT_EQ(Caret(history), std::make_pair(0, 3)) << "an overflow target keeps the caret at the end";

    // Once the target is freed, dropped lines simply go.
    Glyph::Free(history);
    EXPECT_EQ(Edit::GetOverflowEdit(edit), nullptr);
    Edit::InsertText(edit, "\nlast");
    EXPECT_EQ(Lines(edit), Strings{"last"});
}

TEST_F(EditModelTest, ReflowShowsAndLaysOutOnlyTheVisibleLines) {
    Glyph* edit = MakeEdit(200, 100);
    Tokens(edit);
    const int32_t lh = DefaultFace()->lineHeight;
    ASSERT_GT(lh, 0);
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "line " + std::to_string(i) + "\n";
    Edit::SetText(edit, text.c_str());
    ASSERT_EQ(Edit::GetLineCount(edit), 51);
    View::ScrollTo(edit, -10 * lh, 0);
    const EditData* d = Edit::Data(edit);
    // The band [10 lh, 10 lh + 100]: line 9 touches it with its bottom edge, the last line in it is the last whose
    // top lies inside.
    const int32_t lastVisible = 10 + 99 / lh;
    EXPECT_EQ(d->firstVisibleLine, 9);
    EXPECT_EQ(d->endVisibleLine, lastVisible + 1);
    for (int32_t i = 0; i < Edit::GetLineCount(edit); ++i) {
        Glyph* line = Edit::GetLine(edit, i);
        EXPECT_EQ(line->y, i * lh) << i;
        EXPECT_EQ((line->flags & GF_SHOWN) != 0, i >= 9 && i <= lastVisible) << i;
    }
}

// What an Edit shows: its lines, content extent, visible window, caret rectangle and, for every pixel row of the
// view, the line and column a point there hits (which reads every line's screen place).
std::string Shown(Glyph* edit) {
    std::string out;
    for (int32_t i = 0; i < Edit::GetLineCount(edit); ++i) {
        Glyph* line = Edit::GetLine(edit, i);
        out += std::string(String::GetText(line)) + ((line->flags & GF_SHOWN) ? " shown\n" : "\n");
    }
    int32_t ex = 0, ey = 0, ew = 0, eh = 0;
    View::GetContentExtent(edit, &ex, &ey, &ew, &eh);
    const EditData* d = Edit::Data(edit);
    int32_t cx = 0, cy = 0, cw = 0, ch = 0;
    Edit::GetCaretRect(edit, &cx, &cy, &cw, &ch);
    out += "extent " + std::to_string(ex) + "," + std::to_string(ey) + " " + std::to_string(ew) + "x" +
           std::to_string(eh) + " window " + std::to_string(d->firstVisibleLine) + ".." +
           std::to_string(d->endVisibleLine) + " caret " + std::to_string(cx) + "," + std::to_string(cy) + " " +
           std::to_string(cw) + "x" + std::to_string(ch) + "\n";
    for (int32_t y = -5; y < edit->height + 5; ++y) {
        int32_t line = -1, column = -1;
        const int32_t hit = Edit::HitTestPoint(edit, edit->absX + 30, edit->absY + y, &line, &column);
        out += std::to_string(hit) + ":" + std::to_string(line) + ":" + std::to_string(column) + " ";
    }
    return out;
}

// The text and column a point hits in every pixel row of the view.
std::string TextRows(Glyph* edit) {
    std::string out;
    for (int32_t y = 0; y < edit->height; ++y) {
        int32_t line = -1, column = -1;
        if (Edit::HitTestPoint(edit, edit->absX + 30, edit->absY + y, &line, &column))
            out += std::string(String::GetText(Edit::GetLine(edit, line))) + ":" + std::to_string(column);
        out += "\n";
    }
    return out;
}

// Line i of a test text: every third one is long enough to wrap in 200 pixels, so lines differ in height.
std::string NumberedLine(int32_t i) {
    std::string t = "line " + std::to_string(i);
    if (i % 3 == 0)
        t += " with words enough to run over two rows of the narrow view";
    return t;
}

// The line limit drops the oldest lines one append at a time without moving the others; what the Edit then shows,
// scrolled to either end, equals what an Edit given only the remaining lines at once shows.
TEST_F(EditModelTest, DroppingTheOldestLinesShowsWhatTheRemainingLinesShow) {
    struct Case {
        const char* name;
        int32_t limit, appended;
        bool wrap, toBottom, emptied;
    };
    const Case cases[] = {
        {"under the limit", 60, 40, false, true, false},       {"a few dropped, top", 5, 12, false, false, false},
        {"many dropped, bottom", 40, 300, false, true, false}, {"wrapped, bottom", 30, 100, true, true, false},
        {"wrapped, top", 30, 100, true, false, false},         {"emptied and refilled", 5, 40, true, false, true},
    };
    const auto text = NumberedLine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Glyph* appended = MakeEdit(200, 100);
        Glyph* reference = MakeEdit(200, 100);
        std::string remaining;
        for (Glyph* edit : {appended, reference}) {
            Tokens(edit);
            Edit::SetWordWrap(edit, c.wrap ? 1 : 0);
            Edit::SetMaxLines(edit, c.limit);
        }
        for (int32_t i = 0; i < c.appended; ++i)
            Edit::AppendLines(appended, text(i).c_str());
        int32_t first = std::max(0, c.appended - c.limit), end = c.appended;
        if (c.emptied) {
            Edit::SetText(appended, text(0).c_str());
            for (int32_t i = 1; i < 3; ++i)
                Edit::AppendLines(appended, text(i).c_str());
            first = 0;
            end = 3;
        }
        for (int32_t i = first; i < end; ++i)
            remaining += (i > first ? "\n" : "") + text(i);
        Edit::SetText(reference, remaining.c_str());
        ASSERT_EQ(Lines(appended), Lines(reference));
        for (Glyph* edit : {appended, reference}) {
            if (c.toBottom)
                View::ScrollToBottom(edit);
            else
                View::ScrollToTop(edit);
            Edit::SetCaret(edit, Edit::GetLineCount(edit) / 2, 3);
        }
        EXPECT_EQ(Shown(appended), Shown(reference));

        // Scrolled into the middle of a text three views long or more, the text stays where it is on the screen
        // while a line arrives at the end (and the oldest goes).
        int32_t ex = 0, ey = 0, ew = 0, eh = 0;
        View::GetContentExtent(appended, &ex, &ey, &ew, &eh);
        if (eh < 3 * appended->height)
            continue;
        View::ScrollBy(appended, -(eh - appended->height) / 2, 0);
        const std::string before = TextRows(appended);
        Edit::AppendLines(appended, "one more");
        EXPECT_EQ(TextRows(appended), before);
    }
}

// The reflow hands the View the extent it gathered while placing the lines; after every kind of change it equals
// the box of the lines that the View computes by walking them.
TEST_F(EditModelTest, TheExtentTheReflowGathersIsTheBoxOfTheLines) {
    struct Case {
        const char* name;
        void (*change)(Glyph* edit);
    };
    const Case cases[] = {
        {"lines over the limit",
         [](Glyph* e) { Edit::AppendLines(e, "one more line that is long enough to wrap twice"); }},
        {"text replaced", [](Glyph* e) { Edit::SetText(e, "a\nb b b b b b b b b b b b b b b b b b b b b b\nc"); }},
        {"line inserted first", [](Glyph* e) { Edit::InsertLines(e, "first", 0); }},
        {"first lines deleted", [](Glyph* e) { Edit::DeleteLines(e, 0, 2); }},
        {"wrap off", [](Glyph* e) { Edit::SetWordWrap(e, 0); }},
        {"wrap on", [](Glyph* e) { Edit::SetWordWrap(e, 1); }},
        {"narrower", [](Glyph* e) { Glyph::Resize(e, 120, 100); }},
        {"wider", [](Glyph* e) { Glyph::Resize(e, 300, 100); }},
        {"larger font", [](Glyph* e) { Edit::SetFont(e, Font::Register("Arial", 20, 0)); }},
        {"password", [](Glyph* e) { Edit::SetPassword(e); }},
        {"scrolled", [](Glyph* e) { View::ScrollBy(e, -17, 0); }},
        {"emptied", [](Glyph* e) { Edit::DeleteLines(e, 0, Edit::GetLineCount(e) - 1); }},
    };
    for (const bool wrap : {true, false}) {
        Glyph* edit = MakeEdit(200, 100);
        Tokens(edit);
        Edit::SetWordWrap(edit, wrap ? 1 : 0);
        Edit::SetMaxLines(edit, 12);
        for (int i = 0; i < 20; ++i)
            Edit::AppendLines(edit, (std::string(size_t(i % 4) * 15, 'w') + " line " + std::to_string(i)).c_str());
        for (const Case& c : cases) {
            c.change(edit);
            int32_t kept[4] = {}, computed[4] = {};
            View::GetContentExtent(edit, &kept[0], &kept[1], &kept[2], &kept[3]);
            View::ComputeExtent(edit);
            View::GetContentExtent(edit, &computed[0], &computed[1], &computed[2], &computed[3]);
            EXPECT_EQ(std::vector<int32_t>(kept, kept + 4), std::vector<int32_t>(computed, computed + 4))
                << c.name << (wrap ? ", wrapped" : "");
        }
    }
}

// Every line's place, size, visibility and screen place, with what Shown reads.
std::string Placement(Glyph* edit) {
    std::string out = Shown(edit);
    for (int32_t i = 0; i < Edit::GetLineCount(edit); ++i) {
        const Glyph* l = Edit::GetLine(edit, i);
        out += std::to_string(l->x) + "," + std::to_string(l->y) + " " + std::to_string(l->width) + "x" +
               std::to_string(l->height);
        if (l->flags & GF_SHOWN)
            out += " at " + std::to_string(l->absX + l->scrollX) + "," + std::to_string(l->absY + l->scrollY);
        out += "\n";
    }
    return out;
}

// A line appended at the end places only the band in view and the new line; after every append the Edit is
// exactly as a reflow that walks every line (the setting check makes it walk them) leaves it. The quick placement
// holds its state over the appends where nothing else changed.
TEST_F(EditModelTest, AnAppendedLineIsPlacedAsAWalkOverEveryLinePlacesIt) {
    struct Case {
        const char* name;
        bool followCaret;  // a multi-line control keeps the caret, at the end, in view
        int32_t limit, appends;
        void (*between)(Glyph* edit, int32_t step);  // what else happens before append `step`
        int32_t quickFrom;  // the placement stays quick over the appends from this one on (-1: not asked)
        bool pieces = false;  // the line is inserted at the caret in three pieces, the break last
    };
    const auto none = [](Glyph*, int32_t) {};
    const Case cases[] = {
        {"following the end, at the limit", true, 25, 80, none, 2},
        {"following the end, no limit", true, 0, 60, none, 2},
        {"typed at the end in pieces, at the limit", true, 25, 80, none, 2, true},
        {"typed at the end in pieces, scrolled to the top", false, 200, 40, none, 2, true},
        {"scrolled to the top, under the limit", false, 200, 40, none, 2},
        {"scrolled to the top, at the limit", false, 20, 60, none, -1},
        {"scrolled into the middle, at the limit", false, 40, 60,
         [](Glyph* e, int32_t step) {
             if (step == 45) {
                 View::ScrollToBottom(e);
                 View::ScrollBy(e, 150, 0);
             }
         },
         45},
        {"scrolled up now and then", true, 30, 60,
         [](Glyph* e, int32_t step) {
             if (step % 7 == 0)
                 View::ScrollBy(e, 13, 0);
         },
         -1},
        {"a line in view changed now and then", true, 30, 60,
         [](Glyph* e, int32_t step) {
             if (step % 5 == 0)
                 String::InsertText(Edit::GetLine(e, Edit::GetLineCount(e) - 1), 0, "words enough to wrap once more ");
         },
         -1},
        {"a line out of view changed now and then", true, 30, 60,
         [](Glyph* e, int32_t step) {
             if (step % 5 == 0)
                 String::InsertText(Edit::GetLine(e, 1), 0, "words enough to wrap once more and again ");
         },
         -1},
        {"a line inserted first now and then", true, 30, 60,
         [](Glyph* e, int32_t step) {
             if (step % 6 == 0)
                 Edit::InsertLines(e, "first", 0);
         },
         -1},
    };
    const auto text = NumberedLine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parent_ = Make(desktop_, 0, 0, 800, 600);
        Glyph* control = Glyph::Create(c.followCaret ? MLEditClassId : EditClassId, nullptr);
        Glyph::AppendChild(control, parent_);
        Glyph::Resize(control, 200, 100);
        Glyph* edit = c.followCaret ? MLEdit::GetEdit(control) : control;
        ASSERT_NE(edit, nullptr);
        Edit::SetWordWrap(edit, 1);
        Tokens(edit);
        if (c.limit > 0)
            Edit::SetMaxLines(edit, c.limit);
        bool stayedQuick = true;
        for (int32_t i = 0; i < c.appends; ++i) {
            c.between(edit, i);
            if (c.followCaret || c.pieces)
                Edit::CaretToTextEnd(edit);
            if (c.pieces) {
                Edit::InsertText(edit, "[Say] ");
                Edit::InsertLinkText(edit, "Bob", nullptr, 0);
                Edit::InsertText(edit, (": " + text(i) + "\n").c_str());
            } else {
                Edit::AppendLines(edit, text(i).c_str());
            }
            stayedQuick = stayedQuick && (i < c.quickFrom || Edit::Data(edit)->walk.valid);
            const std::string placed = Placement(edit);
            Edit::Data(edit)->recheckLines = 1;
            Edit::Reflow(edit, 0);
            ASSERT_EQ(placed, Placement(edit)) << "after append " << i;
        }
        if (c.quickFrom >= 0) {
            EXPECT_TRUE(stayedQuick);
        }
        Glyph::Free(parent_);
    }
}

// A reflow gives the lines in view the Edit's wrap and password settings; after a change of either setting it gives
// them to every line, also the ones scrolled far out of view.
TEST_F(EditModelTest, AChangedSettingReachesTheLinesOutOfView) {
    struct Case {
        const char* name;
        bool wrapBefore;
        void (*change)(Glyph* edit);
    };
    const Case cases[] = {
        {"password", true, [](Glyph* e) { Edit::SetPassword(e); }},
        {"wrap off", true, [](Glyph* e) { Edit::SetWordWrap(e, 0); }},
        {"wrap on", false, [](Glyph* e) { Edit::SetWordWrap(e, 1); }},
    };
    for (const Case& c : cases) {
        Glyph* edit = MakeEdit(200, 100);
        Tokens(edit);
        Edit::SetWordWrap(edit, c.wrapBefore ? 1 : 0);
        for (int i = 0; i < 60; ++i)
            Edit::AppendLines(edit, "a line long enough to take two rows when it wraps in the view");
        View::ScrollToTop(edit);
        c.change(edit);
        Edit::Reflow(edit, 0);
        for (int32_t i = 0; i < Edit::GetLineCount(edit); ++i) {
            Glyph* line = Edit::GetLine(edit, i);
            EXPECT_EQ(String::GetWordWrap(line), Edit::GetWordWrap(edit)) << c.name << ", line " << i;
            EXPECT_EQ(String::IsPassword(line), Edit::IsPassword(edit)) << c.name << ", line " << i;
        }
    }
}

// What a line's layout left: its size, text measures and runs, byte for byte.
std::string LayoutOf(const Glyph* line) {
    const StringData* d = String::Data(line);
    int32_t count = 0;
    const StringRun* runs = String::GetRuns(line, &count);
    const int32_t head[] = {line->width, line->height, d->textWidth, d->textHeight, d->lineCount, count};
    std::string out(reinterpret_cast<const char*>(head), sizeof head);
    if (runs && count > 0)
        out.append(reinterpret_cast<const char*>(runs), sizeof(StringRun) * size_t(count));
    return out;
}

struct ReflowCase {
    const char* name;
    void (*change)(Glyph* edit, Glyph* line);
    bool stillLaidOut;  // the plain reflow may leave the line alone
};

// One row of the reflow table on a fresh Edit.
class ReflowRow : public EditModelTest {
public:
    void Check(const ReflowCase& c) {
        Glyph* edit = MakeEdit(200, 100);
        Tokens(edit);
        Edit::SetWordWrap(edit, 1);
        Edit::SetText(edit, "short\nalpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi\n\nlast one");
        ASSERT_EQ(Edit::GetLineCount(edit), 4);
        Glyph* line = Edit::GetLine(edit, 1);
        ASSERT_GT(String::GetLineCount(line), 1) << "the long line wraps";
        c.change(edit, line);
        const EditData* d = Edit::Data(edit);
        const bool wrap = (d->options & EO_WORD_WRAP) != 0;
        EXPECT_EQ(String::IsLaidOutAt(line, wrap ? edit->width : d->layoutWidth, wrap ? 1 : 0, d->alignment),
                  c.stillLaidOut);
        Edit::Reflow(edit, 0);
        std::vector<std::string> plain;
        for (int32_t i = 0; i < 4; ++i)
            plain.push_back(LayoutOf(Edit::GetLine(edit, i)));
        Edit::Reflow(edit, 1);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(plain[size_t(i)], LayoutOf(Edit::GetLine(edit, i))) << "line " << i;
    }
};

// A plain reflow leaves alone the visible lines still laid out as it would lay them out; every other change to a
// line (attributes that do not relayout by themselves, a raw size, another width, a suspended layout, the Edit's
// own settings) still gets the line laid out again, exactly as the forced reflow, which lays out every line, does.
TEST(EditReflowTest, PlainReflowLaysOutLikeTheForcedOneAfterEveryKindOfChange) {
    const ReflowCase cases[] = {
        {"nothing", [](Glyph*, Glyph*) {}, true},
        {"range colour", [](Glyph*, Glyph* l) { String::SetRangeColor(l, 2, 3, 255, 0, 0, 255); }, false},
        {"font", [](Glyph*, Glyph* l) { String::SetFont(l, Font::Register("Arial", 20, 0)); }, false},
        {"range font", [](Glyph*, Glyph* l) { String::SetRangeFont(l, 0, 4, Font::Register("Arial", 20, 0)); }, false},
        {"password", [](Glyph*, Glyph* l) { String::SetPassword(l, 1); }, false},
        {"indent", [](Glyph*, Glyph* l) { String::SetIndent(l, 30); }, false},
        {"laid out at another width", [](Glyph*, Glyph* l) { String::Layout(l, 40, 1); }, false},
        {"raw size", [](Glyph*, Glyph* l) { Glyph::SetSizeRaw(l, 90, l->height); }, false},
        {"fixed height", [](Glyph*, Glyph* l) { Glyph::Resize(l, l->width, l->height + 7); }, false},
        {"suspended", [](Glyph*, Glyph* l) { String::SetLayoutSuspended(l, 1); }, false},
        {"text under suspension",
         [](Glyph*, Glyph* l) {
             String::SetLayoutSuspended(l, 1);
             String::InsertText(l, 0, "more words in front ");
         },
         false},
        {"edit alignment", [](Glyph* e, Glyph*) { Edit::Data(e)->alignment = 3; }, false},
        {"edit width", [](Glyph* e, Glyph*) { Glyph::SetSizeRaw(e, 120, e->height); }, false},
        {"edit word wrap off", [](Glyph* e, Glyph*) { Edit::Data(e)->options &= ~uint32_t(EO_WORD_WRAP); }, false},
    };
    for (const ReflowCase& c : cases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<ReflowRow>([&](ReflowRow& row) { row.Check(c); });
    }
}

// Word wrap turned off, through the setter or as a raw option with a reflow after it: the one reflow unwraps the
// lines, widens the layout to the longest one and stacks them at their new heights.
TEST_F(EditModelTest, WordWrapOffUnwrapsAndWidensTheLinesInOneReflow) {
    struct Case {
        const char* name;
        void (*off)(Glyph* edit);
    };
    const Case cases[] = {
        {"setter", [](Glyph* e) { Edit::SetWordWrap(e, 0); }},
        {"raw option, then a reflow",
         [](Glyph* e) {
             Edit::Data(e)->options &= ~uint32_t(EO_WORD_WRAP);
             Edit::Reflow(e, 1);
         }},
    };
    const char* kLong = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Glyph* edit = MakeEdit(200, 100);
        Tokens(edit);
        Edit::SetWordWrap(edit, 1);
        Edit::SetText(edit, (std::string(kLong) + "\nlast").c_str());
        ASSERT_GT(String::GetLineCount(Edit::GetLine(edit, 0)), 1);
        c.off(edit);
        Glyph* first = Edit::GetLine(edit, 0);
        const int32_t unwrapped = V3D_GetStringWidth(kLong, DefaultFace());
        ASSERT_GT(unwrapped, 200);
        EXPECT_EQ(String::GetLineCount(first), 1);
        EXPECT_EQ(Edit::Data(edit)->layoutWidth, unwrapped);
        EXPECT_EQ(first->width, unwrapped);
        EXPECT_EQ(Edit::GetLine(edit, 1)->y, first->height) << "the next line sits under the unwrapped one";
    }
}

TEST_F(EditModelTest, CaretIsDrawnAfterTheTextAndBlinksOnTheFrameClock) {
    MakeDesktop();
    Glyph* edit = MakeEdit(200, 100);
    Edit::InsertText(edit, "abc");
    Desktop::SetFocus(desktop_, edit);
    Frame();
    const int32_t expectX = 10 + V3D_GetStringWidth("abc", DefaultFace());
    auto caretDrawn = [&]() {
        // The caret is a one-pixel outline in the caret colour (opaque black).
        for (const auto& v : Drawn())
            if (v.diffuse == 0xFF000000u && int32_t(v.x) == expectX && int32_t(v.y) >= 20)
                return true;
        return false;
    };
    Edit::ShowCaret(edit);  // blink time = this frame's stamp
    Drawn();
    Frame(0);
    EXPECT_TRUE(caretDrawn());
    Frame(600);  // drawn, then the clock moves on
    Frame(0);    // more than half a second since the blink time: drawn once more, then it flips off
    Drawn();
    Frame(0);
    EXPECT_FALSE(caretDrawn());
    Edit::ShowCaret(edit);
    Drawn();
    Frame(0);
    EXPECT_TRUE(caretDrawn());
}

TEST_F(EditModelTest, CaretAtTheRightEdgeMovesOnePixelIn) {
    const int32_t w = V3D_GetStringWidth("abcd", DefaultFace());
    Glyph* edit = MakeEdit(w, 100);
    Edit::InsertText(edit, "abcd");
    int32_t x = 0, y = 0, cw = 0, ch = 0;
    Edit::GetCaretRect(edit, &x, &y, &cw, &ch);
    EXPECT_EQ(x, w - 1);
    EXPECT_EQ(cw, 1);
    EXPECT_EQ(ch, DefaultFace()->lineHeight);
    Edit::SetCaret(edit, 0, 0);
    Edit::GetCaretRect(edit, &x, &y, &cw, &ch);
    EXPECT_EQ(x, 0);
}

TEST_F(EditModelTest, HitTestMapsPointsToLinesAndColumns) {
    Glyph* edit = MakeEdit();
    Tokens(edit);
    Edit::SetText(edit, "abc\ndefgh");
    const int32_t lh = DefaultFace()->lineHeight;
    struct Case {
        int32_t x, y;
        int32_t answer, line, column;
    };
    const int32_t wde = V3D_GetStringWidth("de", DefaultFace());
    const Case cases[] = {
        {10 + 1, 20 + 1, 1, 0, 0},
        {10 + wde + 1, 20 + lh + 1, 1, 1, 2},
        {10 + 150, 20 + 1, 1, 0, 3},         // past the end of the text
        {10 + 1, 20 + 2 * lh + 1, 0, 1, 0},  // below the last line
    };
    for (const Case& c : cases) {
        int32_t line = -9, column = -9;
        EXPECT_EQ(Edit::HitTestPoint(edit, c.x, c.y, &line, &column), c.answer) << c.x << "," << c.y;
        EXPECT_EQ(line, c.line) << c.x << "," << c.y;
        if (c.answer) {
            EXPECT_EQ(column, c.column) << c.x << "," << c.y;
        }
    }
}

TEST_F(EditModelTest, OperationsIgnoreOtherGlyphs) {
    Glyph* other = Make(nullptr, 0, 0, 10, 10);
    Edit::SetText(other, "x");
    Edit::InsertText(other, "x");
    Edit::Paste(other);
    EXPECT_EQ(Edit::GetLineCount(other), 0);
    EXPECT_EQ(Edit::GetCaretLine(other), -1);
    EXPECT_EQ(Edit::GetLine(nullptr, 0), nullptr);
    char buffer[4] = "zz";
    EXPECT_EQ(Edit::GetText(other, buffer, 4), 0);
}

}  // namespace

namespace {

void NoteLink(Glyph*, intptr_t) {}

// Everything a reader or a click can tell of the Edit's lines: text, per-character style and colour, the links with
// their ends and user words, the laid-out runs and the caret.
std::string LinesDump(const Glyph* edit) {
    std::string out;
    for (int32_t i = 0; i < Edit::GetLineCount(edit); ++i) {
        Glyph* s = Edit::GetLine(edit, i);
        out += std::string("[") + String::GetText(s) + "] styles";
        for (int32_t p = 0; p < String::GetLength(s); ++p) {
            int32_t r = 0, g = 0, b = 0, a = 0;
            String::GetCharColor(s, p, &r, &g, &b, &a);
            out += " " + std::to_string(String::GetCharStyle(s, p)) + "/" + std::to_string(r) + "," +
                   std::to_string(g) + "," + std::to_string(b);
        }
        out += " links";
        for (int32_t k = 0; k < String::GetLinkCount(s); ++k) {
            const StringLink* link = String::GetLinkAt(s, k);
            out += " " + std::to_string(link->start) + "-" + std::to_string(link->end) + ":" +
                   std::to_string(link->userData) + (link->callback == NoteLink ? "" : "?");
        }
        int32_t runs = 0;
        const StringRun* run = String::GetRuns(s, &runs);
        out += " runs";
        for (int32_t k = 0; run && k < runs; ++k)
            out += " " + std::to_string(run[k].start) + "-" + std::to_string(run[k].end) + "@" +
                   std::to_string(run[k].x) + "," + std::to_string(run[k].y);
        out += " size " + std::to_string(s->width) + "x" + std::to_string(s->height) + " at " + std::to_string(s->y) +
               "\n";
    }
    return out + "caret " + std::to_string(Edit::GetCaretLine(edit)) + "," + std::to_string(Edit::GetCaretColumn(edit));
}

}  // namespace

// A line with a link put in as one change holds exactly what the three insertions (before, link, after) leave.
TEST_F(EditModelTest, ALineWithALinkInOneChangeEqualsItsThreeInsertions) {
    struct Case {
        const char* name;
        const char* before;  // text already there (line-break tokens apply)
        int32_t caretLine, caretColumn;  // -1: the text's end
        const char* text;
        int32_t linkStart, linkLength;
        void (*setup)(Glyph*);
    };
    auto none = [](Glyph*) {};
    const Case cases[] = {
        {"an empty edit has no caret line yet", "", -1, 0, "[Bob] says: hi\n", 1, 3, none},
        {"after earlier lines, as the chat adds one", "one\ntwo\n", -1, 0, "[Bob] says: hi\n", 1, 3, none},
        {"the link first", "x\n", -1, 0, "Bob: hi\n", 0, 3, none},
        {"the link last, no line break", "x\n", -1, 0, "to Bob", 3, 3, none},
        {"a link past the line break", "x\n", -1, 0, "hi\nBob says", 3, 3, none},
        {"two line breaks after the link", "x\n", -1, 0, "[Bob] a\nb\n", 1, 3, none},
        {"the caret inside a line", "abcd", 0, 2, "<Bob>", 1, 3, none},
        {"rejected text before and in the link", "x\n", -1, 0, "[qBob] says q\n", 2, 3,
         [](Glyph* e) { Edit::AddRejectedInput(e, "q"); }},
        {"the line limit cuts the link", "x\n", -1, 0, "[Bob] says\n", 1, 3,
         [](Glyph* e) { Edit::SetMaxLineLength(e, 3); }},
        {"a coloured edit", "x\n", -1, 0, "[Bob] says\n", 1, 3,
         [](Glyph* e) { Edit::SetColor(e, 10, 200, 30, 255); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dumps[2];
        for (int way = 0; way < 2; ++way) {
            Glyph* edit = MakeEdit(120, 100);
            Edit::SetWordWrap(edit, 1);
            Tokens(edit);
            Edit::InsertText(edit, c.before);
            c.setup(edit);
            if (c.caretLine < 0)
                Edit::CaretToTextEnd(edit);
            else
                Edit::SetCaret(edit, c.caretLine, c.caretColumn);
            const std::string text = c.text;
            int32_t inserted = 0;
            if (way == 0) {
                inserted += Edit::InsertText(edit, text.substr(0, size_t(c.linkStart)).c_str());
                inserted += Edit::InsertLinkText(edit, text.substr(size_t(c.linkStart), size_t(c.linkLength)).c_str(),
                                                 NoteLink, 77);
                inserted += Edit::InsertText(edit, text.substr(size_t(c.linkStart + c.linkLength)).c_str());
            } else {
                inserted = Edit::InsertTextWithLink(edit, c.text, c.linkStart, c.linkLength, NoteLink, 77);
            }
            dumps[way] = LinesDump(edit) + " inserted " + std::to_string(inserted);
            Glyph::Free(parent_);
        }
        EXPECT_EQ(dumps[1], dumps[0]);
    }
}
