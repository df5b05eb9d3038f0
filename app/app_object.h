// AppObject: the one application object, owner of the settings files, fonts, sound groups, option bytes and
// the values of the current login; and the process-wide pointer to it.
#pragma once

#include <cstdint>
#include <string>

#include "core/event_listener.h"
#include "core/ini_file.h"

struct V3DLIST;
struct V3DFONT;
struct V3DTEXTURE;

// The option bytes of "appconfig.ini", in field order.
enum AppOption : int {
    kOptionTarget,
    kOptionWeapon,
    kOptionMission,
    kOptionGroundDrops,
    kOptionShadows,
    kOptionJoystick,
    kOptionStreams,
    kOptionWeb,
    kOptionDueling,
    kOptionRecoil,
    kOptionGuildWars,
    kOptionSandbox,  // set by the area loader: the world reads "terrain_sandbox.dat" first
    kOptionCount
};

// Sound-group slots, in creation order.
enum AppSoundGroupSlot : int { kGroupSfx, kGroupMusic, kGroupAmbient, kGroupSpeech, kGroupUi, kSoundGroupCount };

class AppObject : public EventListener {
public:
    // Every field at its initial value, the settings files not loaded, the shard "(unknown)".
    AppObject();
    // Leave message, network stop, connections closed, world left, subsystems shut down, settings files
    // released; see the definition for the order.
    ~AppObject() override;

    // Kind 2 (entered an area) and kind 3 (left an area); never takes an event (always false).
    bool OnEvent(ListenerEvent*& event) override;

    // Looks up "cursor_%02d" in the interface library; false (nothing kept) without it. Otherwise keeps the
    // picture and hot spot as the software cursor and, with the hardware-cursor flag set, makes it current.
    bool SetMouseCursor(int index, int hotSpotX, int hotSpotY);

    // Horizontal sensitivity / 5 * pixels; vertical sensitivity / 15 * pixels, inverted with INVERTY.
    float MouseLookX(int pixels) const;
    float MouseLookY(int pixels) const;

    // ---- Fields (public data: other parts of the shell read and write them) ----
    void* tooltipSlot = nullptr;
    V3DLIST* listA = nullptr;
    V3DLIST* emoteCategories = nullptr;
    V3DLIST* listB = nullptr;
    char currentThemeName[128] = {};
    uint8_t themeLoop = 0;
    uint8_t musicFading = 0;
    float musicFadeValue = 0.0f;
    float lastKeepAliveTime = -1e7f;  // milliseconds
    int32_t timeOfDayRate = 1;
    int32_t fixedTime = 0;
    float zoomStep = 1.2f;
    uint8_t musicVolume = 255;
    uint8_t duckingLevel = 64;
    // The music level while the Navigator is shown, which caps the music fader (255: no cap). No setting changes it.
    uint8_t browsingMusicLevel = 255;
    uint32_t soundGroups[kSoundGroupCount] = {};
    void* colourScheme = nullptr;
    int32_t lobbyValues[3] = {};
    int32_t areaVoiceChannel = 0;
    int32_t teamVoiceChannel = 0;
    int32_t speakingVoiceSlot = 0;
    int32_t selectedSystem = -1;
    int32_t systemValues[4] = {0, 4, 0, 0};
    std::string shard = "(unknown)";
    uint8_t options[kOptionCount] = {1, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0};
    // Option bytes of "Settings\Zentrix.ini" and "Settings\video.ini"; the first is LOD.
    uint8_t furtherOptions[10] = {1, 0, 0, 0, 1, 1, 1, 0, 0, 1};
    uint8_t keyCapture = 0;
    // Options the world and the HUD read that no settings file holds: occlusion queries at world set-up, the
    // object-detail percentage (0 off), a vehicle's engine sound following its steering, the automatic scope view
    // of a weapon without a scope, and the HUD compass.
    uint8_t occlusion = 0;
    uint8_t objectDetail = 0;
    uint8_t engineSteering = 0;
    uint8_t scopeView = 0;
    uint8_t compass = 1;
    // Above 1 the zoom overlay is not drawn (outside the photo camera); the frame tick clears it after each frame.
    uint8_t overlaySuppression = 0;
    // Non-zero while an action asked for this frame (such as leaving the world) waits for the frame's end; the
    // movement keys are ignored meanwhile.
    uint8_t pendingAction = 0;
    int32_t loadingScreenOffset = 0;
    uint8_t lobbyByte = 0;
    uint8_t sensitivityX = 6;
    uint8_t sensitivityY = 6;
    uint8_t connectionTimingFlag = 0;
    int32_t connectionTimingValue = 0;
    float connectionTimingTime = 0.0f;
    // The software cursor.
    void* cursorPicture = nullptr;
    void* cursorTexture = nullptr;
    int32_t cursorRect[4] = {};
    int32_t cursorHotSpotX = 0;
    int32_t cursorHotSpotY = 0;
    int32_t scopeOverlay[2] = {};
    void* sky = nullptr;
    void* clouds = nullptr;  // the sky's cloud layer (V3DCLOUDS)
    void* terrain = nullptr;
    void* scrub = nullptr;
    V3DFONT* engineFonts[4] = {};
    float hudValues[2] = {};
    V3DTEXTURE* splashImage = nullptr;
    void* lobbyScreens[2] = {};
    V3DLIST* tooltipGlyphs = nullptr;
    V3DFONT* worldFonts[4] = {};
    // The bold fonts a rising combat text passes through as it pops up (opened with the world fonts).
    V3DFONT* combatFonts[5] = {};
    int32_t guiFonts[9] = {};
    // Declared in this order so that they are released sound, video, configuration, user settings.
    IniFile userSettings;   // "Settings\Zentrix.ini"
    IniFile configuration;  // "appconfig.ini"
    IniFile videoSettings;  // "Settings\video.ini"
    IniFile soundSettings;  // "Settings\Sound.ini"
    void* modalGlyph = nullptr;
    // Set while the world loads for an entry; the frame tick enters the world once the loader is idle.
    uint8_t worldLoading = 0;
    float lastSignOnRequestTime = 0.0f;
    // Developer mode (a thrown grenade reaches further with Shift held) and hover picking (the world picks under the
    // pointer every frame, not only on clicks and in aim mode): both off; no setting, key or command turns them on.
    uint8_t developerMode = 0;
    uint8_t hoverPicking = 0;
};

// The process-wide application object; null before WinMain makes it and after it is deleted.
AppObject* GetAppObject();
void SetAppObject(AppObject* app);

// Process-wide values of the frame tick that the constructor clears.
extern int32_t g_currentCursorIndex;
extern int64_t g_gameTimeMs;
