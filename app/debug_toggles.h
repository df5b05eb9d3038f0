// The debugging switches of the renderer, the physics display and the profiler that the action table binds, each
// reporting its new state as a system chat line. Main thread.
#pragma once

#include <cstdint>

// The physics engine as the switches use it; filled with the engine (made on first use) until a test replaces an
// entry. A null entry is skipped.
struct PhysicsDebugPort {
    void (*postVisualize)(int32_t group, bool on) = nullptr;
    void (*setCollisionShapes)(float value) = nullptr;  // the SDK's parameter 39
    void (*enableDebugRender)(float value) = nullptr;   // the debug renderer and parameter 9
    void (*refreshDebugRenderSetting)() = nullptr;      // the renderer's setting set again to what it reports
    void (*setContactForce)(float value) = nullptr;     // parameter 36
    void (*setContactNormal)(float value) = nullptr;    // parameter 34
    bool (*toggleSimulation)() = nullptr;               // the new state
    bool (*vrdConnected)() = nullptr;
    void (*connectVrd)(const char* host) = nullptr;
};
PhysicsDebugPort& PhysicsDebug();
// Puts the engine's entries into the port.
void UsePhysicsEngineForDebug();

// The switches' own flags (0 at start).
struct DebugFlags {
    uint8_t physicsRender = 0;
    uint8_t physicsContacts = 0;
    uint8_t physicsGroups[10] = {};  // by PhysicsRenderGroup
    uint8_t profiler = 0;
    uint8_t profilerPause = 0;
};
DebugFlags& Debug();

struct V3DSCENE;
// A scene's object shadows (only with pixel shader 2.0: below it they stay off) and its advanced post-processing
// (the depth pass, which needs the screen depth target, with continuous occlusion queries). Nothing without a scene.
void SetSceneObjectShadows(V3DSCENE* scene, bool on);
void SetSceneAdvancedPost(V3DSCENE* scene, bool on);

void ActionToggleWireframe();
void ActionToggleObjectShadows();
void ActionToggleTreeShadows();
void ActionToggleAdvancedPost();
void ActionToggleSSAO();
void ActionToggleFramerate();
void ActionToggleObjectIds();
void ActionTogglePhysicsGroupRender(int group);
void ActionTogglePhysicsContacts();
void ActionTogglePhysicsSimulation();
void ActionTogglePhysicsRender();
void ActionConnectVRD();
void ActionToggleProfiler();
void ActionToggleProfilerPause();
void ActionProfilerCommand();

struct ActionHandlers;
// Puts the switches above into the handler set, and the physics engine into the port.
void AddDebugActionHandlers(ActionHandlers& handlers);
