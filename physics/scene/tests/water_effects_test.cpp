// Water effects of placed instances: when the instance asks for them, the add events of fluids, emitters and
// heightfield fluids, and the clipper footprint that keeps an object's static parts in the scene.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "models/model_queries.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/physics_scene.h"
#include "physics/engine/tests/identity_matrix.h"
#include "physics/scene/install_physics_scenes.h"
#include "physics/scene/physics_instance.h"
#include "physics/scene/tests/scene_fakes.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "scene/v3d_object.h"
#include "tools/physics_test_scenes.h"

namespace {

int g_deleted = 0;

// A water effect that answers Create as told and counts its deletions.
template <class T>
class FakeEffect final : public StillPageable<T> {
public:
    explicit FakeEffect(bool creates) : creates_(creates) {}
    ~FakeEffect() override { ++g_deleted; }
    bool Create(const typename T::Desc& desc) override {
        scene = desc.scene;
        return creates_;
    }
    bool IsPagedOut() const override { return false; }
    bool PageIn() override { return true; }
    bool PageOut() override { return true; }
    bool IntersectsSphere(const PagingSphere&) const override { return false; }
    bool IntersectsBounds(const float*) const override { return false; }

    IPhysicsScene* scene = nullptr;

private:
    bool creates_;
};

struct WaterCalls {
    int count = 0;
    IPhysicsInstance* instance = nullptr;
    V3DOBJECT* object = nullptr;
};
WaterCalls g_water;

class WaterEffects : public ::testing::Test {
protected:
    void SetUp() override {
        g_deleted = 0;
        g_water = {};
        ASSERT_TRUE(nx::SelectBackend("record"));
        nx::record::Reset();
        nx::record::SetHardwareVersion(hardware_ ? 1 : 0);
        physics_tools::InstallTestScenes();
        InstallPhysicsInstances();
        PhysicsObjectCreators creators = GetPhysicsObjectCreators();
        creators.createWaterEffects = [](IPhysicsInstance* instance, V3DOBJECT* object) {
            ++g_water.count;
            g_water.instance = instance;
            g_water.object = object;
        };
        SetPhysicsObjectCreators(creators);
        engine_ = IPhysicsEngine::Instance();
        const double origin[3] = {0, 0, 0};
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        scene_ = engine_->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene_, nullptr);
        const float half[3] = {20, 20, 20};
        definition_ = AddBoxDefinition(engine_, half);
        ASSERT_NE(definition_, 0u);
        std::memset(&object_, 0, sizeof object_);
    }
    void TearDown() override {
        IPhysicsEngine::Instance()->Shutdown();
        SetPhysicsObjectCreators({});
        nx::record::SetHardwareVersion(0);
        nx::SelectBackend("bullet");
    }
    // A static instance placed at the origin for the object (null: none); drained at once.
    IPhysicsInstance* Place(V3DOBJECT* object) {
        if (object)
            engine_->RegisterSceneObject(object);
        const double at[3] = {0, 0, 0};
        uint32_t handle = 0;
        engine_->AddStaticInstance(&handle, 5, definition_, object, kIdentity, at, "placed", nullptr);
        engine_->Update(0.016f);
        return PhysicsHandleMgr<IPhysicsInstance>::Get(handle);
    }

    bool hardware_ = true;
    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* scene_ = nullptr;
    uint32_t definition_ = 0;
    V3DOBJECT object_;
};

TEST_F(WaterEffects, AskedOnlyWithASceneObjectAndPhysicsHardware) {
    struct Case {
        const char* name;
        bool hardware;
        bool withObject;
        int calls;
    };
    const Case cases[] = {
        {"hardware and an object", true, true, 1},
        {"no hardware", false, true, 0},
        {"no scene object", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        hardware_ = c.hardware;
        SetUp();
        ASSERT_EQ(engine_->HasHardware(), c.hardware);
        IPhysicsInstance* instance = Place(c.withObject ? &object_ : nullptr);
        ASSERT_NE(instance, nullptr);
        EXPECT_TRUE(instance->IsInScene());
        EXPECT_EQ(g_water.count, c.calls);
        if (c.calls) {
            EXPECT_EQ(g_water.instance, instance);
            EXPECT_EQ(g_water.object, &object_);
        }
    }
}

// One add event of each form, run in the drain (made or refused) or discarded by the engine's shutdown. The effect is
// handed to the engine's list and attached to the instance's body first, as the water effects entry does.
template <class T>
void RunAddEvent(IPhysicsEngine* engine, IPhysicsActor* body, bool creates, bool drain) {
    auto* effect = new FakeEffect<T>(creates);
    ASSERT_TRUE(body->AttachPageable(effect));
    engine->AddWaterEffect(effect);
    auto desc = std::make_unique<typename T::Desc>();
    engine->PostEvent(new AddEvent<T>(effect, std::move(desc), nullptr));
    if (!drain) {
        engine->Shutdown();
        EXPECT_EQ(g_deleted, 1);  // by its event, and not a second time by the engine's list
        return;
    }
    engine->Update(0.016f);
    if (creates) {
        EXPECT_EQ(g_deleted, 0);
        EXPECT_TRUE(body->DetachPageable(effect));  // still attached
        ASSERT_TRUE(body->AttachPageable(effect));
    } else {
        EXPECT_EQ(g_deleted, 1);
        EXPECT_FALSE(body->DetachPageable(effect));  // the body no longer holds it
    }
    engine->Shutdown();
    EXPECT_EQ(g_deleted, 1);  // a kept effect goes with the engine's list, a refused one is not deleted twice
}

TEST_F(WaterEffects, AddEventsKeepMadeEffectsAndDropRefusedOnesFromListsAndBody) {
    struct Case {
        const char* name;
        bool creates;
        bool drain;
    };
    const Case cases[] = {
        {"made", true, true},
        {"refused", false, true},
        {"discarded at shutdown", true, false},
    };
    using Runner = void (*)(IPhysicsEngine*, IPhysicsActor*, bool, bool);
    const std::pair<const char*, Runner> forms[] = {
        {"fluid", RunAddEvent<IPhysicsFluid>},
        {"emitter", RunAddEvent<IPhysicsFluidEmitter>},
        {"heightfield fluid", RunAddEvent<IPhysicsHeightfieldFluid>},
    };
    for (const auto& form : forms)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.first) + ", " + c.name);
            TearDown();
            SetUp();
            IPhysicsInstance* instance = Place(nullptr);
            ASSERT_NE(instance, nullptr);
            ASSERT_NE(instance->GetActor(0), nullptr);
            form.second(engine_, instance->GetActor(0), c.creates, c.drain);
        }
}

TEST_F(WaterEffects, AParkedEventTakesItsSceneIntoTheDescription) {
    auto* fluid = new FakeEffect<IPhysicsFluid>(true);
    engine_->AddWaterEffect(fluid);
    AddEvent<IPhysicsFluid> event(fluid, std::make_unique<ParticleFluidDesc>(), nullptr);
    event.SetScene(scene_);
    event.Execute(false);
    EXPECT_EQ(fluid->scene, scene_);
}

// An object whose model cuts into the terrain keeps its static parts in the scene from the start (they are never
// paged out); others wait for the paging region.
TEST_F(WaterEffects, AClipperFootprintKeepsStaticPartsInTheScene) {
    V3DCUTOUTGROUP footprint{};
    footprint.minX = -50;
    footprint.minY = -50;
    footprint.maxX = 50;
    footprint.maxY = 50;
    struct Case {
        const char* name;
        V3DCUTOUTGROUP* clipper;
        bool pageable;
    };
    const Case cases[] = {{"no footprint", nullptr, true}, {"footprint", &footprint, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3DOBJECT object;
        std::memset(&object, 0, sizeof object);
        object.clipper = c.clipper;
        IPhysicsInstance* instance = Place(&object);
        ASSERT_NE(instance, nullptr);
        IPhysicsActor* body = instance->GetActor(0);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->IsPageable(), c.pageable);
        EXPECT_EQ(body->IsPagedOut(), c.pageable);
        engine_->UnregisterSceneObject(&object);
    }
}

}  // namespace
