// Shared by the benchmarks: a writer-made model with the material "stone", loaded from memory as the asset side loads
// models, and the one-part node most of them draw or query.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/matlib.h"
#include "tools/model_writer.h"

struct WriterModel {
    std::string bytes;
    VFDIR* dir = nullptr;
    V3DMATLIB* library = nullptr;
    V3DMODEL* model = nullptr;

    // Writes the nodes into a model file and loads it; false when it could not be loaded.
    bool Load(const std::vector<modelwriter::Node>& nodes) {
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"stone"});
        for (const modelwriter::Node& node : nodes)
            w.NodeChunk(node);
        w.End();
        bytes = w.bytes();
        dir = VF_CreateMemoryDir();
        VF_AddMemoryFile(dir, bytes.data(), uint32_t(bytes.size()));
        library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        V3D_MatLib_Add(library, V3D_ML_MATERIALS, "stone", V3D_NewMaterial(nullptr));
        model = V3D_LoadModelFile(dir, "image.jpg", library, nullptr);
        return model != nullptr;
    }
    // Frees the model, its library and the file (the destructor does it when not done before).
    void Free() {
        if (model)
            V3D_FreeModel(model);
        if (library)
            V3D_MatLib_Free(library);
        if (dir)
            VF_CloseDir(dir);
        model = nullptr;
        library = nullptr;
        dir = nullptr;
    }
    ~WriterModel() { Free(); }
};

// A node of one part over the box: the given corners (3 floats each) as a fan of triangles.
inline modelwriter::Node FanNode(const std::string& name, const std::string& parent, const float* box,
                                 const std::vector<std::vector<float>>& corners) {
    modelwriter::Node node;
    node.name = name;
    node.parent = parent;
    std::copy(box, box + 6, node.box);
    modelwriter::Part part;
    for (const auto& c : corners)
        part.vertices.push_back({{c[0], c[1], c[2]}, {0, 0, 1}, 0, 0});
    for (uint16_t i = 1; i + 1 < uint16_t(corners.size()); ++i)
        part.indices.insert(part.indices.end(), {0, i, uint16_t(i + 1)});
    node.parts.push_back(part);
    return node;
}
