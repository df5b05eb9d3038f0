// Resource, the asset cache: every model, bolt-on, projectile, level and animation set that entities share, the
// object and actor definitions, the start-up load of the client's assets and their teardown. Filled from the main
// thread and from the background loader's thread; each table is locked per operation.
#pragma once

#include <boost/pool/pool_alloc.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "game/entities/object_model.h"
#include "game/world/asset_table.h"
#include "game/world/zone_data_links.h"

class AnimationSet;
class MutexImpl;
struct V3DANIM;
struct V3DEXCLUSION;
struct V3DFACEACTOR;
struct V3DLEVEL;
struct V3DLEXER;
struct V3DLIST;
struct V3DPOOL;
struct V3DTEXTURE;
struct VFDIR;

// Definition maps: ordered by id, nodes from a fixed-size pool.
using DefinitionMap =
    std::map<int32_t, ObjectDef, std::less<int32_t>, boost::fast_pool_allocator<std::pair<const int32_t, ObjectDef>>>;

// The globals the start-up load reads and sets.
extern uint8_t BodyHairTintCount;        // 1 until LoadPlayerSpeech finds the body-hair tints
extern uint8_t HighestHeadNumber;        // 0 until LoadPlayerSpeech counts the heads
extern int32_t TracerProjectileId;       // 2181, or "TracerID" of the configuration
extern uint8_t CombatAnimationsEnabled;  // 1, cleared by a false "Combat" of the configuration

// Bolt-on kinds of LoadBolton and LoadCharacterPart.
enum BoltonKind : int {
    kBoltonHead = 0,
    kBoltonHair = 1,
    kBoltonCollar = 2,
    kBoltonFacialHair = 3,
    kBoltonFacePart = 4,
    kBoltonWorn = 5,
    kBoltonWeapon = 6,
    kBoltonFx = 7,
    kBoltonProjectile = 8,
};

// Object kinds of a world-object model, kept in the model's user word shifted down by 16.
enum : uint32_t {
    kObjectKindLadder = 0x10000,
    kObjectKindChair = 0x20000,
    kObjectKindChair2 = 0x40000,
    kObjectKindKeyboard = 0x80000,
};
// The object kind of a cached model (0 for none).
uint32_t ObjectKindOf(const ObjectModel* model);

// Bits of an ObjectModel's reference word.
enum : uint32_t { kRefQueued = 0x1, kRefNoPhysics = 0x2 };

class Resource {
public:
    static Resource* Instance();  // created on first use
    static Resource* Existing();  // null until created
    static void DeleteInstance();
    Resource();
    // Destroy, then the tables, maps and locks.
    ~Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Player skeletons: "hmm" 0, "hmf" 1, anything else -1 ("cyb" included); IsPlayerSkeleton is true for all three.
    static int PlayerSkeletonIndex(const char* name);
    static bool IsPlayerSkeleton(const char* name);

    // ---- Start-up, reset, teardown (main thread) ----
    void Load();
    void LoadPlayerSpeech(ObjectModel* model, const char* skeleton);
    void Reset(bool freeBoltons);
    void Destroy();
    void DumpCharacterModels();

    // ---- Definitions ----
    void LoadActorsDatabase();
    void LoadObjectsDatabase();
    const ObjectDef* FindObjectDef(int32_t id);
    const ActorDef* FindActorDef(int32_t id);

    // ---- Cached lookups (no loading) ----
    ObjectModel* FindCachedObjectModel(int32_t id, const ObjectDef** def, int32_t* kind);
    ObjectModel* FindCachedBolton(ObjectDef* copy, int32_t id, const char* skeleton, bool mirror);
    ObjectModel* FindProjectileById(int32_t id) { return projectileModels.FindById(id); }
    V3DLIST* FindBodyMaterials(const char* actorType);
    // The vehicle description of the object definition's kind (its FILENAME with the extension "pxv"), read through
    // the vehicle code's hook the first time; null when there is none.
    void* FindVehicleDef(int32_t id);
    bool IsPinnedSkeleton(const char* name) const { return name && pinnedSkeletons.count(name) != 0; }
    void PinSkeleton(const char* name);
    void UnpinSkeleton(const char* name);
    void UpdateBoltonMaterials(float dt);

    // ---- Loaders (either thread; a null directory selects modelDir) ----
    ObjectModel* LoadActor(const ActorDef* def, VFDIR* dir, int32_t id);
    ObjectModel* LoadObject(const char* path, VFDIR* dir, const char* type, int32_t id);
    ObjectModel* LoadBolton(const char* prefix, int32_t id, VFDIR* dir, int kind, const char* path);
    void LoadGroundModel(const char* name);
    ObjectModel* LoadCharacterModel(VFDIR* dir, const ActorDef** def, int32_t id);
    ObjectModel* LoadObjectModel(VFDIR* dir, const ObjectDef** def, int32_t id, int32_t* kind);
    ObjectModel* LoadBoltonForCharacter(int32_t id, const char* skeleton, bool mirror, ObjectDef* copy);
    ObjectModel* LoadProjectile(int32_t id);
    ObjectModel* LoadCharacterPart(int number, int kind, const char* skeleton, VFDIR* dir);
    V3DLEVEL* LoadMap(char* name, void* owner);
    void BuildLodTable(ObjectModel* model);
    void RecordBodyMaterials(const char* actorType, ObjectModel* model);

    // ---- Animations ----
    AnimationSet* CreateAnimationSet(const char* folder, const char* type, ObjectModel* model, VFDIR* dir);
    int LoadAnimationGroup(AnimationSet* set, ObjectModel* model, const char* folder, const char* type,
                           const char* prefix);
    void LoadWeaponAnimations(ObjectModel* weapon, VFDIR* dir, const char* path);
    V3DANIM* LoadFxAnimation(const char* name);

    // ---- Zone data files (main thread) ----
    // "lobby.dat" (entries to lobbySinks) or "static.dat" (trees to ZoneDataLinks, cameras ignored); objects go to
    // ResourceMgr::AddObject in both.
    void LoadStaticObjects(bool lobby, const LobbyEntrySinks* lobbySinks = nullptr);
    void ParseStaticEntry(const StaticEntry& entry, bool lobby, const LobbyEntrySinks* lobbySinks);
    // "exclusion.dat" ("exclusion_sandbox.dat" first in sandbox mode): scrub polygons become children of scrubRoot
    // (the scrub's world area), tree and clutter polygons go to ZoneDataLinks.
    void LoadExclusions(V3DEXCLUSION* scrubRoot, bool sandbox);
    // "area.dat" ("area_sandbox.dat" first in sandbox mode): each travel zone to ZoneDataLinks.addTravelZone.
    void LoadAreas(bool sandbox);
    V3DANIM* LoadSuspensionAnimation(const char* path);
    bool HasActorAnimation(const char* type, const char* name);
    // The mount that pose files and actor animation checks read through (the application's).
    VFDIR* AnimDir() const;
    // The packed variant counts of an actor type (-1 when none were recorded).
    int32_t ActorAnimCounts(const char* type);

    // ---- State ----
    ObjectModel* groundModel = nullptr;
    ObjectModel* missionIconModel = nullptr;
    // Plain lists of the Part, locked here: the entities read them on both threads.
    AssetTable fxAnimations;          // V3DANIM by name
    AssetTable poseFiles;             // whole ".v3z" files (std::vector<uint8_t>) by "<set>_<animation>"
    AssetTable suspensionAnimations;  // V3DANIM by path
    AssetTable actorAnimCounts;       // one entry per actor type; the value packs the counts
    AssetTable headTextureSets;       // records of the character appearance code
    AssetTable bodyTextureSets;
    AssetTable vehicleDefs;    // vehicle descriptions by ".pxv" name; null data: the file was refused
    AssetTable bodyMaterials;  // per actor type a V3DLIST of the body node's material names
    V3DFACEACTOR* speechActors[2] = {nullptr, nullptr};
    V3DTEXTURE* ageNormalMaps[2][5] = {};
    DefinitionMap objectDefs;
    DefinitionMap actorDefs;
    MutexImpl* objectDefsLock = nullptr;
    MutexImpl* actorDefsLock = nullptr;
    std::set<std::string> pinnedSkeletons;
    AssetTable actorModels;
    AssetTable objectModels;
    AssetTable boltonModels;
    AssetTable projectileModels;
    AssetTable levels;
    AssetTable animationSets;
    V3DPOOL* scratchPool = nullptr;
    VFDIR* modelDir = nullptr;    // owned: the second mount of "data.yfs"
    VFDIR* textureDir = nullptr;  // the same mount, not owned
    bool faceRuntimeRunning = false;
    bool loaded = false;

private:
    VFDIR* AppDir() const;
    V3DLEXER* OpenZoneFile(const char* sandboxName, const char* name, bool sandbox) const;
    void FreeModels(AssetTable& table, bool releaseTextures);
    void FreeLevels();
    void DeleteAnimationSets();
    void FreeAnimationList(AssetTable& table);
    void FreeVehicleDefs();
    void BuildKeptActorIds(std::set<int32_t>* kept);
    void PruneActorModels(const std::set<int32_t>& kept);
    void PruneAnimationSets();
    void BuildAnimationSet(ObjectModel* model, const ActorDef* def, VFDIR* dir, int32_t id, const char* folder);
    void AddConcertAnimations(AnimationSet* set, ObjectModel* model, int32_t id, bool player);
};

// Loads one animation into a set, with its ".v3z" companion when asked; null (logged, "Logs\animlog.txt" rewritten)
// when it is missing.
void* AddAnimToAnimSet(AnimationSet* set, ObjectModel* model, const char* name, bool flagA, bool flagB, bool withPose);

// The deleter of animationSets' entries, defined with the animation code.
void DeleteAnimationSetData(void* set);
