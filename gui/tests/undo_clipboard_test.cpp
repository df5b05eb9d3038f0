// The undo history (its limit, redo tail, freed glyphs) and the toolkit's clipboard service (formats, private
// copies, plain-text offers, refused opens).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/clipboard.h"
#include "gui/tests/gui_fixture.h"
#include "gui/undo_history.h"
#include "platform/window/headless/headless_window.h"

namespace {

using guitest::SentOf;

// Exercises the undo history and the clipboard service on top of the shared fixture. The undo
// tests record actions for logging glyphs and compare two views of the result: the records and
// positions the history reports, and the messages the glyphs received. The clipboard tests run on
// the headless window backend, writing its state to play another program or a busy clipboard and
// reading it to see what was offered outside. Calls within a test build on each other, so their
// order matters.
class UndoTest : public guitest::GuiTest {
protected:
    // (code, action, index) of the undo messages a glyph received.
    static std::vector<std::tuple<int, intptr_t, intptr_t>> UndoMessages(const Glyph* g) {
        // The log holds messages of other kinds and for other glyphs too. The filter takes each
        // code from GM_UNDO_DISCARDED through GM_REDO, so it relies on the undo codes being
        // numbered next to each other.
        std::vector<std::tuple<int, intptr_t, intptr_t>> out;
        for (const auto& s : guitest::Sends())
            if (s.glyph == g && s.code >= GM_UNDO_DISCARDED && s.code <= GM_REDO)
                out.push_back({s.code, s.args[0], s.args[4]});
        return out;
    }
};

TEST_F(UndoTest, TheDefaultLimitKeepsOneRecord) {
    Glyph* g = Make(nullptr, 0, 0, 10, 10);
    UndoHistory::Record(1, 100, g);
    UndoHistory::Record(2, 200, g);
    EXPECT_EQ(UndoHistory::GetCount(), 1);
    EXPECT_EQ(UndoHistory::GetFirst()->action, 2);
    UndoRecord* undone = UndoHistory::Undo();
    ASSERT_NE(undone, nullptr);
    EXPECT_EQ(undone->action, 2);
    EXPECT_EQ(UndoHistory::Undo(), nullptr);
    using M = std::tuple<int, intptr_t, intptr_t>;
    // Recording action 2 pushed out action 1, which was told so at index 0; action 2 then took
    // index 0 itself. The second Undo found nothing and sent no message.
    EXPECT_EQ(UndoMessages(g), (std::vector<M>{{GM_UNDO_DISCARDED, 1, 0}, {GM_UNDO, 2, 0}}));
    // Nothing is recorded for action 0, a null glyph or a limit of 0.
    UndoHistory::Record(0, 1, g);
    UndoHistory::Record(3, 1, nullptr);
    UndoHistory::SetLimit(-2);
    EXPECT_EQ(UndoHistory::GetLimit(), 0);
    UndoHistory::Record(3, 1, g);
    // The one record left is action 2, undone but still kept for a redo. Lowering the limit to 0
    // did not remove it.
    EXPECT_EQ(UndoHistory::GetCount(), 1);
}

TEST_F(UndoTest, ARecordAfterAnUndoDiscardsTheUndoneOneFirst) {
    Glyph* g = Make(nullptr, 0, 0, 10, 10);
    UndoHistory::SetLimit(10);
    UndoHistory::Record(1, 10, g);
    UndoHistory::Record(2, 20, g);
    UndoHistory::Record(3, 30, g);
    ASSERT_EQ(UndoHistory::Undo()->action, 3);
    ASSERT_EQ(UndoHistory::Undo()->action, 2);
    ASSERT_EQ(UndoHistory::Redo()->action, 2);
    // Two undos and a redo leave the position at 2, with action 3 as the only undone record.
    // Clearing the log here leaves just the messages that the next Record causes.
    guitest::Sends().clear();
    UndoHistory::Record(4, 40, g);
    using M = std::tuple<int, intptr_t, intptr_t>;
    EXPECT_EQ(UndoMessages(g), (std::vector<M>{{GM_UNDO_DISCARDED, 3, 2}}));
    EXPECT_EQ(UndoHistory::GetCount(), 3);
    EXPECT_EQ(UndoHistory::GetPosition(), 3);
    // The records are now actions 1, 2 and 4 at indexes 0, 1 and 2. GetAfter(0) therefore gives
    // index 1, and GetBefore(3) gives index 2.
    EXPECT_EQ(UndoHistory::GetAfter(0)->action, 2);
    EXPECT_EQ(UndoHistory::GetBefore(3)->action, 4);
    EXPECT_EQ(UndoHistory::GetBefore(3)->index, 2);
    EXPECT_EQ(UndoHistory::Redo(), nullptr);
    // A record's value is pointer-wide.
    UndoHistory::Record(5, intptr_t(0x7FFF00001234LL), g);
    EXPECT_EQ(UndoHistory::Undo()->value, intptr_t(0x7FFF00001234LL));
    // The undo of action 5 moved the position from 4 to 3, and this call brings it back to the
    // end.
    EXPECT_EQ(UndoHistory::RestorePosition(), 4);
    EXPECT_EQ(UndoHistory::GetPosition(), 4);
}

TEST_F(UndoTest, AFreedGlyphTakesItsRecordsWithIt) {
    Glyph* keep = Make(nullptr, 0, 0, 10, 10);
    Glyph* gone = Make(nullptr, 0, 0, 10, 10);
    UndoHistory::SetLimit(10);
    UndoHistory::Record(1, 0, keep);
    UndoHistory::Record(2, 0, gone);
    UndoHistory::Record(3, 0, keep);
    UndoHistory::Record(4, 0, gone);
    guitest::Sends().clear();
    // Freeing by hand does not clash with TearDown, because the destroy callback enters the glyph
    // in Freed() and TearDown skips it. Afterwards the pointer serves only as a key into the log
    // and is not followed.
    Glyph::Free(gone);
    // Each record of the freed glyph was discarded before its end (message 30, then 6).
    EXPECT_EQ(guitest::CodesOf(gone), std::vector<int>({GM_UNDO_DISCARDED, GM_UNDO_DISCARDED, GM_DESTROYING}));
    EXPECT_EQ(UndoHistory::GetCount(), 2);
    EXPECT_EQ(UndoHistory::GetPosition(), 2);
    // The second record of the kept glyph moved from index 2 to 1 when the record before it went.
    EXPECT_EQ(UndoHistory::GetBefore(2)->index, 1);
    while (UndoRecord* r = UndoHistory::Undo())
        EXPECT_EQ(r->glyph, keep);
    while (UndoRecord* r = UndoHistory::Redo())
        EXPECT_EQ(r->glyph, keep);
}

class ClipboardTest : public guitest::GuiTest {
protected:
    // The base SetUp must run first, as it starts the device, the clock and the registry. The
    // headless state lives outside the fixture object, so it is reset for each test.
    void SetUp() override {
        GuiTest::SetUp();
        wnd::SelectWindowBackend("headless");
        wnd::headless::ResetState();
    }
};

TEST_F(ClipboardTest, FormatNamesIgnoreCase) {
    const uint32_t line = Clipboard::GetLineFormat();
    EXPECT_GE(line, wnd::kFirstRegisteredFormat);
    EXPECT_EQ(Clipboard::RegisterFormat("v3d_stringline"), line);
    EXPECT_EQ(Clipboard::FindFormat("V3D_STRINGLINE"), line);
    EXPECT_NE(Clipboard::GetBlockFormat(), line);
    // 0 stands for no format, both for an empty name and for a name that was not registered.
    EXPECT_EQ(Clipboard::RegisterFormat(""), 0u);
    EXPECT_EQ(Clipboard::FindFormat("nothing"), 0u);
}

TEST_F(ClipboardTest, StyledTextIsOfferedAsPlainTextToo) {
    Clipboard::Open();
    ASSERT_EQ(Clipboard::GetState(), 3);
    const char styled[] = "caf\xE9\0attr";  // text, its terminator, attribute bytes
    // The size is 10 bytes: four characters, a terminator, four attribute bytes and the terminator
    // the literal adds. All 10 come back in the line format, but the plain formats stop at the
    // first terminator.
    Clipboard::SetData(styled, sizeof styled, Clipboard::GetLineFormat());
    size_t size = 0;
    const void* back = Clipboard::GetData(Clipboard::GetLineFormat(), &size);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(size, sizeof styled);
    EXPECT_EQ(std::memcmp(back, styled, sizeof styled), 0);
    for (uint32_t plain : {wnd::CF_TEXT, wnd::CF_DSPTEXT, wnd::CF_OEMTEXT}) {
        const char* text = static_cast<const char*>(Clipboard::GetData(plain, &size));
        ASSERT_NE(text, nullptr) << plain;
        EXPECT_STREQ(text, "caf\xE9");
    }
    // The system clipboard holds the text alone, in UTF-8.
    EXPECT_EQ(wnd::headless::GetState().clipboard, "caf\xC3\xA9");
    // Size 0 leaves the clipboard as it was.
    Clipboard::SetData("x", 0, wnd::CF_TEXT);
    EXPECT_STREQ(static_cast<const char*>(Clipboard::GetData(wnd::CF_TEXT, &size)), "caf\xE9");
    Clipboard::Close();
    EXPECT_EQ(Clipboard::GetState(), 2);
    EXPECT_EQ(Clipboard::GetData(wnd::CF_TEXT, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(ClipboardTest, ARefusedOpenLeavesEveryOperationIdle) {
    wnd::headless::GetState().clipboardBusy = true;
    Clipboard::Open();
    EXPECT_EQ(Clipboard::GetState(), 1);
    Clipboard::SetData("abc", 4, wnd::CF_TEXT);
    EXPECT_EQ(wnd::headless::GetState().clipboard, "");
    wnd::headless::GetState().clipboardBusy = false;
    Clipboard::Open();
    EXPECT_EQ(Clipboard::GetState(), 3);
    // Nothing was stored by the refused SetData. The call also shows that the size argument may be
    // null.
    EXPECT_EQ(Clipboard::GetData(wnd::CF_TEXT, nullptr), nullptr);
    Clipboard::Close();
}

TEST_F(ClipboardTest, StartAndStopLeaveAnotherProgramsText) {
    wnd::headless::GetState().clipboard = "from elsewhere \xE2\x82\xAC";
    GlyphClass::UnregisterAll();
    ASSERT_EQ(GlyphClass::RegisterAll(), 1);
    // The restart dropped the logging class with the rest of the registry, so it is registered
    // again and its id renewed.
    guitest::LoggingClassId() = GlyphClass::Register(nullptr, nullptr, 0, 0, guitest::LoggingHandler);
    EXPECT_EQ(wnd::headless::GetState().clipboard, "from elsewhere \xE2\x82\xAC");
    Clipboard::Open();
    size_t size = 0;
    const char* text = static_cast<const char*>(Clipboard::GetData(wnd::CF_TEXT, &size));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "from elsewhere \x80");
    // The euro sign takes three bytes in UTF-8 but is the single byte 0x80 in Windows-1252. That
    // makes 15 characters, the euro byte and the terminator.
    EXPECT_EQ(size, 17u);
    Clipboard::Close();
}

}  // namespace
