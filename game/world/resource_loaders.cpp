// The asset cache's loaders: file names and cache keys of actors, world objects, bolt-ons, projectiles, character
// parts and map levels; the node and kind marks they set; the physics objects they preload.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "game/world/asset_hooks.h"
#include "game/world/resource.h"
#include "game/world/resource_local.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/matlib.h"

namespace {

// The base name of a model path: after the last '\' (or '/'), cut at its last '.'.
std::string BaseName(const char* path) {
    std::string name = path ? path : "";
    // The folders are removed before the dot is searched, so a dot in a folder name cannot cut the
    // result: bolton\v1.2\sword.v3c gives sword. A null path gives an empty name.
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

bool PhysicsRunning() {
    // A missing hook counts as physics not running, so callers skip their preloads instead of
    // failing.
    const PhysicsPreload& p = PhysicsPreloadHooks();
    return p.isInitialized && p.isInitialized();
}

// Every node of the model, in list order.
template <typename Fn>
void ForEachNode(V3DMODEL* model, Fn fn) {
    if (!model || !model->nodes)
        return;
    for (V3DLISTNODE* n = model->nodes->head; n; n = n->next)
        if (n->data)
            fn(static_cast<V3DNODE*>(n->data));
}

// The level number after "_lod" in a node name (leading decimal digits, 0 when none), or -1 without "_lod".
int LodNumber(const char* name, size_t* baseLength) {
    // For body_lod12 the result is 12 and baseLength 4, the length of body. baseLength is written
    // only when the marker is found. The bound on n ends the loop after at most seven significant
    // digits, so the number cannot overflow an int.
    const char* at = std::strstr(name, "_lod");
    if (!at)
        return -1;
    if (baseLength)
        *baseLength = size_t(at - name);
    int n = 0;
    for (const char* p = at + 4; std::isdigit(static_cast<unsigned char>(*p)) && n < 1000000; ++p)
        n = n * 10 + (*p - '0');
    return n;
}

void HideByProperty(V3DNODE* node) {
    int32_t hide = 0;
    // Only nodes with parts are looked at, and the bit is only ever set: a hide value of 0 leaves
    // the flag as it was.
    if (node->partCount > 0 && V3D_GetNodePropertyInt(node, "hide", &hide) && hide != 0)
        node->flags |= 0x1;
}

// A material's name: its entry in the model's library (its newest variant is listed), else "".
const char* MaterialName(V3DMATLIB* library, V3DMATERIAL* material) {
    if (!library || !material || !library->materials)
        return "";
    for (V3DLISTNODE* n = library->materials->head; n; n = n->next) {
        // Each list entry heads a chain of variants linked by next, so the whole chain is searched
        // and a match on any variant gives the entry's name. The returned text is the entry's own,
        // not a copy.
        for (auto* m = static_cast<V3DMATERIAL*>(n->data); m; m = m->next)
            if (m == material || m->active == material)
                return n->name ? n->name : "";
    }
    return "";
}

}  // namespace

using resource_local::IsCategory;
using resource_local::IsHandCategory;
using resource_local::IsWornCategory;
using resource_local::Key;

// Collects the level-of-detail nodes in a flat table, level by level. A model with body, body_lod1
// and body_lod2 gets lodCount 3, lodNameCount 1 and those three nodes in that order. The entry for
// a base name at a level is at level * lodNameCount + base index, so with two names the second one
// at level 2 is entry 5.
void Resource::BuildLodTable(ObjectModel* record) {
    if (!record || !record->model)
        return;
    // A level count already in the record is a lower limit: the nodes can raise it but not reduce
    // it.
    int levels = record->lodCount > 0 ? record->lodCount : 0;
    std::vector<std::string> bases;
    ForEachNode(record->model, [&](V3DNODE* node) {
        size_t baseLength = 0;
        const int n = LodNumber(node->name, &baseLength);
        if (n < 0)
            return;
        // Levels count from 0, the node without a suffix, so a node marked _lod2 means three
        // levels.
        if (n + 1 > levels)
            levels = n + 1;
        // Base names are taken from the _lod1 nodes alone, so each name enters once; a model that
        // has no such node keeps its level count but gets an empty table.
        if (n == 1)
            bases.emplace_back(node->name, baseLength);
        if (n == 4) {
            node->flags |= 0x800;
            record->model->flags |= 1;
        }
    });
    record->lodCount = levels;
    record->lodNameCount = int32_t(bases.size());
    record->lodNodes.clear();
    if (bases.empty())
        return;
    record->lodNodes.reserve(bases.size() * size_t(levels));
    for (int level = 0; level < levels; ++level)
        for (const std::string& base : bases) {
            if (level == 0) {
                // The result is stored even when no node is found, since leaving an entry out
                // would shift all later ones and break the indexing.
                record->lodNodes.push_back(V3D_FindNode(base.c_str(), record->model));
            } else {
                char name[64];
                std::snprintf(name, sizeof name, "%s_lod%d", base.c_str(), level);
                record->lodNodes.push_back(V3D_FindNode(name, record->model));
            }
        }
}

// Lists the material names of the type's body node, for instance hmm_body, with the part number as
// each entry's value. The first model of a type that has such a node with parts decides the list;
// later ones return at the lookup.
void Resource::RecordBodyMaterials(const char* actorType, ObjectModel* record) {
    if (!actorType || !record || !record->model)
        return;
    const std::string bodyName = std::string(actorType) + "_body";
    V3DNODE* body = V3D_FindNode(bodyName.c_str(), record->model);
    if (!body || body->partCount <= 0 || bodyMaterials.Lookup(actorType, nullptr, nullptr))
        return;
    V3DLIST* list = V3D_ListCreate();
    if (!list)
        return;
    for (int32_t i = 0; i < body->partCount; ++i) {
        V3D_ListAddTail(list, MaterialName(record->materialLibrary, body->parts[i].material), i, nullptr);
    }
    // The list goes to bodyMaterials on success; if the type is refused it is still owned here and
    // must be destroyed.
    if (!bodyMaterials.Add(actorType, list))
        V3D_ListDestroy(list);
}

ObjectModel* Resource::LoadActor(const ActorDef* def, VFDIR* dir, int32_t id) {
    if (!def)
        return nullptr;
    const std::string key = Key(def->type, BaseName(def->fileName).c_str());
    std::string folder = def->fileName;
    const size_t slash = folder.find_last_of('\\');
    // The animation folder lies beside the model file: actors\hrs\hrs01.v3c gives actors\hrs\Anim,
    // and a file name without a backslash gives just Anim.
    folder = slash == std::string::npos ? std::string("Anim") : folder.substr(0, slash + 1) + "Anim";
    LogPrintf(8, "Loading Actor: %s...", def->fileName);
    ObjectModel* record = LoadModel(dir, def->fileName, false, false);
    if (!record) {
        LogPrintf(2, "Failed to Load Actor!");
        return nullptr;
    }
    record->definitionId = id;
    BuildLodTable(record);
    RecordBodyMaterials(def->type, record);
    actorModels.Add(key.c_str(), record);
    // The animations come last because the set is built on the loaded model. Their failure does
    // not fail the actor: the record is returned either way.
    BuildAnimationSet(record, def, dir, id, folder.c_str());
    return record;
}

ObjectModel* Resource::LoadObject(const char* path, VFDIR* dir, const char* type, int32_t id) {
    if (!type || !path)
        return nullptr;
    const std::string key = Key(type, BaseName(path).c_str());
    LogPrintf(8, "Loading Model: %s (%d)...", path, id);
    ObjectModel* record = LoadModel(dir, path, true, false);
    if (!record) {
        LogPrintf(2, "Failed to Load Object:%s (%d)", path, id);
        return nullptr;
    }
    record->definitionId = id;
    ForEachNode(record->model, HideByProperty);
    // Portal and clipper nodes are hidden by name, whether or not they carry a hide property.
    V3D_HideNodes(record->model, "portal*");
    V3D_HideNodes(record->model, "clipper*");
    uint32_t kind = 0;
    const char* objtype = nullptr;
    int32_t keyboard = 0;
    // The tests exclude one another in this order. A ladder node wins over any property, and a
    // base node with an objtype is not tested for keyboard, even when its objtype is neither chair
    // nor chair2.
    if (V3D_FindNode("ladder", record->model)) {
        kind = kObjectKindLadder;
    } else if (record->baseNode && V3D_GetNodeProperty(record->baseNode, "objtype", &objtype) && objtype) {
        if (!std::strcmp(objtype, "chair"))
            kind = kObjectKindChair;
        else if (!std::strcmp(objtype, "chair2"))
            kind = kObjectKindChair2;
    } else if (record->baseNode && V3D_GetNodePropertyInt(record->baseNode, "keyboard", &keyboard) && keyboard) {
        kind = kObjectKindKeyboard;
    }
    // Only the upper half of the kind word is kept, both here and in placementFlags, so a kind
    // constant must have its bits above the lower 16.
    if (kind)
        V3D_SetModelUserFlags(record->model, kind >> 16);
    // The world objects read the same word as the model's placement flags (chairs: their physics group and the seat
    // stance; upright objects are the ones that can be sat on).
    record->placementFlags = uint16_t(kind >> 16);
    objectModels.Add(key.c_str(), record);
    return record;
}

// Loads a bolt-on and enters it in the cache without looking there first; the callers here do that
// lookup. The kind decides how textures are loaded, which extra marks or clips are added and which
// cache receives the record.
ObjectModel* Resource::LoadBolton(const char* prefix, int32_t id, VFDIR* dir, int kind, const char* path) {
    if (!path || !prefix)
        return nullptr;
    const std::string key = Key(prefix, BaseName(path).c_str());
    LogPrintf(8, "Loading Bolton: %s (%d)...", path, id);
    const bool queueTextures = kind != kBoltonHair && kind != kBoltonWorn && kind != kBoltonWeapon;
    ObjectModel* record = LoadModel(dir, path, false, queueTextures);
    if (!record) {
        LogPrintf(2, "Failed to Load Bolton:%s (%d)", path, id);
        return nullptr;
    }
    record->definitionId = id;
    int levels = 0;
    V3DNODE* last = nullptr;
    ForEachNode(record->model, [&](V3DNODE* node) {
        // Set before the part check, so this ends as the last node of the list even if that node
        // has no parts, while the level count comes only from nodes with parts.
        last = node;
        if (node->partCount <= 0)
            return;
        HideByProperty(node);
        const int n = LodNumber(node->name, nullptr);
        if (n >= 0 && n + 1 > levels)
            levels = n + 1;
    });
    // A single level, such as a lone _lod0 node, is not enough: the marks are set only from two
    // levels up.
    if (levels > 1 && last) {
        last->flags |= 0x800;
        record->model->flags |= 1;
    }
    record->lodCount = levels;
    if (kind == kBoltonHead) {
        for (const char* name : {"eyelash", "eyes"})
            if (V3DNODE* node = V3D_FindNode(name, record->model))
                node->flags |= 0x1000;
    } else if (kind == kBoltonWeapon) {
        LoadWeaponAnimations(record, dir, path);
    }
    (kind == kBoltonProjectile ? projectileModels : boltonModels).Add(key.c_str(), record);
    return record;
}

void Resource::LoadGroundModel(const char* name) {
    if (!name)
        return;
    VFDIR* app = AppDir();
    VF_PushPath("Actors\\hmm\\", app);
    char file[160];
    std::snprintf(file, sizeof file, "%s.v3c", name);
    LogPrintf(8, "Loading Ground Model: %s", file);
    ObjectModel* record = LoadModel(app, file, true, true);
    // The path is popped before the result is checked, so a failed load cannot leave the folder on
    // the path stack.
    VF_PopPath();
    if (!record) {
        LogPrintf(2, "Failed to Load Ground Model!");
        return;
    }
    // The old ground model is freed only once the new one has loaded; after a failure it stays in
    // use.
    FreeModel(groundModel, true);
    groundModel = record;
}

ObjectModel* Resource::LoadCharacterModel(VFDIR* dir, const ActorDef** defInOut, int32_t id) {
    // A definition supplied by the caller is used without a lookup by id. Otherwise the one found
    // is written back through defInOut, and that may be null.
    const ActorDef* def = defInOut && *defInOut ? *defInOut : FindActorDef(id);
    if (defInOut)
        *defInOut = def;
    if (!def)
        return nullptr;
    if (!dir)
        dir = modelDir;
    // The lookup uses def->model, while LoadActor stores under the base name of def->fileName. The
    // two must agree, or the record is never found again and the actor is loaded on each call. The
    // other loaders that look up by model name depend on the same match.
    auto* record = static_cast<ObjectModel*>(actorModels.Find(Key(def->type, def->model).c_str()));
    if (!record)
        record = LoadActor(def, dir, id);
    if (PhysicsRunning() && PhysicsPreloadHooks().loadRagdoll) {
        // The ragdoll is requested on each call while physics runs, also when the model came from
        // the cache. Type hmm asks for hmm_ragdoll.xml.
        const std::string ragdoll = std::string(def->type) + "_ragdoll.xml";
        PhysicsPreloadHooks().loadRagdoll(dir, ragdoll.c_str());
    }
    return record;
}

// Picks the cache and loader from the category of the definition, then asks for the physics
// object. kind is written as 6 for worn and hand items and 2 for projectiles; for other objects it
// is left untouched, so the caller must set it beforehand.
ObjectModel* Resource::LoadObjectModel(VFDIR* dir, const ObjectDef** defInOut, int32_t id, int32_t* kind) {
    const ObjectDef* def = defInOut && *defInOut ? *defInOut : FindObjectDef(id);
    if (defInOut)
        *defInOut = def;
    if (!def)
        return nullptr;
    if (!dir)
        dir = modelDir;
    ObjectModel* record = nullptr;
    if (IsWornCategory(def)) {
        if (kind)
            *kind = 6;
        // Worn items are always looked up and loaded here for the hmm skeleton;
        // LoadBoltonForCharacter handles the other skeletons.
        record = static_cast<ObjectModel*>(boltonModels.Find(Key("hmm", def->model).c_str()));
        if (!record)
            record = LoadBolton("hmm", id, dir, kBoltonWorn, def->fileName);
    } else if (IsHandCategory(def)) {
        if (kind)
            *kind = 6;
        record = static_cast<ObjectModel*>(boltonModels.Find(Key(def->type, def->model).c_str()));
        if (!record)
            record =
                LoadBolton(def->type, id, dir, IsCategory(def, "weapons") ? kBoltonWeapon : kBoltonWorn, def->fileName);
    } else if (!std::strcmp(def->type, "proj")) {
        if (kind)
            *kind = 2;
        record = static_cast<ObjectModel*>(projectileModels.Find(Key(def->type, def->model).c_str()));
        if (!record)
            record = LoadBolton(def->type, id, dir, kBoltonProjectile, def->fileName);
    } else {
        record = static_cast<ObjectModel*>(objectModels.Find(Key(def->type, def->model).c_str()));
        if (record)  // the count changes on the main thread meanwhile: read atomically
            LogPrintf(20, "Resource::LoadObjectModel [0x%p][0x%p] refcount|% 4d|", static_cast<void*>(record),
                      static_cast<void*>(record->model), int(std::atomic_ref<uint32_t>(record->refWord).load() >> 2));
        else
            record = LoadObject(def->fileName, dir, def->type, id);
    }
    // The physics object is asked for once per model: a model without one is marked and never asked again.
    if (record && PhysicsRunning() && !(record->refWord & kRefNoPhysics)) {
        const PhysicsPreload& p = PhysicsPreloadHooks();
        if (!p.loadPreloaded || !p.loadPreloaded(dir, def->fileName, id, record->model)) {
            LogPrintf(20, "Not available PhysX Object:%s (%d)", def->fileName, id);
            record->refWord |= kRefNoPhysics;
        }
    }
    return record;
}

// Finds or loads the bolt-on that fits one character. Hand items can be mirrored and ignore the
// skeleton; everything else needs one and ignores mirror.
ObjectModel* Resource::LoadBoltonForCharacter(int32_t id, const char* skeleton, bool mirror, ObjectDef* copy) {
    const ObjectDef* def = FindObjectDef(id);
    if (!def)
        return nullptr;
    ObjectDef local;
    ObjectDef& work = copy ? *copy : local;
    // All changes are made to a copy, so the shared definition keeps its right-hand names. A
    // caller that passes copy receives the definition with the mirrored names.
    work = *def;
    VFDIR* dir = modelDir;
    if (IsHandCategory(&work)) {
        // Model rsword with file bolton\x\rsword.v3c becomes lsword with bolton\x\lsword.v3c. Both
        // must change together, since the cache is searched by model name but filled by file name.
        if (mirror && work.model[0] == 'r') {
            // The left-hand twin: the model's first letter and the file name's letter after its last '\'.
            work.model[0] = 'l';
            if (char* slash = std::strrchr(work.fileName, '\\'))
                if (slash[1])
                    slash[1] = 'l';
        }
        auto* record = static_cast<ObjectModel*>(boltonModels.Find(Key(work.type, work.model).c_str()));
        if (!record)
            record = LoadBolton(work.type, id, dir, IsCategory(&work, "weapons") ? kBoltonWeapon : kBoltonWorn,
                                work.fileName);
        return record;
    }
    if (!skeleton)
        return nullptr;
    auto* record = static_cast<ObjectModel*>(boltonModels.Find(Key(skeleton, work.model).c_str()));
    if (record)
        return record;
    std::string path = work.fileName;
    constexpr const char* kMalePrefix = "bolton\\hmm\\";
    const size_t prefixLength = std::strlen(kMalePrefix);
    // Definitions name the hmm file, so another player skeleton gets its own folder: if hmf is
    // one, bolton\hmm\a.v3c becomes bolton\hmf\a.v3c. The prefix is compared without regard to
    // case; paths outside that folder and non-player skeletons keep the path as it is. The
    // caller's copy still holds the original path.
    if (IsPlayerSkeleton(skeleton) && std::strcmp(skeleton, "hmm") != 0 && path.size() >= prefixLength &&
        strncasecmp(path.c_str(), kMalePrefix, prefixLength) == 0)
        path = std::string("bolton\\") + skeleton + "\\" + path.substr(prefixLength);
    return LoadBolton(skeleton, id, dir, kBoltonWorn, path.c_str());
}

ObjectModel* Resource::LoadProjectile(int32_t id) {
    const ObjectDef* def = FindObjectDef(id);
    if (!def)
        return nullptr;
    auto* record = static_cast<ObjectModel*>(projectileModels.Find(Key(def->type, def->model).c_str()));
    // A missing projectile is loaded through the application's mount, not modelDir, and goes into
    // the same cache that the projectile branch of LoadObjectModel uses.
    return record ? record : LoadBolton(def->type, id, AppDir(), kBoltonProjectile, def->fileName);
}

// Builds the file name from the part kind and number: head 7 of hmm is head007 in
// bolton\hmm\ind_acc\heads\. Unknown kinds give null, and so does hair number 0, without any
// lookup.
ObjectModel* Resource::LoadCharacterPart(int number, int kind, const char* skeleton, VFDIR* dir) {
    // The file name and folder of each character-part kind (the folder formatted with the skeleton).
    struct PartRule {
        int kind;
        const char* name;
        const char* folder;
    };
    static constexpr PartRule kRules[] = {
        {kBoltonHead, "head%03d", "bolton\\%s\\ind_acc\\heads\\"},
        {kBoltonHair, "hair%02d", "bolton\\%s\\ind_acc\\hair\\"},
        {kBoltonCollar, "collar%02d", "bolton\\%s\\ind_acc\\acc\\"},
        {kBoltonFacialHair, "fhair%02d", "bolton\\%s\\ind_acc\\faceacc\\"},
        {kBoltonFacePart, "fp_%02d", "bolton\\%s\\ind_acc\\faceacc\\"},
        {kBoltonFx, "fxbolt_%02d", "bolton\\spfx\\"},
    };
    if (!skeleton || (kind == kBoltonHair && number == 0))
        return nullptr;
    const PartRule* rule = nullptr;
    for (const PartRule& r : kRules)
        if (r.kind == kind)
            rule = &r;
    if (!rule)
        return nullptr;
    char name[32], folder[96];
    // Head number -1 stands for the low-detail head, whose file has no number.
    if (kind == kBoltonHead && number == -1)
        std::snprintf(name, sizeof name, "headlod");
    else
        std::snprintf(name, sizeof name, rule->name, number);
    // The effects folder has no placeholder; the extra skeleton argument is then simply ignored by
    // snprintf.
    std::snprintf(folder, sizeof folder, rule->folder, skeleton);
    if (auto* record = static_cast<ObjectModel*>(boltonModels.Find(Key(skeleton, name).c_str())))
        return record;
    const std::string path = std::string(folder) + name + ".v3c";
    ObjectModel* record = LoadBolton(skeleton, number, dir ? dir : modelDir, kind, path.c_str());
    // A head that fails to load is replaced by head000, but only if that one is already cached; it
    // is not loaded here, so the result can still be null.
    if (!record && kind == kBoltonHead)
        record = static_cast<ObjectModel*>(boltonModels.Find(Key(skeleton, "head000").c_str()));
    return record;
}

V3DLEVEL* Resource::LoadMap(char* name, void* owner) {
    if (!name || !*name || !owner)
        return nullptr;
    // The caller's buffer is shortened in place, so it must be writable: town:2 becomes town, and
    // that is the key, the folder and the name given to physics.
    if (char* colon = std::strrchr(name, ':'))
        *colon = 0;
    auto* level = static_cast<V3DLEVEL*>(levels.Find(name));
    if (!level) {
        const LevelLoader& loader = LevelLoaderHooks();
        LogPrintf(8, "Loading Map: %s", name);
        const std::string path = std::string("Maps\\") + name;
        level = loader.load ? loader.load(modelDir, path.c_str()) : nullptr;
        if (!level) {
            LogPrintf(2, "Failed to load map level!");
            return nullptr;
        }
        if (loader.setDistance)
            loader.setDistance(level, 200.0f);
        levels.Add(name, level);
    }
    // This also runs for a level found in the cache, so one loaded before physics started gets its
    // physics data on a later call. A failure is only logged and the level is still returned.
    if (PhysicsRunning()) {
        const PhysicsPreload& p = PhysicsPreloadHooks();
        if (!(p.findLevel && p.findLevel(name)) && !(p.loadLevel && p.loadLevel(modelDir, name, level)))
            LogPrintf(10, "Failed to Load PhysX Object:%s\n", name);
    }
    return level;
}
