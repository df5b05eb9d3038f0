// Test objects of the engine's tests: collidables that record what reaches them and accept or refuse their
// addition, and an event that runs a function.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "physics/engine/physics_events.h"
#include "physics/engine/physics_objects.h"

// An event that runs a function (and tells whether it was discarded).
class FnEvent final : public IPhysicsEvent {
public:
    explicit FnEvent(std::function<void(bool)> fn) : fn_(std::move(fn)) {}
    void Execute(bool discard) override { fn_(discard); }

private:
    std::function<void(bool)> fn_;
};

struct ContactCall {
    IPhysicsCollidable* self;
    IPhysicsCollidable* other;
    PhysicsVec3 force;
};

template <class Base>
class Recording : public Base {
public:
    explicit Recording(int32_t group, bool accept = true, int* deaths = nullptr)
        : Base(group), accept_(accept), deaths_(deaths) {}
    ~Recording() override {
        if (deaths_)
            ++*deaths_;
    }
    void OnTrigger(IPhysicsCollidable*) override {}
    void OnContact(IPhysicsCollidable* other, const PhysicsVec3& force) override {
        contacts.push_back({this, other, force});
    }
    void GetGlobalPose(float pose[16]) override {
        for (int i = 0; i < 16; ++i)
            pose[i] = i % 5 == 0 ? 1.0f : 0.0f;
    }
    bool AddToScene(CreationRecord* record) override {
        ++adds;
        lastRecord = record;
        this->inScene_ = accept_;
        return accept_;
    }
    void Update(float, bool) override {}

    std::vector<ContactCall> contacts;
    int adds = 0;
    CreationRecord* lastRecord = nullptr;

private:
    bool accept_;
    int* deaths_;
};

using TestCollidable = Recording<IPhysicsCollidable>;
using TestTrigger = Recording<IPhysicsTrigger>;
using TestVehicle = Recording<IPhysicsVehicleInstance>;
