// What the console commands lua, lt and kt and the server's run-script message do with the script host.
#pragma once

#include <cstdint>

// The chat window a command was typed in, as the commands write to it.
class ChatLineSink {
public:
    virtual ~ChatLineSink() = default;
    virtual void AddLine(const char* sender, const char* text, int chatKind, int colourId) = 0;
};

namespace ScriptCommands {

// "lua <name>": loads scripts/<name>.lua and runs it in the main state. Reports nothing.
void Lua(const char* argument, ChatLineSink* window);
// "lt <name>": loads scripts/<name>.lua into the script thread <name> and starts its Main; a missing Main or a
// failed first resume writes "Error running script function Main()" into the window.
void Lt(const char* argument, ChatLineSink* window);
// "kt <name>": asks the thread <name> to quit.
void Kt(const char* argument, ChatLineSink* window);

}  // namespace ScriptCommands

// The run-script message after its two fields: runs scripts/script_<id>.lua in the thread script_<id> and starts
// its Main. The options value is only logged.
void OnRunScriptMessage(int32_t scriptId, int32_t options);
