// The physics scene and its manager: set-up values, materials, units, the step order, ray records, sweeps, parked
// additions and their sinks, region paging under the time budget, and the frozen state of dynamic instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_queries.h"
#include "physics/scene/install_physics_scenes.h"
#include "physics/scene/physics_scene_impl.h"
#include "physics/scene/scene_mgr.h"
#include "physics/scene/tests/scene_fakes.h"
#include "physics/scene/world_link.h"
#include "physics/vehicles/physics_material.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "tools/physics_test_scenes.h"

namespace {

// Tests the scene, its manager and the ray and sweep helpers. Most cases run on the record
// backend, which logs runtime calls as text and returns scripted hits; the sweep needs real
// geometry and runs on Bullet. Start picks the backend, clears the logs and initialises the
// engine, and MakeScene then adds a scene. Fakes registered by handle write their steps to the
// journal, whose order the tests compare. The paging cases move an observer and count page-ins and
// page-outs. The last case uses no engine and checks the start-up tables alone.
IPhysicsEngine* Engine() {
    return IPhysicsEngine::Instance();
}

// Starts an engine without a scene for each test, because some cases look at what happens before
// the first one exists.
class SceneTest : public ::testing::Test {
protected:
    // Kept apart from SetUp so that a test can shut the engine down and start again on another
    // backend.
    void Start(const char* backend) {
        ASSERT_TRUE(nx::SelectBackend(backend));
        nx::record::Reset();
        Journal().clear();
        physics_tools::InstallTestScenes();
        ASSERT_TRUE(Engine()->Initialize(nullptr, "", 10000.0f, false));
    }
    void SetUp() override { Start("record"); }
    // Creators, controller hooks and the chosen backend outlive the engine, so they are put back
    // for the tests that follow.
    void TearDown() override {
        Engine()->Shutdown();
        SetPhysicsObjectCreators({});
        SetPhysicsControllerHooks({});
        nx::SelectBackend("bullet");
    }
    // Gives null when the runtime refuses the scene; the cast keeps a null pointer null.
    PhysicsSceneImpl* MakeScene(double x = 0, double y = 0, double z = 0) {
        const double origin[3] = {x, y, z};
        return static_cast<PhysicsSceneImpl*>(Engine()->CreateScene(origin, nullptr, 0));
    }
    PhysicsSceneMgrImpl* Mgr() { return static_cast<PhysicsSceneMgrImpl*>(Engine()->GetSceneMgr()); }
    // A runtime body owned by the collidable, of one shape in the group.
    nx::Actor* Body(IPhysicsScene* scene, IPhysicsCollidable* owner, uint16_t group) {
        nx::ActorDesc desc;
        desc.shapes.resize(1);
        desc.shapes[0].group = group;
        // The body carries the owner's handle as a number, not its address, so the owner is found
        // through the handle table.
        desc.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(owner->GetHandle()));
        return scene->GetSdkScene()->createActor(desc);
    }
};

TEST_F(SceneTest, SetUpMaterialsUnitsGravityAndQueries) {
    // Before the first scene the engine still hands out a ray caster, which can be called and
    // finds nothing. Callers need no null check, but must fetch it again once a scene exists,
    // because the object changes.
    EXPECT_EQ(Engine()->GetRaycast()->GetClosestHit(), nullptr);
    const float down[3] = {0, 0, -1};
    EXPECT_EQ(Engine()->GetRaycast()->CastRay(down, down, ~0u, 100), 0);
    IPhysicsRaycast* nullRaycast = Engine()->GetRaycast();
    PhysicsSceneImpl* scene = MakeScene(100.7, -50.2, 3.9);
    ASSERT_NE(scene, nullptr);
    EXPECT_NE(Engine()->GetRaycast(), nullRaycast);
    EXPECT_EQ(scene->GetOrigin()[0], 100.0);
    // The origin is rounded down and not towards zero: -50.2 becomes -51, while 100.7 becomes 100.
    EXPECT_EQ(scene->GetOrigin()[1], -51.0);
    EXPECT_EQ(scene->GetOrigin()[2], 3.0);
    EXPECT_EQ(nx::record::LogTexts({"createScene"}),
              std::vector<std::string>{"createScene maxTimestep 0.0166667 maxIter 8 method 0 simType 0 flags 0x44"});
    EXPECT_EQ(nx::record::LogTexts({"setActorGroupPairFlags"}),
              (std::vector<std::string>{"setActorGroupPairFlags 10 4 0x2", "setActorGroupPairFlags 10 2 0x107fe",
                                        "setActorGroupPairFlags 10 5 0x7fe"}));
    // Indices follow the order in which the materials are set up, and "default" has to be runtime
    // material 0.
    EXPECT_EQ(scene->FindMaterial("default")->GetIndex(), 0u);
    EXPECT_EQ(scene->FindMaterial("ladder")->GetIndex(), 1u);
    EXPECT_EQ(scene->FindMaterial("chair")->GetIndex(), 2u);
    EXPECT_EQ(scene->FindMaterial("none"), nullptr);
    // Empties the log so that the load checked next can only come from the drain.
    nx::record::ClearLog();
    // The default's values reach runtime material 0 at the drain; a new scene fetches nothing yet.
    Engine()->Update(0.016f);
    const auto loads = nx::record::LogTexts({"material.loadFromDesc 0"});
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0], "material.loadFromDesc 0 restitution 0.5 static 1 dynamic 0.9");
    EXPECT_TRUE(nx::record::LogTexts({"fetchResults"}).empty());
    // The result is the number removed, so a second removal of the same name gives 0.
    EXPECT_EQ(scene->RemoveMaterial("chair"), 1);
    EXPECT_EQ(scene->RemoveMaterial("chair"), 0);

    // Game to simulation: the origin off, then the single-precision 0.01 widened.
    const double game[3] = {1100.0, -51.0, 3.0};
    ScenePosition position;
    GameToPhysicsPosition(game, scene, &position);
    EXPECT_EQ(position.scale, 0.009999999776482582);
    // 1100 less the origin's 100 is 1000, which is then scaled. The product is compared exactly,
    // so scaling by a double 0.01 would fail here.
    EXPECT_EQ(position.physics[0], 1000.0 * 0.009999999776482582);
    EXPECT_EQ(position.physics[1], 0.0);
    const float back[3] = {10, 0, 0};
    PhysicsToGamePosition(back, scene, &position);
    // The way back: 10 simulation units are 1000 game units, and the origin's 100 makes 1100.
    EXPECT_EQ(position.game[0], 1100.0);

    const float gravity[3] = {0, 0, -980};
    scene->SetGravity(gravity);
    // The runtime gets the scaled value, -980 * 0.01 = -9.8, while GetGravity answers in game
    // units again.
    EXPECT_EQ(nx::record::LogTexts({"setGravity"}).back(), "setGravity 0 0 -9.8");
    float read[3];
    scene->GetGravity(read);
    EXPECT_FLOAT_EQ(read[2], -980.0f);
}

// A character whose step marks the controllers dirty again.
class MovingCharacter final : public FakeCharacter {
public:
    using FakeCharacter::FakeCharacter;
    void Update(float dt, bool flag) override {
        FakeCharacter::Update(dt, flag);
        // Done during the character's own step, after the scene has already run the controllers
        // once.
        scene->SetControllersDirty(true);
    }
    // The test sets this before the first step, because Update uses it without a check.
    IPhysicsScene* scene = nullptr;
};

// One step goes through the triggers, the instances of kinds 0, 4 and 5, the controllers and then
// the characters. Kinds 1, 2 and 3 are registered too but get no update.
TEST_F(SceneTest, UpdateStepsTriggersInstancesOfKindsZeroFourFiveThenControllersAndCharacters) {
    PhysicsSceneImpl* scene = MakeScene();
    ASSERT_NE(scene, nullptr);
    PhysicsControllerHooks hooks;
    hooks.updateControllers = [](IPhysicsScene*) { Journal().push_back("controllers"); };
    SetPhysicsControllerHooks(hooks);
    auto* trigger = new FakeTrigger(kTrigger, "trigger");
    scene->RegisterTrigger(PhysicsHandleMgr<IPhysicsTrigger>::Add(trigger));
    // Registered from 5 down to 0, so the expected 0, 4, 5 cannot be mere registration order.
    for (int32_t kind : {5, 4, 3, 2, 1, 0}) {
        auto* instance = new FakeInstance(kind, "kind" + std::to_string(kind));
        scene->RegisterInstance(PhysicsHandleMgr<IPhysicsInstance>::Add(instance));
    }
    auto* character = new MovingCharacter(kNPC, "character");
    character->scene = scene;
    scene->RegisterCharacter(PhysicsHandleMgr<IPhysicsCharacter>::Add(character));
    // A stale handle in a list is skipped.
    auto* gone = new FakeCharacter(kNPC, "gone");
    const uint32_t goneHandle = PhysicsHandleMgr<IPhysicsCharacter>::Add(gone);
    scene->RegisterCharacter(goneHandle);
    // The handle goes stale while its number stays in the scene's list, which is the case the step
    // has to get past.
    PhysicsHandleMgr<IPhysicsCharacter>::Destroy(goneHandle);
    // Drops the line written for the destroyed character, so that the journal holds the step
    // alone.
    Journal().clear();
    // Marks the controllers dirty for their first run. The character marks them again, which
    // brings the second run at the end of the step.
    scene->SetControllersDirty(true);
    scene->Update(0.016f);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"update trigger", "update kind0", "update kind4", "update kind5",
                                                   "controllers", "update character", "controllers"}));
    // Triggers are not the scene's to destroy.
    scene->RemoveTrigger(scene->Triggers().front());
}

// Checks which pointers the hit record gets for each owner group, how the hit is converted to game
// units, how a group becomes a mask, and when the engine's ray caster declines to ask the runtime.
TEST_F(SceneTest, RaycastWritesItsRecordByGroupAndSkipsFlaggedOwners) {
    PhysicsSceneImpl* scene = MakeScene(1000, 0, 0);
    ASSERT_NE(scene, nullptr);
    // Only its address is used: the rows check whether the record's pointers are set, not what
    // they point at.
    int dummy = 0;
    IPhysicsActor* someActor = reinterpret_cast<IPhysicsActor*>(&dummy);
    V3DOBJECT* someObject = reinterpret_cast<V3DOBJECT*>(&dummy);
    struct Row {
        int32_t group;
        bool object, actor, sceneObject;
    };
    // What the record should hold for each group: everything for a character, the actor alone for
    // terrain, actor and scene object for an object, and none of the three for a tree.
    const Row rows[] = {{kNPC, true, true, true},
                        {kTerrain, false, true, false},
                        {kObject, false, true, true},
                        {kTree, false, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.group);
        FakeCharacter owner(row.group, "owner");
        owner.actor = someActor;
        owner.sceneObject = someObject;
        nx::Actor* body = Body(scene, &owner, static_cast<uint16_t>(row.group));
        nx::RaycastHit hit;
        hit.shape = body->getShapes()[0];
        hit.worldImpact = {1.5f, 2.0f, -0.25f};
        hit.distance = 3;
        // The backend returns this hit whatever the ray is, so the numbers below come from the hit
        // and not from geometry.
        nx::record::ScriptRaycastHits(scene->GetSdkScene(), {hit});
        PhysicsRayHit record;
        // Cleared first, so a pointer found here afterwards was written by the cast.
        record.object = nullptr;
        const double start[3] = {1000, 0, 500};
        const float direction[3] = {0, 0, -2};  // not unit: the scene normalises, the character keeps it
        ASSERT_TRUE(scene->RaycastGroup(start, direction, 7.5f, &record, -1, 100));
        EXPECT_EQ(record.group, row.group);
        EXPECT_EQ(record.object != nullptr, row.object);
        EXPECT_EQ(record.actor != nullptr, row.actor);
        EXPECT_EQ(record.sceneObject != nullptr, row.sceneObject);
        // 1.5 simulation units are 150 game units, and the scene origin adds 1000. The other two
        // axes have origin 0 and are only scaled: 2.0 to 200 and -0.25 to -25.
        EXPECT_EQ(record.position[0], 1150.0);
        EXPECT_EQ(record.position[1], 200.0);
        EXPECT_EQ(record.position[2], -25.0);
        // Only the character's row leaves a hit on the owner itself, with the caller's value and
        // the direction as it was passed in.
        EXPECT_EQ(owner.rayHit.kind, row.object ? 1 : 0);
        if (row.object) {
            EXPECT_EQ(owner.rayHit.direction[2], -2.0f);
            EXPECT_EQ(owner.rayHit.value, 7.5f);
            EXPECT_EQ(owner.rayHit.position[0], 1150.0);
        }
        // An owner that asks to be left out is not hit.
        owner.SetUserFlag(true);
        EXPECT_FALSE(scene->Raycast(start, direction, 0, &record, ~0u, 100));
        EXPECT_EQ(record.actor, nullptr);
        // The owner ends with this pass of the loop, so the body that carries its handle is
        // released first.
        scene->GetSdkScene()->releaseActor(*body);
    }
    nx::record::ClearLog();
    PhysicsRayHit record;
    const double start[3] = {0, 0, 0};
    const float direction[3] = {1, 0, 0};
    // Group -1 means all groups and gives a mask of all ones; group 5 gives 1 << 5 = 0x20.
    scene->RaycastGroup(start, direction, 0, &record, -1, 10);
    scene->RaycastGroup(start, direction, 0, &record, 5, 10);
    const auto casts = nx::record::LogTexts({"raycastAllShapes"});
    ASSERT_EQ(casts.size(), 2u);
    EXPECT_NE(casts[0].find("groups 0xffffffff"), std::string::npos);
    // The space after the number matters: without it the search would also accept a longer mask
    // such as 0x200.
    EXPECT_NE(casts[1].find("groups 0x20 "), std::string::npos);

    // The engine's ray caster: a direction of length 1.01 asks nothing; a unit one does.
    nx::record::ClearLog();
    const float origin[3] = {0, 0, 0};
    const float longer[3] = {1.01f, 0, 0};
    // This caster does not normalise as the scene's cast does: it answers 0 without a runtime
    // call, and the log stays empty.
    EXPECT_EQ(Engine()->GetRaycast()->CastRay(origin, longer, ~0u, 1000), 0);
    EXPECT_TRUE(nx::record::LogTexts({"raycastAllShapes"}).empty());
    Engine()->GetRaycast()->CastRay(origin, direction, ~0u, 1000);
    EXPECT_EQ(nx::record::LogTexts({"raycastAllShapes"}).size(), 1u);
    EXPECT_EQ(Engine()->GetRaycast()->GetClosestHit(), nullptr);
    EXPECT_EQ(Engine()->GetRaycast()->GetHitByOwner(nullptr), nullptr);
}

// A sweep that starts inside a wall is blocked at once, while one that starts inside terrain goes
// on to the next obstacle.
TEST_F(SceneTest, SweepStartingInAWallHitsAtZeroButSweepsOnFromInsideTerrain) {
    // SetUp has started the record backend, which has no real geometry, so the engine goes down
    // before it starts on Bullet.
    Engine()->Shutdown();
    Start("bullet");
    PhysicsSceneImpl* scene = MakeScene();
    ASSERT_NE(scene, nullptr);
    FakeCharacter wall(kLevel, "wall"), ground(kTerrain, "ground");
    ASSERT_NE(physics_tools::AddBox(scene, wall.GetHandle(), kLevel, {0, 0, 0}, {1, 1, 1}, 0), nullptr);
    ASSERT_NE(physics_tools::AddBox(scene, ground.GetHandle(), kTerrain, {10, 0, 0}, {1, 1, 1}, 0), nullptr);
    IPhysicsSweepTest* sweep = Engine()->GetSweepTest();
    // Sweeps take game units while the boxes are in metres: x = 1000 is the terrain box at 10 m,
    // and a radius of 20 is 0.2 m.
    const float inWall[3] = {0, 0, 0}, inGround[3] = {1000, 0, 0}, west[3] = {-1, 0, 0};
    ASSERT_EQ(sweep->Sweep(inWall, 20, west, 500, ~0u), 1);
    // The start overlaps the wall, so the hit has fraction 0, no owner, and a normal pointing back
    // against the motion.
    EXPECT_EQ(sweep->GetFirstHit()->fraction, 0.0f);
    EXPECT_EQ(sweep->GetFirstHit()->owner, nullptr);
    EXPECT_EQ(sweep->GetFirstHit()->normal[0], 1.0f);
    // From inside the terrain box westwards: the sphere (0.2 m) meets the wall's face at x = 1 when its centre
    // reaches 1.2, 8.8 m along a 10 m motion.
    ASSERT_EQ(sweep->Sweep(inGround, 20, west, 1000, ~0u), 1);
    EXPECT_NEAR(sweep->GetFirstHit()->fraction, 0.88f, 0.002f);
    EXPECT_EQ(sweep->GetFirstHit()->owner, &wall);
    EXPECT_NEAR(sweep->GetFirstHit()->gamePoint[0], 100.0, 0.5);
    // The terrain box the sweep began in is not reported as a further hit.
    EXPECT_EQ(sweep->GetHit(1), nullptr);
}

// ---- The manager ---------------------------------------------------------------------------------------------------

std::vector<FakeInstance*> g_managed;
// Read when an instance is made, but it decides the answer the instance gives later, when it is
// added to a scene.
bool g_refuseNext = false;

// Installed as the engine's instance creator. It keeps the instances in the order they were made,
// and the pointers do not own them, so an entry dangles once its instance is destroyed.
IPhysicsInstance* MakeManagedInstance(IPhysicsScene*, uint32_t* handle, int32_t, uint32_t, V3DOBJECT*, int32_t kind,
                               const char* name, IPhysicsInstance*) {
    auto* instance = new FakeInstance(kind, name, !g_refuseNext);
    g_managed.push_back(instance);
    *handle = PhysicsHandleMgr<IPhysicsInstance>::Add(instance);
    return instance;
}

// Follows instances from a call made before any scene exists, through parking, to the drain that
// adds them and the removal that destroys them.
TEST_F(SceneTest, AddsBeforeTheFirstSceneWaitParkedAndRunInAddressOrder) {
    // Starts at a value other than 0, so the check shows that the engine wrote the 0.
    uint32_t handle = 7;
    const float pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double position[3] = {1, 2, 3};
    Engine()->AddStaticInstance(&handle, kObject, 0, nullptr, pose, position, "nobody", nullptr);
    EXPECT_EQ(handle, 0u);  // no maker of instances yet
    PhysicsObjectCreators creators;
    creators.createInstance = MakeManagedInstance;
    SetPhysicsObjectCreators(creators);
    g_managed.clear();
    uint32_t handles[4];
    Engine()->AddStaticInstance(&handles[0], kObject, 0, nullptr, pose, position, "a", nullptr);
    Engine()->AddDynamicInstance(&handles[1], kDynamicObject, 0, nullptr, pose, position, "b", nullptr);
    g_refuseNext = true;
    // The refusal comes only when the instance is added to a scene, so for now it is parked like
    // the others.
    Engine()->AddKinematicInstance(&handles[2], kObject, 0, nullptr, pose, position, "refused", nullptr);
    g_refuseNext = false;
    Engine()->AddStaticInstance(&handles[3], kObject, 0, nullptr, pose, position, "removed", nullptr);
    EXPECT_EQ(Mgr()->ParkedAdds(), 4u);
    // A parked instance has no scene to leave, so it is dropped from the waiting list and
    // destroyed at once, without a drain.
    Engine()->RemoveInstance(handles[3]);
    EXPECT_EQ(Mgr()->ParkedAdds(), 3u);
    EXPECT_EQ(Journal(), std::vector<std::string>{"~removed"});
    EXPECT_EQ(Engine()->GetRaycast()->GetHitCount(), 0);

    // A scene the runtime refuses keeps them parked.
    nx::record::RefuseCalls("createScene", 1);
    EXPECT_EQ(MakeScene(), nullptr);
    EXPECT_EQ(Mgr()->ParkedAdds(), 3u);
    // Only one call was set to be refused, so this one succeeds and takes over the parked adds.
    // They leave the list here but run in the next Update.
    PhysicsSceneImpl* scene = MakeScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(Mgr()->ParkedAdds(), 0u);
    // Only the first three: the fourth pointer belongs to the instance already destroyed.
    std::vector<FakeInstance*> byAddress(g_managed.begin(), g_managed.begin() + 3);
    // Adds run in the order of the instances' addresses. These depend on the allocator, so the
    // expected lines are worked out at run time.
    std::sort(byAddress.begin(), byAddress.end());
    std::vector<std::string> expected;
    for (FakeInstance* instance : byAddress) {
        expected.push_back("add " + instance->label);
        if (instance->label == "refused")
            expected.push_back("~refused");  // the refused instance goes, not just its handle
    }
    Journal().clear();
    Engine()->Update(0.016f);
    std::vector<std::string> adds;
    // Keeps adds and destructions and leaves out the update lines of the same frame.
    for (const std::string& line : Journal())
        if (line.rfind("add ", 0) == 0 || line[0] == '~')
            adds.push_back(line);
    EXPECT_EQ(adds, expected);
    EXPECT_EQ(g_managed[0]->GetScene(), scene);
    // Each instance is in the list of its own kind, under the handle its caller was given before
    // the scene existed.
    EXPECT_EQ(scene->InstanceList(kStaticInstance), std::list<uint32_t>{handles[0]});
    EXPECT_EQ(scene->InstanceList(kDynamicInstance), std::list<uint32_t>{handles[1]});
    EXPECT_FALSE(PhysicsHandleMgr<IPhysicsInstance>::IsValid(handles[2]));
    // Removal through the scene: the list forgets it and the next drain destroys it.
    Engine()->RemoveInstance(handles[1]);
    // The list changes at once, while the handle stays valid until the next drain destroys the
    // instance.
    EXPECT_TRUE(scene->InstanceList(kDynamicInstance).empty());
    Engine()->Update(0.016f);
    EXPECT_FALSE(PhysicsHandleMgr<IPhysicsInstance>::IsValid(handles[1]));
    Engine()->RemoveInstance(handles[1]);  // stale: nothing
}

// Adds a scene, an observer at the origin and pageables owned by the fixture. Observer positions
// are in game units and pageables in simulation units, a hundred to one.
class PagingTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_NE(MakeScene(), nullptr);
        Mgr()->SetPositionObserver(&observer_);
    }
    // The observer is detached and the pageables give up their handles while the engine still
    // runs; only then does the base shut it down.
    void TearDown() override {
        Mgr()->SetPositionObserver(nullptr);
        pageables_.clear();
        SceneTest::TearDown();
    }
    FakePageable* Add(float x, float y, float z, float radius, bool pagedOut = true) {
        pageables_.push_back(std::make_unique<FakePageable>(x, y, z, radius, pagedOut));
        // The vector holds pointers, so this address stays good when later calls make the vector
        // grow.
        return pageables_.back().get();
    }
    FakeObserver observer_;
    std::vector<std::unique_ptr<FakePageable>> pageables_;
};

TEST_F(PagingTest, ClassifiesOnlyWhenTheObserverLeavesTheBoxSideways) {
    FakePageable* near = Add(10, 0, 0, 1);
    // Starts paged in, so that a classification has something to page out.
    FakePageable* farAway = Add(500, 0, 0, 1, false);
    EXPECT_TRUE(Engine()->GetSceneMgr()->UpdatePaging());
    EXPECT_EQ(near->pageIns, 0);  // the box is centred on the observer already
    observer_.at[2] = 1.0e6;      // up and up: never a classification
    Mgr()->UpdatePaging();
    EXPECT_EQ(near->pageIns, 0);
    observer_.at[0] = 2501;  // out of the 2500-unit half box on x
    observer_.at[2] = 0;
    Mgr()->UpdatePaging();
    // The observer at 2501 is at 25.01 in simulation units: about 15 from the near point, which
    // comes in, and about 475 from the far one, which goes out.
    EXPECT_EQ(near->pageIns, 1);
    EXPECT_EQ(farAway->pageOuts, 1);
    // The box is centred anew on the observer, so its low x edge is 2501 - 2500 = 1.
    EXPECT_EQ(Mgr()->RegionBox()[0], 1.0f);
}

// Each operation costs 20 ms on a manual clock, so the work spreads over several frames. Page-outs
// start only when no page-in is left.
TEST_F(PagingTest, ASlowMachinePagesTenInAFrameAndPageOutsWait) {
    std::vector<FakePageable*> inside, outside;
    // Points at x = 0 to 29, close to the observer's 30 in simulation units.
    for (int i = 0; i < 30; ++i)
        inside.push_back(Add(float(i), 0, 0, 1));
    // Two at exactly the same depth: both are queued.
    inside.push_back(Add(-40, 0, 0, 1));
    inside.push_back(Add(-40, 0, 0, 1));
    for (int i = 0; i < 7; ++i)
        outside.push_back(Add(400, float(i), 0, 1, false));
    os::ManualTimeSource slow;
    // Makes the manual clock the current one for this test, so time moves only when a pageable
    // charges for its work and the counts do not depend on the machine.
    os::ScopedTimeSource clock(slow);
    FakePageable::slowClock = &slow;
    observer_.at[0] = 3000;  // leaves the box: everything is classified
    auto pagedIn = [&] {
        int n = 0;
        for (FakePageable* p : inside)
            n += p->IsPagedOut() ? 0 : 1;
        return n;
    };
    auto pagedOut = [&] {
        int n = 0;
        for (FakePageable* p : outside)
            n += p->IsPagedOut() ? 1 : 0;
        return n;
    };
    Mgr()->UpdatePaging();
    // Ten page-ins at 20 ms use up 200 ms, and the frame stops there.
    EXPECT_EQ(pagedIn(), 10);
    EXPECT_EQ(pagedOut(), 0);
    Mgr()->UpdatePaging();
    Mgr()->UpdatePaging();
    EXPECT_EQ(pagedIn(), 30);
    // Thirty are in after three frames, but two page-ins still wait, so no page-out has started.
    EXPECT_EQ(pagedOut(), 0);
    Mgr()->UpdatePaging();
    EXPECT_EQ(pagedIn(), 32);
    // The fourth frame does the last two page-ins and then five page-outs. That is seven
    // operations and not ten, so page-outs stop sooner; the last two wait for the fifth frame.
    EXPECT_EQ(pagedOut(), 5);
    Mgr()->UpdatePaging();
    EXPECT_EQ(pagedOut(), 7);
    // The clock is a local variable and this pointer is static, so it must not be left set for the
    // next test.
    FakePageable::slowClock = nullptr;
}

// A reset classifies only when the new place is both more than 1500 units away and outside the
// region box. Each of the first two places fails one of these conditions.
TEST_F(PagingTest, ResetRegionIsATeleportOnlyPastFifteenHundredUnitsAndOutsideTheBox) {
    FakePageable* there = Add(35, 0, 0, 1);
    observer_.at[0] = 2000;  // moved inside the box: no classification
    Mgr()->UpdatePaging();
    EXPECT_EQ(there->pageIns, 0);
    // Outside the box, but exactly 1500 from the observer's 2000, which is not yet past the limit.
    const double close[3] = {3500, 0, 0};
    Mgr()->ResetRegion(close);
    EXPECT_EQ(there->pageIns, 0);
    // Far from 2000, but still within the box's 2500 on either side of 0.
    const double inside[3] = {-2400, 0, 0};
    Mgr()->ResetRegion(inside);
    EXPECT_EQ(there->pageIns, 0);
    // One unit further than the first: 1501 away and outside the box, so both conditions hold.
    const double away[3] = {3501, 0, 0};
    Mgr()->ResetRegion(away);
    EXPECT_EQ(there->pageIns, 1);
    // The page-in was done within the call itself, and nothing is left for a later frame.
    EXPECT_EQ(Mgr()->PageInQueued(), 0u);
}

// UpdatePaging answers true with an observer and false without one, even when there is no scene
// and nothing is paged.
TEST_F(SceneTest, NoSceneNoPaging) {
    FakeObserver observer;
    FakePageable pageable(0, 0, 0, 1);
    Mgr()->SetPositionObserver(&observer);
    observer.at[0] = 1.0e5;
    EXPECT_TRUE(Mgr()->UpdatePaging());
    const double away[3] = {-1.0e5, 0, 0};
    Mgr()->ResetRegion(away);
    EXPECT_EQ(pageable.pageIns + pageable.pageOuts, 0);
    Mgr()->SetPositionObserver(nullptr);
    EXPECT_FALSE(Mgr()->UpdatePaging());
}

// A dynamic instance stays free only when its bounds lie wholly over the box in x and y. Height is
// ignored: "inside" reaches from -500 to 500 while the box spans -1 to 1. "crossing" sticks out at
// y = -1 and is frozen, and bounds that just meet the edges count as inside.
TEST_F(SceneTest, DynamicInstancesFreezeUnlessWhollyOverTheBox) {
    PhysicsSceneImpl* scene = MakeScene(1000, 2000, 0);  // origin (10 m, 20 m)
    ASSERT_NE(scene, nullptr);
    struct Row {
        const char* name;
        float bounds[6];
        bool kinematic;
    };
    // The box in world metres is (10, 20) - (30, 40): (0, 0) - (20, 20) in the scene.
    const Row rows[] = {{"inside", {1, 1, -500, 19, 19, 500}, false},
                        {"crossing", {15, -1, 0, 19, 5, 1}, true},
                        {"touching edges", {0, 0, 0, 20, 20, 0}, false}};
    std::vector<FakeInstance*> instances;
    for (const Row& row : rows) {
        auto* instance = new FakeInstance(kDynamicInstance, row.name);
        std::copy(row.bounds, row.bounds + 6, instance->bounds);
        // Starts in the opposite state, so that each row passes only if the update really changes
        // it.
        instance->kinematic = !row.kinematic;
        instances.push_back(instance);
        scene->RegisterInstance(PhysicsHandleMgr<IPhysicsInstance>::Add(instance));
    }
    // World metres: taking off the origin (10, 20) leaves 0 to 20 on both axes in the scene, the
    // frame the bounds are given in.
    const float box[6] = {10, 20, -1, 30, 40, 1};
    // Only posted here; the states change in the Update that follows.
    PostFrozenStateUpdate(box, scene);
    Engine()->Update(0.016f);
    for (size_t i = 0; i < instances.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(instances[i]->kinematic, rows[i].kinematic);
    }
}

}  // namespace

namespace {

// What the start-up leaves unplugged: each entry here waits for the library that fills it.
TEST(PhysicsStartUp, TheTablesTheScenesFillAndTheEntriesStillEmpty) {
    // From empty tables: what other cases installed (the instances' creator among them) is not the scenes' doing.
    SetPhysicsObjectCreators({});
    SetPhysicsWorldLink({});
    // Neither call plugs in creators or controller hooks, which is why those names are expected in
    // the list below.
    InstallPhysicsScenes();
    InstallPhysicsWorldLink();
    const PhysicsSceneFactories& factories = GetPhysicsSceneFactories();
    EXPECT_TRUE(factories.createSceneMgr && factories.createRaycast && factories.createSweepTest &&
                factories.createTerrainMgr && factories.clearTerrainPages);
    const PhysicsWorldLink& link = GetPhysicsWorldLink();
    std::vector<std::string> empty;
    // Checked like the others but not in the expected list, so the world link has to provide it.
    if (!link.objectPlacement)
        empty.push_back("scene object placement (placed instances)");
    const PhysicsObjectCreators& creators = GetPhysicsObjectCreators();
    if (!creators.createCharacter)
        empty.push_back("characters");
    if (!creators.createInstance)
        empty.push_back("instances");
    if (!creators.createTrigger)
        empty.push_back("triggers");
    if (!creators.createRagdollInstance)
        empty.push_back("ragdoll instances");
    if (!GetPhysicsControllerHooks().updateControllers)
        empty.push_back("controller manager");
    // The names must come in the order of the checks above. When start-up begins to fill one of
    // these entries, its name has to leave this list.
    EXPECT_EQ(empty, (std::vector<std::string>{"characters", "instances", "triggers", "ragdoll instances",
                                               "controller manager"}));
    EXPECT_TRUE(link.terrainAt && link.terrainExtent && link.terrainRoot && link.cutoutsOff && link.tileChild &&
                link.tileBox && link.tileStep && link.tileHeights && link.tileFlags && link.refineTiles &&
                link.boxTouchesCutout && link.pointInCutout && link.displacementFor && link.displacedHeight &&
                link.sceneCamera && link.insideInterior && link.positionIndoors && link.positionInInterior &&
                link.objectPosition);
    // Empties the link again, since it would otherwise stay in place for later tests.
    SetPhysicsWorldLink({});
}

}  // namespace
