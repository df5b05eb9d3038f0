// Form: a Dialog whose controls have names. It knows its OK and Cancel buttons and records which closed it, walks
// the keyboard focus through a tab-stop order on the Tab key, and writes and reads its named controls' values as
// tagged text. Every operation does nothing (null, 0 or -1) for a glyph that is not a Form. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DLIST;

inline constexpr int32_t kFormNameMax = 20;

struct FormData {
    Glyph* cancelButton;
    Glyph* okButton;
    V3DLIST* names;     // owned: name = control name, value = control id
    V3DLIST* tabStops;  // owned: entries named after controls, data = the glyph that takes the focus, or none
    int32_t result;     // 0 while open, 1 closed by OK, 2 closed by Cancel
};

struct Form {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t HandleMessage(Glyph* form, GlyphMessage* message);
    static FormData* Data(const Glyph* form);

    // The first child of the form's client with the control id of that name.
    static Glyph* FindControlByName(Glyph* form, const char* name);
    // Enters the control of that name into the tab order (edit controls by their inner view, list boxes by
    // themselves, buttons and unknown names with no glyph).
    static void AddTabStop(Glyph* form, const char* name);
    static void ResetTabStops(Glyph* form);
    static V3DLIST* GetNameList(Glyph* form);
    static V3DLIST* GetTabStops(Glyph* form);
    static void SetOkButton(Glyph* form, Glyph* button);
    static void SetCancelButton(Glyph* form, Glyph* button);
    static Glyph* GetOkButton(Glyph* form);
    static Glyph* GetCancelButton(Glyph* form);
    static int32_t GetResult(Glyph* form);  // -1 for a glyph that is not a Form
    static void Show(Glyph* form);
    // 0 on success, 1 on failure; error texts only when they fit.
    static int32_t WriteData(Glyph* form, char* error, char* out, int32_t outSize, int32_t errorSize);
    static int32_t ReadData(const char* text, Glyph* form, char* error, int32_t errorSize);
};
