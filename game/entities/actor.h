// Actor: the animated, physically simulated entity of the world (players, non-player characters, pets, mounts,
// vehicles). Its data, its construction and model set-up, its physics character, the table of its virtual
// operations in their fixed order, the animation tree it plays through (actor_playback.cpp), and its stance and
// state animations (actor_stance.cpp). Operations that only characters carry (Character gives its own) answer
// neutrally for other actors (nothing, false, null, 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/entities/object_model.h"
#include "game/entities/scene_instance.h"

class AnimationSet;
class GroundEffects;
struct CombatTextList;
struct V3DANIM;
struct V3DANIMMASK;
struct V3DANIMNODE;
struct V3DANIMTREE;
struct V3DBLENDNODE;
struct V3DCAMERA;
struct V3DCLIP;
struct V3DCLIPNODE;
struct V3DEFFECT;
struct V3DMOVECALLBACK;
struct V3DTIMERNODE;
struct WeaponType;

// The node header of a tree node of any kind (null for null).
template <class Node>
V3DANIMNODE* AnimBase(Node* node) {
    return node ? &node->base : nullptr;
}

// The random draws of actors (idle threshold and variants, breath start, off-screen animation steps); rand() by
// default, tests inject theirs.
extern int (*g_actorRandom)();

// Spawn flags in the base flags.
enum : uint32_t {
    kActorNoNameTag = 0x1,
    kActorMerchant = 0x4,
    kActorService = 0x8,
    kActorHostile = 0x10,
    kActorPvp = 0x80,
    kActorModelOnly = 0x200,
};

// Animation flags.
enum : uint32_t {
    kAnimIdle = 0x1,
    kAnimMoving = 0x2,
    kAnimTurning = 0x4,
    kAnimCombatIdle = 0x40,
    kAnimScripted = 0x80,
    kAnimDead = 0x100,
    kAnimDestroyed = 0x200,
    kAnimNotAlive = 0x300,
    kAnimPlayOnce = 0x10000,
};

// State flags from the server.
enum : uint32_t {
    kStateAway = 0x800,
    kStateLookingForTeam = 0x1000,
    kStateIdlePose = 0x80,
    kStateCorpseFlies = 0x40000,
    kStateTeleport = 0x800000,
    kStateLootable = 0x1000000,
};

// Attributes: what SetAttribute tells its caller in the change flags, and the resend flags it gives a revived actor's
// movement sync (ActorLink.resendMovement): take the actor's own place and state on the next step, approach the next
// sample as a new target, and hold off idle samples older than the revival.
enum : uint32_t {
    kAttributeLifeChanged = 0x1,  // health of an actor other than the local player arrived
    kAttributeFlagged = 0x2,      // attribute 21 of such an actor arrived
    kResendResync = 0x1,
    kResendNewTarget = 0x2,
    kResendSettle = 0x4,
};

// Flags read by the shared actor helpers: instance flags (base flags) and state flags that make an actor
// unattackable, the instance flag shown as destroyed, and the conformance state bits.
enum : uint32_t {
    kActorShownDestroyed = 0x800,
    kActorUnattackable = 0x800000,
    kStateUnattackable = 0x2000000,
};
enum : uint8_t {
    kConformed = 0x1,         // the last conformance found the ground
    kConformFootprint = 0x2,  // one more pass with the controller's footprint
    kConformDownhill = 0x4,   // a vehicle moving downhill
    kConformUphill = 0x8,     // a vehicle moving uphill
    kConformAirborne = 0x10,  // a vehicle in the air (long rays)
};

// What the body armour makes a step sound like: its class (0 none, 1 cloth, 2 medium, 3 heavy), the class's loudness
// factor, and the loudest step of the period.
struct ArmorSoundState {
    int32_t armorClass = 0;
    float armorFactor = 0.25f;
    float value = 0;
};
// The armour class of a MATSOUND text, letter case ignored (0 for anything not listed), and a class's loudness.
int ArmorSoundClass(const char* matSound);
float ArmorSoundLoudness(int armorClass);

// Bolt-on binding: each node of the item with the property names the body node it follows (in other first, when
// given and it has that node); a node with "skin" (or "headskin" for "headbolt") binds the item's skin to the body's
// skeleton. The item's matrices are then updated and captured into its instance at the position (3 doubles).
void BindBoltonNodes(V3DINSTANCE* instance, V3DINSTANCE* body, V3DINSTANCE* other, const double* position,
                     const char* property);
// The same over plain models for a model drawn with the body at once (the particle model): "bolton" nodes follow the
// body's nodes, "skin" binds the skin; then the model is drawn.
void DrawBoltonModel(ObjectModel* record, V3DMODEL* body, V3DCAMERA* camera);

// The tracer a shot shows: model id, speed (units per second), life time (seconds), the projectile override's flags
// when the override gave it, and whether this shot hides it.
struct ShotTracer {
    int32_t id = 0;
    float speed = 0;
    float life = 0;
    uint8_t overrideFlags = 0;
    bool overridden = false;
    bool hidden = false;
};

// One bolt-on of an equipment slot.
// The wheels of a vehicle actor: their suspension animations, compression (-20 fully extended .. 20), frames and
// the ground under them, and the bump shake.
struct VehicleSuspension {
    static constexpr int kWheels = 4;  // front left, front right, rear left, rear right
    V3DANIM* wheelAnims[kWheels] = {};
    bool frontPair = false, rearPair = false;
    float compression[kWheels] = {};
    float frame[kWheels] = {};
    float previousDistance[kWheels] = {};
    bool initialised = false, cornersReady = false, settled = false;
    // Where the body stood (position, then heading, bank, pitch) when the wheels came to rest: a body moved since is
    // not settled, its wheel points must follow it.
    double settledPose[6] = {};
    int32_t frameCount[kWheels] = {};
    double width = 0, length = 0, height = 0;
    double corners[kWheels][3] = {};
    double wheelPositions[kWheels][3] = {};
    bool contact[kWheels] = {};
    float shakeTimeLeft = 0, shakeDuration = 0, shakeAmplitude = 0, shakeOffset = 0;
    int16_t shakeDirection = 0;
    uint8_t shakeMode = 0;  // 0 none, 1 running, 2 finished, 3 running after a bump
    // The chassis pitch of a driven rig (the shake fields above are its direction, durations, amplitude and phase):
    // a bump's stride is active, its speed, and the wheel radius the pitch angle is measured with (0: no pitch).
    uint8_t strideActive = 0;
    float strideSpeed = 0;
    double wheelRadius = 0;

    // Starts the chassis pitch: direction 0 clears it; otherwise the amplitude grows with the speed change
    // against the speed, doubled (with twice the duration) when a bump's stride is active.
    void SetStride(int direction, double speed, float duration, float speedChange);
};
// The rig a driven vehicle keeps: its wheels' suspension and the chassis pitch, one record.
using VehicleRig = VehicleSuspension;
// The engine sound's record of a vehicle actor (kept by the vehicle's sound code).
struct VehicleSoundRecord {
    V3DEFFECT* exhaust[2] = {nullptr, nullptr};
    bool effectsCreated = false;
    uint32_t engineSound = 0;  // the engine loop's sound instance
    float rangeSq = 0;         // the square of the engine sound's audible range
};
// The vehicle's attachment: its state, and the object the vehicle code made for it (released through `release`).
struct VehicleAttachment {
    uint8_t state = 0;
    bool active = false;
    void* object = nullptr;
    void (*release)(void* object) = nullptr;
};

struct EquipmentEntry {
    ObjectModel* model = nullptr;  // holds one reference
    void* instance = nullptr;      // V3DINSTANCE of the model
    void* attachment = nullptr;    // the instance's render attachment in the actor's scene object
    void* muzzleNode = nullptr;
    int32_t tracerId = 0;
    uint32_t tint = 0;
    float animationFrame = 0, notesFrame = 0;
    uint8_t animate = 0, alternate = 0;
    ObjectDef definition;
    uint8_t selectionSets[20] = {255};

    // Life cycle: zeroes the entry; makes the instance (with the definition's material set); attaches it to a scene
    // object as the render attachment (making the instance when missing); takes the attachment back; frees the
    // instance; frees the instance and drops the model reference.
    void Clear();
    void CreateInstance();
    void Attach(V3DOBJECT* sceneObject);
    void Detach();
    void FreeInstance();
    void Release();
    // Byte index of the selection list; 255 for an index outside 0-19, where nothing is stored.
    uint8_t GetSelectionSet(int index) const;
    void SetSelectionSet(int index, uint8_t value);
};

// Appends to the entry's selection list, from position count, the body selection sets (positions in list, below 128)
// that the node's "selset" names, until the list holds 20; the new count. A null node adds nothing.
int AppendSelectionSets(EquipmentEntry& entry, int count, V3DNODE* node, const std::vector<std::string>& list);

class Actor : public SceneInstance {
public:
    static constexpr int kEquipmentSlots = 32;
    static constexpr size_t kNameBuffer = 32;  // animation names are built into buffers of this size

    Actor(const UID& id, int32_t actorKind, bool isCharacter = false);
    // Slot 0. Controllers, vehicle records, equipment, combat texts, voice, physics character, ragdoll, then the
    // animation tree.
    ~Actor() override;

    // ---- Slots 1-16 (the scene instance's) ----
    void OnRemove() override;
    using SceneInstance::SetPosition;
    // Slots 4 and 5: the physics character moves from the old position to the new one, then the scene object.
    void SetPosition(float x, float y, float z) override;
    void SetPosition(const EntityPos& position) override;
    bool IsDynamic() const override { return true; }
    bool IsUsable() const override;
    // Slot 16: nothing for kinds 1 and 7; otherwise the actor (a model-only actor: its model) goes to the removal
    // queue.
    void QueueForRemoval() override;

    // ---- Slots 17-116 ----
    virtual void BuildAnimationTree(AnimationSet* set);
    virtual void ReloadEquipment() {}
    virtual bool PlayVoice(const char* file, int volume, bool positional);
    // 0 once nothing plays; else non-zero (the voice was kept).
    virtual int StopVoice(bool force);
    virtual Actor* GetMount() { return nullptr; }
    virtual void SetMount(Actor* mount) { (void)mount; }
    virtual bool IsBehind(const Actor* other) const;
    virtual void RideMount(Actor* mount) { (void)mount; }
    virtual void EnterVehicle(Actor* vehicle) { (void)vehicle; }
    // A character other than the local player got on (on) or off this actor; a physics vehicle keeps its riders.
    virtual void OnRiderBoarding(Actor* rider, bool on) { (void)rider, (void)on; }
    virtual void WatchMount(Actor* mount) { (void)mount; }
    // The mount this actor rides (or heads for) is being freed or lost its scene object.
    virtual void OnMountGone(Actor* gone) { (void)gone; }
    virtual void* GetFaceControls() { return nullptr; }
    virtual Actor* GetLookTarget() { return nullptr; }
    virtual void SetLookTarget(Actor* target) { (void)target; }
    // A speech line: the text's sound (or "speech_<id>" without text) through PlaySpeechLine; 1 when it played.
    virtual int Speak(int speechId, const char* text, bool positional);
    // The sound channel, 0 when no sound has that name.
    virtual uint32_t PlaySoundByName(const char* name);
    virtual int SetFaceControl(const char* name, const char* value, const char* blend);
    virtual const ObjectDef* GetBodyArmorDef() { return nullptr; }
    virtual void UpdateFacialAnimation() {}
    virtual void UpdateUpperBodyAnimation(int state, bool changed);
    virtual void SetAppearance(const uint8_t* appearance) { (void)appearance; }
    virtual void SetBodyLayers(const int32_t layers[13]) { (void)layers; }
    // Slots 38-41 (actor_equipment.cpp). The array of 32 entries, made once. Fills (with a definition) or clears an
    // entry: its attachment and instance go, the model references move, a cleared hand turns barehanded. The
    // entry's instance attached to the scene object. Each entry with an item and a model drawn, tinted when its
    // instance takes custom colours (holsters 21-26 not beyond 5000 units).
    virtual void CreateEquipment();
    virtual void SetEquipment(int slot, const ObjectDef* def, ObjectModel* record);
    virtual void AttachEquipmentModel(int slot);
    virtual void DrawEquipment(V3DCAMERA* camera);
    virtual void AnimateEquipment(V3DCAMERA* camera, float dt);
    virtual void SetHideFlags(uint32_t hideFlags) { (void)hideFlags; }
    virtual void ApplyHideFlags(int slot, bool force);
    // Slots 45-47 (actor_equipment.cpp). The body selection sets an item's shown nodes name ("selset"), at most 20;
    // the body's sets shown (0-3 and 17 on with the body) and those of the worn items; the hand's (27, 28) weapon
    // type with the entry's muzzle node and tracer id.
    virtual void BuildSelectionSets(int slot);
    virtual void ApplySelectionSets(bool showBody);
    virtual void SetWeaponType(int slot, const char* typeName, bool readModel);
    virtual void UpdateWeaponHold(int slot, int value);
    virtual void SetWeaponPose(bool aiming, float x, float y);
    virtual void QueueShot(int hand, Actor* target, bool fire, bool hit);
    virtual void PlayWeaponAnimation(int value) { (void)value; }
    virtual void SetGripWeight(int slot, bool off);
    virtual bool AlwaysFalseQuery(int a, int b, int c);
    virtual bool IsMeleeWeapon(int hand) const;
    virtual bool IsRangedWeapon(int hand) const;
    virtual bool IsBarehanded(int hand) const;
    virtual bool IsRiding() const { return false; }
    virtual bool IsRidingMount() const { return false; }
    virtual bool IsDrivingVehicle() const { return false; }
    // Slots 60-64 (actor_weapons.cpp): a right-hand PISTOL is a two-handed grip only for the local player while
    // the gear window's weapon item carries item flag bit 26; any other right-hand type when 2HANDED or GRENADE.
    virtual bool IsTwoHandedGrip() const;
    virtual bool IsGrenadeWeapon() const;
    virtual bool IsShotgunWeapon() const;
    virtual bool IsHeavyWeapon() const;
    virtual bool IsRocketWeapon() const;
    virtual void SetStance(int newStance, bool force, Actor* mount);
    virtual bool AllowStanceChange(int from, int to, bool force);
    // Slots 67-70 write at most size bytes (NUL included) into out.
    virtual void GetIdleAnimName(char* out, size_t size, int variant);
    virtual void GetDeathAnimName(char* out, size_t size);
    virtual void GetStateAnimName(char* out, size_t size, int state);
    virtual void GetStateAnimNameAlt(char* out, size_t size, int state);
    virtual bool CanSetStance(int newStance, bool force);
    virtual uint16_t GetAnimSpeedPercent();
    virtual int AdjustMoveState(int state);
    virtual bool PlayStateAnimation(int state, int mode, bool* alternative);
    virtual void OnStanceChanged(int from, int to);
    virtual void OnAnimationEnd() {}
    virtual void OnLanded() {}
    virtual uint8_t GetUserFlag2() const { return userFlag2; }
    virtual float* GetVelocity() { return velocity; }
    virtual void SetUserFlag2(uint8_t value) { userFlag2 = value; }
    // For a mount or vehicle: the physics character collides with terrain, objects, level, trees, doors and more.
    virtual void EnableCharacterCollision();
    virtual uint8_t GetUserFlag() const { return userFlag; }
    virtual void SetUserFlag(uint8_t value) { userFlag = value; }
    virtual void MoveTo(double x, double y, double z, bool force);
    virtual void MoveTo(const EntityPos& p, bool force);
    virtual void SetAnimationSetName(const char* setName, bool rebuild);
    virtual void SetStateFlags(uint32_t value, bool send, bool force);
    virtual void SetScalePercent(int percent);
    virtual float GetScale() const { return scale; }
    virtual void SetTint(int r, int g, int b);
    virtual bool IsVehicle() const { return false; }
    virtual void ConformToGround(float dt, float turn, bool mountGroup, bool force);
    // The primary clip node's pending clip, else its current one, else null.
    virtual V3DCLIP* GetPrimaryClipAnimation();
    virtual void ScheduleHitReaction(int amount, int reactionKind, const Actor* attacker, int delay);
    virtual void PlayHitReaction(int amount, int reactionKind, const Actor* attacker, bool weapon, int arg);
    virtual void SetHandsAnimation(ObjectModel* record, int value);
    virtual void PreDraw(V3DSCENE* scene, int pass, float dt);
    virtual void Draw(void* renderItem, V3DCAMERA* camera, float dt);
    virtual void UpdateSkeleton(V3DCAMERA* camera, V3DOBJECT* object);
    // While a held transition plays: the root-motion offset, scaled to the clip's rate and turned by the heading,
    // moves the actor.
    virtual void ApplyAnimationOffset();
    // Balloon clocks, the ragdoll's position, else the weights, secondary, overlay, tree and model animations.
    virtual void UpdateAnimation(float dt, bool evaluate, bool secondMask);
    // The primary clip's root motion up to the motion end, into the root-motion offset (velocity).
    virtual void ExtractRootMotion();
    virtual bool IsJumping();
    virtual void Land();
    virtual void PlayerHookA() {}
    virtual bool PlayerHookB() { return false; }
    virtual bool PlayerHookC() { return false; }
    virtual bool PlayerHookD() { return false; }
    virtual void PlayerHookE() {}
    virtual void PlayerHookF() {}
    virtual int GetPendingStance() { return 255; }
    virtual ArmorSoundState* GetArmorSoundState() { return nullptr; }
    virtual int GetGuildId() const { return 0; }
    virtual void SetGuildId(int id) { (void)id; }
    // The per-frame update of a placed actor; true when it is a live hostile within the camera's reach (and the
    // local player is not in no-threat mode).
    virtual bool Update(float dt, int holdFlags);
    virtual void OnAnimationSetChanged(const char* setName) { (void)setName; }

    // ---- Set-up (non-virtual) ----
    void Initialize(int16_t slotNumber, const char* instanceName, Actor* unused, const char* animationSetName,
                    int32_t id, ObjectModel* record);
    // After a model is attached: scene object, cull distance, physics character, material set, flags, orient mode,
    // the dead pose, the name colour.
    void FinishModelSetup(Actor* unused, V3DSCENE* scene);
    void CreatePhysicsCharacter();
    // The controller's collision group: 1 the local player, 30 its active mount or vehicle, 29 other pets, mounts
    // and vehicles, 28 players, 2 the rest.
    int CharacterCollisionGroup() const;
    // Releases the set reference, the shot target, the shadow decal and every tree node.
    void ReleaseAnimation();
    void ReleaseAnimationSet();
    // 4 in a raid; 2 or 3 only while the group display is on; else 0.
    int GetGroupRelation() const;
    int GetTeamRelation() const { return groupRelation == 3 ? 3 : 0; }
    int GetRaidRelation() const { return groupRelation == 4 ? 4 : 0; }
    // Death: weapon, mount and climb left, the physics character dropped, then a ragdoll when one may be made (at most
    // 20 live with physics hardware, else 5; the local player's does not count) or the death animation.
    void Die();
    bool CanUseRagdoll();
    // 19 (in a level) when an interior holds the point 10 units above the actor or no terrain lies below the point;
    // 12 over terrain.
    int GetRagdollCollisionGroup(const double point[3]);
    void SetPatrolPath(const void* path);
    void SetPatrolParameter(int value);
    void CreateJumpController();
    // The bolt-on of a model id on an equipment slot through the background loader (model id 0 empties the slot);
    // false for a slot outside 0..31 or without the loader.
    bool SetBolton(int slot, int32_t boltonModelId);

    // ---- Ground conformance (actor_conform.cpp; ConformToGround is slot 92) ----
    // The last ground height while none is held.
    static constexpr double kNoGroundHeight = -1e38;
    // Corpse settling: a dead actor that is not destroyed follows the ground below it along its down axis.
    void SnapToGround();
    // For a mount or vehicle with a movement controller: the controller's facing for the moving states 1-6 (reversed
    // for the backward states 4 and 5), zero for the others, and true; else zero and false.
    bool GetMoveDirection(float out[3], int state);
    // An interior of the world's scene holds the point 10 units above the actor.
    bool IsIndoors() const;
    // ---- Model and equipment (actor_equipment.cpp) ----
    // The body model of an actor definition id: record, definition, animation set, material set, height and orient
    // mode; with a scene object the actor is placed again over the new model (a new physics character), then the
    // equipment reloads. Nothing for 0, the current id or an id the asset cache does not resolve.
    void SetModel(int32_t newModelId);
    // Selects the body's material set "matfx%02d" (0: the library's default set); n is kept in any case.
    void SetMaterialFx(uint8_t n);
    // The three tint registers from an item's palette indices (byte n of tint for register n): index i takes entry i
    // of the body library's palette "custom" (without that palette: as 0), 0 the definition's COLORn (grey 160 when
    // 0 or without a definition). A null definition means the actor's own.
    static void ApplyColorTints(const ObjectDef* def, Actor* actor, uint32_t tint);

    // ---- Stance predicates ----
    bool IsRidingStance() const { return stance == 4 || stance == 5; }
    bool IsRockingStance() const { return stance >= 12 && stance <= 14; }
    bool IsSitting() const { return stance == 129 || stance == 132 || stance == 135; }
    bool IsInSpecialStance() const { return stance > 9 || (animationFlags & kAnimPlayOnce); }
    bool IsMounted() { return GetMount() && IsRidingStance(); }
    bool IsAlive() const { return !(animationFlags & kAnimNotAlive); }
    bool IsModelOnly() const { return flags & kActorModelOnly; }
    bool IsMeleeReady() const;
    // ---- Weapons and shots (actor_weapons.cpp) ----
    // Performs the pending shot: tracer choice and step, muzzle, aim, landing pick, physics push, fire report,
    // sounds and effects. The actor's update passes hand 255, report value 0xffff and both flags false.
    void FireShot(int hand, int reportValue, bool impactEffects, bool aimFromCamera);
    // The entry's muzzle node: "pfx_mf", else "pfx_leftmf", else "weapon" of its model; stored; true when found.
    bool FindMuzzleNode(EquipmentEntry* entry);
    // The weapon type of the active slot (28 left, else right); never null.
    const WeaponType* ActiveWeaponType() const;
    // Drops the shot target and removes the removal callback installed on its scene object.
    void ClearShotTarget();
    // The tracer of the next shot of the weapon type (the projectile override's when given) and the tracer step:
    // the shot counter restarts after 2 s of game time, and with step n only every n-th shot shows its tracer.
    ShotTracer ChooseShotTracer(const WeaponType* type, bool projectileOverride);
    // "impact_<tracer>_<material>" when a material is known (falling back to "impact_<tracer>" when that sound does
    // not exist and something was hit); else "impact_<tracer>".
    static std::string ImpactSoundName(int32_t tracerId, const char* material, bool hit);
    // The removal callback on a shot target's scene object (user word: the shooter).
    static void OnShotTargetRemoved(V3DMOVECALLBACK* record, intptr_t userWord);
    void NoteStanceTransition(int from, int to);

    // ---- The bolt-ons' own animation (equipment_animation.cpp) ----
    // Advances and poses the entry's animation (frame -1 restarts it at 0.0001; at its frame count the state notes
    // left fire and both flags clear); an idle entry is posed at frame 0 of the record's animation. True when the
    // animation ended in this call. ownerNotes runs the notes as the actor's (owner kind 1), else as the first-person
    // view's (kind 6).
    bool AdvanceEquipmentAnimation(EquipmentEntry* entry, V3DCAMERA* camera, float dt, V3DOBJECT* object,
                                   bool ownerNotes);
    // Fires the notes of the playing animation passed since the notes frame when the whole frame changed; toEnd
    // first puts the frame at the animation's end and fires state notes only.
    void FireEquipmentNotes(bool ownerNotes, EquipmentEntry* entry, V3DCAMERA* camera, V3DOBJECT* object, bool toEnd);
    // Shows the entry's SHOW nodes of the detail level matching the actor's level of detail ("%s_lod%d" above 0).
    void SelectEquipmentDetailNodes(int bodyLevels, EquipmentEntry* entry, int level);
    // The record's animation while alternate is set, else its second animation (null when missing).
    static V3DANIM* GetEquipmentAnimation(const EquipmentEntry* entry);
    // The entry's firing movement from the start: animate on, alternate off, both frames -1.
    static void RestartEquipmentAnimation(EquipmentEntry* entry);
    // False (notes run as the first-person view's) for the local player seen in first person while alive and not
    // holding a grenade.
    bool EquipmentNotesAsOwner();

    // ---- Shared actor helpers and one-field accessors ----
    // True while an actor lives at that address (any thread).
    static bool IsLiveActor(const void* address);
    // False with instance flag 0x800000 or state flag 0x2000000.
    bool IsAttackable() const;
    // Animation flag 0x100 (dead) or 0x200 (destroyed).
    bool IsDead() const;
    // The next conformance starts afresh: the conformed bit cleared, the failure counter at 4; with footprint also
    // one more pass with the controller's footprint.
    void ResetConformance(bool footprint);
    bool IsMerchant() const { return flags & kActorMerchant; }
    bool IsServiceRole() const { return flags & kActorService; }
    bool IsPvpFlagged() const { return flags & kActorPvp; }
    // Shown as destroyed rather than dead (a model-only actor or instance flag 0x800).
    bool IsShownDestroyed() const { return flags & (uint32_t(kActorModelOnly) | kActorShownDestroyed); }
    const char* GetMaterialSetName() const { return materialSet ? materialSet : "DEFAULT"; }
    void SetMaterialSetName(const char* setName) { materialSet = setName; }
    // 0 for a number outside the attribute table.
    int32_t GetAttribute(int number) const { return number >= 0 && number < 256 ? attributes[number] : 0; }
    // ---- Attributes (actor_attributes.cpp) ----
    // Stores an attribute the server sent and reacts to the few that change the actor's life or look: health (16)
    // kills or revives, the local player's cash (17) goes to the money displays, the appearance word (105) sets the
    // eyes and material effects; the local player's attributes go to its vitals, a companion's to its windows.
    // changeFlags (may be null) gains kAttributeLifeChanged / kAttributeFlagged. A number outside 0-255 is ignored
    // with a log line.
    void SetAttribute(int number, uint32_t value, int base, uint32_t* changeFlags);
    // The number's received bit (false outside 0-255); setting it (nothing outside 0-255).
    bool HasAttribute(int number) const;
    void MarkAttribute(int number);
    int32_t GetStance() const { return stance; }
    uint32_t GetAnimationState() const { return animationState; }
    void SetAnimationState(uint32_t value) { animationState = value; }
    uint32_t GetAnimationFlags() const { return animationFlags; }
    void SetAnimationFlags(uint32_t value) { animationFlags = value; }
    bool IsMovingAnimation() const { return animationFlags & kAnimMoving; }
    bool IsDestroyed() const { return animationFlags & kAnimDestroyed; }
    uint32_t GetStateFlags() const { return stateFlags; }
    // The spinning overhead markers.
    bool HasSpinningMarker() const { return overheadMarker == 2 || overheadMarker == 4; }
    bool ConformanceFailing() const { return conformanceFailures > 3; }
    void SetConformanceFailing() { conformanceFailures = 4; }
    int16_t GetSlotNumber() const { return slot; }
    uint16_t GetRole() const { return role; }
    int16_t GetMountId() const { return mountId; }
    void SetMountId(int16_t id) { mountId = id; }
    uint8_t GetOrientMode() const { return orientMode; }
    uint8_t IsCharacter() const { return isCharacter; }
    uint8_t IsFrozen() const { return frozen; }
    uint8_t IsTransitionPending() const { return transitionPending; }
    uint8_t GetMotionFlag() const { return motionFlag; }
    uint8_t GetDrawPassFlag() const { return drawPassFlag; }
    void ClearDrawPassFlag() { drawPassFlag = 0; }
    int32_t GetEffectId() const { return effectId; }
    uint32_t GetActorClass() const { return actorClass; }
    void* GetSuspension() const { return suspension; }
    void* GetVehicleSound() const { return vehicleSound; }
    void* GetJumpController() const { return jumpController; }
    const ActorDef* GetDefinition() const { return definition; }
    void SetDefinition(const ActorDef* def) { definition = def; }
    const char* GetName() const { return name; }
    bool HasName() const { return name != nullptr; }

    // ---- Animation playback ----
    void LoadVariantCounts();
    bool LoadPrimaryAnimation(const char* animName, int state);
    bool LoadSecondaryAnimation(const char* animName, bool playNow, bool stopFirst);
    void UpdateSecondaryAnimation(float dt);
    void StopSecondaryAnimation();
    bool PlayOverlayAnimation(const char* animName, float pose, float strength, float fadeIn, float hold,
                              float fadeOut);
    void UpdateOverlayAnimation(float dt);
    bool PlayModelAnimation(V3DANIM* animation);
    // The asset cache's effect animation of that name (loaded when missing) played on the model; false when there
    // is none.
    bool PlayModelAnimationByName(const char* animName);
    void StopModelAnimation();
    void UpdateModelAnimation(float dt);
    void AdvancePrimaryFrame(float dt);
    void AdvancePrimaryFrameByDistance(const double move[3], bool reset);
    void ApplyStaticPose();
    void FireAnimationNotes(V3DCAMERA* camera);
    double GetPrimaryMotionEndTime();
    void SetPrimaryClipByName(const char* animName);
    // The cross-fade time in seconds for starting the clip.
    float GetAnimBlendTime(V3DCLIP* clip);
    // The clip's length in seconds (loaded when missing, looping, in the current stance); 0 when not found.
    float GetAnimationDuration(const char* animName);
    // The table speed of a state in a stance scaled by the speed percent.
    double GetStateMoveSpeed(int state, int inStance, Actor* mount);
    // The speed difference between a mount's gaits.
    float GetMountSpeedStep(bool forward, bool absolute, int state, int givenSpeedPercent);

    // ---- Drawing, visibility and attached effects ----
    // The actor display switch: while it is off no actor is drawn. On at start; the "npc" command sets it from its
    // argument (a number above 0 turns it on, 0 or below off; no argument turns it on).
    static bool displaySwitch;
    static void SetDisplaySwitch(const char* argument);
    // The draw callback installed on the actor's scene object: stage -1 places, animates and culls the actor (1
    // when it is in view); any other stage draws it (1 when drawn).
    static int DrawCallback(V3DCAMERA* camera, V3DOBJECT* object, int stage);
    // In view or not, with the off-screen animation throttle and the level of detail; stores the distance.
    bool UpdateVisibility(V3DOBJECT* object, V3DCAMERA* camera, float dt);
    // Shows the level-of-detail nodes of the actor's level and hides the others, in the scene object's instance or
    // in the shared model.
    void ApplyInstanceLOD();
    void ApplyModelLOD();
    void UpdateParticles(V3DSCENE* scene);
    // A particle system of that name at the node of the actor's scene object, lasting `size` seconds when positive,
    // else until removed; null without the world, a name, a node, or when the scene refuses it.
    V3DEFFECT* AddParticleEffect(const char* effectName, V3DNODE* node, float size = 0.0f);
    void ClearParticleModel();
    void SetEffectId(int id);
    // On leaving the world: the attached effect goes.
    void RemoveEffects();
    // When the model changes or the actor dies: the attached effect goes and every effect on the scene object
    // stops.
    void ResetEffects();
    // ---- Chat balloons (chat_balloons.cpp) ----
    // Adds a text (item links decoded, cut at 1023 characters) as lines of at most 35 characters, wrapped at the last
    // space that keeps a line within them; each line shown for duration seconds. Answers the length of the last line.
    int AddChatBalloon(const char* text, float duration);
    // Stores one line (at most 35 characters) in the slot ChooseChatBalloonSlot picks, with elapsed time 0.
    void AddChatBalloonLine(const char* text, int length, float duration);
    // A free slot next after the newest line, else the oldest line, evicted with the other lines of its text.
    int ChooseChatBalloonSlot();
    // Ages the lines; expired lines are freed and reading moves on to the oldest line left (0 when none is left).
    void UpdateChatBalloons(float dt);
    int CountChatBalloons() const;
    // The n-th active line (0 the oldest) with elapsed / duration in fraction (may be null); null out of range.
    const char* GetChatBalloon(int n, float* fraction) const;
    // The slot of the n-th active line counted from the oldest.
    int ChatBalloonSlotAt(int n) const;
    bool ChatBalloonActive(int slot) const;

    // ---- Overhead display (actor_overhead.cpp) ----
    // Makes (once) and moves the blob shadow decal under the actor, fitted to the scene's triangles and faded by
    // distance; the decal, or null (no scene, too far, no model record, a model-only actor).
    void* UpdateShadowDecal(V3DSCENE* scene);
    // The turning marker model over the head, in draw passes 1 and 2.
    void DrawOverheadMarker(int pass, V3DCAMERA* camera, float dt);
    // The chat balloons and the name tag over the actor, in screen space through the world's view.
    void DrawChatBalloons();
    void DrawNameTag();

    // ---- Hit reactions and combat text (actor_combat.cpp) ----
    // A queued hit reaction firing: the impact point, blood (blood not 0), the overlay pose, and for the local player
    // the edge flash, keyboard lighting and camera shake. Needs a model record and an actor in view or the local
    // player.
    void ApplyHitReaction(const char* poseName, const Actor* attacker, int blood, int kind, int amount);
    // A combat result over the actor: classified, stamped with the frame clock and added as the newest text.
    void AddCombatText(const Actor* other, int kind, int damageType, int amount, int location);
    // Draws the rising texts over the head (expired ones are freed first); with the other 2D overlays.
    void DrawCombatText();
    void FreeCombatTexts();

    // ---- Vehicle parts (actor class 2): suspension, steering and turning ----
    // For a vehicle (class 2): creates the suspension record and loads the wheels' animations from the folder of
    // the definition's FILENAME; run by Initialize and SetModel.
    void SetUpVehicleParts();
    bool IsVehicleWithSuspension() const { return suspension && actorClass == 2; }
    // "<folder of modelFile>\anim\susp_fl|fr|rl|rr.v3b" through the asset cache.
    void LoadSuspensionAnimations(const char* modelFile);
    void ResetSuspension(bool settle);
    // Casts the four wheel rays and moves each wheel's compression (-20 .. 20) and frame; answers the bounce
    // strength (0 unless above 0.2).
    float UpdateSuspension(bool settle, float dt);
    void AnimateSuspension();
    bool UpdateVehicleShake(float dt, bool ownVehicle);
    void EnsureSoundRecord();
    void SetAttachmentState(uint8_t state);
    void UpdateSteering(float dt);
    void SetTurnState(int state);
    void SetTurnBlend(float turn, float maxTurn);
    void UpdateTurning(float turn, float maxTurn);
    // The rig's step: the suspension (settling when asked) and its animations; the suspension movement (0 when
    // nothing moved noticeably).
    float UpdateRig(bool settle, float dt);
    // The pebbles thrown by the wheels: a vehicle (class 2) gets its record on the first call (through the actor
    // link; none while that is not filled), then hardwareOnly is applied to it. Freed with the actor.
    void SetGroundEffects(bool hardwareOnly);
    GroundEffects* GetGroundEffects() const { return groundEffects; }

    // ---- Fields (defaults as the constructor sets them) ----
    float aimBlendX = 0.5f, aimBlendY = 0.5f;
    uint8_t shotPending = 0;
    uint8_t weaponReady = 0;
    uint8_t noBlendOnce = 0;
    uint8_t holdLastFrame = 0;
    uint8_t emoteFlag = 0;
    uint8_t userFlag = 0;
    uint8_t showNameTag = 1;
    uint32_t previousAnimationFlags = 0;
    int32_t overheadMarker = 0;
    float conformedHeading = 0, conformedPitch = 0;
    const WeaponType* rightWeaponType;
    const WeaponType* leftWeaponType;
    float lastReactionTime = 0;
    float nextIdleTime = 0;
    uint32_t soundVariant = 0;
    EquipmentEntry* equipment = nullptr;
    uint8_t eyeNumber = 0;
    uint8_t materialEffect = 0;
    ObjectModel* particleModel = nullptr;
    void* attachedEffect = nullptr;
    void* shadowDecal = nullptr;
    AnimationSet* animationSet = nullptr;
    V3DANIMTREE* animationTree = nullptr;
    V3DCLIPNODE* primaryClip = nullptr;
    V3DCLIPNODE* secondaryClip = nullptr;
    V3DCLIPNODE* overlayClip = nullptr;
    V3DTIMERNODE* primaryWeight = nullptr;
    V3DTIMERNODE* secondaryWeight = nullptr;
    V3DTIMERNODE* bodyBlendWeight = nullptr;
    V3DTIMERNODE* overlayWeight = nullptr;
    V3DTIMERNODE* overlayBlendWeight = nullptr;
    V3DBLENDNODE* bodyBlend = nullptr;
    V3DBLENDNODE* rootBlend = nullptr;
    V3DANIMMASK* blendEntry = nullptr;
    V3DANIM* staticAnimation = nullptr;
    int32_t attributes[256] = {};
    uint32_t receivedAttributes[8] = {};  // bit n % 32 of word n / 32: attribute n arrived
    std::vector<V3DANIMNODE*> treeNodes;
    uint32_t physicsCharacter = 0;
    uint32_t movementCharacter = 0;
    uint32_t ragdollInstance = 0;
    // The ragdoll description of the skeleton (0 until found; kept across deaths) and the skeleton's name, which
    // names the description ("<skeleton>_ragdoll.xml") and the death sound ("<skeleton>_die").
    uint32_t ragdollDefinition = 0;
    std::string skeletonName;
    float slopeLimit = 56.0f;
    double groundNormal[3] = {0, 0, 0};
    double restOffset = 0;
    float primaryFrame = 0;
    int16_t slot = -1;  // the server's 16-bit index; -1 when not placed
    uint32_t pendingReactionA = 255, pendingReactionB = 255;
    uint32_t activeWeaponSlot = 27;
    float velocity[3] = {0, 0, 0};
    float scale = 1.0f;
    uint16_t scalePercent = 100;
    uint16_t speedPercent = 100;
    uint32_t stateFlags = 0;
    uint32_t animationFlags = 0;
    int32_t effectId = 0;
    int32_t stance = 0;
    int32_t previousStance = 0;
    int32_t stealthOnStanding = 0;
    uint32_t animationState = 0;
    uint8_t strafeSupport = 0;
    int32_t groupRelation = 0;
    const uint8_t isCharacter;
    bool localPlayer = false;
    uint8_t userFlag2 = 0;
    uint8_t frozen = 0;
    uint8_t shotHit = 0;
    uint8_t drawPassFlag = 1;
    uint8_t transitionPending = 0;
    uint8_t motionFlag = 0;
    // Kept by the movement replication: a disabled pose held, and movement while seated (stances of 128 and more).
    uint8_t disabledPose = 0;
    uint8_t seatedMovement = 0;
    double lastGroundHeight = kNoGroundHeight;
    Actor* shotTarget = nullptr;
    // The removal callback on the shot target's scene object (V3DMOVECALLBACK), the shot counter of the tracer step
    // and the game time of the last shot.
    void* shotTargetCallback = nullptr;
    uint16_t shotCounter = 0;
    double lastShotTime = 0;
    float lastBreathTime;
    uint8_t orientMode = 0;
    uint8_t variantCounts[3] = {0, 0, 0};
    double nextOffscreenUpdate = 0, pendingOffscreenTime = 0;
    float primaryNotesFrame = 0;
    // Elapsed, strength, fade-in, fade-out, total.
    float overlayEnvelope[5] = {0, 0, 0, 0, 0};
    float secondaryFrame = 0, secondaryNotesFrame = 0, modelAnimationFrame = 0, modelAnimationNotesFrame = 0;
    V3DANIM* modelAnimation = nullptr;
    // The stance-transition record: the flag is transitionPending; from, to, and two further words.
    uint32_t transitionStances[4] = {0, 0, 0, 0};
    uint16_t role = 0;
    char animationSetName[16] = {};
    uint8_t conformanceState = 0;
    uint8_t conformanceFailures = 0;
    float pitchOffset = 0, bankOffset = 0;
    uint8_t offsetReference = 0;
    void* patrolPath = nullptr;
    void* jumpController = nullptr;
    uint32_t voiceChannel = 0;
    uint32_t actorClass = 0;  // 0 ordinary, 1 mount, 2 vehicle
    Actor* rider = nullptr;
    char balloons[4][36] = {};
    float balloonElapsed[4] = {0, 0, 0, 0};
    float balloonDuration[4] = {-1, -1, -1, -1};
    int32_t balloonCursor = 0;
    CombatTextList* combatTexts = nullptr;  // owned; null until the first text
    int16_t mountId = -1;
    VehicleSuspension* suspension = nullptr;
    GroundEffects* groundEffects = nullptr;
    uint16_t savedSpeedPercent = 100;  // a vehicle's speed percent while a boost above 100 is held back
    VehicleSoundRecord* vehicleSound = nullptr;
    VehicleAttachment* vehicleAttachment = nullptr;
    const ActorDef* definition = nullptr;
    int32_t steering = 0;
    void* turnRecord = nullptr;
    // Melee grip of the combat idle: 0 not chosen, 1 one-handed, 2 two-handed.
    uint8_t meleeGrip = 0;
    // The scripted effect animation being played (0 none).
    int32_t scriptedAnimation = 0;
    // The role's definition was requested from the server.
    bool roleRequested = false;
    // Seconds on the frame clock of the last combat result this actor attacked in.
    float lastCombatTime = 0;

protected:
    // The clock in milliseconds and the game time in seconds.
    static float Clock();
    static double GameTime();
    // Logs for the actor the camera follows.
    bool IsCameraActor() const;
    // The world context words of note commands run for this actor.
    void RunNotes(V3DANIM* anim, V3DCAMERA* camera, float now, float before, int32_t frameCount, int32_t mask);
    // The named clip of the set, loaded when missing.
    V3DCLIP* FindOrLoadClip(const char* animName, bool looping, int axes);
    // Tree building, each node added to the tree-node vector (null when out of memory): a weight node (mode, start
    // value, blend time); a clip node of the body under its weight (posed: the weight is a 0..1 position in the clip
    // instead of a frame); a blend node of two inputs under its weight.
    V3DTIMERNODE* NewWeightNode(int mode, float value, float blendTime);
    V3DCLIPNODE* NewClipNode(V3DCLIP* clip, V3DTIMERNODE* weight, bool posed);
    V3DBLENDNODE* NewBlendNode(V3DANIMNODE* a, V3DANIMNODE* b, V3DTIMERNODE* weight);
    // Moves the physics character (when valid) to the position.
    void PlaceCharacter(const double position[3], bool teleport);
};
