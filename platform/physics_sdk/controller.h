// The character-controller stand-in: a manager that makes kinematic capsule and box controllers in a scene, their
// descriptors, and the hit report a controller calls for every shape and controller its moves touch.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "platform/physics_sdk/physics_sdk.h"

namespace nx {

// Controller positions are doubles (the centre of the capsule or box, scene space, metres).
struct ExtendedVec3 {
    double x, y, z;
};

enum ControllerType : uint32_t { kControllerBox = 0, kControllerCapsule = 1 };
// Up directions. This runtime builds z-up controllers only (the client's worlds are z-up).
enum UpAxis : uint32_t { kAxisX = 0, kAxisY = 1, kAxisZ = 2 };
// How a controller meets other controllers; stored only: every controller's body is in the scene and is met when
// its group is among the move's active groups.
enum ControllerInteraction : uint32_t { kInteractionExclude = 0, kInteractionInclude = 1, kInteractionUseFilter = 2 };
// Collision flags a move answers.
constexpr uint32_t kControllerCollisionSides = 1;
constexpr uint32_t kControllerCollisionUp = 2;    // the move's own rise was blocked
constexpr uint32_t kControllerCollisionDown = 4;  // the move ended on walkable ground
// What a hit report answers; the runtime never pushes, whatever the answer.
enum ControllerAction : uint32_t { kControllerActionNone = 0, kControllerActionPush = 1 };

class Controller;

// A shape the moving controller touched: contact point and normal (pointing towards the controller), the triangle
// or feature index (0 for a convex shape), the direction of the pass that touched it and that pass's length.
struct ControllerShapeHit {
    Controller* controller;
    Shape* shape;
    ExtendedVec3 worldPos;
    Vec3 worldNormal;
    uint32_t id;
    Vec3 dir;
    float length;
};
// Another controller the moving one touched.
struct ControllersHit {
    Controller* controller;
    Controller* other;
    Vec3 dir;
};

class UserControllerHitReport {
public:
    virtual ~UserControllerHitReport() = default;
    virtual ControllerAction onShapeHit(const ControllerShapeHit& hit) = 0;
    virtual ControllerAction onControllerHit(const ControllersHit& hit) = 0;
};

struct ControllerDesc {
    virtual ~ControllerDesc() = default;
    virtual void setToDefault();
    // Slope limit, step offset and skin width not negative.
    virtual bool isValid() const;
    ControllerType getType() const { return type_; }

    ExtendedVec3 position;
    uint32_t upDirection;
    float slopeLimit;  // cosine of the steepest walkable slope; 0 lets every surface be walked
    float skinWidth;   // the gap a move keeps to what it meets
    float stepOffset;  // the height a sideways move climbs without a slope
    UserControllerHitReport* callback;
    uint32_t interactionFlag;
    void* userData;

protected:
    explicit ControllerDesc(ControllerType type) : type_(type) { ControllerDesc::setToDefault(); }
    ControllerType type_;
};

struct BoxControllerDesc final : ControllerDesc {
    BoxControllerDesc() : ControllerDesc(kControllerBox) { BoxControllerDesc::setToDefault(); }
    void setToDefault() override;
    bool isValid() const override;  // and every half extent positive
    Vec3 extents;                   // half extents
};

struct CapsuleControllerDesc final : ControllerDesc {
    CapsuleControllerDesc() : ControllerDesc(kControllerCapsule) { CapsuleControllerDesc::setToDefault(); }
    void setToDefault() override;
    bool isValid() const override;  // and radius and height positive
    float radius;
    float height;  // the cylinder between the caps
};

class Controller {
public:
    virtual ~Controller() = default;
    // Moves by the displacement against the shapes of the active groups: a rise (plus the step offset), a sideways
    // pass that slides along what it meets (walls, whose normal's up part is below the slope limit, are never
    // climbed), then a fall (plus the step offset). A step that lands on a surface too steep to stand on is redone
    // without it. Passes shorter than minDist are skipped. Every contact goes to the hit report. A non-finite
    // displacement moves nothing. sharpness and the groups mask are accepted and not used.
    virtual void move(const Vec3& displacement, uint32_t activeGroups, float minDist, uint32_t& collisionFlags,
                      float sharpness = 1.0f, const void* groupsMask = nullptr) = 0;
    // Places the centre; no collision test. false for a non-finite position.
    virtual bool setPosition(const ExtendedVec3& position) = 0;
    virtual const ExtendedVec3& getPosition() const = 0;
    // The unfiltered position: this runtime filters nothing, so it is getPosition.
    virtual const ExtendedVec3& getDebugPosition() const = 0;
    // The controller's kinematic actor (its one shape is the controller's volume).
    virtual Actor* getActor() const = 0;
    virtual ControllerType getType() const = 0;
    virtual float getStepOffset() const = 0;
    virtual void setStepOffset(float offset) = 0;
    virtual float getSlopeLimit() const = 0;
    virtual float getSkinWidth() const = 0;
    virtual UserControllerHitReport* getHitReport() const = 0;
    virtual uint32_t getInteraction() const = 0;
    // The library build's per-move switch: stored, with no effect on the moves.
    virtual void setMoveSwitch(bool on) = 0;
    virtual bool getMoveSwitch() const = 0;
    // Puts the actor where the controller is (what the manager's updateControllers does for each).
    virtual void updateActor() = 0;
    void* userData = nullptr;
};

class BoxController : public Controller {
public:
    virtual Vec3 getExtents() const = 0;
    // Turns the box (row-major rotation); the centre stays.
    virtual void setOrientation(const float rotation[3][3]) = 0;
    virtual void getOrientation(float rotation[3][3]) const = 0;
};

class CapsuleController : public Controller {
public:
    virtual float getRadius() const = 0;
    virtual float getHeight() const = 0;
    // Resizes the cylinder; the centre stays. false for a negative or non-finite height.
    virtual bool setHeight(float height) = 0;
};

// The program's one manager: controllers are made in a scene of the live runtime and released through it; their
// objects come from the manager's allocator. A scene must outlive the controllers made in it.
class ControllerManager {
public:
    explicit ControllerManager(UserAllocator& allocator) : allocator_(allocator) {}
    ~ControllerManager();  // purges the controllers still made
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    // Null for an invalid descriptor, an up direction other than z, or when the scene's backend refuses.
    Controller* createController(Scene* scene, const ControllerDesc& desc);
    void releaseController(Controller& controller);
    // Releases every controller.
    void purgeControllers();
    // Puts every controller's actor where its controller is.
    void updateControllers();
    uint32_t getNbControllers() const { return static_cast<uint32_t>(controllers_.size()); }
    Controller* getController(uint32_t index) const {
        return index < controllers_.size() ? controllers_[index] : nullptr;
    }
    UserAllocator& getAllocator() const { return allocator_; }

    // Backends make their controllers in memory from here and hand them back through Destroy.
    template <class T, class... Args>
    T* Make(Args&&... args);
    void Destroy(Controller* controller);

private:
    UserAllocator& allocator_;
    std::vector<Controller*> controllers_;
};

// Null without an allocator.
ControllerManager* CreateControllerManager(UserAllocator* allocator);
void ReleaseControllerManager(ControllerManager* manager);

template <class T, class... Args>
T* ControllerManager::Make(Args&&... args) {
    void* memory = allocator_.malloc(sizeof(T));
    if (!memory)
        return nullptr;
    return new (memory) T(static_cast<Args&&>(args)...);
}

}  // namespace nx
