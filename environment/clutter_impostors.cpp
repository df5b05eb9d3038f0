// Clutter impostors: the atlas of tiles that pictures of far instances are drawn into, the records that hold them,
// resets, and the impostors' shared state.
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "environment/clutter_local.h"
#include "environment/v3d_clutter.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

// Regions sit in a grid three across, filled row by row: region 4 has column 4 % 3 = 1 and row 4 /
// 3 = 1, so its origin is (341, 170).
constexpr int kRegionWidth = 341, kRegionHeight = 170, kGridColumns = 3;

struct ImpostorShared {
    bool initialised = false;
    std::vector<V3DIMPOSTORATLAS*> atlases;  // for the device-reset hook
};
// An atlas is listed here from its creation to its destruction, without being owned: clearing the
// list frees no atlas.
ImpostorShared g_impostors;

// The record list and the draw list are both doubly linked through the records, each by its own pair of links.
using Link = V3DIMPOSTOR* V3DIMPOSTOR::*;

// The record must not be in this list already, since its old links are overwritten unread. Only
// the given pair of links is touched, so membership of the other list is unaffected.
void PushFront(V3DIMPOSTOR*& head, V3DIMPOSTOR* record, Link next, Link previous) {
    record->*previous = nullptr;
    record->*next = head;
    if (head)
        head->*previous = record;
    head = record;
}

// A record that has no previous link and is not the head leaves the head alone, so a call for a
// record outside the list changes nothing.
void Unlink(V3DIMPOSTOR*& head, V3DIMPOSTOR* record, Link next, Link previous) {
    if (record->*previous)
        (record->*previous)->*next = record->*next;
    else if (head == record)
        head = record->*next;
    if (record->*next)
        (record->*next)->*previous = record->*previous;
    // Null links are what make a second Unlink of the same record harmless.
    record->*next = record->*previous = nullptr;
}

void InitTile(V3DIMPOSTORTILE* t, const V3DIMPOSTORREGION& r, int region, int column, int row) {
    // Texture coordinates start one texel inside the tile: with 64-wide tiles in region 4, column
    // 2 begins at texel 2 * 64 + 341 + 1 = 470, divided by the atlas width.
    t->uL = float(column * r.tileWidth + r.originX + 1) / V3D_IMPOSTOR_ATLAS_WIDTH;
    t->vT = float(row * r.tileHeight + r.originY + 1) / V3D_IMPOSTOR_ATLAS_HEIGHT;
    t->uR = t->uL + float(r.tileWidth) / V3D_IMPOSTOR_ATLAS_WIDTH;
    t->vB = t->vT + float(r.tileHeight) / V3D_IMPOSTOR_ATLAS_HEIGHT;
    t->region = region;
    t->column = column;
    t->row = row;
    t->refCount = 0;
    t->nextFree = nullptr;
}

}  // namespace

// All sizes are checked before anything is allocated, so a tile size below 1 or larger than a
// region gives null with nothing to undo. The caller owns the result and ends it with
// V3D_ImpostorAtlasDestroy.
V3DIMPOSTORATLAS* V3D_ImpostorAtlasCreate(const int widths[V3D_IMPOSTOR_REGIONS],
                                          const int heights[V3D_IMPOSTOR_REGIONS], float impostorDistance,
                                          float shareDistance) {
    if (!widths || !heights)
        return nullptr;
    int total = 0;
    for (int i = 0; i < V3D_IMPOSTOR_REGIONS; ++i) {
        if (widths[i] < 1 || heights[i] < 1 || widths[i] > kRegionWidth || heights[i] > kRegionHeight)
            return nullptr;
        // Whole tiles only: 64 x 64 tiles give 341 / 64 = 5 columns and 170 / 64 = 2 rows, 10
        // tiles. The loop that fills the tiles uses the same divisions, so it ends exactly at the
        // end of the array.
        total += (kRegionWidth / widths[i]) * (kRegionHeight / heights[i]);
    }
    auto* atlas = static_cast<V3DIMPOSTORATLAS*>(V3D_Malloc(sizeof(V3DIMPOSTORATLAS)));
    auto* tiles = static_cast<V3DIMPOSTORTILE*>(V3D_Malloc(sizeof(V3DIMPOSTORTILE) * size_t(total)));
    if (!atlas || !tiles) {
        V3D_Free(atlas);
        V3D_Free(tiles);
        return nullptr;
    }
    // Zeroing leaves the record list, the draw list, the counters and the texture empty; the
    // texture is made on first request.
    std::memset(atlas, 0, sizeof *atlas);
    atlas->tiles = tiles;
    atlas->tileCount = total;
    atlas->impostorDistance = impostorDistance;
    atlas->shareDistance = shareDistance;
    atlas->distanceTolerance = 0.2f;
    atlas->angleTolerance = 0.97f;
    atlas->resetFlag = 1;
    // All regions share one array, each owning a consecutive run of it, which is why a single free
    // releases every tile.
    V3DIMPOSTORTILE* next = tiles;
    for (int i = 0; i < V3D_IMPOSTOR_REGIONS; ++i) {
        V3DIMPOSTORREGION& r = atlas->regions[i];
        r.tileWidth = widths[i];
        r.tileHeight = heights[i];
        r.columns = kRegionWidth / r.tileWidth;
        r.rows = kRegionHeight / r.tileHeight;
        r.originX = (i % kGridColumns) * kRegionWidth;
        r.originY = (i / kGridColumns) * kRegionHeight;
        r.tiles = next;
        for (int row = 0; row < r.rows; ++row)
            for (int column = 0; column < r.columns; ++column)
                InitTile(next++, r, i, column, row);
    }
    // Needs the columns, rows and tile pointer of each region, so it comes after the loop.
    V3D_ImpostorBuildFreeLists(atlas);
    g_impostors.atlases.push_back(atlas);
    return atlas;
}

void V3D_ImpostorAtlasDestroy(V3DIMPOSTORATLAS* atlas) {
    if (!atlas)
        return;
    // Records outlive the atlas in their instances: they keep no tile and no links into it.
    for (V3DIMPOSTOR* r = atlas->records; r;) {
        // Taken before the links are cleared below, or the walk would stop at the first record.
        V3DIMPOSTOR* next = r->next;
        V3D_ImpostorClearRecord(r);
        r->next = r->previous = nullptr;
        r = next;
    }
    // Leaves the list before the memory goes, or the next device reset would walk into a freed
    // atlas.
    std::erase(g_impostors.atlases, atlas);
    if (atlas->texture)
        V3D_ReleaseTexture(atlas->texture);
    V3D_Free(atlas->tiles);
    V3D_Free(atlas);
}

V3DTEXTURE* V3D_ImpostorAtlasTexture(V3DIMPOSTORATLAS* atlas) {
    if (!atlas)
        return nullptr;
    // Without a device this yields null and a later call tries again.
    if (!atlas->texture && V3D_GetDevice())
        atlas->texture = V3D_CreateRenderTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8), V3D_IMPOSTOR_ATLAS_WIDTH,
                                                 V3D_IMPOSTOR_ATLAS_HEIGHT, 0);
    return atlas->texture;
}

void V3D_ImpostorBuildFreeLists(V3DIMPOSTORATLAS* atlas) {
    if (!atlas)
        return;
    // Reference counts are zeroed without looking at the records, so no record may hold a tile
    // when this runs. Pushing to the front reverses the order: of 10 tiles, tiles[9] is handed out
    // first.
    for (V3DIMPOSTORREGION& r : atlas->regions) {
        r.freeList = nullptr;
        for (int i = 0; i < r.columns * r.rows; ++i) {
            r.tiles[i].refCount = 0;
            r.tiles[i].nextFree = r.freeList;
            r.freeList = &r.tiles[i];
        }
    }
}

int V3D_ImpostorCanFit(const V3DIMPOSTORATLAS* atlas, float height, float width) {
    // The negated comparisons turn away NaN as well as sizes that are too small.
    if (!atlas || !(height >= 0.01f) || !(width >= 0.01f))
        return 0;
    // The same test as in V3D_ImpostorAllocTile, so a 1 means that an allocation of this size
    // succeeds as long as no tile is taken in between. The comparison is strict: a 64-wide tile
    // does not take a picture 64 wide.
    for (const V3DIMPOSTORREGION& r : atlas->regions)
        if (float(r.tileWidth) > width && float(r.tileHeight) > height && r.freeList)
            return 1;
    return 0;
}

V3DIMPOSTORTILE* V3D_ImpostorAllocTile(V3DIMPOSTORATLAS* atlas, float height, float width) {
    if (!atlas)
        return nullptr;
    // The first region that fits wins, not the tightest, so the order of the sizes given at
    // creation decides which tiles small pictures use up.
    if (height >= 0.01f && width >= 0.01f)
        for (V3DIMPOSTORREGION& r : atlas->regions)
            if (float(r.tileWidth) > width && float(r.tileHeight) > height && r.freeList) {
                V3DIMPOSTORTILE* tile = r.freeList;
                r.freeList = tile->nextFree;
                tile->nextFree = nullptr;
                // This one reference belongs to the caller, who gives it back through
                // V3D_ImpostorReleaseTileRef.
                tile->refCount = 1;
                ++atlas->allocations;
                return tile;
            }
    // Sizes below 0.01 count as failures too, not just full regions.
    ++atlas->failures;
    return nullptr;
}

void V3D_ImpostorAddTileRef(V3DIMPOSTORTILE* tile) {
    if (tile)
        ++tile->refCount;
}

void V3D_ImpostorReleaseTileRef(V3DIMPOSTORATLAS* atlas, V3DIMPOSTORTILE* tile) {
    if (!atlas || !tile || tile->refCount <= 0)
        return;  // a free tile is never put on its list twice
    if (--tile->refCount > 0)
        return;
    // The tile's region index finds its list, so the atlas passed must be the one that owns the
    // tile. The tile freed last is the next one handed out from that region.
    V3DIMPOSTORREGION& r = atlas->regions[tile->region];
    tile->nextFree = r.freeList;
    r.freeList = tile;
}

int V3D_ImpostorTileRefCount(const V3DIMPOSTORTILE* tile) {
    return tile ? tile->refCount : 0;
}

// The reset hook is given to the device each time (a new device starts with an empty callback list), once.
void V3D_ImpostorSystemInit() {
    g_impostors.initialised = true;
    V3D_ImpostorSetBackground(20, 20, 20);
    V3D_RemoveResetCallback(V3D_ImpostorOnDeviceReset);
    V3D_AddResetCallback(V3D_ImpostorOnDeviceReset, 0);
}

void V3D_ImpostorSystemShutdown() {
    if (!g_impostors.initialised)
        return;
    V3D_RemoveResetCallback(V3D_ImpostorOnDeviceReset);
    V3D_ImpostorReleaseTextures();
    // Atlases still alive are only forgotten here. Destroying one later still works, as erasing a
    // pointer that is not listed does nothing.
    g_impostors = ImpostorShared{};
}

// ---- records --------------------------------------------------------------------------------------------------------

void V3D_ImpostorClearRecord(V3DIMPOSTOR* record) {
    if (!record)
        return;
    // Neighbours still point at this record, so zeroed links would cut both lists behind it. The
    // tile pointer is wiped without giving its reference back; V3D_ImpostorReleaseTile does that
    // first.
    V3DIMPOSTOR* next = record->next;
    V3DIMPOSTOR* previous = record->previous;
    V3DIMPOSTOR* drawNext = record->drawNext;
    V3DIMPOSTOR* drawPrevious = record->drawPrevious;
    const int32_t queued = record->queued;
    std::memset(record, 0, sizeof *record);
    record->next = next;
    record->previous = previous;
    record->drawNext = drawNext;
    record->drawPrevious = drawPrevious;
    record->queued = queued;
}

void V3D_ImpostorLinkRecord(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record) {
    if (!atlas || !record)
        return;
    // Wipes links and tile alike, so the record must be in no list and hold no tile.
    std::memset(record, 0, sizeof *record);
    PushFront(atlas->records, record, &V3DIMPOSTOR::next, &V3DIMPOSTOR::previous);
}

void V3D_ImpostorUnlinkRecord(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record) {
    if (!atlas || !record)
        return;
    Unlink(atlas->records, record, &V3DIMPOSTOR::next, &V3DIMPOSTOR::previous);
    // The draw list has to let go as well, since the record's memory may be reused once its
    // instance goes. The tile stays with the record.
    V3D_ImpostorUnqueue(atlas, record);
}

// Unlinking comes first: clearing keeps links and queued flag, and by then these are empty, so the
// record ends all zero.
void V3D_ImpostorRemoveRecord(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record) {
    V3D_ImpostorUnlinkRecord(atlas, record);
    V3D_ImpostorReleaseTile(atlas, record);
}

void V3D_ImpostorReleaseTile(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record) {
    if (!record)
        return;
    V3D_ImpostorReleaseTileRef(atlas, record->tile);
    V3D_ImpostorClearRecord(record);
}

void V3D_ImpostorShareTile(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record, V3DIMPOSTORTILE* shared) {
    // Sharing the tile already held must stop here: releasing its last reference would put it on
    // the free list while in use. The shared tile must be held by some record, because adding a
    // reference does not take it off the free list.
    if (!atlas || !record || !shared || record->tile == shared)
        return;
    V3D_ImpostorReleaseTileRef(atlas, record->tile);
    V3D_ImpostorAddTileRef(shared);
    record->tile = shared;
    ++atlas->sharedCount;
}

// ---- the draw list: doubly linked through the records, so that a record going away leaves it at once ----------------

void V3D_ImpostorQueue(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record, float fade) {
    // A record queued twice would be linked to itself or cut the list; the first fade stands. A
    // record without a tile has no picture to draw.
    if (!atlas || !record || !record->tile || record->queued)
        return;
    record->fade = fade;
    record->queued = 1;
    PushFront(atlas->drawList, record, &V3DIMPOSTOR::drawNext, &V3DIMPOSTOR::drawPrevious);
}

void V3D_ImpostorUnqueue(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record) {
    if (!atlas || !record || !record->queued)
        return;
    Unlink(atlas->drawList, record, &V3DIMPOSTOR::drawNext, &V3DIMPOSTOR::drawPrevious);
    record->queued = 0;
}

// Each pass takes off the head, which ends the loop only because every listed record has its
// queued flag set. Clearing that flag elsewhere would make this spin forever.
void V3D_ImpostorEmptyDrawList(V3DIMPOSTORATLAS* atlas) {
    while (atlas && atlas->drawList)
        V3D_ImpostorUnqueue(atlas, atlas->drawList);
}

// ---- resets ---------------------------------------------------------------------------------------------------------

void V3D_ImpostorReleaseAll(V3DIMPOSTORATLAS* atlas) {
    if (!atlas)
        return;
    // Goes before the tiles, so that no record without a tile stays queued for drawing.
    V3D_ImpostorEmptyDrawList(atlas);
    for (V3DIMPOSTOR* r = atlas->records; r;) {
        V3DIMPOSTOR* next = r->next;
        V3D_ImpostorReleaseTile(atlas, r);
        r = next;
    }
    // The records stay linked: they belong to live instances, which unlink them when they go.
}

void V3D_ImpostorAtlasReset(V3DIMPOSTORATLAS* atlas) {
    if (!atlas)
        return;
    V3D_ImpostorReleaseAll(atlas);
    // The allocation and sharing counts run on across resets, and the texture object is kept.
    atlas->filled = atlas->drawn = atlas->inUse = atlas->failures = 0;
    atlas->resetFlag = 1;
}

void V3D_ImpostorOnDeviceReset(intptr_t) {
    for (V3DIMPOSTORATLAS* atlas : g_impostors.atlases)
        V3D_ImpostorAtlasReset(atlas);
}
