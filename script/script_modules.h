// Openers of the script modules, run by the host on every new Lua state.
#pragma once

struct lua_State;

// Each leaves its module table on the stack and returns 1.
int luaopen_Velmora(lua_State* L);
int luaopen_Math(lua_State* L);
