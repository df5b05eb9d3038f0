// Fuzz target: the input as a ".v3c" model and, after a split its first byte chooses, its hit-volume companion, both
// on the file layer's search path, loaded through the model reader; then property, face-group, tree and skinning walks,
// and the free.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_layer.h"
#include "models/v3d_model.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"

namespace {

// Turns each input into two files on disk, loads them as one model, walks the result and frees it.
// The material library and its four materials are built on the first call and shared by later
// runs, as are the temporary folder and its search-path entry, so a run costs two file writes and
// a load. The first input byte does double duty: it places the split between the files and sets
// the two loader switches, which are written again before each load.
V3DMATLIB* Library() {
    static V3DMATLIB* library = [] {
        VF_Init();
        V3DMATLIB* lib = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        const std::pair<const char*, uint32_t> materials[] = {
            {"DEFAULT", 0}, {"a", V3D_MAT_DOTBUMP}, {"b", V3D_MAT_ALPHATEST}, {"c", V3D_MAT_ENVMAP}};
        for (const auto& [name, flags] : materials) {
            V3DMATERIAL* m = V3D_NewMaterial(nullptr);
            m->flags = flags;
            V3D_MatLib_Add(lib, V3D_ML_MATERIALS, name, m);
        }
        return lib;
    }();
    return library;
}

void Walk(V3DMODEL* model) {
    const int count = V3D_GetNodeCount(model);
    for (int i = 0; i < count; ++i) {
        V3DNODE* node = V3D_GetNodeAt(model, i);
        const char *key, *value;
        // The loop has no count to go by; it ends when the getter returns 0 for index p. The key
        // it hands out goes straight back into the integer getter.
        for (int p = 0; V3D_GetNodePropertyAt(node, p, &value, &key); ++p) {
            int32_t n;
            V3D_GetNodePropertyInt(node, key, &n);
        }
        for (int g = 0; g < V3D_GetFaceGroupCount(node); ++g) {
            V3D_SetFaceGroupActive(g, node, 1);
            V3D_SetFaceGroupActive(g, node, 0);
        }
        for (int p = 0; p < node->partCount; ++p) {
            const V3DMESHPART& part = node->parts[p];
            if (!part.collisionTree)
                continue;
            const float box[6] = {part.collisionTree->boxMin[0], part.collisionTree->boxMin[1],
                                  part.collisionTree->boxMin[2], part.collisionTree->boxMax[0],
                                  part.collisionTree->boxMax[1], part.collisionTree->boxMax[2]};
            // The slant keeps all three direction components non-zero: from z = 100 the ray
            // reaches (1, 2, 0) at t = 100.
            const float origin[3] = {0, 0, 100}, direction[3] = {0.01f, 0.02f, -1};
            float t = 1e30f, u, v;
            const uint16_t* tri;
            V3D_RayCollTree(part.vertices, box, part.collisionTree->nodes, origin, direction, &t, &tri, &u, &v,
                            part.material);
        }
    }
    for (int h = 0; h < V3D_GetHelperCount(model); ++h)
        V3D_GetHelperPropertyCount(V3D_GetHelperAt(model, h));
    // The skinning switch is not tied to a model, so it is put back to 1 after the bones have been
    // skinned with the identity matrix.
    if (model->skin) {
        V3D_EnableHardwareSkinning(0);
        V3D_ResetSkin(model);
        for (int i = 0; i < count; ++i) {
            V3DNODE* node = V3D_GetNodeAt(model, i);
            if (node->bone)
                V3D_SkinBone(node->bone, V3D_IdentityMatrix.m, node);
        }
        V3D_EnableHardwareSkinning(1);
    }
    if (model->hitVolumes) {
        const float origin[3] = {0, 0, 0}, direction[3] = {1, 0, 0};
        float distance, normal[3];
        V3DNODE* hit;
        V3D_RayHitVolumes(model->hitVolumes, 1000, origin, direction, &distance, &hit, normal, 1);
    }
    float box[6], sphere[5];
    V3D_GetModelBounds(model, box);
    V3D_ComputeModelSphere(model, sphere);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // This call must come before VF_PushPath below, because building the library is what runs
    // VF_Init.
    V3DMATLIB* library = Library();
    const size_t rest = size - 1;
    // Byte 0 leaves the model empty and 255 leaves the companion empty. With 100 bytes after the
    // first, a value of 128 gives 12800 / 255 = 50 bytes to each.
    const size_t split = rest * data[0] / 255;
    const std::string model(reinterpret_cast<const char*>(data + 1), split);
    const std::string companion(reinterpret_cast<const char*>(data + 1 + split), rest - split);
    // Both files on disk in a folder on the search path: writing them is far cheaper than an archive per run.
    static os::TempDir tmp("model_fuzz");
    static const bool pushed = [] {
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        return true;
    }();
    (void)pushed;
    tmp.Write("m.v3c", model);
    tmp.Write("m.v3P", companion);
    VFDIR* dir = nullptr;
    V3D_SetStripAgNodes(data[0] & 1);
    V3D_SetDropBoneGeometry(data[0] & 2);
    // A null result means the input was refused, so there is nothing to walk or free.
    if (V3DMODEL* loaded = V3D_LoadModelFile(dir, "m.v3c", library, nullptr)) {
        Walk(loaded);
        V3D_FreeModel(loaded);
    }
    return 0;
}
