// The demo's factions and Grapher. The chat trigger "/demo factions" defines a non-player faction (2100) and sends
// the player's faction values (2015): two ranks earned in the first faction and one in the third with the first
// faction's first rank in use, a standing with each player faction, the own faction and the non-player standing.
// A chosen title (2201) is an event line. The trigger "/demo grapher" sends a Grapher popup (2312 sub-kind 1): a
// title, a markup text with a sound and a faction, and three bars.
#include <array>
#include <string>
#include <vector>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {
namespace {

enum : int { kDefineAttributes = 2100, kFactionTitle = 2201 };
constexpr const char* kFactionsTrigger = "demo factions";
constexpr const char* kGrapherTrigger = "demo grapher";
constexpr int32_t kNpcFaction = 140;
// Faction 1 rank 1 in use; two ranks earned in faction 1, one in faction 3.
constexpr int32_t kPackedTitle = 0x11000102;
// The Grapher's flags: clear and show, a title, a markup text, bar records.
constexpr uint8_t kGrapherFlags = 0x80 | 0x08 | 0x10 | 0x20;

std::string Command(const std::string& line) {
    return !line.empty() && line[0] == '/' ? line.substr(1) : line;
}

}  // namespace

std::vector<uint8_t> DemoGrapherMessage() {
    MessageBuilder m;
    // The match values (data version 27 and up), sub-kind 1, then the Grapher's own two numbers.
    m.I32(0).I32(0).U8(1).I32(0).I32(0);
    m.U8(0).U8(kGrapherFlags).Str("Standings");
    m.Str("<2/ashen>|Faction Standings|How the three districts stand this week.");
    // Bars: value, marker, number and label, with a colour each (red in the low byte).
    m.U8(1).U8(0x1F).I32(0x2020E0).U8(80).U8(50).I32(12345).Str("North");
    m.U8(2).U8(0x19).I32(0x20E020).U8(45).Str("South");
    m.U8(3).U8(0x1D).I32(0xE02020).U8(20).I32(900).Str("East");
    m.U8(0);
    return m.Data();
}

bool DemoServer::OnFactionsTrigger(const std::string& line) {
    const std::string command = Command(line);
    if (!inWorld_ || (command != kFactionsTrigger && command != kGrapherTrigger))
        return false;
    if (command == kGrapherTrigger) {
        Event("grapher");
        game_.SendMessage(kScoreboard, DemoGrapherMessage());
        return true;
    }
    Event("factions");
    MessageBuilder defs;
    defs.I32(kNpcFaction).I32(0).U8('F').Str("Scavengers");
    defs.U8(0).I32(0).U16(0).I32(0).U16(0).I32(0).I32(0).Str("The scrap traders of the plain.");
    game_.SendMessage(kDefineAttributes, defs.Data());
    const std::vector<std::array<int32_t, 2>> values = {
        {209, 1}, {23, kPackedTitle}, {128, 12000}, {129, -2000},       {130, 500},
        {131, 0}, {132, 70000},       {133, 1500},  {kNpcFaction, 500},
    };
    MessageBuilder update;
    update.U16(kDemoPlayerSlot).I32(int32_t(values.size()));
    for (const auto& [id, value] : values)
        update.I32(id).I32(value).I32(value);
    game_.SendMessage(kCharAttribute, update.Data());
    return true;
}

bool DemoServer::OnFactionsMessage(const ReceivedMessage& m) {
    if (m.id != kFactionTitle)
        return false;
    MessageReader r(m.payload);
    const uint8_t title = r.U8();
    if (!r.Failed())
        Event("faction 2201 " + std::to_string(title));
    return true;
}

}  // namespace zxtest
