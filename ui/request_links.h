// What the request senders, the known actions, the prompts and the menus reach outside the UI manager: the world
// command that announces an emote, the voice service, the keyboard, and the calls into windows whose insides are
// built elsewhere (actions window and action bars, merchant, corpse, conversation, score, pack, team and raid,
// duel, profile, head panel, user palette, colour preview, mounts). The owners fill the table at start-up; every
// entry may be null and its comment says what the callers do then. Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"

class Actor;
class GameWindow;
class WorldObject;

// What the object menu needs of a world object beyond its UID and name.
struct ObjectMenuInfo {
    bool pickableItem = false;      // an item lying in the world
    uint32_t itemId = 0;            // the item's instance id
    uint8_t activationBlocked = 0;  // nonzero: Activate does nothing
    uint32_t useFlags = 0;          // 0x1 locked open / 0x2 has a lock / 0x4 asks for a code
};

// A recipe definition as the requirement check reads it.
struct RecipeRequirement {
    const char* name = "";
    int32_t knowledgeId = 0;
    int32_t skillId = 0;
    int32_t requiredLevel = 0;
    int32_t toolTemplate = 0;  // 0: no tool
    int32_t toolCount = 0;
};

struct UiRequestLinks {
    // ---- World, voice, keyboard ------------------------------------------------------------------------------
    // Announces an emote of the local player to the others (message 2012); null: nothing is announced.
    void (*broadcastEmoteAnimation)(uint16_t emote, uint8_t flag) = nullptr;
    // The voice service: has an account (null: not set up), and its login (null: fails).
    bool (*voiceSetUp)() = nullptr;
    bool (*voiceLogin)() = nullptr;
    // The sound option bits (bit 3 voice chat on); null: 0.
    uint32_t (*soundOptionBits)() = nullptr;
    // Shift is held (read only while the game window is active); null: not held.
    bool (*shiftHeld)() = nullptr;
    // Duelling is available and the duel option is on; null: no.
    bool (*duelAvailable)() = nullptr;
    // The object menu's view of a world object; null: an activatable object without flags.
    void (*objectMenuInfo)(WorldObject* object, ObjectMenuInfo* info) = nullptr;

    // ---- Actions window and action bars ------------------------------------------------------------------------
    // Greys (not enabled: the action waits) or enables an action in the actions window and both action bars.
    void (*setActionEnabled)(uint32_t action, uint32_t display, bool enabled) = nullptr;
    // The actions window's timer of an action (shown to the end time, or removed).
    void (*showActionTimer)(uint32_t action, double endTime) = nullptr;
    void (*removeActionTimer)(uint32_t action) = nullptr;
    // The action-bar timer display (action, variant + 3, display value, end time).
    void (*startActionBarTimer)(uint32_t action, int32_t variant, uint32_t display, double endTime) = nullptr;

    // ---- Windows that requests empty or ask -----------------------------------------------------------------
    // The window is visible and shows this merchant / corpse / mission giver; null: not.
    bool (*merchantShows)(const UID& merchant) = nullptr;
    bool (*corpseShows)(const UID& corpse) = nullptr;
    bool (*conversationShows)(const UID& giver) = nullptr;
    // Empties the merchant window's 64 slots and its goods; the corpse window's 64 slots; null: nothing.
    void (*clearMerchant)() = nullptr;
    void (*clearCorpse)() = nullptr;
    // The corpse window remembers whether Shift was held; null: nothing.
    void (*setCorpseShift)(bool held) = nullptr;
    // The score window exists and its list is not empty; null: no score window.
    bool (*scoreListNotEmpty)() = nullptr;
    // A pack tab: false when there is none; else its enabled flag and flags (bit 2: no destroy).
    bool (*packTab)(int32_t tab, bool* enabled, uint32_t* flags) = nullptr;
    // An equipped item by instance id: false when not equipped; else its flags (bit 2: no destroy).
    bool (*equippedItemFlags)(uint32_t itemId, uint32_t* flags) = nullptr;
    // Starts the split of the stack shown in a slot by the quantity typed; null: nothing.
    void (*splitStack)(void* itemRecord, int32_t quantity) = nullptr;

    // ---- Recipes --------------------------------------------------------------------------------------------
    // The recipe list's definition (false: not listed, or no list); the player's knowledge list; the skill list's
    // name (null: not listed) and its attribute index; the pack's count of a template; an item template's name
    // (null: not known yet).
    bool (*findRecipe)(int32_t recipeId, RecipeRequirement* out) = nullptr;
    bool (*knowsKnowledge)(int32_t knowledgeId) = nullptr;
    const char* (*skillName)(int32_t skillId) = nullptr;
    int32_t (*skillIndex)(int32_t skillId) = nullptr;
    int32_t (*packItemCount)(int32_t templateId) = nullptr;
    const char* (*templateName)(int32_t templateId) = nullptr;

    // ---- Social ---------------------------------------------------------------------------------------------
    // The raid window reports a raid / has its in-raid flag; the character is in a group; null: no.
    bool (*raidReportsRaid)() = nullptr;
    bool (*inRaid)() = nullptr;
    bool (*characterInGroup)(Actor* character) = nullptr;
    void (*teamInvite)(Actor* character) = nullptr;
    void (*raidInvite)(Actor* character) = nullptr;
    void (*duelChallenge)(Actor* character) = nullptr;
    // The profile panel for a name (null name: the player's own); null: there is no profile movie.
    void (*showProfile)(const char* name) = nullptr;
    // The profile panel is told whether values come (false: none will); null: nothing.
    void (*profileValuesPending)(bool coming) = nullptr;
    // The UI manager's profile name (null or empty: none).
    const char* (*profileName)() = nullptr;
    void (*toggleBoltonSet)(Actor* character, int32_t set) = nullptr;
    // The character's name for the menus (null or a null answer: ""), and whether it is dead.
    const char* (*characterName)(Actor* character) = nullptr;
    bool (*characterDead)(Actor* character) = nullptr;

    // ---- Window set-up after the openers made a window -------------------------------------------------------
    // Loads the local player's appearance into the head panel and refreshes it.
    void (*headPanelLoad)(GameWindow* panel) = nullptr;
    // The user palette: its number display; filling from the built-in models (offline) or the area's placed
    // objects; emptying before the server's list; whether the current area allows user objects (0x100000).
    void (*paletteSetNumber)(GameWindow* palette, int32_t number) = nullptr;
    void (*paletteFillBuiltIn)(GameWindow* palette) = nullptr;
    void (*paletteTakeAreaObjects)(GameWindow* palette) = nullptr;
    void (*paletteEmpty)(GameWindow* palette) = nullptr;
    // A model the server offers for placement (message 2181) goes to the user palette; null: it is read and logged.
    void (*paletteDefineModel)(int32_t modelId, int32_t count, int32_t cost, int32_t categoryId, const char* name,
                               int32_t baseId) = nullptr;
    bool (*areaAllowsUserObjects)() = nullptr;
    // The pet info window's tab group selection from the layout.
    void (*petInfoRestoreTab)(GameWindow* window) = nullptr;
    // The mount manager's garage or stable object, and the transportation list's mode and refresh.
    void (*setTransportObject)(WorldObject* object, int32_t mode) = nullptr;
    void (*transportListMode)(GameWindow* window, int32_t mode) = nullptr;
    // The colour preview: preview mode with an item, bound to the local player, item model on slot 31 with the
    // colour; null: no preview.
    void (*colourPreviewItem)(GameWindow* window, void* itemRecord) = nullptr;
};

UiRequestLinks& UiRequestLink();
// Every entry back to null (tests).
void ResetUiRequestLinks();
