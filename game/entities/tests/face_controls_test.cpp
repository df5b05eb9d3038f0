// Face controls: speech animation names, eyelids, look angles and emote names as tables; then a character with a
// writer-made speaking head on the face runtime and the recording sound backend: the jaw moving with the speech,
// speech ending with its sound, blinks kept off the eyelids while speaking, fades, the look-at clamp and its watch,
// the voice operations and the breath's mood.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/animation_controller.h"
#include "game/entities/character.h"
#include "game/entities/face_controls.h"
#include "game/entities/tests/actor_test_support.h"
#include "models/anim/v3d_face.h"
#include "platform/audio/audio.h"
#include "platform/audio/record/record_backend.h"
#include "platform/face/face.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "tools/face_actor_writer.h"
#include "tools/sound_program_writer.h"

namespace {

using actortest::ActorTest;

// ---- Tables ----

TEST(FaceNamesTest, SpeechFilesNameTheirGroupAndAnimation) {
    const struct {
        const char* path;
        const char* group;
        const char* anim;
    } rows[] = {
        {"npc\\hmf\\hello.x", "npc", "hello"},
        {"speech\\npc\\hello.wav", "npc", "hello"},
        {"hello.wav", "Default", "hello"},
        {"hmf\\hello.wav", "Default", "hello"},  // the female folder is no group
        {"a/b/bye", "b", "bye"},
        {"npc\\hi.tar.gz", "npc", "hi.tar"},
        {"\\hello.wav", "Default", "hello"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path);
        char group[16], anim[16];
        SpeechAnimationName(r.path, group, anim, sizeof group);
        EXPECT_STREQ(group, r.group);
        EXPECT_STREQ(anim, r.anim);
    }
    // Long names are cut to the buffers, never past them.
    char group[4], anim[4];
    SpeechAnimationName("folder\\longname.wav", group, anim, sizeof group);
    EXPECT_STREQ(group, "fol");
    EXPECT_STREQ(anim, "lon");
}

TEST(FaceNamesTest, EyelidsCloseThenOpenBySmoothstep) {
    const struct {
        double time;
        float value;
    } rows[] = {{-0.1, 0}, {0, 0}, {0.06, 0.5f}, {0.12, 1}, {0.2175, 0.5f}, {0.315, 0}, {2.0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.time);
        EXPECT_NEAR(BlinkEyelid(r.time), r.value, 1e-5f);
    }
    // A quarter into the closing: (3 - 2t)t^2 at t = 0.25.
    EXPECT_NEAR(BlinkEyelid(0.03), 0.15625f, 1e-5f);
}

TEST(FaceNamesTest, LookAnglesFromTheNeckSpace) {
    const float s = std::sqrt(0.5f);
    const struct {
        const char* name;
        float d[3];
        float yaw, pitch;
    } rows[] = {
        {"ahead", {0, -1, 0}, 0, 0},
        {"left", {0, -s, s}, -450, 0},
        {"right", {0, -s, -s}, 450, 0},
        {"side", {0, 0, 1}, -900, 0},
        {"up", {s, -s, 0}, 0, -450},
        {"behind", {0, 1, 0}, 1800, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        float yaw = 99, pitch = 99;
        LookAngles(r.d, &yaw, &pitch);
        EXPECT_NEAR(std::fabs(yaw) == 1800.0f ? 1800.0f : yaw, r.yaw, 0.05f);
        EXPECT_NEAR(pitch, r.pitch, 0.05f);
    }
}

TEST(FaceNamesTest, EmotesPlayOnTheCharacterOrTheMount) {
    const struct {
        const char* name;
        int emote, stance;
        const char* mountSet;
        const char* own;
        const char* mount;
    } rows[] = {
        {"standing", 5, STANCE_UPRIGHT, nullptr, "ue005", ""},
        {"sitting", 12, STANCE_SIT, nullptr, "ue012", ""},
        {"prone", 5, STANCE_PRONE, nullptr, "", ""},
        {"in a chair", 5, STANCE_SITCHAIR, nullptr, "", ""},
        {"riding, rider's own", 7, STANCE_RIDINGHORSE, "horse", "ue007", ""},
        {"riding, the mount's", 10012, STANCE_RIDINGHORSE, "horse", "me012_horse", "ue012"},
        {"no emote", -1, STANCE_UPRIGHT, nullptr, "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const FaceEmote e = FaceEmoteFor(r.emote, r.stance, r.mountSet);
        EXPECT_STREQ(e.own, r.own);
        EXPECT_STREQ(e.mount, r.mount);
    }
}

// ---- A speaking character ----

V3DFACEACTOR* g_speechActor = nullptr;
std::vector<std::string> g_emoteNames;

class FaceControlsTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        // Speech files: one second long by the recorder's default.
        for (const char* file : {"hello.wav", "npc/hello.wav"})
            dir_.Write(file, std::string("RIFF") + std::string(60, 'x'));
        dir_.Write("sounds.kxm", "");
        const std::string wait = sound_tools::Code().Op(4).I(5000).I(5000).Op(0).bytes();
        dir_.Write("sounds/sonmarch._ar", sound_tools::Archive({{"talk", sound_tools::Program({{"talk"}, wait, 3000.0f, {}})}}));
        Sound_SetPath(dir_.path().c_str());
        char error[256];
        ASSERT_NE(SoundMgr::Init(error, sizeof error, nullptr), nullptr) << error;

        V3D_FaceRuntimeStartup();
        WriteActor(faceactor::SpeakingHead());
        ResourceLink().speechFaceActor = [](const char* skeleton) {
            return std::string(skeleton) == "hmm" ? g_speechActor : nullptr;
        };
        g_emoteNames.clear();
        ActorLink().findEmote = [](const char* name) {
            g_emoteNames.push_back(name);
            return std::string(name) == "wave" ? 7 : -1;
        };
        ResourceLink().loadCharacterPart = [](int, int kind, const char*, VFDIR*) -> ObjectModel* {
            return kind == 0 ? s_head : nullptr;
        };
        body_ = LoadBody("hmmbody", {"bip01_neck", "bip01_head"});
        ASSERT_NE(body_, nullptr);
        s_head = LoadBody("hmmhead", {"bn_jaw", "bn_lips_upper_c"});
        ASSERT_NE(s_head, nullptr);
    }
    void TearDown() override {
        characters_.clear();
        if (s_head)
            FreeModel(s_head, true);
        s_head = nullptr;
        if (body_)
            FreeModel(body_, true);
        V3D_FreeFaceActor(g_speechActor);
        g_speechActor = nullptr;
        V3D_FaceRuntimeShutdown();
        SoundMgr::Shutdown();
        Sound_SetPath(nullptr);
        audio::record::Reset();
        audio::SelectBackend("openal");
        ActorTest::TearDown();
    }
    void WriteActor(const faceactor::Actor& actor) {
        V3D_FreeFaceActor(g_speechActor);
        dir_.Write("hmm.fxa", faceactor::WriteActor(actor));
        g_speechActor = V3D_LoadFaceActor((dir_.path() + "/hmm.fxa").c_str(), nullptr);
        ASSERT_NE(g_speechActor, nullptr);
    }
    // A male character with its head built and its face bound.
    Character* Speaker(const char* skeleton = "hmm") {
        auto c = std::make_unique<Character>(UID{5, 0x10});
        c->Initialize(3, "Bob", nullptr, skeleton, 7, body_);
        uint8_t record[kCharAppearanceSize] = {};
        c->SetAppearance(record);
        EXPECT_TRUE(c->ApplyAppearance(nullptr, false));
        c->UpdateFacialAnimation();
        characters_.push_back(std::move(c));
        return characters_.back().get();
    }
    // The current value of a facial control of the character's face.
    static float Control(Character* c, const char* name) {
        V3DFACEINSTANCE* face = c->faceControls.face;
        const int index = face ? V3D_FindFaceNode(face->actor, name) : -1;
        if (index < 0)
            return -99.0f;
        for (int n = 0; n < face::NodeCount(face->actor->fxActor); ++n)
            if (std::string(face::NodeName(face->actor->fxActor, n)) == name)
                return face::InstanceNodeValue(face->fxInstance, n);
        return -99.0f;
    }
    // One frame of the face with the bones worked out as the head placement does.
    static void Frame(Character* c, float dt) {
        c->faceControls.Update(dt);
        V3D_UpdateFaceBones(c->faceControls.face);
    }
    static void SpeechAt(uint32_t ms) {
        audio::record::SetChannelPosition(audio::record::LastChannel(), ms);
    }

    static inline ObjectModel* s_head = nullptr;
    ObjectModel* body_ = nullptr;
    std::vector<std::unique_ptr<Character>> characters_;
};

TEST_F(FaceControlsTest, APlayerSkeletonGetsItsFaceWithTheGainsOfItsControls) {
    Character* c = Speaker();
    FaceControls& f = c->faceControls;
    ASSERT_NE(f.face, nullptr);
    EXPECT_EQ(f.face->actor, g_speechActor);
    EXPECT_EQ(f.owner, c);
    EXPECT_NE(f.neckNode, nullptr);
    EXPECT_FLOAT_EQ(f.twistGain, -1.0f / 350.0f);
    EXPECT_FLOAT_EQ(f.bendGain, 1.0f / 280.0f);
    EXPECT_FLOAT_EQ(f.blinkGain, 1.0f);
    EXPECT_GE(f.clock, 0.0);
    EXPECT_LE(f.clock, 1000.0);

    // A new head re-binds the same face; another skeleton has none.
    V3DFACEINSTANCE* before = f.face;
    c->appearanceFlags |= kAppearFaceControls;
    c->UpdateFacialAnimation();
    EXPECT_EQ(f.face, before);
    EXPECT_EQ(g_speechActor->refCount, 1);
    Character* other = Speaker("wolf");
    EXPECT_EQ(other->faceControls.face, nullptr);
    EXPECT_EQ(other->FadeFaceControl("Jaw", 1, 0), -1);
}

TEST_F(FaceControlsTest, SpeechWorksTheJawAndItsEventPlaysAnEmote) {
    Character* c = Speaker();
    ASSERT_TRUE(c->PlayVoice("npc\\hello.wav", 200, false));
    FaceControls& f = c->faceControls;
    EXPECT_NE(f.speechSound, 0u);
    EXPECT_EQ(f.speaking, 1);
    EXPECT_EQ(f.face->group, V3D_FindFaceAnimGroup(g_speechActor, "npc"));

    const struct {
        uint32_t ms;
        float jaw;
    } steps[] = {{0, 0.0f}, {50, 0.5f}, {300, 1.0f}, {550, 0.55f}, {800, 0.1f}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.ms);
        SpeechAt(s.ms);
        Frame(c, 0.02f);
        EXPECT_NEAR(Control(c, "Jaw"), s.jaw, 1e-4f);
        if (s.jaw == 1.0f) {
            // Wide open, the jaw turned its bone away from the rest pose.
            face::BoneTransform jaw{};
            ASSERT_TRUE(face::GetBoneTransform(f.face->fxInstance, 0, &jaw));
            EXPECT_LT(jaw.rotation[0], 0.99f);
        }
    }
    // The event at 0.5 s named an emote once.
    EXPECT_EQ(g_emoteNames, std::vector<std::string>{"wave"});
}

TEST_F(FaceControlsTest, TheEndOfTheSoundEndsTheSpeechAndAFolderlessFileUsesTheDefaultGroup) {
    Character* c = Speaker();
    ASSERT_TRUE(c->PlayVoice("hello.wav", 255, true));
    FaceControls& f = c->faceControls;
    EXPECT_EQ(f.face->group, V3D_FindFaceAnimGroup(g_speechActor, "Default"));
    EXPECT_EQ(audio::record::GetChannelState(audio::record::LastChannel()).priority, 0);
    EXPECT_EQ(c->StopVoice(false), 1);  // still playing: kept
    uint32_t ms = 9;
    SpeechAt(300);
    EXPECT_TRUE(f.SoundPosition(&ms));
    EXPECT_EQ(ms, 300u);

    audio::record::EndChannel(audio::record::LastChannel());
    SoundMgr::Update(0.02f);
    Frame(c, 0.02f);
    EXPECT_EQ(f.speechSound, 0u);
    EXPECT_EQ(f.speaking, 0);
    EXPECT_EQ(f.face->group, -1);
    EXPECT_FALSE(f.SoundPosition(&ms));
    EXPECT_EQ(c->StopVoice(false), 0);

    // Stopping at once; a file that does not play starts no face animation either.
    ASSERT_TRUE(c->PlayVoice("hello.wav", 255, false));
    EXPECT_EQ(c->StopVoice(true), 0);
    EXPECT_EQ(f.speechSound, 0u);
    EXPECT_EQ(f.face->group, -1);
    EXPECT_FALSE(c->PlayVoice("npc\\missing.wav", 255, false));
    EXPECT_EQ(f.face->group, -1);
    EXPECT_EQ(f.speaking, 0);
}

TEST_F(FaceControlsTest, WithoutAHeadInstanceThereIsNoVoice) {
    Character* c = Speaker();
    Character* bare = Speaker();
    V3DINSTANCE* head = bare->headInst;
    bare->headInst = nullptr;  // as a character whose head is not built yet
    EXPECT_FALSE(bare->PlayVoice("hello.wav", 255, false));
    EXPECT_EQ(bare->faceControls.speechSound, 0u);
    bare->headInst = head;
    EXPECT_TRUE(c->PlayVoice("hello.wav", 255, false));
}

TEST_F(FaceControlsTest, BlinksTouchTheEyelidsOnlyWhileSilent) {
    Character* c = Speaker();
    FaceControls& f = c->faceControls;
    // The countdown starts at 0: the first frame begins a blink, 0.06 s later the lids are half shut.
    Frame(c, 0.0f);
    EXPECT_EQ(f.blinking, 1);
    EXPECT_GT(f.blinkCountdown, 2.5);  // noise within -1..1 plus 3.775 s
    Frame(c, 0.06f);
    EXPECT_NEAR(f.blinkLeft, 0.5f, 1e-4f);
    EXPECT_NEAR(Control(c, "Blink_Left"), 0.5f, 1e-4f);
    EXPECT_NEAR(Control(c, "Blink_Right"), 0.5f, 1e-4f);
    Frame(c, 0.3f);  // past the end: open, and the controls keep their last written value no more
    EXPECT_EQ(f.blinking, 0);
    EXPECT_EQ(f.blinkLeft, 0.0f);

    // Speaking: the blink runs but the eyelids are left to the speech animation.
    ASSERT_TRUE(c->PlayVoice("npc\\hello.wav", 255, false));
    f.blinkCountdown = 0;
    SpeechAt(0);
    Frame(c, 0.0f);
    Frame(c, 0.06f);
    EXPECT_NEAR(f.blinkLeft, 0.5f, 1e-4f);
    EXPECT_NEAR(Control(c, "Blink_Left"), 0.0f, 1e-4f);
}

TEST_F(FaceControlsTest, FadesRunToTheirTargetAndEndAtZero) {
    Character* c = Speaker();
    FaceControls& f = c->faceControls;
    EXPECT_EQ(c->SetFaceControl("Nope", "1", "0"), -1);
    const int happy = c->SetFaceControl("Happy", "0.5", "0.5");
    ASSERT_GE(happy, 0);
    ASSERT_EQ(f.fades.size(), 1u);
    Frame(c, 0.25f);
    EXPECT_NEAR(Control(c, "Happy"), 0.25f, 1e-5f);
    Frame(c, 0.5f);  // past the target: held there
    EXPECT_NEAR(Control(c, "Happy"), 0.5f, 1e-5f);
    EXPECT_EQ(f.fades[0].rate, 0.0f);

    // A second fade of the same control replaces the first; to 0 it is removed on arrival.
    c->FadeFaceControl("Happy", 0.0f, 0.5f);
    ASSERT_EQ(f.fades.size(), 1u);
    Frame(c, 0.25f);
    EXPECT_EQ(f.fades.size(), 1u);
    Frame(c, 0.3f);
    EXPECT_TRUE(f.fades.empty());

    // At once: a value sets it, 0 removes it; texts in the C locale, none is 0.
    c->SetFaceControl("Sad", "0.75", nullptr);
    ASSERT_EQ(f.fades.size(), 1u);
    EXPECT_FLOAT_EQ(f.fades[0].current, 0.75f);
    c->SetFaceControl("Angry", "0.2", "");
    EXPECT_EQ(f.fades.size(), 2u);
    EXPECT_EQ(f.fades[0].control, f.FindControl("Angry"));  // newest first
    c->SetFaceControl("Sad", "0", "0");
    ASSERT_EQ(f.fades.size(), 1u);
    c->SetFaceControl("Fear", "0", "1");  // nothing to fade to 0 from
    EXPECT_EQ(f.fades.size(), 1u);
    c->SetFaceControl("Fear", "nan", "1");
    c->FadeFaceControl("Fear", 1.0f, INFINITY);
    EXPECT_EQ(f.fades.size(), 1u);
}

TEST_F(FaceControlsTest, AFaceRunsAtMostSixtyFourFades) {
    faceactor::Actor many = faceactor::SpeakingHead();
    for (int i = 0; i < 70; ++i)
        many.nodes.push_back({"c" + std::to_string(i), "FxFaceGraphNode", 0, 0, 1, {}});
    WriteActor(many);
    Character* c = Speaker();
    for (int i = 0; i < 70; ++i)
        c->FadeFaceControl(("c" + std::to_string(i)).c_str(), 1.0f, 1.0f);
    EXPECT_EQ(int(c->faceControls.fades.size()), FaceControls::kMaxFades);
    // The running ones still change.
    c->FadeFaceControl("c0", 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(c->faceControls.fades.back().current, 0.5f);
}

TEST_F(FaceControlsTest, TheHeadTurnsTowardsItsTargetWithinItsLimits) {
    Character* c = Speaker();
    FaceControls& f = c->faceControls;
    Actor target(UID{8, 0x20}, kEntityCharacter);
    f.lookTarget = &target;
    const double camera[3] = {0, 0, 0};
    const struct {
        const char* name;
        double at[3];
        float yaw, pitch, leftRight, upDown;
    } rows[] = {
        // The point 160 above the target straight ahead of the neck (the neck looks along -y).
        {"ahead", {0, -500, -160}, 0, 0, 0, 0},
        {"far to the side", {0, -10, 340}, -350, 0, 1, 0},
        {"above and ahead", {500, -500, -160}, 0, -280, 0, -1},
        {"beyond 800 units", {0, -900, 500}, 0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        target.Pos = EntityPos{r.at[0], r.at[1], r.at[2]};
        f.lookYaw = f.lookPitch = 0;
        f.UpdateLookAt(camera, 640000.0, 0.5f);  // 2 x dt = 1: the angles reach their targets at once
        EXPECT_NEAR(std::clamp(f.lookYaw, -350.0f, 350.0f), r.yaw, 0.5f);
        EXPECT_NEAR(std::clamp(f.lookPitch, -280.0f, 280.0f), r.pitch, 0.5f);
        EXPECT_NEAR(f.headLeftRight, r.leftRight, 1e-3f);
        EXPECT_NEAR(f.headUpDown, r.upDown, 1e-3f);
    }
    // The head values reach the face's controls.
    target.Pos = EntityPos{0, -10, 340};
    f.UpdateLookAt(camera, 640000.0, 0.5f);
    Frame(c, 0.0f);
    EXPECT_NEAR(Control(c, "Head Left and Right"), 1.0f, 1e-3f);
    f.lookTarget = nullptr;
}

TEST_F(FaceControlsTest, TheLookTargetIsForgottenWhenItsObjectGoes) {
    Character* c = Speaker();
    Actor* target = MakeActor(nullptr, true, UID{8, 0x20});
    ASSERT_TRUE(target->AddTo3dScene(record_, scene_));
    c->SetLookTarget(target);
    EXPECT_EQ(c->GetLookTarget(), target);
    EXPECT_NE(c->faceControls.lookTargetWatch, nullptr);
    // A move is no leaving.
    const double moved[3] = {5, 5, 5};
    V3D_SetObjectPosition(target->sceneObject, moved);
    EXPECT_EQ(c->GetLookTarget(), target);
    target->RemoveFrom3dScene();
    EXPECT_EQ(c->GetLookTarget(), nullptr);
    EXPECT_EQ(c->faceControls.lookTargetWatch, nullptr);

    // The local player is followed without a watch; a new target replaces the old watch.
    Actor* player = MakeActor(nullptr, true, UID{9, 0x30});
    player->localPlayer = true;
    ASSERT_TRUE(player->AddTo3dScene(record_, scene_));
    c->SetLookTarget(player);
    EXPECT_EQ(c->faceControls.lookTargetWatch, nullptr);
    c->SetLookTarget(nullptr);
    EXPECT_EQ(c->GetLookTarget(), nullptr);
}

TEST_F(FaceControlsTest, BreathChangesTheMoodAtMostEveryFourSeconds) {
    Character* c = Speaker();
    c->moodControl = 2;  // "Happy"
    c->animationFlags = kAnimIdle;
    c->lastBreathTime = 0;
    actortest::g_clockMs = 3999;
    c->BreatheInCold();
    EXPECT_TRUE(c->faceControls.fades.empty());
    actortest::g_clockMs = 4000;
    actortest::g_draws = {32767};
    c->BreatheInCold();
    ASSERT_EQ(c->faceControls.fades.size(), 1u);
    EXPECT_FLOAT_EQ(c->faceControls.fades[0].target, 0.75f);
    EXPECT_FLOAT_EQ(c->faceControls.fades[0].rate, 3.0f);  // 0.75 over 0.25 s
    // Not idle: nothing, even after the interval.
    c->animationFlags = kAnimMoving;
    actortest::g_clockMs = 9000;
    c->FadeFaceControl("Happy", 0, 0);
    c->BreatheInCold();
    EXPECT_TRUE(c->faceControls.fades.empty());
}

TEST_F(FaceControlsTest, ShutdownLeavesNothingBehind) {
    Character* c = Speaker();
    ASSERT_TRUE(c->PlayVoice("hello.wav", 255, false));
    c->FadeFaceControl("Happy", 1, 1);
    const SoundHandle speech = c->faceControls.speechSound;
    c->faceControls.Shutdown();
    EXPECT_FALSE(SoundMgr::IsSoundPlaying(speech));
    EXPECT_EQ(c->faceControls.face, nullptr);
    EXPECT_TRUE(c->faceControls.fades.empty());
    EXPECT_EQ(g_speechActor->refCount, 0);
}

}  // namespace
