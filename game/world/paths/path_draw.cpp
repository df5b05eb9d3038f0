// Debug drawing of a patrol path: its box, a sphere per point and a translucent band along the straight or curved
// path.
#include <algorithm>

#include "core/mutex.h"
#include "game/world/paths/paths_local.h"
#include "math/fast_sqrt.h"
#include "math/spline.h"
#include "math/v3d_math.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"

using velmora::math::DVec3;
using namespace paths_local;

namespace {

// Measured to each side of the path, so the band is 100 wide.
constexpr float kBandHalfWidth = 50.0f;
constexpr float kBandHeight = 50.0f;
constexpr int kFaceAlpha = 64;
constexpr int kWallAlpha = 128;
constexpr int kWallShade[2] = {13, 18};  // the left wall, the right wall
constexpr float kPieceLength = 100.0f;
constexpr int kMinPieces = 10;
// A corrupt curve of enormous segment lengths still draws in bounded time.
constexpr int kMaxPieces = 4096;

struct Vec {
    float x, y, z;
};

// Where a world position is drawn: through the matrix, or relative to the camera without one.
struct Placement {
    const V3DCAMERA* camera;
    const V3DMATRIX* matrix;

    Vec operator()(const DVec3& p) const {
        // The camera is subtracted in double and only the difference is narrowed. A float cannot
        // tell 16777216 from 16777217, so narrowing first would make points far from the origin
        // jitter.
        if (!matrix)
            return Vec{float(p.x - camera->posD[0]), float(p.y - camera->posD[1]), float(p.z - camera->posD[2])};
        const float x = float(p.x), y = float(p.y), z = float(p.z);
        // Row by row, three rows of four, with the translation in elements 3, 7 and 11.
        const float* m = matrix->m;
        return Vec{m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
                   m[8] * x + m[9] * y + m[10] * z + m[11]};
    }
};

// Darkens one colour component without going below 0: 200 lowered by 18 is 182, 10 lowered by 13
// is 0.
int Lowered(int component, int by) {
    const int v = component - by;
    return v < 1 ? 0 : v;
}

// The corners must come in order around the edge, as BandPiece lists them, or the face would cross
// itself.
void Quad(V3DPRIM* prim, int r, int g, int b, int a, const Vec (&v)[4]) {
    V3D_PrimBegin(prim, nullptr, nullptr);
    V3D_PrimColorA(prim, r, g, b, a);
    for (const Vec& p : v)
        V3D_PrimAddVertex(prim, p.x, p.y, p.z);
    V3D_PrimEnd(prim);
}

// One piece of the band between p and q (drawing coordinates): top, left wall, right wall, floor.
void BandPiece(V3DPRIM* prim, uint32_t colour, const Vec& p, const Vec& q) {
    const int r = int((colour >> 16) & 0xFF), g = int((colour >> 8) & 0xFF), b = int(colour & 0xFF);
    // The direction from p to q turned a quarter to the left in the ground plane; height is
    // ignored. From (0, 0) to (200, 0) this is (0, 200), scaled by 50 / 200 to (0, 50).
    float nx = -(q.y - p.y), ny = q.x - p.x;
    const float n2 = nx * nx + ny * ny;
    // A piece with no ground length has no side direction. Scale 0 avoids the reciprocal root of
    // zero and draws the piece without width.
    const float scale = n2 > 0.0f ? kBandHalfWidth * V3D_FastRSqrt(n2) : 0.0f;
    nx *= scale;
    ny *= scale;
    const Vec pl{p.x + nx, p.y + ny, p.z}, pr{p.x - nx, p.y - ny, p.z};
    const Vec ql{q.x + nx, q.y + ny, q.z}, qr{q.x - nx, q.y - ny, q.z};
    auto up = [](const Vec& v) { return Vec{v.x, v.y, v.z + kBandHeight}; };
    Quad(prim, r, g, b, kFaceAlpha, {up(pl), up(ql), up(qr), up(pr)});
    Quad(prim, Lowered(r, kWallShade[0]), Lowered(g, kWallShade[0]), Lowered(b, kWallShade[0]), kWallAlpha,
         {pl, ql, up(ql), up(pl)});
    Quad(prim, Lowered(r, kWallShade[1]), Lowered(g, kWallShade[1]), Lowered(b, kWallShade[1]), kWallAlpha,
         {pr, qr, up(qr), up(pr)});
    Quad(prim, r, g, b, kFaceAlpha, {pl, ql, qr, pr});
}

// DebugDraw calls this with the spline lock held, and a new caller must hold it too.
DVec3 CurveAt(V3DSPLINE* spline, float key) {
    float pos[4];
    V3D_SplineGetPosition(spline, key, pos);
    return DVec3(pos[0], pos[1], pos[2]);
}

}  // namespace

void PPath::DebugDraw(V3DCAMERA* camera, int enable, uint32_t colour, const V3DMATRIX* matrix, bool drawBox) {
    DebugDraw(camera, enable, colour, matrix, drawBox, V3D_GetPrimBuilder());
}

// With a null prim the box and spheres are still drawn, but no band.
void PPath::DebugDraw(V3DCAMERA* camera, int enable, uint32_t colour, const V3DMATRIX* matrix, bool drawBox,
                      V3DPRIM* prim) {
    if (!camera || !enable)
        return;
    const Placement place{camera, matrix};
    if (drawBox) {
        const float box[6] = {float(UL.x - Center.x), float(UL.y - Center.y), float(UL.z - Center.z),
                              float(LR.x - Center.x), float(LR.y - Center.y), float(LR.z - Center.z)};
        if (matrix) {
            V3D_DrawBox(camera, matrix, box, 255, 255, 255);
        } else {
            V3DMATRIX at;
            V3D_MatTranslation(&at, float(Center.x - camera->posD[0]), float(Center.y - camera->posD[1]),
                               float(Center.z - camera->posD[2]));
            V3D_DrawBox(camera, &at, box, 64, 255, 255);
        }
    }
    for (LinkListItem* item = Head(Points); item; item = item->next) {
        const PPoint& p = *PointOf(item);
        // With a matrix the raw position is passed, because V3D_DrawDebugSphere receives the
        // matrix as well; placing the point here would apply it twice.
        const Vec c = matrix ? Vec{float(p.Position.x), float(p.Position.y), float(p.Position.z)} : place(p.Position);
        const float sphere[5] = {c.x, c.y, c.z, float(p.Radius), float(p.Radius * p.Radius)};
        if (p.IsIntersection())
            V3D_DrawDebugSphere(64, matrix, camera, sphere, 255, 255, 255);
        else
            V3D_DrawDebugSphere(32, matrix, camera, sphere, 255, 255, 0);
    }
    if (!prim || !Head(Points))
        return;
    // Shared by the curved and the straight branch; each calls prepare before its first piece and
    // finish after its last.
    auto prepare = [&] {
        V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA);
        V3D_SetTexture(nullptr, 0);
    };
    // The band is drawn at once, under the blending set here.
    auto finish = [&] {
        V3D_PrimSetCamera(prim, camera);
        V3D_PrimFlush(prim);
    };
    // When a spline exists the curve replaces the straight band.
    if (Spline) {
        // Held until the return, so the count, the points and the curve positions come from one
        // state of the spline.
        MutexGuard guard(PathSplineLock());
        prepare();
        const int count = V3D_SplineGetCount(Spline);
        // The segments at both ends of the list are left out: with six points k runs from 1 to 3,
        // which draws from point 1 to point 4.
        for (int k = 1; k + 1 < count; ++k) {
            void *a = nullptr, *b = nullptr;
            V3D_ListGetAt(Spline->points, k, nullptr, &a);
            V3D_ListGetAt(Spline->points, k + 1, nullptr, &b);
            const auto* pa = static_cast<const V3DSPLINEPOINT*>(a);
            const auto* pb = static_cast<const V3DSPLINEPOINT*>(b);
            // Ends the band early, but finish still draws the pieces gathered so far.
            if (!pa || !pb)
                break;
            const float pieces = pa->segmentLength / kPieceLength;
            // A length of 2550 gives 25 pieces, and 300 gives the minimum of 10. The negated test
            // also sends a NaN length to kMaxPieces, so int() is not given a value it cannot hold.
            const int n = !(pieces < float(kMaxPieces)) ? kMaxPieces : std::max(kMinPieces, int(pieces));
            const float step = (pb->key - pa->key) / float(n);
            Vec from = place(CurveAt(Spline, pa->key));
            for (int i = 1; i <= n; ++i) {
                // Each key is worked out from the segment's start instead of adding step to the
                // last one, so rounding errors do not pile up.
                const Vec to = place(CurveAt(Spline, pa->key + step * float(i)));
                BandPiece(prim, colour, from, to);
                from = to;
            }
        }
        finish();
        return;
    }
    prepare();
    // One piece for each neighbouring pair: a single point draws nothing, and the last point is
    // not joined back to the first.
    for (LinkListItem* item = Head(Points); item && item->next; item = item->next)
        BandPiece(prim, colour, place(PointOf(item)->Position), place(PointOf(item->next)->Position));
    finish();
}
