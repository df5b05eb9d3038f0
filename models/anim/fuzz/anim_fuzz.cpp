// Fuzz target of the animation readers: the first byte picks the clip, note-table, mask-set (both forms),
// track-set, morph-animation or vertex-animation reader, or the note-text parser; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/alloc.h"
#include "core/list.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_morph.h"
#include "models/anim/v3d_notes.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"

namespace {

int32_t Ignore(intptr_t, intptr_t, intptr_t, intptr_t, int32_t argc, char** argv) {
    int32_t n = 0;
    for (int i = 0; i < argc; ++i)
        n += argv[i][0];
    return n;
}

// The model the morph animations play on, made once: node "face" of four vertices with a morph of targets "brow"
// (every vertex) and "smile" (vertices 1 and 3), and node "a" for the vertex animations. Each input's morph restores
// the rest positions before it adds its weights.
V3DMODEL* MorphModel() {
    static V3DMODEL* model = [] {
        V3DMODEL* m = V3D_CreateModel();
        V3DNODE* face = m && m->nodes && m->morphs ? V3D_CreateNode(1, "face", 4, 2) : nullptr;
        if (!face)
            return m;
        V3D_ListAddTail(m->nodes, "face", 0, face);
        static V3DVERTEX rest[4];
        for (int i = 0; i < 4; ++i)
            rest[i] = face->vertices[i];
        static V3DMORPHOFFSET brow[4] = {{{0, 0, 1}, {}}, {{0, 0, 1}, {}}, {{0, 0, 1}, {}}, {{0, 0, 1}, {}}};
        static V3DMORPHOFFSET smile[2] = {{{0, 1, 0}, {}}, {{0, 2, 0}, {}}};
        static int32_t browRuns[2] = {0, 4}, smileRuns[4] = {1, 1, 1, 1};
        static V3DMORPHTARGET targets[2] = {{"brow", 4, brow, 2, browRuns}, {"smile", 2, smile, 4, smileRuns}};
        static V3DMORPH morph{face, 4, rest, nullptr, 2, targets};
        V3D_ListAddTail(m->morphs, "face", 0, &morph);
        if (V3DNODE* a = V3D_CreateNode(1, "a", 4, 2))
            V3D_ListAddTail(m->nodes, "a", 0, a);
        return m;
    }();
    return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static bool started = [] {
        V3D_InitNoteCommands();
        V3D_RegisterNoteCommand("show", Ignore, 3);
        return true;
    }();
    (void)started;
    const uint8_t* rest = data + 1;
    const size_t left = size - 1;
    switch (data[0] % 8) {
        case 0: {
            V3DANIM* clip = V3D_LoadAnimationBytes(rest, left);
            if (clip) {
                V3D_FireAnimationNotes(clip, 0, 0, 0, 0, 5.5f, 2.0f, clip->frameCount, V3D_NOTE_ALL);
                V3D_FireAnimationNotes(clip, 0, 0, 0, 0, 1.0f, 1e9f, clip->frameCount, V3D_NOTE_ALL);
            }
            V3D_FreeAnimation(clip);
            break;
        }
        case 1: {
            V3DANIM clip{};
            size_t used = 0;
            V3D_ReadAnimationNotesBytes(rest, left, &clip, &used);
            for (int i = 0; i < clip.noteCount; ++i)
                V3D_RunNoteText(0, 0, 0, 0, V3D_GetAnimNote(i, nullptr, &clip), V3D_NOTE_ALL);
            V3D_Free(clip.notes);
            break;
        }
        case 2:
        case 3: {
            V3DMODEL* model = V3D_CreateModel();
            if (model && model->nodes) {
                for (const char* name : {"bip01", "pfx_a", "*arm"})
                    if (V3DNODE* node = V3D_CreateNode(0, name, 0, 0))
                        V3D_ListAddTail(model->nodes, name, 0, node);
                V3D_FreeAnimMaskSet(V3D_LoadAnimMaskSetBytes(rest, left, model, data[0] % 8 == 3));
            }
            V3D_FreeModel(model);
            break;
        }
        case 4:
            V3D_FreeTrackSet(V3D_LoadTrackSetBytes(rest, left));
            break;
        case 6: {
            V3DMORPHANIM* anim = V3D_LoadMorphAnimBytes(rest, left);
            if (anim) {
                V3DMODEL* model = MorphModel();
                V3D_ApplyMorphAnim(anim, model, 2.5f, 1);
                V3D_ApplyMorphAnim(anim, model, 1e9f, 0);
                V3D_ApplyMorphAnimAtKey(anim, model, 3);
                float weights[2] = {};
                V3D_SampleMorphWeights(1, anim, V3D_FindMorph(model, "face"), weights, 1.5f, 0);
            }
            V3D_FreeMorphAnim(anim);
            break;
        }
        case 7: {
            // Tracks drive nodes "a" and "face" of four vertices each: longer tracks are cut to them.
            V3DVERTEXANIM* anim = V3D_LoadVertexAnimBytes(rest, left);
            if (anim) {
                V3DMODEL* model = MorphModel();
                V3D_ApplyVertexAnimAtKey(anim, model, 5);
                V3D_ApplyVertexAnim(3, anim, model, 2.75f, 1);
            }
            V3D_FreeVertexAnim(anim);
            break;
        }
        default: {
            const std::string text(reinterpret_cast<const char*>(rest), left);
            V3D_RunNoteText(0, 0, 0, 0, text.c_str(), V3D_NOTE_ALL);
            break;
        }
    }
    return 0;
}
