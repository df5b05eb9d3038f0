// What characters ask of a level door or lift (collision group kDoor) they touch or ride; the doors themselves come
// with the level collision.
#pragma once

#include <cstdint>

#include "physics/engine/physics_objects.h"

// Door and lift states.
enum LevelDoorState : int32_t {
    kDoorClosed = 0,   // a lift: at the bottom of its range
    kDoorClosing = 1,  // moving
    kDoorOpening = 2,  // moving
    kDoorOpen = 3,     // a lift: at the top
};

class IPhysicsLevelDoor : public IPhysicsCollidable {
public:
    using IPhysicsCollidable::IPhysicsCollidable;
    virtual bool IsLift() const = 0;
    virtual int32_t GetState() const = 0;
    virtual int32_t GetPreviousState() const = 0;
    // A lift that moves: its state is neither closed nor open, or it was moving at its previous step.
    bool IsMovingLift() const {
        const int32_t state = GetState(), previous = GetPreviousState();
        return IsLift() && ((state != kDoorClosed && state != kDoorOpen) || previous == kDoorClosing ||
                            previous == kDoorOpening);
    }
    // The characters that ride it, by their handles (a rider may go away while it rides: the lift checks).
    virtual void AddRider(uint32_t characterHandle) = 0;
    virtual void RemoveRider(uint32_t characterHandle) = 0;
    // The lowest and highest z its surface reaches (simulation units).
    virtual void GetLiftRange(float& lowest, float& highest) const = 0;
    // How far it moved over its last step (simulation units): its position less its previous one.
    virtual PhysicsVec3 GetMotion() const = 0;
    // The axis a moving door pushes along, turned by its current orientation into the scene's frame.
    virtual PhysicsVec3 GetPushAxisWorld() const = 0;
};
