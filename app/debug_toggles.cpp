// The debugging switches: renderer, physics display, profiler.
#include "app/debug_toggles.h"

#include <string>

#include "app/input_actions.h"
#include "app/lobby_scene.h"
#include "app/owner_hooks.h"
#include "game/entities/game_world.h"
#include "physics/engine/physics_engine.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/post/colour_adjust.h"
#include "render/shaders/post/post.h"
#include "render/v3d_device.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "ui/ui_manager.h"

namespace {

// One row of the physics display groups: the words of its lines and its collision groups, in order.
struct PhysicsGroupRow {
    const char* word;  // "Physics <word> dbg rendering is now ON!"
    const char* hint;  // "  Turn it on to actually see the <hint>."
    // Slots after the first groupCount are zero-filled and never sent, so groupCount must match
    // the numbers listed in the row.
    int32_t groups[5];
    int groupCount;
};

// The row's position is the group number that ActionTogglePhysicsGroupRender takes, and also the
// index into DebugFlags::physicsGroups. Reordering the rows therefore changes which switch drives
// which collision groups.
const PhysicsGroupRow kPhysicsGroupRows[] = {
    {"object", "objects", {5, 23}, 2},
    {"ragdoll", "ragdolls", {12, 19}, 2},
    {"level", "level", {6}, 1},
    {"terrain", "terrain", {4}, 1},
    {"trigger", "triggers", {3}, 1},
    {"door", "doors", {9, 25}, 2},
    {"character", "characters", {1, 28, 30, 29, 2}, 5},
    {"tree", "trees", {7}, 1},
    {"clutter", "clutter", {17}, 1},
    {"vehicle", "vehicles", {10}, 1},
};
// One range check in ActionTogglePhysicsGroupRender covers both arrays because their lengths are
// tied here. It compares lengths only, so a changed row order still compiles.
static_assert(std::size(kPhysicsGroupRows) == std::size(DebugFlags{}.physicsGroups));

// The line is dropped when no hook is set, so the switches also work without a chat. The pointer
// handed over belongs to text and is only good while the caller's string lives.
void PostLine(const std::string& text) {
    if (UiManager().postSystemLine)
        UiManager().postSystemLine(text.c_str());
}

const char* OnOff(bool on) {
    return on ? "ON!" : "OFF!";
}

// Null while there is no world, which the callers below treat as nothing to switch.
V3DSCENE* WorldScene() {
    GameWorld* world = TheGameWorld();
    return world ? world->scene : nullptr;
}

// The physics engine, made on first use; the switches do nothing without one.
IPhysicsEngine* Engine() {
    return IPhysicsEngine::Instance();
}

}  // namespace

// Built on the first call with every entry null, which is why the actions test an entry before
// they call it.
PhysicsDebugPort& PhysicsDebug() {
    static PhysicsDebugPort port;
    return port;
}

DebugFlags& Debug() {
    static DebugFlags flags;
    return flags;
}

// Overwrites all the entries, so a replacement has to be put in after this call. The lambdas
// capture nothing, which lets them convert to plain function pointers, and each asks for the
// engine when it is called. Filling the port therefore does not itself create the engine.
void UsePhysicsEngineForDebug() {
    PhysicsDebugPort& p = PhysicsDebug();
    p.postVisualize = [](int32_t group, bool on) {
        if (IPhysicsEngine* e = Engine())
            e->PostVisualize(group, on);
    };
    p.setCollisionShapes = [](float value) {
        if (IPhysicsEngine* e = Engine())
            e->SetVisualizeCollisionShapes(value);
    };
    p.enableDebugRender = [](float value) {
        if (IPhysicsEngine* e = Engine())
            e->SetVisualizationScale(value);
    };
    p.refreshDebugRenderSetting = [] {
        if (IPhysicsEngine* e = Engine())
            e->SetDebugRenderMethod(e->GetDebugRenderMethod());
    };
    p.setContactForce = [](float value) {
        if (IPhysicsEngine* e = Engine())
            e->SetVisualizeContactForce(value);
    };
    p.setContactNormal = [](float value) {
        if (IPhysicsEngine* e = Engine())
            e->SetVisualizeContactNormal(value);
    };
    p.toggleSimulation = [] {
        IPhysicsEngine* e = Engine();
        return e && e->ToggleSimulation();
    };
    p.vrdConnected = [] {
        IPhysicsEngine* e = Engine();
        return e && e->IsVRDConnected();
    };
    p.connectVrd = [](const char* host) {
        if (IPhysicsEngine* e = Engine())
            e->ConnectVRD(host);
    };
}

void SetSceneObjectShadows(V3DSCENE* scene, bool on) {
    // Without the needed shader version the scene is still written, with off, so a request to turn
    // shadows on also clears a setting that was on before.
    const bool capable = V3D_GetPixelShaderVersion() >= gfx::PixelShaderVersion(2, 0);
    if (scene)
        V3D_SetSceneShadowMaps(capable && on, scene);
}

void SetSceneAdvancedPost(V3DSCENE* scene, bool on) {
    if (!scene)
        return;
    // The depth pass only turns on while the screen depth target (the post-processing's resources) exists.
    V3D_SetSceneDepthPass(on, scene);
    // The mode follows the depth pass read back from the scene, not the request. If on is true but
    // the pass stayed off, the read gives 0 and the mode becomes 0 instead of 2.
    V3D_SetOcclusionTestMode(scene, V3D_GetSceneDepthPass(scene) ? 2 : 0);
}

void ActionToggleWireframe() {
    V3D_SetWireframe(V3D_GetWireframe() ? 0 : 1);
}

// Object shadows need pixel shader 2.0: below it the switch always ends off.
void ActionToggleObjectShadows() {
    V3DSCENE* scene = WorldScene();
    // Outside the world the switch acts on the character selection's scene; the tree shadow and
    // post-processing switches have no such fallback.
    if (!scene)
        scene = CharSelectScene();
    if (!scene)
        return;
    SetSceneObjectShadows(scene, !V3D_GetSceneShadowMaps(scene));
}

void ActionToggleTreeShadows() {
    if (V3DSCENE* scene = WorldScene())
        V3D_SetSceneCanopyShadows(!V3D_GetSceneCanopyShadows(scene), scene);
}

// Nothing happens without the post-processing's resources (the screen depth target). Switching off puts the fog
// values the passes read back to their rest (no fog, grey), so a frame without the pass leaves none behind.
void ActionToggleAdvancedPost() {
    V3DSCENE* scene = WorldScene();
    if (!scene || !V3D_GetScreenDepthTarget())
        return;
    // The new state is derived from the scene rather than from a flag of its own, so a change made
    // elsewhere through SetSceneAdvancedPost is respected.
    const bool on = !V3D_GetSceneDepthPass(scene);
    SetSceneAdvancedPost(scene, on);
    if (!on)
        PostFX_SetFog(nullptr, nullptr, 0.0f);
}

void ActionToggleSSAO() {
    // Any non-zero mode goes to 0 and the next press gives 1, so a mode of 2 is not restored: 2,
    // 0, 1. Below pixel shader 3.0 the mode is left as it is.
    if (V3D_GetPixelShaderVersion() >= gfx::PixelShaderVersion(3, 0))
        g_aoMode = g_aoMode ? 0 : 1;
}

void ActionToggleFramerate() {
    if (UIMgr* ui = TheUIMgr())
        ui->showFramerate = !ui->showFramerate;
}

void ActionToggleObjectIds() {
    if (GameWorld* world = TheGameWorld())
        world->showObjectIds = !world->showObjectIds;
}

// The group's flag flips and the engine hears of it even while the master switch is off, so the group shows as
// soon as the master switch is turned on.
void ActionTogglePhysicsGroupRender(int group) {
    // Must come before the table and the flags are indexed; the valid groups are 0 to 9.
    if (group < 0 || group >= int(std::size(kPhysicsGroupRows)))
        return;
    const PhysicsGroupRow& row = kPhysicsGroupRows[group];
    uint8_t& flag = Debug().physicsGroups[group];
    flag = !flag;
    // For group 1 switched on, this posts "Physics ragdoll dbg rendering is now ON!" when the
    // master switch is on. Otherwise the two lines below end with "see the ragdolls." and the
    // group's new state is not mentioned.
    if (Debug().physicsRender) {
        PostLine(std::string("Physics ") + row.word + " dbg rendering is now " + OnOff(flag));
    } else {
        PostLine("Physics rendering is currently disabled.");
        PostLine(std::string("  Turn it on to actually see the ") + row.hint + ".");
    }
    // Each collision group of the row gets the same state: group 6 sends 1, 28, 30, 29 and 2 in
    // turn.
    if (PhysicsDebug().postVisualize)
        for (int i = 0; i < row.groupCount; ++i)
            PhysicsDebug().postVisualize(row.groups[i], flag != 0);
}

// The master switch leaves the group flags alone, so the chosen groups survive turning it off and
// on. The chat line reports the flag and is posted before the port is called, so it does not
// confirm what the engine did.
void ActionTogglePhysicsRender() {
    uint8_t& flag = Debug().physicsRender;
    flag = !flag;
    PostLine(std::string("Physics rendering is now ") + OnOff(flag));
    const float value = flag ? 1.0f : 0.0f;
    PhysicsDebugPort& p = PhysicsDebug();
    if (p.setCollisionShapes)
        p.setCollisionShapes(value);
    if (p.enableDebugRender)
        p.enableDebugRender(value);
    if (p.refreshDebugRenderSetting)
        p.refreshDebugRenderSetting();
}

// Independent of the master switch: the flag and both values are set whether or not physicsRender
// is on. Force and normal display always change together.
void ActionTogglePhysicsContacts() {
    uint8_t& flag = Debug().physicsContacts;
    flag = !flag;
    PostLine(std::string("Physics contact rendering is now ") + OnOff(flag));
    const float value = flag ? 1.0f : 0.0f;
    if (PhysicsDebug().setContactForce)
        PhysicsDebug().setContactForce(value);
    if (PhysicsDebug().setContactNormal)
        PhysicsDebug().setContactNormal(value);
}

void ActionTogglePhysicsSimulation() {
    // The state lives behind the port and not in DebugFlags. A null entry or a missing engine
    // gives false, so the line then reads OFF.
    const bool on = PhysicsDebug().toggleSimulation && PhysicsDebug().toggleSimulation();
    PostLine(std::string("Physics simulation is now ") + OnOff(on));
}

void ActionConnectVRD() {
    PhysicsDebugPort& p = PhysicsDebug();
    if (p.vrdConnected && p.vrdConnected()) {
        PostLine("VRD is already connected.");
        return;
    }
    if (p.connectVrd)
        p.connectVrd("");
    // connectVrd returns nothing, so the connection is asked for again to learn the outcome. With
    // a null vrdConnected the attempt is still made but is reported as failed.
    PostLine(p.vrdConnected && p.vrdConnected() ? "VRD is connected." : "VRD is failed to connect.");
}

void ActionToggleProfiler() {
    uint8_t& flag = Debug().profiler;
    flag = !flag;
    PostLine(std::string("Interactive Profiler is now ") + OnOff(flag));
}

void ActionToggleProfilerPause() {
    // Kept apart from the profiler flag, so it can flip while the profiler is off, and it posts no
    // line.
    Debug().profilerPause = !Debug().profilerPause;
}

void ActionProfilerCommand() {}

void AddDebugActionHandlers(ActionHandlers& h) {
    // The port is filled along with the handlers, so a second call also replaces entries that were
    // swapped in since the first.
    UsePhysicsEngineForDebug();
    h.ActionToggleWireframe = ActionToggleWireframe;
    h.ActionToggleObjectShadows = ActionToggleObjectShadows;
    h.ActionToggleTreeShadows = ActionToggleTreeShadows;
    h.ActionToggleAdvancedPost = ActionToggleAdvancedPost;
    h.ActionToggleSSAO = ActionToggleSSAO;
    h.ActionToggleFramerate = ActionToggleFramerate;
    h.ActionToggleObjectIds = ActionToggleObjectIds;
    h.ActionTogglePhysicsGroupRender = ActionTogglePhysicsGroupRender;
    h.ActionTogglePhysicsContacts = ActionTogglePhysicsContacts;
    h.ActionTogglePhysicsSimulation = ActionTogglePhysicsSimulation;
    h.ActionTogglePhysicsRender = ActionTogglePhysicsRender;
    h.ActionConnectVRD = ActionConnectVRD;
    h.ActionToggleProfiler = ActionToggleProfiler;
    h.ActionToggleProfilerPause = ActionToggleProfilerPause;
    h.ActionProfilerCommand = ActionProfilerCommand;
}
