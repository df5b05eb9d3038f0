// The demo's effects and achievements: after the client's scene is done, a buff with a stack of two, an effect the
// Warden offers once the player cancels that buff, and the clear that makes the achievement list ready followed by
// the definitions with one progress; the player's first shot completes "First Shot". The answers to the offer, a
// cancelled effect and the category requests are logged as event lines.
#include <string>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"

namespace zxtest {
namespace {

enum : int {
    kAddEffect = 2060,
    kRemoveEffect = 2061,
    kDefineEffect = 2063,
    kOfferEffect = 2064,
    kAchievementList = 2317,
    kUpdateAchievement = 2318,
    kAchievementStats = 2324,
    kClearAchievements = 2325,
};
constexpr int32_t kBuff = 501;
constexpr int32_t kOffered = 502;
constexpr int32_t kBuffIcon = 7;
constexpr double kBuffSeconds = 600;
// The buff has a minute left of its ten: its sweep runs down visibly while a test watches.
constexpr double kBuffShown = 60;
constexpr double kOfferSeconds = 300;
constexpr uint32_t kWardenLow = 700, kWardenHigh = 0xA0000001u;
constexpr int32_t kFirstShot = 601;
constexpr int32_t kWanderer = 602;

}  // namespace

void DemoServer::SendEffectsAndAchievements(double now) {
    const double t = ServerTime(now);
    // Cancellable (flag bit 0), level 2, slot 8; the offered one has no slot.
    game_.SendMessage(kDefineEffect, MessageBuilder()
                                         .I32(kBuff)
                                         .I32(kBuffIcon)
                                         .I32(0x1)
                                         .Str("Adrenaline")
                                         .Str("Moves and reloads faster.")
                                         .F64(kBuffSeconds * 10)
                                         .I32(2)
                                         .I32(0x100)
                                         .I32(0)
                                         .I32(0)
                                         .I32(0)
                                         .Data());
    game_.SendMessage(kDefineEffect, MessageBuilder()
                                         .I32(kOffered)
                                         .I32(kBuffIcon)
                                         .I32(0)
                                         .Str("Mending")
                                         .Str("Heals slowly.")
                                         .F64(kOfferSeconds * 10)
                                         .I32(1)
                                         .I32(0)
                                         .I32(0)
                                         .I32(0)
                                         .I32(0)
                                         .Data());
    game_.SendMessage(kAddEffect, MessageBuilder().I32(kBuff).F64(t + kBuffShown).U8(2).Data());
    // The clear first (it empties the tabs and makes the list ready), then two achievements (id, name, icon,
    // category, -, level, goal, points) and the wanderer's progress.
    game_.SendMessage(kClearAchievements, {});
    game_.SendMessage(kAchievementList, MessageBuilder()
                                            .I32(kFirstShot)
                                            .Str("First Shot")
                                            .I32(kBuffIcon)
                                            .U8(3)
                                            .U8(0)
                                            .U8(0)
                                            .I32(0)
                                            .U16(10)
                                            .I32(kWanderer)
                                            .Str("Wanderer")
                                            .I32(kBuffIcon)
                                            .U8(2)
                                            .U8(0)
                                            .U8(0)
                                            .I32(25000)
                                            .U16(5)
                                            .Data());
    game_.SendMessage(kUpdateAchievement, MessageBuilder().I32(kWanderer).I32(0).I32(1200).Data());
    firstShotDone_ = false;
}

void DemoServer::CompleteFirstShot() {
    if (firstShotDone_)
        return;
    firstShotDone_ = true;
    // Completed (flag bit 0) on 16 December 2026.
    game_.SendMessage(kUpdateAchievement, MessageBuilder().I32(kFirstShot).I32(1).U8(16).U8(12).U16(2026).Data());
    Event("achievement " + std::to_string(kFirstShot));
}

bool DemoServer::OnEffectsMessage(const ReceivedMessage& m, double now) {
    MessageReader r(m.payload);
    switch (m.id) {
        case kOfferEffect: {
            const int32_t effect = int32_t(r.U32());
            r.U32();
            r.U32();
            const uint8_t accepted = r.U8();
            if (!r.Failed())
                Event("effect offer " + std::to_string(effect) + " " + std::to_string(accepted));
            return true;
        }
        case kRemoveEffect: {
            const int32_t effect = int32_t(r.U32());
            if (!r.Failed()) {
                Event("remove effect " + std::to_string(effect));
                game_.SendMessage(kRemoveEffect, MessageBuilder().I32(effect).Data());
                // The Warden answers a cancelled buff by offering another (only then, so that the offer's box
                // stands in no other run's way).
                if (effect == kBuff)
                    game_.SendMessage(kOfferEffect, MessageBuilder()
                                                        .I32(kOffered)
                                                        .U32(kWardenLow)
                                                        .U32(kWardenHigh)
                                                        .F64(ServerTime(now) + kOfferSeconds)
                                                        .Str("Warden")
                                                        .Data());
            }
            return true;
        }
        case kAchievementStats: {
            const uint8_t code = r.U8();
            if (!r.Failed())
                Event("achievement category " + std::to_string(code));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace zxtest
