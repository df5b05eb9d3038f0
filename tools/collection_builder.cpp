// Mesh collection files of every version, written field by field (little-endian).
#include "tools/collection_builder.h"

#include <cstring>

namespace collbuilder {
namespace {

// Writes a mesh collection as a flat run of little-endian fields, with the version deciding which
// fields appear. Build walks the collection's header and then each mesh in file order, appending
// to one byte vector. Counts can be overridden without changing the data that follows, and two
// helpers make simple meshes to feed it.
struct Out {
    std::vector<uint8_t> bytes;
    void I32(int32_t v) {
        // Lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01. The
        // unsigned cast keeps the shifts well defined for negative values.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    void F32(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        I32(v);
    }
    void Floats(const float* f, int n) {
        for (int i = 0; i < n; ++i)
            F32(f[i]);
    }
    void U16(uint16_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    // Length with the terminating zero, then the bytes; an empty text writes length 0 when allowed.
    void Name(const std::string& text, bool emptyAllowed) {
        if (text.empty() && emptyAllowed) {
            I32(0);
            return;
        }
        // "grass.tga" is written with length 10. An empty text that may not be left out gets
        // length 1 and a single zero byte.
        I32(int32_t(text.size() + 1));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
};

}  // namespace

std::vector<uint8_t> Build(const Collection& c) {
    Out o;
    o.I32(c.version);
    // An override replaces only the written number. All meshes still follow, so count and data can
    // disagree on purpose.
    o.I32(c.meshCountOverride.value_or(int32_t(c.meshes.size())));
    o.Name(c.texture, false);
    if (c.version >= 6)
        o.Name(c.texture2, true);
    o.Floats(c.extraColor, 4);
    o.Floats(c.diffuse, 4);
    o.Floats(c.specular, 4);
    o.Floats(c.selfIllum, 4);
    o.F32(c.shine);
    o.F32(c.shineScale);
    o.I32(c.flags);
    for (const Mesh& m : c.meshes) {
        if (c.version >= 7)
            o.Name(m.name, true);
        o.I32(m.triangleCountOverride.value_or(int32_t(m.indices.size() / 3)));
        o.I32(m.vertexCountOverride.value_or(int32_t(m.vertices.size())));
        // A vertex takes 16 floats (64 bytes) from version 6 on and 9 floats (36 bytes) before.
        for (const Vertex& v : m.vertices) {
            o.Floats(v.position, 3);
            o.Floats(v.normal, 3);
            o.F32(v.u);
            o.F32(v.v);
            if (c.version >= 6) {
                o.F32(v.u2);
                o.F32(v.v2);
                o.Floats(v.tangent, 3);
                o.Floats(v.binormal, 3);
            } else {
                o.F32(0);  // the ignored fifth float of the short layout
            }
        }
        for (uint16_t i : m.indices)
            o.U16(i);
        if (c.version >= 2)
            o.Floats(m.matrix, 16);
        if (c.version >= 3) {
            // Bounds are written as given and not computed from the vertices, so whoever fills the
            // mesh must set them.
            o.Floats(m.boundsMin, 3);
            o.Floats(m.boundsMax, 3);
        }
    }
    return o.bytes;
}

Mesh Quad(float size, float height, const std::string& name) {
    Mesh m;
    m.name = name;
    const float corners[4][2] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
    for (const auto& xy : corners) {
        Vertex v;
        v.position[0] = xy[0];
        v.position[1] = xy[1];
        v.position[2] = height;
        // Texture coordinates run from 0 to 1 across the quad, which requires a size other than 0.
        v.u = v.u2 = xy[0] / size;
        v.v = v.v2 = xy[1] / size;
        m.vertices.push_back(v);
    }
    // Both triangles share the diagonal from corner 0 to corner 2 and wind the same way.
    m.indices = {0, 1, 2, 0, 2, 3};
    m.boundsMin[2] = m.boundsMax[2] = height;
    m.boundsMax[0] = m.boundsMax[1] = size;
    return m;
}

Mesh Triangles(int n) {
    Mesh m;
    for (int i = 0; i < 3 * n; ++i) {
        Vertex v;
        v.position[0] = float(i);
        // Only the middle vertex of each triangle is raised to y = 1. For n = 2, x runs from 0 to
        // 5 and vertices 1 and 4 are raised.
        v.position[1] = float(i % 3 == 1);
        m.vertices.push_back(v);
        // Indices have 16 bits, so n may be at most 21845 before they wrap.
        m.indices.push_back(uint16_t(i));
    }
    m.boundsMax[0] = float(3 * n - 1);
    m.boundsMax[1] = 1;
    return m;
}

}  // namespace collbuilder
