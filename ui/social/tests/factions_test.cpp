// The faction rank table, the factions window and the Grapher popup on the headless desktop with the recording
// device: rank files and their limits, packed-title lookups, the 2201 title, meters, tips, the title chooser, the
// non-player list, and the Grapher's message versions, bar records, markup text, geometry and painting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/file_layer.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/progress.h"
#include "gui/widgets/string.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_services.h"
#include "net/messages/tests/recording_buffer.h"
#include "platform/os/temp_dir.h"
#include "render/image_readers.h"
#include "render/v3d_buffers.h"
#include "tools/test_rows.h"
#include "tools/test_server.h"
#include "ui/social/faction_ranks.h"
#include "ui/social/factions_wnd.h"
#include "ui/social/grapher_wnd.h"
#include "ui/social/score_wnds.h"

namespace {

using Sent = std::vector<std::pair<int, std::vector<uint8_t>>>;
using zxtest::MessageBuilder;

// Rank counts run 3, 1, 2, 0, 0, 1. Two factions without ranks and a last one with a single rank
// give the lookups their edge cases, so changing this text changes the numbers expected in the
// tests that load it.
const char kSixFactions[] =
    "/ the six factions\n"
    "FACTION Ashen Wardens\nRANK Recruit\nRANK Warden\nRANK Captain\n"
    "FACTION Pale Court\nRANK Page\n"
    "FACTION Iron Road\nRANK Hand\nRANK Driver\n"
    "FACTION Fourth\nFACTION Fifth\nFACTION Sixth\nRANK Last\n";

// What the hooked links report during one test. The link lambdas capture nothing, so they reach
// this record through g_factions.
struct Recorded {
    // Borrowed from the fixture, which owns both the buffer and the player.
    msgtest::RecordingBuffer* out = nullptr;
    Actor* player = nullptr;
    std::vector<std::pair<std::string, int16_t>> lines;
    std::vector<std::tuple<bool, std::string, int32_t>> radar;  // show, picture, mode
};
// Set in SetUp before the links that read it are installed, and null again once TearDown has freed
// the record.
Recorded* g_factions = nullptr;

// Builds real windows on the test desktop and replaces their outside links with recorders. A test
// writes its data files first, then makes a window, drives it through Feed, Choose or Click, and
// reads back the controls or the recorded calls.
class FactionsTest : public gwtest::WindowTest {
public:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        level_ = LogGetLevel();
        // The former level is kept in level_ and put back in TearDown, so the change does not leak
        // into other tests of the process.
        LogSetLevel(0);
        rec_ = std::make_unique<Recorded>();
        g_factions = rec_.get();
        out_ = std::make_unique<msgtest::RecordingBuffer>(1 << 12);
        g_factions->out = out_.get();
        player_ = std::make_unique<Actor>(UID{7, 1}, 1);
        player_->localPlayer = true;
        g_factions->player = player_.get();
        // The lambda looks up g_factions when it is called, so it follows the record of the
        // running test and must be unhooked before that record goes.
        PlayerLink().instance = [] { return g_factions->player; };
        FactionsWnd::Links().connection = []() -> PacketBuffer* { return g_factions->out; };
        GrapherWnd::Links().messageLine = [](const char* text, int16_t sound) {
            g_factions->lines.push_back({text, sound});
        };
        ScoreRadar().showFactionIcon = [](bool show, const char* picture, int32_t mode) {
            // A null picture is stored as an empty string, because building a std::string from a
            // null pointer is undefined.
            g_factions->radar.push_back({show, picture ? picture : "", mode});
        };
        dir_ = std::make_unique<os::TempDir>("zx_factions");
        VF_Init();
        // The temporary directory goes on the file layer's search path, so plain names such as the
        // rank file's are found there. The trailing slash is part of the pushed path.
        VF_PushPath((dir_->path() + "/").c_str(), nullptr);
    }
    void TearDown() override {
        // Windows go first, while the links, the player and the buffer they may refer to still
        // exist.
        GameWindow::DestroyAllWindows();
        FreeAllTooltips();
        // The rank table is shared through Instance(), so it is deleted here to keep one test's
        // factions out of the next.
        delete FactionRanks::Instance();
        // The path is popped before the directory behind it is removed.
        VF_PopPath();
        dir_.reset();
        // Default links replace the recording lambdas before g_factions becomes null, since a
        // later call through a lambda would dereference it.
        ScoreRadar() = ScoreRadarLinks{};
        FactionsWnd::Links() = FactionsLinks{};
        GrapherWnd::Links() = GrapherLinks{};
        PlayerLink().instance = nullptr;
        player_.reset();
        out_.reset();
        rec_.reset();
        g_factions = nullptr;
        LogSetLevel(level_);
        gwtest::WindowTest::TearDown();
    }

    void Write(const char* name, const std::string& text) { dir_->Write(name, text); }
    // Loads the text as "factionranks.inf"; the message comes back through message.
    bool LoadRanks(const std::string& text, std::string* message = nullptr) {
        // The same file name is overwritten on a second call, so the latest text is the one read.
        Write(FactionRanks::kFileName, text);
        // Zeroed, so a load that reports nothing yields an empty message.
        char buffer[256] = {};
        const bool ok = FactionRanks::Instance()->Load(nullptr, buffer, sizeof buffer);
        // Callers that care about the return value alone leave message null.
        if (message)
            *message = buffer;
        return ok;
    }
    // Returns what was sent since the last call: the messages are copied out before the buffer is
    // reset.
    Sent Take() {
        Sent sent = out_->Messages();
        out_->Reset();
        return sent;
    }
    // The window is a bare pointer that the test does not delete; DestroyAllWindows in TearDown
    // ends it.
    FactionsWnd* MakeFactions() {
        auto* w = new FactionsWnd;
        // EXPECT rather than ASSERT, because a googletest ASSERT returns without a value and does
        // not compile in a function that returns one.
        EXPECT_TRUE(FactionsWnd::Build(w, nullptr, desktop_));
        return w;
    }
    GrapherWnd* MakeGrapher() {
        auto* w = new GrapherWnd;
        EXPECT_TRUE(GrapherWnd::Build(w, desktop_));
        return w;
    }
    // One Grapher message of sub-kind m at a data version.
    static void Feed(GrapherWnd* w, const MessageBuilder& m, int32_t sub, int32_t version) {
        msgtest::RecordingBuffer in(1 << 12);
        // A failed ASSERT here leaves Feed alone and not the calling test, which then goes on with
        // a window that got no message.
        ASSERT_TRUE(in.Load(2312, m.Data()));
        // The buffer is local to this function, so the window has to finish reading it before
        // HandleMessage returns.
        w->HandleMessage(&in, sub, version);
    }
    // The title chooser's row texts.
    static std::vector<std::string> ChooserRows(FactionsWnd* w) {
        std::vector<std::string> rows;
        // The rows belong to the list box inside the combo box, not to the combo control itself.
        Glyph* list = Combobox::GetListBox(w->Control(FactionsWnd::kTitleId));
        for (int32_t i = 0; i < ListBox::GetRowCount(list); ++i) {
            const char* text = String::GetText(ListBox::GetFirstCell(list, i));
            // A cell without text becomes an empty string, so the row still counts and later
            // indexes do not shift.
            rows.push_back(text ? text : "");
        }
        return rows;
    }
    // Picks chooser row index as a click in the list does.
    static void Choose(FactionsWnd* w, int32_t index) {
        Glyph* combo = w->Control(FactionsWnd::kTitleId);
        Glyph* list = Combobox::GetListBox(combo);
        // The old selection is cleared first, so the new row is the one selected when the window
        // handles the event.
        ListBox::ClearSelection(list);
        ListBox::SetRowSelectedQuiet(list, index, 1);
        // The event is built by hand: args[1] is the combo box and args[2] the row index.
        intptr_t args[16] = {0, reinterpret_cast<intptr_t>(combo), index};
        w->OnEvent(combo, GM_SELECTION_CHANGED, args);
    }
    static void Click(GameWindow* w, Glyph* control) {
        intptr_t args[16] = {0, reinterpret_cast<intptr_t>(control)};
        // The handler is called directly, without mouse coordinates or a hit test, so the click
        // reaches a control wherever it lies.
        w->OnEvent(control, GM_CLICKED, args);
    }

    // Accessible to the tests, which set title and faction attributes on it directly.
    std::unique_ptr<Actor> player_;

private:
    // Owns the record that g_factions points to.
    std::unique_ptr<Recorded> rec_;
    std::unique_ptr<msgtest::RecordingBuffer> out_;
    std::unique_ptr<os::TempDir> dir_;
    int level_ = 0;
};

// ---- The rank table ---------------------------------------------------------------------------------------------

struct LookupRow {
    const char* name;
    // The top four bits are the faction and the next four the rank, both counted from 1. Example:
    // 0x32000000 is faction 3, rank 2.
    uint32_t packed;
    // Expected numbers after clamping, where 0 stands for no faction or no rank.
    int faction, rank;
    const char* rankName;
};

TEST_F(FactionsTest, PackedTitleLookupsClampToTheTable) {
    ASSERT_TRUE(LoadRanks(kSixFactions));
    const FactionRanks* r = FactionRanks::Instance();
    ASSERT_EQ(r->FactionCount(), 6);
    // In the third row 0x1F asks for rank 15 of a faction with three ranks and gets rank 3,
    // "Captain"; in the first, faction 7 is lowered to 6 and its rank 1 is then looked up there.
    const LookupRow rows[] = {
        {"faction 7 reads as the sixth", 0x71000000u, 6, 1, "Last"},
        {"rank 0 with a faction: no title", 0x10000000u, 1, 0, ""},
        {"rank past the faction's ranks: its last", 0x1F000000u, 1, 3, "Captain"},
        {"no faction, a rank: nothing", 0x02000000u, 0, 0, ""},
        {"a faction without ranks", 0x41000000u, 4, 0, ""},
        {"second rank of the third", 0x32000000u, 3, 2, "Driver"},
    };
    for (const LookupRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(r->GetFactionNumber(row.packed), row.faction);
        EXPECT_EQ(r->GetRankNumber(row.packed), row.rank);
        EXPECT_STREQ(r->GetRankName(row.packed), row.rankName);
    }
    // Earned counts are the faction's nibble, at most its rank count minus one.
    EXPECT_EQ(r->GetEarnedRankCount(0, 0x3), 2);
    // The nibble says 15, but the faction has three ranks, so the limit is 3 - 1 = 2.
    EXPECT_EQ(r->GetEarnedRankCount(0, 0xF), 2);
    EXPECT_EQ(r->GetEarnedRankCount(0, 0x1), 1);
    // Faction index 2 reads bits 8 to 11, so 0x100 gives 1, which is also the limit for a faction
    // with two ranks.
    EXPECT_EQ(r->GetEarnedRankCount(2, 0x100), 1);
    EXPECT_EQ(r->GetEarnedRankCount(3, 0xF000), 0);  // no ranks
    // Index 6 lies past the table and earns nothing, although all six nibbles are full.
    EXPECT_EQ(r->GetEarnedRankCount(6, 0xFFFFFF), 0);
    // These getters take an index from 0, unlike the faction and rank numbers in a packed title,
    // which start at 1.
    EXPECT_STREQ(r->GetFactionName(1), "Pale Court");
    EXPECT_STREQ(r->GetFactionName(6), "");
    EXPECT_STREQ(r->GetRankNameAt(0, 2), "Captain");
    EXPECT_STREQ(r->GetRankNameAt(0, 3), "");
    // A negative index gives an empty string, as one past the end does.
    EXPECT_STREQ(r->GetRankNameAt(-1, 0), "");
}

// One rank file with the outcome of loading it.
struct LoadRow {
    const char* name;
    std::string text;
    // False for a warning as well as for an error that stops the load, so a false result does not
    // mean an empty table.
    bool ok;
    const char* message;
    // What the table holds after the load, including the part that was kept when ok is false.
    std::vector<size_t> ranks;  // rank count per faction
};

TEST(FactionRanksLoadTest, FileRulesLimitsAndMessages) {
    std::string seven;
    for (int i = 1; i <= 7; ++i)
        seven += "FACTION F" + std::to_string(i) + "\nRANK R" + std::to_string(i) + "\n";
    std::string sixteen = "FACTION Many\n";
    for (int i = 1; i <= 16; ++i)
        sixteen += "RANK R" + std::to_string(i) + "\n";
    const LoadRow rows[] = {
        {"rank first", "RANK Lost\nFACTION A\n", false, "factionranks.inf (line 1): Rank without faction", {}},
        {"seventh faction warns, its ranks go with it",
         seven,
         false,
         "factionranks.inf (line 13): Too many factions. Maximum is 6. Ignoring extra ones.",
         {1, 1, 1, 1, 1, 1}},
        {"sixteenth rank warns",
         sixteen,
         false,
         "factionranks.inf (line 17): Too many ranks for the faction Many. Maximum is 15. Ignoring extra ones.",
         {15}},
        {"unknown word stops",
         "FACTION A\nRANK One\nTITLE x\nRANK Two\n",
         false,
         "factionranks.inf (line 3): unknown keyword 'TITLE'",
         {1}},
        {"comments, blanks and semicolons", "/ comment\n  ; \nFACTION  Iron Road\n\tRANK  Hand\n", true, "", {1}},
    };
    os::TempDir dir("zx_faction_ranks");
    VF_Init();
    VF_PushPath((dir.path() + "/").c_str(), nullptr);
    // The rows load into one shared table, so a row also shows that the factions of the row before
    // were dropped. The Iron Road row has to stay last, because the checks after the loop read its
    // table.
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(row.name);
        dir.Write(FactionRanks::kFileName, row.text);
        char message[256] = {};
        EXPECT_EQ(FactionRanks::Instance()->Load(nullptr, message, sizeof message), row.ok);
        EXPECT_STREQ(message, row.message);
        std::vector<size_t> ranks;
        for (const FactionRecord& f : FactionRanks::Instance()->Factions())
            ranks.push_back(f.ranks.size());
        EXPECT_EQ(ranks, row.ranks);
    }
    // The std::string on one side makes this compare text instead of two char pointers.
    EXPECT_EQ(FactionRanks::Instance()->GetFactionName(0), std::string("Iron Road"));
    EXPECT_EQ(FactionRanks::Instance()->GetRankNameAt(0, 0), std::string("Hand"));
    // Every world entry loads again: the same table, not a refused repeat.
    char message[256] = {};
    EXPECT_TRUE(FactionRanks::Instance()->Load(nullptr, message, sizeof message));
    EXPECT_EQ(FactionRanks::Instance()->FactionCount(), 1);
    // With the file gone the next load must fail and also empty the table, rather than keep the
    // factions of the last good load.
    std::filesystem::remove(dir.path() + "/" + FactionRanks::kFileName);
    EXPECT_FALSE(FactionRanks::Instance()->Load(nullptr, message, sizeof message));
    EXPECT_STREQ(message, "Unable to open file 'factionranks.inf'");
    EXPECT_EQ(FactionRanks::Instance()->FactionCount(), 0);
    VF_PopPath();
    delete FactionRanks::Instance();
}

// ---- The factions window ----------------------------------------------------------------------------------------

TEST_F(FactionsTest, StandingsFillTheWheelMetersAndTooltips) {
    FactionsWnd* w = MakeFactions();
    // Own faction index 0 (attribute 209 unset): faction d sits on meters 100 + d and 106 + d.
    w->SetPlayerStanding(-2000, 130);
    // Id 130 is the faction at index 2, so its meters are 102 and 108. The signed meter value goes
    // to one of the pair: a negative one shows its size on 108 and leaves 102 at 0.
    EXPECT_FLOAT_EQ(w->Standing(FactionsWnd::PlayerKey(2))->meter, -21.0f);
    EXPECT_EQ(Picture::GetRevealPercent(w->Control(108)), 21);
    EXPECT_EQ(Picture::GetRevealPercent(w->Control(102)), 0);
    w->SetPlayerStanding(10000, 130);
    // 2 x 19.75 = 39.5, which the picture takes as 39.
    EXPECT_EQ(Picture::GetRevealPercent(w->Control(102)), 39);  // level 2 x 19.75
    // Turning positive also has to empty the negative meter, which stood at 21.
    EXPECT_EQ(Picture::GetRevealPercent(w->Control(108)), 0);
    EXPECT_FLOAT_EQ(w->WheelAngle(), 1800.0f);
    // Own faction 5 (index 4): the wheel turns by one faction and faction 2 moves to meter d = 4.
    player_->attributes[209] = 5;
    w->SetPlayerStanding(400000, 133);
    EXPECT_FLOAT_EQ(w->WheelAngle(), 600.0f);
    // With own index 4, the faction at index 2 lies (2 - 4) modulo 6 = 4 places on. It still shows
    // the 10000 points set earlier, so one new standing refills the other factions' meters too.
    EXPECT_EQ(Picture::GetRevealPercent(w->Control(104)), 39);
    // Id 133 is index 5, one place after index 4, hence meter 101. Its value of 118.5 exceeds what
    // a picture can reveal.
    EXPECT_EQ(Picture::GetRevealPercent(w->Control(101)), 100);  // 6 x 19.75 clamped, faction 5 at d = 1

    struct Row {
        int32_t total;
        int32_t next;
    };
    // Totals on and beside the rank limits: 999 lacks 1 of 1000, while 10000 has reached its rank
    // and counts on to 60000. The top rank at 360000 has nothing left to gain, and a negative
    // total counts up to 0.
    for (const Row& r :
         {Row{0, 1000}, Row{999, 1}, Row{10000, 50000}, Row{60001, 119999}, Row{359999, 1}, Row{360000, 0}, Row{-5, 5}})
        EXPECT_EQ(FactionsWnd::PointsToNextRank(r.total), r.next) << r.total;
    EXPECT_FLOAT_EQ(FactionsWnd::MeterValue(0), 0.0f);
    // The meter value itself is not clamped to 100; that happens when the picture is filled.
    EXPECT_FLOAT_EQ(FactionsWnd::MeterValue(360000), 6 * 19.75f);
    // The negative end is -118 and not the mirror of +118.5.
    EXPECT_FLOAT_EQ(FactionsWnd::MeterValue(-360000), -118.0f);
}

TEST_F(FactionsTest, TipsNameTheFactionsInFileOrderBounded) {
    // Eight entries in all: a tip of 3000 characters, an empty tip, a name of 50 characters and
    // five short ones. They test the length limits and the limit of six factions together.
    std::string tips = "[Factions]\nWest=" + std::string(3000, 't') + "\nNorth=\n" + std::string(50, 'N') +
                       "=long\nA=1\nB=2\nC=3\nD=4\nE=5\n";
    // Written before the window is made, since the names are already expected once it has been
    // built.
    Write(FactionsWnd::kTipsFile, tips);
    FactionsWnd* w = MakeFactions();
    // Player factions have the ids 128 to 133, given in the order of the file.
    const FactionStanding* first = w->Standing(128);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "West");
    EXPECT_FALSE(first->tip.empty());
    // An overlong tip is shortened to the limit and not dropped.
    EXPECT_LE(first->tip.size(), FactionStanding::kTipMax);
    // "North=" names the second faction without a tip and counts among the six.
    EXPECT_EQ(w->Standing(129)->name, "North");
    EXPECT_EQ(w->Standing(129)->tip, "");
    EXPECT_EQ(w->Standing(130)->name, std::string(35, 'N'));
    EXPECT_EQ(w->Standing(130)->tip, "long");
    EXPECT_EQ(w->Standing(133)->name, "C");  // six entries, the rest unread
    // The tooltip of meters 100 and 106 names the faction with its tip.
    EXPECT_EQ(Picture::GetRevealPercent(w->Control(100)), 0);
}

TEST_F(FactionsTest, TitleChooserListsEarnedRanksAndApplySendsTheTitle) {
    ASSERT_TRUE(LoadRanks(kSixFactions));
    FactionsWnd* w = MakeFactions();
    // Two ranks earned in the first faction (of three), one in the third, title: first faction, rank 1.
    const uint32_t packed = 0x11000102u;
    // Packed as faction 1 and rank 1 in the top byte, with earned counts in the low nibbles: 2 for
    // the first faction, 0 for the second, 1 for the third.
    player_->attributes[23] = int32_t(packed);
    // The chooser's face takes the list colour of the skin's palette.
    static V3DPALETTE palette{};
    const float green[4] = {0, 1, 0, 1};
    // Palette entry 5 is made pure green, so the colour read back below can be traced to that
    // entry.
    std::copy(std::begin(green), std::end(green), palette.colors[5]);
    // The palette is static so that this lambda can return its address without a capture. The hook
    // stays in place just for SetTitleChoices.
    Services().defaultPalette = []() -> V3DPALETTE* { return &palette; };
    w->SetTitleChoices(packed);
    Services().defaultPalette = nullptr;
    int32_t face[4] = {};
    // Palette floats come back as bytes, so 1.0 reads as 255.
    Picture::GetColor(Window::GetClient(w->Control(FactionsWnd::kTitleId)), &face[0], &face[1], &face[2], &face[3]);
    EXPECT_EQ(std::vector<int32_t>(face, face + 4), (std::vector<int32_t>{0, 255, 0, 255}));
    // Factions without an earned rank are left out, so Pale Court is missing. A faction's heading
    // takes up a row index of its own.
    EXPECT_EQ(ChooserRows(w),
              (std::vector<std::string>{"None", "Ashen Wardens", "  Recruit", "  Warden", "Iron Road", "  Hand"}));
    Choose(w, 3);
    // Row 3 is "  Warden", rank 2 of faction 1, so the top byte becomes 0x12 and the earned counts
    // below it stay as they were.
    EXPECT_EQ(w->ChosenTitle(), 0x12000102u);
    Click(w, w->Control(FactionsWnd::kApplyId));
    // The message carries the top byte alone: faction in the high nibble, rank in the low one.
    EXPECT_EQ(Take(), (Sent{{2201, {0x12}}}));
    // Apply changes the player's attribute at once, without a reply having been fed in.
    EXPECT_EQ(uint32_t(player_->GetAttribute(23)), 0x12000102u);
    Choose(w, 0);  // "None"
    Click(w, w->Control(FactionsWnd::kApplyId));
    EXPECT_EQ(Take(), (Sent{{2201, {0x00}}}));

    // Nothing earned: "None" alone and Apply sends nothing.
    player_->attributes[23] = 0;
    w->SetTitleChoices(0);
    EXPECT_EQ(ChooserRows(w), std::vector<std::string>{"None"});
    Choose(w, 0);
    Click(w, w->Control(FactionsWnd::kApplyId));
    EXPECT_TRUE(Take().empty());
}

TEST_F(FactionsTest, NpcFactionsListOnceWithTheBarFloorAndPagesSwap) {
    FactionsWnd* w = MakeFactions();
    // The second call with the same id must not add a second row; the row count is checked further
    // down.
    w->AddNpcFaction(140);
    w->AddNpcFaction(140);
    w->AddNpcFaction(128);  // a player faction id is not a non-player faction
    w->SetNpcStanding(500, 140);
    const FactionStanding* s = w->Standing(140);
    ASSERT_NE(s, nullptr);
    // A total of 500 leaves the bar's second value at 16000, while the -30000 below replaces it
    // with the total itself, sign included.
    EXPECT_EQ(Progress::GetSecondValue(s->bar), 16000);
    EXPECT_STREQ(String::GetText(s->total), "500");
    w->SetNpcStanding(-30000, 140);
    EXPECT_EQ(Progress::GetSecondValue(s->bar), -30000);
    // Five calls so far have made one row: the repeated id, the player faction id and the changed
    // standing added none.
    EXPECT_EQ(ListBox::GetRowCount(w->NpcList()), 1);
    w->SetNpcStanding(1, 141);  // never defined: nothing
    EXPECT_EQ(ListBox::GetRowCount(w->NpcList()), 1);

    // The window opens on the player page, so the list starts hidden.
    EXPECT_FALSE(Glyph::IsVisible(w->NpcList()));
    Click(w, w->Control(FactionsWnd::kNpcTabId));
    EXPECT_FALSE(w->PlayerPageShown());
    EXPECT_TRUE(w->NpcList()->flags & GF_SHOWN);
    EXPECT_FALSE(w->Control(100)->flags & GF_SHOWN);
    EXPECT_FALSE(w->Control(FactionsWnd::kApplyId)->flags & GF_SHOWN);
    // The tab of the open page is 20 high and the other one 16.
    EXPECT_EQ(w->Control(FactionsWnd::kNpcTabId)->height, 20);
    EXPECT_EQ(w->Control(FactionsWnd::kFactionsTabId)->height, 16);
    Click(w, w->Control(FactionsWnd::kFactionsTabId));
    // Control 111 is the last of the lower meters (106 + 5), so the whole range has to come back
    // with the player page.
    EXPECT_TRUE(w->Control(111)->flags & GF_SHOWN);
    EXPECT_FALSE(w->NpcList()->flags & GF_SHOWN);
}

// ---- The Grapher ------------------------------------------------------------------------------------------------

// A Grapher message after its leading numbers: unused byte, flags, then what the flags carry.
MessageBuilder Message(uint8_t flags) {
    MessageBuilder m;
    // The two leading I32 numbers are not written, so these messages are fed as version 27,
    // sub-kind 2, the combination that does not expect them.
    m.U8(0).U8(flags);
    return m;
}

TEST_F(FactionsTest, GrapherLeadingNumbersByVersionAndSubKind) {
    GrapherWnd* w = MakeGrapher();
    struct Row {
        const char* name;
        int32_t version, sub;
        // Whether the message starts with two I32 numbers; just version 27 with sub-kind 2 goes
        // without them.
        bool numbers;
    };
    for (const Row& r : {Row{"version 26, m 1", 26, 1, true}, Row{"version 26, m 2", 26, 2, true},
                         Row{"version 27, m 1", 27, 1, true}, Row{"version 27, m 2", 27, 2, false}}) {
        SCOPED_TRACE(r.name);
        MessageBuilder m;
        if (r.numbers)
            m.I32(11).I32(22);
        // Flags 0x28 announce a title (0x08) and bar records (0x20). The record is id 1, field
        // flags 1 for a value, then the value 40.
        m.U8(0).U8(0x28).Str("Score").U8(1).U8(1).U8(40).U8(0);
        Feed(w, m, r.sub, r.version);
        // The first number is B and the second A. The same window serves all rows, so the last row
        // also shows that a message without numbers sets both back to 0.
        EXPECT_EQ(w->ValueB(), r.numbers ? 11 : 0);
        EXPECT_EQ(w->ValueA(), r.numbers ? 22 : 0);
        // The bar is found at this id only if the leading numbers were read, or left out,
        // correctly; otherwise the reading would start at the wrong byte.
        ASSERT_NE(w->FindBar(1), nullptr);
        EXPECT_EQ(w->FindBar(1)->value, 40);
    }
}

TEST_F(FactionsTest, GrapherBarRecordsAddUpdateRemoveAndClear) {
    GrapherWnd* w = MakeGrapher();
    // 0x80 clears and shows the popup, 0x08 brings the title and 0x20 the bar records.
    MessageBuilder m = Message(0x80 | 0x08 | 0x20);
    m.Str(std::string(100, 'T'));
    // Field bits are 0x01 value, 0x02 marker, 0x04 number, 0x08 label and 0x10 colour. On the wire
    // the colour comes first although it has the highest of these bits, then value, marker, number
    // and label.
    m.U8(1).U8(0x1F).I32(0x0000FF).U8(150).U8(50).I32(12345).Str(std::string(40, 'L'));
    m.U8(2).U8(0x01).U8(25);
    m.U8(3).U8(0x00);
    Feed(w, m, 2, 27);
    EXPECT_TRUE(GameWindow::IsVisible(w));
    ASSERT_EQ(w->Bars().size(), 3u);
    const GrapherBar& one = w->Bars()[0];
    EXPECT_EQ(one.value, 150);
    EXPECT_EQ(one.marker, 50);
    EXPECT_EQ(one.number, 12345);
    EXPECT_EQ(one.colour, 0xFF);
    // A label of 40 characters is cut to 31.
    EXPECT_EQ(one.label, std::string(31, 'L'));
    // Absent fields on a new bar: value 101 (drawn as 100), no number, no marker.
    const GrapherBar& three = w->Bars()[2];
    EXPECT_EQ(three.value, 101);
    EXPECT_EQ(three.number, 0);
    EXPECT_EQ(three.marker, 0);
    // A colour of -1 marks a bar for which none was sent.
    EXPECT_EQ(three.colour, -1);

    // 0x40 removes bar 1 and reads nothing more for it: the next byte is bar 2's record.
    MessageBuilder update = Message(0x20);
    update.U8(1).U8(0x40).U8(2).U8(0x02 | 0x08).U8(50).Str("Two").U8(9).U8(0x01).U8(200);
    Feed(w, update, 2, 27);
    // Still three: bar 1 has gone and bar 9 is new.
    ASSERT_EQ(w->Bars().size(), 3u);
    EXPECT_EQ(w->FindBar(1), nullptr);
    EXPECT_EQ(w->FindBar(2)->value, 25);  // the update keeps a value it was not sent
    EXPECT_EQ(w->FindBar(2)->marker, 50);
    EXPECT_EQ(w->FindBar(2)->label, "Two");
    EXPECT_EQ(w->FindBar(9)->value, 200);  // a new bar keeps what came; drawing clamps it
    // Flag 0x40 in the message removes the bars altogether, unlike the same bit in a bar record,
    // which removes that one bar.
    Feed(w, Message(0x40), 2, 27);
    EXPECT_TRUE(w->Bars().empty());
    // A record cut short is dropped and ends the reading: its last byte is not read as another record.
    MessageBuilder cut = Message(0x20);
    // Bar 5 is complete. Bar 4 announces a number, which takes four bytes, but a single byte
    // follows.
    cut.U8(5).U8(0x01).U8(70).U8(4).U8(0x04).U8(1);
    Feed(w, cut, 2, 27);
    ASSERT_EQ(w->Bars().size(), 1u);
    EXPECT_EQ(w->Bars()[0].id, 5);
}

TEST_F(FactionsTest, GrapherGeometryOfTheBars) {
    GrapherBar bar;
    struct Row {
        const char* name;
        // k is the bar's place counted from 1, and n the number of bars.
        int32_t k, n, value, marker;
        int32_t x, width, height, percent;
    };
    // The left edge is origin + 165 + 2 x width x k: the third of three bars with width 37 gives
    // 1000 + 165 + 222 = 1387. The height is the clamped value x 2.2, so 50 gives 110.
    const Row rows[] = {
        {"one bar", 1, 1, 50, 0, 1000 + 315, 75, 110, 50},
        {"three bars, the third", 3, 3, 100, 0, 1000 + 165 + 2 * 37 * 3, 37, 220, 100},
        {"ten bars", 2, 10, 10, 0, 1000 + 165 + 2 * 18 * 2, 18, 22, 10},
        {"150 drawn as 100", 1, 1, 150, 0, 1315, 75, 220, 100},
        {"absent 101 drawn as 100", 1, 1, 101, 0, 1315, 75, 220, 100},
        {"marker 50, value 25", 1, 5, 25, 50, 1000 + 165 + 2 * 30, 30, 55, 50},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bar.value = uint8_t(r.value);
        bar.marker = r.marker;
        const GrapherBarGeometry geo = GrapherWnd::Geometry(bar, r.k, r.n, 1000, 500);
        EXPECT_EQ(geo.x, r.x);
        EXPECT_EQ(geo.columnWidth, r.width);
        EXPECT_EQ(geo.valueHeight, r.height);
        // With a marker the percent no longer equals the value: the last row expects 50 for a
        // value of 25, while its height still follows the value, 25 x 2.2 = 55.
        EXPECT_EQ(geo.percent, r.percent);
        // The column's top is 500 + 65 whatever the bar's value.
        EXPECT_EQ(geo.columnY, 565);
    }
    // Ten bars need a wider client area than the 510 that is enough for eight.
    EXPECT_EQ(GrapherWnd::ClientWidthFor(10), 560);
    EXPECT_EQ(GrapherWnd::ClientWidthFor(8), 510);
    // Large numbers are shortened to whole thousands, rounded down; 9999 and the large negative
    // number stay in full.
    EXPECT_EQ(GrapherWnd::NumberText(12345), "12k");
    EXPECT_EQ(GrapherWnd::NumberText(9999), "9999");
    EXPECT_EQ(GrapherWnd::NumberText(-20000), "-20000");
}

TEST_F(FactionsTest, GrapherPaintsValueRectanglesAndWidensForManyBars) {
    GrapherWnd* w = MakeGrapher();
    // The values rise from 10 to 100 in steps of 10, so the ten rectangles have ten different
    // heights that can be told apart.
    for (uint8_t id = 1; id <= 10; ++id)
        ASSERT_TRUE(w->AddBar(id, 0, id * 10, 0, 0, 0x00FF00, "b"));
    w->Show(true, false);
    Drawn();
    intptr_t args[16] = {};
    // The paint event goes straight to the handler with the client glyph as its source.
    w->OnEvent(w->client, GM_PAINT_AFTER, args);
    int32_t width = 0, height = 0;
    GameWindow::GetClientSize(w, &width, &height);
    EXPECT_EQ(width, 560);
    EXPECT_EQ(height, 300);
    // The value rectangles (alpha 102): ten of them, each 18 wide, value x 2.2 high, bottoms on one line.
    std::vector<std::pair<float, float>> spans;  // (height, bottom) per rectangle, by its left edge
    std::vector<V3DTLVERTEX> drawn = Drawn();
    // Keyed by x, so vertices on one vertical edge share an entry and walking the map goes from
    // left to right.
    std::map<float, std::pair<float, float>> byLeft;
    for (const V3DTLVERTEX& v : drawn) {
        // The top byte of the diffuse colour is the alpha, which separates the value rectangles
        // from the rest of the drawing.
        if ((v.diffuse >> 24) != 102)
            continue;
        // A new edge starts with reversed limits, so its first vertex sets both top and bottom; an
        // existing edge keeps its span.
        auto& [top, bottom] = byLeft.try_emplace(v.x, 1e9f, -1e9f).first->second;
        top = std::min(top, v.y);
        bottom = std::max(bottom, v.y);
    }
    // Sorted by x the edges alternate: a rectangle's left edge, then its right edge 18 further.
    std::vector<float> heights;
    // Columns lie 36 apart and are 18 wide, so no right edge shares its x with the next left edge
    // and the alternation holds.
    bool left = true;
    for (const auto& [x, span] : byLeft) {
        if (left) {
            EXPECT_EQ(byLeft.count(x + 18), 1u) << x;
            heights.push_back(span.second - span.first);
        }
        left = !left;
    }
    // Value x 2.2 for the values 10 to 100, in the order of the bars from left to right.
    EXPECT_EQ(heights, (std::vector<float>{22, 44, 66, 88, 110, 132, 154, 176, 198, 220}));
    w->ClearRows();
    GameWindow::GetClientSize(w, &width, &height);
    // Without rows the window shrinks back from 560 to 510.
    EXPECT_EQ(width, 510);
}

TEST_F(FactionsTest, GrapherMarkupTextPlaysItsSoundAndShowsTheFaction) {
    GrapherWnd* w = MakeGrapher();
    // The tag holds a sound number and, after the slash, a faction name. The first part between
    // bars is the title and the rest the body.
    w->SetMarkupText("<3/Ashen>|The Title|The body");
    EXPECT_EQ(g_factions->lines, (std::vector<std::pair<std::string, int16_t>>{{"The Title", 3}}));
    EXPECT_EQ(w->Text(), "The Title");
    EXPECT_EQ(w->BoxText(), "The Title\r\nThe body");
    // ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(g_factions->radar.empty());
    EXPECT_EQ(g_factions->radar.back(), (std::tuple<bool, std::string, int32_t>{true, "faction_Ashen", 65}));

    struct Row {
        const char* markup;
        const char* box;
        const char* title;
    };
    // The %s has to come through unchanged. Without a bar the text has no title, a title without a
    // body still gets its line break, and an unclosed tag loses just its bracket.
    for (const Row& r :
         {Row{"<7>plain %s text", "plain %s text", ""}, Row{"|Only title", "Only title\r\n", "Only title"},
          Row{"no tag at all", "no tag at all", ""}, Row{"<unclosed", "unclosed", ""}}) {
        SCOPED_TRACE(r.markup);
        w->SetMarkupText(r.markup);
        EXPECT_EQ(w->BoxText(), r.box);
        EXPECT_EQ(w->Text(), r.title);
    }
    // Empty markup clears the box and the title that the previous text left behind.
    w->SetMarkupText("");
    EXPECT_EQ(w->BoxText(), "");
    EXPECT_EQ(w->Text(), "");
}

// Once a markup text has named a faction, every message that clears and shows the popup shows the faction's picture
// on the radar, in mode 65, or 67 with flags bit 2; "BuildGraph -5" forgets it and hides the picture.
TEST_F(FactionsTest, GrapherShowsTheRadarFactionPictureInTheFlagsMode) {
    GrapherWnd* w = MakeGrapher();
    using Call = std::tuple<bool, std::string, int32_t>;
    // Flag 0x10 carries the markup text, whose tag names the faction here.
    MessageBuilder named = Message(0x10);
    named.Str("<2/Pale>|Pale Court|Standing");
    Feed(w, named, 2, 27);
    struct Row {
        uint8_t flags;
        Call radar;
    };
    // The last row adds 0x40, which drops the bars but has to leave the remembered faction alone.
    for (const Row& r : {Row{0x80 | 0x04, {true, "faction_Pale", 67}}, Row{0x80, {true, "faction_Pale", 65}},
                         Row{0x80 | 0x40 | 0x04, {true, "faction_Pale", 67}}}) {
        SCOPED_TRACE(int(r.flags));
        // Emptied before the message, so the size check counts the calls of this one message.
        g_factions->radar.clear();
        Feed(w, Message(r.flags), 2, 27);
        ASSERT_EQ(g_factions->radar.size(), 1u);
        EXPECT_EQ(g_factions->radar[0], r.radar);
        EXPECT_TRUE(w->RadarShown());
    }
    w->RunBuildGraph("-5");
    EXPECT_FALSE(std::get<0>(g_factions->radar.back()));
    EXPECT_FALSE(w->RadarShown());
    // The same flags gave picture and mode 67 before; with the faction forgotten the picture must
    // not come back.
    Feed(w, Message(0x80 | 0x04), 2, 27);
    EXPECT_FALSE(std::get<0>(g_factions->radar.back()));
}

TEST_F(FactionsTest, BuildGraphCommandDrivesTheBars) {
    GrapherWnd* w = MakeGrapher();
    // The command without arguments just shows the window.
    w->RunBuildGraph("");
    EXPECT_TRUE(GameWindow::IsVisible(w));
    // Arguments are the bar id, the value and a label that runs to the end and may contain spaces.
    w->RunBuildGraph("4 60 Fourth row");
    ASSERT_NE(w->FindBar(4), nullptr);
    EXPECT_EQ(w->FindBar(4)->value, 60);
    EXPECT_EQ(w->FindBar(4)->label, "Fourth row");
    w->RunBuildGraph("4 120 Renamed");
    EXPECT_EQ(w->FindBar(4)->value, 60);  // above 100: kept
    EXPECT_EQ(w->FindBar(4)->label, "Renamed");
    // A value of -1 removes the bar with that id.
    w->RunBuildGraph("4 -1");
    EXPECT_EQ(w->FindBar(4), nullptr);
    // The list was empty before, so -3 supplies the ten bars by itself.
    w->RunBuildGraph("-3");
    EXPECT_EQ(w->Bars().size(), 10u);
    // What follows the two numbers is read as markup text, with the title and body split at the
    // bars.
    w->RunBuildGraph("-2 -1 |Hello|World");
    EXPECT_EQ(w->BoxText(), "Hello\r\nWorld");
    w->RunBuildGraph("-4");
    EXPECT_TRUE(w->Bars().empty());
}

}  // namespace
