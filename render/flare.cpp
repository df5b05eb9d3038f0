// Glow textures from a radial falloff and lens flares drawn as screen sprites along the light's line.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "math/fast_sqrt.h"
#include "render/render_local.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_flare.h"

namespace {

// Writes radial falloffs into the alpha of white textures, and draws lens flares as alpha-blended
// screen quads. A texture kind picks a function from a table; it is evaluated at each texel's
// distance from the centre, divided by the radius. A flare is a list of elements strung along the
// line through the viewport centre and the projected light. Create it, add elements, draw it as
// often as needed, then free it; the textures are only referenced and must outlive the drawing.
float Glow(float f) {
    return (1.0f - f) * (1.0f - f);
}
float InvGlow(float f) {
    return f;
}
float Circle(float f) {
    return f <= 1.0f ? 1.0f : 0.0f;
}
float CircleIn(float f) {
    // The high power keeps the middle nearly empty and lights only the rim: 0.5 gives about
    // 0.0002, 0.9 about 0.28.
    return std::pow(f, 12.0f);
}
float CircleOut(float f) {
    return 1.0f - std::pow(f, 12.0f);
}
float Ring(float f) {
    float a = 1.0f - std::fabs(f - 0.9f) / 0.1f;
    // Without the clamp the even power would turn negative values positive: the centre has a = -8,
    // which would become 4096.
    if (a < 0.0f)
        a = 0.0f;
    return a * a * a * a;
}

// The falloff of each kind, by number; RAYS writes nothing.
using Falloff = float (*)(float);
const Falloff kFalloffs[7] = {Glow, InvGlow, nullptr, Circle, CircleIn, CircleOut, Ring};

}  // namespace

// The value sits between the edges in the argument order. Equal edges never reach the division,
// because one of the two early returns takes every ordinary x.
float V3D_SmoothStep(float edge0, float x, float edge1) {
    if (x < edge0)
        return 0.0f;
    if (x >= edge1)
        return 1.0f;
    const float t = (x - edge0) / (edge1 - edge0);
    return t * t * (3.0f - 2.0f * t);
}

int V3D_RoundToInt(float value) {
    return int(std::lrintf(value));
}

void V3D_MakeFlareTexture(int kind, V3DTEXTURE* texture) {
    // The range must match the table's seven entries; kind 2 has a null entry and leaves the
    // texture untouched.
    if (!texture || kind < 0 || kind > 6 || !kFalloffs[kind] || !texture->format)
        return;
    const Falloff g = kFalloffs[kind];
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTexture(texture, 0, 0, &bits, &pitch, nullptr) || !bits)
        return;
    const V3DPIXELDESC* desc = &texture->format->desc;
    const int bpp = texture->format->bytesPerPixel;
    const int width = texture->width, height = texture->height;
    // In a 64 by 64 texture c is 32: texel (32, 32) has f = 0 and texel (0, 32) about 1.
    const float c = float(width < height ? width : height) * 0.5f;
    const float invC = 1.0f / c;
    for (int r = 0; r < height; ++r) {
        uint8_t* row = static_cast<uint8_t*>(bits) + ptrdiff_t(r) * pitch;
        for (int k = 0; k < width; ++k) {
            const float dx = c - float(k), dy = c - float(r);
            const float f = V3D_FastSqrt(dx * dx + dy * dy) * invC;
            // Every kind fades out across the rim between 0.99 and 1.01 of the radius.
            const float s = V3D_SmoothStep(0.99f, f, 1.01f);
            const float v = g(f) * (1.0f - s);
            // Only alpha carries the falloff, and the conversion truncates: Glow at half the
            // radius gives 0.25, stored as 63.
            const uint32_t texel = V3D_PixelPack(desc, 255, 255, 255, int(v * 255.0f));
            // The packed value's lowest bytes (little-endian), as many as a texel holds.
            for (int i = 0; i < bpp && i < 4; ++i)
                row[k * bpp + i] = uint8_t(texel >> (8 * i));
        }
    }
    V3D_UnlockTexture(texture, 0, 0);
}

V3DFLARE* V3D_FlareCreate() {
    auto* flare = static_cast<V3DFLARE*>(V3D_Malloc(sizeof(V3DFLARE)));
    if (!flare)
        return nullptr;
    flare->elements = V3D_ListCreate();
    if (!flare->elements) {
        V3D_Free(flare);
        return nullptr;
    }
    return flare;
}

void V3D_FlareAddElement(V3DFLARE* flare, V3DTEXTURE* texture, float size, float distance, int red, int green, int blue,
                         int alpha) {
    // Written as a negated comparison so that a NaN size is refused too.
    if (!flare || !texture || !(size >= 1.0f))
        return;
    auto* e = static_cast<V3DFLAREELEMENT*>(V3D_Malloc(sizeof(V3DFLAREELEMENT)));
    if (!e)
        return;
    *e = V3DFLAREELEMENT{texture, distance, size, red, green, blue, alpha};
    // An element the list did not take has no other owner, so it is released here.
    if (!V3D_ListAddTail(flare->elements, nullptr, 0, e))
        V3D_Free(e);
}

void V3D_FlareFree(V3DFLARE* flare) {
    if (!flare)
        return;
    V3D_ListDestroyFree(flare->elements);
    V3D_Free(flare);
}

void V3D_FlareDraw(V3DCAMERA* camera, const float position[3], V3DFLARE* flare, int farPlane) {
    if (!camera || !position || !flare || !V3D_HasContext())
        return;
    const float* m = camera->viewProj.m;
    float clip[4];
    for (int row = 0; row < 4; ++row)
        clip[row] =
            m[row * 4] * position[0] + m[row * 4 + 1] * position[1] + m[row * 4 + 2] * position[2] + m[row * 4 + 3];
    // A light behind the camera has negative w and fails the x tests alone: with w = -2, any x is
    // below 2 or above -2.
    const float x = clip[0], y = clip[1], z = clip[2], w = clip[3];
    // Lights on a boundary are still drawn.
    if (x < -w || x > w || y < -w || y > w || z < -w)
        return;
    if (!farPlane && z > w)
        return;
    const float dx = (x / w) * camera->vpHalfWidth;
    // Clip-space y points up and screen y down, hence the sign.
    const float dy = -(y / w) * camera->vpHalfHeight;
    const int32_t savedBlend = V3D_GetBlendMode();
    V3D_SetBlendFunc(5, 6);  // source alpha, inverse source alpha
    for (V3DLISTNODE* node = flare->elements->head; node; node = node->next) {
        const auto* e = static_cast<const V3DFLAREELEMENT*>(node->data);
        // Distance 0 is the viewport centre, 1 the light, and negative values the opposite side.
        // With the centre at 400, dx = 100, distance -1 and size 16, the quad spans 284 to 316.
        const float left = camera->vpCentreX + dx * e->distance - e->size;
        const float top = camera->vpCentreY + dy * e->distance - e->size;
        V3D_DrawTexturedQuad(e->texture, int(left), int(top), int(left + 2.0f * e->size), int(top + 2.0f * e->size),
                             0.0f, 0.0f, 1.0f, 1.0f, 0.0f, e->red, e->green, e->blue, e->alpha);
    }
    V3D_SetBlendMode(savedBlend);
}
