// The script commands: run a client script ("lua"), test its Main function ("lt"), ask a running script to quit
// ("kt"), and "lp", which is accepted and does nothing.
#include <cstring>
#include <string>

#include <lua.hpp>

#include "app/commands/command_handlers.h"
#include "app/commands/commands_local.h"
#include "core/log.h"
#include "script/script_mgr.h"
#include "ui/chat/chat_window.h"

namespace zxcmd {
namespace {

// A script name as typed: plain (no separator, no ".."), without blanks around it.
bool ScriptName(const char* args, std::string* name) {
    std::string text(args);
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return false;
    text = text.substr(first, last - first + 1);
    if (text.find_first_of("/\\:") != std::string::npos || text.find("..") != std::string::npos) {
        LogPrintf(1, "Script name refused: %s\n", text.c_str());
        return false;
    }
    *name = text;
    return true;
}

std::string ScriptPath(const std::string& name) {
    return "scripts/" + name + ".lua";
}

void RunScript(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    std::string name;
    if (!ScriptName(args, &name))
        return;
    // Loaded under its name and run in a script thread of that name, started from the host's main thread.
    ScriptMgr::Instance()->LoadAndRunInThread(name, ScriptPath(name), name);
}

void TestScript(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    std::string name;
    if (!ScriptName(args, &name))
        return;
    ScriptMgr* host = ScriptMgr::Instance();
    host->LoadAndRunInThread(name, ScriptPath(name), name);
    ScriptThread* thread = host->GetThread(name);
    lua_State* state = thread ? thread->GetState() : nullptr;
    if (!state)
        return;
    const int top = lua_gettop(state);
    const bool hasMain = thread->HasGlobal("Main");
    lua_settop(state, top);  // HasGlobal leaves the value pushed
    if (!hasMain || !thread->StartGlobal("Main"))
        w->AddLine("Lua Test", "Error running script function Main()", 10, 48, false, false, 0);
}

void KillScript(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    std::string name;
    ScriptMgr* host = ScriptMgr::Existing();
    if (host && ScriptName(args, &name))
        host->StopThread(name);
}

void ScriptById(ChatMgr*, ChatWnd*, const char*, intptr_t) {}

const NamedCommand kScriptCommands[] = {
    {"lua", &ChatCommandHandlerTable::lua, RunScript},
    {"lt", &ChatCommandHandlerTable::lt, TestScript},
    {"kt", &ChatCommandHandlerTable::kt, KillScript},
    {"lp", &ChatCommandHandlerTable::lp, ScriptById},
};

}  // namespace

const NamedCommand* ScriptCommandTable(int* count) {
    *count = int(sizeof kScriptCommands / sizeof kScriptCommands[0]);
    return kScriptCommands;
}

}  // namespace zxcmd

void InstallScriptCommandHandlers() {
    int count = 0;
    const zxcmd::NamedCommand* rows = zxcmd::ScriptCommandTable(&count);
    zxcmd::InstallCommandTable(rows, count);
}
