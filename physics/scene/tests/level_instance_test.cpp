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
#include "physics/scene/physics_level_door.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_trigger.h"
#include "physics/scene/tests/scene_fakes.h"
#include "platform/os/temp_dir.h"
#include "scene/interior/v3d_level.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/v3d_object.h"
#include "tools/level_writer.h"
#include "tools/model_writer.h"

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
    // Two frames: the events posted meanwhile run, the scenes page, step and update their instances.
    void Step() {
        for (int i = 0; i < 2; ++i) {
            engine_->UpdateScenesOnly(0.016f);
            engine_->Update(0.016f);
        }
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

// The building's sliding door (door 0: a 1 x 2 m panel 1.5 m up, sliding 2 m along +y) and its lift (door 2: a
// 2 x 2 m platform 0.1 m up rising 3 m) follow their open amounts; a door mounted on the lift rides with it.
class LevelDoorTest : public LevelInstanceTest {
protected:
    void SetUp() override {
        LevelInstanceTest::SetUp();
        if (HasFatalFailure())
            return;
        // The fixture's lift faces along x; a platform faces up.
        level_->doors[2].triggerNormal[0] = 0;
        level_->doors[2].triggerNormal[2] = 1;
        BeforePlacing();
        const uint32_t definition = engine_->LoadLevel(archive_, "house", level_);
        Step();
        object_ = Place(std::array<double, 3>{0, 0, 0}.data());
        uint32_t handle = AddLevel(definition, object_, "Level: house");
        observer_.at[0] = 1000;
        observer_.at[1] = 500;
        Step();
        placed_ = dynamic_cast<PhysicsLevelImpl*>(PhysicsHandleMgr<IPhysicsInstance>::Get(handle));
        ASSERT_NE(placed_, nullptr);
    }
    // The distance down to the first surface below (x, y) from 5 m up (cm), -1 for none.
    float Down(float x, float y) {
        const float from[3] = {x, y, 500}, down[3] = {0, 0, -1};
        IPhysicsRaycast* ray = engine_->GetRaycast();
        return ray->CastRay(from, down, ~0u, 1000.0f) > 0 ? ray->GetClosestHit()->gameDistance : -1.0f;
    }
    virtual void BeforePlacing() {}
    void SetAmount(int door, float amount, int state) {
        object_->placement->doorStates[size_t(door)].phase = amount;
        object_->placement->doorStates[size_t(door)].state = state;
    }
    V3DOBJECT* object_ = nullptr;
    PhysicsLevelImpl* placed_ = nullptr;
};

TEST_F(LevelDoorTest, SlidingDoorsAndLiftsFollowTheirAmounts) {
    // Doors 0 and 2 have bodies; door 1 is drawn with a door model.
    ASSERT_EQ(placed_->GetDoorCount(), 2u);
    EXPECT_FALSE(placed_->GetDoor(0)->IsLift());
    EXPECT_TRUE(placed_->GetDoor(1)->IsLift());
    EXPECT_STREQ(placed_->GetDoor(0)->Actor()->GetName(), "Level: house: lvl-door(0)-0");
    EXPECT_STREQ(placed_->GetDoor(1)->Actor()->GetName(), "Level: house: lvl-door(2)-2");
    EXPECT_EQ(placed_->GetDoor(0)->GetCollisionGroup(), int32_t(kDoor));
    struct Row {
        const char* what;
        float slide, lift;
        int mountedOn;                   // door 0's mounting
        float doorway, beside, liftTop;  // distances down at (10, 5), (10, 7) and (16, 3) m
    };
    const Row rows[] = {
        {"closed", 0, 0, -1, 350, 500, 490},
        {"slid open", 200, 0, -1, 500, 350, 490},
        {"half open", 100, 0, -1, 350, 350, 490},
        {"lift up", 0, 300, -1, 350, 500, 190},
        {"under a millimetre: not moved", 0.05f, 0, -1, 350, 500, 490},
        {"mounted on the lift", 0, 300, 2, 50, 500, 190},
        // A loop in the mountings ends: each door adds the chain's amounts a bounded number of times (both end up
        // above the rays' start).
        {"mounted in a loop", 0, 300, 2, 500, 500, 500},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        level_->doors[0].linkOrAngle = r.mountedOn;
        level_->doors[2].linkOrAngle = std::string(r.what) == "mounted in a loop" ? 0 : -1;
        SetAmount(0, r.slide, r.slide > 0 ? 2 : 0);
        SetAmount(2, r.lift, r.lift > 0 ? 2 : 0);
        // A body moved in one frame is met by rays after the runtime's next steps.
        Step();
        Step();
        EXPECT_NEAR(Down(1000, 500), r.doorway, 2.0f);
        EXPECT_NEAR(Down(1000, 700), r.beside, 2.0f);
        EXPECT_NEAR(Down(1600, 300), r.liftTop, 2.0f);
    }
}

TEST_F(LevelDoorTest, RenderOffsetsOfMovingLiftsComeFromTheirBodies) {
    ASSERT_EQ(placed_->GetDoorCount(), 2u);
    EXPECT_EQ(level_->doorCallback, &PhysicsLevelDoorImpl::UpdateDoorRenderOffset);
    V3DDOORSTATE* states = object_->placement->doorStates.data();
    // A lift on its way is drawn where its body went (clamped to its travel), not at its amount.
    SetAmount(2, 150, 2);
    Step();
    states[2].phase = 160;  // the level moved on; the body follows at the next step
    PhysicsLevelDoorImpl::UpdateDoorRenderOffset(level_, object_->placement, 2);
    EXPECT_NEAR(states[2].offset[2], 150.0f, 0.01f);
    // A sliding door is drawn at its amount along its direction.
    SetAmount(0, 120, 2);
    PhysicsLevelDoorImpl::UpdateDoorRenderOffset(level_, object_->placement, 0);
    EXPECT_FLOAT_EQ(states[0].offset[1], 120.0f);
    // The model door has no body: drawn at its amount too, and a bad index changes nothing.
    SetAmount(1, 50, 2);
    PhysicsLevelDoorImpl::UpdateDoorRenderOffset(level_, object_->placement, 1);
    PhysicsLevelDoorImpl::UpdateDoorRenderOffset(level_, object_->placement, 7);
    EXPECT_FLOAT_EQ(states[1].offset[0], 0.0f);
}

// The building's model door (door 1, hinge at (19.5, 4) m, swinging 90 degrees over its 1 m travel) collides as its
// door type's object: here a panel 1 m wide, 10 cm thick and 2 m tall centred on the hinge.
class SwingingDoorTest : public LevelDoorTest {
protected:
    void BeforePlacing() override {
        const float half[3] = {50, 5, 100};
        SetLevelDoorTypeObject(1, AddBoxDefinition(engine_, half));
        ASSERT_NE(LevelDoorTypeObject(1), 0u);
    }
    void TearDown() override {
        SetLevelDoorTypeObject(1, 0);
        LevelDoorTest::TearDown();
    }
    PhysicsLevelDoorImpl* Swinging() const {
        for (size_t i = 0; i < placed_->GetDoorCount(); ++i)
            if (placed_->GetDoor(i)->IsTyped())
                return placed_->GetDoor(i);
        return nullptr;
    }
};

TEST_F(SwingingDoorTest, TheDoorTurnsAboutItsHingeWithItsAmount) {
    ASSERT_EQ(placed_->GetDoorCount(), 3u);
    PhysicsLevelDoorImpl* door = Swinging();
    ASSERT_NE(door, nullptr);
    EXPECT_FALSE(door->IsLift());
    EXPECT_STREQ(door->Actor()->GetName(), "Level: house: max-door(1)-1");
    // Closed the panel lies along x (x 19..20 m at y 4 m); a quarter turn lays it along y (y 3.5..4.5 m at x 19.5 m).
    struct Row {
        const char* what;
        float amount;
        float alongX, alongY;  // distances down at (19.8, 4.0) and (19.5, 4.4) m
    };
    const Row rows[] = {
        {"closed", 0, 300, 500},
        {"half open: turned 45 degrees, over neither", 50, 500, 500},
        {"open", 100, 500, 300},
        {"all but closed", 0.5f, 300, 500},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetAmount(1, r.amount, r.amount > 0 ? 2 : 0);
        Step();
        Step();
        EXPECT_NEAR(Down(1980, 400), r.alongX, 2.0f);
        EXPECT_NEAR(Down(1950, 440), r.alongY, 2.0f);
    }
}

TEST_F(SwingingDoorTest, PlayersPassAMovingDoorAndItTurnsSolidOnceTheyLeft) {
    PhysicsLevelDoorImpl* door = Swinging();
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetCollisionGroup(), int32_t(kDoor));
    // A player standing in the door's way while it opens, then closes.
    const float half[3] = {20, 20, 90};
    const IPhysicsObject* box = PhysicsHandleMgr<IPhysicsObject>::Get(AddBoxDefinition(engine_, half));
    ASSERT_NE(box, nullptr);
    nx::ActorDesc desc;
    desc.shapes.push_back(*box->GetShape(0)->GetShapeDesc());
    desc.shapes.back().group = kPlayer;
    desc.group = kPlayer;
    desc.globalPose = nx::IdentityPose();
    desc.globalPose.t = {19.6f, 4.0f, 0.0f};
    IPhysicsActor* player = PhysicsActorImpl::Create(kPlayer, &desc, nullptr, engine_->GetSceneMgr()->GetScene(0), 0);
    ASSERT_NE(player, nullptr);
    struct Row {
        const char* what;
        float amount;
        int state;
        bool playerThere;
        int32_t group;
    };
    const Row rows[] = {
        {"opening", 50, 2, true, 25},
        {"open", 100, 3, true, 25},
        {"closing", 50, 1, true, 25},
        {"closed with the player inside", 0, 0, true, 25},
        {"waiting to open, the player still inside", 0, 4, true, 25},
        {"the player left", 0, 0, false, int32_t(kDoor)},
        {"opening again", 10, 2, false, 25},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (!r.playerThere && player) {
            delete player;
            player = nullptr;
        }
        SetAmount(1, r.amount, r.state);
        Step();
        EXPECT_EQ(door->GetCollisionGroup(), r.group);
    }
    delete player;
}

// A door model of type 1 without an object file: its "hinge" node declares a box of 1 x 0.1 x 2 m in an "ag_" node.
std::string DoorTypeModel() {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({});
    modelwriter::Node base;
    base.name = "base";
    const float box[6] = {-50, -5, 0, 50, 5, 200};
    std::copy(box, box + 6, base.box);
    w.NodeChunk(base);
    modelwriter::Node hinge;
    hinge.name = "hinge";
    hinge.parent = "base";
    w.NodeChunk(hinge);
    modelwriter::Node collision;
    collision.name = "ag_hinge";
    collision.parent = "hinge";
    collision.properties =
        modelwriter::PropertyBlock({{"cdef", "box"}, {"width", "100"}, {"length", "10"}, {"height", "200"}});
    w.NodeChunk(collision);
    w.End();
    return w.bytes();
}

// The first level made preloads the door types whose models are loaded; a type without an object file collides as
// its model's "ag_" nodes, and the level's model door gets a body of it.
TEST_F(LevelInstanceTest, TheFirstLevelPreloadsTheDoorTypesOfLoadedModels) {
    folder_.Write("portal/doors/door01.v3c", DoorTypeModel());
    V3D_LoadDoorModels(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(V3D_GetDoorModel(1), nullptr);
    EXPECT_EQ(V3D_GetDoorModel(2), nullptr);
    const uint32_t definition = engine_->LoadLevel(archive_, "house", level_);
    Step();
    V3DOBJECT* object = Place(std::array<double, 3>{0, 0, 0}.data());
    const uint32_t handle = AddLevel(definition, object, "Level: house");
    observer_.at[0] = 1000;
    observer_.at[1] = 500;
    Step();
    const uint32_t type1 = LevelDoorTypeObject(1);
    const IPhysicsObject* typeObject = PhysicsHandleMgr<IPhysicsObject>::Get(type1);
    EXPECT_EQ(LevelDoorTypeObject(2), 0u);
    auto* placed = dynamic_cast<PhysicsLevelImpl*>(PhysicsHandleMgr<IPhysicsInstance>::Get(handle));
    size_t typed = 0;
    for (size_t i = 0; placed && i < placed->GetDoorCount(); ++i)
        typed += placed->GetDoor(i)->IsTyped() ? 1 : 0;
    SetLevelDoorTypeObject(1, 0);
    V3D_FreeDoorModels();
    ASSERT_NE(typeObject, nullptr);
    EXPECT_EQ(typeObject->GetShapeCount(), 1);
    EXPECT_EQ(typed, 1u);
}

// Stands on the lift: each carry is kept with the lift's height (cm) at that moment.
class Rider final : public IPhysicsCharacter {
public:
    explicit Rider(PhysicsLevelDoorImpl* lift) : IPhysicsCharacter(kPlayer), lift_(lift) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
    void MoveBy(const double cm[3], bool) override {
        float pose[16] = {};
        lift_->GetGlobalPose(pose);
        carries.push_back({cm[2], pose[11]});
    }
    std::vector<std::pair<double, float>> carries;  // (carried z, lift z)

private:
    PhysicsLevelDoorImpl* lift_;
};

TEST_F(LevelDoorTest, LiftsCarryTheirRidersUpAfterAndDownBeforeMoving) {
    ASSERT_EQ(placed_->GetDoorCount(), 2u);
    PhysicsLevelDoorImpl* lift = placed_->GetDoor(1);
    Rider rider(lift), gone(lift);
    const uint32_t handle = PhysicsHandleMgr<IPhysicsCharacter>::Add(&rider);
    const uint32_t goneHandle = PhysicsHandleMgr<IPhysicsCharacter>::Add(&gone);
    lift->AddRider(handle);
    lift->AddRider(goneHandle);
    PhysicsHandleMgr<IPhysicsCharacter>::Release(goneHandle);  // a rider that went away is skipped
    SetAmount(2, 300, 2);
    Step();
    SetAmount(2, 0, 1);
    Step();
    lift->RemoveRider(handle);
    SetAmount(2, 300, 2);
    Step();
    PhysicsHandleMgr<IPhysicsCharacter>::Release(handle);
    // Up by 3 m with the platform still at 10 cm; down by 3 m with it already back at 10 cm; then no longer a rider.
    ASSERT_EQ(rider.carries.size(), 2u);
    EXPECT_NEAR(rider.carries[0].first, 300.0, 0.01);
    EXPECT_NEAR(rider.carries[0].second, 10.0f, 0.5f);
    EXPECT_NEAR(rider.carries[1].first, -300.0, 0.01);
    EXPECT_NEAR(rider.carries[1].second, 10.0f, 0.5f);
    EXPECT_TRUE(gone.carries.empty());
    float lowest = 0, highest = 0;
    lift->GetLiftRange(lowest, highest);
    EXPECT_NEAR(lowest, 0.1f - 1.0f, 1e-4f);
    EXPECT_NEAR(highest, 3.1f + 1.0f, 1e-4f);
}

}  // namespace
