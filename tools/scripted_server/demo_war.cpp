// The demo's guild war side: the chat trigger "demo war" has the "Ashen Wardens" (guild 77) challenge the player's
// guild to a ranked war starting an hour ahead; the challenges request (3075) lists it while it is pending, the war
// listings request (3076) answers one listed guild of the asked type, and the player's answer (3064) is confirmed
// (3065 result 0) and, for an acceptance, followed by the war's agreement (3064 reason 0). Each step is logged as an
// event line.
#include <ctime>
#include <string>
#include <vector>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"

namespace zxtest {

namespace {

enum : int { kChallenge = 3062, kAnswer = 3064, kAnswerReply = 3065, kChallenges = 3075, kListings = 3076 };
constexpr const char* kWarTrigger = "demo war";
constexpr int32_t kChallengerId = 77;
constexpr const char* kChallengerName = "Ashen Wardens";
constexpr int32_t kListedId = 78;
constexpr const char* kListedName = "Moss Legion";
constexpr int32_t kListingWarId = 9100;
// The challenge's kind byte in the challenges list: received.
constexpr uint8_t kReceived = 0;

// War terms on the wire: ranked, start (server seconds), duration in hours, score limit, handicap, its side, faction
// loss, wager, callouts.
void Terms(MessageBuilder& m, bool ranked, int32_t start) {
    m.U8(ranked ? 1 : 0).I32(start).U16(4).I32(ranked ? 50 : 0).U16(100).U8(1).U8(0).I32(ranked ? 500 : 0);
    m.U16(ranked ? 2 : 0);
}

// A guild's war standing with its id: name, war size, average level, a kept byte, rating, wins, losses.
void Standing(MessageBuilder& m, int32_t id, const char* name, uint16_t size, uint16_t rating) {
    m.I32(id).Str(name).U16(size).U16(22).U8(0).U16(rating).U16(5).U16(3);
}

int32_t StartAnHourAhead() {
    return int32_t(std::time(nullptr) + 3600);
}

}  // namespace

bool DemoServer::OnWarTrigger(const std::string& line) {
    const std::string command = !line.empty() && line[0] == '/' ? line.substr(1) : line;
    if (command != kWarTrigger || !inWorld_)
        return false;
    warChallenge_ = kDemoWarId;
    MessageBuilder m;
    m.U8(0).I32(kDemoWarId);  // received, the war's id
    Terms(m, true, StartAnHourAhead());
    Standing(m, kChallengerId, kChallengerName, 6, 1620);
    Event("guild war challenge " + std::to_string(kDemoWarId));
    game_.SendMessage(kChallenge, m.Data());
    return true;
}

bool DemoServer::OnWarMessage(const ReceivedMessage& m) {
    MessageReader r(m.payload);
    switch (m.id) {
        case kAnswer: {
            const int32_t warId = int32_t(r.U32());
            const uint8_t answer = r.U8();
            Event("guild 3064 " + std::to_string(warId) + " " + std::to_string(answer));
            const bool known = warId == warChallenge_ && warChallenge_ != 0;
            // 9: no such challenge (the client's "not allowed").
            game_.SendMessage(kAnswerReply, MessageBuilder().U8(known ? 0 : 9).Data());
            if (known) {
                warChallenge_ = 0;
                if (answer == 0)
                    game_.SendMessage(kAnswer, MessageBuilder().I32(warId).U8(0).Data());
            }
            return true;
        }
        case kChallenges: {
            Event("guild 3075");
            MessageBuilder list;
            if (warChallenge_ != 0) {
                list.I32(warChallenge_).U8(kReceived);
                Terms(list, true, StartAnHourAhead());
                Standing(list, kChallengerId, kChallengerName, 6, 1620);
            }
            game_.SendMessage(kChallenges, list.Data());
            return true;
        }
        case kListings: {
            const uint32_t ranked = r.U32();
            Event("guild 3076 " + std::to_string(ranked));
            MessageBuilder list;
            list.I32(kListingWarId);
            Terms(list, ranked != 0, StartAnHourAhead());
            Standing(list, kListedId, kListedName, 0, 1480);
            game_.SendMessage(kListings, list.Data());
            return true;
        }
        default:
            return false;
    }
}

}  // namespace zxtest
