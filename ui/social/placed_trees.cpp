// The placed tree manager: the placements' quadtree, the search around the player and the trees' scene objects.
#include "ui/social/placed_trees.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/quadtree.h"
#include "environment/v3d_trees.h"
#include "physics/engine/physics_engine.h"
#include "scene/v3d_object.h"

namespace {

// Placements are counted against this cap: a placement file cannot grow the manager without bound.
constexpr size_t kMaxPlacements = 1000000;
// The physics instance a placed tree's scene object gets: a tree instance in the trees' collision group.
constexpr int32_t kTreeInstanceKind = 2, kTreeGroup = 7;
// A tree instance's heading steps per turn, and tenths of a degree per turn.
constexpr float kHeadingSteps = 60.0f, kTenthsPerTurn = 3600.0f;

}  // namespace

PlacedTreeLinks& PlacedTreeMgr::Links() {
    static PlacedTreeLinks links;
    return links;
}

PlacedTreeMgr::~PlacedTreeMgr() {
    // The scene objects belong to the world's scene, which deletes them with itself.
    inRange_.clear();
    if (tree_)
        V3D_QuadTreeDestroy(tree_);
    tree_ = nullptr;
    for (PlacedTree* p : placements_)
        delete p;
    placements_.clear();
}

void PlacedTreeMgr::AddTree(const char* name, double x, double y, double z, float angle) {
    if (placements_.size() >= kMaxPlacements) {
        LogPrintf(2, "Placed trees: more than %d placements, \"%s\" dropped", int(kMaxPlacements), name ? name : "");
        return;
    }
    if (!tree_) {
        // Unlocked, bounds growing with the items.
        tree_ = V3D_QuadTreeCreate();
        if (!tree_)
            return;
        hasTrees_ = true;
    }
    auto* p = new PlacedTree;
    p->id = nextId_++;
    if (name) {
        std::strncpy(p->name, name, PlacedTree::kNameSize - 1);
        p->name[PlacedTree::kNameSize - 1] = '\0';
    }
    p->x = float(x);
    p->y = float(y);
    p->z = float(z);
    p->angle = angle;
    const float at[2] = {p->x, p->y};
    if (!V3D_QuadTreeInsert(tree_, at, at, p)) {
        LogPrintf(2, "Placed trees: \"%s\" at %.0f,%.0f could not be stored", p->name, x, y);
        delete p;
        return;
    }
    placements_.push_back(p);
}

int PlacedTreeMgr::QueryHit(void* data, V3DQUADITEM*, const float*, void* user) {
    auto* self = static_cast<PlacedTreeMgr*>(user);
    auto* p = static_cast<PlacedTree*>(data);
    p->visitMark = self->mark_;
    if (!p->inRange) {
        p->inRange = true;
        self->inRange_.push_back(p);
        self->SpawnTree(p);
    }
    return 0;
}

void PlacedTreeMgr::Update(double halfSize, double threshold, double x, double y) {
    if (!tree_ || placements_.empty())
        return;
    // The first search has no last point to measure from: it runs at once, so that trees near the world's origin are
    // not held back until the player has walked the threshold away from it.
    if (queried_ && threshold > std::hypot(x - lastX_, y - lastY_))
        return;
    queried_ = true;
    lastX_ = x;
    lastY_ = y;
    ++queries_;
    const float min[2] = {float(x - halfSize), float(y - halfSize)};
    const float max[2] = {float(x + halfSize), float(y + halfSize)};
    V3D_QuadTreeQuery(tree_, min, max, &PlacedTreeMgr::QueryHit, this);
    // What this search did not find has left the range.
    auto gone = std::stable_partition(inRange_.begin(), inRange_.end(),
                                      [this](const PlacedTree* p) { return p->visitMark == mark_; });
    for (auto it = gone; it != inRange_.end(); ++it) {
        (*it)->inRange = false;
        DespawnTree(*it);
    }
    inRange_.erase(gone, inRange_.end());
    mark_ ^= 1;
}

void PlacedTreeMgr::Reset() {
    // The world clears itself before its scene goes (and keeps the scene on a restart of its physics): the trees made
    // leave the scene now, else they would stand twice once the next search makes them again.
    for (PlacedTree* p : inRange_) {
        p->inRange = false;
        DespawnTree(p);
    }
    inRange_.clear();
    lastX_ = lastY_ = 0;
    queried_ = false;
    mark_ = 0;
}

void PlacedTreeMgr::SpawnTree(PlacedTree* p) {
    const PlacedTreeLinks& links = Links();
    V3DSCENE* scene = links.scene ? links.scene() : nullptr;
    if (!p || !scene || !links.terrainKind || links.terrainKind() != kDisplacementTerrain)
        return;
    const double position[3] = {p->x, p->y, p->z};
    V3DTREETYPE* type = V3D_FindTreeType(p->name);
    IPhysicsEngine* engine = IPhysicsEngine::Exists() ? IPhysicsEngine::Instance() : nullptr;
    const bool collides = type && engine && engine->IsInitialized();
    if (collides) {
        // The scene object made next takes this tree's collision.
        const uint32_t object = engine->GetObjectByName(p->name, type);
        if (object != 0)
            engine->SetPendingInstanceInfo(kTreeInstanceKind, kTreeGroup, object, nullptr);
    }
    p->object = type ? V3D_AddTreeObject(scene, type, position) : nullptr;
    if (!p->object) {
        // Nothing took the pending collision: it must not go to the next object made.
        if (collides)
            engine->GetPendingObjectInfo()->Reset();
        return;
    }
    // No entity owns a placed tree.
    if (p->object != &V3D_NullObject)
        V3D_SetObjectUserData(p->object, 0);
    auto* instance = reinterpret_cast<V3DTREE*>(p->object->treeInstance);
    if (instance) {
        V3D_SetTreeHeading(instance, p->angle);
        V3D_SetObjectRotation(p->object, float(instance->headingStep) / kHeadingSteps * kTenthsPerTurn, 0, 0);
    }
}

void PlacedTreeMgr::DespawnTree(PlacedTree* p) {
    if (!p || !p->object)
        return;
    V3D_DeleteSceneObject(p->object);
    p->object = nullptr;
}
