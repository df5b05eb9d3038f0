// Morph targets, morph animation files and vertex animation files: reading them and rewriting node vertices.
#include <climits>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "math/fast_sqrt.h"
#include "models/anim/anim_local.h"
#include "models/anim/v3d_morph.h"
#include "models/v3d_model.h"

using v3danim::Cursor;

namespace {

// ---- Frame selection ----

// The two stored frames around a fractional frame and the blend towards the second.
struct FramePick {
    // PickFrames keeps both indices inside the stored frames, so they can index a weight array or
    // a frame block without another check. t is at least 0 and below 1, and callers give `current`
    // the share 1 - t.
    int current;
    int next;
    float t;
};

// frameCount >= 1. Frames past `rangeEnd` (clamped to the stored frames) hold at it and blend towards `wrapTo`;
// the frame at rangeEnd blends towards wrapTo as well. Non-finite and negative frames act as 0.
FramePick PickFrames(float frame, int frameCount, int rangeEnd, int wrapTo) {
    // With 10 stored frames, rangeEnd 7 and wrapTo 2, frame 3.5 gives 3, 4 and 0.5, frame 7.25
    // gives 7, 2 and 0.25, and frame 9.5 gives 7, 2 and 0.5. The fraction is kept past the end, so
    // a held frame still blends towards the wrap frame.
    const int last = frameCount - 1;
    const int end = rangeEnd < 0 ? 0 : rangeEnd > last ? last : rangeEnd;
    const int wrap = wrapTo < 0 ? 0 : wrapTo > last ? last : wrapTo;
    const double f = std::isfinite(frame) && frame > 0.0f ? double(frame) : 0.0;
    const double whole = std::trunc(f);
    FramePick pick;
    pick.t = float(f - whole);
    // The comparison is made in double, before the conversion to int, because a huge frame would
    // not fit an int. Below this test `whole` is at most `end`, so the cast is defined.
    if (whole > double(end)) {
        pick.current = end;
        pick.next = wrap;
    } else {
        pick.current = int(whole);
        pick.next = pick.current == end ? wrap : pick.current + 1;
    }
    return pick;
}

// ---- Morph targets ----

// Adds weight x delta to the vertices the target's runs cover; runs passing `count` vertices are cut there.
void AddTarget(V3DVERTEX* vertices, int count, const V3DMORPHTARGET& target, float weight) {
    // Written as a negated test so that a NaN weight leaves here too. Zero and negative weights
    // have no effect; infinity passes and is cut to 100 below.
    if (!(weight > 0.0f) || !target.offsets || !target.runs)
        return;
    if (weight > 100.0f)
        weight = 100.0f;
    // Two positions advance together: `at` is the vertex in the node, `moved` is the entry in the
    // target's offsets, which are stored only for moved vertices. `at` is 64 bits wide because the
    // skips of many runs can add up past an int.
    int moved = 0;
    int64_t at = 0;
    // Runs come in pairs of skip and length, each skip counting from the end of the run before.
    // Runs {2, 3, 4, 1} move vertices 2, 3 and 4 with offsets 0 to 2, then vertex 9 with offset 3.
    // An unpaired last entry is ignored, and vertexCount caps the offsets read whatever the runs
    // say.
    for (int r = 0; r + 1 < target.runCount && moved < target.vertexCount; r += 2) {
        const int32_t skip = target.runs[r];
        const int32_t length = target.runs[r + 1];
        // A negative entry ends the target here; vertices moved by earlier runs stay moved.
        if (skip < 0 || length < 0)
            return;
        at += skip;
        for (int k = 0; k < length && moved < target.vertexCount; ++k, ++at, ++moved) {
            // `at` only grows, so once it passes the node's vertices no later run can fall back
            // inside them.
            if (at >= count)
                return;
            float* p = vertices[at].position;
            const float* d = target.offsets[moved].position;
            p[0] += weight * d[0];
            p[1] += weight * d[1];
            p[2] += weight * d[2];
        }
    }
}

// Restores the morph's node from its rest copy; the vertex count both hold, or 0 when there is nothing to restore.
int RestoreMorph(V3DMORPH* morph) {
    // The node must not be null; the callers test it first. Targets are added on top of what the
    // vertices hold, so this has to run before each new set of weights, or the offsets of earlier
    // calls would pile up. Whole vertices are copied back, not just positions. The smaller of the
    // two counts bounds the copy, and AddTarget then gets the same bound.
    V3DNODE* node = morph->node;
    int count = morph->vertexCount < node->vertexCount ? morph->vertexCount : node->vertexCount;
    if (count < 0 || !morph->vertexCopy || !node->vertices)
        count = 0;
    if (count > 0)
        std::memcpy(node->vertices, morph->vertexCopy, sizeof(V3DVERTEX) * size_t(count));
    // The flag is set even when nothing was copied, so callers need not set it themselves.
    node->flags |= NODE_VERTSCHANGED;
    return count;
}

// Names are compared exactly, case included, and the first match wins. `index` may be null and is
// left untouched when no target matches. The result points into the morph's own array, so it must
// not be freed.
V3DMORPHTARGET* FindTarget(V3DMORPH* morph, const char* name, int* index) {
    for (int i = 0; i < morph->targetCount && morph->targets; ++i) {
        if (std::strcmp(morph->targets[i].name, name) == 0) {
            if (index)
                *index = i;
            return &morph->targets[i];
        }
    }
    return nullptr;
}

// The morph a mesh of an animation drives, or null (missing or frozen).
V3DMORPH* MeshMorph(V3DMODEL* model, const char* meshName) {
    // Callers skip the mesh on null, which leaves the vertices of a frozen node exactly as they
    // were, without even a return to the rest shape.
    V3DMORPH* morph = V3D_FindMorph(model, meshName);
    if (!morph || !morph->node || (morph->node->flags & NODE_NOANIM))
        return nullptr;
    return morph;
}

// Restores the morph and applies the mesh's weights at one frame pair.
void ApplyMeshWeights(V3DMORPH* morph, V3DMORPHANIMMESH* mesh, const FramePick& pick) {
    // The restore comes before the loop because each matching target adds its share to the same
    // vertices. If no target matches, the node is left in its rest shape.
    const int count = RestoreMorph(morph);
    V3DNODE* node = morph->node;
    for (int p = 0; p < node->partCount && node->parts; ++p)
        node->parts[p].vertexBuffer = nullptr;  // drawn from the changed vertices from now on
    // Weights are tied to targets by name, so the order in the animation may differ from the order
    // in the morph. A name the morph lacks is skipped and the others still apply.
    for (V3DLISTNODE* e = mesh->weights->head; e; e = e->next) {
        V3DMORPHTARGET* target = FindTarget(morph, e->name ? e->name : "", nullptr);
        if (!target)
            continue;
        const float* w = static_cast<const float*>(e->data);
        // The weights are blended first and the target is added once. Weights 0.2 and 0.6 with t
        // 0.25 give 0.3. The pick must come from this mesh's own frameCount, since each array
        // holds just that many values.
        AddTarget(node->vertices, count, *target, w[pick.current] * (1.0f - pick.t) + w[pick.next] * pick.t);
    }
}

// ---- Files ----

void FreeMesh(V3DMORPHANIMMESH* mesh) {
    // Also takes a mesh whose weight list could not be created. The arrays are freed while walking
    // the list, so the list itself has to go last.
    if (!mesh)
        return;
    if (mesh->weights) {
        for (V3DLISTNODE* e = mesh->weights->head; e; e = e->next)
            V3D_Free(e->data);
        V3D_ListDestroy(mesh->weights);
    }
    V3D_Free(mesh);
}

// Shared exit for load errors: it logs the reason, frees what has been built so far and gives null
// for the caller to return. `anim` may be null, but otherwise its `meshes` field must already be
// set, to a list or to null, because the free function reads it.
V3DMORPHANIM* FailMorphAnim(V3DMORPHANIM* anim, const char* why) {
    LogPrintf(0, "V3D_LoadMorphAnim: %s\n", why);
    V3D_FreeMorphAnim(anim);
    return nullptr;
}

// Works like FailMorphAnim; here `tracks` is the field that must be set before the first call.
V3DVERTEXANIM* FailVertexAnim(V3DVERTEXANIM* anim, const char* why) {
    LogPrintf(0, "V3D_LoadVertexAnim: %s\n", why);
    V3D_FreeVertexAnim(anim);
    return nullptr;
}

// The four angle tables of packed normals, filled on first use (the first vertex animation loaded).
struct NormalTables {
    float cosLat[256], sinLat[256], cosLon[256], sinLon[256];
};

// The function-local static is built once, and the language makes that first call thread-safe.
// Later calls just return the reference.
const NormalTables& Tables() {
    static const NormalTables tables = [] {
        constexpr float kPi = 3.1415927f;
        NormalTables t;
        for (int i = 0; i < 256; ++i) {
            // Latitude bytes 0 to 255 span -pi/2 to pi/2, and longitude bytes span -pi to pi.
            // Longitudes 0 and 255 therefore mean the same direction, and no byte hits angle zero
            // exactly: 127 and 128 lie on either side of it.
            const float b = (float(i) / 255.0f - 0.5f) * kPi;
            const float l = (2.0f * float(i) / 255.0f - 1.0f) * kPi;
            t.cosLat[i] = std::cos(b);
            t.sinLat[i] = std::sin(b);
            t.cosLon[i] = std::cos(l);
            t.sinLon[i] = std::sin(l);
        }
        return t;
    }();
    return tables;
}

// Turns the two angles into a vector of about unit length, with z as the polar axis. Latitude 255
// gives z close to 1 with x and y near 0, whatever the longitude.
void PackedNormal(const V3DPACKEDVERTEX& v, float* out) {
    const NormalTables& t = Tables();
    out[0] = t.cosLon[v.longitude] * t.cosLat[v.latitude];
    out[1] = t.sinLon[v.longitude] * t.cosLat[v.latitude];
    out[2] = t.sinLat[v.latitude];
}

// Frees the packed frames together with the track. The loader also uses it for a track that did
// not get into the list.
void FreeVertexTrack(V3DVERTEXTRACK* track) {
    if (!track)
        return;
    V3D_Free(track->frames);
    V3D_Free(track);
}

// The node a track drives and the vertex count both have; null when the model has no such node.
V3DNODE* TrackNode(V3DMODEL* model, const char* name, V3DVERTEXTRACK* track, int* count) {
    // `count` is written only when a node is returned. It limits how many vertices may be written,
    // but it is not the distance between frames: that remains track->vertexCount even when the
    // node has fewer vertices.
    V3DNODE* node = V3D_FindNodeHashed(name, model, track->nameHash);
    if (!node || !node->vertices)
        return nullptr;
    *count = track->vertexCount < node->vertexCount ? track->vertexCount : node->vertexCount;
    return node;
}

}  // namespace

// ---- Morph targets ----

V3DMORPHTARGET* V3D_GetMorphTarget(int index, V3DMORPH* morph) {
    // The result points into the morph's array and lives as long as that array does.
    if (!morph || !morph->targets || index < 0 || index >= morph->targetCount)
        return nullptr;
    return &morph->targets[index];
}

// `weights` is read up to morph->targetCount, in the order of the morph's targets.
// V3D_SampleMorphWeights fills an array in that same order.
void V3D_ApplyMorph(V3DMORPH* morph, const float* weights) {
    if (!morph || !morph->node || (morph->node->flags & NODE_NOANIM))
        return;
    // The restore comes before the test of `weights`, so passing null returns the node to its rest
    // shape.
    const int count = RestoreMorph(morph);
    if (!weights)
        return;
    for (int t = 0; t < morph->targetCount && morph->targets; ++t)
        AddTarget(morph->node->vertices, count, morph->targets[t], weights[t]);
}

// ---- Morph animation ----

V3DMORPHANIM* V3D_LoadMorphAnimBytes(const uint8_t* data, size_t size) {
    // Null with size 0 goes on and fails below as a file without a frame rate.
    if (!data && size)
        return nullptr;
    Cursor in{data, size, 0, false};
    const int32_t rate = in.I32();
    // Nothing is allocated yet, so there is no animation to hand over for freeing.
    if (in.cut)
        return FailMorphAnim(nullptr, "no frame rate");
    auto* anim = static_cast<V3DMORPHANIM*>(V3D_Malloc(sizeof(V3DMORPHANIM)));
    if (!anim)
        return nullptr;
    // All fields are set before the first failure that passes `anim` on, since freeing it reads
    // `meshes`.
    anim->frameCount = 0;
    anim->frameRate = rate;
    anim->meshes = V3D_ListCreate();
    if (!anim->meshes)
        return FailMorphAnim(anim, "out of memory");
    // Each record is a 32-byte name, a frame count and a target count, followed for each target by
    // a 32-byte name and one float per frame.
    while (!in.AtEnd()) {
        char name[32];
        in.Name32(name);
        const int32_t frameCount = in.I32();
        const int32_t targetCount = in.I32();
        if (in.cut)
            return FailMorphAnim(anim, "file ends inside a mesh record");
        if (frameCount < 0 || targetCount < 0)
            return FailMorphAnim(anim, "negative count");
        // A mesh without targets has no data after its header. It gets no list entry and does not
        // count towards the animation's length, even if it states a frame count.
        if (targetCount == 0)
            continue;
        // Bytes one target takes in the file: with 10 frames that is 32 + 40 = 72, so 3 targets
        // need 216 bytes to be left.
        const size_t perTarget = 32 + 4 * size_t(frameCount);
        // Dividing the remaining size, instead of multiplying the counts, avoids overflow with
        // huge counts. The frame count is tested first, so perTarget is used only when it is known
        // to be in proportion to the file. Passing this check means the reads below stay inside
        // the data and the allocations stay bounded by its size.
        if (size_t(frameCount) > in.Left() / 4 || size_t(targetCount) > in.Left() / perTarget)
            return FailMorphAnim(anim, "counts pass the end of the file");
        auto* mesh = static_cast<V3DMORPHANIMMESH*>(V3D_Malloc(sizeof(V3DMORPHANIMMESH)));
        if (!mesh)
            return FailMorphAnim(anim, "out of memory");
        mesh->frameCount = frameCount;
        mesh->weights = V3D_ListCreate();
        // Until the mesh is in the list it has to be freed here. Once it is in, the animation owns
        // it and the later failure exits free it through `anim`.
        if (!mesh->weights || !V3D_ListAddTail(anim->meshes, name, 0, mesh)) {
            FreeMesh(mesh);
            return FailMorphAnim(anim, "out of memory");
        }
        for (int t = 0; t < targetCount; ++t) {
            char target[32];
            in.Name32(target);
            // With zero frames one float is still requested, so the null test does not depend on
            // what a request for zero bytes returns.
            auto* weights = static_cast<float*>(V3D_Malloc(sizeof(float) * size_t(frameCount > 0 ? frameCount : 1)));
            if (!weights)
                return FailMorphAnim(anim, "out of memory");
            in.Floats(weights, frameCount);
            // The same hand-over as for the mesh: the array belongs to this function until the
            // list has taken it.
            if (!V3D_ListAddTail(mesh->weights, target, 0, weights)) {
                V3D_Free(weights);
                return FailMorphAnim(anim, "out of memory");
            }
        }
        // The animation is as long as its longest mesh. Shorter meshes keep their own count, and
        // frames are limited per mesh when applied.
        if (frameCount > anim->frameCount)
            anim->frameCount = frameCount;
    }
    // A file with only a rate, or only meshes without targets, is refused.
    if (anim->meshes->count == 0)
        return FailMorphAnim(anim, "no mesh with targets");
    return anim;
}

V3DMORPHANIM* V3D_LoadMorphAnim(const char* path, VFDIR* dir) {
    uint8_t* data;
    size_t size;
    // The parsed animation keeps no pointer into `data`, since names and weights are read into
    // storage of their own. The buffer can therefore be freed right away, also when parsing
    // failed.
    if (!v3dmodel::ReadWholeFile(dir, path, &data, &size))
        return nullptr;
    V3DMORPHANIM* anim = V3D_LoadMorphAnimBytes(data, size);
    V3D_Free(data);
    return anim;
}

// Accepts null and an animation whose list was never created, as the failure exits need. The
// meshes go first because the list is what leads to them.
void V3D_FreeMorphAnim(V3DMORPHANIM* anim) {
    if (!anim)
        return;
    if (anim->meshes) {
        for (V3DLISTNODE* e = anim->meshes->head; e; e = e->next)
            FreeMesh(static_cast<V3DMORPHANIMMESH*>(e->data));
        V3D_ListDestroy(anim->meshes);
    }
    V3D_Free(anim);
}

int V3D_GetMorphAnimFrameCount(V3DMORPHANIM* anim) {
    return anim ? anim->frameCount : 0;
}
int V3D_GetMorphAnimFrameRate(V3DMORPHANIM* anim) {
    return anim ? anim->frameRate : 0;
}
// Stores the value only. The apply functions below take frame numbers and do not read the rate, so
// turning time into frames is up to the caller.
void V3D_SetMorphAnimFrameRate(V3DMORPHANIM* anim, int rate) {
    if (anim)
        anim->frameRate = rate;
}

// Applies one stored frame without blending. Meshes whose node is missing or frozen, or that have
// no frames, are passed over and keep their current shape.
void V3D_ApplyMorphAnimAtKey(V3DMORPHANIM* anim, V3DMODEL* model, int frame) {
    if (!anim || !model)
        return;
    for (V3DLISTNODE* e = anim->meshes->head; e; e = e->next) {
        auto* mesh = static_cast<V3DMORPHANIMMESH*>(e->data);
        V3DMORPH* morph = MeshMorph(model, e->name ? e->name : "");
        if (!morph || mesh->frameCount < 1)
            continue;
        // The limit is per mesh: frame 9 becomes frame 4 in a mesh of 5 frames, while a longer
        // mesh still uses 9.
        const int k = frame < 0 ? 0 : frame >= mesh->frameCount ? mesh->frameCount - 1 : frame;
        // The same index twice with t 0 makes the blend return the stored weight itself.
        ApplyMeshWeights(morph, mesh, FramePick{k, k, 0.0f});
    }
}

// The wrap target is fixed at frame 0, unlike in V3D_SampleMorphWeights, which takes a loop start.
// A mesh shorter than rangeEnd wraps from its own last frame: with 10 frames and rangeEnd 30 it
// holds at 9 and blends towards 0.
void V3D_ApplyMorphAnim(V3DMORPHANIM* anim, V3DMODEL* model, float frame, int rangeEnd) {
    if (!anim || !model)
        return;
    for (V3DLISTNODE* e = anim->meshes->head; e; e = e->next) {
        auto* mesh = static_cast<V3DMORPHANIMMESH*>(e->data);
        V3DMORPH* morph = MeshMorph(model, e->name ? e->name : "");
        if (!morph || mesh->frameCount < 1)
            continue;
        ApplyMeshWeights(morph, mesh, PickFrames(frame, mesh->frameCount, rangeEnd, 0));
    }
}

// Writes blended weights and leaves the vertices alone. Just the first mesh of the animation is
// read, and its name is not compared with the morph. `weights` needs room for morph->targetCount
// values.
void V3D_SampleMorphWeights(int rangeEnd, V3DMORPHANIM* anim, V3DMORPH* morph, float* weights, float frame,
                            int loopStart) {
    if (!anim || !morph || !weights || !anim->meshes->head)
        return;
    auto* mesh = static_cast<V3DMORPHANIMMESH*>(anim->meshes->head->data);
    if (mesh->frameCount < 1)
        return;
    const FramePick pick = PickFrames(frame, mesh->frameCount, rangeEnd, loopStart);
    for (V3DLISTNODE* e = mesh->weights->head; e; e = e->next) {
        int index;
        // Entries for targets the animation does not name are not written, so the caller has to
        // fill the array beforehand. When two tracks name the same target, the later one
        // overwrites the earlier, while ApplyMeshWeights would add both.
        if (!FindTarget(morph, e->name ? e->name : "", &index))
            continue;
        const float* w = static_cast<const float*>(e->data);
        weights[index] = w[pick.current] * (1.0f - pick.t) + w[pick.next] * pick.t;
    }
}

// ---- Vertex animation ----

void V3D_UnpackVertexNormal(int longitude, int latitude, float* normal) {
    if (!normal)
        return;
    // The casts keep the low eight bits, so 256 acts as 0 and -1 as 255. The position is zero
    // because PackedNormal reads only the two angles.
    V3DPACKEDVERTEX v{0, 0, 0, uint8_t(longitude), uint8_t(latitude)};
    PackedNormal(v, normal);
}

// Empty input is accepted and gives an animation without tracks, whereas the morph loader refuses
// a file without usable meshes.
V3DVERTEXANIM* V3D_LoadVertexAnimBytes(const uint8_t* data, size_t size) {
    if (!data && size)
        return nullptr;
    // Builds the angle tables during loading, so the first applied frame does not have to.
    Tables();
    auto* anim = static_cast<V3DVERTEXANIM*>(V3D_Malloc(sizeof(V3DVERTEXANIM)));
    if (!anim)
        return nullptr;
    anim->frameCount = 0;
    anim->quarterRate = 0;
    anim->tracks = V3D_ListCreate();
    if (!anim->tracks)
        return FailVertexAnim(anim, "out of memory");
    Cursor in{data, size, 0, false};
    while (!in.AtEnd()) {
        char name[32];
        // Here the name ends at its NUL within at most 32 bytes, unlike the fixed 32-byte names of
        // morph files. `in.cut` tells a file that ended early from a name that is too long.
        if (!in.Name(name, 32))
            return FailVertexAnim(anim, in.cut ? "file ends inside a track name" : "track name without a NUL");
        const int32_t vertexCount = in.I32();
        int32_t frameCount = in.I32();
        float scale[3];
        in.Floats(scale, 3);
        if (in.cut)
            return FailVertexAnim(anim, "file ends inside a track header");
        // INT32_MIN has no positive counterpart, so negating it below would overflow.
        if (vertexCount < 0 || frameCount == INT32_MIN)
            return FailVertexAnim(anim, "bad count");
        // A negative frame count marks data stored at a quarter of the frame rate. A count of -20
        // means 20 stored frames. One such track sets the mark for the whole animation, and the
        // apply functions then divide the requested frame by four for all tracks.
        if (frameCount < 0) {
            anim->quarterRate = 1;
            frameCount = -frameCount;
        }
        // Both counts are below 2^31, so their product fits 64 bits. A packed vertex takes 8 bytes
        // in the file, three 16-bit coordinates and two angle bytes, hence the division by 8.
        const uint64_t packed = uint64_t(frameCount) * uint64_t(vertexCount);
        if (packed > in.Left() / 8)
            return FailVertexAnim(anim, "counts pass the end of the file");
        auto* track = static_cast<V3DVERTEXTRACK*>(V3D_Malloc(sizeof(V3DVERTEXTRACK)));
        if (!track)
            return FailVertexAnim(anim, "out of memory");
        track->frameCount = frameCount;
        track->vertexCount = vertexCount;
        std::memcpy(track->scale, scale, sizeof scale);
        // Hashed once here so that TrackNode can look up the node on each apply without hashing
        // the name again.
        track->nameHash = int32_t(V3D_HashString(name));
        track->frames =
            static_cast<V3DPACKEDVERTEX*>(V3D_Malloc(sizeof(V3DPACKEDVERTEX) * size_t(packed ? packed : 1)));
        if (!track->frames || !V3D_ListAddTail(anim->tracks, name, 0, track)) {
            FreeVertexTrack(track);
            return FailVertexAnim(anim, "out of memory");
        }
        // Frames lie one after another, so frame f starts at f * vertexCount. The cast restores
        // the sign of a coordinate: 65535 becomes -1.
        for (uint64_t i = 0; i < packed; ++i) {
            V3DPACKEDVERTEX& v = track->frames[i];
            v.x = int16_t(in.U16());
            v.y = int16_t(in.U16());
            v.z = int16_t(in.U16());
            v.longitude = in.U8();
            v.latitude = in.U8();
        }
        if (frameCount > anim->frameCount)
            anim->frameCount = frameCount;
    }
    return anim;
}

V3DVERTEXANIM* V3D_LoadVertexAnim(const char* path, VFDIR* dir) {
    uint8_t* data;
    size_t size;
    if (!v3dmodel::ReadWholeFile(dir, path, &data, &size))
        return nullptr;
    // As with morph files, the result holds no pointer into the file buffer, which is freed
    // whether or not parsing worked.
    V3DVERTEXANIM* anim = V3D_LoadVertexAnimBytes(data, size);
    V3D_Free(data);
    return anim;
}

void V3D_FreeVertexAnim(V3DVERTEXANIM* anim) {
    if (!anim)
        return;
    if (anim->tracks) {
        for (V3DLISTNODE* e = anim->tracks->head; e; e = e->next)
            FreeVertexTrack(static_cast<V3DVERTEXTRACK*>(e->data));
        V3D_ListDestroy(anim->tracks);
    }
    V3D_Free(anim);
}

// Counts stored frames of the longest track. In a quarter-rate animation the frame numbers passed
// to the apply functions run about four times as far.
int V3D_GetVertexAnimFrameCount(V3DVERTEXANIM* anim) {
    return anim ? anim->frameCount : 0;
}

// Positions and normals are overwritten, not added to, so no rest copy is needed and calls can
// come in any order. Other vertex fields keep their values.
void V3D_ApplyVertexAnimAtKey(V3DVERTEXANIM* anim, V3DMODEL* model, int frame) {
    if (!anim || !model)
        return;
    // Frames 4 to 7 all show stored frame 1.
    if (anim->quarterRate)
        frame >>= 2;
    for (V3DLISTNODE* e = anim->tracks->head; e; e = e->next) {
        auto* track = static_cast<V3DVERTEXTRACK*>(e->data);
        int count;
        // A track without frames is skipped before the clamp below, which would otherwise produce
        // index -1.
        V3DNODE* node = track->frameCount > 0 ? TrackNode(model, e->name, track, &count) : nullptr;
        if (!node)
            continue;
        node->flags |= NODE_VERTSCHANGED;
        const int k = frame < 0 ? 0 : frame >= track->frameCount ? track->frameCount - 1 : frame;
        // Steps by the track's own vertex count; `count` may be smaller when the node has fewer
        // vertices.
        const V3DPACKEDVERTEX* src = track->frames + size_t(k) * size_t(track->vertexCount);
        for (int i = 0; i < count; ++i) {
            V3DVERTEX& v = node->vertices[i];
            v.position[0] = float(src[i].x) * track->scale[0];
            v.position[1] = float(src[i].y) * track->scale[1];
            v.position[2] = float(src[i].z) * track->scale[2];
            PackedNormal(src[i], v.normal);
        }
    }
}

void V3D_ApplyVertexAnim(int rangeEnd, V3DVERTEXANIM* anim, V3DMODEL* model, float frame, int loopStart) {
    if (!anim || !model)
        return;
    // Frame 10 becomes 2.5, halfway between stored frames 2 and 3. The keyed version drops that
    // fraction.
    if (anim->quarterRate)
        frame *= 0.25f;
    for (V3DLISTNODE* e = anim->tracks->head; e; e = e->next) {
        auto* track = static_cast<V3DVERTEXTRACK*>(e->data);
        int count;
        V3DNODE* node = track->frameCount > 0 ? TrackNode(model, e->name, track, &count) : nullptr;
        if (!node)
            continue;
        node->flags |= NODE_VERTSCHANGED;
        const FramePick pick = PickFrames(frame, track->frameCount, rangeEnd, loopStart);
        const float u = 1.0f - pick.t;
        const V3DPACKEDVERTEX* a = track->frames + size_t(pick.current) * size_t(track->vertexCount);
        const V3DPACKEDVERTEX* b = track->frames + size_t(pick.next) * size_t(track->vertexCount);
        for (int i = 0; i < count; ++i) {
            V3DVERTEX& v = node->vertices[i];
            // The raw coordinates are blended first and scaled once: 100 and 200 with t 0.25 and
            // scale 0.5 give 62.5.
            v.position[0] = (float(a[i].x) * u + float(b[i].x) * pick.t) * track->scale[0];
            v.position[1] = (float(a[i].y) * u + float(b[i].y) * pick.t) * track->scale[1];
            v.position[2] = (float(a[i].z) * u + float(b[i].z) * pick.t) * track->scale[2];
            float na[3], nb[3];
            // The normals are decoded before blending because the angle bytes cannot be averaged:
            // longitudes 0 and 255 are the same direction, but their mean would point the opposite
            // way.
            PackedNormal(a[i], na);
            PackedNormal(b[i], nb);
            for (int c = 0; c < 3; ++c)
                v.normal[c] = na[c] * u + nb[c] * pick.t;
            // A blend of two unit vectors is shorter than 1 unless they agree. Halfway between two
            // perpendicular normals the length is about 0.71.
            V3D_FastNormalize(v.normal);
        }
    }
}
