// The mission record and the readers of the mission messages 2033, 2035 and 2037.
#include "ui/world/mission_record.h"

#include <algorithm>
#include <cstring>

#include "ui/items/item_record.h"
#include "ui/message_fields.h"
#include "ui/text_tokens.h"

// Decodes mission messages into records and copies those records. The two full readers reset the
// record, read its fields in wire order, leave the shared tail to ReadRewards and clean the texts
// last. The update reader fills a separate MissionUpdate, whose mask tells which of its fields
// were sent. A short message shows in the cut flag of MessageFields, which decides the result at
// the end, so after a false return the record may be partly filled.
MissionRecord::MissionRecord() = default;
// Defined here, where item_record.h is included, because destroying a unique_ptr<ItemRecord> needs
// the complete type and the header just forward-declares it.
MissionRecord::~MissionRecord() = default;

MissionRecord::MissionRecord(const MissionRecord& other) {
    *this = other;
}

// Written out by hand because the unique_ptr members rule out a defaulted copy. A field added to
// the struct must be added here too, or copies lose it; the readers' reset to MissionRecord{} also
// runs through this operator.
MissionRecord& MissionRecord::operator=(const MissionRecord& other) {
    if (this == &other)
        return *this;
    id = other.id;
    expiry = other.expiry;
    std::copy(std::begin(other.waypoint), std::end(other.waypoint), waypoint);
    std::copy(std::begin(other.goals), std::end(other.goals), goals);
    flags = other.flags;
    level = other.level;
    offerExtra = other.offerExtra;
    choiceMask = other.choiceMask;
    ap = other.ap;
    experience = other.experience;
    chips = other.chips;
    std::memcpy(extraText, other.extraText, sizeof extraText);
    std::memcpy(name, other.name, sizeof name);
    std::memcpy(description, other.description, sizeof description);
    std::memcpy(completionText, other.completionText, sizeof completionText);
    std::memcpy(knowledge, other.knowledge, sizeof knowledge);
    // A slot gets a new item of its own or null, and the assignment frees what it held, so two
    // records do not share an item.
    for (int i = 0; i < kRewardSlots; ++i)
        rewardItems[i] = other.rewardItems[i] ? std::make_unique<ItemRecord>(*other.rewardItems[i]) : nullptr;
    std::memcpy(factionName, other.factionName, sizeof factionName);
    factionAmount = other.factionAmount;
    factionId = other.factionId;
    announced = other.announced;
    tracked = other.tracked;
    county = other.county;
    factionCap = other.factionCap;
    return *this;
}

void CleanMissionText(char* text, size_t capacity) {
    if (!text || capacity == 0)
        return;
    if (std::strchr(text, '<'))
        ReplacePlayerTokens(text, capacity);
    ReplaceTypographicChars(text, capacity);
}

// An empty slot is sent as its key alone. Reading on after key 0 would take the next slot's bytes
// for this one's name.
std::unique_ptr<ItemRecord> ReadMissionRewardItem(MessageFields& f) {
    const int32_t key = f.I32();
    if (key == 0 || f.cut)
        return nullptr;
    char name[128];
    f.Text(name, sizeof name);
    const int32_t templateId = f.I32();
    const uint8_t count = f.U8();
    const int32_t multiplier = f.I32();
    if (f.cut)
        return nullptr;
    auto item = std::make_unique<ItemRecord>();
    item->Init(0, key);
    item->SetProperties(templateId, 0, name, 0, 0, 0, 0, 0);
    // A multiplier of 0 counts as 1; a product past 16 bits saturates rather than wrapping to a small count.
    const int64_t total = int64_t(count) * (multiplier == 0 ? 1 : int64_t(multiplier));
    // Count 3 with multiplier 0 gives 3, 250 times 300 gives 75000 and is stored as 65535, and a
    // negative product becomes 0.
    item->count = uint16_t(std::clamp<int64_t>(total, 0, 0xFFFF));
    return item;
}

namespace {

// The rewards and, when at least 5 bytes are left, the faction tail.
void ReadRewards(MessageFields& f, MissionRecord* r) {
    r->choiceMask = f.I32();
    r->ap = f.I32();
    r->experience = f.I32();
    r->chips = f.I32();
    f.Text(r->knowledge, sizeof r->knowledge);
    for (auto& item : r->rewardItems)
        item = ReadMissionRewardItem(f);
    // Returning here leaves cut as it is, so a message that stops before the faction tail can
    // still count as complete.
    if (f.cut || f.Rem() < 5)
        return;
    if (f.ver < kMissionFactionIdVersion)
        f.Text(r->factionName, sizeof r->factionName);
    else
        r->factionId = f.I32();
    r->factionAmount = f.I32();
    r->factionCap = f.I32();
}

}  // namespace

bool ReadMissionAdd(MessageFields& f, MissionRecord* r) {
    *r = MissionRecord{};
    r->id = f.I32();
    r->flags = f.U32();
    // The 16 bits are taken as signed: 0xFFFF becomes -1.
    r->level = int16_t(f.U16());
    r->county = f.I32();
    r->expiry = f.F64();
    for (float& c : r->waypoint)
        c = float(f.F64());
    f.Text(r->name, sizeof r->name);
    f.Text(r->description, sizeof r->description);
    f.Text(r->extraText, sizeof r->extraText);
    for (MissionGoal& g : r->goals) {
        g.state = f.U8();
        f.Text(g.text, sizeof g.text);
    }
    f.Text(r->completionText, sizeof r->completionText);
    ReadRewards(f, r);
    CleanMissionText(r->name, sizeof r->name);
    CleanMissionText(r->description, sizeof r->description);
    CleanMissionText(r->completionText, sizeof r->completionText);
    return !f.cut;
}

bool ReadMissionOffer(MessageFields& f, MissionRecord* r) {
    *r = MissionRecord{};
    r->id = f.I32();
    r->flags = f.U32();
    // Older data lacks this word; reading it there would shift the level and the fields after it.
    if (f.ver >= kMissionOfferGroupVersion) {
        // The group bit follows bit 7 of this word, whatever the flags said.
        if (f.I32() & 0x80)
            r->flags |= kMissionGroup;
        else
            r->flags &= ~uint32_t(kMissionGroup);
    }
    r->level = int16_t(f.U16());
    r->offerExtra = int16_t(f.U16());
    f.Text(r->name, sizeof r->name);
    f.Text(r->description, sizeof r->description);
    f.Text(r->extraText, sizeof r->extraText);
    ReadRewards(f, r);
    CleanMissionText(r->name, sizeof r->name);
    CleanMissionText(r->description, sizeof r->description);
    return !f.cut;
}

// The mask decides the layout: a field is present when its bit is set, in rising bit order. Mask
// 0x21, for instance, carries the flags (bit 0) and goal 1's state (3 + 2 * 1 = bit 5). Absent
// fields stay zero, so test the mask before using one.
bool ReadMissionUpdate(MessageFields& f, MissionUpdate* u) {
    *u = MissionUpdate{};
    u->id = f.I32();
    u->mask = f.U32();
    if (u->mask & MissionUpdate::kFlagsBit)
        u->flags = f.U32();
    if (u->mask & MissionUpdate::kExpiryBit)
        u->expiry = f.F64();
    if (u->mask & MissionUpdate::kPositionBit)
        for (double& c : u->position)
            c = f.F64();
    for (int i = 0; i < MissionRecord::kGoals; ++i) {
        if (u->mask & MissionUpdate::StateBit(i))
            u->goals[i].state = f.U8();
        if (u->mask & MissionUpdate::TextBit(i))
            f.Text(u->goals[i].text, sizeof u->goals[i].text);
    }
    return !f.cut;
}
