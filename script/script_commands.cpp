// The console commands of the script host and the server's run-script message.
#include "script/script_commands.h"

#include <string>

#include "core/log.h"
#include "platform/os/path.h"
#include "script/script_mgr.h"

namespace {

// Script names come from typed commands: they must name one file in the scripts folder.
bool AcceptName(const char* command, const char* argument) {
    // A missing argument is refused the same way as an unsafe name, so callers may use the pointer
    // as a string once this returns true.
    if (argument && os::IsSafeFileName(argument))
        return true;
    LogPrintf(1, "%s: refused the script name; it must be a plain file name", command);
    return false;
}

std::string ScriptPath(const std::string& name) {
    return "scripts/" + name + ".lua";
}

}  // namespace

namespace ScriptCommands {

void Lua(const char* argument, ChatLineSink*) {
    if (!AcceptName("lua", argument))
        return;
    ScriptMgr* host = ScriptMgr::Instance();
    // The host rereads a file it already holds, so an edited script takes effect on the next
    // command; the null thread selects the main state.
    if (host->Load(argument, ScriptPath(argument)))
        host->RunChunk(host->FindChunk(argument), nullptr);
}

void Lt(const char* argument, ChatLineSink* window) {
    if (!AcceptName("lt", argument))
        return;
    ScriptMgr* host = ScriptMgr::Instance();
    if (!host->LoadAndRunInThread(argument, ScriptPath(argument), argument))
        return;
    ScriptThread* thread = host->GetThread(argument);
    // Main is started before the window is tested, so it runs without a window too and only the
    // error line is lost.
    if (thread && !thread->StartGlobal("Main") && window)
        window->AddLine("Lua Test", "Error running script function Main()", 10, 48);
}

// The name is only looked up among the running threads and never becomes a path, so AcceptName is
// not needed.
void Kt(const char* argument, ChatLineSink*) {
    if (!argument)
        return;
    if (ScriptThread* thread = ScriptMgr::Instance()->GetThread(argument))
        thread->RequestQuit();
}

}  // namespace ScriptCommands

void OnRunScriptMessage(int32_t scriptId, int32_t options) {
    LogPrintf(10, "GAMEPACKET_RUNSCRIPT: id=%d, Options=%d", scriptId, options);
    // Id 7 gives the name script_7 and the path scripts/script_7.lua.
    const std::string name = "script_" + std::to_string(scriptId);
    ScriptMgr* host = ScriptMgr::Instance();
    host->LoadAndRunInThread(name, ScriptPath(name), name);
    if (ScriptThread* thread = host->GetThread(name))
        thread->StartGlobal("Main");
}
