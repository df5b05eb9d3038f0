// GameWorld: the in-game world, created on entering it; owns the scene, the physics scene, the character and object
// registries and the lists of short-lived world things. Reached through the world pointer, null outside the world.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/event_listener.h"
#include "game/entities/registries.h"
#include "game/entities/uid.h"
#include "game/entities/world_commands.h"
#include "game/entities/world_frame.h"

class Actor;
class AreaInfo;
class UserObjectEdit;
class LevelMap;
struct Glyph;
class IPhysicsScene;
class SceneInstance;
class WorldObject;
struct ObjectModel;
struct PendingReaction;
struct V3DCAMERA;
struct V3DDECAL;
struct V3DLIGHTSTATE;
struct V3DOBJECT;
struct V3DSCENE;
struct VFDIR;

struct FixedCamera {
    char name[128] = {};
    double position[3] = {0, 0, 0};
    float angles[3] = {0, 0, 0};
};

// A model flying through the world (kind 2, a projectile) or a one-shot model placed in it (kind 3, an effect
// model); the world frame moves them.
struct SpawnedModel {
    V3DOBJECT* sceneObject = nullptr;
    ObjectModel* model = nullptr;
    int32_t kind = 0;
    int32_t modelId = 0;   // also the impact id of a projectile
    uint32_t options = 0;  // bit 0: pick an explosion size
    double position[3] = {0, 0, 0};
    double velocity[3] = {0, 0, 0};
    float lifetime = 0;   // effect models, seconds
    bool moving = false;  // effect models: a velocity was given
    double endPosition[3] = {0, 0, 0};
    float endDirection[3] = {0, 0, 0};
    int32_t explosionSize = 0;
    float probeLength = 0;  // projectiles: half the model's largest extent
    int32_t approachState = 0;
    std::string approachSound, endSound, material;
    bool decal = false;
    // Projectiles: the fuse (seconds, 0 none), the thrust (acceleration, seconds left), the value of an explosion
    // report; both kinds: the squared distance to the listener when last measured.
    double fuseTime = 0;
    float thrust = 0;
    double thrustTime = 0;
    int32_t reportValue = 0;
    double listenerDistanceSq = 0;
};

// What a spawn is given; the pointers may be null where the comment allows.
struct SpawnRequest {
    int32_t modelId = 0;
    const double* position = nullptr;  // the placement, or a projectile's start
    const double* velocity = nullptr;  // effect models: may be null (not moving)
    float heading = 0, pitch = 0, bank = 0;
    float lifetime = 0;
    uint32_t options = 0;
    const char* approachSound = nullptr;
    const char* endSound = nullptr;
    const char* material = nullptr;
    const double* endPosition = nullptr;  // effect models: with endDirection, an explosion size is picked
    const float* endDirection = nullptr;
    bool decal = false;
    bool hideTracer = false;  // effect models: the tracer's glow is not shown (the model is hidden)
    // Projectiles: fuse seconds (0 none), thrust acceleration and seconds, the explosion report's value.
    double fuseTime = 0;
    float thrust = 0;
    double thrustTime = 0;
    int32_t reportValue = 0;
};

// An impact decal's slot: seconds left (-1 when free) and its decal.
struct DecalSlot {
    float time = -1.0f;
    V3DDECAL* decal = nullptr;
};
// A live impact decal in the world's list, named by its material.
struct WorldDecal {
    std::string material;
    DecalSlot* slot = nullptr;
};

// A floating damage record: a hit of the local player's (other than a weapon shot) on a character outside the
// player's team, with the damage and result the caller stores in it. Kept by UID (the characters may go first) for
// kDamageRecordLife seconds of game time; at most kMaxDamageRecords, the oldest dropped first.
struct DamageRecord {
    UID attacker, target;
    int32_t kind = 0;
    int32_t damage = 0;
    int8_t result = 0;
    double created = 0;  // game seconds
};
constexpr double kDamageRecordLife = 5.0;
constexpr size_t kMaxDamageRecords = 64;

class GameWorld : public EventListener {
public:
    GameWorld();
    ~GameWorld() override;

    // Camera, scene, physics and the local player; false (logged) when the scene, the physics or the player
    // cannot be made.
    bool Init(Glyph* parent, const void* characterRecord);
    void Reset(bool reinitialise);
    // One frame of play (in the world with the player's model placed).
    void UpdateFrame(float dt);
    void ResetCharacterList();
    void ResetObjectList();
    bool OnEvent(ListenerEvent*& event) override;

    void RemoveCharacter(Actor* character);
    // A new record between the two characters (null without both), after the expired ones are dropped; valid until
    // the next call. The caller stores the damage and the result.
    DamageRecord* AddDamageRecord(const Actor* attacker, const Actor* target, int kind);
    void RemoveObject(WorldObject* object);
    ObjectModel* GetObjectModel(int32_t modelId);
    int PickExplosionSize(const ObjectModel* model);
    void* AddExplosionEffect(int size, const char* material, const double* position, const float* direction,
                             V3DOBJECT* object);
    // The record and its scene object, appended to its list; null (logged) for an unknown model.
    SpawnedModel* SpawnEffectModel(const SpawnRequest& request);
    SpawnedModel* SpawnProjectileModel(const SpawnRequest& request);

    void AddFixedCamera(const char* name, const double* position, const float* angles);
    FixedCamera* FindFixedCamera(const char* name);
    void UseFixedCamera(const FixedCamera* camera);
    std::string ListFixedCameras();
    // The edit record of an editable (player-placed) object, or null.
    UserObjectEdit* FindObjectEdit(WorldObject* object);
    // Destroys and frees every edit record (a new scene, the world going).
    void ClearObjectEdits();
    // The wielded primary weapon's state kept for the in-world services (all zero when slot 27 is emptied).
    void SetWeaponState(int32_t kind, uint16_t value, uint8_t first, uint8_t second);
    // Door states for objects not in the world yet: one record per (object, door), the latest state; at most
    // kMaxPendingDoorStates records: past that the record changed longest ago is dropped (logged once a world).
    static constexpr size_t kMaxPendingDoorStates = 16384;
    void AddPendingDoorState(const UID& uid, uint16_t door, int32_t state);
    // Applies and forgets the records of the object that its scene object takes (its level's doors below 256, else
    // its own door id); the others wait.
    void ApplyPendingDoorStates(WorldObject* object);

    // Seasons, weather and light states (world_weather.cpp). A season below 0 follows the calendar (only while the
    // current one does), 0-7 picks one (above 7 acts as 7). Precipitation kind 0 none, 1 rain, 2 snow, intensity
    // 1-100, cloud percent (below 0: the cover is left), lightning above 0 on. A light state is "lightstates\%s.inc"
    // of a plain file name; a missing file restores the default lighting.
    void SetSeason(int season);
    void SetPrecipitation(int kind, float intensity, float cloud, float lightning);
    void SetLightState(const char* name);
    static constexpr int32_t kCalendarSeason = 255;  // 128 and above: the season follows the calendar
    int32_t season = kCalendarSeason;
    int32_t rainStrength = 0;
    float lightningValue = 0.0f;
    uint32_t weatherSound = 0;  // the running "rain" loop, 0 for none
    std::map<std::string, V3DLIGHTSTATE*> lightStates;  // read light states by name, owned
    V3DLIGHTSTATE* currentLightState = nullptr;

    // Impact decals, blob shadows and the target marker (world_decals.cpp). AddDecal: a decal of the material's
    // "dcl_" texture (or the scorch) on the scene's geometry at the position, facing along the normal; null when
    // there is no texture, for a "chainlink" without its own, or for a normal that gives no decal.
    // Without scorchFallback a material with no "dcl_" texture of its own gives no decal.
    V3DDECAL* AddDecal(const char* material, const double* position, const float* normal, bool scorchFallback = true);
    // The first free slot, else the one with the least time left (its decal freed and taken off the list).
    DecalSlot* TakeDecalSlot();
    void AgeDecals(float dt);
    // The scene's decal pass (event 1): blob shadows, impact decals, the marker.
    void DrawDecalPass(int event, V3DCAMERA* camera);
    void DrawBlobShadow(Actor* actor);
    void UpdateTargetMarker(float dt);
    // Frees every impact decal and the marker's two decals.
    void FreeDecals();

    // Lookups and thin forwards (true when something was applied).
    Actor* FindCharacter(const UID& uid) { return characters.Find(uid); }
    Actor* FindCharacterBySlot(int slot) { return characters.FindBySlot(slot); }
    Actor* FindCharacterOrPlayerBySlot(int slot);
    Actor* FindCharacterByName(const char* name) { return characters.FindByName(name); }
    WorldObject* FindObject(const UID& uid) { return uid.IsNull() ? nullptr : objects.Find(uid); }
    bool PlayObjectAnimation(const UID& uid);
    bool SetObjectDoor(const UID& uid, uint16_t door, int32_t state);
    bool SwitchObjectLight(const UID& uid, int32_t value);
    bool SetObjectTransform(const UID& uid, float x, float y, float z, float heading, float pitch, float bank);

    // The world's root widget (a view of the render window under the parent), freed last.
    Glyph* root = nullptr;
    V3DSCENE* scene = nullptr;
    // "Show Object Ids": the debug switch of the entities' identifiers.
    uint8_t showObjectIds = 0;
    // The game calendar (SetGameTime / GetGameDate).
    GameCalendarClock clock;
    // The pending reactions (flying_models.h), owned; declared before the registries so that entities destroyed
    // with them can still take their records out.
    std::vector<PendingReaction*> pendingReactions;
    CharacterRegistry characters;
    ObjectRegistry objects;
    V3DOBJECT* terrainObject = nullptr;
    SceneInstance* hovered = nullptr;
    SceneInstance* target = nullptr;
    SceneInstance* interactTarget = nullptr;
    SceneInstance* lootTarget = nullptr;
    SceneInstance* focusEntity = nullptr;
    Actor* dancers[kPerformanceDancers] = {};
    WorldFrameState frame;
    std::vector<FixedCamera> fixedCameras;
    std::vector<UserObjectEdit*> placedObjects;  // the edit records of user objects (the edit list)
    std::vector<SpawnedModel*> projectileModels;
    std::vector<SpawnedModel*> effectModels;
    using PendingDoorKey = std::pair<UID, uint16_t>;  // (object, door)
    struct PendingDoor {
        int32_t state;
        std::list<PendingDoorKey>::iterator age;  // its place in pendingDoorAges
    };
    std::map<PendingDoorKey, PendingDoor> pendingDoorStates;
    std::list<PendingDoorKey> pendingDoorAges;  // the records, the one changed longest ago first
    bool pendingDoorsDropLogged = false;
    std::vector<WorldObject*> animatingObjects;
    std::vector<DamageRecord> damageRecords;  // oldest first
    DecalSlot decals[100];
    std::vector<WorldDecal> decalList;
    V3DDECAL* markerRing = nullptr;
    V3DDECAL* markerOverlay = nullptr;
    int32_t weaponKind = 0;
    uint16_t weaponValue = 0;
    uint8_t weaponBytes[2] = {0, 0};
    IPhysicsScene* physicsScene = nullptr;
    // The area the server last described (made on its first description, reused for every later one) and the map of
    // the interior level the player is in; both owned.
    AreaInfo* currentArea = nullptr;
    LevelMap* levelMap = nullptr;
    bool listsMade = false;
    // The debug object labels of pointer targeting.
    bool objectLabels = false;

    // The random draws of explosion sizes (rand() by default).
    static int (*random)();

private:
    bool InitPhysics();
    void ApplySceneSettings();
    // The camera's far plane: the view-distance option's share of 800000.
    static float FarPlane();
    void SetupOfflineWorld(Actor* player);
    void SetupPlayerActor(Actor* player);
    void FreeSpawned(std::vector<SpawnedModel*>& list);
    SpawnedModel* NewSpawned(int32_t kind, const SpawnRequest& request);
    void PlaceSpawned(SpawnedModel* record, const SpawnRequest& request, uint32_t sceneFlags);
};

// The scene's callback of the world: stage 1 (the main pass) runs the world's decal pass.
void DecalPassCallback(V3DCAMERA* camera, V3DSCENE* scene, int stage);
// The world's decal pass (the decals' own code sets it; null: no decals drawn).
extern void (*g_drawDecalPass)(GameWorld* world, V3DCAMERA* camera);

// The month table of the seasons: season index and ground-cover factor of each month, January first.
struct SeasonMonth {
    int32_t season;
    float factor;
    int32_t percent;  // kept with the table; nothing reads it
};
extern const SeasonMonth kSeasonMonths[12];
// "sunshaft.inf" of the dir (or the built-in curve when missing) becomes the sun-shaft curve the world frame reads.
int LoadSunShaftCurve(VFDIR* dir);

// The world pointer.
GameWorld* TheGameWorld();
void SetGameWorld(GameWorld* world);
// The program-wide mouse-over range (2500 unless configured) and maximum follow distance (700).
extern float g_mouseOverRange;
extern float g_maxFollowDistance;
// Scripts' lookups: type 0 objects, 1 characters, other types none.
enum : int { UID_OBJECT = 0, UID_CHARACTER = 1 };
SceneInstance* GetSceneInstance(int type, const UID& uid);
void GetPositionForUID(int type, const UID& uid, double out[3]);
