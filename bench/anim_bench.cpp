// Animation trees: 100 trees over a 60-node model, each a clip node cross-fading between two clips blended half
// and half with a masked clip node, evaluated and applied, against a hand-written loop that samples the same keys
// with V3D_QuatSlerp and writes the same node matrices; the ratio is printed after the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "math/v3d_rotation.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"
#include "platform/os/byte_order.h"
#include "render/material.h"
#include "render/matlib.h"
#include "tools/model_writer.h"

namespace {

// The keys run from 0 to 40 and a clip is 40 frames long (kKeys - 1), so the timers, the clip
// length and the plain loop all wrap at 40. Changing the key count in only one of those places
// would make the two benchmarks sample different poses.
constexpr int kNodes = 60;
constexpr int kKeys = 41;
constexpr int kTrees = 100;
// A fraction, so nearly every sample falls between two keys and has to interpolate.
constexpr float kStep = 0.37f;  // frames per update

V3DMODEL* g_model = nullptr;
// Shared by all the trees, which hold pointers to these entries, so they are freed only after the
// trees and nodes.
V3DCLIP g_clips[3] = {};  // walk, run (faded to), wave (masked)
V3DANIMMASK* g_mask = nullptr;
std::vector<V3DANIMTREE*> g_trees;
std::vector<V3DANIMNODE*> g_nodes;  // every tree node, for freeing

// Stored little-endian byte by byte, so the clip bytes are the same on any host.
void PutI32(std::string& out, int32_t v) {
    uint8_t b[4];
    os::StoreLE32(b, uint32_t(v));
    out.append(reinterpret_cast<char*>(b), 4);
}
void PutF32(std::string& out, float v) {
    uint8_t b[4];
    os::StoreLEFloat(b, v);
    out.append(reinterpret_cast<char*>(b), 4);
}

// The model's nodes, the clips' tracks and the mask entries are matched through these names, so
// all of them must come from here.
std::string NodeName(int i) {
    char name[16] = "base";
    if (i > 0)
        std::snprintf(name, sizeof name, "n%d", i);
    return name;
}

// A packed clip with one track per node: each key turns about a node-specific axis and moves a little.
std::string ClipBytes(float phase) {
    // The layout is an 8-byte head, then per node a 32-byte zero-padded name, a key count, a flag
    // byte and 16 bytes per key. A track takes 32 + 4 + 1 + 41 * 16 = 693 bytes, and the whole
    // clip 8 + 60 * 693 = 41,588.
    std::string out = "\xFF\xFF\xFF\xFE";
    PutI32(out, 30);
    for (int n = 0; n < kNodes; ++n) {
        std::string name(32, '\0');
        std::memcpy(name.data(), NodeName(n).c_str(), NodeName(n).size());
        out += name;
        PutI32(out, kKeys);
        out.push_back(char(2 | 4));
        const V3DVECTOR3 axis = {std::sin(float(n)), std::cos(float(n) * 0.7f), 0.5f};
        // The fixed z of 0.5 keeps the length at 0.5 or more, so the division below cannot be by
        // zero.
        const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        const V3DVECTOR3 unit = {axis.x / length, axis.y / length, axis.z / length};
        for (int k = 0; k < kKeys; ++k) {
            PutF32(out, float(n) + std::sin(phase + float(k) * 0.2f));
            PutF32(out, float(k) * 0.1f);
            PutF32(out, phase);
            V3DQUATERNION q;
            V3D_QuatFromAxisAngle(&unit, (phase + float(k) * 0.15f) * 573.0f, &q);  // tenths of a degree
            PutI32(out, int32_t(V3D_PackQuaternion(&q)));
        }
    }
    return out;
}

bool Setup(V3DMATLIB* library) {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"DEFAULT"});
    for (int i = 0; i < kNodes; ++i) {
        modelwriter::Node node;
        node.name = NodeName(i);
        // A flat hierarchy: every node but the first hangs directly under "base".
        node.parent = i == 0 ? "" : "base";
        w.NodeChunk(node);
    }
    w.End();
    // This string backs the in-memory file and stays alive until after the directory is closed.
    const std::string bytes = w.bytes();
    VFDIR* dir = VF_CreateMemoryDir();
    VF_AddMemoryFile(dir, const_cast<char*>(bytes.data()), uint32_t(bytes.size()));
    g_model = V3D_LoadModelFile(dir, "image.jpg", library, nullptr);
    VF_CloseDir(dir);
    if (!g_model)
        return false;
    for (int c = 0; c < 3; ++c) {
        // Phases 0, 1.3 and 2.6 give the three clips different poses at the same frame.
        const std::string clip = ClipBytes(float(c) * 1.3f);
        V3DCLIP& k = g_clips[c];
        k.anim = V3D_LoadAnimationBytes(reinterpret_cast<const uint8_t*>(clip.data()), clip.size());
        if (!k.anim)
            return false;
        k.loop = 1;
        k.length = kKeys - 1;
        k.animatedNodes.count = kNodes;
        // Allocated with V3D_Malloc because main releases it with V3D_Free. Every node is marked
        // as animated.
        k.animatedNodes.bytes = static_cast<uint8_t*>(V3D_Malloc(kNodes));
        std::memset(k.animatedNodes.bytes, 1, kNodes);
    }
    V3D_AnimMaskSystemInit();
    g_mask = V3D_CreateAnimMask(g_model);
    // Gives the 30 odd nodes, n1 to n59, full weight in the masked clip.
    for (int i = 1; i < kNodes; i += 2)
        V3D_SetAnimMaskWeight(g_mask, g_model, NodeName(i).c_str(), 1.0f);
    for (int t = 0; t < kTrees; ++t) {
        V3DCLIPNODE* fading = V3D_CreateClipNode(g_model, &g_clips[0], 0, 0.0);
        // Start frames differ from tree to tree, and the plain loop repeats the same t % 40 and t
        // % 17 so that both sides begin at the same poses.
        V3DTIMERNODE* frameA = V3D_CreateTimerNode(V3D_TIMER_WRAP, float(t % 40), 0.0f);
        V3D_SetTimerPeriod(frameA, float(kKeys - 1));
        V3D_SetAnimNodeChild(&fading->base, 0, &frameA->base);
        // Runs the first clip once, at its start frame and with no time passing, before the switch
        // to the second. The plain loop matches this by holding the outgoing clip at t % 40.
        V3D_EvaluateClipNode(fading, nullptr, 0.0f);
        V3D_SetAnimClip(fading, &g_clips[1], 1e6f, 0.0);  // a fade that lasts the whole run
        // Set after the clip change, which starts the fade. With so long a fade the value hardly
        // moves, so the plain loop can use a constant 0.25.
        fading->fade = 0.25f;
        V3DCLIPNODE* masked = V3D_CreateClipNode(g_model, &g_clips[2], 0, 0.0);
        V3DTIMERNODE* frameB = V3D_CreateTimerNode(V3D_TIMER_WRAP, float(t % 17), 0.0f);
        V3D_SetTimerPeriod(frameB, float(kKeys - 1));
        V3D_SetAnimNodeChild(&masked->base, 0, &frameB->base);
        V3D_SetClipNodeMask(masked, g_mask);
        V3DBLENDNODE* blend = V3D_CreateBlendNode();
        V3DTIMERNODE* weight = V3D_CreateTimerNode(V3D_TIMER_SET, 0.5f, 0.0f);
        // Child 0 supplies the blend weight; children 1 and 2 are the two poses it mixes.
        V3D_SetAnimNodeChild(&blend->base, 0, &weight->base);
        V3D_SetAnimNodeChild(&blend->base, 1, &fading->base);
        V3D_SetAnimNodeChild(&blend->base, 2, &masked->base);
        V3DANIMTREE* tree = V3D_CreateAnimTree(g_model, kNodes, &blend->base);
        if (!tree)
            return false;
        g_trees.push_back(tree);
        // Nodes are released separately from their tree, so all six are recorded here.
        for (V3DANIMNODE* n : {&frameA->base, &frameB->base, &weight->base, &fading->base, &masked->base, &blend->base})
            g_nodes.push_back(n);
    }
    return true;
}

void TreesEngine(benchmark::State& state) {
    for (auto _ : state) {
        for (V3DANIMTREE* tree : g_trees) {
            V3D_UpdateAnimTree(tree, 0, kStep);
            // Every tree writes to the same model, so each overwrites the pose of the one before.
            V3D_ApplyAnimTree(tree, g_model);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTrees * kNodes);
}

// ---- The hand-written loop ----

struct Pose {
    V3DQUATERNION q;
    float p[3];
};

// Expects a frame from 0 up to, but not including, keyCount - 1. Frame 12.25 mixes keys 12 and 13
// by 0.25.
void Sample(const V3DANIMTRACK* track, float frame, Pose* out) {
    const int k0 = int(frame);
    // The last key is never read, because the loop closes on key 0. With 41 keys, frame 39.4 mixes
    // key 39 with key 0 by 0.4.
    const int k1 = k0 + 1 < track->keyCount - 1 ? k0 + 1 : 0;
    const float t = frame - float(k0);
    const V3DANIMKEY& a = track->keys[k0];
    const V3DANIMKEY& b = track->keys[k1];
    V3D_QuatSlerp(&a.rotation, &b.rotation, t, &out->q);
    for (int c = 0; c < 3; ++c)
        out->p[c] = a.position[c] + (b.position[c] - a.position[c]) * t;
}

// A weight of 0 gives a and 1 gives b; rotation goes by slerp and position linearly.
void Mix(const Pose& a, const Pose& b, float t, Pose* out) {
    V3D_QuatSlerp(&a.q, &b.q, t, &out->q);
    for (int c = 0; c < 3; ++c)
        out->p[c] = a.p[c] + (b.p[c] - a.p[c]) * t;
}

void TreesPlainLoop(benchmark::State& state) {
    // The same keys, in node order, and the same per-tree frames.
    std::vector<V3DANIMTRACK*> tracks[3];
    std::vector<V3DNODE*> nodes;
    for (V3DLISTNODE* e = g_model->nodes->head; e; e = e->next) {
        nodes.push_back(static_cast<V3DNODE*>(e->data));
        for (int c = 0; c < 3; ++c) {
            void* data = nullptr;
            V3D_ListFind(e->name, g_clips[c].anim->tracks, nullptr, &data);
            tracks[c].push_back(static_cast<V3DANIMTRACK*>(data));
        }
    }
    // These restart on every call of the benchmark function, while the engine's trees carry on
    // from where the last call left them.
    std::vector<float> frameA(kTrees), frameB(kTrees);
    for (int t = 0; t < kTrees; ++t) {
        frameA[size_t(t)] = float(t % 40);
        frameB[size_t(t)] = float(t % 17);
    }
    const float period = float(kKeys - 1);
    for (auto _ : state) {
        for (int t = 0; t < kTrees; ++t) {
            float& fa = frameA[size_t(t)];
            float& fb = frameB[size_t(t)];
            // Stays below 40: from 39.74 the next step is 40.11, which wraps to 0.11.
            fa = std::fmod(fa + kStep, period);
            fb = std::fmod(fb + kStep, period);
            const float held = float(t % 40);
            // Starting at 1 relies on "base" being first in the model's node list.
            for (int i = 1; i < kNodes; ++i) {  // "base" is not written
                Pose out, in, a, b, mixed;
                Sample(tracks[0][size_t(i)], held, &out);
                Sample(tracks[1][size_t(i)], fa, &in);
                Mix(out, in, 0.25f, &a);
                Sample(tracks[2][size_t(i)], fb, &b);
                // The mask scales the blend per node: a stored weight of 255 gives 0.5, and 0
                // leaves the cross-faded pose as it is.
                Mix(a, b, 0.5f * float(g_mask->weights[i]) / 255.0f, &mixed);
                V3DMATRIX m;
                V3D_QuatToMatrix(&mixed.q, &m);
                // The position goes into the last element of each row of four.
                m.m[3] = mixed.p[0];
                m.m[7] = mixed.p[1];
                m.m[11] = mixed.p[2];
                V3D_SetNodeMatrix(nodes[size_t(i)], &m);
            }
        }
        benchmark::ClobberMemory();
    }
    // Counts kNodes although "base" is skipped, so both benchmarks report the same items per
    // iteration and their rates compare whole passes.
    state.SetItemsProcessed(int64_t(state.iterations()) * kTrees * kNodes);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    VF_Init();
    V3D_SetAnimDetail(0);
    V3DMATLIB* library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
    // Added before the model is loaded, since the model names this material.
    V3D_MatLib_Add(library, V3D_ML_MATERIALS, "DEFAULT", V3D_NewMaterial(nullptr));
    if (!Setup(library)) {
        std::fprintf(stderr, "anim_bench: the model, clips or trees could not be made\n");
        return 1;
    }
    benchmark::RegisterBenchmark("Trees/Engine", TreesEngine)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Trees/PlainLoop", TreesPlainLoop)->Unit(benchmark::kMicrosecond);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double engine = reporter.Rate("Trees/Engine"), plain = reporter.Rate("Trees/PlainLoop");
    // Rates are inverse to times, so plain over engine is the engine's time relative to the loop:
    // half the loop's rate gives 2.0, the limit.
    RatioTable().AtMost("animation trees / hand-written slerp loop (time)", Ratio(plain, engine), 2.0).Print();
    // Users go before what they use: trees, then nodes, then the clips and mask those nodes refer
    // to, then the model and its material library.
    for (V3DANIMTREE* tree : g_trees)
        V3D_FreeAnimTree(tree);
    for (V3DANIMNODE* node : g_nodes)
        V3D_FreeAnimNode(node);
    for (V3DCLIP& clip : g_clips) {
        V3D_FreeAnimation(clip.anim);
        V3D_Free(clip.animatedNodes.bytes);
    }
    V3D_FreeAnimMask(g_mask);
    V3D_FreeModel(g_model);
    V3D_MatLib_Free(library);
    benchmark::Shutdown();
    return 0;
}
