// Model geometry buffers (five vertex formats, 16-bit index batches, skin-vertex packing), node matrix updates,
// the model draw walk and the vertex-cache measure.
#include "models/model_draw.h"

#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "models/model_local.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

// Set by V3D_BuildModelVertexBuffers from the shader version and read again by the index buffer
// build, which is why vertices have to be built first.
int32_t g_softwareVertexProcessing;
V3DMODEL* g_drawModel;
const V3DCAMERA* g_drawCamera;
const float* g_currentSkinMatrices;
int32_t g_currentSkinBoneCount;
// Goes up by one on each V3D_DrawModel call that gets past its null checks, whether or not the
// model has a skin.
uint32_t g_currentSkinSerial;

namespace {

// Both hooks may be null: nodes are then updated but not drawn, and the stage setup calls are
// skipped.
V3DNodeDrawFn g_drawNode;
V3DTakeStageSetupFn g_takeStageSetup;

// Limits the vertices gathered in one vertex buffer and the indices gathered in one index buffer.
// A single part above the limit is not split.
constexpr int kMaxBatch = 65535;

enum Format { FMT_PLAIN, FMT_BUMP, FMT_SKINNED, FMT_SKINNED_BUMP, FMT_HEIGHT, FMT_COUNT };
struct FormatInfo {
    int decl;
    int stride;
    bool software;  // software processing when the device needs it
};
// Indexed by Format, so the rows must follow the enum. The strides match what WriteVertex fills: 8
// floats for plain and height, 14 for bump, 16 for skinned and 19 for skinned bump.
const FormatInfo kFormats[FMT_COUNT] = {{0, 32, false}, {4, 56, false}, {7, 64, true}, {8, 76, true}, {0, 32, true}};

uint32_t Flags(const V3DMESHPART& part) {
    const V3DMATERIAL* m = v3dmodel::MaterialInEffect(part.material);
    return m ? m->flags : 0;
}
// Wire and flare parts get no place in the shared buffers. A part without a material has no flags
// and therefore counts as drawable.
bool Drawable(const V3DMESHPART& part) {
    return !(Flags(part) & (V3D_MAT_WIRE | V3D_MAT_FLARE));
}
// Both bits are required; alpha blending or phong alone does not make a height part.
bool IsHeight(uint32_t flags) {
    return (flags & (V3D_MAT_ALPHABLEND | V3D_MAT_PHONG)) == (V3D_MAT_ALPHABLEND | V3D_MAT_PHONG);
}

template <typename Fn>
void WalkNode(V3DNODE* node, Fn&& fn) {
    // The node comes before its children, depth first. An early return inside the callback skips
    // that node's own work but not its subtree.
    fn(node);
    if (node->children)
        for (V3DLISTNODE* e = node->children->head; e; e = e->next)
            WalkNode(static_cast<V3DNODE*>(e->data), fn);
}
template <typename Fn>
void WalkModel(V3DMODEL* model, Fn&& fn) {
    if (model->roots)
        for (V3DLISTNODE* e = model->roots->head; e; e = e->next)
            WalkNode(static_cast<V3DNODE*>(e->data), fn);
}

// ---- Index batches ----

struct IndexBatch {
    // Points into the nodes' part arrays, so these must not move between gathering and flushing.
    std::vector<V3DMESHPART*> parts;
    int count = 0;
    // -1 means that no part has been seen yet, so the first part does not cause a flush.
    int kind = -1;
    int software = 0;
};

void FlushIndices(V3DMODEL* model, IndexBatch& batch) {
    if (batch.parts.empty())
        return;
    // Without a buffer the waiting parts are dropped from the batch and keep their old indexBuffer
    // value.
    V3DINDEXBUFFER* ib = V3D_CreateIndexBuffer(batch.count, 0, 1, 0, batch.software);
    if (ib) {
        V3D_ListAddTail(model->indexBuffers, nullptr, 0, ib);
        auto* out = static_cast<uint16_t*>(V3D_LockIndexBuffer(ib, batch.count));
        if (out) {
            int first = 0;
            for (V3DMESHPART* part : batch.parts) {
                const int n = 3 * part->triangleCount;
                // The indices are copied unchanged and still count from the part's own first
                // vertex, so drawing has to add part->firstVertex as the base.
                memcpy(out + first, part->indices, sizeof(uint16_t) * size_t(n));
                part->firstIndex = first;
                part->indexBuffer = ib;
                first += n;
            }
        }
        V3D_UnlockIndexBuffer(ib);
    }
    batch.parts.clear();
    batch.count = 0;
}

// ---- Vertex batches ----

struct VertexBatch {
    std::vector<V3DMESHPART*> parts;
    // The first vertex of each gathered part, in step with parts.
    std::vector<int> firsts;
    int count = 0;
};

void WriteVertex(Format format, const V3DMESHPART& part, int i, uint8_t* out) {
    const V3DVERTEX& v = part.vertices[i];
    float* f = reinterpret_cast<float*>(out);
    memcpy(f, v.position, 12);
    const V3DTANGENTFRAME* frame = part.tangents ? &part.tangents[i] : nullptr;
    const bool bump = format == FMT_BUMP || format == FMT_SKINNED_BUMP;
    // Bump formats take the normal from the tangent frame, so that it belongs with the tangent and
    // binormal written beside it; without a frame the vertex normal serves.
    memcpy(f + 3, bump && frame ? frame->normal : v.normal, 12);
    switch (format) {
        case FMT_PLAIN:
            f[6] = v.u;
            f[7] = v.v;
            break;
        case FMT_HEIGHT:
            // Replaces the normal copied above with straight up and uses the vertex height as the
            // first texture coordinate, so a texture can be looked up by height.
            f[3] = 0, f[4] = 0, f[5] = 1;
            f[6] = v.position[2];
            f[7] = 0;
            break;
        case FMT_BUMP:
            f[6] = v.u;
            f[7] = v.v;
            // Without a tangent frame the normal fills both slots, so no part of the buffer is
            // left unwritten.
            memcpy(f + 8, frame ? frame->tangent : f + 3, 12);
            memcpy(f + 11, frame ? frame->binormal : f + 3, 12);
            break;
        case FMT_SKINNED:
        case FMT_SKINNED_BUMP: {
            const V3DSKINVERTEX* s = part.skinVertices ? &part.skinVertices[i] : nullptr;
            const uint32_t indices = s ? s->boneIndices : 0;
            // Copied as raw bytes: the four bone slots are packed into one 32-bit word, and
            // assigning it to a float would convert the number instead of keeping the bits.
            memcpy(f + 6, &indices, 4);
            // A part without packed skin data follows bone slot 0 with full weight.
            const float none[4] = {1, 0, 0, 0};
            memcpy(f + 7, s ? s->weights : none, 16);
            f[11] = v.u;
            f[12] = v.v;
            if (format == FMT_SKINNED) {
                // Fills the last three floats with a constant so that the 64-byte stride is
                // complete.
                f[13] = 0, f[14] = 0, f[15] = 1;
            } else {
                memcpy(f + 13, frame ? frame->tangent : f + 3, 12);
                memcpy(f + 16, frame ? frame->binormal : f + 3, 12);
            }
            break;
        }
        case FMT_COUNT:
            break;
    }
}

void FlushVertices(V3DMODEL* model, Format format, VertexBatch& batch) {
    if (batch.parts.empty())
        return;
    const FormatInfo& info = kFormats[format];
    V3DVERTEXBUFFER* vb =
        V3D_CreateVertexBuffer(info.decl, batch.count, 0, 1, info.software && g_softwareVertexProcessing);
    if (!vb)
        return;  // the parts stay without a buffer
    V3D_ListAddTail(model->vertexBuffers, nullptr, 0, vb);
    auto* out = static_cast<uint8_t*>(V3D_LockVertexBuffer(vb, batch.count));
    if (!out) {
        V3D_UnlockVertexBuffer(vb);
        return;
    }
    for (size_t p = 0; p < batch.parts.size(); ++p) {
        V3DMESHPART* part = batch.parts[p];
        // Computed here at the latest, because WriteVertex only reads the frames and would
        // otherwise write the normal in their place.
        if ((format == FMT_BUMP || format == FMT_SKINNED_BUMP) && !part->tangents)
            V3D_ComputePartTangents(part);
        for (int i = 0; i < part->vertexCount; ++i)
            WriteVertex(format, *part, i, out + size_t(batch.firsts[p] + i) * size_t(info.stride));
        part->firstVertex = batch.firsts[p];
        part->vertexBuffer = vb;
        // The packed bone slots exist only to fill the buffer, so they are released as soon as
        // they have been copied.
        if (part->skinVertices) {
            V3D_Free(part->skinVertices);
            part->skinVertices = nullptr;
        }
    }
    V3D_UnlockVertexBuffer(vb);
    batch.parts.clear();
    batch.firsts.clear();
    batch.count = 0;
}

// Gives every weighted vertex of the skinned parts its bone slots.
void PackSkinVertices(V3DMODEL* model) {
    if (!model->nodes)
        return;
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        if (!(node->flags & NODE_SKINNED))
            continue;
        for (int p = 0; p < node->partCount; ++p) {
            V3DMESHPART& part = node->parts[p];
            if (!Drawable(part) || part.vertexCount <= 0 || part.skinVertices)
                continue;
            part.skinVertices =
                static_cast<V3DSKINVERTEX*>(V3D_Malloc(sizeof(V3DSKINVERTEX) * size_t(part.vertexCount)));
            // Zeroed because a weight of 0 marks a free slot for the loop below.
            if (part.skinVertices)
                memset(part.skinVertices, 0, sizeof(V3DSKINVERTEX) * size_t(part.vertexCount));
        }
    }
    int k = 0;
    // k is the position in the bone list and becomes the stored slot number. It also advances over
    // entries without data, so the numbers stay in step with the list.
    for (V3DLISTNODE* e = model->skin->bones ? model->skin->bones->head : nullptr; e; e = e->next, ++k) {
        const auto* bone = static_cast<const V3DBONE*>(e->data);
        for (int m = 0; bone && m < bone->meshCount; ++m) {
            const V3DBONEMESH& mesh = bone->meshes[m];
            for (int g = 0; mesh.node && g < mesh.partCount; ++g) {
                const V3DBONEPART& group = mesh.parts[g];
                if (group.partIndex < 0 || group.partIndex >= mesh.node->partCount)
                    continue;
                V3DMESHPART& part = mesh.node->parts[group.partIndex];
                if (!part.skinVertices)
                    continue;
                for (int w = 0; w < group.weightCount; ++w) {
                    const V3DWEIGHTEDVERTEX& wv = group.weights[w];
                    // A zero weight takes no slot: its slot would stay "empty" and a later bone would join it.
                    if (wv.weight == 0.0f || wv.vertexIndex < 0 || wv.vertexIndex >= part.vertexCount)
                        continue;
                    V3DSKINVERTEX& sv = part.skinVertices[wv.vertexIndex];
                    // Takes the first free slot. A vertex has four, so a fifth bone finds none and
                    // its weight is dropped without rescaling the others.
                    for (int s = 0; s < 4; ++s)
                        if (sv.weights[s] == 0.0f) {
                            sv.weights[s] = wv.weight;
                            // Set, not or'ed: the byte must name exactly this bone.
                            sv.boneIndices = (sv.boneIndices & ~(0xFFu << (8 * s))) | (uint32_t(k & 0xFF) << (8 * s));
                            break;
                        }
                }
            }
        }
    }
    // Points the unused slots at the vertex's first bone, so that no byte names an unrelated one.
    // With bones 2 and 5 the word is 0x0502 before and 0x02020502 after; the weights there stay 0,
    // so the blend does not change.
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        for (int p = 0; p < node->partCount; ++p) {
            V3DMESHPART& part = node->parts[p];
            for (int i = 0; part.skinVertices && i < part.vertexCount; ++i) {
                V3DSKINVERTEX& sv = part.skinVertices[i];
                const uint32_t first = sv.boneIndices & 0xFF;
                for (int s = 1; s < 4; ++s)
                    if (sv.weights[s] == 0.0f)
                        sv.boneIndices = (sv.boneIndices & ~(0xFFu << (8 * s))) | (first << (8 * s));
            }
        }
    }
}

// ---- Matrices ----

void Combine(V3DNODE* node) {
    // The product is cached until NODE_DIRTY is set again, so code that changes the local or base
    // matrices must set the flag or the change goes unseen.
    if (node->flags & NODE_DIRTY) {
        node->flags &= ~uint32_t(NODE_DIRTY);
        V3DMATRIX t;
        // Applies the local matrix in the frame of the base matrix: into it, transform, and back
        // out. With an identity local matrix the two base matrices cancel and the node rests where
        // its parent puts it.
        V3D_MatMultiplyAffine(&node->baseMatrix, &node->localMatrix, &t);
        V3D_MatMultiplyAffine(&t, &node->inverseBaseMatrix, &node->combinedMatrix);
        node->combinedMatrix.m[12] = node->combinedMatrix.m[13] = node->combinedMatrix.m[14] = 0;
        node->combinedMatrix.m[15] = 1;
    }
}

// The parent must be finished first, since its world matrix is the left factor here, and the
// recursion keeps to that order. An identity node copies both parent matrices and so avoids a
// multiplication and an inversion.
void UpdateNode(V3DNODE* node, const V3DMATRIX& parentWorld, const V3DMATRIX& parentInverse, bool skinned) {
    if (node->flags & NODE_IDENTITY) {
        node->worldMatrix = parentWorld;
        node->inverseWorldMatrix = parentInverse;
    } else {
        Combine(node);
        V3D_MatMultiply(&parentWorld, &node->combinedMatrix, &node->worldMatrix);
        V3D_MatInverse(&node->worldMatrix, &node->inverseWorldMatrix);
    }
    // Runs after the world matrix is final, because the bone is handed that matrix.
    if (skinned && (node->flags & NODE_BONE) && node->bone)
        V3D_SkinBone(node->bone, node->worldMatrix.m, node);
    if (node->children)
        for (V3DLISTNODE* e = node->children->head; e; e = e->next)
            UpdateNode(static_cast<V3DNODE*>(e->data), node->worldMatrix, node->inverseWorldMatrix, skinned);
}

void UpdateModel(V3DMODEL* model, bool skinned) {
    if (!model || !model->roots)
        return;
    for (V3DLISTNODE* e = model->roots->head; e; e = e->next)
        UpdateNode(static_cast<V3DNODE*>(e->data), V3D_IdentityMatrix, V3D_IdentityMatrix, skinned);
}

void UpdateFromParent(V3DNODE* node, bool skinned) {
    if (!node)
        return;
    // Starts from the parent's stored matrices without refreshing them, so the ancestors must
    // already be up to date. Only this node and its subtree change.
    const V3DNODE* parent = node->parent;
    UpdateNode(node, parent ? parent->worldMatrix : V3D_IdentityMatrix,
               parent ? parent->inverseWorldMatrix : V3D_IdentityMatrix, skinned);
}

bool IsIdentity(const V3DMATRIX* m) {
    // Compares bytes, so a matrix holding -0.0 does not match. The caller then just takes the
    // general path with the same values.
    return memcmp(m->m, V3D_IdentityMatrix.m, sizeof(m->m)) == 0;
}

// The camera's view times a world matrix, with the last row 0 0 0 1.
void ModelView(const V3DMATRIX& view, const V3DMATRIX& world, V3DMATRIX* out) {
    V3D_MatMultiply(&view, &world, out);
    out->m[12] = out->m[13] = out->m[14] = 0;
    out->m[15] = 1;
}

// Updates and draws in a single pass, doing the same matrix work as UpdateNode plus the model-view
// matrix, which an identity node takes over from its parent.
void DrawWalk(V3DNODE* node, const V3DMATRIX& parentWorld, const V3DMATRIX& parentInverse,
              const V3DMATRIX& parentModelView, const V3DCAMERA* camera) {
    V3DMATRIX modelView;
    if (node->flags & NODE_IDENTITY) {
        node->worldMatrix = parentWorld;
        node->inverseWorldMatrix = parentInverse;
        modelView = parentModelView;
    } else {
        Combine(node);
        V3D_MatMultiply(&parentWorld, &node->combinedMatrix, &node->worldMatrix);
        ModelView(camera->view, node->worldMatrix, &modelView);
        V3D_MatInverse(&node->worldMatrix, &node->inverseWorldMatrix);
    }
    if ((node->flags & NODE_BONE) && node->bone)
        V3D_SkinBone(node->bone, node->worldMatrix.m, node);
    // Hiding affects this node alone: its matrices are still updated and its children are still
    // walked, so a visible child below a hidden node is placed correctly.
    if (!(node->flags & g_nodeHideMask))
        v3dmodel::DrawNodeThroughHook(node, modelView.m, node->inverseWorldMatrix.m, camera, node->worldMatrix.m);
    if (node->children)
        for (V3DLISTNODE* e = node->children->head; e; e = e->next)
            DrawWalk(static_cast<V3DNODE*>(e->data), node->worldMatrix, node->inverseWorldMatrix, modelView, camera);
}

}  // namespace

void V3D_SetModelDrawHooks(V3DNodeDrawFn drawNode, V3DTakeStageSetupFn takeStageSetup) {
    g_drawNode = drawNode;
    g_takeStageSetup = takeStageSetup;
}

namespace v3dmodel {

// DrawWalk passes the model-view matrix as world and the real world matrix as cullMatrix, so a
// hook must not read world as model to world.
void DrawNodeThroughHook(V3DNODE* node, const float* world, const float* invWorld, const V3DCAMERA* camera,
                         const float* cullMatrix) {
    if (g_drawNode)
        g_drawNode(node, world, invWorld, camera, cullMatrix);
}

// Called before the first node is drawn. The answer of the stage hook is ignored here, while
// FinishModelDraw acts on it.
void BeginDrawStates(int keepStates) {
    V3D_SetTextureAddressing(0);
    if (g_takeStageSetup)
        g_takeStageSetup();
    // With keepStates the blend states the caller has set stay in force for the model.
    if (!keepStates) {
        V3D_TexBlend_Modulate();
        V3D_DisableBlend();
    }
}

void FinishModelDraw(V3DMODEL* model, const V3DCAMERA* camera, bool forgetPixelShader) {
    V3D_SetTextureAddressing(0);
    // The blend states go back to their defaults only when the hook reports a non-zero result.
    if (g_takeStageSetup && g_takeStageSetup()) {
        V3D_TexBlend_Modulate();
        V3D_DisableBlend();
    }
    // Flushed before the vertex shader is cleared, so that whatever is still waiting goes out with
    // the shader in place.
    V3D_FlushBatch();
    V3D_SetVertexShader(nullptr);
    if (forgetPixelShader)
        V3D_SetPixelShader(nullptr);
    // Asking first avoids setting a state that already has the wanted value.
    if (V3D_GetCullMode() != 1)
        V3D_SetRenderState(22, 1);
    // Comes last because the node walk has by then brought the world matrices up to date.
    if (g_shadowVolumes)
        V3D_BuildShadowVolumes(model, camera);
}

}  // namespace v3dmodel

void V3D_BuildModelIndexBuffers(V3DMODEL* model) {
    // An existing list means the work is done, even if it is empty. If the list could not be
    // created, the pointer stays null and the next call tries again.
    if (!model || model->indexBuffers)
        return;
    model->indexBuffers = V3D_ListCreate();
    if (!model->indexBuffers)
        return;
    IndexBatch batch;
    WalkModel(model, [&](V3DNODE* node) {
        if (node->vertexCount <= 0)
            return;
        // Stays set from the first skinned node with vertices onwards, and applies to the parts
        // already waiting in the batch as well.
        if (node->flags & NODE_SKINNED)
            batch.software = g_softwareVertexProcessing;
        for (int p = 0; p < node->partCount; ++p) {
            V3DMESHPART& part = node->parts[p];
            const int n = 3 * part.triangleCount;
            if (!Drawable(part) || n <= 0 || !part.indices)
                continue;
            const int kind = IsHeight(Flags(part)) ? 1 : 0;
            // Height parts do not share a buffer with others, and a batch closes before it would
            // exceed the limit: 65000 waiting indices and 600 new ones make 65600, so the 65000
            // are written first.
            if ((batch.kind >= 0 && batch.kind != kind) || batch.count + n > kMaxBatch)
                FlushIndices(model, batch);
            batch.kind = kind;
            batch.parts.push_back(&part);
            batch.count += n;
        }
    });
    FlushIndices(model, batch);
}

void V3D_BuildModelVertexBuffers(V3DMODEL* model) {
    if (!model || model->vertexBuffers)
        return;
    g_softwareVertexProcessing = V3D_GetVertexShaderVersion() < gfx::VertexShaderVersion(2, 0) ? 1 : 0;
    // Must come before the batches are gathered and flushed, because WriteVertex reads the bone
    // slots packed here.
    if (model->skin)
        PackSkinVertices(model);
    model->vertexBuffers = V3D_ListCreate();
    if (!model->vertexBuffers)
        return;
    VertexBatch batches[FMT_COUNT];
    auto add = [&](Format format, V3DMESHPART* part) {
        VertexBatch& batch = batches[format];
        if (batch.count + part->vertexCount > kMaxBatch)
            FlushVertices(model, format, batch);
        batch.parts.push_back(part);
        // Recorded before the count grows: with 100 vertices waiting, a part of 40 starts at 100
        // and the next one at 140.
        batch.firsts.push_back(batch.count);
        batch.count += part->vertexCount;
    };
    WalkModel(model, [&](V3DNODE* node) {
        if (node->vertexCount <= 0)
            return;
        const bool skinned = (node->flags & NODE_SKINNED) != 0;
        // Morphing nodes that are not skinned get no vertex buffer here, although the index buffer
        // build still includes their parts.
        if (!skinned && (node->flags & NODE_MORPH))
            return;
        for (int p = 0; p < node->partCount; ++p) {
            V3DMESHPART& part = node->parts[p];
            if (!Drawable(part) || part.vertexCount <= 0 || !part.vertices)
                continue;
            const uint32_t flags = Flags(part);
            const bool bump = (flags & V3D_MAT_DOTBUMP) != 0;
            if (skinned)
                add(bump ? FMT_SKINNED_BUMP : FMT_SKINNED, &part);
            else
                add(IsHeight(flags) ? FMT_HEIGHT : bump ? FMT_BUMP : FMT_PLAIN, &part);
        }
    });
    // Writes the batches that never reached the limit; without this most small models would have
    // no buffers.
    for (int f = 0; f < FMT_COUNT; ++f)
        FlushVertices(model, Format(f), batches[f]);
    // Only after the last flush, since WriteVertex reads the tangent frames up to that point.
    if (model->nodes)
        for (V3DLISTNODE* e = model->nodes->head; e; e = e->next)
            V3D_FreeNodeTangents(static_cast<V3DNODE*>(e->data));
}

void V3D_BuildModelBuffers(V3DMODEL* model) {
    if (!model)
        return;
    // The order matters: this call sets g_softwareVertexProcessing, which the index buffers are
    // created with.
    V3D_BuildModelVertexBuffers(model);
    V3D_BuildModelIndexBuffers(model);
}

void V3D_UpdateModelMatrices(V3DMODEL* model) {
    UpdateModel(model, false);
}
void V3D_UpdateNodeFromParent(V3DNODE* node) {
    UpdateFromParent(node, false);
}
void V3D_UpdateSkinnedModelMatrices(V3DMODEL* model, int noSkinRefresh) {
    // noSkinRefresh leaves out only this reset. The walk below still hands every bone node to
    // V3D_SkinBone.
    if (model && model->skin && !noSkinRefresh)
        V3D_ResetSkin(model);
    UpdateModel(model, true);
}
void V3D_UpdateSkinnedNodeFromParent(V3DNODE* node) {
    // Unlike the whole-model update, this does not reset the skin first; it only passes on the
    // bones found in the subtree.
    UpdateFromParent(node, true);
}

// Builds missing buffers, publishes the current model, camera and skin, and then updates and draws
// the nodes in one walk. The node matrices need no separate update beforehand. A null model or
// camera makes it return without touching any state.
void V3D_DrawModel(V3DMODEL* model, const V3DCAMERA* camera, const V3DMATRIX* rootMatrix, int keepStates,
                   int noSkinRefresh) {
    if (!model || !camera)
        return;
    g_drawModel = model;
    g_drawCamera = camera;
    V3D_BuildModelVertexBuffers(model);
    V3D_BuildModelIndexBuffers(model);
    if (model->skin && !noSkinRefresh)
        V3D_ResetSkin(model);
    // Null and 0 for a model without a skin, so that the values of the previously drawn model do
    // not linger.
    g_currentSkinMatrices = model->skin ? model->skin->boneMatrices : nullptr;
    g_currentSkinBoneCount = model->skin ? model->skin->boneCount : 0;
    ++g_currentSkinSerial;
    v3dmodel::BeginDrawStates(keepStates);
    V3DMATRIX world = V3D_IdentityMatrix, inverse = V3D_IdentityMatrix, modelView = camera->view;
    // A null root matrix and an identity one are treated alike, which saves the inversion and the
    // extra product.
    if (rootMatrix && !IsIdentity(rootMatrix)) {
        world = *rootMatrix;
        V3D_MatInverseAffine(rootMatrix, &inverse);
        // An identity node hands on its parent's model-view as it is: for the roots that must carry the root
        // matrix too, or a root without a transform of its own would be drawn as if the root were the identity.
        ModelView(camera->view, world, &modelView);
    }
    // Set before the walk because nodes may be drawn as soon as it begins.
    V3D_SetProjectionMatrix(&camera->proj);
    if (model->roots)
        for (V3DLISTNODE* e = model->roots->head; e; e = e->next)
            DrawWalk(static_cast<V3DNODE*>(e->data), world, inverse, modelView, camera);
    v3dmodel::FinishModelDraw(model, camera, false);
}

void V3D_DrawModelSimple(const V3DCAMERA* camera, V3DMODEL* model) {
    V3D_DrawModel(model, camera, nullptr, 0, 0);
}

// Returns cache misses per index for a first-in, first-out cache, so lower is better and 1.0 means
// no reuse. Invalid input, or a model with nothing to count, also gives 1.0. For the indices 0 1 2
// 2 1 3 and a cache of 4 there are 4 misses in 6, about 0.67.
float V3D_MeasureVertexCache(V3DMODEL* model, int cacheSize) {
    if (!model || cacheSize < 1 || !model->nodes)
        return 1.0f;
    std::vector<int> cache(size_t(cacheSize), -1);
    long misses = 0, total = 0;
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        if (node->flags & g_nodeHideMask)
            continue;
        for (int p = 0; p < node->partCount; ++p) {
            const V3DMESHPART& part = node->parts[p];
            // Starting from an empty fill makes the old entries unreachable. That is needed
            // because indices count within a part, so the same number in the next part is another
            // vertex.
            int fill = 0, write = 0;
            for (int i = 0; part.indices && i < 3 * part.triangleCount; ++i) {
                const int index = part.indices[i];
                bool hit = false;
                // Looks back through the filled entries of the ring only. A hit does not move the
                // entry, which is what makes the cache first-in, first-out rather than least
                // recently used.
                for (int k = 0, slot = write; k < fill; ++k) {
                    slot = slot == 0 ? cacheSize - 1 : slot - 1;  // newest first
                    if (cache[size_t(slot)] == index) {
                        hit = true;
                        break;
                    }
                }
                ++total;
                if (!hit) {
                    ++misses;
                    cache[size_t(write)] = index;
                    // Once the ring is full, this position holds the oldest entry, which the next
                    // miss overwrites.
                    write = (write + 1) % cacheSize;
                    if (fill < cacheSize)
                        ++fill;
                }
            }
        }
    }
    return total ? float(misses) / float(total) : 1.0f;
}
