// The key-sorted track with its Kochanek-Bartels evaluation, and the sun-shaft track's file.
#include "render/shaders/post/key_track.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"

namespace {

// The installed track, shared by the loader, the insertion and the evaluation, and owned here
// together with its keys. Loading installs an empty track and then inserts keys by time;
// evaluation walks that order to find the segment around a time and blends its two end keys.
// Replacing or freeing the track invalidates pointers to it and its keys.
V3DKEYTRACK* g_globalTrack = nullptr;

V3DTRACKKEY* KeyOf(const V3DLISTNODE* node) {
    return node ? static_cast<V3DTRACKKEY*>(node->data) : nullptr;
}

void FreeTrack(V3DKEYTRACK* track) {
    if (!track)
        return;
    if (track->keys) {
        // The keys go first, while the list's nodes still lead to them.
        for (V3DLISTNODE* n = track->keys->head; n; n = n->next)
            V3D_FreeTrackKey(KeyOf(n));
        V3D_ListDestroy(track->keys);
    }
    V3D_Free(track);
}

void Copy(const V3DTRACKKEY* key, double out[6]) {
    std::memcpy(out, key->values, sizeof key->values);
}

// Only the first of the six values is set; the others stay zero.
void AddKey(int time, double value) {
    V3DTRACKKEY* key = V3D_NewTrackKey(time);
    if (!key)
        return;
    key->values[0] = value;
    // Without a track the insertion would leave the key with its caller, so it is freed here.
    if (!g_globalTrack)
        V3D_FreeTrackKey(key);
    else
        V3D_InsertGlobalTrackKey(key);
}

}  // namespace

V3DTRACKKEY* V3D_NewTrackKey(int time) {
    auto* key = static_cast<V3DTRACKKEY*>(V3D_Malloc(sizeof(V3DTRACKKEY)));
    if (!key)
        return nullptr;
    std::memset(key, 0, sizeof *key);
    // Tension 1 makes the factor 1 - tension zero, so both tangents at the key vanish and the
    // curve runs flat into and out of it.
    key->tension = 1.0;
    key->time = time;
    return key;
}

void V3D_FreeTrackKey(V3DTRACKKEY* key) {
    V3D_Free(key);
}

V3DKEYTRACK* V3D_CreateTrack() {
    auto* track = static_cast<V3DKEYTRACK*>(V3D_Malloc(sizeof(V3DKEYTRACK)));
    if (!track)
        return nullptr;
    track->keys = V3D_ListCreate();
    // A track is handed out only with its list; otherwise nothing stays allocated.
    if (!track->keys) {
        V3D_Free(track);
        return nullptr;
    }
    return track;
}

V3DKEYTRACK* V3D_GetGlobalTrack() {
    return g_globalTrack;
}

void V3D_SetGlobalTrack(V3DKEYTRACK* track) {
    // Installing the current track again must not free it.
    if (track != g_globalTrack)
        FreeTrack(g_globalTrack);
    g_globalTrack = track;
}

void V3D_FreeGlobalTrack() {
    FreeTrack(g_globalTrack);
    g_globalTrack = nullptr;
}

void V3D_InsertGlobalTrackKey(V3DTRACKKEY* key) {
    if (!key || !g_globalTrack || !g_globalTrack->keys)
        return;
    V3DLIST* list = g_globalTrack->keys;
    V3DLISTNODE* n = list->head;
    while (n && KeyOf(n)->time < key->time)
        n = n->next;
    V3DLISTNODE* added = n ? V3D_ListInsertBefore(list, n, nullptr, 0, key) : V3D_ListAddTail(list, nullptr, 0, key);
    if (!added)
        V3D_FreeTrackKey(key);  // the track owns it either way
}

// h00 and h01 weigh the two end values and sum to 1; h10 and h11 weigh the tangents and are zero
// at u = 0 and u = 1, so the curve passes through its keys.
void V3D_HermiteBasis(double u, double* h00, double* h01, double* h10, double* h11) {
    const double u2 = u * u, u3 = u2 * u;
    *h01 = 3.0 * u2 - 2.0 * u3;
    *h00 = 1.0 - *h01;
    *h10 = u3 - 2.0 * u2 + u;
    *h11 = u3 - u2;
}

void V3D_EvaluateGlobalTrack(double t, double out[6]) {
    std::memset(out, 0, sizeof(double) * 6);
    if (!g_globalTrack || !g_globalTrack->keys || !g_globalTrack->keys->head)
        return;
    V3DLISTNODE* an = g_globalTrack->keys->head;
    if (!an->next) {
        Copy(KeyOf(an), out);
        return;
    }
    V3DLISTNODE* bn = an->next;
    V3DLISTNODE* pn = nullptr;
    // Moves on until bn is the first key from the second onward with time >= t; pn trails one key
    // behind an and stays null in the first segment. Past the last key, that key's values hold.
    while (t > double(KeyOf(bn)->time)) {
        if (!bn->next) {
            Copy(KeyOf(bn), out);
            return;
        }
        pn = an, an = bn, bn = bn->next;
    }
    const V3DTRACKKEY* a = KeyOf(an);
    const V3DTRACKKEY* b = KeyOf(bn);
    const V3DTRACKKEY* p = KeyOf(pn);
    const V3DTRACKKEY* n = KeyOf(bn->next);
    // The 64-bit difference cannot overflow for distant 32-bit times. In a sorted track a zero
    // span arises only from the first two keys, since the walk passes a key only when t is greater
    // than its time.
    const double span = double(int64_t(b->time) - int64_t(a->time));
    // Two keys at one time bound an empty segment: the later key's values hold there.
    if (span == 0.0) {
        Copy(b, out);
        return;
    }
    const double u = (t - double(a->time)) / span;
    if (b->linear) {
        for (int i = 0; i < 6; ++i)
            out[i] = a->values[i] + (b->values[i] - a->values[i]) * u;
        return;
    }
    double h00, h01, h10, h11;
    V3D_HermiteBasis(u, &h00, &h01, &h10, &h11);
    // fa1 and fa2 shape the tangent leaving a, fb1 and fb2 the one arriving at b, each from the
    // value differences on both sides of its key.
    const double fa1 = (1 + a->continuity) * (1 - a->tension) * (1 + a->bias);
    const double fa2 = (1 - a->continuity) * (1 - a->tension) * (1 - a->bias);
    const double fb1 = (1 - b->continuity) * (1 - b->tension) * (1 + b->bias);
    const double fb2 = (1 + b->continuity) * (1 - b->tension) * (1 - b->bias);
    const double before = p ? double(int64_t(b->time) - int64_t(p->time)) : 0.0;
    const double after = n ? double(int64_t(n->time) - int64_t(a->time)) : 0.0;
    // Scales the tangents for uneven spacing: keys at 0, 10 and 40 give the segment 10 to 40 a
    // factor sa of 30 / 40 = 0.75.
    const double sa = before != 0.0 ? span / before : 0.0;
    const double sb = after != 0.0 ? span / after : 0.0;
    for (int i = 0; i < 6; ++i) {
        const double d = b->values[i] - a->values[i];
        // Without an outer neighbour the segment's own difference stands in for the missing one;
        // with tension, continuity and bias all 0 the tangent is then d.
        const double out0 = p ? ((a->values[i] - p->values[i]) * fa1 + d * fa2) * sa : (fa1 + fa2) * 0.5 * d;
        const double in1 = n ? ((n->values[i] - b->values[i]) * fb2 + d * fb1) * sb : (fb1 + fb2) * 0.5 * d;
        // With the built-in keys, t = 75 lies halfway between 0.8 at 60 and 0.7 at 90; the
        // tangents are zero, so the result is 0.75.
        out[i] = a->values[i] * h00 + b->values[i] * h01 + out0 * h10 + in1 * h11;
    }
}

int V3D_LoadSunShaftTrack(VFDIR* dir) {
    // The old track goes before the file is opened, so it is lost even when the file is missing.
    V3D_SetGlobalTrack(V3D_CreateTrack());
    VFFILE* file = VF_Open(dir, "sunshaft.inf", "rb");
    if (!file) {
        static const int kTimes[9] = {0, 30, 60, 90, 120, 160, 190, 220, 240};
        static const double kValues[9] = {0, 0, 0.8, 0.7, 0.5, 0.7, 1.0, 0, 0};
        for (int i = 0; i < 9; ++i)
            AddKey(kTimes[i], kValues[i]);
        return 0;
    }
    // Lines of up to 63 characters; a longer line goes on as the next one.
    char line[64];
    while (VF_Gets(line, sizeof line, file)) {
        if (std::strstr(line, "EOF"))
            break;
        int time = 0;
        float value = 0.0f;
        // Both fields must parse, so "60" alone is skipped. The finite test is needed because %f
        // also accepts "nan" and "inf". Lines may come in any time order, as the insertion sorts
        // them.
        if (std::sscanf(line, "%d,%f", &time, &value) == 2 && std::isfinite(value))
            AddKey(time, value);
    }
    VF_Close(file);
    // Also returned when no line gave a key; the empty track then evaluates to zeros.
    return 1;
}
