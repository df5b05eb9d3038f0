// The edit controls built on the Edit: Label (read-only one-line text), MLEdit (a ViewCtrl around an inner Edit
// with scroll bars, Enter as new line and the caret kept in view), SLEdit (an MLEdit of one line whose Enter
// submits) and MaskSLEdit (an SLEdit whose filters come from a mask of option letters). Every operation answers
// 0 or null for a glyph of another class. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

enum : uint32_t {
    MLO_USER = 0x1,
    MLO_AUTO_SCROLL = 0x2,
};

struct MLEditData {
    Glyph* edit;       // the inner Edit, the ViewCtrl's content View
    Glyph* popupMenu;  // a Menu whose commands act on the Edit, or null
    uint32_t mlOptions;
};

// Padded to 8 bytes: the registry lays class parts end to end, and the parts after this one hold pointers.
struct alignas(8) SLEditData {
    int32_t reserved;
};

struct MaskSLEditData {
    char* mask;  // own copy of the last mask set; null before
};

struct Label {
    static int32_t GetClassId();
    static int32_t Init(Glyph* label, Glyph* source);
    static int32_t HandleMessage(Glyph* label, GlyphMessage* message);
    // A Label sized to its text (line 0's width, the font's line height); null on failure.
    static Glyph* CreateWithText(const char* text);
};

struct MLEdit {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* control, Glyph* source);
    static void Destroy(Glyph* control);
    static int32_t HandleMessage(Glyph* control, GlyphMessage* message);
    static MLEditData* Data(const Glyph* control);  // also for SLEdit and MaskSLEdit

    static Glyph* GetEdit(const Glyph* control);
    static void SetText(Glyph* control, const char* text);
    static int32_t GetText(Glyph* control, char* buffer, int32_t size);
    static int32_t GetTextSize(Glyph* control, int32_t* bytes, int32_t* chars);
    static int32_t GetCharCount(Glyph* control);
    static int32_t GetTextLength(Glyph* control);
    static Glyph* GetPopupMenu(const Glyph* control);
    static void SetAutoScroll(Glyph* control, int32_t on);
    static int32_t GetAutoScroll(const Glyph* control);
    static void SetUserFlag(Glyph* control, int32_t on);
};

struct SLEdit {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* control, Glyph* source);
    static int32_t HandleMessage(Glyph* control, GlyphMessage* message);
};

struct MaskSLEdit {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* control, Glyph* source);
    static void Destroy(Glyph* control);
    static int32_t HandleMessage(Glyph* control, GlyphMessage* message);
    // Resets the filters of a previous mask, then applies each letter: A upper case, a lower case, L letters and
    // space, # digits and ". + -", n letters, digits and space; any other character becomes a rejected input.
    // "" and "NONE" set nothing.
    static void SetMask(Glyph* control, const char* mask);
    static const char* GetMask(const Glyph* control);
};
