// Objects the scene tests place: instances, characters and triggers that record what reaches them, pageables at a
// point (slow to page when asked) and an observer.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "physics/engine/file_stream.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "physics/scene/install_physics_scenes.h"
#include "physics/scene/physics_instance.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_shape.h"
#include "platform/os/time_source.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "tools/physics_test_scenes.h"

// Every step and add, in order.
inline std::vector<std::string>& Journal() {
    // One journal for the whole process, since the function is inline and the variable static. It
    // outlives a test, so a test that compares it has to clear it first.
    static std::vector<std::string> journal;
    return journal;
}

// Implements the calls that instances, characters and triggers have in common. Adds, steps and
// destruction go to the journal under the label, so a test can compare their order as text.
template <class Base>
class Fake : public Base {
public:
    Fake(int32_t group, std::string name, bool accept = true) : Base(group), label(std::move(name)), accept_(accept) {}
    // Shows that the object itself was destroyed, which a stale handle alone would not prove.
    // Fakes on the stack write this line too.
    ~Fake() override { Journal().push_back("~" + label); }
    void OnTrigger(IPhysicsCollidable*) override {}
    // Writes sixteen zeros, which is not an identity pose, so a test must not rely on the
    // placement.
    void GetGlobalPose(float pose[16]) override {
        for (int i = 0; i < 16; ++i)
            pose[i] = 0;
    }
    // A refused add still records the scene, but inScene_ stays false and the caller gets false.
    // The base is a template parameter, so its members need "this->" to be found.
    bool AddToScene(CreationRecord* record) override {
        Journal().push_back("add " + label);
        this->scene_ = record->scene;
        this->inScene_ = accept_;
        return accept_;
    }
    void Update(float, bool) override { Journal().push_back("update " + label); }
    // The count follows from the pointer: 1 with an actor set, otherwise 0. Indices above 0 give
    // null.
    IPhysicsActor* GetActor(uint32_t index) override { return index == 0 ? actor : nullptr; }
    uint32_t GetActorCount() const override { return actor ? 1 : 0; }
    V3DOBJECT* GetSceneObject() const override { return sceneObject; }
    void SetSceneObject(V3DOBJECT* object) override { sceneObject = object; }

    std::string label;
    // Neither this pointer nor sceneObject is owned or followed here, so a test may store any
    // address in them.
    IPhysicsActor* actor = nullptr;
    V3DOBJECT* sceneObject = nullptr;

private:
    bool accept_;
};

// An instance whose kind is fixed when it is made. Its group is 5 whatever group the caller asked
// the engine for.
class FakeInstance : public Fake<IPhysicsInstance> {
public:
    FakeInstance(int32_t kind, std::string name, bool accept = true) : Fake(5, std::move(name), accept), kind_(kind) {}
    int32_t GetKind() const override { return kind_; }
    void GetInstanceWorldBounds(float box[6]) const override {
        for (int i = 0; i < 6; ++i)
            box[i] = bounds[i];
    }
    void SetKinematic() override { kinematic = true; }
    void ClearKinematic() override { kinematic = false; }
    // Three minimums followed by three maximums. A test sets them before the step that reads them.
    float bounds[6] = {0, 0, 0, 0, 0, 0};
    bool kinematic = false;

private:
    int32_t kind_;
};
using FakeCharacter = Fake<IPhysicsCharacter>;
using FakeTrigger = Fake<IPhysicsTrigger>;

// The position and attachment calls of a pageable whose place does not matter: they do nothing.
template <class Base>
class StillPageable : public Base {
public:
    void GetPosition(double*) const override {}
    void GetPosition(float*) const override {}
    void SetPosition(const double*) override {}
    void SetPosition(const float*) override {}
    void SetPositionImmediate(const double*) override {}
    void SetPositionImmediate(const float*) override {}
    void GetPhysicsPosition(double*) const override {}
    void GetPhysicsPosition(float*) const override {}
    void SetPhysicsPosition(const double*) override {}
    void SetPhysicsPosition(const float*) override {}
    void SetPhysicsPositionImmediate(const double*) override {}
    void SetPhysicsPositionImmediate(const float*) override {}
    bool AttachPageable(IPhysicsPageable*) override { return false; }
    bool DetachPageable(IPhysicsPageable*) override { return false; }
};

// A pageable point (simulation units) with a radius, in the pageable table while it lives.
class FakePageable final : public StillPageable<IPhysicsPageable> {
public:
    FakePageable(float x, float y, float z, float radius, bool pagedOut = true)
        : centre_{x, y, z}, radius_(radius), pagedOut_(pagedOut) {
        // Registering in the table is what lets paging find the object; tests never hand it to the
        // manager.
        handle_ = PhysicsHandleMgr<IPhysicsPageable>::Add(this);
    }
    // Gives the handle up while the object is being destroyed, so that the table does not keep a
    // pointer to it.
    ~FakePageable() override { PhysicsHandleMgr<IPhysicsPageable>::Release(handle_); }
    bool IsPagedOut() const override { return pagedOut_; }
    // Does not look at the current state, so a needless second call would show in the counter.
    bool PageIn() override {
        Cost();
        ++pageIns;
        pagedOut_ = false;
        return true;
    }
    bool PageOut() override {
        Cost();
        ++pageOuts;
        pagedOut_ = true;
        return true;
    }
    bool IsPageable() const override { return true; }
    // Touching counts as intersecting, because the distance is then exactly 0.
    bool IntersectsSphere(const PagingSphere& s) const override { return GetSphereDistance(s) <= 0; }
    bool IntersectsBounds(const float*) const override { return false; }
    // Squared distance less squared reach: negative when overlapping, 0 when touching, positive
    // when apart. It is not a length: centres 5 apart with radii 3 and 1 give 25 - 16 = 9, not 1.
    float GetSphereDistance(const PagingSphere& s) const override {
        const float dx = s.centre[0] - centre_[0], dy = s.centre[1] - centre_[1], dz = s.centre[2] - centre_[2];
        const float reach = s.radius + radius_;
        return dx * dx + dy * dy + dz * dz - reach * reach;
    }
    uint32_t* GetHandle(uint32_t* out) const override {
        *out = handle_;
        return out;
    }
    int pageIns = 0, pageOuts = 0;
    // A slow machine: every page-in and page-out moves this clock on by 20 ms.
    static inline os::ManualTimeSource* slowClock = nullptr;

private:
    // With no clock set, paging costs no time.
    static void Cost() {
        if (slowClock)
            slowClock->AdvanceMilliseconds(20);
    }
    float centre_[3];
    float radius_;
    bool pagedOut_;
    uint32_t handle_;
};

// Reports whatever position a test writes into it, in game units. The manager is given its
// address, so it must be detached before it is destroyed.
class FakeObserver final : public IPositionObserver {
public:
    void GetPosition(double out[3]) override {
        for (int i = 0; i < 3; ++i)
            out[i] = at[i];
    }
    double at[3] = {0, 0, 0};
};

// An initialised engine on the Bullet runtime with one scene, paging around the observer.
inline IPhysicsEngine* StartBulletEngine(IPositionObserver& observer) {
    if (!nx::SelectBackend("bullet"))
        return nullptr;
    // The factory and creator tables are filled before the engine initialises and makes its scene.
    physics_tools::InstallTestScenes();
    InstallPhysicsInstances();
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    const double origin[3] = {0, 0, 0};
    // The scene is only asked for once initialisation has succeeded, and a failure of either gives
    // null.
    if (!engine->Initialize(nullptr, "", 10000.0f, false) || !engine->CreateScene(origin, nullptr, 0))
        return nullptr;
    engine->GetSceneMgr()->SetPositionObserver(&observer);
    return engine;
}

// A definition of one box of half sizes (cm) standing on its origin, kept by the engine under a new preloaded id;
// its handle, 0 when it could not be made.
inline uint32_t AddBoxDefinition(IPhysicsEngine* engine, const float half[3]) {
    static constexpr float kPose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const uint32_t handle = PhysicsObjectImpl::Create(nullptr);
    IPhysicsObject* definition = PhysicsHandleMgr<IPhysicsObject>::Get(handle);
    if (!definition)
        return 0;
    IPhysicsShape* shape = NewPhysicsShape();
    // Until AddShape the shape belongs to this function, so a failure has to delete it here.
    if (!shape->CreateStandingBox(kPose, half, -1)) {
        delete shape;
        return 0;
    }
    shape->FinishDescriptor();
    definition->AddShape(shape);
    // Registration answers false when the id already holds another handle, and the caller then
    // gets 0.
    return engine->RegisterPreloaded(engine->NextPreloadedId(), handle) ? handle : 0;
}

// The bytes of a saved object definition of one sphere of radius 50.
inline std::string SphereDefinitionFile() {
    PhysicsObjectImpl definition(nullptr);
    IPhysicsShape* shape = NewPhysicsShape();
    const float pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_TRUE(shape->CreateSphere(pose, 50, -1));
    definition.AddShape(shape);
    PhysicsMemoryStream out;
    EXPECT_TRUE(definition.Save(&out));
    const std::vector<uint8_t> bytes = out.Bytes();
    // Built from a range, so zero bytes inside the definition are kept.
    return {bytes.begin(), bytes.end()};
}
