// Facial animation: loading actors and rigs, event curves, polling, stopping, bone matrices and applying them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/list.h"
#include "models/anim/tests/anim_test_support.h"
#include "models/anim/v3d_face.h"
#include "models/tests/model_test_support.h"
#include "platform/face/face.h"
#include "platform/os/temp_dir.h"
#include "tools/face_actor_writer.h"

using atest::Bytes;

namespace {

const float kHalf = std::sqrt(0.5f);

// Runtime bones: "BN_Head", "bn_jaw" (rest at (1, 2, 3)), "bn_eyeball_dilate_l", "spare". Node "open" moves the
// jaw 5 along the runtime z and turns it a quarter about the runtime z. Group "Speech": "sigh", "blink", "say";
// group "Idle": "Look".
faceactor::Actor RuntimeActor() {
    faceactor::Actor a;
    a.bones = {{"BN_Head"}, {"bn_jaw", {1, 2, 3}}, {"bn_eyeball_dilate_l"}, {"spare"}};
    a.nodes = {{"open", "FxFaceGraphNode", 0, 0, 1, {faceactor::Pose{1, {0, 0, 5}, {kHalf, 0, 0, kHalf}, 1}}},
               {"Blink_Left", "FxFaceGraphNode", 0, -1, 2, {}},
               {"mixer", "FxCombinerNode", 0, 0, 1, {}}};
    faceactor::Anim sigh{"sigh", 0.25f, 2.5f, {{"*sigh", {{0.5f, 0.2f}, {1.25f, 0.8f}, {2.0f, 1.0f}}}, {"open", {}}}};
    faceactor::Anim blink{
        "blink", 0, 1, {{"*blink(a,b,c)", {{0.0f, 1}, {0.1f, 1}, {0.2f, 1}, {0.3f, 0.5f}, {0.4f, 1}}}}};
    faceactor::Anim say{"say",
                        0,
                        1,
                        {{"*nod()", {{0.5f, 1}}},
                         {"*wave(x", {{0.5f, 1}}},
                         {"*say(hi,yo)!", {{0.5f, 1}}},
                         {"*at(1)", {{0.75f, 1}, {0.25f, 1}}}}};
    a.groups = {{"Speech", {sigh, blink, say}}, {"Idle", {{"Look", 0, 1, {}}}}};
    return a;
}

// Rig record: the name in 32 bytes, rows 0..2 of a translation.
void RigRecord(Bytes& b, const std::string& name, float x, float y, float z) {
    b.Name(name).Translation(x, y, z, 3);
}

Bytes Rig() {
    Bytes b;
    RigRecord(b, "bn_head", 0, 0, 0);
    RigRecord(b, "Eye_Dummy", 9, 9, 9);
    RigRecord(b, "BN_JAW", 0, 0, 10);
    RigRecord(b, "bn_eyeball_dilate_l", 0, 0, 0);
    RigRecord(b, "bn_lid", 0, 0, 0);  // no runtime bone
    return b;
}

// Picks the options 0, 1, 2, 0, ... in turn.
uint32_t Counter(void* context) {
    return (*static_cast<uint32_t*>(context))++;
}

class AnimFaceTest : public mtest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        mtest::ModelWriter w = mtest::Head(6);
        for (const char* name : {"bn_head", "bn_jaw", "bn_eyeball_dilate_l", "bn_lid"})
            w.NodeChunk(mtest::MakeNode(name, ""));
        ASSERT_NE(Load(w.bytes()), nullptr) << status_;
        Files(faceactor::WriteActor(RuntimeActor()), Rig().out);
        actor_ = V3D_LoadFaceActor("speech\\head.fxa", "speech\\head_x.rig");
        ASSERT_NE(actor_, nullptr);
        V3D_SetFaceEventRandom(nullptr, nullptr);
    }
    void TearDown() override {
        V3D_FreeFaceInstance(inst_);
        V3D_FreeFaceActor(actor_);
        V3D_SetFaceEventRandom(nullptr, nullptr);
        MainArchiveDir = nullptr;
        V3D_SetDefaultScanDirToMain();
        if (archive_)
            VF_CloseDir(archive_);
        ModelTest::TearDown();
    }
    // The default dir of the engine as a dir file holding the actor and the rig.
    void Files(const std::string& actor, const std::string& rig) {
        MainArchiveDir = nullptr;
        V3D_SetDefaultScanDirToMain();
        if (archive_)
            VF_CloseDir(archive_);
        std::remove((tmp_ / "face.dir").c_str());
        archive_ = VF_OpenDirFile((tmp_ / "face.dir").c_str());
        ASSERT_NE(archive_, nullptr);
        ASSERT_EQ(VF_AddBuffer(archive_, actor.data(), uint32_t(actor.size()), "speech\\head.fxa", 0), VF_OK);
        ASSERT_EQ(VF_AddBuffer(archive_, rig.data(), uint32_t(rig.size()), "speech\\head_x.rig", 0), VF_OK);
        MainArchiveDir = archive_;
        V3D_SetDefaultScanDirToMain();
    }
    V3DFACEINSTANCE* Instance() {
        inst_ = V3D_CreateFaceInstance(actor_, model_);
        EXPECT_NE(inst_, nullptr);
        return inst_;
    }
    std::vector<std::pair<std::string, float>> PollAll(float time) {
        std::vector<std::pair<std::string, float>> out;
        float at = -1;
        for (const char* text; (text = V3D_PollFaceEvent(inst_, time, &at)) != nullptr && out.size() < 50;)
            out.emplace_back(text, at);
        return out;
    }
    V3DNODE* Node(const char* name) { return V3D_FindNode(name, model_); }

    V3DFACEACTOR* actor_ = nullptr;
    V3DFACEINSTANCE* inst_ = nullptr;
    VFDIR* archive_ = nullptr;
    os::TempDir tmp_{"face"};
};

TEST_F(AnimFaceTest, ActorBindsRigBonesToRuntimeBonesWithRestInEngineAxes) {
    EXPECT_EQ(V3D_GetFaceAnimGroupCount(actor_), 2);
    EXPECT_EQ(V3D_FindFaceAnimGroup(actor_, "idle"), 1);
    EXPECT_EQ(V3D_FindFaceAnimGroup(actor_, "Talk"), -1);
    EXPECT_STREQ(V3D_GetFaceAnimGroupName(actor_, 0), "Speech");
    EXPECT_EQ(V3D_GetFaceAnimCount(actor_, 0), 3);
    EXPECT_EQ(V3D_FindFaceAnim(actor_, 0, "BLINK"), 1);
    int group = 7;
    EXPECT_EQ(V3D_FindFaceAnimAnyGroup(actor_, "look", &group), 0);
    EXPECT_EQ(group, 1);
    EXPECT_EQ(V3D_FindFaceAnimAnyGroup(actor_, "none", &group), -1);
    EXPECT_EQ(group, -1);
    EXPECT_EQ(V3D_GetFaceAnimName(actor_, 0, 3), nullptr);
    // Face-graph nodes only, names exact.
    EXPECT_EQ(V3D_GetFaceNodeCount(actor_), 2);
    EXPECT_EQ(V3D_FindFaceNode(actor_, "Blink_Left"), 1);
    EXPECT_EQ(V3D_FindFaceNode(actor_, "blink_left"), -1);
    EXPECT_EQ(V3D_FindFaceNode(actor_, "mixer"), -1);
    float lo = 0, hi = 0;
    V3D_GetFaceNodeRange(actor_, 1, &lo, &hi);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 2.0f);

    ASSERT_EQ(actor_->boneCount, 4);  // Eye_Dummy skipped after lower-casing
    struct Case {
        const char* name;
        int fxBone, compareBytes;
    } cases[] = {{"bn_head", 0, 28}, {"bn_jaw", 1, 28}, {"bn_eyeball_dilate_l", 2, 32}, {"bn_lid", -1, 28}};
    V3DLISTNODE* e = actor_->rigBones->head;
    for (int b = 0; b < 4; ++b, e = e->next) {
        EXPECT_STREQ(e->name, cases[b].name);
        EXPECT_EQ(actor_->bones[b].fxBone, cases[b].fxBone) << b;
        if (cases[b].fxBone >= 0) {
            EXPECT_EQ(actor_->bones[b].compareBytes, cases[b].compareBytes) << b;
        }
    }
    EXPECT_EQ(actor_->headBone, 0);
    EXPECT_EQ(actor_->leftEyeBone, 2);
    EXPECT_EQ(actor_->rightEyeBone, -1);
    // Runtime rest (1, 2, 3) with identity rotation: engine (1, 3, 2), quaternion (0, 0, 0, -1).
    const float jawRest[8] = {0, 0, 0, -1, 1, 3, 2, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(actor_->bones[1].rest[i], jawRest[i]) << i;
    EXPECT_EQ(actor_->bones[1].bindMatrix.m[11], 10.0f);
    EXPECT_EQ(actor_->bones[1].bindMatrix.m[15], 1.0f);
}

TEST_F(AnimFaceTest, MissingOrMalformedFilesAndTheFileFallback) {
    EXPECT_EQ(V3D_LoadFaceActor(nullptr, nullptr), nullptr);
    V3DFACEACTOR* noRig = V3D_LoadFaceActor("speech\\head.fxa", "speech\\none.rig");
    ASSERT_NE(noRig, nullptr);
    EXPECT_EQ(noRig->boneCount, 0);
    V3D_FreeFaceActor(noRig);

    Bytes noNul;
    noNul.Raw(std::string(32, 'x')).Translation(0, 0, 0, 3);
    Bytes cut = Rig();
    cut.out.resize(cut.out.size() - 4);
    for (Bytes* rig : {&noNul, &cut}) {
        Files(faceactor::WriteActor(RuntimeActor()), rig->out);
        EXPECT_EQ(V3D_LoadFaceActor("speech\\head.fxa", "speech\\head_x.rig"), nullptr) << rig->out.size();
    }
    Files("ZXFA", Rig().out);  // not an actor
    EXPECT_EQ(V3D_LoadFaceActor("speech\\head.fxa", "speech\\head_x.rig"), nullptr);

    // Speech actors by name: the name must stay one file name inside "speech".
    Files(faceactor::WriteActor(RuntimeActor()), Rig().out);
    V3DFACEACTOR* speech = V3D_LoadSpeechFaceActor("head");
    ASSERT_NE(speech, nullptr);
    EXPECT_EQ(speech->boneCount, 0);  // "speech\\head_head.rig" does not exist
    V3D_FreeFaceActor(speech);
    for (const char* name : {"..\\head", "a/head", "a\\head", "..", "c:head", "", "he..ad"})
        EXPECT_EQ(V3D_LoadSpeechFaceActor(name), nullptr) << name;
    EXPECT_EQ(V3D_LoadSpeechFaceActor(nullptr), nullptr);

    // Not in the file layer: the runtime reads the path itself.
    const std::string path = (tmp_ / "loose.fxa");
    std::ofstream(path, std::ios::binary) << faceactor::WriteActor(RuntimeActor());
    V3DFACEACTOR* loose = V3D_LoadFaceActor(path.c_str(), nullptr);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->groupCount, 2);
    V3D_FreeFaceActor(loose);
}

TEST_F(AnimFaceTest, EventCurvesBecomeTimedEvents) {
    Instance();
    V3D_PlayFaceAnimation(inst_, 0, 0);
    EXPECT_EQ(inst_->group, 0);
    EXPECT_EQ(inst_->animStart, 0.25);
    EXPECT_EQ(inst_->audioTime, 0.25);
    EXPECT_EQ(inst_->animEnd, 2.5);
    EXPECT_TRUE(face::GetPlayer(inst_->fxInstance).playing);
    EXPECT_TRUE(PollAll(1.0f).empty());
    EXPECT_EQ(PollAll(5.0f), (std::vector<std::pair<std::string, float>>{{"sigh", 1.25f}, {"sigh", 2.0f}}));

    // Options picked by the injected generator; equal texts share one copy; the event at 0 ms is kept.
    uint32_t counter = 0;
    V3D_SetFaceEventRandom(Counter, &counter);
    V3D_PlayFaceAnimation(inst_, 0, 1);
    EXPECT_EQ(PollAll(0.0f), (std::vector<std::pair<std::string, float>>{{"blinka", 0.0f}}));
    EXPECT_EQ(PollAll(1.0f),
              (std::vector<std::pair<std::string, float>>{{"blinkb", 0.1f}, {"blinkc", 0.2f}, {"blinka", 0.4f}}));
    EXPECT_EQ(inst_->eventTexts->count, 3);
    void* first = nullptr;
    void* fourth = nullptr;
    V3D_KeyListGetAt(0, inst_->events, &first);
    V3D_KeyListGetAt(3, inst_->events, &fourth);
    EXPECT_EQ(first, fourth);

    // Empty option list, no closing bracket, text after the bracket; same-time events in two polls.
    counter = 0;
    V3D_PlayFaceAnimation(inst_, 0, 2);
    auto events = PollAll(0.5f);
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::pair<std::string, float>>{
                          {"at1", 0.25f}, {"nod", 0.5f}, {"sayyo!", 0.5f}, {"wave", 0.5f}}));

    // The seeded built-in generator repeats itself.
    std::vector<std::string> runs[2];
    for (auto& run : runs) {
        V3D_SetFaceEventRandom(nullptr, nullptr);
        V3D_SeedFaceEventRandom(42);
        V3D_PlayFaceAnimation(inst_, 0, 1);
        for (auto& [text, at] : PollAll(1.0f))
            run.push_back(text);
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0].size(), 4u);
}

TEST_F(AnimFaceTest, GoingBackSkipsEarlierEventsOnce) {
    Instance();
    V3D_PlayFaceAnimation(inst_, 0, 2);  // "*at(1)" events at 250 and 750 ms, three more at 500
    V3D_TickFaceAnimation(inst_, 0.1f, 3.0f);
    EXPECT_EQ(inst_->audioTime, 3.0);
    EXPECT_EQ(PollAll(0.5f).size(), 3u);  // the three at 500; 250 skipped; no endless repeat
    V3D_TickFaceAnimation(inst_, 0.1f, 0.625f);
    EXPECT_TRUE(PollAll(0.625f).empty());
    EXPECT_EQ(PollAll(0.75f), (std::vector<std::pair<std::string, float>>{{"at1", 0.75f}}));
    EXPECT_DOUBLE_EQ(inst_->clock, double(0.1f) + double(0.1f));
}

TEST_F(AnimFaceTest, StoppingDropsEventsAndRefusedAnimationsLeaveTheInstanceIdle) {
    Instance();
    EXPECT_EQ(V3D_StopFaceAnimation(inst_), -1);
    V3D_PlayFaceAnimation(inst_, 0, 0);
    V3D_PlayFaceAnimation(inst_, 0, 1);  // the first one's events are gone
    auto events = PollAll(5.0f);
    for (auto& [text, at] : events)
        EXPECT_EQ(text.rfind("blink", 0), 0u) << text;
    V3D_PlayFaceAnimation(inst_, 0, 3);  // one past the group's animations: stops, plays nothing
    EXPECT_EQ(inst_->group, -1);
    EXPECT_EQ(inst_->anim, -1);
    EXPECT_EQ(inst_->events, nullptr);
    EXPECT_EQ(inst_->eventTexts, nullptr);
    EXPECT_EQ(inst_->audioTime, -1.0);
    const face::PlayerStatus p = face::GetPlayer(inst_->fxInstance);
    EXPECT_FALSE(p.playing);
    EXPECT_EQ(p.currentTime, -2147483648.0);
    EXPECT_EQ(V3D_StopFaceAnimation(inst_), -1);
    EXPECT_EQ(V3D_PollFaceEvent(inst_, 9.0f, nullptr), nullptr);
    V3D_TickFaceAnimation(inst_, 0.5f, 4.0f);
    EXPECT_EQ(inst_->audioTime, -1.0);  // idle: no audio time

    V3D_FreeFaceActor(actor_);  // still used: nothing happens
    EXPECT_EQ(actor_->refCount, 1);
    EXPECT_EQ(V3D_GetFaceInstanceActor(inst_), actor_);
    EXPECT_EQ(V3D_GetFaceInstanceModel(inst_), model_);
}

TEST_F(AnimFaceTest, BoneMatricesOverrideNodesAndRestBonesLoseTheirOverride) {
    Instance();
    V3DFACENAME* open = V3D_CreateFaceName("open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(inst_->boneNodes[3], Node("bn_lid"));

    V3D_SetNodeMatrix(Node("bn_jaw"), &actor_->bones[1].bindMatrix);  // an override left from before
    V3D_UpdateFaceBones(inst_);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(inst_->boneMatrices[b].m[0], V3D_FACE_AT_REST) << b;
    V3D_ApplyFaceBones(inst_);
    EXPECT_TRUE(Node("bn_jaw")->flags & NODE_IDENTITY);

    V3D_SetFaceRegister(inst_, open, 1.0f);
    V3D_UpdateFaceBones(inst_);
    EXPECT_EQ(V3D_GetFaceRegister(inst_, open), 1.0f);
    // Runtime jaw: position (1, 2, 8), a quarter turn about the runtime z. Engine: position (1, 8, 2), quaternion
    // (0, s, 0, -s): the rotation rows (0 0 -1), (0 1 0), (1 0 0); the rig adds 10 along z.
    const float expected[16] = {0, 0, -1, 1, 0, 1, 0, 8, 1, 0, 0, 12, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(inst_->boneMatrices[1].m[i], expected[i], 1e-5) << i;
    V3D_ApplyFaceBones(inst_);
    V3DMATRIX local;
    V3D_GetNodeMatrix(Node("bn_jaw"), &local);
    EXPECT_NEAR(local.m[11], 12.0f, 1e-5);
    EXPECT_TRUE(Node("bn_lid")->flags & NODE_IDENTITY);  // no runtime bone: never overridden
    EXPECT_EQ(V3D_GetFaceHeadMatrix(inst_), nullptr);    // head at rest

    V3D_ClearFaceBoneMatrix(&inst_->boneMatrices[1]);
    V3D_ApplyFaceBones(inst_);
    EXPECT_TRUE(Node("bn_jaw")->flags & NODE_IDENTITY);
    V3D_FreeFaceName(open);
}

TEST_F(AnimFaceTest, OnlyTheHeadIsNormalisedAndOnlyEyesScale) {
    Instance();
    // A doubled quaternion (runtime w = 2) and scale 2 on the head, the jaw and the eye.
    face::BoneTransform t{{0, 0, 0}, {2, 0, 0, 0}, {2, 2, 2}};
    for (int bone : {0, 1, 2})
        face::SetBoneTransform(inst_->fxInstance, bone, t);
    // Not recomputed before the bones are read: the runtime only recomputes on a set register or a tick.
    V3D_UpdateFaceBones(inst_);
    struct Case {
        int bone;
        float diagonal;  // element 0 of the rotation: 1 - 2(y² + z²) = 1 for a pure w, times the scale for eyes
        float offDiagonal;
    } cases[] = {
        {0, 1.0f, 0.0f},  // head: normalised, no scale
        {1, 1.0f, 0.0f},  // jaw: w is not normalised but only x, y, z enter the diagonal; scale ignored
        {2, 2.0f, 0.0f},  // eye: scale 2 differs from the rest's 1
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(inst_->boneMatrices[c.bone].m[0], c.diagonal) << c.bone;
        EXPECT_FLOAT_EQ(inst_->boneMatrices[c.bone].m[1], c.offDiagonal) << c.bone;
    }
    // A rotation with x shows the normalisation: runtime (w, x) = (2, 2) is engine (x, w) = (2, -2).
    face::BoneTransform turned{{0, 0, 0}, {2, 2, 0, 0}, {1, 1, 1}};
    face::SetBoneTransform(inst_->fxInstance, 0, turned);
    face::SetBoneTransform(inst_->fxInstance, 1, turned);
    V3D_UpdateFaceBones(inst_);
    // Normalised (x, w) = (s, -s): element 5 = 1 - 2x² = 0; unnormalised (2, -2): 1 - 8 = -7.
    EXPECT_NEAR(inst_->boneMatrices[0].m[5], 0.0f, 1e-6);
    EXPECT_NEAR(inst_->boneMatrices[1].m[5], -7.0f, 1e-5);
    EXPECT_NE(V3D_GetFaceHeadMatrix(inst_), nullptr);
}

TEST_F(AnimFaceTest, RuntimeStartsAndStopsOnce) {
    face::ClearCallLog();
    V3D_FaceRuntimeStartup();
    V3D_FaceRuntimeStartup();
    V3D_FaceRuntimeShutdown();
    V3D_FaceRuntimeShutdown();
    EXPECT_EQ(face::CallLog(), (std::vector<std::string>{"Startup", "Shutdown", "Startup", "Shutdown"}));
}

}  // namespace
