// Tests of the world's note commands, run as animation notes run them (parsed lines through the engine's registry):
// a writer-made body holding a writer-made gun, its scene object in a scene on the recording device with the real
// effects and a material library of textures and one particle system; the pending attack's target and footsteps
// through their actor entries.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/note_commands.h"
#include "game/entities/object_model.h"
#include "models/anim/v3d_notes.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"
#include "render/v3d_texture.h"
#include "scene/effects/tests/particle_test_support.h"
#include "scene/effects/v3d_effects.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "tools/model_writer.h"
#include "tools/test_rows.h"

namespace {

// Sends note lines through the command registry and checks what they leave behind: effects, node
// flags, camera shakes, launched models, sound steps and light overrides. The fixture builds the
// engine state in a fixed order, from scene owners and library to world, models, player, command
// table and link hooks, and takes it down in an order that respects who points at whom. A fired
// line carries an actor's scene object, and the handlers get back to the actor through that
// object's user data. The hooks read and write file-level globals, so tests steer them by setting
// those globals and SetUp resets them. Table-driven tests build a new fixture per row, so nothing
// made by one row is counted in the next.
const char* const kLibrary = "PARTSYS spark {\n EMITTER {\n  PARTICLES 1\n  DECAY 1\n }\n}\n";

// The commands under test with their classes, as the world registers them.
const std::pair<const char*, int> kCommands[] = {
    {"show", 2},         {"hide", 2},       {"playsound", 1},  {"beam_create", 1},   {"partsys", 1},
    {"shakecam", 1},     {"effectdoor", 1}, {"target_done", 2}, {"effectobject", 1}, {"throw", 1},
    {"playreaction", 1}, {"beam_destroy", 2},  {"lightvol", 2},    {"lightvoldir", 2}};

// An actor that keeps an armour sound state and may ride a mount.
class Walker : public Actor {
public:
    explicit Walker(UID id) : Actor(id, kEntityCharacter, true) {}
    // Hands out the address of the member, so the footsteps test can tell whose state was stepped
    // by comparing pointers.
    ArmorSoundState* GetArmorSoundState() override { return &sound; }
    Actor* GetMount() override { return mount; }
    ArmorSoundState sound;
    // Not owned; it stays null until the footsteps test seats the player on the horse.
    Actor* mount = nullptr;
};

// One recorded call of the armour step hook: the state it was given and the armour kind passed
// with it.
struct Step {
    ArmorSoundState* state;
    int armorKind;
};
// The link hooks capture nothing, so what they record or answer has to live outside the fixture.
// SetUp clears these before each test.
std::vector<Step> g_steps;
// The answer to '$' in note lines; null means that no attack is pending. target_done() sets it
// back to null through the clearing hook.
SceneInstance* g_target = nullptr;
// The answer of the player link. It is null by default, so a test about footsteps or doors has to
// set it itself.
Actor* g_player = nullptr;
ObjectModel* g_projectileModel = nullptr;

// The helpers and data below are public because the row tests are plain TESTs, whose lambdas reach
// into the fixture from outside the class.
class NoteCommandTest : public ptest::ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        ResetEntityLinks();
        g_steps.clear();
        g_target = nullptr;
        g_player = nullptr;
        // The table of scene owners is global. The prim builder hooks are entered before the scene
        // system starts, and TearDown empties the table again.
        V3DSCENEOWNERS& o = V3D_SceneOwners();
        o.createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
        o.freePrimBuilder = V3D_PrimDestroy;
        V3D_InitSceneSystem();
        V3D_InstallEffects();
        V3D_FillParticleSceneOwners();
        lib_ = Library(kLibrary);
        ASSERT_NE(lib_, nullptr) << error_;
        // The beam line names "beam" as its texture, so the library has to hold it before a
        // command looks it up.
        for (const char* name : {"beam", "halo", "flash"})
            ASSERT_EQ(V3D_MatLib_AddTexture(lib_, name, V3D_NewTexture(argb_), 0, 0, ""), 1);
        // The written models refer to "stone" by name, so it has to be in the library before the
        // first LoadModel.
        V3D_MatLib_Add(lib_, V3D_ML_MATERIALS, "stone", V3D_NewMaterial(nullptr));
        world_ = std::make_unique<GameWorld>();
        world_->scene = V3D_CreateScene();
        ASSERT_NE(world_->scene, nullptr);
        world_->listsMade = true;
        V3D_SetSceneMatLib(world_->scene, lib_);
        // The handlers get no world argument, so the fixture's world is published as the current
        // one; TearDown withdraws it before destroying it.
        SetGameWorld(world_.get());
        // The camera's world position turns render-relative points into world points: the hand
        // placed at x 30 below lies at (1030, 2000, 0) in the world.
        camera_.posD[0] = 1000;
        camera_.posD[1] = 2000;

        // Both models have a "w_muzzle", so a test can tell from the node pointer which of the two
        // a command searched. "weapon" exists in the body alone.
        body_ = LoadModel({"base", "hand", "weapon", "w_muzzle"});
        gun_ = LoadModel({"base", "w_muzzle"});
        ASSERT_NE(body_, nullptr);
        ASSERT_NE(gun_, nullptr);
        Place(body_, "hand", 30, 0, 0);
        Place(gun_, "w_muzzle", 0, 50, 0);
        gunRecord_.model = gun_;
        player_ = std::make_unique<Walker>(UID{1, 0x100});
        player_->localPlayer = true;
        Attach(player_.get());
        player_->CreateEquipment();
        // This slot is the one link between the player and gun_, and the weapon rule reaches the
        // gun through it. The slot borrows gunRecord_, which belongs to the fixture.
        player_->equipment[27].model = &gunRecord_;
        player_->equipment[27].definition.id = 3;

        V3D_InitNoteCommands();
        CreateEffectCommandTable();
        // Each command gets the handler of its own name except beam_destroy, which gets the one
        // called "effect_destroy". strncmp is nonzero, so true, when the first six letters differ
        // from "beam_d": "beam_create" differs at the sixth letter and keeps its name, while
        // "beam_destroy" matches, gives 0 and takes the other branch.
        for (const auto& [name, classBits] : kCommands)
            V3D_RegisterNoteCommand(name, NoteCommandHandler(std::strncmp(name, "beam_d", 6) ? name : "effect_destroy"),
                                    classBits);
        // Both target hooks ignore the actor they are given, so one pending target serves whoever
        // fires the line.
        ActorLink().pendingAttackTarget = [](Actor*) { return g_target; };
        ActorLink().clearPendingAttackTarget = [](Actor*) { g_target = nullptr; };
        ActorLink().armorSoundStep = [](ArmorSoundState* state, const char*, int kind) {
            g_steps.push_back({state, kind});
        };
        PlayerLink().instance = [] { return g_player; };
        // Model id 44 is the one id that resolves, which is why the effectobject lines carry 44.
        // It reuses the gun's record instead of loading a third model.
        ResourceLink().modelById = [](int32_t id) { return id == 44 ? g_projectileModel : nullptr; };
        g_projectileModel = &gunRecord_;
    }
    void TearDown() override {
        V3D_ShutdownNoteCommands();
        // The effects go before their objects, which the scene frees without them.
        for (Actor* a : Actors())
            while (a->sceneObject && a->sceneObject->effects && a->sceneObject->effects->head)
                V3D_RemoveEffect(world_->scene, static_cast<V3DEFFECT*>(a->sceneObject->effects->head->data), 1);
        // The world's reset asks for the local player: no actor of the test may be handed out once it is gone.
        ResetEntityLinks();
        g_player = nullptr;
        // The actors let go of their scene objects before they are destroyed; the objects
        // themselves stay with the scene.
        for (auto& a : others_)
            Detach(a.get());
        others_.clear();
        if (player_) {
            // The slot held a borrowed pointer to gunRecord_, so it is emptied before the actor is
            // destroyed.
            player_->equipment[27].model = nullptr;
            Detach(player_.get());
        }
        player_.reset();
        // Withdrawn first, so that nothing can reach the world through the global while it is
        // being destroyed.
        SetGameWorld(nullptr);
        world_.reset();
        // Models go after the world, because effects in its scene hold pointers to model nodes.
        // The memory dirs they were loaded from follow.
        for (V3DMODEL* m : models_)
            V3D_FreeModel(m);
        for (VFDIR* d : dirs_)
            VF_CloseDir(d);
        ResetEntityLinks();
        V3D_ShutdownSceneSystem();
        V3D_SceneOwners() = V3DSCENEOWNERS{};
        ParticleTest::TearDown();
    }

public:
    // A model of box nodes under "base", loaded from memory over the library's "stone".
    V3DMODEL* LoadModel(const std::vector<std::string>& names) {
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"stone"});
        for (const std::string& name : names) {
            modelwriter::Node n;
            n.name = name;
            // An empty parent makes "base" the root and the other nodes its children. Callers list
            // "base" first, so the parent is written ahead of the nodes that name it.
            n.parent = name == "base" ? "" : "base";
            w.NodeChunk(n);
        }
        w.End();
        // The bytes are kept until the fixture goes, each string in its own allocation, so a
        // memory file can point at them and their address does not move when blocks_ grows.
        blocks_.push_back(std::make_unique<std::string>(w.bytes()));
        VFDIR* dir = VF_CreateMemoryDir();
        dirs_.push_back(dir);
        EXPECT_EQ(VF_AddMemoryFile(dir, blocks_.back()->data(), uint32_t(blocks_.back()->size())), VF_OK);
        V3DMODEL* model = V3D_LoadModelFile(dir, "image.jpg", lib_, nullptr);  // the memory dir's one file
        // ASSERT cannot be used in a function that returns a value, so a failed load is reported
        // here and comes back as null, which SetUp's own assertions then stop on.
        EXPECT_NE(model, nullptr) << "load status " << V3D_GetModelLoadStatus();
        if (model)
            models_.push_back(model);
        return model;
    }
    // The node's world matrix set to the identity with its pivot at the render-relative point (axes x, y, z).
    static void Place(V3DMODEL* model, const char* name, float x, float y, float z) {
        V3DNODE* node = V3D_FindNode(name, model);
        ASSERT_NE(node, nullptr);
        // The indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so those become 1 and the
        // rest 0.
        for (int i = 0; i < 16; ++i)
            node->worldMatrix.m[i] = node->inverseBaseMatrix.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        // Elements 3, 7 and 11 are the translation column. With the other two matrices at
        // identity, the node's point is just these three values, for example (30, 0, 0) for the
        // hand.
        node->baseMatrix.m[3] = x;
        node->baseMatrix.m[7] = y;
        node->baseMatrix.m[11] = z;
    }
    void Attach(Actor* actor) {
        actor->sceneObject = V3D_CreateBlankObject(world_->scene);
        actor->sceneObject->scene = world_->scene;
        // The cast to SceneInstance* comes before the one to an integer, because the value is read
        // back as a SceneInstance*. An Actor* stored directly would be wrong if the base did not
        // start at the same address.
        V3D_SetObjectUserData(actor->sceneObject, reinterpret_cast<intptr_t>(static_cast<SceneInstance*>(actor)));
    }
    static void Detach(Actor* actor) { actor->sceneObject = nullptr; }
    std::vector<Actor*> Actors() const {
        std::vector<Actor*> all;
        // SetUp can stop at a failed assertion before the player is made, and TearDown still runs
        // and calls this.
        if (player_)
            all.push_back(player_.get());
        for (const auto& a : others_)
            all.push_back(a.get());
        return all;
    }
    Actor* Other(UID id) {
        // Each actor has its own allocation, so a returned pointer stays valid when later calls
        // make the vector grow.
        others_.push_back(std::make_unique<Walker>(id));
        Attach(others_.back().get());
        return others_.back().get();
    }

    // The line fired as the actor's animation notes fire it: its body model, the camera, owner kind 1.
    void Fire(Actor* actor, const std::string& line, int32_t mask = V3D_NOTE_ALL) {
        // The same body_ serves as the animated model for whichever actor fires, so between two
        // actors only the owning scene object differs.
        V3D_RunNoteText(intptr_t(body_), intptr_t(&camera_), 1, intptr_t(actor->sceneObject), line.c_str(), mask);
    }
    std::vector<V3DEFFECT*> Effects(Actor* actor) const {
        std::vector<V3DEFFECT*> out;
        // An object may have no effects list yet, which counts as empty. The returned pointers are
        // borrowed from the list and hold until the effect is removed.
        V3DLIST* list = actor->sceneObject->effects;
        for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next)
            out.push_back(static_cast<V3DEFFECT*>(n->data));
        return out;
    }
    bool Hidden(V3DMODEL* model, const char* name) const {
        // The node must exist in the model, as the lookup's result is used directly.
        return V3D_FindNode(name, model)->flags & NODE_HIDDEN;
    }

    V3DMATLIB* lib_ = nullptr;
    std::unique_ptr<GameWorld> world_;
    V3DCAMERA camera_{};
    V3DMODEL* body_ = nullptr;
    V3DMODEL* gun_ = nullptr;
    ObjectModel gunRecord_;
    std::unique_ptr<Walker> player_;
    std::vector<std::unique_ptr<Walker>> others_;
    std::vector<std::unique_ptr<std::string>> blocks_;
    std::vector<VFDIR*> dirs_;
    std::vector<V3DMODEL*> models_;
};

// Sixty frames become 2 seconds, so a frame counts as 1/30 s. Leaving the frame count out gives
// the same 2 seconds but the anonymous id -1, where an explicit 60 gives -2. An unknown name or a
// fifth argument makes no effect at all.
TEST(NoteCommandRowsTest, ParticleSystemsAreTimedByTheirFramesAndFollowTheWeaponRule) {
    struct Case {
        const char* name;
        const char* line;
        int effects;
        int32_t state;  // the note id
        float grace;    // the lifetime in seconds
        bool onGun;
    };
    const Case cases[] = {
        {"FramesZeroIsAnonymous", "partsys(spark,hand,1,0)", 1, -1, 0.0f, false},
        {"SixtyFramesLastTwoSeconds", "partsys(spark,hand,1,60)", 1, -2, 2.0f, false},
        {"WithoutFramesTwoSeconds", "partsys(spark,hand)", 1, -1, 2.0f, false},
        {"WeaponNode", "partsys(spark,w_muzzle)", 1, -1, 2.0f, true},
        {"UnknownNode", "partsys(spark,tail,1,60)", 0, 0, 0, false},
        {"UnknownSystem", "partsys(smoke,hand,1,60)", 0, 0, 0, false},
        {"FiveArguments", "partsys(spark,hand,1,60,2)", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<NoteCommandTest>([&](NoteCommandTest& t) {
            t.Fire(t.player_.get(), c.line);
            const std::vector<V3DEFFECT*> made = t.Effects(t.player_.get());
            // Guards the made[0] below. It leaves the lambda alone, so the remaining rows still
            // run.
            ASSERT_EQ(int(made.size()), c.effects);
            if (made.empty())
                return;
            EXPECT_EQ(made[0]->kind, V3D_EFFECT_PARTICLES);
            EXPECT_EQ(made[0]->state, c.state);
            EXPECT_FLOAT_EQ(made[0]->graceTime, c.grace);
            // For the weapon row the node must be the gun's, although the body has a "w_muzzle" of
            // its own.
            EXPECT_EQ(made[0]->node, V3D_FindNode(c.onGun ? "w_muzzle" : "hand", c.onGun ? t.gun_ : t.body_));
        });
    }
}

// With two arguments the second one names the node; the first can be any text, as "anything" and
// "x" show. Both muzzles are hidden before either is shown, so each show proves that it leaves the
// other model alone.
TEST_F(NoteCommandTest, HideAndShowTakeTheAnimatedModelWithOneArgumentAndTheWeaponWithTwo) {
    Fire(player_.get(), "hide(w_muzzle)");
    EXPECT_TRUE(Hidden(body_, "w_muzzle"));
    EXPECT_FALSE(Hidden(gun_, "w_muzzle"));
    Fire(player_.get(), "hide(anything,w_muzzle)");
    EXPECT_TRUE(Hidden(gun_, "w_muzzle"));
    Fire(player_.get(), "show(w_muzzle)");
    EXPECT_FALSE(Hidden(body_, "w_muzzle"));
    EXPECT_TRUE(Hidden(gun_, "w_muzzle"));
    Fire(player_.get(), "show(x,w_muzzle)");
    EXPECT_FALSE(Hidden(gun_, "w_muzzle"));
    // Without an owner (an engine-only object) nothing changes.
    V3DOBJECT* bare = V3D_CreateBlankObject(world_->scene);
    V3D_RunNoteText(intptr_t(body_), intptr_t(&camera_), 1, intptr_t(bare), "hide(hand)", V3D_NOTE_ALL);
    // The player's own object under owner kind 6 is refused too: having an actor behind the object
    // is not enough, the kind has to fit as well.
    V3D_RunNoteText(intptr_t(body_), intptr_t(&camera_), 6, intptr_t(player_->sceneObject), "hide(hand)",
                    V3D_NOTE_ALL);
    EXPECT_FALSE(Hidden(body_, "hand"));
    // A state-only replay still runs them.
    Fire(player_.get(), "hide(hand)", 2);
    EXPECT_TRUE(Hidden(body_, "hand"));
}

// The refused cases run first, each checked on its own actor, since nothing here sets shotPending
// back to 0.
TEST_F(NoteCommandTest, ThrowArmsTheLocalPlayersShotOnlyWithoutArguments) {
    Actor* npc = Other(UID{2, 0xA0000002u});
    Fire(player_.get(), "throw(1)");
    EXPECT_EQ(player_->shotPending, 0);
    Fire(npc, "throw()");
    EXPECT_EQ(npc->shotPending, 0);
    Fire(player_.get(), "throw()");
    EXPECT_EQ(player_->shotPending, 1);
}

TEST_F(NoteCommandTest, BeamsEndAtThePendingTargetUntilItIsDone) {
    Actor* enemy = Other(UID{3, 0xA0000003u});
    enemy->Pos = {500, 600, 700};
    // 0 id; 1 texture; 2-4 start offset; 5 start node; 6-8 end offset; 9 end; 10 points; 11-12 width, jitter;
    // 13-16 colour and alpha; 17-19 envelope in ms.
    const std::string beam = "beam_create(7,beam,0,0,0,w_muzzle,1,2,3,$,12,4.5,0.5,10,20,30,40,250,500,1000)";
    Fire(player_.get(), beam);
    EXPECT_TRUE(Effects(player_.get()).empty()) << "no pending attack: no target";
    // The identical line now succeeds, so the earlier refusal came from the missing target and not
    // from the line's arguments.
    g_target = enemy;
    Fire(player_.get(), beam);
    std::vector<V3DEFFECT*> made = Effects(player_.get());
    ASSERT_EQ(made.size(), 1u);
    // The reference stays good through the destroy command below, which marks the effect as
    // stopping but leaves it in the list.
    const V3DBEAMFX& b = V3D_EffectRecord(made[0])->beam;
    EXPECT_EQ(made[0]->state, 7);
    EXPECT_EQ(made[0]->node, V3D_FindNode("w_muzzle", gun_)) << "the weapon rule";
    // '$' gives a fixed point instead of a node to follow: the target's position plus the end
    // offset, here (500, 600, 700) + (1, 2, 3).
    EXPECT_EQ(b.span.endNode, nullptr);
    EXPECT_DOUBLE_EQ(b.span.end[0], 501);
    EXPECT_DOUBLE_EQ(b.span.end[1], 602);
    EXPECT_DOUBLE_EQ(b.span.end[2], 703);
    EXPECT_EQ(b.pointCount, 12);
    EXPECT_FLOAT_EQ(b.halfWidth, 4.5f);
    EXPECT_FLOAT_EQ(b.jitter, 0.5f);
    EXPECT_EQ(b.span.colour[0], 10);
    EXPECT_EQ(b.span.colour[2], 30);
    EXPECT_EQ(b.span.baseAlpha, 40);
    EXPECT_FLOAT_EQ(b.timeLeft, 0.25f) << "growing first, times in seconds";
    EXPECT_FLOAT_EQ(b.hold, 0.5f);
    // The destroy command ends it once spent; then the target is done and '$' finds nothing.
    Fire(player_.get(), "beam_destroy(7,w_muzzle)");
    EXPECT_EQ(made[0]->state, V3D_EFFECT_STOPPING);
    Fire(player_.get(), "target_done()");
    EXPECT_EQ(g_target, nullptr);
    Fire(player_.get(), beam);
    // The one effect counted is the first beam, still stopping; the last line added none.
    EXPECT_EQ(Effects(player_.get()).size(), 1u);
}

// The factor falls linearly between the radii: (300 - distance) / (300 - 100), so 200 units give
// 0.5. At exactly 300 the shake still starts, with amplitudes of 0, while at 301 it does not
// start.
TEST(NoteCommandRowsTest, CameraShakesFadeFromTheInnerToTheOuterRadius) {
    struct Case {
        const char* name;
        float distance;  // from the camera to the hand
        bool shakes;
        float factor;
    };
    // Inner radius 100, outer 300.
    const Case cases[] = {
        {"Inside", 50, true, 1.0f},       {"AtInner", 100, true, 1.0f}, {"Halfway", 200, true, 0.5f},
        {"AtOuter", 300, true, 0.0f},     {"Beyond", 301, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<NoteCommandTest>([&](NoteCommandTest& t) {
            // The hand is at x 30 in render-relative space, so moving the camera to 30 - distance
            // along x puts it exactly that far away.
            t.camera_.pos[0] = 30 - c.distance;
            t.Fire(t.player_.get(),
                   "shakecam(100,300,hand, 1,10,500, 2,20,600, 3,30,700, 4,40,800, 5,50,900, 6,60,1000)");
            ASSERT_EQ(t.camera_.shaking != 0, c.shakes);
            if (!c.shakes)
                return;
            // Angles: frequencies as given, amplitudes scaled, durations in seconds.
            EXPECT_FLOAT_EQ(t.camera_.shakeAng.freq[1], 2.0f);
            // The six triples after the node are frequency, amplitude and milliseconds: three for
            // the angles, then three for the offsets. Halfway out, the third angle's 30 becomes
            // 15.
            EXPECT_NEAR(t.camera_.shakeAng.amp[2], 30.0f * c.factor, 1e-3);
            EXPECT_FLOAT_EQ(t.camera_.shakeAng.duration[0], 0.5f);
            // Offsets: the first two amplitudes turned over.
            EXPECT_FLOAT_EQ(t.camera_.shakePos.freq[0], 4.0f);
            // Halfway out, the given 40 becomes -20.
            EXPECT_NEAR(t.camera_.shakePos.amp[0], -40.0f * c.factor, 1e-3);
            EXPECT_NEAR(t.camera_.shakePos.amp[1], -50.0f * c.factor, 1e-3);
            EXPECT_NEAR(t.camera_.shakePos.amp[2], 60.0f * c.factor, 1e-3);
            EXPECT_FLOAT_EQ(t.camera_.shakePos.duration[2], 1.0f);
        });
    }
}

TEST_F(NoteCommandTest, TheWeaponNodeShakesOnlyForPlayers) {
    const char* line = "shakecam(100,300,weapon, 1,10,500, 2,20,600, 3,30,700, 4,40,800, 5,50,900, 6,60,1000)";
    // The NPC has to go first: nothing in the test clears the shaking flag, so after the player's
    // line this check could no longer pass.
    Fire(Other(UID{4, 0xA0000004u}), line);
    EXPECT_EQ(camera_.shaking, 0);
    Fire(player_.get(), line);
    EXPECT_NE(camera_.shaking, 0);
}

// The flight time is the distance over the speed, or the time argument when that is not zero, and
// is capped at 2 seconds. At speed 100 the 400 units would take 4 s, so 2 s are used and the
// velocity is 200; at speed 400 they take 1 s and it stays 400. A count outside 1 to 10 becomes 5.
// Speed 0 launches nothing, even with a time given.
TEST(NoteCommandRowsTest, ThrownObjectsFlyAtTheTargetInCountsOfOneToTen) {
    struct Case {
        const char* name;
        // Count, speed and time are kept as text because they are spliced into the note line as
        // they stand.
        const char* count;
        const char* speed;
        const char* time;
        size_t launched;
        double speedOut;  // the velocity along x
    };
    // The launch point: the hand (30, 0, 0) plus the camera (1000, 2000, 0); the aim: the target raised by 100, so
    // the flight is 400 units along x.
    const Case cases[] = {
        {"FourSecondsAtTheSpeedAreCapped", "1", "100", "0", 1, 200},
        {"CountZeroIsFive", "0", "400", "0", 5, 400},
        {"CountElevenIsFive", "11", "400", "0", 5, 400},
        {"TenStays", "10", "400", "0", 10, 400},
        {"TimeThreeIsCappedAtTwo", "1", "400", "3", 1, 200},
        {"ZeroSpeedLaunchesNothing", "1", "0", "1", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<NoteCommandTest>([&](NoteCommandTest& t) {
            Actor* enemy = t.Other(UID{5, 0xA0000005u});
            // Raised by 100 the aim is (1430, 2000, 0), level with the launch point at (1030,
            // 2000, 0), so the velocity has no y part.
            enemy->Pos = {1430, 2000, -100};
            g_target = enemy;
            const std::string line = std::string("effectobject(0,44,0,0,0,hand,0,0,0,$,") + c.speed + "," + c.time +
                                     "," + c.count + ",10,0)";
            t.Fire(t.player_.get(), line);
            ASSERT_EQ(t.world_->projectileModels.size(), c.launched);
            for (const SpawnedModel* p : t.world_->projectileModels) {
                EXPECT_NEAR(p->velocity[0], c.speedOut, 1e-3);
                EXPECT_NEAR(p->velocity[1], 0.0, 1e-3);
                EXPECT_EQ(p->modelId, 44);
            }
        });
    }
}

// Each condition is missing once while the other holds: first the pending target, then the '$',
// replaced by "x". The last call repeats the first line unchanged to show that the line itself was
// sound.
TEST_F(NoteCommandTest, EffectObjectNeedsATargetArgumentAndAPendingTarget) {
    const char* line = "effectobject(0,44,0,0,0,hand,0,0,0,$,400,0,1,10,0)";
    Fire(player_.get(), line);
    EXPECT_TRUE(world_->projectileModels.empty());
    g_target = Other(UID{6, 0xA0000006u});
    Fire(player_.get(), "effectobject(0,44,0,0,0,hand,0,0,0,x,400,0,1,10,0)");
    EXPECT_TRUE(world_->projectileModels.empty());
    Fire(player_.get(), line);
    EXPECT_EQ(world_->projectileModels.size(), 1u);
}

TEST_F(NoteCommandTest, FootstepsOfThePlayerAndItsMountReachTheArmourSoundState) {
    // The cast is valid because Other makes Walkers; the type is needed to set the player's mount,
    // and the horse's own sound state must stay unused.
    Walker* horse = static_cast<Walker*>(Other(UID{7, 0xB0000007u}));
    Actor* npc = Other(UID{8, 0xA0000008u});
    g_player = player_.get();
    player_->sound.armorClass = 3;
    Fire(player_.get(), "playsound(footstep_grass)");
    ASSERT_EQ(g_steps.size(), 1u) << "recorded even with the sound option off";
    EXPECT_EQ(g_steps[0].state, &player_->sound);
    EXPECT_EQ(g_steps[0].armorKind, 3);
    Fire(player_.get(), "playsound(door_creak)");
    Fire(npc, "playsound(footstep_grass)");
    // The horse's sound is ignored here because the player's mount is still null; the same actor
    // counts once it is set below.
    Fire(horse, "playsound(hrs_gallop)");
    EXPECT_EQ(g_steps.size(), 1u) << "not a footstep; not the player's; the player does not ride";
    player_->mount = horse;
    player_->stance = 4;
    Fire(horse, "playsound(hrs_hoof)");
    ASSERT_EQ(g_steps.size(), 2u);
    // The step goes to the rider's state, not to the horse's, although the horse fired the line.
    EXPECT_EQ(g_steps[1].state, &player_->sound);
    horse->stance = 10;
    Fire(horse, "playsound(hrs_hoof)");
    EXPECT_EQ(g_steps.size(), 2u) << "a flying mount makes no steps";
}

TEST_F(NoteCommandTest, DoorEffectsComeOnlyFromTheDoorsTypedCall) {
    // For a door the owner argument is this point and not a scene object, hence owner kind 0 in
    // the calls below.
    const float at[3] = {10, 20, 30};
    const float up[3] = {0, 0, 1}, side[3] = {1, 0, 0};
    g_player = player_.get();
    // A note line with four arguments carries texts, not the door's values.
    V3D_RunNoteText(0, intptr_t(&camera_), 0, intptr_t(at), "effectdoor(spark,open,1,2)", V3D_NOTE_ALL);
    EXPECT_TRUE(Effects(player_.get()).empty());
    struct Case {
        const char* name;
        const float* direction;
        float lifetime;
        int32_t state;
    };
    const Case cases[] = {{"Timed", side, 3.0f, -3}, {"Untimed", up, 0.0f, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last member starts as null and is the command's answer: the handler stores the
        // effect it started there.
        V3DDOOREFFECTCALL call{"spark", "open", c.direction, c.lifetime, nullptr};
        // The typed record travels through the parameter that otherwise carries the argument
        // texts, and V3D_NOTE_DOOR_EFFECT tells the handler to read it that way.
        V3D_RunNoteCommand("effectdoor", intptr_t(&camera_), 0, intptr_t(at), V3D_NOTE_DOOR_EFFECT,
                           reinterpret_cast<char**>(&call));
        ASSERT_NE(call.started, nullptr);
        // A lifetime gives the id -3 and none gives -1, so a door's timed effect differs from the
        // -2 of a timed partsys line.
        EXPECT_EQ(call.started->state, c.state);
        EXPECT_FLOAT_EQ(call.started->graceTime, c.lifetime);
        // The effect hangs on the local player's object, found through the player link, which is
        // why g_player is set above.
        EXPECT_EQ(call.started->owner, player_->sceneObject);
    }
}

TEST_F(NoteCommandTest, LightVolumesTakeTheNamedColourAtOnceAndANormalisedDirection) {
    V3DLEVEL level;
    level.header[V3D_LH_CLUSTERS] = 1;
    V3DLIGHTVOLUME volume{};
    std::strcpy(volume.name, "hall");
    volume.direction[0] = 1;
    level.lvVolumes = {volume};
    V3DLEVELINST* placement = V3D_CreateLevelInstance(&level, 0);
    ASSERT_NE(placement, nullptr);
    // This object lives on the stack while the scene's interior list points at it, so it has to
    // leave the list before the test returns.
    V3DOBJECT interior{};
    interior.level = &level;
    interior.placement = placement;
    V3DLIST* interiors = world_->scene->lists[V3D_SCENELIST_INTERIORS];
    V3D_ListAddTail(interiors, nullptr, 0, &interior);
    // A reference into the placement's own overrides: it shows each command's result directly and
    // ends with the placement.
    const V3DLVOVERRIDE& hall = placement->lightVolumeOverrides[0];
    // One component given: the others stay full, and without a time the colour is set at once.
    Fire(player_.get(), "lightvol(hall,100)", 2);
    EXPECT_FLOAT_EQ(hall.colour[0], 100);
    EXPECT_FLOAT_EQ(hall.colour[1], 255);
    EXPECT_FLOAT_EQ(hall.colour[2], 255);
    EXPECT_FLOAT_EQ(hall.direction[0], 1) << "the direction is left alone";
    Fire(player_.get(), "lightvoldir(hall,0,0,-4)");
    EXPECT_NEAR(hall.direction[0], 0, 1e-3);
    // The given (0, 0, -4) has length 4 and is stored as (0, 0, -1).
    EXPECT_NEAR(hall.direction[2], -1, 1e-3);
    EXPECT_FLOAT_EQ(hall.colour[0], 100) << "the colour is left alone";
    // With seconds a fade starts instead.
    Fire(player_.get(), "lightvol(hall,0,0,0,2)");
    // The fade has only been queued; no time has passed, so the colour still shows the earlier
    // value.
    EXPECT_FLOAT_EQ(hall.colour[0], 100);
    EXPECT_EQ(world_->scene->lists[V3D_SCENELIST_FADES]->count, 1);
    // Undone in reverse: the fade first, then the list entry for the stack object, then the
    // placement they were using.
    V3D_FreeLightVolumeFades(world_->scene);
    V3D_ListClear(interiors);
    V3D_FreeLevelInstance(placement);
}

// Reading stops at the first character that does not fit, so "3.9" as an integer is 3, "0x10" is 0
// because the base is ten, and "2,5" as a real is 2. Integers too large for an int stop at its
// limits, while a real that overflows, such as "1e999", becomes infinite and so reads as 0.
TEST(NoteNumbersTest, NumbersReadAsTheCLibraryReadsThemWithNonFiniteAsZero) {
    struct IntCase {
        const char* text;
        int value;
    };
    const IntCase ints[] = {{"12", 12},         {"  -7", -7},           {"3.9", 3},   {"12abc", 12},
                            {"abc", 0},         {"", 0},                {"0x10", 0},  {"99999999999", INT_MAX},
                            {"-99999999999", INT_MIN}};
    for (const IntCase& c : ints)
        EXPECT_EQ(NoteInt(c.text), c.value) << c.text;
    struct RealCase {
        const char* text;
        double value;
    };
    const RealCase reals[] = {{"2.5", 2.5},  {" -0.25", -0.25}, {"1e3", 1000}, {"x", 0},
                              {"inf", 0},    {"nan", 0},        {"1e999", 0},  {"2,5", 2}};
    // Exact comparison works because the expected values, such as 2.5 and -0.25, have exact binary
    // forms.
    for (const RealCase& c : reals)
        EXPECT_EQ(NoteReal(c.text), c.value) << c.text;
    // A null text, as for an argument that was not given, reads as zero.
    EXPECT_EQ(NoteInt(nullptr), 0);
    EXPECT_EQ(NoteReal(nullptr), 0.0);
}

}  // namespace
