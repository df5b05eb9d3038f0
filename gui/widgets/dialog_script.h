// Dialog scripts: dialog layouts written as text. A script holds dialogs introduced by header lines ("*", a number
// list with the resource id, a name) followed by statements that create widgets with their size and position and
// "[" ... "]" blocks of children. BuildDialog builds one resource of the main script; BuildDialogFromFile builds one
// of any script and also knows themes, tab panels and tab pages, and can give the first glyph a derived class. Both
// return the first glyph built, attached to nothing, or null. Main thread only, not reentrant.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DKEYWORD;
struct V3DLIST;
struct V3DFORMAT;

inline constexpr const char* kMainDialogScript = "Zentrix.kxr";

struct DialogScript {
    // Builds resource id of the main script (opened in the file layer's current folder). A syntax error returns
    // what was built up to it (the first glyph, or null); every other failure null.
    static Glyph* BuildDialog(int32_t id);
    // Builds resource id of folder/fileName. classOverride (a class derived from the first statement's class, or
    // -1) is used for the first glyph. themes caches the skin libraries THEME statements load (name = the THEME
    // name, data = the library, owned by the caller); rgb, rgba and rgbaTest go to the material library reader.
    // Null on any failure; then nothing it built is left behind.
    static Glyph* BuildDialogFromFile(const char* folder, const char* fileName, int32_t id, int32_t classOverride,
                                      V3DLIST* themes, const V3DFORMAT* rgb, const V3DFORMAT* rgba,
                                      const V3DFORMAT* rgbaTest);
    // The override when it is classId or derives from it, else classId.
    static int32_t ClassOrOverride(int32_t classId, int32_t overrideId);
    // The text of the last failure ("" after a build that succeeded).
    static const char* GetLastError();
    // The script keywords (the table ends with an empty word).
    static const V3DKEYWORD* Keywords();
};
