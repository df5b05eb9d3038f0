// The known-action list: finding, starting and timing actions, and the recipe requirements.
#include "ui/known_actions.h"

#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/game_clock.h"
#include "core/list.h"
#include "core/log.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "ui/request_links.h"
#include "ui/request_local.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

namespace {

constexpr int32_t kStrNoKnowledge = 1012;
constexpr uint32_t kColourAction = 20;  // on a character (target kind 1)
constexpr uint32_t kColourActionOther = 19;

// A null ui gives a null list, and the lookups below treat that as "not found", so they can be
// called before a UI manager exists.
V3DLIST* List(UIMgr* ui) {
    return ui ? ui->knownActions : nullptr;
}

// The record may be null: the link is then still told, but no waiting flag is kept. The flag is
// written before the link is called, so whatever the link does to it comes last.
void SetEnabled(uint32_t action, uint32_t display, bool enabled, KnownAction* record) {
    // The actions window writes the waiting flag (waiting = not enabled); without one the record keeps it here.
    if (record)
        record->waiting = enabled ? 0 : 1;
    if (UiRequestLink().setActionEnabled)
        UiRequestLink().setActionEnabled(action, display, enabled);
}

// The Message Window's warning line "You don't have the knowledge for this action." (white: the skin names no
// warning colour).
void ShowNoKnowledge(UIMgr* ui) {
    char text[256];
    req::FormatString(text, sizeof text, kStrNoKnowledge);
    if (ui)
        ui->AddMessageRaw(0xFFFFFFFFu, text);
}

// Both bounds are inclusive. SetActionTimer also relies on this range to index its three-entry
// sound table, so widening it means extending that table.
bool IsLootingType(uint32_t type) {
    return type >= 12 && type <= 14;
}

}  // namespace

double ActionClockNow() {
    // The server's times (ready, reuse and timer ends) are on its game clock: the clock's game time, which the time
    // sync keeps equal to the server's, not the client's running time.
    GameClock* clock = GameClock::Instance();
    // Without a clock the time is 0, so every positive end time still counts as ahead and does not
    // expire.
    return clock ? clock->GetGameTime() : 0.0;
}

// Linear search, because the list is keyed by action id and not by item action type. The first
// match in list order wins.
KnownAction* FindItemAction(UIMgr* ui, uint32_t itemActionType) {
    V3DLIST* list = List(ui);
    for (V3DLISTNODE* node = list ? list->head : nullptr; node; node = node->next) {
        // A zero key ends the walk, so records behind such a node are not found.
        if (node->key == 0)
            break;
        auto* record = static_cast<KnownAction*>(node->data);
        if (record && record->category == kItemActionCategory && record->itemActionType == itemActionType)
            return record;
    }
    return nullptr;
}

// Returns the list's own record, not a copy; writes through the pointer change the known action
// itself. A negative search result means the id is absent.
KnownAction* FindKnownAction(UIMgr* ui, uint32_t actionId) {
    void* data = nullptr;
    V3DLIST* list = List(ui);
    if (!list || V3D_KeyListFind(int32_t(actionId), list, &data) < 0)
        return nullptr;
    return static_cast<KnownAction*>(data);
}

// Type 0 is a plain item use and keeps the caller's record, which may be null. Any other type
// replaces that record with the one found by type and sends an item action instead.
bool UseItem(UIMgr* ui, KnownAction* record, uint32_t itemId, uint32_t itemActionType, uint32_t extra) {
    if (req::RefuseIfDead())
        return false;
    if (itemActionType > 0) {
        record = FindItemAction(ui, itemActionType);
        if (!record || record->actionId == 0) {
            LogPrintf(2, "No Item action found!");
            return false;
        }
        // Only a running timer refuses here; the waiting flag is not looked at, unlike in
        // UseActionOfType.
        if (record->timerRunning) {
            PostSystemChatLine(kActionNotReady);
            return false;
        }
    }
    if (record)
        SetEnabled(record->actionId, record->displayValue, false, record);
    if (itemActionType == 0)
        WriteUseItem(itemId, extra);
    else
        WriteItemAction(int32_t(record->actionId), itemId, extra);
    return true;
}

// The null record is harmless: type 11 is above 0, so UseItem looks up its own.
void UseItemAction11(UIMgr* ui, uint32_t itemId) {
    UseItem(ui, nullptr, itemId, 11, 0);
}

bool UseActionOfType(UIMgr* ui, int8_t targetKind, uint32_t itemActionType, const UID& target, bool force) {
    KnownAction* record = FindItemAction(ui, itemActionType);
    if (!record) {
        ShowNoKnowledge(ui);
        return false;
    }
    if (record->waiting) {
        if (!force) {
            PostSystemChatLine(kActionNotReady);
            return false;
        }
        // A forced use ignores an earlier wait. SendDoAction then settles the flag itself: set
        // again when the request goes out, cleared when it is refused.
        record->waiting = 0;
    }
    return SendDoAction(record->actionId, ui, record->displayValue, targetKind, target, force);
}

// Force skips the movement, stance, animation and mount checks, but not death. An action id with
// no record is still sent; only its waiting flag has nowhere to be kept.
bool SendDoAction(uint32_t actionId, UIMgr* ui, uint32_t displayValue, int8_t targetKind, const UID& target,
                  bool force) {
    const PlayerLinks& p = PlayerLink();
    const bool dead = local_player::IsDead();
    bool allowed = !dead;
    if (allowed && !force) {
        const int movement = p.movementControlState ? p.movementControlState() : 0;
        const bool mountBlocks = local_player::IsMounted() && p.mountActionBlocked && p.mountActionBlocked();
        // Movement state must be 0 or 3 and the stance at most 9, so stance 10 already refuses.
        allowed = (movement == 0 || movement == 3) && local_player::Stance() <= 9 &&
                  !(local_player::AnimationFlags() & local_player::kAnimHold) && !mountBlocks;
    }
    KnownAction* record = FindKnownAction(ui, actionId);
    if (!allowed) {
        // A refused action is enabled again, since no request went out whose answer could end the
        // wait.
        SetEnabled(actionId, 0, true, record);
        PostSystemChatLine(dead ? kDeadRefusal : kCannotNow);
        return false;
    }
    SetEnabled(actionId, displayValue, false, record);
    WriteDoAction(int32_t(actionId), targetKind, target);
    return true;
}

bool UseColorAction(UIMgr* ui, int8_t targetKind, const UID& target, const uint32_t values[4]) {
    KnownAction* record = FindItemAction(ui, targetKind == 1 ? kColourAction : kColourActionOther);
    if (!record) {
        ShowNoKnowledge(ui);
        return false;
    }
    if (record->waiting) {
        PostSystemChatLine(kActionNotReady);
        return false;
    }
    SetEnabled(record->actionId, record->displayValue, false, record);
    // Stands in for a null values pointer, so the writer gets four zeros.
    static const uint32_t kNoValues[4] = {};
    WriteColorAction(record->actionId, targetKind, target, values ? values : kNoValues);
    return true;
}

// The data pointer is stored as given, while name and description are copied and cut to fit their
// arrays. On failure null is returned and the caller still holds data.
KnownAction* AddKnownAction(UIMgr* ui, uint32_t actionId, void* data, const char* name, const char* description) {
    V3DLIST* list = List(ui);
    if (!list)
        return nullptr;
    auto* record = static_cast<KnownAction*>(V3D_Malloc(sizeof(KnownAction)));
    if (!record)
        return nullptr;
    std::memset(record, 0, sizeof *record);
    record->actionId = actionId;
    record->typeLetter = 'L';
    record->data = data;
    std::snprintf(record->name, sizeof record->name, "%s", name ? name : "");
    std::snprintf(record->description, sizeof record->description, "%s", description ? description : "");
    if (!V3D_KeyListAddTail(list, int32_t(actionId), 0, record)) {
        V3D_Free(record);
        return nullptr;
    }
    return record;
}

bool SetActionReadyTime(UIMgr* ui, uint32_t actionId, double time) {
    KnownAction* record = FindKnownAction(ui, actionId);
    if (!record)
        return false;
    // Only stores the end; nothing starts running here. A later SetActionTimer call with time 0
    // picks this value up.
    record->endTime = time;
    if (record->flags & KA_READY_CLEARS_VARIANT)
        record->variant = 0;
    return true;
}

// The time selects the case. With now at 100 and a stored end of 130, time 0 starts the timer to
// 130; 160 starts one to 160; a negative time stops it; 50 changes nothing. False means only that
// the action is unknown.
bool SetActionTimer(UIMgr* ui, uint32_t actionId, double time) {
    KnownAction* record = FindKnownAction(ui, actionId);
    if (!record)
        return false;
    const double now = ActionClockNow();
    const PlayerLinks& p = PlayerLink();
    const UiRequestLinks& l = UiRequestLink();
    // Once the stored end has passed, a time of 0 falls through every branch and has no effect.
    if (time == 0 && record->endTime > now) {
        // The server confirms a timer that already runs.
        if ((record->flags & KA_PLAYER_TIMER) && (record->flags & KA_COPY_END_TIME) && p.setActionEndTime)
            p.setActionEndTime(record->endTime);
        SetEnabled(actionId, record->displayValue, false, record);
        record->timerRunning = 1;
        if (l.showActionTimer)
            l.showActionTimer(actionId, record->endTime);
        // ui needs no null check: with a null one the record lookup above has already returned
        // false.
        ui->SetActionBarTimers(actionId, record->endTime);
        return true;
    }
    if (time > now) {
        if ((record->flags & KA_PLAYER_TIMER) && p.setActionTimers)
            p.setActionTimers(time);
        if (l.startActionBarTimer)
            l.startActionBarTimer(actionId, record->variant + 3, record->displayValue, time);
        // Other categories get the bar timer only; their running flag and stored end stay
        // untouched here.
        if (record->category == kItemActionCategory) {
            record->timerRunning = 1;
            record->endTime = time;
            if (IsLootingType(record->itemActionType)) {
                static const int kSounds[3] = {45, 47, 46};  // types 12, 13, 14
                char sound[16];
                // Type 13 gives index 1, hence "event_47"; the sounds are not in type order.
                std::snprintf(sound, sizeof sound, "event_%02d", kSounds[record->itemActionType - 12]);
                req::PlaySound(sound);
                local_player::SetStance(local_player::kStanceLooting, false);
                if (l.setCorpseShift)
                    l.setCorpseShift(l.shiftHeld && l.shiftHeld());
            }
        }
        return true;
    }
    if (time < 0) {
        record->timerRunning = 0;
        if (record->category == kItemActionCategory && IsLootingType(record->itemActionType)) {
            // The stance is reset only if it is still the looting one, so a stance taken since is
            // kept. The loot target is dropped either way.
            if (local_player::Stance() == local_player::kStanceLooting)
                local_player::SetStance(local_player::kStanceUpright, true);
            if (GameWorld* world = TheGameWorld())
                world->lootTarget = nullptr;
        }
        return true;
    }
    return true;
}

void RemoveKnownAction(UIMgr* ui, uint32_t actionId) {
    if (V3DLIST* list = List(ui))
        V3D_KeyListRemoveKeyFree(list, int32_t(actionId));
}

// True means the list had entries to check, not that a timer ended.
bool ExpireActionTimers(UIMgr* ui) {
    V3DLIST* list = List(ui);
    if (!list || !list->head)
        return false;
    const double now = ActionClockNow();
    const UiRequestLinks& l = UiRequestLink();
    for (V3DLISTNODE* node = list->head; node; node = node->next) {
        auto* r = static_cast<KnownAction*>(node->data);
        // Either of the two timers reaching its end is enough; an end equal to now counts as
        // reached.
        if (!r || !((r->timerRunning && r->endTime <= now) || (r->secondTimerRunning && r->secondEndTime <= now)))
            continue;
        r->timerRunning = 0;
        r->waiting = 0;
        if (l.removeActionTimer)
            l.removeActionTimer(r->actionId);
        ui->ClearActionBarTimers(r->actionId);
        SetEnabled(r->actionId, r->displayValue, true, r);
    }
    return true;
}

// 14 is an action id here, not an item action type as in IsLootingType. An unknown action counts
// as inactive.
bool IsAction14Active(UIMgr* ui) {
    KnownAction* record = FindKnownAction(ui, 14);
    return record && record->timerRunning;
}

// Null when the link is not set, so callers must be ready for it.
const char* GetSkillName(int32_t skillId) {
    return UiRequestLink().skillName ? UiRequestLink().skillName(skillId) : nullptr;
}
