// Physics actors: paging of the body, unit conversion, deferred writes and the body calls.
#include "physics/objects/physics_actor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"

namespace {

// Keeps an actor usable while its runtime body comes and goes. Getters ask the live body first;
// without one they use the stored descriptor or a neutral value. Some setters call the live body
// at once and do nothing while paged out. The others go through Post, which queues an
// UpdateActorEvent that later finds the actor by handle and calls Apply. Apply writes to the live
// body or, without one, to the descriptor, so the change reaches the next body built from it.
// Conversions to and from game positions read the scene's origin, so they need a scene.
constexpr float kFloatMax = 3.402823466e+38f;

// One deferred write. It names its actor by pageable handle, so a write whose actor died meanwhile does nothing.
class UpdateActorEvent final : public IPhysicsEvent {
public:
    // Copies the values, so the caller's array may live on its stack. The count must not exceed
    // 16, the size of value_; slots not given stay zero.
    UpdateActorEvent(uint32_t handle, uint32_t op, const float* value, int count) : handle_(handle), op_(op) {
        std::copy(value, value + count, value_);
    }
    // A discarded event drops its write without looking up the actor.
    void Execute(bool discard) override {
        if (discard)
            return;
        // The handle table holds pageables of any kind, so the cast confirms that this one is an
        // actor before Apply is called.
        auto* actor = dynamic_cast<PhysicsActorImpl*>(PhysicsHandleMgr<IPhysicsPageable>::Get(handle_));
        if (actor)
            actor->Apply(op_, value_);
    }

private:
    uint32_t handle_;
    uint32_t op_;
    float value_[16] = {};
};

// Reads back an integer that FromBits packed into a float slot. The bits are copied, not
// converted: group 5 travels as the pattern 0x00000005, not as 5.0f. Both ends must use this pair,
// or flags and groups arrive as different numbers.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}
float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The bounding sphere of one shape in its own frame, from its geometry (planes and heightfields have none).
bool LocalSphere(const nx::ShapeDesc& shape, float& radius) {
    switch (shape.type) {
        case nx::kShapeSphere:
            radius = shape.radius;
            return true;
        case nx::kShapeBox:
            // The dimensions are half extents, so the length of that vector reaches from the
            // centre to a corner: 3, 4, 12 gives 13.
            radius = std::sqrt(shape.dimensions.x * shape.dimensions.x + shape.dimensions.y * shape.dimensions.y +
                               shape.dimensions.z * shape.dimensions.z);
            return true;
        case nx::kShapeCapsule:
            // The height spans only the straight part between the two cap centres, so half of it
            // plus one cap radius reaches the tip: radius 0.5 and height 2 give 1.5.
            radius = shape.radius + shape.height * 0.5f;
            return true;
        default:
            return false;
    }
}

// Writes a row-major 4x4 matrix with the translation in elements 3, 7 and 11, the layout Apply
// reads back. With an origin the translation becomes a game position and translationScale is
// ignored: origin 1000 and t 2.5 give 1250. Without one, t is only multiplied by translationScale.
void PoseToMatrix(const nx::Mat34& pose, float out[16], float translationScale, const double* origin) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[r * 4 + c] = pose.m[r][c];
        const float t = r == 0 ? pose.t.x : r == 1 ? pose.t.y : pose.t.z;
        // The sum with the origin is done in double and narrowed last, so rounding to float
        // happens once, on the final coordinate.
        out[r * 4 + 3] = origin ? static_cast<float>(origin[r] + t * 100.0) : t * translationScale;
    }
    out[12] = out[13] = out[14] = 0;
    out[15] = 1;
}

// Expects a unit quaternion in x, y, z, w order, as nothing here normalises it. A quarter turn
// about z, (0, 0, 0.7071, 0.7071), gives a first row of about 0, -1, 0. Only the rotation is
// written; the translation of the pose is left alone.
void QuatToRotation(const float q[4], nx::Mat34& pose) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    std::memcpy(pose.m, m, sizeof(m));
}

nx::Vec3 V(const float v[3], float scale = 1.0f) {
    return {v[0] * scale, v[1] * scale, v[2] * scale};
}

}  // namespace

void MergeSpheres(float running[4], const float other[4]) {
    const float d[3] = {other[0] - running[0], other[1] - running[1], other[2] - running[2]};
    const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The other sphere already lies inside the running one, so nothing grows. This test and the
    // next also catch equal centres: with dist 0 one of the radii is at least the other, so the
    // division below never sees a zero distance.
    if (dist + other[3] <= running[3])
        return;
    if (dist + running[3] <= other[3]) {
        std::copy(other, other + 4, running);
        return;
    }
    // The new diameter spans both far ends, and the centre slides towards the other sphere by the
    // growth in radius. Radii 1 and 2 with centres 5 apart give radius 4 and t = 3/5, so the
    // centre moves 3 along the line.
    const float radius = (dist + running[3] + other[3]) * 0.5f;
    const float t = (radius - running[3]) / dist;
    for (int i = 0; i < 3; ++i)
        running[i] += d[i] * t;
    running[3] = radius;
}

// The flags choose the source: with kActorWrapsBody only the body counts and the descriptor is
// ignored, otherwise the reverse. A missing source gives null. The result of PageIn is not
// checked, so a descriptor actor is returned even when its body could not be made; IsPagedOut
// tells the two cases apart.
PhysicsActorImpl* PhysicsActorImpl::Create(uint32_t collisionGroup, const nx::ActorDesc* desc, nx::Actor* body,
                                           IPhysicsScene* scene, uint8_t flags) {
    if (flags & kActorWrapsBody) {
        if (!body)
            return nullptr;
        return new PhysicsActorImpl(collisionGroup, body, scene, flags);
    }
    if (!desc)
        return nullptr;
    auto* actor = new PhysicsActorImpl(collisionGroup, *desc, scene, flags);
    if (actor && !(flags & kActorStartPagedOut))
        actor->PageIn();
    return actor;
}

PhysicsActorImpl::PhysicsActorImpl(uint32_t collisionGroup, const nx::ActorDesc& desc, IPhysicsScene* scene,
                                   uint8_t flags)
    : scene_(scene),
      desc_(std::make_unique<nx::ActorDesc>(desc)),
      collisionGroup_(collisionGroup),
      external_((flags & kActorExternal) != 0),
      pageable_(!(flags & kActorNotPageable)) {
    // The handle is taken first, because deferred writes and other lookups reach the actor through
    // it alone.
    handle_ = PhysicsHandleMgr<IPhysicsPageable>::Add(this);
    // The first bounded shape replaces the zero sphere instead of merging with it; otherwise the
    // world origin would always be counted as part of the bounds. Without a bounded shape the
    // sphere stays all zero.
    bool first = true;
    for (const nx::ShapeDesc& shape : desc_->shapes) {
        float radius = 0;
        if (!LocalSphere(shape, radius))
            continue;
        // The shape's centre is brought into the physics frame through the actor's pose, so
        // sphere_ is in physics units and not relative to the body.
        const nx::Vec3 c = nx::MultiplyPose(desc_->globalPose, shape.localPose).t;
        const float s[4] = {c.x, c.y, c.z, radius};
        if (first)
            std::copy(s, s + 4, sphere_);
        else
            MergeSpheres(sphere_, s);
        first = false;
    }
    // Copying the descriptor copies only the pointer to the body descriptor, which still belongs
    // to the caller. The actor takes its own copy and redirects the pointer, so later edits
    // through body_ are what the next page-in reads.
    if (desc_->body) {
        body_ = std::make_unique<nx::BodyDesc>(*desc_->body);
        desc_->body = body_.get();
    }
    // The runtime keeps the name pointer: it points at the actor's own copy.
    if (desc_->name)
        name_ = desc_->name;
    desc_->name = name_.c_str();
}

// Without kActorExternal the actor takes over the body, and the destructor releases it. There is
// no descriptor to rebuild the body from, hence pageable_ is false whatever the flags say.
PhysicsActorImpl::PhysicsActorImpl(uint32_t collisionGroup, nx::Actor* body, IPhysicsScene* scene, uint8_t flags)
    : scene_(scene),
      live_(body),
      collisionGroup_(collisionGroup),
      external_((flags & kActorExternal) != 0),
      pageable_(false) {
    handle_ = PhysicsHandleMgr<IPhysicsPageable>::Add(this);
    bool first = true;
    for (uint32_t i = 0; i < body->getNbShapes(); ++i) {
        nx::Shape* shape = body->getShapes()[i];
        // Runtime groups are 16 bits wide, so only the low half of collisionGroup reaches the
        // shapes; collisionGroup_ keeps the full value.
        shape->setGroup(static_cast<uint16_t>(collisionGroup));
        nx::Vec3 lo, hi;
        shape->getWorldBounds(lo, hi);
        // The test is negated so that an infinite or NaN width is skipped as well: subtracting
        // -kFloatMax from kFloatMax overflows to infinity.
        if (!(hi.x - lo.x < kFloatMax))  // unbounded (a plane)
            continue;
        const nx::Vec3 c = shape->getGlobalPose().t;
        const float half[3] = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
        // Half the diagonal of the world box serves as radius: half extents 1, 2, 2 give 3.
        const float s[4] = {c.x, c.y, c.z, std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2])};
        if (first)
            std::copy(s, s + 4, sphere_);
        else
            MergeSpheres(sphere_, s);
        first = false;
    }
}

PhysicsActorImpl::~PhysicsActorImpl() {
    // Giving up the handle first means that writes still queued no longer find this actor while it
    // is being torn down.
    PhysicsHandleMgr<IPhysicsPageable>::Release(handle_);
    handle_ = 0;
    // A scene that went first took its bodies with it.
    if (live_ && !external_ && (!scene_ || IsSceneAlive(scene_))) {
        // Clears the owner handle before the release, so anything that looks at the body during
        // releaseActor finds no owner.
        live_->userData = nullptr;
        live_->getScene().releaseActor(*live_);
    }
    live_ = nullptr;
}

// ---- Paging --------------------------------------------------------------------------------------------------------

bool PhysicsActorImpl::PageIn() {
    // The scene is expected to hand over the new body through SetLiveActor, so live_ is tested
    // again after the call and a missing body counts as failure. An actor that is already live
    // also returns false, so false does not always mean an error.
    if (live_ || !desc_ || !scene_ || !scene_->CreatePageableActor(this) || !live_)
        return false;
    // Followers come after their parent, so its body already exists when they page in. Their
    // results are ignored.
    if (attached_)
        for (IPhysicsPageable* p : *attached_)
            p->PageIn();
    return true;
}

bool PhysicsActorImpl::PageOut() {
    if (!live_ || !scene_)
        return false;
    // A moving body keeps its pose and velocities for the next page-in.
    if (live_->isDynamic()) {
        live_->saveToDesc(*desc_);
        // The descriptor must point at name_ again, whatever saveToDesc stored there, because the
        // next body is given this pointer.
        desc_->name = name_.c_str();
        if (body_)
            live_->saveBodyToDesc(*body_);
    }
    // The release has to follow the save, since the body cannot be read once it is gone. live_ is
    // not cleared here: that is left to the scene, through SetLiveActor. If the scene refuses, the
    // followers are not touched.
    if (!scene_->ReleasePageableActor(this))
        return false;
    if (attached_)
        for (IPhysicsPageable* p : *attached_)
            p->PageOut();
    return true;
}

// Despite the name this is no length but the squared centre distance less the squared sum of
// radii, which avoids a square root. Centres 5 apart with radii 1 and 2 give 25 - 9 = 16. Zero
// means touching, negative overlapping. The given sphere must be in the same frame and units as
// sphere_.
float PhysicsActorImpl::GetSphereDistance(const PagingSphere& sphere) const {
    const float d[3] = {sphere.centre[0] - sphere_[0], sphere.centre[1] - sphere_[1], sphere.centre[2] - sphere_[2]};
    const float reach = sphere.radius + sphere_[3];
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - reach * reach;
}

bool PhysicsActorImpl::IntersectsSphere(const PagingSphere& sphere) const {
    return GetSphereDistance(sphere) <= 0.0f;
}

// Reduces the box, given as minimum then maximum corner, to a sphere about its centre with the
// largest half extent as radius: half extents 1, 2, 3 give radius 3.
bool PhysicsActorImpl::IntersectsBounds(const float box[6]) const {
    PagingSphere sphere;
    float radius = 0;
    for (int i = 0; i < 3; ++i) {
        const float half = (box[3 + i] - box[i]) * 0.5f;
        sphere.centre[i] = box[i] + half;
        radius = std::max(radius, half);
    }
    sphere.radius = radius;
    return IntersectsSphere(sphere);
}

bool PhysicsActorImpl::AttachPageable(IPhysicsPageable* pageable) {
    if (!pageable)
        return false;
    if (!attached_)
        attached_ = std::make_unique<std::set<IPhysicsPageable*>>();
    // The set holds plain pointers and owns nothing, so a pageable must be detached before it is
    // destroyed, or the next paging call goes through a dead pointer. Attaching the same one twice
    // has no further effect.
    attached_->insert(pageable);
    pageable->SetParentPageable(this);
    return true;
}

bool PhysicsActorImpl::DetachPageable(IPhysicsPageable* pageable) {
    return attached_ && attached_->erase(pageable) != 0;
}

// ---- Positions -----------------------------------------------------------------------------------------------------

void PhysicsActorImpl::ToPhysics(const double game[3], float out[3]) const {
    const double* origin = scene_->GetOrigin();
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>((game[i] - origin[i]) * kGameToPhysics);
}

void PhysicsActorImpl::GetPhysicsPosition(double out[3]) const {
    const nx::Vec3 p = live_ ? live_->getGlobalPosition() : desc_ ? desc_->globalPose.t : nx::Vec3{0, 0, 0};
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
}

void PhysicsActorImpl::GetPhysicsPosition(float out[3]) const {
    double p[3];
    GetPhysicsPosition(p);
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(p[i]);
}

// Adds the scaled offset to the origin in double: origin 100000 and physics 2.5 give 100250.
void PhysicsActorImpl::GetPosition(double out[3]) const {
    float p[3];
    GetPhysicsPosition(p);
    const double* origin = scene_->GetOrigin();
    for (int i = 0; i < 3; ++i)
        out[i] = origin[i] + p[i] * 100.0;
}

void PhysicsActorImpl::GetPosition(float out[3]) const {
    double p[3];
    GetPosition(p);
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(p[i]);
}

// The event carries floats, so the position is narrowed here, before Apply takes off the origin.
// SetPositionImmediate subtracts in double first.
void PhysicsActorImpl::SetPosition(const double position[3]) {
    const float value[3] = {float(position[0]), float(position[1]), float(position[2])};
    Post(kSetGamePosition, value, 3);
}

void PhysicsActorImpl::SetPosition(const float position[3]) {
    Post(kSetGamePosition, position, 3);
}

// Acts on the live body at once, without the queue, so it is for times when the runtime accepts
// writes. While paged out it leaves the descriptor unchanged, unlike SetPosition.
void PhysicsActorImpl::SetPositionImmediate(const double position[3]) {
    float p[3];
    ToPhysics(position, p);
    if (live_)
        live_->setGlobalPosition(V(p));
}

void PhysicsActorImpl::SetPositionImmediate(const float position[3]) {
    const double p[3] = {position[0], position[1], position[2]};
    SetPositionImmediate(p);
}

void PhysicsActorImpl::SetPhysicsPosition(const double position[3]) {
    const float value[3] = {float(position[0]), float(position[1]), float(position[2])};
    Post(kSetPhysicsPosition, value, 3);
}

void PhysicsActorImpl::SetPhysicsPosition(const float position[3]) {
    Post(kSetPhysicsPosition, position, 3);
}

void PhysicsActorImpl::SetPhysicsPositionImmediate(const double position[3]) {
    if (live_)
        live_->setGlobalPosition({float(position[0]), float(position[1]), float(position[2])});
}

void PhysicsActorImpl::SetPhysicsPositionImmediate(const float position[3]) {
    if (live_)
        live_->setGlobalPosition(V(position));
}

void PhysicsActorImpl::MovePhysicsPosition(const double position[3]) {
    const float value[3] = {float(position[0]), float(position[1]), float(position[2])};
    Post(kMovePhysicsPosition, value, 3);
}

void PhysicsActorImpl::MovePhysicsPosition(const float position[3]) {
    Post(kMovePhysicsPosition, position, 3);
}

void PhysicsActorImpl::GetGlobalPose(float pose[16]) const {
    const nx::Mat34 p = live_ ? live_->getGlobalPose() : desc_ ? desc_->globalPose : nx::IdentityPose();
    PoseToMatrix(p, pose, 100.0f, scene_->GetOrigin());
}

void PhysicsActorImpl::SetGlobalPose(const float pose[16]) {
    Post(kSetGamePose, pose, 16);
}

void PhysicsActorImpl::GetGlobalOrientation(float pose[16]) const {
    nx::Mat34 p = live_ ? live_->getGlobalPose() : desc_ ? desc_->globalPose : nx::IdentityPose();
    // With the translation cleared, and neither an origin nor a scale passed on, the matrix holds
    // rotation only.
    p.t = {0, 0, 0};
    PoseToMatrix(p, pose, 0.0f, nullptr);
}

void PhysicsActorImpl::SetGlobalOrientation(const float pose[16]) {
    Post(kSetOrientation, pose, 16);
}

void PhysicsActorImpl::GetGlobalOrientationQuat(float quat[4]) const {
    const nx::Quat q = live_ ? live_->getGlobalOrientationQuat() : nx::Quat{0, 0, 0, 1};
    quat[0] = q.x, quat[1] = q.y, quat[2] = q.z, quat[3] = q.w;
}

void PhysicsActorImpl::SetGlobalOrientationQuat(const float quat[4]) {
    Post(kSetOrientationQuat, quat, 4);
}

// Packs nine rotation values by row and then the translation, all in physics units with no origin
// added.
void PhysicsActorImpl::GetPhysicsPose(float pose[12]) const {
    const nx::Mat34 p = live_ ? live_->getGlobalPose() : desc_ ? desc_->globalPose : nx::IdentityPose();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pose[r * 3 + c] = p.m[r][c];
    pose[9] = p.t.x, pose[10] = p.t.y, pose[11] = p.t.z;
}

void PhysicsActorImpl::GetWorldBounds(float box[6]) const {
    // Starts with an inverted box, so the first shape sets every side. Paged out or without shapes
    // the box stays inverted, which a min and max merge with another box leaves without effect.
    box[0] = box[1] = box[2] = kFloatMax;
    box[3] = box[4] = box[5] = -kFloatMax;
    if (!live_)
        return;
    for (uint32_t i = 0; i < live_->getNbShapes(); ++i) {
        nx::Vec3 lo, hi;
        live_->getShapes()[i]->getWorldBounds(lo, hi);
        box[0] = std::min(box[0], lo.x), box[1] = std::min(box[1], lo.y), box[2] = std::min(box[2], lo.z);
        box[3] = std::max(box[3], hi.x), box[4] = std::max(box[4], hi.y), box[5] = std::max(box[5], hi.z);
    }
}

// ---- Owner, shapes, groups ------------------------------------------------------------------------------------------

void PhysicsActorImpl::SetOwner(IPhysicsCollidable* owner) {
    // userData holds the owner's handle, not its address, so GetOwner goes through the handle
    // table instead of following a pointer that may be stale. No owner is stored as 0.
    void* value = reinterpret_cast<void*>(static_cast<uintptr_t>(owner ? owner->GetHandle() : 0));
    if (live_)
        live_->userData = value;
    else if (desc_)
        desc_->userData = value;
}

IPhysicsCollidable* PhysicsActorImpl::GetOwner() const {
    const void* value = live_ ? live_->userData : desc_ ? desc_->userData : nullptr;
    return PhysicsHandleMgr<IPhysicsCollidable>::Get(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
}

int32_t PhysicsActorImpl::GetShapeCount() const {
    return live_ ? static_cast<int32_t>(live_->getNbShapes()) : 0;
}

// Returns runtime shapes, so it gives null for every index while paged out. GetShapeObject also
// works then, through the descriptor.
nx::Shape* PhysicsActorImpl::GetShape(int32_t index) const {
    if (!live_ || index < 0 || uint32_t(index) >= live_->getNbShapes())
        return nullptr;
    return live_->getShapes()[index];
}

int32_t PhysicsActorImpl::GetShapeObjectCount() const {
    if (live_)
        return static_cast<int32_t>(live_->getNbShapes());
    return desc_ ? static_cast<int32_t>(desc_->shapes.size()) : 0;
}

IPhysicsShape* PhysicsActorImpl::GetShapeObject(int32_t index) const {
    if (index < 0 || index >= GetShapeObjectCount())
        return nullptr;
    // The range check above has already ruled out a missing descriptor, since the count is 0 when
    // there is neither body nor descriptor.
    return static_cast<IPhysicsShape*>(live_ ? live_->getShapes()[index]->userData : desc_->shapes[index].userData);
}

uint16_t PhysicsActorImpl::GetGroup() const {
    return live_ ? live_->getGroup() : desc_ ? desc_->group : 0;
}

void PhysicsActorImpl::SetGroup(uint16_t group) {
    // A paged-out actor only has its descriptor changed, and an idle scene accepts writes, so both
    // cases skip the queue and GetGroup shows the new value at once. During a step it keeps the
    // old value until the event runs.
    if (!live_ || scene_->IsIdle()) {
        // Apply takes a full array and reads its first three slots for any operation, so a single
        // float would not do.
        float value[16] = {FromBits(group)};
        Apply(kSetActorGroup, value);
        return;
    }
    const float value = FromBits(group);
    Post(kSetActorGroup, &value, 1);
}

void PhysicsActorImpl::SetName(const char* name) {
    // A null name becomes an empty string. name_ changes at once, so GetName is up to date even
    // while the runtime's copy waits.
    name_ = name ? name : "";
    if (!live_) {
        if (desc_)
            desc_->name = name_.c_str();
    } else if (scene_->IsIdle()) {
        live_->setName(name_.c_str());
    } else {
        // The event carries no text. Apply reads name_ when it runs, so after several renames in
        // one step each event sets the last name.
        Post(kSetActorName, nullptr, 0);
    }
}

// ---- Body ----------------------------------------------------------------------------------------------------------

float PhysicsActorImpl::GetMass() const {
    return live_ ? live_->getMass() : 0.0f;
}

void PhysicsActorImpl::SetMass(float mass) {
    Post(kSetActorMass, &mass, 1);
}

void PhysicsActorImpl::GetCenterOfMass(float out[3]) const {
    const nx::Vec3 c = live_ ? live_->getCMassLocalPosition() : nx::Vec3{0, 0, 0};
    out[0] = c.x * 100.0f, out[1] = c.y * 100.0f, out[2] = c.z * 100.0f;
}

void PhysicsActorImpl::SetCenterOfMass(const float position[3]) {
    if (live_)
        live_->setCMassOffsetLocalPosition(V(position, 0.01f));
}

void PhysicsActorImpl::UpdateMassFromShapes(float density, float totalMass) {
    if (live_)
        live_->updateMassFromShapes(density, totalMass);
}

void PhysicsActorImpl::GetLinearVelocity(double out[3]) const {
    const nx::Vec3 v = live_ ? live_->getLinearVelocity() : nx::Vec3{0, 0, 0};
    out[0] = v.x * 100.0, out[1] = v.y * 100.0, out[2] = v.z * 100.0;
}

void PhysicsActorImpl::SetLinearVelocity(const double velocity[3]) {
    if (live_)
        live_->setLinearVelocity({float(velocity[0]) * 0.01f, float(velocity[1]) * 0.01f, float(velocity[2]) * 0.01f});
}

// Not scaled by 100 like the linear velocity, because an angular rate contains no length.
void PhysicsActorImpl::GetAngularVelocity(float out[3]) const {
    const nx::Vec3 v = live_ ? live_->getAngularVelocity() : nx::Vec3{0, 0, 0};
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

void PhysicsActorImpl::SetAngularVelocity(const float velocity[3]) {
    if (live_)
        live_->setAngularVelocity(V(velocity));
}

void PhysicsActorImpl::GetAngularMomentum(float out[3]) const {
    const nx::Vec3 l = live_ ? live_->getAngularMomentum() : nx::Vec3{0, 0, 0};
    out[0] = l.x * 100.0f, out[1] = l.y * 100.0f, out[2] = l.z * 100.0f;
}

void PhysicsActorImpl::SetAngularMomentum(const float momentum[3]) {
    if (live_)
        live_->setAngularMomentum(V(momentum, 0.01f));
}

void PhysicsActorImpl::GetLinearMomentum(float out[3]) const {
    const nx::Vec3 p = live_ ? live_->getLinearMomentum() : nx::Vec3{0, 0, 0};
    out[0] = p.x * 100.0f, out[1] = p.y * 100.0f, out[2] = p.z * 100.0f;
}

void PhysicsActorImpl::SetLinearMomentum(const float momentum[3]) {
    if (live_)
        live_->setLinearMomentum(V(momentum, 0.01f));
}

void PhysicsActorImpl::AddImpulse(const float impulse[3]) {
    if (live_)
        live_->addForce(V(impulse, 0.01f), nx::kImpulse, true);
}

void PhysicsActorImpl::AddImpulseAtPosition(const float impulse[3], const double position[3]) {
    float p[3];
    // A world position needs the origin removed as well as the scale. The local positions in the
    // methods below are offsets within the body and are only scaled.
    ToPhysics(position, p);
    if (live_)
        live_->addForceAtPos(V(impulse, 0.01f), V(p), nx::kImpulse, true);
}

void PhysicsActorImpl::AddAccelerationAtLocalPosition(const float acceleration[3], const float position[3]) {
    if (live_)
        live_->addForceAtLocalPos(V(acceleration, 0.01f), V(position, 0.01f), nx::kAcceleration, true);
}

void PhysicsActorImpl::AddForceAtLocalPosition(const float force[3], const float position[3], uint32_t mode) {
    if (live_)
        live_->addForceAtLocalPos(V(force, 0.01f), V(position, 0.01f), static_cast<nx::ForceMode>(mode), true);
}

void PhysicsActorImpl::AddLocalForceAtLocalPosition(const float force[3], const float position[3], uint32_t mode) {
    if (live_)
        live_->addLocalForceAtLocalPos(V(force, 0.01f), V(position, 0.01f), static_cast<nx::ForceMode>(mode), true);
}

void PhysicsActorImpl::SetLinearDamping(float damping) {
    Post(kSetLinearDamping, &damping, 1);
}

void PhysicsActorImpl::IgnoreCollisionWith(IPhysicsActor* other) {
    scene_->IgnoreActorPair(this, other);
}

void PhysicsActorImpl::RestoreCollisionWith(IPhysicsActor* other) {
    scene_->RestoreActorPair(this, other);
}

bool PhysicsActorImpl::IsCollisionDisabled() const {
    return live_ && live_->readActorFlag(nx::kActorFlagDisableCollision);
}

void PhysicsActorImpl::EnableCollision(bool on) {
    const float value = FromBits(nx::kActorFlagDisableCollision);
    // The runtime flag disables collision, so turning collision on clears it and turning it off
    // raises it. EnableGravity follows the same pattern with a body flag.
    Post(on ? kClearActorFlag : kRaiseActorFlag, &value, 1);
}

bool PhysicsActorImpl::IsGravityDisabled() const {
    return live_ && live_->readBodyFlag(nx::kBodyFlagDisableGravity);
}

void PhysicsActorImpl::EnableGravity(bool on) {
    const float value = FromBits(nx::kBodyFlagDisableGravity);
    Post(on ? kClearBodyFlag : kRaiseBodyFlag, &value, 1);
}

float PhysicsActorImpl::GetKineticEnergy() const {
    return live_ ? live_->computeKineticEnergy() : 0.0f;
}

void PhysicsActorImpl::SetKinematic() {
    const float value = FromBits(nx::kBodyFlagKinematic);
    Post(kRaiseBodyFlag, &value, 1);
}

void PhysicsActorImpl::ClearKinematic() {
    const float value = FromBits(nx::kBodyFlagKinematic);
    Post(kClearBodyFlag, &value, 1);
}

bool PhysicsActorImpl::IsSleeping() const {
    return live_ && live_->isSleeping();
}

void PhysicsActorImpl::PutToSleep() {
    if (live_)
        live_->putToSleep();
}

void PhysicsActorImpl::WakeUp(float wakeCounter) {
    if (live_)
        live_->wakeUp(wakeCounter);
}

bool PhysicsActorImpl::IsDynamic() const {
    // A body descriptor is what makes an actor dynamic, so while paged out its presence gives the
    // answer.
    return live_ ? live_->isDynamic() : desc_ && desc_->body != nullptr;
}

// ---- Deferred writes -----------------------------------------------------------------------------------------------

void PhysicsActorImpl::Post(uint32_t op, const float* value, int count) {
    IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) UpdateActorEvent(handle_, op, value, count));
}

void PhysicsActorImpl::Apply(uint32_t op, const float value[16]) {
    const uint32_t bits = Bits(value[0]);
    // Physics positions are used as they come. Only kSetGamePosition goes through ToPhysics below,
    // so a change of origin between the post and the write is taken into account.
    nx::Vec3 position = V(value);
    if (op == kSetGamePosition) {
        // Converted with the scene's origin when the write runs.
        const double game[3] = {value[0], value[1], value[2]};
        float p[3];
        ToPhysics(game, p);
        position = V(p);
    }
    nx::Mat34 pose = nx::IdentityPose();
    if (op == kSetOrientation || op == kSetGamePose) {
        // Takes the upper 3x3 of the row-major matrix; slots 3, 7 and 11 hold the game
        // translation, matching what GetGlobalPose writes.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                pose.m[r][c] = value[r * 4 + c];
        const double game[3] = {value[3], value[7], value[11]};
        float p[3];
        ToPhysics(game, p);
        pose.t = V(p);
    }
    if (op == kSetOrientationQuat)
        QuatToRotation(value, pose);

    if (live_) {
        switch (op) {
            case kRaiseBodyFlag:
                live_->raiseBodyFlag(bits);
                break;
            case kClearBodyFlag:
                live_->clearBodyFlag(bits);
                break;
            case kRaiseActorFlag:
                live_->raiseActorFlag(bits);
                break;
            case kClearActorFlag:
                live_->clearActorFlag(bits);
                break;
            case kSetActorName:
                live_->setName(name_.c_str());
                break;
            case kSetActorMass:
                live_->setMass(value[0]);
                // Density 0 leaves the total mass to decide, so the mass properties are worked out
                // again from the shapes for the new mass.
                live_->updateMassFromShapes(0, value[0]);
                break;
            case kSetGamePosition:
            case kSetPhysicsPosition:
                live_->setGlobalPosition(position);
                break;
            case kMovePhysicsPosition:
                live_->moveGlobalPosition(position);
                break;
            case kSetOrientation:
            case kSetOrientationQuat:
                live_->setGlobalOrientation(pose);
                break;
            case kSetGamePose:
                live_->setGlobalPose(pose);
                break;
            case kSetLinearDamping:
                live_->setLinearDamping(value[0]);
                break;
            case kSetActorGroup:
                live_->setGroup(static_cast<uint16_t>(bits));
                // The group is also set on each shape, so that none keeps the old one.
                for (uint32_t i = 0; i < live_->getNbShapes(); ++i)
                    live_->getShapes()[i]->setGroup(static_cast<uint16_t>(bits));
                break;
            default:
                break;
        }
        return;
    }
    if (!desc_)
        return;
    switch (op) {
        case kRaiseBodyFlag:
            // Static actors have no body descriptor, so body flags, mass and damping have nowhere
            // to go and are dropped.
            if (body_)
                body_->flags |= bits;
            break;
        case kClearBodyFlag:
            if (body_)
                body_->flags &= ~bits;
            break;
        case kRaiseActorFlag:
            desc_->flags |= bits;
            break;
        case kClearActorFlag:
            desc_->flags &= ~bits;
            break;
        case kSetActorName:
            desc_->name = name_.c_str();
            break;
        case kSetActorMass:
            if (body_)
                body_->mass = value[0];
            break;
        case kSetGamePosition:
        // With no body there is nothing to move through space, so a move simply becomes the new
        // stored position.
        case kMovePhysicsPosition:
        case kSetPhysicsPosition:
            desc_->globalPose.t = position;
            break;
        case kSetOrientation:
        case kSetOrientationQuat:
            // Copies the rotation alone, so the stored position survives. kSetGamePose replaces
            // both.
            std::memcpy(desc_->globalPose.m, pose.m, sizeof(pose.m));
            break;
        case kSetGamePose:
            desc_->globalPose = pose;
            break;
        case kSetLinearDamping:
            if (body_)
                body_->linearDamping = value[0];
            break;
        case kSetActorGroup:
            desc_->group = static_cast<uint16_t>(bits);
            // The shape descriptors change too, so that the shapes built at the next page-in carry
            // the same group as the actor.
            for (nx::ShapeDesc& shape : desc_->shapes)
                shape.group = static_cast<uint16_t>(bits);
            break;
        default:
            break;
    }
}
