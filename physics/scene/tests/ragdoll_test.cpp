// Ragdolls on Bullet through the engine: a writer-made 15-bone body made at a model's animated pose, its nodes
// following the bodies, the killing hit's push, rest and the removal it asks for; refusals without a pelvis or
// with a file that is no collection; the energy and time rules.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/game_clock.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_events.h"
#include "physics/scene/physics_ragdoll.h"
#include "physics/scene/tests/scene_fakes.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "scene/tests/object_test_support.h"
#include "tools/model_writer.h"
#include "tools/physics_test_scenes.h"
#include "tools/ragdoll_writer.h"

namespace {

// The game's sink: a refused add destroys the instance; a removal clears the handle it is shown.
class Sink final : public IPhysicsHandleNotify<IPhysicsRagdollInstance> {
public:
    void Notify(uint32_t* handle, uint32_t outcome) override {
        outcomes.push_back(outcome);
        if (outcome == kEventRefused)
            PhysicsHandleMgr<IPhysicsRagdollInstance>::Destroy(*handle);
        if (outcome != kEventAdded)
            *handle = 0;
    }
    std::vector<uint32_t> outcomes;
};

class Ragdolls : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        delete GameClock::Instance();
        GameClock::Instance();  // made on the stepped source
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        physics_tools::InstallTestScenes();
        InstallPhysicsRagdolls();
        engine_ = IPhysicsEngine::Instance();
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        physics_ = engine_->CreateScene(origin, scene_, 0);
        ASSERT_NE(physics_, nullptr);
        files_ = VF_OpenDirFile((tmp_ / "data.dir").c_str());
        ASSERT_NE(files_, nullptr);
        dirs_.push_back(files_);
        // The ground: a static slab whose top is at z 0.
        ground_ = physics_tools::AddBox(physics_, 0, kTerrain, {0, 0, -0.5f}, {50, 50, 0.5f}, 0);
        ASSERT_NE(ground_, nullptr);
    }
    void TearDown() override {
        if (IPhysicsEngine::Exists())
            IPhysicsEngine::Instance()->Shutdown();
        SetPhysicsObjectCreators({});
        delete GameClock::Instance();
        ObjectTest::TearDown();
    }

    // A file in the engine's source.
    void File(const std::string& name, const std::string& text) {
        blocks_.push_back(std::make_unique<std::string>(text));
        ASSERT_EQ(VF_AddBuffer(files_, blocks_.back()->data(), uint32_t(blocks_.back()->size()), name.c_str(), 0),
                  VF_OK);
    }
    // A model of the 15-bone body: "base", one node per bone at its head (centimetres), the forearms' twist nodes,
    // and a skinned mesh over every bone.
    V3DMODEL* SkeletonModel() {
        std::vector<modelwriter::Node> nodes = {objtest::BoxNode("base", "", objtest::kUnitBox),
                                                objtest::EmptyNode("bip01", "base")};
        modelwriter::Skin skin;
        skin.meshes = {"body"};
        auto bind = [](modelwriter::Node& n, const float head[3]) {
            for (int i = 0; i < 3; ++i) {
                n.base[3 + 4 * i] = head[i] * 100;
                n.inverseBase[3 + 4 * i] = -head[i] * 100;
            }
        };
        for (const ragdollwriter::Bone& bone : ragdollwriter::Skeleton15()) {
            nodes.push_back(objtest::EmptyNode(bone.name, bone.nodeParent));
            bind(nodes.back(), bone.head);
            skin.bones.push_back({bone.name, {}});
            const std::string name = bone.name;
            if (name == "bip01_l_forearm" || name == "bip01_r_forearm") {
                nodes.push_back(
                    objtest::EmptyNode(name == "bip01_l_forearm" ? "bip01_l_foretwist" : "bip01_r_foretwist", name));
                bind(nodes.back(), bone.head);
            }
        }
        nodes.push_back(objtest::BoxNode("body", "", objtest::kUnitBox));
        return Model(nodes, {"stone"}, &skin);
    }
    // A ragdoll of the description for an NPC standing at the position (centimetres), its add run.
    PhysicsRagdollInstanceImpl* Spawn(uint32_t description, const double position[3], int32_t group = kRagdoll) {
        object_ = Add(model_ ? model_ : (model_ = SkeletonModel()), position);
        EXPECT_NE(object_, nullptr);
        engine_->AddRagdollInstance(&handle_, group, description, physics_, object_, object_->rotation.m,
                                    object_->position, &sink_);
        auto* instance =
            static_cast<PhysicsRagdollInstanceImpl*>(PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(handle_));
        engine_->Update(0.016f);  // the add event
        return instance;
    }
    // One frame of the game: the clock and the ragdoll's update (Tick), the engine's step.
    void Tick(PhysicsRagdollInstanceImpl* instance, float dt = 0.016f) {
        time_.AdvanceMilliseconds(16);
        GameClock::Instance()->Update();
        // The game updates a ragdoll while its handle is live.
        if (PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(handle_) == instance)
            instance->Update(dt, false);
    }
    void Step() {
        engine_->UpdateScenesOnly(0.016f);
        engine_->Update(0.016f);
    }
    void Frame(PhysicsRagdollInstanceImpl* instance) {
        Tick(instance);
        Step();
    }
    uint32_t Description() {
        File("npc_ragdoll.xml", ragdollwriter::Write(ragdollwriter::Skeleton15Collection()));
        return engine_->LoadRagdoll(files_, "npc_ragdoll.xml");
    }
    // Where a bone's head is drawn (centimetres, world): its node's world matrix on the bind head, plus the object.
    std::vector<double> DrawnHead(const char* name) {
        V3DNODE* node = V3D_FindNode(name, model_);
        const float* m = node->worldMatrix.m;
        const float h[3] = {node->baseMatrix.m[3], node->baseMatrix.m[7], node->baseMatrix.m[11]};
        std::vector<double> out(3);
        for (int r = 0; r < 3; ++r)
            out[r] = m[r * 4] * h[0] + m[r * 4 + 1] * h[1] + m[r * 4 + 2] * h[2] + m[r * 4 + 3] + object_->position[r];
        return out;
    }
    static std::vector<double> BodyAt(PhysicsRagdollInstanceImpl* instance, const char* name) {
        nx::Vec3 p = instance->FindBone(name)->LiveActor()->getGlobalPosition();
        return {p.x * 100.0, p.y * 100.0, p.z * 100.0};
    }

    os::TempDir tmp_;
    os::ManualTimeSource time_;
    os::ScopedTimeSource scope_{time_};
    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* physics_ = nullptr;
    VFDIR* files_ = nullptr;
    nx::Actor* ground_ = nullptr;
    V3DMODEL* model_ = nullptr;
    V3DOBJECT* object_ = nullptr;
    uint32_t handle_ = 0;
    Sink sink_;
};

// Killed by a shot from behind (-x): the body falls away along +x, its nodes follow its bodies every frame, it comes
// to rest, and three seconds later asks for its removal, which the next drain carries out.
TEST_F(Ragdolls, FallsAwayFollowsRestsAndAsksForRemoval) {
    const uint32_t description = Description();
    ASSERT_NE(description, 0u);
    EXPECT_EQ(engine_->FindRagdoll("npc_ragdoll.xml"), description);
    const double at[3] = {200, 0, 0};
    PhysicsRagdollInstanceImpl* instance = Spawn(description, at);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(sink_.outcomes, (std::vector<uint32_t>{kEventAdded}));
    ASSERT_TRUE(instance->IsInScene());
    EXPECT_EQ(instance->GetBoneCount(), 15u);
    EXPECT_EQ(instance->GetJointCount(), 14u);
    // Bodies start where the animated pose has the bones: the pelvis head 1 m up, at the NPC.
    const std::vector<double> pelvis0 = BodyAt(instance, "bip01_pelvis");
    EXPECT_NEAR(pelvis0[0], 200, 0.5);
    EXPECT_NEAR(pelvis0[2], 100, 0.5);
    // The forearm's twist node follows the forearm; the bones carry the ragdoll's group.
    EXPECT_EQ(instance->FindBone("bip01_l_forearm")->twistNode, V3D_FindNode("bip01_l_foretwist", model_));
    EXPECT_EQ(instance->FindBone("bip01_r_thigh")->GetCollisionGroup(), uint32_t(kRagdoll));

    // The shot's record: from 1 m behind the chest, along +x, value 6 (a strong push).
    instance->rayHit.position[0] = 100;
    instance->rayHit.position[2] = 140;
    instance->rayHit.direction[0] = 1;
    instance->rayHit.value = 6;
    instance->rayHit.kind = 1;
    bool followed = true;
    auto live = [&] { return PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(handle_) != nullptr; };
    int frame = 0;
    for (; frame < 900 && live(); ++frame) {
        Tick(instance);
        if (frame == 0) {
            EXPECT_EQ(instance->rayHit.kind, 0);  // pushed once
        }
        if (frame < 120 && live()) {
            // Every bone's drawn head is where its body is (the bodies' frames sit at the heads).
            for (const char* bone : {"bip01_pelvis", "bip01_spine2", "bip01_l_calf", "bip01_r_forearm"}) {
                const std::vector<double> drawn = DrawnHead(bone), body = BodyAt(instance, bone);
                for (int i = 0; i < 3; ++i) {
                    if (std::fabs(drawn[i] - body[i]) >= 1.0 && followed) {
                        ADD_FAILURE() << bone << " frame " << frame << " axis " << i << " drawn " << drawn[i]
                                      << " body " << body[i];
                        followed = false;
                    }
                }
            }
        }
        Step();
    }
    EXPECT_TRUE(followed);
    // It fell away from the shot and lies on the ground.
    EXPECT_FALSE(live()) << "never asked for removal";
    EXPECT_GT(frame, 3 * 60);  // three seconds asleep at least
    EXPECT_EQ(sink_.outcomes.back(), kEventDiscarded);
    EXPECT_GT(object_->position[0], 210.0);
    EXPECT_LT(object_->position[2], 40.0);
    // The removal event ran with the drain: the instance is gone.
    EXPECT_EQ(engine_->GetRagdollInstanceCount(), 0);
}

// The add is refused without a pelvis body (the sink destroys the instance); a file that is no collection, or no
// file, loads no description; an object without a model instance makes no instance.
TEST_F(Ragdolls, RefusalsLeaveNothing) {
    ragdollwriter::Collection noPelvis = ragdollwriter::Skeleton15Collection();
    noPelvis.actors.erase(noPelvis.actors.begin());
    noPelvis.joints.clear();
    File("headless_ragdoll.xml", ragdollwriter::Write(noPelvis));
    const uint32_t description = engine_->LoadRagdoll(files_, "headless_ragdoll.xml");
    ASSERT_NE(description, 0u);
    const double at[3] = {0, 0, 0};
    Spawn(description, at);
    EXPECT_EQ(sink_.outcomes, (std::vector<uint32_t>{kEventRefused}));
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(handle_), nullptr);

    File("vendor_ragdoll.xml", "<NXUSTREAM2><NxuPhysicsCollection/></NXUSTREAM2>");
    File("empty_ragdoll.xml", "");
    File("short_ragdoll.xml", ragdollwriter::Write(ragdollwriter::Skeleton15Collection()).substr(0, 300));
    for (const char* name : {"vendor_ragdoll.xml", "empty_ragdoll.xml", "short_ragdoll.xml", "none_ragdoll.xml"})
        EXPECT_EQ(engine_->LoadRagdoll(files_, name), 0u) << name;

    uint32_t handle = 7;
    EXPECT_EQ(CreateRagdollInstance(&handle, kRagdoll, description, physics_, nullptr, &sink_), nullptr);
    EXPECT_EQ(handle, 0u);
}

// A push waits out a step of 0 or one that is not finite; a push of kind 2 goes to the upper spine as the unit
// direction raised to at least 0.1 upward.
TEST_F(Ragdolls, PushWaitsForAUsableStep) {
    const double at[3] = {0, 0, 0};
    PhysicsRagdollInstanceImpl* instance = Spawn(Description(), at);
    ASSERT_NE(instance, nullptr);
    instance->rayHit.direction[1] = -3;
    instance->rayHit.direction[2] = -1;
    instance->rayHit.kind = 2;
    instance->Update(0.0f, false);
    instance->Update(std::nanf(""), false);
    EXPECT_EQ(instance->rayHit.kind, 2);
    instance->Update(0.016f, false);
    EXPECT_EQ(instance->rayHit.kind, 0);
    // (0, -3, 0.1) normalised.
    const float length = std::sqrt(9.0f + 0.01f);
    EXPECT_NEAR(instance->rayHit.direction[1], -3 / length, 1e-5);
    EXPECT_NEAR(instance->rayHit.direction[2], 0.1f / length, 1e-5);
}

// Past 30 seconds every awake update stops the bodies, and the instance asks for removal once 5 percent of the
// pelvis mass exceeds the average energy; without a sink it never asks.
TEST_F(Ragdolls, ThirtySecondsEndIt) {
    const double at[3] = {0, 0, 0};
    PhysicsRagdollInstanceImpl* instance = Spawn(Description(), at);
    ASSERT_NE(instance, nullptr);
    time_.AdvanceMilliseconds(31000);
    GameClock::Instance()->Update();
    instance->SetNotifySink(nullptr);
    for (int i = 0; i < 5; ++i)
        Frame(instance);
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(handle_), instance);
    instance->SetNotifySink(&sink_);
    Frame(instance);
    EXPECT_EQ(sink_.outcomes.back(), kEventDiscarded);
    EXPECT_EQ(PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(handle_), nullptr);
}

}  // namespace
