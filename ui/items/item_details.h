// The item detail cache: 128 records of the full description of an item (message 2018), asked from the server on
// demand and announced to the item-detail listeners when they arrive or leave the cache.
#pragma once

#include <cstdint>
#include <memory>

#include "core/event_listener.h"
#include "game/entities/uid.h"

class PacketBuffer;

// An id-and-value list of the details (skills, requirements, modifiers); the weighted lists also sum the values.
struct ItemPairList {
    uint32_t count = 0;
    uint32_t capacity = 0;
    std::unique_ptr<int32_t[]> keys;
    std::unique_ptr<int32_t[]> values;
    int32_t total = 0;

    // Room for n pairs (none for n <= 0 or when the arrays cannot be had); the list emptied first.
    void Reserve(int32_t n);
    // Appends while there is room; the value joins the total.
    bool Append(int32_t key, int32_t value);
    // The value of the first pair with the key; 0 when absent.
    int32_t ValueOf(int32_t key) const;
    bool At(uint32_t index, int32_t* key, int32_t* value) const;
    void Clear();
};

struct ItemDetails {
    bool loaded = false;
    int32_t baseId = 0;  // bit 31 clear; 0: a free entry
    int32_t modelId = 0;
    double lastAccess = 0;
    char name[128] = {};
    char description[256] = {};
    int32_t slotMask = 0;
    int32_t requiredSlots = 0;
    int32_t weight = 0;  // grams
    uint32_t itemFlags = 0;
    int32_t reserved = 0;
    int32_t itemLevel = 0;
    int32_t ammoCapacity = 0;
    int32_t ammoType = 0;
    int32_t damage[20] = {};
    int32_t attackRate = 0;
    int32_t resists[20] = {};
    ItemPairList attackSkills;   // weighted
    ItemPairList defenseSkills;  // weighted
    ItemPairList requirements;
    ItemPairList modifiers;
    int32_t delay = 0;   // tenths of a second
    int32_t reload = 0;  // tenths of a second
    int32_t scopeMagnifier = 0;
    int32_t effectTrigger = 0;  // 0 none, 1 equip, 2 wield, 3 projectile
    char effectName[64] = {};
    char effectText[256] = {};
    int32_t chargeTime = 0;
    int32_t knowledgeId = 0;
    uint16_t maxRange = 0;  // centimetres
    int32_t categoryFlag = 0;
    char category[128] = {};
    int32_t attackSkillValue = 0;
    int32_t extra = 0;

    // Every field cleared (the lists freed), not loaded, then the two ids.
    void Reset(int32_t itemId, int32_t model);
    // The body of message 2018 after its request id, at the server's data version. Missing fields read as 0 and
    // empty; every list is bounded by the bytes left before anything is allocated.
    void Read(PacketBuffer* message, int dataVersion);
    // By damage type 0-19; other indices are ignored.
    void SetDamage(int index, int32_t value);
    void SetResist(int index, int32_t value);
};

// Bits of ItemDetails::itemFlags.
enum : uint32_t {
    kDetailNoTrade = 0x1,
    kDetailNoDrop = 0x2,
    kDetailNoDestroy = 0x8,
    kDetailConsumable = 0x30,
    kDetailNoPack = 0x2000,
    kDetailNoSell = 0x20000,
    kDetailMission = 0x40000,
    kDetailAttunes = 0x80000,
    kDetailTradeskill = 0x2000000,
    kDetailAugmentable = 0x10000000,
};

// What a listener is told: kind 0 the details of itemId arrived, kind 1 itemId left the cache, kind 2 the name of
// the player uid became known.
struct ItemDetailNotice {
    int32_t kind = 0;
    int32_t itemId = 0;
    UID uid;
};

// Enters the global listener set when made and leaves it when destroyed.
class ItemDetailListener {
public:
    ItemDetailListener();
    virtual ~ItemDetailListener();
    ItemDetailListener(const ItemDetailListener&) = delete;
    ItemDetailListener& operator=(const ItemDetailListener&) = delete;
    // The notice may be null (the notice pool ran dry). True stops the broadcast.
    virtual bool OnItemDetails(const ItemDetailNotice* notice) = 0;
    // Into the set (nothing when it is there already); out of it, with the number removed (0 or 1).
    static void Register(ItemDetailListener* listener);
    static size_t Unregister(ItemDetailListener* listener);
};

class ItemDetailCache {
public:
    static constexpr int kEntries = 128;
    static constexpr int kNotices = 128;

    static ItemDetailCache* Instance();
    // Frees the singleton (tests; the program keeps it until it ends).
    static void DeleteInstance();
    // The clock the entries' access times come from (the game clock's absolute time unless set; tests).
    static void SetClock(double (*seconds)());
    // Where the requests go (message 2018 through the request senders unless set; tests).
    static void SetRequestSender(void (*send)(uint32_t requestId));

    // The entry of the item, loaded or pending; a new pending entry is asked from the server (message 2018). Null
    // while an eviction is announced or when every entry is pending.
    ItemDetails* FindOrRequest(int32_t baseId, int32_t modelId);
    // Message 2018 after its request id: true when it filled a pending entry (then announced).
    bool OnDefineItem(uint32_t requestId, PacketBuffer* message, int dataVersion);
    // Every listener in turn, until one returns true.
    void NotifyListeners(const ItemDetailNotice* notice);
    // A notice of the kind from the pool, broadcast and returned (a null notice when the pool is empty).
    void Announce(int32_t kind, int32_t itemId, const UID& uid = UID{});

    ItemDetails* Entry(int index) { return index >= 0 && index < kEntries ? &entries_[index] : nullptr; }
    bool Busy() const { return busy_; }

private:
    ItemDetailCache();
    ItemDetailNotice* TakeNotice();
    void GiveNotice(ItemDetailNotice* notice);

    // A player's name that became known reaches the listeners as a kind-2 notice (the crafter lines wait for it).
    class NameBridge final : public EventListener {
    public:
        bool OnEvent(ListenerEvent*& event) override;
    };

    ItemDetails entries_[kEntries];
    NameBridge names_;
    bool busy_ = false;
    ItemDetailNotice notices_[kNotices];
    int freeNotices_[kNotices];
    int freeCount_ = 0;
};

// Message 2018's request id: bit 31 marks an answer to the cache.
inline constexpr uint32_t kDefineItemAnswer = 0x80000000u;
