// Test helpers of the script library: a recording event listener and chat window, and Lua evaluation.
#pragma once

#include <lua.hpp>

#include <string>
#include <vector>

#include "script/script_commands.h"
#include "script/script_mgr.h"

namespace script_test {

class RecordingListener : public ScriptEventListener {
public:
    bool OnScriptEvent(const ScriptEvent& event) override {
        events.push_back(event);
        return false;
    }
    std::vector<ScriptEvent> events;
};

struct ChatLine {
    std::string sender;
    std::string text;
    int kind;
    int colour;
};

class RecordingWindow : public ChatLineSink {
public:
    void AddLine(const char* sender, const char* text, int kind, int colour) override {
        lines.push_back({sender, text, kind, colour});
    }
    std::vector<ChatLine> lines;
};

// Runs the code in the state; "" on success, else the error value as text (or "<non-string error>").
inline std::string RunCode(lua_State* L, const std::string& code) {
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadbuffer(L, code.data(), code.size(), "test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const char* text = lua_tostring(L, -1);
        error = text ? text : "<non-string error>";
    }
    lua_settop(L, top);
    return error;
}

// The value of an expression as a number (NaN when it is no number or fails).
inline double Number(lua_State* L, const std::string& expression) {
    const int top = lua_gettop(L);
    const std::string code = "return " + expression;
    double value = __builtin_nan("");
    if (luaL_loadbuffer(L, code.data(), code.size(), "test") == 0 && lua_pcall(L, 0, 1, 0) == 0 &&
        lua_type(L, -1) == LUA_TNUMBER)
        value = lua_tonumber(L, -1);
    lua_settop(L, top);
    return value;
}

// The value of an expression as text: strings as they are, booleans as "true"/"false", errors as "error: ...".
inline std::string Text(lua_State* L, const std::string& expression) {
    const int top = lua_gettop(L);
    const std::string code = "return " + expression;
    std::string result;
    if (luaL_loadbuffer(L, code.data(), code.size(), "test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        const char* text = lua_tostring(L, -1);
        result = std::string("error: ") + (text ? text : "<non-string error>");
    } else if (lua_isboolean(L, -1)) {
        result = lua_toboolean(L, -1) ? "true" : "false";
    } else if (lua_isnil(L, -1)) {
        result = "nil";
    } else {
        const char* text = lua_tostring(L, -1);
        result = text ? text : "<" + std::string(luaL_typename(L, -1)) + ">";
    }
    lua_settop(L, top);
    return result;
}

}  // namespace script_test
