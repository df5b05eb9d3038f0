// Triggers and the one report through which the runtime tells them what entered, stayed or left.
#include "physics/scene/physics_trigger.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_scene.h"
#include "platform/physics_sdk/physics_sdk.h"

namespace {

// The actor's userData holds a 32-bit handle value, not a pointer; the handle manager turns it
// into the collidable, and onTrigger checks the result for null.
IPhysicsCollidable* OwnerOf(const nx::Actor& actor) {
    return PhysicsHandleMgr<IPhysicsCollidable>::Get(
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(actor.userData)));
}

// One for the program: the pairs told since the list was last emptied are not told again.
class PhysicsTriggerReport final : public nx::UserTriggerReport {
public:
    void onTrigger(nx::Shape& triggerShape, nx::Shape& otherShape, uint32_t status) override {
        // The key is the ordered pair of actors, trigger first, not the shapes: an actor with
        // three shapes inside one trigger is told once until Clear, by whichever event comes
        // first.
        const std::pair<nx::Actor*, nx::Actor*> pair{&triggerShape.getActor(), &otherShape.getActor()};
        if (std::find(told_.begin(), told_.end(), pair) != told_.end())
            return;
        told_.push_back(pair);
        if (!(status & nx::kTriggerEnable))
            return;
        IPhysicsCollidable* trigger = OwnerOf(*pair.first);
        IPhysicsCollidable* other = OwnerOf(*pair.second);
        if (trigger && other)
            other->OnTrigger(trigger);
    }
    void Clear() { told_.clear(); }

private:
    // The pointers serve only as keys to compare and are not followed from here.
    std::vector<std::pair<nx::Actor*, nx::Actor*>> told_;
};

// Built on first use and shared by all scenes; AddToScene compares its address to see whether a
// scene already has it.
PhysicsTriggerReport& Report() {
    static PhysicsTriggerReport report;
    return report;
}

}  // namespace

PhysicsTriggerImpl::PhysicsTriggerImpl() : IPhysicsTrigger(kTrigger) {}

PhysicsTriggerImpl::~PhysicsTriggerImpl() {
    if (scene_ && actor_)
        scene_->ReleaseObject(actor_);
}

// Only fills the record; the runtime actor is made later by AddToScene, which needs the record's
// scene set by then. On a failed allocation it returns null and leaves `record` untouched.
IPhysicsTrigger* PhysicsTriggerImpl::Create(IPhysicsCollidable* owner, const std::vector<double>& values, uint32_t kind,
                                            uint32_t flags, std::unique_ptr<CreationRecord>* record) {
    auto* made = new (std::nothrow) TriggerCreationRecord();
    auto* trigger = made ? new (std::nothrow) PhysicsTriggerImpl() : nullptr;
    if (!trigger) {
        delete made;
        return nullptr;
    }
    made->owner = owner;
    made->shapeKind = int32_t(kind);
    made->flags = flags;
    made->values = values;
    record->reset(made);
    return trigger;
}

// Until AddToScene has made an actor the result is all zeros, not an identity pose.
void PhysicsTriggerImpl::GetGlobalPose(float pose[16]) {
    if (actor_)
        actor_->GetGlobalPose(pose);
    else
        std::memset(pose, 0, 16 * sizeof(float));
}

bool PhysicsTriggerImpl::AddToScene(CreationRecord* record) {
    auto* trigger = dynamic_cast<TriggerCreationRecord*>(record);
    if (!trigger || !trigger->scene)
        return false;
    scene_ = trigger->scene;
    nx::ActorDesc desc;
    desc.name = name_.c_str();
    uint32_t sdkFlags = 0;
    // The record's bits are mapped one by one: flags 5 (1 + 4) asks for enter and stay, but not
    // leave.
    if (trigger->flags & 0x1)
        sdkFlags |= nx::kTriggerOnEnter;
    if (trigger->flags & 0x2)
        sdkFlags |= nx::kTriggerOnLeave;
    if (trigger->flags & 0x4)
        sdkFlags |= nx::kTriggerOnStay;
    // Kind 1 is a box: the centre comes from the front of the values, the dimensions from 3 to 5,
    // scaled to runtime units. Any other kind, or fewer than six values, leaves no shape and the
    // call fails below.
    if (trigger->shapeKind == 1 && trigger->values.size() >= 6) {
        ScenePosition centre;
        GameToPhysicsPosition(trigger->values.data(), scene_, &centre);
        nx::ShapeDesc box;
        box.type = nx::kShapeBox;
        box.dimensions = {float(trigger->values[3] * kGameToPhysics), float(trigger->values[4] * kGameToPhysics),
                          float(trigger->values[5] * kGameToPhysics)};
        box.flags |= sdkFlags;
        box.group = kTrigger;
        desc.shapes.push_back(box);
        desc.globalPose =
            nx::TranslationPose(float(centre.physics[0]), float(centre.physics[1]), float(centre.physics[2]));
    }
    if (desc.shapes.empty())
        return false;
    actor_ = scene_->CreateActor(desc, uint32_t(GetCollisionGroup()));
    if (!actor_)
        return false;
    actor_->SetOwner(trigger->owner);
    nx::Scene* sdkScene = scene_->GetSdkScene();
    // The report is set per runtime scene, so later triggers in the same scene skip this.
    if (sdkScene && sdkScene->getUserTriggerReport() != &Report())
        sdkScene->setUserTriggerReport(&Report());
    inScene_ = true;
    return true;
}

// Empties the list shared by all triggers, so one trigger's update lets every pair be told again.
void PhysicsTriggerImpl::Update(float, bool) {
    Report().Clear();
}

void InstallPhysicsTriggers() {
    // Starts from the current set so that the other creators stay as they are.
    PhysicsObjectCreators creators = GetPhysicsObjectCreators();
    creators.createTrigger = PhysicsTriggerImpl::Create;
    SetPhysicsObjectCreators(creators);
}
