// A terrain for the page tests, behind the world link: a tile tree refined on demand from a height function, with
// an optional cut-out predicate and a floor under which the tree will not refine.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "physics/scene/world_link.h"

// Samples a height function into a quadtree of square tiles, made as they are asked for, and
// serves it through the physics world link. Root makes the coarsest tile, Refine splits tiles over
// a rectangle, and the link's callbacks cast the opaque scene, terrain and tile handles back to
// these structs. Set the extent and height function before the first Root call, because tiles are
// sampled once, when made.
struct FakeTile {
    int32_t box[4];
    int32_t step;
    // Row by row, 16 steps across the box plus two extra samples beyond each side, so index 2 lies
    // on the min edge and index 18 on the max edge.
    float heights[21 * 21];
    std::unique_ptr<FakeTile> children[4];
    uint32_t flags = 0x3c;
};

struct FakeTerrain {
    int32_t extent[4] = {-32768, -32768, 32768, 32768};
    std::function<float(double, double)> height = [](double, double) { return 0.0f; };
    std::function<bool(double, double, float)> cutout;  // inside a cut-out volume
    // At 1 or more this also keeps the halved step from reaching 0.
    int32_t finestStep = 1;                             // the tree refines no further
    int32_t cutoutsOff = 0;
    std::unique_ptr<FakeTile> root;

    FakeTile* Root() {
        if (!root) {
            root = std::make_unique<FakeTile>();
            const int32_t box[4] = {extent[0], extent[1], extent[2], extent[3]};
            // The step comes from the x extent alone, so the extent has to be square; the default
            // 65536 / 16 gives 4096.
            Fill(*root, box, (extent[2] - extent[0]) / 16);
        }
        return root.get();
    }
    void Fill(FakeTile& tile, const int32_t box[4], int32_t step) {
        std::copy(box, box + 4, tile.box);
        tile.step = step;
        for (int j = 0; j < 21; ++j)
            for (int i = 0; i < 21; ++i)
                tile.heights[j * 21 + i] = height(box[0] + (i - 2.0) * step, box[1] + (j - 2.0) * step);
    }
    // Splits tiles touching the rectangle until their step is down to minStep or finestStep,
    // whichever is larger: from 4096, a minStep of 1024 takes two levels. Existing children are
    // kept, so tile pointers handed out earlier stay valid.
    void Refine(FakeTile& tile, const int32_t rect[4], int32_t minStep) {
        // The comparisons are strict, so a tile that only shares an edge with the rectangle is
        // refined too.
        if (tile.step <= minStep || tile.step <= finestStep || tile.box[2] < rect[0] || rect[2] < tile.box[0] ||
            tile.box[3] < rect[1] || rect[3] < tile.box[1])
            return;
        const int32_t midX = (tile.box[0] + tile.box[2]) / 2, midY = (tile.box[1] + tile.box[3]) / 2;
        const int32_t boxes[4][4] = {{tile.box[0], tile.box[1], midX, midY},
                                     {midX, tile.box[1], tile.box[2], midY},
                                     {tile.box[0], midY, midX, tile.box[3]},
                                     {midX, midY, tile.box[2], tile.box[3]}};
        // All four children are made together, even those off the rectangle, so a tile has either
        // none or four; the recursive call returns at once for the ones outside.
        for (int i = 0; i < 4; ++i) {
            if (!tile.children[i]) {
                tile.children[i] = std::make_unique<FakeTile>();
                Fill(*tile.children[i], boxes[i], tile.step / 2);
            }
            Refine(*tile.children[i], rect, minStep);
        }
    }
};

// The link over one fake terrain (the game scene is the terrain itself, cast).
inline FakeTerrain*& CurrentFakeTerrain() {
    // A static local in an inline function gives every test file the same pointer.
    static FakeTerrain* terrain = nullptr;
    return terrain;
}

inline V3DSCENE* FakeSceneOwner(FakeTerrain* terrain) {
    return reinterpret_cast<V3DSCENE*>(terrain);
}

inline void InstallFakeTerrain(FakeTerrain* terrain) {
    CurrentFakeTerrain() = terrain;
    auto T = [](V3DTERRAIN* t) { return reinterpret_cast<FakeTerrain*>(t); };
    (void)T;
    PhysicsWorldLink link;
    // The scene handle is really the FakeTerrain from FakeSceneOwner, so it must never be used as
    // a true V3DSCENE.
    link.terrainAt = [](V3DSCENE* scene, int32_t index) {
        return index == 0 && scene ? reinterpret_cast<V3DTERRAIN*>(scene) : nullptr;
    };
    link.terrainExtent = [](V3DTERRAIN* t, int32_t out[4]) {
        std::copy(reinterpret_cast<FakeTerrain*>(t)->extent, reinterpret_cast<FakeTerrain*>(t)->extent + 4, out);
    };
    link.terrainRoot = [](V3DTERRAIN* t) {
        return reinterpret_cast<V3DPATCHNODE*>(reinterpret_cast<FakeTerrain*>(t)->Root());
    };
    link.cutoutsOff = [](V3DTERRAIN* t) { return reinterpret_cast<FakeTerrain*>(t)->cutoutsOff; };
    // Null for a tile not yet split; the parent keeps ownership.
    link.tileChild = [](V3DPATCHNODE* tile, int32_t i) {
        return reinterpret_cast<V3DPATCHNODE*>(reinterpret_cast<FakeTile*>(tile)->children[i].get());
    };
    link.tileBox = [](V3DPATCHNODE* tile, int32_t out[4]) {
        std::copy(reinterpret_cast<FakeTile*>(tile)->box, reinterpret_cast<FakeTile*>(tile)->box + 4, out);
    };
    link.tileStep = [](V3DPATCHNODE* tile) { return reinterpret_cast<FakeTile*>(tile)->step; };
    link.tileHeights = [](V3DPATCHNODE* tile) -> const float* { return reinterpret_cast<FakeTile*>(tile)->heights; };
    link.tileFlags = [](V3DPATCHNODE* tile) { return reinterpret_cast<FakeTile*>(tile)->flags; };
    link.refineTiles = [](V3DTERRAIN* t, V3DPATCHNODE* root, const int32_t rect[4], int32_t minStep) {
        reinterpret_cast<FakeTerrain*>(t)->Refine(*reinterpret_cast<FakeTile*>(root), rect, minStep);
    };
    link.boxTouchesCutout = [](V3DTERRAIN* t, const double box[4]) {
        FakeTerrain* terrain = reinterpret_cast<FakeTerrain*>(t);
        // Probes start at the min corner, 64 apart: a box spanning 0 to 100 is tested at 0 and 64,
        // so a cut-out has to cover a probe to be found.
        if (!terrain->cutout || terrain->cutoutsOff)
            return false;
        // The tests' cut-outs are small: probe the box on a coarse grid.
        for (double x = box[0]; x <= box[2]; x += 64)
            for (double y = box[1]; y <= box[3]; y += 64)
                if (terrain->cutout(x, y, terrain->height(x, y)))
                    return true;
        return false;
    };
    // Tests the height the caller passes, not the terrain's own; cutoutsOff plays no part here.
    link.pointInCutout = [](V3DTERRAIN* t, double x, double y, float h) {
        FakeTerrain* terrain = reinterpret_cast<FakeTerrain*>(t);
        return terrain->cutout && terrain->cutout(x, y, h);
    };
    SetPhysicsWorldLink(link);
}
