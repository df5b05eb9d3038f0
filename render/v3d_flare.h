// Glow textures computed from a radial falloff, and lens-flare records drawn as screen sprites along the line from
// the view's centre through a light. Main thread only.
#pragma once

#include <cstdint>

struct V3DTEXTURE;
struct V3DCAMERA;
struct V3DLIST;

// Flare-texture kinds (the keywords of a material library's FLARE texture line).
enum {
    V3D_FLARE_GLOW = 0,
    V3D_FLARE_INVGLOW = 1,
    V3D_FLARE_RAYS = 2,  // accepted, writes nothing
    V3D_FLARE_CIRCLE = 3,
    V3D_FLARE_CIRCLEIN = 4,
    V3D_FLARE_CIRCLEOUT = 5,
    V3D_FLARE_RING = 6,
};

struct V3DFLAREELEMENT {
    V3DTEXTURE* texture;  // not owned
    float distance;       // 0 viewport centre, 1 the light
    float size;           // half the side in pixels, at least 1
    int32_t red, green, blue, alpha;
};

struct V3DFLARE {
    V3DLIST* elements;  // V3DFLAREELEMENT, owned, in the order added
};

// Fills level 0 with white carrying the kind's falloff in alpha; nothing for null, RAYS or a kind outside 0-6.
void V3D_MakeFlareTexture(int kind, V3DTEXTURE* texture);
V3DFLARE* V3D_FlareCreate();
// Appends an element; nothing when the flare or texture is null or the size below 1.
void V3D_FlareAddElement(V3DFLARE* flare, V3DTEXTURE* texture, float size, float distance, int red, int green, int blue,
                         int alpha);
void V3D_FlareFree(V3DFLARE* flare);
// Draws the elements for a light at the world position (blending source alpha, restoring the blend mode after).
// farPlane 1 also draws lights beyond the far plane.
void V3D_FlareDraw(V3DCAMERA* camera, const float position[3], V3DFLARE* flare, int farPlane);
float V3D_SmoothStep(float edge0, float x, float edge1);
int V3D_RoundToInt(float value);
