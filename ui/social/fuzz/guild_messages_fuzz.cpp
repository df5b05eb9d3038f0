// Fuzz target: one guild message handed on as the network dispatch hands it (the awaited reply to the throttle, any
// other to the manager) to a manager in a guild with a cached roster, details and a running war. Input: byte 0 picks
// the message (313-317, then 3040-3089), byte 1 the awaited reply (none or one of the manager's replies), byte 2 the
// data version (bit 0: 15, else 14) and member version (bit 1: 3, else 2); then the payload. Checks: no crash, no
// read outside the message, every cached text terminated, fetched rosters within their announced counts (the own
// roster, which a joining member grows, aside), the event pool back to empty.
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "core/frame_timer.h"
#include "core/log.h"
#include "net/messages/tests/recording_buffer.h"
#include "ui/social/guild_mgr.h"
#include "ui/social/tests/guild_access.h"

namespace {

int g_version = 15;
int g_memberVersion = 3;

class Listener final : public GuildListener {
public:
    bool OnGuildEvent(const GuildEvent& e) override {
        sum = sum + uint32_t(e.kind) + uint32_t(e.byte);
        return false;
    }
    volatile uint32_t sum = 0;
};

void Install() {
    GuildMgrServices s;
    s.connection = []() -> PacketBuffer* {
        static msgtest::RecordingBuffer out(1 << 16);
        out.Reset();
        return &out;
    };
    s.serverDataVersion = [] { return g_version; };
    s.memberDataVersion = [] { return g_memberVersion; };
    s.playerChips = [] { return 100000u; };
    s.gameTime = [] { return 5000.0; };
    SetGuildMgrServices(s);
}

constexpr int kReplies[] = {0,    3040, 315,  3054, 316,  317,  3041, 3042, 3046, 3048,
                            3055, 3059, 3061, 3063, 3065, 3069, 3075, 3076, 3077};

// The own guild, whose roster the harness puts in by hand: a member joining (3045) adds to it past its last header.
constexpr int32_t kOwnGuild = 9;

void Check(const GuildMgr& m) {
    for (const auto& [id, roster] : GuildMgrTestAccess::Rosters(m)) {
        // A fetched roster holds no more members than its header announced.
        if (id != kOwnGuild && roster.members.size() > roster.expectedCount && roster.expectedCount != 0)
            std::abort();
        for (const GuildMember& x : roster.members)
            if (x.name[sizeof x.name - 1] != '\0')
                std::abort();
    }
    for (const auto& [id, war] : GuildMgrTestAccess::Wars(m))
        if (war.opponent.name[sizeof war.opponent.name - 1] != '\0' || war.warClock < 0)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (LogSetLevel(0), Install(), true);
    (void)installed;
    if (size < 3 || size > 60000)
        return 0;
    const int pick = data[0] % 55;
    const int id = pick < 5 ? 313 + pick : 3040 + (pick - 5);
    const int reply = kReplies[data[1] % std::size(kReplies)];
    g_version = (data[2] & 1) ? 15 : 14;
    g_memberVersion = (data[2] & 2) ? 3 : 2;

    GuildMgr* m = GuildMgr::Instance();
    Listener listener;
    GuildMgrTestAccess::Enable(*m);
    const UID self{1001, 7};
    GuildMgrTestAccess::Join(*m, kOwnGuild, self);
    GuildMgrTestAccess::PutInfo(*m, kOwnGuild, {0x7FFF, 0x7FFF, 0x2201, 0x2200, 0x200});
    GuildMgrTestAccess::PutRoster(
        *m, kOwnGuild, {GuildMgrTestAccess::Member(1001, "Me", 0, 1), GuildMgrTestAccess::Member(20, "Bo", 2)});
    GuildWar war;
    war.warId = 31;
    war.running = true;
    war.terms.duration = 4;
    GuildMgr::CopyWar(GuildMgrTestAccess::Current(*m), war);
    GuildMgrTestAccess::PutWar(*m, war);
    if (reply == 316 || reply == 317)
        m->QueueRosterRequest(10, false);
    if (reply != 0)
        GuildMgrTestAccess::Await(*m, reply, (data[1] & 0x80) != 0);

    msgtest::RecordingBuffer in(1 << 16);
    const std::vector<uint8_t> payload(data + 3, data + size);
    if (in.Load(id, payload)) {
        GuildMgrTestAccess::Deliver(*m, id, in);
        m->Tick(1.5f);
        FrameTimer::UpdateAll(0.01f);
        Check(*m);
    }
    delete GuildMgr::Instance();
    FrameTimer::UpdateAll(0.0f);
    return 0;
}
