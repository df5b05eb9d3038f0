// Animation masks and mask sets, skeleton clips with root motion, skeleton records and the skeleton registry.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "models/anim/anim_local.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"

using v3danim::Cursor;

namespace {

// Masks take their fixed-size struct from this pool, while their weight arrays are separate heap
// blocks. V3D_CreateAnimMask makes the pool on demand if it is null.
V3DPOOL* g_maskPool = nullptr;
constexpr int kMaskBlocksPerChunk = 16384;

int NodeCount(V3DMODEL* model) {
    return model && model->nodes ? model->nodes->count : 0;
}

// A NUL-terminated string of at most max characters; false when the data ends first.
bool ReadString(Cursor& in, char* out, int max) {
    // The terminator is written at out[n] with n as high as max, so out must hold max + 1 bytes;
    // callers pass 63 for a 64-byte array.
    int n = 0;
    for (; n < max; ++n) {
        const uint8_t* p;
        if (!in.Take(1, &p))
            return false;
        if (*p == 0)
            break;
        out[n] = char(*p);
    }
    out[n] = 0;
    return true;
}

// Changes ASCII letters in place and leaves other bytes alone, so the result doesn't depend on the
// locale.
void Lower(char* text) {
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z')
            *text = char(*text - 'A' + 'a');
}

// Index of the first node (list order) whose name, a leading '*' skipped, equals the name; -1 when none.
int FindNodeIndex(V3DMODEL* model, const char* name) {
    // The index also counts entries with null data, so it stays equal to the list position that
    // mask weights are stored under.
    int i = 0;
    for (V3DLISTNODE* n = model->nodes->head; n; n = n->next, ++i) {
        auto* node = static_cast<V3DNODE*>(n->data);
        if (!node)
            continue;
        const char* own = node->name[0] == '*' ? node->name + 1 : node->name;
        if (std::strcmp(own, name) == 0)
            return i;
    }
    return -1;
}

// A weight as a mask byte; out-of-range and non-finite weights are held to 0..255.
uint8_t WeightByte(float w) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // up as 0.
    if (!(w > 0.0f))
        return 0;
    // Weights below 1 are truncated, not rounded: 0.5 gives 127.5 and is stored as 127.
    return w >= 1.0f ? 255 : uint8_t(V3D_UnitToByte(w));
}

// A name that could leave the folder it is put into.
bool UnsafeName(const char* name) {
    return std::strchr(name, '/') || std::strchr(name, '\\') || std::strstr(name, "..") || std::strchr(name, ':');
}

// Shared exit for a load that stops halfway. Masks already added to the set's list are freed along
// with it, so the caller just returns the null result.
V3DANIMMASKSET* FailSet(V3DANIMMASKSET* set, int* columns, const char* why) {
    LogPrintf(0, "V3D_LoadAnimMaskSet: %s\n", why);
    V3D_Free(columns);
    V3D_FreeAnimMaskSet(set);
    return nullptr;
}

// Reads a group count, then for each group a name count and its names. The group number g is
// stored as the list entry's value, which V3D_FindTransitionMaskByName later reads back to build
// its keys.
bool ReadGroups(Cursor& in, V3DLIST* list, bool skipDefault) {
    const int32_t groups = in.I32();
    // Each group takes at least the four bytes of its name count, so a larger number can't fit in
    // the remaining data. The same idea limits the names below, at one terminator byte each.
    if (in.cut || groups < 0 || size_t(groups) > in.Left() / 4)
        return false;
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t names = in.I32();
        if (in.cut || names < 0 || size_t(names) > in.Left())
            return false;
        for (int32_t k = 0; k < names; ++k) {
            char name[64];
            if (!ReadString(in, name, 63))
                return false;
            // Just the first name of a group is tested. The other names still get the same g, so
            // skipping it doesn't shift the numbering.
            if (skipDefault && k == 0 && std::strcmp(name, "default") == 0)
                continue;
            V3D_ListAddTail(list, name, g, nullptr);
        }
    }
    return true;
}

// Owns the file buffer for the length of the parse. The parser moves names and weights out through
// local variables, so the buffer can be freed whether or not a set was built.
V3DANIMMASKSET* LoadFromFile(const char* path, VFDIR* dir, V3DMODEL* model, int weightsOnly) {
    uint8_t* data;
    size_t size;
    if (!model || !v3dmodel::ReadWholeFile(dir, path, &data, &size))
        return nullptr;
    V3DANIMMASKSET* set = V3D_LoadAnimMaskSetBytes(data, size, model, weightsOnly);
    V3D_Free(data);
    return set;
}

void FreeMaskList(V3DLIST* masks) {
    if (!masks)
        return;
    // The masks go first, because their pointers can be reached only through the list nodes that
    // are destroyed afterwards.
    for (V3DLISTNODE* n = masks->head; n; n = n->next)
        V3D_FreeAnimMask(static_cast<V3DANIMMASK*>(n->data));
    V3D_ListDestroy(masks);
}

}  // namespace

// ---- Masks ----

void V3D_AnimMaskSystemInit() {
    // Drops an existing pool so that a second init doesn't leak it. Free masks beforehand:
    // V3D_FreeAnimMask returns a block to whichever pool g_maskPool names at that moment.
    V3D_AnimMaskSystemShutdown();
    g_maskPool = V3D_PoolCreate(nullptr, kMaskBlocksPerChunk, int(sizeof(V3DANIMMASK)));
}

void V3D_AnimMaskSystemShutdown() {
    V3D_PoolDestroy(g_maskPool);
    // With the pointer cleared, the next V3D_CreateAnimMask builds a new pool instead of using the
    // destroyed one.
    g_maskPool = nullptr;
}

// Makes a mask with one weight byte per model node, in node list order, all zero. The caller owns
// it until it is added to a set.
V3DANIMMASK* V3D_CreateAnimMask(V3DMODEL* model) {
    if (!model)
        return nullptr;
    if (!g_maskPool)  // used before the engine start-up made the pool (tools): make it now
        V3D_AnimMaskSystemInit();
    auto* mask = static_cast<V3DANIMMASK*>(V3D_PoolAlloc(g_maskPool));
    if (!mask)
        return nullptr;
    const int count = NodeCount(model);
    // At least one byte is requested, so an empty model still gets a real pointer and null can
    // only mean that the allocation failed.
    mask->weights = static_cast<uint8_t*>(V3D_Malloc(size_t(count > 0 ? count : 1)));
    if (!mask->weights) {
        V3D_PoolFree(g_maskPool, mask);
        return nullptr;
    }
    std::memset(mask->weights, 0, size_t(count > 0 ? count : 1));
    mask->count = count > 0 ? count : 0;
    mask->param1 = mask->param2 = 0;
    return mask;
}

void V3D_FreeAnimMask(V3DANIMMASK* mask) {
    if (!mask)
        return;
    // The weights pointer lives inside the pool block, so it has to be used before the block goes
    // back to the pool.
    V3D_Free(mask->weights);
    V3D_PoolFree(g_maskPool, mask);
}

// Parses a header, the bone names, two group sections unless weightsOnly is set, and then the
// masks. Each mask holds a name, two integer parameters and one float per bone. A failure at any
// stage returns null with the partial result freed.
V3DANIMMASKSET* V3D_LoadAnimMaskSetBytes(const uint8_t* data, size_t size, V3DMODEL* model, int weightsOnly) {
    if (!data || !model || !model->nodes)
        return nullptr;
    Cursor in{data, size, 0, false};
    in.I32();  // header, not interpreted
    const int32_t bones = in.I32();
    // A bone name takes at least its terminator byte, so more bones than bytes left means bad
    // data. This also bounds the allocation that follows.
    if (in.cut || bones < 0 || size_t(bones) > in.Left()) {
        LogPrintf(0, "V3D_LoadAnimMaskSet: bad bone count\n");
        return nullptr;
    }
    // Maps a bone column of the file to a node index in this model, since the two orders may
    // differ. Bones the model lacks get -1.
    auto* columns = static_cast<int*>(V3D_Malloc(sizeof(int) * size_t(bones > 0 ? bones : 1)));
    auto* set = static_cast<V3DANIMMASKSET*>(V3D_Malloc(sizeof(V3DANIMMASKSET)));
    // The whole struct is filled before anything is checked, so FailSet doesn't read uninitialised
    // pointers.
    if (set)
        *set = V3DANIMMASKSET{V3D_ListCreate(), V3D_ListCreate(), V3D_ListCreate(), nullptr};
    if (!columns || !set || !set->masks || !set->fromGroups || !set->toGroups)
        return FailSet(set, columns, "out of memory");
    for (int32_t b = 0; b < bones; ++b) {
        char name[64];
        if (!ReadString(in, name, 63))
            return FailSet(set, columns, "file ends inside a bone name");
        columns[b] = FindNodeIndex(model, name);
    }
    // The || operators keep the reads in file order: from-groups first, then to-groups. Just the
    // from-groups drop a leading "default".
    if (!weightsOnly && (!ReadGroups(in, set->fromGroups, true) || !ReadGroups(in, set->toGroups, false)))
        return FailSet(set, columns, "bad group section");
    const int32_t masks = in.I32();
    // Smallest size of a mask record: a terminator, two 4-byte parameters and the weights. With 10
    // bones that is 1 + 8 + 40 = 49 bytes, so 100 bytes left allow at most 2 masks.
    const size_t perMask = 1 + 8 + size_t(bones) * 4;
    if (in.cut || masks < 0 || size_t(masks) > in.Left() / perMask)
        return FailSet(set, columns, "bad mask count");
    const int count = NodeCount(model);
    for (int32_t m = 0; m < masks; ++m) {
        char name[128];
        // The 63 matches the 64-byte buffer in V3D_FindClipMask. Transition keys join groups and
        // clip names and so get more room.
        if (!ReadString(in, name, weightsOnly ? 63 : 127))
            return FailSet(set, columns, "file ends inside a mask name");
        V3DANIMMASK* mask = V3D_CreateAnimMask(model);
        if (!mask)
            return FailSet(set, columns, "out of memory");
        // V3D_FindClipMask lowercases the name it searches for, so clip masks are stored the same
        // way.
        if (weightsOnly)
            Lower(name);
        // The mask joins the set before its weights are read, so FailSet frees it too if the data
        // ends early.
        V3D_ListAddTail(set->masks, name, 0, mask);
        mask->param1 = float(in.I32());
        mask->param2 = float(in.I32());
        for (int32_t b = 0; b < bones; ++b) {
            // The weight is read even when the bone is not in the model, otherwise the following
            // columns would be read from the wrong place.
            const float w = in.F32();
            if (columns[b] >= 0 && columns[b] < count)
                mask->weights[columns[b]] = WeightByte(w);
        }
        // The count check assumed empty names, so longer ones can still run past the end. Testing
        // once after the record covers both parameters and weights.
        if (in.cut)
            return FailSet(set, columns, "file ends inside a mask");
        // Effect nodes always take part in full.
        int i = 0;
        // Runs after the file's weights are stored, so 255 replaces whatever a column gave these
        // nodes.
        for (V3DLISTNODE* n = model->nodes->head; n && i < count; n = n->next, ++i) {
            auto* node = static_cast<V3DNODE*>(n->data);
            if (node && std::strncmp(node->name, "pfx", 3) == 0)
                mask->weights[i] = 255;
        }
    }
    V3D_Free(columns);
    return set;
}

V3DANIMMASKSET* V3D_LoadAnimMaskSet(const char* path, VFDIR* dir, V3DMODEL* model) {
    return LoadFromFile(path, dir, model, 0);
}
// The flag 1 selects the layout without group sections, where masks are named after single clips
// in lower case.
V3DANIMMASKSET* V3D_LoadWeightsMaskSet(const char* path, VFDIR* dir, V3DMODEL* model) {
    return LoadFromFile(path, dir, model, 1);
}

// Clips and animation nodes only borrow pointers to these masks, so none of them may use its mask
// after this call.
void V3D_FreeAnimMaskSet(V3DANIMMASKSET* set) {
    if (!set)
        return;
    V3D_ListDestroy(set->fromGroups);
    V3D_ListDestroy(set->toGroups);
    FreeMaskList(set->masks);
    V3D_FreeAnimMask(set->defaultMask);
    V3D_Free(set);
}

V3DANIMMASK* V3D_FindClipMask(V3DANIMMASKSET* set, const char* clipName) {
    if (!set || !clipName)
        return nullptr;
    char name[64];
    // Cuts the name to 63 characters, the same limit the loader applies to clip mask names.
    std::snprintf(name, sizeof name, "%s", clipName);
    Lower(name);
    void* data = nullptr;
    return V3D_ListFind(name, set->masks, nullptr, &data) ? static_cast<V3DANIMMASK*>(data) : nullptr;
}

V3DANIMMASK* V3D_FindTransitionMaskByName(V3DANIMMASKSET* set, const char* fromName, const char* toName) {
    if (!set || !fromName || !toName)
        return nullptr;
    // The group numbers start the lookup keys. A clip name that isn't listed in a group section
    // counts as group 0.
    int32_t i = 0, j = 0;
    if (!V3D_ListFind(fromName, set->fromGroups, &i, nullptr))
        i = 0;
    if (!V3D_ListFind(toName, set->toGroups, &j, nullptr))
        j = 0;
    // Most specific first: both clips, then their groups, then the from-group's default rows.
    char keys[7][512];
    // For "walk" in group 2 going to "run" in group 1, the keys are 2\walk\1\run, 2\walk\1,
    // 2\walk, 2\default\1\run, 2\default\1, 2\default and 2. The first one present in the set
    // wins.
    std::snprintf(keys[0], sizeof keys[0], "%d\\%s\\%d\\%s", i, fromName, j, toName);
    std::snprintf(keys[1], sizeof keys[1], "%d\\%s\\%d", i, fromName, j);
    std::snprintf(keys[2], sizeof keys[2], "%d\\%s", i, fromName);
    std::snprintf(keys[3], sizeof keys[3], "%d\\default\\%d\\%s", i, j, toName);
    std::snprintf(keys[4], sizeof keys[4], "%d\\default\\%d", i, j);
    std::snprintf(keys[5], sizeof keys[5], "%d\\default", i);
    std::snprintf(keys[6], sizeof keys[6], "%d", i);
    for (const char* key : keys) {
        void* data = nullptr;
        if (V3D_ListFind(key, set->masks, nullptr, &data))
            return static_cast<V3DANIMMASK*>(data);
    }
    return set->defaultMask;
}

V3DANIMMASK* V3D_FindTransitionMask(V3DCLIP* fromClip, V3DCLIP* toClip, V3DANIMMASKSET* set) {
    // A clip straight from V3D_LoadSkeletonClip has no name yet; V3D_GetSkeletonClip fills it in.
    // Without both names no key can be built.
    if (!fromClip || !toClip || !fromClip->name || !toClip->name)
        return nullptr;
    return V3D_FindTransitionMaskByName(set, fromClip->name, toClip->name);
}

// Returns 0 for an unknown node as well as for a zero weight. A weight set as 0.5 comes back as
// 127/255, about 0.498, because of the byte storage.
float V3D_GetAnimMaskWeight(V3DANIMMASK* mask, V3DMODEL* model, const char* nodeName) {
    if (!mask || !model || !nodeName)
        return 0.0f;
    const int i = V3D_ListIndexOf(model->nodes, nodeName, nullptr);
    return i >= 0 && i < mask->count ? V3D_ByteToUnit(mask->weights[i]) : 0.0f;
}

void V3D_SetAnimMaskWeight(V3DANIMMASK* mask, V3DMODEL* model, const char* nodeName, float weight) {
    if (!mask || !model || !model->nodes || !nodeName)
        return;
    const int i = FindNodeIndex(model, nodeName);
    // The mask may have been made for a model with fewer nodes, so the index is checked against
    // the mask's own count. An unknown node is ignored.
    if (i >= 0 && i < mask->count)
        mask->weights[i] = WeightByte(weight);
}

// ---- Clips ----

V3DCLIP* V3D_LoadSkeletonClip(VFDIR* dir, V3DMODEL* model, V3DNODE* rootNode, V3DANIMMASKSET* maskSet, const char* path,
                              const char* skeletonName, const char* clipName, int loop, int rootAxes) {
    if (!model || !model->nodes || !rootNode || !clipName || !dir || !path)
        return nullptr;
    // A null skeleton name becomes empty, so the clip "walk" is then looked for as _walk.v3b in
    // the folder.
    const char* skeleton = skeletonName ? skeletonName : "";
    if (UnsafeName(skeleton) || UnsafeName(clipName)) {
        LogPrintf(0, "V3D_LoadSkeletonClip: refused clip name \"%s_%s\"\n", skeleton, clipName);
        return nullptr;
    }
    char file[512];
    std::snprintf(file, sizeof file, "%s\\%s_%s.v3b", path, skeleton, clipName);
    V3DANIM* anim = V3D_LoadAnimation(file, dir);
    if (!anim)
        return nullptr;
    std::snprintf(file, sizeof file, "%s\\%s_%s.v3n", path, skeleton, clipName);
    // Notes are optional. When the .v3n file can't be opened, the clip is still built from the
    // animation alone.
    if (VFFILE* notes = VF_Open(dir, file, "rb")) {
        V3D_ReadAnimationNotes(notes, anim);
        VF_Close(notes);
    }
    auto* clip = static_cast<V3DCLIP*>(V3D_Malloc(sizeof(V3DCLIP)));
    const int count = NodeCount(model);
    auto* animated = static_cast<uint8_t*>(V3D_Malloc(size_t(count > 0 ? count : 1)));
    if (!clip || !animated) {
        V3D_Free(clip);
        V3D_Free(animated);
        V3D_FreeAnimation(anim);
        return nullptr;
    }
    // Zeroing leaves the name null, the reference count at 0 and the velocity at 0, which is also
    // the final velocity when no root motion is found below.
    std::memset(clip, 0, sizeof *clip);
    clip->anim = anim;
    clip->loop = loop;
    // A looping clip counts one frame less: 31 frames give length 30, so SampleInto uses frames 0
    // to 29 as its range. V3D_ClearClipLoop undoes this.
    clip->length = anim->frameCount - (loop ? 1 : 0);
    // The mask still belongs to the mask set; the clip copies its parameters but must not free it.
    clip->mask = V3D_FindClipMask(maskSet, clipName);
    if (clip->mask) {
        clip->param1 = clip->mask->param1;
        clip->param2 = clip->mask->param2;
    }
    clip->animatedNodes = V3DBONEMASK{count, animated};
    int i = 0;
    for (V3DLISTNODE* n = model->nodes->head; n && i < count; n = n->next, ++i) {
        auto* node = static_cast<V3DNODE*>(n->data);
        // One byte per node in list order, 1 where the animation has a track of that name. The
        // clip owns the array, and UpdateActiveNodes in the animation tree reads it.
        animated[i] = node && V3D_ListFind(node->name, anim->tracks, nullptr, nullptr) ? 1 : 0;
    }

    // Root motion: the drift of "bip01" per frame becomes the clip's velocity and is taken out of the track.
    void* data = nullptr;
    const int frames = anim->frameCount;
    // At least two frames are needed, because the drift is divided by frames - 1.
    if (frames > 1 && V3D_ListFind("bip01", anim->tracks, nullptr, &data)) {
        auto* track = static_cast<V3DANIMTRACK*>(data);
        // A root track shorter than the clip would be read past its keys: leave its motion alone.
        if (track && track->keyCount >= frames) {
            float p0[3], d[3];
            for (int c = 0; c < 3; ++c) {
                // Bit 1 of rootAxes covers x and y, bit 2 covers z. An axis left out gets zero
                // start and zero drift, so its motion stays in the track.
                const bool used = c < 2 ? (rootAxes & 1) : (rootAxes & 2);
                p0[c] = used ? track->keys[0].position[c] : 0.0f;
                const float pf = used ? track->keys[frames - 1].position[c] : 0.0f;
                // Average movement per frame: going from 0 to 30 over 31 frames gives 30 / 30 = 1.
                d[c] = (pf - p0[c]) / float(frames - 1);
            }
            // Turns the drift by the 3x3 part of the root node's base matrix. The translation
            // column is left out because a drift is a direction, not a point.
            const float* m = rootNode->baseMatrix.m;
            float v[3];
            for (int r = 0; r < 3; ++r)
                v[r] = m[r * 4] * d[0] + m[r * 4 + 1] * d[1] + m[r * 4 + 2] * d[2];
            // Changes units per frame into units per second: a drift of 1 at 30 frames per second
            // becomes 30.
            for (int c = 0; c < 3; ++c)
                clip->velocity[c] = v[c] * float(anim->frameRate);
            clip->speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * float(anim->frameRate);
            // Subtracts the straight line from the first key to the last, so on the chosen axes
            // both end keys land on 0 and only the deviation from steady movement remains.
            for (int k = 0; k < frames; ++k)
                for (int c = 0; c < 3; ++c)
                    track->keys[k].position[c] -= p0[c] + float(k) * d[c];
        } else {
            LogPrintf(0, "V3D_LoadSkeletonClip: \"%s\" root track shorter than the clip, no root motion\n", clipName);
        }
    }
    return clip;
}

void V3D_SetClipRef(V3DCLIP** slot, V3DCLIP* clip) {
    if (!slot || *slot == clip)
        return;
    // The slot is updated and the new clip counted before the old one is released, so the callback
    // sees the final state. The callback runs on each release, not just the last, and old isn't
    // touched after it, since the callback may free it.
    V3DCLIP* old = *slot;
    *slot = clip;
    if (clip)
        ++clip->refCount;
    if (old) {
        --old->refCount;
        if (old->releaseCallback)
            old->releaseCallback(old, old->releaseData);
    }
}

// The reference count isn't checked here, so the caller must make sure that no clip node still
// holds the clip. The name and mask belong to the skeleton's list and mask set and are left alone.
void V3D_FreeClip(V3DCLIP* clip) {
    if (!clip)
        return;
    V3D_Free(clip->animatedNodes.bytes);
    V3D_FreeAnimation(clip->anim);
    V3D_Free(clip);
}

const char* V3D_GetClipName(V3DCLIP* clip) {
    return clip ? clip->name : nullptr;
}
float V3D_GetClipSpeed(V3DCLIP* clip) {
    return clip ? clip->speed : 0.0f;
}
int V3D_GetClipRefCount(V3DCLIP* clip) {
    return clip ? clip->refCount : 0;
}
int V3D_GetClipLength(V3DCLIP* clip) {
    return clip ? clip->length : 0;
}
int V3D_IsClipLooping(V3DCLIP* clip) {
    return clip ? clip->loop : 0;
}
int V3D_GetClipFrameRate(V3DCLIP* clip) {
    return clip && clip->anim ? clip->anim->frameRate : 0;
}
float V3D_GetClipDuration(V3DCLIP* clip) {
    const int rate = V3D_GetClipFrameRate(clip);
    // A rate of 0 also covers a null clip, so clip->length is read only for a real clip. 30 frames
    // at 30 per second last 1 second.
    return rate ? float(clip->length) / float(rate) : 0.0f;
}
// Length of the path covered in one pass at constant speed: 30 units per second for 1 second is 30
// units.
float V3D_GetClipCycleDistance(V3DCLIP* clip) {
    return clip ? clip->speed * V3D_GetClipDuration(clip) : 0.0f;
}
void V3D_GetClipCycleDisplacement(V3DCLIP* clip, float* out) {
    if (!out)
        return;
    // A null clip yields duration 0 and, below, a zero vector, so out is filled whenever it isn't
    // null.
    const float t = V3D_GetClipDuration(clip);
    for (int c = 0; c < 3; ++c)
        out[c] = clip ? clip->velocity[c] * t : 0.0f;
}
void V3D_ClearClipLoop(V3DCLIP* clip) {
    // Testing loop first makes a repeated call harmless: the frame taken off at load time, 31 to
    // 30, is put back just once.
    if (clip && clip->loop) {
        clip->length += 1;
        clip->loop = 0;
    }
}
void V3D_SetClipParams(V3DCLIP* clip, float param1, float param2) {
    if (clip) {
        clip->param1 = param1;
        clip->param2 = param2;
    }
}
void V3D_GetClipParams(V3DCLIP* clip, float* param1, float* param2) {
    if (param1)
        *param1 = clip ? clip->param1 : 0.0f;
    if (param2)
        *param2 = clip ? clip->param2 : 0.0f;
}

// ---- Skeletons ----

V3DSKELETONREGISTRY* V3D_CreateSkeletonRegistry() {
    auto* registry = static_cast<V3DSKELETONREGISTRY*>(V3D_Malloc(sizeof(V3DSKELETONREGISTRY)));
    if (!registry)
        return nullptr;
    registry->skeletons = V3D_ListCreate();
    if (!registry->skeletons) {
        V3D_Free(registry);
        return nullptr;
    }
    return registry;
}

void V3D_FreeSkeletonRegistry(V3DSKELETONREGISTRY* registry) {
    if (!registry)
        return;
    // Uses V3D_FreeSkeleton rather than V3D_DestroySkeleton, which would remove entries from the
    // list while it is being walked.
    for (V3DLISTNODE* n = registry->skeletons->head; n; n = n->next)
        V3D_FreeSkeleton(static_cast<V3DSKELETON*>(n->data));
    V3D_ListDestroy(registry->skeletons);
    V3D_Free(registry);
}

V3DSKELETON* V3D_FindSkeleton(V3DSKELETONREGISTRY* registry, const char* name) {
    void* data = nullptr;
    if (!registry || !name || !V3D_ListFind(name, registry->skeletons, nullptr, &data))
        return nullptr;
    return static_cast<V3DSKELETON*>(data);
}

V3DSKELETON* V3D_CreateStandaloneSkeleton(const char* path, V3DMODEL* model, VFDIR* dir, const char* name) {
    if (!path || !model)
        return nullptr;
    auto* skeleton = static_cast<V3DSKELETON*>(V3D_Malloc(sizeof(V3DSKELETON)));
    if (!skeleton)
        return nullptr;
    // Zeroing leaves registry null, which tells V3D_DestroySkeleton that there is no list to
    // leave.
    std::memset(skeleton, 0, sizeof *skeleton);
    skeleton->clips = V3D_ListCreate();
    if (!skeleton->clips) {
        V3D_Free(skeleton);
        return nullptr;
    }
    // The directory and root node are borrowed, so they have to stay valid while clips are still
    // loaded through this skeleton. Without a "bip01" node, V3D_LoadSkeletonClip refuses to load.
    skeleton->dir = dir;
    skeleton->rootNode = V3D_FindNode("bip01", model);
    skeleton->nodeCount = NodeCount(model);
    std::snprintf(skeleton->path, sizeof skeleton->path, "%s", path);
    std::snprintf(skeleton->name, sizeof skeleton->name, "%s", name ? name : "");
    char file[512];
    // For "hero" in folder "anims" this tries anims\hero.bln, then anims\weights.bln. A refused
    // name goes straight to the second. With neither file, maskSet stays null and clips simply get
    // no mask.
    if (!UnsafeName(skeleton->name)) {
        std::snprintf(file, sizeof file, "%s\\%s.bln", skeleton->path, skeleton->name);
        skeleton->maskSet = V3D_LoadAnimMaskSet(file, dir, model);
    }
    if (!skeleton->maskSet) {
        std::snprintf(file, sizeof file, "%s\\weights.bln", skeleton->path);
        skeleton->maskSet = V3D_LoadWeightsMaskSet(file, dir, model);
    }
    return skeleton;
}

V3DSKELETON* V3D_CreateSkeleton(V3DSKELETONREGISTRY* registry, V3DMODEL* model, VFDIR* dir, const char* path,
                                const char* name) {
    if (!registry)
        return nullptr;
    V3DSKELETON* skeleton = V3D_CreateStandaloneSkeleton(path, model, dir, name);
    if (!skeleton)
        return nullptr;
    skeleton->registry = registry;
    // From here on V3D_FreeSkeletonRegistry frees the skeleton too, unless V3D_DestroySkeleton
    // takes it out first.
    V3D_ListAddTail(registry->skeletons, name ? name : "", 0, skeleton);
    return skeleton;
}

V3DCLIP* V3D_FindSkeletonClip(V3DSKELETON* skeleton, const char* clipName) {
    void* data = nullptr;
    if (!skeleton || !clipName || !V3D_ListFind(clipName, skeleton->clips, nullptr, &data))
        return nullptr;
    return static_cast<V3DCLIP*>(data);
}

V3DCLIP* V3D_GetSkeletonClip(V3DSKELETON* skeleton, V3DMODEL* model, VFDIR* dir, const char* clipName, int loop,
                             int rootAxes) {
    // Masks and animatedNodes are indexed by node position, so a model with a different node count
    // can't share them.
    if (!skeleton || !model || !clipName || NodeCount(model) != skeleton->nodeCount)
        return nullptr;
    // A clip already loaded is returned as it is; loop and rootAxes matter only on the first
    // request for a name.
    if (V3DCLIP* clip = V3D_FindSkeletonClip(skeleton, clipName))
        return clip;
    V3DCLIP* clip = V3D_LoadSkeletonClip(dir ? dir : skeleton->dir, model, skeleton->rootNode, skeleton->maskSet,
                                         skeleton->path, skeleton->name, clipName, loop, rootAxes);
    if (!clip)
        return nullptr;
    V3DLISTNODE* entry = V3D_ListAddTail(skeleton->clips, clipName, 0, clip);
    if (!entry) {
        V3D_FreeClip(clip);
        return nullptr;
    }
    // The name points into the list entry, so it is valid only as long as the entry stays in the
    // list.
    clip->name = entry->name;
    return clip;
}

void V3D_FreeSkeletonClip(V3DSKELETON* skeleton, const char* clipName) {
    V3DCLIP* clip = V3D_FindSkeletonClip(skeleton, clipName);
    if (!clip)
        return;
    // Taking the entry out also ends the life of clip->name, which points into it. No clip node
    // may still refer to the clip.
    V3D_ListRemoveData(skeleton->clips, clip);
    V3D_FreeClip(clip);
}

void V3D_FreeSkeletonClips(V3DSKELETON* skeleton) {
    if (!skeleton)
        return;
    for (V3DLISTNODE* n = skeleton->clips->head; n; n = n->next)
        V3D_FreeClip(static_cast<V3DCLIP*>(n->data));
    // The list is emptied but kept, so the skeleton can load clips again afterwards.
    V3D_ListClear(skeleton->clips);
}

// Doesn't take the skeleton out of its registry; V3D_DestroySkeleton does that. Freeing the masks
// before the clips works because V3D_FreeClip doesn't look at clip->mask.
void V3D_FreeSkeleton(V3DSKELETON* skeleton) {
    if (!skeleton)
        return;
    V3D_FreeAnimMaskSet(skeleton->maskSet);
    V3D_FreeSkeletonClips(skeleton);
    V3D_ListDestroy(skeleton->clips);
    V3D_Free(skeleton);
}

void V3D_DestroySkeleton(V3DSKELETON* skeleton) {
    if (!skeleton)
        return;
    if (skeleton->registry)
        V3D_ListRemoveData(skeleton->registry->skeletons, skeleton);
    V3D_FreeSkeleton(skeleton);
}

// ---- Small helpers ----

int V3D_ReadFileString(VFFILE* file, char* buffer, int max) {
    // Returns the number of characters read, so an empty string gives 0 while -1 means bad
    // arguments or end of file. The buffer needs max + 1 bytes.
    if (!file || !buffer || max < 0)
        return -1;
    int n = 0;
    for (; n < max; ++n) {
        const int c = VF_Getc(file);
        if (c < 0) {
            buffer[n] = 0;
            // A string cut off by the end of the file is still returned: "ab" with no terminator
            // gives 2. Only an end before the first character is a failure.
            return n ? n : -1;
        }
        if (c == 0)
            break;
        buffer[n] = char(c);
    }
    buffer[n] = 0;
    return n;
}

// Truncates and does not limit the range, so callers such as WeightByte hold x to 0..1 first.
int V3D_UnitToByte(float x) {
    return int(double(x) * 255.0);
}
float V3D_ByteToUnit(int b) {
    return float(b) / 255.0f;
}
void V3D_LowerCase(char* text) {
    if (text)
        Lower(text);
}
