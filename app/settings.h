// The settings files: "Settings\Zentrix.ini", "Settings\Sound.ini", "Settings\video.ini", the read-only
// "appconfig.ini" with its area environment sections, "emotes.inf" and the registry tag; the records they fill.
#pragma once

#include <cstdint>

class AppObject;
struct VFDIR;

// ---- Settings bit words, named after the keys that set them -------------------------------------------------
enum SettingsWordABits : uint32_t {
    kWordA_Music = 0x1,
    kWordA_Sound = 0x2,
    kWordA_Ambiance = 0x4,
    kWordA_Voice = 0x8,
    kWordA_Shadows = 0x10,
    kWordA_Glare = 0x20,
    kWordA_Fog = 0x40,
    kWordA_VSync = 0x80,
    kWordA_AutoJoin = 0x100,
    kWordA_Debug = 0x200,
    kWordA_MatPack = 0x400,
    kWordA_YfsOverwrite = 0x800,
    kWordA_Special2 = 0x2000,  // the privileged commands without the privileged flag
    kWordA_Marker = 0x4000,
    kWordA_Speech = 0x8000,
    kWordA_UISounds = 0x10000,
    kWordA_OrientToTarget = 0x20000,
    kWordA_Textures = 0x40000,
    kWordA_PushToTalk = 0x100000,
    kWordA_HighQualitySS = 0x200000,
    kWordA_ProfanityFilter = 0x400000,
    kWordA_RejectTeamInv = 0x800000,
    kWordA_RejectGuildInv = 0x1000000,
    kWordA_AutoFP = 0x2000000,
    kWordA_ShowCombatPops = 0x4000000,
    kWordA_VehicDebrisCpu = 0x8000000,
    kWordA_RejectDuelInv = 0x10000000,
    kWordA_MountHolster = 0x20000000,
    kWordA_GuildNotify = 0x40000000,
    kWordA_InWorldMenus = 0x80000000,
};
enum SettingsWordBBits : uint32_t {
    kWordB_InvertY = 0x1,
    kWordB_PlayerNames = 0x2,
    kWordB_NpcNames = 0x4,
    kWordB_Glow = 0x8,
    kWordB_TypeToChat = 0x10,
    kWordB_Radar = 0x20,
    kWordB_ActionBar = 0x40,
    kWordB_NpcChat = 0x80,
    kWordB_NpcChatBubble = 0x100,
    kWordB_NewTabForPm = 0x200,
    kWordB_MinimizePos = 0x400,
    kWordB_ChatOnEnter = 0x800,
    kWordB_ShowFps = 0x1000,
    kWordB_ShowBandwidth = 0x2000,
    kWordB_LightFx = 0x4000,
    kWordB_HideCrosshair = 0x8000,
    kWordB_ShowAchievement = 0x10000,
    kWordB_AbKeyBindings = 0x20000,
    kWordB_LockActions = 0x40000,
    kWordB_Tracker = 0x400000,
};
// The bits start-up sets before any file is read; a key's default is whether its bit is among them.
constexpr uint32_t kWordADefaults = 0xe46c4420u;
constexpr uint32_t kWordBDefaults = 0x430feeu;

// The two process-wide settings words (start at 0; start-up ORs in the defaults).
extern uint32_t g_settingsWordA;
extern uint32_t g_settingsWordB;

// ---- Records -------------------------------------------------------------------------------------------------
// The user settings record: the login fields and "Settings\Zentrix.ini". Texts are NUL-terminated and filled by
// bounded copies.
struct UserSettings {
    char accountName[128];
    char password[128];
    char serverHost[128];
    char gameTicket[64];
    char registryTag[128];  // at most 32 bytes are ever read into it
    int32_t port;
    uint8_t rememberPassword;
    uint8_t passwordFromCommandLine;
    uint8_t steamLogin;
    uint8_t loginRequested;
    char skinName[128];
    uint8_t musicLevel;  // the five sound levels, 0..100
    uint8_t soundLevel;
    uint8_t ambienceLevel;
    uint8_t speechLevel;
    uint8_t uiLevel;
    uint8_t cameraMode;
    uint8_t logLevel;
    uint8_t chatFontSize;  // index into the chat font-size table
    int16_t duelEmote;
    int16_t cameraHeading;
    int16_t cameraPitch;
    int16_t cameraZoom;
    int16_t viewMarginX;  // pixels
    int16_t viewMarginY;
    int16_t preRenderedWarningCount;
    float tooltipDelay;     // seconds
    float doubleClickTime;  // seconds
};

// Quality names of the video settings.
enum VideoQuality : uint8_t { kQualityLow, kQualityMedium, kQualityHigh, kQualityVeryHigh, kQualityCustom = 255 };

// The video settings record, in field order.
struct VideoSettings {
    uint8_t adapter;
    uint8_t modeFormat;  // a Direct3D 9 format code
    uint8_t textureQuality;
    uint8_t textureRange;
    uint8_t anisotropy;
    uint8_t distance[5];
    uint8_t terrain;
    uint8_t dynamicLights;
    uint8_t antialiasLevel;
    uint8_t overallSetting;  // 0..3, 255 custom
    uint16_t width;
    uint16_t height;
    uint16_t refresh;
    int16_t windowX;  // -1: none
    int16_t windowY;
    uint8_t anisotropicFiltering;
    uint8_t antialias;
    uint8_t fullScreen;
    float gamma;
};

// The process-wide records (zeroed; start-up fills the defaults).
extern UserSettings g_userSettings;
extern VideoSettings g_videoSettings;

// Other process-wide values the settings set.
extern uint8_t g_charSlot;        // CHAR
extern int16_t g_voiceVolume[2];  // VOICEVOLUME: microphone, speaker (0..100), initially 55 and 55
extern uint8_t g_sameSkinTints;   // SameSkinTints of the configuration table
extern int32_t g_tracerId;        // TracerID, initially 2181
extern uint8_t g_tracerStep;      // TracerStep, initially 1
extern int32_t g_defaultShirtId;  // DefaultShirtID: 0 when missing, -1 while the table is not loaded
extern int32_t g_defaultPantsId;  // DefaultPantsID, likewise

// ---- What the settings call in the rest of the client ----------------------------------------------------------
enum ColourGrade : int { kGradeHue, kGradeSaturation, kGradeBrightness, kGradeContrast, kGradeSepia };
enum PrecipitationKind : int { kPrecipitationOff, kPrecipitationRain, kPrecipitationSnow };

// Each entry may be null: the step that needs it is then skipped (queries answer "no"). Main thread only.
struct SettingsHooks {
    // The GUI desktop's tooltip delay and the double-click interval (SetDoubleClickSeconds).
    void (*setTooltipDelay)(float seconds) = nullptr;
    void (*setDoubleClickSeconds)(float seconds) = nullptr;
    // CONVFONTSIZE changed: every chat window showing the size of the old index takes the size of the new one
    // (nothing while there is no UI manager).
    void (*remapChatFontSize)(int oldIndex, int newIndex) = nullptr;
    // The sky's time of day, fixed-clock areas only.
    void (*setSkyTime)(int hours, int minutes) = nullptr;
    // Colour grading: back to the defaults; one value kept and applied; the sepia strength (0..1 for 0..100).
    void (*resetColourGrading)() = nullptr;
    void (*setColourGrade)(ColourGrade grade, int value) = nullptr;
    void (*setSepiaStrength)(float strength) = nullptr;
    void (*setFogDensity)(float density) = nullptr;
    void (*setFogDensityIndoors)(float density) = nullptr;
    // The world's precipitation (it clamps the intensity to 1..100); cloudCover -1 leaves the cover.
    void (*setPrecipitation)(PrecipitationKind kind, int intensity, int cloudCover) = nullptr;
    // Adds one line to a chat list.
    void (*addChatListLine)(void* chatContext, const char* text) = nullptr;

    // The game world and what the save takes from it.
    bool (*worldExists)() = nullptr;
    // The camera facade: its mode, switching it, heading and pitch (tenths of a degree), follow distance.
    int (*cameraMode)() = nullptr;
    void (*setCameraMode)(int mode) = nullptr;
    float (*cameraHeading)() = nullptr;
    float (*cameraPitch)() = nullptr;
    float (*cameraFollowDistance)() = nullptr;
    // The world's scene view: its two margins and its shadow flag; false when there is no scene view.
    bool (*sceneViewMargins)(int* horizontal, int* vertical) = nullptr;
    bool (*sceneViewShadows)(bool* on) = nullptr;
    // The world's two view-distance bytes.
    bool (*worldViewDistances)(uint8_t distances[2]) = nullptr;
    void (*setWorldViewDistances)(const uint8_t distances[2]) = nullptr;
    // The main window's client size; false while it has none. Without the entry a main window is taken to be as
    // large as the video settings' resolution.
    bool (*mainWindowSize)(int* width, int* height) = nullptr;
};
SettingsHooks& SettingsServices();

// Where the files are: the folder the relative names are taken from (empty: the working folder) and the data
// archive that "appconfig.ini" and "emotes.inf" may come from (null: the disk only).
void SetSettingsFolder(const char* folder);
void SetSettingsDataDir(VFDIR* dir);

// Back to the initial process-wide state: words, records, values, hooks, folder, data dir (tests).
void ResetSettingsState();

// ---- "Settings\Zentrix.ini" --------------------------------------------------------------------------------------
// Reads sections LOGIN and GAME into the record (an unreadable file starts empty). The remembered password comes
// through the encrypted store; an old file without LOGIN is rewritten at once. commandLine may be null.
void ReadUserSettings(AppObject* app, UserSettings* record, const char* commandLine);
// flag 0: section LOGIN, 1: section GAME; then saves. Nothing while the file is not loaded.
void WriteUserSettings(AppObject* app, UserSettings* record, int flag);
// The registry value Tag under "Software\Trellon\Quorvane\"; failures leave the field as it is.
void ReadRegistryTag(UserSettings* record);

// ---- "Settings\Sound.ini" ----------------------------------------------------------------------------------------
void ReadSoundSettings(AppObject* app, UserSettings* record);
void WriteSoundSettings(AppObject* app, UserSettings* record);

// ---- "Settings\video.ini" and presets -----------------------------------------------------------------------------
// file null: the application's "Settings\video.ini"; else a temporary read of that file (a preset file). section
// null: outside any section. False when a preset file could not be read (nothing changed then).
bool ReadVideoSettings(const char* file, AppObject* app, VideoSettings* record, const char* section);
void WriteVideoSettings(AppObject* app, VideoSettings* record);

// ---- "appconfig.ini" ----------------------------------------------------------------------------------------------
// Reads the configuration table through the file layer; a missing file leaves it not loaded.
void ReadAppConfig(AppObject* app);
// -1 when the table is not loaded, 0 when the key or its value is missing.
int GetConfigInt(const char* key);
// False when the table is not loaded.
bool GetConfigBool(const char* key);
// The environment of an area section (null: the keys outside any section).
void ApplyEnvironment(const char* section);

// ---- "emotes.inf" --------------------------------------------------------------------------------------------------
// Replaces the application object's emote categories with those of the file (an empty list when it is missing).
void LoadEmotes();
void FreeEmotes(AppObject* app);
// The number of the first emote of that name (case-sensitive) and its category's flag; -1 when none.
int FindEmote(const char* name, int* flag);
bool IsEmoteFlagged(int number);
void ListEmotes(void* chatContext);
// Every named emote of the categories in file order with its number (nothing before the file was read).
void VisitEmotes(void (*visit)(void* context, const char* name, int number), void* context);

// ---- Whole-set operations ------------------------------------------------------------------------------------------
// Reads the user, sound and video settings again (the options window's cancel).
void ReloadSettings();
// Writes GAME, the sound and video settings and the key bindings; nothing while there is no game world.
void SaveSettings(AppObject* app, bool fromWorld);
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int SettingsServicesMissing(const char** names, int capacity);
