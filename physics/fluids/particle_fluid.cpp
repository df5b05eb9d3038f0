// The spout's particle fluid: its runtime fluid built from the description, the particles' last positions kept by
// id, drained particles handed to the basin, and every particle drawn as a textured quad facing the camera.
#include "physics/fluids/particle_fluid.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "core/log.h"
#include "math/v3d_math.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/fluids/surface_mesher.h"
#include "platform/gfx/gfx_types.h"
#include "render/matlib.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

namespace {

// The fluids that exist; main thread only.
std::unordered_set<const IPhysicsFluid*>& LiveFluids() {
    // A function-local static is built at its first use, so a fluid constructed during static
    // initialisation still finds the set ready.
    static std::unordered_set<const IPhysicsFluid*> live;
    return live;
}

constexpr float kQuadHalfSize = 120.0f;  // game units
constexpr float kFullLife = 3.0f;        // seconds: a fresh particle's colour
constexpr uint32_t kBlendSrcAlpha = 5;
constexpr uint32_t kBlendInvSrcAlpha = 6;

// A buffer that was not asked for stays empty, and Data then gives the runtime a null pointer for
// it.
template <class T>
void Allocate(std::vector<T>& buffer, bool wanted, size_t count) {
    if (wanted)
        buffer.assign(count, T{});
}
template <class T>
void* Data(std::vector<T>& buffer) {
    return buffer.empty() ? nullptr : buffer.data();
}

// Clamped before the cast, because converting a negative float to an unsigned integer is
// undefined. The fraction is dropped: 0.9 gives 229.5 and so 229.
uint32_t Byte(float value) {
    return uint32_t(std::clamp(value * 255.0f, 0.0f, 255.0f));
}

}  // namespace

PhysicsFluidImpl::PhysicsFluidImpl() : EverywherePageable<IPhysicsFluid>("fluid") {
    LiveFluids().insert(this);
}

// Combines projection, view and a shift to the camera into one matrix for points in scene metres,
// then writes it transposed: the x translation at m[3] ends up in out[12].
void PhysicsFluidImpl::ViewMatrix(const V3DCAMERA& camera, const double origin[3], float out[16]) {
    V3DMATRIX shift = V3D_IdentityMatrix;
    // Summed and subtracted in double before narrowing. With posD 1200, pos 30 and origin 1000 the
    // shift is -2.3 m.
    for (int k = 0; k < 3; ++k)
        shift.m[4 * k + 3] = -float((camera.posD[k] + camera.pos[k] - origin[k]) * 0.01);
    V3DMATRIX viewShift, m;
    V3D_MatMultiply(&camera.view, &shift, &viewShift);
    V3D_MatMultiply(&camera.proj, &viewShift, &m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = m.m[r * 4 + c];
}

PhysicsFluidImpl::~PhysicsFluidImpl() {
    LiveFluids().erase(this);
    // The scene may have gone first (its runtime scene took the fluid with it).
    if (sdkFluid_ && scene_ && IsSceneAlive(scene_) && scene_->GetSdkScene())
        scene_->GetSdkScene()->releaseFluid(*sdkFluid_);
}

// Looks up the address without dereferencing it, so a pointer to a fluid already destroyed can be
// asked about.
bool PhysicsFluidImpl::IsLive(const IPhysicsFluid* fluid) {
    return fluid && LiveFluids().count(fluid) != 0;
}

// Blends from the fresh colour (a = 1) to the spent one (a = 0), with blue in the low byte and
// alpha in the top one. A life of 3 s gives red 140, green 181, blue 255, alpha 63; a life of 0
// gives 229, 229, 255, 25, paler and fainter.
uint32_t PhysicsFluidImpl::ParticleColour(float life) {
    const float a = life / kFullLife, b = 1.0f - a;
    const uint32_t blue = Byte(a + b), green = Byte(b * 0.9f + a * 0.71f), red = Byte(b * 0.9f + a * 0.55f),
                   alpha = Byte(a * 0.25f + b * 0.1f);
    return blue | green << 8 | red << 16 | alpha << 24;
}

bool PhysicsFluidImpl::Create(const Desc& desc) {
    nx::FluidDesc sdk;  // the runtime's defaults, hardware included
    if (!IPhysicsEngine::Instance()->HasHardware())
        sdk.flags &= ~nx::kFluidHardware;
    scene_ = desc.scene;
    if (!scene_ || !scene_->GetSdkScene())
        return false;
    // The buffers are sized by the description: a count the runtime would refuse allocates nothing.
    if (desc.maxParticles == 0 || desc.maxParticles > nx::kFluidMaxParticlesLimit) {
        LogPrintf(1, "Particle fluid: %u particles refused\n", desc.maxParticles);
        return false;
    }
    maxParticles_ = desc.maxParticles;
    const size_t n = maxParticles_;
    positionsById_.assign(n * 3, 0.0f);
    const uint32_t bits = desc.particleBuffers;
    // The choice of buffers decides what works later: Update needs positions and ids to record
    // places, ReportDeletions needs the deleted ids, and Render needs positions. Lives are
    // optional.
    Allocate(positions_, bits & kPositions, n * 3);
    Allocate(velocities_, bits & kVelocities, n * 3);
    Allocate(lives_, bits & kLives, n);
    Allocate(densities_, bits & kDensities, n);
    Allocate(ids_, bits & kIds, n);
    Allocate(flags_, bits & kFlags, n);
    Allocate(collisionNormals_, bits & kCollisionNormals, n * 3);
    Allocate(deletedIds_, bits & kDeletedIds, n);
    Allocate(createdIds_, bits & kCreatedIds, n);

    nx::ParticleData& write = sdk.particlesWriteData;
    // The runtime writes straight into these vectors and counters, so none of them may be resized
    // or moved while the fluid exists.
    write.numParticlesPtr = &particleCount_;
    write.bufferPos = Data(positions_);
    write.bufferVel = Data(velocities_);
    write.bufferLife = Data(lives_);
    write.bufferDensity = Data(densities_);
    write.bufferId = Data(ids_);
    write.bufferFlag = Data(flags_);
    write.bufferCollisionNormal = Data(collisionNormals_);
    sdk.particleDeletionIdWriteData = {&deletedCount_, Data(deletedIds_), 4};
    sdk.particleCreationIdWriteData = {&createdCount_, Data(createdIds_), 4};

    sdk.flags |= nx::kFluidVisualization;
    sdk.maxParticles = maxParticles_;
    sdk.kernelRadiusMultiplier = 2.0f;
    sdk.userData = this;
    sdk.collisionGroup = kFluidGroup;
    sdk.packetSizeMultiplier = 8;
    // particleSpacing is a divisor and must not be zero. A spacing of 4 gives 4 particles per
    // metre.
    const float restPerMetre = 16.0f / desc.particleSpacing;
    sdk.restParticlesPerMeter = restPerMetre;
    // The spacing cancels out: 4 * 0.25 * (16 / 4) is 4, and any other spacing gives 4 too, up to
    // rounding.
    sdk.motionLimitMultiplier = desc.particleSpacing * 0.25f * restPerMetre;
    sdk.collisionDistanceMultiplier = restPerMetre * desc.collisionDistanceFactor;
    sdk.stiffness = desc.stiffness;
    sdk.viscosity = desc.viscosity;
    sdk.damping = desc.damping;
    sdk.restitutionForStaticShapes = desc.staticRestitution;
    sdk.attractionForStaticShapes = desc.staticAttraction;
    // Any value other than 1 or 2 selects SPH, zero included.
    sdk.simulationMethod = desc.simulationMethod == 1   ? nx::kFluidNoParticleInteraction
                           : desc.simulationMethod == 2 ? nx::kFluidMixedMode
                                                        : nx::kFluidSph;
    sdkFluid_ = scene_->GetSdkScene()->createFluid(sdk);
    if (!sdkFluid_)
        return false;
    created_ = true;
    V3DMATLIB* library = scene_->GetOwner() ? V3D_GetSceneMatLib(scene_->GetOwner()) : nullptr;
    // A missing library or texture does not fail Create: the fluid still simulates, but Render
    // draws no particles.
    texture_ = library ? V3D_MatLib_FindTexture("water_noise01.tga", library) : nullptr;
    if (desc.surfaceMesh)
        MakeSurfaceMesher(desc.view);
    return created_;
}

// Must run after Create has sized positions_, since the mesher is given that buffer's address.
// Without a camera, view_ keeps its contents until Update receives one.
void PhysicsFluidImpl::MakeSurfaceMesher(const V3DCAMERA* camera) {
    if (camera)
        ViewMatrix(*camera, scene_->GetOrigin(), view_);
    // The output areas come with the mesher: a fluid without one keeps no room for a surface.
    surfaceVertices_.assign(size_t(kSurfaceVertices) * 6, 0.0f);
    surfaceIndices_.assign(kSurfaceIndices, 0);
    FluidSurfaceMesherDesc mesh;
    mesh.screenSpacing = 5.0f;
    mesh.threshold = 0.25f;
    mesh.particleRadius = 0.05f;
    mesh.levels = 3;
    mesh.depthSmoothing = 2;
    mesh.vertexSmoothing = 0;
    mesh.projection = view_;
    // A negative screen size would turn into a huge unsigned number, hence the floor at zero.
    mesh.width = uint32_t(std::max(V3D_ScreenWidth(), 0));
    mesh.height = uint32_t(std::max(V3D_ScreenHeight(), 0));
    mesh.winding = true;
    FluidMeshData& out = mesh.meshData;
    out.positions = surfaceVertices_.data();
    // Positions and normals are interleaved, six floats or 24 bytes a vertex: vertex 1 has its
    // position at float 6 and its normal at float 9.
    out.positionStride = 24;
    out.normals = surfaceVertices_.data() + 3;
    out.normalStride = 24;
    out.maxVertices = kSurfaceVertices;
    out.vertexCount = &surfaceVertexCount_;
    out.indices = surfaceIndices_.data();
    out.maxIndices = kSurfaceIndices;
    out.indexCount = &surfaceIndexCount_;
    mesher_ = std::make_unique<FluidSurfaceMesher>(mesh);
    nx::ParticleData particles;
    // These are the same counter and positions the runtime writes, so the particles are not copied
    // for the mesher here.
    particles.numParticlesPtr = &particleCount_;
    particles.bufferPos = Data(positions_);
    mesher_->SetParticleData(particles);
}

// Records each living particle's place under its id, because its slot in the packed buffers says
// nothing lasting about it. Once the particle is drained, this record is what tells
// ReportDeletions where it was.
void PhysicsFluidImpl::Update(float, const V3DCAMERA* camera) {
    if (!pagedIn_)
        return;
    const uint32_t count = std::min(particleCount_, maxParticles_);
    for (uint32_t i = 0; i < count && !positions_.empty() && !ids_.empty(); ++i) {
        const uint32_t id = ids_[i];
        // An id beyond the table is skipped rather than written past its end. A particle in slot 0
        // with id 7 copies floats 0 to 2 into 21 to 23.
        if (id < maxParticles_)
            std::copy_n(&positions_[size_t(i) * 3], 3, &positionsById_[size_t(id) * 3]);
    }
    if (mesher_ && camera) {
        ViewMatrix(*camera, scene_->GetOrigin(), view_);
        mesher_->SetProjection(view_);
    }
}

// Relies on Update having seen the particles while they lived. An early return leaves the count
// untouched; an id without a known position is passed over.
void PhysicsFluidImpl::ReportDeletions(IPhysicsHeightfieldFluid* fluid) {
    if (!pagedIn_ || !fluid || deletedIds_.empty())
        return;
    const uint32_t count = std::min(deletedCount_, maxParticles_);
    for (uint32_t k = 0; k < count; ++k)
        if (const float* at = GetPositionById(deletedIds_[k]))
            fluid->AddDisturbance(at, kDisturbance);
    // The runtime writes the count again at its next step: a frame without a step (the simulation paused) must not
    // pour the same particles into the basin again.
    deletedCount_ = 0;
}

void PhysicsFluidImpl::Render(const V3DCAMERA& camera) {
    const uint32_t count = std::min(particleCount_, maxParticles_);
    if (count == 0 || !pagedIn_ || !texture_ || positions_.empty() || !scene_)
        return;
    V3DPRIM* prim = V3D_GetPrimBuilder();
    if (!prim)
        return;
    const double* origin = scene_->GetOrigin();
    // Subtracted in double, then narrowed. Particles are in scene metres, so a particle at 2 m
    // with the origin 100 units beyond the camera lies at 2 * 100 + 100 = 300 units from it on
    // that axis.
    const float o[3] = {float(origin[0] - camera.posD[0]), float(origin[1] - camera.posD[1]),
                        float(origin[2] - camera.posD[2])};
    // The first two rows of the view matrix are the camera's right and up axes in world space.
    // Corners offset along them give quads that face the camera.
    const float* r = &camera.view.m[0];
    const float* u = &camera.view.m[4];
    // Saved here and put back at the end, as the blend, alpha test and depth write are changed for
    // the quads.
    const int32_t savedBlend = V3D_GetBlendMode();
    const uint32_t savedAlphaTest = V3D_GetRenderState(gfx::RS_ALPHATESTENABLE);
    const uint32_t savedDepthWrite = V3D_GetRenderState(gfx::RS_ZWRITEENABLE);
    V3D_SetBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    // The quads are translucent and drawn in buffer order, not sorted by depth. Writing depth
    // would let a near one hide those drawn after it.
    V3D_SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    V3D_PrimSetCamera(prim, const_cast<V3DCAMERA*>(&camera));
    // Corners and texture coordinates: up-left, down-left, down-right, up-right.
    static constexpr float kCorners[4][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}, {1, 1, 1, 0}};
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = &positions_[size_t(i) * 3];
        const float centre[3] = {p[0] * 100.0f + o[0], p[1] * 100.0f + o[1], p[2] * 100.0f + o[2]};
        // Without a lives buffer every particle gets the colour of a spent one.
        const uint32_t colour = ParticleColour(lives_.empty() ? 0.0f : lives_[i]);
        V3D_PrimBegin(prim, texture_, nullptr);
        V3D_PrimColorA(prim, int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF), int(colour >> 24));
        for (const auto& c : kCorners) {
            V3D_PrimTexCoord0(prim, c[2], c[3]);
            V3D_PrimAddVertex(prim, centre[0] + kQuadHalfSize * (c[0] * r[0] + c[1] * u[0]),
                              centre[1] + kQuadHalfSize * (c[0] * r[1] + c[1] * u[1]),
                              centre[2] + kQuadHalfSize * (c[0] * r[2] + c[1] * u[2]));
        }
        V3D_PrimEnd(prim);
    }
    // Flushed before the saved state returns, so that quads still held by the builder are drawn
    // with the particles' blending.
    V3D_PrimFlush(prim);
    V3D_SetBlendMode(savedBlend);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, savedAlphaTest);
    V3D_SetRenderState(gfx::RS_ZWRITEENABLE, savedDepthWrite);
}

IPhysicsFluid* NewParticleFluid() {
    // Null when the allocation fails. The object does nothing until Create succeeds and it is
    // paged in.
    return new (std::nothrow) PhysicsFluidImpl();
}
