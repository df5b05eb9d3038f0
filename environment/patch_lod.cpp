// Patch visibility and level of detail: the per-frame walks of the patch quadtree, the frustum test, light gathering
// and the neighbour search.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "core/spatial_hash.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_patch_lod.h"
#include "environment/v3d_patch_tessellation.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "render/v3d_camera.h"
#include "render/v3d_light.h"

namespace {

// Chooses the terrain patches to draw by walking a quadtree from coarse to fine.
// V3D_BeginPatchSelection must run first, as it sets the detail factor and empties the lists;
// V3D_CreatePatchFrameLists is needed only when rain and light lists are wanted. V3D_SelectPatches
// then splits close nodes and files the ones it keeps as near or far, and takes a subtree's
// entries back when its parent has to be drawn whole. The neighbour search relies on the drawn
// flags that the walk leaves behind. The results sit in this one shared selection, so a new one
// replaces the last.
V3DPATCHSELECTION g_selection = [] {
    V3DPATCHSELECTION s{};
    s.minStep = 16;
    return s;
}();

// Where each light-map addition went, in order, so that a collapse can take back what its subtree added.
struct LightAddition {
    V3DPATCHLIGHT* entry;
    V3DPATCHNODE* node;
};
// The order matters: Rewind undoes the entries from the back, matching lists that grow at their
// head.
std::vector<LightAddition> g_lightAdditions;

int g_neighbourLevels;  // levels climbed by the last neighbour search

// Front-to-back child order by the camera's side of the centre (dx >= 0, dy >= 0 first).
constexpr int kOrder[4][4] = {{0, 2, 1, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 1, 2, 0}};
// Per direction (-x, +x, -y, +y) and quadrant: whether the edge leaves the parent, and the child across it.
constexpr int kLeaves[4][4] = {{1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 0, 0}, {0, 0, 1, 1}};
constexpr int kAcross[4][4] = {{1, 0, 3, 2}, {1, 0, 3, 2}, {2, 3, 0, 1}, {2, 3, 0, 1}};

struct PatchOffsets {
    float m, dx, dy, dz;
    float Squared() const { return dx * dx + dy * dy + dz * dz; }
};

// The node's centre relative to the viewer, m its half side.
PatchOffsets OffsetsOf(const V3DPATCHNODE* node, const double* viewer) {
    PatchOffsets o;
    // The half side is 8 steps, so a node of step 16 has m = 128 and is 256 wide.
    o.m = 8.0f * float(node->step);
    o.dx = float(double(node->x0) - viewer[0]) + o.m;
    o.dy = float(double(node->y0) - viewer[1]) + o.m;
    // Without a patch the height counts as 0, so the walks prepare the patch before they measure.
    o.dz = float(double(node->patch ? node->patch->midHeight : 0.0f) - viewer[2]);
    return o;
}

const int* ChildOrder(const PatchOffsets& o) {
    return kOrder[(o.dx < 0.0f ? 1 : 0) + (o.dy < 0.0f ? 2 : 0)];
}

bool PatchHasChildren(const V3DPATCHNODE* node) {
    return node->children[0] || node->children[1] || node->children[2] || node->children[3];
}

// The split decision: the morph of the children when the node splits, or a negative value when it stays whole.
float SplitMorph(const V3DPATCHNODE* node, const PatchOffsets& o) {
    if (node->step <= g_selection.minStep)
        return -1.0f;
    // With lodFactor 4.5 and m = 128 the node splits within 576 units. At distance 500 the ratio
    // is 0.75 and the morph 0.49; at 400 it is 0.48 and the morph is clamped to 1. The morph thus
    // starts at 0 on the split distance, and the new detail does not pop in.
    const float scaled = g_selection.lodFactor * o.m;
    const float ratio = o.Squared() / (scaled * scaled);
    // Written as a negation so that a NaN ratio also keeps the node whole.
    if (!(ratio < 1.0f))
        return -1.0f;
    return std::clamp(2.0f * (1.0f - ratio), 0.0f, 1.0f);
}

// False as soon as a child is missing. The children before it may exist already, so the caller has
// to collapse them.
bool SplitWithMorph(V3DTERRAIN* terrain, V3DPATCHNODE* node, float morph) {
    V3D_SplitPatch(node, terrain);
    for (V3DPATCHNODE* child : node->children) {
        if (!child)
            return false;
        child->morph = morph;
    }
    return true;
}

// Lists' lengths at a point of the walk, to take back what a subtree added when its root collapses.
struct ListMark {
    int nearCount, farCount, rainCount;
    size_t lightCount;
};

// Lengths are enough to restore the lists, as the walk only appends to the arrays and only adds at
// the head of the linked lists.
ListMark Mark() {
    const V3DPATCHSELECTION& s = g_selection;
    return {s.nearCount, s.farCount, s.rainList ? s.rainList->count : 0, g_lightAdditions.size()};
}

// Takes the drawn flag off the dropped nodes before shortening the arrays; otherwise the neighbour
// search could stop at a node that is no longer listed.
void Rewind(const ListMark& mark) {
    V3DPATCHSELECTION& s = g_selection;
    for (int i = mark.nearCount; i < s.nearCount; ++i)
        s.nearList[i]->flags &= ~V3D_PATCH_DRAWN;
    for (int i = mark.farCount; i < s.farCount; ++i)
        s.farList[i]->flags &= ~V3D_PATCH_DRAWN;
    s.nearCount = mark.nearCount;
    s.farCount = mark.farCount;
    while (s.rainList && s.rainList->count > mark.rainCount)
        V3D_ListRemoveNode(s.rainList, s.rainList->head);
    // Strictly last in, first out: each removal takes the head of its light's list, which is the
    // right node only if the later additions are already gone.
    while (g_lightAdditions.size() > mark.lightCount) {
        const LightAddition& a = g_lightAdditions.back();
        V3D_ListRemoveNode(a.entry->patches, a.entry->patches->head);  // additions go to the head
        g_lightAdditions.pop_back();
    }
}

// Finds the light's entry by a linear search or makes one at the first use. The light map must
// exist. If a step fails, the half-made entry is freed and null returned, and the caller skips
// that light.
V3DPATCHLIGHT* LightEntry(V3DLIGHT* light) {
    for (V3DLISTNODE* n = g_selection.lightMap->head; n; n = n->next)
        if (static_cast<V3DPATCHLIGHT*>(n->data)->light == light)
            return static_cast<V3DPATCHLIGHT*>(n->data);
    auto* entry = static_cast<V3DPATCHLIGHT*>(V3D_MallocHook(sizeof(V3DPATCHLIGHT)));
    if (!entry)
        return nullptr;
    entry->light = light;
    entry->patches = V3D_ListCreate();
    if (!entry->patches || !V3D_ListAddTail(g_selection.lightMap, nullptr, 0, entry)) {
        V3D_ListDestroy(entry->patches);
        V3D_FreeHook(entry);
        return nullptr;
    }
    return entry;
}

void ListNearNode(V3DPATCHNODE* node) {
    V3DPATCHSELECTION& s = g_selection;
    if (s.rainList && node->patch->rainPass)
        V3D_ListAddHead(s.rainList, nullptr, 0, node);
    if (!s.lightMap)
        return;
    V3DLIGHT* lights[V3D_PATCH_MAX_LIGHTS];
    const int count = V3D_GatherPatchLights(node, lights);
    for (int i = 0; i < count; ++i) {
        V3DPATCHLIGHT* entry = LightEntry(lights[i]);
        // Recorded only when the node really went into the list, since Rewind removes one head per
        // record.
        if (entry && V3D_ListAddHead(entry->patches, nullptr, 0, node))
            g_lightAdditions.push_back({entry, node});
    }
}

// Files a node chosen for drawing: false when it is outside the view.
bool ListNode(V3DPATCHNODE* node, V3DCAMERA* camera, const PatchOffsets& o, bool extras, int* countAfter) {
    // Set before the view test, so a node outside the view also ends a neighbour search and the
    // patches beside it see the right level.
    node->flags |= V3D_PATCH_DRAWN;
    if (!V3D_PatchInFrustum(node, camera))
        return false;
    const float halfDiagonal = o.m * 1.4142135f;
    // Squared distance to the centre less the squared half diagonal: m = 128 takes off about
    // 32768. Large nodes therefore count as near sooner.
    node->distance = o.Squared() - halfDiagonal * halfDiagonal;
    V3DPATCHSELECTION& s = g_selection;
    const bool nearNode = node->distance < V3D_PATCH_NEAR_LIMIT;
    int& count = nearNode ? s.nearCount : s.farCount;
    if (count >= V3D_PATCH_LIST_MAX) {
        *countAfter = count;
        return true;  // a full list drops the node
    }
    (nearNode ? s.nearList : s.farList)[count++] = node;
    *countAfter = count;
    // Rain and light lists take near nodes only.
    if (nearNode && extras)
        ListNearNode(node);
    return true;
}

bool Overlaps(const double* box, const double* lo, const double* hi) {
    // Touching boxes count as overlapping. The first three values of the box are its low corner,
    // the last three its high one.
    for (int a = 0; a < 3; ++a)
        if (box[a] > hi[a] || box[3 + a] < lo[a])
            return false;
    return true;
}

bool LightReaches(const V3DLIGHT* light, const double* lo, const double* hi, const V3DSPHERED& sphere) {
    // The cheap tests come first; the cone test is left for spot lights whose bounds already
    // overlap the patch.
    if (!light->enabled || !(light->mask & 1) || !(light->range != 0.0f) || !Overlaps(light->bounds, lo, hi))
        return false;
    return light->kind != V3D_LIGHT_SPOT || V3D_ConeSphereTest(&light->cone, &sphere);
}

}  // namespace

V3DPATCHSELECTION& V3D_PatchSelection() {
    return g_selection;
}

void V3D_SetTerrainMinStep(int step) {
    g_selection.minStep = std::max(step, 16);
}

void V3D_BeginPatchSelection(V3DTERRAIN* terrain) {
    // A detail factor of 1 gives 4.5, so a node splits when the viewer is within 4.5 times its
    // half side.
    g_selection.lodFactor = (terrain ? terrain->detailFactor : 1.0f) * 2.0f * 2.25f;
    g_selection.nearCount = g_selection.farCount = 0;
    V3D_Ecosystems().coloursOff = terrain && terrain->layerFlag == 0;
}

void V3D_CreatePatchFrameLists(int rain, int lights) {
    // Lists of the previous frame are freed first, so calling this once per frame does not leak. A
    // list that was not asked for stays null, and the walk then skips that work.
    V3D_FreePatchFrameLists();
    if (rain)
        g_selection.rainList = V3D_ListCreate();
    if (lights)
        g_selection.lightMap = V3D_ListCreate();
}

void V3D_FreePatchFrameLists() {
    V3DPATCHSELECTION& s = g_selection;
    if (s.lightMap) {
        // Each entry owns its patch list, so both go before the map that holds them. The addition
        // records point into these entries and are cleared along with them.
        for (V3DLISTNODE* n = s.lightMap->head; n; n = n->next) {
            auto* entry = static_cast<V3DPATCHLIGHT*>(n->data);
            V3D_ListDestroy(entry->patches);
            V3D_FreeHook(entry);
        }
        V3D_ListDestroy(s.lightMap);
    }
    if (s.rainList)
        V3D_ListDestroy(s.rainList);
    s.lightMap = s.rainList = nullptr;
    g_lightAdditions.clear();
}

int V3D_PatchInFrustum(V3DPATCHNODE* node, V3DCAMERA* camera) {
    if (!node || !camera || !node->patch)
        return 0;
    const PatchOffsets o = OffsetsOf(node, camera->posD);
    const float hh = (node->patch->maxHeight - node->patch->minHeight) * 0.5f;
    for (int i = 0; i < 6; ++i) {
        // Distance alone does not remove a patch: one beyond the far plane is still listed.
        if (i == 1)  // the far plane
            continue;
        const V3DCAMPLANE& p = camera->planes[i];
        const float a = p.normal[0], b = p.normal[1], c = p.normal[2];
        // A patch is outside when even its nearest reach lies behind the plane. For normal (1, 0,
        // 0), dist 0 and m = 128, dx = 200 gives -72 and it is rejected; dx = 100 gives 28 and it
        // stays.
        if ((p.dist - (a * o.dx + b * o.dy + c * o.dz)) + (std::fabs(c) * hh + (std::fabs(a) + std::fabs(b)) * o.m) <
            0.0f)
            return 0;
    }
    return 1;
}

int V3D_GatherPatchLights(V3DPATCHNODE* node, V3DLIGHT** out) {
    V3DLIGHTMAN* manager = V3D_CurrentLightManager;
    if (!node || !node->patch || !manager || !manager->inRange)
        return 0;
    // The array passed in needs room for V3D_PATCH_MAX_LIGHTS entries, however high the manager's
    // own limit is.
    const int limit = std::min(manager->maxObjectLights, V3D_PATCH_MAX_LIGHTS);
    if (limit <= 0)
        return 0;
    const double lo[3] = {double(node->x0), double(node->y0), double(node->patch->minHeight)};
    const double hi[3] = {double(node->x1), double(node->y1), double(node->patch->maxHeight)};
    V3DSPHERED sphere{};
    double radius2 = 0.0;
    for (int a = 0; a < 3; ++a) {
        sphere.centre[a] = (lo[a] + hi[a]) * 0.5;
        // Sums the squared half sides, which gives the sphere around the box: sides of 256, 256
        // and 64 make 33792, a radius of about 184.
        radius2 += (hi[a] - lo[a]) * (hi[a] - lo[a]) * 0.25;
    }
    sphere.radius = std::sqrt(radius2);
    sphere.radius2 = radius2;
    int count = 0;
    // The manager's own list goes first, so its lights win when the limit is tight.
    for (V3DLISTNODE* n = manager->lights ? manager->lights->head : nullptr; n && count < limit; n = n->next) {
        auto* light = static_cast<V3DLIGHT*>(n->data);
        if (light && LightReaches(light, lo, hi, sphere))
            out[count++] = light;
    }
    if (count < limit && manager->index) {
        V3DHASHITEM* items[64];
        const V3DHASHSPHERE query{sphere.centre[0], sphere.centre[1], sphere.centre[2], sphere.radius, 0};
        const int found = V3D_SpatialHashQuery(manager->index, &query, items, 64, 0);
        for (int i = 0; i < found && count < limit; ++i) {
            auto* light = static_cast<V3DLIGHT*>(items[i]->data);
            // The search through the lights gathered so far keeps one that is in both the list and
            // the index from being counted twice.
            if (light && std::find(out, out + count, light) == out + count && LightReaches(light, lo, hi, sphere))
                out[count++] = light;
        }
    }
    return count;
}

// Returns 1 when the node's area is dealt with, even if nothing was listed because it is out of
// view, and 0 when its patch could not be prepared. The parent depends on this to decide whether
// its children can stand in for it.
int V3D_SelectPatches(V3DTERRAIN* terrain, V3DPATCHNODE* node, V3DCAMERA* camera, int32_t stamp) {
    if (!node)
        return 0;
    node->flags &= ~V3D_PATCH_DRAWN;
    if (!(node->flags & V3D_PATCH_ORIGIN))
        return 1;
    V3D_PreparePatch(node, stamp, terrain);
    if (!node->patch || !camera)
        return 0;
    const PatchOffsets o = OffsetsOf(node, camera->posD);
    const float morph = SplitMorph(node, o);
    if (morph >= 0.0f) {
        // Must be taken before the first child is visited, so that Rewind removes exactly what
        // this subtree added.
        const ListMark mark = Mark();
        if (SplitWithMorph(terrain, node, morph)) {
            const int* order = ChildOrder(o);
            int handled = 0;
            // Runs the front-to-back order in reverse, so the farthest child is listed first.
            for (int i = 3; i >= 0; --i)
                handled += V3D_SelectPatches(terrain, node->children[order[i]], camera, stamp);
            // One failed child would leave a hole in the ground, so unless all four are handled
            // this node is drawn in their place.
            if (handled == 4)
                return 1;
        }
        // What the subtree listed is collapsed (or freed) now: it leaves the lists before anything is drawn.
        Rewind(mark);
    }
    if (PatchHasChildren(node))
        V3D_CollapsePatch(node);
    int count = 0;
    ListNode(node, camera, o, true, &count);
    return 1;
}

// Works with the children already there and neither splits nor collapses. The result is the
// highest list length reached after filing a node, or 0 when nothing was in view. Rain and lights
// are left out.
int V3D_SelectPatchesSimple(V3DTERRAIN* terrain, V3DPATCHNODE* node, V3DCAMERA* camera, int32_t stamp) {
    if (!node || !camera)
        return 0;
    node->flags &= ~V3D_PATCH_DRAWN;
    if (!(node->flags & V3D_PATCH_ORIGIN))
        return 0;
    V3D_PreparePatch(node, stamp, terrain);
    if (!node->patch)
        return 0;
    const PatchOffsets o = OffsetsOf(node, camera->posD);
    if (SplitMorph(node, o) >= 0.0f && PatchHasChildren(node)) {
        int count = 0;
        for (int i = 0; i < 4; ++i)
            count = std::max(count, V3D_SelectPatchesSimple(terrain, node->children[ChildOrder(o)[i]], camera, stamp));
        return count;
    }
    int count = 0;
    return ListNode(node, camera, o, false, &count) ? count : 0;
}

void V3D_RefinePatches(V3DTERRAIN* terrain, V3DPATCHNODE* node, const double* point, int32_t stamp) {
    if (!node || !point || !(node->flags & V3D_PATCH_ORIGIN))
        return;
    V3D_PreparePatch(node, stamp, terrain);
    if (!node->patch)
        return;
    const PatchOffsets o = OffsetsOf(node, point);
    const float morph = SplitMorph(node, o);
    // If the split fails half way, the else branch collapses the children that were made.
    if (morph >= 0.0f && SplitWithMorph(terrain, node, morph)) {
        for (int i = 0; i < 4; ++i)
            V3D_RefinePatches(terrain, node->children[ChildOrder(o)[i]], point, stamp);
    } else if (PatchHasChildren(node)) {
        V3D_CollapsePatch(node);
    }
    node->flags |= V3D_PATCH_DRAWN;
}

void V3D_RefineTerrainAround(V3DTERRAIN* terrain, const double* point) {
    if (!terrain || !point)
        return;
    // This also empties the near and far lists, so an earlier selection is lost.
    V3D_BeginPatchSelection(terrain);
    V3D_RefinePatches(terrain, terrain->patchTree, point, g_CurrentSky ? g_CurrentSky->sceneFlag : 0);
}

V3DPATCHNODE* V3D_FindPatchNeighbour(V3DPATCHNODE* node, int direction) {
    if (!node || direction < 0 || direction > 3 || !node->parent) {
        g_neighbourLevels = 0;
        return nullptr;
    }
    ++g_neighbourLevels;
    const int quadrant = node->flags & V3D_PATCH_QUADRANT;
    // Climbs until the edge lies inside a common parent, then comes down on the mirrored side. For
    // quadrant 0 towards +x the edge is inside the parent and the neighbour is child 1; for
    // quadrant 1 the parent's own neighbour is needed first.
    V3DPATCHNODE* n = kLeaves[direction][quadrant] ? V3D_FindPatchNeighbour(node->parent, direction) : node->parent;
    if (!n)
        return nullptr;
    // A neighbour that is not split, or is itself drawn, is returned as it is. The levels climbed
    // but not descended again stay in g_neighbourLevels, so the count tells how much coarser it
    // is.
    if (!PatchHasChildren(n) || (n->flags & V3D_PATCH_DRAWN))
        return n;
    --g_neighbourLevels;
    return n->children[kAcross[direction][quadrant]];
}

int V3D_GetNeighbourDepth(int direction, V3DPATCHNODE* node) {
    // The search only counts up and down from the present value, so it has to start at zero.
    g_neighbourLevels = 0;
    V3D_FindPatchNeighbour(node, direction);
    return g_neighbourLevels;
}

int V3D_GetNeighbourLevelDelta(int direction, V3DPATCHNODE* node) {
    if (!node || !node->parent || direction < 0 || direction > 3 ||
        !kLeaves[direction][node->flags & V3D_PATCH_QUADRANT])
        return 0;
    // Starts at 1 for the step up to the parent, from where the search begins. If the parent's
    // neighbour has the parent's size and is not split, the result is 1; if it is split and not
    // drawn, its children match this node and the result is 0.
    g_neighbourLevels = 1;
    V3DPATCHNODE* n = V3D_FindPatchNeighbour(node->parent, direction);
    if (!n)
        return 0;
    return !PatchHasChildren(n) || (n->flags & V3D_PATCH_DRAWN) ? g_neighbourLevels : g_neighbourLevels - 1;
}

// Hands out the selection's own arrays, not copies, so the next selection overwrites them. Any
// output may be null.
void V3D_GetPatchLists(V3DPATCHNODE*** nearList, int* nearCount, V3DPATCHNODE*** farList, int* farCount) {
    if (nearList)
        *nearList = g_selection.nearList;
    if (nearCount)
        *nearCount = g_selection.nearCount;
    if (farList)
        *farList = g_selection.farList;
    if (farCount)
        *farCount = g_selection.farCount;
}
