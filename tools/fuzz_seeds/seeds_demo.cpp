// The demo service's traffic for the game-side seeds: the demo is run on loopback against a plain client that logs in
// to its game server and plays the road through the demo's world (the entry and the scene, the walkers and a line of
// theirs, a line said, the fight with the Marauder and its loot, the offered mission, the merchant, the team and guild
// invitations, "/who", the Warden's trade, the mail, the demo's other triggers and greetings, a duel, the auction, a
// craft, the stable, the placement palette, voice, the Marauder's return) and leaves, and every message the demo sends
// is recorded as it leaves (before the cipher).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "game/player/report_generator.h"
#include "platform/net/socket.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/test_server.h"

namespace fuzzseeds {

namespace {

using zxtest::MessageBuilder;

// One step of the run: a request as the client writes it and what ends the wait for the demo.
struct Step {
    int id;              // the request's number (0: no request, server time passes instead)
    Bytes payload;       // as the client's request builder writes it
    int answer;          // the message the demo answers with (0: it only notes the request)
    double seconds = 0;  // a step without a request: the most server time to let pass until `answer`
    int slot = -1;       // with a slot: the answer names that character first (its 16-bit slot)
};

// The demo run: what the client says, when, and what the demo said back.
class DemoRun {
public:
    DemoRun() {
        zxtest::TestServer::SetSendTap(
            [](void* self, int id, const Bytes& payload) {
                static_cast<DemoRun*>(self)->sent_.push_back({id, payload});
            },
            this);
    }
    ~DemoRun() {
        zxtest::TestServer::SetSendTap(nullptr, nullptr);
        if (client_ != pnet::kInvalidSocket)
            pnet::CloseSocket(client_);
    }
    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;

    // Connects to the demo's game server; false when it cannot.
    bool Connect() {
        uint32_t address = 0;
        if (!pnet::Startup() || !demo_.Listen() || !pnet::ParseDottedAddress("127.0.0.1", &address))
            return false;
        client_ = pnet::CreateTcpSocket();
        if (client_ == pnet::kInvalidSocket)
            return false;
        pnet::ConnectStart(client_, address, demo_.GamePort());
        return pnet::WaitConnected(client_, 2000) == 0;
    }
    // Plays the steps in order; false at the first whose answer did not come.
    bool Play(const std::vector<Step>& steps) {
        return std::all_of(steps.begin(), steps.end(), [this](const Step& s) {
            return s.id == 0 ? Wait(s.seconds, s.answer, s.slot) : Say(s.id, s.payload, s.answer);
        });
    }
    const std::vector<DemoMessage>& Messages() const { return sent_; }

private:
    // Sends a message and serves until the demo answered with the message `until` (with 0: until it noted the
    // request), for at most two seconds.
    bool Say(int id, const Bytes& payload, int until) {
        MessageBuilder frame;
        frame.U16(uint16_t(id)).U16(uint16_t(payload.size())).Bytes(payload.data(), payload.size());
        const Bytes& bytes = frame.Data();
        if (pnet::Send(client_, bytes.data(), int(bytes.size())) != int(bytes.size()))
            return false;
        const size_t before = sent_.size(), noted = demo_.Events().size();
        return Until([&] { return until == 0 ? demo_.Events().size() > noted : Answered(before, until, -1); });
    }
    // Lets server time pass in steps until the demo sent the message `until` (naming the character of that slot first
    // unless the slot is -1).
    bool Wait(double seconds, int until, int slot) {
        const size_t before = sent_.size();
        for (double t = 0; t < seconds; t += zxtest::DemoServer::kMoveInterval) {
            now_ += zxtest::DemoServer::kMoveInterval;
            demo_.Poll(now_);
            if (Answered(before, until, slot))
                return true;
        }
        return false;
    }
    bool Answered(size_t from, int id, int slot) const {
        return std::any_of(sent_.begin() + long(from), sent_.end(), [id, slot](const DemoMessage& s) {
            return s.id == id && (slot < 0 || (s.payload.size() >= 2 && (s.payload[0] | s.payload[1] << 8) == slot));
        });
    }
    // Serves (the clock standing still) until done, for at most two seconds of real time.
    template <typename Done>
    bool Until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            demo_.Poll(now_);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    zxtest::DemoServer demo_{zxtest::DemoOptions{0, 1}};
    pnet::Socket client_ = pnet::kInvalidSocket;
    std::vector<DemoMessage> sent_;
    double now_ = 100.0;
};

// The high word of the UIDs of the demo's own characters and objects, and of its mail.
constexpr uint32_t kServerUidHigh = 0xA0000001u, kMailUidHigh = 0xA0000003u;
// The Warden standing near the start (whose greeting opens its conversation), the player of guild 77 who invites to
// it, and the high word of the players' UIDs.
constexpr uint32_t kWardenUid = 700, kWardenGuildInviter = 777, kPlayerUidHigh = 7;
constexpr uint16_t kWardenSlot = 40;
// The demo's first recipe, the flask made of two bandages.
constexpr uint32_t kFlaskRecipe = 9001;
// The pack as the demo fills it on entry: bandages (10) in slot 0, the flask (3) in slot 2, item ids from 5001.
constexpr int32_t kBandageItem = 5001, kFlaskItem = 5003;
constexpr uint8_t kFlaskSlot = 2;
// The merchant's first ware and the mail the demo's box starts with.
constexpr int32_t kFirstWare = 76000;
constexpr uint32_t kWelcomeMail = 7001;

Bytes Data(const MessageBuilder& m) {
    return m.Data();
}

// A typed "/command" the client does not handle itself goes to the server as its text.
Step Command(const char* line, int answer) {
    return {2030, Data(MessageBuilder().Str(line)), answer};
}

// The login, the world entry, the walkers until one of them speaks (the first line holds an item link), a line said,
// and the scene done (0, 1): the character sheet, effects, missions, crafting and the bar's actions follow, and the
// equipped character's line and the rain come later on the road.
std::vector<Step> EntrySteps() {
    return {
        {35, Data(MessageBuilder().Str("visitor")), 90},
        {91, Data(MessageBuilder().Str("Ada")), 2000},
        {2000, Data(MessageBuilder().I32(32)), 2113},
        {0, {}, 2031, zxtest::DemoServer::kLineInterval + 1},
        {2031, Data(MessageBuilder().U8(0).Str("").Str("hello")), 2031},
        {2113, Data(MessageBuilder().U8(0).U8(1)), 2106},
    };
}

// The road, once in the world. reportSeed is the fire reports' generator seed the entry gave.
std::vector<Step> RoadSteps(int32_t reportSeed) {
    std::vector<Step> steps;
    // The fight: right-hand rifle shots at the Marauder's body until it dies (each takes 12 of its 60). From data
    // version 29 on the target slot and the zone go scrambled by the generator's draws, target first.
    int32_t generator = reportSeed;
    for (int shot = 0; shot < zxtest::kDemoFoeHealth / 12; ++shot) {
        MessageBuilder fire;
        fire.U8(27).F64(20.0 + shot).U16(report_generator::ScrambleTarget(generator, zxtest::kDemoFoeSlot));
        fire.F32(0.6f).F32(0.8f).F32(0.0f).F64(0).F64(0).F64(0);
        fire.U8(report_generator::ScrambleZone(generator, 4)).U8(0).U8(0).U8(0);
        steps.push_back({2014, Data(fire), 2123});
    }
    const auto uid = [](uint32_t low, uint32_t high) { return MessageBuilder().U32(low).U32(high); };
    const std::vector<Step> road = {
        // The body's loot: its items asked, all taken (slot -1), the window closed.
        {2051, Data(uid(zxtest::kDemoFoeUid, kServerUidHigh)), 2051},
        {2056, Data(uid(zxtest::kDemoFoeUid, kServerUidHigh).U8(0xFF).I32(0)), 2051},
        {2051, Data(uid(0, 0)), 0},
        // The offered mission: accepted, made ready, turned in with the second reward item chosen.
        Command("/demo offer", 2035),
        {2035, Data(MessageBuilder().I32(zxtest::kDemoOfferMissionId).I32(1)), 2033},
        Command("/demo complete", 2037),
        {2038, Data(MessageBuilder().I32(zxtest::kDemoOfferMissionId).U8(2)), 2038},
        // The merchant: its wares, one bandage bought, the bandages sold and bought back, the visit's end.
        {2050, Data(uid(zxtest::kDemoMerchantUid, kServerUidHigh)), 2050},
        {2054, Data(uid(zxtest::kDemoMerchantUid, kServerUidHigh).U8(0).I32(kFirstWare).U16(1)), 2019},
        {2055, Data(uid(zxtest::kDemoMerchantUid, kServerUidHigh).U16(0).U16(10)), 2077},
        {2078, Data(uid(zxtest::kDemoMerchantUid, kServerUidHigh).U8(0).I32(kBandageItem)), 2077},
        {2050, Data(uid(0, 0)), 0},
        // The team invitation accepted, the guild invitation accepted, who is online.
        Command("/demo team", 2156),
        {2155, Data(MessageBuilder().I32(5).U8(1)), 2148},
        Command("/demo guild invite", 3043),
        {3043, Data(uid(kWardenGuildInviter, kPlayerUidHigh).U8(1)), 3045},
        Command("/who", 2030),
        // The Warden's trade: the flask and some chips offered (the credits go as 0, then the amount), accepted.
        Command("/demo trade", 2142),
        {2141, Data(MessageBuilder().U8(0).U8(kFlaskSlot).I32(kFlaskItem).U16(3)), 0},
        {2142, Data(MessageBuilder().I32(0)), 0},
        {2142, Data(MessageBuilder().I32(100)), 0},
        {2143, {}, 2143},
        // The mail: the status, the box at the mailbox, the welcome read, a mail to the Warden (who answers).
        {3000, Data(MessageBuilder().U8(2)), 3000},
        {3001, Data(MessageBuilder().U8(1).U32(zxtest::kDemoMailboxUid).U32(kServerUidHigh)), 3001},
        {3002, Data(uid(kWelcomeMail, kMailUidHigh)), 3002},
        {3008, Data(MessageBuilder().U8(2).U8(0).Str("Thanks").U16(7).U8(1).Str("Warden").U32(0).U32(0).Str("Got it.")),
         3009},
        // The demo's other triggers: the blood-sports board, factions, the Grapher, a script, the Warden's strike
        // and the guild war challenge.
        Command("/demo bloodsports", 2312),
        Command("/demo factions", 2015),
        Command("/demo grapher", 2312),
        Command("/demo script", 2191),
        Command("/demo strike", 2123),
        Command("/demo war", 3062),
        // Greetings: the Warden's conversation (on to its second page, then farewell) and the trainer's list; the
        // vault's contents and a withdrawal.
        {2101, Data(uid(kWardenUid, kServerUidHigh)), 2101},
        {2103, Data(uid(kWardenUid, kServerUidHigh).U8(1)), 2101},
        {2103, Data(uid(kWardenUid, kServerUidHigh).U8(2)), 2102},
        {2101, Data(uid(zxtest::kDemoTrainerUid, kServerUidHigh)), 2065},
        {2070, Data(MessageBuilder().U8(1).U32(zxtest::kDemoVaultUid).U32(kServerUidHigh)), 2070},
        {2071, Data(MessageBuilder().U8(0).U16(65535).U16(0)), 2071},
        // A duel with the Warden: challenged, accepted by it, won by the player after its 8 seconds.
        {3090, Data(MessageBuilder().U16(kWardenSlot)), 3091},
        {0, {}, 3092, 10},
        // The auctioneer's greeting opens the Auction House, which answers its information request.
        {2101, Data(uid(zxtest::kDemoAuctioneerUid, kServerUidHigh)), 2118},
        {3020, {}, 3020},
        // A craft of the flask from the pack's bandages.
        {2091, Data(MessageBuilder().U32(kFlaskRecipe)), 2091},
        // The stable keeper's greeting opens the stable.
        {2101, Data(uid(zxtest::kDemoStableKeeperUid, kServerUidHigh)), 2118},
        // The placement palette, and voice enabled.
        {2181, {}, 2181},
        {2190, {}, 2190},
        // The Marauder, looted empty, comes back (its flags again); meanwhile the equipped character greets the player
        // (its line, look and speech) and the rain sets in.
        {0, {}, 2135, zxtest::kDemoFoeRespawn + 1, zxtest::kDemoFoeSlot},
        {2009, {}, 2009},
    };
    steps.insert(steps.end(), road.begin(), road.end());
    return steps;
}

// The fire reports' generator seed of the entry (2002: 1, the player's UID, the seed), 0 when there is none.
int32_t ReportSeed(const std::vector<DemoMessage>& messages) {
    for (const DemoMessage& m : messages) {
        if (m.id != 2002)
            continue;
        zxtest::MessageReader r(m.payload);
        r.U32();
        r.U32();
        r.U32();
        const int32_t seed = int32_t(r.U32());
        return r.Failed() ? 0 : seed;
    }
    return 0;
}

}  // namespace

const std::vector<DemoMessage>& DemoTraffic() {
    static const std::vector<DemoMessage> traffic = [] {
        DemoRun run;
        const bool ok = run.Connect() && run.Play(EntrySteps()) && run.Play(RoadSteps(ReportSeed(run.Messages())));
        return ok ? run.Messages() : std::vector<DemoMessage>{};
    }();
    return traffic;
}

}  // namespace fuzzseeds
