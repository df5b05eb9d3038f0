// The first-person arms: built on the player's model on first use, their clip clock on a stepped clock (slowed at a
// walk, wrapped while the hand is free, ended with a marked action and back to the idle), the grips' weights, and
// on the recording device the arms drawn in first-person view and not in third.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "game/entities/weapon_type.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/weapon_use.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "platform/gfx/record/record_backend.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "scene/v3d_object.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_view.h"

namespace {

using actortest::ActorTest;

int g_cameraMode = 0;
V3DCAMERA* g_camera = nullptr;

class FirstPersonArmsTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        // The set's clips at 30 frames a second: the arms' base and grip, the rifle's idle and bob (31 keys,
        // looping) and its fire (11 keys).
        const std::string still = actortest::Clip({{"arm", 0.0f}}, 31);
        for (const char* n : {"ubpi1", "hands", "rif_idle", "rif_bob"})
            AddClip(n, still);
        AddClip("rif_fire", actortest::Clip({{"arm", 1.0f}}, 11));
        world_ = std::make_unique<GameWorld>();
        world_->scene = scene_;
        SetGameWorld(world_.get());
        g_camera = vtest::PerspectiveCamera(640, 480, 900, 700, 10, 100000);
        V3D_SetCameraPositionD(g_camera, 0, 0, 170);
        V3D_SetCameraDirection(g_camera, 1, 0, 0);
        V3D_UpdateCamera(g_camera);
        g_cameraMode = 0;
        CameraLink().mode = [] { return g_cameraMode; };
        CameraLink().view = [] { return g_camera; };
        PlayerHook() = PlayerHooks{};
        rifle_.name = "rifle";
        rifle_.prefix = "rif";
        rifle_.flags = kWeaponRifle | kWeaponTwoHanded;
        player_ = Player::Instance();
        player_->Initialize(3, "Bob", nullptr, "wolf", 7, record_);
        player_->BuildAnimationTree(Set());
        player_->rightWeaponType = &rifle_;
        player_->leftWeaponType = &BarehandedWeaponType();
        player_->activeWeaponSlot = kHandRight;
    }
    void TearDown() override {
        Player::DestroyInstance();
        PlayerHook() = PlayerHooks{};
        V3D_DestroyCamera(g_camera);
        g_camera = nullptr;
        world_->scene = nullptr;
        SetGameWorld(nullptr);
        world_.reset();
        ActorTest::TearDown();
    }
    static float GripWeight(Player* p, int hand) { return p->arms.gripWeight[hand]->target; }

    std::unique_ptr<GameWorld> world_;
    WeaponType rifle_;
    Player* player_ = nullptr;
};

}  // namespace

TEST_F(FirstPersonArmsTest, BuiltOnFirstUseWithTheIdleAndRebuiltForANewModel) {
    EXPECT_EQ(player_->arms.tree, nullptr);
    player_->UpdateFirstPersonArms(0.0);
    ASSERT_NE(player_->arms.tree, nullptr);
    ASSERT_NE(player_->arms.instance, nullptr);
    EXPECT_EQ(player_->arms.model, record_->model);
    // Not standing idle and not looking through the sights: the walking bob.
    EXPECT_EQ(player_->armsClipName, "rif_bob");
    V3DANIMTREE* first = player_->arms.tree;
    player_->UpdateFirstPersonArms(0.1);
    EXPECT_EQ(player_->arms.tree, first);  // kept while the model stays
    player_->FreeFirstPersonArms();
    EXPECT_EQ(player_->arms.tree, nullptr);
    EXPECT_TRUE(player_->armsClipName.empty());
}

// The clip time advances by dt x 30 frames a second; while the hand is free a slow walk divides the rate by
// 4 - speed / 100 (not at rest, not from 300 on).
TEST_F(FirstPersonArmsTest, TheClockRunsSlowerAtAWalk) {
    struct Row {
        float speed;
        double frames;  // after 0.1 s
    };
    player_->UpdateFirstPersonArms(0.0);
    actortest::ForRows(
        std::vector<Row>{
            {0.0f, 3.0}, {0.05f, 3.0}, {100.0f, 1.0}, {200.0f, 1.5}, {250.0f, 2.0}, {300.0f, 3.0}, {600.0f, 3.0}},
        [&](const Row& row) {
            player_->armsClock = 0;
            player_->velocity[0] = row.speed * 0.6f;
            player_->velocity[1] = row.speed * 0.8f;
            player_->UpdateFirstPersonArms(0.1);
            EXPECT_NEAR(player_->armsClock, row.frames, 1e-6);
        });
    // A marked action runs at the clip's own rate whatever the speed.
    player_->handAction[0] = 1;
    player_->armsClock = 0;
    player_->velocity[0] = 100.0f, player_->velocity[1] = 0.0f;
    player_->UpdateFirstPersonArms(0.1);
    EXPECT_NEAR(player_->armsClock, 3.0, 1e-6);
}

// A free hand's looping clip wraps at its length and one frame more, with the grips on; a marked action turns the
// grips off, and at its end clears both markers and goes back to the idle.
TEST_F(FirstPersonArmsTest, AFreeClipWrapsAndAMarkedActionEndsInTheIdle) {
    player_->UpdateFirstPersonArms(0.0);
    ASSERT_NE(player_->armsClip, nullptr);
    const double looped = double(player_->armsClip->length) + 1.0;  // 31 keys looping: 30 frames, and one more
    EXPECT_EQ(looped, 31.0);
    player_->armsClock = 30.0;
    player_->UpdateFirstPersonArms(0.1);  // 33 frames
    EXPECT_NEAR(player_->armsClock, 2.0, 1e-6);
    EXPECT_EQ(GripWeight(player_, 0), 1.0f);
    EXPECT_EQ(GripWeight(player_, 1), 1.0f);

    player_->PlayWeaponAnim(kWeaponFire, true);
    EXPECT_EQ(player_->armsClipName, "rif_fire");
    EXPECT_EQ(player_->armsClock, 0.0);
    player_->handAction[0] = 1;
    player_->handAction[1] = 2;
    player_->UpdateFirstPersonArms(0.2);  // 6 of 11 frames
    EXPECT_EQ(player_->armsClipName, "rif_fire");
    EXPECT_EQ(GripWeight(player_, 0), 0.0f);
    // The idle may not interrupt it.
    player_->PlayWeaponAnim(kWeaponIdle, false);
    EXPECT_EQ(player_->armsClipName, "rif_fire");
    player_->UpdateFirstPersonArms(0.2);  // 12 frames: past the end
    EXPECT_EQ(player_->handAction[0], 0);
    EXPECT_EQ(player_->handAction[1], 0);
    EXPECT_EQ(player_->armsClipName, "rif_bob");
    EXPECT_EQ(player_->armsClock, 0.0);
    player_->UpdateFirstPersonArms(0.0);
    EXPECT_EQ(GripWeight(player_, 0), 1.0f);
}

// Drawn through the scene object's callback on the recording device: in first-person view the arms' instance is
// drawn in place of the body, placed at the camera and lowered (the model's nodes are drawn 164 units higher than the
// body standing at the player's feet, 170 below the camera); in third person the body is drawn. The arms show only
// what the body shows in first person.
TEST_F(FirstPersonArmsTest, TheArmsAreDrawnInFirstPersonOnly) {
    player_->SetPosition(0.0, 0.0, 0.0);
    player_->FinishModelSetup(nullptr, scene_);
    ASSERT_NE(player_->sceneObject, nullptr);
    player_->UpdateFirstPersonArms(0.0);
    ASSERT_TRUE(player_->arms.instance);
    V3DNODE* spine = V3D_FindNode("spine", record_->model);
    ASSERT_NE(spine, nullptr);
    V3D_HideInstanceNode(spine, player_->sceneObject->instance);
    scene_->lastStep = 0.0625f;
    // One frame in the mode: the draws made and the height the model's base node was drawn at.
    auto frame = [&](int mode, float* baseHeight) {
        g_cameraMode = mode;
        player_->sceneObject->cameraDistance2 = 1.0f;
        Actor::DrawCallback(g_camera, player_->sceneObject, -1);
        gfx::record::ClearLog();
        V3D_BeginModelDraw();
        player_->Draw(player_->sceneObject, g_camera, 0.0625f);
        V3D_RenderQueueFlush(g_camera);
        V3D_EndModelDraw();
        *baseHeight = record_->baseNode->worldMatrix.m[11];
        return gfx::record::LogTexts({"DrawIndexedPrimitive"}).size();
    };
    float third = 0, first = 0;
    EXPECT_GT(frame(2, &third), 0u);
    EXPECT_FALSE(player_->FirstPersonArmsShown());
    EXPECT_GT(frame(0, &first), 0u);
    EXPECT_TRUE(player_->FirstPersonArmsShown());
    EXPECT_NEAR(first - third, 170.0f - player_->armsOffset, 1e-3f);
    EXPECT_DOUBLE_EQ(player_->arms.instance->position[2], 170.0 - double(player_->armsOffset));
    // The body's hidden node is hidden on the arms too; the others show.
    for (int i = 0; i < player_->arms.instance->nodeCount; ++i) {
        const V3DINSTANCENODE& node = player_->arms.instance->nodes[i];
        EXPECT_EQ((node.flags & NODE_HIDDEN) != 0, node.node == spine) << node.node->name;
    }
    // Back in third person the body is drawn where it stands again.
    float again = 0;
    EXPECT_GT(frame(2, &again), 0u);
    EXPECT_FLOAT_EQ(again, third);
}
