// The scrub object, its sets, groups and seasons, the instance pool with its texture-ordered buckets, and the pages
// of the scrub tree: filled by a deterministic scatter from the page corner, sharing the parent's plants.
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "core/log.h"
#include "environment/scrub_local.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_random.h"
#include "environment/v3d_scrub.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_queries.h"
#include "render/v3d_texture.h"

namespace {

constexpr int kTableWords = V3D_SCRUB_MAX_GROUPS * kGroupWords;
// Caps the attempts for one page at 4 x 16384 = 65536.
constexpr int kMaxPageQuarter = 16384;
using GroupTable = std::vector<int32_t>;

// Sets, groups, seasons, buckets and instances are shared by all scrub objects. Most functions
// that take a V3DSCRUB use it only as a check and then change this common state.
struct ScrubSystem {
    bool initialised = false;
    int liveInstances = 0;
    float largestWidth = 100.0f;
    V3DSCRUBSET sets[V3D_SCRUB_MAX_SETS] = {};
    int setCount = 0;
    int32_t groups[kTableWords] = {};
    int groupCount = 0;
    std::map<int, GroupTable> seasons;
    int seasonCounter = 0;
    V3DSCRUBBUCKET* buckets = nullptr;
    V3DPOOL* instances = nullptr;
    int32_t random = 0;
    int mapZoom = 262144;
};

ScrubSystem g_scrub;

// Word 0 of a group is its entry count and the set indices follow from word 1. A count of zero or
// less means that the group is empty.
int32_t* Group(int number) {
    return g_scrub.groups + number * kGroupWords;
}

bool ValidSet(const V3DSCRUB* scrub, int index) {
    return scrub && index >= 0 && index < V3D_SCRUB_MAX_SETS;
}

bool ValidGroup(const V3DSCRUB* scrub, int number) {
    return scrub && number >= 0 && number < V3D_SCRUB_MAX_GROUPS;
}

// Texture, kind and top weight keep their old values. The width doubles as the in-use mark:
// V3D_ResetScrubSet passes 0, which V3D_AddScrubSet takes as a free set.
void NewSetValues(V3DSCRUBSET* set, float width) {
    set->minScale = 10;
    set->scaleRange = 20;
    set->width = width;
    set->red = set->green = set->blue = 1;
}

void RaiseLargestWidth(V3DSCRUB* scrub, float width) {
    // The width is compared without its sign, because a negative one stands for a fixed size. The
    // value only grows until the next system start, and the new margin goes to the tree of the
    // scrub passed in.
    if (std::fabs(width) > g_scrub.largestWidth) {
        g_scrub.largestWidth = std::fabs(width);
        if (scrub)
            V3D_LodTreeSetMargin(scrub->tree, g_scrub.largestWidth);
    }
}

void RecomputeDistances(V3DSCRUB* scrub) {
    // The negated test also catches a NaN. Near must stay below far because the fade reciprocal
    // divides by their difference. The gap grows with the distance, since 1 would be lost in
    // rounding on a very large float: a far of 50000 gives a near of 49999, a far of 5000000
    // leaves a gap of 5.
    if (!(scrub->nearDistance < scrub->farDistance)) {
        float clamped = scrub->farDistance - std::fmax(1.0f, std::fabs(scrub->farDistance) * 1e-6f);
        LogPrintf(0, "Scrub: near distance %g is not below far %g; using %g\n", double(scrub->nearDistance),
                  double(scrub->farDistance), double(clamped));
        scrub->nearDistance = clamped;
    }
    scrub->farSquared = scrub->farDistance * scrub->farDistance;
    scrub->nearSquared = scrub->nearDistance * scrub->nearDistance;
    scrub->fadeReciprocal = 1.0f / (scrub->farDistance - scrub->nearDistance);
    scrub->fadeReciprocalSquared = scrub->fadeReciprocal * scrub->fadeReciprocal;
}

float Fraction(int32_t draw) {
    // A draw of 32767 gives exactly 1, so code that turns the fraction into an index has to
    // shorten the range first.
    return float(draw) / 32767.0f;
}

// There is one bucket per set, made when its first plant is created. The list is sorted by texture
// at that moment, and sets with equal textures keep their order of arrival: with textures 2, 5 and
// 9 present, another 5 goes before the 9.
V3DSCRUBBUCKET* BucketFor(V3DSCRUBSET* set, int setIndex) {
    V3DSCRUBBUCKET** link = &g_scrub.buckets;
    for (V3DSCRUBBUCKET* b = g_scrub.buckets; b; b = b->next)
        if (b->set == set)
            return b;
    auto* bucket = static_cast<V3DSCRUBBUCKET*>(V3D_Malloc(sizeof(V3DSCRUBBUCKET)));
    if (!bucket)
        return nullptr;
    *bucket = V3DSCRUBBUCKET{setIndex, set, nullptr, nullptr};
    // Before the first bucket of a higher texture index, or at the end.
    while (*link && (*link)->set->texture <= set->texture)
        link = &(*link)->next;
    bucket->next = *link;
    *link = bucket;
    return bucket;
}

V3DSCRUB* ScrubOf(V3DLODTREE* tree) {
    return static_cast<V3DSCRUB*>(V3D_LodTreeGetUserData(tree));
}

}  // namespace

void V3D_ScrubSystemInit() {
    // Makes a second start a restart. On the first start it returns at once, because nothing is
    // initialised yet.
    V3D_ScrubSystemShutdown();
    V3D_LodTreeSystemInit();
    // A system started again starts from its first values, not from what the last world left.
    V3D_ResetScrubState();
    V3D_ResetScrubBatchesDrawn();
    g_scrub.largestWidth = 100.0f;
    g_scrub.initialised = true;
    for (int g = 0; g < V3D_SCRUB_MAX_GROUPS; ++g)
        Group(g)[0] = -1;
    g_scrub.groupCount = 0;
    g_scrub.instances = V3D_PoolCreate(nullptr, 4000, sizeof(V3DSCRUBINST));
}

void V3D_ScrubSystemShutdown() {
    if (!g_scrub.initialised)
        return;
    V3D_DestroyScrubBuffers();
    V3D_DestroyScrubPrograms();
    while (V3DSCRUBBUCKET* b = g_scrub.buckets) {
        // The head moves on before the bucket is freed. The set a bucket points to is part of the
        // static table and is not freed.
        g_scrub.buckets = b->next;
        V3D_Free(b);
    }
    V3D_PoolDestroy(g_scrub.instances);
    g_scrub.instances = nullptr;
    g_scrub.seasons.clear();
    V3D_FreeScrubMeshes();
    g_scrub.setCount = g_scrub.groupCount = g_scrub.seasonCounter = 0;
    g_scrub.liveInstances = 0;
    g_scrub.initialised = false;
}

bool V3D_ScrubSystemReady() {
    return g_scrub.initialised;
}

V3DSCRUB* V3D_CreateScrub(V3DTERRAIN* terrain) {
    if (!terrain)
        return nullptr;
    auto* scrub = static_cast<V3DSCRUB*>(V3D_Malloc(sizeof(V3DSCRUB)));
    if (!scrub)
        return nullptr;
    // The cleared record lets V3D_FreeScrub run on a half-built object, since it tests the area
    // list and each texture for null.
    memset(scrub, 0, sizeof *scrub);
    scrub->terrain = terrain;
    scrub->flags = V3D_SCRUB_OPAQUE | V3D_SCRUB_FLAG4 | V3D_SCRUB_MIPMAPS;
    scrub->farDistance = 50000;
    scrub->nearDistance = 3000;
    RecomputeDistances(scrub);
    scrub->shaderValueA = 10.0f;
    scrub->shaderValueB = 1.5f;
    scrub->wind = 0.2f;
    scrub->lodFactor = 6.0f;
    // Four times this is the number of placement attempts for a page, so 158 gives 632.
    scrub->pageQuarter = 158;
    scrub->areas = V3D_ListCreate();
    // A quarter of the displacement terrain's root square, or a fixed large root without displacement data.
    int rootLevel = terrain->kind == 3 && terrain->patchTree ? (terrain->square[2] - terrain->square[0]) / 4 : 524288;
    scrub->tree = V3D_LodTreeCreate(512, 16, g_scrub.largestWidth, 64, rootLevel);
    if (!scrub->tree || !scrub->areas) {
        V3D_FreeScrub(scrub);
        return nullptr;
    }
    // Page visits get back to the scrub through this user data, so it is set before the visit
    // callback.
    V3D_LodTreeSetUserData(scrub->tree, scrub);
    V3D_LodTreeSetCreateCallback(scrub->tree, V3D_ScrubPageCreate);
    V3D_LodTreeSetDestroyCallback(scrub->tree, V3D_ScrubPageDestroy);
    V3D_LodTreeSetVisitCallback(scrub->tree, V3D_ScrubPageVisit);
    V3D_LodTreeSetMapZoom(scrub->tree, g_scrub.mapZoom);
    V3D_LodTreeSetLodFactor(scrub->tree, scrub->lodFactor);
    return scrub;
}

int V3D_FreeScrub(V3DSCRUB* scrub) {
    if (!scrub)
        return 0;
    // The tree goes first, while the scrub that its visit callback reads still exists.
    V3D_LodTreeDestroy(scrub->tree);
    if (scrub->areas) {
        // Areas still on the list belong to the scrub and are freed with it; destroying the list
        // comes after, as the loop walks its nodes.
        for (V3DLISTNODE* n = scrub->areas->head; n; n = n->next)
            V3D_FreeScrubExclusion(static_cast<V3DEXCLUSION*>(n->data));
        V3D_ListDestroy(scrub->areas);
    }
    for (V3DTEXTURE*& texture : scrub->textures) {
        if (texture)
            V3D_ReleaseTexture(texture);
        texture = nullptr;
    }
    V3D_FreeScrubMaps();
    V3D_Free(scrub);
    return 1;
}

// --- pages
// -------------------------------------------------------------------------------------------------------------

void* V3D_ScrubPageCreate(V3DLODTREE*, V3DLODNODE* node) {
    // Levels outside 1 to V3D_SCRUB_LARGEST_PAGE get no page, and the visit and destroy callbacks
    // test for that null.
    return node->level >= 1 && node->level <= V3D_SCRUB_LARGEST_PAGE ? new V3DSCRUBPAGE : nullptr;
}

void V3D_ScrubPageVisit(V3DLODTREE* tree, V3DLODNODE* node) {
    // Bit 0x4 marks pages too large for plants; the root keeps it as its root mark (without it a small world's
    // root would stop refining).
    if (node->level > V3D_SCRUB_LARGEST_PAGE) {
        node->flags |= 0x4;
        return;
    }
    if (node->parent)
        node->flags &= ~0x4;
    if (node->userData)
        V3D_ScrubPageFill(ScrubOf(tree), node);
}

void V3D_ScrubPageDestroy(V3DLODTREE*, V3DLODNODE* node) {
    auto* page = static_cast<V3DSCRUBPAGE*>(node->userData);
    if (!page)
        return;
    // This drops one reference per plant. A plant also held by a parent or child page lives on
    // until the last of them releases it.
    for (V3DSCRUBINST* inst : page->plants)
        V3D_ReleaseScrubInstance(inst);
    delete page;
    node->userData = nullptr;
}

// Fills a page in two steps. Plants of the parent that stand inside this page are shared first,
// then the remaining budget is spent on random attempts. The heights found on the way widen the
// node's height range.
void V3D_ScrubPageFill(V3DSCRUB* scrub, V3DLODNODE* node) {
    auto* page = node ? static_cast<V3DSCRUBPAGE*>(node->userData) : nullptr;
    if (!scrub || !scrub->terrain || !page)
        return;
    V3DEXCLUSION* areas = nullptr;
    V3D_ScrubCollectAreas(scrub->areas, node, &areas);
    // The seed depends only on the page corner, so a page built again draws the same sequence and
    // gets the same plants, given the same ground, settings and inherited plants.
    int32_t s = V3D_ScrubCellHash(node->x0, node->y0);
    int budget = 4 * scrub->pageQuarter;
    // Room for the budget's plants at once (inherited ones count against it).
    page->plants.reserve(page->plants.size() + size_t(budget > 0 ? budget : 0));
    // fmin and fmax of the running range without a library call a plant (a NaN range takes h, a NaN h is passed
    // over); the centre follows once the page is done.
    bool widened = false;
    auto widen = [node, &widened](float h) {
        if (h < node->minHeight || node->minHeight != node->minHeight)
            node->minHeight = h;
        if (h > node->maxHeight || node->maxHeight != node->maxHeight)
            node->maxHeight = h;
        widened = true;
    };
    const V3DLODNODE* parent = node->parent;
    auto* parentPage = parent ? static_cast<V3DSCRUBPAGE*>(parent->userData) : nullptr;
    if (parentPage) {
        for (V3DSCRUBINST* inst : parentPage->plants) {
            // The lower edges belong to the page and the upper ones do not, so a plant on a border
            // between two children goes to just one of them.
            if (inst->x < node->x0 || inst->x >= node->x1 || inst->y < node->y0 || inst->y >= node->y1)
                continue;
            // A child at its parent's corner has the same seed and would begin with the parent's
            // own positions. Five draws, the number one attempt uses, are skipped for each
            // inherited plant. This count must match the size of d below.
            if (node->x0 == parent->x0 && node->y0 == parent->y0)
                for (int i = 0; i < 5; ++i)
                    V3D_LcgDraw(&s);
            float normal[3];
            int surface = 0, value3 = 0;
            float h = V3D_GetDisplacementGround(scrub->terrain, inst->x, inst->y, normal, &surface, &value3);
            // Negated so that a NaN height is refused together with the very low ones. A refused
            // plant takes no reference and leaves the budget as it was.
            if (!(h > -1e38f))
                continue;
            widen(h);
            // The plant is shared and not copied, so the new height and normal also apply to the
            // parent's page.
            inst->z = h;
            memcpy(inst->normal, normal, sizeof normal);
            ++inst->refCount;
            page->plants.push_back(inst);
            --budget;
        }
    }
    const float side = 32.0f * float(node->level);
    // A squared distance that grows with the page size. With a factor of 6, level 1 gives 32 x 32
    // x 34 = 34816 and level 2 gives 139264. Inherited plants keep the value from the page that
    // created them.
    const float fadeEnd = side * side * (scrub->lodFactor * scrub->lodFactor - 2);
    const double width = node->x1 - node->x0, height = node->y1 - node->y0;
    // The budget counts attempts and not plants. Each refused position uses one up, so the loop
    // ends even where nothing can grow, and poor ground simply ends up thinner.
    for (; budget > 0; --budget) {
        // All five draws are made before any test, so each attempt moves the sequence on by the
        // same amount, whether or not it yields a plant.
        int32_t d[5];
        for (int32_t& draw : d)
            draw = V3D_LcgDraw(&s);
        double x = node->x0 + Fraction(d[0]) * width, y = node->y0 + Fraction(d[1]) * height;
        float normal[3];
        int group = 0, map = 0;
        float h = V3D_GetDisplacementGround(scrub->terrain, x, y, normal, &group, &map);
        // The group comes from the ground at this point. Group 0 places nothing, even if its table
        // has entries.
        if (!V3D_ScrubPlacementTest(map, areas, x, y) || group <= 0 || group >= V3D_SCRUB_MAX_GROUPS)
            continue;
        const int32_t* entries = Group(group);
        // The stored count is not trusted to fit, because whole tables can come in through
        // V3D_StoreScrubSeason. It is held to the entries a group has room for.
        int count = entries[0] > V3D_SCRUB_GROUP_ENTRIES ? V3D_SCRUB_GROUP_ENTRIES : entries[0];
        if (count <= 0)
            continue;
        widen(h);
        // Subtracting 0.01 keeps a fraction of 1 inside the group: with 4 entries, 3.99 x 1 gives
        // index 3, and a fraction of 0.5 gives index 1. The 1 in front steps over the count word.
        int setIndex = entries[1 + int((float(count) - 0.01f) * Fraction(d[2]))];
        // An entry of -1, as left by V3D_ResetScrubSet, uses up the attempt without a plant. The
        // group therefore gets thinner instead of favouring its other sets.
        if (setIndex < 0 || setIndex >= V3D_SCRUB_MAX_SETS)
            continue;
        V3DSCRUBSET* set = &g_scrub.sets[setIndex];
        const double position[3] = {x, y, h};
        V3DSCRUBINST* inst =
            V3D_CreateScrubInstance(position, set, setIndex, set->minScale + set->scaleRange * Fraction(d[3]));
        if (!inst)
            continue;
        inst->fadeEnd = fadeEnd;
        memcpy(inst->normal, normal, sizeof normal);
        page->plants.push_back(inst);
    }
    if (widened)
        node->centreHeight = (node->minHeight + node->maxHeight) / 2;
}

// --- instances -----------------------------------------------------------------------------------------------------

V3DSCRUBINST* V3D_CreateScrubInstance(const double position[3], V3DSCRUBSET* set, int setIndex, float scale) {
    if (!set || setIndex < 0 || !g_scrub.instances)
        return nullptr;
    V3DSCRUBBUCKET* bucket = BucketFor(set, setIndex);
    auto* inst = bucket ? static_cast<V3DSCRUBINST*>(V3D_PoolAlloc(g_scrub.instances)) : nullptr;
    if (!inst)
        return nullptr;
    memset(inst, 0, sizeof *inst);
    // The creator holds this first reference and gives it up through V3D_ReleaseScrubInstance.
    // Each further page that shares the plant adds its own.
    inst->refCount = 1;
    inst->x = position[0];
    inst->y = position[1];
    inst->z = position[2];
    inst->set = set;
    inst->normal[2] = 1;
    inst->fadeEnd = -1;
    inst->scale = scale;
    // A negative width is a fixed size and ignores the scale: -3 is always 3 wide. A positive one
    // is multiplied, so 0.5 at scale 20 is 10 wide.
    inst->width = set->width < 0 ? -set->width : set->width * scale;
    inst->bucket = bucket;
    ++g_scrub.liveInstances;
    return inst;
}

void V3D_ReleaseScrubInstance(V3DSCRUBINST* instance) {
    if (instance && --instance->refCount <= 0) {
        V3D_PoolFree(g_scrub.instances, instance);
        --g_scrub.liveInstances;
    }
}

int V3D_GetScrubInstanceCount() {
    return g_scrub.liveInstances;
}

V3DSCRUBBUCKET* V3D_ScrubFirstBucket() {
    return g_scrub.buckets;
}

V3DSCRUBSET* V3D_GetScrubSet(int index) {
    return index >= 0 && index < V3D_SCRUB_MAX_SETS ? &g_scrub.sets[index] : nullptr;
}

uint32_t V3D_ScrubSetArgb(const V3DSCRUBSET* set) {
    // Values outside 0 to 1 are clamped first, so one channel cannot spill into the next.
    // Fractions are cut off, and 0.5 becomes 127.
    auto byte = [](float v) { return uint32_t(v <= 0 ? 0 : v >= 1 ? 255 : int(v * 255)); };
    return 0xFF000000u | byte(set->red) << 16 | byte(set->green) << 8 | byte(set->blue);
}

float V3D_GetScrubLargestWidth() {
    return g_scrub.largestWidth;
}

// --- sets ----------------------------------------------------------------------------------------------------------

int V3D_GetScrubSetCount(V3DSCRUB* scrub) {
    return scrub ? g_scrub.setCount : 0;
}

int V3D_AddScrubSet(V3DSCRUB* scrub, int* index) {
    if (!scrub || !index)
        return 0;
    int i = 0;
    // A width of 0 marks a set that was reset and can be used again. With widths 1, 0, 1 the new
    // set gets index 1; without a gap it goes to the end.
    while (i < g_scrub.setCount && g_scrub.sets[i].width != 0)
        ++i;
    if (i >= V3D_SCRUB_MAX_SETS)
        return 0;
    NewSetValues(&g_scrub.sets[i], 1);
    // The count rises by one (a reused free set inside the table raises it as well, as it always has).
    if (++g_scrub.setCount > V3D_SCRUB_MAX_SETS)
        g_scrub.setCount = V3D_SCRUB_MAX_SETS;
    *index = i;
    return 1;
}

void V3D_ResetScrubSet(V3DSCRUB* scrub, int index) {
    if (!ValidSet(scrub, index))
        return;
    // References in the live groups become -1 and the counts stay, so the other entries keep their
    // positions. Stored season tables are not changed and can bring the old index back when
    // selected.
    for (int g = 0; g < V3D_SCRUB_MAX_GROUPS; ++g) {
        int32_t* group = Group(g);
        for (int i = 0; i < group[0] && i < V3D_SCRUB_GROUP_ENTRIES; ++i)
            if (group[1 + i] == index)
                group[1 + i] = -1;
    }
    NewSetValues(&g_scrub.sets[index], 0);
}

int V3D_GetScrubSetTexture(V3DSCRUB* scrub, int index) {
    return ValidSet(scrub, index) ? g_scrub.sets[index].texture : 0;
}
void V3D_SetScrubSetTexture(V3DSCRUB* scrub, int index, int texture) {
    if (ValidSet(scrub, index))
        g_scrub.sets[index].texture = texture;
}
void V3D_GetScrubSetSize(V3DSCRUB* scrub, int index, float* minimum, float* maximum) {
    if (!ValidSet(scrub, index))
        return;
    if (minimum)
        *minimum = g_scrub.sets[index].minScale;
    if (maximum)
        *maximum = g_scrub.sets[index].minScale + g_scrub.sets[index].scaleRange;
}
void V3D_SetScrubSetSize(V3DSCRUB* scrub, int index, float minimum, float maximum) {
    if (!ValidSet(scrub, index))
        return;
    g_scrub.sets[index].minScale = minimum;
    // The range is stored instead of the maximum, since placement computes minimum plus range
    // times a fraction.
    g_scrub.sets[index].scaleRange = maximum - minimum;
}
void V3D_GetScrubSetColor(V3DSCRUB* scrub, int index, int* red, int* green, int* blue) {
    if (!ValidSet(scrub, index))
        return;
    const V3DSCRUBSET& s = g_scrub.sets[index];
    if (red)
        *red = int(s.red * 255);
    if (green)
        *green = int(s.green * 255);
    if (blue)
        *blue = int(s.blue * 255);
}
void V3D_SetScrubSetColor(V3DSCRUB* scrub, int index, int red, int green, int blue) {
    if (!ValidSet(scrub, index))
        return;
    // Divided by 255 without clamping. Values outside 0 to 255 are kept as they are until
    // V3D_ScrubSetArgb limits them.
    g_scrub.sets[index].red = float(red) / 255;
    g_scrub.sets[index].green = float(green) / 255;
    g_scrub.sets[index].blue = float(blue) / 255;
}
float V3D_GetScrubSetWidth(V3DSCRUB* scrub, int index) {
    return ValidSet(scrub, index) ? g_scrub.sets[index].width : 0;
}
void V3D_SetScrubSetWidth(V3DSCRUB* scrub, int index, float width) {
    if (!ValidSet(scrub, index))
        return;
    g_scrub.sets[index].width = width;
    RaiseLargestWidth(scrub, width);
}
float V3D_GetScrubSetTopWeight(V3DSCRUB* scrub, int index) {
    return ValidSet(scrub, index) ? g_scrub.sets[index].topWeight : 0;
}
void V3D_SetScrubSetTopWeight(V3DSCRUB* scrub, int index, float weight) {
    if (ValidSet(scrub, index))
        g_scrub.sets[index].topWeight = weight;
}
int V3D_GetScrubSetKind(V3DSCRUB* scrub, int index) {
    return ValidSet(scrub, index) ? g_scrub.sets[index].kind : 0;
}
void V3D_SetScrubSetKind(V3DSCRUB* scrub, int index, int kind) {
    if (ValidSet(scrub, index))
        g_scrub.sets[index].kind = kind;
}

// --- groups and seasons ----------------------------------------------------------------------------------------------

int V3D_GetScrubGroupCount(V3DSCRUB* scrub) {
    return scrub ? g_scrub.groupCount : 0;
}

int V3D_AddScrubGroup(V3DSCRUB* scrub) {
    if (!scrub)
        return -1;
    for (int g = 0; g < V3D_SCRUB_MAX_GROUPS; ++g)
        if (Group(g)[0] <= 0) {
            V3D_ClearScrubGroup(scrub, g);
            ++g_scrub.groupCount;
            return g;
        }
    return -1;
}

void V3D_RemoveScrubGroup(V3DSCRUB* scrub, int number) {
    if (!ValidGroup(scrub, number))
        return;
    // Only the count is cleared. The old entries stay in the table but are no longer drawn from.
    Group(number)[0] = 0;
    if (g_scrub.groupCount > 0)
        --g_scrub.groupCount;
}

void V3D_ClearScrubGroups(V3DSCRUB* scrub) {
    if (!scrub)
        return;
    for (int g = 0; g < V3D_SCRUB_MAX_GROUPS; ++g)
        Group(g)[0] = 0;
    g_scrub.groupCount = 0;
}

int V3D_GetScrubGroupSize(V3DSCRUB* scrub, int number) {
    if (!scrub)
        return -1;
    // A missing scrub gives -1, a number out of range gives 0, and a group that was never used
    // also reports -1 from its own count word.
    return ValidGroup(scrub, number) ? Group(number)[0] : 0;
}

int V3D_GetScrubGroupEntry(V3DSCRUB* scrub, int number, int i) {
    return ValidGroup(scrub, number) && i >= 0 && i < V3D_SCRUB_GROUP_ENTRIES ? Group(number)[1 + i] : -1;
}

void V3D_SetScrubGroupEntry(V3DSCRUB* scrub, int number, int i, int setIndex) {
    // Writes the slot only. The count stays as it is, so an entry beyond it is not used for
    // planting until the count covers it.
    if (ValidGroup(scrub, number) && i >= 0 && i < V3D_SCRUB_GROUP_ENTRIES)
        Group(number)[1 + i] = setIndex;
}

int V3D_AddScrubGroupEntry(V3DSCRUB* scrub, int number, int setIndex) {
    if (!ValidGroup(scrub, number))
        return -1;
    int32_t* group = Group(number);
    // The count must be brought up from -1 first, because slot 1 + (-1) would be the count word
    // itself.
    if (group[0] < 0)
        group[0] = 0;
    if (group[0] >= V3D_SCRUB_GROUP_ENTRIES)
        return -1;
    group[1 + group[0]] = setIndex;
    return ++group[0];
}

void V3D_ClearScrubGroup(V3DSCRUB* scrub, int number) {
    if (!ValidGroup(scrub, number))
        return;
    Group(number)[0] = 0;
    Group(number)[1] = -1;
}

// Stores under the next free number; a null table means the live groups. A table passed in must
// hold kTableWords values, as that many are copied.
void V3D_StoreScrubSeason(const int32_t* table) {
    g_scrub.seasons[g_scrub.seasonCounter++] =
        GroupTable(table ? table : g_scrub.groups, (table ? table : g_scrub.groups) + kTableWords);
}

void V3D_ResetScrubTables() {
    // Only the counts go back to zero. The sets and group entries stay readable by index.
    g_scrub.setCount = 0;
    g_scrub.groupCount = 0;
}

void V3D_RaiseScrubSetCount(int n) {
    if (n > g_scrub.setCount && n <= V3D_SCRUB_MAX_SETS)
        g_scrub.setCount = n;
}

void V3D_SetScrubGroupCount(int n) {
    g_scrub.groupCount = n < 0 ? 0 : n > V3D_SCRUB_MAX_GROUPS ? V3D_SCRUB_MAX_GROUPS : n;
}

void V3D_ClearScrubSeasons() {
    g_scrub.seasons.clear();
    g_scrub.seasonCounter = 0;
}

void V3D_SaveScrubSeason(V3DSCRUB* scrub) {
    if (!scrub)
        return;
    auto found = g_scrub.seasons.find(scrub->season);
    // Updates a season that is already stored and does not create one.
    if (found != g_scrub.seasons.end())
        found->second.assign(g_scrub.groups, g_scrub.groups + kTableWords);
}

// Copies the season's table over the live groups, so edits to them are lost unless
// V3D_SaveScrubSeason was called first. Pages already filled keep their plants until they are
// built again.
int V3D_SelectScrubSeason(V3DSCRUB* scrub, int season) {
    if (!scrub)
        return -1;
    if (season < 0 || season >= V3D_SCRUB_MAX_SEASONS) {
        LogPrintf(0, "Scrub: season %d refused (0 to %d)\n", season, V3D_SCRUB_MAX_SEASONS - 1);
        return -1;
    }
    // Recorded before the lookup, so the number changes even when the call then returns -1 for
    // want of a season 0.
    scrub->season = season;
    auto found = g_scrub.seasons.find(season);
    if (found == g_scrub.seasons.end()) {
        auto first = g_scrub.seasons.find(0);
        if (first == g_scrub.seasons.end())
            return -1;
        const GroupTable base = first->second;
        // Fills the gap up to the requested season with copies of season 0. With 0 and 1 stored,
        // asking for 3 creates both 2 and 3.
        while (season >= g_scrub.seasonCounter && g_scrub.seasonCounter < V3D_SCRUB_MAX_SEASONS)
            g_scrub.seasons[g_scrub.seasonCounter++] = base;
        found = g_scrub.seasons.find(season);
        if (found == g_scrub.seasons.end()) {
            memcpy(g_scrub.groups, base.data(), sizeof g_scrub.groups);
            return 0;
        }
    }
    memcpy(g_scrub.groups, found->second.data(), sizeof g_scrub.groups);
    return 0;
}

int V3D_GetScrubSeason(V3DSCRUB* scrub) {
    return scrub ? scrub->season : 0;
}

// --- parameters ------------------------------------------------------------------------------------------------------

void V3D_SetScrubFar(V3DSCRUB* scrub, float distance) {
    // An infinite distance would turn the fade values into zero or NaN, so it is refused here.
    if (!scrub || !std::isfinite(distance))
        return;
    scrub->farDistance = distance;
    // Lowering far below near pulls near down with it, and raising far again later does not bring
    // the old near back.
    RecomputeDistances(scrub);
}
float V3D_GetScrubFar(V3DSCRUB* scrub) {
    return scrub ? scrub->farDistance : 0;
}
void V3D_SetScrubNear(V3DSCRUB* scrub, float distance) {
    if (!scrub || !std::isfinite(distance))
        return;
    scrub->nearDistance = distance;
    RecomputeDistances(scrub);
}
float V3D_GetScrubNear(V3DSCRUB* scrub) {
    return scrub ? scrub->nearDistance : 0;
}
void V3D_SetScrubLodFactor(V3DSCRUB* scrub, float factor) {
    if (!scrub)
        return;
    scrub->lodFactor = factor;
    // The factor is kept twice: the tree gets it for its own use, and page filling reads the
    // scrub's copy for fadeEnd. They have to change together.
    V3D_LodTreeSetLodFactor(scrub->tree, factor);
}
void V3D_SetScrubPageQuarter(V3DSCRUB* scrub, int quarter) {
    if (!scrub)
        return;
    if (quarter > kMaxPageQuarter || quarter < 0) {
        LogPrintf(0, "Scrub: page quarter %d capped to 0..%d\n", quarter, kMaxPageQuarter);
        quarter = quarter < 0 ? 0 : kMaxPageQuarter;
    }
    // Read when a page is filled, so existing pages keep their number of plants.
    scrub->pageQuarter = quarter;
}
int V3D_GetScrubPageQuarter(V3DSCRUB* scrub) {
    return scrub ? scrub->pageQuarter : 0;
}
void V3D_ScrubSRand(int32_t seed) {
    g_scrub.random = seed;
}

void V3D_InvalidateScrub(V3DSCRUB* scrub, const double point[2], double radius) {
    if (scrub)
        V3D_LodTreeInvalidate(radius, scrub->tree, point);
}

void V3D_InvalidateScrubAll(V3DSCRUB* scrub) {
    // The radius is the largest float, so the position of the eye makes no difference and the
    // whole tree is covered.
    if (scrub)
        V3D_LodTreeInvalidate(3.4028235e38, scrub->tree, scrub->eye);
}

void V3D_AddScrubArea(V3DSCRUB* scrub, V3DEXCLUSION* polygon) {
    // Areas are looked at only while a page is being filled. Pages that already have plants need
    // an invalidation before the new area shows.
    if (scrub && polygon)
        V3D_ListAddTail(scrub->areas, nullptr, 0, polygon);
}

void V3D_RemoveScrubArea(V3DSCRUB* scrub, V3DEXCLUSION* polygon) {
    if (scrub && polygon)
        V3D_ListRemoveData(scrub->areas, polygon);
}

V3DEXCLUSION* V3D_ScrubFirstArea(V3DSCRUB* scrub) {
    return scrub && scrub->areas && scrub->areas->head ? static_cast<V3DEXCLUSION*>(scrub->areas->head->data) : nullptr;
}
