// The demo's stable: a stable keeper behind the start whose greeting opens the client's stable window (2118, window
// type 16), and the player's two owned companions (2177): a horse parked at the stable and a pet out in the world,
// with their sacks (2192) and the horse's equipment (2193). The stable's answers: tow costs (2198), activating and
// parking the horse (a new list, the horse's actor coming and going), stay and follow (2200), renames (2202) and
// moves from a sack to the pack (2196). Each request is logged as an event line. The reply builders are shared with
// the fuzz seeds.
#include <string>
#include <vector>

#include "tools/sample_data/sample_items.h"
#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {

namespace {

enum : int {
    kNewCharacter = 2004,
    kDelChar = 2006,
    kUiAction = 2118,
    kPnpcInfo = 2177,
    kPnpcSackItems = 2192,
    kPnpcEquipItems = 2193,
    kPnpcSackToSack = 2196,
    kGarageCommand = 2197,
    kPnpcSetValue = 2198,
    kPnpcCommand = 2200,
    kPnpcRename = 2202,
};
constexpr uint16_t kKeeperRole = 14;  // a stable keeper
constexpr uint8_t kUiActionOpen = 1, kUiTargetStable = 16;
constexpr uint8_t kListVersion = 3;
constexpr uint8_t kActive = 0x01, kStaying = 0x20;
constexpr uint8_t kGarageActivate = 2, kGaragePark = 1, kGarageTowCost = 6;
constexpr uint8_t kCommandStay = 4;
constexpr int32_t kMountFlag = 0x100;
constexpr int32_t kItemIdBase = 78000;

// The horse (record 0, a mount) and the pet (record 1) in the list's order, with their actors' slots.
constexpr int kHorse = 0, kPet = 1;
constexpr struct {
    uint32_t uidLow;
    uint16_t actorSlot;
    uint8_t kind;
    const char* name;
    int32_t towCost;
    double at[2];  // the horse's spot when it is out, the pet's (off the line from the start's camera to the player)
} kCompanions[2] = {
    {1,
     kDemoHorseCompanionSlot,
     1,
     "Bess",
     40,
     {sample_data::kPlayerStart[0] - 380, sample_data::kPlayerStart[1] + 260}},
    {2, kDemoPetSlot, 2, "Pip", 60, {sample_data::kPlayerStart[0] - 450, sample_data::kPlayerStart[1] - 300}},
};
constexpr double kKeeperAt[2] = {sample_data::kPlayerStart[0] - 350, sample_data::kPlayerStart[1] + 150};

// The companions' vitals (attribute, value, base) sent once their actors are out and listed as active: health (13)
// and stamina (12), which their vitals windows show as bars.
constexpr int32_t kVitals[2][2][3] = {{{13, 100, 100}, {12, 80, 100}}, {{13, 45, 60}, {12, 50, 50}}};

// The sacks: record, sack slot, sample item, count.
constexpr struct {
    int record;
    uint8_t slot;
    int32_t baseId;
    uint16_t count;
} kCompanionSackItems[] = {{kHorse, 0, 1739, 3}, {kHorse, 2, 1300, 0}, {kPet, 0, 1400, 20}};

PackEntry SackEntry(uint8_t slot, int32_t baseId, uint16_t count, int32_t itemId) {
    PackEntry e;
    e.slot = slot;
    if (itemId == 0)
        return e;
    const sample_data::SampleItem* s = sample_data::FindSampleItem(baseId);
    e.itemId = itemId;
    e.baseId = baseId;
    e.name = s->name;
    e.model = s->objectId;
    e.location = s->slotMask;
    e.count = count;
    e.condition = 100;
    e.fatigue = 0xFFFF;
    e.extraValue = s->weight;  // grams a unit
    return e;
}

double Ground(const double at[2]) {
    return sample_data::GroundHeight(at[0], at[1]);
}

}  // namespace

struct DemoStable {
    bool horseOut = false;
    bool petStaying = false;
    std::string names[2] = {kCompanions[kHorse].name, kCompanions[kPet].name};
    // Each sack's items by slot (an item id of 0: taken out).
    std::vector<PackEntry> sacks[2];
};

DemoStable DemoStartingStable() {
    DemoStable s;
    for (const auto& i : kCompanionSackItems)
        s.sacks[i.record].push_back(SackEntry(i.slot, i.baseId, i.count, kItemIdBase + i.record * 100 + i.slot));
    return s;
}

std::vector<uint8_t> DemoCompanionList(const DemoStable& s) {
    MessageBuilder m;
    m.U8(kListVersion).U8(2);
    for (int i : {kHorse, kPet}) {
        const auto& c = kCompanions[i];
        const bool out = i == kPet || s.horseOut;
        const double* at = out ? c.at : kKeeperAt;
        m.U32(c.uidLow).U32(kDemoCompanionUidHigh).F64(at[0]).F64(at[1]).F64(Ground(at));
        m.I32(sample_data::kHorseActorId).U8(c.kind);
        m.U8(uint8_t((out ? kActive : 0) | (i == kPet && s.petStaying ? kStaying : 0)));
        if (!out)
            m.I32(kDemoStableId);
        m.Str(s.names[i]);  // names from data version 19
    }
    m.I32(kDemoStableRange);
    return m.Data();
}

std::vector<uint8_t> DemoCompanionSack(const DemoStable& s, int record) {
    MessageBuilder m;
    m.U8(uint8_t(record));
    for (const PackEntry& e : s.sacks[record])
        WritePackEntry(m, e, DemoServer::kServerVersion);
    return m.Data();
}

std::vector<uint8_t> DemoHorseEquipment() {
    // The horse wears the sample coat as its blanket.
    const sample_data::SampleItem* coat = sample_data::FindSampleItem(1201);
    GearEntry g;
    g.slot = 6;
    g.itemId = kItemIdBase + 90;
    g.baseId = coat->baseId;
    g.name = coat->name;
    g.model = coat->objectId;
    g.equipMask = coat->slotMask;
    g.condition = 100;
    g.fatigue = 0xFFFF;
    MessageBuilder m;
    m.U8(uint8_t(kHorse));
    WriteGearEntry(m, g, DemoServer::kServerVersion);
    return m.Data();
}

std::vector<std::pair<int, std::vector<uint8_t>>> DemoCompanionSamples() {
    DemoStable s = DemoStartingStable();
    s.horseOut = true;
    return {{kPnpcInfo, DemoCompanionList(s)},
            {kPnpcSackItems, DemoCompanionSack(s, kHorse)},
            {kPnpcSackItems, DemoCompanionSack(s, kPet)},
            {kPnpcEquipItems, DemoHorseEquipment()}};
}

void DemoServer::SendCompanionActors(MessageBuilder& chars) {
    if (!stable_)
        stable_ = std::make_shared<DemoStable>(DemoStartingStable());
    const double keeperAt[3] = {kKeeperAt[0], kKeeperAt[1], Ground(kKeeperAt)};
    NewCharacterEntry(chars, kDemoStableKeeperUid, kServerUidHigh, "Stable Keeper", 1, 0, keeperAt, 1800,
                      kDemoStableKeeperSlot, 0, 0, 0, kStatusAlive, kKeeperRole);
    AddCompanionActor(chars, kPet);
    if (stable_->horseOut)
        AddCompanionActor(chars, kHorse);
}

void DemoServer::AddCompanionActor(MessageBuilder& chars, int record) {
    const auto& c = kCompanions[record];
    const double at[3] = {c.at[0], c.at[1], Ground(c.at)};
    NewCharacterEntry(chars, c.uidLow, kDemoCompanionUidHigh, stable_->names[record].c_str(),
                      sample_data::kHorseActorId, 0, at, 0, c.actorSlot, record == kHorse ? kMountFlag : 0, 0, 0,
                      kStatusAlive);
}

void DemoServer::SendCompanions() {
    if (!stable_)
        stable_ = std::make_shared<DemoStable>(DemoStartingStable());
    game_.SendMessage(kPnpcInfo, DemoCompanionList(*stable_));
    for (int record : {kPet, kHorse}) {
        if (record == kHorse && !stable_->horseOut)
            continue;
        MessageBuilder vitals;
        vitals.U16(kCompanions[record].actorSlot).I32(2);
        for (const auto& [id, value, base] : kVitals[record])
            vitals.I32(id).I32(value).I32(base);
        game_.SendMessage(kCharAttribute, vitals.Data());
    }
    game_.SendMessage(kPnpcSackItems, DemoCompanionSack(*stable_, kPet));
    if (stable_->horseOut) {
        game_.SendMessage(kPnpcSackItems, DemoCompanionSack(*stable_, kHorse));
        game_.SendMessage(kPnpcEquipItems, DemoHorseEquipment());
    }
}

bool DemoServer::OnCompanionMessage(const ReceivedMessage& m, double now) {
    MessageReader r(m.payload);
    if (!stable_)
        stable_ = std::make_shared<DemoStable>(DemoStartingStable());
    DemoStable& s = *stable_;
    switch (m.id) {
        case kQuestorOpen: {
            // Greeting the stable keeper opens the stable window on this stable.
            const uint32_t low = r.U32(), high = r.U32();
            if (r.Failed() || low != kDemoStableKeeperUid || high != kServerUidHigh)
                return false;
            Event("companion questor " + std::to_string(low));
            game_.SendMessage(kUiAction,
                              MessageBuilder().U8(kUiActionOpen).U8(kUiTargetStable).Str("").I32(kDemoStableId).Data());
            return true;
        }
        case kGarageCommand: {
            const uint8_t command = r.U8(), index = r.U8();
            const int32_t garage = int32_t(r.U32());
            Event("companion 2197 " + std::to_string(command) + " " + std::to_string(index) + " " +
                  std::to_string(garage));
            if (r.Failed() || index > kPet)
                return true;
            if (command == kGarageTowCost) {
                game_.SendMessage(kPnpcSetValue, MessageBuilder().U8(index).I32(kCompanions[index].towCost).Data());
            } else if (command == kGarageActivate && index == kHorse && !s.horseOut && garage == kDemoStableId) {
                s.horseOut = true;
                MessageBuilder chars;
                chars.F64(ServerTime(now));
                AddCompanionActor(chars, kHorse);
                game_.SendMessage(kNewCharacter, chars.Data());
                SendCompanions();
            } else if (command == kGaragePark && index == kHorse && s.horseOut && garage == kDemoStableId) {
                s.horseOut = false;
                game_.SendMessage(kDelChar, MessageBuilder().U16(kCompanions[kHorse].actorSlot).U8(0).Data());
                game_.SendMessage(kPnpcInfo, DemoCompanionList(s));
            }
            return true;
        }
        case kPnpcCommand: {
            const uint8_t index = r.U8(), command = r.U8();
            Event("companion 2200 " + std::to_string(index) + " " + std::to_string(command));
            if (r.Failed())
                return true;
            const bool ok = index == kPet;
            if (ok)
                s.petStaying = command == kCommandStay;
            game_.SendMessage(kPnpcCommand, MessageBuilder().U8(index).U8(command).U8(ok ? 1 : 0).Data());
            return true;
        }
        case kPnpcRename: {
            const uint8_t index = r.U8();
            const std::string name = r.Str();
            Event("companion 2202 " + std::to_string(index) + " " + name);
            const bool ok = !r.Failed() && index <= kPet && !name.empty() && name.size() < 128;
            if (ok)
                s.names[index] = name;
            game_.SendMessage(kPnpcRename, MessageBuilder().U8(ok ? 1 : 0).Data());
            if (ok)
                game_.SendMessage(kPnpcInfo, DemoCompanionList(s));
            return true;
        }
        case kPnpcSackToSack: {
            const uint8_t index = r.U8();
            const int16_t from = int16_t(r.U16()), to = int16_t(r.U16()), count = int16_t(r.U16());
            Event("companion 2196 " + std::to_string(index) + " " + std::to_string(from) + " " + std::to_string(to) +
                  " " + std::to_string(count));
            if (r.Failed() || index > kPet)
                return true;
            int8_t result = 0;
            for (PackEntry& e : s.sacks[index]) {
                // Only moves to the pack are served: the whole stack goes into the first free pack slot (-1) or onto
                // the free pack slot it was dropped on.
                if (e.slot != from || e.itemId == 0 || !AddToPack(e.baseId, e.count, 0, to))
                    continue;
                e = SackEntry(e.slot, 0, 0, 0);
                result = 1;
                game_.SendMessage(kPnpcSackItems, MessageBuilder().U8(index).U8(uint8_t(from)).I32(0).Data());
            }
            game_.SendMessage(
                kPnpcSackToSack,
                MessageBuilder().U8(index).U16(uint16_t(from)).U16(uint16_t(to)).U8(uint8_t(result)).Data());
            return true;
        }
        default:
            return false;
    }
}

}  // namespace zxtest
