// The standard file dialog: its controls and layout, the roots it is confined to, listing a folder from the disk
// and the root's archive, moving between folders, and the chosen path.
#include "gui/widgets/file_dialog.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/wnd.h"
#include "platform/os/files.h"
#include "platform/os/path.h"
#include "render/matlib.h"

// Runs a file dialog whose browsing is kept below a set of labelled roots, plus a simple window
// that shows the text of one file. SetRoots supplies the roots. After that the drive box, the
// typed path, double clicks and SetFolder all go through EnterFolder, which checks the target,
// stores the root index and folder text and calls Refresh. Refresh merges the disk and archive
// entries, filters the files by the pattern list and rebuilds the rows. GetPath finally joins the
// root's real folder, the current relative folder and the name box. The stored folder text starts
// with the current root's label, and the other methods rely on that to split it.
struct StdFileRoots {
    struct Root {
        std::string label;  // ends with a backslash
        std::string folder;
        // Borrowed from the caller of SetRoots and nullable. Copying a dialog copies just this
        // pointer, and Destroy does not close it.
        VFDIR* archive;
    };
    std::vector<Root> roots;
};

namespace {

// Longest folder text that fits the folder buffer with its terminating zero.
constexpr int32_t kMaxFolder = kStdFileFolderSize - 1;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string EditText(Glyph* control) {
    char text[kStdFileFolderSize] = {};
    MLEdit::GetText(control, text, sizeof text);
    return text;
}

// The result points into the roots vector, so it must not be kept across SetRoots, which refills
// that vector. Null covers a dialog without roots, the index -1 used for "no root yet" and an
// index past the end.
const StdFileRoots::Root* CurrentRoot(const StdFileDlgData* d) {
    if (!d->roots || d->root < 0 || d->root >= int32_t(d->roots->roots.size()))
        return nullptr;
    return &d->roots->roots[size_t(d->root)];
}

// The folder below the root ("a\b\" or "").
std::string Relative(const StdFileDlgData* d) {
    const StdFileRoots::Root* r = CurrentRoot(d);
    // With label "data\" and folder "data\maps\", the first 5 characters are skipped and "maps\"
    // is left. The length test keeps the pointer inside the buffer when the folder is still empty.
    return r && std::strlen(d->folder) >= r->label.size() ? std::string(d->folder + r->label.size()) : std::string();
}

// The relative folder with slashes, for the disk and the archive.
std::string Slashed(std::string rel) {
    for (char& c : rel)
        if (c == '\\')
            c = '/';
    return rel;
}

// Whether a path below the root still lies inside it once links are followed.
bool InsideRoot(const StdFileRoots::Root& root, const std::string& rel) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Both paths are resolved the same way before they are compared, so a link in the root's own
    // location does not make its contents look foreign. The weak form also accepts trailing parts
    // that do not exist on disk, which matters for folders found only in the archive.
    const fs::path base = fs::weakly_canonical(fs::path(os::ResolvePath(root.folder)), ec);
    if (ec)
        return false;
    const fs::path full = fs::weakly_canonical(fs::path(os::ResolvePath(root.folder + "/" + Slashed(rel))), ec);
    if (ec)
        return false;
    // Compares whole path components, not characters, so a root "/x/data" does not accept
    // "/x/data2". The path is inside when the root's components are all matched, and the root
    // itself counts as inside.
    auto b = base.begin(), f = full.begin();
    for (; b != base.end(); ++b, ++f)
        if (f == full.end() || *b != *f)
            return false;
    return true;
}

// A typed or given folder below a root: each name one safe file name (no "..", no separators or drive prefixes
// inside a name); the result joined with backslashes and ending with one. False when it is not acceptable.
bool CleanRelative(const std::string& text, std::string* out) {
    out->clear();
    if (!text.empty() && (text[0] == '\\' || text[0] == '/'))
        return false;  // absolute
    std::string name;
    // The loop runs one step past the end and sees a made-up backslash there, which flushes the
    // last name. So "a/b" gives "a\b\" without a separate step after the loop.
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\\';
        if (c != '\\' && c != '/') {
            name += c;
            continue;
        }
        // Doubled or trailing separators produce empty names, which are dropped: "a//b/" also
        // gives "a\b\". An empty text gives an empty result, meaning the root itself.
        if (name.empty())
            continue;
        if (!os::IsSafeFileName(name))
            return false;
        *out += name + "\\";
        name.clear();
    }
    return true;
}

// Makes root/rel the current folder when it is acceptable; lists it. 0 when refused.
int32_t EnterFolder(Glyph* dialog, StdFileDlgData* d, int32_t rootIndex, const std::string& relText) {
    if (!d->roots || rootIndex < 0 || rootIndex >= int32_t(d->roots->roots.size()))
        return 0;
    // This stays a reference into the roots vector, so nothing called below may change that
    // vector.
    const StdFileRoots::Root& root = d->roots->roots[size_t(rootIndex)];
    std::string rel;
    // All checks come before the first write, so a refused folder leaves the current root, folder
    // and list as they were. The length check also guarantees that the snprintf below cannot cut
    // the folder short.
    if (!CleanRelative(relText, &rel) || int32_t(root.label.size() + rel.size()) > kMaxFolder || !InsideRoot(root, rel))
        return 0;
    d->root = rootIndex;
    std::snprintf(d->folder, sizeof d->folder, "%s%s", root.label.c_str(), rel.c_str());
    Combobox::SetText(d->driveBox, root.label.c_str());
    // Refresh reads the root and folder from the dialog data, so both have to be stored before
    // this call.
    StdFileDlg::Refresh(dialog);
    return 1;
}

// Finds the first root whose label starts the text, ignoring case, and returns its index or -1.
// Labels end with a backslash, so "data2\x" does not match "data\", and neither does a bare
// "data". The label length is written only on a match.
int32_t RootByLabelPrefix(const StdFileDlgData* d, const char* text, size_t* labelLength) {
    if (!d->roots || !text)
        return -1;
    for (size_t i = 0; i < d->roots->roots.size(); ++i) {
        const std::string& label = d->roots->roots[i].label;
        if (std::strlen(text) >= label.size() && os::EqualNoCase(std::string_view(text, label.size()), label)) {
            *labelLength = label.size();
            return int32_t(i);
        }
    }
    return -1;
}

// The null pointer left behind makes AddPattern do nothing and Refresh list no files until
// ClearPatterns makes a new list.
void FreePatterns(StdFileDlgData* d) {
    V3D_ListDestroyFree(d->patterns);
    d->patterns = nullptr;
}

// The row under a file-list row: its kind and name.
Glyph* RowGlyph(Glyph* list, int32_t index) {
    return ListBox::GetFirstCell(list, index);
}
// Depends on the layout built by MakeRow: the name label is the first child of the cell in column
// 1, row 0. Names read back are in lower case because Refresh lowers them before building rows.
std::string RowName(Glyph* row) {
    Glyph* cell = GridView::GetCell(row, 1, 0);
    Glyph* label = Glyph::GetChild(cell, 0);
    char text[kStdFileFolderSize] = {};
    Edit::GetText(label, text, sizeof text);
    return text;
}

// One entry in the form shared by the disk and archive listings, so that Refresh can treat both
// alike.
struct Found {
    std::string name;
    bool folder;
    uint32_t size;
};

void ListDisk(const StdFileRoots::Root& root, const std::string& rel, std::vector<Found>* out) {
    std::vector<os::DirEntry> entries;
    if (!os::ListDirectory(os::ResolvePath(root.folder + "/" + Slashed(rel)), entries))
        return;
    for (const os::DirEntry& e : entries) {
        if (e.name == ".")
            continue;
        // Links that lead out of the root are neither listed nor entered.
        if (e.name != ".." && !InsideRoot(root, rel + e.name))
            continue;
        // Sizes that do not fit 32 bits are capped, so a 5 GB file is recorded as 4294967295
        // instead of wrapping round to a small number.
        out->push_back({e.name, e.isDirectory, uint32_t(e.size > UINT32_MAX ? UINT32_MAX : e.size)});
    }
}

void ListArchive(VFDIR* archive, const std::string& rel, std::vector<Found>* out) {
    if (!archive)
        return;
    // The archive is asked for the folder without its trailing slash: "a\b\" becomes "a/b/" and
    // then "a/b". The top folder has no name to strip and is asked for as ".".
    std::string pattern = Slashed(rel);
    if (!pattern.empty())
        pattern.pop_back();
    else
        pattern = ".";
    yfsFindData found{};
    const int handle = VF_FindFirst(archive, pattern.c_str(), &found);
    // A folder that exists only on disk ends here and adds nothing, not even a parent entry.
    if (handle < 0)
        return;
    int more = 0;
    do {
        // Forces a terminator, so a name that fills the whole array cannot make the string
        // functions below run past it.
        found.name[sizeof found.name - 1] = '\0';
        if (std::strcmp(found.name, ".") != 0)
            out->push_back({found.name, found.type == kYfsTypeDir, found.size});
        // The first entry came from VF_FindFirst, so the loop handles an entry before it asks for
        // the next one. Zero means another entry was delivered.
        more = VF_FindNext(archive, handle, &found);
    } while (more == 0);
    VF_FindClose(archive, handle);
    // Gives folders that exist only in the archive a way up. If the disk listing has already
    // supplied "..", the unique add in Refresh merges the two.
    out->push_back({"..", true, 0});
}

}  // namespace

int32_t StdFileDlg::GetClassId() {
    return StandardFileDialogClassId;
}
int32_t StdFileDlg::OwnDataSize() {
    return int32_t(sizeof(StdFileDlgData));
}
StdFileDlgData* StdFileDlg::Data(const Glyph* dialog) {
    return static_cast<StdFileDlgData*>(Glyph::GetClassData(dialog, StandardFileDialogClassId));
}

// Sets up either a copy of another dialog or a fresh one, depending on whether the source carries
// this class's data. Zero reports failure.
int32_t StdFileDlg::Init(Glyph* dialog, Glyph* source) {
    StdFileDlgData* d = Data(dialog);
    if (!d)
        return 0;
    // No root is current until SetRoots, or the copy below, provides one. CurrentRoot then returns
    // null and Refresh lists nothing.
    d->root = -1;
    Glyph* client = Window::GetClient(dialog);
    if (const StdFileDlgData* t = Data(source)) {
        d->mode = t->mode;
        std::memcpy(d->folder, t->folder, sizeof d->folder);
        d->patterns = V3D_ListCreate();
        Glyph* tc = Window::GetClient(source);
        // The pointers in the source refer to its own children, so each is translated to the
        // matching child of this dialog's client area.
        for (Glyph* StdFileDlgData::*field :
             {&StdFileDlgData::driveBox, &StdFileDlgData::fileList, &StdFileDlgData::nameEdit,
              &StdFileDlgData::okButton, &StdFileDlgData::cancelButton, &StdFileDlgData::pathEdit,
              &StdFileDlgData::resizeGrip})
            d->*field = CopiedChild(client, tc, t->*field);
        if (t->roots) {
            // Each dialog needs its own roots object because Destroy deletes it. If the allocation
            // fails the index stays at -1, so no root is assumed.
            d->roots = new (std::nothrow) StdFileRoots(*t->roots);
            d->root = d->roots ? t->root : -1;
        }
        return 1;
    }
    // Starting positions only. The GM_RESIZED handler works out the layout again from the client
    // size.
    d->driveBox = View::CreateChild(ComboboxClassId, client, 4, 4, 40, 20);
    d->fileList = View::CreateChild(ListBoxClassId, client, 4, 26, 200, 100);
    d->nameEdit = View::CreateChild(SLEditClassId, client, 4, 130, 100, 24);
    d->okButton = View::CreateChild(ButtonClassId, client, 4, 159, 50, 20);
    d->cancelButton = View::CreateChild(ButtonClassId, client, 59, 159, 50, 20);
    d->pathEdit = View::CreateChild(SLEditClassId, client, 46, 4, 114, 20);
    d->resizeGrip = View::CreateChild(PictureClassId, client, 0, 0, 8, 8);
    if (!d->driveBox || !d->fileList || !d->nameEdit || !d->okButton || !d->cancelButton || !d->pathEdit ||
        !d->resizeGrip)
        return 0;
    Edit::SetText(Button::GetLabel(d->okButton), "Ok");
    Edit::SetText(Button::GetLabel(d->cancelButton), "Cancel");
    // This and the next call work on fields of the dialog data, so they come after the children
    // are known to exist.
    SetPathEditable(dialog, 0);
    ResetPatterns(dialog);
    Dialog::SetModal(dialog, 1);
    Edit::SetText(Wnd::GetTitle(dialog), "File Dialog");
    Wnd::SetResizable(dialog, 1);
    return 1;
}

void StdFileDlg::Destroy(Glyph* dialog) {
    StdFileDlgData* d = Data(dialog);
    if (!d)
        return;
    FreePatterns(d);
    delete d->roots;
    d->roots = nullptr;
}

// Replaces the roots and enters the first one. Labels and folders are copied, so the caller may
// release its array afterwards, but the archives must outlive their use here. A null array or a
// count of zero leaves the dialog without roots.
void StdFileDlg::SetRoots(Glyph* dialog, const StdFileRoot* roots, int32_t count) {
    StdFileDlgData* d = Data(dialog);
    if (!d)
        return;
    if (!d->roots && !(d->roots = new (std::nothrow) StdFileRoots))
        return;
    d->roots->roots.clear();
    Glyph* rows = Combobox::GetListBox(d->driveBox);
    ListBox::DeleteAllRows(rows);
    for (int32_t i = 0; roots && i < count; ++i) {
        // Skipped entries take no index: if the second of three has no folder, the third becomes
        // root 1. Rows are added in the same step, so the drive box keeps the order of the vector.
        if (!roots[i].label || !roots[i].folder)
            continue;
        std::string label = roots[i].label;
        // RootByLabelPrefix and Relative both depend on this trailing backslash, so it is added
        // when the caller left it out.
        if (label.empty() || label.back() != '\\')
            label += '\\';
        d->roots->roots.push_back({label, roots[i].folder, roots[i].archive});
        ListBox::AddTextRow(rows, label.c_str());
    }
    // Forgets the old position first, because its index belonged to the previous vector. If the
    // first root is then refused, the dialog has no current root instead of a stale one.
    d->root = -1;
    d->folder[0] = '\0';
    if (!d->roots->roots.empty())
        EnterFolder(dialog, d, 0, "");
}

// The GM_CREATED handler calls this, so the title "File Dialog" set by Init gives way to "Save
// File" once that message arrives.
void StdFileDlg::SetSaveMode(Glyph* dialog) {
    StdFileDlgData* d = Data(dialog);
    if (!d)
        return;
    d->mode = 2;
    Edit::SetText(Wnd::GetTitle(dialog), "Save File");
    Glyph::Show(d->nameEdit, 1);
    Glyph::Move(d->okButton, 4, 159);
    Glyph::Move(d->cancelButton, 59, 159);
    Frame::SetClientSize(dialog, 400, 184);
}

int32_t StdFileDlg::GetMode(const Glyph* dialog) {
    const StdFileDlgData* d = Data(dialog);
    return d ? d->mode : 0;
}

// Leaves an empty list, not a null one, so AddPattern can be called next. With no patterns Refresh
// shows folders but no files. The visible rows stay unchanged until the next Refresh.
void StdFileDlg::ClearPatterns(Glyph* dialog) {
    if (StdFileDlgData* d = Data(dialog)) {
        FreePatterns(d);
        d->patterns = V3D_ListCreate();
    }
}
void StdFileDlg::ResetPatterns(Glyph* dialog) {
    ClearPatterns(dialog);
    AddPattern(dialog, "*.*");
}
void StdFileDlg::AddPattern(Glyph* dialog, const char* pattern) {
    StdFileDlgData* d = Data(dialog);
    if (!d || !d->patterns || !pattern)
        return;
    // The list keeps a pointer to its data, so the pattern is copied and the caller's string may
    // go away. If the node cannot be added, the copy has no owner and is released here.
    const size_t n = std::strlen(pattern) + 1;
    char* copy = static_cast<char*>(V3D_MallocHook(n));
    if (!copy)
        return;
    std::memcpy(copy, pattern, n);
    if (!V3D_ListAddTail(d->patterns, nullptr, 0, copy))
        V3D_FreeHook(copy);
}

int32_t StdFileDlg::SetFolder(Glyph* dialog, const char* folder) {
    StdFileDlgData* d = Data(dialog);
    size_t labelLength = 0;
    const int32_t root = d ? RootByLabelPrefix(d, folder, &labelLength) : -1;
    // A null folder or dialog has already given -1, so strlen is not reached with a null pointer.
    // For label "data\" and "DATA\maps", EnterFolder receives "maps".
    if (root < 0 || std::strlen(folder) > size_t(kMaxFolder))
        return 0;
    return EnterFolder(dialog, d, root, folder + labelLength);
}

void StdFileDlg::GetFolder(const Glyph* dialog, char* buffer, int32_t size) {
    const StdFileDlgData* d = Data(dialog);
    if (!d || !buffer || size <= 0)
        return;
    std::snprintf(buffer, size_t(size), "%s", d->folder);
}

// Builds the real path, not the labelled one. With root folder "base/data", current folder
// "data\maps\" and name "level.txt", the result is "base/data/maps/level.txt". It does not look
// whether the file exists. On a zero result the buffer is left untouched.
int32_t StdFileDlg::GetPath(const Glyph* dialog, char* buffer, int32_t size) {
    const StdFileDlgData* d = Data(dialog);
    const StdFileRoots::Root* root = d ? CurrentRoot(d) : nullptr;
    if (!root || !buffer || size <= 0)
        return 0;
    const std::string name = EditText(d->nameEdit);
    if (!os::IsSafeFileName(name))
        return 0;
    const std::string path = root->folder + "/" + Slashed(Relative(d)) + name;
    // The limit leaves one byte beyond the terminator: a buffer of 10 takes a path of at most 8
    // characters.
    if (int64_t(path.size()) >= int64_t(size) - 1)
        return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 1;
}

void StdFileDlg::SetFileName(Glyph* dialog, const char* text) {
    StdFileDlgData* d = Data(dialog);
    if (!d || !text)
        return;
    const char* slash = std::strrchr(text, '\\');
    const char* part = slash ? slash + 1 : text;
    // A text that ends in a backslash names no file and is ignored.
    if (!*part)
        return;
    for (int32_t i = 0; i < ListBox::GetRowCount(d->fileList); ++i)
        if (RowName(RowGlyph(d->fileList, i)) == part) {
            ListBox::SetRowSelectedQuiet(d->fileList, i, 1);
            break;
        }
    MLEdit::SetText(d->nameEdit, text);
}

Glyph* StdFileDlg::GetOkButton(const Glyph* dialog) {
    const StdFileDlgData* d = Data(dialog);
    return d ? d->okButton : nullptr;
}
Glyph* StdFileDlg::GetCancelButton(const Glyph* dialog) {
    const StdFileDlgData* d = Data(dialog);
    return d ? d->cancelButton : nullptr;
}

void StdFileDlg::SetPathEditable(Glyph* dialog, int32_t on) {
    if (StdFileDlgData* d = Data(dialog))
        Glyph::Enable(MLEdit::GetEdit(d->pathEdit), on);
}

void StdFileDlg::Refresh(Glyph* dialog) {
    StdFileDlgData* d = Data(dialog);
    if (!d)
        return;
    const std::string rel = Relative(d);
    // The path box shows only the part below the root, since the drive box already shows the
    // label.
    MLEdit::SetText(d->pathEdit, rel.c_str());
    // Paired with EndUpdate below. An early return between the two would leave the list in its
    // update state.
    ListBox::BeginUpdate(d->fileList);
    ListBox::DeleteAllRows(d->fileList);
    V3DLIST* folders = V3D_ListCreate();
    V3DLIST* files = V3D_ListCreate();
    if (const StdFileRoots::Root* root = CurrentRoot(d); root && folders && files) {
        std::vector<Found> found;
        ListDisk(*root, rel, &found);
        ListArchive(root->archive, rel, &found);
        for (const Found& f : found) {
            // Names are lowered before the unique adds, so entries from disk and archive that
            // differ only in case share one row.
            const std::string name = Lower(f.name);
            if (f.folder) {
                V3D_ListAddUnique(folders, name.c_str(), nullptr);
                continue;
            }
            // One matching pattern is enough, and a file that matches several is still added once.
            // Patterns are lowered like the names, so "*.TXT" also finds "readme.txt".
            for (V3DLISTNODE* p = d->patterns ? d->patterns->head : nullptr; p; p = p->next)
                MatchPattern(name.c_str(), files, Lower(static_cast<const char*>(p->data)).c_str(), f.size);
        }
        V3DMATLIB* skin = Glyph::GetSkin(dialog);
        V3DBITMAP* dirIcon = V3D_MatLib_FindBitmap(skin, "stdfiledlgdiricon");
        V3DBITMAP* fileIcon = V3D_MatLib_FindBitmap(skin, "stdfiledlgfileicon");
        // Folders get their rows before files, and ".." gets its own kind because a double click
        // on it goes up instead of down.
        for (V3DLISTNODE* n = folders->head; n; n = n->next)
            ListBox::AddSingleCellRow(
                d->fileList, MakeRow(dirIcon, n->name, std::strcmp(n->name, "..") == 0 ? SFR_PARENT : SFR_FOLDER));
        for (V3DLISTNODE* n = files->head; n; n = n->next)
            ListBox::AddSingleCellRow(d->fileList, MakeRow(fileIcon, n->name, SFR_FILE));
    }
    // Uses the plain destroy, unlike the pattern list, because the data pointers of the file nodes
    // hold sizes and not allocated memory.
    V3D_ListDestroy(folders);
    V3D_ListDestroy(files);
    ListBox::EndUpdate(d->fileList);
    // The old name was chosen in the previous listing, so it is cleared. Code that wants a preset
    // name must set it after the folder change.
    MLEdit::SetText(d->nameEdit, "");
}

void StdFileDlg::MatchPattern(const char* name, V3DLIST* list, const char* pattern, uint32_t size) {
    if (!name || !list || !V3D_WildcardMatch(pattern, name))
        return;
    // The size travels in the pointer value itself: 4096 bytes is stored as the address 4096. It
    // must never be dereferenced or freed.
    V3D_ListAddUnique(list, name, reinterpret_cast<void*>(uintptr_t(size)));
}

Glyph* StdFileDlg::MakeRow(V3DBITMAP* icon, const char* name, int32_t kind) {
    Glyph* row = Glyph::Create(GridViewClassId, nullptr);
    Glyph* picture = Glyph::Create(PictureClassId, nullptr);
    Glyph* label = Label::CreateWithText(name ? name : "");
    // The three glyphs are not joined yet, so a failure has to release each of them separately.
    if (!row || !picture || !label) {
        Glyph::Free(row);
        Glyph::Free(picture);
        Glyph::Free(label);
        return nullptr;
    }
    GridView::SetCellPadding(row, 1);
    GridView::SetSize(row, 2, 1);
    GridView::SetColumnWidth(row, 0, 16);
    GridView::SetColumnWidth(row, 1, label->width + 2);
    GridView::SetRowHeight(row, 0, 16);
    Picture::SetAutoSize(picture, 1);
    Picture::SetPicture(picture, icon);
    Edit::SetWordWrap(label, 0);
    GridView::AddToCell(row, 0, 0, picture);
    GridView::AddToCell(row, 1, 0, label);
    // The double click handler reads this kind back to decide what the row does.
    Glyph::SetUserA(row, kind);
    return row;
}

int32_t StdFileDlg::HandleMessage(Glyph* dialog, GlyphMessage* m) {
    StdFileDlgData* d = Data(dialog);
    // Messages can arrive before Init has created the children, so until the list exists they go
    // to the base dialog.
    if (!d || !m || !d->fileList)
        return Dialog::HandleMessage(dialog, m);
    switch (m->code) {
        case GM_CREATED:
            SetSaveMode(dialog);
            return 1;
        case GM_RESIZE_REQUEST: {
            // The arguments point at the proposed width and height, which are raised in place
            // before the base dialog sees them. Two buttons 50 wide give a minimum width of 116.
            auto* w = reinterpret_cast<int32_t*>(m->args[0]);
            auto* h = reinterpret_cast<int32_t*>(m->args[1]);
            if (w && *w < d->okButton->width + d->cancelButton->width + 16)
                *w = d->okButton->width + d->cancelButton->width + 16;
            if (h && *h < 150)
                *h = 150;
            return Dialog::HandleMessage(dialog, m);
        }
        case GM_RESIZED: {
            GlyphWatch watch(dialog);
            Dialog::HandleMessage(dialog, m);
            // The base handler may destroy the dialog. The watch notices this, and d must not be
            // touched in that case.
            if (!watch)
                return 1;
            int32_t W = 0, H = 0;
            Frame::GetClientSize(dialog, &W, &H);
            // For a 400 by 184 client with heights of 20 for buttons and drive box and 24 for the
            // name box, the list covers 24 to 128, the name box starts at 131 and the buttons at
            // 160. Buttons 50 wide form a pair of 104, placed at 148 and 202.
            const int32_t okH = d->okButton->height, pathH = d->driveBox->height;
            Glyph::Resize(d->pathEdit, W - 50, pathH);
            Glyph::Resize(d->nameEdit, W - 8, d->nameEdit->height);
            Glyph::Move(d->nameEdit, 4, H - okH - 33);
            Glyph::Move(d->fileList, 4, pathH + 4);
            Glyph::Resize(d->fileList, W - 8, H - d->nameEdit->height - pathH - okH - 16);
            const int32_t pair = d->okButton->width + 4 + d->cancelButton->width;
            Glyph::Move(d->okButton, (W - pair) / 2, H - okH - 4);
            Glyph::Move(d->cancelButton, (W - pair) / 2 + d->okButton->width + 4, H - okH - 4);
            Glyph::Move(d->resizeGrip, W - 10, H - 10);
            Picture::SetPicture(d->resizeGrip, V3D_MatLib_FindBitmap(Glyph::GetSkin(dialog), "windowresize"));
            return 1;
        }
        case GM_DOUBLE_CLICK: {
            Glyph* view = ViewCtrl::GetView(d->fileList);
            const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
            // Only double clicks inside the list's view act on a row. Others, such as one on the
            // frame, go to the base dialog.
            if (!view || !Glyph::HitTest(view, x, y))
                return Dialog::HandleMessage(dialog, m);
            Glyph* row = RowGlyph(d->fileList, ListBox::GetSelectedIndex(d->fileList));
            if (!row)
                return 1;
            const std::string name = RowName(row);
            std::string rel = Relative(d);
            switch (Glyph::GetUserA(row)) {
                case SFR_FOLDER:
                    EnterFolder(dialog, d, d->root, rel + name);
                    break;
                case SFR_PARENT:
                    // Goes up by trimming text: "a\b\" loses its last backslash, is cut after the
                    // one before it and gives "a\". From "a\" no backslash remains, so the root is
                    // entered. At the root itself nothing happens.
                    if (!rel.empty()) {
                        rel.pop_back();
                        const size_t cut = rel.find_last_of('\\');
                        EnterFolder(dialog, d, d->root, cut == std::string::npos ? "" : rel.substr(0, cut + 1));
                    }
                    break;
                case SFR_FILE: {
                    // Sends a click to the OK button, so choosing a file this way takes the same
                    // route as pressing the button.
                    GlyphMessage ok = MakeMessage(GM_CLICKED, 0, GlyphArg(d->okButton));
                    Glyph::SendMessage(d->okButton, &ok);
                    break;
                }
                default:
                    break;
            }
            return 1;
        }
        case GM_SUBMIT: {
            Glyph* edit = ArgGlyph(m->args[0]);
            // The sender may be the path control or the edit inside it, so both are accepted.
            // Submits from other edits, such as the name box, are passed on.
            if (edit != d->pathEdit && edit != MLEdit::GetEdit(d->pathEdit))
                return Dialog::HandleMessage(dialog, m);
            // A typed folder stays below the current root: no "..", absolute or drive prefixes.
            EnterFolder(dialog, d, d->root, EditText(d->pathEdit));
            return 1;
        }
        case GM_LIST_SELECTION:
            if (ArgGlyph(m->args[0]) != d->fileList)
                return Dialog::HandleMessage(dialog, m);
            // The row's kind is not checked, so selecting a folder puts its name in the box too.
            // The check on the name is made in GetPath.
            if (Glyph* row = RowGlyph(d->fileList, ListBox::GetSelectedIndex(d->fileList)))
                MLEdit::SetText(d->nameEdit, RowName(row).c_str());
            return 1;
        case GM_SELECTION_CHANGED: {
            if (ArgGlyph(m->args[0]) != d->driveBox)
                return Dialog::HandleMessage(dialog, m);
            size_t labelLength = 0;
            // The chosen label is matched back to a root by its text, and that root opens at its
            // top folder, not at the one last visited there.
            const std::string text = EditText(Combobox::GetEditField(d->driveBox));
            const int32_t root = RootByLabelPrefix(d, text.c_str(), &labelLength);
            if (root >= 0)
                EnterFolder(dialog, d, root, "");
            return 1;
        }
        default:
            return Dialog::HandleMessage(dialog, m);
    }
}

// ---- FileWnd ------------------------------------------------------------------------------------------------------

int32_t FileWnd::GetClassId() {
    return FileWndClassId;
}
int32_t FileWnd::OwnDataSize() {
    return int32_t(sizeof(FileWndData));
}
FileWndData* FileWnd::Data(const Glyph* window) {
    return static_cast<FileWndData*>(Glyph::GetClassData(window, FileWndClassId));
}

int32_t FileWnd::Init(Glyph* window, Glyph* source) {
    FileWndData* d = Data(window);
    if (!d)
        return 0;
    Glyph* client = Window::GetClient(window);
    if (const FileWndData* t = Data(source)) {
        // A copied window already has its text view as a child, so only the pointer has to be
        // found again.
        d->textView = CopiedChild(client, Window::GetClient(source), t->textView);
        return 1;
    }
    int32_t w = 0, h = 0;
    Glyph::GetSize(client, &w, &h);
    d->textView = View::CreateChild(MLEditClassId, client, 0, 0, w, h);
    if (!d->textView)
        return 0;
    Glyph* edit = MLEdit::GetEdit(d->textView);
    Edit::SetWordWrap(edit, 1);
    // Dark red, opaque text over a background with zero alpha. SetTextColor and SetBackColor
    // change these later.
    Edit::SetColor(edit, 200, 0, 0, 255);
    Edit::SetBackColor(edit, 0, 0, 0, 0);
    Wnd::HideDock(window);
    Wnd::ShowMinimizeButton(window);
    Wnd::ShowCloseButton(window);
    Wnd::SetResizable(window, 1);
    return 1;
}

int32_t FileWnd::HandleMessage(Glyph* window, GlyphMessage* m) {
    FileWndData* d = Data(window);
    if (!d || !m || m->code != GM_RESIZED)
        return Wnd::HandleMessage(window, m);
    GlyphWatch watch(window);
    const int32_t answer = Wnd::HandleMessage(window, m);
    // The base handler runs first and may destroy the window, so the data is fetched again only if
    // it survived. While minimized the text view keeps its old size.
    if (watch && (d = Data(window)) && d->textView && !Wnd::IsMinimized(window)) {
        int32_t w = 0, h = 0;
        Frame::GetClientSize(window, &w, &h);
        Glyph::Resize(d->textView, w, h);
    }
    return answer;
}

// Shows a file opened through the main archive directory. The title changes to the path even if
// loading fails.
void FileWnd::LoadFile(Glyph* window, const char* path) {
    FileWndData* d = Data(window);
    if (!d || !path)
        return;
    Edit::SetText(Wnd::GetTitle(window), path);
    // Stays as the shown text when the file cannot be opened, measured or rewound, or is longer
    // than kFileWndMaxBytes. An empty file replaces it with an empty text.
    std::string text = " \n";
    if (VFFILE* file = VF_Open(MainArchiveDir, path, "r")) {
        // The length is found by seeking to the end and asking for the position, so the file must
        // be rewound before it is read.
        long length = -1;
        if (VF_Seek(file, 0, 2) == 0)
            length = VF_Tell(file);
        if (length >= 0 && length <= kFileWndMaxBytes && VF_Seek(file, 0, 0) == 0) {
            std::string bytes(size_t(length), '\0');
            const size_t got = VF_Read(bytes.data(), 1, size_t(length), file);
            // A short read trims the buffer to the bytes that arrived.
            bytes.resize(got);
            // The text ends at its first zero byte, as the edit reads it.
            text = bytes.c_str();
        }
        VF_Close(file);
    }
    MLEdit::SetText(d->textView, text.c_str());
}

void FileWnd::SetTextColor(Glyph* window, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (FileWndData* d = Data(window))
        Edit::SetColor(MLEdit::GetEdit(d->textView), r, g, b, a);
}
void FileWnd::SetBackColor(Glyph* window, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (FileWndData* d = Data(window))
        Edit::SetBackColor(MLEdit::GetEdit(d->textView), r, g, b, a);
}
