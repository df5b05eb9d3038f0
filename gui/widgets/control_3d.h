// 3DControl: a control that reserves a rectangle of a window for 3D drawing. It owns a camera whose viewport follows
// its place on the screen; when painted it points the device viewport at its rectangle, sends message 76 (which
// climbs to the owning window, which draws with GetCamera) and then restores the whole-screen viewport.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DCAMERA;

struct Control3DData {
    V3DCAMERA* camera;  // owned: destroyed with the control
};

struct Control3D {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    // A new camera: for a copy of another 3DControl a camera of its own with the template camera's settings.
    static int32_t Init(Glyph* control, Glyph* source);
    static void Destroy(Glyph* control);
    static int32_t HandleMessage(Glyph* control, GlyphMessage* message);
    static V3DCAMERA* GetCamera(const Glyph* control);  // null for a glyph that is not a 3DControl
};
