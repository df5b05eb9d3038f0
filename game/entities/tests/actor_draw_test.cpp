// Actors through their scene object's draw callback on the recording device: which actors are stepped, seen and
// drawn (unplaced, unmeasured, "nofrustum", out of the cull distance, the display switch), the drawing scale's
// floor, the off-screen animation steps with their accumulated time and the notes band; the effects an actor
// carries (the left-hand effect and its sound as the id changes, corpse flies, effects that the scene already
// freed) and the voice channel.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "models/v3d_instance.h"
#include "platform/audio/audio.h"
#include "platform/audio/record/record_backend.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_effects.h"
#include "scene/effects/v3d_particles.h"
#include "scene/scene_owners.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_view.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "tools/sound_program_writer.h"

using actortest::ActorTest;

namespace {

// An actor that records its animation steps and skeleton captures.
class DrawnActor : public Actor {
public:
    using Actor::Actor;
    void UpdateAnimation(float dt, bool evaluate, bool secondMask) override {
        steps.push_back({dt, evaluate});
        Actor::UpdateAnimation(dt, evaluate, secondMask);
    }
    void UpdateSkeleton(V3DCAMERA* camera, V3DOBJECT* object) override {
        ++skeletons;
        Actor::UpdateSkeleton(camera, object);
    }
    struct Step {
        float dt;
        bool evaluate;
    };
    std::vector<Step> steps;
    int skeletons = 0;
};

int g_notes = 0;
int32_t CountNote(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, char**) {
    ++g_notes;
    return 1;
}

class ActorDrawTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        world_ = std::make_unique<GameWorld>();
        world_->scene = scene_;
        SetGameWorld(world_.get());
        // The scene's library holds the flies' texture and the particle systems "pfx_5", "pfx_7" and "pfx_9",
        // each tagged with its name.
        V3D_InstallEffects();
        V3D_FillParticleSceneOwners();
        ASSERT_EQ(V3D_ParticleInit(), 1);
        V3D_RegisterParticleOwner();
        fxLib_ = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        V3D_MatLib_AddTexture(fxLib_, "fly2x2.tga", V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8)), 0, 0, "");
        for (const char* name : {"pfx_5", "pfx_7", "pfx_9"}) {
            V3DPARTSYS* system = V3D_NewParticleSystem();
            V3D_SetParticleSystemOwner(system, name);
            V3D_MatLib_Add(fxLib_, V3D_ML_PARTICLESYSTEMS, name, system);
        }
        V3D_SetSceneMatLib(scene_, fxLib_);
        camera_ = vtest::PerspectiveCamera(640, 480, 900, 700, 10, 100000);
        V3D_SetCameraPositionD(camera_, 0, 0, 0);
        V3D_SetCameraDirection(camera_, 1, 0, 0);
        V3D_UpdateCamera(camera_);
        scene_->lastStep = kDt;
        g_notes = 0;
    }
    void TearDown() override {
        drawn_.clear();  // their scene objects, with the effects on them
        V3D_SetSceneMatLib(scene_, nullptr);
        V3D_MatLib_Free(fxLib_);
        V3D_SetParticleOwner(nullptr);
        V3D_ParticleShutdown();
        for (ObjectModel* r : records_)
            delete r;
        V3D_DestroyCamera(camera_);
        world_->scene = nullptr;  // the fixture's scene
        SetGameWorld(nullptr);
        world_.reset();
        Actor::displaySwitch = true;
        ActorTest::TearDown();
    }

    // A body of a base box (with its properties) and the head and left-hand nodes when asked.
    ObjectModel* Body(const objtest::Props& baseProps, bool hand = true) {
        std::vector<modelwriter::Node> nodes = {objtest::EmptyNode("bip01", "base"),
                                                objtest::EmptyNode("bip01_head", "bip01")};
        if (hand)
            nodes.push_back(objtest::EmptyNode("pfx_l_hand", "bip01"));
        auto* r = new ObjectModel;
        r->model = BaseModel(baseProps, nodes);
        r->baseNode = V3D_FindNode("base", r->model);
        std::copy(objtest::kUnitBox, objtest::kUnitBox + 6, r->box);
        r->height = 20;
        r->refWord = 4;
        records_.push_back(r);
        return r;
    }
    // Placed, with a tree over the wolf set, in the world's scene.
    DrawnActor* Place(ObjectModel* record, double x, int16_t slotNumber = 3) {
        drawn_.push_back(
            std::make_unique<DrawnActor>(UID{uint32_t(drawn_.size() + 1), 0xA0000001u}, kEntityCharacter, true));
        DrawnActor* a = drawn_.back().get();
        a->Initialize(slotNumber, "Wolfy", nullptr, "wolf", 7, record);
        if (!set_)
            set_ = Set();
        a->BuildAnimationTree(set_);
        a->SetPosition(x, 0.0, 0.0);
        a->FinishModelSetup(nullptr, scene_);
        EXPECT_EQ(a->sceneObject->drawCallback, &Actor::DrawCallback);
        return a;
    }
    // One update stage with the scene's measured distance (as the frame render leaves it).
    int Update(Actor* a, float distance) {
        a->sceneObject->cameraDistance2 = distance * distance;
        return Actor::DrawCallback(camera_, a->sceneObject, -1);
    }

    static constexpr float kDt = 1.0f / 16.0f;  // exact in binary: the game clock sums it without error
    std::unique_ptr<GameWorld> world_;
    V3DMATLIB* fxLib_ = nullptr;
    V3DCAMERA* camera_ = nullptr;
    AnimationSet* set_ = nullptr;
    std::vector<ObjectModel*> records_;
    std::vector<std::unique_ptr<DrawnActor>> drawn_;
};

// The length of the base node's first matrix row: the drawing scale.
float DrawnScale(V3DOBJECT* object) {
    const V3DMATRIX& m = object->baseNode->localMatrix;
    return std::sqrt(m.m[0] * m.m[0] + m.m[4] * m.m[4] + m.m[8] * m.m[8]);
}

}  // namespace

TEST_F(ActorDrawTest, UpdateStageDecidesWhoIsSeenAndDrawn) {
    struct Row {
        const char* what;
        int16_t slot;
        bool noFrustum;
        double x;        // ahead of the camera when positive, behind when negative
        float distance;  // the scene's measured distance
        float cull;      // the object's cull distance (0: none)
        bool display;
        bool seen;
        bool local = false;
    };
    const std::vector<Row> rows = {
        {"ahead", 3, false, 500, 500, 0, true, true},
        {"unplaced", -1, false, 500, 500, 0, true, false},
        {"not measured yet", 3, false, 500, 0, 0, true, false},
        {"behind", 3, false, -500, 500, 0, true, false},
        {"behind, nofrustum", 3, true, -500, 500, 0, true, true},
        {"nofrustum beyond the cull distance", 3, true, -5000, 5000, 4000, true, false},
        {"ahead, display switched off", 3, false, 500, 500, 0, false, false},
        {"the local player without its index", -1, false, 500, 500, 0, true, true, true},
    };
    ObjectModel* plain = Body({});
    ObjectModel* noFrustum = Body({{"nofrustum", "1"}});
    actortest::ForRows(rows, [&](const Row& r) {
        Actor::displaySwitch = r.display;
        DrawnActor* a = Place(r.noFrustum ? noFrustum : plain, r.x, r.slot);
        a->localPlayer = r.local;
        if (r.cull > 0)
            V3D_SetObjectVisibleDistance(a->sceneObject, r.cull * r.cull);
        a->inView = 1;  // whatever an earlier frame left
        EXPECT_EQ(Update(a, r.distance), r.seen ? 1 : 0);
        EXPECT_EQ(Actor::DrawCallback(camera_, a->sceneObject, 1), r.seen ? 1 : 0);
        if (r.slot == -1 && !r.local) {
            EXPECT_TRUE(a->steps.empty());
            EXPECT_EQ(a->inView, 1);  // untouched
        } else {
            EXPECT_EQ(a->inView, r.seen ? 1 : 0);
        }
    });
}

TEST_F(ActorDrawTest, DrawingScaleHasAFloorOfAQuarter) {
    struct Row {
        int percent;
        float drawn;
    };
    const std::vector<Row> rows = {{100, 1.0f}, {10, 0.25f}, {25, 0.25f}, {40, 0.4f}, {200, 2.0f}};
    ObjectModel* body = Body({});
    actortest::ForRows(rows, [&](const Row& r) {
        DrawnActor* a = Place(body, 500);
        a->SetScalePercent(r.percent);
        V3D_FlushObjectUpdates(scene_);  // the object's transform, as the scene's update makes it first
        Update(a, 500);
        EXPECT_NEAR(DrawnScale(a->sceneObject), r.drawn, 1e-5f);
    });
}

TEST_F(ActorDrawTest, DisplaySwitchFollowsTheCommandArgument) {
    struct Row {
        const char* argument;
        bool on;
    };
    const std::vector<Row> rows = {{"0", false},  {"1", true}, {nullptr, true}, {"", true},
                                   {"-2", false}, {"5", true}, {"x", false}};
    actortest::ForRows(rows, [&](const Row& r) {
        Actor::displaySwitch = !r.on;
        Actor::SetDisplaySwitch(r.argument);
        EXPECT_EQ(Actor::displaySwitch, r.on);
    });
}

TEST_F(ActorDrawTest, OnlyTheLevelOfDetailsNodesAreShown) {
    ObjectModel* body = Body({});
    V3DNODE* head = V3D_FindNode("bip01_head", body->model);
    V3DNODE* hand = V3D_FindNode("pfx_l_hand", body->model);
    // One name over three levels: level 0 the head, level 1 missing, level 2 the hand.
    body->lodCount = 3;
    body->lodNameCount = 1;
    body->lodNodes = {head, nullptr, hand};
    DrawnActor* a = Place(body, 500);
    V3DINSTANCE* instance = V3D_GetObjectInstance(a->sceneObject);
    struct Row {
        uint8_t level;
        bool headShown, handShown;
    };
    const std::vector<Row> rows = {{0, true, false}, {1, false, false}, {2, false, true}};
    actortest::ForRows(rows, [&](const Row& r) {
        a->lodLevel = r.level;
        a->ApplyInstanceLOD();
        a->ApplyModelLOD();
        EXPECT_EQ((V3D_GetInstanceNodeState(head, instance)->flags & NODE_HIDDEN) == 0, r.headShown);
        EXPECT_EQ((V3D_GetInstanceNodeState(hand, instance)->flags & NODE_HIDDEN) == 0, r.handShown);
        EXPECT_EQ((head->flags & NODE_HIDDEN) == 0, r.headShown);
        EXPECT_EQ((hand->flags & NODE_HIDDEN) == 0, r.handShown);
    });
}

TEST_F(ActorDrawTest, OffScreenActorsStepTheirAnimationByTheTimeSinceTheLastStep) {
    DrawnActor* a = Place(Body({}), -1000);
    // Intervals drawn: 0.1 s, 1.1 s, 0.6 s, then 0.1 s (no more draws: 0).
    actortest::g_draws = {0, 100, 50};
    std::vector<int> frames;
    for (int k = 1; k <= 48; ++k) {  // three seconds
        actortest::g_gameTime = k * double(kDt);
        const size_t before = a->steps.size();
        Update(a, 1000);
        if (a->steps.size() != before)
            frames.push_back(k);
    }
    // Stepped when the clock has passed each interval's end: 1/16 s, then 0.1 s, 1.1 s and 0.6 s later, then every
    // 0.1 s (two frames).
    EXPECT_EQ(frames, (std::vector<int>{1, 3, 21, 31, 33, 35, 37, 39, 41, 43, 45, 47}));
    ASSERT_GE(a->steps.size(), 4u);
    const float expected[4] = {kDt, 0.1f, 1.1f, 0.6f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(a->steps[size_t(i)].dt, expected[i], 1e-6f) << i;
        EXPECT_FALSE(a->steps[size_t(i)].evaluate);
    }
    EXPECT_EQ(a->inView, 0);

    // Back in view between two steps (last at 1 15/16 s, then 0.1 s to wait): the time since the last step is
    // caught up at once, and the pose evaluated.
    DrawnActor* b = Place(Body({}), -1000);
    actortest::g_draws = {100};
    actortest::g_gameTime = 1.0;
    Update(b, 1000);  // steps, then waits 1.1 s
    actortest::g_gameTime = 1.5;
    b->SetPosition(1000.0, 0.0, 0.0);
    b->steps.clear();
    EXPECT_EQ(Update(b, 1000), 1);
    ASSERT_EQ(b->steps.size(), 1u);
    EXPECT_NEAR(b->steps[0].dt, 0.5f, 1e-6f);
    EXPECT_TRUE(b->steps[0].evaluate);
    EXPECT_EQ(b->pendingOffscreenTime, 0.0);
    Update(b, 1000);
    EXPECT_NEAR(b->steps[1].dt, kDt, 1e-6f);  // then frame by frame

    // A game clock set back (a new server time) does not hold the next step until it catches up.
    DrawnActor* c = Place(Body({}), -1000);
    actortest::g_draws = {100};
    actortest::g_gameTime = 50.0;
    Update(c, 1000);  // steps, then waits 1.1 s
    actortest::g_gameTime = 10.0;
    Update(c, 1000);
    actortest::g_gameTime = 10.0 + kDt;
    Update(c, 1000);
    EXPECT_EQ(c->steps.size(), 2u);

    // The local player's own movement needs its clips advanced every frame, in view or not.
    DrawnActor* me = Place(Body({}), -1000);
    me->localPlayer = true;
    for (int k = 1; k <= 4; ++k) {
        actortest::g_gameTime = 20.0 + k * double(kDt);
        Update(me, 1000);
    }
    ASSERT_EQ(me->steps.size(), 4u);
    for (const DrawnActor::Step& s : me->steps)
        EXPECT_EQ(s.dt, kDt);
}

TEST_F(ActorDrawTest, OutOfViewNotesFireWithin1200Units) {
    std::vector<std::pair<int, std::string>> notes;
    for (int f = 0; f < 30; ++f)
        notes.push_back({f, "tick(1)"});
    AddClip("umwf", actortest::Clip({{"spine", 1.0f}}, 31), actortest::Notes(notes));
    V3D_RegisterNoteCommand("tick", CountNote, 1);
    struct Row {
        float distance;
        bool notes;
        bool posed;
    };
    const std::vector<Row> rows = {{1100, true, true}, {1300, false, false}};
    actortest::ForRows(rows, [&](const Row& r) {
        // Behind the camera, on the wolf body whose clips the set holds.
        DrawnActor* a = Place(record_, -r.distance);
        ASSERT_TRUE(a->LoadPrimaryAnimation("umwf", 1));
        a->animationFlags = kAnimIdle;
        g_notes = 0;
        for (int k = 1; k <= 8; ++k) {
            actortest::g_gameTime = k * double(kDt);
            EXPECT_EQ(Update(a, r.distance), 0);
        }
        EXPECT_EQ(g_notes > 0, r.notes) << g_notes;
        EXPECT_EQ(a->skeletons > 0, r.posed);
    });
}

// ---- Attached effects ----

class ActorEffectsTest : public ActorDrawTest {
protected:
    void SetUp() override {
        ActorDrawTest::SetUp();
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        VF_PushPath((dir_.path() + "/").c_str(), nullptr);
        std::vector<std::pair<std::string, std::string>> programs;
        const std::string wait = sound_tools::Code().Op(4).I(5000).I(5000).Op(0).bytes();
        for (const char* n : {"pfx_5", "pfx_7"})
            programs.push_back({n, sound_tools::Program({{n}, wait, 3000.0f, {}})});
        dir_.Write("sounds.kxm", "");
        for (const char* file : {"a.wav", "b.wav"})
            dir_.Write(file, std::string("RIFF") + std::string(60, 'x'));
        Sound_SetPath(dir_.path().c_str());
        dir_.Write("sounds/sonmarch._ar", sound_tools::Archive(programs));
        char error[256];
        ASSERT_NE(SoundMgr::Init(error, sizeof error, nullptr), nullptr) << error;
    }
    void TearDown() override {
        drawn_.clear();
        SoundMgr::Shutdown();
        Sound_SetPath(nullptr);
        VF_PopPath();
        audio::record::Reset();
        audio::SelectBackend("openal");
        ActorDrawTest::TearDown();
    }
    // How often the program started.
    static int Starts(const char* program) {
        const SoundProgram* p = SoundMgr::FindSoundDef(program);
        int n = 0;
        while (p && n < 10 && SoundMgr::CountRecentStarts(n + 1, p, 1e9f))
            ++n;
        return n;
    }
    static const char* EffectName(const Actor* a) {
        auto* e = static_cast<const V3DEFFECT*>(a->attachedEffect);
        return e && e->system ? V3D_GetParticleSystemOwner(e->system) : "";
    }
    static int Effects(const Actor* a) {
        return a->sceneObject && a->sceneObject->effects ? a->sceneObject->effects->count : 0;
    }
    os::TempDir dir_{"zx_actor_fx"};
};

TEST_F(ActorEffectsTest, ChangingTheEffectIdSwapsTheHandEffectAndPlaysItsSound) {
    DrawnActor* a = Place(Body({}), 500);
    a->SetEffectId(5);
    a->UpdateParticles(scene_);
    ASSERT_NE(a->attachedEffect, nullptr);
    auto* first = static_cast<V3DEFFECT*>(a->attachedEffect);
    EXPECT_EQ(first->node, V3D_FindNode("pfx_l_hand", a->model->model));
    EXPECT_EQ(first->state, V3D_EFFECT_NODE_KEY);
    EXPECT_STREQ(EffectName(a), "pfx_5");
    EXPECT_EQ(Starts("pfx_5"), 1);
    a->UpdateParticles(scene_);  // attached once
    EXPECT_EQ(Effects(a), 1);
    EXPECT_EQ(Starts("pfx_5"), 1);

    a->SetEffectId(7);
    EXPECT_EQ(a->attachedEffect, nullptr);
    EXPECT_EQ(Effects(a), 0);  // the effect of id 5 left the scene
    a->UpdateParticles(scene_);
    ASSERT_NE(a->attachedEffect, nullptr);
    EXPECT_STREQ(EffectName(a), "pfx_7");
    EXPECT_EQ(Starts("pfx_7"), 1);

    a->SetEffectId(7);
    EXPECT_NE(a->attachedEffect, nullptr);  // the same id changes nothing
    a->SetEffectId(0);
    EXPECT_EQ(Effects(a), 0);
}

TEST_F(ActorEffectsTest, AnEffectThatCannotBeAttachedPlaysNoSound) {
    struct Row {
        bool hand;
        int id;
    };
    // A body without the hand node; an id whose system the library lacks.
    const std::vector<Row> rows = {{false, 5}, {true, 55}};
    actortest::ForRows(rows, [&](const Row& r) {
        DrawnActor* a = Place(Body({}, r.hand), 500);
        a->SetEffectId(r.id);
        for (int i = 0; i < 5; ++i)
            a->UpdateParticles(scene_);
        EXPECT_EQ(a->attachedEffect, nullptr);
        EXPECT_EQ(SoundMgr::CountInstances(), 0);
    });
}

TEST_F(ActorEffectsTest, FliesGatherOverACorpseOnly) {
    struct Row {
        uint32_t animationFlags;
        uint32_t stateFlags;
        bool flies;
    };
    const std::vector<Row> rows = {
        {kAnimDead, kStateCorpseFlies, true},
        {kAnimDead, 0, false},
        {kAnimDead | kAnimPlayOnce, kStateCorpseFlies, false},  // still falling
        {0, kStateCorpseFlies, false},
    };
    actortest::ForRows(rows, [&](const Row& r) {
        DrawnActor* a = Place(Body({}), 500);
        a->animationFlags = r.animationFlags;
        a->stateFlags = r.stateFlags;
        a->UpdateParticles(scene_);
        ASSERT_EQ(a->attachedEffect != nullptr, r.flies);
        if (!r.flies)
            return;
        V3DEFFECTRECORD* e = V3D_EffectRecord(static_cast<V3DEFFECT*>(a->attachedEffect));
        EXPECT_EQ(e->kind, V3D_EFFECT_SWARM);
        EXPECT_EQ(e->state, V3D_EFFECT_NODE_KEY);
        EXPECT_EQ(e->node, a->model->baseNode);
        EXPECT_EQ(e->swarm.count, 15);
        EXPECT_EQ(e->swarm.offset[2], 120.0f);
        EXPECT_EQ(e->swarm.radius, 1000.0f);
        const float weights[5] = {0.5f, 1.0f, 2.0f, 1.0f, 0.4f};
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(e->swarm.weights[i], weights[i]) << i;
        a->UpdateParticles(scene_);
        EXPECT_EQ(V3D_EffectRecord(static_cast<V3DEFFECT*>(a->attachedEffect)), e);  // one swarm
        // Revived, without an effect id: the flies go.
        a->animationFlags = 0;
        a->UpdateParticles(scene_);
        EXPECT_EQ(a->attachedEffect, nullptr);
        EXPECT_EQ(Effects(a), 0);
    });
}

TEST_F(ActorEffectsTest, EffectsTheSceneFreedAreForgottenNotFreedAgain) {
    DrawnActor* a = Place(Body({}), 500);
    a->SetEffectId(5);
    a->UpdateParticles(scene_);
    ASSERT_NE(a->attachedEffect, nullptr);
    // The scene object goes with its effects (a model change makes a new one).
    a->RemoveFrom3dScene();
    a->RemoveEffects();  // nothing left to remove
    EXPECT_EQ(a->attachedEffect, nullptr);

    // Reset: the attached effect goes, every other effect of the object stops.
    DrawnActor* b = Place(Body({}), 500);
    b->SetEffectId(7);
    b->UpdateParticles(scene_);
    V3DEFFECT* other = V3D_AddParticleEffect(scene_, b->sceneObject, nullptr, b->model->baseNode, 0, 0, 4, "pfx_9");
    ASSERT_NE(other, nullptr);
    b->ResetEffects();
    EXPECT_EQ(b->attachedEffect, nullptr);
    EXPECT_EQ(other->state, V3D_EFFECT_STOPPING);
    EXPECT_EQ(Effects(b), 1);
}

// A death ends the actor's running effects as a reset does.
TEST_F(ActorEffectsTest, ADeathStopsTheActorsEffects) {
    DrawnActor* a = Place(Body({}), 500);
    V3DEFFECT* running = V3D_AddParticleEffect(scene_, a->sceneObject, nullptr, a->model->baseNode, 0, 0, 4, "pfx_9");
    ASSERT_NE(running, nullptr);
    a->Die();
    EXPECT_TRUE(a->IsDead());
    EXPECT_EQ(running->state, V3D_EFFECT_STOPPING);
}

// ---- Voice ----

TEST_F(ActorEffectsTest, OneVoiceAtATimeWithItsPriorityAndPlace) {
    DrawnActor* a = Place(record_, 500);  // a body without a head node
    EXPECT_FALSE(a->PlayVoice(nullptr, 255, false));
    EXPECT_EQ(a->voiceChannel, 0u);

    ASSERT_TRUE(a->PlayVoice("a.wav", 200, false));
    const SoundHandle first = a->voiceChannel;
    ASSERT_NE(first, 0u);
    EXPECT_EQ(Sound_GetPriority(first), 0);
    a->StopVoice(false);  // still playing: kept
    EXPECT_EQ(a->voiceChannel, first);

    // A new voice ends the old one; placed above the body without a head node.
    ASSERT_TRUE(a->PlayVoice("b.wav", 200, true));
    EXPECT_FALSE(SoundMgr::IsSoundPlaying(first));
    float at[3];
    ASSERT_TRUE(Sound_Get3DPosition(a->voiceChannel, at));
    EXPECT_FLOAT_EQ(at[0], 500.0f);
    EXPECT_FLOAT_EQ(at[2], record_->height);
    const SoundHandle second = a->voiceChannel;
    a->StopVoice(true);
    EXPECT_EQ(a->voiceChannel, 0u);
    EXPECT_FALSE(SoundMgr::IsSoundPlaying(second));
    EXPECT_FALSE(a->PlayVoice("missing.wav", 200, false));
    EXPECT_EQ(a->voiceChannel, 0u);
}
