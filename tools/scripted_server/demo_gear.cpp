// The demo's gear: what the player wears, the grade and resists it sends on entry, and the answers to the equipment
// requests (wear from the pack, back to the pack, wield, holster, into the vault), each followed by the changed
// equipment and pack slots and the player's bolt-ons, so the model carries what the gear shows.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {
namespace {

enum : int {
    kWieldItem = 2027,
    kHolsterItem = 2028,
    kEquipToVault = 2073,
    kSetGrade = 2084,
    kUpdateResists = 2104,
};
constexpr int kGearSlots = 30;
constexpr uint8_t kAnySlot = 255;
constexpr uint16_t kDemoGrade = 2000;

bool Has(int32_t mask, int bit) {
    return bit >= 0 && bit < 32 && (uint32_t(mask) >> bit) & 1u;
}

// The first slot of the mask (255: none).
uint8_t FirstSlot(int32_t mask, int from, int to) {
    for (int s = from; s <= to; ++s)
        if (Has(mask, s))
            return uint8_t(s);
    return kAnySlot;
}

GearEntry FromPack(const PackEntry& p, uint8_t slot) {
    GearEntry g;
    g.slot = slot;
    g.itemId = p.itemId;
    g.baseId = p.baseId;
    g.name = p.name;
    g.model = p.model;
    g.charges = p.charges;
    g.equipMask = p.location;
    g.ammoType = p.ammoType;
    g.properties = p.properties;
    g.condition = p.condition;
    g.count = p.count;
    g.fatigue = p.fatigue;
    return g;
}

PackEntry ToPack(const GearEntry& g, uint8_t slot) {
    PackEntry p;
    p.slot = slot;
    p.itemId = g.itemId;
    p.baseId = g.baseId;
    p.name = g.name;
    p.model = g.model;
    p.charges = g.charges;
    p.location = g.equipMask;
    p.ammoType = g.ammoType;
    p.properties = g.properties;
    p.condition = g.condition;
    p.count = g.count;
    p.fatigue = g.fatigue;
    return p;
}

}  // namespace

void DemoServer::SendCharacterInfo() {
    game_.SendMessage(kSetGrade, MessageBuilder().U16(kDemoGrade).Data());
    // Values of Slashing (1) and Fire (4), then the percentage of Slashing in tenths.
    game_.SendMessage(kUpdateResists, MessageBuilder().I32(0x9).I32(4).I32(2).I32(0x1).I32(125).Data());
}

void DemoServer::SendGearSlots(const std::vector<int>& slots) {
    MessageBuilder m;
    for (int slot : slots) {
        if (slot < 0 || slot >= int(gear_.size()))
            continue;
        GearEntry e = gear_[size_t(slot)];
        e.slot = uint8_t(slot);
        WriteGearEntry(m, e, kServerVersion);
    }
    game_.SendMessage(kEquipItems, m.Data());
}

void DemoServer::SendPlayerBoltons(const std::vector<int>& changed) {
    // Everything the player wears with a model, as everyone near sees it (slot, model, hand byte, tint): its gear,
    // and where no gear is worn the played character's own look (the hat and shirt of its list entry, which the look
    // stored at leaving the world keeps); the changed slots left empty with model 0, which takes their bolt-on off.
    MessageBuilder m;
    m.U16(kDemoPlayerSlot);
    for (size_t s = 0; s < gear_.size(); ++s) {
        const bool worn = gear_[s].itemId != 0 && gear_[s].model != 0;
        const int32_t model = worn ? gear_[s].model : PlayedLook(int(s));
        const bool emptied = !model && std::find(changed.begin(), changed.end(), int(s)) != changed.end();
        if (!model && !emptied)
            continue;
        m.U8(uint8_t(s)).I32(model);
        if (s == 27 || s == 28)
            m.U8(0);
        m.I32(0);
    }
    game_.SendMessage(kCharacterBoltons, m.Data());
}

bool DemoServer::OnGearMessage(const ReceivedMessage& m) {
    MessageReader r(m.payload);
    gear_.resize(kGearSlots);
    switch (m.id) {
        case kWearSackItem: {
            const uint16_t from = r.U16();
            const uint8_t wanted = r.U8();
            Event("item 2023 " + std::to_string(from));
            const bool valid = from < pack_.size() && pack_[from].itemId != 0;
            const int32_t mask = valid ? pack_[from].location : 0;
            const uint8_t slot = wanted == kAnySlot ? FirstSlot(mask, 0, 29) : wanted;
            if (!valid || slot >= kGearSlots || !Has(mask, slot)) {
                game_.SendMessage(kWearSackItem, MessageBuilder().U16(from).U8(0).U16(0).Data());
                return true;
            }
            game_.SendMessage(kWearSackItem, MessageBuilder().U16(from).U8(1).U16(0).Data());
            const GearEntry worn = gear_[slot];
            gear_[slot] = FromPack(pack_[from], slot);
            pack_[from] = worn.itemId ? ToPack(worn, uint8_t(from)) : PackEntry{};
            pack_[from].slot = uint8_t(from);
            SendGearSlots({slot});
            SendPackSlots({from});
            SendPlayerBoltons({slot});
            return true;
        }
        case kEquipToSack: {
            const uint8_t slot = r.U8();
            const uint16_t target = r.U16();
            Event("item 2024 " + std::to_string(slot));
            int free = target < pack_.size() && pack_[target].itemId == 0 ? int(target) : -1;
            for (size_t p = 0; p < pack_.size() && free < 0; ++p)
                if (pack_[p].itemId == 0)
                    free = int(p);
            if (slot >= kGearSlots || gear_[slot].itemId == 0 || free < 0) {
                game_.SendMessage(kEquipToSack, MessageBuilder().U8(slot).U8(0).Data());
                return true;
            }
            game_.SendMessage(kEquipToSack, MessageBuilder().U8(slot).U8(1).Data());
            pack_[size_t(free)] = ToPack(gear_[slot], uint8_t(free));
            gear_[slot] = GearEntry{};
            SendGearSlots({slot});
            SendPackSlots({free});
            SendPlayerBoltons({slot});
            return true;
        }
        case kWieldItem:
        case kHolsterItem: {
            const uint8_t from = r.U8();
            const bool wield = m.id == kWieldItem;
            Event("item " + std::to_string(m.id) + " " + std::to_string(from));
            const int32_t mask = from < kGearSlots ? gear_[from].equipMask : 0;
            uint8_t to = kAnySlot;
            if (from < kGearSlots && gear_[from].itemId != 0) {
                if (wield)
                    to = Has(mask, 27) ? 27 : Has(mask, 28) ? 28 : kAnySlot;
                else
                    for (int s = 21; s <= 26 && to == kAnySlot; ++s)
                        if (Has(mask, s) && gear_[size_t(s)].itemId == 0)
                            to = uint8_t(s);
            }
            if (to == kAnySlot || gear_[to].itemId != 0) {
                game_.SendMessage(m.id, MessageBuilder().U8(from).U8(from).U8(0).Data());
                return true;
            }
            game_.SendMessage(m.id, MessageBuilder().U8(from).U8(to).U8(1).Data());
            gear_[to] = gear_[from];
            gear_[from] = GearEntry{};
            SendGearSlots({from, to});
            SendPlayerBoltons({from, to});
            return true;
        }
        case kEquipToVault: {
            const uint8_t slot = r.U8();
            Event("item 2073 " + std::to_string(slot));
            const bool held = slot < kGearSlots && gear_[slot].itemId != 0;
            game_.SendMessage(kEquipToVault, MessageBuilder().U8(slot).U8(held ? 1 : 0).Data());
            if (held) {
                gear_[slot] = GearEntry{};
                SendGearSlots({slot});
                SendPlayerBoltons({slot});
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace zxtest
