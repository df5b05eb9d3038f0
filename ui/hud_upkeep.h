// What keeps the HUD in step with the game: the current target and its box, the weapon values the crosshair and the
// scope read (accuracy, ranges, zoom items, recoil), the scope zoom with its camera changes and push-to-talk, the
// recoil kick on the camera pitch, the statistics window, the per-frame and per-second upkeep with the exit countdown,
// and the reset of the UI manager's lists. The state lives in the UI manager (UIMgr::upkeep); what lies above the UI
// (camera mode and margins, the player's scope flags, keys, voice, sky, other windows) is reached through
// HudUpkeepLink(), whose null entries are skipped. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/entities/uid.h"

class GameWindow;
struct Glyph;
struct UiWindowRequest;
struct WindowPlacement;

// The UI manager's HUD upkeep state.
struct HudUpkeep {
    // The highlighted entity (looked up again by its UID, so a freed actor is never touched); the target announced
    // last, kept as the current target's name.
    UID highlighted;
    bool hasHighlight = false;
    char targetName[128] = {};
    // The server's values for the current target.
    int16_t targetRawHit = 0;
    int32_t targetMinRange = 0, targetOptimalRange = 0, targetMaxRange = 0;
    // Zoom items: low byte the zoom in tenths, second byte the scope number; the generic slot's code (255 for words
    // below 11).
    uint32_t zoomRight = 0, zoomLeft = 0, zoomGeneric = 0;
    int32_t zoomGenericSlot = 0;
    float maxZoom = 0.0f;
    float savedFollowDistance = 0.0f;
    uint8_t genericZoom = 0;
    uint8_t scopeToggle = 0;
    // Recoil per hand (0-100) and the kick state.
    float rightRecoil = 0, leftRecoil = 0, rightResist = 0, leftResist = 0;
    float kickToApply = 0, currentKick = 0, restKick = 0, kickDelay = 0, recoverySpeed = 0;
    // The exit countdown: the dialog's text glyph (null: none shown), the exit time (game-clock seconds), the tick
    // of the last per-second pass.
    Glyph* exitDialog = nullptr;
    double exitTime = 0.0;
    uint32_t lastSecondTick = 0;
    bool secondPassDone = false;
    // The sky date last given (day, month, year).
    int32_t skyDay = -1, skyMonth = -1, skyYear = -1;
    // The statistics window's traffic sampling: the tick and the connection's byte totals at the last update, and
    // the updates in a row without received bytes.
    uint32_t statsTick = 0;
    bool statsStarted = false;
    double statsIn = 0.0, statsOut = 0.0;
    int32_t statsIdleUpdates = 0;
};

// What the upkeep calls above the UI; null entries do what their comment says.
struct HudUpkeepLinks {
    // ---- Camera, view and player (null: nothing changes; a test answers no) -------------------------------------
    // The previous camera mode back; the camera's own zoom factor.
    void (*restoreCameraMode)() = nullptr;
    void (*setCameraZoomFactor)(float factor) = nullptr;
    // The application's saved view margins applied again to the world view when it has them.
    void (*applyViewMargins)() = nullptr;
    // The player's scoped-mode flag, scope block flag and the global scope suppression.
    bool (*scopedMode)() = nullptr;
    void (*setScopedMode)(bool on) = nullptr;
    bool (*scopeBlocked)() = nullptr;
    bool (*scopeSuppressed)() = nullptr;
    // The application's scope-view option.
    bool (*scopeViewOption)() = nullptr;
    // The player's weapon idle animation.
    void (*playWeaponIdle)() = nullptr;
    // The key of an input action is held.
    bool (*actionHeld)(int32_t action) = nullptr;
    // ---- Voice: connected, the remembered mute state and muting the microphone ----------------------------------
    bool (*voiceConnected)() = nullptr;
    bool (*micMuted)() = nullptr;
    void (*muteLocalMic)(bool mute) = nullptr;
    // ---- Statistics: the application's frame rate (null: 0), the game connection's byte totals (null: none) -----
    float (*frameRate)() = nullptr;
    bool (*connectionBytes)(double* received, double* sent) = nullptr;
    // ---- Sky: the date (month 1-12) and the day fraction -----------------------------------------------------------
    void (*setSkyDate)(int32_t month, int32_t day, int32_t year) = nullptr;
    void (*setSkyDayFraction)(float fraction) = nullptr;
    // ---- Other windows' upkeep and resets --------------------------------------------------------------------------
    // The group windows: the local player's group state (null: 0); the invitation candidate of the team and raid
    // windows; their once-a-second update; their reset.
    int32_t (*groupState)() = nullptr;
    void (*setGroupCandidate)(const UID& uid, const char* name) = nullptr;
    void (*updateGroupWindows)() = nullptr;
    void (*resetGroupWindows)() = nullptr;
    // Every frame: the activation window, the player-versus-player scoreboard, the merchant-code window, the chat
    // manager, the player's timed list.
    void (*updateActivation)() = nullptr;
    void (*updateScoreboard)() = nullptr;
    void (*updateMerchantCode)() = nullptr;
    void (*updateChat)() = nullptr;
    void (*updateTimedList)() = nullptr;
    // Every second: the browser-based windows; the knowledge window; the mount inventory; the effects manager and
    // window.
    void (*updateBrowserWindows)() = nullptr;
    void (*updateKnowledge)() = nullptr;
    void (*updateMountInventory)() = nullptr;
    void (*updateEffects)() = nullptr;
    // Every second: the missions window's timers, the offer window's timeout and the tracker's times.
    void (*updateMissions)() = nullptr;
    // The effects manager drops its state (a regen, the list reset).
    void (*resetEffects)() = nullptr;
    // The list reset: the global selection map, counters and the mount manager's timer; the actions window and the
    // action-timer display; the skill list and two list windows; the social window; the missions window; the
    // knowledge list box and the recipe windows.
    void (*resetSelection)() = nullptr;
    void (*clearActions)() = nullptr;
    void (*clearSkills)() = nullptr;
    void (*clearSocial)() = nullptr;
    void (*clearMissions)() = nullptr;
    void (*clearKnowledgeRecipes)() = nullptr;
    // The chat manager takes the server's channel flags.
    void (*setChatChannelState)(int32_t channel, uint32_t flags) = nullptr;
};

HudUpkeepLinks& HudUpkeepLink();
// The "HudUpkeepLink.<entry>" names still null, at most capacity of them; the count of all.
int HudUpkeepLinksMissing(const char** names, int capacity);

// The target box's health bar width in pixels for a health in thousandths (0..62).
int32_t TargetHealthBarWidth(int32_t health);
// The rectangle (0-4) of the default crosshair lit for a view pitch p in tenths of a degree.
int32_t CrosshairBand(float pitch);
// The exit countdown's text for the seconds left (0 or below: the exit text).
void FormatExitCountdown(double remaining, char* out, size_t size);
// The statistics window's label colour for a frame rate, and for the updates without received bytes (0xAABBGGRR).
uint32_t FrameRateColour(int32_t framesPerSecond);
uint32_t IdleTrafficColour(int32_t idleUpdates);

// The window factories: the target window (160 x 50, controls 1, 2, 3, 5 and 6) and the statistics window.
GameWindow* MakeTargetWindow(const UiWindowRequest& request);
GameWindow* MakeStatsWindow(const UiWindowRequest& request);
// The target window's frame and controls at the placement (the UI manager's build uses it too).
GameWindow* BuildTargetWindowFrame(const WindowPlacement& placement);
