// The displacement function: the features over one point, in priority order, applied to a ground height.
#include <cmath>

#include "environment/terrain_local.h"
#include "environment/v3d_ecosystem.h"
#include "math/fast_sqrt.h"

namespace {

// Finds the features whose boxes contain a point and applies them to a ground height in rising
// priority, each working on the height the previous one left. V3D_EvalDisplacement collects them
// from the box tree into a list linked through each feature's hit field, then
// V3D_ApplyDisplacementList walks that list. Roads and ridges are taken in runs in which only the
// nearest one acts; the other kinds act singly. Material and weight go in and out by pointer and
// stay as they were where no feature sets them. Since the links live in the features, collecting
// again rewires the previous list.
constexpr float kHalfPi = 1.5707964f;

// Material 0 means the feature has none, so the caller's material and weight stay.
void SetMaterial(const V3DDISPFEATURE* f, int* material, float* weight) {
    if (f->material) {
        *material = f->material;
        *weight = 1.0f;
    }
}

// The material of a feature fading out: w is the distance past the inner edge scaled by the caller's step.
void Fade(const V3DDISPFEATURE* f, float w, int* material, float* weight) {
    // With w at 0.25 the weight becomes at least 0.75; a larger weight already there is kept,
    // though the material is still replaced. Material 0 is not tested here, so callers check it
    // first.
    if (w < 1.0f) {
        *material = f->material;
        float v = 1.0f - w;
        *weight = *weight > v ? *weight : v;
    }
}

// Distance terms from the feature's centre (or start point) to the world point.
struct Offset {
    float dx, dy, d2;
};
Offset OffsetFrom(const V3DDISPFEATURE* f, double x, double y) {
    // Subtracted in double and only then narrowed. 10000000.25 - 10000000 gives 0.25, while a
    // float of that size can only hold whole numbers.
    Offset o{float(x - f->x), float(y - f->y), 0.0f};
    o.d2 = o.dx * o.dx + o.dy * o.dy;
    return o;
}

// Map coordinates of a stamp or paint at the point.
template <class Map>
void MapCoordinates(const V3DDISPFEATURE* f, const Map& m, double x, double y, float* u, float* v) {
    Offset o = OffsetFrom(f, x, y);
    *u = (m.au * o.dx + m.bu * o.dy + m.halfU) * m.mapScaleU;
    *v = (m.av * o.dx + m.bv * o.dy + m.halfV) * m.mapScaleV;
}

// The last column and row count as outside because interpolation also reads the next cell each
// way: with a width of 64, iu may be 0 to 62. A width of 0 or 1 leaves no valid cell.
bool CellOutside(int64_t iu, int64_t iv, int width, int height) {
    return iu < 0 || iv < 0 || iu >= int64_t(width) - 1 || iv >= int64_t(height) - 1;
}

float Plateau(const V3DDISPFEATURE* f, float height, int* material, float* weight, float inv, double x, double y) {
    const V3DDISPPLATEAU& p = f->plateau;
    // The square is flat right into its corners, so it is tested before the radii. The comparisons
    // are strict, so a square with equal limits matches no point.
    if (x > p.squareMinX && x < p.squareMaxX && y > p.squareMinY && y < p.squareMaxY) {
        SetMaterial(f, material, weight);
        return p.height;
    }
    Offset o = OffsetFrom(f, x, y);
    if (o.d2 >= p.outer2)
        return height;
    if (o.d2 <= p.inner2) {
        SetMaterial(f, material, weight);
        return p.height;
    }
    float past = V3D_FastSqrt(o.d2) - p.inner;
    if (f->material)
        Fade(f, past * inv, material, weight);
    // Moves from the plateau's height at the inner edge back to the ground. With a plateau of 60,
    // ground at 100 and the scaled distance at 0.5, the curve gives 0.5 and the result is 80.
    return p.height + (height - p.height) * V3D_EaseCurve(past * p.invFade);
}

float Hill(const V3DDISPFEATURE* f, float height, int* material, float* weight, float inv, double x, double y) {
    const V3DDISPHILL& h = f->hill;
    Offset o = OffsetFrom(f, x, y);
    if (o.d2 >= h.outer2)
        return height;
    float d = V3D_FastSqrt(o.d2);
    if (o.d2 <= h.inner2) {
        // The full amplitude is reached at the centre, where the cosine is 1. Past the inner
        // radius the height is unchanged and just the material fades.
        SetMaterial(f, material, weight);
        return height + h.amplitude * cosf(d * h.cosScale);
    }
    if (f->material)
        Fade(f, (d - h.inner) * h.invFade * inv, material, weight);
    return height;
}

float Stamp(const V3DDISPFEATURE* f, float height, int* material, float* weight, double x, double y) {
    const V3DDISPSTAMP& s = f->stamp;
    float u, v;
    MapCoordinates(f, s, x, y, &u, &v);
    int64_t iu = Trunc32(u), iv = Trunc32(v);
    // The limits are the size stored in the feature, which the loader has matched to the map. No
    // map, or a point off it, leaves the ground as it is.
    if (!s.map || CellOutside(iu, iv, s.mapWidth, s.mapHeight))
        return height;
    const uint8_t* row = s.map->cells + iv * s.mapWidth + iu;
    float fu = u - float(iu), fv = v - float(iv);
    // Blends the four cells around the point, first along u in both rows and then along v between
    // the rows.
    float top = row[0] + (float(row[1]) - row[0]) * fu;
    float bottom = row[s.mapWidth] + (float(row[s.mapWidth + 1]) - row[s.mapWidth]) * fu;
    float sample = top + (bottom - top) * fv;
    // A cell value of 128 means no change. With a scale of 0.1, a sample of 192 raises the ground
    // by 6.4 and one of 64 lowers it by 6.4.
    float disp = (sample - 128.0f) * s.scale;
    // Lowered or barely raised ground keeps its material. A rise of 2.5 gives a weight of 0.5.
    if (f->material && disp > 0.5f) {
        float g = (disp - 0.5f) * 0.25f;
        if (g < 1.0f) {
            *material = f->material;
            *weight = *weight > g ? *weight : g;
        }
    }
    return height + disp;
}

float Plane(const V3DDISPFEATURE* f, float height, int* material, float* weight, float inv, double x, double y) {
    const V3DDISPPLANE& p = f->plane;
    Offset o = OffsetFrom(f, x, y);
    // A plane with nz 0 is vertical and has no single height over the point.
    if (o.d2 >= p.outer2 || p.nz == 0.0f)
        return height;
    // The height still missing to the plane. With a level plane at 50, nz and invNz 1 and ground
    // at 30, q is 20, and a strength of 0.5 lifts the ground to 40.
    float q = float((p.constant - p.nx * x - p.ny * y - double(p.nz) * height) * p.invNz);
    if (o.d2 <= p.inner2) {
        SetMaterial(f, material, weight);
        return height + p.strength * q;
    }
    float past = V3D_FastSqrt(o.d2) - p.inner;
    if (f->material)
        Fade(f, past * inv, material, weight);
    return height + (1.0f - past * p.invFade) * p.strength * q;
}

void Paint(const V3DDISPFEATURE* f, int* material, float* weight, double x, double y) {
    const V3DDISPPAINT& p = f->paint;
    int32_t ix = Trunc32(x), iy = Trunc32(y);
    // The shift depends only on the truncated coordinates, so points sharing them move together.
    // Swapping the arguments gives each axis its own value.
    int32_t j1 = V3D_TerrainHash(ix, iy) >> 26, j2 = V3D_TerrainHash(iy, ix) >> 26;
    float u, v;
    MapCoordinates(f, p, x, y, &u, &v);
    int64_t iu = int64_t(Trunc32(j1 * p.jitter)) + Trunc32(u);
    int64_t iv = int64_t(Trunc32(j2 * p.jitter)) + Trunc32(v);
    if (!p.map || CellOutside(iu, iv, p.mapWidth, p.mapHeight))
        return;
    uint8_t cell = p.map->cells[iv * p.mapWidth + iu];
    // 255 marks a cell that paints nothing. Other values, 0 included, are the material itself; the
    // feature's own material is not used.
    if (cell < 255) {
        *material = cell;
        *weight = 1.0f;
    }
}

// The stretch of road (ridge) features from the cursor that one point's run takes: the first features join whatever
// their material until one is in range; from then on a feature of another material than the nearest ends the run.
template <class Measure>
V3DDISPFEATURE* Run(V3DDISPFEATURE** cursor, int kind, Measure measure) {
    // While this is null no feature can end the run, so at least one is consumed and the caller's
    // loop always advances. If A of material 1 is out of range, B and C of material 2 are in range
    // and D has material 3, the run takes A to C and leaves the cursor on D.
    V3DDISPFEATURE* nearest = nullptr;
    V3DDISPFEATURE* f = *cursor;
    for (; f && f->kind == kind; f = f->hit) {
        if (nearest && f->material != nearest->material)
            break;
        if (measure(f))
            nearest = f;
    }
    *cursor = f;
    return nearest;
}

}  // namespace

// A sine start, a straight middle and a sine end. k is 0.2 divided by half pi, which makes the
// pieces meet at 0.2 and 0.8 with equal slope, and n scales the total rise to 1. The input is not
// clamped, so callers pass 0 to 1.
float V3D_EaseCurve(float t) {
    constexpr float k = 0.12732396f, n = 0.85464787f;
    if (t < 0.2f)
        return (sinf(t / 0.2f * kHalfPi - kHalfPi) + 1.0f) * k / n;
    if (t < 0.8f)
        return (t + k - 0.2f) / n;
    return (sinf((t - 0.8f) / 0.2f * kHalfPi) * k + 0.72732396f) / n;
}

void V3D_CollectDisplacementFeatures(V3DBOXNODE* node, V3DDISPFEATURE** list, int ix, int iy) {
    if (!node || ix < node->minX)
        return;
    for (;;) {
        if (ix > node->maxX || iy < node->minY || iy > node->maxY)
            return;
        // A node without a second child is a leaf, and its first pointer leads to a chain of
        // records instead of a node.
        if (!node->second)
            break;
        // Recurses into the first child only and loops on to the second, which saves stack depth.
        V3D_CollectDisplacementFeatures(static_cast<V3DBOXNODE*>(node->first), list, ix, iy);
        node = node->second;
        if (ix < node->minX)
            return;
    }
    for (auto* r = static_cast<V3DBOXRECORD*>(node->first); r; r = r->chain) {
        if (ix < r->minX || ix > r->maxX || iy < r->minY || iy > r->maxY)
            continue;
        // Works only while the box record is at the very start of the feature.
        auto* f = reinterpret_cast<V3DDISPFEATURE*>(r);
        V3DDISPFEATURE** at = list;
        // Stops at the first priority that is not lower, so among equal priorities the one found
        // last comes first.
        while (*at && (*at)->priority < f->priority)
            at = &(*at)->hit;
        f->hit = *at;
        *at = f;
    }
}

float V3D_ApplyDisplacementFeature(V3DDISPFEATURE* f, float height, int* material, float* weight, float invStep,
                                   double x, double y) {
    switch (f->kind) {
        case V3D_DISP_PLATEAU:
            return Plateau(f, height, material, weight, invStep, x, y);
        case V3D_DISP_HILL:
            return Hill(f, height, material, weight, invStep, x, y);
        case V3D_DISP_STAMP:
            return Stamp(f, height, material, weight, x, y);
        case V3D_DISP_PLANE:
            return Plane(f, height, material, weight, invStep, x, y);
        case V3D_DISP_PAINT:
            Paint(f, material, weight, x, y);
            return height;
        // Roads and ridges end here unchanged, as they act only through their runs.
        default:
            return height;
    }
}

float V3D_ApplyRoadRun(V3DDISPFEATURE** cursor, float height, int* material, float* weight, float invStep, double x,
                       double y) {
    float best = 1e38f, roadHeight = 0.0f;
    V3DDISPFEATURE* nearest = Run(cursor, V3D_DISP_ROAD, [&](const V3DDISPFEATURE* f) {
        const V3DDISPROAD& d = f->road;
        Offset o = OffsetFrom(f, x, y);
        // With direction (1, 0), length 10 and offset (4, 3), t is 4 and the squared distance 9;
        // heights from 20 to 30 then give 24. Beyond either end the distance is taken to the end
        // point, which rounds the road off.
        float t = d.ux * o.dx + d.uy * o.dy, e2;
        if (t <= 0.0f) {
            t = 0.0f;
            e2 = o.d2;
        } else if (t >= d.length) {
            t = d.length;
            float ex = float(x - d.endX), ey = float(y - d.endY);
            e2 = ex * ex + ey * ey;
        } else {
            float across = d.uy * o.dx - d.ux * o.dy;
            e2 = across * across;
        }
        if (!(e2 <= d.outer2 && e2 < best))
            return false;
        best = e2;
        roadHeight = d.startHeight + (d.endHeight - d.startHeight) * (t * d.invLength);
        return true;
    });
    if (!nearest)
        return height;
    const V3DDISPROAD& d = nearest->road;
    if (best <= d.inner2) {
        SetMaterial(nearest, material, weight);
        return roadHeight;
    }
    float past = V3D_FastSqrt(best) - d.inner;
    if (nearest->material)
        Fade(nearest, past * invStep, material, weight);
    return roadHeight + (height - roadHeight) * V3D_EaseCurve(past * d.invFade);
}

float V3D_ApplyRidgeRun(V3DDISPFEATURE** cursor, float height, int* material, float* weight, float invStep, double x,
                        double y) {
    float best = 1e38f, ridgeHeight = height;
    V3DDISPFEATURE* nearest = Run(cursor, V3D_DISP_RIDGE, [&](const V3DDISPFEATURE* f) {
        const V3DDISPRIDGE& d = f->ridge;
        Offset o = OffsetFrom(f, x, y);
        // The vector has the ridge's full length, so t is in squared units: for (10, 0) and offset
        // (4, 3), t is 40, the fraction 0.4 and the remaining offset (0, 3).
        float t = d.vx * o.dx + d.vy * o.dy;
        if (t > 0.0f) {
            float along = t >= d.length2 ? 1.0f : t * d.invLength2;
            o.dx -= d.vx * along;
            o.dy -= d.vy * along;
        }
        float e2 = o.dx * o.dx + o.dy * o.dy;
        if (!(e2 < d.outer2 && e2 < best))
            return false;
        best = e2;
        ridgeHeight = height + d.amplitude * cosf(V3D_FastSqrt(e2) * d.cosScale);
        return true;
    });
    if (!nearest)
        return height;
    const V3DDISPRIDGE& d = nearest->ridge;
    if (best <= d.inner2) {
        SetMaterial(nearest, material, weight);
        return ridgeHeight;
    }
    if (nearest->material)
        Fade(nearest, (V3D_FastSqrt(best) - d.inner) * d.invFade * invStep, material, weight);
    return height;
}

float V3D_ApplyDisplacementList(V3DDISPFEATURE* list, float height, int* material, float* weight, float invStep,
                                double x, double y) {
    for (V3DDISPFEATURE* cursor = list; cursor;) {
        // Both run functions move the cursor past all they took, so only the last branch steps it.
        if (cursor->kind == V3D_DISP_ROAD) {
            height = V3D_ApplyRoadRun(&cursor, height, material, weight, invStep, x, y);
        } else if (cursor->kind == V3D_DISP_RIDGE) {
            height = V3D_ApplyRidgeRun(&cursor, height, material, weight, invStep, x, y);
        } else {
            height = V3D_ApplyDisplacementFeature(cursor, height, material, weight, invStep, x, y);
            cursor = cursor->hit;
        }
    }
    return height;
}

float V3D_EvalDisplacement(V3DBOXNODE* tree, float height, double x, double y, float step, int* material,
                           float* weight) {
    // A step of 4 gives 0.25, so a plateau's material fades out 4 units past its inner edge. The
    // step must not be 0.
    float inv = float(1.0 / double(step));
    V3DDISPFEATURE* list = nullptr;
    V3D_CollectDisplacementFeatures(tree, &list, Trunc32(x), Trunc32(y));
    return V3D_ApplyDisplacementList(list, height, material, weight, inv, x, y);
}
