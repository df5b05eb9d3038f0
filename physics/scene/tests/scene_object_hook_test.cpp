// The scene-object hook on real scene objects: an empty pending record only registers the object; a pending instance
// is made with it, by kind, and goes with it; a level takes its linked static instance along; a level swap and its
// undoing through the changed event; the hook leaves the scene layer at shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/scene/scene_object_hook.h"
#include "physics/scene/tests/scene_fakes.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "scene/tests/object_test_support.h"
#include "tools/physics_test_scenes.h"

namespace {

std::vector<FakeInstance*> g_made;
std::vector<uint32_t> g_handles;

IPhysicsInstance* MakeInstance(IPhysicsScene*, uint32_t* handle, int32_t, uint32_t, V3DOBJECT* object, int32_t kind,
                               const char* name, IPhysicsInstance*) {
    auto* instance = new FakeInstance(kind, name ? name : "");
    instance->sceneObject = object;
    g_made.push_back(instance);
    *handle = PhysicsHandleMgr<IPhysicsInstance>::Add(instance);
    g_handles.push_back(*handle);
    return instance;
}

class SceneObjectHook : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ASSERT_TRUE(nx::SelectBackend("record"));
        nx::record::Reset();
        Journal().clear();
        g_made.clear();
        g_handles.clear();
        physics_tools::InstallTestScenes();
        PhysicsObjectCreators creators;
        creators.createInstance = MakeInstance;
        SetPhysicsObjectCreators(creators);
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        ASSERT_NE(engine_->CreateScene(origin, scene_, 0), nullptr);
        model_ = BaseModel();
    }
    void TearDown() override {
        if (IPhysicsEngine::Exists())
            IPhysicsEngine::Instance()->Shutdown();
        SetPhysicsObjectCreators({});
        nx::SelectBackend("bullet");
        ObjectTest::TearDown();
    }
    // Runs the queued adds and removals.
    void Drain() { engine_->Update(0.016f); }
    bool Removed(const std::string& name) {
        const std::vector<std::string>& j = Journal();
        return std::find(j.begin(), j.end(), "~" + name) != j.end();
    }

    IPhysicsEngine* engine_ = IPhysicsEngine::Instance();
    V3DMODEL* model_ = nullptr;
};

TEST_F(SceneObjectHook, EmptyRecordOnlyRegisters) {
    V3DOBJECT* object = Add(model_);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->physicsKind, V3D_PHYSICS_INSTANCE);
    EXPECT_TRUE(engine_->IsSceneObjectRegistered(object));
    EXPECT_EQ(object->physicsWord, 0u);
    EXPECT_TRUE(g_made.empty());
    V3D_DeleteSceneObject(object);
    EXPECT_FALSE(engine_->IsSceneObjectRegistered(object));
}

TEST_F(SceneObjectHook, PendingInstancesByKindComeAndGoWithTheirObjects) {
    struct Case {
        int32_t instanceKind;
        bool made;
    };
    PendingSceneObjectInfo& pending = *engine_->GetPendingObjectInfo();
    for (const Case c : {Case{kStaticInstance, true}, Case{kDynamicInstance, true}, Case{kKinematicInstance, true},
                         Case{kLevelInstance, false}}) {
        g_made.clear();
        const std::string name = "Object: " + std::to_string(c.instanceKind);
        engine_->SetPendingInstanceInfo(c.instanceKind, 23, 99, name.c_str());
        const double at[3] = {100.0 * c.instanceKind, 0, 0};
        V3DOBJECT* object = Add(model_, at);
        ASSERT_NE(object, nullptr);
        // Used once: the handle and name go, the kind and group stay.
        EXPECT_EQ(pending.handle, 0u);
        EXPECT_TRUE(pending.name.empty());
        EXPECT_EQ(pending.group, 23);
        ASSERT_EQ(g_made.size(), c.made ? 1u : 0u) << c.instanceKind;
        if (!c.made) {
            EXPECT_EQ(object->physicsWord, 0u);
            continue;
        }
        EXPECT_EQ(g_made[0]->GetKind(), c.instanceKind);
        EXPECT_EQ(g_made[0]->label, name);
        const uint32_t handle = object->physicsWord;
        EXPECT_TRUE(PhysicsHandleMgr<IPhysicsInstance>::IsValid(handle));
        Drain();
        V3D_DeleteSceneObject(object);
        Drain();
        EXPECT_FALSE(PhysicsHandleMgr<IPhysicsInstance>::IsValid(handle)) << c.instanceKind;
        EXPECT_TRUE(Removed(name)) << c.instanceKind;
    }
}

// A level's object carries the level instance, linked to the static one made from the second definition; deleting
// the object removes both. A changed event swaps in a new level and links the old; changing back undoes it.
TEST_F(SceneObjectHook, LevelsTakeTheirLinkedInstanceAlong) {
    V3DOBJECT* object = Add(model_);
    ASSERT_NE(object, nullptr);
    object->physicsKind = V3D_PHYSICS_LEVEL;  // as an interior's object is made
    engine_->SetPendingObjectInfo(10, 11, "level", "stairs");
    SceneObjectCallback(object, 0, 0);
    ASSERT_EQ(g_made.size(), 2u);
    EXPECT_EQ(g_made[0]->GetKind(), kLevelInstance);
    EXPECT_EQ(g_made[1]->GetKind(), kStaticInstance);
    EXPECT_EQ(g_made[1]->label, "stairs");
    const uint32_t level = object->physicsWord, stairs = g_handles[1];
    EXPECT_EQ(level, g_handles[0]);
    EXPECT_EQ(g_made[0]->GetUserValue(), stairs);
    Drain();

    // Another level for the interior: the new instance keeps the old one linked.
    engine_->SetPendingObjectInfo(20, 0, "level 2", nullptr);
    SceneObjectCallback(object, 2, 0);
    ASSERT_EQ(g_made.size(), 3u);
    EXPECT_EQ(object->physicsWord, g_handles[2]);
    EXPECT_EQ(g_made[2]->GetUserValue(), level);
    Drain();
    // Back to a plain object: the swapped-in level goes, the old one is the object's again.
    object->physicsKind = V3D_PHYSICS_INSTANCE;
    SceneObjectCallback(object, 2, 0);
    EXPECT_EQ(object->physicsWord, level);
    Drain();
    EXPECT_TRUE(Removed("level 2"));
    EXPECT_FALSE(Removed("level"));

    object->physicsKind = V3D_PHYSICS_LEVEL;
    V3D_DeleteSceneObject(object);
    Drain();
    EXPECT_FALSE(PhysicsHandleMgr<IPhysicsInstance>::IsValid(level));
    EXPECT_FALSE(PhysicsHandleMgr<IPhysicsInstance>::IsValid(stairs));
    EXPECT_TRUE(Removed("level") && Removed("stairs"));
}

// Shutdown takes the hook out of the scene layer: objects made afterwards reach no engine.
TEST_F(SceneObjectHook, ShutdownRemovesTheHook) {
    auto hooked = [] {
        int count = 0;
        for (V3DLISTNODE* n = V3D_GetObjectEventHooks()->head; n; n = n->next)
            count += n->data == reinterpret_cast<void*>(SceneObjectCallback);
        return count;
    };
    EXPECT_EQ(hooked(), 1);
    engine_->Shutdown();
    EXPECT_EQ(hooked(), 0);
    EXPECT_FALSE(IPhysicsEngine::Exists());
    EXPECT_NE(Add(model_), nullptr);
    EXPECT_FALSE(IPhysicsEngine::Exists());
}

}  // namespace
