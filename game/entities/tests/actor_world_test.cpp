// Actors in a world on the recording device, made as the resource manager makes them and stepped as the per-frame
// update will (frame advance, secondary and overlay updates, evaluate, apply): idle, a change to prone and back
// with their held transitions, a walk driven by distance, a reload, a flinch and a death held on its last frame.
// Every frame the scene draws them, and the node pivots their instances hand to the draw match a pose computed on
// the CPU from the clips' own tracks; the notes run their registered command; removed actors leave their set queued.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/entities/animation_controller.h"
#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/widget_classes.h"
#include "models/v3d_instance.h"
#include "platform/gfx/record/record_backend.h"
#include "render/v3d_2d.h"
#include "scene/v3d_frame.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_view.h"

using actortest::ActorTest;

namespace {

// Characters may go prone.
class WorldCharacter : public Actor {
public:
    WorldCharacter(const UID& id) : Actor(id, kEntityCharacter, true) {}
    bool CanSetStance(int newStance, bool force) override {
        return newStance != stance && (force || !IsRidingStance());
    }
};

// x per frame of the two animated nodes in each clip.
struct Steps {
    float spine, arm;
};
const std::map<std::string, Steps> kSteps = {
    {"ubpi1", {0.5f, 0}}, {"ptutp", {-1.0f, 0}}, {"pbpi1", {0.25f, 0}}, {"ptptu", {1.0f, 0}},
    {"umwf", {0.75f, 0}}, {"udhff", {-0.5f, 0}}, {"uareload", {0, 2.0f}}, {"uhflinch", {-1.0f, 0}},
};

int g_steps = 0;
int32_t CountStep(intptr_t model, intptr_t, intptr_t ownerKind, intptr_t object, int32_t argc, char**) {
    g_steps += (model != 0 && ownerKind == 1 && object != 0 && argc == 1) ? 1 : 1000;
    return 1;
}

Actor* g_player = nullptr;

}  // namespace

TEST_F(ActorTest, ActorsInAWorldAreSteppedDrawnAndPosedAsTheirClips) {
    for (const auto& [clipName, s] : kSteps) {
        if (clipName == "umwf")
            continue;
        std::vector<actortest::TrackSpec> tracks = {{"bip01", 0.0f}};
        if (s.spine != 0)
            tracks.push_back({"spine", s.spine});
        if (s.arm != 0)
            tracks.push_back({"arm", s.arm});
        const int keys = clipName == "uhflinch" ? 11 : 31;
        AddClip(clipName, actortest::Clip(tracks, keys));
    }
    // The walk's root drifts one unit a frame: its root speed is 30 units a second.
    AddClip("umwf", actortest::Clip({{"bip01", 1.0f}, {"spine", 0.75f}}, 31), actortest::Notes({{5, "step(1)"}}));
    V3D_RegisterNoteCommand("step", CountStep, 1);

    PlayerLink().instance = [] { return g_player; };
    EntityShell().online = [] { return true; };
    Actor player(UID{1, 0x100}, kEntityCharacter);
    g_player = &player;
    int characterRecord = 0;
    GlyphClass::RegisterAll();
    Glyph* desktop = Glyph::Create(ViewClassId, nullptr);
    V3DCAMERA* camera = vtest::PerspectiveCamera(V3D_ScreenWidth(), V3D_ScreenHeight(), 900, 700, 10, 100000);
    V3D_SetCameraPositionD(camera, -400, 0, 10);
    V3D_SetCameraDirection(camera, 1, 0, 0);
    V3D_UpdateCamera(camera);
    AnimationSet* set = Set();
    static AnimationSet* cached = nullptr;
    cached = set;
    ActorLink().findAnimationSet = [](const char* name) { return std::strcmp(name, "wolf") == 0 ? cached : nullptr; };
    // The player as its link left it: initialised over the model, its tree and scene object still to make.
    player.Initialize(0, "Me", nullptr, "wolf", 7, record_);
    {
        GameWorld world;
        SetGameWorld(&world);
        ASSERT_TRUE(world.Init(desktop, &characterRecord));
        EXPECT_NE(player.flags & 0x20, 0u);
        EXPECT_NE(player.animationTree, nullptr);
        EXPECT_NE(player.sceneObject, nullptr);
        EXPECT_EQ(set->RefCount(), 1);
        std::vector<Actor*> actors;
        for (int i = 0; i < 2; ++i) {
            auto* a = new WorldCharacter(UID{uint32_t(10 + i), 0x20000000});
            a->Initialize(int16_t(i), "Wolf", nullptr, "wolf", 7, record_);
            a->SetPosition(0.0, 60.0 * i, 0.0);
            a->FinishModelSetup(nullptr, world.scene);
            // Stepped here by hand, out of view (no cross-fades), instead of by the draw callback.
            V3D_SetObjectDrawCallback(a->sceneObject, nullptr);
            a->BuildAnimationTree(set);
            ASSERT_NE(a->sceneObject, nullptr);
            ASSERT_NE(a->animationTree, nullptr);
            world.characters.Add(a);
            actors.push_back(a);
        }
        EXPECT_EQ(set->RefCount(), 3);

        const float dt = 1.0f / 30.0f;
        int frames = 0;
        // One frame: each actor stepped, its pose captured by its instance; the scene drawn; every pivot checked.
        auto frame = [&](const char* phase) {
            SCOPED_TRACE(testing::Message() << phase << " frame " << frames);
            for (Actor* a : actors) {
                a->AdvancePrimaryFrame(dt);
                V3D_SetTimerTarget(a->primaryWeight, a->primaryFrame);
                a->UpdateSecondaryAnimation(dt);
                a->UpdateOverlayAnimation(dt);
                V3D_UpdateAnimTree(a->animationTree, 0, dt);
                V3D_ApplyAnimTree(a->animationTree, a->model->model);
                a->UpdateModelAnimation(dt);
                a->FireAnimationNotes(camera);
                V3D_QueueObjectUpdate(a->sceneObject);
                V3D_UpdateSceneObject(a->sceneObject);
            }
            gfx::record::ClearLog();
            V3D_UpdateScene(nullptr, world.scene, camera, dt, 0);
            V3D_RenderScene(world.scene, camera, dt);
            EXPECT_GE(gfx::record::LogTexts({"DrawIndexedPrimitive"}).size(), 2u * 4u);
            // The node matrices the draws loaded into registers 5-7 (view space: the camera looks along +x from
            // x = -400).
            std::vector<std::pair<float, float>> drawn;
            for (const gfx::record::Call& c : gfx::record::GetLog()) {
                unsigned first = 0, count = 0;
                if (std::sscanf(c.text.c_str(), "SetVertexShaderConstantF %u %u", &first, &count) != 2 || first > 5 ||
                    first + count < 8 || c.data.size() < (8 - first) * 4 * sizeof(float))
                    continue;
                float m[12];
                std::memcpy(m, c.data.data() + (5 - first) * 4 * sizeof(float), sizeof m);
                drawn.emplace_back(m[3], m[11]);
            }
            auto wasDrawn = [&](const Actor* actor, float nodeX) {
                for (const auto& [y, z] : drawn)
                    if (std::fabs(y + float(actor->Pos.y)) < 1e-2f &&
                        std::fabs(z + 400.0f + float(actor->Pos.x) + nodeX) < 1e-2f)
                        return true;
                return false;
            };
            for (Actor* a : actors) {
                // The CPU pose: primary and secondary mixed by the body weight, the overlay over both.
                const Steps& p = kSteps.at(PrimaryName(a));
                // A looping clip of n frames runs from its last frame back to its first.
                V3DCLIP* primary = a->GetPrimaryClipAnimation();
                const float n = float(primary->length), pf = a->primaryFrame;
                const float pk = primary->loop && pf > n - 1 ? (n - 1) * (1 - (pf - (n - 1))) : pf;
                V3DCLIP* secondary = a->secondaryClip->clip;
                V3DCLIP* overlay = a->overlayClip->clip;
                const float wb = secondary ? V3D_GetTimerValue(a->bodyBlendWeight) : 0.0f;
                const float wo = overlay ? V3D_GetTimerValue(a->overlayBlendWeight) : 0.0f;
                const float sf = secondary ? a->secondaryFrame : 0.0f;
                const Steps s = secondary ? kSteps.at(secondary->name) : Steps{0, 0};
                const Steps o = overlay ? kSteps.at(overlay->name) : Steps{0, 0};
                const float of = V3D_GetTimerValue(a->overlayWeight);
                auto mix = [&](float prim, float sec, float over) {
                    return (1 - wo) * ((1 - wb) * prim + wb * sec) + wo * over;
                };
                const float spine = mix(p.spine * pk, s.spine * sf, o.spine * of);
                const float arm = mix(p.arm * pk, s.arm * sf, o.arm * of);
                V3DINSTANCE* instance = V3D_GetObjectInstance(a->sceneObject);
                double at[3];
                V3D_GetInstanceNodePosition(V3D_FindNode("spine", a->model->model), at, instance);
                EXPECT_NEAR(at[0], spine, 1e-3) << PrimaryName(a);
                EXPECT_NEAR(at[1], 0.0, 1e-6);
                V3D_GetInstanceNodePosition(V3D_FindNode("arm", a->model->model), at, instance);
                EXPECT_NEAR(at[0], spine + arm, 1e-3) << PrimaryName(a);
                EXPECT_TRUE(wasDrawn(a, spine)) << PrimaryName(a) << " spine at " << spine;
                EXPECT_TRUE(wasDrawn(a, spine + arm)) << PrimaryName(a) << " arm at " << spine + arm;
            }
            ++frames;
        };

        // Idle (long after any hit: no combat idle).
        actortest::g_clockMs = 100000;
        for (Actor* a : actors)
            ASSERT_TRUE(a->PlayStateAnimation(ANIMSTATE_IDLE, -1, nullptr));
        EXPECT_STREQ(PrimaryName(actors[0]), "ubpi1");
        for (int i = 0; i < 40; ++i)  // past the end of the 30-frame cycle: it wraps
            frame("idle");
        EXPECT_LT(actors[0]->primaryFrame, 30.0f);

        // Prone: the transition is held until its last frame, then released into the prone idle.
        Actor* a = actors[0];
        a->SetStance(STANCE_PRONE, false, nullptr);
        EXPECT_STREQ(PrimaryName(a), "ptutp");
        EXPECT_EQ(a->animationFlags, 0x10001u);
        int held = 0;
        while ((a->animationFlags & kAnimPlayOnce) && held < 100) {
            frame("to prone");
            ++held;
        }
        EXPECT_EQ(held, 30);
        EXPECT_EQ(a->primaryFrame, 30.0f);
        ASSERT_TRUE(a->PlayStateAnimation(ANIMSTATE_IDLE, -1, nullptr));
        EXPECT_STREQ(PrimaryName(a), "pbpi1");
        for (int i = 0; i < 5; ++i)
            frame("prone idle");
        a->SetStance(STANCE_UPRIGHT, false, nullptr);
        EXPECT_STREQ(PrimaryName(a), "ptptu");
        EXPECT_FALSE(a->PlayStateAnimation(ANIMSTATE_WALK, -1, nullptr));  // no walking while getting up
        EXPECT_STREQ(PrimaryName(a), "ptptu");
        while (a->animationFlags & kAnimPlayOnce)
            frame("to upright");

        // A walk whose frames follow the distance moved; its note runs once a cycle. Started as the stance changed,
        // the clip came in as a play-through of all 31 frames.
        ASSERT_TRUE(a->PlayStateAnimation(ANIMSTATE_WALK, -1, nullptr));
        EXPECT_STREQ(PrimaryName(a), "umwf");
        g_steps = 0;
        for (int i = 0; i < 36; ++i) {
            const double move[3] = {1.0, 0.0, 0.0};
            a->MoveTo(a->Pos.x + 1.0, a->Pos.y, a->Pos.z, false);
            a->AdvancePrimaryFrameByDistance(move, false);
            frame("walk");
        }
        EXPECT_EQ(g_steps, 2);  // frame 5 passed in the first and the second cycle
        double where[3];
        V3D_GetObjectPosition(where, a->sceneObject);
        EXPECT_EQ(where[0], 36.0);

        // A reload over the walk, then a flinch over everything.
        a->inView = 1;
        ASSERT_TRUE(a->LoadSecondaryAnimation("uareload", false, false));
        int reload = 0;
        while (a->secondaryClip->clip && reload < 100) {
            frame("reload");
            ++reload;
        }
        EXPECT_EQ(reload, 31);  // a first frame at 0, then 30 frames
        ASSERT_TRUE(a->PlayOverlayAnimation("uhflinch", 3.0f, 1.0f, 0.08f, 0.05f, 0.08f));
        int flinch = 0;
        while (a->overlayClip->clip && flinch < 100) {
            frame("flinch");
            ++flinch;
        }
        EXPECT_EQ(flinch, 8);  // a first frame at 0, then 0.21 s

        // Death: on its last frame and held there.
        a->animationFlags |= kAnimDead;
        ASSERT_TRUE(a->PlayStateAnimation(ANIMSTATE_DEAD, -1, nullptr));
        EXPECT_STREQ(PrimaryName(a), "udhff");
        for (int i = 0; i < 5; ++i) {
            frame("dead");
            EXPECT_EQ(a->primaryFrame, 30.0f);
            EXPECT_FALSE(a->PlayStateAnimation(ANIMSTATE_DEAD, -1, nullptr));
        }

        // Removed actors drop their references; the player keeps its own through a reset.
        world.RemoveCharacter(actors[1]);
        EXPECT_EQ(set->RefCount(), 2);
        player.animationState = ANIMSTATE_WALK;
        player.emoteFlag = 1;
        world.Reset(true);
        EXPECT_EQ(set->RefCount(), 1);
        EXPECT_EQ(player.animationState, 0u);
        EXPECT_EQ(player.emoteFlag, 0);
        EXPECT_TRUE(actortest::g_queuedSets.empty());
        EXPECT_EQ(record_->RefCount(), 2u);
        player.RemoveFrom3dScene();  // the scene goes with the world
    }
    // The player's last reference queues the set once.
    player.ReleaseAnimation();
    EXPECT_EQ(set->RefCount(), 0);
    ASSERT_EQ(actortest::g_queuedSets.size(), 1u);
    EXPECT_EQ(actortest::g_queuedSets[0], set);
    V3D_DestroyCamera(camera);
    Glyph::Free(desktop);
    GlyphClass::UnregisterAll();
    g_player = nullptr;
}
