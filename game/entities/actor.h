// Actor: the animated, physically simulated entity of the world (players, non-player characters, pets, mounts,
// vehicles). Its data, its construction and model set-up, its physics character, the table of its virtual
// operations in their fixed order, the animation tree it plays through (actor_playback.cpp), and its stance and
// state animations (actor_stance.cpp). Operations that belong to systems not built yet answer neutrally (nothing,
// false, null, 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/entities/object_model.h"
#include "game/entities/scene_instance.h"

class AnimationSet;
struct V3DANIM;
struct V3DANIMMASK;
struct V3DANIMNODE;
struct V3DANIMTREE;
struct V3DBLENDNODE;
struct V3DCAMERA;
struct V3DCLIP;
struct V3DCLIPNODE;
struct V3DTIMERNODE;
struct WeaponType;

// The random draws of actors (idle threshold and variants, breath start); rand() by default, tests inject theirs.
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
    int32_t frameCount[kWheels] = {};
    double width = 0, length = 0, height = 0;
    double corners[kWheels][3] = {};
    double wheelPositions[kWheels][3] = {};
    bool contact[kWheels] = {};
    float shakeTimeLeft = 0, shakeDuration = 0, shakeAmplitude = 0, shakeOffset = 0;
    int16_t shakeDirection = 0;
    uint8_t shakeMode = 0;  // 0 none, 1 running, 2 finished
};
// The engine sound's record of a vehicle actor (kept by the vehicle's sound code).
struct VehicleSoundRecord {
    uint32_t words[5] = {};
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
};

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
    virtual void StopVoice(bool force);
    virtual Actor* GetMount() { return nullptr; }
    virtual void SetMount(Actor* mount) { (void)mount; }
    virtual bool IsBehind(const Actor* other) const;
    virtual void RideMount(Actor* mount) { (void)mount; }
    virtual void EnterVehicle(Actor* vehicle) { (void)vehicle; }
    virtual void WatchMount(Actor* mount) { (void)mount; }
    virtual void* GetFaceControls() { return nullptr; }
    virtual Actor* GetLookTarget() { return nullptr; }
    virtual void SetLookTarget(Actor* target) { (void)target; }
    virtual int Speak(int speechId, const char* text, bool positional);
    // The sound channel, 0 when no sound has that name.
    virtual uint32_t PlaySoundByName(const char* name);
    virtual int SetFaceControl(const char* name, const char* value, const char* blend);
    virtual const ObjectDef* GetBodyArmorDef() { return nullptr; }
    virtual void UpdateFacialAnimation() {}
    virtual void UpdateUpperBodyAnimation(int state, bool changed);
    virtual void SetAppearance(const uint8_t* appearance) { (void)appearance; }
    virtual void SetBodyLayers(const int32_t layers[13]) { (void)layers; }
    virtual void CreateEquipment() {}
    virtual void SetEquipment(int slot, const ObjectDef* def, ObjectModel* record);
    virtual void AttachEquipmentModel(int slot) { (void)slot; }
    virtual void DrawEquipment(V3DCAMERA* camera) { (void)camera; }
    virtual void AnimateEquipment(V3DCAMERA* camera, float dt);
    virtual void SetHideFlags(uint32_t hideFlags) { (void)hideFlags; }
    virtual void ApplyHideFlags(int slot, bool force);
    virtual void BuildSelectionSets(int slot) { (void)slot; }
    virtual void ApplySelectionSets(bool showBody) { (void)showBody; }
    virtual void SetWeaponType(int slot, const char* typeName, bool readModel);
    virtual void UpdateWeaponHold(int slot, int value);
    virtual void SetWeaponPose(bool ready, int mode, float blend);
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
    virtual bool IsTwoHandedGrip() const { return false; }
    virtual bool IsGrenadeWeapon() const { return false; }
    virtual bool IsShotgunWeapon() const { return false; }
    virtual bool IsHeavyWeapon() const { return false; }
    virtual bool IsRocketWeapon() const { return false; }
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
    virtual void* GetArmorSoundState() { return nullptr; }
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

    // ---- Stance predicates ----
    bool IsRidingStance() const { return stance == 4 || stance == 5; }
    bool IsRockingStance() const { return stance >= 12 && stance <= 14; }
    bool IsSitting() const { return stance == 129 || stance == 132 || stance == 135; }
    bool IsInSpecialStance() const { return stance > 9 || (animationFlags & kAnimPlayOnce); }
    bool IsMounted() { return GetMount() && IsRidingStance(); }
    bool IsAlive() const { return !(animationFlags & kAnimNotAlive); }
    bool IsModelOnly() const { return flags & kActorModelOnly; }
    bool IsMeleeReady() const;
    void NoteStanceTransition(int from, int to);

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

    // ---- Vehicle parts (actor class 2): suspension, steering and turning ----
    // Creates the suspension record and loads the wheels' animations from the folder of the definition's FILENAME;
    // run by the model set-up for vehicles.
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
    double lastGroundHeight = -1e38;
    Actor* shotTarget = nullptr;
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
    void* combatTexts = nullptr;
    int16_t mountId = -1;
    VehicleSuspension* suspension = nullptr;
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
    // Moves the physics character (when valid) to the position.
    void PlaceCharacter(const double position[3], bool teleport);
};
