// Particle fluids and their emitters: the runtime fluid a spout pours into, kept, reported to the basin and drawn
// as camera-facing quads while paged in; and the emitters whose runtime emitters follow their actor's paging.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/engine/physics_objects.h"
#include "physics/fluids/fluid_pageable.h"
#include "platform/physics_sdk/fluid.h"

class FluidSurfaceMesher;
struct V3DTEXTURE;

class PhysicsFluidImpl final : public EverywherePageable<IPhysicsFluid> {
public:
    // Which write buffers a description asks for (its particle buffer bits).
    enum Buffer : uint32_t {
        kPositions = 0x1,
        kVelocities = 0x2,
        kLives = 0x4,
        kDensities = 0x8,
        kIds = 0x10,
        kFlags = 0x20,
        kCollisionNormals = 0x40,
        kCreatedIds = 0x80,
        kDeletedIds = 0x100,
    };
    static constexpr uint16_t kFluidGroup = 16;
    // What the surface mesher may write: vertices of a position and a normal, and indices.
    static constexpr uint32_t kSurfaceVertices = 200000;
    static constexpr uint32_t kSurfaceIndices = 600000;
    static constexpr float kDisturbance = 0.01f;  // metres of water a drained particle adds to the basin

    PhysicsFluidImpl();
    ~PhysicsFluidImpl() override;
    // The camera's projection x view x the shift of its position (metres from the scene's origin), transposed.
    static void ViewMatrix(const V3DCAMERA& camera, const double origin[3], float out[16]);
    PhysicsFluidImpl(const PhysicsFluidImpl&) = delete;
    PhysicsFluidImpl& operator=(const PhysicsFluidImpl&) = delete;

    // Paging: the fluid answers its own paged-in flag and reaches everywhere.
    bool IsPagedOut() const override { return pagedIn_; }
    bool PageIn() override {
        pagedIn_ = true;
        return true;
    }
    bool PageOut() override {
        pagedIn_ = false;
        return false;
    }

    // Builds the runtime fluid; false (nothing in the runtime) when it refuses.
    bool Create(const Desc& desc) override;
    void Update(float dt, const V3DCAMERA* camera) override;
    void Render(const V3DCAMERA& camera) override;
    void ReportDeletions(IPhysicsHeightfieldFluid* fluid) override;
    uint32_t GetMaxParticles() const override { return maxParticles_; }
    nx::Fluid* GetSdkFluid() const override { return sdkFluid_; }

    // Whether the fluid still exists (its emitters' descriptions may outlive a fluid whose creation failed).
    static bool IsLive(const IPhysicsFluid* fluid);
    // A particle's colour for its remaining life (seconds): bytes blue, green, red, alpha from the lowest.
    static uint32_t ParticleColour(float life);
    uint32_t GetParticleCount() const { return particleCount_; }
    // The surface mesher (null unless the description asked for one) and the view it meshes for (16 floats).
    FluidSurfaceMesher* GetSurfaceMesher() const { return mesher_.get(); }
    const float* GetViewMatrix() const { return view_; }
    // The last position (metres, scene space) of a particle id; null past the maximum.
    const float* GetPositionById(uint32_t id) const {
        return id < maxParticles_ ? &positionsById_[size_t(id) * 3] : nullptr;
    }

private:
    void MakeSurfaceMesher(const V3DCAMERA* camera);

    uint32_t maxParticles_ = 0;
    uint32_t particleCount_ = 0;
    uint32_t deletedCount_ = 0;
    uint32_t createdCount_ = 0;
    std::vector<float> positions_, velocities_, lives_, densities_, collisionNormals_;
    std::vector<uint32_t> ids_, flags_, deletedIds_, createdIds_;
    std::vector<float> positionsById_;
    nx::Fluid* sdkFluid_ = nullptr;
    V3DTEXTURE* texture_ = nullptr;
    std::unique_ptr<FluidSurfaceMesher> mesher_;
    float view_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The mesher's output, made with it: a position and a normal per vertex, then the indices.
    std::vector<float> surfaceVertices_;
    std::vector<int32_t> surfaceIndices_;
    uint32_t surfaceVertexCount_ = 0;
    uint32_t surfaceIndexCount_ = 0;
    bool pagedIn_ = false;
};

// A new object named "fluid" (null when out of memory).
IPhysicsFluid* NewParticleFluid();
