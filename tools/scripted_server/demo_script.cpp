// The demo's scripted scene and the keyboard lighting's hit: the chat trigger "demo script" has the server run the
// client's script 43 (message 2191 with the script's id and no options); "demo strike" has the standing Warden strike
// the player bare-handed (a combat result 2123: a hit of kind 0 for kDemoStrikeDamage), which the player feels as
// a flinch, a flash at the screen's edge and red keyboard lights. Each is logged as an event line.
#include <string>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"

namespace zxtest {

namespace {

constexpr int kRunScript = 2191;
constexpr const char* kScriptTrigger = "demo script";
constexpr int32_t kDemoScriptId = 43;
constexpr const char* kStrikeTrigger = "demo strike";
constexpr int kCombatResult = 2123;
constexpr uint8_t kWardenSlot = 40;
constexpr uint8_t kBareHanded = 0;  // a shot kind without a weapon: the target reacts at once
constexpr int8_t kResultHit = 1;

}  // namespace

bool DemoServer::OnScriptTrigger(const std::string& line) {
    const std::string command = !line.empty() && line[0] == '/' ? line.substr(1) : line;
    if (command == kStrikeTrigger && inWorld_) {
        Event("strike player " + std::to_string(kDemoStrikeDamage));
        // Attacker, an unused byte, target, shot kind, result, damage, extra.
        game_.SendMessage(kCombatResult, MessageBuilder()
                                             .U8(kWardenSlot)
                                             .U8(0)
                                             .U8(uint8_t(kDemoPlayerSlot))
                                             .U8(kBareHanded)
                                             .U8(uint8_t(kResultHit))
                                             .U16(kDemoStrikeDamage)
                                             .U8(0)
                                             .Data());
        return true;
    }
    if (command != kScriptTrigger || !inWorld_)
        return false;
    MessageBuilder m;
    m.I32(kDemoScriptId).I32(0);
    Event("run script " + std::to_string(kDemoScriptId));
    game_.SendMessage(kRunScript, m.Data());
    return true;
}

}  // namespace zxtest
