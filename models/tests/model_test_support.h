// Shared fixture of the model tests: a material library with a few named materials, loading writer-made bytes from
// a memory dir, and small geometry builders for the writer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/matlib.h"
#include "tools/model_writer.h"

namespace mtest {

using modelwriter::ModelWriter;
using modelwriter::Node;
using modelwriter::Part;
using modelwriter::Vertex;

inline Vertex V(float x, float y, float z, float u = 0, float v = 0, float nx = 0, float ny = 0, float nz = 1) {
    return Vertex{{x, y, z}, {nx, ny, nz}, u, v};
}

// A unit quad in the plane z = height as two triangles.
inline Part Quad(int material, float height = 0.0f, float size = 1.0f) {
    Part p;
    p.material = material;
    p.vertices = {V(0, 0, height, 0, 0), V(size, 0, height, 1, 0), V(size, size, height, 1, 1),
                  V(0, size, height, 0, 1)};
    p.indices = {0, 1, 2, 0, 2, 3};
    return p;
}

inline Node MakeNode(const std::string& name, const std::string& parent, std::vector<Part> parts = {}) {
    Node n;
    n.name = name;
    n.parent = parent;
    n.parts = std::move(parts);
    return n;
}

// The node with a bounding sphere (the writer leaves it empty, which sphere culling would reject).
inline Node Bounded(Node node, float x, float y, float z, float radius) {
    const float sphere[5] = {x, y, z, radius, radius * radius};
    std::copy(sphere, sphere + 5, node.sphere);
    return node;
}

// A version 5-7 file head: no helpers, the given materials.
inline ModelWriter Head(int version, const std::vector<std::string>& materials = {"stone"}) {
    ModelWriter w(version);
    w.Helpers({});
    w.Materials(materials);
    return w;
}

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        VF_Init();
        g_stripAgNodes = 0;
        g_dropBoneGeometry = 1;
        V3D_EnableHardwareSkinning(1);
        V3D_SetMaterialNameSuffix(nullptr);
        lib_ = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        for (const auto& [name, flags] : std::vector<std::pair<const char*, uint32_t>>{{"DEFAULT", 0},
                                                                                       {"stone", 0},
                                                                                       {"bump", V3D_MAT_DOTBUMP},
                                                                                       {"ghost", V3D_MAT_INVISIBLE},
                                                                                       {"env", V3D_MAT_ENVMAP},
                                                                                       {"rough_rock", 0}}) {
            V3DMATERIAL* m = V3D_NewMaterial(nullptr);
            m->flags = flags;
            V3D_MatLib_Add(lib_, V3D_ML_MATERIALS, name, m);
        }
    }
    void TearDown() override {
        V3D_FreeModel(model_);
        if (dir_)
            VF_CloseDir(dir_);
        V3D_MatLib_Free(lib_);
        V3D_MatLib_Free(lib2_);
    }

    V3DMATERIAL* Mat(const char* name) { return V3D_MatLib_FindMaterial(lib_, name); }

    // Loads the bytes as the memory dir's one entry; the model is freed at tear-down (or by the next Load).
    V3DMODEL* Load(const std::string& bytes, V3DMATLIB* library = nullptr, V3DMATLIB* shared = nullptr) {
        V3D_FreeModel(model_);
        model_ = nullptr;
        if (dir_)
            VF_CloseDir(dir_);
        block_ = bytes;
        dir_ = VF_CreateMemoryDir();
        EXPECT_EQ(VF_AddMemoryFile(dir_, block_.data(), uint32_t(block_.size())), VF_OK);
        model_ = V3D_LoadModelFile(dir_, "image.jpg", library ? library : lib_, shared);
        status_ = V3D_GetModelLoadStatus();
        return model_;
    }

    V3DMATLIB* lib_ = nullptr;
    V3DMATLIB* lib2_ = nullptr;
    V3DMODEL* model_ = nullptr;
    VFDIR* dir_ = nullptr;
    std::string block_;
    int status_ = -1;
};

}  // namespace mtest
