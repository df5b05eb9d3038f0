// The script module Velmora: chat output, commands, the game clock and the waits of script threads.
#include <lua.hpp>

#include "core/game_clock.h"
#include "core/link_table.h"
#include "script/binding.h"
#include "script/script_mgr.h"
#include "script/script_modules.h"

namespace {

using script::Call;
using script::Candidate;
using script::FlatName;
using script::MemberDef;
using script::Sig;
using script::TypeRecord;

int Dprintf(Call& call) {
    ScriptEventListener::Post(ScriptEvent::kPrint, call.Obj<const char>(0));
    return 0;
}

int PostCommand(Call& call) {
    ScriptEventListener::Post(ScriptEvent::kCommand, call.Obj<const char>(0));
    return 0;
}

int GetAbsoluteTime(Call& call) {
    lua_pushnumber(call.L, GameClock::Instance()->GetAbsoluteTime());
    return 1;
}

int GetDeltaTime(Call& call) {
    lua_pushnumber(call.L, GameClock::Instance()->GetFrameDelta());
    return 1;
}

// The thread that waits is the one whose coroutine calls: the global `this` names only the newest thread. Called
// from any other state (the main state, a coroutine the script made itself) no thread changes and the call fails
// as a yield from there would.
ScriptThread* CallingThread(lua_State* L) {
    ScriptMgr* host = ScriptMgr::Existing();
    ScriptThread* thread = host ? host->FindThreadByState(L) : nullptr;
    if (!thread) {
        lua_pushstring(L, "attempt to yield across metamethod/C-call boundary");
        lua_error(L);
    }
    return thread;
}

int WaitMilliseconds(Call& call) {
    return CallingThread(call.L)->WaitMilliseconds(call.num[0]);
}

int WaitSeconds(Call& call) {
    return CallingThread(call.L)->WaitSeconds(call.num[0]);
}

// The module's one type: the local player, handed to scripts as a view.
constexpr uint8_t kPlayerType = 0;
TypeRecord ownTypes[] = {{"_p_Player", "Player *", nullptr, nullptr}};
TypeRecord* types[std::size(ownTypes)] = {};

int ThePlayer(Call& call) {
    void* player = ScriptPlayer().instance ? ScriptPlayer().instance() : nullptr;
    script::PushView(call.L, call.Type(kPlayerType), player, 0);
    return 1;
}

// The flag is read as Lua reads a condition: false and nil enable input again.
int PlayerDisableInput(Call& call) {
    if (ScriptPlayer().disableInput)
        ScriptPlayer().disableInput(call.Obj<void>(0), lua_toboolean(call.L, 2) != 0);
    return 0;
}

constexpr Candidate kDprintf[] = {{Sig({script::Str()}), Dprintf}};
constexpr Candidate kPostCommand[] = {{Sig({script::Str()}), PostCommand}};
constexpr Candidate kGetAbsoluteTime[] = {{Sig({}), GetAbsoluteTime}};
constexpr Candidate kGetDeltaTime[] = {{Sig({}), GetDeltaTime}};
constexpr Candidate kWaitMilliseconds[] = {{Sig({}, 1), WaitMilliseconds}};
constexpr Candidate kWaitSeconds[] = {{Sig({}, 1), WaitSeconds}};
constexpr Candidate kThePlayer[] = {{Sig({}), ThePlayer}};
constexpr Candidate kPlayerDisableInput[] = {{Sig({script::Ptr(kPlayerType)}), PlayerDisableInput}};

constexpr MemberDef kFunctions[] = {
    {"dprintf", FlatName::kFree, kDprintf, 1, false},
    {"PostCommand", FlatName::kFree, kPostCommand, 1, false},
    {"GetAbsoluteTime", FlatName::kFree, kGetAbsoluteTime, 1, false},
    {"GetDeltaTime", FlatName::kFree, kGetDeltaTime, 1, false},
    {"WaitMilliseconds", FlatName::kFree, kWaitMilliseconds, 1, false},
    {"WaitSeconds", FlatName::kFree, kWaitSeconds, 1, false},
    {"ThePlayer", FlatName::kFree, kThePlayer, 1, false},
    {"Player_DisableInput", FlatName::kFree, kPlayerDisableInput, 1, false},
};

script::ModuleDef velmoraModule = {
    "Velmora", ownTypes, types, std::size(ownTypes), nullptr, 0, kFunctions, std::size(kFunctions), nullptr, 0, nullptr, 0,
};

}  // namespace

ScriptPlayerTable& ScriptPlayer() {
    static ScriptPlayerTable table;
    return table;
}

int luaopen_Velmora(lua_State* L) {
    return script::OpenModule(L, velmoraModule);
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

const char* const kScriptPlayerNames[] = {"ScriptPlayer.instance", "ScriptPlayer.disableInput"};

}  // namespace

int ScriptPlayerMissing(const char** names, int capacity) {
    int count = 0;
    count = linktable::Missing(ScriptPlayer(), kScriptPlayerNames, names, capacity, count);
    return count;
}
