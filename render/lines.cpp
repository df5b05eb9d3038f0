// Lines and debug shapes: 3D lines through a view, screen lines clipped to the 2D clip area, thick lines, circles,
// Bezier curves, axes, wire boxes and cylinders, and the camera-facing beam and billboard quads.
#include <cmath>
#include <cstring>

#include "math/fast_sqrt.h"
#include "render/draw2d_local.h"
#include "render/render_local.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"

namespace {

// Turns 3D lines, screen lines and simple shapes into vertices for the 2D batch, or quads into
// polygon vertices. A 3D line is transformed to clip space, cut at the near plane and projected,
// then follows the same path as a screen line: clipped to a rectangle and handed to the batch.
// Circles and curves are split into chords that go through the thick line code, while axes, boxes
// and cylinders become sets of 3D lines. Beams and billboards build four world-space corners and
// share one quad routine. That routine relies on the clip hooks held here, so the hooks have to be
// set before a partly visible quad can appear.
V3DRENDERCLIPHOOKS g_clipHooks = {};

// A line end: position, reciprocal w, colour and texture coordinates, interpolated together.
struct LineEnd {
    float v[10];  // x, y, z, rhw, red, green, blue, alpha, u, v
};

// All ten values are blended with the same t, 1/w included. Blending 1/w linearly is right on the
// screen, where 1/w, unlike w, varies linearly along a projected line.
LineEnd Lerp(const LineEnd& a, const LineEnd& b, float t) {
    LineEnd r;
    for (int i = 0; i < 10; ++i)
        r.v[i] = a.v[i] + (b.v[i] - a.v[i]) * t;
    return r;
}

struct Area {
    float left, top, right, bottom;
};

// The left and top edges belong to the area, the right and bottom edges do not. In an area from 0
// to 100, x = 0 gives no bit but x = 100 gives bit 4, so a vertical line at x = 100 is rejected
// while one at x = 0 is kept.
int ScreenOutcode(const LineEnd& e, const Area& a) {
    return (e.v[0] < a.left ? 8 : 0) | (e.v[0] >= a.right ? 4 : 0) | (e.v[1] < a.top ? 16 : 0) |
           (e.v[1] >= a.bottom ? 32 : 0);
}

// Moves `end` onto each edge it lies beyond (left, right, top, bottom in that order), towards `other`. False when the
// rest of the segment lies beyond an edge too (nothing to draw).
bool MoveOntoEdges(LineEnd& end, const LineEnd& other, const Area& a) {
    struct Edge {
        int axis;
        float value;
        bool low;
    };
    const Edge edges[4] = {{0, a.left, true}, {0, a.right, false}, {1, a.top, true}, {1, a.bottom, false}};
    // Position is read afresh for each edge because an earlier cut may have moved the end. With
    // the area starting at 0, 0, an end at (-60, 40) heading for (40, -60) first moves to (0,
    // -20), and the top edge then finds both points above it, so the line misses the corner.
    for (const Edge& e : edges) {
        const float p = end.v[e.axis], q = other.v[e.axis];
        const bool beyond = e.low ? p < e.value : p > e.value;
        if (!beyond)
            continue;
        if (e.low ? q < e.value : q > e.value)
            return false;
        // Here p is strictly beyond the edge and q is not, so the divisor cannot be zero. For a
        // left edge at 0, p = -10 and q = 30 give t = 10 / 40 = 0.25.
        const float t = (e.value - p) / (q - p);
        end = Lerp(end, other, t);
        end.v[e.axis] = e.value;  // exactly on the edge
    }
    return true;
}

// Clips the segment to the area; false when nothing remains.
bool ClipSegment(LineEnd& e0, LineEnd& e1, const Area& a) {
    const int c0 = ScreenOutcode(e0, a), c1 = ScreenOutcode(e1, a);
    // A shared bit means both ends lie past the same edge. No shared bit does not prove the line
    // visible, since it can still pass outside a corner; MoveOntoEdges finds that case.
    if (c0 & c1)
        return false;
    if ((c0 | c1) == 0)
        return true;
    // The second call aims at the e0 already moved by the first, so both cuts stay on the original
    // line. The ends are changed in place, and may be half changed when the result is false.
    if (!MoveOntoEdges(e0, e1, a) || !MoveOntoEdges(e1, e0, a))
        return false;
    return true;
}

// An active 2D clip takes precedence over the view's viewport, and it is also the source when
// there is no view. The viewport limits the line only when a view is given and clipping is off.
Area LineArea(const V3DCAMERA* view) {
    if (!view || g_v3d2d.clipOn) {
        const V3DCLIPAREA c = V3D_ActiveClipArea();
        return Area{float(c.left), float(c.top), float(c.right), float(c.bottom)};
    }
    return Area{view->vpLeft, view->vpTop, view->vpRight, view->vpBottom};
}

// Takes the ends by value, so the clipping below does not reach the caller's data. Both ends need
// a non-zero 1/w, because it is inverted again for the batch.
void ClipAndBatch(const V3DCAMERA* view, LineEnd e0, LineEnd e1, bool textured) {
    if (!V3D_HasContext() || !ClipSegment(e0, e1, LineArea(view)))
        return;
    // The batch takes w and stores its reciprocal.
    const float w0 = 1.0f / e0.v[3], w1 = 1.0f / e1.v[3];
    if (textured)
        V3D_BatchLineUV(e0.v[0], e0.v[1], e0.v[2], w0, e0.v[4], e0.v[5], e0.v[6], e0.v[7], e0.v[8], e0.v[9], e1.v[0],
                        e1.v[1], e1.v[2], w1, e1.v[4], e1.v[5], e1.v[6], e1.v[7], e1.v[8], e1.v[9]);
    else
        V3D_BatchLine(e0.v[0], e0.v[1], e0.v[2], w0, e0.v[4], e0.v[5], e0.v[6], e0.v[7], e1.v[0], e1.v[1], e1.v[2], w1,
                      e1.v[4], e1.v[5], e1.v[6], e1.v[7]);
}

// Clip-space position of a world point through the view-projection rows.
void ToClip(const V3DCAMERA* view, const float p[3], float out[4]) {
    const float* m = view->viewProj.m;
    for (int r = 0; r < 4; ++r)
        out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
}

// Outcode bits of a clip-space point; the near plane is z = 0 for both the test and the cut.
int ClipOutcode(const float c[4]) {
    // The bits differ from those of ScreenOutcode, and the two sets must not be mixed. Points
    // exactly on the far or side planes count as outside, but a point with z = 0 is inside, so an
    // end cut at the near plane passes this test for that plane.
    const float x = c[0], y = c[1], z = c[2], w = c[3];
    return (w <= z ? 1 : 0) | (z < 0 ? 2 : 0) | (x >= w ? 4 : 0) | (-w >= x ? 8 : 0) | (y >= w ? 16 : 0) |
           (-w >= y ? 32 : 0);
}

// Screen x, y, depth and 1/w of a clip-space point.
void Project(const V3DCAMERA* view, const float c[4], float out[4]) {
    // The caller must have checked that w is positive. Screen y grows downwards, hence the
    // subtraction: with w = 2, y = 1, a half height of 240 and a centre of 240, the result is 240
    // - 0.5 * 240 = 120.
    const float invW = 1.0f / c[3];
    out[0] = c[0] * invW * view->vpHalfWidth + view->vpCentreX;
    out[1] = view->vpCentreY - c[1] * invW * view->vpHalfHeight;
    out[2] = c[2] * invW * view->depthScale + view->depthOffset;
    out[3] = invW;
}

void Line3D(V3DCAMERA* view, const float p0[3], const float p1[3], const float col0[4], const float col1[4]) {
    V3D_DrawLine3D(view, p0[0], p0[1], p0[2], col0[0], col0[1], col0[2], col0[3], p1[0], p1[1], p1[2], col1[0], col1[1],
                   col1[2], col1[3]);
}

// A null matrix stands for identity. The fourth element of each row is the translation. `in` and
// `out` must be different arrays, because `in` is still read after out[0] has been written.
void Transform(const V3DMATRIX* matrix, const float in[3], float out[3]) {
    if (!matrix) {
        memcpy(out, in, 3 * sizeof(float));
        return;
    }
    const float* m = matrix->m;
    for (int r = 0; r < 3; ++r)
        out[r] = m[4 * r] * in[0] + m[4 * r + 1] * in[1] + m[4 * r + 2] * in[2] + m[4 * r + 3];
}

}  // namespace

// The hooks are copied, so the caller's structure need not outlive the call. Passing null clears
// them, after which DrawFacingQuad drops quads that cross a clip plane.
void V3D_SetRenderClipHooks(const V3DRENDERCLIPHOOKS* hooks) {
    g_clipHooks = hooks ? *hooks : V3DRENDERCLIPHOOKS{};
}

// The reference is to the live hooks, so a later V3D_SetRenderClipHooks changes what its holder
// sees.
const V3DRENDERCLIPHOOKS& V3D_GetRenderClipHooks() {
    return g_clipHooks;
}

// The view may be null here; it only supplies the viewport for clipping, and the active clip area
// is used instead.
void V3D_DrawLineScreen(V3DCAMERA* view, float x0, float y0, float z0, float rhw0, const float colour0[4], float x1,
                        float y1, float z1, float rhw1, const float colour1[4]) {
    if (!colour0 || !colour1)
        return;
    const LineEnd e0{{x0, y0, z0, rhw0, colour0[0], colour0[1], colour0[2], colour0[3], 0, 0}};
    const LineEnd e1{{x1, y1, z1, rhw1, colour1[0], colour1[1], colour1[2], colour1[3], 0, 0}};
    ClipAndBatch(view, e0, e1, false);
}

void V3D_DrawTexturedLineScreen(V3DCAMERA* view, float x0, float y0, float z0, float rhw0, const float colour0[4],
                                float u0, float v0, float x1, float y1, float z1, float rhw1, const float colour1[4],
                                float u1, float v1) {
    if (!colour0 || !colour1)
        return;
    const LineEnd e0{{x0, y0, z0, rhw0, colour0[0], colour0[1], colour0[2], colour0[3], u0, v0}};
    const LineEnd e1{{x1, y1, z1, rhw1, colour1[0], colour1[1], colour1[2], colour1[3], u1, v1}};
    ClipAndBatch(view, e0, e1, true);
}

void V3D_DrawLine3D(V3DCAMERA* view, float x0, float y0, float z0, float red0, float green0, float blue0, float alpha0,
                    float x1, float y1, float z1, float red1, float green1, float blue1, float alpha1) {
    if (!view || !V3D_HasContext())
        return;
    const float p0[3] = {x0, y0, z0}, p1[3] = {x1, y1, z1};
    // Clip-space position and colour of each end.
    float a[8], b[8];
    // Each array holds position in 0 to 3 and colour in 4 to 7, so that the near-plane cut below
    // blends both in one loop.
    ToClip(view, p0, a);
    ToClip(view, p1, b);
    const float ca[4] = {red0, green0, blue0, alpha0}, cb[4] = {red1, green1, blue1, alpha1};
    memcpy(a + 4, ca, sizeof ca);
    memcpy(b + 4, cb, sizeof cb);
    const int codeA = ClipOutcode(a), codeB = ClipOutcode(b);
    if (codeA & codeB)
        return;
    // Cut at the near plane z = 0, replacing the end in front of it.
    if ((codeA | codeB) & 2) {
        // Ends that are both behind the near plane share bit 2 and have already been rejected, so
        // exactly one end is out here and the divisor is positive. With z = 3 inside and z = -1
        // outside, t = 3 / 4 = 0.75 of the way from the inner end.
        float* out = (codeA & 2) ? a : b;
        const float* in = (codeA & 2) ? b : a;
        const float t = in[2] / (in[2] - out[2]);
        for (int i = 0; i < 8; ++i)
            out[i] = in[i] + (out[i] - in[i]) * t;
        // Rounding could leave z slightly off the plane, so it is set exactly.
        out[2] = 0.0f;
    }
    // Project divides by w, so both must be positive by now. The negated comparison also rejects a
    // value that is not a number. The side planes are not cut here; the screen clip takes care of
    // them.
    if (!(a[3] > 0.0f) || !(b[3] > 0.0f))
        return;
    float sa[4], sb[4];
    Project(view, a, sa);
    Project(view, b, sb);
    V3D_DrawLineScreen(view, sa[0], sa[1], sa[2], sa[3], a + 4, sb[0], sb[1], sb[2], sb[3], b + 4);
}

void V3D_DrawThickLine(float x0, float y0, float x1, float y1, float z, float halfWidth, int red, int green, int blue,
                       int alpha) {
    if (!V3D_HasContext())
        return;
    Area area{0, 0, float(V3D_ScreenWidth()), float(V3D_ScreenHeight())};
    if (g_v3d2d.clipOn)
        area =
            Area{float(g_v3d2d.clipLeft), float(g_v3d2d.clipTop), float(g_v3d2d.clipRight), float(g_v3d2d.clipBottom)};
    // Shrinking the area by half the width clips the centre line so that the quad's thickness
    // stays within the real limits. If the line is wider than the area, the edges cross over and
    // nothing is drawn: a span of 0 to 10 with a half width of 6 becomes 6 to 4.
    area.left += halfWidth;
    area.top += halfWidth;
    area.right -= halfWidth;
    area.bottom -= halfWidth;
    LineEnd e0{{x0, y0, 0, 1, 0, 0, 0, 0, 0, 0}}, e1{{x1, y1, 0, 1, 0, 0, 0, 0, 0, 0}};
    if (!ClipSegment(e0, e1, area))
        return;
    // This is the line's direction turned by a right angle, then scaled to half the width. From
    // (10, 20) to (50, 20) with half width 3 it starts as (0, 40), the scale is 3 / 40 and the
    // offset becomes (0, 3), so the quad covers y from 17 to 23.
    float dx = e0.v[1] - e1.v[1], dy = e1.v[0] - e0.v[0];
    const float lengthSq = dx * dx + dy * dy;
    // A line of no length has no direction to turn, and its reciprocal root would be meaningless.
    if (!(lengthSq > 0.0f))
        return;
    const float scale = halfWidth * V3D_FastRSqrt(lengthSq);
    dx *= scale;
    dy *= scale;
    float u = 0, v = 0;
    V3DTLVERTEX* p = V3D_AllocSolidVertices(4, &u, &v);
    if (!p)
        return;
    const uint32_t colour = V3D_PackARGB(red, green, blue, alpha);
    // The corners run round the outline, two at the first end and two at the second. All share the
    // one texture coordinate that came with the allocation, so the quad has a single flat colour.
    p[0] = V3DTLVERTEX{e0.v[0] - dx, e0.v[1] - dy, z, 1.0f, colour, 0, u, v};
    p[1] = V3DTLVERTEX{e0.v[0] + dx, e0.v[1] + dy, z, 1.0f, colour, 0, u, v};
    p[2] = V3DTLVERTEX{e1.v[0] + dx, e1.v[1] + dy, z, 1.0f, colour, 0, u, v};
    p[3] = V3DTLVERTEX{e1.v[0] - dx, e1.v[1] - dy, z, 1.0f, colour, 0, u, v};
}

void V3D_DrawCircle(int alpha, float centreX, float centreY, float radius, float halfWidth, int red, int green,
                    int blue) {
    float px = centreX + radius, py = centreY;
    for (int k = 1; k < 64; ++k) {
        // The constant is a full turn divided by 64. The loop draws 63 chords, each starting where
        // the last one ended.
        const float angle = float(k) * 0.09817477f;
        const float x = centreX + radius * std::cos(angle), y = centreY + radius * std::sin(angle);
        V3D_DrawThickLine(px, py, x, y, 0.0f, halfWidth, red, green, blue, alpha);
        px = x;
        py = y;
    }
    // The closing chord ends on the exact starting point rather than on a computed angle of a full
    // turn, so rounding leaves no gap.
    V3D_DrawThickLine(px, py, centreX + radius, centreY, 0.0f, halfWidth, red, green, blue, alpha);
}

void V3D_DrawBezier(int segments, const float points[8], float z, float halfWidth, int red, int green, int blue,
                    int alpha) {
    if (!points || !V3D_HasContext())
        return;
    // A Bezier curve stays within the box around its four control points, so a box wholly outside
    // the clip area means there is no need to step along the curve.
    float minX = points[0], maxX = points[0], minY = points[1], maxY = points[1];
    for (int i = 1; i < 4; ++i) {
        minX = std::fmin(minX, points[2 * i]), maxX = std::fmax(maxX, points[2 * i]);
        minY = std::fmin(minY, points[2 * i + 1]), maxY = std::fmax(maxY, points[2 * i + 1]);
    }
    const V3DCLIPAREA c = V3D_ActiveClipArea();
    if (minX > float(c.right) || maxX < float(c.left) || minY > float(c.bottom) || maxY < float(c.top))
        return;
    // Without a given count, the number of chords grows with the square root of the box size. A
    // box of 100 by 50 gives sqrt(152 * 2) * 0.5 = 8.7, rounded up to 9. The added 2 keeps the
    // result at 1 or more even for an empty box, so the division below is valid.
    if (segments <= 0)
        segments = int(std::ceil(std::sqrt((maxX - minX + maxY - minY + 2.0f) * 2.0f) * 0.5f));
    const float step = 1.0f / float(segments);
    float px = points[0], py = points[1];
    for (float t = step; t < 1.0f; t += step) {
        const float s = 1.0f - t;
        // These cubic weights add up to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
        const float k0 = s * s * s, k1 = 3 * t * s * s, k2 = 3 * t * t * s, k3 = t * t * t;
        const float x = k0 * points[0] + k1 * points[2] + k2 * points[4] + k3 * points[6];
        const float y = k0 * points[1] + k1 * points[3] + k2 * points[5] + k3 * points[7];
        V3D_DrawThickLine(px, py, x, y, z, halfWidth, red, green, blue, alpha);
        px = x;
        py = y;
    }
    // Since t is a running sum, rounding decides how near to 1 the loop stops. Ending on the last
    // control point itself makes the curve reach its end regardless.
    V3D_DrawThickLine(px, py, points[6], points[7], z, halfWidth, red, green, blue, alpha);
}

void V3D_DrawAxes(V3DCAMERA* view, const V3DMATRIX* matrix, float scale, float originX, float originY, float originZ) {
    if (!view || !matrix || !V3D_HasContext())
        return;
    V3D_SetTexture(nullptr, 0);
    const float origin[3] = {originX, originY, originZ};
    const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        // Each axis takes the first three elements of a matrix row as its direction. The fourth is
        // ignored, as the origin comes from the arguments. Rows 0, 1 and 2 are drawn red, green
        // and blue, and a row that is not of unit length stretches its axis.
        const float* row = matrix->m + 4 * axis;
        const float end[3] = {originX + scale * row[0], originY + scale * row[1], originZ + scale * row[2]};
        Line3D(view, origin, end, colours[axis], colours[axis]);
    }
}

void V3D_DrawBox(V3DCAMERA* view, const V3DMATRIX* matrix, const float box[6], int red, int green, int blue) {
    if (!view || !box || !V3D_HasContext())
        return;
    V3D_SetTexture(nullptr, 0);
    float corners[8][3];
    for (int i = 0; i < 8; ++i) {
        // Bits 1, 2 and 4 of the corner number choose between the two x, y and z values. Corner 5
        // has bits 1 and 4 set and so takes box[3], box[1] and box[5]. The edges below join
        // corners whose numbers differ in one bit.
        const float p[3] = {box[(i & 1) ? 3 : 0], box[(i & 2) ? 4 : 1], box[(i & 4) ? 5 : 2]};
        Transform(matrix, p, corners[i]);
    }
    const float colour[4] = {float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, 1.0f};
    // Bottom square, top square, then the four verticals (corner bit 4 is the top).
    const int edges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                              {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : edges)
        Line3D(view, corners[e[0]], corners[e[1]], colour, colour);
}

// The cylinder's axis runs along z before the matrix is applied, and centreZ is its middle, not
// its base. Mind the argument order: centreZ comes after the radius.
void V3D_DrawCylinder(V3DCAMERA* view, const V3DMATRIX* matrix, float centreX, float centreY, float radius,
                      float centreZ, float halfHeight, int segments, int red, int green, int blue, int alpha) {
    if (!view || segments < 1 || !V3D_HasContext())
        return;
    // The corner arrays hold 32 points each, so raising this limit means enlarging them too.
    if (segments > 32)
        segments = 32;
    float bottom[32][3], top[32][3];
    for (int k = 0; k < segments; ++k) {
        const float angle = float(k) * 6.2831853f / float(segments);
        const float x = centreX + radius * std::cos(angle), y = centreY + radius * std::sin(angle);
        const float b[3] = {x, y, centreZ - halfHeight}, t[3] = {x, y, centreZ + halfHeight};
        Transform(matrix, b, bottom[k]);
        Transform(matrix, t, top[k]);
    }
    const float colour[4] = {float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, float(alpha) / 255.0f};
    for (int k = 0; k < segments; ++k) {
        // The remainder joins the last point to the first: with 4 segments, k = 3 leads back to 0.
        const int next = (k + 1) % segments;
        Line3D(view, bottom[k], top[k], colour, colour);
        Line3D(view, bottom[k], bottom[next], colour, colour);
        Line3D(view, top[k], top[next], colour, colour);
    }
}

namespace {

// Projects, clips and draws a camera-facing quad (corners in fan order with their colours and texture coordinates).
void DrawFacingQuad(V3DCAMERA* view, V3DTEXTURE* texture, const float corners[4][3], const float* colours[4],
                    const float uv[4][2]) {
    V3DCLIPVERTEX quad[4];
    // `all` keeps the bits shared by the four corners and `any` the bits set by at least one. A
    // non-zero `all` puts the quad wholly beyond one plane, while a zero `any` means it needs no
    // clipping.
    int all = ~0, any = 0;
    for (int i = 0; i < 4; ++i) {
        ToClip(view, corners[i], quad[i].pos);
        quad[i].uv[0] = uv[i][0];
        quad[i].uv[1] = uv[i][1];
        for (int c = 0; c < 4; ++c)
            quad[i].rgba[c] = colours[i][c] * 255.0f;
        const int code = ClipOutcode(quad[i].pos);
        all &= code;
        any |= code;
    }
    if (all)
        return;
    V3DCLIPVERTEX clipped[16];
    const V3DCLIPVERTEX* polygon = quad;
    int count = 4;
    if (any) {
        // Without the view's clipper a partly outside quad is not drawn.
        if (!g_clipHooks.ClipQuad)
            return;
        // The count returned by the hook must not exceed 16, the size of `clipped`, since the
        // loops below read that many vertices. Fewer than three make no polygon.
        count = g_clipHooks.ClipQuad(quad, clipped, 16);
        if (count < 3)
            return;
        polygon = clipped;
    }
    // This check comes before the allocation so that no vertices are reserved and then left
    // unfilled, and so that Project does not divide by zero.
    for (int i = 0; i < count; ++i)
        if (!(polygon[i].pos[3] > 0.0f))
            return;
    V3DTLVERTEX* v = V3D_AllocPolygon(count, texture);
    if (!v)
        return;
    for (int i = 0; i < count; ++i) {
        float s[4];
        Project(view, polygon[i].pos, s);
        const float* c = polygon[i].rgba;
        v[i] = V3DTLVERTEX{s[0],
                           s[1],
                           s[2],
                           s[3],
                           V3D_PackARGB(int(std::lrintf(c[0])), int(std::lrintf(c[1])), int(std::lrintf(c[2])),
                                        int(std::lrintf(c[3]))),
                           0,
                           polygon[i].uv[0],
                           polygon[i].uv[1]};
    }
    // Only a quad whose vertices were written is counted; the early returns above skip this.
    if (g_clipHooks.CountDrawn)
        g_clipHooks.CountDrawn(1);
}

// `out` must not be one of the inputs, as they are still read after out[0] is written.
void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A zero vector, or one holding a value that is not a number, is left as it was and reported with
// false, because it has no direction to scale.
bool ScaleTo(float v[3], float length) {
    const float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (!(sq > 0.0f))
        return false;
    const float k = length / std::sqrt(sq);
    v[0] *= k, v[1] *= k, v[2] *= k;
    return true;
}

}  // namespace

void V3D_DrawBeam(V3DCAMERA* view, V3DTEXTURE* texture, float width, const float start[3], const float direction[3],
                  float length, const float colour0[4], const float colour1[4], const float texRect[4]) {
    if (!view || !start || !direction || !colour0 || !colour1 || !texRect || !V3D_HasContext())
        return;
    // The direction is not normalised, so `length` is a true distance only for a unit vector. The
    // width does not depend on it, because `side` is rescaled.
    const float end[3] = {start[0] + direction[0] * length, start[1] + direction[1] * length,
                          start[2] + direction[2] * length};
    // The beam's width lies across both its direction and the view direction, so it faces the viewer.
    float side[3];
    Cross(direction, view->lookDir, side);
    // A beam pointing straight along the view direction has a zero cross product and is not drawn.
    // For direction (1, 0, 0), view direction (0, 0, 1) and width 4, `side` becomes (0, -2, 0).
    if (!ScaleTo(side, width * 0.5f))
        return;
    const float corners[4][3] = {{start[0] - side[0], start[1] - side[1], start[2] - side[2]},
                                 {start[0] + side[0], start[1] + side[1], start[2] + side[2]},
                                 {end[0] + side[0], end[1] + side[1], end[2] + side[2]},
                                 {end[0] - side[0], end[1] - side[1], end[2] - side[2]}};
    // The first colour belongs to the start and the second to the end. In the texture, u runs
    // across the beam and v along it.
    const float* colours[4] = {colour0, colour0, colour1, colour1};
    const float uv[4][2] = {
        {texRect[0], texRect[1]}, {texRect[2], texRect[1]}, {texRect[2], texRect[3]}, {texRect[0], texRect[3]}};
    DrawFacingQuad(view, texture, corners, colours, uv);
}

void V3D_DrawBillboard(V3DCAMERA* view, V3DTEXTURE* texture, const float point[3], float size, const float colour0[4],
                       const float colour1[4], const float texRect[4]) {
    if (!view || !point || !colour0 || !colour1 || !texRect || !V3D_HasContext())
        return;
    float right[3], up[3];
    Cross(view->lookDir, view->lookUp, right);
    // The up vector is copied because ScaleTo works in place and the camera's own vector must stay
    // unchanged.
    memcpy(up, view->lookUp, sizeof up);
    // The size is measured from the centre to an edge, so a size of 3 gives a quad 6 units across.
    // Nothing is drawn if the view and up directions are parallel.
    if (!ScaleTo(right, size) || !ScaleTo(up, size))
        return;
    const float corners[4][3] = {
        {point[0] - right[0] + up[0], point[1] - right[1] + up[1], point[2] - right[2] + up[2]},
        {point[0] + right[0] + up[0], point[1] + right[1] + up[1], point[2] + right[2] + up[2]},
        {point[0] + right[0] - up[0], point[1] + right[1] - up[1], point[2] + right[2] - up[2]},
        {point[0] - right[0] - up[0], point[1] - right[1] - up[1], point[2] - right[2] - up[2]}};
    // The upper two corners take the first colour and the lower two the second, giving a vertical
    // blend.
    const float* colours[4] = {colour0, colour0, colour1, colour1};
    const float uv[4][2] = {
        {texRect[0], texRect[1]}, {texRect[2], texRect[1]}, {texRect[2], texRect[3]}, {texRect[0], texRect[3]}};
    DrawFacingQuad(view, texture, corners, colours, uv);
}
