// Posing models from clips: key selection, whole-model posing with interpolation, per-node sampling; raw track sets.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "math/v3d_rotation.h"
#include "models/anim/anim_local.h"
#include "models/anim/v3d_anim.h"
#include "models/v3d_model.h"

namespace {

// Frames past this are treated as this (keeps the integer split defined for absurd inputs).
constexpr float kMaxFrame = 1073741824.0f;

// Gives a whole index and a fraction of at least 0 and below 1: 7.25 becomes 7 and 0.25. NaN,
// infinite and negative frames become 0 and 0.
void SplitFrame(float frame, int* index, float* fraction) {
    float f = std::isfinite(frame) ? frame : 0.0f;
    f = f < 0 ? 0 : f > kMaxFrame ? kMaxFrame : f;
    *index = int(f);
    *fraction = f - float(*index);
}

// Fingers numbered above the detail level are left out of posing (they keep their last combined matrix).
bool FingerExcluded(V3DNODE* node) {
    // Level 0 leaves no finger out. At level 2 "bip01_l_finger3" is left out while
    // "bip01_l_finger2" is posed. The digit is the character right after the 14-character prefix,
    // and a name that ends there is kept, since its NUL is below any digit.
    const int level = V3D_GetAnimDetail();
    if (level == 0)
        return false;
    if (std::strncmp(node->name, "bip01_l_finger", 14) != 0 && std::strncmp(node->name, "bip01_r_finger", 14) != 0)
        return false;
    return node->name[14] > char('0' + level);
}

// A track without keys counts as missing, so callers may rely on at least one key and clamp to
// keyCount - 1.
V3DANIMTRACK* FindTrack(V3DANIM* clip, V3DNODE* node) {
    void* data = nullptr;
    if (!clip || !clip->tracks || !V3D_ListFindHash(clip->tracks, uint32_t(node->nameHash), node->name, &data))
        return nullptr;
    auto* track = static_cast<V3DANIMTRACK*>(data);
    return track && track->keyCount > 0 ? track : nullptr;
}

void SetHidden(V3DNODE* node, bool hidden) {
    if (hidden)
        node->flags |= NODE_HIDDEN;
    else
        node->flags &= ~uint32_t(NODE_HIDDEN);
}

void SetLocal(V3DNODE* node, const V3DQUATERNION& rotation, const float* position) {
    // The position goes into elements 3, 7 and 11, the last column of the matrix. It is written
    // after the rotation so that the conversion cannot overwrite it.
    V3D_QuatToMatrix(&rotation, &node->localMatrix);
    node->localMatrix.m[3] = position[0];
    node->localMatrix.m[7] = position[1];
    node->localMatrix.m[11] = position[2];
}

}  // namespace

void V3D_SelectKeys(V3DANIMTRACK* track, int frameIndex, int rangeEnd, int loopStart, V3DANIMKEY** current,
                    V3DANIMKEY** next) {
    // On unusable input the outputs that were given are set to null, so callers see no stale
    // pointers.
    if (!track || track->keyCount <= 0 || !current || !next) {
        if (current)
            *current = nullptr;
        if (next)
            *next = nullptr;
        return;
    }
    const int last = track->keyCount - 1;
    // With a single key both results are that key, and any blend between them returns it
    // unchanged.
    if (last == 0) {
        *current = *next = &track->keys[0];
        return;
    }
    // With 10 keys, rangeEnd 7 and loopStart 2, index 3 gives keys 3 and 4, while 7 and 20 both
    // give 7 and 2.
    int e = rangeEnd < 0 ? 0 : rangeEnd;
    e = e < last ? e : last;
    int i = frameIndex < 0 ? 0 : frameIndex;
    i = i < e ? i : e;
    *current = &track->keys[i < last ? i : last];
    // loopStart is limited to the track here, not to the range, so it may lie after rangeEnd.
    // V3D_AnimateModel limits it to the range.
    int n = i < e ? i + 1 : loopStart;
    n = n < 0 ? 0 : n > last ? last : n;
    *next = &track->keys[n];
}

// Walks the model's nodes and looks up a track for each. Nodes that are frozen or have no track in
// the clip keep their flags and local matrix, so clips can pose parts of a model. Limits are
// worked out per track, since tracks may differ in length.
void V3D_AnimateModel(V3DMODEL* model, V3DANIM* clip, float frame, int loopStart, int rangeEnd) {
    if (!model || !clip || !model->nodes)
        return;
    int i;
    float t;
    SplitFrame(frame, &i, &t);
    for (V3DLISTNODE* entry = model->nodes->head; entry; entry = entry->next) {
        auto* node = static_cast<V3DNODE*>(entry->data);
        if (!node || (node->flags & NODE_NOANIM))
            continue;
        // Both flags are cleared and the local matrix is not rewritten, whatever the clip holds
        // for this node.
        if (FingerExcluded(node)) {
            node->flags &= ~uint32_t(NODE_DIRTY | NODE_IDENTITY);
            continue;
        }
        V3DANIMTRACK* track = FindTrack(clip, node);
        if (!track)
            continue;
        // The upper limit is applied first and then 0, so a negative rangeEnd holds at key 0.
        int e = rangeEnd < track->keyCount - 1 ? rangeEnd : track->keyCount - 1;
        e = e < 0 ? 0 : e;
        const int cur = i < e ? i : e;
        const int loop = loopStart < 0 ? 0 : loopStart > e ? e : loopStart;
        const V3DANIMKEY& a = track->keys[cur];
        const V3DANIMKEY& b = track->keys[cur < e ? cur + 1 : loop];
        // Visibility cannot be blended, so it switches at the middle: below 0.5 the current key
        // decides, from 0.5 on the next one. Tracks without this bit leave the node's visibility
        // alone.
        if (track->flags & 1)
            SetHidden(node, ((t < 0.5f ? a.flags : b.flags) & 1) != 0);
        // A track without this bit can only show or hide the node; its matrix stays as it is.
        if (!(track->flags & 2))
            continue;
        // The local matrix is about to be replaced, so it no longer counts as identity and the
        // node is marked dirty.
        node->flags = (node->flags & ~uint32_t(NODE_IDENTITY)) | NODE_DIRTY;
        // Either bit of the current key blends rotation and position together. V3D_SampleTrack
        // tests bit 2 for the rotation and bit 4 for the position separately. Without these bits
        // the pose holds at the current key until the next one is reached.
        if (a.flags & 6) {
            V3DQUATERNION q;
            V3D_QuatSlerp(&a.rotation, &b.rotation, t, &q);
            float p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = a.position[c] * (1.0f - t) + b.position[c] * t;
            SetLocal(node, q, p);
        } else {
            SetLocal(node, a.rotation, a.position);
        }
    }
}

// Poses at one stored key without blending. Finger detail is not considered here, so fingers are
// posed at any level.
void V3D_PoseModelAtKey(V3DMODEL* model, V3DANIM* clip, int keyIndex) {
    if (!model || !clip || !model->nodes)
        return;
    for (V3DLISTNODE* entry = model->nodes->head; entry; entry = entry->next) {
        auto* node = static_cast<V3DNODE*>(entry->data);
        if (!node || (node->flags & NODE_NOANIM))
            continue;
        V3DANIMTRACK* track = FindTrack(clip, node);
        if (!track)
            continue;
        // Limited per track: index 9 uses key 4 in a track of 5 keys.
        const int k = keyIndex < 0 ? 0 : keyIndex >= track->keyCount ? track->keyCount - 1 : keyIndex;
        const V3DANIMKEY& key = track->keys[k];
        if (track->flags & 1)
            SetHidden(node, (key.flags & 1) != 0);
        if (!(track->flags & 2))
            continue;
        node->flags = (node->flags & ~uint32_t(NODE_IDENTITY)) | NODE_DIRTY;
        SetLocal(node, key.rotation, key.position);
    }
}

// `complement` must be 1 - fraction; it is used as given. The outputs may be null and are first
// set to no rotation and no offset, so they are defined on each return path. The result is 0 when
// nothing was sampled and 1 when the track was used.
int V3D_SampleTrack(V3DNODE* node, V3DANIMTRACK* track, int frameIndex, float fraction, float complement, int loopStart,
                    int rangeEnd, V3DQUATERNION* rotation, float* position) {
    if (rotation)
        *rotation = {0, 0, 0, 1};
    if (position)
        position[0] = position[1] = position[2] = 0;
    if (!node || !track || track->keyCount <= 0 || FingerExcluded(node))
        return 0;
    V3DANIMKEY *a, *b;
    V3D_SelectKeys(track, frameIndex, rangeEnd, loopStart, &a, &b);
    // Sampling does change the node in this one respect: its hidden flag follows the track. The
    // node's matrix is not touched.
    if (track->flags & 1)
        SetHidden(node, ((fraction < 0.5f ? a->flags : b->flags) & 1) != 0);
    // Returns 1 although the outputs still hold their defaults, because the track was used for
    // visibility.
    if (!(track->flags & 2))
        return 1;
    if (rotation) {
        if (a->flags & 2)
            V3D_QuatSlerp(&a->rotation, &b->rotation, fraction, rotation);
        else
            *rotation = a->rotation;
    }
    if (position) {
        // With the blend bit set, 10 and 20 at fraction 0.25 give 12.5; without it the current
        // key's 10 is returned.
        for (int c = 0; c < 3; ++c)
            position[c] = (a->flags & 4) ? a->position[c] * complement + b->position[c] * fraction : a->position[c];
    }
    return 1;
}

int V3D_SampleNodeAnimation(V3DNODE* node, V3DANIM* clip, float frame, int loopStart, int rangeEnd,
                            V3DQUATERNION* rotation, float* position) {
    // Set here as well, because the early returns below leave before V3D_SampleTrack would do it.
    if (rotation)
        *rotation = {0, 0, 0, 1};
    if (position)
        position[0] = position[1] = position[2] = 0;
    if (!node || !clip || FingerExcluded(node))
        return 0;
    V3DANIMTRACK* track = FindTrack(clip, node);
    if (!track)
        return 0;
    int i;
    float t;
    SplitFrame(frame, &i, &t);
    return V3D_SampleTrack(node, track, i, t, 1.0f - t, loopStart, rangeEnd, rotation, position);
}

// ---- Raw track sets ----

V3DTRACKSET* V3D_LoadTrackSetBytes(const uint8_t* data, size_t size) {
    // Null is refused even with size 0; other empty input fails further down as having no tracks.
    if (!data)
        return nullptr;
    auto* set = static_cast<V3DTRACKSET*>(V3D_Malloc(sizeof(V3DTRACKSET)));
    if (!set)
        return nullptr;
    set->tracks = V3D_ListCreate();
    v3danim::Cursor in{data, size, 0, false};
    // The first failure text stops the loop, and the shared exit below logs it and frees the set.
    const char* failure = set->tracks ? nullptr : "out of memory";
    // Each track is a 32-byte name, flags and a key count, followed by the keys. A key takes 32
    // bytes: its flags, three position floats and four rotation floats. That is why the count is
    // checked against the remaining size divided by 32.
    while (!failure && in.Left() > 0) {
        char name[32];
        in.Name32(name);
        const int32_t flags = in.I32();
        const int32_t count = in.I32();
        if (in.cut) {
            failure = "file ends inside a track";
        } else if (count < 0 || size_t(count) > in.Left() / 32) {
            failure = "bad key count";
        } else {
            auto* track = static_cast<V3DANIMTRACK*>(V3D_Malloc(sizeof(V3DANIMTRACK)));
            auto* keys = static_cast<V3DANIMKEY*>(V3D_Malloc(sizeof(V3DANIMKEY) * size_t(count > 0 ? count : 1)));
            // Up to this point the track and its keys belong to this function; afterwards the set
            // owns them. The track is filled in right after it is added, with no exit in between,
            // so the free function cannot meet an unset one.
            if (!track || !keys || !V3D_ListAddTail(set->tracks, name, count, track)) {
                V3D_Free(track);
                V3D_Free(keys);
                failure = "out of memory";
                break;
            }
            *track = V3DANIMTRACK{flags, count, keys};
            // The key count has been checked against the remaining bytes, so these reads need no
            // check of their own.
            for (int k = 0; k < count; ++k) {
                V3DANIMKEY& key = keys[k];
                key.flags = in.I32();
                for (float& c : key.position)
                    c = in.F32();
                key.rotation.x = in.F32();
                key.rotation.y = in.F32();
                key.rotation.z = in.F32();
                key.rotation.w = in.F32();
            }
        }
    }
    if (!failure && set->tracks->count == 0)
        failure = "no tracks";
    if (failure) {
        LogPrintf(0, "V3D_LoadTrackSet: %s\n", failure);
        V3D_FreeTrackSet(set);
        return nullptr;
    }
    return set;
}

V3DTRACKSET* V3D_LoadTrackSet(const char* path, VFDIR* dir) {
    uint8_t* data;
    size_t size;
    if (!v3dmodel::ReadWholeFile(dir, path, &data, &size))
        return nullptr;
    // Keys are read into their own arrays, so the file buffer can go as soon as parsing ends, with
    // or without success.
    V3DTRACKSET* set = V3D_LoadTrackSetBytes(data, size);
    V3D_Free(data);
    return set;
}

// Also called on a set whose list could not be created. Tracks obtained from the set are freed
// with it and must not be used afterwards.
void V3D_FreeTrackSet(V3DTRACKSET* set) {
    if (!set)
        return;
    if (set->tracks) {
        for (V3DLISTNODE* n = set->tracks->head; n; n = n->next)
            v3danim::FreeTrack(static_cast<V3DANIMTRACK*>(n->data));
        V3D_ListDestroy(set->tracks);
    }
    V3D_Free(set);
}

// The set keeps ownership of the result. Unlike FindTrack, this also returns tracks that have no
// keys.
V3DANIMTRACK* V3D_FindTrackSetTrack(V3DTRACKSET* set, const char* name) {
    void* data = nullptr;
    if (!set || !name || !V3D_ListFind(name, set->tracks, nullptr, &data))
        return nullptr;
    return static_cast<V3DANIMTRACK*>(data);
}
int V3D_GetTrackSetCount(V3DTRACKSET* set) {
    return set && set->tracks ? set->tracks->count : 0;
}
V3DANIMTRACK* V3D_GetTrackSetTrackAt(V3DTRACKSET* set, int index) {
    void* data = nullptr;
    if (!set || !V3D_ListGetAt(set->tracks, index, nullptr, &data))
        return nullptr;
    return static_cast<V3DANIMTRACK*>(data);
}
int V3D_GetTrackKeyCount(V3DANIMTRACK* track) {
    return track ? track->keyCount : 0;
}
int V3D_GetTrackFlags(V3DANIMTRACK* track) {
    return track ? track->flags : 0;
}
// Takes effect with the next pose or sample: bit 1 lets the track control visibility, bit 2
// rotation and position.
void V3D_SetTrackFlags(V3DANIMTRACK* track, int flags) {
    if (track)
        track->flags = flags;
}
