// The travel-zone volumes: the quadtree of zones, the near set and its passes, and the prism of one zone.
#include "game/world/areas/area_volumes.h"

#include <algorithm>
#include <new>

#include "core/quadtree.h"
#include "game/world/areas/area_info.h"
#include "math/fast_sqrt.h"
#include "math/v3d_math.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_events.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_shape.h"

namespace {

// The prism reaches this far (metres) above and below every vertex of the outline.
constexpr float kPrismHalfHeight = 40.0f;
// Up to this much travel passes between two looks at the tree. A zone just outside the build
// square of 10000 can therefore come as near as 7500 before it is built; raising this distance
// eats into that margin.
constexpr float kSkipDistance = 2500.0f;
constexpr float kReleasePassDistance = 10000.0f;
// The three squares nest: 40000 to stay in the near set, 25000 to keep an instance, 10000 to get
// one built. The gaps keep a zone at an edge from being released and rebuilt on short walks.
constexpr float kReleaseHalfSize = 40000.0f;
constexpr float kInstanceHalfSize = 25000.0f;
constexpr float kBuildHalfSize = 10000.0f;

// The collision group of a zone's volume; -1 when the zone allows walking, mounts and driving.
int32_t VolumeGroup(int32_t travelFlags) {
    // Walking is tested first, so a zone that forbids both walking and riding lands in the no-walk
    // group.
    if (!(travelFlags & kTravelWalk))
        return kAreaNoWalkGroup;
    if (!(travelFlags & kTravelMount) || !(travelFlags & kTravelDrive))
        return kAreaNoRideGroup;
    return -1;
}

// The cooked prism around the polygon, its points relative to the centre, in metres; null when it cannot be made.
IPhysicsShape* MakePrism(const AreaShape& polygon, const AreaVec& c) {
    const std::vector<AreaVec>& outline = polygon.points;
    ShapeGeometry geometry;
    geometry.points.reserve(outline.size() * 2);
    for (const AreaVec& q : outline) {
        // With the centre at (1000, 2000, 300), a vertex at (1500, 2000, 300) gives the points (5,
        // 0, 40) and (5, 0, -40).
        const float x = static_cast<float>((q.x - c.x) * 0.01);
        const float y = static_cast<float>((q.y - c.y) * 0.01);
        const float z = static_cast<float>((q.z - c.z) * 0.01);
        geometry.points.push_back({x, y, z + kPrismHalfHeight});
        geometry.points.push_back({x, y, z - kPrismHalfHeight});
    }
    IPhysicsShape* shape = NewPhysicsShape();
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The shape still belongs to this function, so a failed hull or cook has to delete it.
    if (shape && (!shape->CreateHull(kIdentity, geometry, -1) || !shape->Cook())) {
        delete shape;
        return nullptr;
    }
    return shape;
}

int CollectOne(void* data, V3DQUADITEM*, const float*, void* user) {
    // Both casts are unchecked: the tree may hold nothing but AreaVolume pointers, and user has to
    // be a vector of them.
    static_cast<std::vector<AreaVolume*>*>(user)->push_back(static_cast<AreaVolume*>(data));
    return 0;
}

float Distance(const float from[2], double x, double y) {
    // Height is left out, so moving straight up or down does not start a pass in Update.
    const float dx = static_cast<float>(x - from[0]);
    const float dy = static_cast<float>(y - from[1]);
    return V3D_FastSqrt(dx * dx + dy * dy);
}

}  // namespace

// ---- AreaVolume ----------------------------------------------------------------------------------------------------

void AreaVolume::Build() {
    // A stale handle counts as no instance, so the volume is then placed again.
    if (PhysicsHandleMgr<IPhysicsInstance>::IsValid(instance))
        return;
    if (!area || area->ShapeCount() != 1)
        return;
    const AreaShape* polygon = area->ShapeAt(0);
    if (!polygon || polygon->BaseKind() != kShapePolygon)
        return;
    AreaVec c;
    polygon->GetCentre(c);
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    // Shape and object outlive ReleaseInstance, so a zone that comes near again skips the cooking.
    if (!shape) {
        shape = MakePrism(*polygon, c);
        if (!shape)
            return;
    }
    if (!object) {
        object = PhysicsObjectImpl::Create(nullptr);
        IPhysicsObject* made = PhysicsHandleMgr<IPhysicsObject>::Get(object);
        // No object took the shape over, so it is deleted here, and the cleared fields let a later
        // Build start afresh. After AddShape the object owns it.
        if (!made) {
            delete shape;
            shape = nullptr;
            object = 0;
            return;
        }
        made->AddShape(shape);
        engine->RegisterPreloaded(engine->NextPreloadedId(), object);
    }
    const int32_t group = VolumeGroup(area->travelFlags);
    // A zone that permits all travel needs no volume, so what was made above is given back.
    if (group < 0) {
        ReleaseAll();
        return;
    }
    V3DMATRIX pose;
    // MakePrism took the centre out of the points; the pose puts it back, unscaled.
    V3D_MatTranslation(&pose, static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z));
    const double position[3] = {c.x, c.y, c.z};
    engine->AddStaticInstance(&instance, group, object, nullptr, pose.m, position, nullptr, nullptr);
}

void AreaVolume::ReleaseInstance() {
    if (!instance)
        return;
    // The scene's removal deletes the instance and retires its handle at the next drain; retiring the handle here
    // would leave that removal nothing to delete.
    IPhysicsEngine::Instance()->RemoveInstance(instance);
    instance = 0;
}

void AreaVolume::ReleaseAll() {
    ReleaseInstance();
    // With an object the shape goes along with it, and deleting it here too would free it twice.
    if (object) {
        // Deleted by the same drain, after the instance that may still use it.
        IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) RemoveHandleEvent<IPhysicsObject>(object));
    } else {
        delete shape;
    }
    object = 0;
    shape = nullptr;
}

// Neither the tree nor the near set is told, so no query may follow that could still return this
// record.
void AreaVolume::Destroy(AreaVolume* volume) {
    if (!volume)
        return;
    // Without a running engine its shutdown already took every instance and object.
    if (IPhysicsEngine::Exists() && IPhysicsEngine::Instance()->IsInitialized())
        volume->ReleaseAll();
    if (volume->area)
        volume->area->Reset(false);
    delete volume->area;
    delete volume;
}

// ---- AreaVolumeMgr -------------------------------------------------------------------------------------------------

AreaVolumeMgr::AreaVolumeMgr() {
    Reset();
}

AreaVolumeMgr::~AreaVolumeMgr() {
    if (tree_) {
        // near_ merely repeats records of the tree, so going by the tree frees each one once.
        std::vector<AreaVolume*> all;
        V3D_QuadTreeQueryAll(tree_, CollectOne, &all);
        for (AreaVolume* volume : all)
            AreaVolume::Destroy(volume);
        V3D_QuadTreeDestroy(tree_);
    }
}

void AreaVolumeMgr::AddArea(AreaInfo* area) {
    if (!area)
        return;
    if (!tree_) {
        tree_ = V3D_QuadTreeCreate();
        enabled_ = tree_ != nullptr;
    }
    // The area is taken over even on failure, where it is deleted below, so the caller must not
    // use it after the call.
    auto* volume = new (std::nothrow) AreaVolume(area);
    const float min[2] = {static_cast<float>(area->bounds[0]), static_cast<float>(area->bounds[1])};
    const float max[2] = {static_cast<float>(area->bounds[3]), static_cast<float>(area->bounds[4])};
    if (!volume || !tree_ || !V3D_QuadTreeInsert(tree_, min, max, volume)) {
        // Not stored: nothing could ever reach it again.
        if (volume)
            volume->area = nullptr;
        delete volume;
        area->Reset(false);
        delete area;
    }
}

void AreaVolumeMgr::Reset() {
    last_[0] = last_[1] = 0;
    lastCollection_[0] = lastCollection_[1] = 0;
    // Update builds only members of the near set and releases a record before dropping it, so this
    // loop reaches every record with resources. The zones stay in the tree for Update to find
    // again.
    for (AreaVolume* volume : near_) {
        volume->shape = nullptr;
        volume->object = 0;
        volume->instance = 0;
    }
    near_.clear();
}

void AreaVolumeMgr::CollectNear(double x, double y, float r) {
    // Marks speak for the latest query alone; callers must use them before the next CollectNear.
    for (AreaVolume* volume : near_)
        volume->mark = false;
    const float px = static_cast<float>(x), py = static_cast<float>(y);
    const float min[2] = {px - r, py - r};
    const float max[2] = {px + r, py + r};
    std::vector<AreaVolume*> found;
    V3D_QuadTreeQuery(tree_, min, max, CollectOne, &found);
    for (AreaVolume* volume : found) {
        const int32_t id = volume->area->id;
        const bool known =
            std::any_of(near_.begin(), near_.end(), [id](const AreaVolume* v) { return v->area->id == id; });
        if (!known)
            near_.push_back(volume);
        volume->mark = true;
    }
}

void AreaVolumeMgr::Update(double x, double y, double /*z*/) {
    if (!enabled_ || !tree_)
        return;
    // The distance runs from the last pass, not the last frame, so slow walking adds up.
    if (Distance(last_, x, y) < kSkipDistance)
        return;
    last_[0] = static_cast<float>(x);
    last_[1] = static_cast<float>(y);
    if (Distance(lastCollection_, x, y) > kReleasePassDistance) {
        lastCollection_[0] = static_cast<float>(x);
        lastCollection_[1] = static_cast<float>(y);
        CollectNear(x, y, kReleaseHalfSize);
        // The release must come before the erase: once out of the set, a record is no longer
        // reached by Reset.
        std::erase_if(near_, [](AreaVolume* volume) {
            if (volume->mark)
                return false;
            volume->ReleaseAll();
            return true;
        });
        CollectNear(x, y, kInstanceHalfSize);
        // A zone 30000 away stays in the set with its shape and object and loses just its
        // instance.
        for (AreaVolume* volume : near_) {
            if (!volume->mark)
                volume->ReleaseInstance();
        }
    }
    // The marks have to be renewed here, since those of the release pass would build zones as far
    // as 25000 away.
    CollectNear(x, y, kBuildHalfSize);
    for (AreaVolume* volume : near_) {
        if (volume->mark)
            volume->Build();
    }
}
