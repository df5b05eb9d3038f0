// Button: a push button whose frame skin (or one of three pictures) follows its state, with a centred label. It
// captures the pointer on a left press, announces every state change with message 49 and a click with 50.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DBITMAP;

enum : int32_t {
    BS_NORMAL = 0,
    BS_PRESSED = 1,
    BS_HOVERED = 2,
};

enum : uint32_t {
    BF_LABEL_FOLLOWS_STATE = 0x1,
    BF_PICTURE_MODE = 0x2,
    BF_LABEL_LEFT = 0x4,
};

inline constexpr int32_t kButtonNameSize = 10;

struct ButtonData {
    int32_t state;
    Glyph* label;  // an Edit in the client, disabled
    V3DBITMAP* upPicture;
    V3DBITMAP* downPicture;
    V3DBITMAP* hoverPicture;
    char bgName[kButtonNameSize];  // base name (at most 7 characters) + "bg", "up", "dn", "ov"
    char upName[kButtonNameSize];
    char downName[kButtonNameSize];
    char overName[kButtonNameSize];
    uint32_t buttonFlags;
};

struct Button {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* button, Glyph* source);
    static int32_t HandleMessage(Glyph* button, GlyphMessage* message);
    static ButtonData* Data(const Glyph* button);  // null for a glyph that is not a Button

    static Glyph* GetLabel(const Glyph* button);
    static int32_t GetState(const Glyph* button);  // 3 for a glyph that is not a Button
    static uint32_t GetButtonFlags(const Glyph* button);
    // Stores the state and sends message 49 (button, old, new) to the button; the handler's answer.
    static int32_t SetState(Glyph* button, int32_t state);
    static void SetPictureNames(const char* baseName, Glyph* button);
    static void ClearUpName(Glyph* button);
    // All null: picture mode off. Otherwise picture mode on, the frame skin removed, the label text emptied.
    static void SetPictures(Glyph* button, V3DBITMAP* up, V3DBITMAP* down, V3DBITMAP* hover);
    static void StorePictures(Glyph* button, V3DBITMAP* up, V3DBITMAP* down, V3DBITMAP* hover);
    static void SetLabelPictureFollowsState(Glyph* button, int32_t on);
    static void SetLabelLeft(Glyph* button, int32_t on);
    static int32_t IsLabelLeft(const Glyph* button);
    static void UpdateLabelPicture(Glyph* button);
};
