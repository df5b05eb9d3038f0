// CheckBox (a press flips it), RadioButton (a press checks it and unchecks its group: same parent, same group value)
// and Toggle (switched by a complete click, showing the state it would take while held). Their value is the Button
// state, announced with message 49 like every Button state.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DBITMAP;

enum : uint32_t {
    CBO_BOX_FOLLOWS_FONT = 0x1,
};

enum : uint32_t {
    TGF_ON = 0x1,
    TGF_PRESSED = 0x2,
    TGF_OUTSIDE = 0x4,
};

struct CheckBoxData {
    Glyph* box;  // a Control in the client, showing the check picture in its own client
    V3DBITMAP* checkedPicture;
    V3DBITMAP* uncheckedPicture;
    int32_t spacing;  // between the box and the label
    uint32_t checkOptions;
};

// Data parts stay multiples of 8 bytes so that the parts after them in a block keep their pointers aligned.
struct alignas(8) RadioButtonData {
    int32_t group;
};

struct alignas(8) ToggleData {
    uint32_t toggleFlags;
};

struct CheckBox {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* box, Glyph* source);
    static int32_t HandleMessage(Glyph* box, GlyphMessage* message);
    // The box's handler override: pointer-outside, release and move go to the check box.
    static int32_t BoxHandler(Glyph* box, GlyphMessage* message);
    static CheckBoxData* Data(const Glyph* glyph);  // null for a glyph that is not a CheckBox

    static void SetChecked(Glyph* glyph, int32_t on);
    static int32_t IsChecked(const Glyph* glyph);
    static Glyph* GetBox(const Glyph* glyph);
    static void SetSpacing(Glyph* glyph, int32_t n);
    static int32_t GetSpacing(const Glyph* glyph);  // -1 for a glyph that is not a CheckBox
    static void SetCheckedPicture(Glyph* glyph, V3DBITMAP* bitmap);
    static V3DBITMAP* GetCheckedPicture(const Glyph* glyph);
    static void SetUncheckedPicture(Glyph* glyph, V3DBITMAP* bitmap);
    static V3DBITMAP* GetUncheckedPicture(const Glyph* glyph);
    // The box becomes as tall and wide as the check box is high.
    static void FixBoxSize(Glyph* glyph);
    static int32_t BoxFollowsFont(const Glyph* glyph);
};

struct RadioButton {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* radio, Glyph* source);
    static int32_t HandleMessage(Glyph* radio, GlyphMessage* message);
    static void SetGroup(Glyph* glyph, int32_t value);
    static int32_t GetGroup(const Glyph* glyph);  // -1 for a glyph that is not a RadioButton
};

struct Toggle {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* toggle, Glyph* source);
    static int32_t HandleMessage(Glyph* toggle, GlyphMessage* message);
    static void SetOn(Glyph* glyph, int32_t on);
    static int32_t IsOn(const Glyph* glyph);
};
