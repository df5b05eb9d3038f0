// The standard file dialog on a temp tree and an archive: pattern matching, the merged listing, moving between
// folders, everything that would leave the root refused, the chosen path; FileWnd loading a file.
#include "gui/widgets/file_dialog.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/wnd.h"
#include "platform/os/files.h"
#include "platform/os/temp_dir.h"

namespace {

// Runs each name and pattern through StdFileDlg::MatchPattern on an empty list, so the resulting
// count of 0 or 1 is the match result itself.
TEST(FileDialogPattern, MatchesWithoutBacktracking) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    // The results pin down the wildcard rules. A star stops at the first dot and is not retried at
    // a later one, so "*.txt" misses "a.b.txt": after "a" the rest is ".b.txt", not ".txt". A
    // question mark may stand for no character, so "a?.txt" takes both "ab.txt" and "a.txt". A
    // leading dot is not covered by a star.
    const Case cases[] = {
        {"a.txt", "*.*", true},   {"noext", "*.*", false},    {"a.b.txt", "*.txt", false},
        {"a.txt", "*.txt", true}, {"ab.txt", "a?.txt", true}, {"a.txt", "a?.txt", true},
        {".hidden", "*", false},  {"readme", "*", true},      {"a.txt", "b.txt", false},
    };
    for (const Case& c : cases) {
        V3DLIST* list = V3D_ListCreate();
        StdFileDlg::MatchPattern(c.name, list, c.pattern, 7);
        EXPECT_EQ(list->count, c.match ? 1 : 0) << c.name << " " << c.pattern;
        StdFileDlg::MatchPattern(c.name, list, c.pattern, 7);  // a name already listed is not added again
        EXPECT_EQ(list->count, c.match ? 1 : 0);
        V3D_ListDestroy(list);
    }
}

// Gives each test a dialog with two roots: "Game", a disk folder merged with an archive, and
// "Other", a disk folder alone. The folder behind "Other" lies beside the first root, so it also
// serves as the place that paths under "Game" must not reach.
class FileDialogTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        VF_Init();
        root_ = tmp_ / "root";
        ASSERT_TRUE(os::CreateDirectory(root_));
        ASSERT_TRUE(os::CreateDirectory(tmp_ / "root/Sub"));
        ASSERT_TRUE(os::CreateDirectory(tmp_ / "outside"));
        // Differs only in case from the archive's "a.txt", which makes it the duplicate that the
        // merged listing has to fold into one row.
        tmp_.Write("root/A.txt", "a");
        tmp_.Write("root/noext", "n");
        tmp_.Write("root/.hidden.txt", "h");
        tmp_.Write("root/Sub/b.txt", "b");
        tmp_.Write("outside/secret.txt", "s");
        // One link to a folder and one to a file, because a listing has to check both kinds for
        // leaving the root.
        ASSERT_EQ(symlink((tmp_ / "outside").c_str(), (tmp_ / "root/escape").c_str()), 0);
        ASSERT_EQ(symlink((tmp_ / "outside/secret.txt").c_str(), (tmp_ / "root/secret.txt").c_str()), 0);
        archive_ = VF_CreateDir((tmp_ / "data.yfs").c_str());
        ASSERT_NE(archive_, nullptr);
        // The folder is made first because "packed/d.txt" is written into it below. It has no
        // counterpart on disk.
        ASSERT_EQ(yfsMkdir(archive_->archive, "/packed"), yfsOK);
        for (const char* name : {"a.txt", "c.dat", "packed/d.txt"})
            ASSERT_EQ(yfsWriteBuffer(name, archive_->archive, "x", 1), yfsOK);
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        dialog_ = New(StandardFileDialogClassId, desktop_, 0, 0, 420, 220);
        d_ = StdFileDlg::Data(dialog_);
        ASSERT_NE(d_, nullptr);
        const std::string outside = tmp_ / "outside";
        // Order matters: the tests expect the dialog to start in the first root, "Game".
        const StdFileRoot roots[] = {{"Game", root_.c_str(), archive_}, {"Other", outside.c_str(), nullptr}};
        StdFileDlg::SetRoots(dialog_, roots, 2);
    }
    void TearDown() override {
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
        // The dialog was given this archive as part of a root, so it is closed only after the base
        // teardown has run.
        VF_CloseDir(archive_);
    }
    // Reads the names back from the list as shown. Any row that isn't a file gets a trailing "/",
    // so the parent row ".." comes out as "../".
    std::vector<std::string> Rows() {
        std::vector<std::string> names;
        for (int i = 0; i < ListBox::GetRowCount(d_->fileList); ++i) {
            Glyph* row = ListBox::GetFirstCell(d_->fileList, i);
            char text[64] = {};
            Edit::GetText(Glyph::GetChild(GridView::GetCell(row, 1, 0), 0), text, sizeof text);
            names.push_back(std::string(text) + (Glyph::GetUserA(row) == SFR_FILE ? "" : "/"));
        }
        return names;
    }
    std::string Folder() {
        char text[300] = {};
        StdFileDlg::GetFolder(dialog_, text, sizeof text);
        return text;
    }
    // Index 0 is the ".." row, so real entries start at 1. The row is selected explicitly because
    // only the double click is sent, with no single click before it.
    void DoubleClickRow(int index) {
        ListBox::SetRowSelected(d_->fileList, index, 1);
        Glyph* row = ListBox::GetRow(d_->fileList, index);
        // The point lies 2 units inside the row's corner, with the row's scroll offset added to
        // its absolute position.
        GlyphMessage m =
            MakeMessage(GM_DOUBLE_CLICK, 0, row->absX + row->scrollX + 2, row->absY + row->scrollY + 2, 0, 0, 0, 1);
        Glyph::SendMessage(dialog_, &m);
    }

    os::TempDir tmp_{"filedlg"};
    std::string root_;
    VFDIR* archive_ = nullptr;
    Glyph* dialog_ = nullptr;
    StdFileDlgData* d_ = nullptr;
};

TEST_F(FileDialogTest, ListsDiskAndArchiveMergedInsideTheRoot) {
    EXPECT_EQ(Folder(), "Game\\");
    EXPECT_EQ(StdFileDlg::GetMode(dialog_), 2);
    // Folders first, then files; names lower-cased, merged once, in byte order. Not listed: ".", the file without
    // a dot, the dot file, and both links that lead out of the root.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"../", "packed/", "sub/", "a.txt", "c.dat"}));
    // Patterns add up, so the existing ones are cleared first. With "*.TXT" alone "c.dat" drops
    // out, "a.txt" stays despite the different case, and folders are listed whatever the pattern.
    StdFileDlg::ClearPatterns(dialog_);
    StdFileDlg::AddPattern(dialog_, "*.TXT");
    StdFileDlg::Refresh(dialog_);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"../", "packed/", "sub/", "a.txt"}));
}

TEST_F(FileDialogTest, MovingBetweenFoldersStopsAtTheRoot) {
    DoubleClickRow(0);  // ".." at the root
    EXPECT_EQ(Folder(), "Game\\");
    DoubleClickRow(2);  // "sub"
    EXPECT_EQ(Folder(), "Game\\sub\\");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"../", "b.txt"}));
    DoubleClickRow(0);
    EXPECT_EQ(Folder(), "Game\\");
    DoubleClickRow(1);  // "packed" exists only in the archive
    EXPECT_EQ(Folder(), "Game\\packed\\");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"../", "d.txt"}));
}

TEST_F(FileDialogTest, FoldersThatLeaveTheRootAreRefused) {
    // 5 characters of root name plus 255 make a 260-character folder, which still fits the
    // 300-byte buffer in Folder().
    const std::string tooLong = "Game\\" + std::string(255, 'x');
    // Covers a direct step up, one folder down and two up, an absolute path, a drive letter, an
    // unknown root, a link out of the root and an overlong name. A refusal must leave the current
    // folder alone, so each case starts from "Game\".
    for (const std::string& folder :
         {std::string("Game\\..\\outside"), std::string("Game\\sub\\..\\..\\"), std::string("Game\\/etc"),
          std::string("Game\\c:\\x"), std::string("Nowhere\\"), std::string("Game\\escape"), tooLong}) {
        EXPECT_EQ(StdFileDlg::SetFolder(dialog_, folder.c_str()), 0) << folder;
        EXPECT_EQ(Folder(), "Game\\") << folder;
    }
    EXPECT_EQ(StdFileDlg::SetFolder(dialog_, "game\\SUB"), 1);  // the disk is matched without regard to case
    // The folder keeps the case it was asked for, although the disk has "Sub".
    EXPECT_EQ(Folder(), "Game\\SUB\\");
    // A typed path is relative to the root and refused the same way.
    StdFileDlg::SetPathEditable(dialog_, 1);
    // Taken from the current folder this would stay inside the root, as "Game\x"; taken from the
    // root it steps outside.
    MLEdit::SetText(d_->pathEdit, "..\\x");
    // The message names the inner edit of the path field as its source and goes straight to the
    // dialog, in place of real key input.
    GlyphMessage submit = MakeMessage(GM_SUBMIT, 0, GlyphArg(MLEdit::GetEdit(d_->pathEdit)), 13);
    Glyph::SendMessage(dialog_, &submit);
    EXPECT_EQ(Folder(), "Game\\SUB\\");
    EXPECT_EQ(StdFileDlg::SetFolder(dialog_, "Other\\"), 1);
    // The same file was hidden when reached by a link under "Game". What counts is the root it is
    // reached through, not the file.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"../", "secret.txt"}));
}

TEST_F(FileDialogTest, GetPathWritesOnlyOneSafeNameThatFits) {
    StdFileDlg::SetFolder(dialog_, "Game\\sub");
    char path[512];
    for (const char* bad : {"", "..", "../x.txt", "a\\b", "c:x"}) {
        // Filled before each call to show that a refused name leaves the caller's buffer
        // unwritten.
        std::snprintf(path, sizeof path, "untouched");
        MLEdit::SetText(d_->nameEdit, bad);
        EXPECT_EQ(StdFileDlg::GetPath(dialog_, path, sizeof path), 0) << bad;
        EXPECT_STREQ(path, "untouched");
    }
    StdFileDlg::SetFileName(dialog_, "b.txt");
    // Setting the name also selects the matching row, which is 1 because ".." takes row 0.
    EXPECT_EQ(ListBox::GetSelectedIndex(d_->fileList), 1);
    ASSERT_EQ(StdFileDlg::GetPath(dialog_, path, sizeof path), 1);
    EXPECT_EQ(std::string(path), root_ + "/sub/b.txt");
    // "/sub/b.txt" is 10 characters, and the terminator makes 11. Even this exact size is refused,
    // so a caller needs at least one byte more.
    const int32_t exact = int32_t(root_.size() + 11);  // the path and its terminator, with nothing to spare
    std::snprintf(path, sizeof path, "untouched");
    EXPECT_EQ(StdFileDlg::GetPath(dialog_, path, exact), 0);
    EXPECT_STREQ(path, "untouched");
}

TEST_F(FileDialogTest, FileWndShowsAFileOrASpaceForAMissingOrHugeOne) {
    Glyph* window = New(FileWndClassId, desktop_, 0, 0, 300, 200);
    tmp_.Write("note.txt", "hello\nworld");
    // One byte over the limit, so the refusal is tested right at its edge.
    tmp_.Write("huge.txt", std::string(size_t(kFileWndMaxBytes) + 1, 'h'));
    struct Case {
        std::string path, text;
    };
    // The edit gives its lines back joined by CR LF.
    for (const Case& c : {Case{tmp_ / "note.txt", "hello\r\nworld"}, Case{tmp_ / "huge.txt", " \r\n"},
                          Case{tmp_ / "missing.txt", " \r\n"}}) {
        FileWnd::LoadFile(window, c.path.c_str());
        std::string text(64, '\0');
        MLEdit::GetText(FileWnd::Data(window)->textView, text.data(), int32_t(text.size()));
        EXPECT_EQ(text.c_str(), c.text) << c.path;
        char title[512] = {};
        Edit::GetText(Wnd::GetTitle(window), title, sizeof title);
        // The title takes the full path even when the file could not be shown.
        EXPECT_EQ(title, c.path);
    }
}

}  // namespace
