// The asset cache's animations: the animation sets built with actor models, their variant counts, the combat
// animations of the player skeletons, and the separate clips of weapons, effects and vehicle suspensions.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "game/entities/animation_set.h"
#include "game/world/asset_hooks.h"
#include "game/world/concert_animations.h"
#include "game/world/loading_screen.h"
#include "game/world/resource.h"
#include "math/v3d_math.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_morph.h"
#include "models/v3d_model.h"

namespace {

// Each pose name is completed in BuildAnimationSet with a prefix ending in p: raromud becomes
// uwpraromud and then pwpraromud, so these six poses ask for twelve clips.
constexpr const char* kArmPoses[6] = {"raromud", "raromlr", "laromud", "laromlr", "daromud", "daromlr"};
// These take the prefix uwr and have no second variant: raromud becomes uwrraromud. The first two
// also stand in kArmPoses, but the different prefixes keep the clip names apart.
constexpr const char* kRightArmPoses[8] = {"raromud",  "raromlr",  "raromlud", "rarommud",
                                           "raromrud", "raromulr", "rarommlr", "raromdlr"};
// Complete clip names, passed on without a prefix.
constexpr const char* kPoweredPoses[2] = {"pwrraromlr", "pwrraromud"};
// The x, y and z translation of the fp_camera_0 node that BuildAnimationSet attaches under the
// node named base.
constexpr float kFirstPersonMount[3] = {-0.6215355f, -34.958317f, 234.58546f};

// A whole file through the file layer, or null when it is missing.
std::vector<uint8_t>* ReadWholeFile(VFDIR* dir, const char* path) {
    VFFILE* file = VF_Open(dir, path, "rb");
    if (!file)
        return nullptr;
    // The caller owns the vector and must delete it or hand it on. An empty file gives an empty
    // vector, not null, so null means only that the open failed.
    auto* bytes = new std::vector<uint8_t>;
    uint8_t chunk[4096];
    for (size_t n; (n = VF_Read(chunk, 1, sizeof chunk, file)) > 0;)
        bytes->insert(bytes->end(), chunk, chunk + n);
    VF_Close(file);
    return bytes;
}

// A clip with its notes (the path with its last letter changed to 'N'); null when missing.
V3DANIM* LoadClipWithNotes(const std::string& path, VFDIR* dir) {
    V3DANIM* anim = V3D_LoadAnimation(path.c_str(), dir);
    if (!anim)
        return nullptr;
    // A path ending in .v3b gives .v3N. The path must not be empty, since back() needs a last
    // character. Without a notes file the clip is still returned.
    std::string notes = path;
    notes.back() = 'N';
    if (VFFILE* file = VF_Open(dir, notes.c_str(), "rb")) {
        V3D_ReadAnimationNotes(file, anim);
        VF_Close(file);
    }
    return anim;
}

// The number of files of the folder matching the pattern (0 when the scan fails), and their names.
int Scan(const char* folder, const char* pattern, VFDIR* dir, std::vector<std::string>* names) {
    // The separator is added only when it is missing, so callers may pass the folder with or
    // without its trailing backslash.
    std::string path = folder;
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    V3DLIST* dirs = nullptr;
    V3DLIST* files = nullptr;
    int count = 0;
    // Unnamed entries are listed as empty strings, so the number of names added equals the
    // returned count. Both lists are released below whether or not the scan succeeded.
    if (V3D_ScanDirectory(path.c_str(), &dirs, &files, pattern, dir) && files) {
        count = files->count;
        if (names)
            for (V3DLISTNODE* n = files->head; n; n = n->next)
                names->emplace_back(n->name ? n->name : "");
    }
    V3D_ListDestroy(dirs);
    V3D_ListDestroy(files);
    return count;
}

void Step() {
    LoadingScreen::Instance()->Step();
}

}  // namespace

// The void pointer must really be an AnimationSet: the cast is what makes delete run its
// destructor.
void DeleteAnimationSetData(void* set) {
    delete static_cast<AnimationSet*>(set);
}

// Loads one clip into the set and, with withPose, also caches the raw bytes of its .v3z pose file.
// A null set or model, or a record without a model, takes the same path as a missing file: it is
// logged and null is returned. Callers can therefore pass on the result of a failed
// CreateAnimationSet unchecked.
void* AddAnimToAnimSet(AnimationSet* set, ObjectModel* model, const char* name, bool flagA, bool flagB, bool withPose) {
    if (!name)
        return nullptr;
    const char* setName = set ? set->Name().c_str() : "null";
    LogPrintf(15, "AddAnimToAnimSet: %s : %s", name, setName);
    V3DCLIP* clip = set && model && model->model
                        ? set->LoadAnimation(name, model->model, model->rootBone, flagA, flagB ? 1 : 0)
                        : nullptr;
    if (!clip) {
        LogPrintf(5, "Missing Animation: %s", name);
        // The file is rewritten each time: it holds the last missing animation.
        if (VFFILE* log = VF_Open(nullptr, "Logs\\animlog.txt", "w")) {
            VF_Printf(log, "Missing Animation:='%s', Type='%s'\n", name, setName);
            VF_Close(log);
        }
        return nullptr;
    }
    LogPrintf(9, "AddAnimToAnimSet: %s : %s", name, setName);
    // The set can be used without a check here, because a clip exists only if the set was not
    // null. For a set named hmm and a clip named idle the key is hmm_idle, and the file is
    // hmm_idle.v3z in the set's directory. A missing pose file is passed over silently and the
    // clip is still returned.
    if (withPose) {
        Resource* cache = Resource::Instance();
        const std::string key = set->Name() + "_" + name;
        const std::string path = set->Directory() + "\\" + key + ".v3z";
        if (std::vector<uint8_t>* pose = ReadWholeFile(cache->AnimDir(), path.c_str())) {
            // On success the buffer is left to poseFiles; if the key is refused it still belongs
            // to this function and is deleted here.
            if (!cache->poseFiles.Add(key.c_str(), pose))
                delete pose;
        }
    }
    return clip;
}

VFDIR* Resource::AnimDir() const {
    return AppDir();
}

// The new set is registered in animationSets under its type before it is returned, so callers get
// a pointer they must not delete. If the type is refused, the set is deleted and the caller gets
// null.
AnimationSet* Resource::CreateAnimationSet(const char* folder, const char* type, ObjectModel* model, VFDIR* dir) {
    if (!model || !model->model || !type)
        return nullptr;
    auto* set = new AnimationSet(model->model, dir, folder, type);
    if (!animationSets.Add(type, set)) {
        delete set;
        return nullptr;
    }
    return set;
}

// Finds the clips of one group by file name and loads each into the set. The result counts the
// files found, not the clips loaded, so a clip that fails to load is still counted.
int Resource::LoadAnimationGroup(AnimationSet* set, ObjectModel* model, const char* folder, const char* type,
                                 const char* prefix) {
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "%s_%s\?\?.v3b", type, prefix);
    std::vector<std::string> files;
    const int count = Scan(folder, pattern, nullptr, &files);
    const size_t skip = std::strlen(type) + 1;
    for (const std::string& file : files) {
        // Turns a file name back into a clip name: for type hmm, skip is 4, so hmm_ubpi01.v3b
        // becomes ubpi01.v3b and then, cut at the dot, ubpi01. A name too short to hold more than
        // the type becomes empty.
        std::string name = file.size() > skip ? file.substr(skip) : std::string();
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos)
            name.resize(dot);
        AddAnimToAnimSet(set, model, name.c_str(), true, true, false);
    }
    return count;
}

void Resource::AddConcertAnimations(AnimationSet* set, ObjectModel* model, int32_t id, bool player) {
    const AssetShell& shell = AssetShellHooks();
    // Without a configInt hook every key reads as 0, which fails all the tests below, so no
    // concert clips are loaded.
    auto config = [&](const char* key) { return shell.configInt ? shell.configInt(key) : 0; };
    if (player) {
        if (config(concert::kFemaleKey) >= 1 && id == 7) {
            LoadingScreen::Instance()->SetStatus(concert::kFemaleStatus);
            AddAnimToAnimSet(set, model, concert::kFemaleDance, false, false, true);
            AddAnimToAnimSet(set, model, concert::kFemaleIdle, true, false, true);
        }
        if (config(concert::kMaleKey) >= 1 && id == 1) {
            LoadingScreen::Instance()->SetStatus(concert::kMaleStatus);
            for (const char* name : concert::kMaleDances)
                AddAnimToAnimSet(set, model, name, false, false, false);
        }
        return;
    }
    // The value must be above 0 as well as equal to the id, so an unset DancerID cannot match an
    // actor whose id is 0.
    const int32_t dancer = config("DancerID");
    if (dancer > 0 && id == dancer) {
        AddAnimToAnimSet(set, model, concert::kDancerDance, false, false, true);
        AddAnimToAnimSet(set, model, concert::kDancerIdle, true, false, true);
    }
}

// Builds the shared animation set of an actor type once and records its variant counts. Player
// types also get their head model, the idle groups and the combat clips; for other types only the
// concert clips are loaded here. Later actors of the same type return at the animationSets check,
// before any counting.
void Resource::BuildAnimationSet(ObjectModel* model, const ActorDef* def, VFDIR* dir, int32_t id, const char* folder) {
    const char* type = def->type;
    const bool player = IsPlayerSkeleton(type);
    int32_t groupCounts = 0;
    if (player) {
        // Player sets are built only by main-thread loads.
        if (dir == modelDir && modelDir)
            return;
        if (animationSets.Find(type))
            return;
        char headKey[48], headPath[96];
        std::snprintf(headKey, sizeof headKey, "%s_headlod", type);
        // The head is looked up first, then loaded, and as a last resort the cached head000 is
        // taken. The pointer itself only reaches the log line; the lasting effect is the entry
        // that LoadBolton adds to boltonModels.
        auto* head = static_cast<ObjectModel*>(boltonModels.Find(headKey));
        if (!head) {
            std::snprintf(headPath, sizeof headPath, "bolton\\%s\\ind_acc\\heads\\headlod.v3c", type);
            head = LoadBolton(type, -1, modelDir ? modelDir : dir, kBoltonHead, headPath);
            if (!head) {
                std::snprintf(headKey, sizeof headKey, "%s_head000", type);
                head = static_cast<ObjectModel*>(boltonModels.Find(headKey));
            }
        }
        LogPrintf(8, "Loading Head LOD[0x%p]: %s_headlod", static_cast<void*>(head), type);
        AnimationSet* set = CreateAnimationSet(folder, type, model, AppDir());
        if (set)
            set->IncRefCount();
        Step();
        int ubpi = LoadAnimationGroup(set, model, folder, type, "ubpi");
        LoadAnimationGroup(set, model, folder, type, "sbpi");
        LoadAnimationGroup(set, model, folder, type, "pbpi");
        int uei = LoadAnimationGroup(set, model, folder, type, "uei");
        // A count of 5 or more is lowered by 4, a smaller one is kept: 7 becomes 3, while 4 stays
        // 4.
        if (uei >= 5)
            uei -= 4;
        // Packs two counts into 16 bits, ubpi in the low byte and uei in the next. With 12 ubpi
        // files and an adjusted uei of 3 the result is 0x030C. Each count keeps only its low 8
        // bits.
        groupCounts = (ubpi & 0xFF) | (uei & 0xFF) << 8;
        Step();
        AddConcertAnimations(set, model, id, true);
        if (CombatAnimationsEnabled) {
            char name[48];
            for (const char* pose : kArmPoses) {
                std::snprintf(name, sizeof name, "%sp%s", "uw", pose);
                AddAnimToAnimSet(set, model, name, false, true, false);
                // Overwriting the first letter turns uwpraromud into pwpraromud, the second
                // variant of the same pose.
                name[0] = 'p';
                AddAnimToAnimSet(set, model, name, false, true, false);
            }
            for (const char* pose : kRightArmPoses) {
                std::snprintf(name, sizeof name, "%sr%s", "uw", pose);
                AddAnimToAnimSet(set, model, name, false, true, false);
            }
            for (const char* pose : kPoweredPoses)
                AddAnimToAnimSet(set, model, pose, false, true, false);
            if ((id == 1 || id == 7) && AssetOwnerHooks().charSelectExists && AssetOwnerHooks().charSelectExists())
                Step();
            AddAnimToAnimSet(set, model, "hands", false, true, false);
            AddAnimToAnimSet(set, model, "react", false, true, false);
        }
    } else {
        // The first-person camera mount of riding creatures.
        if ((!strcasecmp(type, "hrs") || !strcasecmp(type, "bwm")) && !V3D_FindNode("fp_camera_0", model->model)) {
            if (V3DNODE* node = V3D_CreateNode(0, "fp_camera_0", 0, 0)) {
                V3D_AttachNode(V3D_FindNode("base", model->model), node, model->model);
                V3D_MatTranslation(&node->baseMatrix, kFirstPersonMount[0], kFirstPersonMount[1], kFirstPersonMount[2]);
                // The inverse is computed from the translation just written, so the two matrices
                // agree; change the mount and this must run again.
                V3D_MatInverse(&node->baseMatrix, &node->inverseBaseMatrix);
            }
        }
        if (animationSets.Find(type))
            return;
        // Created through the application's mount: the set's later loads run on the main thread.
        AnimationSet* set = CreateAnimationSet(folder, type, model, AppDir());
        AddConcertAnimations(set, model, id, false);
    }
    // The variant counts, every scan through modelDir.
    char pattern[64];
    int32_t last;
    if (player) {
        // For type hmm this gives hmm_uwmpu*.v3b.
        std::snprintf(pattern, sizeof pattern, "%s_%sm%s*.v3b", type, "uw", "pu");
        last = Scan(folder, pattern, modelDir, nullptr);
    } else {
        std::snprintf(pattern, sizeof pattern, "%s_%s\?\?.v3b", type, "ubpi");
        groupCounts = Scan(folder, pattern, modelDir, nullptr) & 0xFF;
        std::snprintf(pattern, sizeof pattern, "%s_%s\?\?.v3b", type, "uaa");
        last = Scan(folder, pattern, modelDir, nullptr);
    }
    // The low 16 bits hold groupCounts and the high 16 bits the last scan: 0x030C with 2 files
    // gives 0x0002030C. For non-player types the second byte stays 0. The shift is done on
    // unsigned values so that a large count cannot overflow a signed integer.
    actorAnimCounts.Add(type, nullptr, int32_t(uint32_t(groupCounts & 0xFFFF) | uint32_t(last) << 16));
}

// Derives the clip files from the model path: gun.v3c leads to gun_fire.v3b and gun_reload.v3b.
// Each clip is optional, and when one is missing the weapon keeps what it had in that slot. A clip
// that loads replaces the old one, which is freed first.
void Resource::LoadWeaponAnimations(ObjectModel* weapon, VFDIR* dir, const char* path) {
    if (!weapon || !path)
        return;
    std::string stem = path;
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos)
        stem.resize(dot);
    for (const char* which : {"fire", "reload"}) {
        const std::string file = stem + "_" + which + ".v3b";
        V3DANIM* anim = LoadClipWithNotes(file, dir);
        if (!anim) {
            LogPrintf(10, "Failed to Load Weapon Animation: %s", file.c_str());
            continue;
        }
        if (!std::strcmp(which, "fire")) {
            V3D_FreeAnimation(weapon->animation);
            weapon->animation = anim;
        } else {
            V3D_FreeAnimation(weapon->secondAnimation);
            weapon->secondAnimation = anim;
            std::string companion = file;
            // gun_reload.v3b has its companion in gun_reload.v3T. If that file is missing or
            // empty, reloadCompanion ends up empty and morphAnimation null.
            companion.back() = 'T';
            std::vector<uint8_t>* bytes = ReadWholeFile(dir, companion.c_str());
            weapon->reloadCompanion = bytes ? std::move(*bytes) : std::vector<uint8_t>();
            delete bytes;
            V3D_FreeMorphAnim(weapon->morphAnimation);
            // The morph clip is made from the bytes stored in the weapon, not from the temporary
            // vector, which has already been deleted.
            weapon->morphAnimation =
                weapon->reloadCompanion.empty()
                    ? nullptr
                    : V3D_LoadMorphAnimBytes(weapon->reloadCompanion.data(), weapon->reloadCompanion.size());
        }
    }
}

// Reads the file without looking in fxAnimations first. If the cache refuses the name, the new
// clip is freed and null is returned, so a non-null result is one the cache has accepted.
V3DANIM* Resource::LoadFxAnimation(const char* name) {
    if (!name)
        return nullptr;
    const std::string path = std::string("actors\\rcv_fx\\") + name + ".v3b";
    V3DANIM* anim = LoadClipWithNotes(path, AppDir());
    if (!anim) {
        LogPrintf(5, "Failed to Load FX Animation: %s", name);
        return nullptr;
    }
    if (!fxAnimations.Add(name, anim)) {
        V3D_FreeAnimation(anim);
        return nullptr;
    }
    return anim;
}

V3DANIM* Resource::LoadSuspensionAnimation(const char* path) {
    // The empty path is turned away here because LoadClipWithNotes replaces the last character of
    // its path.
    if (!path || !*path)
        return nullptr;
    V3DANIM* anim = LoadClipWithNotes(path, AppDir());
    if (!anim) {
        LogPrintf(5, "Failed to Load vehicle suspension animation: %s", path);
        return nullptr;
    }
    if (!suspensionAnimations.Add(path, anim)) {
        V3D_FreeAnimation(anim);
        return nullptr;
    }
    return anim;
}

// For type hmm and name react the path is actors\hmm\anim\hmm_react.v3b. A result of 0 from
// VF_Exists counts as found; the clip itself is not loaded.
bool Resource::HasActorAnimation(const char* type, const char* name) {
    if (!type || !name)
        return false;
    char path[256];
    std::snprintf(path, sizeof path, "actors\\%s\\anim\\%s_%s.v3b", type, type, name);
    return VF_Exists(AppDir(), path) == 0;
}
