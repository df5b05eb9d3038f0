/*
 * Builds a basin's water from a box given in centimetres in a placed actor's space, then passes
 * time steps and disturbances on to the solver made for it. Create reads the actor's pose, adds a
 * static drain box to the runtime scene and lays the solver's grid over the same footprint.
 * Stepping and disturbing take effect only once Create has made a solver and PageIn has set the
 * flag. Without a solver the object stays valid but inert.
 */
#include "physics/fluids/heightfield_fluid.h"

#include <cmath>
#include <new>

#include "core/log.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_scene.h"
#include "physics/fluids/fluid_solver.h"
#include "platform/physics_sdk/physics_sdk.h"

PhysicsHeightfieldFluidImpl::PhysicsHeightfieldFluidImpl()
    : EverywherePageable<IPhysicsHeightfieldFluid>("heightfield_fluid") {}

PhysicsHeightfieldFluidImpl::~PhysicsHeightfieldFluidImpl() = default;

bool PhysicsHeightfieldFluidImpl::PageIn() {
    pagedIn_ = true;
    return true;
}

// Only the flag changes: the solver keeps its heights, so paging in again resumes from the same
// surface.
bool PhysicsHeightfieldFluidImpl::PageOut() {
    pagedIn_ = false;
    return false;
}

bool PhysicsHeightfieldFluidImpl::Create(const Desc& desc) {
    scene_ = desc.scene;
    created_ = true;
    IPhysicsActor* first = desc.instance ? desc.instance->GetActor(0) : nullptr;
    nx::Scene* sdkScene = scene_ ? scene_->GetSdkScene() : nullptr;
    if (!first || !sdkScene) {
        LogPrintf(1, "heightfield_fluid: no actor or scene to build the basin on\n");
        return true;
    }
    float pose[12];
    first->GetPhysicsPose(pose);
    nx::Mat34 actorPose;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            actorPose.m[r][c] = pose[r * 3 + c];
    actorPose.t = {pose[9], pose[10], pose[11]};

    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        // The first three basin values are the low corner, the next three the high one.
        // Centimetres become metres: -150 gives -1.5.
        lo[k] = static_cast<float>(desc.basin[k] * 0.01);
        hi[k] = static_cast<float>(desc.basin[k + 3] * 0.01);
    }
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];

    // A drain box centred on the basin's floor, reaching half its depth above and below it; the actor lives as long
    // as the scene.
    nx::ShapeDesc box;
    box.type = nx::kShapeBox;
    box.dimensions = {dx / 2.0f, dy / 2.0f, dz / 2.0f};
    box.localPose = nx::TranslationPose((lo[0] + hi[0]) / 2.0f, (lo[1] + hi[1]) / 2.0f, lo[2]);
    box.flags = kBasinShapeFlags;
    box.group = kHeightfieldFluid;
    box.materialIndex = 0;
    box.density = 1.0f;
    box.mass = -1.0f;
    box.skinWidth = -1.0f;
    nx::ActorDesc actor;
    actor.globalPose = actorPose;
    actor.density = 1.0f;
    actor.group = first->GetGroup();
    actor.shapes.push_back(box);
    if (!sdkScene->createActor(actor))
        LogPrintf(1, "heightfield_fluid: the basin's drain box was refused\n");

    // The solver's frame: x along the box's x from x0, height along its z, and its second axis along -y from y1.
    nx::Mat34 frame;
    for (int r = 0; r < 3; ++r) {
        frame.m[r][0] = actorPose.m[r][0];
        frame.m[r][1] = actorPose.m[r][2];
        // Negating y keeps the frame right-handed, since x cross z is -y. The second grid axis
        // therefore starts at the largest y, which is why the corner below takes hi[1].
        frame.m[r][2] = -actorPose.m[r][1];
    }
    const nx::Vec3 corner{lo[0], hi[1], lo[2]};
    frame.t = {
        actorPose.t.x + actorPose.m[0][0] * corner.x + actorPose.m[0][1] * corner.y + actorPose.m[0][2] * corner.z,
        actorPose.t.y + actorPose.m[1][0] * corner.x + actorPose.m[1][1] * corner.y + actorPose.m[1][2] * corner.z,
        actorPose.t.z + actorPose.m[2][0] * corner.x + actorPose.m[2][1] * corner.y + actorPose.m[2][2] * corner.z};
    // Rounded up to whole cells so the grid covers the basin: 1.25 m at 0.1 m a cell is 13 cells,
    // 1.3 m.
    const float sizeX = std::ceil(dx / kCellSize) * kCellSize;
    const float sizeY = std::ceil(dy / kCellSize) * kCellSize;
    // The rest level, half the depth above the floor, coincides with the top of the drain box.
    solver_.reset(new (std::nothrow) HeightfieldFluidSolver(sdkScene, frame, sizeX, sizeY, kCellSize, dz / 2.0f));
    return true;
}

void PhysicsHeightfieldFluidImpl::Update(float dt, float) {
    if (pagedIn_ && solver_)
        solver_->Step(dt);
}

void PhysicsHeightfieldFluidImpl::AddDisturbance(const float point[3], float amount) {
    if (pagedIn_ && solver_)
        solver_->AddDisturbance({point[0], point[1], point[2]}, amount);
}

IPhysicsHeightfieldFluid* NewHeightfieldFluid() {
    return new (std::nothrow) PhysicsHeightfieldFluidImpl();
}
