// The actions the local player knows (abilities, item actions, places) with their timers, and everything that
// starts one: using an item, running the item action of a type on a target, running an action, the colour actions.
// Each decides locally whether the action may start, marks it waiting in the action windows and sends the request.
// Also the recipe requirement check and its text, and the dye preview. Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"

class UIMgr;
struct Glyph;

// One known action: a 464-byte record, zero-filled on creation, owned by the UI manager's known-action list.
struct KnownAction {
    uint32_t actionId;
    char typeLetter;
    uint8_t category;  // 3: an item action, found by its item-action type
    uint32_t itemActionType;
    uint32_t displayValue;
    void* data;
    uint32_t flags;
    double endTime;  // game-clock seconds
    double secondEndTime;
    uint8_t timerRunning;
    uint8_t variant;
    uint8_t waiting;
    uint8_t secondTimerRunning;
    char name[128];
    char description[256];
    // What the server's action definition adds: the icon, effect, cooldown channel, value, extra word, use time
    // and the reuse time (current and base, seconds).
    int32_t icon;
    int32_t effect;
    int32_t channel;
    int32_t value;
    int32_t extra;
    int32_t useTime;
    double reuseTime;
    double baseReuseTime;
};

// Flags of KnownAction::flags.
enum : uint32_t {
    KA_PLAYER_TIMER = 0x8,       // the action's timer is the player's own
    KA_PLACE = 0x1000,           // listed in the places panel
    KA_COPY_END_TIME = 0x10000,  // with 0x8: a confirmed timer's end time goes to the player
    KA_READY_CLEARS_VARIANT = 0x20000,
};
inline constexpr uint8_t kItemActionCategory = 3;

// Texts of refusals.
inline constexpr char kActionNotReady[] = "Action is not ready for use.";
inline constexpr char kCannotNow[] = "You can't do that right now.";

// The first known item action of that type (walking the list from its head), or null.
KnownAction* FindItemAction(UIMgr* ui, uint32_t itemActionType);
KnownAction* FindKnownAction(UIMgr* ui, uint32_t actionId);

// Uses an item (type 0: message 2058) or runs its item action (message 2107, target kind 4). record: the item's
// action record, or null. True when a request went out.
bool UseItem(UIMgr* ui, KnownAction* record, uint32_t itemId, uint32_t itemActionType, uint32_t extra);
void UseItemAction11(UIMgr* ui, uint32_t itemId);
// Runs the known item action of that type on a target through SendDoAction.
bool UseActionOfType(UIMgr* ui, int8_t targetKind, uint32_t itemActionType, const UID& target, bool force);
// Decides whether the action may start (alive; unless forced: movement-control state 0 or 3, stance 9 or less, no
// held animation, no blocking mount) and sends message 2107.
bool SendDoAction(uint32_t actionId, UIMgr* ui, uint32_t displayValue, int8_t targetKind, const UID& target,
                  bool force);
// Colour action 20 (target kind 1) or 19 with the four values.
bool UseColorAction(UIMgr* ui, int8_t targetKind, const UID& target, const uint32_t values[4]);

// Appends a record (type 'L', category 0); nothing without a list. Null when it could not be added.
KnownAction* AddKnownAction(UIMgr* ui, uint32_t actionId, void* data, const char* name, const char* description);
bool SetActionReadyTime(UIMgr* ui, uint32_t actionId, double time);
// The server's timer report: 0 confirms a running timer, a later time starts one, below 0 cancels it.
bool SetActionTimer(UIMgr* ui, uint32_t actionId, double time);
void RemoveKnownAction(UIMgr* ui, uint32_t actionId);
// Once a second: actions whose timers have passed are ready again. False without a list or with an empty one.
bool ExpireActionTimers(UIMgr* ui);
bool IsAction14Active(UIMgr* ui);

// Recipe requirements: a recipe that is not listed counts as usable.
bool CanUseRecipe(int32_t recipeId);
// The requirement lines of a recipe under the object's name, in one text glyph kept and reused; null when it
// cannot be made.
Glyph* BuildRecipeRequirementText(const char* objectName, int32_t recipeId);
// Frees the kept requirement text (the UI manager's teardown).
void ReleaseRecipeRequirementText();
const char* GetSkillName(int32_t skillId);

// The server's clock as the game clock keeps it (its game time), in seconds.
double ActionClockNow();
