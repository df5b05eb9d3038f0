// The clutter tree and its pages: the instance pool, page generation from the ecosystem map and the terrain, finer
// nodes sharing out their page's instances with refined ground heights, the terrain attach and the square query.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "core/spatial_hash.h"
#include "environment/clutter_local.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_random.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_queries.h"
#include "math/v3d_rotation.h"

namespace {

constexpr int kPageDetail = 512;  // ground step of the page's first heights
constexpr float kNoGround = -1e38f;
constexpr double kSpacingRadius = 256;

struct ClutterPages {
    V3DLODTREE* tree = nullptr;
    V3DTERRAIN* terrain = nullptr;
    V3DSPATIALHASH* spacing = nullptr;
    V3DPOOL* pool = nullptr;
    std::vector<V3DCLUTTERDRAW*> draws;
    int liveInstances = 0;
};

ClutterPages g_pages;

V3DLIST* NodeInstances(const V3DLODNODE* node) {
    return node ? static_cast<V3DLIST*>(node->userData) : nullptr;
}

// Heading and bank into 0..3600, pitch into -1800..1800 (one turn added or taken; larger values stay).
float WrapTurn(float a, float low) {
    if (a < low)
        a += 3600;
    else if (a > low + 3600)
        a -= 3600;
    return a;
}

// Angles of the type's parameters beyond two full turns are taken as unset.
float SaneAngle(float tenths) {
    return tenths < -7200 || tenths > 7200 ? 0.0f : tenths;
}

V3DCLUTTERDRAW* DrawFor(V3DCLUTTERTYPE* type) {
    for (V3DCLUTTERDRAW* d : g_pages.draws)
        if (d->type == type)
            return d;
    auto* draw = static_cast<V3DCLUTTERDRAW*>(V3D_Malloc(sizeof(V3DCLUTTERDRAW)));
    if (draw) {
        *draw = V3DCLUTTERDRAW{type, nullptr};
        g_pages.draws.push_back(draw);
    }
    return draw;
}

void RaiseMargin(double radius) {
    if (radius > g_pages.tree->margin)
        V3D_LodTreeSetMargin(g_pages.tree, radius);
}

// The candidates of one page: a deterministic scatter from the page corner, spaced by the hash, each placing its
// type's arrangement of meshes where the ground, the materials and the polygons allow.
void GeneratePage(V3DLODNODE* page) {
    V3DLIST* instances = NodeInstances(page);
    V3DTERRAIN* terrain = g_pages.terrain;
    if (page->parent)
        V3D_LodNodeSetKeepChildren(page->parent);
    if (!instances || !terrain)
        return;
    const V3DEXCLUSION* chain = V3D_ClutterGatherExclusions(page);
    V3D_ClutterSRand(V3D_ClutterCellHash(page->x0, page->y0));
    const int side = page->x1 - page->x0;
    const double sideD = side;
    const int64_t candidates = int64_t(sideD * sideD * (1.0 / 1048576.0) * 0.25);
    for (int64_t n = 0; n < candidates; ++n) {
        const double r1 = V3D_ClutterRand() / 32767.0, r2 = V3D_ClutterRand() / 32767.0;
        const double r3 = V3D_ClutterRand() / 32767.0, r4 = V3D_ClutterRand() / 32767.0;
        const double lx = sideD * r1, ly = sideD * r2;
        const float heading = float(3600.0 * r3);
        const V3DHASHSPHERE sphere{lx, ly, 0, kSpacingRadius, 0};
        V3DHASHITEM* found = nullptr;
        const int near = V3D_SpatialHashQuery(g_pages.spacing, &sphere, &found, 1, 0);
        V3D_SpatialHashInsert(&sphere, g_pages.spacing, nullptr);  // rejected candidates keep their space too
        if (near > 0)
            continue;
        const double cx = page->x0 + lx, cy = page->y0 + ly;
        const int group = V3D_ClutterEcoGroupAt(cx, cy);
        if (group < 0)
            continue;
        const int total = V3D_ClutterGroupWeight(group);
        if (total <= 0)
            continue;
        const int w = int((total - 0.01) * r4);
        V3DCLUTTERTYPE* type = w < total ? V3D_ClutterPickType(group, w) : nullptr;
        if (!type || !type->collection || !type->params)
            continue;
        V3DMATRIX turn;
        V3D_MatRotationZ(&turn, heading);  // tenths
        const double c = turn.m[0], s = turn.m[4];
        for (int i = 0; i < type->objectCount; ++i) {
            const float* p = type->params[i];
            if (!(p[2] < float(side / 2)))
                continue;
            const double px = cx + c * p[3] - s * p[4], py = cy + s * p[3] + c * p[4];
            if (px < page->x0 || px > page->x1 || py < page->y0 || py > page->y1)
                continue;
            const char* material = nullptr;
            const float ground = V3D_GetDisplacementHeightAtStep(terrain, px, py, kPageDetail, nullptr, &material);
            if (ground <= kNoGround || (material && V3D_ClutterIsExcludedMaterial(material)))
                continue;
            if (V3D_ClutterExclusionTest(chain, px, py)) {
                const double at[3] = {px, py, double(ground) - 5 + p[5]};
                V3DCLUTTERINSTANCE* instance = V3D_ClutterCreateInstance(type, i, at, SaneAngle(heading + 10 * p[6]),
                                                                         SaneAngle(10 * p[7]), SaneAngle(10 * p[8]));
                if (instance) {
                    V3D_LodNodeWidenHeights(page, ground);
                    V3D_ListAddTail(instances, nullptr, 0, instance);
                }
            }
            RaiseMargin(p[2]);
        }
    }
    V3D_SpatialHashClear(g_pages.spacing);
}

// A finer node takes its parent's instances inside its rectangle, settling each on the ground of its own detail.
// The sink and the type's height offset of the page's placement hold for the finer heights too.
void ShareOutParent(V3DLODNODE* node) {
    V3DLIST* parentList = NodeInstances(node->parent);
    V3DLIST* instances = NodeInstances(node);
    if (!parentList || parentList->count == 0 || !instances)
        return;
    for (V3DLISTNODE* entry = parentList->head; entry; entry = entry->next) {
        auto* instance = static_cast<V3DCLUTTERINSTANCE*>(entry->data);
        if (!instance || instance->x < node->x0 || instance->x >= node->x1 || instance->y < node->y0 ||
            instance->y >= node->y1)
            continue;
        if (!instance->heightFinal)
            instance->refinedHeight = V3D_GetDisplacementHeightAtStep(g_pages.terrain, instance->x, instance->y,
                                                                      node->level >> 1, nullptr, nullptr);
        if (instance->refinedHeight > kNoGround) {
            const float* p =
                instance->type && instance->type->params ? instance->type->params[instance->object] : nullptr;
            instance->z = double(instance->refinedHeight) - 5 + (p ? p[5] : 0.0f);
            V3D_LodNodeWidenHeights(node, instance->refinedHeight);
        }
        if (node->level == V3D_CLUTTER_FINEST_LEVEL)
            instance->heightFinal = 1;
        V3D_ListAddTail(instances, nullptr, 0, instance);
    }
}

// Nodes below a page list the page's instances: when the page lets them go, every node below it drops its list and
// is filled again from the page's next generation, also where a refresh does not reach it.
void DropFinerLists(V3DLODNODE* node) {
    for (V3DLODNODE* child : node->children) {
        if (!child)
            continue;
        if (V3DLIST* list = NodeInstances(child)) {
            V3D_ListClear(list);
            child->flags &= ~V3D_LOD_VISITED;
        }
        DropFinerLists(child);
    }
}

// The root is made before its level is set (level 0): it gets its list, if any, from RenewRoot.
void* CreateNode(V3DLODTREE*, V3DLODNODE* node) {
    return node->level > 0 && node->level <= V3D_CLUTTER_PAGE_LEVEL ? V3D_ListCreate() : nullptr;
}

void DestroyNode(V3DLODTREE*, V3DLODNODE* node) {
    V3DLIST* instances = NodeInstances(node);
    if (!instances)
        return;
    if (node->level == V3D_CLUTTER_PAGE_LEVEL) {
        V3D_ClutterForgetFrameLists();  // they may hold this page's instances
        DropFinerLists(node);
        for (V3DLISTNODE* entry = instances->head; entry; entry = entry->next)
            V3D_ClutterReleaseInstance(static_cast<V3DCLUTTERINSTANCE*>(entry->data));
    }
    V3D_ListDestroy(instances);
    node->userData = nullptr;
}

void VisitNode(V3DLODTREE*, V3DLODNODE* node) {
    if (node->level == V3D_CLUTTER_PAGE_LEVEL)
        GeneratePage(node);
    else if (node->level < V3D_CLUTTER_PAGE_LEVEL && node->parent)
        ShareOutParent(node);
}

void CollectInNode(const V3DLODNODE* node, int x0, int y0, int x1, int y1, V3DLIST* out) {
    if (!node || x0 > node->x1 || y0 > node->y1 || x1 < node->x0 || y1 < node->y0)
        return;
    bool leaf = true;
    for (const V3DLODNODE* child : node->children)
        if (child) {
            leaf = false;
            CollectInNode(child, x0, y0, x1, y1, out);
        }
    if (!leaf)
        return;
    if (const V3DLIST* instances = NodeInstances(node))
        for (const V3DLISTNODE* entry = instances->head; entry; entry = entry->next)
            V3D_ListAddTail(out, nullptr, 0, entry->data);
}

// The root's own list (a world no larger than a page) goes, and comes again for its current level, unvisited.
void RenewRoot() {
    V3DLODNODE* root = V3D_LodTreeGetRoot(g_pages.tree);
    if (!root)
        return;
    DestroyNode(g_pages.tree, root);
    root->userData = CreateNode(g_pages.tree, root);
    root->flags &= ~V3D_LOD_VISITED;
}

int WholeBound(double v) {
    return v != v ? 0 : v < -2147483648.0 ? INT32_MIN : v > 2147483647.0 ? INT32_MAX : int(v);
}

}  // namespace

bool V3D_ClutterPagesInit() {
    V3D_LodTreeSystemInit();
    // The instance pool comes with the first instance: its first chunk of 8192 instances is the bulk of a start.
    g_pages.spacing = V3D_SpatialHashCreate(500);
    g_pages.tree = V3D_LodTreeCreate(1024, 64, 1024, 16, 0x80000);
    if (!g_pages.spacing || !g_pages.tree) {
        V3D_ClutterPagesShutdown();
        return false;
    }
    V3D_LodTreeSetCreateCallback(g_pages.tree, CreateNode);
    V3D_LodTreeSetDestroyCallback(g_pages.tree, DestroyNode);
    V3D_LodTreeSetVisitCallback(g_pages.tree, VisitNode);
    V3D_LodTreeSetMapZoom(g_pages.tree, 1);
    V3D_LodTreeSetLodFactor(g_pages.tree, V3D_ClutterGetErrorMetric());
    return true;
}

void V3D_ClutterPagesShutdown() {
    if (V3DLODNODE* root = V3D_LodTreeGetRoot(g_pages.tree))
        DestroyNode(g_pages.tree, root);  // the tree frees the other nodes through the destroy callback
    V3D_LodTreeDestroy(g_pages.tree);
    V3D_SpatialHashDestroy(g_pages.spacing);
    for (V3DCLUTTERDRAW* d : g_pages.draws)
        V3D_Free(d);
    V3D_PoolDestroy(g_pages.pool);
    g_pages = ClutterPages{};
}

void V3D_ClutterDropPages() {
    V3D_LodTreeCollapseRoot(g_pages.tree);
    RenewRoot();
    for (V3DCLUTTERDRAW* d : g_pages.draws)
        V3D_Free(d);
    g_pages.draws.clear();
}

V3DLODTREE* V3D_ClutterGetTree() {
    return g_pages.tree;
}

double V3D_ClutterTreeMargin() {
    return g_pages.tree ? g_pages.tree->margin : 0;
}

void V3D_ClutterAttachTerrain(V3DTERRAIN* terrain) {
    g_pages.terrain = terrain;
    if (!terrain)
        return;
    const double width = double(terrain->square[2]) - terrain->square[0];
    const double depth = double(terrain->square[3]) - terrain->square[1];
    if (!V3D_ClutterFirstExclusion() && V3D_ClutterIsActive()) {
        const int32_t points[8] = {0, 0, 0, WholeBound(depth), WholeBound(width), WholeBound(depth), WholeBound(width),
                                   0};
        V3D_ClutterAddExclusion(V3D_CreateClutterExclusion(points, 4));
    }
    V3DLODNODE* root = V3D_LodTreeGetRoot(g_pages.tree);
    if (root && terrain->patchTree && root->level != terrain->patchTree->step) {
        // The root's square follows its level: pages made for the old size go, and grow again at the new one.
        V3D_ClutterDropPages();
        V3D_LodTreeSetRootLevel(g_pages.tree, terrain->patchTree->step);
        root->x1 = root->x0 + g_pages.tree->cellSize * root->level;
        root->y1 = root->y0 + g_pages.tree->cellSize * root->level;
        RenewRoot();
    }
    V3D_ClutterSetMapShifts(terrain->square[2], terrain->square[3]);
}

V3DTERRAIN* V3D_ClutterGetTerrain() {
    return g_pages.terrain;
}

void V3D_ClutterUpdate(const double eye[3]) {
    if (!g_pages.tree || !eye || V3D_ClutterGroupCount() == 0)
        return;
    V3D_LodTreeUpdate(g_pages.tree, eye);  // also ends the pending refresh
}

void V3D_ClutterInvalidate(const double point[2], double radius) {
    if (g_pages.tree && point)
        V3D_LodTreeInvalidate(radius, g_pages.tree, point);
    V3D_ClutterResetImpostors();
}

void V3D_ClutterInvalidateAll() {
    const double origin[2] = {0, 0};
    V3D_ClutterInvalidate(origin, 3.4028235e38);
}

V3DCLUTTERINSTANCE* V3D_ClutterCreateInstance(V3DCLUTTERTYPE* type, int object, const double position[3], float heading,
                                              float pitch, float bank) {
    if (!g_pages.pool && g_pages.tree)
        g_pages.pool = V3D_PoolCreate(nullptr, V3D_CLUTTER_POOL_CHUNK, int(sizeof(V3DCLUTTERINSTANCE)));
    auto* instance = g_pages.pool ? static_cast<V3DCLUTTERINSTANCE*>(V3D_PoolAlloc(g_pages.pool)) : nullptr;
    if (!instance)
        return nullptr;
    memset(instance, 0, sizeof *instance);
    V3D_ClutterLinkImpostor(instance);
    instance->type = type;
    instance->object = object;
    V3D_ClutterInstanceSetAngles(instance, heading, pitch, bank);
    if (position)
        V3D_ClutterInstanceSetPosition(instance, position[0], position[1], position[2]);
    ++g_pages.liveInstances;
    if (type)
        instance->draw = DrawFor(type);
    return instance;
}

void V3D_ClutterReleaseInstance(V3DCLUTTERINSTANCE* instance) {
    if (!instance || !g_pages.pool)
        return;
    V3D_ClutterReleaseImpostor(instance);
    V3D_PoolFree(g_pages.pool, instance);
    --g_pages.liveInstances;
}

void V3D_ClutterInstanceSetPosition(V3DCLUTTERINSTANCE* instance, double x, double y, double z) {
    if (!instance)
        return;
    instance->x = x;
    instance->y = y;
    instance->z = z;
}

void V3D_ClutterInstanceSetAngles(V3DCLUTTERINSTANCE* instance, float heading, float pitch, float bank) {
    if (!instance || !instance->type)
        return;
    V3D_MatFromEuler(&instance->transform, WrapTurn(heading, 0), WrapTurn(pitch, -1800), WrapTurn(bank, 0));
}

void V3D_ClutterInstanceSetFade(V3DCLUTTERINSTANCE* instance, float fade) {
    if (instance)
        instance->fade = fade;
}

float V3D_ClutterInstanceGetFade(const V3DCLUTTERINSTANCE* instance) {
    return instance ? instance->fade : 0.0f;
}

int V3D_ClutterInstanceCount() {
    return g_pages.liveInstances;
}

int V3D_ClutterActiveTypeCount() {
    return int(g_pages.draws.size());
}

V3DCLUTTERDRAW* V3D_ClutterGetDraw(int index) {
    return index >= 0 && index < int(g_pages.draws.size()) ? g_pages.draws[size_t(index)] : nullptr;
}

void V3D_ClutterCollectInSquare(const double point[2], double half, V3DLIST* out) {
    if (!point || !out || !g_pages.tree)
        return;
    CollectInNode(V3D_LodTreeGetRoot(g_pages.tree), WholeBound(point[0] - half), WholeBound(point[1] - half),
                  WholeBound(point[0] + half), WholeBound(point[1] + half), out);
}
