// Model records: loading and freeing, and the queries on model nodes, bone zones and snap points.
#include "game/entities/object_model.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/file_layer.h"
#include "core/log.h"
#include "game/entities/entity_links.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_morph.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "platform/os/lock.h"
#include "render/matlib.h"
#include "render/matpack.h"
#include "render/v3d_texture.h"

// The lock is created on the first call and shared by every caller after that. Because it is
// recursive, a thread that already holds it can take it again without blocking on itself.
os::RecursiveLock& ModelLoadLock() {
    static os::RecursiveLock lock;
    return lock;
}

// Counts notes, not occurrences: a note that holds "STOP" twice still adds one. The match is
// case-sensitive and also finds the word inside a longer one.
int CountStopNotes(V3DANIM* clip) {
    int stops = 0;
    const int count = V3D_GetAnimNoteCount(clip);
    for (int i = 0; i < count; ++i) {
        int frame = -1;
        const char* text = V3D_GetAnimNote(i, &frame, clip);
        if (text && std::strstr(text, "STOP"))
            ++stops;
    }
    return stops;
}

namespace {

// The four formats stay null when no textureFormats link is set. The error text is dropped here,
// so a caller learns of a failure only through the null result.
V3DMATLIB* ParseLibrary(VFDIR* dir, const char* path, bool load) {
    const V3DFORMAT* formats[4] = {nullptr, nullptr, nullptr, nullptr};
    if (ResourceLink().textureFormats)
        ResourceLink().textureFormats(formats);
    char error[256];
    return load ? V3D_MatLib_Load(dir, path, error, sizeof error, formats[0], formats[1], formats[2], formats[3],
                                  nullptr)
                : V3D_MatLib_Parse(path, nullptr, dir, error, sizeof error, formats[0], formats[1], formats[2],
                                   formats[3], nullptr);
}

// The folder name needs a separator on both sides, so "data/test/door.v3c" matches while a path
// that starts with "test/" does not.
bool InTestFolder(const char* path) {
    return std::strstr(path, "\\test\\") || std::strstr(path, "/test/");
}

}  // namespace

// Returns null for a null name, a missing material library or a model that does not load; in the
// last two cases FreeModel disposes of the half-filled record. A missing animation is no failure
// and leaves the field unset. The library is found first because the model loader takes it as an
// argument.
ObjectModel* LoadModel(VFDIR* dir, const char* fileName, bool loadAnimation, bool queueTextures, bool mainFileSystem) {
    if (!fileName)
        return nullptr;
    auto* record = new ObjectModel;
    std::string matName = fileName;
    const size_t dot = matName.find_last_of('.');
    const size_t slash = matName.find_last_of("\\/");
    // The dot counts only when it comes after the last separator: "props.v2/door" becomes
    // "props.v2/door.mat", where cutting at the folder's dot would give "props.mat".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        matName.resize(dot);
    matName += ".mat";

    // The material and model loading run under the lock; the node look-ups after it do not.
    os::RecursiveLock& lock = ModelLoadLock();
    lock.Lock();
    const ResourceLinks& res = ResourceLink();
    const uint32_t options = res.options ? res.options() : 0;
    bool fromPack = false;
    // Option bit 0x400 turns on the search in material packs. A library found there belongs to the
    // set, and a non-null materialPack is what later tells FreeModel not to free it.
    if ((options & 0x400) && !InTestFolder(fileName)) {
        if (V3DMATPACKSET* set = V3D_MatPack_FindSet(matName.c_str())) {
            if (queueTextures && (options & 0x40000) && res.queuePackTextures)
                res.queuePackTextures(set);
            record->materialPack = set;
            record->materialLibrary = V3D_MatPack_GetSetLibrary(set);
            fromPack = true;
        }
    }
    // Without a pack set and with mainFileSystem false, no library is looked for and the load goes
    // on without one.
    if (!fromPack && mainFileSystem) {
        record->materialLibrary = ParseLibrary(dir, matName.c_str(), false);
        if (!record->materialLibrary) {
            // A model of a family shares the family's library: "door_02.v3c" falls back to "door.MAT".
            const std::string name = fileName;
            // Only the part after the last underscore is dropped, and only once: "door_02_b.v3c"
            // tries "door_02.MAT" and never "door.MAT".
            const size_t cut = name.find_last_of('_');
            if (cut != std::string::npos) {
                const std::string family = name.substr(0, cut) + ".MAT";
                record->materialLibrary = ParseLibrary(dir, family.c_str(), true);
            }
        }
        if (!record->materialLibrary) {
            // Nothing releases the lock by scope, so a return added between Lock and the Unlock
            // after the model load has to unlock first, as here.
            lock.Unlock();
            FreeModel(record, true);
            return nullptr;
        }
    }
    if (loadAnimation) {
        std::string anim = fileName;
        if (!anim.empty()) {
            // Only the last character changes: "door.v3c" gives "door.v3B" for the animation and
            // "door.v3N" for its notes. The notes are read into the loaded animation, so they are
            // tried only once that exists.
            anim.back() = 'B';
            if (VFFILE* probe = VF_Open(dir, anim.c_str(), "rb")) {
                VF_Close(probe);
                record->animation = V3D_LoadAnimation(anim.c_str(), dir);
                if (record->animation) {
                    anim.back() = 'N';
                    if (VFFILE* notes = VF_Open(dir, anim.c_str(), "rb")) {
                        V3D_ReadAnimationNotes(notes, record->animation);
                        VF_Close(notes);
                    }
                }
            }
        }
    }
    record->model = V3D_LoadModelFile(dir, fileName, record->materialLibrary, nullptr);
    lock.Unlock();
    if (!record->model) {
        FreeModel(record, true);
        return nullptr;
    }
    LogPrintf(1, "::LoadModel[0x%p][0x%p] {%64s}\n", static_cast<void*>(record), static_cast<void*>(record->model),
              fileName);
    record->baseNode = V3D_FindNode("base", record->model);
    record->rootBone = V3D_FindNode("bip01", record->model);
    record->headNode = V3D_FindNode("bip01_head", record->model);
    // The box holds the minimum corner in elements 0 to 2 and the maximum in 3 to 5, so box[5] is
    // the top.
    if (V3DNODE* base = record->baseNode) {
        for (int i = 0; i < 3; ++i) {
            record->box[i] = base->boxMin[i];
            record->box[3 + i] = base->boxMax[i];
        }
        // With a box top of 82 and a pivot at 2, the fallback gives 82 - 2 + 10 = 90. A "height"
        // property is used as it stands, without the added 10.
        int32_t height = 0;
        // Without a "height" property: the box's top above the base's pivot, plus 10.
        record->height = V3D_GetNodePropertyInt(base, "height", &height)
                             ? float(height)
                             : record->box[5] - base->baseMatrix.m[11] + 10.0f;
    } else {
        record->height = record->box[5] - record->box[2];
    }
    return record;
}

// Takes null and partly filled records, which the failure paths of LoadModel rely on. The
// releaseTextures flag matters only for a model whose materials came from a pack.
void FreeModel(ObjectModel* record, bool releaseTextures) {
    if (!record)
        return;
    if (record->model)
        LogPrintf(1, "::FreeModel[0x%p][0x%p]\n", static_cast<void*>(record), static_cast<void*>(record->model));
    // The instance goes before the model it was made from.
    if (record->instance)
        V3D_FreeModelInstance(record->instance);
    if (record->model)
        V3D_FreeModel(record->model);
    V3D_FreeAnimation(record->animation);
    V3D_FreeAnimation(record->secondAnimation);
    V3D_FreeMorphAnim(record->morphAnimation);
    record->morphAnimation = nullptr;
    if (!record->materialPack) {
        V3D_MatLib_Free(record->materialLibrary);
    } else if (releaseTextures) {
        // Each of the set's entry textures loses this model's use; the last use unloads its texels.
        V3DMATPACK* pack = V3D_MatPack_Get();
        const V3DMATPACKSET* set = record->materialPack;
        // Entry indices outside the pack's range are skipped, and without a pack or its texture
        // table the loop does not run.
        for (int i = 0; pack && pack->entryTextures && i < set->entryCount; ++i) {
            const int32_t entry = set->entryIndices[i];
            if (entry >= 0 && entry < pack->packEntryCount)
                V3D_RemoveTextureUse(pack->entryTextures[entry]);
        }
    }
    delete record;
}

// Starts from 0, so a null record or an inverted box gives 0, not a negative size.
float LargestExtent(const ObjectModel* record) {
    float extent = 0;
    if (record)
        for (int i = 0; i < 3; ++i)
            extent = std::fmax(extent, record->box[3 + i] - record->box[i]);
    return extent;
}

// An extent of 100 gives 3750, which stands for most kinds but is raised to 10000 for kinds 1 and
// 2; an extent of 40 gives 1500 and is raised to 2500. The mere presence of "forcerender" on the
// base node lifts the limit, whatever its value.
float GetModelDrawDistance(const ObjectModel* record, int kind) {
    const char* value = nullptr;
    if (record && record->baseNode && V3D_GetNodeProperty(record->baseNode, "forcerender", &value))
        return 1e38f;
    const float distance = 37.5f * LargestExtent(record);
    const float least = (kind == 1 || kind == 2) ? 10000.0f : 2500.0f;
    return distance < least ? least : distance;
}

// False means that an argument was null or the model has no such node; asking for a state the node
// already has still returns true.
bool SetModelNodeVisible(ObjectModel* record, const char* nodeName, bool visible) {
    V3DNODE* node = record && record->model && nodeName ? V3D_FindNode(nodeName, record->model) : nullptr;
    if (!node)
        return false;
    if (visible)
        V3D_ShowNode(node);
    else
        V3D_HideNode(node);
    return true;
}

// Nodes without triangles keep their state.
void HideMeshNodes(ObjectModel* record) {
    if (!record || !record->model)
        return;
    const int count = V3D_GetNodeCount(record->model);
    for (int i = 0; i < count; ++i) {
        V3DNODE* node = V3D_GetNodeAt(record->model, i);
        if (V3D_GetNodeTriangleCount(node) > 0)
            V3D_HideNode(node);
    }
}

// The first node in index order that carries the property wins, so later nodes with another value
// are not seen.
const char* FindModelNodeProperty(const ObjectModel* record, const char* property, bool includeHidden) {
    if (!record || !record->model || !property)
        return nullptr;
    const int count = V3D_GetNodeCount(record->model);
    for (int i = 0; i < count; ++i) {
        V3DNODE* node = V3D_GetNodeAt(record->model, i);
        if (!includeHidden && V3D_IsNodeHidden(node))
            continue;
        const char* value = nullptr;
        if (V3D_GetNodeProperty(node, property, &value))
            return value;
    }
    return nullptr;
}

// Visibility comes from this instance's own node state, not from the shared model, so two
// instances of one model can give different answers. A node without a state counts as visible.
const char* FindInstanceNodeProperty(const char* property, V3DINSTANCE* instance, bool includeHidden) {
    V3DMODEL* model = instance ? V3D_GetModelOf(instance) : nullptr;
    if (!model || !property)
        return nullptr;
    const int count = V3D_GetNodeCount(model);
    for (int i = 0; i < count; ++i) {
        V3DNODE* node = V3D_GetNodeAt(model, i);
        V3DINSTANCENODE* state = V3D_GetInstanceNodeState(node, instance);
        if (!includeHidden && state && (state->flags & NODE_HIDDEN))
            continue;
        const char* value = nullptr;
        if (V3D_GetNodeProperty(node, property, &value))
            return value;
    }
    return nullptr;
}

// Hidden nodes are searched too, so hiding a node does not change the layer found.
const char* FindLtfLayer(const ObjectModel* record) {
    return FindModelNodeProperty(record, "ltflayer", true);
}

namespace {

struct BoneZoneRow {
    const char* part;
    uint8_t code;
    uint8_t zone;  // 1 head, 2 arm, 3 leg, 4 body
};
// Searched in this order; the first row whose text occurs in the bone's name answers.
constexpr BoneZoneRow kBoneZones[] = {
    {"_head", 32, 1},     {"_pelvis", 14, 4},    {"l_thigh", 18, 3},   {"l_calf", 18, 3}, {"_foot", 17, 3},
    {"_toe", 17, 3},      {"r_thigh", 15, 3},    {"r_calf", 16, 3},    {"_spine", 6, 4},  {"_neck", 6, 4},
    {"l_clavicle", 5, 4}, {"l_upperarm", 10, 2}, {"l_forearm", 11, 2}, {"l_hand", 12, 2}, {"l_finger", 12, 2},
    {"r_clavicle", 4, 4}, {"r_upperarm", 7, 2},  {"r_forearm", 8, 2},  {"r_hand", 9, 2},  {"r_finger", 9, 2},
};

// The match is case-sensitive and may lie anywhere in the name: "bip01_l_hand" finds the "l_hand"
// row, with code 12 and zone 2.
const BoneZoneRow* FindBoneRow(V3DNODE* node) {
    const char* name = node ? V3D_GetNodeName(node) : nullptr;
    if (!name)
        return nullptr;
    for (const BoneZoneRow& row : kBoneZones)
        if (std::strstr(name, row.part))
            return &row;
    return nullptr;
}

}  // namespace

uint8_t GetBoneTargetCode(V3DNODE* node) {
    const BoneZoneRow* row = FindBoneRow(node);
    return row ? row->code : 255;
}

// Null is tested first because FindBoneRow answers null both for no node and for an unlisted bone;
// the former gives 0, the latter counts as body, 4.
uint8_t GetBoneZone(V3DNODE* node) {
    if (!node)
        return 0;
    const BoneZoneRow* row = FindBoneRow(node);
    return row ? row->zone : 4;
}

// Each point keeps a pointer to its node, so the list must not be used once the model is freed.
void BuildSnapList(ObjectModel* record) {
    if (!record || !record->model || record->snapListBuilt)
        return;
    // Set before the scan, so a model without any snap points is not searched again either.
    record->snapListBuilt = true;
    const int count = V3D_GetNodeCount(record->model);
    for (int i = 0; i < count; ++i) {
        V3DNODE* node = V3D_GetNodeAt(record->model, i);
        std::string joined;
        // Properties "snap1", "snap2", ... up to the first missing one; a node's count is bounded by its properties.
        const int limit = V3D_GetNodePropertyCount(node);
        // With "snap1" as "a,b" and "snap2" as "c" the joined text is "a,b,c"; a "snap4" without a
        // "snap3" is not reached.
        for (int n = 1; n <= limit; ++n) {
            char key[16];
            std::snprintf(key, sizeof key, "snap%d", n);
            const char* value = nullptr;
            if (!V3D_GetNodeProperty(node, key, &value))
                break;
            if (!joined.empty())
                joined += ',';
            joined += value ? value : "";
        }
        if (joined.empty() && limit == 0)
            continue;
        const char* first = nullptr;
        // A node whose "snap1" exists but is empty still makes a point, one with no names.
        if (!V3D_GetNodeProperty(node, "snap1", &first))
            continue;
        SnapPoint point;
        point.nodeName = V3D_GetNodeName(node);
        point.node = node;
        float axisX[3], axisY[3], axisZ[3];
        V3D_GetNodeAxes(node, point.position, axisX, axisY, axisZ);
        // Heading in tenths of a degree, kept from 0 up to 3600: an X axis of (0, 1) gives 900,
        // and (0, -1) gives -900, which becomes 2700.
        float angle = std::atan2(axisX[1], axisX[0]) * 1800.0f / 3.14159265f;
        angle = std::fmod(angle, 3600.0f);
        if (angle < 0)
            angle += 3600.0f;
        point.heading = angle;
        size_t start = 0;
        // Empty pieces are dropped, so "a,,b" yields "a" and "b".
        while (start <= joined.size()) {
            const size_t comma = joined.find(',', start);
            const size_t end = comma == std::string::npos ? joined.size() : comma;
            if (end > start)
                point.names.push_back(joined.substr(start, end - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        record->snapList.push_back(std::move(point));
    }
}
