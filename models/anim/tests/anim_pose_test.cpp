// Posing: key selection, whole-model posing with interpolation and visibility, the finger rule, per-node sampling.
#include <gtest/gtest.h>

#include <cmath>

#include "models/anim/tests/anim_test_support.h"
#include "models/tests/model_test_support.h"

using atest::Bytes;

namespace {

using atest::kIdentityPacked;

// Packed rotation about z by the angle (stored components x, y, z with w omitted), computed independently.
int32_t PackedAboutZ(float radians) {
    const float z = std::sin(radians / 2);
    const int v = int(std::trunc(z * 511.0 * 1.41421354 + 0.5)) + 512;
    return int32_t(3u | (512u << 22) | (512u << 12) | (uint32_t(v) << 2));
}

class AnimPoseTest : public mtest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        V3D_SetAnimDetail(0);
        mtest::ModelWriter w = mtest::Head(6);
        for (const char* name : {"bip01", "bip01_l_finger2", "bip01_l_finger3", "turn", "hid", "frozen"})
            w.NodeChunk(mtest::MakeNode(name, std::string(name) == "bip01" ? "" : "bip01"));
        ASSERT_NE(Load(w.bytes()), nullptr) << status_;
        V3D_FreezeNode(V3D_FindNode("frozen", model_));

        Bytes b = atest::PackedClip("bip01", 10, 1.0f);
        for (const char* finger : {"bip01_l_finger2", "bip01_l_finger3", "frozen"}) {
            b.Name(finger).I32(2).U8(2 | 4);
            b.F32(0).F32(0).F32(0).I32(int32_t(kIdentityPacked)).F32(2).F32(0).F32(0).I32(int32_t(kIdentityPacked));
        }
        b.Name("turn").I32(2).U8(2);
        b.F32(0).F32(0).F32(0).I32(int32_t(kIdentityPacked)).I32(PackedAboutZ(float(M_PI) / 2));
        b.Name("hid").I32(2).U8(1);
        b.U8(0).U8(1);
        clip_ = V3D_LoadAnimationBytes(b.data(), b.out.size());
        ASSERT_NE(clip_, nullptr);
    }
    void TearDown() override {
        V3D_FreeAnimation(clip_);
        V3D_SetAnimDetail(0);
        ModelTest::TearDown();
    }
    V3DNODE* Node(const char* name) { return V3D_FindNode(name, model_); }

    V3DANIM* clip_ = nullptr;
};

TEST(AnimSelectKeys, PairsByFrameRangeEndAndLoopStart) {
    V3DANIMKEY keys[10] = {};
    V3DANIMTRACK track{3, 10, keys};
    struct Case {
        int frame, rangeEnd, loopStart, current, next;
    };
    const Case cases[] = {
        {3, 9, 0, 3, 4},   // inside the range
        {9, 9, 0, 9, 0},   // at the range end: wrap to the loop start
        {12, 5, 2, 5, 2},  // past a shortened range
        {4, 20, 0, 4, 5},  // range end past the last key
        {9, 20, 7, 9, 7},  // the last key wraps to the loop start
        {0, -3, 0, 0, 0},  // negative range end counts as 0
        {-4, 9, 0, 0, 1},  // negative frame counts as 0
        {9, 9, 40, 9, 9},  // loop start clamped to the last key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " " << c.rangeEnd << " " << c.loopStart);
        V3DANIMKEY *a = nullptr, *b = nullptr;
        V3D_SelectKeys(&track, c.frame, c.rangeEnd, c.loopStart, &a, &b);
        EXPECT_EQ(a - keys, c.current);
        EXPECT_EQ(b - keys, c.next);
    }
    V3DANIMTRACK single{3, 1, keys};
    V3DANIMKEY *a = nullptr, *b = nullptr;
    V3D_SelectKeys(&single, 5, 9, 0, &a, &b);
    EXPECT_EQ(a, keys);
    EXPECT_EQ(b, keys);
}

TEST_F(AnimPoseTest, FrameBetweenLastKeyAndLoopStartBlendsThem) {
    V3D_AnimateModel(model_, clip_, 9.5f, 0, 9);
    V3DNODE* bip = Node("bip01");
    EXPECT_FLOAT_EQ(bip->localMatrix.m[3], 4.5f);  // key 9 (x 9) halfway to key 0 (x 0)
    EXPECT_TRUE(bip->flags & NODE_DIRTY);
    EXPECT_FALSE(bip->flags & NODE_IDENTITY);
    V3D_AnimateModel(model_, clip_, 2.25f, 0, 9);
    EXPECT_FLOAT_EQ(bip->localMatrix.m[3], 2.25f);
    // A frozen node is never posed.
    EXPECT_FLOAT_EQ(Node("frozen")->localMatrix.m[3], 0.0f);
}

TEST_F(AnimPoseTest, RotationsInterpolateBetweenKeys) {
    V3D_AnimateModel(model_, clip_, 0.5f, 0, 1);
    const V3DMATRIX& m = Node("turn")->localMatrix;
    // Halfway from identity to 90 degrees about z is 45 degrees (rotation matrix for column vectors).
    const float c = std::cos(float(M_PI) / 4), s = std::sin(float(M_PI) / 4);
    EXPECT_NEAR(m.m[0], c, 3e-3f);
    EXPECT_NEAR(m.m[1], -s, 3e-3f);
    EXPECT_NEAR(m.m[4], s, 3e-3f);
    EXPECT_NEAR(m.m[10], 1.0f, 1e-4f);
}

TEST_F(AnimPoseTest, VisibilityFollowsTheNearerKey) {
    V3D_AnimateModel(model_, clip_, 0.4f, 0, 1);
    EXPECT_FALSE(Node("hid")->flags & NODE_HIDDEN);
    V3D_AnimateModel(model_, clip_, 0.6f, 0, 1);
    EXPECT_TRUE(Node("hid")->flags & NODE_HIDDEN);
}

TEST_F(AnimPoseTest, FingersAboveTheDetailLevelAreLeftAlone) {
    V3D_SetAnimDetail(2);
    V3D_AnimateModel(model_, clip_, 0.5f, 0, 1);
    EXPECT_FLOAT_EQ(Node("bip01_l_finger2")->localMatrix.m[3], 1.0f);
    V3DNODE* three = Node("bip01_l_finger3");
    EXPECT_FLOAT_EQ(three->localMatrix.m[3], 0.0f);
    EXPECT_FALSE(three->flags & (NODE_DIRTY | NODE_IDENTITY));
    V3DQUATERNION q;
    float p[3] = {7, 7, 7};
    EXPECT_EQ(V3D_SampleNodeAnimation(three, clip_, 0.5f, 0, 1, &q, p), 0);
    EXPECT_FLOAT_EQ(p[0], 0.0f);
    EXPECT_FLOAT_EQ(q.w, 1.0f);

    V3D_SetAnimDetail(0);
    V3D_AnimateModel(model_, clip_, 0.5f, 0, 1);
    EXPECT_FLOAT_EQ(three->localMatrix.m[3], 1.0f);
}

TEST_F(AnimPoseTest, SamplingLeavesMatricesAndPoseAtKeyClamps) {
    V3DQUATERNION q;
    float p[3];
    ASSERT_EQ(V3D_SampleNodeAnimation(Node("bip01"), clip_, 9.5f, 0, 9, &q, p), 1);
    EXPECT_FLOAT_EQ(p[0], 4.5f);
    EXPECT_FLOAT_EQ(Node("bip01")->localMatrix.m[3], 0.0f);
    // Non-finite frames count as 0.
    ASSERT_EQ(V3D_SampleNodeAnimation(Node("bip01"), clip_, NAN, 0, 9, &q, p), 1);
    EXPECT_FLOAT_EQ(p[0], 0.0f);

    V3D_PoseModelAtKey(model_, clip_, 100);
    EXPECT_FLOAT_EQ(Node("bip01")->localMatrix.m[3], 9.0f);
    EXPECT_TRUE(Node("hid")->flags & NODE_HIDDEN);
    V3D_PoseModelAtKey(model_, clip_, -5);
    EXPECT_FLOAT_EQ(Node("bip01")->localMatrix.m[3], 0.0f);
    EXPECT_FALSE(Node("hid")->flags & NODE_HIDDEN);
}

}  // namespace
