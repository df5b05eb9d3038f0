// A placed interior level on Bullet: its collision read from a saved ".pxl" file meets the same rays as the one
// built from the level record when the file is missing or refused; the level's bodies, names and group.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/file_stream.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_engine_impl.h"
#include "physics/engine/physics_queries.h"
#include "physics/objects/physics_actor.h"
#include "physics/scene/install_physics_scenes.h"
#include "physics/scene/level_collision.h"
#include "physics/scene/physics_level.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_trigger.h"
#include "physics/scene/tests/scene_fakes.h"
#include "platform/os/temp_dir.h"
#include "scene/interior/v3d_level.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/v3d_object.h"
#include "tools/level_writer.h"

namespace {

class LevelInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        VF_Init();
        VF_PushPath((folder_.path() + "/").c_str(), nullptr);
        folder_.Write("maps/house.ilv", levelwriter::Ilv(levelwriter::TwoRoomBuilding().level));
        // Loaded at scale 100: a unit of the building is a metre.
        level_ = V3D_LoadLevel("maps/house.bsp", nullptr, 100.0f, 0, nullptr);
        ASSERT_NE(level_, nullptr);
        engine_ = StartBulletEngine(observer_);
        ASSERT_NE(engine_, nullptr);
        InstallPhysicsScenes();  // the level builder beside the test scenes
        InstallPhysicsTriggers();
        archive_ = VF_OpenDirFile((folder_.path() + "/data.dir").c_str());
        ASSERT_NE(archive_, nullptr);
    }
    void TearDown() override {
        for (V3DLEVELINST* p : placements_)
            V3D_FreeLevelInstance(p);
        if (engine_) {
            engine_->GetSceneMgr()->SetPositionObserver(nullptr);
            engine_->Shutdown();
        }
        SetPhysicsObjectCreators({});
        SetPhysicsSceneFactories({});
        VF_CloseDir(archive_);
        V3D_FreeLevel(level_);
        VF_PopPath();
    }
    // The building's collision as its ".pxl" bytes, written by the definition's own Save.
    std::string SavedFile() {
        PhysicsObjectImpl built(level_);
        EXPECT_TRUE(BuildLevelCollision(&built, level_, "house"));
        PhysicsMemoryStream out;
        EXPECT_TRUE(built.Save(&out));
        const std::vector<uint8_t> bytes = out.Bytes();
        return {bytes.begin(), bytes.end()};
    }
    void AddFile(const char* name, const std::string& bytes) {
        ASSERT_EQ(VF_AddBuffer(archive_, bytes.data(), uint32_t(bytes.size()), name, 0), VF_OK) << name;
    }
    // The interior's scene object standing at the position (game units), registered with the engine.
    V3DOBJECT* Place(const double at[3]) {
        auto object = std::make_unique<V3DOBJECT>();
        object->kind = V3D_OBJ_INTERIOR;
        object->level = level_;
        object->placement = V3D_CreateLevelInstance(level_, 0);
        placements_.push_back(object->placement);
        for (int i = 0; i < 3; ++i)
            object->position[i] = at[i];
        engine_->RegisterSceneObject(object.get());
        objects_.push_back(std::move(object));
        return objects_.back().get();
    }
    uint32_t AddLevel(uint32_t definition, V3DOBJECT* object, const char* name) {
        uint32_t handle = 0;
        engine_->AddLevelInstance(&handle, definition, object, name);
        return handle;
    }
    void Step() {
        for (int i = 0; i < 2; ++i)
            engine_->Update(0.016f);
    }

    os::TempDir folder_{"zx_level_instance"};
    V3DLEVEL* level_ = nullptr;
    FakeObserver observer_;
    IPhysicsEngine* engine_ = nullptr;
    VFDIR* archive_ = nullptr;
    std::vector<std::unique_ptr<V3DOBJECT>> objects_;
    std::vector<V3DLEVELINST*> placements_;
};

TEST_F(LevelInstanceTest, SavedFileMeetsRaysWhereTheLevelsOwnBuildDoes) {
    AddFile("maps\\house.pxl", SavedFile());
    const std::string whole = SavedFile();
    AddFile("maps\\ruin.pxl", whole.substr(0, whole.size() / 2));
    // Read from the file; built from the level (no file); built from the level (the file is cut short).
    const char* names[] = {"house", "shed", "ruin"};
    uint32_t definitions[3];
    for (int i = 0; i < 3; ++i) {
        definitions[i] = engine_->LoadLevel(archive_, names[i], level_);
        ASSERT_NE(definitions[i], 0u) << names[i];
    }
    Step();
    for (int i = 0; i < 3; ++i) {
        definitions[i] = engine_->FindLevel(names[i]);
        IPhysicsObject* object = PhysicsHandleMgr<IPhysicsObject>::Get(definitions[i]);
        ASSERT_NE(object, nullptr) << names[i];
        // The floor mesh, then the three doors.
        EXPECT_EQ(object->GetShapeCount(), 4) << names[i];
    }
    // Without a level to fall back on, a missing file still gives nothing.
    EXPECT_EQ(engine_->LoadLevel(archive_, "nowhere", nullptr), 0u);

    // The three placed 30 m apart along y; the observer between them pages their bodies in.
    const double at[3][3] = {{0, 0, 0}, {0, 3000, 0}, {0, 6000, 50}};
    uint32_t levels[3];
    for (int i = 0; i < 3; ++i) {
        levels[i] = AddLevel(definitions[i], Place(at[i]), (std::string("Level: ") + names[i]).c_str());
        ASSERT_NE(levels[i], 0u);
    }
    observer_.at[0] = 1000;
    observer_.at[1] = 3000;
    Step();
    IPhysicsRaycast* ray = engine_->GetRaycast();
    // Down from 3 m onto the two floors (z 0) at points of both rooms, and beside the building (nothing).
    struct Ray {
        float x, y;
        bool hits;
    };
    for (const Ray& r : {Ray{100, 100, true}, Ray{500, 500, true}, Ray{1500, 900, true}, Ray{1950, 50, true},
                         Ray{2100, 500, false}, Ray{500, -100, false}}) {
        for (int i = 0; i < 3; ++i) {
            const float from[3] = {r.x + float(at[i][0]), r.y + float(at[i][1]), float(at[i][2]) + 300.0f};
            const float down[3] = {0, 0, -1};
            const int32_t hits = ray->CastRay(from, down, ~0u, 1000.0f);
            ASSERT_EQ(hits > 0, r.hits) << names[i] << " at " << r.x << ", " << r.y;
            if (r.hits) {
                EXPECT_NEAR(ray->GetClosestHit()->gameDistance, 300.0f, 0.5f) << names[i] << " " << r.x;
            }
        }
    }
    // One static body per level shape, named by the level, in the level's group.
    auto* house = static_cast<PhysicsLevelImpl*>(PhysicsHandleMgr<IPhysicsInstance>::Get(levels[0]));
    ASSERT_NE(house, nullptr);
    ASSERT_GE(house->GetActorCount(), 1u);
    EXPECT_STREQ(house->GetActor(0)->GetName(), "Level: house: shape<0>");
    EXPECT_EQ(house->GetCollisionGroup(), int32_t(kLevel));
    EXPECT_EQ(house->GetActor(house->GetActorCount()), nullptr);
    EXPECT_EQ(house->GetObjectHandle(), definitions[0]);
    // The portal trigger over the anchoring zone's polygon (room 0's floor, 10 m square), at its centre.
    IPhysicsTrigger* portal = PhysicsHandleMgr<IPhysicsTrigger>::Get(house->GetPortalTrigger());
    ASSERT_NE(portal, nullptr);
    EXPECT_EQ(portal->GetName(), "Trigger-Portal-Level: house");
    float pose[16] = {};
    portal->GetGlobalPose(pose);
    EXPECT_NEAR(pose[3], 500.0f, 0.5f);
    EXPECT_NEAR(pose[7], 500.0f, 0.5f);
    for (uint32_t h : levels)
        engine_->RemoveInstance(h);
    Step();
}

TEST_F(LevelInstanceTest, ALevelWhoseObjectWentBuildsNothing) {
    const uint32_t definition = engine_->LoadLevel(archive_, "shed", level_);
    Step();
    V3DOBJECT* object = Place(std::array<double, 3>{0, 0, 0}.data());
    engine_->UnregisterSceneObject(object);
    const uint32_t handle = AddLevel(definition, object, "Level: shed");
    Step();
    IPhysicsInstance* level = PhysicsHandleMgr<IPhysicsInstance>::Get(handle);
    EXPECT_TRUE(level == nullptr || level->GetActorCount() == 0u);
}

}  // namespace
