// Writer of tree mesh files.
#include "tools/tree_mesh_writer.h"

#include <cmath>
#include <cstring>

namespace treemeshwriter {
namespace {

// Serializes a tree into a flat byte string and builds a sample tree to feed it. The Put helpers
// append to one growing string, low byte first whatever the host's byte order, and all multi-byte
// numbers but the 16-bit indices pass through Put32. Write has no padding and no offsets, so a
// reader finds a field only by walking everything before it: the order of the calls is the format.
// SampleTree fills the same structures Write takes.
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}
void PutInt(std::string& out, int32_t v) {
    Put32(out, uint32_t(v));
}
// Copies the bit pattern instead of converting the value: 1.0f is 0x3F800000 and goes out as 00 00
// 80 3F.
void PutFloat(std::string& out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    Put32(out, v);
}
void PutFloats(std::string& out, const float* f, int n) {
    for (int i = 0; i < n; ++i)
        PutFloat(out, f[i]);
}
// A 32-bit byte count and then the bytes, with no terminator; an empty name is just four zero
// bytes.
void PutName(std::string& out, const std::string& name) {
    PutInt(out, int32_t(name.size()));
    out += name;
}

}  // namespace

std::string Write(const TreeMesh& tree) {
    std::string out;
    PutInt(out, 0);
    PutInt(out, 0);
    PutInt(out, int32_t(tree.meshes.size()));
    PutInt(out, int32_t(tree.shapes.size()));
    PutFloat(out, tree.radius);
    PutFloat(out, tree.height);
    // A single byte, so the header takes 29 bytes (16 + 8 + 1 + 4) and what follows is not aligned
    // to 4.
    out.push_back(char(tree.canopy));
    PutInt(out, 0);
    for (const Mesh& mesh : tree.meshes) {
        // The mesh totals stand before its parts, so they are summed in a pass of their own.
        int32_t vertices = 0, triangles = 0;
        for (const Part& part : mesh.parts) {
            vertices += int32_t(part.vertices.size());
            triangles += int32_t(part.indices.size() / 3);
        }
        PutInt(out, int32_t(mesh.parts.size()));
        // Triangles come before vertices here, but each part below gives its vertices first.
        PutInt(out, triangles);
        PutInt(out, vertices);
        for (const Part& part : mesh.parts) {
            PutInt(out, int32_t(part.vertices.size()));
            PutInt(out, int32_t(part.indices.size() / 3));
            PutName(out, part.material);
            PutInt(out, part.passKey);
            PutName(out, part.texture1);
            PutName(out, part.texture2);
            // 16 floats, 64 bytes a vertex.
            for (const Vertex& v : part.vertices) {
                PutFloats(out, v.position, 3);
                PutFloats(out, v.normal, 3);
                PutFloats(out, v.uv, 2);
                PutFloats(out, v.sway, 2);
                PutFloats(out, v.leaf, 3);
                PutFloats(out, v.tangent, 3);
            }
            // Drops a trailing incomplete triangle, in step with the size() / 3 written above: 7
            // indices give 2 triangles in both places.
            for (size_t i = 0; i + 2 < part.indices.size(); i += 3)
                for (size_t k = 0; k < 3; ++k) {
                    out.push_back(char(part.indices[i + k] & 0xFF));
                    out.push_back(char(part.indices[i + k] >> 8));
                }
        }
    }
    for (const Shape& shape : tree.shapes) {
        PutInt(out, shape.kind);
        PutFloats(out, shape.offset, 3);
        PutFloats(out, shape.size, 3);
        PutFloats(out, shape.matrix, 16);
    }
    const Billboard& b = tree.billboard;
    PutFloat(out, b.halfWidth);
    PutFloat(out, b.height);
    PutFloat(out, b.uStart);
    PutFloat(out, b.uWidth);
    PutFloat(out, b.vStart);
    PutFloat(out, b.vHeight);
    PutName(out, b.texture1);
    PutName(out, b.texture2);
    PutInt(out, b.viewCount);
    return out;
}

TreeMesh SampleTree(float radius, float height, int lods, const std::string& texture) {
    TreeMesh tree;
    tree.radius = radius;
    tree.height = height;
    tree.canopy = 1;
    // One quad less per level, ending at 2: with 3 lods the meshes have 4, 3 and 2 quads.
    const int quadsFinest = lods + 1;
    for (int lod = 0; lod < lods; ++lod) {
        Part part;
        part.material = "bark";
        part.texture1 = texture;
        const int quads = quadsFinest - lod;
        for (int q = 0; q < quads; ++q) {
            // Half a turn is enough, since each quad reaches to both sides of the trunk: 3 quads
            // stand at 0, 60 and 120 degrees.
            const float angle = 3.14159265f * float(q) / float(quads);
            const float cx = radius * std::cos(angle), cy = radius * std::sin(angle);
            const float corners[4][3] = {{-cx, -cy, 0}, {cx, cy, 0}, {cx, cy, height}, {-cx, -cy, height}};
            const uint16_t first = uint16_t(part.vertices.size());
            for (int c = 0; c < 4; ++c) {
                Vertex v;
                memcpy(v.position, corners[c], sizeof(v.position));
                // Corners run foot left, foot right, top right, top left; v is 1 at the foot and 0
                // at the top.
                v.uv[0] = (c == 1 || c == 2) ? 1.0f : 0.0f;
                v.uv[1] = c >= 2 ? 0.0f : 1.0f;
                // Stiff at the foot, free in the crown: the wind bends the tree about its foot.
                v.sway[0] = 1.0f - corners[c][2] / height;
                part.vertices.push_back(v);
            }
            // Two triangles sharing the diagonal 0-2, shifted by the quad's first vertex: the
            // second quad gets 4,5,6 and 4,6,7.
            for (uint16_t i : {0, 1, 2, 0, 2, 3})
                part.indices.push_back(uint16_t(first + i));
        }
        tree.meshes.push_back(Mesh{{part}});
    }
    Shape sphere;
    sphere.kind = 0;
    sphere.offset[2] = height * 0.75f;
    sphere.size[0] = radius * 0.5f;
    Shape cylinder;
    cylinder.kind = 1;
    cylinder.size[0] = radius * 0.1f;
    cylinder.size[1] = height * 0.6f;
    Shape box;
    box.kind = 2;
    box.size[0] = box.size[1] = radius * 0.3f;
    box.size[2] = height * 0.05f;
    Shape cone;
    cone.kind = 3;
    cone.offset[2] = height * 0.6f;
    cone.size[0] = radius * 0.4f;
    cone.size[1] = height * 0.3f;
    // The list order is not the order of the kinds: they are written as 1, 0, 2, 3.
    tree.shapes = {cylinder, sphere, box, cone};
    tree.billboard.halfWidth = radius;
    tree.billboard.height = height;
    tree.billboard.texture1 = texture;
    return tree;
}

}  // namespace treemeshwriter
