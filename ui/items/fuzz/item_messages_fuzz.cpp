// Fuzz target: one message of the items family or the owned-companion family at a data version of 21 to 32, handled
// against in-memory pack, gear, vault and companion slots that hold items (so updates and moves find them) and a world
// holding the demo's two companions' actors (so their sacks are bound). Input: the version (21 + byte 0 mod
// 12), the message number (bytes 1-2, little-endian), then the payload. Checks: no crash, no read outside the
// message, every kept record within its bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/player/companions/companion_links.h"
#include "net/messages/tests/recording_buffer.h"
#include "ui/item_windows.h"
#include "ui/items/item_details.h"
#include "ui/items/item_messages.h"
#include "ui/items/item_record.h"
#include "ui/items/owned_messages.h"

namespace {

std::map<int32_t, ItemRecord>& Slots(int container) {
    static std::map<int32_t, ItemRecord> slots[5];
    return slots[container];
}

ItemRecord* Held(int container, int32_t slot) {
    auto& s = Slots(container);
    auto it = s.find(slot);
    return it == s.end() ? nullptr : &it->second;
}

// Touches every pair, so an array shorter than its count shows under the sanitizers.
volatile uint32_t g_sum = 0;
void Check(const ItemRecord& r) {
    if (r.name[sizeof r.name - 1] != '\0' || r.modifierCount > r.modifierCapacity || r.modifierCount < 0)
        std::abort();
    for (int32_t i = 0; i < r.modifierCount; ++i)
        g_sum = g_sum + uint32_t(r.modifierKeys[size_t(i)]) + uint32_t(r.modifierValues[size_t(i)]);
}

void Install() {
    ItemWindowLinks& w = ItemWindows();
    w.packSetItem = [](int32_t slot, const ItemRecord& r) { Check(r), Slots(0)[slot] = r; };
    w.packClearSlot = [](int32_t slot) { Slots(0).erase(slot); };
    w.packItem = [](int32_t slot) { return Held(0, slot); };
    w.packFindById = [](int32_t id, int32_t* slot) -> ItemRecord* {
        for (auto& [s, r] : Slots(0))
            if (r.itemId == id)
                return *slot = s, &r;
        return nullptr;
    };
    w.gearSetItem = [](int32_t slot, const ItemRecord& r, bool) { Check(r), Slots(1)[slot] = r; };
    w.gearClearSlot = [](int32_t slot, bool) { Slots(1).erase(slot); };
    w.gearItem = [](int32_t slot) { return Held(1, slot); };
    w.vaultSetItem = [](int32_t slot, const ItemRecord& r, bool) { Check(r), Slots(2)[slot] = r; };
    w.vaultItem = [](int32_t slot) { return Held(2, slot); };
    w.companionItem = [](int32_t, int32_t slot) { return Held(3, slot); };
    w.companionSetItem = [](int32_t, int32_t slot, const ItemRecord& r) { Check(r), Slots(3)[slot] = r; };
    w.companionClearSlot = [](int32_t, int32_t slot) { Slots(3).erase(slot); };
    CompanionLink().bindCompanionBag = [](Actor*, bool) { return true; };
    CompanionLink().bagListCount = [](int32_t, bool) { return int32_t(7); };
    static GameWorld world;
    SetGameWorld(&world);
    for (uint32_t low : {1u, 2u})
        world.characters.Add(new Actor(UID{low, 0xB0000002u}, kEntityCharacter));
    w.vehicleEquipment = [](int32_t slot) { return Held(4, slot); };
    w.merchantSetItem = [](int32_t, const ItemRecord& r, int32_t, uint16_t, uint16_t, bool) { Check(r); };
    // The buy-back rows (2077) are read only while the merchant's window shows.
    w.merchantVisible = [] { return true; };
    w.corpseSetItem = [](int32_t, const ItemRecord& r) { Check(r); };
    w.trainerAddEntry = [](const TrainerEntry& e) {
        if (e.name[sizeof e.name - 1] || e.description[sizeof e.description - 1])
            std::abort();
    };
    w.takesCharges = [](int32_t slot) { return slot == 28; };
    ItemDetailCache::SetClock([] { return 1.0; });
    ItemDetailCache::SetRequestSender([](uint32_t) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (LogSetLevel(0), Install(), true);
    (void)installed;
    if (size < 3)
        return 0;
    const int version = 21 + data[0] % 12;
    const int number = data[1] | data[2] << 8;
    // Every container holds an item in its first slots, and the cache waits for a few ids.
    for (int c = 0; c < 5; ++c)
        for (int32_t slot : {0, 1, 27}) {
            ItemRecord r(100 + slot, 1739);
            r.count = 10;
            r.properties = kItemHasAction;
            Slots(c)[slot] = r;
        }
    for (int32_t id : {1, 140, 1739})
        ItemDetailCache::Instance()->FindOrRequest(id, 0);
    msgtest::RecordingBuffer buffer(1 << 16);
    const std::vector<uint8_t> payload(data + 3, data + size);
    if (payload.size() > 60000 || !buffer.Load(number, payload))
        return 0;
    if (!HandleItemMessage(number, &buffer, version))
        HandleOwnedMessage(number, &buffer, version);
    for (int c = 0; c < 5; ++c)
        for (const auto& [slot, r] : Slots(c))
            Check(r);
    for (int i = 0; i < ItemDetailCache::kEntries; ++i) {
        const ItemDetails* e = ItemDetailCache::Instance()->Entry(i);
        if (e->attackSkills.count > e->attackSkills.capacity || e->name[sizeof e->name - 1])
            std::abort();
    }
    return 0;
}
