// Openers of the script modules, run by the host on every new Lua state.
#pragma once

#include <cstdint>

struct lua_State;

// Each leaves its module table on the stack and returns 1.
int luaopen_Velmora(lua_State* L);
int luaopen_Math(lua_State* L);

// The local player as scripts reach it (ThePlayer, Player_DisableInput); the player's owner fills the table at
// start-up. Null entries: ThePlayer gives nil and disabling input does nothing.
struct ScriptPlayerTable {
    void* (*instance)() = nullptr;
    void (*disableInput)(void* player, bool disable) = nullptr;
};
ScriptPlayerTable& ScriptPlayer();

// What a script reads of an entity at the moment of the call.
struct ScriptEntityPose {
    uint32_t low = 0, high = 0;  // its UID
    double pos[3] = {};
    float heading = 0, pitch = 0, bank = 0;  // tenths of a degree
};

// Where lookup kinds send an entity search; kPlayer is the local player whatever its UID.
enum ScriptEntityKind : int32_t { kScriptCharacter = 0, kScriptObject = 1, kScriptPlayer = 2 };

// The game world as scripts reach it; the world's owner fills the table at start-up. Scripts hold a kind and a
// UID, never an entity: each call looks the entity up again, so one that left the world is never touched. Null
// entries: no world (lookups find nothing), the interface switches do nothing.
struct ScriptWorldTable {
    bool (*worldExists)() = nullptr;
    // The entity of the kind and UID now, or null; the same pointer is what pose and setAngle take.
    void* (*find)(int32_t kind, uint32_t low, uint32_t high) = nullptr;
    void (*pose)(void* entity, ScriptEntityPose* out) = nullptr;
    // Heading (pitch false) or pitch (pitch true), in tenths of a degree.
    void (*setAngle)(void* entity, bool pitch, float value) = nullptr;
    // The local player turns toward the point and walks to it by itself.
    void (*moveTo)(const double target[3]) = nullptr;
    // The application's interface-visible flag; the UI manager's two diagnostic-information flags.
    void (*setGuiVisible)(bool visible) = nullptr;
    void (*showInfo)(bool show) = nullptr;
};
ScriptWorldTable& ScriptWorld();

// The keyboard-lighting front end as scripts reach it (TheLight, LightFX_StartLightAction). Null entries: TheLight
// gives nil.
struct ScriptLightTable {
    void* (*instance)() = nullptr;
    uint32_t (*startLightAction)(void* light, int32_t kind, double seconds, uint32_t colour, uint32_t colour2) = nullptr;
};
ScriptLightTable& ScriptLight();

// The "Table.entry" names of the entries still null (ScriptPlayer, ScriptWorld, ScriptLight), at most capacity of
// them; the count of all.
int ScriptPlayerMissing(const char** names, int capacity);
