// The world's frame: everything that happens in one frame of play, in order (lighting device, effects, entity and
// player updates, camera, pointer targeting, the scene's update and drawing, post passes, overlays, prompts, hover
// highlighting and the network rate). Main thread only, in the world with the player's model placed.
#pragma once

#include <cstdint>

class GameWorld;

// The frame's own state on the game world.
struct V3DOBJECT;

struct WorldFrameState {
    // This frame's cursor kind: 0 plain, 1-19 pointer targets, 20-23 set elsewhere and kept across frames.
    int32_t cursorKind = 0;
    // The input flags word (left press 0x1, left release 0x8, right release 0x10, double click 0x20, use key 0x40),
    // set between frames and cleared by the target step; the frame clock of the last right press (ms, 0 or below:
    // none).
    uint16_t inputFlags = 0;
    float rightPressTime = -1.0f;
    // The pointer this frame, relative to the game window.
    int pointerX = 0, pointerY = 0;
    // Seconds of the highlight pulse.
    float highlightPhase = 0;
    // An entity lies within the camera's follow distance plus 500 (the aim prompt).
    bool aimHint = false;
    // Frame-clock times of the last animating-object refresh and pending-reaction sweep (ms).
    float animatingRefreshTime = 0, reactionSweepTime = 0;
    // Game times of the last effect-model and projectile steps (s).
    double effectStepTime = 0, projectileStepTime = 0;
    // The reverb zone applied last (-1: none yet).
    int lastReverbZone = -1;
    // The depth pass's current depth (100 at start).
    float currentDepth = 100.0f;
    // Whether the target step reported an entity as hovered.
    bool hoverReported = false;
    // The cursor kind the cursor step last applied (the application's current cursor stays as it was when the kind's
    // picture is missing, so it alone cannot tell that the kind changed back).
    int32_t appliedCursorKind = 0;
    // The interior the local player was last found in (null: outdoors); compared only, never dereferenced.
    const V3DOBJECT* playerInterior = nullptr;
};

// Pointer targeting's two steps, filled by the targeting code (null: nothing picked, no target, nothing hovered).
struct PointerTargetingLinks {
    // Aims the pick ray at the pointer (game-window coordinates) for this frame's scene pick.
    void (*pickStep)(GameWorld* world, int x, int y) = nullptr;
    // Acts on the pick and the clicks, chooses the cursor kind and the hovered entity; true when one is hovered.
    bool (*targetStep)(GameWorld* world) = nullptr;
};
PointerTargetingLinks& PointerTargeting();

// Step numbers of the frame (1-35) for a trace (tests); null: no trace.
extern void (*g_worldFrameTrace)(int step);

// Constants of the frame.
constexpr float kMouseLookDelayMs = 500.0f;
constexpr float kAnimatingRefreshMs = 250.0f;
constexpr float kReactionSweepMs = 50.0f;
constexpr float kFreeCameraSpeed = 1000.0f;
constexpr float kFreeCameraClimb = 2000.0f;
constexpr float kDepthRate = 8.0f;

// The highlight level of a phase in seconds: between 24 and 39.
int HighlightLevel(float phase);
// One step of the depth pass's current depth towards its goal, by at most 8 x dt.
float StepDepth(float current, float goal, float dt);
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int PointerTargetingMissing(const char** names, int capacity);
