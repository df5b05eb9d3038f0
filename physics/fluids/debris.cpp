/*
 * Keeps the visual state of debris pieces whose movement a particle fluid simulates: the fluid
 * gets the addresses of the particle records and the created-id list, and the code adds
 * orientation, spin and life to each piece by its id. Emit hands a particle to the fluid and sets
 * up the pieces whose ids are waiting in the list. The derived Update works out up, spin and rest
 * axis from the records, then the base Update turns the pieces, fills the group matrices and
 * gathers forces. ApplyParticleUpdates comes after Update and sends those velocity changes and the
 * deletions of dead pieces back to the fluid.
 */
#include "physics/fluids/debris.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BriX {

namespace {

// Nine floats of row-major rotation, then three of translation: the layout Update writes into each
// group's matrices.
constexpr float kIdentity12[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
constexpr uint16_t kTerrainOnlyGroup = 31;

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross(const float a[3], const float b[3], float out[3]) {
    // The result is built in a local array first, so out may be the same array as a or b.
    const float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, c, sizeof c);
}

// An axis-angle vector v as a unit quaternion turning by |v| / 2 about it (the identity for the zero vector).
void HalfTurnQuat(const float v[3], float length, float angle, float q[4]) {
    // The quaternion takes the sine and cosine of angle as given, so it rotates by twice that
    // angle; callers pass half the turn they want. A vector of length 2 with angle 1 turns by 2
    // radians. A zero length would divide by zero, hence the test.
    const float s = length > 0.0f ? std::sin(angle) / length : 0.0f;
    q[0] = v[0] * s;
    q[1] = v[1] * s;
    q[2] = v[2] * s;
    q[3] = std::cos(angle);
}

// Row-major rotation of a unit quaternion.
void QuatMatrix(const float q[4], float m[9]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                        2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                        2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
    std::memcpy(m, r, sizeof r);
}

// The vectors the force provider fills: shared by every system, grown in steps of 256, never shrunk.
std::vector<float>& ForceScratch() {
    static std::vector<float> scratch;
    return scratch;
}

}  // namespace

// All per-particle arrays get their full size here, from the clamped maximum. They must not be
// resized later, because DescribeBuffers gives their raw addresses to the fluid.
ParticleSystem::ParticleSystem(nx::Scene* scene, float pieceRadius, uint32_t maxParticles)
    : scene_(scene), pieceRadius_(pieceRadius), maxParticles_(std::min(maxParticles, nx::kFluidMaxParticlesLimit)) {
    particles_.assign(static_cast<size_t>(maxParticles_) * kRecordBytes, 0);
    pieces_.resize(maxParticles_);
    velocityChanges_.assign(static_cast<size_t>(maxParticles_) * 3, 0.0f);
    particleFlags_.assign(maxParticles_, 0);
    createdIds_.assign(maxParticles_, 0);
}

// The fluid is released in the destructor body, while the buffers it was given still exist;
// members are destroyed only afterwards. The scene must therefore outlive this object.
ParticleSystem::~ParticleSystem() {
    if (fluid_ && scene_)
        scene_->releaseFluid(*fluid_);
}

// Describes one interleaved record per particle: position at byte 0, velocity at 12, id at 24 and
// remaining life at 28. Every memcpy from a record relies on these offsets.
void ParticleSystem::DescribeBuffers(nx::FluidDesc& desc) {
    nx::ParticleData data;
    data.bufferPos = particles_.data();
    data.bufferPosByteStride = kRecordBytes;
    data.bufferVel = particles_.data() + 12;
    data.bufferVelByteStride = kRecordBytes;
    data.bufferId = particles_.data() + 24;
    data.bufferIdByteStride = kRecordBytes;
    data.bufferLife = particles_.data() + 28;
    data.bufferLifeByteStride = kRecordBytes;
    data.numParticlesPtr = &initialCount_;
    desc.initialParticleData = data;
    // The initial data and the write-back data share the same buffers and differ only in their
    // counter, so the pointer is changed after the first copy has been taken.
    data.numParticlesPtr = &particleCount_;
    desc.particlesWriteData = data;
    desc.particleCreationIdWriteData.numIdsPtr = &createdIdCount_;
    desc.particleCreationIdWriteData.bufferId = createdIds_.data();
    desc.particleCreationIdWriteData.bufferIdByteStride = 4;
}

// A linear congruential step whose bits 16 to 30 give 0..32767, so the result runs from 0 to 1
// with both ends possible. The state belongs to the system: adding or reordering calls changes
// every later value.
float ParticleSystem::Uniform() {
    randomState_ = randomState_ * 1103515245u + 12345u;
    return static_cast<float>((randomState_ / 65536u) % 32768u) / 32767.0f;
}

// Each group has room for all particles, since every piece may belong to the same one. The
// returned index is what Emit expects as its group.
int32_t ParticleSystem::AddGroup() {
    DebrisGroup group;
    group.matrices.resize(static_cast<size_t>(maxParticles_) * 12);
    for (uint32_t n = 0; n < maxParticles_; ++n)
        std::memcpy(group.matrices.data() + static_cast<size_t>(n) * 12, kIdentity12, sizeof kIdentity12);
    group.lifeFractions.assign(maxParticles_, 0.0f);
    group.randoms.assign(maxParticles_, 0.0f);
    groups_.push_back(std::move(group));
    return static_cast<int32_t>(groups_.size()) - 1;
}

DebrisGroup* ParticleSystem::GetGroup(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < groups_.size() ? &groups_[index] : nullptr;
}

// A radius of zero or less switches the distance limit off, both for new particles and for living
// ones.
void ParticleSystem::SetEmission(const float centre[3], float radius) {
    std::memcpy(emissionCentre_, centre, sizeof emissionCentre_);
    emissionRadius_ = radius;
}

// The pointer is kept but not owned, so the provider must live until it is replaced. With null,
// the velocity changes come out as zero.
void ParticleSystem::SetForceProvider(ForceProvider* provider, float scale) {
    forceProvider_ = provider;
    forceScale_ = scale;
}

// Emission stops one short of the maximum: with 100 particles allowed, a count of 99 already
// refuses. A position outside the emission sphere is refused too.
void ParticleSystem::Emit(int32_t group, const float position[3], const float velocity[3], float lifetime) {
    if (particleCount_ + 1 >= maxParticles_)
        return;
    if (emissionRadius_ > 0.0f) {
        const float d[3] = {position[0] - emissionCentre_[0], position[1] - emissionCentre_[1],
                            position[2] - emissionCentre_[2]};
        if (Dot(d, d) > emissionRadius_ * emissionRadius_)
            return;
    }
    // particleCount_ does not yet include this frame's additions, so they are counted separately.
    // With a maximum of 100 and 90 particles, ten additions pass and the eleventh is not handed
    // over.
    if (fluid_ && particleCount_ + addedThisFrame_ + 1 <= maxParticles_) {
        uint32_t one = 1;
        float life = lifetime;
        nx::ParticleData data;
        data.numParticlesPtr = &one;
        data.bufferPos = const_cast<float*>(position);
        data.bufferVel = const_cast<float*>(velocity);
        data.bufferLife = &life;
        fluid_->addParticles(data, false);
    }
    ++addedThisFrame_;
    // Ids waiting in the list are set up with this call's group, velocity and lifetime. The count
    // is clamped because createdIds_ has only maxParticles_ entries.
    const uint32_t created = std::min(createdIdCount_, maxParticles_);
    for (uint32_t n = 0; n < created; ++n) {
        const uint32_t id = createdIds_[n];
        if (id >= maxParticles_)
            continue;
        DebrisPiece& piece = pieces_[id];
        // Three values from -3 to 3 form an axis-angle vector, so a piece starts turned by up to
        // about 5.2 radians about a random axis.
        const float v[3] = {Uniform() * 6.0f - 3.0f, Uniform() * 6.0f - 3.0f, Uniform() * 6.0f - 3.0f};
        const float length = std::sqrt(Dot(v, v));
        HalfTurnQuat(v, length, length / 2.0f, piece.orientation);
        std::memcpy(piece.previousVelocity, velocity, sizeof piece.previousVelocity);
        std::fill(piece.velocityChange, piece.velocityChange + 3, 0.0f);
        for (float& s : piece.spin)
            s = Uniform() * 40.0f - 20.0f;
        piece.lifetime = lifetime;
        piece.group = group;
        piece.alive = true;
        piece.random = Uniform();
    }
    // Emptying the list keeps the next Emit from giving the same pieces a new random orientation
    // and spin.
    createdIdCount_ = 0;
}

void ParticleSystem::Update(float dt) {
    addedThisFrame_ = 0;
    time_ += dt;
    for (DebrisGroup& group : groups_)
        group.count = 0;
    // The count is filled in through a pointer held by the fluid, so it is clamped before it
    // indexes any buffer.
    const uint32_t count = std::min(particleCount_, maxParticles_);
    for (uint32_t n = 0; n < count; ++n) {
        const unsigned char* record = Record(n);
        float position[3], velocity[3], life;
        uint32_t id;
        std::memcpy(position, record, 12);
        std::memcpy(velocity, record + 12, 12);
        std::memcpy(&id, record + 24, 4);
        std::memcpy(&life, record + 28, 4);
        if (id >= maxParticles_)
            continue;
        DebrisPiece& p = pieces_[id];
        // A piece that leaves the sphere is only marked here. ApplyParticleUpdates turns the mark
        // into a deletion, and the piece is neither turned nor drawn meanwhile.
        if (emissionRadius_ > 0.0f) {
            const float d[3] = {position[0] - emissionCentre_[0], position[1] - emissionCentre_[1],
                                position[2] - emissionCentre_[2]};
            if (Dot(d, d) > emissionRadius_ * emissionRadius_)
                p.alive = false;
        }
        if (!p.alive)
            continue;
        float c[3];
        // The cross product is the axis that turns restAxis towards up, with the sine of the angle
        // between them as its length. Its cap shrinks with speed: 0.5 at a spin limit of 0, but
        // 0.05 at 9, so slow pieces settle flat while fast ones keep tumbling.
        Cross(p.restAxis, p.up, c);
        const float cLength = std::sqrt(Dot(c, c)), cLimit = 0.5f / (p.spinLimit + 1.0f);
        if (cLength > cLimit)
            for (float& v : c)
                v *= cLimit / cLength;
        // The clipped spin is stored back, so a piece that stops, with a limit of 0, loses its
        // spin for good until a new hit sets it.
        const float spinLength = std::sqrt(Dot(p.spin, p.spin));
        if (spinLength > p.spinLimit)
            for (float& v : p.spin)
                v *= spinLength > 0.0f ? p.spinLimit / spinLength : 0.0f;
        const float r[3] = {c[0] + dt * p.spin[0], c[1] + dt * p.spin[1], c[2] + dt * p.spin[2]};
        const float rLength = std::sqrt(Dot(r, r));
        // Turns of 0.01 radians or less are skipped, which leaves a settled piece still; larger
        // ones are capped at 2.5 radians per update.
        if (rLength > 0.01f) {
            float turn[4];
            HalfTurnQuat(r, rLength, std::min(rLength, 2.5f) / 2.0f, turn);
            const float* q = p.orientation;
            // The new turn multiplies from the left, so it acts about world axes. The product
            // needs its own array because q points at the orientation being replaced.
            const float product[4] = {turn[3] * q[0] + turn[0] * q[3] + turn[1] * q[2] - turn[2] * q[1],
                                      turn[3] * q[1] - turn[0] * q[2] + turn[1] * q[3] + turn[2] * q[0],
                                      turn[3] * q[2] + turn[0] * q[1] - turn[1] * q[0] + turn[2] * q[3],
                                      turn[3] * q[3] - turn[0] * q[0] - turn[1] * q[1] - turn[2] * q[2]};
            std::memcpy(p.orientation, product, sizeof product);
        }
        if (DebrisGroup* group = GetGroup(p.group); group && group->count < static_cast<int32_t>(maxParticles_)) {
            float* m = group->matrices.data() + static_cast<size_t>(group->count) * 12;
            QuatMatrix(p.orientation, m);
            // The id shifts a piece along up to one of ten levels, from -0.5 to 0.4 of the radius:
            // id 17 gives (7 - 5) * 0.1 = 0.2 radii.
            const float offset = pieceRadius_ * (static_cast<float>(id % 10) - 5.0f) * 0.2f * 0.5f;
            for (int k = 0; k < 3; ++k)
                m[9 + k] = position[k] + p.up[k] * offset;
            group->lifeFractions[group->count] = p.lifetime != 0.0f ? life / p.lifetime : 0.0f;
            group->randoms[group->count] = p.random;
            ++group->count;
        }
        std::memcpy(p.previousVelocity, velocity, sizeof velocity);
    }
    if (count == 0)
        return;
    std::vector<float>& scratch = ForceScratch();
    // Rounds up to one below a multiple of 256, which never falls short of count: 300 particles
    // give 511 entries, 255 give exactly 255.
    if (scratch.size() < static_cast<size_t>(count) * 3)
        scratch.resize((static_cast<size_t>(count) - count % 256 + 255) * 3);
    // Clears what an earlier call, perhaps of another system, left in the shared array; entries
    // the provider does not write then count as no force.
    std::fill(scratch.begin(), scratch.begin() + static_cast<ptrdiff_t>(count) * 3, 0.0f);
    if (forceProvider_)
        forceProvider_->Fill(particles_.data(), kRecordBytes, count, scratch.data(), 12, dt, time_);
    // The force array follows record order, while pieces are found by id, so each result is moved
    // to its piece through the id in the record.
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t id;
        std::memcpy(&id, Record(n) + 24, 4);
        if (id < maxParticles_)
            for (int k = 0; k < 3; ++k)
                pieces_[id].velocityChange[k] = forceScale_ * scratch[static_cast<size_t>(n) * 3 + k];
    }
}

// Translates the state held by id back into record order, entry n belonging to record n. A record
// without a piece gets no velocity change and is not deleted.
void ParticleSystem::ApplyParticleUpdates() {
    const uint32_t count = std::min(particleCount_, maxParticles_);
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t id;
        std::memcpy(&id, Record(n) + 24, 4);
        const DebrisPiece* piece = GetPiece(id);
        for (int k = 0; k < 3; ++k)
            velocityChanges_[static_cast<size_t>(n) * 3 + k] = piece ? piece->velocityChange[k] : 0.0f;
        particleFlags_[n] = piece && !piece->alive ? nx::kParticleUpdateDelete : 0;
    }
    if (!fluid_)
        return;
    nx::ParticleUpdateData update;
    update.numUpdates = count;
    update.forceMode = nx::kVelocityChange;
    update.bufferForce = velocityChanges_.data();
    update.bufferForceByteStride = 12;
    update.bufferFlag = particleFlags_.data();
    update.bufferFlagByteStride = 4;
    fluid_->updateParticles(update);
}

ParticleDebris::ParticleDebris(nx::Scene* scene, bool hardware, float pieceRadius, float size, float attraction,
                               float restitution, uint32_t maxParticles)
    : ParticleSystem(scene, pieceRadius, maxParticles) {
    nx::FluidDesc desc;
    desc.maxParticles = maxParticles_;
    desc.numReserveParticles = 0;
    desc.restParticlesPerMeter = 16.0f / size;
    desc.restDensity = 1000.0f;
    desc.kernelRadiusMultiplier = 2.0f;
    // The size cancels out, leaving 4 for any non-zero size.
    desc.motionLimitMultiplier = size / 8.0f * 2.0f * 16.0f / size;
    // Divided by restParticlesPerMeter, this gives exactly pieceRadius.
    desc.collisionDistanceMultiplier = 16.0f * pieceRadius / size;
    desc.packetSizeMultiplier = 8;
    desc.stiffness = 20.0f;
    desc.viscosity = 6.0f;
    desc.surfaceTension = 0.0f;
    desc.damping = 0.0f;
    desc.fadeInTime = 0.0f;
    desc.externalAcceleration = {0, 0, 0};
    desc.restitutionForStaticShapes = desc.restitutionForDynamicShapes = restitution;
    desc.dynamicFrictionForStaticShapes = desc.staticFrictionForStaticShapes = 0.05f;
    desc.dynamicFrictionForDynamicShapes = desc.staticFrictionForDynamicShapes = 0.5f;
    desc.attractionForStaticShapes = desc.attractionForDynamicShapes = attraction;
    desc.collisionResponseCoefficient = 0.2f;
    desc.simulationMethod = nx::kFluidNoParticleInteraction;
    desc.collisionMethod = nx::kFluidCollideStatic | nx::kFluidCollideDynamic;
    desc.collisionGroup = 0;
    desc.forceFieldMaterial = 0;
    desc.flags = hardware ? 25u : 9u;
    // The buffers must be described before the fluid is created. Without a scene fluid_ stays
    // null, which the other methods check for.
    DescribeBuffers(desc);
    fluid_ = scene_ ? scene_->createFluid(desc) : nullptr;
    if (fluid_)
        fluid_->setGroup(kTerrainOnlyGroup);
}

ParticleDebris::~ParticleDebris() = default;

void ParticleDebris::Update(float dt) {
    // Up is the direction against gravity; without a scene or with zero gravity it stays +z.
    float up[3] = {0, 0, 1};
    if (scene_) {
        const nx::Vec3 g = scene_->getGravity();
        const float length = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
        if (length > 0.0f) {
            up[0] = -g.x / length;
            up[1] = -g.y / length;
            up[2] = -g.z / length;
        }
    }
    const uint32_t count = std::min(particleCount_, maxParticles_);
    for (uint32_t n = 0; n < count; ++n) {
        const unsigned char* record = Record(n);
        float velocity[3];
        uint32_t id;
        std::memcpy(velocity, record + 12, 12);
        std::memcpy(&id, record + 24, 4);
        if (id >= maxParticles_ || !pieces_[id].alive)
            continue;
        DebrisPiece& p = pieces_[id];
        std::memcpy(p.up, up, sizeof up);
        // This is the rate at which a ball of this radius rolls at the piece's speed: 2 units per
        // second at radius 0.1 gives 20 radians per second. The radius must not be zero.
        p.spinLimit = std::sqrt(Dot(velocity, velocity)) / pieceRadius_;
        const float change[3] = {velocity[0] - p.previousVelocity[0], velocity[1] - p.previousVelocity[1],
                                 velocity[2] - p.previousVelocity[2]};
        const float change2 = Dot(change, change);
        // A velocity jump of more than 1 counts as a hit, with its direction as the surface
        // normal; the speed across it becomes rolling spin. Going from (3,0,-4) to (3,0,1) gives
        // normal (0,0,1), and at radius 0.1 a spin of (0,30,0).
        if (change2 > 1.0f) {
            const float length = std::sqrt(change2);
            const float d[3] = {change[0] / length, change[1] / length, change[2] / length};
            const float along = Dot(d, velocity);
            const float across[3] = {velocity[0] - d[0] * along, velocity[1] - d[1] * along,
                                     velocity[2] - d[2] * along};
            Cross(d, across, p.spin);
            for (float& s : p.spin)
                s /= pieceRadius_;
        }
        float m[9];
        QuatMatrix(p.orientation, m);
        const int32_t kind = p.group >= 0 && static_cast<size_t>(p.group) < groups_.size() ? groups_[p.group].kind : 0;
        if (kind == 1) {
            const float sign = m[4] < 0.0f ? -1.0f : 1.0f;
            p.restAxis[0] = sign * m[1];
            p.restAxis[1] = sign * m[4];
            p.restAxis[2] = sign * m[7];
        } else {
            // Takes the body axis nearest to up, negated if it points down; kind 2 leaves out the
            // first axis. Dot products of 0.2, -0.9 and 0.3 choose the second axis, reversed.
            float best = 0.0f;
            for (int column = kind == 2 ? 1 : 0; column < 3; ++column) {
                const float axis[3] = {m[column], m[3 + column], m[6 + column]};
                const float dot = Dot(axis, up);
                if (std::fabs(dot) > best) {
                    best = std::fabs(dot);
                    const float sign = dot < 0.0f ? -1.0f : 1.0f;
                    for (int k = 0; k < 3; ++k)
                        p.restAxis[k] = sign * axis[k];
                }
            }
        }
    }
    // The base update runs last: it uses the up, spin and rest axis set above, and it overwrites
    // previousVelocity, which the hit test still needs.
    ParticleSystem::Update(dt);
}

}  // namespace BriX
