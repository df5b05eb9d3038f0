// The player's requests to the game server: one function per request, each checking what it must locally, giving
// its feedback at once (a sound, a short animation, a chat line), writing one message on the game connection and
// returning without waiting for the answer. Destructive requests ask yes or no first. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/entities/uid.h"

class UIMgr;
class Connection;

// The chat line of a request refused locally, and the others the senders post.
inline constexpr char kDeadRefusal[] = "You can't do that while dead.";
// Item counts fit 8 bits up to this server data version.
inline constexpr int kLastByteCountVersion = 21;
// The largest picture a picture message carries.
inline constexpr long kPictureMaxBytes = 131072;

// A placed user object as its requests read it.
struct PlacedObjectRecord {
    UID uid;
    uint32_t modelId = 0;
    uint32_t flags = 0;  // 0x100: has a second text
    double x = 0, y = 0, z = 0;
    float bank = 0, pitch = 0, heading = 0;  // tenths of a degree
    const char* firstText = nullptr;
    const char* secondText = nullptr;
};

// The game connection of the network manager, or null.
Connection* GameConnection();
// The server's data version (0 without a network manager).
int ServerDataVersion();
// The system chat line (empty sender, kind 0, colour 49) through the UI manager's chat manager; nothing without.
void PostSystemChatLine(const char* text);

// ---- Items and the player's own state --------------------------------------------------------------------------
void SendDefineItem(uint32_t id, bool detailed);  // 2018 detailed, else 2059
void SendDefineItemByUid(const UID& uid);         // 2018
void SendPickItem(UIMgr* ui, uint32_t itemId);    // 2021; refused while dead
// 2022; refused while dead. target: null UID for none; position: three doubles or null.
void SendDropItem(uint32_t itemId, uint32_t count, const UID& target, const double* position);
// 2057; with confirm the destroy question instead. slotCode: a pack tab (below 240) or an equipment code.
void SendDestroyItem(const char* itemName, uint32_t itemId, uint32_t count, uint8_t slotCode, bool confirm,
                     bool wholeStack);
// Item action 15 through UseItem, or the salvage question.
void SalvageItem(UIMgr* ui, uint32_t itemId, const char* itemName, bool confirm);
void SendClearAugmentations(uint32_t itemId, const char* itemName, bool confirm);  // 2411
void SendPreciousItem(uint32_t itemId, uint8_t precious);                          // 2314; refused while dead
void SendSpendAP(uint32_t attributeId, uint32_t count);                            // 2105
void SendAugmentItem(uint32_t itemId, uint32_t attributeId, uint32_t type, uint32_t pointsSpent);  // 2410
void SendRemoveEffect(uint32_t effectId);                                                          // 2061
void SendResetInstance(int32_t instanceId);  // 2034: the current instance's id
// 2064: the answer to an effect offer (effect, caster low and high, accepted 0/1).
void SendEffectOfferAnswer(int32_t effectId, const UID& caster, bool accepted);
// 2324: the achievements of a category tab (code, 0).
void SendAchievementCategory(uint8_t code);
// 2135: the mask, then the parts whose bits are set in bit order (0x01 block[26], 0x02 appearance[40], 0x04 value,
// 0x08 small value, 0x10 text, 0x20 or else 0x100 value).
void SendCharUpdate(uint32_t mask, const char* text, uint32_t value, uint32_t smallValue, const uint8_t* appearance,
                    const uint8_t* block);
void SendPlayerNameRequest(const UID& uid);  // 2128; nothing for the null UID

// ---- World objects, containers, other characters ------------------------------------------------------------
void SendTriggerObject(const UID& object, int32_t action);  // 2026
// 2137; the code field only when a code is given. The code is never logged.
void SendTriggerLockedObject(const UID& object, uint16_t lockId, uint8_t action, const char* code);
void SendMerchantItemsRequest(UIMgr* ui, const UID& merchant);             // 2050
void SendCorpseItemsRequest(UIMgr* ui, const UID& corpse);                 // 2051
void SendQuestorOpen(const UID& giver);                                    // 2101
void SendVaultItemsRequest(const UID& vault, bool a, bool b);              // 2070
void SendStartTrade(const UID& partner, UIMgr* ui);                        // 2140
void SendScenePick(uint8_t kind, const UID& uid, const double* position);  // 2085
void SendTargetChange(const UID& target);                                  // 2120
void SendXMLUpdate(const UID& panelOwner, const char* xml);                // 2087

// ---- Action messages (whether an action may start is decided by the known actions) -----------------------------
// 2107 forms: target kind with the UID for kinds 1 and 2; a position; an item; a colour action.
void WriteDoAction(int32_t actionId, int8_t targetKind, const UID& target);
void SendDoPositionAction(int32_t actionId, double x, double y, double z);
void WriteItemAction(int32_t actionId, uint32_t itemId, uint32_t extra);
void WriteUseItem(uint32_t itemId, uint32_t extra);  // 2058
void WriteColorAction(uint32_t actionId, int8_t targetKind, const UID& target, const uint32_t values[4]);

// 2012: announces an animation of the local player (kind 1 an emote, 2 by number).
void BroadcastEmoteAnimation(uint16_t animation, uint8_t kind);

// ---- Placed user objects ------------------------------------------------------------------------------------
bool RequestUserModelList();                                                    // 2181, only while open
bool SendObjectAddRequest(const PlacedObjectRecord& object, uint32_t baseId);   // 2165
bool SendObjectUpdateRequest(uint32_t mask, const PlacedObjectRecord& object);  // 2136
bool SendObjectDeleteRequest(const UID& object);                                // 2007
bool SendObjectDeleteRequest(const PlacedObjectRecord* object);                 // nothing for null
// 2170; nothing without an owner (null).
void SendMiniGameUpdate(const UID* owner, int16_t kind, const uint8_t* data, int32_t length);

// ---- Regen, voice, social -----------------------------------------------------------------------------------
// With prompt: the fatal-injury prompt (once); without: message 2117 while the connection is open.
void RequestRegen(UIMgr* ui, bool prompt);
bool HasRegenPrompt();
// Frees a still open regen prompt (the server revived the player).
void CloseRegenPrompt();
void EnableVOIP();  // 2190
void SendIMStatus(uint32_t status);
void SendFriendListRequest();
void SendFriendAdd(const char* name);
void SendFriendUpdate(UIMgr* ui, const char* name, uint32_t flags);
void SendFriendDelete(const char* name);
void SendIgnoreAdd(const char* name);
void SendIgnoreDelete(const char* name);
void SendOnlineQuery(uint32_t first, uint32_t second, uint32_t selection, uint32_t flags);
void SendTeamMemberQuery(uint32_t memberId);
void SendJoinChatChannel(uint8_t channel, bool join);
void SendAchievementNotification(bool on);
void SendProfileRequest(const char* keyList);
// The profile movie's keys and values (null: no movie).
using ProfileValues = std::vector<std::pair<std::string, std::string>>;
void SendProfileUpdate(const ProfileValues* movie);
void SendProfileValue(const char* key, const char* value);
// 210: the picture file (at most kPictureMaxBytes) to a recipient with a text. The path is cut at its last
// backslash in place.
void SendPictureMessage(char* path, const char* recipient, const char* text);

// ---- The player-name cache ----------------------------------------------------------------------------------
// The name of a UID: the cached name ("_@@_" for an entry without one), or null after asking the server (2128).
const char* LookupPlayerName(UIMgr* ui, const UID& uid);
// Appends (name, UID) and tells the listeners (UI event "name known").
void AddPlayerName(UIMgr* ui, const UID& uid, const char* name);
