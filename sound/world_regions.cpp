// World sound regions: "sounds\worldsounds.dat", outdoor polygons and interior boxes, the point test, bleed weights,
// the current region and interior, and the region editing calls.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/file_layer.h"
#include "core/log.h"
#include "core/quadtree.h"
#include "math/v3d_rotation.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_tool_link.h"
#include "sound/theme_player.h"
#include "sound/world_sounds_local.h"

namespace world_sounds {

// The one state shared by the region and emitter code, built on first use.
State& S() {
    static State state;
    return state;
}

// Made when first needed and again after ResetWorldSounds; callers must allow for null if the
// creation fails.
V3DQUADTREE* RegionTree() {
    if (!S().regionTree)
        S().regionTree = V3D_QuadTreeCreate();
    return S().regionTree;
}

V3DQUADTREE* EmitterTree() {
    if (!S().emitterTree) {
        S().emitterTree = V3D_QuadTreeCreate();
        // The global copy has to follow the state's pointer; ResetWorldSounds clears both.
        SoundEmitterTree = S().emitterTree;
    }
    return S().emitterTree;
}

// Returns the entry that stands for the interior as a whole. It also carries the interior's
// object, which PlaceEmitter needs for the placement.
SoundRegion* WholeInteriorRegion(int32_t interiorId) {
    for (SoundRegion* r : S().interiorRegions)
        if (r->interiorId == interiorId && (r->flags & kRegionWholeInterior))
            return r;
    return nullptr;
}

// Applies the 3 x 3 part of a matrix stored in rows of four and ignores the fourth column, so it
// turns but does not shift. The arrays in and out must differ, since out[0] is written before the
// later rows read in[0].
void Rotate(const V3DMATRIX& m, const double* in, double* out) {
    for (int r = 0; r < 3; ++r)
        out[r] = double(m.m[r * 4]) * in[0] + double(m.m[r * 4 + 1]) * in[1] + double(m.m[r * 4 + 2]) * in[2];
}

namespace {

constexpr int kMaxPoints = 4096;  // more corners than any region needs: the file is damaged
// 16 MiB, tested after each chunk is appended in LoadWorldSounds.
constexpr size_t kMaxFileBytes = 16u << 20;
// The line buffer has one byte more for the terminator.
constexpr size_t kMaxLine = 255;

// The bounds are inclusive. With axes 2 the height is ignored, as for outdoor regions; interior
// boxes use 3.
bool InBox(const double* box, const double* p, int axes) {
    for (int i = 0; i < axes; ++i)
        if (p[i] < box[i] || p[i] > box[3 + i])
            return false;
    return true;
}

// The crossing rule: an edge counts when y lies strictly between its ends' y and x is left of it at y.
bool InsidePolygon(const SoundRegion* r, double x, double y) {
    bool inside = false;
    const float* p = r->points.data();
    for (int i = 0; i < r->pointCount; ++i) {
        // The last edge needs no wrap-around because SetPolygon repeats the first corner at the
        // end of the list.
        const double x0 = p[i * 2], y0 = p[i * 2 + 1], x1 = p[i * 2 + 2], y1 = p[i * 2 + 3];
        // In the square (0,0) (10,0) (10,10) (0,10), the point (3, 5) lies left of the edge at x =
        // 10 and right of the one at x = 0. That is one toggle, so it is inside. Level edges never
        // pass this test, which also keeps the division below from having a zero divisor.
        if ((y0 < y && y < y1) || (y1 < y && y < y0)) {
            const double xe = x0 + (y - y0) * (x1 - x0) / (y1 - y0);
            if (x < xe)
                inside = !inside;
        }
    }
    return inside;
}

SoundProgram* Theme(const char* name) {
    // "_null_" is how the data file writes "no theme", since a %s field cannot be empty. An empty
    // or null name means the same to callers in code.
    if (!name || !name[0] || std::strcmp(name, "_null_") == 0)
        return nullptr;
    return SoundMgr::FindSoundDef(name);
}

void SetThemes(SoundRegion* r, const char* musicName, const char* ambienceName, float crossfade) {
    r->music = Theme(musicName);
    r->ambience = Theme(ambienceName);
    // The crossfade is kept at 0.1 or more, whatever the file or the caller gives.
    r->crossfade = crossfade < 0.1f ? 0.1f : crossfade;
}

// Keeps the squares beside the distances; both must change together, so the band should be set
// only through here.
void SetBand(SoundRegion* r, float nearDist, float farDist, int32_t row) {
    r->nearDist = nearDist;
    r->nearSq = nearDist * nearDist;
    r->farDist = farDist;
    r->farSq = farDist * farDist;
    r->parameterRow = row;
}

// Grows the inner box by the bleed on all sides. A bleed below 0.1 means none and is marked by an
// outer box 1 smaller on each side: inner 0..10 gives outer 1..9. Bleed() then returns -1 and
// InteriorWeight sees the narrower box. The inner box must be set first.
void SetOuter(SoundRegion* r, float bleed) {
    const double grow = bleed < 0.1f ? -1.0 : double(bleed);
    for (int i = 0; i < 3; ++i) {
        r->outer[i] = r->inner[i] - grow;
        r->outer[3 + i] = r->inner[3 + i] + grow;
    }
}

// The polygon from pointCount (x, y) pairs: closed by repeating the first, its box and, with normals, its outward
// edge normals (oriented by the signed area, so a reflex corner anywhere does not turn them inwards).
void SetPolygon(SoundRegion* r, int pointCount, const double* points, bool normals) {
    r->pointCount = pointCount;
    // One extra pair for the closing corner; the edge loops read corner i + 1 without wrapping.
    r->points.assign(size_t(pointCount + 1) * 2, 0.0f);
    for (int i = 0; i < pointCount; ++i) {
        r->points[size_t(i) * 2] = float(points[i * 2]);
        r->points[size_t(i) * 2 + 1] = float(points[i * 2 + 1]);
    }
    r->points[size_t(pointCount) * 2] = r->points[0];
    r->points[size_t(pointCount) * 2 + 1] = r->points[1];
    double minX = r->points[0], minY = r->points[1], maxX = minX, maxY = minY;
    double area = 0;
    for (int i = 0; i < pointCount; ++i) {
        const double x0 = r->points[size_t(i) * 2], y0 = r->points[size_t(i) * 2 + 1];
        const double x1 = r->points[size_t(i) * 2 + 2], y1 = r->points[size_t(i) * 2 + 3];
        minX = std::min(minX, x0), maxX = std::max(maxX, x0), minY = std::min(minY, y0), maxY = std::max(maxY, y0);
        // Sums twice the signed area, which is positive for counterclockwise corners.
        area += x0 * y1 - x1 * y0;
    }
    // The height limits are placeholders, because outdoor tests compare only x and y. They do
    // reach the theme area through PublishThemeArea.
    r->inner[0] = minX, r->inner[1] = minY, r->inner[2] = -100.0;
    r->inner[3] = maxX, r->inner[4] = maxY, r->inner[5] = 100.0;
    if (!normals)
        return;
    r->normals.assign(size_t(pointCount) * 2, 0.0f);
    // For a counterclockwise polygon (dy, -dx) points outwards: the bottom edge from (0, 0) to
    // (10, 0) gives (0, -1). Clockwise corners give a negative area and flip the sign.
    const double sign = area < 0 ? -1.0 : 1.0;
    for (int i = 0; i < pointCount; ++i) {
        const double dx = double(r->points[size_t(i) * 2 + 2]) - r->points[size_t(i) * 2];
        const double dy = double(r->points[size_t(i) * 2 + 3]) - r->points[size_t(i) * 2 + 1];
        const double length = std::sqrt(dx * dx + dy * dy);
        if (length > 0) {  // a repeated corner gives a zero normal, which never faces the point
            r->normals[size_t(i) * 2] = float(sign * dy / length);
            r->normals[size_t(i) * 2 + 1] = float(sign * -dx / length);
        }
    }
}

// A region with bleed is filed under its outer box, so a point query also returns it when the
// listener is only in its bleed zone. The inner and outer boxes must be up to date before this.
void TreeRect(SoundRegion* r, float bleed) {
    const double* box = bleed > 0 ? r->outer : r->inner;
    r->treeMin[0] = float(box[0]), r->treeMin[1] = float(box[1]);
    r->treeMax[0] = float(box[3]), r->treeMax[1] = float(box[4]);
}

// Strict on all four sides: boxes that share an edge do not enclose each other.
bool Encloses(const double* outer, const float* min, const float* max) {
    return outer[0] < min[0] && outer[1] < min[1] && outer[3] > max[0] && outer[4] > max[1];
}

// A region nested in another marks the enclosing one, so that the search for the current region does not stop there.
void MarkNestedRegion(SoundRegion* added) {
    for (SoundRegion* other : S().outdoorRegions) {
        if (other == added)
            continue;
        // Boxes are compared, not the polygons themselves. Marking a region without need only
        // makes the listener search go on longer.
        if (Encloses(added->inner, other->treeMin, other->treeMax)) {
            added->flags |= kRegionContainsOther;
            return;
        }
        const float min[2] = {float(added->inner[0]), float(added->inner[1])};
        const float max[2] = {float(added->inner[3]), float(added->inner[4])};
        if (!(other->flags & kRegionWholeInterior) && Encloses(other->inner, min, max))
            other->flags |= kRegionContainsOther;
    }
}

// Recovers the bleed from the boxes, since the region does not store it. The result is negative
// when SetOuter was given none.
float Bleed(const SoundRegion* r) {
    return float(r->outer[3] - r->inner[3]);
}

// Weight of an interior box for a point in the interior's frame: 1 inside the inner box, falling
// to 0 at the outer one. False means the point is not in the zone or the region has no bleed.
bool InteriorWeight(const SoundRegion* r, const double* p, float* weight) {
    if (r->flags & kRegionWholeInterior)
        return false;
    if (r->outer[3] - r->outer[0] < r->inner[3] - r->inner[0] || !InBox(r->outer, p, 3))
        return false;
    double w = 1.0;
    for (int i = 0; i < 3; ++i) {
        double share = 1.0;
        if (p[i] < r->inner[i])
            share = (p[i] - r->outer[i]) / (r->inner[i] - r->outer[i]);
        else if (p[i] > r->inner[3 + i])
            share = (r->outer[3 + i] - p[i]) / (r->outer[3 + i] - r->inner[3 + i]);
        // The axis farthest into the bleed zone decides, so a corner is no louder than either of
        // its sides.
        w = std::min(w, share);
    }
    *weight = float(w);
    return true;
}

bool OutdoorWeight(const SoundRegion* r, const double* p, float* weight) {
    const double bleed = Bleed(r);
    if (bleed <= 0 || (r->flags & kRegionWholeInterior) || !InBox(r->outer, p, 2))
        return false;
    // A point inside the polygon keeps distance 0 and so gets the full weight 1.
    double d = 0;
    if (!InsidePolygon(r, p[0], p[1]) || !InBox(r->inner, p, 2)) {
        bool found = false;
        d = 0;
        for (int i = 0; i < r->pointCount; ++i) {
            const double x0 = r->points[size_t(i) * 2], y0 = r->points[size_t(i) * 2 + 1];
            const double x1 = r->points[size_t(i) * 2 + 2], y1 = r->points[size_t(i) * 2 + 3];
            // Distance of the point from the edge's line along the outward normal. Only edges with
            // a positive value face the point, and the rest are passed over.
            const double s = r->normals[size_t(i) * 2] * (p[0] - x0) + r->normals[size_t(i) * 2 + 1] * (p[1] - y0);
            if (!(s > 0))
                continue;
            // By Pythagoras the two comparisons hold only when the foot of the perpendicular lies
            // between the edge's ends. For the edge (0,0)-(10,0) and the point (4,-3), s is 3, and
            // 109 exceeds both 25 and 45, so the distance is 3.
            const double edgeSq = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
            const double startSq = (p[0] - x0) * (p[0] - x0) + (p[1] - y0) * (p[1] - y0);
            const double endSq = (p[0] - x1) * (p[0] - x1) + (p[1] - y1) * (p[1] - y1);
            const double e = edgeSq + s * s > startSq && edgeSq + s * s > endSq ? s : std::sqrt(startSq);
            d = found ? std::min(d, e) : e;
            found = true;
        }
        if (!found)
            return false;
    }
    // Beyond the bleed distance (a corner of the outer box) the point is not in the bleed zone.
    if (d > bleed)
        return false;
    *weight = float((bleed - d) / bleed);
    return true;
}

// Both theme players follow a region (null: silence after the crossfade): the music keeps its theme with flag 0x01,
// the ambience with 0x02; a whole-interior region's themes persist.
void SetPlayerThemes(const SoundRegion* r, float crossfade, int musicChanged, int ambienceChanged) {
    const int whole = r && (r->flags & kRegionWholeInterior) ? 1 : 0;
    SoundMgr::SoundLoopOps::SetTheme(SoundMgr::MusicLoop(), r ? r->music : nullptr, crossfade, whole,
                                     r && (r->flags & kRegionMusicFlag) ? 1 : 0, musicChanged);
    SoundMgr::SoundLoopOps::SetTheme(SoundMgr::AmbienceLoop(), r ? r->ambience : nullptr, crossfade, whole,
                                     r && (r->flags & kRegionAmbienceFlag) ? 1 : 0, ambienceChanged);
}

// The current region as the theme sounds' placement sees it: its inner box, near and far, and the interior's frame.
void PublishThemeArea() {
    const State& s = S();
    const SoundRegion* r = s.current;
    if (!r) {
        SoundMgr::SetThemeArea(nullptr);
        return;
    }
    // Zeroed first; outdoors the rotation and offset stay zero and inInterior is 0.
    SoundThemeArea a{};
    for (int k = 0; k < 3; ++k) {
        a.innerMin[k] = float(r->inner[k]);
        a.innerMax[k] = float(r->inner[3 + k]);
    }
    a.nearDistance = r->nearDist;
    a.farDistance = r->farDist;
    a.wholeInterior = (r->flags & kRegionWholeInterior) ? 1 : 0;
    a.inInterior = s.interior ? 1 : 0;
    if (s.interior)
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col)
                a.rotation[row * 3 + col] = s.localToWorld.m[row * 4 + col];
            a.offset[row] = float(s.interiorPosition[row]);
        }
    SoundMgr::SetThemeArea(&a);
}

// Leaves the current region for none and tells the theme area, the tool, the parameter ramps and
// both players. The crossfade comes by value, so a caller may pass the one of the region being
// dropped.
void DropCurrentRegion(float crossfade) {
    S().current = nullptr;
    PublishThemeArea();
    SoundMgr::ToolSendRegion();
    SoundMgr::ToolSendParameterRow();
    Sound_ReleaseRamps(Sound_GetParameterSetOwner());
    SetPlayerThemes(nullptr, crossfade, 1, 1);
}

// The neighbouring regions whose bleed zone holds the listener (other than the current one) offered to both players.
void UpdateThemeBleed(const double* local, const double* world) {
    struct Offers {
        std::vector<SoundThemeBleedOffer> list;
        const double* point;
        void Offer(SoundRegion* r) {
            float weight = 0;
            // The current region is left out because its themes are already the ones the players
            // follow.
            if (r != S().current && SoundMgr::GetRegionWeight(r, point, &weight))
                list.push_back({r->music, r->ambience, weight});
        }
    };
    static Offers offers;  // kept between moves: no allocation once it has grown
    offers.list.clear();
    State& s = S();
    if (s.interior) {
        // Interior boxes are stored in the interior's frame and outdoor polygons in world
        // coordinates, so each kind gets the matching point.
        offers.point = local;
        for (SoundRegion* r : s.interiorRegions)
            if (r->interiorId == s.interiorId)
                offers.Offer(r);
    } else {
        offers.point = world;
        SoundMgr::ForEachOutdoorRegionAt(
            world[0], world[1],
            [](SoundRegion* r, void* user) {
                static_cast<Offers*>(user)->Offer(r);
                return false;
            },
            &offers);
    }
    SoundMgr::UpdateBleed(offers.list.data(), int(offers.list.size()));
}

// Deletes a region and clears the pointers to it from the state and the emitters. An emitter that
// loses its region may then play anywhere in its interior, as Eligible reads null. The caller must
// take the region out of its list.
void FreeRegion(SoundRegion* r) {
    if (S().current == r) {
        S().current = nullptr;
        PublishThemeArea();
    }
    for (SoundEmitter* e : S().emitters)
        if (e->region == r)
            e->region = nullptr;
    delete r;
}

// Finds the region that holds the listener, switches to it if it is a different one, then
// refreshes the bleed offers. The offers are refreshed even when the region stays, because their
// weights change with each step.
void OnListenerMoved(const double* world) {
    State& s = S();
    double local[3];
    SoundMgr::ToInteriorFrame(world, local);
    SoundRegion* current = s.current;
    // The search is skipped only for a plain region that still holds the listener. A whole
    // interior or a region marked as containing another may have a smaller one inside it that
    // should win.
    const bool keep = current && !(current->flags & (kRegionWholeInterior | kRegionContainsOther)) &&
                      InsideRegion(current, local, world);
    if (!keep) {
        SoundRegion* candidate = nullptr;
        if (s.interior) {
            for (SoundRegion* r : s.interiorRegions) {
                if (r->interiorId != s.interiorId)
                    continue;
                // The whole interior is only the fallback: it is taken while nothing else is
                // found, and a box replaces it. Of several boxes that hold the listener, the last
                // one added wins.
                if (r->flags & kRegionWholeInterior) {
                    if (!candidate)
                        candidate = r;
                } else if (InBox(r->inner, local, 3)) {
                    candidate = r;
                }
            }
        } else {
            struct Walk {
                const double* point;
                SoundRegion* found;
            } walk{world, nullptr};
            SoundMgr::ForEachOutdoorRegionAt(
                world[0], world[1],
                [](SoundRegion* r, void* user) {
                    auto* w = static_cast<Walk*>(user);
                    if (!InsideRegion(r, w->point, w->point))
                        return false;
                    w->found = r;
                    // True stops the walk. A marked region is remembered but the walk goes on, so
                    // a nested region found later replaces it; an unmarked one ends the search at
                    // once.
                    return !(r->flags & (kRegionWholeInterior | kRegionContainsOther));
                },
                &walk);
            candidate = walk.found;
        }
        if (candidate != current)
            SoundMgr::SwitchRegion(candidate, candidate ? candidate->crossfade : current->crossfade);
    }
    UpdateThemeBleed(local, world);
}

}  // namespace

// Interior regions are tested with the local point and outdoor ones with the world point. A whole
// interior holds any point. For polygons the cheap box test comes before the edge count.
bool InsideRegion(const SoundRegion* r, const double* local, const double* world) {
    if (!r)
        return false;
    if (r->interiorId != 0)
        return (r->flags & kRegionWholeInterior) || InBox(r->inner, local, 3);
    return r->pointCount >= 3 && InBox(r->inner, world, 2) && InsidePolygon(r, world[0], world[1]);
}

// Finds the region an emitter is tied to. Whole-interior regions are passed over: null already
// lets an interior emitter play throughout its interior.
SoundRegion* FindEmitterRegion(int32_t interiorId, const float* local, const float* world) {
    if (interiorId != 0) {
        const double p[3] = {local[0], local[1], local[2]};
        for (SoundRegion* r : S().interiorRegions)
            if (r->interiorId == interiorId && !(r->flags & kRegionWholeInterior) && InBox(r->inner, p, 3))
                return r;
        return nullptr;
    }
    struct Find {
        double point[3];
        SoundRegion* found;
    } find{{world[0], world[1], world[2]}, nullptr};
    SoundMgr::ForEachOutdoorRegionAt(
        world[0], world[1],
        [](SoundRegion* r, void* user) {
            auto* f = static_cast<Find*>(user);
            if ((r->flags & kRegionWholeInterior) || !InsideRegion(r, f->point, f->point))
                return false;
            f->found = r;
            return true;
        },
        &find);
    return find.found;
}

void OnListenerMovedEntry(const double* world) {
    OnListenerMoved(world);
}

}  // namespace world_sounds

namespace SoundMgr {

using namespace world_sounds;

void SetWorldObjects(const SoundWorldObjects* objects) {
    // Only the pointer is stored, so the table has to live as long as the world sounds use it.
    S().objects = objects;
}

void ResetWorldSounds() {
    State& s = S();
    // The emitters go first, while the emitter tree still exists, because FreeEmitter takes each
    // one out of it.
    FreeEmitters(0, true);
    for (SoundRegion* r : s.interiorRegions)
        delete r;
    for (SoundRegion* r : s.outdoorRegions)
        delete r;
    s.interiorRegions.clear();
    s.outdoorRegions.clear();
    if (s.regionTree)
        V3D_QuadTreeDestroy(s.regionTree);
    if (s.emitterTree)
        V3D_QuadTreeDestroy(s.emitterTree);
    if (SoundEmitterTree == s.emitterTree)
        SoundEmitterTree = nullptr;
    s.regionTree = s.emitterTree = nullptr;
    s.current = nullptr;
    s.interior = nullptr;
    s.interiorId = 0;
    // With the current region already null, this clears the theme area too.
    PublishThemeArea();
}

// Takes the ambience name before the music name, as AddBoxRegion does, while AddInteriorRegion has
// them the other way round. Both are plain strings, so the compiler does not notice a swap. Null
// comes back for fewer than 3 corners, too many corners or a failed insertion.
SoundRegion* AddPolygonRegion(const char* ambienceName, const char* musicName, float crossfade, int pointCount,
                              const double* points, float nearDist, float farDist, float bleed, int32_t flags,
                              int32_t parameterRow) {
    if (pointCount < 3 || pointCount > kMaxPoints || !points || !RegionTree())
        return nullptr;
    auto* r = new (std::nothrow) SoundRegion{};
    if (!r)
        return nullptr;
    SetThemes(r, musicName, ambienceName, crossfade);
    SetBand(r, nearDist, farDist, parameterRow);
    // Only these three flags are accepted from outside; the mark for containing another region is
    // worked out by MarkNestedRegion.
    r->flags = flags & (kRegionMusicFlag | kRegionAmbienceFlag | kRegionWholeInterior);
    // The order matters: SetPolygon makes the inner box, SetOuter grows it, and TreeRect picks one
    // of the two for the tree.
    SetPolygon(r, pointCount, points, true);
    SetOuter(r, bleed);
    TreeRect(r, bleed);
    if (!V3D_QuadTreeInsert(S().regionTree, r->treeMin, r->treeMax, r)) {
        delete r;
        return nullptr;
    }
    r->inTree = true;
    if (!(r->flags & kRegionWholeInterior))
        MarkNestedRegion(r);
    S().outdoorRegions.push_back(r);
    return r;
}

// Adds the entry for an interior as a whole, without a box or a band. Its interiorObject stays
// null until OnInteriorReady supplies it, and until then SetInterior does not switch to it.
SoundRegion* AddInteriorRegion(int32_t interiorId, const char* musicName, const char* ambienceName, float crossfade,
                               int32_t parameterRow) {
    auto* r = new (std::nothrow) SoundRegion{};
    if (!r)
        return nullptr;
    r->interiorId = interiorId;
    SetThemes(r, musicName, ambienceName, crossfade);
    SetBand(r, 0, 0, parameterRow);
    r->flags = kRegionWholeInterior;
    S().interiorRegions.push_back(r);
    return r;
}

SoundRegion* AddBoxRegion(const char* ambienceName, const char* musicName, int32_t interiorId, float crossfade,
                          const double* minCorner, const double* maxCorner, float nearDist, float farDist,
                          int32_t flags, float bleed, int32_t parameterRow) {
    if (!minCorner || !maxCorner)
        return nullptr;
    auto* r = new (std::nothrow) SoundRegion{};
    if (!r)
        return nullptr;
    r->interiorId = interiorId;
    SetThemes(r, musicName, ambienceName, crossfade);
    SetBand(r, nearDist, farDist, parameterRow);
    r->flags = flags & (kRegionMusicFlag | kRegionAmbienceFlag);
    for (int i = 0; i < 3; ++i) {
        // The two corners may come in any order; each axis is sorted here.
        r->inner[i] = std::min(minCorner[i], maxCorner[i]);
        r->inner[3 + i] = std::max(minCorner[i], maxCorner[i]);
    }
    SetOuter(r, bleed);
    // Interior regions are not put in the tree; they are found by walking this list and comparing
    // interior ids.
    S().interiorRegions.push_back(r);
    return r;
}

void OnInteriorReady(int32_t interiorId, void* interiorObject) {
    State& s = S();
    SoundRegion* whole = WholeInteriorRegion(interiorId);
    // The first object given for the interior is kept. It has to be set before the loop below, as
    // PlaceEmitter reads it.
    if (whole && !whole->interiorObject)
        whole->interiorObject = interiorObject;
    // Emitters of other interiors, or ones that still cannot be placed, stay pending. The index
    // advances only for those, because erasing moves the next one into the slot.
    for (size_t i = 0; i < s.pending.size();) {
        SoundEmitter* e = s.pending[i];
        if (e->interiorId != interiorId || !PlaceEmitter(e)) {
            ++i;
            continue;
        }
        s.pending.erase(s.pending.begin() + long(i));
        e->pending = false;
        e->inTree = EmitterTree() && V3D_QuadTreeInsert(s.emitterTree, e->treeMin, e->treeMax, e);
    }
}

// Records the interior the listener is in, or null for outdoors, then moves to that interior's
// whole region. If there is none ready, the current region is dropped and the next listener move
// looks for another.
void SetInterior(void* interiorObject) {
    State& s = S();
    const SoundWorldObjects* o = s.objects;
    const int32_t id = interiorObject && o && o->interiorId ? o->interiorId(interiorObject) : 0;
    s.interior = interiorObject;
    s.interiorId = id;
    ToolSendInterior();
    // No change of region is due when the listener stays outdoors without one, or when the current
    // region already belongs to this interior.
    if ((!s.current && !interiorObject) || (s.current && interiorObject && s.current->interiorId == id))
        return;
    if (interiorObject) {
        double position[3] = {};
        float angles[3] = {};
        if (o && o->placement)
            o->placement(interiorObject, position, angles);
        // Origin and matrices are stored before SwitchRegion, because it publishes the theme area
        // from them.
        std::memcpy(s.interiorPosition, position, sizeof position);
        std::memcpy(s.interiorAngles, angles, sizeof angles);
        V3D_MatFromEuler(&s.localToWorld, angles[0], angles[1], angles[2]);
        V3D_MatFromEuler(&s.worldToLocal, -angles[0], -angles[1], -angles[2]);
        // The inverse rotation is the transpose; the negated angles do not give it for a combined turn.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                s.worldToLocal.m[r * 4 + c] = s.localToWorld.m[c * 4 + r];
        SoundRegion* whole = WholeInteriorRegion(id);
        if (whole && whole->interiorObject) {
            SwitchRegion(whole, whole->crossfade);
            return;
        }
    }
    if (s.current)
        DropCurrentRegion(s.current->crossfade);
}

void UnloadInterior(int32_t interiorId) {
    State& s = S();
    // Done before the regions are deleted. FreeRegion would only clear the pointer, while the
    // switch also updates the players, the tool and the parameter ramps, here with a crossfade of
    // 0.
    if (s.current && s.current->interiorId == interiorId)
        SwitchRegion(nullptr, 0.0f);
    FreeEmitters(interiorId, false);
    for (size_t i = 0; i < s.interiorRegions.size();) {
        if (s.interiorRegions[i]->interiorId == interiorId) {
            FreeRegion(s.interiorRegions[i]);
            s.interiorRegions.erase(s.interiorRegions.begin() + long(i));
        } else {
            ++i;
        }
    }
}

bool IsInsideRegion(const SoundRegion* region, const double* point) {
    return InsideRegion(region, point, point);
}

// The point must be in the interior's frame for an interior region and in world coordinates for an
// outdoor one. The weight is written only when the result is true.
bool GetRegionWeight(const SoundRegion* region, const double* point, float* weight) {
    if (!region || !point || !weight)
        return false;
    return region->interiorId != 0 ? InteriorWeight(region, point, weight) : OutdoorWeight(region, point, weight);
}

void SwitchRegion(SoundRegion* region, float crossfade) {
    State& s = S();
    SoundRegion* old = s.current;
    if (region == old)
        return;
    // Entering from nowhere or leaving to nowhere counts as a change for both players. Between two
    // regions a player is told of a change only if its theme or its own flag differs.
    const bool either = !region || !old;
    const bool music = either || region->music != old->music || ((region->flags ^ old->flags) & kRegionMusicFlag);
    const bool ambience =
        either || region->ambience != old->ambience || ((region->flags ^ old->flags) & kRegionAmbienceFlag);
    // Set before the calls below, because ToolRegion, ToolParameterRow and PublishThemeArea read
    // the current region from the state.
    s.current = region;
    ToolSendRegion();
    ToolSendParameterRow();
    PublishThemeArea();
    if (region)
        Sound_ApplyParameterSet(region->parameterRow);
    else
        Sound_ReleaseRamps(Sound_GetParameterSetOwner());
    SetPlayerThemes(region, crossfade, music, ambience);
}

// Common to the three calls below. The shape comes from corners if given, else from a valid list
// of points, while a whole interior needs neither and keeps its box.
void ChangeRegion(SoundRegion* region, float crossfade, const char* musicName, const char* ambienceName,
                  const double* corners, int pointCount, const double* points, float nearDist, float farDist,
                  int32_t flags, float bleed, int32_t parameterRow) {
    if (!region)
        return;
    SetThemes(region, musicName, ambienceName, crossfade);
    // Only the music and ambience flags are replaced; the whole-interior and containing marks stay
    // as they were.
    region->flags = (region->flags & ~(kRegionMusicFlag | kRegionAmbienceFlag)) |
                    (flags & (kRegionMusicFlag | kRegionAmbienceFlag));
    if (corners) {
        for (int i = 0; i < 3; ++i) {
            region->inner[i] = std::min(corners[i], corners[3 + i]);
            region->inner[3 + i] = std::max(corners[i], corners[3 + i]);
        }
        SetOuter(region, bleed);
    } else if (points && pointCount > 2 && pointCount <= kMaxPoints) {
        // The normals stay those of the polygon as it was made, unless the corner count changed.
        const bool renormal = region->normals.size() != size_t(pointCount) * 2;
        SetPolygon(region, pointCount, points, renormal);
        SetOuter(region, bleed);
    } else if (!(region->flags & kRegionWholeInterior)) {
        // With no usable shape the box collapses to the origin.
        for (int i = 0; i < 3; ++i) {
            region->inner[i] = 0.0;
            region->inner[3 + i] = 0.0;
        }
        SetOuter(region, bleed);
    }
    if (region->inTree) {
        // Saved before TreeRect changes them, as the tree needs the old rectangle to find the
        // entry.
        const float oldMin[2] = {region->treeMin[0], region->treeMin[1]};
        const float oldMax[2] = {region->treeMax[0], region->treeMax[1]};
        TreeRect(region, bleed);
        region->inTree = V3D_QuadTreeMove(S().regionTree, oldMin, oldMax, region->treeMin, region->treeMax, region);
    }
    SetBand(region, nearDist, farDist, parameterRow);
    State& s = S();
    if (s.current == region) {
        double world[3], local[3];
        float unused[3], unusedUp[3], unusedForward[3], unusedRight[3];
        GetListener(world, unused, unusedForward, unusedUp, unusedRight);
        ToInteriorFrame(world, local);
        if (InsideRegion(region, local, world)) {
            // SwitchRegion returns at once for the region that is already current. Clearing it
            // first makes the new themes and parameter row take effect, with both players told of
            // a change.
            s.current = nullptr;
            SwitchRegion(region, region->crossfade);
        }
        // Covers the listener who is no longer inside: the region stays current until the next
        // move, but its new box has to be published.
        PublishThemeArea();
    }
}

void ChangeInteriorRegion(int32_t interiorId, float crossfade, const char* musicName, const char* ambienceName,
                          int32_t parameterRow) {
    // Does nothing when the interior has no whole region. Its own flags are passed back in, so
    // they do not change.
    if (SoundRegion* whole = WholeInteriorRegion(interiorId))
        ChangeRegion(whole, crossfade, musicName, ambienceName, nullptr, 0, nullptr, 0, 0, whole->flags, 0,
                     parameterRow);
}

void ChangeBoxRegion(SoundRegion* region, float crossfade, const char* musicName, const char* ambienceName,
                     const double* minCorner, const double* maxCorner, float nearDist, float farDist, int32_t flags,
                     float bleed, int32_t parameterRow) {
    if (!minCorner || !maxCorner)
        return;
    const double corners[6] = {minCorner[0], minCorner[1], minCorner[2], maxCorner[0], maxCorner[1], maxCorner[2]};
    ChangeRegion(region, crossfade, musicName, ambienceName, corners, 0, nullptr, nearDist, farDist, flags, bleed,
                 parameterRow);
}

void ChangePolygonRegion(SoundRegion* region, float crossfade, const char* musicName, const char* ambienceName,
                         int pointCount, const double* points, float nearDist, float farDist, int32_t flags,
                         float bleed, int32_t parameterRow) {
    ChangeRegion(region, crossfade, musicName, ambienceName, nullptr, pointCount, points, nearDist, farDist, flags,
                 bleed, parameterRow);
}

SoundRegion* GetCurrentRegion() {
    return S().current;
}

void* GetCurrentInterior() {
    return S().interior;
}

// Subtracts the interior's origin, then turns by the inverse rotation; outdoors the point is
// copied as it is. With the origin at (100, 0, 0) and no turn, (103, 0, 0) becomes (3, 0, 0).
void ToInteriorFrame(const double* world, double* local) {
    const State& s = S();
    if (!s.interior) {
        std::memcpy(local, world, 3 * sizeof(double));
        return;
    }
    const double d[3] = {world[0] - s.interiorPosition[0], world[1] - s.interiorPosition[1],
                         world[2] - s.interiorPosition[2]};
    Rotate(s.worldToLocal, d, local);
}

// Calls fn for each region whose tree rectangle holds the point, until fn returns true. The
// rectangle may be larger than the polygon, so fn has to make the exact test itself.
void ForEachOutdoorRegionAt(double x, double y, bool (*fn)(SoundRegion* region, void* user), void* user) {
    if (!S().regionTree || !fn)
        return;
    // Carries fn and user through the tree's single user pointer; it lives on the stack for the
    // length of the query.
    struct Visit {
        bool (*fn)(SoundRegion*, void*);
        void* user;
    } visit{fn, user};
    const float point[2] = {float(x), float(y)};
    V3D_QuadTreeQueryPoint(
        S().regionTree, point,
        [](void* data, V3DQUADITEM*, const float*, void* u) {
            auto* v = static_cast<Visit*>(u);
            return v->fn(static_cast<SoundRegion*>(data), v->user) ? int(V3D_QUADTREE_STOP) : 0;
        },
        &visit);
}

void ForEachInteriorRegion(bool (*fn)(SoundRegion* region, void* user), void* user) {
    if (!fn)
        return;
    // The size is read again on each pass, so fn may add regions during the walk.
    for (size_t i = 0; i < S().interiorRegions.size(); ++i)
        if (fn(S().interiorRegions[i], user))
            return;
}

int CountRegions() {
    return int(S().interiorRegions.size() + S().outdoorRegions.size());
}

// Reads the text line by line: a "version" line first, then "region" lines, each followed by its
// corners, and "emitter" lines. Returns 0 at the first malformed line; what was added before it
// stays.
int ReadWorldSounds(const char* text, size_t size) {
    int version = 0;
    int expected = 0, got = 0;
    std::vector<double> points;
    char ambience[64], music[64];
    float crossfade = 0, nearDist = 0, farDist = 0, bleed = 0;
    int flags = 0, row = -1;
    size_t at = 0;
    char line[kMaxLine + 1];
    while (at < size) {
        size_t n = 0;
        // A line longer than 255 characters is cut, and the rest is read as a line of its own.
        while (at < size && n < kMaxLine && text[at] != '\n')
            line[n++] = text[at++];
        if (at < size && text[at] == '\n')
            ++at;
        line[n] = 0;
        if (std::memchr(line, 0, n))  // an embedded NUL ends the line where the text ends
            n = std::strlen(line);
        // While corners are due, each line must be a pair of numbers; even a blank line ends the
        // reading here.
        if (got < expected) {
            double x, y;
            if (std::sscanf(line, "%lf %lf", &x, &y) != 2)
                return 0;
            // The file lists the corners from the last to the first.
            ++got;
            // With three corners the first pair read goes to index 2, the next to 1 and the last
            // to 0. The counter was raised just before, which keeps the index in range.
            points[size_t(expected - got) * 2] = x;
            points[size_t(expected - got) * 2 + 1] = y;
            if (got == expected) {
                AddPolygonRegion(ambience, music, crossfade, expected, points.data(), nearDist, farDist, bleed, flags,
                                 row);
                expected = got = 0;
            }
            continue;
        }
        if (std::strncmp(line, "region ", 7) == 0) {
            int count = 0, fields = 0;
            // Reset for each region, because versions 1 and 2 do not supply all of these and the
            // previous region's values would carry over.
            flags = 0;
            row = -1;
            if (version == 1)
                fields = std::sscanf(line, "region %63s %63s %f %f %f %f %d", music, ambience, &crossfade, &nearDist,
                                     &farDist, &bleed, &count) == 7;
            else if (version == 2)
                fields = std::sscanf(line, "region %63s %63s %f %f %f %f %d %d", music, ambience, &crossfade, &nearDist,
                                     &farDist, &bleed, &flags, &count) == 8;
            else if (version == 3)
                fields = std::sscanf(line, "region %63s %63s %f %f %f %f %d %d %d", music, ambience, &crossfade,
                                     &nearDist, &farDist, &bleed, &flags, &row, &count) == 9;
            // Fields stays 0 for an unknown version and for a region that comes before the version
            // line, so both end the reading.
            if (!fields || count < 0 || count > kMaxPoints)
                return 0;
            // A region with a count of 0 takes no corner lines and adds nothing. A count of 1 or 2
            // has its corners read, but AddPolygonRegion then refuses it.
            if (count > 0) {
                points.assign(size_t(count) * 2, 0.0);
                expected = count;
                got = 0;
            }
        } else if (std::strncmp(line, "emitter ", 8) == 0) {
            char name[64];
            double x, y, z;
            int emitterFlags;
            if (version < 1 || version > 3 ||
                std::sscanf(line, "emitter %63s %lf %lf %lf %d", name, &x, &y, &z, &emitterFlags) != 5)
                return 0;
            const float position[3] = {float(x), float(y), float(z)};
            // The result is not tested: an emitter whose program is unknown is left out and the
            // reading goes on.
            CreateEmitter(name, position, 0, emitterFlags);
        } else if (std::strncmp(line, "version ", 8) == 0) {
            if (std::sscanf(line, "version %d", &version) != 1)
                return 0;
        } else if (!(n == 0 || line[0] == ' ' || line[0] == '\r' || line[0] == '\n')) {
            return 0;
        }
    }
    // A text that ends in the middle of a region's corners is reported as incomplete.
    return expected == 0 ? 1 : 0;
}

// Returns 1 only when the whole text was read; a missing file gives 0 without a log line. World
// sounds already present are not cleared here.
int LoadWorldSounds(VFDIR* dir) {
    VFFILE* file = VF_Open(dir, "sounds\\worldsounds.dat", "rb");
    if (!file)
        return 0;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = VF_Read(chunk, 1, sizeof chunk, file)) > 0;) {
        text.append(chunk, n);
        if (text.size() > kMaxFileBytes) {
            LogPrintf(1, "Sound: sounds\\worldsounds.dat is too large\n");
            // The text read so far is still handed to ReadWorldSounds.
            break;
        }
    }
    VF_Close(file);
    const int complete = ReadWorldSounds(text.data(), text.size());
    if (!complete)
        LogPrintf(1, "Sound: sounds\\worldsounds.dat: reading ended at a malformed line\n");
    return complete;
}

}  // namespace SoundMgr
