// The demo's foe: a hostile character ahead of the start on the left. Each shot the player lands on it (the fire
// report naming its slot) is answered with the hit (2123) and its lowered health (2015 attribute 16, in thousandths
// of its full health, which the target window and the overhead bar show); at 0 the client plays its death and its
// body stays as a lootable corpse, carrying what the corpse near the start carries. Once it has been looted empty,
// or after a while dead, it stands up again at full health, lootable again at its next death.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {
namespace {

enum : int { kCharUpdate = 2135 };
constexpr int32_t kHealthAttribute = 16, kFullHealth = 1000;
constexpr int32_t kCorpseLootable = 0x40000;
constexpr int32_t kFlagsChange = 0x20;
constexpr uint8_t kStateIdle = 0;

}  // namespace

void DemoServer::SendFoeActor(MessageBuilder& chars) {
    foeHealth_ = kDemoFoeHealth;
    foeDiedAt_ = foeRespawnAt_ = -1;
    std::fill(std::begin(foeHolds_), std::end(foeHolds_), true);
    const double at[3] = {kDemoFoeAt[0], kDemoFoeAt[1], sample_data::GroundHeight(kDemoFoeAt[0], kDemoFoeAt[1])};
    // Lootable from the start: the client offers the loot only once it is dead.
    NewCharacterEntry(chars, kDemoFoeUid, kServerUidHigh, kDemoFoeName, 1, kStateIdle, at,
                      HeadingFromTo(at, sample_data::kPlayerStart), kDemoFoeSlot, kCorpseLootable, 0, 0, kStatusAlive);
}

void DemoServer::SendFoeHealth() {
    const int32_t permille = foeHealth_ * kFullHealth / kDemoFoeHealth;
    game_.SendMessage(
        kCharAttribute,
        MessageBuilder().U16(kDemoFoeSlot).I32(1).I32(kHealthAttribute).I32(permille).I32(kFullHealth).Data());
}

bool DemoServer::FoeAlive() const {
    return foeHealth_ > 0;
}

void DemoServer::HitFoe(int damage, double now) {
    if (!FoeAlive())
        return;
    foeHealth_ = std::max(0, foeHealth_ - damage);
    SendFoeHealth();
    Event("foe health " + std::to_string(foeHealth_));
    if (foeHealth_ > 0)
        return;
    foeDiedAt_ = now;
    foeRespawnAt_ = now + kDemoFoeCorpseTime;
    std::fill(std::begin(foeHolds_), std::end(foeHolds_), true);
    Event("foe died");
}

void DemoServer::FoeLootedEmpty(double now) {
    if (!FoeAlive())
        foeRespawnAt_ = std::min(foeRespawnAt_, now + kDemoFoeRespawn);
}

void DemoServer::ReviveFoe(double now) {
    if (FoeAlive() || foeRespawnAt_ < 0 || now < foeRespawnAt_)
        return;
    foeHealth_ = kDemoFoeHealth;
    foeDiedAt_ = foeRespawnAt_ = -1;
    std::fill(std::begin(foeHolds_), std::end(foeHolds_), true);
    // Its flags again (a corpse searched empty has lost its loot flag on the client), then its health: from 0 the
    // client stands it up.
    game_.SendMessage(
        kCharUpdate,
        MessageBuilder().U16(kDemoFoeSlot).I32(kFlagsChange).I32(kCorpseLootable).I32(kStatusAlive).Data());
    SendFoeHealth();
    Event("foe back");
}

}  // namespace zxtest
