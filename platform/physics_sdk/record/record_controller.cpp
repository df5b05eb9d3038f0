// The recording backend's controllers: every call is a log line, moves go the whole way and answer what the test
// scripted.
#include <cstdio>
#include <map>
#include <string>

#include "platform/physics_sdk/controller_local.h"
#include "platform/physics_sdk/record/record_backend.h"

namespace nx::record {
namespace {

// Creates controllers that log their calls and replay scripted move results. CreateController logs
// the request, obtains an actor from the scene and hands it to the new controller, whose
// destructor gives it back. ScriptControllerMove files a result under the controller's address in
// one shared map, and the next move with a finite displacement consumes it. Moves change only the
// stored position; the actor follows when updateActor is called.
struct ScriptedMove {
    uint32_t flags;
    std::vector<ControllerShapeHit> shapeHits;
    std::vector<ControllersHit> controllerHits;
};

// The function-local static is built on first use and shared by the box and capsule
// instantiations.
std::map<const Controller*, ScriptedMove>& Scripts() {
    static std::map<const Controller*, ScriptedMove> scripts;
    return scripts;
}

// Takes three values whatever the format uses: setHeight has one placeholder and passes two zeros,
// which snprintf ignores. Text beyond 159 characters is cut.
std::string Format(const char* format, double a, double b, double c) {
    char text[160];
    snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

template <class Base>
class RecordController final : public ControllerState<Base> {
public:
    RecordController(const ControllerDesc& desc, Scene& scene, Actor& actor) : ControllerState<Base>(desc), scene_(scene) {
        this->actor_ = &actor;
        // The downcasts rely on getType() naming the description's real class. Fields of the other
        // kind keep their zero defaults.
        if (desc.getType() == kControllerBox) {
            extents_ = static_cast<const BoxControllerDesc&>(desc).extents;
        } else {
            radius_ = static_cast<const CapsuleControllerDesc&>(desc).radius;
            height_ = static_cast<const CapsuleControllerDesc&>(desc).height;
        }
    }
    ~RecordController() override {
        AppendLog("controller.release");
        // The map is keyed by address, so an entry left behind could be picked up by a later
        // controller allocated at the same place.
        Scripts().erase(this);
        // Uses the stored scene reference, so the scene must outlive the controller.
        scene_.releaseActor(*this->actor_);
    }

    void move(const Vec3& d, uint32_t activeGroups, float minDist, uint32_t& collisionFlags, float sharpness,
              const void*) override {
        char text[200];
        snprintf(text, sizeof(text), "controller.move %g %g %g groups 0x%x minDist %g sharpness %g switch %d", d.x, d.y,
                 d.z, activeGroups, minDist, sharpness, this->moveSwitch_ ? 1 : 0);
        AppendLog(text);
        collisionFlags = 0;
        // A NaN or infinite displacement is logged and answers 0, but leaves the position alone
        // and the script waiting for the next finite move.
        if (!IsFinite(d))
            return;
        this->position_.x += d.x;
        this->position_.y += d.y;
        this->position_.z += d.z;
        auto it = Scripts().find(this);
        if (it == Scripts().end())
            return;
        // Taken out and erased before any callback runs, so a report that moves this controller
        // again or scripts its next move cannot disturb the loops below. With flags 4 scripted
        // once, the first move answers 4 and the second 0.
        ScriptedMove script = std::move(it->second);
        Scripts().erase(it);
        collisionFlags = script.flags;
        // Without a report the scripted flags are still answered; only the hits are dropped.
        if (!this->callback_)
            return;
        for (ControllerShapeHit& hit : script.shapeHits) {
            hit.controller = this;
            this->callback_->onShapeHit(hit);
        }
        for (ControllersHit& hit : script.controllerHits) {
            hit.controller = this;
            this->callback_->onControllerHit(hit);
        }
    }
    bool setPosition(const ExtendedVec3& p) override {
        AppendLog(Format("controller.setPosition %g %g %g", p.x, p.y, p.z));
        if (!IsFinite(p))
            return false;
        this->position_ = p;
        return true;
    }
    // Narrows the stored position to float and sets a pure translation, so the orientation never
    // reaches the actor here.
    void updateActor() override {
        const ExtendedVec3& p = this->position_;
        this->actor_->setGlobalPose(
            TranslationPose(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)));
    }

    Vec3 getExtents() const { return extents_; }
    void setOrientation(const float r[3][3]) {
        // Only the first row is logged, though all nine values are stored.
        AppendLog(Format("controller.setOrientation %g %g %g", r[0][0], r[0][1], r[0][2]));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                rotation_[i][j] = r[i][j];
    }
    void getOrientation(float r[3][3]) const {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i][j] = rotation_[i][j];
    }
    float getRadius() const { return radius_; }
    float getHeight() const { return height_; }
    bool setHeight(float height) {
        AppendLog(Format("controller.setHeight %g", height, 0, 0));
        // The negated comparison also rejects NaN, which a plain height < 0 would let through.
        // Zero is accepted; a refused height is logged but not stored.
        if (!(height >= 0) || !std::isfinite(height))
            return false;
        height_ = height;
        return true;
    }

private:
    Scene& scene_;
    Vec3 extents_{0, 0, 0};
    float rotation_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float radius_ = 0;
    float height_ = 0;
};

}  // namespace

void ScriptControllerMove(Controller* controller, uint32_t flags, const std::vector<ControllerShapeHit>& shapeHits,
                          const std::vector<ControllersHit>& controllerHits) {
    // A second script set before the move replaces the first, as nothing is queued.
    if (controller)
        Scripts()[controller] = {flags, shapeHits, controllerHits};
}

Controller* CreateController(ControllerManager& manager, Scene& scene, const ControllerDesc& desc) {
    char text[200];
    snprintf(text, sizeof(text), "createController %s slope %g skin %g step %g interaction %u",
             desc.getType() == kControllerBox ? "box" : "capsule", desc.slopeLimit, desc.skinWidth, desc.stepOffset,
             desc.interactionFlag);
    // Logged before the actor is requested, so a refused creation still leaves its line.
    AppendLog(text);
    ShapeDesc shape;
    BodyDesc body;
    Actor* actor = scene.createActor(ControllerActorDesc(desc, shape, body));
    if (!actor)
        return nullptr;
    Controller* controller = nullptr;
    if (desc.getType() == kControllerBox)
        controller = manager.Make<RecordController<BoxController>>(desc, scene, *actor);
    else
        controller = manager.Make<RecordController<CapsuleController>>(desc, scene, *actor);
    // No controller exists to release the actor in its destructor, so it is given back here.
    if (!controller)
        scene.releaseActor(*actor);
    return controller;
}

}  // namespace nx::record
