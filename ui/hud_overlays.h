// The HUD overlays the UI manager draws straight onto the screen each frame: the crosshair with its spread, the
// scope and photo-camera zoom overlay, the screen-edge hit flashes, the compass strip, the fade-in, the loading
// screen and the debug panels; their state record (one member of the UI manager) and the overlay text helpers.
#pragma once

#include <cstdint>

struct V3DFONT;
struct V3DTEXTURE;

// One screen-edge hit flash (edge 0 left, 1 right, 2 top, 3 bottom).
struct HudEdgeFlash {
    int32_t state = 0;  // 0 off, 1 rising, 2 falling
    float level = 0.0f;     // 0..1
    float intensity = 0.0f; // 0..1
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
    uint16_t handRange[2] = {0, 0};  // weapon ranges of the right and left hand
    V3DTEXTURE* scopeTexture = nullptr;  // owned by the UI material library
    double compassTarget[3] = {0.0, 0.0, 0.0};  // 0: no target
    uint8_t photoCameraMode = 0;
    HudEdgeFlash edges[4];
    float fadeLevel = 0.0f;
    OverlayTextState overlayText;
};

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
// The local player's action state is neither 0 nor 3.
bool IsPlayerActing();
