// The item detail cache: lookups with their reuse rule, the reader of message 2018, the notices and listeners.
#include "ui/items/item_details.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/game_clock.h"
#include "core/log.h"
#include "net/packet_buffer.h"
#include "ui/request_senders.h"

namespace {

// Keeps a fixed table of item descriptions that is filled on demand. FindOrRequest returns the
// entry for a base id or claims one and sends a request; the answer comes back through
// OnDefineItem, which lets ItemDetails::Read fill the pending entry and then announces it.
// Announcements borrow a notice from a small pool and walk the registered listeners, which live in
// one list apart from the cache object. The clock and the sender are replaceable function
// pointers, and a null pointer means the built-in one.
ItemDetailCache* g_cache = nullptr;
double (*g_clock)() = nullptr;
void (*g_sender)(uint32_t) = nullptr;

double Now() {
    return g_clock ? g_clock() : GameClock::Instance()->GetAbsoluteTime();
}

// The registered listeners in the order they came; a listener that leaves during a broadcast is skipped.
std::vector<ItemDetailListener*>& Listeners() {
    // A function-local static is built on first use, so a listener constructed during static
    // initialisation elsewhere still finds a usable list.
    static std::vector<ItemDetailListener*> listeners;
    return listeners;
}

// Compares addresses only and does not dereference the pointer, so it can be asked about a
// listener that was destroyed during a broadcast.
bool Registered(ItemDetailListener* listener) {
    const auto& all = Listeners();
    return std::find(all.begin(), all.end(), listener) != all.end();
}

// The pair count of a list: a negative count reads as 0, and no more pairs than the bytes left can hold.
int32_t BoundedPairCount(PacketBuffer* message) {
    const int32_t n = message->ReadInt32();
    // A pair takes 8 bytes, two int32 values. With 20 bytes left, a claimed count of 1000 becomes
    // 2, which also caps the allocation in Reserve. The count itself is read first, so BytesLeft
    // no longer includes it.
    return std::clamp(n, 0, message->BytesLeft() / 8);
}

void ReadPairs(PacketBuffer* message, ItemPairList* list) {
    const int32_t n = BoundedPairCount(message);
    list->Reserve(n);
    // The loop runs over the message's count and not the list's capacity: when Reserve got no
    // memory the pairs are still consumed, and the blocks that follow stay aligned.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t key = message->ReadInt32();
        const int32_t value = message->ReadInt32();
        list->Append(key, value);  // dropped when the arrays could not be had
    }
}

// A mask of damage types, then one value for each set bit below 20.
void ReadMasked(PacketBuffer* message, int32_t* out) {
    // Values are packed without gaps. Mask 0x5 is followed by two values, which go to out[0] and
    // out[2]; the other elements keep what the caller put there, which is zero after Reset.
    const uint32_t mask = message->ReadUInt32();
    for (int i = 0; i < 20; ++i)
        if (mask & (1u << i))
            out[i] = message->ReadInt32();
}

}  // namespace

// ---- Pair lists ----------------------------------------------------------------------------------------------------

void ItemPairList::Reserve(int32_t n) {
    Clear();
    if (n <= 0)
        return;
    // Both arrays exist or neither does. Capacity is raised only after both allocations succeed,
    // so a failed Reserve leaves an empty list on which Append returns false, and no exception
    // leaves the reader.
    keys.reset(new (std::nothrow) int32_t[size_t(n)]);
    values.reset(keys ? new (std::nothrow) int32_t[size_t(n)] : nullptr);
    if (!values) {
        keys.reset();
        return;
    }
    capacity = uint32_t(n);
}

bool ItemPairList::Append(int32_t key, int32_t value) {
    if (count >= capacity)
        return false;
    keys[count] = key;
    values[count] = value;
    ++count;
    total += value;
    return true;
}

int32_t ItemPairList::ValueOf(int32_t key) const {
    for (uint32_t i = 0; i < count; ++i)
        if (keys[i] == key)
            return values[i];
    return 0;
}

// Either output pointer may be null when the caller wants only one half of the pair. On a bad
// index the outputs are left untouched.
bool ItemPairList::At(uint32_t index, int32_t* key, int32_t* value) const {
    if (index >= count)
        return false;
    if (key)
        *key = keys[index];
    if (value)
        *value = values[index];
    return true;
}

void ItemPairList::Clear() {
    keys.reset();
    values.reset();
    count = capacity = 0;
    total = 0;
}

// ---- The record ----------------------------------------------------------------------------------------------------

void ItemDetails::Reset(int32_t itemId, int32_t model) {
    attackSkills.Clear();
    defenseSkills.Clear();
    requirements.Clear();
    modifiers.Clear();
    loaded = false;
    lastAccess = 0;
    baseId = itemId;
    modelId = model;
    name[0] = description[0] = effectName[0] = effectText[0] = category[0] = '\0';
    slotMask = requiredSlots = weight = 0;
    itemFlags = 0;
    reserved = itemLevel = ammoCapacity = ammoType = attackRate = 0;
    std::fill(std::begin(damage), std::end(damage), 0);
    std::fill(std::begin(resists), std::end(resists), 0);
    delay = reload = scopeMagnifier = effectTrigger = chargeTime = knowledgeId = 0;
    maxRange = 0;
    categoryFlag = attackSkillValue = extra = 0;
}

void ItemDetails::SetDamage(int index, int32_t value) {
    if (index >= 0 && index < 20)
        damage[index] = value;
}

void ItemDetails::SetResist(int index, int32_t value) {
    if (index >= 0 && index < 20)
        resists[index] = value;
}

void ItemDetails::Read(PacketBuffer* m, int dataVersion) {
    // A reused entry keeps nothing of its last item.
    const bool wasLoaded = loaded;
    // Reset also clears the loaded flag and the access time, which belong to the cache and not to
    // the message, so both are saved here and put back. The caller decides when the entry counts
    // as loaded.
    const double access = lastAccess;
    Reset(baseId, modelId);
    loaded = wasLoaded;
    lastAccess = access;

    m->ReadString(name, 64);
    // These versions carry two extra bytes between name and description. They are consumed and
    // dropped; without that, each later field would be read two bytes off.
    if (dataVersion >= 12 && dataVersion <= 25) {
        m->ReadUInt8();
        m->ReadUInt8();
    }
    m->ReadString(description, sizeof description);
    slotMask = m->ReadInt32();
    requiredSlots = m->ReadInt32();
    weight = m->ReadInt32();
    itemFlags = m->ReadUInt32();
    reserved = m->ReadInt32();
    if (dataVersion >= 12)
        itemLevel = m->ReadInt32();
    // Each bit tested below announces one optional block. The blocks follow each other without any
    // marker, so the tests must stay in wire order; a block whose bit is clear takes no bytes and
    // its fields keep the zeros from Reset.
    const uint32_t present = m->ReadUInt32();
    if (present & 0x1) {
        ammoCapacity = m->ReadInt32();
        ammoType = m->ReadInt32();
    }
    if (present & 0x2) {
        ReadMasked(m, damage);
        attackRate = m->ReadInt32();
    }
    if (present & 0x4)
        ReadMasked(m, resists);
    if (present & 0x8)
        ReadPairs(m, &attackSkills);
    if (present & 0x10)
        ReadPairs(m, &defenseSkills);
    if (present & 0x20)
        ReadPairs(m, &requirements);
    if (present & 0x40)
        ReadPairs(m, &modifiers);
    if (present & 0x80)
        delay = m->ReadInt32();
    if (present & 0x100)
        reload = m->ReadInt32();
    if (present & 0x200)
        scopeMagnifier = m->ReadInt32();
    if (present & 0x400) {
        const uint32_t trigger = m->ReadUInt32();
        // Several bits may be set at once, and the order of the tests ranks them: 0x2 first, then
        // 0x1, then 0x8. A trigger word of 0x9 therefore gives 1, and 0xA gives 2.
        effectTrigger = (trigger & 0x2) ? 2 : (trigger & 0x1) ? 1 : (trigger & 0x8) ? 3 : 0;
        m->ReadString(effectName, sizeof effectName);
        m->ReadString(effectText, sizeof effectText);
        chargeTime = m->ReadInt32();
        if (dataVersion >= 29)
            knowledgeId = m->ReadInt32();
    }
    if (present & 0x800)
        maxRange = m->ReadUInt16();
    if (present & 0x1000) {
        categoryFlag = m->ReadInt32();
        m->ReadString(category, sizeof category);
    }
    if (present & 0x4000)
        attackSkillValue = m->ReadInt32();
    if (present & 0x10000)
        extra = m->ReadInt32();
}

// ---- Listeners -----------------------------------------------------------------------------------------------------

ItemDetailListener::ItemDetailListener() {
    Register(this);
}

ItemDetailListener::~ItemDetailListener() {
    Unregister(this);
}

void ItemDetailListener::Register(ItemDetailListener* listener) {
    auto& all = Listeners();
    // The duplicate check keeps a listener in the list at most once, so it is told once per
    // broadcast and a single Unregister is enough.
    if (listener && std::find(all.begin(), all.end(), listener) == all.end())
        all.push_back(listener);
}

size_t ItemDetailListener::Unregister(ItemDetailListener* listener) {
    auto& all = Listeners();
    const auto gone = std::remove(all.begin(), all.end(), listener);
    const size_t removed = size_t(all.end() - gone);
    all.erase(gone, all.end());
    return removed;
}

// ---- The cache -----------------------------------------------------------------------------------------------------

bool ItemDetailCache::NameBridge::OnEvent(ListenerEvent*& event) {
    // The event's object is read as a UID and copied into the notice, so listeners do not depend
    // on the event's storage. The result is false whether or not a notice went out.
    if (event && event->source == EventSource::Ui && event->kind == kListenerEventNameKnown && event->object)
        ItemDetailCache::Instance()->Announce(2, 0, *static_cast<const UID*>(event->object));
    return false;
}

ItemDetailCache::ItemDetailCache() {
    // The free list is a stack of indices, filled backwards so that the top is 0: the first
    // TakeNotice hands out notices_[0], the next notices_[1].
    for (int i = 0; i < kNotices; ++i)
        freeNotices_[i] = kNotices - 1 - i;
    freeCount_ = kNotices;
}

ItemDetailCache* ItemDetailCache::Instance() {
    if (!g_cache)
        g_cache = new ItemDetailCache;
    return g_cache;
}

void ItemDetailCache::DeleteInstance() {
    delete g_cache;
    g_cache = nullptr;
}

void ItemDetailCache::SetClock(double (*seconds)()) {
    g_clock = seconds;
}

void ItemDetailCache::SetRequestSender(void (*send)(uint32_t requestId)) {
    g_sender = send;
}

ItemDetailNotice* ItemDetailCache::TakeNotice() {
    if (freeCount_ == 0)
        return nullptr;
    return &notices_[freeNotices_[--freeCount_]];
}

void ItemDetailCache::GiveNotice(ItemDetailNotice* notice) {
    // Pointer subtraction turns the notice back into its index, so only pointers from TakeNotice
    // may come here. Null is accepted because Announce returns whatever it got.
    if (notice && freeCount_ < kNotices)
        freeNotices_[freeCount_++] = int(notice - notices_);
}

void ItemDetailCache::NotifyListeners(const ItemDetailNotice* notice) {
    // A listener may come or go while it is told (a tooltip that closes): the broadcast walks a copy and skips
    // those that left.
    const std::vector<ItemDetailListener*> snapshot = Listeners();
    for (ItemDetailListener* listener : snapshot)
        if (Registered(listener) && listener->OnItemDetails(notice))
            return;
}

// The notice goes back to the pool as soon as the broadcast ends, so a listener must copy what it
// wants to keep. An Announce made from inside a listener takes a different notice, since this one
// is still out.
void ItemDetailCache::Announce(int32_t kind, int32_t itemId, const UID& uid) {
    ItemDetailNotice* notice = TakeNotice();
    if (notice) {
        notice->kind = kind;
        notice->itemId = itemId;
        notice->uid = uid;
    }
    NotifyListeners(notice);
    GiveNotice(notice);
}

ItemDetails* ItemDetailCache::FindOrRequest(int32_t baseId, int32_t modelId) {
    // Set while an eviction is being announced. A listener that asks for an item at that moment
    // gets null; otherwise the nested call could claim the very entry that is about to be reset.
    if (busy_)
        return nullptr;
    ItemDetails* candidate = nullptr;
    // The scan covers the whole table even after a free entry turns up, because the item may sit
    // further on. Without a free entry the loaded one with the oldest access time is chosen;
    // pending entries are passed over, as their answers are still expected.
    for (ItemDetails& e : entries_) {
        if (e.baseId == baseId) {
            e.lastAccess = Now();
            return &e;
        }
        if (e.baseId == 0)
            candidate = &e;  // the last free entry wins
        else if (e.loaded && (!candidate || (candidate->baseId != 0 && e.lastAccess < candidate->lastAccess)))
            candidate = &e;
    }
    if (!candidate)
        return nullptr;
    if (candidate->baseId != 0) {
        busy_ = true;
        // Listeners hear of the eviction before Reset, while the old record is still intact.
        Announce(1, candidate->baseId);
        busy_ = false;
    }
    candidate->Reset(baseId, modelId);
    // Bit 31 comes back with the answer and tells OnDefineItem that the cache asked. Item 500 is
    // requested as 0x800001F4.
    const uint32_t request = uint32_t(baseId) | kDefineItemAnswer;
    if (g_sender)
        g_sender(request);
    else
        SendDefineItem(request, true);
    return candidate;
}

bool ItemDetailCache::OnDefineItem(uint32_t requestId, PacketBuffer* message, int dataVersion) {
    if (!(requestId & kDefineItemAnswer))
        return false;
    const int32_t id = int32_t(requestId & ~kDefineItemAnswer);
    if (id == 0)
        return false;  // free entries carry id 0: an answer for id 0 would mark one loaded
    for (ItemDetails& e : entries_) {
        // Only a pending entry accepts an answer, so a repeated answer for a loaded item leaves
        // its record as it is and returns false.
        if (e.baseId != id || e.loaded)
            continue;
        e.Read(message, dataVersion);
        // Marked loaded before the announcement, so a listener that looks the item up at once sees
        // a finished record.
        e.loaded = true;
        e.lastAccess = Now();
        Announce(0, id);
        return true;
    }
    return false;
}
