// Openers of the script modules, run by the host on every new Lua state.
#pragma once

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
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int ScriptPlayerMissing(const char** names, int capacity);
