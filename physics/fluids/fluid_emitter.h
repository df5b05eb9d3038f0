// A spout's fluid emitter: its description kept from creation, its runtime emitter made on the target fluid while
// paged in and released when paged out.
#pragma once

#include "physics/engine/physics_objects.h"
#include "physics/fluids/fluid_pageable.h"
#include "platform/physics_sdk/fluid.h"

class PhysicsFluidEmitterImpl final : public EverywherePageable<IPhysicsFluidEmitter> {
public:
    PhysicsFluidEmitterImpl();

    bool IsPagedOut() const override { return sdkEmitter_ == nullptr; }
    // Makes the runtime emitter on the fluid (framed by the actor's first shape); false when it cannot.
    bool PageIn() override;
    // Releases the runtime emitter.
    bool PageOut() override;

    // Keeps the emitter's description; false when the target fluid has no runtime fluid.
    bool Create(const Desc& desc) override;
    const nx::FluidEmitterDesc& GetEmitterDesc() const { return desc_; }

private:
    IPhysicsActor* frameActor_ = nullptr;
    nx::Fluid* sdkFluid_ = nullptr;
    nx::FluidEmitter* sdkEmitter_ = nullptr;
    nx::FluidEmitterDesc desc_;
};

// A new object named "fluid_emitter" (null when out of memory).
IPhysicsFluidEmitter* NewParticleFluidEmitter();
