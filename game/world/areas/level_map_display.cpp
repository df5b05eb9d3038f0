// The level map following a world position: the level's frame, the current region and group, the queries of the
// map windows and the round radar view of a region image.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "game/world/areas/level_map.h"
#include "models/v3d_instance.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"

namespace {

// Turns world positions into the level's own frame and answers from there which region holds them,
// where they fall on a region's image and how that image is drawn. PlaceLevel recomputes the
// level's matrices relative to a reference point, and UpdatePosition keeps the result in matrix,
// localPosition and currentRegion, which the heading, offset and group queries read later, so it
// has to run first. The floor plan and the disc take their view or position as arguments instead.
// Image coordinates run against x and along y, starting at a region's largest x and smallest y.
constexpr double kPi = 3.14159265358979323846;
// Render states of the radar view.
constexpr uint32_t kStateDepthCompare = 23;
constexpr uint32_t kCompareAlways = 8;
constexpr uint32_t kStateAlphaBlend = 27;
constexpr uint32_t kStateSourceBlend = 19;
constexpr uint32_t kStateDestBlend = 20;
constexpr uint32_t kBlendSourceAlpha = 5;
constexpr uint32_t kBlendInverseSourceAlpha = 6;
// Clamp U, V and W on stage 0; U stays clamped afterwards.
constexpr uint32_t kDiscAddressing = 0x10003;
constexpr uint32_t kDiscAddressingCleared = 0x10002;
// The centre, 20 rim points and the first rim point once more to close the fan.
constexpr int kDiscVertices = 22;

// Places the level object's interior with its transforms taken relative to the reference (world when it is the
// origin); null without a placed level object.
V3DLEVELINST* PlaceLevel(V3DOBJECT* object, const double reference[3]) {
    // The placement is one shared object that each call overwrites, so callers read its matrices
    // at once, before the level is placed against another reference. The reference enters with the
    // instance transforms, hence the interior matrix is worked out after them.
    if (!object || !object->placement)
        return nullptr;
    V3D_UpdateSceneObject(object);
    V3D_RestoreInstanceTransforms(object->instance, reference);
    V3D_UpdateInteriorMatrix(object->baseNode, object->placement);
    return object->placement;
}

// Game units covered by the whole image of a region.
void ImageSpan(const LevelMapRegion& region, float mapScale, float* su, float* sv) {
    // One texel covers 100 / mapScale units: 256 texels at scale 4 span 6400. The spans are 0
    // without a texture, which callers must test before dividing by them.
    const V3DTEXTURE* t = region.texture;
    *su = t ? static_cast<float>(t->width) * 100.0f / mapScale : 0.0f;
    *sv = t ? static_cast<float>(t->height) * 100.0f / mapScale : 0.0f;
}

}  // namespace

// ---- Region geometry ----------------------------------------------------------------------------------------------

bool LevelMapRegion::Contains(const float p[3]) const {
    // Expects the smaller corner first: a box with swapped run-time corners holds no point,
    // although the bounds below accept it. A box whose floats are still 0 holds only the level's
    // origin.
    for (const LevelMapBox& b : boxes) {
        const float* x = b.box;
        if (p[0] >= x[0] && p[0] <= x[3] && p[1] >= x[1] && p[1] <= x[4] && p[2] >= x[2] && p[2] <= x[5])
            return true;
    }
    return false;
}

namespace {

// The member pointer selects which of a box's two corner sets is measured, so the float and the
// double corners share one loop.
template <class T>
void BoundsOf(const std::vector<LevelMapBox>& boxes, T LevelMapBox::*corners, double out[6]) {
    // Starting inverted lets the first box replace both ends, and leaves min above max when there
    // are no boxes, which GetGroupCentre uses as its test for nothing measured.
    for (int i = 0; i < 3; ++i) {
        out[i] = DBL_MAX;
        out[3 + i] = -DBL_MAX;
    }
    // Both corners of each box count on each axis, whichever way round they were authored.
    for (const LevelMapBox& b : boxes) {
        const auto& c = b.*corners;
        for (int i = 0; i < 3; ++i) {
            out[i] = std::fmin(out[i], std::fmin(double(c[i]), double(c[3 + i])));
            out[3 + i] = std::fmax(out[3 + i], std::fmax(double(c[i]), double(c[3 + i])));
        }
    }
}

}  // namespace

void LevelMapRegion::GetBounds(double out[6]) const {
    BoundsOf(boxes, &LevelMapBox::box, out);
}

void LevelMapRegion::GetAuthoredBounds(double out[6]) const {
    BoundsOf(boxes, &LevelMapBox::authored, out);
}

// Without boxes the two extremes cancel out and the centre is 0 on each axis.
void LevelMapRegion::GetCentre(float out[3]) const {
    double b[6];
    GetBounds(b);
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>((b[i] + b[3 + i]) / 2);
}

// ---- Following a position -----------------------------------------------------------------------------------------

void LevelMap::UpdateMatrix(const double position[3], float out[16]) {
    // With the transforms relative to the position, that position is the origin, so the inverse
    // matrix's translation (elements 3, 7 and 11) is the position in the level frame. Subtracting
    // in doubles beforehand keeps precision that floats would lose far from the world's origin.
    if (const V3DLEVELINST* placement = PlaceLevel(levelObject, position))
        std::memcpy(out, placement->inverseWorld.m, sizeof placement->inverseWorld.m);
}

void LevelMap::UpdatePosition(const double position[3]) {
    // Without a placed level the matrix keeps its earlier contents, and localPosition is then read
    // from those.
    UpdateMatrix(position, matrix);
    localPosition[0] = matrix[3];
    localPosition[1] = matrix[7];
    localPosition[2] = matrix[11];
    FindCurrentRegion();
}

void LevelMap::FindCurrentRegion() {
    // Testing the current region first keeps the choice steady where regions overlap; a plain
    // search would jump to the earlier one in file order.
    if (currentRegion && currentRegion->Contains(localPosition))
        return;
    for (const auto& region : regions) {
        if (region->Contains(localPosition)) {
            currentRegion = region.get();
            return;
        }
    }
}

LevelMapGroup* LevelMap::GetCurrentGroup() const {
    return currentRegion ? FindGroup(currentRegion->groupName) : nullptr;
}

const char* LevelMap::CurrentRegionName() const {
    return currentRegion ? currentRegion->name : "";
}

bool LevelMap::IsInGroup(const double position[3], const LevelMapGroup* group) {
    // This overwrites the shared matrix, even for a null group, but leaves localPosition and the
    // current region as they were.
    UpdateMatrix(position, matrix);
    const float local[3] = {matrix[3], matrix[7], matrix[11]};
    if (!group)
        return false;
    for (const LevelMapRegion* region : group->members)
        if (region->Contains(local))
            return true;
    return false;
}

void LevelMap::GetGroupCentre(const char* groupName, double centre[3], double* radius) const {
    const LevelMapGroup* group = FindGroup(groupName);
    centre[0] = centre[1] = centre[2] = 0;
    *radius = -1;
    if (!group || group->members.empty())
        return;
    // Inverted like the bounds of a region without boxes, so such a member changes nothing when
    // merged.
    double all[6] = {DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const LevelMapRegion* region : group->members) {
        double b[6];
        region->GetBounds(b);
        for (int i = 0; i < 3; ++i) {
            all[i] = std::fmin(all[i], b[i]);
            all[3 + i] = std::fmax(all[3 + i], b[3 + i]);
        }
    }
    // Members without boxes leave nothing to measure.
    if (all[0] > all[3])
        return;
    // Sums the squared half extents: a union from (0, 0, 0) to (6, 8, 0) has its centre at (3, 4,
    // 0) and radius sqrt(9 + 16) = 5.
    double half2 = 0;
    for (int i = 0; i < 3; ++i) {
        centre[i] = (all[i] + all[3 + i]) / 2;
        half2 += (all[3 + i] - centre[i]) * (all[3 + i] - centre[i]);
    }
    *radius = std::sqrt(half2);
}

float LevelMap::MapHeading(float heading) const {
    // Turns the heading into a unit vector, rotates it by the matrix's x and y part and reads the
    // angle back. The result lies within -1800 to 1800: with an identity matrix, 2700 comes back
    // as -900.
    const double h = heading * kPi / 1800.0;
    const double x = matrix[0] * std::cos(h) + matrix[1] * std::sin(h);
    const double y = matrix[4] * std::cos(h) + matrix[5] * std::sin(h);
    return static_cast<float>(std::atan2(y, x) * 1800.0 / kPi);
}

void LevelMap::LocalToWorld(const float local[3], float out[3]) {
    // The origin as reference gives a world matrix with its absolute translation. A reference left
    // from an earlier call would shift the result.
    static constexpr double kWorld[3] = {0, 0, 0};
    const V3DLEVELINST* placement = PlaceLevel(levelObject, kWorld);
    if (!placement) {
        std::memcpy(out, local, 3 * sizeof(float));
        return;
    }
    const float* m = placement->world.m;
    for (int r = 0; r < 3; ++r)
        out[r] = static_cast<float>(double(m[4 * r]) * local[0] + double(m[4 * r + 1]) * local[1] +
                                    double(m[4 * r + 2]) * local[2] + double(m[4 * r + 3]));
}

void LevelMap::GetMapOffset(const double point[3], float* u, float* v) {
    *u = *v = 0;
    // The point only decides whether an offset is given; u and v are measured from localPosition
    // in the current region. With a largest x of 1000, a local x of 360 and a span of 6400, u is
    // 0.1.
    if (!currentRegion || !levelObject || !V3D_FindInteriorAt(point, levelObject->scene))
        return;
    float su, sv;
    ImageSpan(*currentRegion, scale, &su, &sv);
    if (su <= 0 || sv <= 0)
        return;
    double b[6];
    currentRegion->GetBounds(b);
    *u = static_cast<float>((b[3] - localPosition[0]) / su);
    *v = static_cast<float>((localPosition[1] - b[1]) / sv);
}

void LevelMap::ToLocal(const double position[3], float out[3]) {
    // UpdateMatrix writes nothing without a placement, so m would be read uninitialised if this
    // case were not handled first.
    if (!levelObject || !levelObject->placement) {
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<float>(position[i]);
        return;
    }
    // A local matrix keeps the followed position's shared one intact.
    float m[16];
    UpdateMatrix(position, m);
    out[0] = m[3];
    out[1] = m[7];
    out[2] = m[11];
}

bool LevelMap::GetImageRect(const LevelMapRegion& region, double out[4]) const {
    float su, sv;
    ImageSpan(region, scale, &su, &sv);
    // Without boxes the bounds are the extremes of double and would give a meaningless rectangle.
    if (su <= 0 || sv <= 0 || region.boxes.empty())
        return false;
    double b[6];
    region.GetBounds(b);
    // The image's first texel lies at the region's largest x and smallest y (as the radar view reads it).
    out[0] = b[3] - su;
    out[1] = b[1];
    out[2] = b[3];
    out[3] = b[1] + sv;
    return true;
}

bool LevelMap::GetPlanView(const LevelMapGroup* group, int32_t zoom, const double* centre, LevelPlanView* out) {
    double middle[3], radius;
    if (!group)
        return false;
    GetGroupCentre(group->name, middle, &radius);
    // Catches the -1 of a group with nothing to measure as well as a zero extent, which would
    // later be divided by.
    if (radius <= 0)
        return false;
    // The radius is half the diagonal, so at zoom 1 the square takes in all the group's boxes.
    // Zooms below 1 count as 1; a radius of 500 at zoom 4 shows 125 units each way.
    out->half = radius / double(zoom < 1 ? 1 : zoom);
    out->centre[0] = middle[0];
    out->centre[1] = middle[1];
    if (centre) {
        float local[3];
        ToLocal(centre, local);
        out->centre[0] = local[0];
        out->centre[1] = local[1];
    }
    return true;
}

void LevelMap::DrawPlan(const LevelMapGroup* group, const LevelPlanView& view, float left, float top, float size,
                        uint8_t alpha) const {
    if (!group || view.half <= 0 || size <= 0)
        return;
    // Pixels per level unit: a 400 pixel square with half 100 gives 2.
    const double s = size / 2 / view.half;
    const float cx = left + size / 2, cy = top + size / 2;
    for (const LevelMapRegion* region : group->members) {
        double r[4];
        if (!region || !region->texture || !GetImageRect(*region, r))
            continue;
        // Texel (0, 0) at the largest x and smallest y: u runs against x, v with y (up on screen).
        V3D_DrawTexturedQuadF(region->texture, float(cx + (r[0] - view.centre[0]) * s),
                              float(cy - (r[3] - view.centre[1]) * s), float(cx + (r[2] - view.centre[0]) * s),
                              float(cy - (r[1] - view.centre[1]) * s), 1, 1, 0, 0, 0, 255, 255, 255, alpha);
    }
}

bool LevelMap::ToPlan(const LevelPlanView& view, const double position[3], float left, float top, float size,
                      float* x, float* y) {
    if (view.half <= 0 || size <= 0)
        return false;
    float local[3];
    ToLocal(position, local);
    // Offsets as fractions of the half extent, so the edges are -1 and 1 and still count as
    // inside. With left and top 0 and size 400, fractions (0.5, 0.5) land at (300, 100), since y
    // is flipped. x and y stay unwritten on false.
    const double fx = (local[0] - view.centre[0]) / view.half, fy = (local[1] - view.centre[1]) / view.half;
    if (std::fabs(fx) > 1 || std::fabs(fy) > 1)
        return false;
    *x = float(left + size / 2 + fx * size / 2);
    *y = float(top + size / 2 - fy * size / 2);
    return true;
}

void LevelMap::FindBox(const LevelMapBox* box, int* regionIndex, int* boxIndex) const {
    *regionIndex = *boxIndex = -1;
    // Boxes are matched by address, not by value: a copy is not found, and a pointer taken before
    // the vector reallocated no longer matches.
    for (size_t r = 0; r < regions.size(); ++r) {
        const std::vector<LevelMapBox>& boxes = regions[r]->boxes;
        for (size_t b = 0; b < boxes.size(); ++b) {
            if (&boxes[b] == box) {
                *regionIndex = static_cast<int>(r);
                *boxIndex = static_cast<int>(b);
                return;
            }
        }
    }
}

// ---- The radar view -----------------------------------------------------------------------------------------------

void LevelMap::DrawDisc(const LevelMapRegion* region, float centreX, float centreY, float depth, float radius,
                        float rotation, float discScale, const float local[2], uint8_t alpha) const {
    const uint32_t addressing = V3D_GetTextureAddressing();
    const int filter = V3D_GetTextureFilter(0), mipFilter = V3D_GetMipFilter(0);
    V3D_SetTextureAddressing(addressing | kDiscAddressing);
    V3D_SetTextureFilter(0, 0);
    V3D_SetMipFilter(0, 0);
    V3D_ApplyTextureFilter(0);
    // The disc is drawn whatever depth is already in the buffer; the previous comparison is kept
    // for the end.
    const uint32_t depthCompare = V3D_SetRenderState(kStateDepthCompare, kCompareAlways);

    const float a = static_cast<float>(rotation * kPi / 1800.0);
    const float cosA = std::cos(a), sinA = std::sin(a);
    V3DTEXTURE* texture = nullptr;
    uint32_t colour = 0x000000;
    float su = 1, sv = 1, uc = 0, vc = 0;
    if (region) {
        texture = region->texture;
        colour = 0xFFFFFF;
        ImageSpan(*region, scale, &su, &sv);
        double b[6];
        region->GetBounds(b);
        // An image without texels spans nothing: the whole disc shows its first texel.
        if (su <= 0 || sv <= 0)
            su = sv = 1;
        // The texture coordinates of the local position, which become the disc's centre.
        uc = static_cast<float>((b[3] - local[0]) / su);
        vc = static_cast<float>((local[1] - b[1]) / sv);
    }
    // The region's white leaves the image its own colours and the 0 gives black; alpha fills the
    // top byte, so 128 over white is 0x80FFFFFF.
    colour |= uint32_t(alpha) << 24;
    // When no vertices are handed out the drawing is skipped, but the states below are still put
    // back.
    if (V3DTLVERTEX* v = V3D_AllocPolygon(kDiscVertices, texture)) {
        v[0] = V3DTLVERTEX{centreX, centreY, depth, 1, colour, 0xFF000000u, uc, vc};
        float t = 0;
        for (int k = 0; k < 20; ++k) {
            const float sinT = std::sin(t), cosT = std::cos(t);
            // The rim starts at the top and runs to the left, where u grows because it runs
            // against x. The offset is rotated in map units and only then divided by the spans, so
            // an image that is not square is not skewed.
            const float A = discScale * sinT, B = discScale * cosT;
            v[1 + k] = V3DTLVERTEX{
                centreX - radius * sinT,         centreY - radius * cosT,        depth, 1, colour, 0xFF000000u,
                (cosA * A - sinA * B) / su + uc, (sinA * A + cosA * B) / sv + vc};
            // A twentieth of a full turn, 2 * pi / 20.
            t += 0.3141592741f;
        }
        // Copying the first rim point closes the fan exactly, where a computed one could miss it
        // by the rounding gathered in t.
        v[21] = v[1];
        // Drawn now, while the disc's states hold; the batch would otherwise go out under the restored ones.
        V3D_FlushBatch();
    }

    V3D_SetRenderState(kStateDepthCompare, depthCompare);
    V3D_SetTextureFilter(0, filter);
    V3D_SetMipFilter(0, mipFilter);
    V3D_ApplyTextureFilter(0);
    // Works on the current addressing instead of writing back the saved one, which is how bit 0
    // stays set.
    V3D_SetTextureAddressing(V3D_GetTextureAddressing() & ~kDiscAddressingCleared);
    // The blend states are set to fixed values, not to saved ones: later drawing finds source
    // alpha blending on.
    V3D_SetRenderState(kStateAlphaBlend, 1);
    V3D_SetRenderState(kStateSourceBlend, kBlendSourceAlpha);
    V3D_SetRenderState(kStateDestBlend, kBlendInverseSourceAlpha);
}
