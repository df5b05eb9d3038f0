// A heightfield fluid: the water basin of a placed object. Create puts a static drain box over the basin into the
// runtime scene and builds the water solver over it; while paged in (with its owning actor) the fluid steps, takes
// drained spout particles as disturbances and is drawn over the screen copy.
#pragma once

#include <memory>

#include "physics/engine/physics_objects.h"
#include "physics/fluids/fluid_pageable.h"

class HeightfieldFluidSolver;

class PhysicsHeightfieldFluidImpl final : public EverywherePageable<IPhysicsHeightfieldFluid> {
public:
    // The basin's grid spacing (metres) and the shape flags of its drain box.
    static constexpr float kCellSize = 0.1f;
    static constexpr uint32_t kBasinShapeFlags = 0x120108;

    PhysicsHeightfieldFluidImpl();
    ~PhysicsHeightfieldFluidImpl() override;

    // Paging: the fluid answers its own paged-in flag and follows its actor (the rest is the water effects' shared
    // everywhere-pageable).
    bool IsPagedOut() const override { return pagedIn_; }
    bool PageIn() override;
    bool PageOut() override;

    bool Create(const Desc& desc) override;
    void Update(float dt, float unused) override;
    void Render(const V3DCAMERA& camera) override;
    void AddDisturbance(const float point[3], float amount) override;

    // Null before Create (or when it could not be made).
    HeightfieldFluidSolver* GetSolver() const { return solver_.get(); }
    IPhysicsScene* GetScene() const { return scene_; }
    bool IsPagedIn() const { return pagedIn_; }

private:
    bool pagedIn_ = false;
    std::unique_ptr<HeightfieldFluidSolver> solver_;
};

// Destroys the drawing's shader pair and index buffer (made again at the next draw); before the device goes.
void HeightfieldFluidReleaseDrawing();

// A new heightfield fluid named "heightfield_fluid" (paged out, not created).
IPhysicsHeightfieldFluid* NewHeightfieldFluid();
