// MessageBox: the modal message dialog. A centred text above a row of up to nine standard buttons, optionally with a
// confirmation field that must hold a given word before the confirming buttons work. It shows itself as the
// Desktop's active modal window, reports the chosen button through a callback and its result, and frees itself.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

// Button bits (style and result); a button's control id is its bit.
enum : uint32_t {
    MB_OK = 0x1,
    MB_CANCEL = 0x2,
    MB_YES = 0x4,
    MB_NO = 0x8,
    MB_RETRY = 0x10,
    MB_ABORT = 0x20,
    MB_IGNORE = 0x40,
    MB_YES_ALL = 0x80,
    MB_NO_ALL = 0x100,
    MB_CONFIRM_FIELD = 0x200,
};

inline constexpr int32_t kMessageBoxButtonCount = 9;
inline constexpr int32_t kConfirmWordSize = 32;  // 31 characters and the terminator

// Called with the box and the chosen button's bit; must not free the box (it frees itself afterwards).
using MessageBoxCallback = void (*)(Glyph* box, uint32_t bit);

struct MessageBoxData {
    Glyph* buttons[kMessageBoxButtonCount];  // OK, Cancel, Yes, No, Retry, Abort, Ignore, Yes All, No All
    Glyph* textLabel;
    Glyph* confirmEdit;
    uint32_t style;
    Glyph* defaultButton;
    uint32_t defaultId;
    uint32_t highlightColor;
    uint32_t result;
    MessageBoxCallback callback;
    char confirmWord[kConfirmWordSize];
};

struct MessageBox {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* box, Glyph* source);
    static int32_t HandleMessage(Glyph* box, GlyphMessage* message);
    static int32_t ButtonHandler(Glyph* button, GlyphMessage* message);
    static int32_t ConfirmEditHandler(Glyph* field, GlyphMessage* message);
    static MessageBoxData* Data(const Glyph* box);  // null for a glyph that is not a MessageBox

    // Builds, places and shows a box under parent; null (nothing left behind) when a glyph cannot be created.
    static Glyph* Create(Glyph* parent, const char* text, uint32_t style);
    // A box with the confirmation field under the current desktop.
    static Glyph* CreateConfirm(uint32_t style, const char* text, const char* word);
    static void SetCallback(Glyph* box, MessageBoxCallback callback);
    static void SetConfirmWord(Glyph* box, const char* word);
    static void SetButtonText(Glyph* box, const char* text, int32_t id);
    static void SetDefaultButton(Glyph* box, uint32_t id);
    static void SetHighlightColor(Glyph* box, int32_t r, int32_t g, int32_t b, int32_t a);
    static void ApplyHighlightColor(Glyph* box);
    static void SetFont(Glyph* box, int32_t font);
    static void SetButtonFont(Glyph* box, int32_t font);
    static void EnableButtonSkins(Glyph* box);
    static void DisableButtons(Glyph* box);
    static void HideButtons(Glyph* box);
    static void AddSideGlyphs(Glyph* box, Glyph* glyph, int32_t width, int32_t dy);
    static Glyph* GetTextGlyph(const Glyph* box);
    static Glyph* GetConfirmEdit(const Glyph* box);
    static uint32_t GetResult(const Glyph* box);
    static uint32_t GetLastResult();
    static int32_t GetFixedValue();
};
