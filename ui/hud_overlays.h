// The HUD overlays the UI manager draws straight onto the screen each frame: the crosshair with its spread, the
// scope and photo-camera zoom overlay, the screen-edge hit flashes, the compass strip, the fade-in, the loading
// screen and the debug panels; their state record (one member of the UI manager) and the overlay text helpers.
#pragma once

#include <cstdint>

struct V3DFONT;
struct V3DTEXTURE;

// One screen-edge hit flash (edge 0 left, 1 right, 2 top, 3 bottom).
struct HudEdgeFlash {
    int32_t state = 0;       // 0 off, 1 rising, 2 falling
    float level = 0.0f;      // 0..1
    float intensity = 0.0f;  // 0..1
};

// What an overlay text run saved of the device so that it can put it back.
struct OverlayTextState {
    bool drawing = false;
    uint32_t savedBlend = 0;
    uint32_t savedState = 0;
    uint32_t savedFilter = 0;
};

// The overlay state of the UI manager (the constructor's values).
struct HudOverlayState {
    // Panel switches.
    uint8_t resourcesPanel = 0;
    uint8_t cameraPanel = 0;
    uint8_t statisticsPanel = 0;
    uint8_t compassShown = 0;
    uint8_t soundStatistics = 0;
    uint8_t sceneDebug = 0;    // the scene's debug drawing
    uint8_t physicsDebug = 0;  // the physics' debug drawing
    uint8_t terrainDebug = 0;  // the terrain's debug drawing
    uint8_t extraSwitch = 1;
    // Weapon spread of the right and left hand (0: none); the smaller non-zero one is the resting spread.
    uint8_t handSpread[2] = {100, 0};
    float currentSpread = 0.0f;
    float targetSpread = 0.0f;
    float recoilKick = 10.0f;
    float growthRate = 1.0f;
    int32_t crosshairGap = 0;  // pixels
    // Zoom overlay: the factor (0: none), range display off, range check on, the target distance (cm).
    float zoomFactor = 0.0f;
    uint8_t noRangeDisplay = 0;
    uint8_t rangeCheck = 0;
    float targetDistance = 0.0f;
    uint16_t handRange[2] = {0, 0};             // weapon ranges of the right and left hand
    V3DTEXTURE* scopeTexture = nullptr;         // owned by the UI material library
    double compassTarget[3] = {0.0, 0.0, 0.0};  // 0: no target
    uint8_t photoCameraMode = 0;
    HudEdgeFlash edges[4];
    float fadeLevel = 0.0f;
    OverlayTextState overlayText;
    // The frame time the edge flashes last stepped with: the crosshair's follow step of the same frame uses it.
    float frameTime = 0.0f;
};

// What the crosshair reads of the local player, the camera and the world each frame (filled by HudLink().crosshair).
struct HudCrosshairInputs {
    bool show = false;             // the camera's crosshair test and the player's crosshair flag, not suppressed
    bool hasWeaponRecord = false;  // the gear window's right-hand (else left-hand) weapon record
    int32_t weaponCount = 0;       // that record's count
    double readyIn = 0;            // the later weapon-ready time less now, seconds
    bool readyTimeSet = false;     // the later weapon-ready time is above 0
    bool unarmed = false;          // the close-combat test for both hands
    bool handHoldsWeapon = false;  // the weapon hand holds a weapon
    int32_t vehicle = 0;
    bool sprinting = false;
    int32_t stance = 0;
    uint32_t stateFlags = 0;
    bool acting = false;  // IsPlayerActing
    int32_t weaponKind = 0;
    double sinceLastShot = 1e9;  // seconds
    bool altCrosshair = false;
    uint32_t worldHudFlags = 0;
    int32_t weaponRange = 0;  // the active weapon's range in metres (0: none)
};

// The crosshair's alpha for the inputs (64 .. 255).
int CrosshairAlpha(const HudCrosshairInputs& in);
// The spread the crosshair moves towards (before the 25..195 limits of the follow step).
float CrosshairTargetSpread(const HudOverlayState& hud, const HudCrosshairInputs& in);

// The camera debug panel's values.
struct HudCameraPanel {
    double cameraPos[3] = {}, playerPos[3] = {};
    const char* animState = "";
    int32_t stance = 0;
    bool autoFirstPerson = false;
    float zoom = 0, pitch = 0, cameraHeading = 0, playerHeading = 0;
    bool aiming = false;
    int32_t cameraMode = 0;
    float aimLR = 0, aimUD = 0;
};

// The resources debug panel's cache counts: loaded, instanced, queued for removal of bolt-ons, levels, actors and
// objects; the character-part counters; ragdoll instances.
struct HudResourceCounts {
    int32_t loaded[4] = {}, instanced[4] = {}, queued[4] = {};
    int32_t gear = 0, hair = 0, head = 0, face = 0, collar = 0;
    int32_t ragdolls = 0;
};

// The world values of the debug text: player position and heading, world time, speed, the loading status.
struct HudWorldStatus {
    double position[3] = {};
    float heading = 0;
    int32_t hour = 0, minute = 0, second = 0, day = 1, month = 1, year = 0;
    float speedMph = 0;
    const char* loadingText = "";
};

// What the overlays read above the UI (filled at start-up; a null entry leaves its piece undrawn or at its null
// answer).
struct HudLinks {
    // The crosshair's inputs; false (or null): no crosshair.
    bool (*crosshair)(HudCrosshairInputs* in) = nullptr;
    // The application's overlay-suppression byte (null: 0).
    uint8_t (*overlaySuppression)() = nullptr;
    // The right-hand weapon's ammunition count (-1, or null: none).
    int32_t (*rightHandAmmo)() = nullptr;
    // The local player's position and heading (tenths of a degree); false (or null): no player.
    bool (*playerPlace)(double position[3], float* heading) = nullptr;
    // The compass option (null: on, the compass key alone decides).
    bool (*compassOption)() = nullptr;
    // The application font (the compass) and the GUI default font (null: none, text skipped).
    V3DFONT* (*appFont)() = nullptr;
    V3DFONT* (*guiFont)() = nullptr;
    // A texture of the world material library by name (null: none).
    V3DTEXTURE* (*worldTexture)(const char* name) = nullptr;
    // The game world's view insets (left, top) and HUD flags.
    void (*viewInsets)(int* left, int* top) = nullptr;
    // The fade texture and the application's loading image (null: none).
    V3DTEXTURE* (*fadeTexture)() = nullptr;
    V3DTEXTURE* (*loadingImage)() = nullptr;
    // Draws the loading screen with a progress value (null: nothing).
    void (*drawLoadingProgress)(float progress) = nullptr;
    // Debug panel values (false, or null: the panel's lines are skipped).
    bool (*cameraPanel)(HudCameraPanel* out) = nullptr;
    bool (*resourceCounts)(HudResourceCounts* out) = nullptr;
    bool (*networkBytes)(double* received, double* sent) = nullptr;
    bool (*worldStatus)(HudWorldStatus* out) = nullptr;
    // The number of sounds playing (null: 0) and the debug drawing of the scene (0), physics (1) and terrain (2).
    int32_t (*soundCount)() = nullptr;
    void (*debugDraw)(int which) = nullptr;
};
HudLinks& HudLink();
int HudLinksMissing(const char** names, int capacity);

// Overlay text: formatted into a 1024-byte buffer (longer texts are cut), drawn once in opaque black one pixel right
// and down, then in the colour (0xAARRGGBB). Each call begins the state when it is not begun and ends it again.
namespace OverlayText {
void Begin(OverlayTextState& state, V3DFONT* font);
void End(OverlayTextState& state);
void Draw(OverlayTextState& state, V3DFONT* font, int x, int y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// The text's right edge at x (never left of 0).
void DrawRightAligned(OverlayTextState& state, V3DFONT* font, int x, int y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
}  // namespace OverlayText

// A skin palette entry as bytes (opaque white without a palette).
struct HudColour {
    int red = 255, green = 255, blue = 255, alpha = 255;
};
HudColour HudPaletteColour(int entry);

// The crosshair's spread step: the current spread follows the target (growth at least 10 x 10 x dt, shrink
// 100 x dt, within 25..195); answers the new spread.
float FollowCrosshairSpread(float current, float target, float growthRate, float dt);
// The gap in pixels for a spread on a screen of the given height (at least 3).
int32_t CrosshairGapFor(float spread, int screenHeight);
// One edge flash step; answers the width and alpha factors (0 when the edge is off).
void StepEdgeFlash(HudEdgeFlash& edge, float dt, float* widthFactor, float* alphaFactor);
// The compass strip's x origin for a strip of width stripWidth, a half ("N.....NE.....") of halfWidth, the player's
// heading in tenths of a degree.
float CompassStripX(int screenWidth, int stripWidth, int halfWidth, int headingTenths);

const char* StanceDebugName(int stance);
// "CAMMODE_FIRST" .. "CAMMODE_SCRIPT" for modes 0..10; "" otherwise.
const char* CameraModeName(int mode);
