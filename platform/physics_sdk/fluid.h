// Particle fluids of the physics-runtime stand-in: the descriptions a scene builds a fluid and its emitters from,
// the buffers the runtime writes the particles into after each step, and the fluid and emitter objects.
#pragma once

#include <cstdint>

#include "platform/physics_sdk/physics_sdk.h"

namespace nx {

// Fluid flags (the runtime's own numbers).
constexpr uint32_t kFluidVisualization = 0x1;
constexpr uint32_t kFluidDisableGravity = 0x2;
constexpr uint32_t kFluidEnabled = 0x8;
constexpr uint32_t kFluidHardware = 0x10;
// Simulation methods: smoothed-particle pressure and viscosity, particles that only fall and bounce, or both
// (this runtime simulates the mixed mode as smoothed particles).
constexpr uint32_t kFluidSph = 0x1;
constexpr uint32_t kFluidNoParticleInteraction = 0x2;
constexpr uint32_t kFluidMixedMode = 0x4;
// Which shapes the particles collide with.
constexpr uint32_t kFluidCollideStatic = 0x1;
constexpr uint32_t kFluidCollideDynamic = 0x2;
// A shape with this flag swallows the particles that reach it (they are deleted and reported).
constexpr uint32_t kShapeFlagFluidDrain = 0x100;
// What the particle flag buffer holds for each particle after a step.
constexpr uint32_t kParticleCollisionWithStatic = 0x1;
constexpr uint32_t kParticleCollisionWithDynamic = 0x2;
// The flag of updateParticles that deletes a particle (it is reported at the next step).
constexpr uint32_t kParticleUpdateDelete = 0x1;

// Emitters: constant pressure emits at the rate while the emitter is not crowded; constant flow rate always.
constexpr uint32_t kEmitterConstantPressure = 1;
constexpr uint32_t kEmitterConstantFlowRate = 2;
constexpr uint32_t kEmitterRectangular = 1;
constexpr uint32_t kEmitterEllipse = 2;
constexpr uint32_t kEmitterVisualization = 0x1;
constexpr uint32_t kEmitterForceOnBody = 0x4;
constexpr uint32_t kEmitterAddBodyVelocity = 0x8;  // particles take the frame shape's body velocity
constexpr uint32_t kEmitterEnabled = 0x10;

// Particle buffers: each pointer (null: not written or not read) with the bytes between its entries. Positions,
// velocities and collision normals are 3 floats (metres, metres per second); lives are seconds left (0: the
// particle never expires); ids and flags are 32-bit. The runtime writes at most the fluid's maximum particles.
struct ParticleData {
    uint32_t* numParticlesPtr = nullptr;
    void* bufferPos = nullptr;
    uint32_t bufferPosByteStride = 12;
    void* bufferVel = nullptr;
    uint32_t bufferVelByteStride = 12;
    void* bufferLife = nullptr;
    uint32_t bufferLifeByteStride = 4;
    void* bufferDensity = nullptr;
    uint32_t bufferDensityByteStride = 4;
    void* bufferId = nullptr;
    uint32_t bufferIdByteStride = 4;
    void* bufferFlag = nullptr;
    uint32_t bufferFlagByteStride = 4;
    void* bufferCollisionNormal = nullptr;
    uint32_t bufferCollisionNormalByteStride = 12;
};
// Ids of the particles created or deleted: the count and up to the fluid's maximum particles ids.
struct ParticleIdData {
    uint32_t* numIdsPtr = nullptr;
    void* bufferId = nullptr;
    uint32_t bufferIdByteStride = 4;
};
// Per particle changes: a vector applied in the force mode (velocity changes at once, forces and accelerations over
// the next step) and flags (kParticleUpdateDelete); by id when ids are given, else in the order of the last write.
struct ParticleUpdateData {
    uint32_t numUpdates = 0;
    uint32_t forceMode = kForce;
    void* bufferForce = nullptr;
    uint32_t bufferForceByteStride = 12;
    void* bufferFlag = nullptr;
    uint32_t bufferFlagByteStride = 4;
    void* bufferId = nullptr;
    uint32_t bufferIdByteStride = 4;
};

// A fluid. Rest spacing is 1 / restParticlesPerMeter; the kernel, motion limit per step and collision distance are
// that spacing times their multipliers. Restitution, friction and attraction run from 0 to 1.
constexpr uint32_t kFluidMaxParticlesLimit = 32767;
struct FluidDesc {
    uint32_t maxParticles = 32767;  // at most kFluidMaxParticlesLimit
    uint32_t numReserveParticles = 0;
    float restParticlesPerMeter = 50.0f;
    float restDensity = 1000.0f;
    float kernelRadiusMultiplier = 1.2f;
    float motionLimitMultiplier = 3.6f;
    float collisionDistanceMultiplier = 0.12f;
    uint32_t packetSizeMultiplier = 16;
    float stiffness = 20.0f;
    float viscosity = 6.0f;
    float surfaceTension = 0.0f;
    float damping = 0.0f;
    float fadeInTime = 0.0f;
    Vec3 externalAcceleration{0, 0, 0};
    float restitutionForStaticShapes = 0.5f;
    float dynamicFrictionForStaticShapes = 0.05f;
    float staticFrictionForStaticShapes = 0.05f;
    float attractionForStaticShapes = 0.0f;
    float restitutionForDynamicShapes = 0.5f;
    float dynamicFrictionForDynamicShapes = 0.5f;
    float staticFrictionForDynamicShapes = 0.5f;
    float attractionForDynamicShapes = 0.0f;
    float collisionResponseCoefficient = 0.2f;
    uint32_t simulationMethod = kFluidSph;
    uint32_t collisionMethod = kFluidCollideStatic | kFluidCollideDynamic;
    uint16_t collisionGroup = 0;
    uint32_t groupsMask[4] = {0, 0, 0, 0};
    uint16_t forceFieldMaterial = 0;
    uint32_t flags = kFluidVisualization | kFluidEnabled | kFluidHardware;
    // Particles the fluid starts with (count from its count field; null: none).
    ParticleData initialParticleData;
    ParticleData particlesWriteData;
    ParticleIdData particleDeletionIdWriteData;
    ParticleIdData particleCreationIdWriteData;
    const char* name = nullptr;  // kept, not copied
    void* userData = nullptr;
};

class Fluid;
// An emitter on a fluid: particles leave an ellipse or rectangle of the dimensions (half sizes, metres) in the
// emitter's x-y plane along its z axis, within the random angle (radians) of it and the random position (metres)
// of their place, at the velocity, living particleLifetime seconds (0: for ever). Its pose is relative to the
// frame shape (its actor's pose) when one is given, else to the scene.
struct FluidEmitterDesc {
    Mat34 relPose = IdentityPose();
    Shape* frameShape = nullptr;
    uint32_t type = kEmitterConstantPressure;
    uint32_t maxParticles = 0;  // 0: no limit of its own
    uint32_t shape = kEmitterRectangular;
    float dimensionX = 0.25f;
    float dimensionY = 0.25f;
    Vec3 randomPos{0, 0, 0};
    float randomAngle = 0.0f;
    float fluidVelocityMagnitude = 1.0f;
    float rate = 100.0f;  // particles per second
    float particleLifetime = 0.0f;
    float repulsionCoefficient = 1.0f;
    uint32_t flags = kEmitterVisualization | kEmitterAddBodyVelocity | kEmitterEnabled;
    const char* name = nullptr;
    void* userData = nullptr;
};

class FluidEmitter {
public:
    virtual ~FluidEmitter() = default;
    virtual Fluid& getFluid() const = 0;
    virtual Shape* getFrameShape() const = 0;
    // The description it was made from.
    virtual void saveToDesc(FluidEmitterDesc& desc) const = 0;
    // Particles it has emitted so far.
    virtual uint32_t getNbParticlesEmitted() const = 0;
    void* userData = nullptr;
};

class Fluid {
public:
    virtual ~Fluid() = default;
    virtual Scene& getScene() const = 0;
    // Null (the reason to the output stream) for a description without a positive rate or with a frame shape of
    // another scene; the fluid releases what is left when it goes.
    virtual FluidEmitter* createEmitter(const FluidEmitterDesc& desc) = 0;
    virtual void releaseEmitter(FluidEmitter& emitter) = 0;
    virtual uint32_t getNbEmitters() const = 0;
    // Adds the particles of the data (positions needed; velocities and lives when given) while room is left; their
    // ids go to the creation id write data (appended to what it holds, or replacing it). Answers how many were added.
    virtual uint32_t addParticles(const ParticleData& data, bool appendIds = false) = 0;
    virtual void updateParticles(const ParticleUpdateData& data) = 0;
    virtual void setParticlesWriteData(const ParticleData& data) = 0;
    virtual ParticleData getParticlesWriteData() const = 0;
    virtual void setParticleDeletionIdWriteData(const ParticleIdData& data) = 0;
    virtual void setParticleCreationIdWriteData(const ParticleIdData& data) = 0;
    virtual uint32_t getMaxParticles() const = 0;
    virtual uint32_t getNbParticles() const = 0;
    virtual uint16_t getGroup() const = 0;
    virtual void setGroup(uint16_t group) = 0;
    // The description as it is now (buffers, name and user value as given).
    virtual void saveToDesc(FluidDesc& desc) const = 0;
    void* userData = nullptr;
};

// One particle as the runtime writes it.
struct ParticleRecord {
    Vec3 position{0, 0, 0};
    Vec3 velocity{0, 0, 0};
    float life = 0.0f;
    float density = 0.0f;
    uint32_t id = 0;
    uint32_t flags = 0;
    Vec3 collisionNormal{0, 0, 0};
};
// What a fluid writes after a step: up to maxParticles of the particles into the buffers the data gives, and the
// number written into its count; ids likewise (appended to the count already there, or replacing it).
void WriteParticleData(const ParticleData& data, const ParticleRecord* particles, uint32_t count,
                       uint32_t maxParticles);
void WriteParticleIds(const ParticleIdData& data, const uint32_t* ids, uint32_t count, uint32_t maxParticles,
                      bool append);

}  // namespace nx
