// The skin block: reading bones and weighted vertices, and CPU skinning (reset pass and per-bone contributions).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "models/model_draw.h"
#include "models/model_local.h"

using namespace v3dmodel;

namespace {

// Reads a model's skin data and deforms its mesh vertices on the CPU. ParseSkin takes mesh names
// as text lines, then binary bone records, and stores for each weight the vertex position and
// normal already multiplied by that weight. Skinning then has two steps: V3D_ResetSkin zeroes the
// mesh vertices, and V3D_SkinBone adds one bone's share to them, so a reset must come before the
// first bone. V3D_SkinFromModel runs both steps with the world matrices of another model. When
// hardware skinning is on, the reset does nothing and V3D_SkinBone just copies the matrix into the
// bone's slot of the skin's matrix block.
constexpr int kMaxSkinLines = 1000;
constexpr int kMaxSkinRecords = 1000;

// Walks only as many meshes and parts as the counts claim. ReadBoneMeshes raises those counts as
// it starts an entry, so a bone that was read halfway can be freed here too. The bone's matrix is
// not freed, because it points into the block owned by the skin.
void FreeBone(V3DBONE* bone) {
    if (!bone)
        return;
    for (int m = 0; m < bone->meshCount && bone->meshes; ++m) {
        V3DBONEMESH& mesh = bone->meshes[m];
        for (int p = 0; p < mesh.partCount && mesh.parts; ++p)
            V3D_Free(mesh.parts[p].weights);
        V3D_Free(mesh.parts);
    }
    V3D_Free(bone->meshes);
    V3D_Free(bone);
}

// Frees a bone node's parts and geometry: bones carry no visible geometry.
void DropGeometry(V3DNODE* node) {
    for (int p = 0; p < node->partCount; ++p) {
        V3D_Free(node->parts[p].tangents);
        V3D_FreeCollTree(node->parts[p].collisionTree);
    }
    V3D_Free(node->parts);
    V3D_Free(node->vertexBlock);
    V3D_Free(node->indexBlock);
    node->parts = nullptr;
    node->vertexBlock = node->indexBlock = nullptr;
    node->vertices = nullptr;
    node->indices = nullptr;
    // With the counts at zero, loops over the node's parts and vertices do nothing, and
    // WeightsInside rejects any weight that still names this node.
    node->partCount = node->vertexCount = node->triangleCount = 0;
}

// Tests only the upper bounds again, since negative indices were refused during reading. Parts
// without weights pass even if their node or part does not exist.
bool WeightsInside(const V3DBONE* bone) {
    for (int m = 0; m < bone->meshCount; ++m) {
        const V3DBONEMESH& mesh = bone->meshes[m];
        for (int p = 0; p < mesh.partCount; ++p) {
            const V3DBONEPART& part = mesh.parts[p];
            if (part.weightCount == 0)
                continue;
            if (!mesh.node || part.partIndex >= mesh.node->partCount)
                return false;
            for (int w = 0; w < part.weightCount; ++w)
                if (part.weights[w].vertexIndex >= mesh.node->parts[part.partIndex].vertexCount)
                    return false;
        }
    }
    return true;
}

// A node that is already a root is taken out of the list and appended again, which moves it to the
// tail without listing it twice.
void MakeLastRoot(V3DMODEL* model, V3DNODE* node) {
    if (node->parent) {
        V3D_DetachNode(model, node);
    } else {
        V3D_ListRemoveData(model->roots, node);
        V3D_ListAddTail(model->roots, nullptr, 0, node);
    }
}

// Reads one bone's records: a mesh count, then for each mesh a line index and a part count, for
// each part an index and a weight count, and for each weight a vertex index and a float. On false
// the bone stays partly filled, and ParseSkin frees it with the whole skin.
bool ReadBoneMeshes(ByteCursor& in, V3DSKIN* skin, V3DBONE* bone, V3DNODE** meshNodes, int meshLines) {
    const int32_t meshCount = in.I32();
    // A mesh record takes at least two 32-bit values, so 100 remaining bytes can hold no more than
    // 12 of them. Testing this before the allocation keeps a damaged count from asking for a huge
    // block.
    if (in.cut || meshCount < 0 || meshCount > kMaxSkinRecords || size_t(meshCount) > in.Left() / 8)
        return false;
    if (meshCount > 0) {
        bone->meshes = static_cast<V3DBONEMESH*>(V3D_Malloc(sizeof(V3DBONEMESH) * size_t(meshCount)));
        if (!bone->meshes)
            return false;
        std::memset(bone->meshes, 0, sizeof(V3DBONEMESH) * size_t(meshCount));
    }
    (void)skin;
    for (int m = 0; m < meshCount; ++m) {
        V3DBONEMESH& mesh = bone->meshes[m];
        // Counted before its content is read, so that FreeBone reaches whatever this entry
        // allocates even if a later read fails.
        bone->meshCount = m + 1;
        const int32_t meshIndex = in.I32();
        const int32_t partCount = in.I32();
        if (in.cut || meshIndex < 0 || meshIndex >= meshLines || partCount < 0 || partCount > kMaxSkinRecords ||
            size_t(partCount) > in.Left() / 8)
            return false;
        V3DNODE* node = meshNodes[meshIndex];
        // This is null when the mesh line named no node of the model. Such a mesh is still
        // accepted as long as its parts have no weights.
        mesh.node = node;
        mesh.meshIndex = meshIndex;
        if (partCount > 0) {
            mesh.parts = static_cast<V3DBONEPART*>(V3D_Malloc(sizeof(V3DBONEPART) * size_t(partCount)));
            if (!mesh.parts)
                return false;
            std::memset(mesh.parts, 0, sizeof(V3DBONEPART) * size_t(partCount));
        }
        for (int p = 0; p < partCount; ++p) {
            V3DBONEPART& part = mesh.parts[p];
            mesh.partCount = p + 1;
            part.partIndex = in.I32();
            const int32_t count = in.I32();
            if (in.cut || part.partIndex < 0 || part.partIndex > kMaxSkinRecords || count < 0 ||
                size_t(count) > in.Left() / 8)
                return false;
            // A weight must name a vertex of an existing part of an existing mesh node.
            if (count > 0 && (!node || part.partIndex >= node->partCount))
                return false;
            if (count > 0) {
                part.weights = static_cast<V3DWEIGHTEDVERTEX*>(V3D_Malloc(sizeof(V3DWEIGHTEDVERTEX) * size_t(count)));
                if (!part.weights)
                    return false;
            }
            // Set before the weights are read. After a failure the rest of the array is
            // uninitialised, which does no harm because the skin is then only freed, never used.
            part.weightCount = count;
            for (int w = 0; w < count; ++w) {
                V3DWEIGHTEDVERTEX& wv = part.weights[w];
                wv.vertexIndex = in.I32();
                wv.weight = in.F32();
                const V3DMESHPART& meshPart = node->parts[part.partIndex];
                // This has to come before the vertex is fetched, as the index comes straight from
                // the file.
                if (in.cut || wv.vertexIndex < 0 || wv.vertexIndex >= meshPart.vertexCount)
                    return false;
                const V3DVERTEX& v = meshPart.vertices[wv.vertexIndex];
                // Multiplying once here saves it per frame: position (2, 0, 4) with weight 0.25 is
                // stored as (0.5, 0, 1). V3D_SkinBone must therefore scale only the matrix
                // translation by the weight.
                for (int k = 0; k < 3; ++k) {
                    wv.weightedPosition[k] = v.position[k] * wv.weight;
                    wv.weightedNormal[k] = v.normal[k] * wv.weight;
                }
            }
        }
    }
    return true;
}

}  // namespace

namespace v3dmodel {

// Returns a complete skin or null. On failure V3D_FreeSkin releases what was built, but changes
// already made to the model's nodes, such as flags, matrices and root order, remain.
V3DSKIN* ParseSkin(ByteCursor& in, V3DMODEL* model) {
    auto* skin = static_cast<V3DSKIN*>(V3D_Malloc(sizeof(V3DSKIN)));
    if (!skin)
        return nullptr;
    // Fields not reached before an early failure must read as null or zero, because V3D_FreeSkin
    // runs on the unfinished skin.
    std::memset(skin, 0, sizeof *skin);
    skin->bones = V3D_ListCreate();
    skin->bonesByName = V3D_ListCreate();
    skin->meshes = V3D_ListCreate();
    V3DNODE** meshNodes = nullptr;
    char line[32];
    int lines = -1;
    // The first line holds the number of mesh names. Each name line needs at least one byte, so a
    // number above the bytes left is refused before anything is allocated for it.
    bool ok = skin->bones && skin->bonesByName && skin->meshes && in.Gets(line, sizeof line) &&
              std::sscanf(line, "%d", &lines) == 1 && lines >= 0 && lines <= kMaxSkinLines &&
              size_t(lines) <= in.Left();
    if (ok && lines > 0)
        ok = (meshNodes = static_cast<V3DNODE**>(V3D_Malloc(sizeof(V3DNODE*) * size_t(lines)))) != nullptr;
    for (int i = 0; ok && i < lines; ++i) {
        ok = in.Gets(line, sizeof line) != nullptr;
        if (!ok)
            break;
        // Removes line ends in place, so "Body\r\n" becomes "Body" and can match a node name. The
        // write position never passes the read position.
        char* out = line;
        for (char* p = line; *p; ++p)
            if (*p != '\r' && *p != '\n')
                *out++ = *p;
        *out = 0;
        V3DNODE* node = V3D_FindNode(line, model);
        // A null for an unknown name is kept in the array and in the list, because bone records
        // refer to mesh lines by position and skipping one would shift those after it.
        meshNodes[i] = node;
        ok = V3D_ListAddTail(skin->meshes, nullptr, 0, node) != nullptr;
        if (node) {
            // The bone matrices carry the skinned vertices to their final place, so the node's own
            // matrices become identity to avoid moving them a second time.
            node->flags = (node->flags & ~NODE_SPHERECULL) | NODE_SKINNED;
            node->baseMatrix = node->inverseBaseMatrix = node->localMatrix = node->combinedMatrix = V3D_IdentityMatrix;
            MakeLastRoot(model, node);
        }
    }
    const int32_t boneCount = ok ? in.I32() : 0;
    ok = ok && !in.cut && boneCount >= 0 && boneCount <= V3D_MAX_SKIN_BONES;
    if (ok && boneCount > 0) {
        // One block holds 12 floats per bone, the upper three rows of its matrix: bone 5 starts at
        // float 60. Each slot starts as identity, 48 bytes of it.
        skin->boneMatrices = static_cast<float*>(V3D_Malloc(sizeof(float) * 12 * size_t(boneCount)));
        ok = skin->boneMatrices != nullptr;
        for (int b = 0; ok && b < boneCount; ++b)
            std::memcpy(skin->boneMatrices + 12 * b, V3D_IdentityMatrix.m, 48);
    }
    if (ok)
        skin->boneCount = boneCount;
    for (int b = 0; ok && b < boneCount; ++b) {
        char name[32];
        if (!(ok = in.Name(name, 32)))
            break;
        auto* bone = static_cast<V3DBONE*>(V3D_Malloc(sizeof(V3DBONE)));
        if (!(ok = bone != nullptr))
            break;
        std::memset(bone, 0, sizeof *bone);
        bone->nameHash = static_cast<int32_t>(V3D_HashString(name));
        // May be null when the model has no node of that name. The bone is still added, so that
        // its list position keeps matching its matrix slot.
        bone->node = V3D_FindNode(name, model);
        bone->matrix = skin->boneMatrices + 12 * b;
        std::memcpy(bone->bindMatrix, V3D_IdentityMatrix.m, 64);
        // Until this succeeds V3D_FreeSkin cannot find the bone, so it is freed by hand.
        // Afterwards the bones list owns it, and bonesByName merely refers to it.
        if (!V3D_ListAddTail(skin->bones, name, 0, bone)) {
            V3D_Free(bone);
            ok = false;
            break;
        }
        ok = V3D_ListAddTail(skin->bonesByName, name, 0, bone) != nullptr;
        if (ok && bone->node) {
            bone->node->flags |= NODE_BONE;
            // If two bones name the same node, the later one takes this pointer. That is why
            // V3D_FreeSkin compares it before clearing.
            bone->node->bone = bone;
            if (g_dropBoneGeometry)
                DropGeometry(bone->node);
        }
        ok = ok && ReadBoneMeshes(in, skin, bone, meshNodes, lines);
    }
    V3D_Free(meshNodes);
    // A later bone may have dropped the geometry of a mesh that earlier bones weight: check every weight against
    // the meshes as they are now.
    for (V3DLISTNODE* e = ok ? skin->bones->head : nullptr; e && ok; e = e->next)
        ok = WeightsInside(static_cast<V3DBONE*>(e->data));
    if (!ok) {
        V3D_FreeSkin(skin);
        return nullptr;
    }
    return skin;
}

}  // namespace v3dmodel

V3DSKIN* V3D_LoadSkin(V3DMODEL* model, VFFILE* file) {
    return ParseRestOfFile<V3DSKIN>(file, model, ParseSkin);
}

// A null path or a file that does not open gives null. The file is closed whether or not the parse
// succeeded.
V3DSKIN* V3D_LoadSkinFile(const char* path, V3DMODEL* model, VFDIR* dir) {
    VFFILE* file = path ? VF_Open(dir, path, "rb") : nullptr;
    if (!file)
        return nullptr;
    V3DSKIN* skin = V3D_LoadSkin(model, file);
    VF_Close(file);
    return skin;
}

// Bones are freed through the bones list alone, since bonesByName holds the same pointers and a
// second pass would free them twice.
void V3D_FreeSkin(V3DSKIN* skin) {
    if (!skin)
        return;
    if (skin->bones) {
        for (V3DLISTNODE* e = skin->bones->head; e; e = e->next) {
            auto* bone = static_cast<V3DBONE*>(e->data);
            // A node keeps no pointer to a freed bone.
            if (bone->node && bone->node->bone == bone)
                bone->node->bone = nullptr;
            FreeBone(bone);
        }
    }
    V3D_ListDestroy(skin->bones);
    V3D_ListDestroy(skin->bonesByName);
    V3D_ListDestroy(skin->meshes);
    V3D_Free(skin->boneMatrices);
    V3D_Free(skin);
}

// Prepares the skin's meshes for a new round of V3D_SkinBone calls, which add to the vertices
// instead of overwriting them.
void V3D_ResetSkin(V3DMODEL* model) {
    if (!model || !model->skin || V3D_HardwareSkinningEnabled())
        return;
    V3DSKIN* skin = model->skin;
    for (V3DLISTNODE* e = skin->meshes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        if (!node)
            continue;
        node->sphereCentre[0] = node->sphereCentre[1] = node->sphereCentre[2] = 0.0f;
        // A negative radius marks the sphere as empty, and V3D_SkinBone then takes the first
        // bone's sphere whole.
        node->sphereRadius = node->sphereRadiusSq = -1.0f;
        // Someone has written new rest vertices, so the weighted copies are rebuilt from them.
        // This must happen before the zeroing below, and the flag must be cleared, or the next
        // reset would take skinned results for rest vertices.
        if (node->flags & NODE_VERTSCHANGED) {
            node->flags &= ~NODE_VERTSCHANGED;
            for (V3DLISTNODE* b = skin->bones->head; b; b = b->next) {
                auto* bone = static_cast<V3DBONE*>(b->data);
                for (int m = 0; m < bone->meshCount; ++m) {
                    if (bone->meshes[m].node != node)
                        continue;
                    for (int p = 0; p < bone->meshes[m].partCount; ++p) {
                        const V3DBONEPART& part = bone->meshes[m].parts[p];
                        const V3DMESHPART& meshPart = node->parts[part.partIndex];
                        for (int w = 0; w < part.weightCount; ++w) {
                            V3DWEIGHTEDVERTEX& wv = part.weights[w];
                            const V3DVERTEX& v = meshPart.vertices[wv.vertexIndex];
                            for (int k = 0; k < 3; ++k) {
                                wv.weightedPosition[k] = v.position[k] * wv.weight;
                                wv.weightedNormal[k] = v.normal[k] * wv.weight;
                            }
                        }
                    }
                }
            }
        }
        for (int i = 0; i < node->vertexCount; ++i) {
            // Only the position and normal are cleared; other vertex fields such as texture
            // coordinates keep their values.
            std::memset(node->vertices[i].position, 0, 12);
            std::memset(node->vertices[i].normal, 0, 12);
        }
    }
}

// Adds one bone's share to its meshes. The matrix m holds rows of four floats with the translation
// last. When boneNode is given, its sphere also enlarges the bounding sphere of each mesh it
// moves.
void V3D_SkinBone(V3DBONE* bone, const float* m, V3DNODE* boneNode) {
    if (!bone || !m)
        return;
    if (V3D_HardwareSkinningEnabled()) {
        if (bone->matrix) {
            std::memcpy(bone->matrix, m, 48);
            ++g_currentSkinSerial;  // items built before this change keep their own copy of the palette
        }
        return;
    }
    for (int i = 0; i < bone->meshCount; ++i) {
        const V3DBONEMESH& mesh = bone->meshes[i];
        V3DNODE* node = mesh.node;
        // A hidden mesh is skipped unless shadow volumes are on and it carries NODE_SHADOW,
        // because its vertices are then still needed for casting.
        if (!node || ((node->flags & NODE_HIDDEN) && !(g_shadowVolumes && (node->flags & NODE_SHADOW))))
            continue;
        if (boneNode) {
            float c[3];
            TransformPoint(m, boneNode->sphereCentre, c);
            const float r = boneNode->sphereRadius;
            if (node->sphereRadius < 0.0f) {
                std::memcpy(node->sphereCentre, c, 12);
                node->sphereRadius = r;
                node->sphereRadiusSq = r * r;
            } else {
                const float dv[3] = {node->sphereCentre[0] - c[0], node->sphereCentre[1] - c[1],
                                     node->sphereCentre[2] - c[2]};
                const float d2 = dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2];
                if (boneNode->sphereRadiusSq + d2 > node->sphereRadiusSq) {
                    const float d = std::sqrt(d2);
                    // The smallest sphere around both spans their outer ends. With radius 2 at 0
                    // and a bone sphere of radius 1 at 3, R is (2 + 3 + 1) / 2 = 3 and the centre
                    // moves to 1, covering -2 to 4.
                    const float R = (node->sphereRadius + d + r) * 0.5f;
                    // Concentric spheres have no direction to move in, and dividing by d would
                    // fail, so only the radius grows.
                    if (d > 0.0f)
                        for (int k = 0; k < 3; ++k)
                            node->sphereCentre[k] += (node->sphereRadius - R) * dv[k] / d;
                    node->sphereRadius = R;
                    node->sphereRadiusSq = R * R;
                }
            }
        }
        for (int p = 0; p < mesh.partCount; ++p) {
            const V3DBONEPART& part = mesh.parts[p];
            if (part.partIndex >= node->partCount)
                continue;
            V3DVERTEX* vertices = node->parts[part.partIndex].vertices;
            for (int w = 0; w < part.weightCount; ++w) {
                const V3DWEIGHTEDVERTEX& wv = part.weights[w];
                V3DVERTEX& v = vertices[wv.vertexIndex];
                const float* P = wv.weightedPosition;
                const float* N = wv.weightedNormal;
                for (int r = 0; r < 3; ++r) {
                    const float* row = m + 4 * r;
                    // The translation is scaled here because P already contains the weight: two
                    // bones of weight 0.5 that both move by 10 add 5 each. Normals take no
                    // translation.
                    v.position[r] += row[0] * P[0] + row[1] * P[1] + row[2] * P[2] + row[3] * wv.weight;
                    v.normal[r] += row[0] * N[0] + row[1] * N[1] + row[2] * N[2];
                }
            }
        }
    }
}

// Poses one model's skin by the nodes of another, matched by name and stored hash. The results are
// in world space, so the source's world matrices must be up to date. Bones without a matching node
// add nothing.
void V3D_SkinFromModel(V3DMODEL* skinned, V3DMODEL* source) {
    if (!skinned || !source || !skinned->skin || !source->skin)
        return;
    V3D_ResetSkin(skinned);
    for (V3DLISTNODE* e = skinned->skin->bones->head; e; e = e->next) {
        auto* bone = static_cast<V3DBONE*>(e->data);
        V3DNODE* node = V3D_FindNodeHashed(e->name, source, bone->nameHash);
        if (node)
            V3D_SkinBone(bone, node->worldMatrix.m, node);
    }
}
