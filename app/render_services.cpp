// The renderer's 2D and font services registered with the maths hooks, the cursor hooks and the key-text helper.
#include "app/render_services.h"

#include "app/app_services.h"
#include "app/keymap.h"
#include "app/settings.h"
#include "app/startup.h"
#include "math/draw_hooks.h"
#include "render/matlib.h"
#include "render/shaders/post/colour_adjust.h"
#include "render/v3d_2d.h"
#include "render/v3d_capture.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"

namespace {

// Connects the maths debug drawing, cursor, key-text and settings hook tables to the renderer
// through thin adapters that reorder arguments, cast types and turn floats into ints.
// RegisterRenderServices installs them all, and from then on control arrives through those tables.
// Two pieces of state stay here between calls: the font getter, read each time a glyph is
// measured, and the kept grades, which SetColourGrade writes and KeptColourGrade reads back.
V3DFONT* (*g_keyTextFont)() = nullptr;

// The colour grading the environment sections set: the values kept for the options window (hue, saturation,
// brightness, contrast, sepia) and the adjustment each applies.
float g_keptGrades[5] = {0, 100, 100, 100, 0};
// Indexed by ColourGrade in step with g_keptGrades, so a new grade needs an entry in both. The
// null entry marks sepia, whose value is kept but not applied from here.
void (*const kGradeAdjust[5])(float) = {PostFX_AdjustHue, PostFX_AdjustSaturation, PostFX_AdjustBrightness,
                                        PostFX_AdjustContrast, nullptr};

// An out-of-range grade is dropped before it can index the arrays. Saturation 50, for example, is
// kept as 50.0 and passed on to PostFX_AdjustSaturation, while a sepia value is only kept.
void SetColourGrade(ColourGrade grade, int value) {
    if (grade < kGradeHue || grade > kGradeSepia)
        return;
    g_keptGrades[grade] = float(value);
    if (kGradeAdjust[grade])
        kGradeAdjust[grade](float(value));
}

// Writes the strength straight into the shared colour state; the sepia value that KeptColourGrade
// returns does not change.
void SetSepiaStrength(float strength) {
    g_colourState.sepiaParams[3] = strength;
}

V3DTEXTURE* CreateTexture(int width, int height) {
    V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    // The texture object exists before its pixel storage, so when the storage fails the object has
    // to be released here or it would leak. Callers get null for either failure.
    if (t && !V3D_CreateTextureData(t, width, height, 1, 1)) {
        V3D_ReleaseTexture(t);
        return nullptr;
    }
    return t;
}

int LockTexture(V3DTEXTURE* texture, void** pixels, int* pitch) {
    return V3D_LockTexture(texture, 0, 0, pixels, pitch, nullptr);
}

void UnlockTexture(V3DTEXTURE* texture) {
    V3D_UnlockTexture(texture, 0, 0);
}

// The hook's order puts x first and y after the source rectangle, so the arguments are regrouped
// here as source, then destination. A swapped pair would still compile, since they are all floats.
void DrawSprite(float x, V3DTEXTURE* texture, float tx, float ty, float tw, float th, float y, float w, float h,
                int alpha) {
    V3D_DrawSprite(texture, V3D_FloatToInt(tx), V3D_FloatToInt(ty), V3D_FloatToInt(tw), V3D_FloatToInt(th),
                   V3D_FloatToInt(x), V3D_FloatToInt(y), V3D_FloatToInt(w), V3D_FloatToInt(h), alpha);
}

// corner0 and corner1: screen x, y, depth and 1/w of two opposite corners.
void DrawTexturedQuad(const float* corner0, const float* corner1, V3DTEXTURE* texture, const uint8_t* rgba) {
    // The whole texture (0 to 1 both ways) spans the two corners, and the single depth passed for
    // the quad is corner0's.
    V3D_DrawTexturedQuadF(texture, corner0[0], corner0[1], corner1[0], corner1[1], 0.0f, 0.0f, 1.0f, 1.0f, corner0[2],
                          rgba[0], rgba[1], rgba[2], rgba[3]);
}

void SetTexture(int stage, V3DTEXTURE* texture) {
    V3D_SetTexture(texture, stage);
}

void DrawLine3D(V3DCAMERA* camera, const float* p0, const float* colour0, const float* p1, const float* colour1) {
    V3D_DrawLine3D(camera, p0[0], p0[1], p0[2], colour0[0], colour0[1], colour0[2], colour0[3], p1[0], p1[1], p1[2],
                   colour1[0], colour1[1], colour1[2], colour1[3]);
}

wnd::CursorHandle CreateCursor(void* texture, const int rect[4], int hotSpotX, int hotSpotY) {
    return reinterpret_cast<wnd::CursorHandle>(V3D_CreateCursorFromTexture(
        static_cast<V3DTEXTURE*>(texture), hotSpotX, hotSpotY, rect[0], rect[1], rect[2], rect[3]));
}

void SetRenderState(int state, int value) {
    V3D_SetRenderState(uint32_t(state), uint32_t(value));
}

void DrawCursorSprite(void* texture, int x, int y, const int rect[4], float alpha) {
    // The rectangle holds x, y, width and height; its size serves as both source and destination
    // size, so the picture is drawn unscaled. Alpha runs from 0 to 1, with 1.0 becoming 255.
    V3D_DrawSprite(static_cast<V3DTEXTURE*>(texture), rect[0], rect[1], rect[2], rect[3], x, y, rect[2], rect[3],
                   V3D_FloatToInt(alpha * 255.0f));
}

int KeyTextGlyphWidth(unsigned char ch) {
    return V3D_GetCharWidth(g_keyTextFont ? g_keyTextFont() : nullptr, ch);
}

}  // namespace

void RegisterRenderServices(V3DFONT* (*keyTextFont)()) {
    // Starts from the hooks already installed because the whole table is written back below; an
    // empty one would wipe the entries not set here.
    V3DMATHDRAWHOOKS hooks = V3D_GetMathDrawHooks();
    hooks.CreateTexture = CreateTexture;
    hooks.LockTexture = LockTexture;
    hooks.UnlockTexture = UnlockTexture;
    hooks.DrawSprite = DrawSprite;
    hooks.DrawTexturedQuad = DrawTexturedQuad;
    hooks.SetTexture = SetTexture;
    hooks.DrawLine3D = DrawLine3D;
    V3D_SetMathDrawHooks(&hooks);

    CursorHooks& cursors = Cursors();
    // The cursor pictures are the interface library's bitmaps: a texture and the rectangle in it.
    cursors.findPicture = [](const char* name, CursorPicture* out) {
        // Looked up on every call, so the library may be loaded or replaced after registration. On
        // failure the output is left untouched.
        V3DMATLIB* library = Resources().interfaceLibrary;
        V3DBITMAP* bitmap = library ? V3D_MatLib_FindBitmap(library, name) : nullptr;
        if (!bitmap || !bitmap->texture)
            return false;
        out->picture = bitmap;
        out->texture = bitmap->texture;
        out->rect[0] = bitmap->x, out->rect[1] = bitmap->y, out->rect[2] = bitmap->width, out->rect[3] = bitmap->height;
        return true;
    };
    cursors.createCursor = CreateCursor;
    cursors.setRenderState = SetRenderState;
    cursors.drawSprite = DrawCursorSprite;

    g_keyTextFont = keyTextFont;
    SetKeyTextGlyphWidth(KeyTextGlyphWidth);

    SettingsHooks& settings = SettingsServices();
    // The reset goes directly to the post effect, so the kept grades still hold the last values
    // set.
    settings.resetColourGrading = PostFX_ResetColourAdjust;
    settings.setColourGrade = SetColourGrade;
    settings.setSepiaStrength = SetSepiaStrength;
}

// A grade outside the range reads as 0, which is also a valid hue or sepia value.
float KeptColourGrade(ColourGrade grade) {
    return grade >= kGradeHue && grade <= kGradeSepia ? g_keptGrades[grade] : 0.0f;
}
