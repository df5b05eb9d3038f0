// A spout's fluid emitter: its runtime description from the spout's placement, and its runtime emitter made on
// the target fluid when paged in, framed by its instance's first actor.
#include "physics/fluids/fluid_emitter.h"

#include <new>

#include "physics/engine/physics_pageable.h"
#include "physics/engine/physics_scene.h"
#include "physics/fluids/particle_fluid.h"

PhysicsFluidEmitterImpl::PhysicsFluidEmitterImpl() : EverywherePageable<IPhysicsFluidEmitter>("fluid_emitter") {}

bool PhysicsFluidEmitterImpl::Create(const Desc& desc) {
    scene_ = desc.scene;
    // A fluid whose own creation failed was deleted by its event: its emitters find no runtime fluid.
    sdkFluid_ = PhysicsFluidImpl::IsLive(desc.fluid) ? desc.fluid->GetSdkFluid() : nullptr;
    frameActor_ = desc.instance ? desc.instance->GetActor(0) : nullptr;
    if (!sdkFluid_)
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            desc_.relPose.m[r][c] = desc.placement[r * 4 + c];
    const double at[3] = {desc.placement[3], desc.placement[7], desc.placement[11]};
    if (frameActor_) {
        // Relative to the frame, in the runtime's metres.
        desc_.relPose.t = {float(at[0] * 0.01), float(at[1] * 0.01), float(at[2] * 0.01)};
    } else {
        ScenePosition position{};
        GameToPhysicsPosition(at, scene_, &position);
        desc_.relPose.t = {float(position.physics[0]), float(position.physics[1]), float(position.physics[2])};
    }
    desc_.maxParticles = desc.maxParticles;
    desc_.dimensionX = desc.dimensions[0];
    desc_.dimensionY = desc.dimensions[1];
    desc_.rate = desc.rate;
    desc_.randomAngle = desc.randomAngle;
    desc_.randomPos = {desc.randomPosition[0], desc.randomPosition[1], desc.randomPosition[2]};
    desc_.fluidVelocityMagnitude = desc.velocity;
    desc_.particleLifetime = desc.lifetime;
    desc_.type = nx::kEmitterConstantPressure;
    desc_.shape = nx::kEmitterEllipse;
    desc_.repulsionCoefficient = 0.02f;
    desc_.flags = nx::kEmitterVisualization | nx::kEmitterAddBodyVelocity | nx::kEmitterEnabled;
    created_ = true;
    return true;
}

bool PhysicsFluidEmitterImpl::PageIn() {
    if (!sdkEmitter_ && sdkFluid_) {
        if (frameActor_) {
            // Framed by a body that is not in the runtime: the emitter would pour from the scene's origin.
            desc_.frameShape = frameActor_->GetShape(0);
            if (!desc_.frameShape)
                return false;
        }
        sdkEmitter_ = sdkFluid_->createEmitter(desc_);
    }
    return sdkEmitter_ != nullptr;
}

bool PhysicsFluidEmitterImpl::PageOut() {
    if (sdkEmitter_) {
        sdkFluid_->releaseEmitter(*sdkEmitter_);
        sdkEmitter_ = nullptr;
    }
    return true;
}

IPhysicsFluidEmitter* NewParticleFluidEmitter() {
    return new (std::nothrow) PhysicsFluidEmitterImpl();
}
