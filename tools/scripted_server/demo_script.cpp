// The demo's scripted scene: the chat trigger "demo script" has the server run the client's script 43 (message 2191
// with the script's id and no options); logged as an event line.
#include <string>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"

namespace zxtest {

namespace {

constexpr int kRunScript = 2191;
constexpr const char* kScriptTrigger = "demo script";
constexpr int32_t kDemoScriptId = 43;

}  // namespace

bool DemoServer::OnScriptTrigger(const std::string& line) {
    const std::string command = !line.empty() && line[0] == '/' ? line.substr(1) : line;
    if (command != kScriptTrigger || !inWorld_)
        return false;
    MessageBuilder m;
    m.I32(kDemoScriptId).I32(0);
    Event("run script " + std::to_string(kDemoScriptId));
    game_.SendMessage(kRunScript, m.Data());
    return true;
}

}  // namespace zxtest
