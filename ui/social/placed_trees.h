// PlacedTreeMgr: the single trees that the world's "static.dat" places by name. It keeps every placement in a 2D
// quadtree and, as the player moves, makes the trees near the player as scene objects (with their collision) and
// deletes those that fell out of range, so that only nearby placed trees exist in the scene. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/singleton.h"

struct V3DOBJECT;
struct V3DQUADTREE;
struct V3DSCENE;

// One placement, owned by the manager.
struct PlacedTree {
    static constexpr size_t kNameSize = 128;

    int32_t id = 0;
    char name[kNameSize] = {};  // the tree type
    float x = 0, y = 0, z = 0;
    float angle = 0;              // the first "ORIENTATION" value, handed to the tree instance
    uint8_t visitMark = 0;        // the query mark that last found it
    bool inRange = false;         // listed in the in-range set
    V3DOBJECT* object = nullptr;  // the scene object while made
};

// What the manager reads of the world; filled at start-up. Null entries: no scene, no terrain (no tree is made).
struct PlacedTreeLinks {
    // The world's scene (null outside the world).
    V3DSCENE* (*scene)() = nullptr;
    // The kind word of the current terrain (3: displacement terrain); -1 without a terrain.
    int32_t (*terrainKind)() = nullptr;
};

class PlacedTreeMgr : public velmora::Singleton<PlacedTreeMgr> {
public:
    // What the world's frame passes: the half size of the square searched around the player and the distance the
    // player moves before the next search (centimetres).
    static constexpr double kHalfSize = 50000;
    static constexpr double kMoveThreshold = 25000;
    static constexpr int32_t kDisplacementTerrain = 3;

    PlacedTreeMgr() = default;
    ~PlacedTreeMgr() override;

    static PlacedTreeLinks& Links();

    // Stores a placement at its point (x, y); the tree type is looked up only when the tree is made.
    void AddTree(const char* name, double x, double y, double z, float angle);
    // Searches the square of half size r around (x, y) once the player is threshold away from the last search
    // point (the first search after creation or Reset runs at once): placements found come into range (made),
    // listed ones not found leave it (deleted).
    void Update(double halfSize, double threshold, double x, double y);
    // Deletes the trees made and forgets which placements are in range and the last point (the world is cleared).
    void Reset();

    // Makes or deletes the placement's scene object.
    void SpawnTree(PlacedTree* tree);
    void DespawnTree(PlacedTree* tree);

    bool HasTrees() const { return hasTrees_; }
    // The placements in range, in the order they came in range.
    const std::vector<PlacedTree*>& InRange() const { return inRange_; }
    int32_t PlacementCount() const { return int32_t(placements_.size()); }
    // Searches run (tests and diagnostics).
    int32_t QueryCount() const { return queries_; }

private:
    static int QueryHit(void* data, struct V3DQUADITEM* item, const float* max, void* user);

    double lastX_ = 0, lastY_ = 0;
    bool queried_ = false;  // a search ran since creation or the last Reset
    V3DQUADTREE* tree_ = nullptr;
    std::vector<PlacedTree*> inRange_;
    std::vector<PlacedTree*> placements_;  // owned
    bool hasTrees_ = false;
    int32_t nextId_ = 0;
    uint8_t mark_ = 0;
    int32_t queries_ = 0;
};
