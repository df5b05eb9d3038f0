// Ray casts and sphere sweeps against one scene, with their hits in both units.
#include "physics/objects/physics_raycast.h"

#include <cmath>

#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "platform/physics_sdk/physics_sdk.h"

namespace {

// The live owner of a runtime shape's actor that does not ask to be left out of queries; null otherwise.
IPhysicsCollidable* QueryOwner(const nx::Shape* shape) {
    // Both reports rely on this null, so a hit that carries no shape is dropped the same way as
    // one without an owner.
    if (!shape)
        return nullptr;
    // userData carries a 32-bit handle, not a pointer: it is narrowed and looked up, never
    // dereferenced, so an owner that has gone away reads as null.
    const void* data = shape->getActor().userData;
    IPhysicsCollidable* owner =
        PhysicsHandleMgr<IPhysicsCollidable>::Get(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    return owner && !owner->GetUserFlag() ? owner : nullptr;
}

// The conversion needs the scene because game positions include its origin. With the origin at
// (1000, 2000, 0), the physics point (5, 0, 1) becomes (1500, 2000, 100).
void ToGame(const IPhysicsScene* scene, const float point[3], double out[3]) {
    ScenePosition position;
    PhysicsToGamePosition(point, scene, &position);
    for (int i = 0; i < 3; ++i)
        out[i] = position.game[i];
}

class RaycastReport final : public nx::UserRaycastReport {
public:
    RaycastReport(const IPhysicsScene* scene, std::vector<PhysicsRaycastHit>& hits) : scene_(scene), hits_(hits) {}
    // Both paths return true, so a shape without an eligible owner is left out of the list but
    // answered to the runtime like a kept one.
    bool onHit(const nx::RaycastHit& hit) override {
        IPhysicsCollidable* owner = QueryOwner(hit.shape);
        if (!owner)
            return true;
        PhysicsRaycastHit out;
        out.point[0] = hit.worldImpact.x, out.point[1] = hit.worldImpact.y, out.point[2] = hit.worldImpact.z;
        ToGame(scene_, out.point, out.gamePoint);
        out.normal[0] = hit.worldNormal.x, out.normal[1] = hit.worldNormal.y, out.normal[2] = hit.worldNormal.z;
        out.distance = hit.distance;
        // The runtime measures in metres and a metre is 100 game units, so 2.5 becomes 250.
        out.gameDistance = hit.distance * 100.0f;
        out.material = static_cast<uint16_t>(hit.materialIndex);
        out.owner = owner;
        hits_.push_back(out);
        return true;
    }

private:
    const IPhysicsScene* scene_;
    std::vector<PhysicsRaycastHit>& hits_;
};

class SweepReport final : public nx::UserSweepReport {
public:
    SweepReport(const IPhysicsScene* scene, std::vector<PhysicsSweepHit>& hits) : scene_(scene), hits_(hits) {}
    // Hits arrive in batches and are appended in the order given; an ineligible one is skipped
    // without dropping the rest of its batch.
    bool onEvent(uint32_t count, nx::SweepQueryHit* hits) override {
        for (uint32_t i = 0; i < count; ++i) {
            IPhysicsCollidable* owner = QueryOwner(hits[i].hitShape);
            if (!owner)
                continue;
            PhysicsSweepHit out;
            out.point[0] = hits[i].point.x, out.point[1] = hits[i].point.y, out.point[2] = hits[i].point.z;
            ToGame(scene_, out.point, out.gamePoint);
            out.normal[0] = hits[i].normal.x, out.normal[1] = hits[i].normal.y, out.normal[2] = hits[i].normal.z;
            out.fraction = hits[i].t;
            out.owner = owner;
            hits_.push_back(out);
        }
        return true;
    }

private:
    const IPhysicsScene* scene_;
    std::vector<PhysicsSweepHit>& hits_;
};

}  // namespace

// Origin and distance are in game units, so 1000 becomes 10 m. The direction is a unit vector and
// passes through unscaled.
int32_t PhysicsRaycastImpl::CastRay(const float origin[3], const float direction[3], uint32_t groups,
                                    float maxDistance) {
    const double game[3] = {origin[0], origin[1], origin[2]};
    ScenePosition position;
    GameToPhysicsPosition(game, scene_, &position);
    // Narrowed to float only after the scene's origin has been taken off.
    const float start[3] = {float(position.physics[0]), float(position.physics[1]), float(position.physics[2])};
    return CastRayPhysicsVec(start, direction, groups, maxDistance * 0.01f);
}

// Takes scene-relative metres already, so nothing is converted.
int32_t PhysicsRaycastImpl::CastRayPhysics(float ox, float oy, float oz, float dx, float dy, float dz, uint32_t groups,
                                           float maxDistance) {
    const float origin[3] = {ox, oy, oz}, direction[3] = {dx, dy, dz};
    return CastRayPhysicsVec(origin, direction, groups, maxDistance);
}

int32_t PhysicsRaycastImpl::CastRayPhysicsVec(const float origin[3], const float direction[3], uint32_t groups,
                                              float maxDistance) {
    // Cleared before the checks, so a refused cast leaves an empty list instead of the previous
    // cast's hits. Pointers handed out earlier end here.
    hits_.clear();
    const float length2 = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    nx::Scene* scene = scene_->GetSdkScene();
    // The direction must already have unit length: (0.6, 0.8, 0) gives 1 and passes, (1, 1, 0)
    // gives 2 and is refused. The negated comparisons also refuse NaN, which fails every ordered
    // test.
    if (!scene || !(maxDistance > 0) || !(std::fabs(1.0f - length2) < 0.00001f))
        return 0;
    RaycastReport report(scene_, hits_);
    scene->raycastAllShapes({{origin[0], origin[1], origin[2]}, {direction[0], direction[1], direction[2]}}, report,
                            nx::kAllShapes, groups, maxDistance, 0xFFFFFFFFu);
    return GetHitCount();
}

// The pointer leads into the hit list, so it holds only until the next cast.
PhysicsRaycastHit* PhysicsRaycastImpl::GetHit(int32_t index) {
    return index >= 0 && index < GetHitCount() ? &hits_[index] : nullptr;
}

// Scans the whole list, since hits are kept in the order they were reported. The strict comparison
// lets the earlier of two equal distances win, and an empty list gives null.
PhysicsRaycastHit* PhysicsRaycastImpl::GetClosestHit() {
    PhysicsRaycastHit* closest = nullptr;
    float best = 3.402823466e+38f;
    for (PhysicsRaycastHit& hit : hits_)
        if (hit.distance < best) {
            best = hit.distance;
            closest = &hit;
        }
    return closest;
}

// Gives the first hit reported for the owner, which need not be its nearest when the ray met
// several of its shapes.
PhysicsRaycastHit* PhysicsRaycastImpl::GetHitByOwner(const IPhysicsCollidable* owner) {
    for (PhysicsRaycastHit& hit : hits_)
        if (hit.owner == owner)
            return &hit;
    return nullptr;
}

// Origin, radius and distance are in game units. The direction is multiplied in as given, so
// distance is the true length of the sweep only for a unit vector.
int32_t PhysicsSweepTestImpl::Sweep(const float origin[3], float radius, const float direction[3], float distance,
                                    uint32_t groups) {
    hits_.clear();
    nx::Scene* scene = scene_->GetSdkScene();
    if (!scene)
        return 0;
    const double game[3] = {origin[0], origin[1], origin[2]};
    ScenePosition position;
    GameToPhysicsPosition(game, scene_, &position);
    const nx::Vec3 start{float(position.physics[0]), float(position.physics[1]), float(position.physics[2])};
    const float length = distance * 0.01f;
    // A distance of 500 along (0, 0, -1) gives a motion of (0, 0, -5) metres.
    const nx::Vec3 motion{direction[0] * length, direction[1] * length, direction[2] * length};
    // A capsule whose two ends coincide is a sphere.
    const nx::Capsule sphere{start, start, radius * 0.01f};
    // Starting inside something other than terrain: one hit at the start, against the motion.
    if (scene->checkOverlapCapsule(sphere, nx::kAllShapes, groups & ~(1u << kTerrain))) {
        PhysicsSweepHit hit;
        hit.point[0] = start.x, hit.point[1] = start.y, hit.point[2] = start.z;
        // The caller's own origin is used, which avoids rounding from converting back.
        hit.gamePoint[0] = game[0], hit.gamePoint[1] = game[1], hit.gamePoint[2] = game[2];
        hit.normal[0] = -direction[0], hit.normal[1] = -direction[1], hit.normal[2] = -direction[2];
        hit.fraction = 0.0f;
        // The overlap test tells only that something was touched, not what, so callers must expect
        // a null owner on this hit.
        hit.owner = nullptr;
        hits_.push_back(hit);
        return 1;
    }
    // The groups go in whole here, terrain included, so a sphere that starts touching only terrain
    // is still swept and can hit it.
    SweepReport report(scene_, hits_);
    scene->linearCapsuleSweep(sphere, motion, nx::kSweepStatics | nx::kSweepDynamics, nullptr, 0, nullptr, &report,
                              groups);
    return GetHitCount();
}

PhysicsSweepHit* PhysicsSweepTestImpl::GetHit(int32_t index) {
    return index >= 0 && index < GetHitCount() ? &hits_[index] : nullptr;
}
