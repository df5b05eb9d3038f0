// Screen-space drawing: the 2D state, clipped sprites and quads, solid and gradient fills, outlines, quadrilaterals,
// triangles and rotated sprites, all appended to the immediate batch as fans.
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/draw2d_local.h"
#include "render/render_local.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"

// Turns shapes given in screen pixels into batch vertices. A draw reads the active clip area
// first, which is the stored clip rectangle when one is on and the whole screen otherwise, then
// rejects or fits the shape, and reserves vertices after that, so a rejected shape takes no room
// in the batch. g_v3d2d is the shared state: clip, colour and depth are read at the moment
// vertices are made, so they must be set before the draw they are meant for. Sprites and solid
// shapes take their depth from it, while the textured quads bring their own depth and colour.
V3D2DSTATE g_v3d2d = {0, 0, 0, 0, 0, 0xFFFFFFFFu, 0.0f};

namespace {

using Rect2D = V3DQUAD2D;

// The left and top tests are strict, so a rectangle ending exactly on the area's left edge passes:
// with the area starting at 10, one from 0 to 10 is kept and clips to zero width. Passing this
// test is also what keeps ClipWithTexture from dividing by zero, because an empty rectangle that
// passes crosses no edge of the area.
bool Rejected(const Rect2D& r, const V3DCLIPAREA& c) {
    // The clip area's right and bottom edges are exclusive.
    return r.left >= float(c.right) || r.top >= float(c.bottom) || r.right < float(c.left) || r.bottom < float(c.top);
}

// Cuts the rectangle to the clip area, moving the texture coordinates by the share cut off the unclipped size.
void ClipWithTexture(Rect2D& r, const V3DCLIPAREA& c) {
    // The sizes are taken before any edge moves, because each cut is a share of the full
    // rectangle. For 0 to 100 with u from 0 to 1 and an area of 25 to 75, uL becomes 0.25 and uR
    // becomes 1 - 25/100 = 0.75. Measuring again after the left cut would give 1 - 25/75 and
    // stretch the image.
    const float w = r.right - r.left, h = r.bottom - r.top;
    const float du = r.uR - r.uL, dv = r.vB - r.vT;
    if (r.left < float(c.left)) {
        r.uL += (float(c.left) - r.left) * du / w;
        r.left = float(c.left);
    }
    if (r.top < float(c.top)) {
        r.vT += (float(c.top) - r.top) * dv / h;
        r.top = float(c.top);
    }
    if (r.right > float(c.right)) {
        r.uR -= (r.right - float(c.right)) * du / w;
        r.right = float(c.right);
    }
    if (r.bottom > float(c.bottom)) {
        r.vB -= (r.bottom - float(c.bottom)) * dv / h;
        r.bottom = float(c.bottom);
    }
}

// For solid shapes, whose texture coordinates do not vary. Callers must reject first: a rectangle
// from 0 to 5 in an area starting at 10 would come out with its left edge at 10 and its right edge
// still at 5.
void Clamp(Rect2D& r, const V3DCLIPAREA& c) {
    r.left = std::fmax(r.left, float(c.left));
    r.top = std::fmax(r.top, float(c.top));
    r.right = std::fmin(r.right, float(c.right));
    r.bottom = std::fmin(r.bottom, float(c.bottom));
}

// Four fan vertices of a screen rectangle, texel centres on pixel centres.
void WriteQuad(V3DTLVERTEX* v, const Rect2D& r, float z, uint32_t colour) {
    // A rectangle from 10 to 20 goes out as 9.5 to 19.5; with pixel centres on whole coordinates
    // that covers the ten columns 10 to 19.
    const float l = r.left - 0.5f, t = r.top - 0.5f, rr = r.right - 0.5f, b = r.bottom - 0.5f;
    // The corners run clockwise from the top left, so the fan splits into triangles 0-1-2 and
    // 0-2-3. Another order would fold the quad over itself.
    v[0] = V3DTLVERTEX{l, t, z, 1.0f, colour, 0, r.uL, r.vT};
    v[1] = V3DTLVERTEX{rr, t, z, 1.0f, colour, 0, r.uR, r.vT};
    v[2] = V3DTLVERTEX{rr, b, z, 1.0f, colour, 0, r.uR, r.vB};
    v[3] = V3DTLVERTEX{l, b, z, 1.0f, colour, 0, r.uL, r.vB};
}

// WriteQuad for a run of rectangles. On SSE2 each vertex is two 16-byte stores: the position (x, y, z, 1) and the
// colour, a zero specular colour and the texture coordinates, shuffled from the rectangle's two halves.
void WriteQuads(V3DTLVERTEX* v, const Rect2D* rects, int count, float z, uint32_t colour) {
#if defined(__SSE2__)
    // The loop treats both structures as plain runs of eight floats. The assertion guards their
    // sizes but not the order of their members, which the loads and shuffles below also depend on.
    static_assert(sizeof(V3DTLVERTEX) == 32 && sizeof(Rect2D) == 32);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 depth = _mm_setr_ps(z, 1.0f, z, 1.0f);
    // The cast keeps the colour's bits as they are; a numeric conversion to float would change
    // them.
    const __m128 paint = _mm_castsi128_ps(_mm_setr_epi32(int32_t(colour), 0, int32_t(colour), 0));
    auto* out = reinterpret_cast<float*>(v);
    // One step is 32 floats: four vertices of 32 bytes each.
    for (int i = 0; i < count; ++i, out += 32) {
        const auto* r = reinterpret_cast<const float*>(rects + i);
        const __m128 edges = _mm_sub_ps(_mm_loadu_ps(r), half);  // left, top, right, bottom
        const __m128 uv = _mm_loadu_ps(r + 4);                   // uL, vT, uR, vB
        // _MM_SHUFFLE lists lanes from last to first: the two right-hand numbers pick from the
        // first operand, the two left-hand ones from the second. Here that gives left, top, z, 1.
        _mm_storeu_ps(out, _mm_shuffle_ps(edges, depth, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm_storeu_ps(out + 4, _mm_shuffle_ps(paint, uv, _MM_SHUFFLE(1, 0, 1, 0)));
        // Lane 2 then lane 1 of the edges gives right, top; the matching store below picks uR, vT
        // in the same way.
        _mm_storeu_ps(out + 8, _mm_shuffle_ps(edges, depth, _MM_SHUFFLE(1, 0, 1, 2)));
        _mm_storeu_ps(out + 12, _mm_shuffle_ps(paint, uv, _MM_SHUFFLE(1, 2, 1, 0)));
        _mm_storeu_ps(out + 16, _mm_shuffle_ps(edges, depth, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps(out + 20, _mm_shuffle_ps(paint, uv, _MM_SHUFFLE(3, 2, 1, 0)));
        // Lanes 0 and 3 give left, bottom, which closes the fan at the bottom-left corner.
        _mm_storeu_ps(out + 24, _mm_shuffle_ps(edges, depth, _MM_SHUFFLE(1, 0, 3, 0)));
        _mm_storeu_ps(out + 28, _mm_shuffle_ps(paint, uv, _MM_SHUFFLE(3, 0, 1, 0)));
    }
#else
    // This path must write the same vertices as the SSE2 one, so a change to the corner order or
    // the half-pixel shift belongs in both.
    for (int i = 0; i < count; ++i)
        WriteQuad(v + 4 * i, rects[i], z, colour);
#endif
}

void DrawClippedQuad(V3DTEXTURE* texture, Rect2D r, float z, uint32_t colour) {
    const V3DCLIPAREA c = V3D_ActiveClipArea();
    V3D_DrawQuadInArea(texture, c, r.left, r.top, r.right, r.bottom, r.uL, r.vT, r.uR, r.vB, z, colour);
}

// Channels are kept as floats so that a gradient's slope can be fractional or negative.
struct ColourF {
    float a, r, g, b;
};
// Masking wraps out-of-range channels instead of limiting them: 300 becomes 44 and -1 becomes 255.
ColourF Unpack(int red, int green, int blue, int alpha) {
    return ColourF{float(alpha & 255), float(red & 255), float(green & 255), float(blue & 255)};
}
// A channel value at distance d along a gradient, truncated when packed.
uint32_t PackAt(const ColourF& start, const ColourF& slope, float d) {
    // The value passes through int because converting a negative float straight to unsigned is
    // undefined. With s = 0, k = 2 and d = 25.3, the channel is 50.
    auto ch = [&](float s, float k) { return uint32_t(int(s + k * d)) & 255u; };
    return (ch(start.a, slope.a) << 24) | (ch(start.r, slope.r) << 16) | (ch(start.g, slope.g) << 8) |
           ch(start.b, slope.b);
}

// A rectangle from its corner and size, whole and cut to the clip area; false when none of it lies on the area (or
// there is no context). The far edges are formed in 64 bits: a corner near the end of the int range (the loading
// bar's centring rule gives one on a screen narrower than the bar) must not wrap round onto the screen.
bool ClipSolid(int64_t x, int64_t y, int64_t width, int64_t height, Rect2D* whole, Rect2D* clipped) {
    // Checked before the clip area is asked for, so the fills built on this helper need no context
    // test of their own.
    if (!V3D_HasContext())
        return false;
    *whole = Rect2D{float(x), float(y), float(x + width), float(y + height), 0, 0, 0, 0};
    const V3DCLIPAREA c = V3D_ActiveClipArea();
    // On this path the clipped rectangle is left unwritten, so a caller must stop on false.
    if (Rejected(*whole, c))
        return false;
    *clipped = *whole;
    // The whole rectangle stays uncut beside the clipped one because FillGradient measures its
    // colours from the original edges.
    Clamp(*clipped, c);
    return true;
}

// V3D_FillRect on 64-bit corners and sizes.
void FillSolid(int64_t x, int64_t y, int64_t width, int64_t height, uint32_t colour) {
    Rect2D whole, r;
    if (!ClipSolid(x, y, width, height, &whole, &r))
        return;
    float u = 0, v = 0;
    V3DTLVERTEX* p = V3D_AllocSolidVertices(4, &u, &v);
    if (!p)
        return;
    // All four corners get the same texture coordinate, so the entire fill samples one spot of the
    // sheet and the vertex colour alone varies the result.
    r.uL = r.uR = u;
    r.vT = r.vB = v;
    WriteQuad(p, r, g_v3d2d.depth, colour);
}

void FillGradient(int x, int y, int width, int height, ColourF c0, ColourF c1, bool vertical) {
    Rect2D unclipped, r;
    if (!ClipSolid(x, y, width, height, &unclipped, &r))
        return;
    // The slope uses the full length, not the visible one, so clipping hides part of the gradient
    // without squeezing it. Red going from 0 to 200 over 100 pixels has slope 2; if the first 25
    // pixels are cut off, the visible edge starts at 50.
    const float length = vertical ? float(height) : float(width);
    // Per-pixel slope of each channel (none for an empty rectangle).
    auto per = [length](float from, float to) { return length != 0.0f ? (to - from) / length : 0.0f; };
    const ColourF slope{per(c0.a, c1.a), per(c0.r, c1.r), per(c0.g, c1.g), per(c0.b, c1.b)};
    uint32_t first, second;  // left/top colour, right/bottom colour
    if (vertical) {
        first = PackAt(c0, slope, r.top - unclipped.top);
        second = PackAt(c0, slope, r.bottom - unclipped.top);
    } else {
        first = PackAt(c0, slope, r.left - unclipped.left);
        second = PackAt(c0, slope, r.right - unclipped.left);
    }
    float u = 0, v = 0;
    V3DTLVERTEX* p = V3D_AllocSolidVertices(4, &u, &v);
    if (!p)
        return;
    const float z = g_v3d2d.depth;
    const float l = r.left - 0.5f, t = r.top - 0.5f, rr = r.right - 0.5f, b = r.bottom - 0.5f;
    p[0] = V3DTLVERTEX{l, t, z, 1.0f, first, 0, u, v};
    // Corner 0 carries the first colour and corner 2 the second in both directions. The other two
    // swap: a vertical gradient pairs the top corners, a horizontal one the left corners.
    p[1] = V3DTLVERTEX{rr, t, z, 1.0f, vertical ? first : second, 0, u, v};
    p[2] = V3DTLVERTEX{rr, b, z, 1.0f, second, 0, u, v};
    p[3] = V3DTLVERTEX{l, b, z, 1.0f, vertical ? second : first, 0, u, v};
}

}  // namespace

// A run of one, so single quads share the clipping and reservation of whole runs.
void V3D_DrawQuadInArea(V3DTEXTURE* texture, const V3DCLIPAREA& area, float left, float top, float right, float bottom,
                        float uL, float vT, float uR, float vB, float z, uint32_t colour) {
    Rect2D r{left, top, right, bottom, uL, vT, uR, vB};
    V3D_DrawQuadsInArea(texture, area, &r, 1, z, colour);
}

// The caller's array is working space: clipped rectangles are written back into it, so its
// contents must not be reused as the original list. Texture coordinates go to the vertices
// unscaled and must already be in the texture's 0 to 1 range, not in texels.
void V3D_DrawQuadsInArea(V3DTEXTURE* texture, const V3DCLIPAREA& area, V3DQUAD2D* quads, int count, float z,
                         uint32_t colour) {
    // The visible rectangles, clipped, are packed to the front in their order. Most lie wholly inside the area,
    // where clipping would change nothing: they skip it, and a leading run of them stays where it is.
    const float left = float(area.left), top = float(area.top), right = float(area.right), bottom = float(area.bottom);
    // Touching an edge is not crossing it, so a rectangle that exactly fills the area is left
    // alone.
    auto needsClip = [&](const Rect2D& r) {
        return r.left < left || r.top < top || r.right > right || r.bottom > bottom;
    };
    int n = 0;
    // The rejection test is still needed here: an empty rectangle lying exactly on the right edge
    // needs no clipping but is not visible.
    while (n < count && !needsClip(quads[n]) && !Rejected(quads[n], area))
        ++n;
    for (int i = n; i < count; ++i) {
        // Working on a copy is safe for the packing because n never passes i, so no unread
        // rectangle is overwritten. With five rectangles and the second one outside, the last
        // three move down one place and n ends at 4.
        Rect2D r = quads[i];
        if (Rejected(r, area))
            continue;
        if (needsClip(r))
            ClipWithTexture(r, area);
        quads[n++] = r;
    }
    for (int done = 0; done < n;) {
        int reserved = 0;
        // The batch may grant fewer quads than asked for, so the loop asks again for the rest. A
        // successful reservation has to grant at least one, or the loop would not advance.
        V3DTLVERTEX* v = V3D_AllocQuads(n - done, texture, &reserved);
        if (!v) {
            ++done;  // a failed reservation loses that rectangle only, as a single draw would
            continue;
        }
        WriteQuads(v, quads + done, reserved, z, colour);
        done += reserved;
    }
}

// ---- Screen size and state ------------------------------------------------------------------------------------------

int V3D_ScreenWidth() {
    // Without a context the size reads as zero, so callers can ask at any time.
    return V3D_HasContext() ? g_v3d.width : 0;
}
int V3D_ScreenHeight() {
    return V3D_HasContext() ? g_v3d.height : 0;
}
void V3D_ScreenSize(int* width, int* height) {
    if (width)
        *width = V3D_ScreenWidth();
    if (height)
        *height = V3D_ScreenHeight();
}

// Built afresh on each call, so a draw sees the clip state of that moment.
V3DCLIPAREA V3D_ActiveClipArea() {
    if (g_v3d2d.clipOn)
        return V3DCLIPAREA{g_v3d2d.clipLeft, g_v3d2d.clipTop, g_v3d2d.clipRight, g_v3d2d.clipBottom};
    V3DCLIPAREA c{};
    // The argument order is left, right, top, bottom, unlike the left, top, right, bottom order
    // used for the clip area elsewhere.
    V3D_GetScreenRect(&c.left, &c.right, &c.top, &c.bottom);
    return c;
}

void V3D_GetClipArea(int* left, int* top, int* right, int* bottom) {
    const V3DCLIPAREA c = V3D_ActiveClipArea();
    if (left)
        *left = c.left;
    if (top)
        *top = c.top;
    if (right)
        *right = c.right;
    if (bottom)
        *bottom = c.bottom;
}

// Clipping is applied to vertices as they are made, so changing the rectangle needs no flush:
// shapes already in the batch keep the clip they were drawn with. The limits come from the screen
// at the time of this call and are not worked out again if its size changes later.
void V3D_SetClipRect(int x, int y, int width, int height) {
    int sl = 0, sr = 0, st = 0, sb = 0;
    V3D_GetScreenRect(&sl, &sr, &st, &sb);
    auto limit = [](int value, int high) { return value < 0 ? 0 : value > high ? high : value; };
    g_v3d2d.clipLeft = limit(x, sr);
    g_v3d2d.clipTop = limit(y, sb);
    // The far edge is found from the original x, so what is lost on the left is not added on the
    // right. On a 640-wide screen, x = -20 with width 100 gives 0 to 80. A rectangle wholly past
    // the right edge collapses to an empty area at 640.
    g_v3d2d.clipRight = limit(x + width, sr);
    g_v3d2d.clipBottom = limit(y + height, sb);
    g_v3d2d.clipOn = 1;
}

// The result tells a set rectangle from the whole-screen fallback, which the four outputs alone
// cannot. The values are the limited ones, so they can differ from those passed to
// V3D_SetClipRect.
int V3D_GetClipRect(int* x, int* y, int* width, int* height) {
    const V3DCLIPAREA c = V3D_ActiveClipArea();
    if (x)
        *x = c.left;
    if (y)
        *y = c.top;
    if (width)
        *width = c.right - c.left;
    if (height)
        *height = c.bottom - c.top;
    return g_v3d2d.clipOn ? 1 : 0;
}

void V3D_ClearClipRect() {
    // The stored edges stay but are ignored until the next V3D_SetClipRect replaces them.
    g_v3d2d.clipOn = 0;
}

void V3D_SetColor(uint32_t argb) {
    g_v3d2d.color = argb;
}
uint32_t V3D_GetColor() {
    return g_v3d2d.color;
}
// Keeps the current alpha byte. Sprites replace that byte with their own alpha argument, so it
// does not affect them.
void V3D_SetColorRGB(int red, int green, int blue) {
    g_v3d2d.color = (g_v3d2d.color & 0xFF000000u) | (V3D_PackARGB(red, green, blue, 0) & 0x00FFFFFFu);
}
void V3D_GetColorRGB(int* red, int* green, int* blue) {
    if (red)
        *red = int((g_v3d2d.color >> 16) & 255);
    if (green)
        *green = int((g_v3d2d.color >> 8) & 255);
    if (blue)
        *blue = int(g_v3d2d.color & 255);
}
void V3D_SetDepth2D(float depth) {
    g_v3d2d.depth = depth;
}
float V3D_GetDepth2D() {
    return g_v3d2d.depth;
}
int V3D_FloatToInt(float value) {
    // Rounds by the current floating-point mode, by default to the nearest whole number with ties
    // going to even: 2.5 gives 2 and 3.5 gives 4, where a cast would give 2 and 3.
    return int(std::lrintf(value));
}

// The five states are read before any is changed, and the returned copy must go to
// V3D_EndOverlayStates to put them back. Each caller holds its own copy, so nested pairs work if
// they close in reverse order.
V3DOVERLAYSTATES V3D_BeginOverlayStates() {
    const V3DOVERLAYSTATES left{V3D_GetBlendMode(), V3D_GetAlphaTest(), V3D_GetAlphaFunc(), V3D_GetAlphaRef(),
                                V3D_GetCullMode()};
    V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA);
    V3D_SetAlphaTest(1);
    // With the reference at 0, this drops pixels whose alpha is zero and keeps the rest for
    // blending.
    V3D_SetAlphaFunc(gfx::CMP_GREATER);
    V3D_SetAlphaRef(0);
    // Fans here do not share one winding: WriteQuad goes clockwise and DrawRotated the other way,
    // so culling either side would lose some of them.
    V3D_SetCullMode(gfx::CULL_NONE);
    return left;
}

void V3D_EndOverlayStates(const V3DOVERLAYSTATES& left) {
    // Must come before the restores, so that shapes still waiting in the batch are drawn with the
    // overlay states they were meant for.
    V3D_FlushBatchIfAny();
    V3D_SetBlendMode(left.blend);
    V3D_SetAlphaTest(left.alphaTest);
    V3D_SetAlphaFunc(left.alphaFunc);
    V3D_SetAlphaRef(left.alphaRef);
    V3D_SetCullMode(left.cull);
}

// ---- Textured rectangles --------------------------------------------------------------------------------------------

void V3D_DrawSprite(V3DTEXTURE* texture, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int x, int y,
                    int width, int height, int alpha) {
    if (!texture || !V3D_HasContext())
        return;
    Rect2D r{float(x),
             float(y),
             float(x + width),
             float(y + height),
             float(sourceX),
             float(sourceY),
             float(sourceX + sourceWidth),
             float(sourceY + sourceHeight)};
    const V3DCLIPAREA c = V3D_ActiveClipArea();
    if (Rejected(r, c))
        return;
    // A 64-texel source drawn 128 pixels wide with 32 pixels off the left edge moves uL by 32 * 64
    // / 128 = 16 texels.
    ClipWithTexture(r, c);
    // The source is in texels until the clipping is done.
    r.uL *= texture->invWidth;
    r.uR *= texture->invWidth;
    r.vT *= texture->invHeight;
    r.vB *= texture->invHeight;
    if (V3DTLVERTEX* v = V3D_AllocPolygon(4, texture))
        WriteQuad(v, r, g_v3d2d.depth, (g_v3d2d.color & 0x00FFFFFFu) | (uint32_t(alpha & 255) << 24));
}

void V3D_DrawTexturedQuad(V3DTEXTURE* texture, int left, int top, int right, int bottom, float uL, float vT, float uR,
                          float vB, float z, int red, int green, int blue, int alpha) {
    if (!texture || !V3D_HasContext())
        return;
    // Takes edges rather than a size, and the given z and colour stand in place of the shared
    // depth and colour.
    DrawClippedQuad(texture, Rect2D{float(left), float(top), float(right), float(bottom), uL, vT, uR, vB}, z,
                    V3D_PackARGB(red, green, blue, alpha));
}

void V3D_DrawTexturedQuadF(V3DTEXTURE* texture, float left, float top, float right, float bottom, float uL, float vT,
                           float uR, float vB, float z, int red, int green, int blue, int alpha) {
    if (!texture || !V3D_HasContext())
        return;
    DrawClippedQuad(texture, Rect2D{left, top, right, bottom, uL, vT, uR, vB}, z,
                    V3D_PackARGB(red, green, blue, alpha));
}

void V3D_DrawTexturedQuadRotated(V3DTEXTURE* texture, int left, int top, int right, int bottom, float uL, float vT,
                                 float uR, float vB, float z, int red, int green, int blue, int alpha, int turn) {
    // The turn also indexes the coordinate table, so values outside 0 to 3 must stop here.
    if (!texture || !V3D_HasContext() || turn < 0 || turn > 3)
        return;
    if (turn == 0) {
        V3D_DrawTexturedQuad(texture, left, top, right, bottom, uL, vT, uR, vB, z, red, green, blue, alpha);
        return;
    }
    // Turned quads are rejected when off the area but not cut. ClipWithTexture ties horizontal
    // cuts to u and vertical cuts to v, which does not hold once the image lies on its side.
    const Rect2D r{float(left), float(top), float(right), float(bottom), 0, 0, 0, 0};
    if (Rejected(r, V3D_ActiveClipArea()))
        return;
    // Texture coordinates of the corners (top-left, top-right, bottom-right, bottom-left) by turn.
    const float uv[4][4][2] = {
        {{uL, vT}, {uR, vT}, {uR, vB}, {uL, vB}},
        {{uL, vB}, {uL, vT}, {uR, vT}, {uR, vB}},
        {{uR, vB}, {uL, vB}, {uL, vT}, {uR, vT}},
        {{uR, vT}, {uR, vB}, {uL, vB}, {uL, vT}},
    };
    V3DTLVERTEX* v = V3D_AllocPolygon(4, texture);
    if (!v)
        return;
    const uint32_t colour = V3D_PackARGB(red, green, blue, alpha);
    const float xs[4] = {r.left - 0.5f, r.right - 0.5f, r.right - 0.5f, r.left - 0.5f};
    const float ys[4] = {r.top - 0.5f, r.top - 0.5f, r.bottom - 0.5f, r.bottom - 0.5f};
    // The rectangle stays put and the image turns inside it. Turn 1 gives the top-right corner the
    // image's own top-left (uL, vT), a quarter turn clockwise; each further turn shifts the
    // coordinates by one more corner.
    for (int i = 0; i < 4; ++i)
        v[i] = V3DTLVERTEX{xs[i], ys[i], z, 1.0f, colour, 0, uv[turn][i][0], uv[turn][i][1]};
}

namespace {

// A two-texture quad; each texture's coordinates are multiplied by its scale after the clipping.
void DrawQuad2(V3DTEXTURE* t0, V3DTEXTURE* t1, Rect2D r0, Rect2D r1, const float scale[4], float z, uint32_t colour) {
    const V3DCLIPAREA c = V3D_ActiveClipArea();
    // Testing the first rectangle is enough because both callers give the two the same screen
    // edges.
    if (Rejected(r0, c))
        return;
    ClipWithTexture(r0, c);
    // The second rectangle is cut separately because its coordinates span a different range; its
    // edges end up equal to those of the first, which alone supply the positions.
    ClipWithTexture(r1, c);
    V3DTLVERTEX2* v = V3D_AllocQuad2(t0, t1);
    if (!v)
        return;
    const float su0 = scale[0], sv0 = scale[1], su1 = scale[2], sv1 = scale[3];
    const float l = r0.left - 0.5f, t = r0.top - 0.5f, rr = r0.right - 0.5f, b = r0.bottom - 0.5f;
    v[0] = V3DTLVERTEX2{l, t, z, 1.0f, colour, 0, r0.uL * su0, r0.vT * sv0, r1.uL * su1, r1.vT * sv1};
    v[1] = V3DTLVERTEX2{rr, t, z, 1.0f, colour, 0, r0.uR * su0, r0.vT * sv0, r1.uR * su1, r1.vT * sv1};
    v[2] = V3DTLVERTEX2{rr, b, z, 1.0f, colour, 0, r0.uR * su0, r0.vB * sv0, r1.uR * su1, r1.vB * sv1};
    v[3] = V3DTLVERTEX2{l, b, z, 1.0f, colour, 0, r0.uL * su0, r0.vB * sv0, r1.uL * su1, r1.vB * sv1};
}

}  // namespace

void V3D_DrawSprite2(V3DTEXTURE* texture0, int sourceWidth0, int sourceHeight0, V3DTEXTURE* texture1, int sourceWidth1,
                     int sourceHeight1, int x, int y, int width, int height, int alpha) {
    // The textures are tested here because their inverse sizes are read before DrawQuad2 is
    // called.
    if (!texture0 || !texture1 || !V3D_HasContext())
        return;
    const float l = float(x), t = float(y), r = float(x + width), b = float(y + height);
    // Each texture's coordinates in its own texels from (0, 0), divided by its size after clipping.
    const Rect2D r0{l, t, r, b, 0, 0, float(sourceWidth0), float(sourceHeight0)};
    const Rect2D r1{l, t, r, b, 0, 0, float(sourceWidth1), float(sourceHeight1)};
    const float scale[4] = {texture0->invWidth, texture0->invHeight, texture1->invWidth, texture1->invHeight};
    DrawQuad2(texture0, texture1, r0, r1, scale, g_v3d2d.depth,
              (g_v3d2d.color & 0x00FFFFFFu) | (uint32_t(alpha & 255) << 24));
}

void V3D_DrawTexturedQuad2(V3DTEXTURE* texture0, V3DTEXTURE* texture1, int left, int top, int right, int bottom,
                           float uL0, float vT0, float uR0, float vB0, float uL1, float vT1, float uR1, float vB1,
                           float z, int red, int green, int blue, int alpha) {
    if (!V3D_HasContext())
        return;
    const float l = float(left), t = float(top), r = float(right), b = float(bottom);
    // These coordinates need no conversion from texels, so the scales are all one.
    const float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    DrawQuad2(texture0, texture1, Rect2D{l, t, r, b, uL0, vT0, uR0, vB0}, Rect2D{l, t, r, b, uL1, vT1, uR1, vB1}, scale,
              z, V3D_PackARGB(red, green, blue, alpha));
}

// ---- Solid shapes ---------------------------------------------------------------------------------------------------

V3DTLVERTEX* V3D_AllocSolidVertices(int count, float* u, float* v) {
    if (!V3D_HasContext())
        return nullptr;
    // A bound sheet with the white block stays bound, so text and fills share the batch.
    V3DTEXTURE* bound = V3D_GetStage0Texture();
    float uu = 0.0f, vv = 0.0f;
    if (bound && (bound->flags & V3D_TEX_WHITETEXEL) && bound->width > 0 && bound->height > 0) {
        // The sampled point lies two texels in from the right and bottom edges: 62/64 = 0.96875 on
        // a 64-texel side. A sheet carrying the flag must keep that spot white, or fills drawn
        // with it would be tinted.
        uu = float(bound->width - 2) / float(bound->width);
        vv = float(bound->height - 2) / float(bound->height);
    } else {
        // A sheet without the white block would colour the fill, so the vertices are asked for
        // without a texture and the coordinates stay at zero.
        bound = nullptr;
    }
    if (u)
        *u = uu;
    if (v)
        *v = vv;
    return V3D_AllocPolygon(count, bound);
}

// Returns the next slot so that calls can be chained. The position is written as given, without
// the half-pixel shift that the rectangle paths apply, and the caller must have reserved enough
// vertices.
V3DTLVERTEX* V3D_WriteSolidVertex(V3DTLVERTEX* cursor, float x, float y, int red, int green, int blue, int alpha,
                                  float u, float v) {
    *cursor = V3DTLVERTEX{x, y, g_v3d2d.depth, 1.0f, V3D_PackARGB(red, green, blue, alpha), 0, u, v};
    return cursor + 1;
}

void V3D_FillRect(int x, int y, int width, int height, int red, int green, int blue, int alpha) {
    FillSolid(x, y, width, height, V3D_PackARGB(red, green, blue, alpha));
}

void V3D_DrawRect(int x, int y, int width, int height, int red, int green, int blue, int alpha) {
    const uint32_t colour = V3D_PackARGB(red, green, blue, alpha);
    // The last column and row lie inside the rectangle: x = 10 with width 5 puts the right strip
    // at 14. Widening to 64 bits before adding keeps the sum from overflowing.
    const int64_t right = int64_t(x) + width - 1, bottom = int64_t(y) + height - 1;
    // Each strip is clipped by itself, so a side outside the area disappears and is not redrawn
    // along the clip edge.
    FillSolid(x, y, width, 1, colour);
    FillSolid(x, y, 1, height, colour);
    FillSolid(right, y, 1, height, colour);
    FillSolid(x, bottom, width, 1, colour);
}

void V3D_FillRectGradient(int x, int y, int width, int height, int red0, int green0, int blue0, int alpha0, int red1,
                          int green1, int blue1, int alpha1) {
    // The first colour belongs to the left edge and the second to the right.
    FillGradient(x, y, width, height, Unpack(red0, green0, blue0, alpha0), Unpack(red1, green1, blue1, alpha1), false);
}

void V3D_FillRectGradientV(int x, int y, int width, int height, int red0, int green0, int blue0, int alpha0, int red1,
                           int green1, int blue1, int alpha1) {
    FillGradient(x, y, width, height, Unpack(red0, green0, blue0, alpha0), Unpack(red1, green1, blue1, alpha1), true);
}

namespace {

// Corners at or beyond the right or bottom edge refuse the shape; those left of or above the area move onto it.
bool FitCorners(float* xy, int count) {
    // The shape is bent to fit, not cut. In an area from 10 to 100, a corner at x = 5 moves to 10
    // and changes the slope of its sides, while a corner at 100 drops the whole shape. All corners
    // are tested before any moves, so a refusal leaves the array unchanged.
    const V3DCLIPAREA c = V3D_ActiveClipArea();
    for (int i = 0; i < count; ++i)
        if (xy[2 * i] >= float(c.right) || xy[2 * i + 1] >= float(c.bottom))
            return false;
    for (int i = 0; i < count; ++i) {
        xy[2 * i] = std::fmax(xy[2 * i], float(c.left));
        xy[2 * i + 1] = std::fmax(xy[2 * i + 1], float(c.top));
    }
    return true;
}

void FillFan(float* xy, int count, int red, int green, int blue, int alpha) {
    if (!V3D_HasContext() || !FitCorners(xy, count))
        return;
    float u = 0, v = 0;
    V3DTLVERTEX* p = V3D_AllocSolidVertices(count, &u, &v);
    // Testing the pointer in the loop condition makes a failed reservation write nothing.
    for (int i = 0; p && i < count; ++i)
        p = V3D_WriteSolidVertex(p, xy[2 * i], xy[2 * i + 1], red, green, blue, alpha, u, v);
}

}  // namespace

void V3D_FillQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, int red, int green,
                  int blue) {
    float xy[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    // The alpha is fixed at 128, about half transparent under alpha blending. The corners must
    // follow the outline in order, since the fan is spread from the first one.
    FillFan(xy, 4, red, green, blue, 128);
}

void V3D_FillTriangle(float x0, float y0, float x1, float y1, float x2, float y2, int red, int green, int blue,
                      int alpha) {
    float xy[6] = {x0, y0, x1, y1, x2, y2};
    FillFan(xy, 3, red, green, blue, alpha);
}

// ---- Rotated sprites ------------------------------------------------------------------------------------------------

namespace {

// The pivot is measured from the sprite's top-left corner, and x, y is the screen point where the
// pivot lands. Each corner is taken relative to the pivot, rotated, and then moved to x, y.
void DrawRotated(V3DTEXTURE* texture, float sx, float sy, float sw, float sh, float x, float y, float w, float h,
                 float px, float py, int angle, int alpha) {
    if (!texture || !V3D_HasContext())
        return;
    // Rejected as if unrotated; never clipped.
    if (Rejected(Rect2D{x, y, x + w, y + h, 0, 0, 0, 0}, V3D_ActiveClipArea()))
        return;
    const float uL = sx * texture->invWidth, vT = sy * texture->invHeight;
    const float uR = (sx + sw) * texture->invWidth, vB = (sy + sh) * texture->invHeight;
    // The angle is in tenths of a degree, and the factor is pi / 1800. Subtracting from a full
    // turn reverses the direction: 900 becomes 270 degrees, which sends an offset of (10, 0) to
    // (0, -10), straight up, so positive angles turn anticlockwise on screen.
    const float radians = float(3600 - angle) * 0.0017453292f;
    const float c = std::cos(radians), s = std::sin(radians);
    // The far corners use the size less one: width 32 with the pivot at 16 spans -16 to 15.
    const float dx[4] = {-px, -px, w - 1 - px, w - 1 - px};
    // The corners run top-left, bottom-left, bottom-right, top-right; the texture coordinate
    // arrays below must keep the same order.
    const float dy[4] = {-py, h - 1 - py, h - 1 - py, -py};
    const float us[4] = {uL, uL, uR, uR};
    const float vs[4] = {vT, vB, vB, vT};
    const uint32_t colour = (g_v3d2d.color & 0x00FFFFFFu) | (uint32_t(alpha & 255) << 24);
    V3DTLVERTEX scratch[4];  // the 128-byte block, copied into the batch in one go
    for (int i = 0; i < 4; ++i)
        scratch[i] = V3DTLVERTEX{
            c * dx[i] - s * dy[i] + x, s * dx[i] + c * dy[i] + y, g_v3d2d.depth, 1.0f, colour, 0, us[i], vs[i]};
    if (V3DTLVERTEX* v = V3D_AllocPolygon(4, texture))
        memcpy(v, scratch, sizeof scratch);
}

}  // namespace

void V3D_DrawSpriteRotated(V3DTEXTURE* texture, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int x,
                           int y, int width, int height, int pivotX, int pivotY, int angle, int alpha) {
    DrawRotated(texture, float(sourceX), float(sourceY), float(sourceWidth), float(sourceHeight), float(x), float(y),
                float(width), float(height), float(pivotX), float(pivotY), angle, alpha);
}

void V3D_DrawSpriteRotatedF(V3DTEXTURE* texture, float sourceX, float sourceY, float sourceWidth, float sourceHeight,
                            float x, float y, float width, float height, float pivotX, float pivotY, int angle) {
    // This form has no alpha argument and draws at full alpha. The angle is still a whole number
    // of tenths of a degree.
    DrawRotated(texture, sourceX, sourceY, sourceWidth, sourceHeight, x, y, width, height, pivotX, pivotY, angle, 255);
}
