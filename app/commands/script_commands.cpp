// The script commands: "lua", "lt" and "kt" run, test and stop client scripts through the script host's own
// commands; "lp" is accepted and does nothing.
#include "script/script_commands.h"
#include "app/commands/command_handlers.h"
#include "app/commands/commands_local.h"
#include "ui/chat/chat_window.h"

namespace zxcmd {
namespace {

// The issuing chat window as the script commands write to it.
class WindowSink final : public ChatLineSink {
public:
    explicit WindowSink(ChatWnd* window) : window_(window) {}
    void AddLine(const char* sender, const char* text, int chatKind, int colourId) override {
        window_->AddLine(sender, text, chatKind, colourId, false, false, 0);
    }

private:
    ChatWnd* window_;
};

void RunScript(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    WindowSink sink(w);
    ScriptCommands::Lua(args, &sink);
}

void TestScript(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    WindowSink sink(w);
    ScriptCommands::Lt(args, &sink);
}

void KillScript(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    WindowSink sink(w);
    ScriptCommands::Kt(args, &sink);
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
