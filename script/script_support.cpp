// Wait timers, script event listeners, and the openers and sandbox of every new Lua state.
#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <iterator>
#include <vector>

#include "script/script_mgr.h"
#include "script/script_modules.h"

// ---- WaitTimer --------------------------------------------------------------------------------------------------

WaitTimer::WaitTimer(ExpiryHandler handler, void* context)
    : start_(DBL_MAX),
      current_(DBL_MAX),
      duration_(DBL_MAX),
      deadline_(DBL_MAX),
      handler_(handler),
      context_(context) {}

WaitTimer::~WaitTimer() {
    if (registered_)
        GameClock::Instance()->UnregisterTimer(this);
}

void WaitTimer::Start(double seconds) {
    GameClock* clock = GameClock::Instance();
    // The clock ticks an object once per registration: a restarted timer must not be added again.
    if (!registered_) {
        clock->RegisterTimer(this);
        registered_ = true;
    }
    start_ = current_ = clock->GetAbsoluteTime();
    duration_ = seconds;
    deadline_ = start_ + seconds;
}

void WaitTimer::Tick(double dt) {
    current_ += dt;
    if (current_ >= deadline_ && handler_ && handler_(context_)) {
        GameClock::Instance()->UnregisterTimer(this);
        registered_ = false;
    }
}

// ---- Script events ----------------------------------------------------------------------------------------------

namespace {

std::vector<ScriptEventListener*>& Listeners() {
    static std::vector<ScriptEventListener*> listeners;
    return listeners;
}

}  // namespace

ScriptEventListener::ScriptEventListener() {
    Listeners().push_back(this);
}

ScriptEventListener::~ScriptEventListener() {
    auto& listeners = Listeners();
    listeners.erase(std::remove(listeners.begin(), listeners.end(), this), listeners.end());
}

void ScriptEventListener::Broadcast(const ScriptEvent& event) {
    // A copy: a listener may come or go while the event is handed round.
    const std::vector<ScriptEventListener*> listeners = Listeners();
    for (ScriptEventListener* listener : listeners) {
        const auto& current = Listeners();
        if (std::find(current.begin(), current.end(), listener) == current.end())
            continue;
        if (listener->OnScriptEvent(event))
            break;
    }
}

void ScriptEventListener::Post(int32_t kind, const char* text) {
    ScriptEvent event;
    event.kind = kind;
    if (kind != ScriptEvent::kCommand)
        event.source = "Lua";
    event.text = text ? text : "";
    Broadcast(event);
}

// ---- Openers and sandbox ----------------------------------------------------------------------------------------

namespace {

struct OpenerRow {
    const char* name;
    lua_CFunction opener;  // null: the module is not part of this library; its owner may set it
    bool direct;           // called directly with the state rather than through lua_call
};

// The libraries and modules of every state, in the order they are opened.
constexpr OpenerRow kOpeners[] = {
    {"coroutine", luaopen_base, false},  // the base library; it also makes "coroutine"
    {"package", luaopen_package, false}, {"table", luaopen_table, false},   {"io", luaopen_io, false},
    {"os", luaopen_os, false},           {"string", luaopen_string, false}, {"math", luaopen_math, false},
    {"debug", luaopen_debug, false},     {"Camera", nullptr, true},         {"Velmora", luaopen_Velmora, true},
    {"Math", luaopen_Math, true},
};
constexpr size_t kOpenerCount = std::size(kOpeners);

// The openers set from above for the rows left empty here, by row.
lua_CFunction lateOpeners[kOpenerCount] = {};

// What the sandbox keeps of the libraries that reach outside the client. Libraries not named here are whole.
struct LibraryRule {
    const char* library;
    const char* const* keep;  // null: the library goes altogether
};
constexpr const char* kKeptOs[] = {"clock", "date", "time", "difftime", nullptr};
constexpr const char* kKeptDebug[] = {"traceback", nullptr};  // the error handlers' traceback
constexpr LibraryRule kLibraryRules[] = {
    {"io", nullptr},
    {"os", kKeptOs},
    {"debug", kKeptDebug},
};
// Base functions that read files.
constexpr const char* kRemovedGlobals[] = {"dofile", "loadfile"};

constexpr char kBinaryRefused[] = "binary chunks are not accepted";

// Replaces the global library (and its package.loaded entry) by a table of the kept functions, or by nil.
void ApplyLibraryRule(lua_State* L, const LibraryRule& rule) {
    if (rule.keep) {
        lua_getfield(L, LUA_GLOBALSINDEX, rule.library);
        lua_newtable(L);
        if (lua_istable(L, -2)) {
            for (const char* const* name = rule.keep; *name; ++name) {
                lua_getfield(L, -2, *name);
                lua_setfield(L, -2, *name);
            }
        }
        lua_remove(L, -2);
    } else {
        lua_pushnil(L);
    }
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaded");
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -3);
            lua_setfield(L, -2, rule.library);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, rule.library);
}

// loadstring(s [, chunkname]) for source text only.
int LoadStringSource(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const char* chunkName = luaL_optstring(L, 2, text);
    if (length > 0 && text[0] == LUA_SIGNATURE[0]) {
        lua_pushnil(L);
        lua_pushstring(L, kBinaryRefused);
        return 2;
    }
    if (luaL_loadbuffer(L, text, length, chunkName) != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

struct PieceReader {
    bool first = true;
    bool binary = false;
};

// Calls the piece function at index 1; the piece is kept alive in the reserved slot 3.
const char* ReadPiece(lua_State* L, void* data, size_t* size) {
    auto* reader = static_cast<PieceReader*>(data);
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "reader function must return a string");
    lua_replace(L, 3);
    const char* piece = lua_tolstring(L, 3, size);
    if (reader->first && *size > 0) {
        reader->first = false;
        if (piece[0] == LUA_SIGNATURE[0]) {
            // Ends the chunk here; the caller throws the result away.
            reader->binary = true;
            *size = 0;
            return nullptr;
        }
    }
    return piece;
}

// load(func [, chunkname]) for source text only.
int LoadSource(lua_State* L) {
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 3);
    PieceReader reader;
    const int status = lua_load(L, ReadPiece, &reader, chunkName);
    if (reader.binary) {
        lua_pushnil(L);
        lua_pushstring(L, kBinaryRefused);
        return 2;
    }
    if (status != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

// Keeps only the preload searcher: require never reads a file or a shared library.
void RestrictPackage(lua_State* L) {
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
        for (int i = static_cast<int>(lua_objlen(L, -1)); i > 1; --i) {
            lua_pushnil(L);
            lua_rawseti(L, -2, i);
        }
    }
    lua_pop(L, 2);
}

void ApplySandbox(lua_State* L) {
    for (const LibraryRule& rule : kLibraryRules)
        ApplyLibraryRule(L, rule);
    for (const char* name : kRemovedGlobals) {
        lua_pushnil(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    RestrictPackage(L);
    lua_pushcfunction(L, LoadSource);
    lua_setfield(L, LUA_GLOBALSINDEX, "load");
    lua_pushcfunction(L, LoadStringSource);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadstring");
}

}  // namespace

void LuaOpenerRegistry::OpenAll(lua_State* L) {
    for (size_t i = 0; i < kOpenerCount; ++i) {
        const OpenerRow& row = kOpeners[i];
        const lua_CFunction opener = row.opener ? row.opener : lateOpeners[i];
        if (!opener)
            continue;
        const int top = lua_gettop(L);
        if (row.direct) {
            opener(L);
        } else {
            lua_pushcfunction(L, opener);
            lua_pushstring(L, row.name);
            lua_call(L, 1, 0);
        }
        lua_settop(L, top);
    }
    ApplySandbox(L);
}

bool LuaOpenerRegistry::SetModuleOpener(const char* name, Opener opener) {
    for (size_t i = 0; name && i < kOpenerCount; ++i) {
        if (!kOpeners[i].opener && std::strcmp(kOpeners[i].name, name) == 0) {
            lateOpeners[i] = opener;
            return true;
        }
    }
    return false;
}
