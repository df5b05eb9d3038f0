// Chat channels and colours: the one registry of channel records (creation order, looked up by kind, by typed
// command or by index), the colour of a chat colour id with the player's overrides, and the CHATCHANNEL and
// CHATCOLOR lines of the layout file. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChatChannelSetting;
struct ChatColourSetting;

class ChatChannel {
public:
    // Registers a channel (available and joined); a null name or prefix gives an empty one. The name keeps at most
    // 127 characters, the prefix at most 6 followed by one blank.
    ChatChannel(bool serverChannel, const char* name, int32_t kind, int32_t colourId, const char* prefix,
                bool addressable, bool nameTag);
    // Leaves the registry.
    ~ChatChannel();
    ChatChannel(const ChatChannel&) = delete;
    ChatChannel& operator=(const ChatChannel&) = delete;

    // An alias record: a second name (and prefix) for the base channel; never found by kind.
    static ChatChannel* InitAlias(const ChatChannel* base, const char* prefix, const char* aliasName);

    // ---- Registry --------------------------------------------------------------------------------------------
    static ChatChannel* FindByKind(int32_t kind);
    static const char* GetNameByKind(int32_t kind);
    static ChatChannel* GetAt(int32_t index);
    static int32_t GetCount();
    // The channel a typed line names ("/name text" or "/prefix text"); offset: where the message text starts.
    static ChatChannel* FindByCommand(const char* text, int32_t* offset);
    // Frees every record and the colour overrides.
    static void DestroyAll();

    // Writes "CHATCHANNEL=,id%d,jn%u %s\r\n" for every server channel.
    static void SaveSettings(std::string* out);
    // Sets the joined byte of the first channel of each record's kind (the id read as a signed byte).
    static void LoadSettings(const std::vector<ChatChannelSetting>& records);

    int32_t GetKind() const { return kind_; }
    bool IsAddressable() const { return addressable_; }
    int32_t GetColorId() const { return colourId_; }
    const char* GetPrefix() const { return prefix_; }
    const char* GetName() const { return name_; }
    bool IsAlias() const { return alias_; }
    bool IsServerChannel() const { return server_; }
    bool ShowsNameTag() const { return nameTag_; }
    bool IsActive() const { return available_ && joined_; }
    bool IsAvailable() const { return available_; }
    bool IsJoined() const { return joined_; }
    void SetAvailable(bool on) { available_ = on; }
    void SetJoined(bool on) { joined_ = on; }
    // Copies at most 127 characters.
    void SetName(const char* name);

private:
    ChatChannel() = default;
    void Register(int32_t listValue);

    int32_t creationIndex_ = 0;
    int32_t kind_ = 0;
    bool alias_ = false;
    bool server_ = false;
    bool available_ = true;
    bool joined_ = true;
    bool addressable_ = false;
    bool nameTag_ = false;
    int32_t colourId_ = 0;
    char name_[128] = {};
    char prefix_[8] = {};
    std::string registeredName_;
};

// ---- Colours ------------------------------------------------------------------------------------------------
// The colour of a chat colour id: an override (alpha 255) or the UI palette's entry (ids 0-255 the default palette,
// 256-511 the extended one at id - 256); white outside both. Every out pointer may be null.
void GetChatColor(int32_t id, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* alpha);
// Stores an override (red | green << 8 | blue << 16) for the id the picker edits; nothing when none is edited.
void StoreChatColor(uint8_t red, uint8_t green, uint8_t blue);
// The id the picker edits (-1: none).
void SetEditedChatColorId(int32_t id);
int32_t EditedChatColorId();
// Replaces the id's overrides by one.
void SetChatColorOverride(int32_t id, uint32_t packedRgb);
bool HasChatColorOverride(int32_t id);
void RemoveChatColorOverride(int32_t id);
void ClearChatColorOverrides();
int32_t GetChatColorOverrideCount();
// "CHATCOLOR=,id%d,rgb%X\r\n" for every override in order.
void SaveChatColors(std::string* out);
// Appends each pair (its low 24 bits) in file order.
void LoadChatColors(const std::vector<ChatColourSetting>& records);
