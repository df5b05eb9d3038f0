// The Bullet backend's wheel: a suspension ray per sub-step, a spring-damper pushing the body up the suspension and
// tyre forces from the wheel's two curves, each limited to what stops the slip within the sub-step.
#include "platform/physics_sdk/bullet/bullet_wheel.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include "platform/physics_sdk/bullet/bullet_backend.h"
#include "platform/physics_sdk/bullet/bullet_convert.h"

namespace nx::bullet {
namespace {

btVector3 Column(const Mat34& pose, int column) {
    return btVector3(pose.m[0][column], pose.m[1][column], pose.m[2][column]);
}

// Below this speed (m/s) slips are measured against it: a wheel at rest would otherwise divide by nothing.
constexpr float kSlipSpeedFloor = 1.0f;

// The nearest shape under the wheel that its group collides with: no trigger, no wheel, no shape with its
// collisions switched off and nothing of the wheel's own body.
struct SuspensionRay final : btCollisionWorld::RayResultCallback {
    SuspensionRay(const btCollisionObject* self, const Scene& scene, uint16_t group) : self_(self) {
        m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
        for (uint16_t g = 0; g < 32; ++g)
            if (scene.getGroupCollisionFlag(group, g))
                collides_ |= 1u << g;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return object != self_ && object->getInternalType() == btCollisionObject::CO_RIGID_BODY &&
               (GroupMaskOf(object) & collides_) != 0;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        int triangle = -1;
        Shape* shape =
            ShapeOf(r.m_collisionObject, r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1, &triangle);
        if (!shape || shape->getType() == kShapeWheel || (shape->getFlag(kTriggerEnable)) ||
            shape->getFlag(kShapeFlagDisableCollision) || shape->getGroup() >= 32 ||
            !(collides_ >> shape->getGroup() & 1u))
            return m_closestHitFraction;
        if (r.m_hitFraction >= m_closestHitFraction)
            return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        normal = normalInWorldSpace ? r.m_hitNormalLocal
                                    : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        hit = shape;
        return m_closestHitFraction;
    }

    const btCollisionObject* self_;
    uint32_t collides_ = 0;  // the groups the wheel's group collides with
    Shape* hit = nullptr;
    btVector3 normal{0, 0, 1};
};

class WheelAction final : public btActionInterface {
public:
    explicit WheelAction(WheelShape& wheel) : wheel_(wheel) {}
    void updateAction(btCollisionWorld* world, btScalar dt) override;
    void debugDraw(btIDebugDraw*) override {}

private:
    WheelShape& wheel_;
};

void WheelAction::updateAction(btCollisionWorld* world, btScalar dt) {
    WheelShape& w = wheel_;
    btRigidBody* body = BodyOf(w.getActor());
    if (!body || !world || !(dt > 0))
        return;
    const float radius = std::max(0.0f, w.getRadius());
    const float travel = std::max(0.0f, w.getSuspensionTravel());
    const float inverseMass = std::max(0.0f, w.getInverseWheelMass());
    // The wheel's moment of inertia is its mass at its rim: its inverse, per radius squared.
    const float inverseInertia = radius > 0 ? inverseMass / (radius * radius) : 0.0f;

    float omega = w.getAxleSpeed();
    omega += w.getMotorTorque() * inverseInertia * dt;
    // The brake slows the wheel to a stop, never past it.
    const float brake = std::max(0.0f, w.getBrakeTorque()) * inverseInertia * dt;
    omega = std::fabs(omega) <= brake ? 0.0f : omega - std::copysign(brake, omega);
    if (!std::isfinite(omega))
        omega = 0.0f;

    const Mat34 pose = w.getGlobalPose();
    const btVector3 origin = ToBt(pose.t);
    const btVector3 up = Column(pose, 1).normalized();
    const btVector3 reachEnd = origin - up * (travel + radius);
    SuspensionRay ray(body, w.getActor().getScene(), w.getGroup());
    if (!w.getFlag(kShapeFlagDisableCollision) && travel + radius > 0)
        world->rayTest(origin, reachEnd, ray);
    if (!ray.hit) {
        w.setAxleSpeed(omega);
        w.reportContact(nullptr, WheelContactData{});
        return;
    }

    const float distance = ray.m_closestHitFraction * (travel + radius);
    const btVector3 point = origin - up * distance;
    btVector3 normal = ray.normal;
    if (normal.length2() < 1e-12f)
        normal = up;
    normal.normalize();
    const float length = distance - radius;  // the spring's length: travel at full extension
    const float compression = travel - std::clamp(length, 0.0f, travel);

    const btVector3 relative = point - body->getCenterOfMassPosition();
    btVector3 velocity = body->getVelocityInLocalPoint(relative);
    btRigidBody* ground = btRigidBody::upcast(const_cast<btCollisionObject*>(ray.m_collisionObject));
    if (ground)
        velocity -= ground->getVelocityInLocalPoint(point - ground->getCenterOfMassPosition());

    const SpringDesc spring = w.getSuspension();
    const float compressionSpeed = -velocity.dot(up);
    const float load =
        std::max(0.0f, spring.spring * (compression - spring.targetValue * travel) + spring.damper * compressionSpeed);

    // The tyre's directions over the ground: its heading (local z turned about local y by the steer angle) and the
    // side.
    const float steer = w.getSteerAngle();
    const btVector3 heading = Column(pose, 2) * std::cos(steer) + Column(pose, 0) * std::sin(steer);
    btVector3 longitudinal = heading - normal * heading.dot(normal);
    WheelContactData c;
    float forceLong = 0.0f, forceLat = 0.0f;
    if (longitudinal.length2() > 1e-12f) {
        longitudinal.normalize();
        const btVector3 lateral = normal.cross(longitudinal);
        const float vLong = velocity.dot(longitudinal);
        const float vLat = velocity.dot(lateral);
        const float slipSpeed = omega * radius - vLong;
        c.longitudalSlip = slipSpeed / std::max(std::fabs(vLong), kSlipSpeedFloor);
        c.lateralSlip = std::atan2(vLat, std::max(std::fabs(vLong), kSlipSpeedFloor));
        forceLong = w.getLongitudalTireForceFunction().hermiteEval(c.longitudalSlip);
        forceLat = -w.getLateralTireForceFunction().hermiteEval(c.lateralSlip);
        if (w.getWheelFlags() & kWheelClampedFriction) {
            // The tyre's force never exceeds the load it carries.
            const float size = std::sqrt(forceLong * forceLong + forceLat * forceLat);
            if (size > load && size > 0) {
                forceLong *= load / size;
                forceLat *= load / size;
            }
        }
        // Each force at most stops its slip within the sub-step (the wheel's spin takes part longitudinally).
        const float denominatorLong = body->computeImpulseDenominator(point, longitudinal) + inverseMass;
        const float denominatorLat = body->computeImpulseDenominator(point, lateral);
        if (denominatorLong > 0)
            forceLong = std::clamp(forceLong, -std::fabs(slipSpeed) / denominatorLong / dt,
                                   std::fabs(slipSpeed) / denominatorLong / dt);
        if (denominatorLat > 0)
            forceLat =
                std::clamp(forceLat, -std::fabs(vLat) / denominatorLat / dt, std::fabs(vLat) / denominatorLat / dt);
        if (!std::isfinite(forceLong) || !std::isfinite(forceLat))
            forceLong = forceLat = 0.0f;
        c.longitudalDirection = FromBt(longitudinal);
        c.lateralDirection = FromBt(lateral);
        const btVector3 impulse = (up * load + longitudinal * forceLong + lateral * forceLat) * dt;
        // A sleeping body is held where it lies: the wheel only keeps its contact.
        if (body->isActive() && body->getInvMass() > 0)
            body->applyImpulse(impulse, relative);
        if (body->isActive() && ground && ground->getInvMass() > 0)
            ground->applyImpulse(-impulse, point - ground->getCenterOfMassPosition());
        omega -= forceLong * dt * radius * inverseInertia;
    }
    c.contactPoint = FromBt(point);
    c.contactNormal = FromBt(normal);
    c.contactForce = load;
    c.longitudalImpulse = forceLong * dt;
    c.lateralImpulse = forceLat * dt;
    c.otherShapeMaterialIndex = ray.hit->getMaterial();
    c.contactPosition = length;
    w.setAxleSpeed(std::isfinite(omega) ? omega : 0.0f);
    w.reportContact(ray.hit, c);
}

}  // namespace

std::unique_ptr<btActionInterface> MakeWheelAction(WheelShape& wheel) {
    return std::make_unique<WheelAction>(wheel);
}

}  // namespace nx::bullet
