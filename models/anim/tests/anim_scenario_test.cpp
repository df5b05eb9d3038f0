// The animation pieces together: a skeleton from an archive (masks, two noted clips) drives a writer-made model
// through a masked blend, root motion and notes follow the clip, a morph animation moves vertices, and a face
// actor's animation yields events and overrides model nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "math/v3d_rotation.h"
#include "models/anim/tests/anim_test_support.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_face.h"
#include "models/anim/v3d_morph.h"
#include "models/anim/v3d_notes.h"
#include "models/anim/v3d_skeleton.h"
#include "models/tests/model_test_support.h"
#include "platform/os/temp_dir.h"
#include "tools/face_actor_writer.h"

using atest::Bytes;

namespace {

std::vector<std::string> g_shown;

int32_t Show(intptr_t, intptr_t, intptr_t, intptr_t, int32_t argc, char** argv) {
    g_shown.emplace_back(argc > 0 ? argv[0] : "");
    return 1;
}

int32_t Packed(float tenthsAboutZ) {
    const V3DVECTOR3 z = {0, 0, 1};
    V3DQUATERNION q;
    V3D_QuatFromAxisAngle(&z, tenthsAboutZ, &q);
    return int32_t(V3D_PackQuaternion(&q));
}

// A packed track whose key k sits at (x0 + k, 0, 0) with a fixed turn about z (tenths of a degree).
void PackedTrack(Bytes& b, const char* name, int keys, float x0, float angle) {
    b.Name(name).I32(keys).U8(2 | 4);
    for (int k = 0; k < keys; ++k)
        b.F32(x0 + float(k)).F32(0).F32(0).I32(Packed(angle));
}

// Mask file (full form): columns "arm" and "leg", one mask "wave" letting only the arm through.
std::string MaskFile() {
    Bytes b;
    b.I32(0x1234).I32(2).Raw("arm").U8(0).Raw("leg").U8(0);
    b.I32(0).I32(0);  // no transition groups
    b.I32(1).Raw("wave").U8(0).I32(0).I32(0).F32(1.0f).F32(0.0f);
    return b.out;
}

class AnimScenarioTest : public mtest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        V3D_SetAnimDetail(0);
        V3D_AnimMaskSystemInit();
        V3D_InitNoteCommands();
        V3D_RegisterNoteCommand("show", Show, 1);
        g_shown.clear();
        mtest::ModelWriter w = mtest::Head(6);
        w.NodeChunk(mtest::MakeNode("bip01", ""));
        w.NodeChunk(mtest::MakeNode("arm", "bip01"));
        w.NodeChunk(mtest::MakeNode("leg", "bip01"));
        w.NodeChunk(mtest::MakeNode("bn_jaw", "bip01"));
        w.NodeChunk(mtest::MakeNode("face", "bip01", {mtest::Quad(0)}));
        modelwriter::MorphTarget open{"open", {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {2, 2}};  // moves vertices 2, 3
        w.MorphChunk("face", {open});
        ASSERT_NE(Load(w.bytes()), nullptr) << status_;

        // Walk: the root moves 1 a frame over 11 frames at 30 per second; notes at frames 9 and 1.
        Bytes walk = atest::PackedClip("bip01", 11, 1.0f, 30);
        PackedTrack(walk, "arm", 11, 10, 0);
        PackedTrack(walk, "leg", 11, 20, 0);
        walk.Notes({{1, "show(one)"}, {9, "show(nine)"}});
        // Wave: the arm a quarter turned about z, at x = 100 + k; a note at frame 0.
        Bytes wave;
        wave.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFE).I32(30);
        PackedTrack(wave, "arm", 11, 100, 900.0f);
        PackedTrack(wave, "leg", 11, 200, 0);
        wave.Notes({{0, "show(zero)"}});
        // Morph animation: mesh "face", target "open" weights 0, 2, 4.
        Bytes morph;
        morph.I32(30).Name("face").I32(3).I32(1).Name("open").F32(0).F32(2).F32(4);
        // Face actor: "say" raises node "open" from 0 to 1 over 1 s (the jaw turns a quarter about the runtime z)
        // and carries the event curve "*hit".
        faceactor::Actor actor;
        actor.bones = {{"bn_jaw"}};
        const float h = std::sqrt(0.5f);
        actor.nodes = {{"open", "FxFaceGraphNode", 0, 0, 1, {faceactor::Pose{0, {0, 0, 0}, {h, 0, 0, h}, 1}}}};
        actor.groups = {{"Talk", {{"say", 0, 1, {{"open", {{0, 0}, {1, 1}}}, {"*hit", {{0.5f, 1}}}}}}}};
        Bytes rig;
        rig.Name("bn_jaw").Translation(0, 0, 0, 3);

        archive_ = VF_OpenDirFile((tmp_ / "data.dir").c_str());
        ASSERT_NE(archive_, nullptr);
        const std::string actorBytes = faceactor::WriteActor(actor);
        for (const auto& [name, bytes] :
             std::vector<std::pair<std::string, std::string>>{{"chars\\hero.bln", MaskFile()},
                                                              {"chars\\hero_walk.v3b", walk.out},
                                                              {"chars\\hero_wave.v3b", wave.out},
                                                              {"chars\\face.mrf", morph.out},
                                                              {"speech\\hero.fxa", actorBytes},
                                                              {"speech\\head_hero.rig", rig.out}})
            ASSERT_EQ(VF_AddBuffer(archive_, bytes.data(), uint32_t(bytes.size()), name.c_str(), 0), VF_OK) << name;
    }
    void TearDown() override {
        MainArchiveDir = nullptr;
        V3D_SetDefaultScanDirToMain();
        if (archive_)
            VF_CloseDir(archive_);
        V3D_ShutdownNoteCommands();
        ModelTest::TearDown();
        V3D_AnimMaskSystemShutdown();
    }
    V3DNODE* Node(const char* name) { return V3D_FindNode(name, model_); }

    VFDIR* archive_ = nullptr;
    os::TempDir tmp_{"animscene"};
};

TEST_F(AnimScenarioTest, SkeletonTreeNotesMorphsAndFaceDriveOneModel) {
    // ---- Skeleton from the archive ----
    std::unique_ptr<V3DSKELETONREGISTRY, void (*)(V3DSKELETONREGISTRY*)> registry(V3D_CreateSkeletonRegistry(),
                                                                                  V3D_FreeSkeletonRegistry);
    V3DSKELETON* skeleton = V3D_CreateSkeleton(registry.get(), model_, archive_, "chars", "hero");
    ASSERT_NE(skeleton, nullptr);
    V3DCLIP* walk = V3D_GetSkeletonClip(skeleton, model_, nullptr, "walk", 1, 1);
    V3DCLIP* wave = V3D_GetSkeletonClip(skeleton, model_, nullptr, "wave", 1, 1);
    ASSERT_NE(walk, nullptr);
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(wave->mask, nullptr);

    // ---- A masked blend: walk at frame 2 under wave at frame 3, weight 0.5 ----
    V3DCLIPNODE* a = V3D_CreateClipNode(model_, walk, 0, 0.0);
    V3DCLIPNODE* b = V3D_CreateClipNode(model_, wave, 0, 0.0);
    V3DTIMERNODE* frameA = V3D_CreateTimerNode(V3D_TIMER_SET, 2.0f, 0.0f);
    V3DTIMERNODE* frameB = V3D_CreateTimerNode(V3D_TIMER_SET, 3.0f, 0.0f);
    V3DTIMERNODE* weight = V3D_CreateTimerNode(V3D_TIMER_SET, 0.5f, 0.0f);
    V3DBLENDNODE* blend = V3D_CreateBlendNode();
    ASSERT_EQ(V3D_SetAnimNodeChild(&a->base, 0, &frameA->base), 1);
    ASSERT_EQ(V3D_SetAnimNodeChild(&b->base, 0, &frameB->base), 1);
    ASSERT_EQ(V3D_SetAnimNodeChild(&blend->base, 0, &weight->base), 1);
    ASSERT_EQ(V3D_SetAnimNodeChild(&blend->base, 1, &a->base), 1);
    ASSERT_EQ(V3D_SetAnimNodeChild(&blend->base, 2, &b->base), 1);
    V3D_SetClipNodeMask(b, wave->mask);
    V3DANIMTREE* tree = V3D_CreateAnimTree(model_, V3D_GetNodeCount(model_), &blend->base);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(V3D_UpdateAnimTree(tree, 0, 0.0f), 1);
    V3D_ApplyAnimTree(tree, model_);
    // CPU reference: the arm halfway between x 12 (walk) and 103 (wave), turned an eighth about z (half of the
    // wave's quarter); the leg masked out: the walk's x 22 unturned.
    const V3DMATRIX& arm = Node("arm")->localMatrix;
    const double c = std::cos(M_PI / 4);
    EXPECT_NEAR(arm.m[3], 57.5, 1e-4);
    EXPECT_NEAR(arm.m[0], c, 3e-3);
    EXPECT_NEAR(arm.m[4], c, 3e-3);
    EXPECT_NEAR(arm.m[1], -c, 3e-3);
    const V3DMATRIX& leg = Node("leg")->localMatrix;
    EXPECT_NEAR(leg.m[3], 22.0, 1e-4);
    EXPECT_NEAR(leg.m[0], 1.0, 1e-5);

    // ---- Root motion: the clip's speed (1 unit a frame at 30 frames a second) over half a second ----
    EXPECT_FLOAT_EQ(V3D_GetClipSpeed(walk), 30.0f);
    float motion[3];
    V3D_TakeRootMotion(a, 0.5, motion);
    EXPECT_NEAR(motion[0], 15.0f, 1e-4);
    EXPECT_NEAR(V3D_FindNode("bip01", model_)->localMatrix.m[3], 0.0f, 1e-4);  // the root itself stays put

    // ---- Notes across the wrap: from frame 8.5 round to 1.5 runs frames 9, 0, 1 ----
    V3D_FireAnimationNotes(walk->anim, 0, 0, 0, 0, 1.5f, 8.5f, V3D_GetClipLength(walk), V3D_NOTE_ALL);
    EXPECT_EQ(g_shown, (std::vector<std::string>{"nine", "one"}));
    g_shown.clear();
    V3D_FireAnimationNotes(wave->anim, 0, 0, 0, 0, 0.5f, 9.5f, V3D_GetClipLength(wave), V3D_NOTE_ALL);
    EXPECT_EQ(g_shown, (std::vector<std::string>{"zero"}));

    V3D_FreeAnimTree(tree);
    V3D_FreeBlendNode(blend);
    for (V3DTIMERNODE* t : {frameA, frameB, weight})
        V3D_FreeTimerNode(t);
    V3D_FreeClipNode(a);
    V3D_FreeClipNode(b);

    // ---- Morph animation from the archive ----
    V3DMORPHANIM* morph = V3D_LoadMorphAnim("chars\\face.mrf", archive_);
    ASSERT_NE(morph, nullptr);
    V3D_ApplyMorphAnim(morph, model_, 1.5f, 2);
    V3DNODE* face = Node("face");
    EXPECT_FLOAT_EQ(face->vertices[2].position[2], 3.0f);
    EXPECT_FLOAT_EQ(face->vertices[3].position[2], 3.0f);
    EXPECT_FLOAT_EQ(face->vertices[1].position[2], 0.0f);
    EXPECT_TRUE(face->flags & NODE_VERTSCHANGED);
    V3D_FreeMorphAnim(morph);

    // ---- Face actor: events and node overrides ----
    MainArchiveDir = archive_;
    V3D_SetDefaultScanDirToMain();
    V3D_FaceRuntimeStartup();
    V3DFACEACTOR* actor = V3D_LoadFaceActor("speech\\hero.fxa", "speech\\head_hero.rig");
    ASSERT_NE(actor, nullptr);
    V3DFACEINSTANCE* inst = V3D_CreateFaceInstance(actor, model_);
    ASSERT_NE(inst, nullptr);
    int group = -1;
    const int say = V3D_FindFaceAnimAnyGroup(actor, "SAY", &group);
    V3D_PlayFaceAnimation(inst, group, say);
    EXPECT_EQ(V3D_PollFaceEvent(inst, 0.25f, nullptr), nullptr);
    float at = 0;
    EXPECT_STREQ(V3D_PollFaceEvent(inst, 0.5f, &at), "hit");
    EXPECT_EQ(at, 0.5f);
    V3D_TickFaceAnimation(inst, 1.0f / 30, 1.0f);  // audio at 1 s: "open" at 1, the jaw a quarter turned
    V3D_UpdateFaceBones(inst);
    V3D_ApplyFaceBones(inst);
    V3DNODE* jaw = Node("bn_jaw");
    EXPECT_FALSE(jaw->flags & NODE_IDENTITY);
    // Runtime quarter turn about its z is a turn about the engine's y: rows (0 0 -1), (0 1 0), (1 0 0).
    EXPECT_NEAR(jaw->localMatrix.m[2], -1.0, 1e-5);
    EXPECT_NEAR(jaw->localMatrix.m[8], 1.0, 1e-5);
    V3D_StopFaceAnimation(inst);
    V3D_TickFaceAnimation(inst, 1.0f / 30, 0.0f);
    V3D_UpdateFaceBones(inst);
    V3D_ApplyFaceBones(inst);
    EXPECT_TRUE(jaw->flags & NODE_IDENTITY);  // back at rest: the override is gone
    V3D_FreeFaceInstance(inst);
    V3D_FreeFaceActor(actor);
    V3D_FaceRuntimeShutdown();
}

}  // namespace
