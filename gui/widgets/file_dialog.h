// The standard file dialog: a modal dialog for choosing a file to save, confined to the folders its owner gives it
// (its roots, each shown as a "drive" with a label, optionally with an archive of the engine file layer merged in):
// the root box, the current folder, a list of the folder's subfolders and files, a file-name edit, OK and Cancel.
// FileWnd: a window showing the text of one file in a word-wrapped, scrollable edit. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DLIST;
struct V3DBITMAP;
struct VFDIR;

inline constexpr int32_t kStdFileFolderSize = 260;  // 259 characters and the terminator

// A folder the dialog may show: the label its row and its folder text start with, the folder on disk, and an
// archive whose entries of the same relative folder are listed with the disk's (null for none).
struct StdFileRoot {
    const char* label;
    const char* folder;
    VFDIR* archive;
};

// Row kinds in a file-list row's userA.
enum : int32_t {
    SFR_FOLDER = 1,
    SFR_FILE = 2,
    SFR_PARENT = 4,
};

struct StdFileRoots;

struct StdFileDlgData {
    Glyph* driveBox;
    Glyph* fileList;
    Glyph* nameEdit;
    Glyph* okButton;
    Glyph* cancelButton;
    Glyph* pathEdit;
    Glyph* resizeGrip;
    // The root's label (ending with a backslash) followed by the folder below the root, each name followed by a
    // backslash; empty until a folder is set.
    char folder[kStdFileFolderSize];
    V3DLIST* patterns;  // data: own copies of the patterns
    int32_t mode;
    StdFileRoots* roots;  // own copy of the owner's roots
    int32_t root;         // index of the current root, -1 before one is chosen
};

struct StdFileDlg {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* dialog, Glyph* source);
    static void Destroy(Glyph* dialog);
    static int32_t HandleMessage(Glyph* dialog, GlyphMessage* message);
    static StdFileDlgData* Data(const Glyph* dialog);  // null for a glyph that is not a file dialog

    // Replaces the roots (copied) and fills the root box; the first root is listed. Labels must be distinct.
    static void SetRoots(Glyph* dialog, const StdFileRoot* roots, int32_t count);
    static void SetSaveMode(Glyph* dialog);
    static int32_t GetMode(const Glyph* dialog);
    static void ClearPatterns(Glyph* dialog);
    static void ResetPatterns(Glyph* dialog);
    static void AddPattern(Glyph* dialog, const char* pattern);
    // A folder "<label>\<relative folder>": refused (0, nothing changes) for an unknown root, a relative part
    // with "..", an absolute or drive prefix, more than 259 characters, or a folder whose resolved path leaves its
    // root. 1 when set and listed.
    static int32_t SetFolder(Glyph* dialog, const char* folder);
    static void GetFolder(const Glyph* dialog, char* buffer, int32_t size);
    // The chosen file on disk: the root's folder, the relative folder and the name edit's text, with slashes.
    // Nothing is written unless the name is one safe file name and the whole fits in size - 1 characters.
    // 1 when written.
    static int32_t GetPath(const Glyph* dialog, char* buffer, int32_t size);
    static void SetFileName(Glyph* dialog, const char* text);
    static Glyph* GetOkButton(const Glyph* dialog);
    static Glyph* GetCancelButton(const Glyph* dialog);
    static void SetPathEditable(Glyph* dialog, int32_t on);
    static void Refresh(Glyph* dialog);
    // Adds the name to the list (in byte order, once, its size as the data word) when it matches the pattern.
    static void MatchPattern(const char* name, V3DLIST* list, const char* pattern, uint32_t size);
    // A row glyph: a 2 x 1 GridView with the icon and the name, kind in userA; null on failure.
    static Glyph* MakeRow(V3DBITMAP* icon, const char* name, int32_t kind);
};

struct FileWndData {
    Glyph* textView;  // MLEdit filling the client
};

inline constexpr int64_t kFileWndMaxBytes = 1 << 20;  // a larger file shows as missing

struct FileWnd {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* window, Glyph* source);
    static int32_t HandleMessage(Glyph* window, GlyphMessage* message);
    static FileWndData* Data(const Glyph* window);
    // Title = path; the text of the file (through the engine file layer, archives searched too), or " " and a line
    // break when it cannot be read or is larger than 1 MB.
    static void LoadFile(Glyph* window, const char* path);
    static void SetTextColor(Glyph* window, int32_t r, int32_t g, int32_t b, int32_t a);
    static void SetBackColor(Glyph* window, int32_t r, int32_t g, int32_t b, int32_t a);
};
