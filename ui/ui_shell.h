// What the UI manager reads of the application above it: string resources, configuration values, the online flag
// and game state, option and HUD bits, the application's colours, the skin name, the in-game UI library and its
// palettes and the screen. The shell fills the table at start-up; every entry may be null and
// its comment says what the UI manager does then. Main thread only.
#pragma once

#include <cstdint>

struct Glyph;
struct V3DCLOUDS;
struct V3DMATLIB;
struct V3DPALETTE;

// The application's on/off options the UI manager reads.
enum class UiOption : int {
    kMissionsWindow,     // the missions window opens with the world
    kWeaponHud,          // the weapon HUD is shown
    kSeparateCombatChat, // a "Combat" chat tab beside "All"
    kGuildWar,           // the guild-war window's layout line is written
    kTargetWindow,       // the target box follows the current target
    kCount
};

// Entries of the application colour table the UI manager uses (packed red lowest, then green, blue, alpha).
enum class UiColour : int {
    kMessageBackground,  // the Message Window's list background
    kTargetName,         // the target window's name line
    kStatusBand,         // the status band under a window's item grid (the vault's count line)
    kStatValue,          // the value rows of the gear window's character information
    kCount
};

struct UiShellLinks {
    // A string resource of the program's table; null or a null answer: missing.
    const char* (*stringResource)(int32_t id) = nullptr;
    // A value of the configuration table; null or a null answer: missing.
    const char* (*configValue)(const char* key) = nullptr;
    // Online in the game; null: offline.
    bool (*online)() = nullptr;
    // The game state byte (11 in the world); null: 0.
    uint8_t (*gameState)() = nullptr;
    // An application option; null: off.
    bool (*option)(UiOption which) = nullptr;
    // The HUD option bits (bit 5 radar shown, bit 6 action bars shown); null: 0.
    uint32_t (*hudOptionBits)() = nullptr;
    // An application colour; null: opaque white.
    uint32_t (*colour)(UiColour which) = nullptr;
    // The skin setting; null or empty: "Default".
    const char* (*skinName)() = nullptr;
    // The in-game UI material library; its "default" and "extended" palettes (null: none, no colour is changed).
    V3DMATLIB* (*inGameLibrary)() = nullptr;
    V3DPALETTE* (*palette)(int which) = nullptr;  // 0 default, 1 extended
    // The screen size in pixels; null: 0 x 0 (positions are then stored unconverted).
    void (*screenSize)(int32_t* width, int32_t* height) = nullptr;
    // The desktop glyph the game windows hang under; null: none.
    Glyph* (*desktop)() = nullptr;
    // Clears the application's leaving and leave-requested flags; null: nothing.
    void (*clearLeaveFlags)() = nullptr;
    // Plays an interface sound; null: silence. soundExists: null means every sound exists.
    void (*playUISound)(const char* name) = nullptr;
    bool (*soundExists)(const char* name) = nullptr;
    // The local player's character name (the layout file's name); null or a null answer: no character.
    const char* (*characterName)() = nullptr;
    // Makes the local player object when it does not exist yet (the layout save); null: nothing.
    void (*ensureLocalPlayer)() = nullptr;
    // The application's automatic sky time value (the "autotime" command); null: not kept.
    void (*setAutoSkyTime)(float value) = nullptr;
    // The sky's cloud layer; null or a null answer: no clouds (the demo's cloud cover step changes nothing).
    V3DCLOUDS* (*cloudLayer)() = nullptr;
};

UiShellLinks& UiShell();

// The small calls the UI manager makes through the table, each with the null answer described above.
namespace UiShellCall {
const char* StringResource(int32_t id);
const char* ConfigValue(const char* key);
// True for "TRUE"/"YES" in any case or exactly "1".
bool ConfigBool(const char* key);
bool Online();
uint8_t GameState();
bool Option(UiOption which);
uint32_t HudOptionBits();
uint32_t Colour(UiColour which);
void ScreenSize(int32_t* width, int32_t* height);
Glyph* Desktop();
void PlaySound(const char* name);
bool SoundExists(const char* name);
const char* CharacterName();
}  // namespace UiShellCall
