// The Bullet backend's kinematic character controllers: a capsule (z) or oriented box whose moves are convex sweeps
// through the scene's world (rise with the step offset, slide sideways, fall back by the step), with their contacts
// handed to the controller's hit report once the move is settled.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/physics_sdk/bullet/bullet_backend.h"
#include "platform/physics_sdk/bullet/bullet_convert.h"
#include "platform/physics_sdk/controller_local.h"

namespace nx::bullet {
namespace {

constexpr int kMaxSidePasses = 10;
constexpr int kMaxHits = kMaxSidePasses + 2;  // one rise, the sideways passes, one fall

// The controllers' bodies, so that a sweep that meets one reports a controller hit. Main thread only.
std::unordered_map<const btCollisionObject*, Controller*>& ControllerBodies() {
    static std::unordered_map<const btCollisionObject*, Controller*> bodies;
    return bodies;
}

struct SweepHit {
    const btCollisionObject* object;
    Shape* shape;
    btVector3 normal;  // world space, towards the swept shape
    btVector3 point;
    float fraction;
    uint32_t feature;
};

// The nearest blocking shape of a sweep: shapes of the active groups other than the controller's own body, met
// while moving towards them (a surface the sweep leaves does not block it).
class SweepCallback final : public btCollisionWorld::ConvexResultCallback {
public:
    SweepCallback(const btCollisionObject* self, uint32_t groups, const btVector3& direction)
        : self_(self), groups_(groups), direction_(direction) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return object != self_ && object->hasContactResponse() && (GroupMaskOf(object) & groups_) != 0;
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        int triangle = -1;
        Shape* shape = ShapeOf(result.m_hitCollisionObject,
                               result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1, &triangle);
        if (!shape || !(groups_ >> (shape->getGroup() & 31u) & 1u))
            return m_closestHitFraction;
        const btVector3 normal =
            normalInWorldSpace ? result.m_hitNormalLocal
                               : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        if (normal.dot(direction_) >= 0 || result.m_hitFraction >= m_closestHitFraction)
            return m_closestHitFraction;
        m_closestHitFraction = result.m_hitFraction;
        hit = {result.m_hitCollisionObject, shape, normal.length2() > 0 ? normal.normalized() : -direction_,
               result.m_hitPointLocal, result.m_hitFraction, triangle < 0 ? 0u : static_cast<uint32_t>(triangle)};
        found = true;
        return result.m_hitFraction;
    }

    SweepHit hit{};
    bool found = false;

private:
    const btCollisionObject* self_;
    uint32_t groups_;
    btVector3 direction_;
};

// One try at a move: where it ends relative to the start, its flags and the contacts it met, in order.
struct Attempt {
    btVector3 delta;
    uint32_t flags;
    int count;
    bool redo;  // the step ended on a surface too steep to stand on
    SweepHit hits[kMaxHits];
    btVector3 dirs[kMaxHits];
    float lengths[kMaxHits];
};

template <class Base>
class BulletController final : public ControllerState<Base> {
public:
    BulletController(const ControllerDesc& desc, Scene& scene, btCollisionWorld& world, Actor& actor,
                     btRigidBody& body)
        : ControllerState<Base>(desc), scene_(scene), world_(world), body_(body) {
        this->actor_ = &actor;
        shape_ = static_cast<btConvexShape*>(body.getCollisionShape());
        basis_.setIdentity();
        ControllerBodies()[&body_] = this;
    }
    ~BulletController() override {
        ControllerBodies().erase(&body_);
        scene_.releaseActor(*this->actor_);
    }

    void move(const Vec3& displacement, uint32_t activeGroups, float minDist, uint32_t& collisionFlags, float,
              const void*) override {
        collisionFlags = 0;
        if (!IsFinite(displacement) || !std::isfinite(minDist))
            return;
        minDist = std::max(minDist, 0.0f);
        const btVector3 start(static_cast<float>(this->position_.x), static_cast<float>(this->position_.y),
                              static_cast<float>(this->position_.z));
        const bool sideways = std::hypot(displacement.x, displacement.y) > minDist;
        Attempt attempt;
        Run(start, displacement, activeGroups, minDist, sideways ? this->stepOffset_ : 0.0f, attempt);
        if (attempt.redo)
            Run(start, displacement, activeGroups, minDist, 0.0f, attempt);
        this->position_.x += attempt.delta.x();
        this->position_.y += attempt.delta.y();
        this->position_.z += attempt.delta.z();
        dirty_ = true;
        collisionFlags = attempt.flags;
        Deliver(attempt);
    }

    bool setPosition(const ExtendedVec3& position) override {
        if (!IsFinite(position))
            return false;
        this->position_ = position;
        dirty_ = true;
        return true;
    }

    void updateActor() override {
        if (!dirty_)
            return;
        dirty_ = false;
        // Only the pose is set: the next step reads the kinematic body's velocity from its move.
        body_.setWorldTransform(btTransform(basis_, btVector3(static_cast<float>(this->position_.x),
                                                              static_cast<float>(this->position_.y),
                                                              static_cast<float>(this->position_.z))));
        world_.updateSingleAabb(&body_);
    }

    // Box controllers.
    Vec3 getExtents() const {
        const btVector3 half = static_cast<const btBoxShape*>(shape_)->getHalfExtentsWithMargin();
        return FromBt(half);
    }
    void setOrientation(const float rotation[3][3]) {
        btMatrix3x3 basis(rotation[0][0], rotation[0][1], rotation[0][2], rotation[1][0], rotation[1][1],
                          rotation[1][2], rotation[2][0], rotation[2][1], rotation[2][2]);
        for (int r = 0; r < 3; ++r)
            if (!std::isfinite(basis[r].x()) || !std::isfinite(basis[r].y()) || !std::isfinite(basis[r].z()))
                return;
        basis_ = basis;
        dirty_ = true;
    }
    void getOrientation(float rotation[3][3]) const {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                rotation[r][c] = basis_[r][c];
    }

    // Capsule controllers.
    float getRadius() const { return static_cast<const btCapsuleShape*>(shape_)->getRadius(); }
    float getHeight() const { return 2.0f * static_cast<const btCapsuleShape*>(shape_)->getHalfHeight(); }
    bool setHeight(float height) {
        if (!(height >= 0) || !std::isfinite(height))
            return false;
        const float radius = getRadius();
        static_cast<btConvexInternalShape*>(shape_)->setImplicitShapeDimensions(btVector3(radius, radius, 0.5f * height));
        world_.updateSingleAabb(&body_);
        return true;
    }

private:
    // Moves from `from` by `motion` until something blocks; answers the distance travelled, kept a skin width off
    // what blocked, and records the contact. The sweep reaches a skin width further, so that what the move would
    // end closer to than the skin blocks it too.
    float Pass(const btVector3& from, const btVector3& motion, uint32_t groups, Attempt& attempt, bool& blocked,
               SweepHit& hit) {
        const float length = motion.length();
        const btVector3 direction = motion / length;
        const float reach = length + this->skinWidth_;
        SweepCallback callback(&body_, groups, direction);
        world_.convexSweepTest(shape_, btTransform(basis_, from), btTransform(basis_, from + direction * reach),
                               callback);
        blocked = callback.found;
        if (!blocked)
            return length;
        hit = callback.hit;
        if (attempt.count < kMaxHits) {
            attempt.hits[attempt.count] = hit;
            attempt.dirs[attempt.count] = direction;
            attempt.lengths[attempt.count] = length;
            ++attempt.count;
        }
        return std::clamp(hit.fraction * reach - this->skinWidth_, 0.0f, length);
    }

    // Whether a contact met while moving down is ground to stand on: a surface within the slope limit, or the rim
    // of one (a step's edge, whose contact normal leans however the cap meets it): a ray down just inside the
    // touched shape's rim finds that shape's surface within the limit.
    bool IsGround(const SweepHit& hit) const {
        if (hit.normal.z() >= this->slopeLimit_)
            return true;
        btVector3 inward(-hit.normal.x(), -hit.normal.y(), 0);
        if (inward.length2() < 1e-12f)
            return false;
        inward.normalize();
        const btVector3 probe = hit.point + inward * 0.05f;
        const btVector3 from = probe + btVector3(0, 0, 0.5f), to = probe - btVector3(0, 0, 0.5f);
        btCollisionWorld::ClosestRayResultCallback ray(from, to);
        auto* object = const_cast<btCollisionObject*>(hit.object);
        btCollisionWorld::rayTestSingle(btTransform(btMatrix3x3::getIdentity(), from),
                                        btTransform(btMatrix3x3::getIdentity(), to), object,
                                        object->getCollisionShape(), object->getWorldTransform(), ray);
        return ray.hasHit() && ray.m_hitNormalWorld.normalized().z() >= this->slopeLimit_;
    }

    // The lowest point of the volume centred at `centre`.
    float Bottom(const btVector3& centre) const {
        btVector3 low, high;
        shape_->getAabb(btTransform(basis_, centre), low, high);
        return low.z();
    }

    // One try of the move, with the step offset `step` (0: none). A try with a step is abandoned (redo) when its
    // sideways pass meets a surface it could walk up (a step's edge higher than the step reaches looks like one),
    // or when it lands higher than the step reaches or on a surface too steep to stand on.
    void Run(const btVector3& start, const Vec3& d, uint32_t groups, float minDist, float step, Attempt& a) {
        a.delta.setZero();
        a.flags = 0;
        a.count = 0;
        a.redo = false;
        const btVector3 up(0, 0, 1);
        const float rise = std::max(d.z, 0.0f);
        const float fall = std::max(-d.z, 0.0f);
        bool blocked = false;
        SweepHit hit;

        // Up: the move's own rise plus the step.
        float climbed = 0;
        const float upLength = rise + step;
        if (upLength > minDist) {
            const float moved = Pass(start, up * upLength, groups, a, blocked, hit);
            a.delta += up * moved;
            if (blocked && rise > minDist && moved < rise)
                a.flags |= kControllerCollisionUp;
            climbed = std::max(0.0f, moved - rise);
        }

        // Sideways: collide and slide. A wall only takes away the motion into its horizontal normal, so it is never
        // climbed; a walkable surface turns the motion along itself.
        btVector3 motion(d.x, d.y, 0);
        for (int i = 0; i < kMaxSidePasses; ++i) {
            const float length = motion.length();
            if (length <= minDist)
                break;
            const float moved = Pass(start + a.delta, motion, groups, a, blocked, hit);
            const btVector3 direction = motion / length;
            a.delta += direction * moved;
            if (!blocked)
                break;
            a.flags |= kControllerCollisionSides;
            btVector3 normal = hit.normal;
            if (normal.z() < this->slopeLimit_) {
                normal.setZ(0);
                if (normal.length2() < 1e-12f)
                    break;
                normal.normalize();
            } else if (step > 0) {
                a.redo = true;
                return;
            }
            btVector3 rest = direction * (length - moved);
            const float into = rest.dot(normal);
            if (into < 0)
                rest -= normal * into;
            motion = rest;
        }

        // Down: the move's fall plus what the step climbed.
        const float downLength = fall + climbed;
        if (downLength > minDist) {
            const float moved = Pass(start + a.delta, -up * downLength, groups, a, blocked, hit);
            a.delta -= up * moved;
            if (blocked) {
                // A step lands no higher than the step offset above the feet: the cap would hang on a taller
                // step's edge (its contact normal leans as little as the cap is round) and climb it.
                const float foot = Bottom(start) - this->skinWidth_;
                if (climbed > minDist && hit.point.z() > foot + rise + step + 0.001f)
                    a.redo = true;
                else if (IsGround(hit))
                    a.flags |= kControllerCollisionDown;
                else if (climbed > minDist)
                    a.redo = true;
            }
        }
    }

    void Deliver(const Attempt& a) {
        UserControllerHitReport* report = this->callback_;
        if (!report)
            return;
        auto& bodies = ControllerBodies();
        for (int i = 0; i < a.count; ++i) {
            const SweepHit& hit = a.hits[i];
            auto other = bodies.find(hit.object);
            if (other != bodies.end()) {
                report->onControllerHit({this, other->second, FromBt(a.dirs[i])});
                continue;
            }
            ControllerShapeHit record{this,
                                      hit.shape,
                                      {hit.point.x(), hit.point.y(), hit.point.z()},
                                      FromBt(hit.normal),
                                      hit.feature,
                                      FromBt(a.dirs[i]),
                                      a.lengths[i]};
            report->onShapeHit(record);
        }
    }

    Scene& scene_;
    btCollisionWorld& world_;
    btRigidBody& body_;
    btConvexShape* shape_;
    btMatrix3x3 basis_;
    bool dirty_ = true;
};

}  // namespace

Controller* CreateController(ControllerManager& manager, Scene& scene, const ControllerDesc& desc) {
    btCollisionWorld* world = WorldOf(scene);
    if (!world)
        return nullptr;
    ShapeDesc shape;
    BodyDesc body;
    Actor* actor = scene.createActor(ControllerActorDesc(desc, shape, body));
    if (!actor)
        return nullptr;
    btRigidBody* rigid = BodyOf(*actor);
    Controller* controller = nullptr;
    if (desc.getType() == kControllerBox)
        controller = manager.Make<BulletController<BoxController>>(desc, scene, *world, *actor, *rigid);
    else
        controller = manager.Make<BulletController<CapsuleController>>(desc, scene, *world, *actor, *rigid);
    if (!controller)
        scene.releaseActor(*actor);
    return controller;
}

}  // namespace nx::bullet
