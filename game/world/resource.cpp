// Resource: the singleton, its start-up load, its reset at world entry and exit, its teardown, the definition
// databases and the cached lookups.
#include "game/world/resource.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "core/mutex.h"
#include "game/entities/animation_set.h"
#include "game/world/asset_hooks.h"
#include "game/world/loading_screen.h"
#include "game/world/resource_local.h"
#include "game/world/texture_streaming.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_face.h"
#include "models/v3d_model.h"
#include "render/matlib.h"
#include "render/matlib_update.h"
#include "render/matpack.h"
#include "render/texture_manager.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"

// Runs the life of the process-wide asset cache: one object is filled at start-up, searched by
// entities, trimmed at world changes and emptied at the end. Load reads the actor and object
// definitions first, then the player models, ground model and tracer, and sets the flag that
// Destroy later tests. The cached lookups turn an id into a definition and the definition into a
// table key, and return what the table holds without loading a model. Reset and the teardown share
// helpers that take the pointers out of a table before freeing them. What the shell, level loader
// and asset owners supply comes through optional hooks.
uint8_t BodyHairTintCount = 1;
uint8_t HighestHeadNumber = 0;
int32_t TracerProjectileId = 2181;
uint8_t CombatAnimationsEnabled = 1;

namespace {

// The constructor stores itself here, so a Resource built directly is also the one Instance
// returns. The destructor clears it only if it still points at the object being destroyed.
Resource* g_resource = nullptr;

// The order is fixed: the position is the first index into speechActors and ageNormalMaps. "cyb"
// is absent because those arrays have two rows.
constexpr const char* kPlayerSkeletons[2] = {"hmm", "hmf"};  // by PlayerSkeletonIndex

void Status(const char* text) {
    LoadingScreen::Instance()->SetStatus(text);
}
void Step() {
    LoadingScreen::Instance()->Step();
}

// A missing hook reads as 0. Callers act on values above 0, so an absent setting leaves its
// feature off.
int32_t ConfigInt(const char* key) {
    const AssetShell& shell = AssetShellHooks();
    return shell.configInt ? shell.configInt(key) : 0;
}
bool ConfigLoaded() {
    return AssetShellHooks().configLoaded && AssetShellHooks().configLoaded();
}

// Gives FreeModel the void-pointer signature that AssetTable::Prune takes for its deleter; the
// model's textures are not released with it.
void FreeModelData(void* data) {
    FreeModel(static_cast<ObjectModel*>(data), false);
}

}  // namespace

// The user flags land in the upper half of the result to match the kObjectKind values: flag 4
// gives 4 << 16 = 0x40000, which is kObjectKindChair2. A null model and an entry without model
// data both give 0.
uint32_t ObjectKindOf(const ObjectModel* model) {
    return model && model->model ? V3D_GetModelUserFlags(model->model) << 16 : 0;
}

// ---- Singleton ---------------------------------------------------------------------------------------------------

Resource* Resource::Instance() {
    if (!g_resource)
        g_resource = new Resource;
    return g_resource;
}

Resource* Resource::Existing() {
    return g_resource;
}

// The destructor resets the global pointer, so a later Instance call builds a new, empty cache.
void Resource::DeleteInstance() {
    delete g_resource;
}

Resource::Resource() {
    g_resource = this;
    objectDefsLock = MakeMutex(true);
    actorDefsLock = MakeMutex(true);
}

Resource::~Resource() {
    // Destroy must come before the locks go, since it takes both of them to clear the definition
    // maps. The global pointer is cleared last, so Existing still finds this object while Destroy
    // runs its hooks.
    Destroy();
    delete objectDefsLock;
    delete actorDefsLock;
    objectDefsLock = actorDefsLock = nullptr;
    if (g_resource == this)
        g_resource = nullptr;
}

int Resource::PlayerSkeletonIndex(const char* name) {
    if (!name)
        return -1;
    if (std::strcmp(name, kPlayerSkeletons[0]) == 0)
        return 0;
    return std::strcmp(name, kPlayerSkeletons[1]) == 0 ? 1 : -1;
}

bool Resource::IsPlayerSkeleton(const char* name) {
    // The leading :: selects the free function. Without it the method would call itself without
    // end.
    return ::IsPlayerSkeleton(name);
}

VFDIR* Resource::AppDir() const {
    return AssetShellHooks().dataDir ? AssetShellHooks().dataDir() : nullptr;
}

// ---- Start-up ----------------------------------------------------------------------------------------------------

void Resource::Load() {
    // The tracer id is settled first because LoadProjectile near the end uses it; a missing hook
    // leaves the global at its default.
    const AssetShell& shell = AssetShellHooks();
    const AssetOwners& owners = AssetOwnerHooks();
    // The configuration's tracer and combat switches, as the shell read them.
    if (shell.tracerProjectileId)
        TracerProjectileId = shell.tracerProjectileId();
    if (shell.combatAnimationsEnabled)
        CombatAnimationsEnabled = shell.combatAnimationsEnabled() ? 1 : 0;
    // 1-4.
    Status("Loading Resources...");
    // Pinned names survive PruneAnimationSets, so the animation sets of both player skeletons stay
    // loaded through Reset.
    pinnedSkeletons.insert("hmm");
    pinnedSkeletons.insert("hmf");
    Step();
    // 5. The loader thread's own mount, so that it never shares file handles with the main thread.
    if (!modelDir && shell.dataArchivePath) {
        if (const char* path = shell.dataArchivePath())
            modelDir = VF_OpenDir(path);
    }
    // An alias, not a second mount: Destroy closes modelDir and merely nulls this one. If no
    // archive path was given, both are null.
    textureDir = modelDir;
    // 6-7.
    LogPrintf(2, "Loading Material pack...");
    // Starts as nulls because the hook may be missing; the material pack loader then receives null
    // formats.
    const V3DFORMAT* formats[4] = {nullptr, nullptr, nullptr, nullptr};
    if (shell.uiFormats)
        shell.uiFormats(formats);
    V3D_MatPack_Load(AppDir(), shell.uiLibrary ? shell.uiLibrary() : nullptr, formats[0], formats[1], formats[2],
                     formats[3]);
    if (LevelLoaderHooks().loadPack)
        LevelLoaderHooks().loadPack(AppDir());
    Step();
    // 8.
    if (owners.createTextFonts)
        owners.createTextFonts();
    if (shell.loadEmotes)
        shell.loadEmotes();
    if (owners.loadWeaponTypes)
        owners.loadWeaponTypes();
    // 9. The facial-animation runtime (restarted when it runs already).
    V3D_FaceRuntimeStartup();
    // Tells Destroy that the runtime needs a shutdown.
    faceRuntimeRunning = true;
    // 10.
    if (!scratchPool)
        scratchPool = V3D_PoolCreate(nullptr, 128, 24);
    // 11-12.
    Status("Loading actors database...");
    LogPrintf(2, "Loading actors DB...");
    LoadActorsDatabase();
    Status("Loading objects database...");
    LogPrintf(2, "Loading objects DB...");
    LoadObjectsDatabase();
    // 13-14. The player models with their speech actors.
    LogPrintf(2, "Loading player models...");
    Status("Loading male model...");
    const ActorDef* def = nullptr;
    // Ids 1 and 7 are the ones BuildKeptActorIds inserts unconditionally, so Reset does not prune
    // these two models. Changing an id here means changing it there too.
    LoadPlayerSpeech(LoadCharacterModel(AppDir(), &def, 1), "hmm");
    Status("Loading female model...");
    // The call above received this variable's address and may have left the male definition in it;
    // the next call has to start from its id alone.
    def = nullptr;
    LoadPlayerSpeech(LoadCharacterModel(AppDir(), &def, 7), "hmf");
    Step();
    // 16.
    if (ConfigLoaded()) {
        const int32_t cyborg = ConfigInt("CyborgID");
        if (cyborg > 0) {
            def = nullptr;
            // "cyb" has no skeleton index, so LoadPlayerSpeech gives this model its own reference
            // and returns before the speech actor and age maps.
            LoadPlayerSpeech(LoadCharacterModel(AppDir(), &def, cyborg), "cyb");
        }
        const int32_t dancer = ConfigInt("DancerID");
        if (dancer > 0) {
            def = nullptr;
            // Unlike the cyborg, the dancer gets no reference here and BuildKeptActorIds does not
            // add its id, so a Reset can drop the model.
            LoadCharacterModel(AppDir(), &def, dancer);
        }
    }
    // 17-19.
    Status("Loading ground model...");
    LogPrintf(2, "Loading ground model...");
    LoadGroundModel("hmm_grnd-rig");
    if (!missionIconModel)
        missionIconModel = LoadModel(AppDir(), "effects\\mission_icon.v3c", true, true);
    LoadProjectile(TracerProjectileId);
    // 20-21.
    Status("Loading Character Selection...");
    if (shell.flashRunning && shell.flashRunning() && shell.flashPreload)
        shell.flashPreload("flash\\charcreate.swf");
    // Set last: Destroy runs the shutdown of fonts, runtime and packs only when this is true.
    loaded = true;
}

// Gives the model a first reference if it has none, then fills the speech data of its skeleton.
// The count sits above the two flag bits of refWord, so adding 1 << 2 to a word of 2 gives 6: one
// reference, with kRefNoPhysics kept. A null model, as from a failed load, ends the call at once.
void Resource::LoadPlayerSpeech(ObjectModel* model, const char* skeleton) {
    if (!model || !skeleton)
        return;
    const int index = PlayerSkeletonIndex(skeleton);
    // Player models are never queued for removal: they hold a reference of their own.
    if (model->RefCount() == 0)
        model->refWord = (model->refWord & 3u) | (1u << 2);
    if (index < 0)
        return;
    char actor[96], rig[96];
    std::snprintf(actor, sizeof actor, "speech\\%s.fxa", skeleton);
    std::snprintf(rig, sizeof rig, "speech\\head_%s.rig", skeleton);
    // A loaded actor is kept on a repeated call, while a failed one stays null and is tried again.
    if (!speechActors[index]) {
        speechActors[index] = V3D_LoadFaceActor(actor, rig);
        if (!speechActors[index])
            LogPrintf(2, "Failed to Load FaceFx Actor!");
    }
    const V3DFORMAT* formats[4] = {nullptr, nullptr, nullptr, nullptr};
    if (AssetShellHooks().uiFormats)
        AssetShellHooks().uiFormats(formats);
    for (int age = 0; age < 5; ++age) {
        // Skips maps already loaded, and skips them all when the shell supplied no second format,
        // since V3D_NewTexture needs it.
        if (ageNormalMaps[index][age] || !formats[1])
            continue;
        char path[128];
        std::snprintf(path, sizeof path, "bolton\\%s\\ind_acc\\heads\\age%d_nm.tga", skeleton, age);
        V3DTEXTURE* texture = V3D_NewTexture(formats[1]);
        // A nonzero result is a failure. The empty texture is released and the slot stays null, so
        // a later call tries that age again.
        if (texture && V3D_TexLoad_File(texture, AppDir(), path, nullptr) != 0) {
            V3D_ReleaseTexture(texture);
            texture = nullptr;
        }
        ageNormalMaps[index][age] = texture;
    }
    // The tint count and head count are single globals taken from the "hmm" files, so the female
    // model stops here.
    if (index != 0)
        return;
    if (AssetShellHooks().bodyHairTints) {
        char pack[64];
        std::snprintf(pack, sizeof pack, "%s_%s", skeleton, "body.tga");
        const int32_t tints = AssetShellHooks().bodyHairTints(pack);
        // Clamped before narrowing to 8 bits: 300 becomes 255, where a plain cast would give 44.
        // Zero or less keeps the current count.
        if (tints > 0)
            BodyHairTintCount = uint8_t(tints > 255 ? 255 : tints);
    }
    V3DLIST* dirs = nullptr;
    V3DLIST* files = nullptr;
    if (V3D_ScanDirectory("bolton\\hmm\\ind_acc\\heads\\", &dirs, &files, "head0*.v3c", AppDir())) {
        // The highest number is one less than the file count, capped at 20: 8 files give 7, 25
        // files give 20, and 1 or no file gives 0. A failed scan keeps the old value.
        const int32_t matches = files ? files->count : 0;
        HighestHeadNumber = uint8_t(matches - 1 > 20 ? 20 : (matches > 0 ? matches - 1 : 0));
    }
    V3D_ListDestroy(dirs);
    V3D_ListDestroy(files);
}

// ---- Definitions -------------------------------------------------------------------------------------------------

namespace {

// Reads into a temporary map, then adds the ids that are not there yet. An id already present
// keeps its old definition, so a repeated load never changes an entry that a caller points to. The
// lock is held through the file read, so lookups from another thread wait for the complete merge.
void ReadInto(MutexImpl* lock, const char* file, DefinitionMap* map, VFDIR* dir) {
    MutexGuard guard(lock);
    std::map<int32_t, ObjectDef> read;
    ReadDefinitionDatabase(dir, file, &read);
    for (auto& [id, def] : read)
        map->try_emplace(id, std::move(def));
}

// The pointer outlives the lock. That works because map nodes do not move when others are added;
// it becomes invalid once the entry is removed, as Destroy does when it clears the map.
const ObjectDef* FindIn(MutexImpl* lock, DefinitionMap& map, int32_t id) {
    MutexGuard guard(lock);
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

void Resource::LoadActorsDatabase() {
    ReadInto(actorDefsLock, "actors.db", &actorDefs, AppDir());
}

void Resource::LoadObjectsDatabase() {
    ReadInto(objectDefsLock, "objects.db", &objectDefs, AppDir());
}

const ObjectDef* Resource::FindObjectDef(int32_t id) {
    return FindIn(objectDefsLock, objectDefs, id);
}

const ActorDef* Resource::FindActorDef(int32_t id) {
    return FindIn(actorDefsLock, actorDefs, id);
}

// ---- Cached lookups ----------------------------------------------------------------------------------------------

using resource_local::IsHandCategory;
using resource_local::IsWornCategory;
using resource_local::Key;

// The definition decides the table and key. The tests run in order, so a definition of category
// "weapons" is sought among the bolt-ons even if its type is "proj". For an unknown id defOut
// receives null.
ObjectModel* Resource::FindCachedObjectModel(int32_t id, const ObjectDef** defOut, int32_t* kind) {
    const ObjectDef* def = FindObjectDef(id);
    if (defOut)
        *defOut = def;
    if (!def)
        return nullptr;
    if (IsWornCategory(def)) {
        if (kind)
            *kind = 6;
        // Uses the "hmm" key whoever the wearer is; FindCachedBolton is the lookup that takes the
        // skeleton.
        return static_cast<ObjectModel*>(boltonModels.Find(Key("hmm", def->model).c_str()));
    }
    if (!std::strcmp(def->category, "weapons")) {
        if (kind)
            *kind = 6;
        return static_cast<ObjectModel*>(boltonModels.Find(Key(def->type, def->model).c_str()));
    }
    if (!std::strcmp(def->type, "proj")) {
        if (kind)
            *kind = 2;
        return static_cast<ObjectModel*>(projectileModels.Find(Key(def->type, def->model).c_str()));
    }
    // kind is left untouched on this path, so the caller must set its own default before the call.
    return static_cast<ObjectModel*>(objectModels.Find(Key(def->type, def->model).c_str()));
}

ObjectModel* Resource::FindCachedBolton(ObjectDef* copy, int32_t id, const char* skeleton, bool mirror) {
    const ObjectDef* def = FindObjectDef(id);
    if (!def)
        return nullptr;
    // Works on a copy, the caller's or a local one, because mirroring rewrites the model name and
    // the shared definition must not change. The caller's copy is filled even when no model is
    // found, but stays untouched for an unknown id.
    ObjectDef local;
    ObjectDef& work = copy ? *copy : local;
    work = *def;
    if (IsWornCategory(&work))
        return static_cast<ObjectModel*>(boltonModels.Find(Key(skeleton, work.model).c_str()));
    if (IsHandCategory(&work)) {
        // Turns a right-hand model into its left-hand twin by the first letter: "r_fist" is sought
        // as "l_fist". Names starting with another letter are used as they are.
        if (mirror && work.model[0] == 'r')
            work.model[0] = 'l';
        return static_cast<ObjectModel*>(boltonModels.Find(Key(work.type, work.model).c_str()));
    }
    return nullptr;
}

V3DLIST* Resource::FindBodyMaterials(const char* actorType) {
    return static_cast<V3DLIST*>(bodyMaterials.Find(actorType));
}

void* Resource::FindVehicleDef(int32_t id) {
    const ObjectDef* def = FindObjectDef(id);
    if (!def)
        return nullptr;
    std::string name = def->fileName;
    // Replaces the extension: "car.v3c" is cut to "car." and becomes "car.pxv"; a name with no
    // dot, "car", gets the dot first and ends the same.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.resize(dot + 1);
    else
        name += '.';
    name += "pxv";
    // Read the first time a vehicle of the kind asks; a refused file is remembered (no data) so that it is tried
    // and logged once.
    int32_t value = 0;
    void* data = nullptr;
    // A hit with null data is an earlier refusal and is returned as null without another read.
    if (vehicleDefs.Lookup(name.c_str(), &value, &data))
        return data;
    const AssetOwners& owners = AssetOwnerHooks();
    // Returns before anything is added to the table, so a kind asked for while the hook is missing
    // is not remembered as refused.
    if (!owners.loadVehicleDef)
        return nullptr;
    data = owners.loadVehicleDef(modelDir, name.c_str());
    if (!data)
        LogPrintf(1, "Vehicle description %s could not be read: the vehicle has no physics", name.c_str());
    vehicleDefs.Add(name.c_str(), data);
    return data;
}

// Collects the pointers, empties the table, then frees, so the table never lists a freed
// description. Null entries mark refused files and have nothing to free.
void Resource::FreeVehicleDefs() {
    std::vector<void*> defs;
    vehicleDefs.ForEach([&](const char*, int32_t, void* data) {
        if (data)
            defs.push_back(data);
    });
    vehicleDefs.Clear();
    if (AssetOwnerHooks().freeVehicleDef) {
        for (void* def : defs)
            AssetOwnerHooks().freeVehicleDef(def);
    }
}

void Resource::PinSkeleton(const char* name) {
    if (name)
        pinnedSkeletons.insert(name);
}

// Frees nothing by itself; the set goes at the next Reset that finds the name unpinned.
void Resource::UnpinSkeleton(const char* name) {
    if (name)
        pinnedSkeletons.erase(name);
}

void Resource::UpdateBoltonMaterials(float dt) {
    boltonModels.ForEach([dt](const char*, int32_t, void* data) {
        auto* model = static_cast<ObjectModel*>(data);
        if (model && model->materialLibrary)
            V3D_MatLib_Update(model->materialLibrary, dt);
    });
}

int32_t Resource::ActorAnimCounts(const char* type) {
    // Lookup writes the packed counts into value. A recorded type has no data pointer to return,
    // hence the null argument.
    int32_t value = -1;
    return actorAnimCounts.Lookup(type, &value, nullptr) ? value : -1;
}

void Resource::DumpCharacterModels() {
    const std::string line(113, '+');
    LogPrintf(10, "%s", line.c_str());
    actorModels.ForEach([](const char*, int32_t, void* data) {
        auto* model = static_cast<ObjectModel*>(data);
        if (!model)
            return;
        LogPrintf(20, "Character Model: [0x%p]0x%p] refcount|% 4d| queued? %3s", static_cast<void*>(model),
                  static_cast<void*>(model->model), int(model->RefCount()),
                  (model->refWord & kRefQueued) ? "yes" : "no");
    });
    LogPrintf(10, "%s", line.c_str());
}

// ---- Reset and teardown ------------------------------------------------------------------------------------------

void Resource::FreeModels(AssetTable& table, bool releaseTextures) {
    // The models are gathered and the table cleared before the first one is freed, so a lookup
    // during the freeing cannot return a dead pointer. FreeLevels, DeleteAnimationSets and
    // FreeAnimationList keep the same order.
    std::vector<ObjectModel*> models;
    table.ForEach([&](const char*, int32_t, void* data) { models.push_back(static_cast<ObjectModel*>(data)); });
    table.Clear();
    for (ObjectModel* model : models)
        FreeModel(model, releaseTextures);
}

void Resource::FreeLevels() {
    std::vector<V3DLEVEL*> list;
    levels.ForEach([&](const char*, int32_t, void* data) { list.push_back(static_cast<V3DLEVEL*>(data)); });
    levels.Clear();
    if (LevelLoaderHooks().free)
        for (V3DLEVEL* level : list)
            LevelLoaderHooks().free(level);
}

void Resource::DeleteAnimationSets() {
    std::vector<void*> sets;
    animationSets.ForEach([&](const char*, int32_t, void* data) { sets.push_back(data); });
    animationSets.Clear();
    for (void* set : sets)
        DeleteAnimationSetData(set);
}

// For tables whose data is V3DANIM, such as fxAnimations and suspensionAnimations. The cast is
// unchecked, so poseFiles, which holds byte vectors, must not be passed here.
void Resource::FreeAnimationList(AssetTable& table) {
    std::vector<V3DANIM*> anims;
    table.ForEach([&](const char*, int32_t, void* data) { anims.push_back(static_cast<V3DANIM*>(data)); });
    table.Clear();
    for (V3DANIM* anim : anims)
        V3D_FreeAnimation(anim);
}

// Lists the actors whose models outlast a Reset: the two player models, the configured cyborg and
// the current player's actor. The set absorbs duplicates, as when the player's actor is 1.
void Resource::BuildKeptActorIds(std::set<int32_t>* kept) {
    kept->insert(1);
    kept->insert(7);
    const int32_t cyborg = ConfigInt("CyborgID");
    if (cyborg > 0)
        kept->insert(cyborg);
    if (AssetOwnerHooks().playerActorId) {
        const int32_t player = AssetOwnerHooks().playerActorId();
        if (player > 0)
            kept->insert(player);
    }
}

void Resource::PruneActorModels(const std::set<int32_t>& kept) {
    // Matches by the definition id stored in the model, not by the table's key.
    actorModels.Prune(
        [&](const char*, void* data) {
            auto* model = static_cast<ObjectModel*>(data);
            return model && kept.count(model->definitionId) != 0;
        },
        FreeModelData);
}

void Resource::PruneAnimationSets() {
    // Here the key itself is compared, since sets are listed by skeleton name. The null test comes
    // first because a std::string cannot be built from null.
    animationSets.Prune([&](const char* name, void*) { return name && pinnedSkeletons.count(name) != 0; },
                        DeleteAnimationSetData);
}

// Drops what belongs to the world being left and keeps definitions, projectiles, pinned animation
// sets and kept actors. Bolt-ons go only on request.
void Resource::Reset(bool freeBoltons) {
    LogPrintf(2, "Resetting Resource...");
    // Must come first: the queue holds bare pointers to models, levels and sets that are freed
    // below, and its next pass would read their reference counts from freed memory.
    if (AssetOwnerHooks().clearRemovalQueue)
        AssetOwnerHooks().clearRemovalQueue();
    if (freeBoltons)
        FreeModels(boltonModels, false);
    FreeLevels();
    FreeModels(objectModels, false);
    std::set<int32_t> kept;
    BuildKeptActorIds(&kept);
    PruneActorModels(kept);
    PruneAnimationSets();
    LogPrintf(2, "Stop all flashes...");
    const AssetShell& shell = AssetShellHooks();
    if (shell.flashStopAll)
        shell.flashStopAll();
    // The released-texture pool, then the device texture reset: stages unbound, the pool again, managed textures
    // evicted.
    V3D_FlushTexturePool();
    for (int stage = 0; stage < 8; ++stage)
        V3D_SetTexture(nullptr, stage);
    V3D_FlushTexturePool();
    V3D_EvictTextures();
}

// Also runs from the destructor after an explicit call. By then the tables are empty, the pointers
// null and loaded false, so the second run ends at the early return.
void Resource::Destroy() {
    const AssetShell& shell = AssetShellHooks();
    const AssetOwners& owners = AssetOwnerHooks();
    // 1.
    LogPrintf(2, "Destroying Resource...");
    if (loaded && owners.deleteTextFonts)
        owners.deleteTextFonts();
    // 2. The texture sets with the records and textures still in them (the characters that used them are gone).
    DestroyTextureSets(headTextureSets);
    DestroyTextureSets(bodyTextureSets);
    // 3-4.
    FreeModels(boltonModels, false);
    FreeModels(projectileModels, false);
    FreeAnimationList(fxAnimations);
    // The cast back to the vector type is needed, since deleting through a void pointer would not
    // run the vector's destructor.
    poseFiles.ForEach([](const char*, int32_t, void* data) { delete static_cast<std::vector<uint8_t>*>(data); });
    poseFiles.Clear();
    FreeAnimationList(suspensionAnimations);
    // 5.
    for (int i = 0; i < 2; ++i) {
        // An actor still referenced by a face is left to its last holder.
        if (speechActors[i] && speechActors[i]->refCount == 0)
            V3D_FreeFaceActor(speechActors[i]);
        speechActors[i] = nullptr;
        for (V3DTEXTURE*& texture : ageNormalMaps[i]) {
            if (texture)
                V3D_ReleaseTexture(texture);
            texture = nullptr;
        }
    }
    // 6.
    bodyMaterials.ForEach([](const char*, int32_t, void* data) { V3D_ListDestroy(static_cast<V3DLIST*>(data)); });
    bodyMaterials.Clear();
    // 7.
    FreeModel(missionIconModel, true);
    FreeModel(groundModel, true);
    missionIconModel = groundModel = nullptr;
    // 8.
    DeleteAnimationSets();
    FreeLevels();
    FreeModels(objectModels, false);
    FreeModels(actorModels, false);
    // 9.
    {
        // The block ends the guard before the next one starts, so the two definition locks are
        // never held together.
        MutexGuard guard(objectDefsLock);
        objectDefs.clear();
    }
    {
        MutexGuard guard(actorDefsLock);
        actorDefs.clear();
    }
    actorAnimCounts.Clear();
    FreeVehicleDefs();
    if (!loaded) {
        // Nothing was started: the flashes, sounds, runtime and packs below belong to a load.
        if (modelDir)
            VF_CloseDir(modelDir);
        // Both names refer to the one mount closed above, so both are cleared and the directory is
        // closed once.
        modelDir = textureDir = nullptr;
        return;
    }
    // 10-11.
    LogPrintf(2, "Stop all flashes...");
    if (shell.flashStopAll)
        shell.flashStopAll();
    V3D_FlushTexturePool();
    LogPrintf(2, "Stop all sounds...");
    if (shell.stopAllSounds)
        shell.stopAllSounds();
    // 12.
    LogPrintf(2, "Shuting down FaceFX...");
    V3D_PoolDestroy(scratchPool);
    scratchPool = nullptr;
    if (faceRuntimeRunning) {
        // Cleared before the shutdown call, so one start-up is matched by one shutdown.
        faceRuntimeRunning = false;
        V3D_FaceRuntimeShutdown();
    }
    // 13.
    LogPrintf(2, "Destroying MaterialPack...");
    V3D_MatPack_Free();
    LogPrintf(2, "Destroying LevelPack...");
    if (LevelLoaderHooks().destroyPack)
        LevelLoaderHooks().destroyPack();
    // 14.
    if (modelDir)
        VF_CloseDir(modelDir);
    modelDir = textureDir = nullptr;
    // 15.
    if (owners.deleteStaticTrees)
        owners.deleteStaticTrees();
    if (owners.deleteAreaVolumes)
        owners.deleteAreaVolumes();
    loaded = false;
}
