// The control templates' layout file written and read back, the kinds by id, tab stops and the focus chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/widget_classes.h"
#include "platform/os/temp_dir.h"
#include "ui/lobby/lobby_controls.h"
#include "ui/lobby/tests/lobby_fixture.h"

namespace lobbytest {
namespace {

// Changes two rows, writes the table, reads it into a fresh one and compares all rows. The numbers
// stand in the order width, height, x, y.
TEST(ControlTemplates, TheWrittenLayoutReadsBackAsTheSameTable) {
    LobbyControlTable changed = DefaultLobbyControls();
    // The name is given in lower case, yet the row "Notes Label" is changed, so rows are matched
    // without regard to case.
    LobbyControlDef::ApplySkin(changed.rows, "notes label", 250, 30, 100, 60);
    LobbyControlDef::ApplySkin(changed.rows, "Games ListBox", 300, 200, 10, 20);
    const std::string text = LobbyControlDef::LayoutText(changed.rows);
    // A search from the end limited to position 0 can match at the start alone, so this pins the
    // version line and the first row after it.
    EXPECT_EQ(text.rfind("VERSION 5\nCONTROLWHXY \"Notes Label\" 250 30 100 60\n", 0), 0u) << text;
    EXPECT_NE(text.find("CONTROLWHXY \"Logout Button\" 0 0 382 524\n"), std::string::npos);
    // One line for the version and one for each row, each ended by a newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kLobbyControlRows + 1);

    os::TempDir dir{"zx_layout"};
    const std::string path = std::string(dir.path()) + "/grfx_lobby.kxp";
    ASSERT_TRUE(LobbyControlDef::WriteLayout(changed.rows, path.c_str()));
    // Starts from the defaults, so the two changed rows can agree with the written table just by
    // having been read from the file.
    LobbyControlTable read = DefaultLobbyControls();
    LoadLobbySkinFile(nullptr, path.c_str(), read.rows);
    for (int i = 0; i < kLobbyControlRows; ++i) {
        const LobbyControlDef& a = changed.rows[i];
        const LobbyControlDef& b = read.rows[i];
        EXPECT_EQ(std::vector<int32_t>({a.width, a.height, a.x, a.y}),
                  std::vector<int32_t>({b.width, b.height, b.x, b.y}))
            << a.name;
    }
    // The directory in this path does not exist; WriteLayout reports failure instead of creating
    // it.
    EXPECT_FALSE(LobbyControlDef::WriteLayout(changed.rows, (std::string(dir.path()) + "/no/such/file").c_str()));
}

TEST(ControlTemplates, KindOfTheFirstRowWithTheId) {
    const LobbyControlTable t = DefaultLobbyControls();
    struct Case {
        int32_t id;
        LobbyControlKind kind;
    };
    for (Case c :
         {Case{31, LobbyControlKind::kLabel}, Case{34, LobbyControlKind::kTextBox}, Case{37, LobbyControlKind::kMLEdit},
          Case{40, LobbyControlKind::kButton}, Case{99, LobbyControlKind::kButton}})
        EXPECT_EQ(LobbyControlDef::KindOf(t.rows, c.id), c.kind) << c.id;
}

// A chain whose focus goes to a list instead of a desktop.
class RecordingChain : public FocusChain {
public:
    void FocusEntry(Glyph* glyph) override { focused.push_back(glyph); }
    std::vector<Glyph*> focused;
};

int32_t g_ownHandled = 0;
// Counts its calls and returns the new count, so a test can tell that a message got past the chain
// to the control's own handler.
int32_t OwnHandler(Glyph*, GlyphMessage*) {
    return ++g_ownHandled;
}

class FocusChainTest : public LobbyTest {
protected:
    // Registers four controls with the values 10 to 13 at the indexes 0 to 3, then makes the chain
    // the current one, which templates with a tab stop join.
    void SetUp() override {
        LobbyTest::SetUp();
        for (int i = 0; i < 4; ++i)
            glyphs_.push_back(New(StringClassId, nullptr, 0, 0, 10, 10));
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(chain_.Register(glyphs_[size_t(i)], 10 + i));
        FocusChain::SetCurrent(&chain_);
    }
    // Reset writes the old handlers back into the controls, so it runs while they still exist. The
    // current chain is cleared because it points to a member of this fixture.
    void TearDown() override {
        chain_.Reset();
        FocusChain::SetCurrent(nullptr);
        LobbyTest::TearDown();
    }
    // Turns a control back into its index so that failures print numbers; -1 marks one that SetUp
    // did not register.
    int Index(const Glyph* g) const {
        for (size_t i = 0; i < glyphs_.size(); ++i)
            if (glyphs_[i] == g)
                return int(i);
        return -1;
    }
    RecordingChain chain_;
    std::vector<Glyph*> glyphs_;
};

// Starting at 0 with 1 and 2 skipped, forward lands on 3. Going back from 0 with 3 skipped wraps
// to 3, passes it and lands on 2. With all others skipped the search comes round to its start.
TEST_F(FocusChainTest, MovingWrapsAndPassesOverSkippedEntries) {
    struct Case {
        const char* name;
        std::vector<int> skipped;
        int start;
        bool forward;
        int expected;
    };
    const Case cases[] = {
        {"forward", {}, 0, true, 1},
        {"from the last to the first", {}, 3, true, 0},
        {"back from the first to the last", {}, 0, false, 3},
        {"over skipped", {1, 2}, 0, true, 3},
        {"back over skipped", {3}, 0, false, 2},
        {"every other skipped: stays", {0, 1, 3}, 2, true, 2},
        {"every other skipped, back: stays", {0, 1, 3}, 2, false, 2},
    };
    for (const Case& c : cases) {
        // The cases share one chain, so the marks of the previous case are cleared first.
        for (int i = 0; i < 4; ++i)
            chain_.SetSkipByIndex(i, 0);
        for (int i : c.skipped)
            chain_.SetSkipByIndex(i, 1);
        // Set directly rather than through FocusIndex, so no focus call is recorded for the
        // starting point.
        chain_.current = c.start;
        chain_.focused.clear();
        chain_.MoveFocus(c.forward);
        EXPECT_EQ(chain_.current, c.expected) << c.name;
        // The focus is given exactly once per move, even when the entry stays the same.
        ASSERT_EQ(chain_.focused.size(), 1u) << c.name;
        EXPECT_EQ(Index(chain_.focused[0]), c.expected) << c.name;
    }
}

TEST_F(FocusChainTest, FocusByValueIndexAndTheFocusMessage) {
    // Value 12 belongs to index 2. Lookups by value and by index are separate, as the next call
    // shows.
    chain_.FocusValue(12);
    EXPECT_EQ(chain_.current, 2);
    chain_.FocusIndex(1);
    EXPECT_EQ(chain_.current, 1);
    chain_.FocusIndex(9);  // out of range: nothing
    EXPECT_EQ(chain_.current, 1);
    // Two calls for three requests: index 9 is beyond the four entries and gave the focus to
    // nobody.
    EXPECT_EQ(chain_.focused.size(), 2u);
    // A control that gains the focus becomes current, unless it is skipped.
    GlyphMessage gained{};
    gained.code = GM_FOCUS_GAINED;
    Glyph::SendMessage(glyphs_[3], &gained);
    EXPECT_EQ(chain_.current, 3);
    // Value 10 is entry 0, the same one that is released again through its glyph below; the mark
    // is shared by both ways of addressing it.
    chain_.SetSkipByValue(10, 1);
    Glyph::SendMessage(glyphs_[0], &gained);
    EXPECT_EQ(chain_.current, 3);
    chain_.SetSkipByGlyph(glyphs_[0], 0);
    Glyph::SendMessage(glyphs_[0], &gained);
    EXPECT_EQ(chain_.current, 0);
}

// Registering puts the chain's OnMessage in place of a control's handler and remembers the old
// one, which Reset puts back. A control that had none gets null again.
TEST_F(FocusChainTest, ResetGivesEveryControlItsOwnHandlerBack) {
    Glyph* own = New(StringClassId, nullptr, 0, 0, 10, 10);
    Glyph::SetHandlerOverride(own, OwnHandler);
    ASSERT_TRUE(chain_.Register(own, 20));
    EXPECT_EQ(Glyph::GetHandlerOverride(own), &FocusChain::OnMessage);
    // While registered, its messages still reach its own handler.
    g_ownHandled = 0;
    GlyphMessage m{};
    m.code = GM_FOCUS_GAINED;
    Glyph::SendMessage(own, &m);
    EXPECT_EQ(g_ownHandled, 1);
    // The fifth control has index 4, so the chain took note of the focus as well as passing the
    // message on.
    EXPECT_EQ(chain_.current, 4);
    chain_.Reset();
    EXPECT_EQ(Glyph::GetHandlerOverride(own), &OwnHandler);
    EXPECT_EQ(Glyph::GetHandlerOverride(glyphs_[0]), nullptr);
    EXPECT_EQ(chain_.count, 0);
    EXPECT_EQ(chain_.current, 0);
}

// The combobox's list takes the template's 120 by 80. The new control becomes the fifth entry, and
// its value in the chain is the template's id, 50.
TEST_F(FocusChainTest, ATemplateWithATabStopJoinsTheChainInUseAndAComboboxSizesItsList) {
    LobbyControlDef row{
        "Box", LobbyControlKind::kCombobox, 50, 120, 80, 10, 10, nullptr, 1, nullptr, nullptr, 0, 0, nullptr, 1};
    Glyph* parent = New(StringClassId, nullptr, 0, 0, 800, 600);
    Glyph* box = row.Create(parent, 800, 600);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(chain_.count, 5);
    EXPECT_EQ(chain_.entries[4].value, 50);
    Glyph* list = Combobox::GetListBox(box);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->width, 120);
    EXPECT_EQ(list->height, 80);
    // This field decides whether the control joins the chain: with 0 the second combobox is still
    // created, but the count stays at 5.
    row.tooltip = 0;
    ASSERT_NE(row.Create(parent, 800, 600), nullptr);
    EXPECT_EQ(chain_.count, 5);
}

}  // namespace
}  // namespace lobbytest
