// What the controller backends share: the state every controller keeps, the actor a descriptor asks for, and the
// backends' controller factories.
#pragma once

#include <cmath>

#include "platform/physics_sdk/controller.h"

namespace nx {

inline bool IsFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool IsFinite(const ExtendedVec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The kinematic actor of a controller: one capsule (z) or box shape in group 0, centred on the position.
ActorDesc ControllerActorDesc(const ControllerDesc& desc, ShapeDesc& shape, BodyDesc& body);

// The stored state of a controller of either kind; Base is BoxController or CapsuleController.
template <class Base>
class ControllerState : public Base {
public:
    explicit ControllerState(const ControllerDesc& desc)
        : position_(desc.position),
          slopeLimit_(desc.slopeLimit),
          skinWidth_(desc.skinWidth),
          stepOffset_(desc.stepOffset),
          callback_(desc.callback),
          interaction_(desc.interactionFlag),
          type_(desc.getType()) {
        this->userData = desc.userData;
    }
    const ExtendedVec3& getPosition() const override { return position_; }
    const ExtendedVec3& getDebugPosition() const override { return position_; }
    Actor* getActor() const override { return actor_; }
    ControllerType getType() const override { return type_; }
    float getStepOffset() const override { return stepOffset_; }
    void setStepOffset(float offset) override { stepOffset_ = offset; }
    float getSlopeLimit() const override { return slopeLimit_; }
    float getSkinWidth() const override { return skinWidth_; }
    UserControllerHitReport* getHitReport() const override { return callback_; }
    uint32_t getInteraction() const override { return interaction_; }
    void setMoveSwitch(bool on) override { moveSwitch_ = on; }
    bool getMoveSwitch() const override { return moveSwitch_; }

protected:
    ExtendedVec3 position_;
    float slopeLimit_;
    float skinWidth_;
    float stepOffset_;
    UserControllerHitReport* callback_;
    uint32_t interaction_;
    ControllerType type_;
    bool moveSwitch_ = false;
    Actor* actor_ = nullptr;
};

namespace bullet {
Controller* CreateController(ControllerManager& manager, Scene& scene, const ControllerDesc& desc);
}
namespace record {
Controller* CreateController(ControllerManager& manager, Scene& scene, const ControllerDesc& desc);
}

}  // namespace nx
