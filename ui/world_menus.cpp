// The right-click menus of world objects (kind 10) and characters (kind 9), and the commands they run.
#include <initializer_list>

#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/world_object.h"
#include "gui/glyph.h"
#include "gui/widgets/string.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/window_services.h"
#include "ui/known_actions.h"
#include "ui/prompts.h"
#include "ui/request_links.h"
#include "ui/request_local.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"

namespace {

enum : int32_t {
    kMenuCharacter = 9,
    kMenuObject = 10,
};

// The ids link the rows added below to the two command handlers. OnObjectMenuCommand drops every
// id outside 1000 to 1019 before its switch, so a new object command numbered above kCmdDestroy
// also needs that range widened.
enum : int32_t {
    kCmdExamine = 1000,
    kCmdTake = 1008,
    kCmdUse = 1012,
    kCmdActivate = 1013,
    kCmdDestroy = 1019,
    kCmdLoot = 1026,
    kCmdAction14 = 1027,
    kCmdTrade = 1028,
    kCmdInviteTeam = 1029,
    kCmdInviteRaid = 1030,
    kCmdProfile = 1043,
    kCmdAddFriend = 1044,
    kCmdIgnore = 1046,
    kCmdHeadPanel = 1048,
    kCmdBoltonSet = 1049,
    kCmdDuel = 1068,
};

// Player characters have a high id below this.
constexpr uint32_t kFirstNonPlayerHigh = 0xA0000000u;
constexpr uint32_t kUseLockedOpen = 0x1, kUseHasLock = 0x2, kUseAsksCode = 0x4;

// Ownership of the label passes to the menu only when the row is accepted; on refusal it is freed
// here. If no label could be made, no row is added.
void AddItem(Glyph* menu, const char* text, int32_t command, bool disabled) {
    Glyph* label = String::CreateUniform(text);
    if (label && !AddPopupMenuItem(label, command, disabled ? uint32_t(POPUP_ITEM_DISABLED) : 0u, menu))
        Glyph::Free(label);
}

// With a null object or no objectMenuInfo link the result is a default ObjectMenuInfo, so callers
// read its fields without a check.
ObjectMenuInfo InfoOf(WorldObject* object) {
    ObjectMenuInfo info;
    if (object && UiRequestLink().objectMenuInfo)
        UiRequestLink().objectMenuInfo(object, &info);
    return info;
}

// Never returns null, which lets OnList read the first character without a test.
const char* NameOf(Actor* character) {
    return character && character->name ? character->name : "";
}

// A missing list or an empty name counts as not listed, so the matching row stays enabled.
bool OnList(V3DLIST* list, const char* name) {
    return list && name[0] && V3D_ListFind(name, list, nullptr, nullptr);
}

// Without the characterDead link everyone counts as alive, which leaves Duel and Trade enabled.
bool Dead(Actor* character) {
    return UiRequestLink().characterDead && UiRequestLink().characterDead(character);
}

void ShowAt(Glyph* menu, int32_t x, int32_t y) {
    if (menu)
        ShowPopupMenu(x, y, Services().interfaceRoot ? Services().interfaceRoot() : nullptr);
}

}  // namespace

bool ShowObjectMenu(UIMgr*, WorldObject* object, int32_t x, int32_t y) {
    if (!object)
        return false;
    Glyph* menu = OpenPopupMenu(kMenuObject, reinterpret_cast<intptr_t>(object));
    if (!menu)
        return false;
    if (InfoOf(object).pickableItem) {
        AddItem(menu, " Destroy ", kCmdDestroy, false);
        AddItem(menu, " Take ", kCmdTake, false);
        AddItem(menu, " Examine ", kCmdExamine, false);
    } else {
        AddItem(menu, " Activate ", kCmdActivate, false);
    }
    ShowAt(menu, x, y);
    return true;
}

bool ShowCharacterMenu(UIMgr* ui, Actor* character, int32_t x, int32_t y) {
    // The null test must come first because the others read the character. The last one compares
    // the id's high part: 0x9FFFFFFF still gets a menu, 0xA0000000 does not.
    if (!character || character->uid.low == 0 || character == local_player::Get() || character->localPlayer ||
        character->uid.high >= kFirstNonPlayerHigh)
        return false;
    Glyph* menu = OpenPopupMenu(kMenuCharacter, reinterpret_cast<intptr_t>(character));
    if (!menu)
        return false;
    const char* name = NameOf(character);
    const UiRequestLinks& l = UiRequestLink();
    // Someone already on a list keeps the row, but disabled; the same goes for the friends row.
    AddItem(menu, " Add to Ignore ", kCmdIgnore, OnList(ui ? ui->ignores : nullptr, name));
    AddItem(menu, " Add to Friends ", kCmdAddFriend, OnList(ui ? ui->friends : nullptr, name));
    const int group = PlayerLink().groupState ? PlayerLink().groupState() : 0;
    const bool grouped = l.characterInGroup && l.characterInGroup(character);
    // State 0, also used when the groupState link is absent, offers the team invitation. State 3
    // offers the raid one only if raidReportsRaid exists and returns true, otherwise the team one.
    // State 4 offers the raid one, and any other value, such as 1, adds neither row.
    if (group == 0 || (group == 3 && !(l.raidReportsRaid && l.raidReportsRaid())))
        AddItem(menu, " Invite to Team ", kCmdInviteTeam, grouped);
    else if (group == 3 || group == 4)
        AddItem(menu, " Invite to Raid ", kCmdInviteRaid, grouped);
    const bool dead = Dead(character);
    if (l.duelAvailable && l.duelAvailable())
        AddItem(menu, " Duel ", kCmdDuel, dead);
    AddItem(menu, " Trade ", kCmdTrade, dead);
    if (UiShellCall::ConfigBool("EnableProfile")) {
        // Called directly because AddItem would skip a row that has no label.
        AddPopupMenuItem(nullptr, 0, 0, menu);
        AddItem(menu, " Profile ", kCmdProfile, false);
    }
    ShowAt(menu, x, y);
    return true;
}

void OnObjectMenuCommand(UIMgr* ui, WorldObject* object, int32_t command) {
    if (!object || command < kCmdExamine || command > kCmdDestroy)
        return;
    // The info is fetched again when the command runs, so the item id and use flags are not those
    // read when the menu was built.
    const ObjectMenuInfo info = InfoOf(object);
    switch (command) {
        case kCmdExamine:
            SendDefineItem(info.itemId, true);
            break;
        case kCmdTake:
            SendPickItem(ui, info.itemId);
            break;
        case kCmdUse:
            UseItem(ui, nullptr, info.itemId, 0, 0);
            break;
        case kCmdActivate:
            if (info.activationBlocked)
                break;
            // The code prompt is tested before the lock, and the open bit suppresses it. Flags 0x4
            // or 0x6 prompt; 0x2 sends the lock request with 1, while 0x3 or 0x7 send it with 0;
            // 0x0 or 0x5 reach the plain trigger.
            if ((info.useFlags & kUseAsksCode) && !(info.useFlags & kUseLockedOpen))
                ShowTextPrompt(ui, object->uid, 0, nullptr, nullptr);
            else if (info.useFlags & kUseHasLock)
                SendTriggerLockedObject(object->uid, 0, (info.useFlags & kUseLockedOpen) ? 0 : 1, nullptr);
            else
                SendTriggerObject(object->uid, -1);
            break;
        case kCmdDestroy:
            SendDestroyItem(object->name, info.itemId, 0, 255, true, true);
            break;
        default:
            break;
    }
}

// Commands that go through an optional link do nothing when that link is not set. The switch also
// accepts ids that ShowCharacterMenu never adds, such as kCmdLoot and kCmdHeadPanel.
void OnCharacterMenuCommand(UIMgr* ui, Actor* character, int32_t command) {
    if (!character)
        return;
    const UiRequestLinks& l = UiRequestLink();
    const char* name = NameOf(character);
    switch (command) {
        case kCmdLoot:
            SendCorpseItemsRequest(ui, character->uid);
            break;
        case kCmdAction14:
            UseActionOfType(ui, 1, 14, character->uid, false);
            break;
        case kCmdTrade:
            SendStartTrade(character->uid, ui);
            break;
        case kCmdInviteTeam:
            if (l.teamInvite)
                l.teamInvite(character);
            break;
        case kCmdInviteRaid:
            if (l.raidInvite)
                l.raidInvite(character);
            break;
        case kCmdProfile:
            // The local player is passed as null instead of by name. ShowCharacterMenu refuses
            // that character, so this case needs a caller other than that menu.
            if (l.showProfile)
                l.showProfile(character == local_player::Get() ? nullptr : name);
            break;
        case kCmdAddFriend:
            SendFriendAdd(name);
            break;
        case kCmdIgnore:
            SendIgnoreAdd(name);
            break;
        case kCmdHeadPanel:
            OpenHeadPanel(ui);
            break;
        case kCmdBoltonSet:
            if (l.toggleBoltonSet)
                l.toggleBoltonSet(character, 32);
            break;
        case kCmdDuel:
            if (l.duelChallenge)
                l.duelChallenge(character);
            break;
        default:
            break;
    }
}

// Without the inRaid link the team window is chosen. This test is separate from the group state
// that picks the invitation row.
GameWindow* GetGroupWnd(UIMgr* ui) {
    if (!ui)
        return nullptr;
    const bool raid = UiRequestLink().inRaid && UiRequestLink().inRaid();
    return ui->Window(raid ? UiWin::kRaid : UiWin::kTeam);
}
