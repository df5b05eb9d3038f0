// Animation trees: timers, clip nodes (drivers, fades, turn-around, root motion), blends with masks, applying.
#include <gtest/gtest.h>

#include "core/alloc.h"
#include "models/anim/tests/anim_test_support.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_skeleton.h"
#include "models/tests/model_test_support.h"

using atest::Bytes;

namespace {

using atest::kIdentityPacked;

// Tracks "base", "arm" and "leg" with 41 keys, x = offset + k.
Bytes ClipBytes(float offset) {
    Bytes b;
    b.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFE).I32(30);
    for (const char* name : {"base", "arm", "leg"}) {
        b.Name(name).I32(41).U8(2 | 4);
        for (int k = 0; k < 41; ++k)
            b.F32(offset + float(k)).F32(0).F32(0).I32(int32_t(kIdentityPacked));
    }
    return b;
}

TEST(AnimTimer, RampStopsAtTargetAndWrapKeepsThePeriod) {
    V3DTIMERNODE* ramp = V3D_CreateTimerNode(V3D_TIMER_RAMP, 0.0f, 2.0f);
    V3D_SetTimerTarget(ramp, 10.0f);
    for (int i = 0; i < 4; ++i)
        V3D_UpdateTimerNode(ramp, 0.5f);
    EXPECT_EQ(V3D_GetTimerValue(ramp), 10.0f);
    EXPECT_EQ(ramp->rate, 5.0f);
    V3D_UpdateTimerNode(ramp, 0.5f);
    EXPECT_EQ(V3D_GetTimerValue(ramp), 10.0f);
    EXPECT_EQ(ramp->rate, 0.0f);
    V3D_FreeTimerNode(ramp);

    V3DTIMERNODE* wrap = V3D_CreateTimerNode(V3D_TIMER_WRAP, 29.5f, 0.0f);
    V3D_SetTimerPeriod(wrap, 30.0f);
    V3D_UpdateTimerNode(wrap, 1.0f);
    EXPECT_FLOAT_EQ(V3D_GetTimerValue(wrap), 0.5f);
    V3D_UpdateTimerNode(wrap, 1e30f);  // a huge step still ends inside the period
    EXPECT_LT(V3D_GetTimerValue(wrap), 30.0f);
    EXPECT_EQ(wrap->invDuration, 1.0f);
    V3D_FreeTimerNode(wrap);
}

class AnimTreeTest : public mtest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        V3D_SetAnimDetail(0);
        mtest::ModelWriter w = mtest::Head(6);
        w.NodeChunk(mtest::MakeNode("base", ""));
        w.NodeChunk(mtest::MakeNode("arm", "base"));
        w.NodeChunk(mtest::MakeNode("leg", "base"));
        ASSERT_NE(Load(w.bytes()), nullptr) << status_;
        MakeClip(&a_, 0.0f);
        MakeClip(&b_, 100.0f);
        b_.velocity[0] = 30.0f;
        b_.speed = 30.0f;
    }
    void TearDown() override {
        for (V3DCLIP* c : {&a_, &b_}) {
            V3D_FreeAnimation(c->anim);
            V3D_Free(c->animatedNodes.bytes);
        }
        ModelTest::TearDown();
    }
    void MakeClip(V3DCLIP* clip, float offset) {
        Bytes bytes = ClipBytes(offset);
        clip->anim = V3D_LoadAnimationBytes(bytes.data(), bytes.out.size());
        ASSERT_TRUE(clip->anim);
        clip->loop = 1;
        clip->length = clip->anim->frameCount - 1;  // 41 looping frames: length 40
        clip->animatedNodes.count = 3;
        clip->animatedNodes.bytes = static_cast<uint8_t*>(V3D_Malloc(3));
        std::memset(clip->animatedNodes.bytes, 1, 3);
    }
    // A clip node driven by a set timer at the given frame.
    V3DCLIPNODE* Player(V3DCLIP* clip, float frame) {
        V3DCLIPNODE* node = V3D_CreateClipNode(model_, clip, 0, 0.0);
        V3DTIMERNODE* timer = V3D_CreateTimerNode(V3D_TIMER_SET, frame, 0.0f);
        EXPECT_EQ(V3D_SetAnimNodeChild(&node->base, 0, &timer->base), 1);
        return node;
    }
    void FreePlayer(V3DCLIPNODE* node) {
        V3D_FreeTimerNode(node->frameInput);
        V3D_FreeClipNode(node);
    }

    V3DCLIP a_{}, b_{};
};

TEST_F(AnimTreeTest, DriverChangesPoseOnlyWhenItMoves) {
    V3DCLIPNODE* node = V3D_CreateClipNode(model_, &a_, 1, 0.0);
    V3DTIMERNODE* phase = V3D_CreateTimerNode(V3D_TIMER_SET, 0.5f, 0.0f);
    V3D_SetAnimNodeChild(&node->base, 0, &phase->base);
    V3D_EvaluateClipNode(node, nullptr, 0.1f);
    EXPECT_FLOAT_EQ(V3D_GetClipNodeFrame(node), 20.0f);  // phase 0.5 of length 40
    EXPECT_FLOAT_EQ(node->pose[1].position[0], 20.0f);
    node->pose[1].position[0] = -7.0f;
    V3D_EvaluateClipNode(node, nullptr, 0.1f);
    EXPECT_FLOAT_EQ(node->pose[1].position[0], -7.0f);  // same driver value, not fading: untouched
    V3D_SetTimerTarget(phase, 0.25f);
    V3D_EvaluateClipNode(node, nullptr, 0.1f);
    EXPECT_FLOAT_EQ(node->pose[1].position[0], 10.0f);
    V3D_FreeTimerNode(phase);
    V3D_FreeClipNode(node);
}

TEST_F(AnimTreeTest, FadesSwitchTurnAroundAndComplete) {
    V3DCLIPNODE* node = Player(&a_, 2.0f);
    EXPECT_EQ(a_.refCount, 1);
    EXPECT_EQ(V3D_SetAnimClip(node, &a_, 0.5f, 0.0), 0);  // already current, nothing fading
    V3D_EvaluateClipNode(node, nullptr, 0.0f);            // frame 2 becomes the held frame of the fade
    EXPECT_EQ(V3D_SetAnimClip(node, &b_, 0.5f, 0.0), 1);
    EXPECT_EQ(V3D_IsClipNodeFading(node), 1);
    EXPECT_EQ(V3D_SetAnimClip(node, &b_, 0.5f, 0.0), 0);  // already fading in
    V3D_EvaluateClipNode(node, nullptr, 0.25f);           // halfway: held frame of A against frame 2 of B
    EXPECT_FLOAT_EQ(node->pose[1].position[0], 0.5f * 2.0f + 0.5f * 102.0f);
    // Asking for the current clip while B fades in: B becomes current and a fade back to A starts.
    EXPECT_EQ(V3D_SetAnimClip(node, &a_, 0.5f, 0.0), 1);
    EXPECT_EQ(V3D_GetClipNodeClip(node), &b_);
    EXPECT_EQ(V3D_GetClipNodeTargetClip(node), &a_);
    EXPECT_EQ(a_.refCount, 1);
    EXPECT_EQ(b_.refCount, 1);
    V3D_EvaluateClipNode(node, nullptr, 1.0f);  // completes
    EXPECT_EQ(V3D_IsClipNodeFading(node), 0);
    EXPECT_EQ(V3D_GetClipNodeClip(node), &a_);
    EXPECT_EQ(b_.refCount, 0);
    EXPECT_EQ(V3D_SetAnimClip(node, &b_, 0.0f, 0.0), 1);
    EXPECT_EQ(node->fadeRate, 1e24f);
    EXPECT_EQ(V3D_GetClipNodeClip(node), &b_);
    FreePlayer(node);
    EXPECT_EQ(a_.refCount, 0);
    EXPECT_EQ(b_.refCount, 0);
}

TEST_F(AnimTreeTest, RootMotionFollowsTheVelocityRamp) {
    V3DCLIPNODE* node = Player(&a_, 0.0f);
    V3D_SetAnimClip(node, &b_, 0.0f, 1.0);  // B moves at 30 per second from t = 1
    float out[3];
    V3D_TakeRootMotion(node, 3.0, out);
    EXPECT_FLOAT_EQ(out[0], 60.0f);
    V3D_TakeRootMotion(node, 3.0, out);
    EXPECT_FLOAT_EQ(out[0], 0.0f);  // a second take at the same time is zero
    // Fading out over 2 s: the ramp from 30 to 0 covers 30 units, then nothing.
    V3D_SetAnimClip(node, &a_, 2.0f, 3.0);
    V3D_TakeRootMotion(node, 10.0, out);
    EXPECT_FLOAT_EQ(out[0], 30.0f);
    V3D_TakeRootMotion(nullptr, 1.0, out);
    EXPECT_EQ(out[0], 0.0f);
    FreePlayer(node);
}

TEST_F(AnimTreeTest, BlendWeightsAndMasks) {
    V3DCLIPNODE* pa = Player(&a_, 2.0f);
    V3DCLIPNODE* pb = Player(&b_, 2.0f);
    V3DBLENDNODE* blend = V3D_CreateBlendNode();
    V3DTIMERNODE* weight = V3D_CreateTimerNode(V3D_TIMER_SET, 0.0f, 0.0f);
    ASSERT_EQ(V3D_SetAnimNodeChild(&blend->base, 0, &weight->base), 1);
    ASSERT_EQ(V3D_SetAnimNodeChild(&blend->base, 1, &pa->base), 1);
    ASSERT_EQ(V3D_SetAnimNodeChild(&blend->base, 2, &pb->base), 1);
    EXPECT_EQ(V3D_SetAnimNodeChild(&blend->base, 1, &weight->base), 0);  // a timer is no pose source
    EXPECT_EQ(V3D_SetAnimNodeChild(&pa->base, 1, &pb->base), 0);         // clip nodes take a timer only

    V3DBONEMASK filter{3, nullptr};
    uint8_t bytes[3] = {1, 1, 0};  // "leg" filtered out
    filter.bytes = bytes;
    V3D_EvaluateAnimNode(&blend->base, &filter, 0.1f);
    int count = 0;
    V3DNODEPOSE* pose = V3D_GetAnimNodePose(&blend->base, &count);
    ASSERT_EQ(count, 3);
    EXPECT_FLOAT_EQ(pose[1].position[0], 2.0f);  // weight 0: A
    EXPECT_FLOAT_EQ(pose[2].position[0], 0.0f);  // copied from A even where the filter is clear

    V3D_SetTimerTarget(weight, 0.5f);
    V3D_EvaluateAnimNode(&blend->base, nullptr, 0.1f);
    EXPECT_FLOAT_EQ(pose[1].position[0], 52.0f);
    V3D_SetTimerTarget(weight, 1.0f);
    V3D_EvaluateAnimNode(&blend->base, nullptr, 0.1f);
    EXPECT_FLOAT_EQ(pose[2].position[0], 102.0f);  // weight 1, no mask: B

    V3DANIMMASK* mask = V3D_CreateAnimMask(model_);
    V3D_SetAnimMaskWeight(mask, model_, "arm", 1.0f);  // "leg" stays 0
    V3D_SetClipNodeMask(pb, mask);
    EXPECT_EQ(V3D_FindAnimNodeMask(&blend->base), mask);
    for (float w : {0.5f, 1.0f}) {
        V3D_SetTimerTarget(weight, w);
        V3D_EvaluateAnimNode(&blend->base, nullptr, 0.1f);
        // Mask 0 keeps A's entry (its "leg" was filtered out when A's driver last moved, so it is still 0).
        EXPECT_FLOAT_EQ(pose[2].position[0], pa->pose[2].position[0]) << w;
        EXPECT_FLOAT_EQ(pb->pose[2].position[0], 102.0f);
        EXPECT_FLOAT_EQ(pose[1].position[0], w == 1.0f ? 102.0f : 52.0f);
    }

    // Applying: "base" is never written, the other nodes take the pose.
    V3DANIMTREE* tree = V3D_CreateAnimTree(model_, 3, &blend->base);
    ASSERT_TRUE(tree);
    EXPECT_EQ(V3D_CreateAnimTree(model_, 4, &blend->base), nullptr);
    ASSERT_EQ(V3D_UpdateAnimTree(tree, 0, 0.1f), 1);
    V3D_ApplyAnimTree(tree, model_);
    EXPECT_FLOAT_EQ(V3D_FindNode("arm", model_)->localMatrix.m[3], 102.0f);
    EXPECT_FLOAT_EQ(V3D_FindNode("base", model_)->localMatrix.m[3], 0.0f);
    V3D_FreeAnimTree(tree);

    // Linking another node into an occupied slot unlinks the old one.
    V3DCLIPNODE* pc = Player(&a_, 0.0f);
    ASSERT_EQ(V3D_SetAnimNodeChild(&blend->base, 2, &pc->base), 1);
    EXPECT_EQ(V3D_GetAnimNodeParent(&pb->base), nullptr);
    EXPECT_EQ(V3D_SetAnimNodeChild(&blend->base, 1, &blend->base), 0);  // no node under itself

    V3D_FreeBlendNode(blend);
    EXPECT_EQ(V3D_GetAnimNodeParent(&pa->base), nullptr);
    V3D_FreeTimerNode(weight);
    FreePlayer(pa);
    FreePlayer(pb);
    FreePlayer(pc);
    V3D_FreeAnimMask(mask);
}

}  // namespace
