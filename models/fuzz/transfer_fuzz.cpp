// Fuzz target: the input (after a first byte choosing the coefficient count) as a transfer-coefficient file for a
// writer-made model of two nodes, read through the file layer's search path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_layer.h"
#include "models/transfer_coeffs.h"
#include "models/v3d_model.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "tools/model_writer.h"

namespace {

// Loads every input as a coefficient file over one small model that is written, loaded once and
// then kept for the whole process. That model has three quads of two triangles each, one in the
// floor and two in the roof. It is not reset between runs, so a run starts from whatever the
// earlier loads left in it.
modelwriter::Part Quad(float height) {
    modelwriter::Part p;
    p.material = 0;
    p.vertices = {{{0, 0, height}, {0, 0, 1}, 0, 0},
                  {{1, 0, height}, {0, 0, 1}, 1, 0},
                  {{1, 1, height}, {0, 0, 1}, 1, 1},
                  {{0, 1, height}, {0, 0, 1}, 0, 1}};
    p.indices = {0, 1, 2, 0, 2, 3};
    return p;
}

V3DMATLIB* g_library;  // lives as long as the model

V3DMODEL* Model() {
    // The order matters: VF_Init comes before the path is pushed, and the library holds "stone"
    // before the model that names it is loaded.
    static V3DMODEL* model = [] {
        VF_Init();
        V3DMATLIB* lib = g_library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        V3D_MatLib_Add(lib, V3D_ML_MATERIALS, "stone", V3D_NewMaterial(nullptr));
        modelwriter::ModelWriter w(7);
        w.Helpers({});
        w.Materials({"stone"});
        modelwriter::Node floor;
        floor.name = "floor";
        floor.parts = {Quad(0)};
        modelwriter::Node roof;
        roof.name = "roof";
        roof.parts = {Quad(2), Quad(3)};
        w.NodeChunk(floor);
        w.NodeChunk(roof);
        w.End();
        static os::TempDir tmp("transfer_fuzz_model");
        tmp.Write("m.v3c", w.bytes());
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        return V3D_LoadModelFile(nullptr, "m.v3c", lib, nullptr);
    }();
    return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    V3DMODEL* model = Model();
    // The static model is built only once, so if its load failed, every later run ends here too.
    if (!model || size < 1)
        return 0;
    static os::TempDir tmp("transfer_fuzz");
    static const bool pushed = [] {
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        return true;
    }();
    (void)pushed;
    // The count is set before the load and stays within 0 to 4: byte 7 gives 2, and 255 gives 0.
    V3D_SetTransferCoeffCount(data[0] % 5);
    tmp.Write("t.tc", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    V3D_LoadTransferCoeffs(model, nullptr, "t.tc");
    return 0;
}
