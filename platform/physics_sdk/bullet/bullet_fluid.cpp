// The Bullet backend's particle fluids: smoothed particles (or plain falling ones) stepped after the world's bodies,
// each particle's motion a ray against the bodies' shapes that it bounces off or drains into, emitters that pour
// particles from a pose or a body's shape, and the runtime's write data filled after each fetch.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <queue>
#include <random>

#include "platform/physics_sdk/bullet/bullet_backend.h"
#include "platform/physics_sdk/bullet/bullet_fluid.h"
#include "platform/physics_sdk/particle_sph.h"

namespace nx::bullet {
namespace {

// Keeps a fluid's particles in parallel arrays whose slots shift on removal, while slots_ maps the
// fixed ids to them. A step drops the particles marked for deletion, pours from the emitters,
// works out smoothed forces and then moves what is there, in that order. WriteBack copies the
// result to the caller's buffers, reports the ids gathered since the previous write and remembers
// the row order, which later updates without ids rely on. Changes asked for between steps either
// alter velocities_ at once or wait in pushes_ and doomed_ for the next step.
constexpr float kPi = 3.14159265f;
constexpr float kMaxSphAcceleration = 30.0f;  // metres per second squared

Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Scale(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Applies only the 3x3 part, for directions. Points go through TransformPoint, which must bring in
// the translation too.
Vec3 Rotate(const Mat34& pose, const Vec3& v) {
    return {pose.m[0][0] * v.x + pose.m[0][1] * v.y + pose.m[0][2] * v.z,
            pose.m[1][0] * v.x + pose.m[1][1] * v.y + pose.m[1][2] * v.z,
            pose.m[2][0] * v.x + pose.m[2][1] * v.y + pose.m[2][2] * v.z};
}
bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Strided reads of the particle data a caller hands over.
Vec3 ReadVec(const void* buffer, uint32_t stride, uint32_t index) {
    // The copy goes through memcpy because a caller's stride may leave the value unaligned. The
    // offset is computed in size_t, so a large stride times index does not wrap at 32 bits; stride
    // 32 and index 3 read from byte 96.
    Vec3 v;
    std::memcpy(&v, static_cast<const unsigned char*>(buffer) + size_t(stride) * index, sizeof v);
    return v;
}
template <class T>
T ReadScalar(const void* buffer, uint32_t stride, uint32_t index) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(buffer) + size_t(stride) * index, sizeof value);
    return value;
}

// The nearest shape a particle's motion meets: of a kind and group that the fluid collides with, no trigger.
struct ParticleRay final : btCollisionWorld::ClosestRayResultCallback {
    ParticleRay(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
    // Replaces Bullet's own filter group test with the backend's group mask. An overlap in one bit
    // is enough to let the body through here, so addSingleResult checks the shape that was really
    // hit.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return object->getInternalType() == btCollisionObject::CO_RIGID_BODY && object->getUserPointer() &&
               (GroupMaskOf(object) & groups) != 0;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
        Shape* hit = ShapeOf(result.m_collisionObject,
                             result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1, nullptr);
        // The shift binds before the &, so this picks out the bit of the shape's group: groups 5
        // (binary 101) accepts groups 0 and 2 and refuses 1.
        if (!hit || !(groups >> hit->getGroup() & 1u) || hit->getFlag(kTriggerEnable))
            return m_closestHitFraction;
        if (!(method & (hit->getActor().isDynamic() ? kFluidCollideDynamic : kFluidCollideStatic)))
            return m_closestHitFraction;
        // Set together with the base class's hit data, so after the ray test shape belongs to the
        // same hit as the normal and point.
        shape = hit;
        return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
    }
    uint32_t groups = 0;
    uint32_t method = 0;
    Shape* shape = nullptr;
};

}  // namespace

class EmitterImpl final : public FluidEmitter {
public:
    // The descriptor is copied, so later changes to the caller's own do not reach the emitter.
    EmitterImpl(Fluid& fluid, const FluidEmitterDesc& desc) : fluid_(fluid), desc_(desc) { userData = desc.userData; }
    Fluid& getFluid() const override { return fluid_; }
    Shape* getFrameShape() const override { return desc_.frameShape; }
    void saveToDesc(FluidEmitterDesc& desc) const override { desc = desc_; }
    uint32_t getNbParticlesEmitted() const override { return emitted_; }

    Fluid& fluid_;
    FluidEmitterDesc desc_;
    // Carries the fraction between steps. At a rate of 100 and a dt of 0.016, the first step owes
    // 1.6, pours one and keeps 0.6; the second reaches 2.2 and pours two.
    float owed_ = 0.0f;  // particles due but not yet emitted
    uint32_t emitted_ = 0;
    bool stopped_ = false;  // its frame shape went
};

class FluidImpl final : public Fluid {
public:
    FluidImpl(Scene& scene, btCollisionWorld& world, const FluidDesc& desc)
        : scene_(scene), world_(world), desc_(desc), random_(0x5eed) {
        userData = desc.userData;
        const uint32_t max = desc.maxParticles;
        positions_.reserve(max);
        velocities_.reserve(max);
        lives_.reserve(max);
        ids_.reserve(max);
        // One entry per possible id, so ids must stay below maxParticles. Spawn and IndexOf both
        // depend on this size.
        slots_.assign(max, -1);
    }

    Scene& getScene() const override { return scene_; }
    FluidEmitter* createEmitter(const FluidEmitterDesc& desc) override {
        // The comparisons are negated so that NaN fails them as well. A zero rate is refused,
        // while a zero speed is allowed.
        if (!(desc.rate > 0) || !std::isfinite(desc.rate) || !(desc.fluidVelocityMagnitude >= 0))
            return nullptr;
        if (desc.frameShape && &desc.frameShape->getActor().getScene() != &scene_)
            return nullptr;
        // The fluid owns the emitter and hands out a plain pointer. Holding emitters by unique_ptr
        // keeps that pointer valid when the vector grows, until releaseEmitter or the end of the
        // fluid.
        emitters_.push_back(std::make_unique<EmitterImpl>(*this, desc));
        return emitters_.back().get();
    }
    void releaseEmitter(FluidEmitter& emitter) override {
        // Only the emitter goes; particles it has already poured live on, since they keep no link
        // to it.
        std::erase_if(emitters_, [&](const auto& e) { return e.get() == &emitter; });
    }
    uint32_t getNbEmitters() const override { return static_cast<uint32_t>(emitters_.size()); }
    uint32_t addParticles(const ParticleData& data, bool appendIds) override {
        std::vector<uint32_t> made;
        // A missing count or position buffer means nothing to add. Velocity and life are optional
        // and fall back to zero, and a life of zero makes a particle that does not age.
        const uint32_t count = data.numParticlesPtr && data.bufferPos ? *data.numParticlesPtr : 0;
        for (uint32_t i = 0; i < count && positions_.size() < desc_.maxParticles; ++i) {
            const Vec3 p = ReadVec(data.bufferPos, data.bufferPosByteStride, i);
            const Vec3 v = data.bufferVel ? ReadVec(data.bufferVel, data.bufferVelByteStride, i) : Vec3{0, 0, 0};
            const float life = data.bufferLife ? ReadScalar<float>(data.bufferLife, data.bufferLifeByteStride, i) : 0;
            // A row with a NaN or infinite value is skipped rather than ending the loop, so the
            // return value can be lower than the number of rows given.
            if (!Finite(p) || !Finite(v) || !std::isfinite(life))
                continue;
            made.push_back(Spawn(p, v, life));
        }
        // These ids are reported at once, without waiting for a step. Spawn has queued them in
        // created_ too, for the next WriteBack.
        WriteParticleIds(desc_.particleCreationIdWriteData, made.data(), static_cast<uint32_t>(made.size()),
                         desc_.maxParticles, appendIds);
        return static_cast<uint32_t>(made.size());
    }
    void updateParticles(const ParticleUpdateData& data) override {
        const uint32_t count = std::min(data.numUpdates, desc_.maxParticles);
        for (uint32_t k = 0; k < count; ++k) {
            int64_t index = k;
            // Rows name particles by id when a buffer of ids is given. Otherwise row k means the
            // particle in row k of the last write, found again by its id because removals may have
            // moved it to another slot.
            if (data.bufferId) {
                const uint32_t id = ReadScalar<uint32_t>(data.bufferId, data.bufferIdByteStride, k);
                index = IndexOf(id);
            } else if (k < written_.size()) {
                index = IndexOf(written_[k]);
            } else {
                index = -1;
            }
            if (index < 0 || size_t(index) >= positions_.size())
                continue;
            if (data.bufferFlag &&
                (ReadScalar<uint32_t>(data.bufferFlag, data.bufferFlagByteStride, k) & kParticleUpdateDelete))
                doomed_[size_t(index)] = 1;
            if (!data.bufferForce)
                continue;
            const Vec3 f = ReadVec(data.bufferForce, data.bufferForceByteStride, k);
            if (!Finite(f))
                continue;
            const float mass = ParticleMass();
            // Velocity changes and impulses act on the velocity right away, while accelerations
            // and forces gather in pushes_ and are spread over the next step by its dt. Impulses
            // and forces are divided by the mass: with a mass of 0.008, an impulse of 0.004 adds
            // 0.5 to the speed.
            switch (data.forceMode) {
                case kVelocityChange:
                case kSmoothVelocityChange:
                    velocities_[size_t(index)] = Add(velocities_[size_t(index)], f);
                    break;
                case kImpulse:
                case kSmoothImpulse:
                    velocities_[size_t(index)] = Add(velocities_[size_t(index)], Scale(f, 1.0f / mass));
                    break;
                case kAcceleration:
                    pushes_[size_t(index)] = Add(pushes_[size_t(index)], f);
                    break;
                default:
                    pushes_[size_t(index)] = Add(pushes_[size_t(index)], Scale(f, 1.0f / mass));
                    break;
            }
        }
    }
    // Just the description of the buffers is stored, so the memory it points to must still be
    // there when WriteBack next runs.
    void setParticlesWriteData(const ParticleData& data) override { desc_.particlesWriteData = data; }
    ParticleData getParticlesWriteData() const override { return desc_.particlesWriteData; }
    void setParticleDeletionIdWriteData(const ParticleIdData& data) override {
        desc_.particleDeletionIdWriteData = data;
    }
    void setParticleCreationIdWriteData(const ParticleIdData& data) override {
        desc_.particleCreationIdWriteData = data;
    }
    uint32_t getMaxParticles() const override { return desc_.maxParticles; }
    uint32_t getNbParticles() const override { return static_cast<uint32_t>(positions_.size()); }
    uint16_t getGroup() const override { return desc_.collisionGroup; }
    // Takes effect at the next step, because Move builds its group mask afresh from this value.
    void setGroup(uint16_t group) override { desc_.collisionGroup = group; }
    void saveToDesc(FluidDesc& desc) const override { desc = desc_; }

    void Step(float dt);
    void WriteBack();
    // Looks into each frame shape to find its actor, so it has to run while those shapes still
    // exist. The emitter itself stays with the fluid, and nothing here starts it again.
    void ForgetActor(const Actor& actor) {
        for (auto& e : emitters_)
            if (e->desc_.frameShape && &e->desc_.frameShape->getActor() == &actor) {
                e->desc_.frameShape = nullptr;
                e->stopped_ = true;
            }
    }

private:
    // At 50 particles per metre the spacing is 0.02 m, and with a rest density of 1000 each
    // particle stands for a cube of that side: 1000 * 0.02^3 = 0.008 kg.
    float Spacing() const { return 1.0f / desc_.restParticlesPerMeter; }
    float ParticleMass() const { return desc_.restDensity * Spacing() * Spacing() * Spacing(); }
    // Ids may come straight from a caller, so the range is checked before slots_ is read; -1
    // covers both unknown and free ids.
    int64_t IndexOf(uint32_t id) const { return id < desc_.maxParticles ? slots_[id] : -1; }
    // A new particle with the lowest free id.
    uint32_t Spawn(const Vec3& p, const Vec3& v, float life) {
        // The caller must first check that there is room. Each id below nextId_ is either in use
        // or in freeIds_, so with none free nextId_ equals the particle count, and staying under
        // maxParticles keeps the new id inside slots_.
        uint32_t id;
        if (!freeIds_.empty()) {
            id = freeIds_.top();
            freeIds_.pop();
        } else {
            id = nextId_++;
        }
        slots_[id] = static_cast<int32_t>(positions_.size());
        positions_.push_back(p);
        velocities_.push_back(v);
        lives_.push_back(std::max(0.0f, life));
        // Recorded separately because lives_ holds 0 for a particle without a lifetime, which
        // would otherwise look like one that has just run out.
        mortal_.push_back(life > 0 ? 1 : 0);
        ids_.push_back(id);
        flags_.push_back(0);
        normals_.push_back({0, 0, 0});
        pushes_.push_back({0, 0, 0});
        doomed_.push_back(0);
        densities_.push_back(desc_.restDensity);
        created_.push_back(id);
        return id;
    }
    // The particle goes (its id reported and free again); the last one takes its place.
    void Remove(size_t index) {
        const uint32_t id = ids_[index];
        deleted_.push_back(id);
        slots_[id] = -1;
        freeIds_.push(id);
        // The moved particle's slot is updated while ids_.back() still names it, before the arrays
        // shrink. When the removed particle is itself the last, this must be skipped, or its freed
        // id would point at a slot again.
        if (index + 1 < ids_.size())
            slots_[ids_.back()] = static_cast<int32_t>(index);
        auto drop = [index](auto& v) {
            v[index] = v.back();
            v.pop_back();
        };
        drop(positions_), drop(velocities_), drop(lives_), drop(mortal_), drop(ids_), drop(flags_), drop(normals_);
        drop(pushes_), drop(doomed_), drop(densities_);
    }
    void Emit(EmitterImpl& emitter, float dt);
    void Move(float dt, const Vec3& gravity);

    Scene& scene_;
    btCollisionWorld& world_;
    FluidDesc desc_;
    std::minstd_rand random_;
    std::vector<std::unique_ptr<EmitterImpl>> emitters_;
    // The same index means the same particle across the arrays that Spawn appends to, so a new
    // per-particle array there also needs a drop in Remove.
    std::vector<Vec3> positions_, velocities_, normals_, pushes_, accelerations_;
    std::vector<float> lives_, densities_;
    std::vector<uint8_t> mortal_, doomed_;
    std::vector<uint32_t> ids_, flags_;
    std::vector<int32_t> slots_;  // each id's particle, -1 when free
    // std::greater turns the queue into a min-heap, so top() is the lowest free id.
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> freeIds_;
    uint32_t nextId_ = 0;
    // Steps without a write in between add to these lists. A particle that comes and goes between
    // two writes is in both.
    std::vector<uint32_t> created_, deleted_;  // since the last write
    std::vector<uint32_t> written_;            // ids in the order of the last write
    std::vector<ParticleRecord> records_;
    SphGrid grid_;
    std::vector<SphPair> pairs_;
};

void FluidImpl::Emit(EmitterImpl& emitter, float dt) {
    const FluidEmitterDesc& d = emitter.desc_;
    if (emitter.stopped_ || !(d.flags & kEmitterEnabled))
        return;
    // The cap bounds the pouring loop after a very long step or a huge rate.
    emitter.owed_ = std::min(emitter.owed_ + d.rate * dt, float(desc_.maxParticles));
    Mat34 pose = d.relPose;
    Vec3 carried{0, 0, 0};
    if (d.frameShape) {
        // A frame shape makes relPose relative to it, so the emitter follows the shape as it
        // moves; without one, relPose is already the world pose.
        pose = MultiplyPose(d.frameShape->getGlobalPose(), d.relPose);
        if ((d.flags & kEmitterAddBodyVelocity) && d.frameShape->getActor().isDynamic())
            carried = d.frameShape->getActor().getLinearVelocity();
    }
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Maps a draw from 0..1 to -half..half: 0.75 with a half width of 2 gives 1.
    auto spread = [&](float half) { return (unit(random_) * 2.0f - 1.0f) * half; };
    while (emitter.owed_ >= 1.0f) {
        emitter.owed_ -= 1.0f;
        // The emitter's own limit counts what it has poured in total, not what is still alive, and
        // 0 means no such limit.
        if (positions_.size() >= desc_.maxParticles || (d.maxParticles && emitter.emitted_ >= d.maxParticles))
            break;
        Vec3 local;
        if (d.shape == kEmitterEllipse) {
            // The square root spreads particles evenly over the area. A quarter of the draws lie
            // below 0.25 and so within half the radius, which holds a quarter of the disc.
            const float r = std::sqrt(unit(random_)), a = unit(random_) * 2.0f * kPi;
            local = {d.dimensionX * r * std::cos(a), d.dimensionY * r * std::sin(a), 0};
        } else {
            local = {spread(d.dimensionX), spread(d.dimensionY), 0};
        }
        local = Add(local, {spread(d.randomPos.x), spread(d.randomPos.y), spread(d.randomPos.z)});
        // Out along the emitter's z axis, tilted by up to the random angle.
        const float tilt = unit(random_) * d.randomAngle, turn = unit(random_) * 2.0f * kPi;
        // Already of unit length, so the velocity has exactly the emitter's speed before the
        // carried velocity is added. A tilt of 0 gives (0, 0, 1).
        const Vec3 direction{std::sin(tilt) * std::cos(turn), std::sin(tilt) * std::sin(turn), std::cos(tilt)};
        const Vec3 velocity = Add(Scale(Rotate(pose, direction), d.fluidVelocityMagnitude), carried);
        Spawn(TransformPoint(pose, local), velocity, d.particleLifetime);
        ++emitter.emitted_;
    }
}

void FluidImpl::Move(float dt, const Vec3& gravity) {
    const float spacing = Spacing();
    // Longest distance a particle may travel in one step. With a spacing of 0.02 and a multiplier
    // of 3 that is 0.06 m.
    const float limit = desc_.motionLimitMultiplier * spacing;
    const float distance = desc_.collisionDistanceMultiplier * spacing;
    uint32_t groups = 0;
    for (uint16_t g = 0; g < 32; ++g)
        if (scene_.getGroupCollisionFlag(desc_.collisionGroup, g))
            groups |= 1u << g;
    // Held at zero so that strong damping over a long step stops a particle instead of reversing
    // it. Damping 0.5 with a dt of 0.02 keeps 0.99 of the velocity.
    const float keep = std::max(0.0f, 1.0f - desc_.damping * dt);
    // No increment in the header: after a Remove the former last particle sits in slot i and still
    // has to be handled.
    for (size_t i = 0; i < positions_.size();) {
        Vec3 v = velocities_[i];
        const Vec3 a = Add(Add(gravity, desc_.externalAcceleration), Add(accelerations_[i], pushes_[i]));
        // The velocity is updated first and the step then uses the new value, which is steadier
        // than stepping with the old one.
        v = Scale(Add(v, Scale(a, dt)), keep);
        pushes_[i] = {0, 0, 0};
        flags_[i] = 0;
        Vec3 step = Scale(v, dt);
        const float length = std::sqrt(Dot(step, step));
        // Only the displacement is shortened; the velocity keeps its full size for later steps.
        if (length > limit)
            step = Scale(step, limit / length);
        const float moved = std::min(length, limit);
        // A particle whose numbers have blown up is removed before its position can reach the ray
        // test or the caller's buffers.
        if (!Finite(v) || !Finite(step)) {
            Remove(i);
            continue;
        }
        const Vec3& p = positions_[i];
        bool drained = false;
        // Guards the division by moved below, and saves the ray when the fluid's group collides
        // with nothing.
        if (moved > 1e-7f && groups) {
            const Vec3 dir = Scale(step, 1.0f / moved);
            // The ray starts a collision distance behind the particle, so that one that slid down to a surface
            // still meets it, and reaches a collision distance past the step.
            const btVector3 along(dir.x, dir.y, dir.z);
            const btVector3 from = btVector3(p.x, p.y, p.z) - along * distance;
            const btVector3 to = from + along * (moved + 2 * distance);
            ParticleRay ray(from, to);
            ray.groups = groups;
            ray.method = desc_.collisionMethod;
            // Makes Bullet use its GJK cast for rays against convex shapes in place of the default
            // sub-simplex one.
            ray.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
            world_.rayTest(from, to, ray);
            if (ray.hasHit() && ray.shape) {
                if (ray.shape->getFlag(kShapeFlagFluidDrain)) {
                    drained = true;
                } else {
                    Vec3 n{ray.m_hitNormalWorld.x(), ray.m_hitNormalWorld.y(), ray.m_hitNormalWorld.z()};
                    const float nl = std::sqrt(Dot(n, n));
                    // A zero normal falls back to straight against the motion. One that points
                    // along the motion is turned round, so the particle is set down on the side it
                    // came from.
                    n = nl > 0 ? Scale(n, 1.0f / nl) : Scale(dir, -1.0f);
                    if (Dot(n, dir) > 0)
                        n = Scale(n, -1.0f);
                    const bool dynamic = ray.shape->getActor().isDynamic();
                    const float restitution =
                        dynamic ? desc_.restitutionForDynamicShapes : desc_.restitutionForStaticShapes;
                    const float friction =
                        dynamic ? desc_.dynamicFrictionForDynamicShapes : desc_.dynamicFrictionForStaticShapes;
                    // The response works on the velocity relative to the body that was met.
                    const Vec3 body = dynamic ? ray.shape->getActor().getLinearVelocity() : Vec3{0, 0, 0};
                    Vec3 relative = Add(v, Scale(body, -1.0f));
                    const float vn = Dot(relative, n);
                    // Only an approaching particle bounces. With n = (0, 0, 1), friction 0.1 and
                    // restitution 0.5, a relative velocity of (1, 0, -2) has vn = -2 and becomes
                    // (0.9, 0, 1).
                    if (vn < 0) {
                        const Vec3 tangent = Add(relative, Scale(n, -vn));
                        relative = Add(Scale(tangent, std::clamp(1.0f - friction, 0.0f, 1.0f)),
                                       Scale(n, -vn * std::clamp(restitution, 0.0f, 1.0f)));
                    }
                    v = Add(relative, body);
                    const btVector3 at = ray.m_hitPointWorld;
                    // The particle rests a collision distance off the surface, and what was left
                    // of its step is dropped.
                    positions_[i] = Add(Vec3{at.x(), at.y(), at.z()}, Scale(n, distance));
                    normals_[i] = n;
                    flags_[i] = dynamic ? kParticleCollisionWithDynamic : kParticleCollisionWithStatic;
                    velocities_[i] = v;
                }
            } else {
                positions_[i] = Add(p, step);
                velocities_[i] = v;
            }
        } else {
            positions_[i] = Add(p, step);
            velocities_[i] = v;
        }
        // Ageing comes after the move, and running out shares the drained path, so either cause
        // ends in one Remove.
        if (mortal_[i]) {
            lives_[i] -= dt;
            if (lives_[i] <= 0)
                drained = true;
        }
        if (drained || doomed_[i]) {
            Remove(i);
            continue;
        }
        ++i;
    }
}

void FluidImpl::Step(float dt) {
    if (!(desc_.flags & kFluidEnabled) || !(dt > 0))
        return;
    // Done before emission, so the room and the ids set free here can be used by this step's
    // emitters.
    for (size_t i = 0; i < positions_.size();)
        if (doomed_[i])
            Remove(i);
        else
            ++i;
    for (auto& emitter : emitters_)
        Emit(*emitter, dt);
    const uint32_t count = static_cast<uint32_t>(positions_.size());
    // Emission has already happened, so new particles take part in this step. The zeros stand when
    // interaction is off, leaving gravity, the external acceleration and pushes.
    accelerations_.assign(count, {0, 0, 0});
    if (!(desc_.simulationMethod & kFluidNoParticleInteraction) && count) {
        SphParams params;
        params.kernelRadius = desc_.kernelRadiusMultiplier * Spacing();
        params.particleMass = ParticleMass();
        params.restDensity = desc_.restDensity;
        params.stiffness = desc_.stiffness;
        params.viscosity = desc_.viscosity;
        // The neighbour search must use the same radius as the forces, since SphForces works from
        // the pairs found here. It also fills densities_, which WriteBack reports; with
        // interaction off those stay at the rest density.
        grid_.FindPairs(positions_.data(), count, params.kernelRadius, pairs_);
        SphForces(params, positions_.data(), velocities_.data(), count, pairs_, densities_.data(),
                  accelerations_.data());
        // Particles landing on each other compress far past rest; the pressure is held to a few g so that a pile
        // spreads instead of bursting.
        for (Vec3& a : accelerations_) {
            const float length = std::sqrt(Dot(a, a));
            // Shortens the vector but keeps its direction: a length of 120 is scaled by 30 / 120 =
            // 0.25.
            if (length > kMaxSphAcceleration)
                a = Scale(a, kMaxSphAcceleration / length);
        }
    }
    const Vec3 gravity = (desc_.flags & kFluidDisableGravity) ? Vec3{0, 0, 0} : scene_.getGravity();
    Move(dt, gravity);
}

void FluidImpl::WriteBack() {
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(positions_.size()), desc_.maxParticles);
    // Remembers which id went into which row, so that updateParticles can resolve updates that
    // come without ids.
    written_.assign(ids_.begin(), ids_.begin() + count);
    records_.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        records_[i] = {positions_[i], velocities_[i], lives_[i], densities_[i], ids_[i], flags_[i], normals_[i]};
    WriteParticleData(desc_.particlesWriteData, records_.data(), count, desc_.maxParticles);
    WriteParticleIds(desc_.particleDeletionIdWriteData, deleted_.data(), static_cast<uint32_t>(deleted_.size()),
                     desc_.maxParticles, false);
    WriteParticleIds(desc_.particleCreationIdWriteData, created_.data(), static_cast<uint32_t>(created_.size()),
                     desc_.maxParticles, false);
    // Cleared only once both lists are written, so the next write starts with later changes alone.
    deleted_.clear();
    created_.clear();
}

FluidSet::FluidSet(Scene& scene, btCollisionWorld& world) : scene_(scene), world_(world) {}
// Defined here because destroying the fluids needs the complete FluidImpl, which only this source
// file has.
FluidSet::~FluidSet() = default;

Fluid* FluidSet::Create(const FluidDesc& desc, const char** reason) {
    if (desc.maxParticles == 0 || desc.maxParticles > kFluidMaxParticlesLimit) {
        *reason = "createFluid: maxParticles must be 1 .. 32767";
        return nullptr;
    }
    // Spacing divides by restParticlesPerMeter and the impulse code divides by the mass, so zero
    // must not get in. The negated tests turn NaN away as well.
    if (!(desc.restParticlesPerMeter > 0) || !std::isfinite(desc.restParticlesPerMeter) || !(desc.restDensity > 0) ||
        !(desc.kernelRadiusMultiplier > 0) || !(desc.motionLimitMultiplier > 0) ||
        !(desc.collisionDistanceMultiplier >= 0)) {
        *reason = "createFluid: spacing, density and multipliers must be positive";
        return nullptr;
    }
    fluids_.push_back(std::make_unique<FluidImpl>(scene_, world_, desc));
    FluidImpl* fluid = fluids_.back().get();
    // Runs after construction, so the initial particles pass the same checks and the same
    // maxParticles limit as later ones.
    fluid->addParticles(desc.initialParticleData, false);
    return fluid;
}

bool FluidSet::Release(Fluid* fluid) {
    // Compares addresses without touching the fluid, so a null or unknown pointer just gives
    // false. On a match the fluid's emitters are destroyed with it.
    auto it = std::find_if(fluids_.begin(), fluids_.end(), [&](const auto& f) { return f.get() == fluid; });
    if (it == fluids_.end())
        return false;
    fluids_.erase(it);
    return true;
}

void FluidSet::Step(float dt) {
    for (auto& fluid : fluids_)
        fluid->Step(dt);
}

void FluidSet::WriteBack() {
    for (auto& fluid : fluids_)
        fluid->WriteBack();
}

void FluidSet::ForgetActor(const Actor& actor) {
    for (auto& fluid : fluids_)
        fluid->ForgetActor(actor);
}

}  // namespace nx::bullet
