// An actor's death without a ragdoll: mount and climb left, the death animation held, the local player's camera,
// combat and prompt; the ragdoll taking over when a description, a physics scene and a scene object are there (and
// the limit of 5 without physics hardware, which the local player does not count against).
#include <string>
#include <vector>

#include "core/game_clock.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "models/v3d_model.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "physics/scene/physics_ragdoll.h"
#include "platform/os/time_source.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "tools/physics_test_scenes.h"
#include "tools/ragdoll_writer.h"

namespace {

using actortest::ActorTest;

std::vector<std::string>& DeathCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// Records what dying asks of it.
class DyingActor : public Actor {
public:
    using Actor::Actor;
    bool PlayStateAnimation(int state, int, bool*) override {
        DeathCalls().push_back("state " + std::to_string(state));
        return true;
    }
    Actor* GetMount() override { return mount; }
    void RideMount(Actor* m) override {
        DeathCalls().push_back(m ? "ride" : "dismount");
        mount = m;
    }
    void EnterVehicle(Actor* v) override { DeathCalls().push_back(v ? "enter" : "leave vehicle"); }
    void UpdateUpperBodyAnimation(int state, bool) override {
        DeathCalls().push_back("upper " + std::to_string(state));
    }
    bool PlayerHookB() override { return true; }
    void PlayerHookF() override { DeathCalls().push_back("hook F"); }
    Actor* mount = nullptr;
};

// A ragdoll description that reads nothing, and instances that only count.
class StandInRagdoll final : public IPhysicsRagdoll {
public:
    bool Load(VFDIR*) override { return true; }
};
class StandInInstance final : public IPhysicsRagdollInstance {
public:
    explicit StandInInstance(int32_t group) : IPhysicsRagdollInstance(group) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override { ++updates; }
    int updates = 0;
};
IPhysicsRagdollInstance* MakeInstance(uint32_t* handle, int32_t group, uint32_t, IPhysicsScene*, V3DOBJECT*,
                                      IPhysicsHandleNotify<IPhysicsRagdollInstance>*) {
    auto* instance = new StandInInstance(group);
    *handle = PhysicsHandleMgr<IPhysicsRagdollInstance>::Add(instance);
    return instance;
}

// Terrain collision under every point (west of x 1000 with `westOnly`).
class EverywhereTerrain final : public IPhysicsTerrainMgr {
public:
    static inline bool westOnly = false;
    bool Initialize(IPhysicsScene*, const double*, int32_t, int32_t) override { return true; }
    void Release() override {}
    void Update(const double*) override {}
    bool ContainsPoint(const double* p) const override { return !westOnly || p[0] < 1000; }
    bool GetPagesOverlapping(const float*, std::vector<IPhysicsTerrainPage*>&) const override { return false; }
};

class ActorDeathTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        DeathCalls().clear();
        world_ = std::make_unique<GameWorld>();
        world_->scene = V3D_CreateScene();
        SetGameWorld(world_.get());
        CameraLink().mode = [] { return cameraMode; };
        CameraLink().setMode = [](int mode) { DeathCalls().push_back("camera mode " + std::to_string(mode)); };
        CameraLink().setFollowDistance = [](float d) { DeathCalls().push_back("follow " + std::to_string(int(d))); };
        CameraLink().setPitch = [](float p) { DeathCalls().push_back("pitch " + std::to_string(int(p))); };
        PlayerLink().setCombatMode = [](bool on) { DeathCalls().push_back(on ? "combat on" : "combat off"); };
        WorldUiLink().requestRegen = [](bool prompt) { DeathCalls().push_back(prompt ? "regen prompt" : "regen"); };
    }
    void TearDown() override {
        CameraLink() = {};
        PlayerLink().setCombatMode = nullptr;
        WorldUiLink().requestRegen = nullptr;
        for (auto& a : actors_)
            a->sceneObject = nullptr;  // stand-in pointers
        actors_.clear();
        if (IPhysicsEngine::Exists())
            IPhysicsEngine::Instance()->Shutdown();
        SetPhysicsObjectCreators({});
        SetGameWorld(nullptr);
        world_.reset();
        nx::SelectBackend("bullet");
        ActorTest::TearDown();
    }
    DyingActor* Make(bool local = false) {
        actors_.push_back(
            std::make_unique<DyingActor>(UID{1, 0xA0000001u + uint32_t(actors_.size())}, kEntityCharacter, true));
        DyingActor* a = actors_.back().get();
        a->localPlayer = local;
        a->skeletonName = "wolf";
        return a;
    }
    // A running engine on the recording runtime whose ragdoll instances count, a physics scene in the world and a
    // ragdoll description for "wolf".
    void StartPhysics() {
        ASSERT_TRUE(nx::SelectBackend("record"));
        physics_tools::InstallTestScenes();
        PhysicsObjectCreators creators;
        creators.createRagdollInstance = MakeInstance;
        SetPhysicsObjectCreators(creators);
        PhysicsSceneFactories factories = GetPhysicsSceneFactories();
        factories.loadRagdoll = [](VFDIR*, const char*) -> IPhysicsRagdoll* { return new StandInRagdoll; };
        factories.createTerrainMgr = []() -> IPhysicsTerrainMgr* { return new EverywhereTerrain; };
        SetPhysicsSceneFactories(factories);
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        ASSERT_TRUE(engine->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        world_->physicsScene = engine->CreateScene(origin, world_->scene, 0);
        ASSERT_NE(engine->LoadRagdoll(nullptr, "wolf_ragdoll.xml"), 0u);
        const double centre[3] = {0, 0, 0};
        terrain_ = engine->CreateTerrainMgr(world_->physicsScene, centre);
    }
    static inline int cameraMode = 2;
    std::unique_ptr<GameWorld> world_;
    std::vector<std::unique_ptr<DyingActor>> actors_;
    IPhysicsTerrainMgr* terrain_ = nullptr;
    V3DOBJECT object_{};
};

// Without physics every death plays the death animation and holds it; riding actors are dismounted upright first,
// climbing ones set level.
TEST_F(ActorDeathTest, WithoutPhysicsTheDeathAnimationHolds) {
    DyingActor* rider = Make();
    DyingActor horse(UID{1, 0xA0000100u}, kEntityCharacter, true);
    rider->mount = &horse;
    rider->stance = 4;
    rider->physicsCharacter = 77;
    rider->emoteFlag = 1;
    rider->Die();
    EXPECT_EQ(DeathCalls(), (std::vector<std::string>{"dismount", "leave vehicle", "state 255"}));
    EXPECT_EQ(rider->stance, 0);
    EXPECT_EQ(rider->animationFlags, 0x10100u);
    EXPECT_EQ(rider->physicsCharacter, 0u);
    EXPECT_EQ(rider->emoteFlag, 0);
    EXPECT_EQ(rider->ragdollInstance, 0u);

    DyingActor* climber = Make();
    climber->stance = 11;
    climber->SetOrientation(900, 30, 10);
    climber->Die();
    EXPECT_EQ(climber->stance, 0);
    EXPECT_FLOAT_EQ(climber->GetHeading(), 900);
    EXPECT_FLOAT_EQ(climber->GetPitch(), 0);
    EXPECT_FLOAT_EQ(climber->GetBank(), 0);
}

// The local player leaves combat, gets the idle, the camera from behind and above (only from modes 0, 1 and 2) and
// the fatal-injury prompt.
TEST_F(ActorDeathTest, TheLocalPlayersCameraCombatAndPrompt) {
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        DeathCalls().clear();
        cameraMode = mode;
        DyingActor* player = Make(true);
        player->Die();
        std::vector<std::string> expected = {"combat off", "hook F", "state 0"};
        if (mode <= 2)
            expected.insert(expected.end(), {"camera mode 1", "follow 500", "pitch -150"});
        expected.insert(expected.end(), {"state 255", "upper 0", "regen prompt"});
        EXPECT_EQ(DeathCalls(), expected);
        EXPECT_EQ(player->animationFlags, 0x10100u);
    }
    cameraMode = 2;
}

// With a description, a physics scene, a scene object and terrain below, dying makes a ragdoll (flags 0x200) that
// takes the character's last hit; without physics hardware the sixth live ragdoll is refused to other actors, not to
// the local player; the ragdoll is stepped by the actor's animation update.
TEST_F(ActorDeathTest, RagdollsUpToTheLimitAndTheLocalPlayerBeyondIt) {
    StartPhysics();
    ASSERT_NE(terrain_, nullptr);
    std::vector<DyingActor*> dead;
    for (int i = 0; i < 6; ++i) {
        DyingActor* npc = Make();
        npc->sceneObject = &object_;  // a bare record: the stand-in instances read nothing of it
        npc->Die();
        dead.push_back(npc);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dead[i]->animationFlags, 0x200u) << i;
        EXPECT_TRUE(PhysicsHandleMgr<IPhysicsRagdollInstance>::IsValid(dead[i]->ragdollInstance)) << i;
    }
    EXPECT_EQ(dead[5]->animationFlags, 0x10100u);
    EXPECT_EQ(IPhysicsEngine::Instance()->GetRagdollInstanceCount(), 5);
    DyingActor* player = Make(true);
    player->Die();
    EXPECT_EQ(player->animationFlags, 0x200u);
    auto* ragdoll =
        static_cast<StandInInstance*>(PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(player->ragdollInstance));
    ASSERT_NE(ragdoll, nullptr);
    player->UpdateAnimation(0.016f, true, false);
    EXPECT_EQ(ragdoll->updates, 1);
}

// The character an NPC walked with: what a shot that hit it wrote.
class ShotCharacter final : public IPhysicsCharacter {
public:
    explicit ShotCharacter(IPhysicsScene* scene) : IPhysicsCharacter(kNPC, scene) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

// On Bullet with the real ragdolls: an NPC shot from behind dies into a ragdoll of its skeleton's description that
// falls away from the hit, rests and is removed while its actor follows it; another over no terrain and outside
// any interior dies with its animation.
TEST_F(ActorDeathTest, AShotNpcFallsAwayRestsAndGoes) {
    ASSERT_TRUE(nx::SelectBackend("bullet"));
    physics_tools::InstallTestScenes();
    InstallPhysicsRagdolls();
    PhysicsSceneFactories factories = GetPhysicsSceneFactories();
    factories.createTerrainMgr = []() -> IPhysicsTerrainMgr* { return new EverywhereTerrain; };
    SetPhysicsSceneFactories(factories);
    EverywhereTerrain::westOnly = true;
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    ASSERT_TRUE(engine->Initialize(nullptr, "", 10000.0f, false));
    const double origin[3] = {0, 0, 0};
    world_->physicsScene = engine->CreateScene(origin, scene_, 0);
    ASSERT_NE(world_->physicsScene, nullptr);
    ASSERT_NE(engine->CreateTerrainMgr(world_->physicsScene, origin), nullptr);
    // The ground, owned by a terrain collidable (what the downward ray asks for).
    physics_tools::StaticOwner groundOwner(kTerrain);
    physics_tools::AddBox(world_->physicsScene, groundOwner.GetHandle(), kTerrain, {0, 0, -0.5f}, {50, 50, 0.5f}, 0);
    // The game clock on a stepped source (the ragdoll's rest is timed by it).
    os::ManualTimeSource time;
    os::ScopedTimeSource scope(time);
    delete GameClock::Instance();
    GameClock::Instance();
    dir_.Write("npc_ragdoll.xml", ragdollwriter::Write(ragdollwriter::Skeleton15Collection()));
    ASSERT_NE(engine->LoadRagdoll(nullptr, "npc_ragdoll.xml"), 0u);

    // The body's model: a node per bone at its head, a skin over them.
    std::vector<modelwriter::Node> nodes = {objtest::BoxNode("base", "", objtest::kUnitBox),
                                            objtest::EmptyNode("bip01", "base")};
    modelwriter::Skin skin;
    skin.meshes = {"body"};
    for (const ragdollwriter::Bone& bone : ragdollwriter::Skeleton15()) {
        nodes.push_back(objtest::EmptyNode(bone.name, bone.nodeParent));
        for (int i = 0; i < 3; ++i) {
            nodes.back().base[3 + 4 * i] = bone.head[i] * 100;
            nodes.back().inverseBase[3 + 4 * i] = -bone.head[i] * 100;
        }
        skin.bones.push_back({bone.name, {}});
    }
    nodes.push_back(objtest::BoxNode("body", "", objtest::kUnitBox));
    V3DMODEL* model = Model(nodes, {"stone"}, &skin);
    ASSERT_NE(model, nullptr);

    DyingActor* npc = Make();
    npc->skeletonName = "npc";
    const double at[3] = {200, 0, 0};
    npc->sceneObject = Add(model, at);
    npc->Pos = {at[0], at[1], at[2]};
    auto* character = new ShotCharacter(world_->physicsScene);
    npc->physicsCharacter = PhysicsHandleMgr<IPhysicsCharacter>::Add(character);
    // Shot from a metre behind the chest along +x.
    character->rayHit.position[0] = 100;
    character->rayHit.position[2] = 140;
    character->rayHit.direction[0] = 1;
    character->rayHit.value = 6;
    character->rayHit.kind = 1;
    npc->Die();
    EXPECT_EQ(npc->animationFlags, 0x200u);
    EXPECT_EQ(npc->physicsCharacter, 0u);
    auto* ragdoll =
        static_cast<PhysicsRagdollInstanceImpl*>(PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(npc->ragdollInstance));
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_EQ(ragdoll->GetCollisionGroup(), kRagdoll);  // terrain below
    EXPECT_EQ(ragdoll->rayHit.kind, 1);                 // the character's hit taken over
    engine->Update(0.016f);                             // the add: the bodies are made
    EXPECT_TRUE(ragdoll->IsInScene());
    int frames = 0;
    for (; frames < 900 && PhysicsHandleMgr<IPhysicsRagdollInstance>::IsValid(npc->ragdollInstance); ++frames) {
        time.AdvanceMilliseconds(16);
        GameClock::Instance()->Update();
        npc->UpdateAnimation(0.016f, true, false);
        engine->UpdateScenesOnly(0.016f);
        engine->Update(0.016f);
    }
    EXPECT_FALSE(PhysicsHandleMgr<IPhysicsRagdollInstance>::IsValid(npc->ragdollInstance)) << "never removed";
    EXPECT_GT(frames, 180);
    EXPECT_GT(npc->Pos.x, 210.0);  // fallen away from the shot, and the actor follows its body
    EXPECT_LT(npc->Pos.z, 40.0);

    // East of the terrain and in no interior: the death animation.
    DyingActor* far = Make();
    far->skeletonName = "npc";
    const double east[3] = {3000, 0, 0};
    far->sceneObject = Add(model, east);
    far->Pos = {east[0], east[1], east[2]};
    far->Die();
    EXPECT_EQ(far->animationFlags, 0x10100u);
    EXPECT_EQ(far->ragdollInstance, 0u);
    EverywhereTerrain::westOnly = false;
    delete GameClock::Instance();  // made on the stepped source, which ends here
}

}  // namespace
