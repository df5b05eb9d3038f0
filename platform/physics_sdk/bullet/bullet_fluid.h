// The Bullet backend's particle fluids, for its scenes: what the scene file and the fluid file share.
#pragma once

#include <memory>
#include <vector>

#include "platform/physics_sdk/fluid.h"

class btCollisionWorld;

namespace nx::bullet {

class FluidImpl;

// The fluids of one scene's world. Particles move on their own after the world's bodies, colliding with the
// bodies' shapes by rays along their motion.
class FluidSet {
public:
    FluidSet(Scene& scene, btCollisionWorld& world);
    ~FluidSet();
    FluidSet(const FluidSet&) = delete;
    FluidSet& operator=(const FluidSet&) = delete;
    // Null with the reason for a description that cannot be built.
    Fluid* Create(const FluidDesc& desc, const char** reason);
    // False for a fluid that is not of this set.
    bool Release(Fluid* fluid);
    uint32_t Count() const { return static_cast<uint32_t>(fluids_.size()); }
    // One sub-step of every fluid, then (after the last sub-step of a fetch) their write data.
    void Step(float dt);
    void WriteBack();
    // The actor goes: emitters framed by one of its shapes stop.
    void ForgetActor(const Actor& actor);

private:
    Scene& scene_;
    btCollisionWorld& world_;
    std::vector<std::unique_ptr<FluidImpl>> fluids_;
};

}  // namespace nx::bullet
