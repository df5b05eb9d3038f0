// The world frame's order and its own decisions, with recording link fakes: the steps in order with each owner called
// in its step, mouse-look after a 500 ms hold, the free camera (flying Forward climbs), the prompts by cursor kind,
// the overlays' blending over what the scene left, the highlight pulse, the depth's approach, the animating objects'
// release every 250 ms; and the world services it uses (camera zoom, performance frame, role collection).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/flying_models.h"
#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "game/entities/world_frame.h"
#include "game/entities/world_object.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_skeleton.h"
#include "net/net_manager.h"
#include "platform/gfx/gfx_types.h"
#include "render/v3d_device.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

namespace {

using actortest::ActorTest;
using actortest::g_clockMs;

// What the fakes saw, with the frame step that was running.
int g_step = 0;
std::vector<int> g_steps;
std::vector<std::string> g_calls;
std::vector<int> g_keys;
int g_cameraMode = 1;
bool g_aiming = false, g_mouseLook = false, g_hints = false, g_scope = false;
int g_nextCursor = 0;
float g_zoom = 1.0f;
uint32_t g_stepOptions = 0;
uint32_t g_soundMs = 0;

void Call(const std::string& what) {
    g_calls.push_back(what + "@" + std::to_string(g_step));
}

bool Has(const std::string& what) {
    for (const std::string& c : g_calls)
        if (c == what)
            return true;
    return false;
}

class WorldFrameSteps : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        g_step = 0;
        g_steps.clear();
        g_calls.clear();
        g_keys.clear();
        g_cameraMode = 1;
        g_aiming = g_mouseLook = g_hints = g_scope = false;
        g_nextCursor = 0;
        g_zoom = 1.0f;
        g_stepOptions = 0;
        world_ = std::make_unique<GameWorld>();
        world_->scene = V3D_CreateScene();
        ASSERT_NE(world_->scene, nullptr);
        SetGameWorld(world_.get());
        player_ = std::make_unique<Actor>(UID{7, 1}, kEntityCharacter, true);
        static Actor* s_player;
        s_player = player_.get();
        PlayerLink().instance = [] { return s_player; };
        g_worldFrameTrace = [](int step) {
            g_step = step;
            g_steps.push_back(step);
        };
        CameraLinks& c = CameraLink();
        c.mode = [] { return g_cameraMode; };
        c.preUpdate = [](float) { Call("camera.preUpdate"); };
        c.update = [](float) { Call("camera.update"); };
        c.mouseLook = [] { return g_mouseLook; };
        c.enterMouseLook = [] { Call("camera.enterMouseLook"); };
        c.freeMove = [](int axis, float amount) {
            Call("move " + std::to_string(axis) + " " + std::to_string(amount));
        };
        c.applyPendingChange = [] { Call("camera.pending"); };
        c.zoomFactor = [] { return g_zoom; };
        c.changeZoom = [](float zoom, float seconds) {
            g_zoom = zoom;
            Call("zoom " + std::to_string(zoom) + " " + std::to_string(seconds));
        };
        PlayerLinks& p = PlayerLink();
        p.aiming = [] { return g_aiming; };
        p.scopeView = [] { return g_scope; };
        p.movementUpdate = [](float) { Call("player.movement"); };
        p.physicsUpdate = [](float) { Call("player.physics"); };
        p.cameraFollow = [](float) { Call("player.follow"); };
        EntityShellLinks& s = EntityShell();
        s.keyDown = [](int action) { return std::find(g_keys.begin(), g_keys.end(), action) != g_keys.end(); };
        s.keyText = [](int action, char* buffer, int size) {
            std::snprintf(buffer, size_t(size), "%s", action == 60 ? "E" : "Q");
        };
        s.optionFlags = [] { return g_stepOptions; };
        s.setMouseCursor = [](int kind, int x, int y) {
            Call("cursor " + std::to_string(kind) + " " + std::to_string(x) + "," + std::to_string(y));
        };
        s.playUISound = [](const char* name) { Call(std::string("sound ") + name); };
        WorldUiLinks& u = WorldUiLink();
        u.hintsOn = [] { return g_hints; };
        u.drawOverlayText = [](const char* text, int x, int y, uint32_t colour) {
            char line[160];
            std::snprintf(line, sizeof line, "%s %d,%d %08X", text, x, y, colour);
            Call(line);
        };
        PointerTargeting().pickStep = [](GameWorld*, int, int) { Call("pick"); };
        PointerTargeting().targetStep = [](GameWorld* world) {
            Call("target");
            if (g_nextCursor)
                world->frame.cursorKind = g_nextCursor;
            return false;
        };
    }
    void TearDown() override {
        PointerTargeting() = {};
        g_worldFrameTrace = nullptr;
        SetGameWorld(nullptr);
        world_.reset();
        player_.reset();
        ActorTest::TearDown();
    }
    void Frame(float dt = 0.1f) {
        g_calls.clear();
        g_steps.clear();
        world_->UpdateFrame(dt);
    }
    std::unique_ptr<GameWorld> world_;
    std::unique_ptr<Actor> player_;
};

TEST_F(WorldFrameSteps, StepsRunInOrderWithEachOwnerInItsStep) {
    Frame();
    std::vector<int> expected;
    for (int i = 1; i <= 35; ++i)
        expected.push_back(i);
    EXPECT_EQ(g_steps, expected);
    const std::vector<std::string> calls = {"camera.preUpdate@9", "player.movement@9", "player.physics@9",
                                            "camera.update@11",   "player.follow@11",  "pick@12",
                                            "target@18",          "camera.pending@22"};
    EXPECT_EQ(g_calls, calls);
}

TEST_F(WorldFrameSteps, MouseLookStartsAfterTheHoldUnlessACursorOrAimingStopsIt) {
    struct Row {
        float held;
        int cursor;
        bool aiming, mouseLook, enters;
    };
    const Row rows[] = {{499, 0, false, false, false}, {501, 0, false, false, true}, {501, 1, false, false, false},
                        {501, 0, true, false, false},  {501, 0, false, true, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.held << " ms cursor " << r.cursor << " aiming " << r.aiming);
        world_->frame.rightPressTime = 1000.0f;
        g_clockMs = 1000.0f + r.held;
        g_nextCursor = r.cursor;
        g_aiming = r.aiming;
        g_mouseLook = r.mouseLook;
        Frame();
        EXPECT_EQ(Has("camera.enterMouseLook@19"), r.enters);
        // Entering renews the press time.
        EXPECT_EQ(world_->frame.rightPressTime, r.enters ? g_clockMs : 1000.0f);
    }
}

TEST_F(WorldFrameSteps, FreeCameraMovesByTheFirstKeyAndFlyingForwardClimbs) {
    struct Row {
        int mode;
        int stance;
        std::vector<int> keys;
        const char* move;  // null: no move
    };
    const Row rows[] = {
        {4, STANCE_FLY, {1}, "move 2 200.000000@10"},      // Forward climbs while flying
        {4, STANCE_FLY, {2}, "move 2 -200.000000@10"},     // Backward descends
        {4, STANCE_UPRIGHT, {1}, nullptr},                 // on foot Forward moves the player, not the camera
        {4, STANCE_UPRIGHT, {16}, "move 0 100.000000@10"}, // the free-camera keys
        {4, STANCE_FLY, {8}, "move 0 100.000000@10"},      // Down moves along the view while flying
        {4, STANCE_FLY, {4, 1}, "move 1 -100.000000@10"},  // turn left comes before Forward
        {1, STANCE_FLY, {1}, nullptr},                     // not the free camera
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " stance " << r.stance << " key " << r.keys[0]);
        g_cameraMode = r.mode;
        player_->stance = r.stance;
        g_keys = r.keys;
        Frame(0.1f);
        int moves = 0;
        for (const std::string& c : g_calls)
            moves += c.rfind("move", 0) == 0;
        EXPECT_EQ(moves, r.move ? 1 : 0);
        if (r.move) {
            EXPECT_TRUE(Has(r.move));
        }
    }
}

TEST_F(WorldFrameSteps, PromptsFollowTheCursorKindAndTheAimHint) {
    g_hints = true;
    g_nextCursor = 19;
    Frame();
    EXPECT_TRUE(Has("Press 'E' or a mouse button to activate. 250,200 FFFFFF80@32"));
    EXPECT_TRUE(Has("cursor 19 0,0@20"));
    // Kind 20 shows no prompt and survives the next frame's reset.
    g_nextCursor = 20;
    Frame();
    g_nextCursor = 0;
    Frame();
    EXPECT_EQ(world_->frame.cursorKind, 20);
    for (const std::string& c : g_calls)
        EXPECT_EQ(c.find("Press"), std::string::npos) << c;
    // The aim prompt when an entity is near and no target kind shows.
    world_->frame.cursorKind = 0;
    world_->frame.aimHint = true;
    g_hints = true;
    PointerTargeting().targetStep = nullptr;
    world_->UpdateFrame(0.1f);  // the entity update clears the hint again (no characters)
    EXPECT_FALSE(world_->frame.aimHint);
    // Hot spots: talk (10, 20) and merchant (15, 10).
    PointerTargeting().targetStep = [](GameWorld* world) {
        world->frame.cursorKind = g_nextCursor;
        return false;
    };
    g_nextCursor = 2;
    Frame();
    EXPECT_TRUE(Has("cursor 2 10,20@20"));
    g_nextCursor = 3;
    Frame();
    EXPECT_TRUE(Has("cursor 3 15,10@20"));
}

// The overlays over the world (the name tags at their font request, the prompt) draw blended with clear texels
// rejected and no culling: hard-edged glyph cells hold their letters only in alpha, and the scene leaves blending and
// the alpha test off, under which every cell fills solid, and back faces culled, under which a screen rectangle is
// culled away. What the scene left is back after them.
TEST_F(WorldFrameSteps, OverlaysDrawBlendedWithClearTexelsRejectedWhateverTheSceneLeft) {
    struct States {
        int step = 0;
        uint32_t blend = 0, source = 0, dest = 0, alphaTest = 0, alphaFunc = 0, alphaRef = 0, cull = 0;
    };
    static std::vector<States> s_seen;
    s_seen.clear();
    static const auto s_sample = [] {
        s_seen.push_back(States{g_step, V3D_GetRenderState(gfx::RS_ALPHABLENDENABLE),
                                V3D_GetRenderState(gfx::RS_SRCBLEND), V3D_GetRenderState(gfx::RS_DESTBLEND),
                                V3D_GetAlphaTest(), V3D_GetAlphaFunc(), V3D_GetAlphaRef(), V3D_GetCullMode()});
    };
    // The world's drawing leaves the states as the sky box and the decal pass do.
    CameraLink().update = [](float) {
        V3D_DisableBlend();
        V3D_SetAlphaTest(0);
        V3D_SetAlphaFunc(gfx::CMP_ALWAYS);
        V3D_SetAlphaRef(0x80);
        V3D_SetCullMode(gfx::CULL_CW);
    };
    ActorLink().overheadFont = [](int) -> V3DFONT* {
        s_sample();
        return nullptr;
    };
    WorldUiLink().drawOverlayText = [](const char*, int, int, uint32_t) { s_sample(); };
    // The local player's own tag shows while it is the target; the activate prompt shows for cursor kind 19.
    player_->slot = 0;
    player_->inView = true;
    world_->target = player_.get();
    g_hints = true;
    g_nextCursor = 19;
    Frame();
    world_->target = nullptr;
    ASSERT_EQ(s_seen.size(), 2u);
    EXPECT_EQ(s_seen[0].step, 29);
    EXPECT_EQ(s_seen[1].step, 32);
    for (const States& s : s_seen) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(s.blend, 1u);
        EXPECT_EQ(s.source, gfx::BLEND_SRCALPHA);
        EXPECT_EQ(s.dest, gfx::BLEND_INVSRCALPHA);
        EXPECT_EQ(s.alphaTest, 1u);
        EXPECT_EQ(s.alphaFunc, gfx::CMP_GREATER);
        EXPECT_EQ(s.alphaRef, 0u);
        EXPECT_EQ(s.cull, gfx::CULL_NONE);
    }
    EXPECT_EQ(V3D_GetBlendMode(), 0);
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(V3D_GetAlphaTest(), 0u);
    EXPECT_EQ(V3D_GetAlphaFunc(), gfx::CMP_ALWAYS);
    EXPECT_EQ(V3D_GetAlphaRef(), 0x80u);
    EXPECT_EQ(V3D_GetCullMode(), gfx::CULL_CW);
}

// In aim mode a target's cursor shows the pointer and leaving the target hides it again, whether the application's
// cursor follows the kind or stays as it was (the kind's picture missing); the application's kind kept from frame to
// frame is applied once.
TEST_F(WorldFrameSteps, AimModeHidesThePointerAgainOnceTheCrosshairLeavesATarget) {
    static int s_current;
    static bool s_follows;
    EntityShell().currentCursor = [] { return s_current; };
    EntityShell().setMouseCursor = [](int kind, int, int) {
        Call("cursor " + std::to_string(kind));
        if (s_follows)
            s_current = kind;
    };
    EntityShell().showMouseCursor = [](bool show) { Call(show ? "show" : "hide"); };
    PointerTargeting().targetStep = [](GameWorld* world) {
        world->frame.cursorKind = g_nextCursor;
        return false;
    };
    for (bool follows : {true, false}) {
        SCOPED_TRACE(follows ? "the cursor follows the kind" : "the kind's picture is missing");
        s_follows = follows;
        s_current = 0;
        world_->frame.appliedCursorKind = 0;
        g_aiming = true;
        g_nextCursor = 2;  // the crosshair on a character within reach that a click would talk to
        Frame();
        EXPECT_TRUE(Has("cursor 2@20"));
        EXPECT_TRUE(Has("show@20"));
        Frame();
        if (follows) {
            EXPECT_FALSE(Has("cursor 2@20")) << "the same kind again is not applied again";
        }
        g_nextCursor = 0;  // the crosshair off it
        Frame();
        EXPECT_TRUE(Has("cursor 0@20"));
        EXPECT_TRUE(Has("hide@20"));
        Frame();
        EXPECT_FALSE(Has("cursor 0@20")) << "the plain kind again is not applied again";
    }
    EntityShell().currentCursor = nullptr;
    EntityShell().showMouseCursor = nullptr;
}

TEST_F(WorldFrameSteps, HighlightPulseColoursTheTargetAndTheHovered) {
    // ((1 - 0.3 cos) x 0.75 + 0.25) x 32: 24.8 at the trough, 39.2 at the crest.
    EXPECT_EQ(HighlightLevel(0.0f), 24);
    EXPECT_EQ(HighlightLevel(float(1.0 / (2 * 0.85))), 39);
    for (float p = 0; p < 3; p += 0.01f) {
        EXPECT_GE(HighlightLevel(p), 24);
        EXPECT_LE(HighlightLevel(p), 39);
    }
    Actor merchant(UID{9, 0xA0000001u}, kEntityCharacter, true);
    merchant.flags = kActorMerchant;
    world_->target = &merchant;
    world_->hovered = &merchant;
    Frame(0.25f);
    int r, g, b;
    V3D_GetSceneAddColour(1, &r, &g, &b, world_->scene);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 12, 12}));
    V3D_GetSceneAddColour(2, &r, &g, &b, world_->scene);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{24, 24, 24}));
    EXPECT_FLOAT_EQ(world_->frame.highlightPhase, 0.25f);
    // The target step reported no hover: the hovered entity is let go.
    EXPECT_EQ(world_->hovered, nullptr);
    struct Row {
        uint32_t flags;
        uint16_t role;
        uint32_t high;
        std::vector<int> colour;  // at X = 24
    };
    const Row rows[] = {{0, 15, 0xA0000001u, {12, 12, 0}}, {0, 0, 0xA0000001u, {24, 12, 0}}, {0, 0, 5, {24, 24, 24}}};
    for (const Row& row : rows) {
        Actor a(UID{3, row.high}, kEntityCharacter, true);
        a.flags = row.flags;
        a.role = row.role;
        world_->target = &a;
        world_->frame.highlightPhase = 0;
        Frame();
        V3D_GetSceneAddColour(1, &r, &g, &b, world_->scene);
        EXPECT_EQ((std::vector<int>{r, g, b}), row.colour) << "role " << row.role << " high " << row.high;
    }
    world_->target = nullptr;
}

TEST_F(WorldFrameSteps, DepthJumpsFromTheStartThenMovesEightPerSecond) {
    EXPECT_FLOAT_EQ(StepDepth(-20.0f, -5.0f, 0.5f), -16.0f);
    EXPECT_FLOAT_EQ(StepDepth(-6.0f, -5.0f, 0.5f), -5.0f);  // lands on the goal
    EXPECT_FLOAT_EQ(StepDepth(0.0f, -5.0f, 0.25f), -2.0f);
    g_stepOptions = 0x40;
    Frame(0.5f);
    EXPECT_FLOAT_EQ(world_->frame.currentDepth, -5.0f);  // 100 at start jumps to the sky's value
    world_->frame.currentDepth = -20.0f;
    Frame(0.5f);
    EXPECT_FLOAT_EQ(world_->frame.currentDepth, -16.0f);
    // Without the option or in scope view the current depth stays.
    g_stepOptions = 0;
    Frame(0.5f);
    g_stepOptions = 0x40;
    g_scope = true;
    Frame(0.5f);
    EXPECT_FLOAT_EQ(world_->frame.currentDepth, -16.0f);
}

TEST_F(WorldFrameSteps, AnimatingObjectsAreReleasedEvery250Ms) {
    V3DOBJECT stopped{}, running{};
    running.flags = 0x1000;
    WorldObject a(UID{1, 1}, kEntityObject), b(UID{1, 2}, kEntityObject);
    a.sceneObject = &stopped;
    b.sceneObject = &running;
    a.triggered = b.triggered = true;
    world_->animatingObjects = {&a, &b};
    world_->frame.animatingRefreshTime = 1000.0f;
    g_clockMs = 1249.0f;
    Frame();
    EXPECT_EQ(world_->animatingObjects.size(), 2u);
    EXPECT_TRUE(a.triggered);
    g_clockMs = 1250.0f;
    Frame();
    ASSERT_EQ(world_->animatingObjects.size(), 1u);
    EXPECT_EQ(world_->animatingObjects[0], &b);
    EXPECT_FALSE(a.triggered);
    EXPECT_TRUE(b.triggered);
    a.sceneObject = b.sceneObject = nullptr;
    world_->animatingObjects.clear();
}

TEST_F(WorldFrameSteps, ZoomPerformanceAndRoleServices) {
    // Zoom at or below 0 is 1; the same zoom again plays nothing.
    g_zoom = 2.0f;
    g_calls.clear();
    EXPECT_TRUE(SetCameraZoom(-2.0f));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sound zoom@0", "zoom 1.000000 0.250000@0"}));
    g_calls.clear();
    EXPECT_FALSE(SetCameraZoom(1.0f));
    EXPECT_TRUE(g_calls.empty());

    // A lead on a 20-frame clip and a dancer go to frame 30 (below the floor of 30 after the clip's limit).
    V3DANIM anim{};
    anim.frameCount = 20;
    V3DCLIP clip{};
    clip.anim = &anim;
    V3DCLIPNODE node{};
    node.clip = &clip;
    Actor lead(UID{2, 0xA0000002u}, kEntityCharacter, true), dancer(UID{3, 0xA0000003u}, kEntityCharacter, true);
    lead.primaryClip = &node;
    world_->focusEntity = &lead;
    world_->dancers[2] = &dancer;
    SyncPerformance();  // no face-controls sound: nothing
    EXPECT_EQ(lead.primaryFrame, 0.0f);
    g_soundMs = 5000;
    ActorLink().faceSoundPosition = [](Actor*, uint32_t* ms) {
        *ms = g_soundMs;
        return true;
    };
    SyncPerformance();
    EXPECT_EQ(lead.primaryFrame, 30.0f);
    EXPECT_EQ(dancer.primaryFrame, 30.0f);
    anim.frameCount = 400;
    SyncPerformance();  // 5000 ms x 30 / 1000
    EXPECT_EQ(lead.primaryFrame, 150.0f);
    EXPECT_EQ(dancer.primaryFrame, 150.0f);
    lead.primaryClip = nullptr;
    world_->focusEntity = nullptr;
    world_->dancers[2] = nullptr;

    // Roles from 10 on are collected once per entity from data version 20, except 12, 13 and known counties.
    NetManager net(false);
    SetNetManager(&net);
    WorldUiLink().countyKnown = [](int32_t role) { return role == 30; };
    struct Row {
        int version;
        int16_t slot;
        uint16_t role;
        uint32_t flags;
        bool collected;
    };
    const Row rows[] = {{20, 1, 15, 0, true},  {19, 1, 15, 0, false}, {20, -1, 15, 0, false},
                        {20, 1, 9, 0, false},  {20, 1, 12, 0, false}, {20, 1, 13, 0, false},
                        {20, 1, 30, 0, false}, {20, 1, 15, kActorModelOnly, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "version " << r.version << " slot " << r.slot << " role " << r.role);
        net.SetServerDataVersion(r.version);
        Actor a(UID{4, 0xA0000004u}, kEntityCharacter, true);
        a.slot = r.slot;
        a.role = r.role;
        a.flags = r.flags;
        int16_t roles[2];
        int count = 0;
        CollectRoleRequest(&a, roles, &count, 2);
        CollectRoleRequest(&a, roles, &count, 2);  // once per entity
        EXPECT_EQ(count, r.collected ? 1 : 0);
        if (r.collected) {
            EXPECT_EQ(roles[0], int16_t(r.role));
        }
    }
    SetNetManager(nullptr);
}


// Step 5 flies the projectiles by game time; step 23 sweeps the pending reactions only while the world is entered,
// and empties them otherwise.
TEST_F(WorldFrameSteps, FlyingModelsAndPendingReactionsRunInTheirSteps) {
    static uint8_t s_state;
    s_state = 11;
    EntityShell().gameState = [] { return s_state; };
    auto* projectile = new SpawnedModel;
    projectile->kind = 2;
    projectile->velocity[0] = 100;
    world_->projectileModels.push_back(projectile);
    world_->frame.projectileStepTime = 1.0;
    actortest::g_gameTime = 1.1;
    player_->sceneObject = &V3D_NullObject;
    ASSERT_TRUE(QueueActorAnimation(world_.get(), nullptr, "uar01", 0, 0, 0, 5.0, nullptr));
    actortest::g_clockMs = 100.0f;
    Frame();
    EXPECT_NEAR(projectile->position[0], 10.0, 1e-9);
    EXPECT_EQ(world_->frame.reactionSweepTime, 100.0f);
    EXPECT_EQ(world_->pendingReactions.size(), 1u);  // not due yet
    s_state = 10;
    actortest::g_clockMs = 200.0f;
    Frame();
    EXPECT_TRUE(world_->pendingReactions.empty());
    player_->sceneObject = nullptr;
}

}  // namespace

// The world frame advances every actor's animation: a cross-fade into a move ends within its blend time, and idling
// afterwards fades back to the idle (the fade that never ended left the idle current, so the request for it did
// nothing and the move's clip, with its root motion, played on).
TEST_F(WorldFrameSteps, ActorAnimationsAdvanceSoAMoveFadesInAndOutAgain) {
    AddStandardClips();
    static Actor* s_mover;
    s_mover = MakeActor(Set());
    s_mover->localPlayer = true;  // the local player blends its state animations over 0.25 s
    PlayerLink().instance = [] { return s_mover; };
    V3DCLIPNODE* node = s_mover->primaryClip;
    auto current = [node] {
        const V3DCLIP* clip = V3D_GetClipNodeClip(node);
        return std::string(clip && clip->name ? clip->name : "(none)");
    };
    g_clockMs = 100000;
    ASSERT_TRUE(s_mover->PlayStateAnimation(ANIMSTATE_IDLE, -1, nullptr));
    Frame(0.1f);
    Frame(0.1f);
    ASSERT_EQ(current(), "ubpi1");

    ASSERT_TRUE(s_mover->PlayStateAnimation(ANIMSTATE_RUN, -1, nullptr));
    EXPECT_EQ(V3D_IsClipNodeFading(node), 1);
    for (int i = 0; i < 3; ++i)
        Frame(0.1f);
    EXPECT_EQ(V3D_IsClipNodeFading(node), 0);
    EXPECT_EQ(current(), "umrf");

    ASSERT_TRUE(s_mover->PlayStateAnimation(ANIMSTATE_IDLE, -1, nullptr));
    EXPECT_STREQ(PrimaryName(s_mover), "ubpi1");
    for (int i = 0; i < 3; ++i)
        Frame(0.1f);
    EXPECT_EQ(V3D_IsClipNodeFading(node), 0);
    EXPECT_EQ(current(), "ubpi1");
}
