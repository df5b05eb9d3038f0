// The demo's duels and blood-sports boards. A challenge of the standing Warden (3090 with its slot) is resolved
// (3090 back with the slot), accepted with the duel starting 5 seconds and ending 65 seconds ahead (3091), and won
// by the player 8 seconds later (3092 code 1); a forfeit (3091 refusing the running duel) loses it (3092 code 2).
// Challenging anyone else is answered "That player could not be found for a duel." (3092 code 6). The chat
// trigger "/demo bloodsports" sends a two-sided capture-the-flag board (2312 sub-kinds 2, 3, 5, 6 mode 1, 8, 9, 10).
// Each duel message is an event line.
#include <string>
#include <vector>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {
namespace {

enum : int { kChallenge = 3090, kResponse = 3091, kResult = 3092 };
constexpr uint16_t kWardenSlot = 40;
constexpr uint32_t kWardenUid = 700;
constexpr double kStartsIn = 5.0, kEndsIn = 65.0, kWonAfter = 8.0;
constexpr uint8_t kWon = 1, kLost = 2, kNotFound = 6;
constexpr const char* kBloodSportsTrigger = "demo bloodsports";
// The two sides' colours (red in the low byte) and the board's columns.
constexpr uint32_t kRedSide = 0x002C38C4u, kBlueSide = 0x00E5812Du;

// One 2312 message of a sub-kind: the match value, the flag 0 (not the grapher's) and the sub-kind, then its fields.
MessageBuilder Board(int32_t sub) {
    MessageBuilder m;
    m.I32(4242).I32(7).U8(0).I32(sub);
    return m;
}

void NameRow(MessageBuilder& m, const std::string& name, int32_t kills, int32_t score) {
    m.U8(2).Str(name).U8(1).I32(kills).U8(1).I32(score);
}

}  // namespace

std::vector<std::pair<int, std::vector<uint8_t>>> DemoBloodSportSamples(const std::string& player) {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    MessageBuilder board = Board(2);
    board.U8(2).U8(3).U32(kRedSide).Str("Red Team").U32(kBlueSide).Str("Blue Team");
    board.Str("Name").I32(200).Str("Kills").I32(100).Str("Score").I32(100).U8(2).U8(2);
    out.push_back({kScoreboard, board.Data()});
    MessageBuilder rows = Board(3);
    rows.U8(1).U8(2);
    NameRow(rows, player, 3, 30);
    NameRow(rows, "Hound", 1, 10);
    rows.U8(2).U8(2);
    NameRow(rows, "Warden", 2, 25);
    NameRow(rows, "Pedlar", 0, 5);
    out.push_back({kScoreboard, rows.Data()});
    out.push_back({kScoreboard, Board(5).U8(1).Data()});
    out.push_back({kScoreboard, Board(6).U8(1).Data()});
    out.push_back({kScoreboard, Board(8).I32(300).Data()});
    out.push_back({kScoreboard, Board(9).U8(60).U8(35).U8(0).U8(0).Data()});
    out.push_back({kScoreboard, Board(10).U8(2).U8(1).Data()});
    return out;
}

bool DemoServer::OnBloodSportsTrigger(const std::string& line) {
    const std::string command = !line.empty() && line[0] == '/' ? line.substr(1) : line;
    if (command != kBloodSportsTrigger || !inWorld_)
        return false;
    Event("bloodsports");
    for (const auto& [id, payload] : DemoBloodSportSamples(playing_))
        game_.SendMessage(id, payload);
    return true;
}

bool DemoServer::OnDuelMessage(const ReceivedMessage& m, double now) {
    MessageReader r(m.payload);
    if (m.id == kChallenge) {
        const uint16_t slot = r.U16();
        Event("duel 3090 " + std::to_string(slot));
        if (slot != kWardenSlot || duelWonAt_ >= 0) {
            game_.SendMessage(kResult, MessageBuilder().U8(kNotFound).Data());
            return true;
        }
        const double t = ServerTime(now);
        game_.SendMessage(kChallenge, MessageBuilder().U16(kWardenSlot).Data());
        game_.SendMessage(kResponse, MessageBuilder()
                                         .U32(kWardenUid)
                                         .U32(kServerUidHigh)
                                         .U8(1)
                                         .F64(t + kStartsIn)
                                         .F64(t + kEndsIn)
                                         .Data());
        duelWonAt_ = now + kWonAfter;
        return true;
    }
    if (m.id == kResponse) {
        const uint32_t low = r.U32();
        const uint32_t high = r.U32();
        const uint8_t accept = r.U8();
        Event("duel 3091 " + std::to_string(low) + " " + std::to_string(high) + " " + std::to_string(accept));
        if (duelWonAt_ >= 0 && low == kWardenUid && high == kServerUidHigh && accept == 0) {
            duelWonAt_ = -1;
            game_.SendMessage(kResult, MessageBuilder().U8(kLost).Data());
        }
        return true;
    }
    return m.id > kChallenge && m.id < kChallenge + 10;
}

void DemoServer::SendDuelResult(double now) {
    if (duelWonAt_ < 0 || now < duelWonAt_)
        return;
    duelWonAt_ = -1;
    Event("duel won");
    game_.SendMessage(kResult, MessageBuilder().U8(kWon).Data());
}

}  // namespace zxtest
