// The demo's social side: the friend list asked for (309) is answered with two friends, one online in county 3
// and one offline (301 each); an online query (310) with its count (311) and three results (312), one of them a
// game master; an ignore added or removed (306, 307) is echoed back; a typed "/who" is answered with a system message
// naming the same players with their levels. Each request is an event line.
#include <iterator>
#include <string>
#include <vector>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {
namespace {

enum : int {
    kFriendAddReply = 301,
    kIgnoreAdd = 306,
    kIgnoreDelete = 307,
    kFriendList = 309,
    kOnlineQuery = 310,
    kQueryCount = 311,
    kQueryData = 312,
    kSystemMessage = 2030,  // server to client (the client's 2030 is a typed command)
};
constexpr int32_t kDemoCounty = 3;

struct Friend {
    const char* name;
    int32_t status;
    int32_t county;
    uint16_t level;
};
constexpr Friend kFriends[] = {{"Bram", 1, kDemoCounty, 12}, {"Tamsin", 0, 0, 0}};

struct Result {
    uint32_t low;
    const char* name;
    int32_t level;
    int32_t flags;
};
// The standing Warden, a ranger looking for a team and a game master.
constexpr Result kResults[] = {{700, "Warden", 12, 0}, {703, "Rowan", 9, 1}, {790, "Marshal Ives", 50, 4}};

}  // namespace

std::vector<std::pair<int, std::vector<uint8_t>>> DemoSocialSamples() {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    for (const Friend& f : kFriends)
        out.push_back(
            {kFriendAddReply, MessageBuilder().Str(f.name).Str("").I32(f.status).I32(f.county).U16(f.level).Data()});
    out.push_back({kQueryCount, MessageBuilder().I32(int32_t(std::size(kResults))).Data()});
    MessageBuilder data;
    for (const Result& r : kResults)
        data.U32(r.low).U32(kServerUidHigh).Str(r.name).I32(r.level).I32(kDemoCounty).I32(0).I32(r.flags);
    out.push_back({kQueryData, data.Data()});
    return out;
}

bool DemoServer::OnWhoTrigger(const std::string& line) {
    if (!inWorld_ || line != "/who")
        return false;
    std::string text = "Online:";
    for (const Result& r : kResults)
        text += std::string(&r == kResults ? " " : ", ") + r.name + " (" + std::to_string(r.level) + ")";
    game_.SendMessage(kSystemMessage, MessageBuilder().I32(0).I32(0).Str("Who").Str(text).Data());
    return true;
}

bool DemoServer::OnSocialMessage(const ReceivedMessage& m) {
    MessageReader r(m.payload);
    switch (m.id) {
        case kFriendList:
            Event("social 309");
            for (const auto& [id, payload] : DemoSocialSamples())
                if (id == kFriendAddReply)
                    game_.SendMessage(id, payload);
            return true;
        case kOnlineQuery: {
            const int32_t min = int32_t(r.U32()), max = int32_t(r.U32());
            r.U32();
            const int32_t county = int32_t(r.U32()), flags = int32_t(r.U32());
            Event("social 310 " + std::to_string(min) + " " + std::to_string(max) + " " + std::to_string(county) + " " +
                  std::to_string(flags));
            for (const auto& [id, payload] : DemoSocialSamples())
                if (id != kFriendAddReply)
                    game_.SendMessage(id, payload);
            return true;
        }
        case kIgnoreAdd:
        case kIgnoreDelete: {
            const std::string name = r.Str();
            Event("social " + std::to_string(m.id) + " " + name);
            game_.SendMessage(m.id, MessageBuilder().Str(name).Data());
            return true;
        }
        default:
            return false;
    }
}

}  // namespace zxtest
