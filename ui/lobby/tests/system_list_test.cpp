// The system list: the control table and its skin file, the status cells, the row entries, the description and the
// release notes, and the queue.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "gui/glyph_message.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/text_box.h"
#include "platform/os/temp_dir.h"
#include "ui/lobby/lobby_controls.h"
#include "ui/lobby/lobby_local.h"
#include "ui/lobby/tests/lobby_fixture.h"

namespace {

using lobbytest::Recorded;

// The stream is a temporary that closes at the end of the statement, so the file is complete when
// this returns. Binary mode keeps the byte count exact, which the size limit test needs. A failed
// open or write is not reported, and missing directories are not made.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The result points into the table passed in, so that table must outlive it. Rows not marked
// present are passed over even when their id matches, and an id without a row gives null, which
// the callers here do not test for.
const LobbyControlDef* Row(const LobbyControlTable& t, int32_t id) {
    for (const LobbyControlDef& row : t.rows)
        if (row.present && row.id == id)
            return &row;
    return nullptr;
}

// ---- Status cells ------------------------------------------------------------------------------------------------

struct StatusCase {
    uint32_t flags;
    // Passed on in this order but printed the other way round: first 12 and second 3 give
    // "(3/12)".
    int32_t first, second;
    const char* text;
    int32_t entry;
};

TEST(SystemStatus, TextAndColourByFlagsInOrderWithTheQueueNumbersWhenQueued) {
    // The cases with several flags fix the order: 0x1000 wins over 0x2000, that over 0x200, and
    // that over 0x8000. So 0x3000 reads "Locked" and 0x8202 reads "Queued". The numbers need both
    // 0x200 and a first number other than zero: {0x200, 0, 3} shows none, and neither does {0, 12,
    // 3}. Under 0x8000 the low bits choose between the start-up states, with 0 and 1 both reading
    // "Offline".
    const StatusCase cases[] = {
        {0, 0, 0, "Online", 170},
        {0, 12, 3, "Online", 170},
        {0x1000, 0, 0, "Locked", 171},
        {0x2000, 0, 0, "Disabled", 172},
        {0x200, 0, 3, "Queued", 170},
        {0x200, 12, 3, "Queued (3/12)", 170},
        {0x8002, 0, 0, "Initializing", 175},
        {0x8003, 0, 0, "Loading", 176},
        {0x8001, 0, 0, "Offline", 174},
        {0x8000, 0, 0, "Offline", 174},
        {0x3000, 0, 0, "Locked", 171},
        {0x2200, 0, 0, "Disabled", 172},
        {0x8202, 0, 0, "Queued", 170},
        // The queue numbers follow whatever status the flags give first.
        {0x1200, 12, 3, "Locked (3/12)", 171},
        {0x4000, 0, 0, "Online", 170},
    };
    for (const StatusCase& c : cases) {
        char text[64];
        EXPECT_EQ(FormatSystemStatus(c.flags, c.first, c.second, text, sizeof text), c.entry) << std::hex << c.flags;
        EXPECT_STREQ(text, c.text) << std::hex << c.flags;
    }
}

// ---- Control table and skin file ------------------------------------------------------------------------------------

class LobbySkinTest : public ::testing::Test {
protected:
    // The skin is laid over a fresh default table, so whatever a test's lines leave alone still
    // holds its default and can be compared with DefaultLobbyControls().
    LobbyControlTable Load(const std::string& text) {
        const std::string path = dir_.path() + "/grfx_lobby.kxp";
        WriteFile(path, text);
        LobbyControlTable t = DefaultLobbyControls();
        LoadLobbySkinFile(nullptr, path.c_str(), t.rows);
        return t;
    }
    os::TempDir dir_{"zx_lobby_skin"};
};

TEST_F(LobbySkinTest, NamesMatchWithoutCaseAndShortLinesChangeNothing) {
    // The four numbers are width, height, x and y, in that order: "300 200 -10 90" is a 300 by 200
    // box at x -10, y 90.
    const LobbyControlTable t = Load(
        "VERSION 3\n"
        "CONTROLWHXY \"play game button\" 0 0 100 500\n"
        "CONTROLWHXY \"Logout Button\" 1 2 3\n"  // three numbers: nothing
        "CONTROLWHXY \"Games ListBox\" 300 200 -10 90\n"
        "CONTROLWHXY Notes Textbox 1 2 3 4\n"  // no quote: skipped
        "something else\n"
        "CONTROLWHXY \"Description Edit\" 1 2 x 4\n"
        "CONTROLWHXY \"No Such Row\" 1 2 3 4\n");
    const LobbyControlTable d = DefaultLobbyControls();
    const LobbyControlDef* play = Row(t, 39);
    EXPECT_EQ(play->x, 100);
    EXPECT_EQ(play->y, 500);
    const LobbyControlDef* games = Row(t, 36);
    EXPECT_EQ(games->width, 300);
    EXPECT_EQ(games->height, 200);
    EXPECT_EQ(games->x, -10);
    EXPECT_EQ(games->y, 90);
    // These ids take in rows named only by a faulty line. All four numbers are compared, because a
    // line refused at its third or fourth number must not have changed the first two already.
    for (int32_t id : {31, 32, 34, 37, 40}) {
        const LobbyControlDef* a = Row(t, id);
        const LobbyControlDef* b = Row(d, id);
        EXPECT_TRUE(a->width == b->width && a->height == b->height && a->x == b->x && a->y == b->y) << id;
    }
}

TEST_F(LobbySkinTest, MissingFileLeavesTheTableAndTheNotesRectDefaultsTo312) {
    LobbyControlTable t = DefaultLobbyControls();
    LoadLobbySkinFile(nullptr, (dir_.path() + "/none.kxp").c_str(), t.rows);
    const LobbyControlTable d = DefaultLobbyControls();
    // The whole table is compared as bytes, so a change to a field that has no check of its own
    // would show as well.
    EXPECT_EQ(std::memcmp(&t, &d, sizeof t), 0);
    int32_t w, h, x, y;
    LobbyControlDef::GetNotesRect(t.rows, &w, &h, &x, &y);
    EXPECT_EQ(w, 312);
    EXPECT_EQ(h, 355);
    LobbyControlDef::ApplySkin(t.rows, "NOTES TEXTBOX", 250, 100, 1, 2);
    LobbyControlDef::GetNotesRect(t.rows, &w, &h, &x, &y);
    EXPECT_EQ(w, 250);
    // A zeroed row is not the notes row, so the width falls back to 312 instead of reading as 0.
    const LobbyControlDef empty[1] = {};
    LobbyControlDef::GetNotesRect(empty, &w, &h, &x, &y);
    EXPECT_EQ(w, 312);
}

// ---- The screen --------------------------------------------------------------------------------------------------

class SystemListTest : public lobbytest::LobbyTest {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        // The screen finds its skin and notes by paths relative to the working directory, so the
        // move into the test's own directory comes before the base set-up.
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        LobbyTest::SetUp();
    }
    void TearDown() override {
        // The reverse of SetUp: the screen goes while its directory is still current, and then the
        // old directory is restored so that the next test does not start in this one's.
        LobbyTest::TearDown();
        ASSERT_EQ(chdir(previous_.c_str()), 0);
    }
    // Rows(), Cell(), MLEditText() and Notes() all work on list_, so a test calls this before any
    // of them.
    LobbyScreen* ShowList() {
        list_ = Show<LobbyScreen>(LobbyScreenKind::kSystemList);
        return list_;
    }
    Glyph* Rows() { return Control(list_, 36); }
    std::string Cell(int32_t column, int32_t row) {
        // A cell without text gives null, which a std::string cannot be built from, so it reads as
        // empty.
        const char* text = String::GetText(ListBox::GetCell(Rows(), column, row));
        return text ? text : "";
    }
    std::string MLEditText(int32_t id) {
        char text[300] = "";
        MLEdit::GetText(Control(list_, id), text, sizeof text);
        return text;
    }
    // Joins the rows of the notes box with a bar after each, so two rows come out as "Release
    // 2|Fixes|" and an empty row as a lone bar.
    std::string Notes() {
        std::string text;
        Glyph* box = Control(list_, 34);
        for (int32_t i = 0; i < TextBox::GetRowCount(box); ++i) {
            Glyph* row = TextBox::GetRow(box, i);
            const char* line = String::GetText(Glyph::GetChild(row, 0));
            text += std::string(line ? line : "") + "|";
        }
        return text;
    }

    os::TempDir dir_{"zx_lobby_list"};
    std::string previous_;
    LobbyScreen* list_ = nullptr;
};

TEST_F(SystemListTest, SkinFileMovesTheButtonOnTheScaledLayoutKeepingItsPictureSize) {
    // mkdir makes one level at a time, and both levels must exist before WriteFile can create the
    // file. The file in turn must be there before ShowList(), which places the controls from it.
    ASSERT_EQ(mkdir("Skins", 0755), 0);
    ASSERT_EQ(mkdir("Skins/Default", 0755), 0);
    WriteFile("Skins/Default/grfx_lobby.kxp", "CONTROLWHXY \"play game button\" 0 0 100 500\n");
    ShowList();
    Glyph* play = Control(list_, 39);
    EXPECT_EQ(play->x, 100);
    EXPECT_EQ(play->y, 500);
    EXPECT_EQ(play->width, 40);
    EXPECT_EQ(play->height, 20);

    // On a 1600 x 1200 screen positions double, and so does the notes box's size; a Button keeps its pictures'.
    LobbyControlTable t = DefaultLobbyControls();
    LobbyControlDef::ApplySkin(t.rows, "PLAY GAME BUTTON", 300, 300, 100, 500);
    // The scale is the screen size over 800 x 600, here 2 both ways, so 100, 500 becomes 200,
    // 1000. The 300 x 300 from the skin is ignored for a Button.
    Glyph* button = Row(t, 39)->Create(desktop_, 1600, 1200);
    EXPECT_EQ(button->x, 200);
    EXPECT_EQ(button->y, 1000);
    EXPECT_EQ(button->width, 40);
    EXPECT_EQ(button->height, 20);
    // The notes box scales in full: 312 x 355 becomes 624 x 710, and x 58 becomes 116.
    Glyph* notes = Row(t, 34)->Create(desktop_, 1600, 1200);
    EXPECT_EQ(notes->width, 624);
    EXPECT_EQ(notes->height, 710);
    EXPECT_EQ(notes->x, 116);
    Glyph* games = Row(t, 36)->Create(desktop_, 1600, 1200);
    EXPECT_EQ(games->width, 360);  // size not scaled
    EXPECT_EQ(games->x, 880);
}

TEST_F(SystemListTest, RowsCarryTheirEntriesStatusAndFlags) {
    ShowList();
    list_->AddServer("Alpha", 11, 5, 0x4000, 0, nullptr);
    list_->AddServer("Beta", 12, 9, 0x200 | 0x4000, -1, "The second world");
    ASSERT_EQ(ListBox::GetRowCount(Rows()), 2);
    EXPECT_EQ(Cell(0, 0), "Alpha");
    EXPECT_EQ(Cell(1, 0), "Online");
    EXPECT_EQ(Cell(1, 1), "Queued");

    const char* name = nullptr;
    uint32_t flags = 0;
    int32_t id = 0;
    // Nothing has been clicked yet: the first row added is the selected one.
    ASSERT_TRUE(list_->GetSelectedSystem(&name, &flags, &id));
    EXPECT_STREQ(name, "Alpha");
    EXPECT_EQ(id, 11);
    EXPECT_EQ(flags, 0u);  // 0x4000 gone from a listed row
    // The description of a row without one is its name.
    EXPECT_EQ(MLEditText(37), "Alpha");

    // 0x4000 set afterwards stays.
    EXPECT_EQ(list_->SetServerFlags(11, 0x4000), 0);
    ASSERT_TRUE(list_->GetSelectedSystem(&name, &flags, &id));
    EXPECT_EQ(flags, 0x4000u);
    // An id that no row has gives -1 from both setters. Ids 11 and 12, in rows 0 and 1, give 0 and
    // 1.
    EXPECT_EQ(list_->SetServerFlags(99, 0x1000), -1);
    EXPECT_EQ(list_->SetUserCount(99, 1), -1);
    EXPECT_EQ(list_->SetUserCount(12, 1), 1);

    // A queue answer for the second system: its cell shows the numbers; while the wait runs it stays queued.
    ListBox::SetRowSelected(Rows(), 1, 1);
    EXPECT_EQ(MLEditText(37), "The second world");
    ASSERT_TRUE(list_->GetSelectedSystem(&name, &flags, &id));
    // The cell still reads "Queued", but the flags handed out leave 0x200 off.
    EXPECT_EQ(flags, 0u);  // no wait runs: it may be asked for again
    Recorded().lastChosen = 12;
    // These two fill the cell's numbers, with queueLength before the slash and queuePosition after
    // it.
    list_->queuePosition = 12;
    list_->queueLength = 3;
    // A countdown above zero is what counts as a running wait, and it makes GetSelectedSystem()
    // report 0x200 again below.
    list_->retryCountdown = 2.0f;
    list_->RefreshSelectedRow();
    EXPECT_EQ(Cell(1, 1), "Queued (3/12)");
    ASSERT_TRUE(list_->GetSelectedSystem(&name, &flags, &id));
    EXPECT_EQ(flags, 0x200u);

    list_->EnableEnterButton(false);
    EXPECT_FALSE(list_->IsEnterButtonEnabled());
    list_->EnableEnterButton(true);
    EXPECT_TRUE(list_->IsEnterButtonEnabled());

    // A double-click asks to play; clearing frees every entry (the sanitizer's leak check sees the rest).
    GlyphMessage click = MakeMessage(GM_DOUBLE_CLICK, 0, 5, 5);
    Glyph::SendMessage(Rows(), &click);
    // The whole log is compared, so this also shows that none of the earlier steps asked for an
    // action.
    EXPECT_EQ(Recorded().log, std::vector<std::string>{"enter"});
    list_->ClearList();
    EXPECT_EQ(ListBox::GetRowCount(Rows()), 0);
    EXPECT_FALSE(list_->GetSelectedSystem(&name, &flags, &id));
    list_->AddServer("Gamma", 13, 0, 0, -1, nullptr);  // the rows left at the end are freed with the screen
}

TEST_F(SystemListTest, NotesAreReadOnceFromALooseFileThroughTheRtfReader) {
    ASSERT_EQ(mkdir("Skins", 0755), 0);
    ASSERT_EQ(mkdir("Skins/Default", 0755), 0);
    WriteFile("Skins/Default/Version Notes.rtf", "{\\rtf1 Release 2\\par Fixes}");
    // Set before ShowList() so that the screen's first read already uses it. The function captures
    // nothing and counts its calls through Recorded().
    LobbyActionTable().readRtf = [](const char*, size_t, void (*sink)(void*, char), void* context) {
        ++Recorded().rtfReads;
        // More plain text than the file holds: the text is cut at the file's length.
        for (int i = 0; i < 100; ++i)
            for (char c : std::string("Release 2\nFixes\n"))
                sink(context, c);
    };
    ShowList();
    list_->AddServer("Alpha", 11, 5, 0, 0, nullptr);
    list_->AddServer("Beta", 12, 5, 0, 1, nullptr);
    // Selecting a row again must not read the notes again, so the count stays at 1.
    ListBox::SetRowSelected(Rows(), 0, 1);
    EXPECT_EQ(Recorded().rtfReads, 1);
    const std::string notes = Notes();
    EXPECT_EQ(notes.substr(0, 16), "Release 2|Fixes|");
    size_t chars = 0;
    // The bars come from Notes() and are not part of the text, so they are left out of the count.
    // The reader above offers 1,600 characters, and at most the file's 27 may arrive.
    for (char c : notes)
        chars += c != '|' ? 1 : 0;
    EXPECT_LE(chars, std::string("{\\rtf1 Release 2\\par Fixes}").size());
}

TEST_F(SystemListTest, NotesFilesByKind) {
    WriteFile("notes.txt", std::string("line one\nline\ttwo\n"));
    std::string text;
    ASSERT_TRUE(lobby::ReadLobbyNotes(nullptr, "notes.txt", &text));
    EXPECT_EQ(text, "line one\nline\ttwo\n");
    // RTF without a reader shows nothing; a missing file and one above 1 MB neither.
    WriteFile("notes.rtf", "{\\rtf1 x}");
    // text still holds the notes read just before, so a refused file has to empty it as well as
    // return false.
    EXPECT_FALSE(lobby::ReadLobbyNotes(nullptr, "notes.rtf", &text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(lobby::ReadLobbyNotes(nullptr, "missing.txt", &text));
    // One byte over the limit is refused, while the file of exactly the limit further down is read
    // whole.
    WriteFile("big.txt", std::string(lobby::kNotesFileLimit + 1, 'a'));
    EXPECT_FALSE(lobby::ReadLobbyNotes(nullptr, "big.txt", &text));
    WriteFile("limit.txt", std::string(lobby::kNotesFileLimit, 'a'));
    EXPECT_TRUE(lobby::ReadLobbyNotes(nullptr, "limit.txt", &text));
    EXPECT_EQ(text.size(), static_cast<size_t>(lobby::kNotesFileLimit));
}

}  // namespace
