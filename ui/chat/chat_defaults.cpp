// The chat manager's built-in channels and filter records, as data.
#include <cstring>

#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/ui_shell.h"

namespace {

// Builds the starting channels and filters by walking constant tables in row order. Each row
// carries a condition that Holds evaluates when the row is reached, so configuration and the
// server data version decide which rows count. Alias rows and unlabelled filters look up channels
// by kind, so base rows stand before their aliases and CreateDefaultChannels has to run before
// CreateDefaultFilters. AddFilter numbers the filters in the order they are added.
enum class When { kAlways, kKeyValue, kFaction, kCombat };

// A channel row; an alias row names its base kind in aliasOf and uses only prefix and name.
struct ChannelRow {
    const char* name;
    const char* nameKey;  // the appconfig key naming the channel (null: the fixed name)
    int32_t kind;
    int32_t colour;
    const char* prefix;
    bool server, addressable, nameTag;
    When when;
    int32_t aliasOf;  // -2: not an alias
};

// Kind 0 is a real alias target ("say" points at it), so the marker has to lie outside the kinds.
constexpr int32_t kNoAlias = -2;

// A base row must stand above its aliases: "tell" and "whisper" look up kind 127 the moment they
// are reached, so Private comes first.
const ChannelRow kChannels[] = {
    {"Local", nullptr, 0, 40, "l", false, true, false, When::kAlways, kNoAlias},
    {"say", nullptr, 0, 0, "s", false, false, false, When::kAlways, 0},
    {"Region", nullptr, 1, 41, "g", false, true, true, When::kAlways, kNoAlias},
    {"Team", nullptr, 2, 42, "t", false, true, true, When::kAlways, kNoAlias},
    {"Raid", nullptr, 5, 42, "r", false, true, true, When::kAlways, kNoAlias},
    {"Clan", nullptr, 3, 43, "c", false, true, true, When::kAlways, kNoAlias},
    {"Officer", nullptr, 12, 43, "o", false, true, true, When::kAlways, kNoAlias},
    {"Auction", nullptr, 4, 44, "a", false, true, true, When::kAlways, kNoAlias},
    {"Emote", nullptr, 6, 47, "e", false, true, false, When::kAlways, kNoAlias},
    {"Overhead", nullptr, 7, 49, nullptr, false, false, true, When::kAlways, kNoAlias},
    {"Popup", nullptr, 8, 49, nullptr, false, false, true, When::kAlways, kNoAlias},
    {"Debug", nullptr, 10, 48, nullptr, false, false, false, When::kAlways, kNoAlias},
    {"Default", nullptr, 13, 49, nullptr, false, false, false, When::kAlways, kNoAlias},
    {"Combat", nullptr, 14, 52, nullptr, false, false, false, When::kAlways, kNoAlias},
    {"Global", "GlobalChatChannelName", 15, 49, nullptr, true, true, true, When::kAlways, kNoAlias},
    {nullptr, "Global1ChatChannelName", 20, 122, nullptr, true, true, true, When::kKeyValue, kNoAlias},
    {nullptr, "Global2ChatChannelName", 21, 140, nullptr, true, true, true, When::kKeyValue, kNoAlias},
    {nullptr, "SectorChatChannelName", 22, 147, nullptr, true, true, true, When::kKeyValue, kNoAlias},
    {"Broadcast", nullptr, 11, 50, nullptr, false, true, false, When::kAlways, kNoAlias},
    {"Event", nullptr, 16, 51, nullptr, false, false, false, When::kAlways, kNoAlias},
    {"Private", nullptr, 127, 45, nullptr, false, false, true, When::kAlways, kNoAlias},
    {"tell", nullptr, 0, 0, nullptr, false, false, false, When::kAlways, 127},
    {"whisper", nullptr, 0, 0, nullptr, false, false, false, When::kAlways, 127},
    {"Faction", nullptr, 17, 121, nullptr, true, true, true, When::kFaction, kNoAlias},
    {"NPC Chat", nullptr, 19, 40, nullptr, false, false, false, When::kAlways, kNoAlias},
};

// A filter row: channel kind -1 with a label, or a channel's name as label.
struct FilterRow {
    const char* label;
    // In the two filter tables each bit is 1 << channel kind: 0x41 covers kinds 0 and 6, 0x980
    // covers 7, 8 and 11. A new row has to follow this.
    uint32_t mask;
    int32_t channelKind;
    When when;
    const char* nameKey;  // kKeyValue: the key that must have a value
};

const FilterRow kFiltersBeforeCombat[] = {
    {nullptr, 0x41, 0, When::kAlways, nullptr},      {nullptr, 0x2, 1, When::kAlways, nullptr},
    {nullptr, 0x4, 2, When::kAlways, nullptr},       {nullptr, 0x20, 5, When::kAlways, nullptr},
    {nullptr, 0x8, 3, When::kAlways, nullptr},       {nullptr, 0x1000, 12, When::kAlways, nullptr},
    {nullptr, 0x10, 4, When::kAlways, nullptr},      {"Faction", 0x20000, -1, When::kFaction, nullptr},
    {"NPC Chat", 0x80000, -1, When::kFaction, nullptr}, {"Combat Filters", 0x4000, -1, When::kCombat, nullptr},
};

const FilterRow kFiltersAfterCombat[] = {
    {"Event", 0x10000, -1, When::kAlways, nullptr},
    {"System", 0x980, -1, When::kAlways, nullptr},
    {nullptr, 0x8000, 15, When::kAlways, nullptr},
    {nullptr, 0x100000, 20, When::kKeyValue, "Global1ChatChannelName"},
    {nullptr, 0x200000, 21, When::kKeyValue, "Global2ChatChannelName"},
    {nullptr, 0x400000, 22, When::kKeyValue, "SectorChatChannelName"},
};

struct CombatRow {
    const char* label;
    // A separate bit space from FilterRow::mask: 0x10 is Miss here and kind 4 there, so the combat
    // flag AddFilter stores must tell them apart. The rows do not overlap; 0xF4000000 leaves out
    // 0x8000000, which has its own row.
    uint32_t mask;
    bool option;
};

const CombatRow kCombatFilters[] = {
    {"Miss", 0x10, false},          {"Hit", 0x20, false},           {"Mutation", 0x8, false},
    {"Damage Shield", 0x40, false}, {"Kill", 0x80, false},          {"Environment", 0x600, false},
    {"Critical Hit", 0x800, false}, {"Glancing Blow", 0x1000, false}, {"Resisted", 0x2000, false},
    {"Target Error", 0xF4000000, false}, {"No Target", 0x8000000, false}, {"Self (Attacker)", 0x1, true},
    {"Self (Target)", 0x2, true},   {"Other", 0x4, true},
};

// An empty value counts as no value, so callers need one null test for both, and for a null key.
const char* KeyValue(const char* key) {
    const char* value = key ? UiShellCall::ConfigValue(key) : nullptr;
    return value && *value ? value : nullptr;
}

bool CombatOn() {
    return ChatCombatEnabled();
}

// The key matters for kKeyValue alone. kFaction needs both conditions: with combat on, server data
// version 28 fails and 29 passes; with combat off the version is not asked for.
bool Holds(When when, const char* key) {
    switch (when) {
        case When::kAlways: return true;
        case When::kKeyValue: return KeyValue(key) != nullptr;
        case When::kCombat: return CombatOn();
        case When::kFaction: return CombatOn() && ChatCall::ServerDataVersion() >= 29;
    }
    return false;
}

}  // namespace

bool ChatCombatEnabled() {
    return UiShellCall::ConfigBool("Combat");
}

void ChatMgr::CreateDefaultChannels() {
    for (const ChannelRow& row : kChannels) {
        if (!Holds(row.when, row.nameKey))
            continue;
        if (row.aliasOf != kNoAlias) {
            ChatChannel::InitAlias(ChatChannel::FindByKind(row.aliasOf), row.prefix, row.name);
            continue;
        }
        // A configured name beats the fixed one: Global takes the key's value if there is one and
        // stays "Global" otherwise. kKeyValue rows have no fixed name, but Holds has already found
        // a value for theirs.
        const char* name = row.nameKey ? KeyValue(row.nameKey) : nullptr;
        auto* channel = new ChatChannel(row.server, name ? name : row.name, row.kind, row.colour, row.prefix,
                                        row.addressable, row.nameTag);
        // Key-named channels start out unavailable; while one is also inactive,
        // ChatWnd::SetChannel refuses it with the missing-permission text.
        if (row.when == When::kKeyValue)
            channel->SetAvailable(false);
    }
}

// The label comes from the first source that fits: the given text, a single blank for a filter
// without a channel, the channel's current name. A kind with no name still gets a filter and an
// id, marked labelMissing.
void ChatMgr::AddFilter(int32_t channelKind, uint32_t mask, const char* label, bool combat, bool option) {
    ChatFilter filter;
    filter.mask = mask;
    filter.channelKind = channelKind;
    if (label) {
        filter.label = label;
    } else if (channelKind < 0) {
        filter.label = " ";
    } else if (const char* name = ChatChannel::GetNameByKind(channelKind)) {
        filter.label = name;
    } else {
        filter.labelMissing = true;
    }
    filter.id = ++lastFilterId_;
    filter.combat = combat;
    filter.attackerTargetOption = option;
    filters_.push_back(std::move(filter));
}

void ChatMgr::CreateCombatFilters() {
    for (const CombatRow& row : kCombatFilters)
        AddFilter(-1, row.mask, row.label, true, row.option);
}

void ChatMgr::CreateDefaultFilters() {
    for (const FilterRow& row : kFiltersBeforeCombat)
        if (Holds(row.when, row.nameKey))
            AddFilter(row.channelKind, row.mask, row.label, false, false);
    // The combat block sits between the two tables, which fixes its place in the list and its ids;
    // with Combat off it vanishes together with the kCombat and kFaction rows.
    if (CombatOn())
        CreateCombatFilters();
    for (const FilterRow& row : kFiltersAfterCombat)
        if (Holds(row.when, row.nameKey))
            AddFilter(row.channelKind, row.mask, row.label, false, false);
}
