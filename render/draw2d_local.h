// What the 2D, line, font and flare sources share: the process-wide 2D state and the solid-fill helper.
#pragma once

#include <cstdint>

struct V3DTEXTURE;
struct V3DTLVERTEX;

struct V3D2DSTATE {
    int32_t clipLeft, clipTop, clipRight, clipBottom;
    int32_t clipOn;
    uint32_t color;
    float depth;
};
extern V3D2DSTATE g_v3d2d;

// The active clip area: the clip rectangle while clipping is on, else the screen rectangle.
struct V3DCLIPAREA {
    int32_t left, top, right, bottom;
};
V3DCLIPAREA V3D_ActiveClipArea();
// A textured screen rectangle rejected by and clipped to the given area (as V3D_DrawTexturedQuad does with the
// active one): callers drawing many quads in one go look the area up once.
void V3D_DrawQuadInArea(V3DTEXTURE* texture, const V3DCLIPAREA& area, float left, float top, float right, float bottom,
                        float uL, float vT, float uR, float vB, float z, uint32_t colour);
// Edges of a screen rectangle and the texture coordinates at them.
struct V3DQUAD2D {
    float left, top, right, bottom;
    float uL, vT, uR, vB;
};
// count rectangles as V3D_DrawQuadInArea draws each, with the batch reserved for the visible ones at once; quads
// is scratch: the call clips the rectangles in place and reorders them.
void V3D_DrawQuadsInArea(V3DTEXTURE* texture, const V3DCLIPAREA& area, V3DQUAD2D* quads, int count, float z,
                         uint32_t colour);

// Packs bytes as ARGB (each taken modulo 256).
inline uint32_t V3D_PackARGB(int red, int green, int blue, int alpha) {
    return (uint32_t(alpha & 255) << 24) | (uint32_t(red & 255) << 16) | (uint32_t(green & 255) << 8) |
           uint32_t(blue & 255);
}
