// The demo's abilities trainer: a talking character behind the start on the left whose greeting (2101) lists three
// abilities (2065): one the player can learn and afford, one above the player's level and one beyond its chips.
// Buying one (2054) takes its price from the player's chips (attribute 17) and teaches it as a knowledge (2146) of
// the ability's id; a second buy of a learned ability, an unknown one or one beyond the chips changes nothing. Each
// request is an event line.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {
namespace {

enum : int {
    kTrainerActions = 2065,
};
constexpr uint16_t kTrainerRole = 1;  // a character that talks: its greeting is the questor request
constexpr int32_t kChips = 17, kLevel = 31;
// Behind the start on the left, off the line y = start and out of the view ahead, within 500 units of the start.
constexpr double kTrainerAt[2] = {sample_data::kPlayerStart[0] - 350, sample_data::kPlayerStart[1] - 150};

struct DemoAbility {
    uint8_t kind;
    int32_t id;
    const char* name;
    const char* description;
    uint16_t icon;
    int32_t useTime, effectLevel;
    int32_t level;  // the player's level it asks for
    int32_t gamma, stamina;
    int32_t price;
};
constexpr DemoAbility kAbilities[] = {
    {1, 5101, "Steady Aim", "Holds the rifle steady for a longer shot.", 12, 3, 1, 2, 10, 5, 500},
    {1, 5102, "Quick Reload", "Reloads the rifle in half the time.", 13, 0, 2, 10, 0, 15, 2000},
    {1, 5103, "Deadeye", "Every shot of the next minute finds its mark.", 14, 5, 3, 4, 40, 0, kDemoCash + 1},
};

std::vector<uint8_t> TrainerList() {
    MessageBuilder m;
    m.U32(kDemoTrainerUid).U32(kServerUidHigh).I32(0);
    for (const DemoAbility& a : kAbilities) {
        m.U8(a.kind).I32(a.id).Str(a.name).Str(a.description).U16(a.icon);
        m.I32(a.useTime).I32(a.effectLevel).I32(0);
        m.I32(1).I32(kLevel).I32(a.level);
        m.I32(2).I32(14).I32(a.gamma).I32(12).I32(a.stamina);
        m.I32(a.price);
    }
    return m.Data();
}

const DemoAbility* FindAbility(int32_t id) {
    for (const DemoAbility& a : kAbilities)
        if (a.id == id)
            return &a;
    return nullptr;
}

}  // namespace

std::vector<std::pair<int, std::vector<uint8_t>>> DemoTrainerSamples() {
    return {{kTrainerActions, TrainerList()}, {kTrainerActions, MessageBuilder().U32(0).U32(0).Data()}};
}

void DemoServer::SendTrainerActor(MessageBuilder& chars) {
    const double at[3] = {kTrainerAt[0], kTrainerAt[1], sample_data::GroundHeight(kTrainerAt[0], kTrainerAt[1])};
    NewCharacterEntry(chars, kDemoTrainerUid, kServerUidHigh, "Trainer", 1, 0, at, 900, kDemoTrainerSlot, 0, 0, 0,
                      kStatusAlive, kTrainerRole);
}

bool DemoServer::OnTrainerMessage(const ReceivedMessage& m) {
    MessageReader r(m.payload);
    const uint32_t low = r.U32(), high = r.U32();
    if (r.Failed() || low != kDemoTrainerUid || high != kServerUidHigh || (m.id != kQuestorOpen && m.id != kBuy))
        return false;
    if (m.id == kQuestorOpen) {
        Event("trainer questor " + std::to_string(low));
        game_.SendMessage(kTrainerActions, TrainerList());
        return true;
    }
    const uint8_t kind = r.U8();
    const int32_t id = int32_t(r.U32());
    Event("trainer 2054 " + std::to_string(low) + " " + std::to_string(high) + " " + std::to_string(kind) + " " +
          std::to_string(id));
    const DemoAbility* a = FindAbility(id);
    if (r.Failed() || !a || a->price > cash_ || std::find(learned_.begin(), learned_.end(), id) != learned_.end())
        return true;
    cash_ -= a->price;
    learned_.push_back(id);
    game_.SendMessage(kCharAttribute, MessageBuilder().U16(kDemoPlayerSlot).I32(1).I32(kChips).I32(cash_).I32(0).Data());
    game_.SendMessage(kAddKnowledge, MessageBuilder().I32(id).Str(a->name).Str(a->description).I32(0).Data());
    return true;
}

}  // namespace zxtest
