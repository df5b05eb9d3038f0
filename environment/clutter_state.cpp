// The clutter state: settings, clutter types and their object parameters, weighted groups, excluded terrain
// materials and the ecosystem map lookup.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "environment/clutter_local.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_lodtree.h"
#include "render/shaders/v3d_collection.h"

namespace {

// The tint switch and colour (red, green, blue, alpha), as set; no drawing step reads them.
struct ClutterTint {
    int on = 0;
    float colour[4] = {1, 1, 1, 1};
};
ClutterTint g_tint;

struct GroupEntry {
    V3DCLUTTERGROUP record{};
    std::vector<V3DCLUTTERMEMBER> members;
    void Sync() {
        record.members = members.data();
        record.memberCount = int32_t(members.size());
    }
};

struct ClutterState {
    bool active = false;
    float errorMetric = 6.3f;
    float nearRange = 4267.2f, nearSquared = float(double(4267.2f) * double(4267.2f));
    float farRange = 30480.0f, farSquared = float(double(30480.0f) * double(30480.0f));
    std::vector<V3DCLUTTERTYPE*> types;
    std::vector<GroupEntry> groups;  // ascending id
    std::vector<std::string> excluded;
};

ClutterState g_state;

float Param(const V3DCLUTTERTYPE* type, int index, int which) {
    if (!type || !type->params || index < 0 || index >= type->objectCount)
        return 0;
    return type->params[index][which];
}

GroupEntry* FindGroup(int id) {
    for (GroupEntry& g : g_state.groups)
        if (g.record.id == id)
            return &g;
    return nullptr;
}

}  // namespace

V3DCLUTTERMAP g_clutterMap;

void V3D_ClutterInit() {
    if (g_state.active)
        V3D_ClutterShutdown();
    g_state = ClutterState{};
    g_tint = ClutterTint{};
    g_clutterMap.path = "eco\\ecomap.pcx";
    V3D_ClutterResetDrawState();
    g_state.active = V3D_ClutterPagesInit();
    if (g_state.active)
        V3D_ClutterImpostorsInit();
}

void V3D_ClutterShutdown() {
    V3D_ClutterResetDrawState();     // its debug list points at instances
    V3D_ClutterImpostorsShutdown();  // while the instances holding its records are still there
    V3D_ClutterPagesShutdown();      // the pages' instances first: they point at the types
    V3D_ClutterDeleteAllGroups();
    V3D_ClutterDeleteAllTypes();
    V3D_ClutterFreeMap();
    V3D_ClutterFreeExclusions();
    g_state.excluded.clear();
    g_state.active = false;
}

int V3D_ClutterIsActive() {
    return g_state.active ? 1 : 0;
}

// The debug map's zoom lives in the tree: doubled in, halved out, never below 1 (nor past what an int holds).
void V3D_ClutterZoomMapIn() {
    V3DLODTREE* tree = V3D_ClutterGetTree();
    if (tree && V3D_LodTreeGetMapZoom(tree) <= INT32_MAX / 2)
        V3D_LodTreeSetMapZoom(tree, std::max(V3D_LodTreeGetMapZoom(tree), 1) * 2);
}
void V3D_ClutterZoomMapOut() {
    if (V3DLODTREE* tree = V3D_ClutterGetTree())
        V3D_LodTreeSetMapZoom(tree, std::max(V3D_LodTreeGetMapZoom(tree) / 2, 1));
}

void V3D_ClutterSetTint(int on, const float colour[4]) {
    g_tint.on = on;
    if (colour)
        std::copy(colour, colour + 4, g_tint.colour);
}
int V3D_ClutterGetTint(float colour[4]) {
    if (colour)
        std::copy(g_tint.colour, g_tint.colour + 4, colour);
    return g_tint.on;
}

void V3D_ClutterSetErrorMetric(float metric) {
    g_state.errorMetric = metric;
    V3D_LodTreeSetLodFactor(V3D_ClutterGetTree(), metric);
}
float V3D_ClutterGetErrorMetric() {
    return g_state.errorMetric;
}
// The squares are taken in double precision from the float range and stored as floats.
void V3D_ClutterSetNearRange(float range) {
    g_state.nearRange = range;
    g_state.nearSquared = float(double(range) * double(range));
}
float V3D_ClutterGetNearRange() {
    return g_state.nearRange;
}
float V3D_ClutterGetNearRangeSquared() {
    return g_state.nearSquared;
}
void V3D_ClutterSetFarRange(float range) {
    g_state.farRange = range;
    g_state.farSquared = float(double(range) * double(range));
}
float V3D_ClutterGetFarRange() {
    return g_state.farRange;
}
float V3D_ClutterGetFarRangeSquared() {
    return g_state.farSquared;
}

// ---- types
// -----------------------------------------------------------------------------------------------------------

V3DCLUTTERTYPE* V3D_ClutterLoadType(const char* name, VFDIR* dir, V3DMATLIB* library) {
    if (!name)
        return nullptr;
    if (V3DCLUTTERTYPE* existing = V3D_ClutterFindType(name))
        return existing;
    if (int(g_state.types.size()) >= V3D_CLUTTER_MAX_TYPES)
        return nullptr;
    V3DCOLLECTION* collection = V3D_LoadCollection(name, dir, library);
    if (!collection)
        return nullptr;
    auto* type = static_cast<V3DCLUTTERTYPE*>(V3D_Malloc(sizeof(V3DCLUTTERTYPE)));
    const int n = V3D_GetCollectionMeshCount(collection);
    auto* params = n > 0 ? static_cast<float(*)[9]>(V3D_Malloc(sizeof(float[9]) * size_t(n))) : nullptr;
    if (!type || (n > 0 && !params)) {
        V3D_Free(type);
        V3D_Free(params);
        V3D_CollectionFree(collection);
        return nullptr;
    }
    *type = V3DCLUTTERTYPE{nullptr, collection, params, n};
    for (int i = 0; i < n; ++i) {
        const float r = V3D_GetCollectionMeshRadius(collection, i);
        float* p = params[i];
        p[0] = 2 * r, p[1] = r, p[2] = r;
        for (int k = 3; k < 9; ++k)
            p[k] = 0;
    }
    if (!V3D_ClutterAddType(type, name)) {
        V3D_ClutterFreeType(type);
        return nullptr;
    }
    return type;
}

V3DCLUTTERTYPE* V3D_ClutterAddType(V3DCLUTTERTYPE* type, const char* name) {
    if (!type || !name || V3D_ClutterFindType(name) || int(g_state.types.size()) >= V3D_CLUTTER_MAX_TYPES)
        return nullptr;
    const size_t length = strlen(name);
    auto* copy = static_cast<char*>(V3D_Malloc(length + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, name, length + 1);
    V3D_Free(type->name);
    type->name = copy;
    g_state.types.push_back(type);
    return type;
}

V3DCLUTTERTYPE* V3D_ClutterFindType(const char* name) {
    if (!name)
        return nullptr;
    for (V3DCLUTTERTYPE* t : g_state.types)
        if (t->name && strcmp(t->name, name) == 0)
            return t;
    return nullptr;
}

V3DCLUTTERTYPE* V3D_ClutterGetType(int index) {
    return index >= 0 && index < int(g_state.types.size()) ? g_state.types[size_t(index)] : nullptr;
}

void V3D_ClutterTypeName(const V3DCLUTTERTYPE* type, char* buffer, int size) {
    if (!buffer || size < 1)
        return;
    const char* name = type && type->name ? type->name : "";
    const size_t n = std::min(strlen(name), size_t(size - 1));
    memcpy(buffer, name, n);
    buffer[n] = 0;
}

int V3D_ClutterTypeCount() {
    return int(g_state.types.size());
}

void V3D_ClutterDeleteType(const char* name) {
    V3DCLUTTERTYPE* type = V3D_ClutterFindType(name);
    if (!type)
        return;
    V3D_ClutterDropPages();  // no instance may outlive its type
    // A group must never pick a freed type.
    for (GroupEntry& g : g_state.groups)
        for (size_t i = 0; i < g.members.size(); ++i)
            if (g.members[i].type == type) {
                g.record.totalWeight -= g.members[i].weight;
                g.members.erase(g.members.begin() + std::ptrdiff_t(i));
                g.Sync();
                break;
            }
    std::erase(g_state.types, type);
    V3D_ClutterFreeType(type);
}

void V3D_ClutterDeleteAllTypes() {
    V3D_ClutterDropPages();
    for (GroupEntry& g : g_state.groups) {
        g.members.clear();
        g.record.totalWeight = 0;
        g.Sync();
    }
    for (V3DCLUTTERTYPE* t : g_state.types)
        V3D_ClutterFreeType(t);
    g_state.types.clear();
}

void V3D_ClutterFreeType(V3DCLUTTERTYPE* type) {
    if (!type)
        return;
    V3D_CollectionFree(type->collection);
    V3D_Free(type->params);
    V3D_Free(type->name);
    V3D_Free(type);
}

float V3D_ClutterObjectParam0(const V3DCLUTTERTYPE* type, int index) {
    return Param(type, index, 0);
}
float V3D_ClutterObjectHeight(const V3DCLUTTERTYPE* type, int index) {
    return 2 * Param(type, index, 1);
}
float V3D_ClutterObjectCentreZ(const V3DCLUTTERTYPE* type, int index) {
    return Param(type, index, 1);
}
float V3D_ClutterObjectRadius(const V3DCLUTTERTYPE* type, int index) {
    return Param(type, index, 2);
}
int V3D_ClutterObjectFlags(const V3DCLUTTERTYPE* type, int index) {
    (void)type, (void)index;
    return 0;
}

// ---- groups
// ----------------------------------------------------------------------------------------------------------

int V3D_ClutterAddGroup(int id) {
    if (id < 0)
        return -1;
    if (FindGroup(id))
        return id;
    if (int(g_state.groups.size()) >= V3D_CLUTTER_MAX_GROUPS)
        return -1;
    auto at = g_state.groups.begin();
    while (at != g_state.groups.end() && at->record.id < id)
        ++at;
    GroupEntry entry;
    entry.record.id = id;
    g_state.groups.insert(at, std::move(entry));
    for (GroupEntry& g : g_state.groups)
        g.Sync();  // the insertion moved the entries
    return id;
}

void V3D_ClutterAddToGroup(int id, const char* typeName) {
    V3D_ClutterAddWeight(id, typeName, 1);
}

void V3D_ClutterAddWeight(int id, const char* typeName, int32_t count) {
    GroupEntry* g = FindGroup(id);
    V3DCLUTTERTYPE* type = V3D_ClutterFindType(typeName);
    // The total is a sum of outside counts: a line that would carry it past what it holds adds nothing.
    if (!g || !type || count <= 0 || count > INT32_MAX - g->record.totalWeight)
        return;
    for (V3DCLUTTERMEMBER& m : g->members)
        if (m.type == type) {
            m.weight += count;
            g->record.totalWeight += count;
            return;
        }
    if (int(g->members.size()) >= V3D_CLUTTER_MAX_MEMBERS)
        return;
    g->members.push_back({type, count});
    g->record.totalWeight += count;
    g->Sync();
}

void V3D_ClutterRemoveFromGroup(int id, const char* typeName) {
    GroupEntry* g = FindGroup(id);
    V3DCLUTTERTYPE* type = V3D_ClutterFindType(typeName);
    if (!g || !type)
        return;
    for (size_t i = 0; i < g->members.size(); ++i)
        if (g->members[i].type == type) {
            g->record.totalWeight -= g->members[i].weight;
            g->members.erase(g->members.begin() + std::ptrdiff_t(i));
            g->Sync();
            return;
        }
}

void V3D_ClutterDeleteGroup(int id) {
    std::erase_if(g_state.groups, [id](const GroupEntry& g) { return g.record.id == id; });
    for (GroupEntry& g : g_state.groups)
        g.Sync();
}

void V3D_ClutterDeleteAllGroups() {
    g_state.groups.clear();
}

int V3D_ClutterGroupCount() {
    return int(g_state.groups.size());
}

const V3DCLUTTERGROUP* V3D_ClutterGetGroup(int index) {
    return index >= 0 && index < int(g_state.groups.size()) ? &g_state.groups[size_t(index)].record : nullptr;
}

int V3D_ClutterGroupWeight(int id) {
    const GroupEntry* g = FindGroup(id);
    return g ? g->record.totalWeight : 0;
}

V3DCLUTTERTYPE* V3D_ClutterPickType(int id, int w) {
    const GroupEntry* g = FindGroup(id);
    if (!g)
        return nullptr;
    int64_t sum = 0;
    for (const V3DCLUTTERMEMBER& m : g->members) {
        sum += m.weight;
        if (sum > w)
            return m.type;
    }
    return nullptr;
}

// ---- excluded materials
// ------------------------------------------------------------------------------------------------

void V3D_ClutterAddExcludedMaterial(const char* name) {
    if (name && !V3D_ClutterIsExcludedMaterial(name))
        g_state.excluded.emplace_back(name);
}

void V3D_ClutterRemoveExcludedMaterial(const char* name) {
    if (name)
        std::erase(g_state.excluded, std::string(name));
}

int V3D_ClutterExcludedMaterialCount() {
    return int(g_state.excluded.size());
}

const char* V3D_ClutterGetExcludedMaterial(int index) {
    return index >= 0 && index < int(g_state.excluded.size()) ? g_state.excluded[size_t(index)].c_str() : nullptr;
}

int V3D_ClutterIsExcludedMaterial(const char* name) {
    if (!name)
        return 0;
    for (const std::string& m : g_state.excluded)
        if (m == name)
            return 1;
    return 0;
}

// ---- ecosystem map
// -----------------------------------------------------------------------------------------------------

void V3D_ClutterFreeMap() {
    V3D_Free(g_clutterMap.pixels);
    g_clutterMap.pixels = nullptr;
    g_clutterMap.width = g_clutterMap.height = 0;
}

namespace {
// World coordinates from a terrain or a caller, held to a range where the integer conversions are defined.
int64_t WholeUnits(double v) {
    constexpr double kLimit = 4.0e18;
    return v != v ? 0 : v < -kLimit ? int64_t(-kLimit) : v > kLimit ? int64_t(kLimit) : int64_t(v);
}

// How often the quotient can be halved before it is 1 or less: floor(log2) of it, 0 for 0 or 1.
int ShiftFor(double maximum, int size) {
    int64_t q = size > 0 ? WholeUnits(maximum) / size : 0;
    int shift = 0;
    while (q > 1) {
        q >>= 1;
        ++shift;
    }
    return shift;
}
}  // namespace

int V3D_ClutterEcoGroupAt(double x, double y) {
    const V3DCLUTTERMAP& m = g_clutterMap;
    if (!m.pixels || m.width < 1 || m.height < 1)
        return -1;
    int64_t c = WholeUnits(x + 0.5) >> m.shiftX;
    int64_t r = WholeUnits(y + 0.5) >> m.shiftY;
    c = c < 0 ? 0 : c >= m.width ? m.width - 1 : c;
    r = r < 0 ? 0 : r >= m.height ? m.height - 1 : r;
    return m.pixels[r * m.width + c];
}

void V3D_ClutterSetMapShifts(double maxX, double maxY) {
    if (!g_clutterMap.pixels)
        return;
    g_clutterMap.shiftX = ShiftFor(maxX, g_clutterMap.width);
    g_clutterMap.shiftY = ShiftFor(maxY, g_clutterMap.height);
}

const uint8_t* V3D_ClutterGetMap(int* width, int* height) {
    if (width)
        *width = g_clutterMap.width;
    if (height)
        *height = g_clutterMap.height;
    return g_clutterMap.pixels;
}

const char* V3D_ClutterGetMapPath() {
    return g_clutterMap.path.empty() ? nullptr : g_clutterMap.path.c_str();
}
