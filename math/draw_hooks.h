// The renderer and view services that the maths debug views and spline picking call. The maths library
// sits below the renderer, so the renderer registers these function pointers at start-up; until it
// does (or for a hook left null) the calls that need them do nothing and report failure.
#pragma once

#include <cstdint>

struct V3DTEXTURE;
struct V3DCAMERA;

struct V3DMATHDRAWHOOKS {
    // A new 32-bit A8R8G8B8 texture of one face and one mip level with device data of that size, or null.
    V3DTEXTURE* (*CreateTexture)(int width, int height);
    // Locks mip level 0, face 0 for writing: 1 with the pixels and row pitch in bytes, else 0.
    int (*LockTexture)(V3DTEXTURE* texture, void** pixels, int* pitch);
    void (*UnlockTexture)(V3DTEXTURE* texture);
    // Draws the texel rectangle (tx, ty, tw, th) of the texture into the screen rectangle (x, y, w, h).
    void (*DrawSprite)(float x, V3DTEXTURE* texture, float tx, float ty, float tw, float th, float y, float w, float h,
                       int alpha);
    // The world ray (origin, unit direction) under a pixel of the camera; 0 outside its viewport.
    int (*GetPickRay)(float* origin, float* direction, V3DCAMERA* camera, int x, int y);
    // The camera's far distance.
    float (*GetFarDistance)(const V3DCAMERA* camera);
    // Projects a world point: 1 with the two screen corners (x, y, depth, 1/w) of a rectangle of the given
    // world size when it is on screen and at least half a pixel big, else 0.
    int (*ProjectSprite)(const float* point, float* corner0, float* corner1, V3DCAMERA* camera, float size);
    // A screen quad between the two corners with texture coordinates 0..1 and an RGBA colour (0-255).
    void (*DrawTexturedQuad)(const float* corner0, const float* corner1, V3DTEXTURE* texture, const uint8_t* rgba);
    // Binds a texture (or null) to a sampler stage.
    void (*SetTexture)(int stage, V3DTEXTURE* texture);
    // A 3D line through the camera with a colour (r, g, b, a floats 0..1) at each end.
    void (*DrawLine3D)(V3DCAMERA* camera, const float* p0, const float* colour0, const float* p1, const float* colour1);
};

// Replaces the hooks (copied; null clears them all). Main thread, at start-up.
void V3D_SetMathDrawHooks(const V3DMATHDRAWHOOKS* hooks);
const V3DMATHDRAWHOOKS& V3D_GetMathDrawHooks();
