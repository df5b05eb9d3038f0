// The request senders: the wire format of each request, its local checks and feedback.
#include "ui/request_senders.h"

#include <strings.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/event_listener.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "game/entities/entity_links.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "ui/request_links.h"
#include "ui/request_local.h"
#include "ui/ui_manager.h"

namespace {

// Begin puts these numbers at the head of the messages, so each one is tied to the body its sender
// writes. Changing a number or a body needs the same change on the receiving side.
enum : int {
    kMsgProfileRequest = 200,
    kMsgProfileUpdate = 201,
    kMsgProfileByName = 202,
    kMsgPicture = 210,
    kMsgFriendAdd = 301,
    kMsgFriendUpdate = 302,
    kMsgFriendDelete = 303,
    kMsgIMStatus = 304,
    kMsgIgnoreAdd = 306,
    kMsgIgnoreDelete = 307,
    kMsgFriendList = 309,
    kMsgOnlineQuery = 310,
    kMsgTeamMemberQuery = 318,
    kMsgObjectDelete = 2007,
    kMsgEmote = 2012,
    kMsgDefineItemDetailed = 2018,
    kMsgPickItem = 2021,
    kMsgDropItem = 2022,
    kMsgTriggerObject = 2026,
    kMsgDeleteMission = 2034,
    kMsgJoinChatChannel = 2039,
    kMsgMerchantItems = 2050,
    kMsgCorpseItems = 2051,
    kMsgDestroyItem = 2057,
    kMsgUseItem = 2058,
    kMsgDefineItem = 2059,
    kMsgRemoveEffect = 2061,
    kMsgEffectOffer = 2064,
    kMsgVaultItems = 2070,
    kMsgScenePick = 2085,
    kMsgXMLUpdate = 2087,
    kMsgQuestorOpen = 2101,
    kMsgSpendAP = 2105,
    kMsgDoAction = 2107,
    kMsgSetTarget = 2120,
    kMsgPlayerName = 2128,
    kMsgCharUpdate = 2135,
    kMsgObjectUpdate = 2136,
    kMsgTriggerLocked = 2137,
    kMsgStartTrade = 2140,
    kMsgObjectAdd = 2165,
    kMsgMiniGame = 2170,
    kMsgUserModelList = 2181,
    kMsgVoice = 2190,
    kMsgPrecious = 2314,
    kMsgAchievementCategory = 2324,
    kMsgAchievementNotification = 2327,
    kMsgAugmentItem = 2410,
    kMsgClearAugmentations = 2411,
};

const char* TrueFalse(bool on) {
    return on ? "true" : "false";
}

// x10 into an int32 and angles into an int16, truncated toward zero; out-of-range values saturate.
int32_t TenTimes(double value) {
    // 12.39 becomes 123 and -0.19 becomes -1, since the fraction is cut after the multiplication.
    const double scaled = std::trunc(value * 10.0);
    // Only NaN differs from itself. It is sent as 0, because converting it to an integer is
    // undefined.
    if (!(scaled == scaled))
        return 0;
    // The limits are tested before the cast, as converting a double outside the int32 range is
    // undefined behaviour.
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(scaled);
}
// Works like TenTimes but without the scaling: 359.9 becomes 359, NaN becomes 0 and 40000 becomes
// 32767.
int16_t Angle16(float value) {
    const double t = std::trunc(double(value));
    if (!(t == t))
        return 0;
    if (t >= 32767.0)
        return INT16_MAX;
    if (t <= -32768.0)
        return INT16_MIN;
    return static_cast<int16_t>(t);
}

// Ignores case, so "Bob" matches "bob". A null name gives false, which is why the friend and
// ignore senders test for null themselves.
bool SameNameAsPlayer(const char* name) {
    const char* own = req::PlayerName();
    return name && own && strcasecmp(name, own) == 0;
}

// The three coordinates x10 (the placed-object requests).
void WritePosition10(Connection* c, const PlacedObjectRecord& o) {
    // The order x, y, z is part of the wire format of both the add and the update request.
    c->WriteInt32(TenTimes(o.x));
    c->WriteInt32(TenTimes(o.y));
    c->WriteInt32(TenTimes(o.z));
}
void WriteAngles(Connection* c, const PlacedObjectRecord& o) {
    c->WriteInt16(Angle16(o.bank));
    c->WriteInt16(Angle16(o.pitch));
    c->WriteInt16(Angle16(o.heading));
}

}  // namespace

// ---- Shared helpers ---------------------------------------------------------------------------------------------

Connection* GameConnection() {
    // Looked up again on each call, so a sender never keeps a connection from an earlier one. Null
    // means that there is no manager or no game connection.
    NetManager* net = GetNetManager();
    return net ? net->GetGameConnection() : nullptr;
}

// Gives 0 without a manager, which SendDropItem would compare like any old version; in that case
// it has no connection to write to either.
int ServerDataVersion() {
    NetManager* net = GetNetManager();
    return net ? net->GetServerDataVersion() : 0;
}

void PostSystemChatLine(const char* text) {
    if (UIMgr* ui = TheUIMgr())
        ui->ChatSystemMessage("", text);
}

namespace req {

// Every non-null result must reach End, also when the message has no body. Between the two calls
// nothing else should open a message on this connection.
Connection* Begin(int number) {
    Connection* c = GameConnection();
    if (c)
        c->BeginMessage(number);
    return c;
}

// Accepts null, so a message without a body can be written as End(Begin(number)) with no test in
// between.
bool End(Connection* c) {
    return c && c->EndMessageAndSend();
}

bool IsOpen() {
    Connection* c = GameConnection();
    return c && c->IsOpen();
}

// Low half first, then high. The receiver depends on this order in every message that carries a
// UID.
void WriteUid(Connection* c, const UID& uid) {
    c->WriteUInt32(uid.low);
    c->WriteUInt32(uid.high);
}

const char* PlayerName() {
    // The player's own entry, else the character the shell entered the world with.
    const PlayerLinks& p = PlayerLink();
    // Only a null name falls back to the shell's character; an empty one from the link is returned
    // as it is. The result is never null.
    const char* name = p.name ? p.name() : nullptr;
    if (!name)
        name = UiShellCall::CharacterName();
    return name ? name : "";
}

// The caller decides what a refusal means: picking up and dropping stop here, while the corpse and
// trade requests ignore the result and only show the line.
bool RefuseIfDead() {
    if (!local_player::IsDead())
        return false;
    PostSystemChatLine(kDeadRefusal);
    return true;
}

void PlaySound(const char* name) {
    UiShellCall::PlaySound(name);
}

void ReachEmote(int emote) {
    const int32_t stance = local_player::Stance();
    // Nothing is played or announced while prone, in a stance of 128 or more unless sitting, or
    // while another secondary animation runs.
    if (stance == local_player::kStanceProne || (stance >= 128 && !local_player::IsSitting()) ||
        local_player::SecondaryRunning())
        return;
    // Riders play the same animation: mounts have their own emotes only above 10000.
    char name[16];
    // The number is padded to three digits: emote 436 gives "ue436", and 7 would give "ue007".
    std::snprintf(name, sizeof name, "%s%03d", "ue", emote);
    if (UiRequestLink().broadcastEmoteAnimation)
        UiRequestLink().broadcastEmoteAnimation(static_cast<uint16_t>(emote), 1);
    local_player::LoadSecondaryAnimation(name);
}

}  // namespace req

// ---- Items and the player's own state --------------------------------------------------------------------------

void SendDefineItem(uint32_t id, bool detailed) {
    LogPrintf(8, "DefineItem: %d", int32_t(id));
    // The detailed form shares its number with SendDefineItemByUid. The bodies differ: one 32-bit
    // id here, the two halves of a UID there.
    Connection* c = req::Begin(detailed ? kMsgDefineItemDetailed : kMsgDefineItem);
    if (!c)
        return;
    c->WriteUInt32(id);
    req::End(c);
}

void SendDefineItemByUid(const UID& uid) {
    LogPrintf(8, "DefineItem: Low:%d, High:%d", int32_t(uid.low), int32_t(uid.high));
    Connection* c = req::Begin(kMsgDefineItemDetailed);
    if (!c)
        return;
    req::WriteUid(c, uid);
    req::End(c);
}

void SendPickItem(UIMgr*, uint32_t itemId) {
    LogPrintf(8, "PickItem: %d", int32_t(itemId));
    if (req::RefuseIfDead())
        return;
    // The emote comes before Begin because its broadcast may open a message of its own, which must
    // not land inside this one. It also plays when there is no connection.
    req::ReachEmote(local_player::BareHanded() ? 436 : 437);
    Connection* c = req::Begin(kMsgPickItem);
    if (!c)
        return;
    c->WriteUInt32(itemId);
    req::End(c);
}

// The body is the item id and the count, followed by the target UID and the position when they are
// given.
void SendDropItem(uint32_t itemId, uint32_t count, const UID& target, const double* position) {
    LogPrintf(8, "DropItem: %d", int32_t(itemId));
    if (req::RefuseIfDead())
        return;
    req::ReachEmote(438);
    req::PlaySound("item_drop");
    Connection* c = req::Begin(kMsgDropItem);
    if (!c)
        return;
    c->WriteUInt32(itemId);
    // The field stays 32 bits wide for every server; only the value is narrowed. A count of 300
    // goes out as 44 up to kLastByteCountVersion and as 300 after it.
    c->WriteUInt32(ServerDataVersion() <= kLastByteCountVersion ? (count & 0xFFu) : (count & 0xFFFFu));
    // No marker tells which optional parts follow, so the UID has to stay in front of the
    // position.
    if (!target.IsNull())
        req::WriteUid(c, target);
    if (position)
        for (int i = 0; i < 3; ++i)
            c->WriteDouble(position[i]);
    req::End(c);
}

// With confirm set, nothing is sent yet: AskDestroy packs the values and its Yes calls back here
// with confirm false. On that second pass itemName and wholeStack are not read, since the count
// already carries the choice.
void SendDestroyItem(const char* itemName, uint32_t itemId, uint32_t count, uint8_t slotCode, bool confirm,
                     bool wholeStack) {
    if (confirm) {
        req::AskDestroy(itemName, itemId, count, slotCode, wholeStack);
        return;
    }
    LogPrintf(8, "DestroyItem: %d", int32_t(itemId));
    req::PlaySound("item_destroy");
    Connection* c = req::Begin(kMsgDestroyItem);
    if (!c)
        return;
    c->WriteUInt32(itemId);
    c->WriteUInt8(slotCode);
    c->WriteUInt16(static_cast<uint16_t>(count));
    req::End(c);
}

// The name is needed for the question only, so the Yes answer calls back with a null name and
// confirm false.
void SendClearAugmentations(uint32_t itemId, const char* itemName, bool confirm) {
    if (confirm) {
        req::AskClearAugmentations(itemId, itemName);
        return;
    }
    Connection* c = req::Begin(kMsgClearAugmentations);
    if (!c)
        return;
    c->WriteUInt32(itemId);
    req::End(c);
}

// A dead player gets the refusal line and the request is dropped before it is logged.
void SendPreciousItem(uint32_t itemId, uint8_t precious) {
    if (req::RefuseIfDead())
        return;
    LogPrintf(8, "PreciousItem: %d, %hu", int32_t(itemId), static_cast<unsigned short>(precious));
    Connection* c = req::Begin(kMsgPrecious);
    if (!c)
        return;
    c->WriteUInt32(itemId);
    c->WriteUInt8(precious);
    req::End(c);
}

void SendSpendAP(uint32_t attributeId, uint32_t count) {
    LogPrintf(8, "Spend AP - attr: %d, count: %d", int32_t(attributeId), int32_t(count));
    // Played before the connection is looked up, so it tells of the click and not of an answer
    // from the server.
    req::PlaySound("ap_spend");
    Connection* c = req::Begin(kMsgSpendAP);
    if (!c)
        return;
    c->WriteUInt32(attributeId);
    c->WriteUInt32(count);
    req::End(c);
}

void SendAugmentItem(uint32_t itemId, uint32_t attributeId, uint32_t type, uint32_t pointsSpent) {
    LogPrintf(8, "Augment Item - id: %d, attr: %d, type: %d, AP spent: %d", int32_t(itemId), int32_t(attributeId),
              int32_t(type), int32_t(pointsSpent));
    Connection* c = req::Begin(kMsgAugmentItem);
    if (!c)
        return;
    // The four values go out as 32-bit words in the order of the parameters; reordering the list
    // changes the message.
    for (uint32_t v : {itemId, attributeId, type, pointsSpent})
        c->WriteUInt32(v);
    req::End(c);
}

void SendRemoveEffect(uint32_t effectId) {
    LogPrintf(8, "Remove Effect: %d", int32_t(effectId));
    Connection* c = req::Begin(kMsgRemoveEffect);
    if (!c)
        return;
    c->WriteUInt32(effectId);
    req::End(c);
}

void SendResetInstance(int32_t instanceId) {
    Connection* c = req::Begin(kMsgDeleteMission);
    if (!c)
        return;
    c->WriteInt32(instanceId);
    req::End(c);
}

// The body is the effect id, the caster's UID halves in the order of WriteUid, and 1 for accepted
// or 0 for rejected.
void SendEffectOfferAnswer(int32_t effectId, const UID& caster, bool accepted) {
    LogPrintf(8, "Effect Offer: %d, %s", effectId, accepted ? "accepted" : "rejected");
    Connection* c = req::Begin(kMsgEffectOffer);
    if (!c)
        return;
    c->WriteInt32(effectId);
    c->WriteUInt32(caster.low);
    c->WriteUInt32(caster.high);
    c->WriteUInt8(accepted ? 1 : 0);
    req::End(c);
}

void SendAchievementCategory(uint8_t code) {
    Connection* c = req::Begin(kMsgAchievementCategory);
    if (!c)
        return;
    c->WriteUInt8(code);
    c->WriteUInt8(0);
    req::End(c);
}

// The mask goes first and tells the receiver which fields follow. They are written from the lowest
// bit up: mask 0x14 gives the value and then the text.
void SendCharUpdate(uint32_t mask, const char* text, uint32_t value, uint32_t smallValue, const uint8_t* appearance,
                    const uint8_t* block) {
    LogPrintf(8, "Char Update: %d", int32_t(mask));
    Connection* c = req::Begin(kMsgCharUpdate);
    if (!c)
        return;
    // Stands in for a missing block or appearance, so a field announced in the mask keeps its full
    // length. Its 40 bytes cover the larger of the two.
    static const uint8_t kZeros[40] = {};
    c->WriteUInt32(mask);
    if (mask & 0x01)
        c->WriteBytes(block ? block : kZeros, 26);
    if (mask & 0x02)
        c->WriteBytes(appearance ? appearance : kZeros, 40);
    if (mask & 0x04)
        c->WriteUInt32(value);
    // Only the low 8 bits are kept, though the field takes 16: 0x1FF goes out as 0x00FF.
    if (mask & 0x08)
        c->WriteUInt16(static_cast<uint16_t>(smallValue & 0xFFu));
    if (mask & 0x10)
        c->WriteString(text ? text : "");
    // This is separate from bit 0x04, so mask 0x24 writes the value twice, once for each field.
    if (mask & 0x120)  // 0x20, or else 0x100: the value once
        c->WriteUInt32(value);
    req::End(c);
}

// A null UID is dropped without a message. The name itself does not come back through this call;
// AddPlayerName stores one and announces it.
void SendPlayerNameRequest(const UID& uid) {
    if (uid.IsNull())
        return;
    Connection* c = req::Begin(kMsgPlayerName);
    if (!c)
        return;
    req::WriteUid(c, uid);
    req::End(c);
}

// ---- World objects, containers, other characters ------------------------------------------------------------

void SendTriggerObject(const UID& object, int32_t action) {
    LogPrintf(8, "TriggerObject: %d,%d Action=%d", int32_t(object.low), int32_t(object.high), action);
    // The reach animation goes with these three actions only; any other value sends the request
    // without it. It runs before Begin, as in SendPickItem.
    if (action == 0 || action == 1 || action == -1)
        req::ReachEmote(415);
    Connection* c = req::Begin(kMsgTriggerObject);
    if (!c)
        return;
    req::WriteUid(c, object);
    c->WriteInt32(action);
    req::End(c);
}

void SendTriggerLockedObject(const UID& object, uint16_t lockId, uint8_t action, const char* code) {
    // The code is a secret: only whether one was given shows in the log.
    LogPrintf(8, "TriggerLockedObject: %d,%d id=%d, Action=%d, Password='%s'", int32_t(object.low),
              int32_t(object.high), int32_t(lockId), int32_t(action), code ? "[redacted]" : "");
    // The action is a single unsigned byte here, so 255 takes the place of the -1 tested in
    // SendTriggerObject.
    if (action == 0 || action == 1 || action == 255)
        req::ReachEmote(415);
    Connection* c = req::Begin(kMsgTriggerLocked);
    if (!c)
        return;
    req::WriteUid(c, object);
    c->WriteUInt16(lockId);
    c->WriteUInt8(action);
    // A null code adds nothing to the message, while an empty one adds an empty string, so the two
    // differ on the wire.
    if (code)
        c->WriteString(code);
    req::End(c);
}

void SendMerchantItemsRequest(UIMgr*, const UID& merchant) {
    const UiRequestLinks& l = UiRequestLink();
    // A merchant already on show is not asked for again, which also saves the sound and the
    // clearing. Without the link the request is always made.
    if (l.merchantShows && l.merchantShows(merchant))
        return;
    LogPrintf(8, "Merchant Items: %d,%X", int32_t(merchant.low), merchant.high);
    // The old contents go before the request is sent, so they are not left standing under the new
    // merchant. They go even when there is no connection.
    if (l.clearMerchant)
        l.clearMerchant();
    req::PlaySound("merchant_bell");
    Connection* c = req::Begin(kMsgMerchantItems);
    if (!c)
        return;
    req::WriteUid(c, merchant);
    req::End(c);
}

void SendCorpseItemsRequest(UIMgr*, const UID& corpse) {
    const UiRequestLinks& l = UiRequestLink();
    if (l.corpseShows && l.corpseShows(corpse))
        return;
    req::RefuseIfDead();  // the request still goes on
    LogPrintf(8, "Corpse Items: %d,%X", int32_t(corpse.low), corpse.high);
    if (l.clearCorpse)
        l.clearCorpse();
    // Shift is read at the moment of the request, as the key may be released before the answer
    // arrives. A missing shiftHeld link counts as not held.
    if (l.setCorpseShift)
        l.setCorpseShift(l.shiftHeld && l.shiftHeld());
    Connection* c = req::Begin(kMsgCorpseItems);
    if (!c)
        return;
    req::WriteUid(c, corpse);
    req::End(c);
}

// Asks nothing when the conversation with this giver is already on show.
void SendQuestorOpen(const UID& giver) {
    const UiRequestLinks& l = UiRequestLink();
    if (l.conversationShows && l.conversationShows(giver))
        return;
    LogPrintf(8, "Questor Open: %d,%X", int32_t(giver.low), giver.high);
    Connection* c = req::Begin(kMsgQuestorOpen);
    if (!c)
        return;
    req::WriteUid(c, giver);
    req::End(c);
}

void SendVaultItemsRequest(const UID& vault, bool a, bool b) {
    LogPrintf(8, "Vault Items: %d,%X", int32_t(vault.low), vault.high);
    Connection* c = req::Begin(kMsgVaultItems);
    if (!c)
        return;
    // a wins over b: a gives 2, b alone gives 0, and neither gives 1. The byte goes in front of
    // the UID.
    c->WriteUInt8(a ? 2 : (!b ? 1 : 0));
    req::WriteUid(c, vault);
    req::End(c);
}

void SendStartTrade(const UID& partner, UIMgr*) {
    req::RefuseIfDead();  // the request still goes on
    LogPrintf(8, "Start Trade: %d,%X", int32_t(partner.low), partner.high);
    Connection* c = req::Begin(kMsgStartTrade);
    if (!c)
        return;
    req::WriteUid(c, partner);
    req::End(c);
}

void SendScenePick(uint8_t kind, const UID& uid, const double* position) {
    LogPrintf(8, "Scene Pick: %d", int32_t(kind));
    Connection* c = req::Begin(kMsgScenePick);
    if (!c)
        return;
    c->WriteUInt8(kind);
    // Only kinds 1 and 2 carry a UID. For any other kind the position follows the kind byte
    // directly, and the uid argument is ignored.
    if (kind == 1 || kind == 2)
        req::WriteUid(c, uid);
    // The three coordinates are always present; without a position they are zeros, so the length
    // depends on the kind alone.
    for (int i = 0; i < 3; ++i)
        c->WriteDouble(position ? position[i] : 0.0);
    req::End(c);
}

// There is no test for a null UID here, unlike in SendPlayerNameRequest: it is written like any
// other target.
void SendTargetChange(const UID& target) {
    Connection* c = req::Begin(kMsgSetTarget);
    if (!c)
        return;
    req::WriteUid(c, target);
    req::End(c);
}

void SendXMLUpdate(const UID& panelOwner, const char* xml) {
    LogPrintf(8, "SendXMLUpdate: %d, %d, %d", 3, int32_t(panelOwner.low), int32_t(panelOwner.high));
    Connection* c = req::Begin(kMsgXMLUpdate);
    if (!c)
        return;
    c->WriteUInt8(3);
    req::WriteUid(c, panelOwner);
    // Null goes out as an empty string, so the message keeps all three of its fields.
    c->WriteString(xml ? xml : "");
    req::End(c);
}

// ---- Action messages ----------------------------------------------------------------------------------------

void WriteDoAction(int32_t actionId, int8_t targetKind, const UID& target) {
    LogPrintf(8, "Do Action: %d", actionId);
    Connection* c = req::Begin(kMsgDoAction);
    if (!c)
        return;
    // The action messages under this number start with the action id and a kind byte, and the kind
    // decides what follows. Here kinds 1 and 2 add a UID and any other kind ends the message.
    c->WriteInt32(actionId);
    c->WriteInt8(targetKind);
    if (targetKind == 1 || targetKind == 2)
        req::WriteUid(c, target);
    req::End(c);
}

void SendDoPositionAction(int32_t actionId, double x, double y, double z) {
    LogPrintf(8, "Do Position Action: %d", actionId);
    Connection* c = req::Begin(kMsgDoAction);
    if (!c)
        return;
    c->WriteInt32(actionId);
    // Kind 3 announces three doubles. It is written unsigned here and signed in WriteDoAction,
    // which gives the same byte.
    c->WriteUInt8(3);
    for (double v : {x, y, z})
        c->WriteDouble(v);
    req::End(c);
}

void WriteItemAction(int32_t actionId, uint32_t itemId, uint32_t extra) {
    LogPrintf(8, "Do Item Action: %d", int32_t(itemId));
    Connection* c = req::Begin(kMsgDoAction);
    if (!c)
        return;
    c->WriteInt32(actionId);
    // Kind 4 announces an item: its id and one more word follow in place of a UID.
    c->WriteInt8(4);
    c->WriteUInt32(itemId);
    c->WriteUInt32(extra);
    req::End(c);
}

// Same two words as at the end of WriteItemAction, but under its own number and without an action
// id or kind byte.
void WriteUseItem(uint32_t itemId, uint32_t extra) {
    LogPrintf(8, "Use Item: %d", int32_t(itemId));
    Connection* c = req::Begin(kMsgUseItem);
    if (!c)
        return;
    c->WriteUInt32(itemId);
    c->WriteUInt32(extra);
    req::End(c);
}

void WriteColorAction(uint32_t actionId, int8_t targetKind, const UID& target, const uint32_t values[4]) {
    LogPrintf(8, "Do Action: %d", int32_t(actionId));
    Connection* c = req::Begin(kMsgDoAction);
    if (!c)
        return;
    c->WriteUInt32(actionId);
    c->WriteInt8(targetKind);
    // The UID is written whatever the kind, unlike in WriteDoAction, and four words follow it.
    // values must therefore point at four readable entries.
    req::WriteUid(c, target);
    for (int i = 0; i < 4; ++i)
        c->WriteUInt32(values[i]);
    req::End(c);
}

// Only tells the server; nothing is played here. ReachEmote loads the local animation itself.
void BroadcastEmoteAnimation(uint16_t animation, uint8_t kind) {
    LogPrintf(8, "BroadcastEmoteAnimation: Animation=%d", int32_t(animation));
    Connection* c = req::Begin(kMsgEmote);
    if (!c)
        return;
    c->WriteUInt16(animation);
    c->WriteUInt8(kind);
    req::End(c);
}

// ---- Placed user objects ------------------------------------------------------------------------------------

bool RequestUserModelList() {
    LogPrintf(8, "RequestUserModelList:");
    // A closed connection is refused before a message is opened. True means that the request went
    // out, not that a list has arrived.
    if (!req::IsOpen())
        return false;
    return req::End(req::Begin(kMsgUserModelList));
}

// Every field is written, without a mask. The result is that of End, so true means sent and not
// accepted by the server.
bool SendObjectAddRequest(const PlacedObjectRecord& o, uint32_t baseId) {
    LogPrintf(8, "Request Object Add: model=%d, base=%d", int32_t(o.modelId), int32_t(baseId));
    Connection* c = req::Begin(kMsgObjectAdd);
    if (!c)
        return false;
    c->WriteUInt32(o.modelId);
    c->WriteUInt32(o.flags);
    WritePosition10(c, o);
    WriteAngles(c, o);
    // Missing texts become empty strings, so the base id behind them stays where the receiver
    // looks for it.
    c->WriteString(o.firstText ? o.firstText : "");
    c->WriteString(o.secondText ? o.secondText : "");
    c->WriteUInt32(baseId);
    return req::End(c);
}

// Only the fields named in the mask are sent, from the lowest bit up: mask 0x09 gives the flags
// and then the position. The UID and the mask always come first.
bool SendObjectUpdateRequest(uint32_t mask, const PlacedObjectRecord& o) {
    LogPrintf(8, "Request Object Update: UID Low=%d, High=%d, Change=%d", int32_t(o.uid.low), int32_t(o.uid.high),
              int32_t(mask));
    Connection* c = req::Begin(kMsgObjectUpdate);
    if (!c)
        return false;
    req::WriteUid(c, o.uid);
    c->WriteUInt32(mask);
    if (mask & 0x01)
        c->WriteUInt32(o.flags);
    // Bit 0x02 is the second text and 0x04 the first, so here the second text goes out ahead of
    // the first, the reverse of the add request.
    if (mask & 0x02)
        c->WriteString(o.secondText ? o.secondText : "");
    if (mask & 0x04)
        c->WriteString(o.firstText ? o.firstText : "");
    if (mask & 0x08)
        WritePosition10(c, o);
    if (mask & 0x10)
        WriteAngles(c, o);
    return req::End(c);
}

bool SendObjectDeleteRequest(const UID& object) {
    LogPrintf(8, "Request Object Delete: UID Low=%d, High=%d", int32_t(object.low), int32_t(object.high));
    Connection* c = req::Begin(kMsgObjectDelete);
    if (!c)
        return false;
    req::WriteUid(c, object);
    return req::End(c);
}

// A null record gives false and sends nothing; otherwise the result is that of the UID form.
bool SendObjectDeleteRequest(const PlacedObjectRecord* object) {
    return object && SendObjectDeleteRequest(object->uid);
}

void SendMiniGameUpdate(const UID* owner, int16_t kind, const uint8_t* data, int32_t length) {
    if (!owner)
        return;
    LogPrintf(8, "MiniGame Update: %d,%d Type=%d", int32_t(owner->low), int32_t(owner->high), int32_t(kind));
    Connection* c = req::Begin(kMsgMiniGame);
    if (!c)
        return;
    c->WriteInt16(kind);
    c->WriteInt32(1);
    req::WriteUid(c, *owner);
    // The bytes are added raw, with no length in front, so they must stay last. Null data or a
    // length of 0 or less leaves the message ending at the owner.
    if (data && length > 0)
        c->WriteBytes(data, length);
    req::End(c);
}

// ---- Regen, voice, social -----------------------------------------------------------------------------------

void EnableVOIP() {
    // Works in stages: the sound option must be on, then the voice set-up must be there, and only
    // then is the login tried. A missing link counts as a no at its stage.
    const UiRequestLinks& l = UiRequestLink();
    if (!l.soundOptionBits || !(l.soundOptionBits() & 0x8))
        return;
    // Without a set-up this call only asks the server and returns; logging in takes a later call,
    // once voiceSetUp reports true.
    if (!l.voiceSetUp || !l.voiceSetUp()) {
        LogPrintf(8, "EnableVOIP:");
        if (req::IsOpen())
            req::End(req::Begin(kMsgVoice));
        return;
    }
    // With this state bit set, no login is tried.
    if (local_player::StateFlags() & (1u << 22))
        return;
    if (!l.voiceLogin || !l.voiceLogin())
        LogPrintf(1, "Voice_Login Failed!\n");
}

void SendIMStatus(uint32_t status) {
    LogPrintf(8, "Request IM Status: %d", int32_t(status));
    Connection* c = req::Begin(kMsgIMStatus);
    if (!c)
        return;
    c->WriteUInt32(status);
    req::End(c);
}

void SendFriendListRequest() {
    LogPrintf(8, "Request Friend Update");
    // The message has no body, so it is opened and sent in one step once the connection is known
    // to be open.
    if (req::IsOpen())
        req::End(req::Begin(kMsgFriendList));
}

void SendFriendAdd(const char* name) {
    // The player cannot add themselves: the name is compared without regard to case, and a match
    // is dropped silently.
    if (!name || SameNameAsPlayer(name))
        return;
    LogPrintf(8, "Request Friend Add: %s", name);
    Connection* c = req::Begin(kMsgFriendAdd);
    if (!c)
        return;
    c->WriteString(name);
    // A second string is part of this message and is always empty here; SendFriendUpdate writes
    // the same pair.
    c->WriteString("");
    req::End(c);
}

void SendFriendUpdate(UIMgr* ui, const char* name, uint32_t flags) {
    // The friend list keeps each friend's flag word as the entry's value.
    int32_t word = 0;
    // A successful find is expected to leave the list's cursor on the entry, and the new word is
    // written through it below. A name that is not in the list sends nothing.
    if (!name || !ui || !ui->friends || !V3D_ListFind(name, ui->friends, &word, nullptr) || !ui->friends->cursor)
        return;
    // Flags can only be added here: a stored 1 with flags 4 becomes 5, and passing 0 sends the
    // stored word again.
    word = int32_t(uint32_t(word) | flags);
    // The local entry changes before the connection is looked up, so it keeps the new word even
    // when nothing can be sent.
    ui->friends->cursor->value = word;
    LogPrintf(8, "Request Friend Update: %s (%d)", name, word);
    Connection* c = req::Begin(kMsgFriendUpdate);
    if (!c)
        return;
    c->WriteString(name);
    c->WriteString("");
    c->WriteUInt32(uint32_t(word));
    req::End(c);
}

void SendFriendDelete(const char* name) {
    LogPrintf(8, "Request Friend Delete: %s", name ? name : "");
    Connection* c = req::Begin(kMsgFriendDelete);
    if (!c)
        return;
    c->WriteString(name ? name : "");
    req::End(c);
}

// Has the same guards as SendFriendAdd, but the message carries the name alone.
void SendIgnoreAdd(const char* name) {
    if (!name || SameNameAsPlayer(name))
        return;
    LogPrintf(8, "Request Ignore Add: %s", name);
    Connection* c = req::Begin(kMsgIgnoreAdd);
    if (!c)
        return;
    c->WriteString(name);
    req::End(c);
}

void SendIgnoreDelete(const char* name) {
    if (!name)
        return;
    LogPrintf(8, "Request Ignore Delete: %s", name);
    Connection* c = req::Begin(kMsgIgnoreDelete);
    if (!c)
        return;
    c->WriteString(name);
    req::End(c);
}

void SendOnlineQuery(uint32_t first, uint32_t second, uint32_t selection, uint32_t flags) {
    LogPrintf(8, "Submit Online Query: %d, %d, %d", int32_t(first), int32_t(second), int32_t(flags));
    Connection* c = req::Begin(kMsgOnlineQuery);
    if (!c)
        return;
    // Five words go out though only four are passed in: the third is always 0 and keeps selection
    // and flags in their places.
    for (uint32_t v : {first, second, 0u, selection, flags})
        c->WriteUInt32(v);
    req::End(c);
}

void SendTeamMemberQuery(uint32_t memberId) {
    // While the score list has entries, no query is sent. A missing link counts as an empty list.
    if (UiRequestLink().scoreListNotEmpty && UiRequestLink().scoreListNotEmpty())
        return;
    LogPrintf(8, "Submit Team Member Query: %d", int32_t(memberId));
    Connection* c = req::Begin(kMsgTeamMemberQuery);
    if (!c)
        return;
    c->WriteUInt32(memberId);
    req::End(c);
}

void SendJoinChatChannel(uint8_t channel, bool join) {
    LogPrintf(8, "Join Chat Channel: %d, %s", int32_t(channel), TrueFalse(join));
    Connection* c = req::Begin(kMsgJoinChatChannel);
    if (!c)
        return;
    c->WriteUInt8(channel);
    c->WriteUInt8(join ? 1 : 0);
    req::End(c);
}

void SendAchievementNotification(bool on) {
    LogPrintf(8, "Achievement notification: %s", TrueFalse(on));
    Connection* c = req::Begin(kMsgAchievementNotification);
    if (!c)
        return;
    c->WriteUInt8(on ? 1 : 0);
    req::End(c);
}

void SendProfileRequest(const char* keyList) {
    // The keys are learned first, so the manager knows them even when the request is given up
    // below for being offline.
    if (UIMgr* ui = TheUIMgr(); ui && keyList)
        ui->LearnProfileKeys(keyList);
    const UiRequestLinks& l = UiRequestLink();
    // Offline no answer can come, so the pending mark is taken back instead of being left waiting.
    if (!UiShellCall::Online()) {
        if (l.profileValuesPending)
            l.profileValuesPending(false);
        return;
    }
    // A non-empty profile name selects the message that carries it as a string; otherwise the
    // other number goes out with no body.
    const char* profile = l.profileName ? l.profileName() : nullptr;
    const bool named = profile && profile[0];
    LogPrintf(8, "Request Profile: %s", named ? profile : "");
    Connection* c = req::Begin(named ? kMsgProfileByName : kMsgProfileRequest);
    if (!c)
        return;
    if (named)
        c->WriteString(profile);
    req::End(c);
}

void SendProfileUpdate(const ProfileValues* movie) {
    if (!movie)
        return;
    LogPrintf(8, "Update Profile: count=%d", int32_t(movie->size()));
    Connection* c = req::Begin(kMsgProfileUpdate);
    if (!c)
        return;
    // The count goes first and tells the receiver how many key and value pairs to read, so the
    // loop must write exactly two strings for each entry.
    c->WriteInt16(static_cast<int16_t>(movie->size()));
    for (const auto& [key, value] : *movie) {
        LogPrintf(10, "%s='%s'", key.c_str(), value.c_str());
        c->WriteString(key.c_str());
        c->WriteString(value.c_str());
    }
    req::End(c);
}

// Sends a single pair in the format of SendProfileUpdate, with a count of 1. A null value sends
// nothing, while a null key goes out as an empty string.
void SendProfileValue(const char* key, const char* value) {
    if (!value)
        return;
    LogPrintf(8, "Update Profile: %s='%s'", key ? key : "", value);
    Connection* c = req::Begin(kMsgProfileUpdate);
    if (!c)
        return;
    c->WriteInt16(1);
    c->WriteString(key ? key : "");
    c->WriteString(value);
    req::End(c);
}

void SendPictureMessage(char* path, const char* recipient, const char* text) {
    if (!path)
        return;
    VFFILE* file = VF_Open(nullptr, path, "rb");
    if (!file) {
        LogPrintf(5, "Pic not found: %s", path);
        return;
    }
    // The size is found by seeking to the end and asking for the position; the second seek returns
    // to the start for the read.
    VF_Seek(file, 0, 2);
    const long size = VF_Tell(file);
    VF_Seek(file, 0, 0);
    if (size < 0 || size > kPictureMaxBytes) {
        LogPrintf(5, "Pic size too big: %d", int32_t(size));
        VF_Close(file);  // closed whatever the size
        return;
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    // An empty file skips the read and passes the check below with 0 equal to 0, so it is sent
    // with size 0 and no bytes.
    const size_t read = size > 0 ? VF_Read(data.data(), 1, data.size(), file) : 0;
    VF_Close(file);
    // A short read is refused, because the size field would then promise more bytes than were
    // read.
    if (read != data.size()) {
        LogPrintf(5, "Pic not found: %s", path);
        return;
    }
    // The path is cut in place at its last backslash, so it must be writable, and it must be
    // opened before this. Afterwards the caller's buffer holds the folder only: "a\b.jpg" becomes
    // "a", with fileName pointing at "b.jpg".
    char* fileName = path;
    if (char* slash = std::strrchr(path, '\\')) {
        *slash = '\0';
        fileName = slash + 1;
    }
    // The whole message must fit the send block and its length field: a picture whose bytes the writers would
    // drop must not go out as a message without them.
    recipient = recipient ? recipient : "";
    text = text ? text : "";
    // Each string counts with its terminator, and the 4 is the size field. For "Bob", "hi",
    // "p.jpg" and 1000 bytes that is 3 + 4 + 8 + 3 + 5 + 6 + 4 + 1000 = 1033. Keep this sum in
    // step with the writes below.
    const int64_t payload = int64_t(sizeof "to" + std::strlen(recipient) + 1 + sizeof "message" + std::strlen(text) +
                                    1 + sizeof "data" + std::strlen(fileName) + 1 + 4) +
                            size;
    if (Connection* g = GameConnection()) {
        // The room is what the send block has left after the bytes already waiting in it and this
        // message's header.
        const int64_t room = int64_t(g->SendSide().capacity) - g->SendSide().length - g->HeaderSize();
        // Without wide lengths the payload must also fit a 16-bit length, at most 65535 bytes,
        // however much room the block has.
        if (payload > room || (!g->WideLengths() && payload > 0xFFFF)) {
            LogPrintf(5, "Pic size too big: %d", int32_t(size));
            return;
        }
    }
    LogPrintf(8, "Submit Pic: %s (%0.1f KB)", fileName, double(size) / 1024.0);
    if (Connection* c = req::Begin(kMsgPicture)) {
        c->WriteString("to");
        c->WriteString(recipient);
        c->WriteString("message");
        c->WriteString(text);
        c->WriteString("data");
        c->WriteString(fileName);
        c->WriteUInt32(uint32_t(size));
        if (size > 0)
            c->WriteBytes(data.data(), int(size));
        req::End(c);
    }
    char line[512];
    std::snprintf(line, sizeof line, "Pic '%s' has been sent to %s.", fileName, recipient);
    PostSystemChatLine(line);
}

// ---- The player-name cache ----------------------------------------------------------------------------------

const char* LookupPlayerName(UIMgr* ui, const UID& uid) {
    if (uid.IsNull())
        return nullptr;
    // Searches from the head, so the first entry with this UID wins. The returned text belongs to
    // the list and is good only as long as its entry.
    if (ui && ui->playerNames) {
        for (V3DLISTNODE* node = ui->playerNames->head; node; node = node->next) {
            const UID* stored = static_cast<const UID*>(node->data);
            if (stored && *stored == uid)
                return node->name ? node->name : V3D_LIST_UNNAMED;
        }
    }
    // A miss asks the server and returns null at once. Each further call asks again until
    // AddPlayerName has stored the name, so callers should wait for the name-known event rather
    // than poll.
    SendPlayerNameRequest(uid);
    return nullptr;
}

void AddPlayerName(UIMgr* ui, const UID& uid, const char* name) {
    if (!ui || !ui->playerNames)
        return;
    // The list entry needs a UID that outlives the caller's, so it gets its own copy on the heap.
    UID* copy = static_cast<UID*>(V3D_Malloc(sizeof(UID)));
    if (!copy)
        return;
    *copy = uid;
    // Once added, the copy belongs to the list entry and must not be freed here. Only a failed add
    // leaves it with this function, and then no event is sent.
    if (!V3D_ListAddTail(ui->playerNames, name, 0, copy)) {
        V3D_Free(copy);
        return;
    }
    // The listeners read the UID during the call only.
    ListenerEvent event;
    event.kind = kListenerEventNameKnown;
    event.source = EventSource::Ui;
    event.object = copy;
    EventListener::Broadcast(&event);
}
