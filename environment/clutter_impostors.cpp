// Clutter impostors: the atlas of tiles that pictures of far instances are drawn into, and the frame's hooks.
#include <cstring>

#include "core/alloc.h"
#include "environment/clutter_local.h"
#include "environment/v3d_clutter.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

constexpr int kRegionWidth = 341, kRegionHeight = 170, kGridColumns = 3;

void InitTile(V3DIMPOSTORTILE* t, const V3DIMPOSTORREGION& r, int region, int column, int row) {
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

V3DIMPOSTORATLAS* V3D_ImpostorAtlasCreate(const int widths[V3D_IMPOSTOR_REGIONS],
                                          const int heights[V3D_IMPOSTOR_REGIONS], float impostorDistance,
                                          float shareDistance) {
    if (!widths || !heights)
        return nullptr;
    int total = 0;
    for (int i = 0; i < V3D_IMPOSTOR_REGIONS; ++i) {
        if (widths[i] < 1 || heights[i] < 1 || widths[i] > kRegionWidth || heights[i] > kRegionHeight)
            return nullptr;
        total += (kRegionWidth / widths[i]) * (kRegionHeight / heights[i]);
    }
    auto* atlas = static_cast<V3DIMPOSTORATLAS*>(V3D_Malloc(sizeof(V3DIMPOSTORATLAS)));
    auto* tiles = static_cast<V3DIMPOSTORTILE*>(V3D_Malloc(sizeof(V3DIMPOSTORTILE) * size_t(total)));
    if (!atlas || !tiles) {
        V3D_Free(atlas);
        V3D_Free(tiles);
        return nullptr;
    }
    std::memset(atlas, 0, sizeof *atlas);
    atlas->tiles = tiles;
    atlas->tileCount = total;
    atlas->impostorDistance = impostorDistance;
    atlas->shareDistance = shareDistance;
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
    if (V3D_GetDevice())
        atlas->texture = V3D_CreateRenderTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8), V3D_IMPOSTOR_ATLAS_WIDTH,
                                                 V3D_IMPOSTOR_ATLAS_HEIGHT, 0);
    V3D_ImpostorBuildFreeLists(atlas);
    return atlas;
}

void V3D_ImpostorAtlasDestroy(V3DIMPOSTORATLAS* atlas) {
    if (!atlas)
        return;
    if (atlas->texture)
        V3D_ReleaseTexture(atlas->texture);
    V3D_Free(atlas->tiles);
    V3D_Free(atlas);
}

void V3D_ImpostorBuildFreeLists(V3DIMPOSTORATLAS* atlas) {
    if (!atlas)
        return;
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
    if (!atlas || !(height >= 0.01f) || !(width >= 0.01f))
        return 0;
    for (const V3DIMPOSTORREGION& r : atlas->regions)
        if (float(r.tileWidth) > width && float(r.tileHeight) > height && r.freeList)
            return 1;
    return 0;
}

V3DIMPOSTORTILE* V3D_ImpostorAllocTile(V3DIMPOSTORATLAS* atlas, float height, float width) {
    if (!atlas)
        return nullptr;
    if (height >= 0.01f && width >= 0.01f)
        for (V3DIMPOSTORREGION& r : atlas->regions)
            if (float(r.tileWidth) > width && float(r.tileHeight) > height && r.freeList) {
                V3DIMPOSTORTILE* tile = r.freeList;
                r.freeList = tile->nextFree;
                tile->nextFree = nullptr;
                tile->refCount = 1;
                ++atlas->allocations;
                return tile;
            }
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
    V3DIMPOSTORREGION& r = atlas->regions[tile->region];
    tile->nextFree = r.freeList;
    r.freeList = tile;
}

int V3D_ImpostorTileRefCount(const V3DIMPOSTORTILE* tile) {
    return tile ? tile->refCount : 0;
}

// Until the pictures are drawn into the atlas no instance has one: every visible instance is drawn as its mesh.
void V3D_ClutterUpdateImpostors(V3DCAMERA*) {}
bool V3D_ClutterImpostorShown(const V3DCLUTTERINSTANCE*) {
    return false;
}
void V3D_ClutterDrawImpostors(V3DCAMERA*) {}
