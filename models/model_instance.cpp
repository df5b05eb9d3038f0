// Model instances: creation and freeing, capture of the posed shared model, write-back and the instance draw, node
// queries, attachments and the per-user switches.
#include <cstring>
#include <initializer_list>

#include "core/alloc.h"
#include "core/list.h"
#include "models/model_draw.h"
#include "models/model_local.h"
#include "models/v3d_instance.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"

using namespace v3dmodel;

namespace {

constexpr size_t kBoneFloats = 12;
// Three rows of four floats, with the ones at 0, 5 and 10 and the translation at 3, 7 and 11.
// Every palette bone starts from these rows.
const float kIdentityRows[kBoneFloats] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

V3DNODE* NodeAt(V3DLISTNODE* e) {
    return static_cast<V3DNODE*>(e->data);
}

// Calls fn(state) for every node state, in node-list order.
template <typename Fn>
void ForEachState(V3DINSTANCE* instance, Fn&& fn) {
    for (int i = 0; i < instance->nodeCount; ++i)
        fn(instance->nodes[i]);
}

// Allocates only; the callers copy the vertices. An existing buffer is kept, so its size stays
// that of the node's vertexCount at the first call, while later copies use the current count: the
// count must not grow while an instance holds a buffer. The pointer stays null for a node without
// vertices or when memory runs out, so callers test it.
void CopyIn(V3DVERTEX*& copy, V3DNODE* node) {
    if (!copy && node->vertexCount > 0)
        copy = static_cast<V3DVERTEX*>(V3D_Malloc(sizeof(V3DVERTEX) * size_t(node->vertexCount)));
}

// Writes a node state's matrices into its node, both moved by the offset d. The six moved entries are formed from
// the state before anything is stored, so that no store waits on another.
inline void WriteMatrices(const V3DINSTANCENODE& state, V3DNODE* node, const float* d) {
    const float* w = state.worldMatrix.m;
    const float* inv = state.inverseWorldMatrix.m;
    float moved[3], back[3];
    for (int r = 0; r < 3; ++r) {
        moved[r] = w[4 * r + 3] + d[r];  // the exact sum of two floats rounded once: as if formed in double
        // Moving the world matrix by d means the inverse must first undo d, so its rotation rows
        // times d come off its translation. With no rotation, a world x of 5 and an inverse x of
        // -5, d = (2, 0, 0) gives 7 and -7, which still cancel.
        back[r] = inv[4 * r + 3] - (inv[4 * r] * d[0] + inv[4 * r + 1] * d[1] + inv[4 * r + 2] * d[2]);
    }
    node->worldMatrix = state.worldMatrix;
    node->inverseWorldMatrix = state.inverseWorldMatrix;
    for (int r = 0; r < 3; ++r) {
        node->worldMatrix.m[4 * r + 3] = moved[r];
        node->inverseWorldMatrix.m[4 * r + 3] = back[r];
    }
}

// Writes back the CPU-skinned vertices and their sphere, moved by d (software skinning only).
void WriteSkin(const V3DINSTANCENODE& state, V3DNODE* node, const float* d) {
    // With hardware skinning the node's vertices stay untouched, because the pose travels in the
    // bone palette that SetPalette publishes.
    if (!state.skinVertices || !node->vertices || V3D_HardwareSkinningEnabled())
        return;
    std::memcpy(node->vertices, state.skinVertices, sizeof(V3DVERTEX) * size_t(node->vertexCount));
    // The vertices above are copied exactly as captured; d is added to the sphere's centre alone.
    // A translation leaves the radius as it was.
    for (int a = 0; a < 3; ++a)
        node->sphereCentre[a] = state.sphereCentre[a] + d[a];
    node->sphereRadius = state.sphereRadius;
    node->sphereRadiusSq = state.sphereRadiusSq;
}

// Each part's library material takes the captured material in effect (seen by every model using it until the
// next write-back), and the part its switch.
void WriteParts(const V3DINSTANCENODE& state, V3DNODE* node) {
    // The loop trusts the node's current partCount, so it must not exceed the count the instance
    // was created with. When two parts share a library material, the later one's captured material
    // is what stays in effect.
    for (int j = 0; j < node->partCount; ++j) {
        V3DMESHPART& part = node->parts[j];
        if (part.material)
            part.material->active = state.parts[j].material;
        part.enabled = state.parts[j].enabled;
    }
}

// Subtracts in double and narrows only the small difference, which keeps precision far from the
// origin: 100000000.25 minus 100000000.0 gives 0.25, where floats would have lost the fraction
// first. A null from gives a zero offset, leaving the captured matrices in place.
void Offset(const V3DINSTANCE* instance, const double* from, float* d) {
    for (int a = 0; a < 3; ++a)
        d[a] = from ? float(instance->position[a] - from[a]) : 0.0f;
}

// Publishes the instance's own bone array by pointer, not a copy, so it must stay allocated while
// the palette is current. The serial rises on every call, even for the same instance, and an
// instance without bones publishes null with a count of zero.
void SetPalette(const V3DINSTANCE* instance) {
    g_currentSkinMatrices = instance->bones;
    g_currentSkinBoneCount = instance->boneCount;
    ++g_currentSkinSerial;
}

// Rebuilds the custom colour flag from nothing: it is cleared first, then set again if at least
// one part's material in effect asks for it. With flagsAndSwitches false, hidden nodes and
// disabled parts keep the instance's own settings and only the materials are taken afresh.
void CaptureParts(V3DINSTANCE* instance, bool flagsAndSwitches) {
    V3D_Free(instance->textureLevels);
    instance->textureLevels = nullptr;
    instance->flags &= ~uint32_t(INSTANCE_CUSTOMCOLOR);
    ForEachState(instance, [&](V3DINSTANCENODE& state) {
        V3DNODE* node = state.node;
        if (flagsAndSwitches)
            state.flags = node->flags;
        for (int j = 0; j < node->partCount; ++j) {
            V3DMATERIAL* inEffect = MaterialInEffect(node->parts[j].material);
            // Stores the resolved material rather than the library one, so a later change of the
            // library material's active pointer doesn't reach this instance until the next
            // capture.
            state.parts[j].material = inEffect;
            if (flagsAndSwitches)
                state.parts[j].enabled = node->parts[j].enabled;
            if (inEffect && (inEffect->flags & V3D_MAT_CUSTOMCOLOR))
                instance->flags |= INSTANCE_CUSTOMCOLOR;
        }
    });
}

// Touches the hidden bit alone and leaves the other flags. A null state is ignored, so callers can
// pass a failed lookup straight in. The shared node changes only when the state is next written
// back or drawn.
void SetHidden(V3DINSTANCENODE* state, bool hidden) {
    if (state)
        state->flags = hidden ? (state->flags | NODE_HIDDEN) : (state->flags & ~uint32_t(NODE_HIDDEN));
}

// Searches by pointer and doesn't depend on node->index, at the cost of a walk over the states. A
// node from another model finds nothing.
V3DINSTANCENODE* StateOf(V3DNODE* node, V3DINSTANCE* instance) {
    if (!node || !instance)
        return nullptr;
    for (int i = 0; i < instance->nodeCount; ++i)
        if (instance->nodes[i].node == node)
            return &instance->nodes[i];
    return nullptr;
}

// Calls fn(mesh part, its captured state) for every part of every node.
template <typename Fn>
void ForEachPart(V3DINSTANCE* instance, Fn&& fn) {
    if (!instance)
        return;
    ForEachState(instance, [&](V3DINSTANCENODE& state) {
        for (int j = 0; j < state.node->partCount; ++j)
            fn(state.node->parts[j], state.parts[j]);
    });
}

}  // namespace

// ---- Creation and capture ------------------------------------------------------------------------------------------

V3DINSTANCE* V3D_CreateModelInstance(V3DMODEL* model) {
    if (!model || !model->nodes || model->nodes->count <= 0)
        return nullptr;
    auto* instance = static_cast<V3DINSTANCE*>(V3D_Malloc(sizeof(V3DINSTANCE)));
    if (!instance)
        return nullptr;
    // Zeroing leaves the pointers null and the flags clear, which lets each failure below hand a
    // half-built instance to V3D_FreeModelInstance.
    std::memset(instance, 0, sizeof *instance);
    // The tag V3D_GetModelOf and V3D_BindSkinToInstance read through an untyped pointer: 1 for an
    // instance, 0 for a model. It has to stay the first field, as an int32.
    instance->kind = 1;
    instance->model = model;
    instance->nodeCount = model->nodes->count;
    instance->nodes = static_cast<V3DINSTANCENODE*>(
        AlignedAlloc(sizeof(V3DINSTANCENODE) * size_t(instance->nodeCount), &instance->nodeBlock));
    if (!instance->nodes) {
        V3D_FreeModelInstance(instance);
        return nullptr;
    }
    // The first pass sizes the shared blocks: the total of parts, and the largest face group table
    // on one node. The comparison is strict, so the first of equals wins: tables of 2, 5 and 5
    // groups pick the second node.
    int partTotal = 0;
    V3DNODE* groupNode = nullptr;
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        V3DNODE* node = NodeAt(e);
        partTotal += node->partCount;
        const int groups = node->faceGroups ? node->faceGroups->groupCount : 0;
        if (groups > instance->faceGroupCount) {
            instance->faceGroupCount = groups;
            groupNode = node;
        }
    }
    bool ok = true;
    if (partTotal > 0) {
        instance->partStates = static_cast<V3DINSTANCEPART*>(V3D_Malloc(sizeof(V3DINSTANCEPART) * size_t(partTotal)));
        ok = instance->partStates != nullptr;
        if (ok)
            std::memset(instance->partStates, 0, sizeof(V3DINSTANCEPART) * size_t(partTotal));
    }
    const bool software = !V3D_HardwareSkinningEnabled();
    int i = 0, nextPart = 0;
    // Each node takes the next slice of the one part block. Part counts of 2, 0 and 3 give offsets
    // 0, none and 2 in a block of five. The loop also stops at nodeCount, so a list longer than
    // its count can't run past the states.
    for (V3DLISTNODE* e = model->nodes->head; ok && e && i < instance->nodeCount; e = e->next, ++i) {
        V3DNODE* node = NodeAt(e);
        V3DINSTANCENODE& state = instance->nodes[i];
        state.parts = node->partCount > 0 ? instance->partStates + nextPart : nullptr;
        nextPart += node->partCount;
        state.node = node;
        state.worldMatrix = V3D_IdentityMatrix;
        state.inverseWorldMatrix = V3D_IdentityMatrix;
        // Written into the shared node, and V3D_GetInstanceNodeState uses it to go straight to the
        // state. Instances of one model agree on it as long as the node list keeps its order.
        node->index = i;
        // Completes the last row to 0 0 0 1 in the shared matrices before the capture at the end
        // copies them whole.
        for (V3DMATRIX* m : {&node->worldMatrix, &node->inverseWorldMatrix}) {
            m->m[12] = m->m[13] = m->m[14] = 0.0f;
            m->m[15] = 1.0f;
        }
        if (node->flags & NODE_SKINNED) {
            instance->flags |= INSTANCE_SKINNED;
            if (software) {
                CopyIn(state.skinVertices, node);
                // A skinned node without vertices needs no buffer, so a null pointer there doesn't
                // count as running out of memory.
                ok = state.skinVertices || node->vertexCount <= 0;
            }
        }
    }
    // Only a model with at least one skinned node gets a palette. It holds identity rows until a
    // capture under hardware skinning replaces them, so bones not covered by that capture stay
    // unposed.
    if (ok && (instance->flags & INSTANCE_SKINNED) && model->skin && model->skin->boneCount > 0) {
        instance->bones = static_cast<float*>(V3D_Malloc(sizeof(float) * kBoneFloats * size_t(model->skin->boneCount)));
        ok = instance->bones != nullptr;
        if (ok) {
            instance->boneCount = model->skin->boneCount;
            for (int b = 0; b < instance->boneCount; ++b)
                std::memcpy(instance->bones + kBoneFloats * size_t(b), kIdentityRows, sizeof kIdentityRows);
        }
    }
    // One table serves the whole instance, copied from the node with the most groups, and every
    // group starts inactive whatever the shared node's state is.
    if (ok && groupNode) {
        const size_t bytes = sizeof(V3DFACEGROUP) * size_t(instance->faceGroupCount);
        instance->faceGroups = static_cast<V3DFACEGROUP*>(V3D_Malloc(bytes));
        ok = instance->faceGroups != nullptr;
        if (ok) {
            std::memcpy(instance->faceGroups, groupNode->faceGroups->groups, bytes);
            for (int g = 0; g < instance->faceGroupCount; ++g)
                instance->faceGroups[g].active = 0;
        }
    }
    if (!ok) {
        V3D_FreeModelInstance(instance);
        return nullptr;
    }
    // Both captures need the states, parts and bones already in place, so they come last. The null
    // position leaves the instance at the zero origin set by the memset.
    V3D_StoreInstanceTransforms(nullptr, instance);
    V3D_ResetInstanceNodes(instance);
    return instance;
}

// Also takes a half-built instance, hence the test of nodes in the loop. The skin buffers go first
// because their pointers live inside the node block, and that block is freed by its raw pointer,
// since the aligned one may lie further in. The model is shared and stays.
void V3D_FreeModelInstance(V3DINSTANCE* instance) {
    if (!instance)
        return;
    for (int i = 0; instance->nodes && i < instance->nodeCount; ++i)
        V3D_Free(instance->nodes[i].skinVertices);
    V3D_Free(instance->nodeBlock);
    V3D_Free(instance->partStates);
    V3D_Free(instance->faceGroups);
    V3D_Free(instance->bones);
    V3D_Free(instance->textureLevels);
    V3D_Free(instance);
}

// Takes the pose the shared model has at this moment, so the model must be posed for this instance
// before the call. A null position keeps the stored one.
void V3D_StoreInstanceTransforms(const double* position, V3DINSTANCE* instance) {
    if (!instance)
        return;
    if (position)
        std::memcpy(instance->position, position, sizeof instance->position);
    V3DSKIN* skin = instance->model->skin;
    const bool hardware = V3D_HardwareSkinningEnabled() != 0;
    if (hardware && (instance->flags & INSTANCE_SKINNED) && skin && skin->boneMatrices) {
        // The palette was sized at creation and the skin may have another count now, so the
        // smaller one bounds the copy: 40 stored bones against 50 in the skin copies 40.
        const int n = instance->boneCount < skin->boneCount ? instance->boneCount : skin->boneCount;
        if (n > 0)
            std::memcpy(instance->bones, skin->boneMatrices, sizeof(float) * kBoneFloats * size_t(n));
    }
    ForEachState(instance, [&](V3DINSTANCENODE& state) {
        V3DNODE* node = state.node;
        state.worldMatrix = node->worldMatrix;
        state.inverseWorldMatrix = node->inverseWorldMatrix;
        // Rigid nodes, and every node under hardware skinning, need their matrices only.
        if (hardware || !(node->flags & NODE_SKINNED))
            return;
        CopyIn(state.skinVertices, node);  // a failed allocation skips this copy; the next capture tries again
        if (!state.skinVertices || !node->vertices)
            return;
        std::memcpy(state.skinVertices, node->vertices, sizeof(V3DVERTEX) * size_t(node->vertexCount));
        std::memcpy(state.sphereCentre, node->sphereCentre, sizeof state.sphereCentre);
        state.sphereRadius = node->sphereRadius;
        state.sphereRadiusSq = node->sphereRadiusSq;
    });
}

// Takes node flags and part switches from the shared model, so hiding or disabling done on this
// instance is lost. V3D_ResetInstanceMaterials below keeps it.
void V3D_ResetInstanceNodes(V3DINSTANCE* instance) {
    if (instance)
        CaptureParts(instance, true);
}

void V3D_ResetInstanceMaterials(V3DINSTANCE* instance) {
    if (instance)
        CaptureParts(instance, false);
}

// Puts the whole captured state into the shared model without drawing, replacing whatever another
// instance left there. Here the node's flags are overwritten completely, whereas the draw keeps
// the node's own changed-vertices bit.
void V3D_RestoreInstanceTransforms(V3DINSTANCE* instance, const double* cameraPosition) {
    if (!instance)
        return;
    float d[3];
    Offset(instance, cameraPosition, d);
    SetPalette(instance);
    ForEachState(instance, [&](V3DINSTANCENODE& state) {
        V3DNODE* node = state.node;
        node->flags = state.flags;
        WriteMatrices(state, node, d);
        WriteSkin(state, node, d);
        WriteParts(state, node);
    });
}

// Writes flags, materials and switches but leaves the pose and the palette alone, so matrices from
// another instance may still be in the nodes.
void V3D_RestoreInstanceNodes(V3DINSTANCE* instance) {
    if (!instance)
        return;
    ForEachState(instance, [&](V3DINSTANCENODE& state) {
        state.node->flags = state.flags;
        WriteParts(state, state.node);
    });
}

int V3D_DrawModelInstance(V3DINSTANCE* instance, const V3DCAMERA* camera) {
    if (!instance || !camera)
        return 0;
    V3DMODEL* model = instance->model;
    float d[3];
    Offset(instance, camera->posD, d);
    g_drawModel = model;
    g_drawCamera = camera;
    // The buffers belong to the model, so the first draw builds them and its other instances reuse
    // them.
    if (!model->vertexBuffers)
        V3D_BuildModelVertexBuffers(model);
    if (!model->indexBuffers)
        V3D_BuildModelIndexBuffers(model);
    SetPalette(instance);
    BeginDrawStates(0);
    // The bone bit is taken out of the mask, so a node is not skipped merely for being marked as a
    // bone; the other bits of the global mask still hide it.
    const uint32_t exclude = g_nodeHideMask & ~uint32_t(NODE_BONE);
    ForEachState(instance, [&](V3DINSTANCENODE& state) {
        V3DNODE* node = state.node;
        // The changed-vertices bit describes the shared node's vertices rather than this instance,
        // so it comes from the node. If the state was captured with the bit set and the node has
        // since cleared it, it stays clear.
        node->flags = (state.flags & ~uint32_t(NODE_VERTSCHANGED)) | (node->flags & NODE_VERTSCHANGED);
        // A node that is not drawn still takes this instance's place: the shadow volumes built after the draw (a
        // hidden shadow-only node casts) and anything asking the shared model where the node is read it.
        WriteMatrices(state, node, d);
        WriteSkin(state, node, d);
        // Tests the captured flags, so hiding a node in one instance doesn't affect the model's
        // others.
        if (state.flags & exclude)
            return;
        if (node->partCount <= 0)
            return;
        if (node->faceGroups)
            V3D_CopyFaceGroupStates(instance->faceGroups, node);
        // Done right before this node's draw because library materials are shared: a later node
        // can use the same one with a different captured material, and writing all nodes first
        // would leave only the last choice.
        WriteParts(state, node);
        V3DMATRIX cameraSpace;
        V3D_MatMultiplyAffine(&camera->view, &node->worldMatrix, &cameraSpace);
        // The view product is used for its rows 0 to 2; the last row is set by hand to 0 0 0 1.
        cameraSpace.m[12] = cameraSpace.m[13] = cameraSpace.m[14] = 0.0f;
        cameraSpace.m[15] = 1.0f;
        DrawNodeThroughHook(node, cameraSpace.m, node->inverseWorldMatrix.m, camera, node->worldMatrix.m);
    });
    // Runs once after all nodes, even if each was skipped, and the result is still 1: it means the
    // arguments were valid, not that something was drawn.
    FinishModelDraw(model, camera, true);
    return 1;
}

// Reads the leading int32 tag before choosing a type, so the pointer must be a model or an
// instance, or at least start with a readable int32. Other tag values give null.
V3DMODEL* V3D_GetModelOf(void* modelOrInstance) {
    if (!modelOrInstance)
        return nullptr;
    const int32_t kind = *static_cast<const int32_t*>(modelOrInstance);
    if (kind == 0)
        return static_cast<V3DMODEL*>(modelOrInstance);
    return kind == 1 ? static_cast<V3DINSTANCE*>(modelOrInstance)->model : nullptr;
}

int V3D_InstanceHasCustomColor(V3DINSTANCE* instance) {
    return instance && (instance->flags & INSTANCE_CUSTOMCOLOR) ? 1 : 0;
}

// ---- Node queries --------------------------------------------------------------------------------------------------

V3DINSTANCENODE* V3D_FindInstanceNode(const char* name, V3DINSTANCE* instance) {
    if (!name || !instance)
        return nullptr;
    return StateOf(V3D_FindNode(name, instance->model), instance);
}

// Goes straight to the state by the node's index, then compares pointers: a node of another model
// can hold the same index and would otherwise return a stranger's state.
V3DINSTANCENODE* V3D_GetInstanceNodeState(V3DNODE* node, V3DINSTANCE* instance) {
    if (!node || !instance || node->index < 0 || node->index >= instance->nodeCount)
        return nullptr;
    V3DINSTANCENODE* state = &instance->nodes[node->index];
    return state->node == node ? state : nullptr;
}

// Carries the translation of the node's base matrix (entries 3, 7 and 11) through the captured
// world matrix, in double. With no rotation, a world translation of (10, 0, 0) and a base of (1,
// 2, 3) give (11, 2, 3). The instance's own position is not included. A node without a state gives
// zeros.
void V3D_GetInstanceNodePosition(V3DNODE* node, double* position, V3DINSTANCE* instance) {
    V3DINSTANCENODE* state = V3D_GetInstanceNodeState(node, instance);
    if (!position)
        return;
    if (!state) {
        position[0] = position[1] = position[2] = 0.0;
        return;
    }
    const float* s = state->worldMatrix.m;
    const float* b = node->baseMatrix.m;
    for (int r = 0; r < 3; ++r)
        position[r] =
            double(s[4 * r]) * b[3] + double(s[4 * r + 1]) * b[7] + double(s[4 * r + 2]) * b[11] + double(s[4 * r + 3]);
}

void V3D_GetInstanceNodeFrame(V3DNODE* node, double* position, const double* cameraPosition, V3DINSTANCE* instance,
                              float* axisX, float* axisY, float* axisZ) {
    V3DINSTANCENODE* state = V3D_GetInstanceNodeState(node, instance);
    // Leaves all outputs untouched when there is no state, unlike V3D_GetInstanceNodePosition,
    // which writes zeros.
    if (!state)
        return;
    if (position) {
        V3D_GetInstanceNodePosition(node, position, instance);
        // The instance's position comes in only together with the camera's, giving a
        // camera-relative result. Without a camera the position stays relative to the instance.
        if (cameraPosition)
            for (int a = 0; a < 3; ++a)
                position[a] += instance->position[a] - cameraPosition[a];
    }
    NodeAxes(state->worldMatrix.m, node->inverseBaseMatrix.m, axisX, axisY, axisZ);
}

void V3D_AlignNodeToInstanceNode(V3DNODE* node, const V3DINSTANCENODE* wearer) {
    if (!node || !wearer || !wearer->node)
        return;
    // Uses the captured world matrix, so the attachment follows this instance even after the
    // shared model has been posed for another.
    AlignNodeToFrame(wearer->worldMatrix, wearer->node->baseMatrix, node);
}

void V3D_BindSkinToInstance(void* attachment, void* wearer) {
    V3DMODEL* model = V3D_GetModelOf(attachment);
    if (!model || !model->skin || !wearer)
        return;
    const int32_t kind = *static_cast<const int32_t*>(wearer);
    if (kind == 0) {
        V3D_SkinFromModel(model, static_cast<V3DMODEL*>(wearer));
        return;
    }
    if (kind != 1)
        return;
    auto* instance = static_cast<V3DINSTANCE*>(wearer);
    if (!instance->model->skin)
        return;
    // Resets first, so a bone with no matching node on the wearer keeps the reset state rather
    // than the pose of an earlier wearer.
    V3D_ResetSkin(model);
    for (V3DLISTNODE* e = model->skin->bones ? model->skin->bones->head : nullptr; e; e = e->next) {
        auto* bone = static_cast<V3DBONE*>(e->data);
        if (!bone)
            continue;
        const char* name = e->name ? e->name : V3D_LIST_UNNAMED;
        V3DNODE* node = V3D_FindNodeHashed(name, instance->model, bone->nameHash);
        // The name lookup finds the shared node, whose matrix may hold another instance's pose;
        // the state supplies this wearer's matrix. A name with no match gives a null node, and so
        // a null state.
        V3DINSTANCENODE* state = V3D_GetInstanceNodeState(node, instance);
        if (state)
            V3D_SkinBone(bone, state->worldMatrix.m, node);
    }
}

// ---- Per-user switches ---------------------------------------------------------------------------------------------

void V3D_HideInstanceNodeState(V3DINSTANCENODE* state) {
    SetHidden(state, true);
}
void V3D_ShowInstanceNodeState(V3DINSTANCENODE* state) {
    SetHidden(state, false);
}
void V3D_HideAllInstanceNodes(V3DINSTANCE* instance) {
    if (instance)
        ForEachState(instance, [](V3DINSTANCENODE& state) { SetHidden(&state, true); });
}
void V3D_ShowAllInstanceNodes(V3DINSTANCE* instance) {
    if (instance)
        ForEachState(instance, [](V3DINSTANCENODE& state) { SetHidden(&state, false); });
}
void V3D_HideInstanceNode(V3DNODE* node, V3DINSTANCE* instance) {
    SetHidden(StateOf(node, instance), true);
}
void V3D_ShowInstanceNode(V3DNODE* node, V3DINSTANCE* instance) {
    SetHidden(StateOf(node, instance), false);
}
void V3D_HideInstanceNodeByName(const char* name, V3DINSTANCE* instance) {
    SetHidden(V3D_FindInstanceNode(name, instance), true);
}
void V3D_ShowInstanceNodeByName(const char* name, V3DINSTANCE* instance) {
    SetHidden(V3D_FindInstanceNode(name, instance), false);
}

int V3D_GetInstanceFaceGroupCount(V3DINSTANCE* instance) {
    return instance ? instance->faceGroupCount : 0;
}
const char* V3D_GetInstanceFaceGroupName(V3DINSTANCE* instance, int index) {
    if (!instance || !instance->faceGroups || index < 0 || index >= instance->faceGroupCount)
        return nullptr;
    return instance->faceGroups[index].name;
}
int V3D_IsInstanceFaceGroupActive(V3DINSTANCE* instance, int index) {
    if (!instance || !instance->faceGroups || index < 0 || index >= instance->faceGroupCount)
        return 0;
    return instance->faceGroups[index].active;
}
// Stores any nonzero value as 1. The table is handed to each drawn node that has face groups, so
// the switch applies by index across the whole instance and shows at the next draw.
void V3D_SetInstanceFaceGroupActive(V3DINSTANCE* instance, int index, int on) {
    if (instance && instance->faceGroups && index >= 0 && index < instance->faceGroupCount)
        instance->faceGroups[index].active = on ? 1 : 0;
}

void V3D_EnableInstancePartsByMaterial(V3DINSTANCE* instance, V3DMATERIAL* material) {
    V3D_SwapInstancePartsByMaterial(instance, material, nullptr);
}
void V3D_DisableInstancePartsByMaterial(V3DINSTANCE* instance, V3DMATERIAL* material) {
    V3D_SwapInstancePartsByMaterial(instance, nullptr, material);
}
// Matches the part's library material, not the captured one in effect. A null argument turns its
// half off, so parts without a material never match. If both arguments are the same material,
// enabling wins.
void V3D_SwapInstancePartsByMaterial(V3DINSTANCE* instance, V3DMATERIAL* enable, V3DMATERIAL* disable) {
    ForEachPart(instance, [&](const V3DMESHPART& part, V3DINSTANCEPART& state) {
        if (enable && part.material == enable)
            state.enabled = 1;
        else if (disable && part.material == disable)
            state.enabled = 0;
    });
}
