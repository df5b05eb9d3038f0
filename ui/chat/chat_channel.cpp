// The channel registry, the chat colours with their overrides and the channel and colour lines of the layout file.
#include "ui/chat/chat_channel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ui/window_layout.h"
#include "ui/window_skins.h"

namespace {

// One registry entry: the registered name, the list value (the kind, -1 for an alias) and the record.
struct RegistryEntry {
    std::string name;
    int32_t value;
    ChatChannel* channel;
};

// The function-local static is built on first use, so a channel constructed during static
// initialisation can still register. Entries keep creation order, which the lookups rely on to
// choose between duplicates.
std::vector<RegistryEntry>& Registry() {
    static std::vector<RegistryEntry> registry;
    return registry;
}

int32_t g_count = 0;

struct ColourOverride {
    int32_t id;
    uint32_t rgb;
};

std::vector<ColourOverride>& Overrides() {
    static std::vector<ColourOverride> overrides;
    return overrides;
}

int32_t g_editedId = -1;

// Cuts the text to size - 1 characters and terminates it; null text becomes an empty string.
void CopyBounded(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

ChatChannel::ChatChannel(bool serverChannel, const char* name, int32_t kind, int32_t colourId, const char* prefix,
                         bool addressable, bool nameTag)
    : kind_(kind), server_(serverChannel), addressable_(addressable), nameTag_(nameTag), colourId_(colourId) {
    CopyBounded(name_, sizeof name_, name);
    // Six characters, the blank and the terminator fill the 8 bytes of prefix_ exactly. The stored
    // blank is also what FindByCommand matches, so a typed prefix must be followed by a space.
    if (prefix && *prefix)
        std::snprintf(prefix_, sizeof prefix_, "%.6s ", prefix);
    // Comes after the name is copied, since Register takes registeredName_ from name_.
    Register(kind);
}

// The registry keeps the new record, and DestroyAll deletes it. server_ stays false, so
// SaveSettings skips aliases.
ChatChannel* ChatChannel::InitAlias(const ChatChannel* base, const char* prefix, const char* aliasName) {
    auto* alias = new ChatChannel;
    alias->kind_ = base ? base->kind_ : 13;
    alias->colourId_ = base ? base->colourId_ : 49;
    alias->alias_ = true;
    alias->available_ = false;
    alias->joined_ = false;
    alias->addressable_ = true;
    CopyBounded(alias->name_, sizeof alias->name_, aliasName);
    if (prefix && *prefix)
        std::snprintf(alias->prefix_, sizeof alias->prefix_, "%.6s ", prefix);
    // Listed under -1 instead of kind_, so looking up the base's kind passes over the alias.
    alias->Register(-1);
    return alias;
}

void ChatChannel::Register(int32_t listValue) {
    creationIndex_ = g_count++;
    registeredName_ = name_;
    Registry().push_back({registeredName_, listValue, this});
}

ChatChannel::~ChatChannel() {
    auto& registry = Registry();
    const size_t before = registry.size();
    // Matches by address, so a changed name or kind doesn't matter. DestroyAll depends on this
    // removal to make progress.
    std::erase_if(registry, [this](const RegistryEntry& e) { return e.channel == this; });
    if (registry.size() != before)
        --g_count;
}

void ChatChannel::SetName(const char* name) {
    CopyBounded(name_, sizeof name_, name);
}

// When several entries share a kind, the earliest registered one wins.
ChatChannel* ChatChannel::FindByKind(int32_t kind) {
    for (const RegistryEntry& e : Registry())
        if (e.value == kind)
            return e.channel;
    return nullptr;
}

// The result points into the record: SetName changes the text in place, and the pointer dies with
// the channel.
const char* ChatChannel::GetNameByKind(int32_t kind) {
    const ChatChannel* channel = FindByKind(kind);
    return channel ? channel->name_ : nullptr;
}

// The index is a position in the registry, aliases included, and not creationIndex_: destroying a
// channel moves later ones down.
ChatChannel* ChatChannel::GetAt(int32_t index) {
    const auto& registry = Registry();
    return index >= 0 && size_t(index) < registry.size() ? registry[size_t(index)].channel : nullptr;
}

int32_t ChatChannel::GetCount() {
    return g_count;
}

// Tries each addressable record in creation order, name before prefix and ignoring case, so an
// earlier record's prefix beats a later record's name.
ChatChannel* ChatChannel::FindByCommand(const char* text, int32_t* offset) {
    if (!text || text[0] != '/' || Registry().empty())
        return nullptr;
    const char* rest = text + 1;
    const size_t restLength = std::strlen(rest);
    for (const RegistryEntry& e : Registry()) {
        ChatChannel* channel = e.channel;
        if (!channel->addressable_)
            continue;
        const size_t nameLength = std::strlen(channel->name_);
        // The name must end at a blank or the end of the line: "/Tradex" doesn't match a channel
        // named "Trade".
        if (nameLength && nameLength <= restLength && strncasecmp(rest, channel->name_, nameLength) == 0 &&
            (rest[nameLength] == ' ' || rest[nameLength] == '\0')) {
            // Counts the slash, the name and the blank after it: in "/Trade hello" the offset is 5
            // + 2 = 7, the "h".
            if (offset)
                *offset = int32_t(nameLength) + 2;
            return channel;
        }
        const size_t prefixLength = std::strlen(channel->prefix_);
        if (prefixLength && prefixLength <= restLength && strncasecmp(rest, channel->prefix_, prefixLength) == 0) {
            // prefix_ already contains its blank, so only the slash is added: "/p hi" with prefix
            // "p " gives 2 + 1 = 3.
            if (offset)
                *offset = int32_t(prefixLength) + 1;
            return channel;
        }
    }
    return nullptr;
}

void ChatChannel::DestroyAll() {
    // The records leave the registry one by one (each destructor removes its own entries).
    while (!Registry().empty()) {
        // Every registered record is deleted here, so channels must be created with new.
        ChatChannel* channel = Registry().front().channel;
        if (channel->kind_ == 17 && !channel->alias_)
            channel->SetName("Faction");
        delete channel;
    }
    g_count = 0;
    Overrides().clear();
    g_editedId = -1;
}

void ChatChannel::SaveSettings(std::string* out) {
    if (!out)
        return;
    for (const RegistryEntry& e : Registry()) {
        const ChatChannel* c = e.channel;
        if (!c->server_)
            continue;
        // The longest line is 160 characters, with a 127-character name and an 11-character id, so
        // nothing is cut.
        char line[200];
        // jn comes from IsActive, so an unavailable channel is written as 0 even when joined.
        std::snprintf(line, sizeof line, "CHATCHANNEL=,id%d,jn%u %s\r\n", c->kind_, c->IsActive() ? 1u : 0u, c->name_);
        *out += line;
    }
}

// Channels must be registered beforehand, as unmatched records are ignored. available_ isn't
// touched, and channels without a record keep their state.
void ChatChannel::LoadSettings(const std::vector<ChatChannelSetting>& records) {
    for (const ChatChannelSetting& record : records) {
        // Only the channel of that very kind: an id out of any channel's range names none.
        if (ChatChannel* channel = FindByKind(record.id))
            channel->joined_ = record.joined != 0;
    }
}

// ---- Colours ------------------------------------------------------------------------------------------------------

void GetChatColor(int32_t id, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* alpha) {
    uint8_t rgba[4] = {255, 255, 255, 255};
    const auto& overrides = Overrides();
    // Overrides are searched first, so they also apply to ids outside 0-511; the first entry for
    // an id wins.
    auto it = std::find_if(overrides.begin(), overrides.end(), [id](const ColourOverride& o) { return o.id == id; });
    if (it != overrides.end()) {
        // Red sits in the low byte: 0x0080FF gives red 255, green 128, blue 0.
        rgba[0] = uint8_t(it->rgb);
        rgba[1] = uint8_t(it->rgb >> 8);
        rgba[2] = uint8_t(it->rgb >> 16);
    } else if (id >= 0 && id < 512) {
        GetSkinPaletteColor(id, CurrentSkinPalettes(), rgba);
    }
    if (red)
        *red = rgba[0];
    if (green)
        *green = rgba[1];
    if (blue)
        *blue = rgba[2];
    if (alpha)
        *alpha = rgba[3];
}

void SetEditedChatColorId(int32_t id) {
    g_editedId = id;
}

int32_t EditedChatColorId() {
    return g_editedId;
}

// Removing first leaves one entry per id and moves it to the end, which changes the order
// SaveChatColors writes. The top byte is dropped.
void SetChatColorOverride(int32_t id, uint32_t packedRgb) {
    RemoveChatColorOverride(id);
    Overrides().push_back({id, packedRgb & 0xFFFFFF});
}

void StoreChatColor(uint8_t red, uint8_t green, uint8_t blue) {
    if (g_editedId < 0)
        return;
    SetChatColorOverride(g_editedId, uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16);
}

bool HasChatColorOverride(int32_t id) {
    return std::any_of(Overrides().begin(), Overrides().end(), [id](const ColourOverride& o) { return o.id == id; });
}

// Removes every entry for the id, including duplicates appended by LoadChatColors.
void RemoveChatColorOverride(int32_t id) {
    std::erase_if(Overrides(), [id](const ColourOverride& o) { return o.id == id; });
}

void ClearChatColorOverrides() {
    Overrides().clear();
}

int32_t GetChatColorOverrideCount() {
    return int32_t(Overrides().size());
}

void SaveChatColors(std::string* out) {
    if (!out)
        return;
    for (const ColourOverride& o : Overrides()) {
        char line[64];
        // Both places that add overrides mask to 24 bits, so rgb takes at most six hex digits,
        // without leading zeros: 0x0080FF is written as 80FF.
        std::snprintf(line, sizeof line, "CHATCOLOR=,id%d,rgb%X\r\n", o.id, o.rgb);
        *out += line;
    }
}

// Existing overrides stay in front of the loaded ones, so call ClearChatColorOverrides first to
// replace the whole set.
void LoadChatColors(const std::vector<ChatColourSetting>& records) {
    for (const ChatColourSetting& record : records)
        Overrides().push_back({record.id, record.rgb & 0xFFFFFF});
}
