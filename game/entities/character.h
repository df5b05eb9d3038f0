// Character: the humanoid actor assembled from shared part models (head, distant head, hair, collar, face
// accessories) with per-character instances, its appearance record exchanged with the server, the skin tint index,
// and the actor operations it replaces. The local player's class derives from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/character_paint.h"
#include "game/entities/face_controls.h"
#include "models/anim/v3d_skeleton.h"

struct V3DINSTANCE;
struct V3DMATERIAL;
struct VFDIR;

// The size of the appearance record on the wire.
inline constexpr size_t kCharAppearanceSize = 40;

// The appearance record sent to and received from the server (little-endian bytes, see PackAppearance).
struct CharAppearance {
    uint8_t bytes[kCharAppearanceSize] = {};
};

// One face accessory: entry 0 the facial hair (low byte its number, high byte its colour), entries 1-4 face pieces
// (bits 0-6 the number, bit 7 the "gold" material). Number 0 is none. The model is not counted by the character.
struct FaceAccessory {
    uint16_t code = 0;
    ObjectModel* model = nullptr;
    V3DINSTANCE* instance = nullptr;
};
inline constexpr int kFaceAccessoryCount = 5;

// The painted head layers and their inputs.
struct CharHeadParams {
    uint8_t skin = 0;      // 0..15
    uint8_t skinTint = 0;  // 1-based tint index, 0 none
    uint8_t age = 0;       // 0..4
    uint16_t headLayers[12] = {};
};

// The painted body layers and their inputs.
struct CharBodyParams {
    uint8_t bodyHairVariant = 0;
    uint8_t skinTint = 0;
    uint8_t reserved[6] = {};  // always zero
    uint16_t bodyLayers[13] = {};
};

// The facial controls of the moods (state bits 19-21), by mood number.
extern const char* const kMoodControls[8];

// Pending appearance work bits.
enum : uint16_t {
    kAppearHeadMaterials = 0x01,
    kAppearHeadModel = 0x02,
    kAppearHairMaterials = 0x04,
    kAppearHairModel = 0x08,
    kAppearHeadTextureLow = 0x10,
    kAppearBodyTextureLow = 0x20,
    kAppearFaceControls = 0x40,
};

// Live part-instance counters of the resource manager that Character raises and lowers.
enum CharacterPartCounter : int {
    kPartCounterHeads = 0,
    kPartCounterHair = 1,
    kPartCounterCollars = 2,
    kPartCounterAccessories = 3,
};

class Character : public Actor {
public:
    explicit Character(const UID& id);
    // Frees the part instances (counted), the accessory table, releases the collar, head and hair models, clears the
    // face controls and the mount; then the actor's destructor runs.
    ~Character() override;

    // ---- Replaced actor operations ----
    // The scene object took the hair's hook record with it: the binding is forgotten.
    void OnRemove() override;
    // Ignored while driving; pitch and bank are exchanged only for scene-instance kind 1.
    void SetOrientation(float heading, float pitch, float bank) override;
    void SetHeading(float value) override;
    Actor* GetMount() override { return mount; }
    void* GetFaceControls() override { return &faceControls; }
    // Equipment slot 17's definition, null without equipment.
    const ObjectDef* GetBodyArmorDef() override;
    // Per frame for a visible character: acts on the pending head, hair and face-control work and clears it.
    void UpdateFacialAnimation() override;
    // Unpacks a 40-byte appearance record (no models are selected: follow with ApplyAppearance).
    void SetAppearance(const uint8_t* appearance) override;
    // Changes the skeleton name and re-selects the parts (force: drops the built textures, animation tree, mount,
    // distant-head and collar instances first).
    void SetAnimationSetName(const char* setName, bool force) override;
    // Stores the scale in the actor and passes it on to the mount.
    void SetScalePercent(int percent) override;
    void SetTint(int r, int g, int b) override;
    // While riding or driving the mount's answer, else the actor's.
    V3DCLIP* GetPrimaryClipAnimation() override;
    int GetGuildId() const override { return guildId; }
    void SetGuildId(int id) override { guildId = id; }
    // The gear colour the "redgear" and "bluegear" commands give (0, 0, 0 at start).
    void SetGearColor(int32_t red, int32_t green, int32_t blue) {
        gearColor[0] = red, gearColor[1] = green, gearColor[2] = blue;
    }
    int32_t gearColor[3] = {0, 0, 0};

    // ---- Face and speech (character_face.cpp) ----
    // A named facial control faded to the value over the time (texts parsed as numbers, none: 0); the control
    // number, -1 when the face has no such control.
    int SetFaceControl(const char* name, const char* value, const char* time) override;
    int FadeFaceControl(const char* name, float value, float time);
    // Lip-synced speech; only with a head instance.
    bool PlayVoice(const char* file, int volume, bool positional) override;
    // Stops when asked; else the speech keeps playing (1, or the sound program's position) and 0 once it ended.
    int StopVoice(bool force) override;
    Actor* GetLookTarget() override { return faceControls.lookTarget; }
    // The head follows the target until it goes away (the local player is not watched).
    void SetLookTarget(Actor* target) override;
    void OnLookTargetGone(void* record);
    // A breath of cold air now and then in the winter seasons, and a changed mood.
    void BreatheInCold();
    // The head placement's face step: the look-at, and unless only kept up (distant head, dead) the face's frame with
    // its bones on the head and the neck.
    void UpdateFace(const double cameraOrigin[3], bool animate, float dt);

    // ---- Added operations ----
    // Empty here; the local player stops or restores its collisions with the mount (and groups 4-6 with all).
    virtual void SetRidingCollisions(bool riding, bool all) { (void)riding, (void)all; }
    // The mount when it is a vehicle, else null.
    virtual Actor* GetDrivenVehicle();
    // Called at the end of an equipment reload; empty here.
    virtual void OnEquipmentReloaded() {}
    // Called while drawing the local player in first-person view; empty here.
    virtual void UpdateFirstPersonView(float dt) { (void)dt; }

    // ---- Mounts and vehicles (character_mount.cpp) ----
    // The rider-mount link: the old mount's rider link cleared, the new one's set to this character.
    void SetMount(Actor* newMount) override;
    // Getting on (watch, user flag, engine start pending) or off ("%s_stop", exhaust off, movement back to the own
    // physics character); both clear the primary clip's accumulated root motion.
    void RideMount(Actor* newMount) override;
    // Getting into a vehicle or onto a mount (movement through its physics character, engine, tyres, exhaust,
    // suspension) or out of it (levelled, own movement character, the mount's flags cleared).
    void EnterVehicle(Actor* vehicle) override;
    // A move callback on the mount's scene object that dismounts this character when the object goes.
    void WatchMount(Actor* newMount) override;
    bool IsBehind(const Actor* other) const override;
    // Riding: the mount conforms and the rider takes its rotation; otherwise the actor's own conformance.
    void ConformToGround(float dt, float turn, bool mountGroup, bool force) override;
    void OnStanceChanged(int from, int to) override;
    // The end of a stance transition: getting out of or into the mount, and a prone aim resumed.
    void OnAnimationEnd() override;
    // Mounting: the link and the watch while the stance change is still to come; with null, the animated dismount.
    virtual void Mount(Actor* newMount);
    // Attaches at once (EnterVehicle), or completes the dismount (RideMount and EnterVehicle with null).
    virtual void OnMountChanged(Actor* newMount);
    // The mount (or the mount this character heads for) is going away: the rider side of the link ends without
    // touching the mount beyond its rider link. Called by the watch and by a mount that is being freed.
    void OnMountGone(Actor* gone) override;
    // Per frame at the end of PreDraw: the engine loop within range.
    void UpdateVehicleSounds(float dt);
    static void CreateExhaustEffects(Actor* vehicle, VehicleSoundRecord* record);
    static void SetExhaustActive(Actor* vehicle, VehicleSoundRecord* record, bool on);
    // Where the mount sounds go (tests record them): name, the mount, attached to its scene object (else played at
    // its position once); the instance, 0 when nothing plays.
    static uint32_t (*playMountSound)(const char* name, Actor* mount, bool attached);
    static bool (*mountSoundPlaying)(uint32_t instance);

    // ---- Animation (character_animation.cpp) ----
    // The larger tree: weapon base pose, aim layer (two-pose and eight-way), grip poses on the finger bones only.
    void BuildAnimationTree(AnimationSet* set) override;
    // The weapon base pose; forceEntry hands the base pose's blend entry to the base blend even when unchanged;
    // idleVariants allows an upper-body idle variation.
    void UpdateUpperBodyAnimation(int forceEntry, bool idleVariants) override;
    // The aim layer; x and y (0..1, non-finite read as 0) pose the sweeps.
    void SetWeaponPose(bool aiming, float x, float y) override;
    // Draws a weapon from, or holsters it into, an equipment slot (21-28).
    void UpdateWeaponHold(int slot, int value) override;
    // The hand's weapon type (27, 28), then the aim, grip animation and grips; a null type name is "no weapon".
    void SetWeaponType(int slot, const char* typeName, bool readModel) override;
    void QueueShot(int hand, Actor* target, bool fire, bool hit) override;
    // The reload of the active hand.
    void PlayWeaponAnimation(int value) override;
    // Slots 24, 26 and 28 the left grip, all others the right: 0 when off, else 1.
    void SetGripWeight(int slot, bool off) override;
    void SetHandsAnimation(ObjectModel* record, int slot) override;
    void ScheduleHitReaction(int kind, int type, const Actor* source, int argument) override;
    void PlayHitReaction(int kind, int type, const Actor* source, bool weapon, int argument) override;
    // The state word; a changed mood (bits 19-21) fades the facial controls; send reports the word to the server.
    void SetStateFlags(uint32_t value, bool send, bool force) override;
    void GetIdleAnimName(char* out, size_t size, int variant) override;
    void GetDeathAnimName(char* out, size_t size) override;
    void GetStateAnimName(char* out, size_t size, int state) override;
    void GetStateAnimNameAlt(char* out, size_t size, int state) override;
    bool CanSetStance(int newStance, bool force) override;
    uint16_t GetAnimSpeedPercent() override;
    int AdjustMoveState(int state) override;
    // The "weapon_right" and "weapon_left" note commands: value "bolton" or "bolton<n>".
    void SetModelVariable(const char* note, const char* value);
    // The equipment entry of the active weapon slot when it is 27 or 28, else null.
    EquipmentEntry* GetActiveHandEntry();

    // ---- Appearance ----
    // Writes the 40 bytes of the record; bytes 6-11 are left as out holds them while no accessory table exists.
    static void PackAppearance(uint8_t* out, const Character& character);
    // Selects the hair and (unless hairOnly) head, distant head, collar and face accessories; a null source is the
    // asset cache's data mount. False when the skeleton name is empty or the actor has no model.
    bool ApplyAppearance(VFDIR* source, bool hairOnly);
    // The tint 0..4 and the stored index (see the "SameSkinTints" option).
    void SetSkinTint(int tint);
    int GetSkinTint() const;
    // Eye height above the feet in world units, by stance and mount.
    float GetEyeHeight() const;
    // Creates the instance of accessory entry i (0-4) when it has a model and none yet, with its material set.
    void BuildAccessoryInstance(int entry);

    // ---- Equipment display ----
    // Re-attaches the worn slots 0-20 from their definitions (a slot without an item is emptied), unties the hair's
    // effects from the scene object before letting them go, marks the painted textures for a rebuild and ends with
    // OnEquipmentReloaded.
    void ReloadEquipment() override;
    // Stores the bolt-on set mask; every slot 0-20 whose bit changed gets its hide flags and selection sets again.
    void SetHideFlags(uint32_t mask) override;
    // Which nodes of a worn slot show: the hide lists of the slots over it, its bolt-on set, left-side mirroring,
    // the head under a hat, the holster nodes, the low-detail weapon. Unless noCascade, the slots it covers follow.
    void ApplyHideFlags(int slot, bool noCascade) override;
    // The body selection sets an armour or clothes slot (4-20) covers, by the "selset" of its nodes.
    void BuildSelectionSets(int slot) override;
    // The frame's placement: first-person view, head, equipment, default clothes, hair and collar.
    void PreDraw(V3DSCENE* scene, int pass, float dt) override;
    // Body, head, equipment, hair and collar; picking registration for the local player.
    void Draw(void* renderItem, V3DCAMERA* camera, float dt) override;
    void DrawEquipment(V3DCAMERA* camera) override;
    // Attaches the worn items, head items and weapons for this frame; answers the hair mode (0 none, 1 full, 2 half
    // under a head item, -1 the head item hangs on the hair).
    virtual int PlaceEquipment(bool firstPerson, V3DCAMERA* camera, float dt, V3DINSTANCE* headInstance);
    // Slots 0-31: switches the slot's bolt-on set when its model has one and tells the server (0x100); slot 32:
    // the next style of the hair cycle list (0x02) with its emote; above 32 nothing.
    virtual void ToggleBoltonSet(int slot);
    // The local player's hair cycle list (slot 31's index list) from the hair model's "boltonset": at most 20
    // styles, ended by 255 when shorter.
    void LoadHairCycleList();
    // True when the distant head stands in for the head (actor LOD on, far enough, not the local player).
    bool UseDistantHead();
    // The worn slots the local player sees of itself in first person.
    bool IsFirstPersonVisibleSlot(int slot) const;
    // After a camera-mode change: the slot's hide flags and selection sets again (first person hides more).
    void RefreshEquipmentSlot(int slot);
    // The local player, alive, seen through the first-person camera.
    bool IsFirstPersonView() const;

    // Default shirt (bit 0) and pants (bit 1) asked of the loader and not seen worn yet: asked once, not every frame.
    uint8_t defaultClothesRequested = 0;

    // ---- Painted head and body textures ----
    // Builds or shares the head (body) texture record for the current parameters, or at low detail for the skin
    // group only; the previous picture stays shown until the new one is composed.
    void CreateHeadLTF(bool lowDetail);
    void CreateBodyLTF(bool lowDetail);
    // Body layer words (13; null only refreshes the hair variant and tint); characters and vehicles only.
    void SetBodyLayers(const int32_t layers[13]) override;
    // The per-frame step of a visible character: rebuilds a dirty texture at full detail when near, else builds the
    // low-detail one once.
    void UpdatePaintedTextures();
    // Releases both records (their textures with them once unused).
    void ReleasePaintedTextures();
    // Around drawing: the body material (the head model's "head" material) shows the composed texture; nothing is
    // replaced while the record has none. Restore with RestorePaintedTexture after the draw.
    PaintedTextureSwap SwapInBodyTexture();
    PaintedTextureSwap SwapInHeadTexture();
    static void RestorePaintedTexture(const PaintedTextureSwap& swap);

    // ---- Data ----
    ObjectModel* headModel = nullptr;     // counted
    ObjectModel* hairModel = nullptr;     // counted; null when bald
    ObjectModel* headLodModel = nullptr;  // not counted
    ObjectModel* collarModel = nullptr;   // counted
    uint8_t head = 0;
    uint16_t hair = 0;  // low byte style (0 none), high byte colour
    uint32_t boltonSetMask = 0;
    V3DINSTANCE* headInst = nullptr;
    V3DINSTANCE* headLodInst = nullptr;
    V3DINSTANCE* hairInst = nullptr;
    V3DINSTANCE* collarInst = nullptr;
    void* hairEffects = nullptr;  // the scene object's hook record of the hair instance and its materials
    uint16_t appearanceFlags = 0;
    CharHeadParams headParams;
    uint8_t headTextureDirty = 0;
    CharBodyParams bodyParams;
    uint8_t bodyTextureDirty = 0;
    std::unique_ptr<FaceAccessory[]> faceAccessories;  // kFaceAccessoryCount, made on the first unpack
    float tint[3] = {0, 0, 0};
    void* mountWatcher = nullptr;
    void* watchedObject = nullptr;  // the scene object the watch is on
    Actor* mount = nullptr;
    uint8_t engineStartPending = 0;
    int32_t guildId = 0;
    FaceControls faceControls;
    LtfRequest* headConfigData = nullptr;  // the painted head's record (counted)
    LtfRequest* bodyConfigData = nullptr;
    V3DMATERIAL* bodyMaterial = nullptr;
    // Animation-tree members of the upper body and hands (character_animation.cpp). The bolt-on numbers the hand
    // weapons are moved to by animation notes (255 none), the facial control of the mood (255 none), and the aim kept
    // while going prone.
    int32_t rightHandOverride = 255, leftHandOverride = 255;
    uint8_t moodControl = 255;
    uint8_t savedAimFlag = 0;
    float aimPoint[2] = {0.5f, 0.5f};
    // The nodes the character adds to the actor's tree; valid only while the actor's tree exists (see AnimNodes).
    struct AnimTree {
        V3DCLIPNODE* basePose = nullptr;
        V3DTIMERNODE* basePoseWeight = nullptr;
        V3DBLENDNODE* baseBlend = nullptr;
        V3DTIMERNODE* baseBlendWeight = nullptr;
        // The two-pose clips: 0 up-down, 1 left-right.
        V3DCLIPNODE* twoPose[2] = {};
        V3DTIMERNODE* twoPoseWeight[2] = {};
        // Eight-way aiming. The vertical set holds the left-right sweeps for aiming up, level, level and down, the
        // horizontal set the up-down sweeps for aiming left, ahead, ahead and right; each pairs its sweeps (first,
        // second) and selects one pair.
        struct SweepSet {
            V3DCLIPNODE* sweep[4] = {};
            V3DTIMERNODE* sweepWeight[4] = {};
            V3DBLENDNODE* pair[2] = {};
            V3DTIMERNODE* pairWeight[2] = {};
            V3DBLENDNODE* selector = nullptr;
            V3DTIMERNODE* selectorWeight = nullptr;
        };
        SweepSet vertical, horizontal;
        V3DBLENDNODE* aimMix = nullptr;
        V3DTIMERNODE* aimMixWeight = nullptr;
        V3DBLENDNODE* aimBlend = nullptr;
        V3DTIMERNODE* aimWeight = nullptr;
        // Hands: 0 left, 1 right. The hand blends' weights are the grip weights.
        V3DCLIPNODE* handClip[2] = {};
        V3DTIMERNODE* handClipWeight[2] = {};
        V3DBLENDNODE* handBlend[2] = {};
        V3DTIMERNODE* gripWeight[2] = {};
    };
    AnimTree animTree;
    // Per-node finger masks of the hand blends (0 left, 1 right): 255 on the fifteen finger bones of the hand. The
    // character owns them (the mask's weights are the vector's), so they live as long as any tree that uses them.
    struct FingerMask {
        V3DANIMMASK mask{};
        std::vector<uint8_t> weights;
    };
    FingerMask fingerMasks[2];
    // The last names of the weapon layers that the set could not load, so that poses asked for every frame do not
    // look for the same missing files again (a ring; cleared with a new tree).
    static constexpr int kMissingClipMemo = 12;
    char missingClips[kMissingClipMemo][kNameBuffer] = {};
    int missingClipCursor = 0;

protected:
    // Part selection (see ApplyAppearance); each counts and releases its models.
    void SelectHead(VFDIR* source);
    void SelectHeadLod();
    void SelectHair(VFDIR* source);
    void SelectCollar(VFDIR* source);
    void SelectFaceAccessories(VFDIR* source);
    void SelectParts(VFDIR* source);
    // Instances and materials of the parts.
    void BuildHeadInstances();
    void ApplyHeadMaterials(bool reapply);
    void BuildHairInstance();
    // Unties the hair's instance and materials from the scene object; ties them to the current one.
    void ReleaseHairEffects();
    void BindHairEffects();
    void ApplyHairMaterials(bool reapply);
    // Frees an instance and lowers its counter (kPartCounter..., -1 for none).
    static void FreePartInstance(V3DINSTANCE*& instance, int counter);
    // Drops one reference; the last hands the model to the removal queue.
    static void ReleasePart(ObjectModel*& model);
    // Makes an instance and raises its counter (kPartCounter..., -1 for none); null without a model.
    static V3DINSTANCE* NewPartInstance(ObjectModel* model, int counter);
    // Equipment display: the default shirt and pants of empty slots 6 and 14; the head with its age normal map and
    // its face accessories.
    void RequestDefaultClothes();
    void DrawHead(V3DCAMERA* camera);
    // The added tree nodes while the actor's tree exists, else null (a released tree leaves them dangling).
    AnimTree* AnimNodes() { return animationTree ? &animTree : nullptr; }
    // FindOrLoadClip, but a name that failed lately is only looked up.
    V3DCLIP* FindOrLoadLayerClip(const char* animName, bool looping, int axes);
    // A fire or reaction animation on the upper body; a running one is cut only past its first half.
    bool PlayActionAnimation(const char* animName);
};

// A character's mount watch and mount link end with it (its destructor, a forced skeleton change).
void ReleaseMountWatch(Character* c);

// The bolt-on number a weapon slot (21-28) is placed by, 255 when it is not placed: holsters by the weapon type's
// right or left number, replaced by a hand override while the draw or holster animation moves that slot (stanceSlot);
// the right hand by its override while a weapon stance runs (else 0), the left by its override while the stance moves
// slot 26 (or 24 with a left override), else 4.
int WeaponBoltonNumber(int slot, const WeaponType& type, int stanceSlot, int rightOverride, int leftOverride);
// The worn slot whose model carries a weapon placed by that number (-1: the body): the coat (20) for two-handed
// weapons, the left (18, the type's left number) or right (15) leg for pistols, the belt (13) for grenades and
// one-handed melee weapons; numbers 0 and 4 are the hands'.
int WeaponHolderSlot(const WeaponType& type, int number);
