// Fuzz target: bytes read as a soft body's tetrahedral mesh text through the file layer; a file that is taken is
// linked to a small node and its linked positions read back from the file's own vertices and tetrahedra.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/file_layer.h"
#include "physics/cloth/soft_body_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    VFDIR* dir = VF_CreateMemoryDir();
    if (!dir)
        return 0;
    TetMeshText mesh;
    const bool ok =
        VF_AddMemoryFile(dir, bytes.data(), uint32_t(bytes.size())) == 0 && ReadTetMeshFile(dir, "image.jpg", &mesh);
    VF_CloseDir(dir);
    if (!ok)
        return 0;
    // A node of a few corners of a metre cube, in game units.
    const float node[] = {0, 0, 0, 100, 0, 0, 0, -100, 0, 0, 0, 100, 100, -100, 100};
    std::vector<SoftBodyLink> links;
    std::vector<int32_t> map;
    LinkSoftBodyVertices(node, 5, mesh.links, &links, &map);
    const float origin[3] = {0, 0, 0};
    const int vertexCount = int(mesh.vertices.size() / 3);
    for (const SoftBodyLink& link : links) {
        float out[3];
        SoftBodyLinkPosition(link, mesh.vertices.data(), vertexCount, mesh.tetrahedra.data(),
                             int(mesh.tetrahedra.size()), origin, out);
        (void)SoftBodyPinVertex(link, mesh.tetrahedra, vertexCount);
    }
    std::vector<float> positions(node, node + 15);
    (void)SoftBodyCheckLinks(links, map, positions, mesh.links);
    return 0;
}
