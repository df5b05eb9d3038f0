// What actors call above themselves: the game clock, the asset cache's animation data, the weapon-type table, the
// local player's controllers and UI, chat and group display. The owners fill the table at start-up; a null entry
// means "not built yet" and the caller takes the answer written beside it. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Actor;
class SceneInstance;
struct ArmorSoundState;
class GroundEffects;
struct V3DANIM;
class AnimationSet;
struct ObjectDef;
struct ObjectModel;
struct V3DBITMAP;
struct V3DFONT;
struct WeaponType;

struct ActorLinks {
    // The game time in seconds (null: 0).
    double (*gameTime)() = nullptr;
    // The weapon-type record of a name (null, or a null answer: the built-in "barehanded").
    const WeaponType* (*findWeaponType)(const char* name) = nullptr;
    // The asset cache's set of a skeleton name (null: none) and its packed variant counts (null: none).
    AnimationSet* (*findAnimationSet)(const char* name) = nullptr;
    bool (*variantCounts)(const char* setName, uint32_t* packed) = nullptr;
    // The actor the camera follows, for its animation log lines (null: none).
    Actor* (*cameraActor)() = nullptr;
    // The object-detail setting in percent, 0 off (null: 0).
    int (*objectDetail)() = nullptr;
    // The local player's active mount and vehicle (null: neither).
    bool (*isActiveMount)(const Actor* actor) = nullptr;
    bool (*isActiveVehicle)(const Actor* actor) = nullptr;
    // An owned companion (UID high word 0xB0000000 or more) that is the active vehicle was updated: the owned list
    // keeps its position (null: not kept).
    void (*companionMoved)(const Actor* actor) = nullptr;
    // Ends (0) or starts the local player's emote for the others; kind 1 an emote, 2 by state number (null: nothing
    // sent).
    void (*broadcastEmoteAnimation)(int emote, int kind) = nullptr;
    // The local player's character update to the server: mask 0x100 with the bolt-on set mask as the value, 0x02
    // with the 40-byte appearance (null: nothing sent).
    void (*sendCharUpdate)(uint32_t mask, uint32_t value, const uint8_t* appearance) = nullptr;
    // A chat line (null: not shown).
    void (*addChatMessage)(const char* sender, const char* text, int kind, int colour) = nullptr;
    // Character animation: a named animation event (a reaction animation or "react") for the actor at a game time,
    // with the actor that caused it (null: dropped); the local player may toggle combat mode now (null: yes); the
    // weapon recoil values back to their defaults (null: nothing to reset); the state word reported to the server as
    // a character update (null: not sent).
    void (*scheduleAnimationEvent)(Actor* actor, const char* animName, const Actor* source, double time) = nullptr;
    bool (*canToggleCombatMode)() = nullptr;
    void (*resetWeaponRecoil)() = nullptr;
    void (*sendStateFlags)(uint32_t flags) = nullptr;
    // The name-colour list: red, green, blue and a strength byte packed from the low byte up; false when the name
    // is not listed (null: an empty list).
    bool (*findNameColor)(const char* name, uint32_t* packed) = nullptr;
    // The UI option that shows team and raid relations (null: off).
    bool (*showGroupRelations)() = nullptr;
    // The local player's jump: in progress, and the stance kept for its end (null: no jump).
    bool (*playerInJump)(Actor* player) = nullptr;
    void (*setPendingStance)(Actor* player, int stance) = nullptr;
    // The movement/jump controller and the patrol path manager of an actor (null: none is made).
    void* (*createJumpController)(Actor* actor) = nullptr;
    void (*freeJumpController)(void* controller) = nullptr;
    bool (*jumpInProgress)(void* controller) = nullptr;
    void (*landJump)(void* controller, Actor* actor) = nullptr;
    void* (*createPatrolManager)() = nullptr;
    void (*freePatrolManager)(void* manager) = nullptr;
    void (*setPatrolPath)(void* manager, const void* path) = nullptr;
    void (*setPatrolParameter)(void* manager, int value) = nullptr;
    // Model and equipment: the model record and actor definition of an actor definition id, loaded when missing,
    // with the animation set of its skeleton made ready in the asset cache (null: none; the record is not counted
    // for the caller). The selection-set names of a skeleton, whose positions are the body's selection sets (null,
    // or a null answer: none).
    ObjectModel* (*actorModel)(int32_t modelId, const ObjectDef** def) = nullptr;
    const std::vector<std::string>* (*selectionList)(const char* setName) = nullptr;
    // The sound channel group of voices (null: group 0).
    int (*voiceGroup)() = nullptr;
    // World frame: the play position in ms of the sound the actor's face controls hold; false when none is valid
    // (null: none).
    bool (*faceSoundPosition)(Actor* actor, uint32_t* milliseconds) = nullptr;
    // Ground conformance: the local player stands in water deeper than 45 units (null: no); its horizontal move
    // direction, zero while it stands (null: zero); the player's vehicle-contact flag set (null: not recorded).
    bool (*playerInDeepWater)() = nullptr;
    void (*playerMoveDirection)(float out[3]) = nullptr;
    void (*setPlayerVehicleContact)() = nullptr;
    // A vehicle's suspension animation by path, from the asset cache's table or loaded into it (null: none).
    V3DANIM* (*loadSuspensionAnimation)(const char* path) = nullptr;
    // Note commands: a footstep of the local player or its mount on the ground material (null for none) with the
    // player's armour kind, into the player's armour sound state (null: not recorded); the target of the actor's
    // pending attack (null: none, so a '$' target finds nothing) and clearing it (null: nothing to clear).
    void (*armorSoundStep)(ArmorSoundState* state, const char* material, int armorKind) = nullptr;
    SceneInstance* (*pendingAttackTarget)(Actor* actor) = nullptr;
    void (*clearPendingAttackTarget)(Actor* actor) = nullptr;
    // Attributes: a model-wide effect animation by name from the asset cache, loaded when missing (null: none); the
    // movement sync of a revived actor (kept in its controller word): with place it is first reset at the actor's
    // name, position, heading and stance at the time, then it takes the resend flags (kResend* in actor.h; null:
    // no sync is kept).
    V3DANIM* (*fxAnimation)(const char* name) = nullptr;
    void (*resendMovement)(Actor* actor, uint32_t flags, bool place, double time) = nullptr;
    // Overhead display (null, or a null answer: no title, no override, nothing of it drawn): a role's county name; a
    // guild's name by id (the guild manager asks the server for one it lacks); whether the actor is a guild-mate, or
    // the local player's current duel opponent; a faction rank's name; a chat text with its item links in their
    // display form, always terminated within size (null: the text as it stands); the asset cache's overhead marker
    // model; the world fonts (0-3 the name tag's bands near to farthest, 4 the balloons'); a bitmap of the UI skin;
    // a skin palette entry packed red first (null: opaque white); the display option word (null: 0); the
    // combat-highlight option (null: off).
    const char* (*countyName)(int32_t role) = nullptr;
    const char* (*guildTitle)(int32_t guildId) = nullptr;
    bool (*isGuildmate)(const Actor* actor) = nullptr;
    bool (*isDuelOpponent)(const Actor* actor) = nullptr;
    const char* (*rankName)(int32_t rank) = nullptr;
    void (*decodeChatItemLink)(const char* text, char* out, size_t size) = nullptr;
    ObjectModel* (*markerModel)() = nullptr;
    V3DFONT* (*overheadFont)(int which) = nullptr;
    V3DBITMAP* (*skinBitmap)(const char* name) = nullptr;
    uint32_t (*paletteColour)(int32_t index) = nullptr;
    uint32_t (*displayOptions)() = nullptr;
    bool (*combatHighlight)() = nullptr;
    // A vehicle's ground effects record, empty (null: vehicles throw no pebbles).
    GroundEffects* (*createGroundEffects)() = nullptr;
    // Face controls: the number of the client's emote of that name, -1 when none (null: no emotes).
    int (*findEmote)(const char* name) = nullptr;
    // The engine-steering option: a vehicle's engine sound follows its steering (null: off).
    bool (*engineSteering)() = nullptr;
    // Weapons and shots: the item in the gear window's weapon position, its property word and use count, false
    // when it holds none (null: none); developer mode with Shift held (null: no); the camera reports aiming (null:
    // no); the local player's fire report (hand, report value, muzzle, direction, surface code of the picked node,
    // camera flag), which sends the player's shot sequence with it (null: not reported); the local player's shot
    // sequence advanced, answered (null: 0); a projectile of the local player left the weapon (null: not told).
    bool (*gearWeaponItem)(uint32_t* properties, int32_t* charges) = nullptr;
    bool (*developerShiftHeld)() = nullptr;
    bool (*cameraAiming)() = nullptr;
    void (*reportFire)(int hand, int reportValue, const double* muzzle, const float* direction, int surfaceCode,
                       bool camera) = nullptr;
    uint32_t (*advanceShotSequence)() = nullptr;
    void (*projectileFired)(const double* start, const float* direction) = nullptr;
    // Combat text: the five bold fonts of a rising text, by age (null, or a null answer: not drawn).
    V3DFONT* (*combatFont)(int which) = nullptr;
};

// Kept with the other entity tables: ResetEntityLinks and EntityLinksMissing cover it.
ActorLinks& ActorLink();
