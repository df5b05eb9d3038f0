// Debris: small tumbling pieces (pebbles) carried by a particle fluid whose particles do not interact. The runtime
// moves, bounces and expires the particles; the system keeps for each one a piece (orientation, spin, lifetime,
// group) and writes per group the instance transforms the drawing reads.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/physics_sdk/fluid.h"

namespace BriX {

struct DebrisPiece {
    float previousVelocity[3] = {0, 0, 0};
    float spin[3] = {0, 0, 0};            // radians per second
    float orientation[4] = {0, 0, 0, 1};  // x, y, z, w
    float restAxis[3] = {0, 0, 0};        // the piece's axis that should point up
    float up[3] = {0, 0, 1};
    float velocityChange[3] = {0, 0, 0};
    float random = 0.0f;
    float spinLimit = 0.0f;
    float lifetime = 0.0f;
    int32_t group = 0;
    bool alive = false;
};

// The instances of one group, rebuilt by every Update.
struct DebrisGroup {
    int32_t count = 0;
    std::vector<float> matrices;  // 12 a particle: rotation rows, then translation
    std::vector<float> lifeFractions;
    std::vector<float> randoms;
    int32_t kind = 0;  // 1: column 1 rests up; 2: columns 1 and 2 may; else any of the three
};

// Fills one vector a particle (stride 12 bytes) from the particle records (stride 32 bytes).
class ForceProvider {
public:
    virtual ~ForceProvider() = default;
    virtual void Fill(const void* particles, uint32_t stride, uint32_t count, float* out, uint32_t outStride, float dt,
                      float time) = 0;
};

class ParticleSystem {
public:
    // The runtime's particle record: position, velocity, id, remaining life.
    static constexpr uint32_t kRecordBytes = 32;

    virtual ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // One particle of the group at the position (nothing when the system is full or the position lies outside the
    // emission radius); the pieces of the particles the runtime created since the last call start tumbling.
    virtual void Emit(int32_t group, const float position[3], const float velocity[3], float lifetime);
    virtual void Update(float dt);
    // Null past the groups.
    virtual DebrisGroup* GetGroup(int32_t index);
    // Hands the pieces' velocity changes and the deletions of dead pieces to the runtime.
    virtual void ApplyParticleUpdates();

    // A group with room for every particle; its index.
    int32_t AddGroup();
    // A radius of 0 or less: no limit.
    void SetEmission(const float centre[3], float radius);
    void SetForceProvider(ForceProvider* provider, float scale);

    nx::Fluid* GetFluid() const { return fluid_; }
    uint32_t GetParticleCount() const { return particleCount_; }
    uint32_t GetMaxParticles() const { return maxParticles_; }
    float GetPieceRadius() const { return pieceRadius_; }
    // Null for an id at or past the maximum particles.
    const DebrisPiece* GetPiece(uint32_t id) const { return id < pieces_.size() ? &pieces_[id] : nullptr; }

protected:
    ParticleSystem(nx::Scene* scene, float pieceRadius, uint32_t maxParticles);
    // The runtime's buffers for a fluid description: initial and write data over the particle buffer, created ids.
    void DescribeBuffers(nx::FluidDesc& desc);
    // Uniform in [0, 1], from the system's own generator (the C library's sample formula, seed 1).
    float Uniform();
    // The particle records the runtime wrote (count of them).
    unsigned char* Record(uint32_t index) { return particles_.data() + static_cast<size_t>(index) * kRecordBytes; }

    nx::Scene* scene_;
    nx::Fluid* fluid_ = nullptr;
    float pieceRadius_;
    std::vector<unsigned char> particles_;
    std::vector<DebrisPiece> pieces_;
    std::vector<float> velocityChanges_;
    std::vector<uint32_t> particleFlags_;
    std::vector<uint32_t> createdIds_;
    uint32_t particleCount_ = 0;
    uint32_t initialCount_ = 0;
    uint32_t addedThisFrame_ = 0;
    uint32_t createdIdCount_ = 0;
    uint32_t maxParticles_;
    float time_ = 0.0f;
    std::vector<DebrisGroup> groups_;
    ForceProvider* forceProvider_ = nullptr;
    float forceScale_ = 1.0f;
    float emissionCentre_[3] = {0, 0, 0};
    float emissionRadius_ = 0.0f;
    uint32_t randomState_ = 1;
};

class ParticleDebris final : public ParticleSystem {
public:
    // The vehicles' ground effects use piece radius 0.1, size 8, attraction 0.3 and restitution 0.3, with room for
    // 1000 particles with physics hardware and 20 without.
    ParticleDebris(nx::Scene* scene, bool hardware, float pieceRadius, float size, float attraction, float restitution,
                   uint32_t maxParticles);
    ~ParticleDebris() override;
    // Spins the pieces that hit something, turns their rest axis up, then the base step.
    void Update(float dt) override;
};

}  // namespace BriX
