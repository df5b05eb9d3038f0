// Test-support writer of ".v3c" model files, field by field in little-endian order.
#include "tools/model_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/os/byte_order.h"

namespace modelwriter {

namespace {
// Builds model files and their companion data as byte strings. The free functions each return a
// finished block, while ModelWriter keeps one growing output: its constructor writes the header
// and every later call appends at the end. Call order is therefore file order, and nothing is
// patched afterwards; DoorLeafModel shows a full sequence of helpers, materials, nodes and end
// mark. Both routes share the small Put functions, which fix the byte order and the width of
// names.
void PutI32(std::string& s, int32_t v) {
    uint8_t b[4];
    os::StoreLE32(b, uint32_t(v));
    s.append(reinterpret_cast<const char*>(b), 4);
}
void PutU16(std::string& s, uint16_t v) {
    uint8_t b[2];
    os::StoreLE16(b, v);
    s.append(reinterpret_cast<const char*>(b), 2);
}
void PutF32(std::string& s, float v) {
    uint8_t b[4];
    os::StoreLEFloat(b, v);
    s.append(reinterpret_cast<const char*>(b), 4);
}
// Always appends exactly width bytes: longer names are cut, shorter ones padded with NULs. A name
// that fills the field has no terminator, so 20 characters in a 16-byte field leave the first 16
// and no NUL.
void PutName(std::string& s, const std::string& name, size_t width) {
    std::string field = name.substr(0, width);
    field.resize(width, '\0');
    s += field;
}
// A NUL-terminated string.
void PutString(std::string& s, const std::string& text) {
    s += text;
    s += '\0';
}
}  // namespace

std::string MaskSetBytes(const MaskSet& set, bool full) {
    std::string s;
    PutI32(s, 0x4B534D41);  // header, not interpreted
    PutI32(s, int32_t(set.bones.size()));
    for (const std::string& bone : set.bones)
        PutString(s, bone);
    // The two group lists sit between the bones and the masks and leave no flag behind when
    // omitted, so a reader has to know which form it is given.
    if (full) {
        for (const auto* groups : {&set.fromGroups, &set.toGroups}) {
            PutI32(s, int32_t(groups->size()));
            for (const std::vector<std::string>& group : *groups) {
                PutI32(s, int32_t(group.size()));
                for (const std::string& clip : group)
                    PutString(s, clip);
            }
        }
    }
    PutI32(s, int32_t(set.masks.size()));
    for (const Mask& m : set.masks) {
        PutString(s, m.name);
        PutI32(s, m.param1);
        PutI32(s, m.param2);
        // The weights have no count of their own, so one too many or too few shifts all that
        // follows.
        for (float w : m.weights)
            PutF32(s, w);
    }
    return s;
}

std::string MorphAnimBytes(int32_t frameRate, const std::vector<MorphMesh>& meshes) {
    std::string s;
    PutI32(s, frameRate);
    for (const MorphMesh& mesh : meshes) {
        PutName(s, mesh.name, 32);
        // Written as given, not taken from the frame lists; each target should hold this many
        // weights, since no other length is stored for them.
        PutI32(s, mesh.frameCount);
        PutI32(s, int32_t(mesh.targets.size()));
        for (const MorphWeights& t : mesh.targets) {
            PutName(s, t.target, 32);
            for (float w : t.frames)
                PutF32(s, w);
        }
    }
    return s;
}

std::string VertexAnimBytes(const std::vector<VertexTrack>& tracks) {
    std::string s;
    for (const VertexTrack& t : tracks) {
        PutName(s, t.name, 32);
        // Both counts are the caller's and are not compared with the vertex list. A consistent
        // track of 4 vertices and 3 frames holds 12 packed vertices of 8 bytes, 96 bytes in all.
        PutI32(s, t.vertexCount);
        PutI32(s, t.frameCount);
        for (float f : t.scale)
            PutF32(s, f);
        for (const PackedVertex& v : t.vertices) {
            for (int16_t c : {v.x, v.y, v.z})
                PutU16(s, uint16_t(c));
            s += char(v.longitude);
            s += char(v.latitude);
        }
    }
    return s;
}

void SphereAroundBox(Node& node) {
    float squared = 0;
    for (int a = 0; a < 3; ++a) {
        node.sphere[a] = (node.box[a] + node.box[3 + a]) / 2;
        squared += (node.box[3 + a] - node.sphere[a]) * (node.box[3 + a] - node.sphere[a]);
    }
    node.sphere[3] = std::sqrt(squared);
    node.sphere[4] = squared;
}

std::string PropertyBlock(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string block;
    for (const auto& [key, value] : entries) {
        // The length byte counts itself, the key, the value and both NULs: "a" with "bc" gives 6.
        // It is a single byte, so key and value together may take at most 252 characters.
        block += char(1 + key.size() + 1 + value.size() + 1);
        block += key;
        block += '\0';
        block += value;
        block += '\0';
    }
    // A zero length ends the list, and no entry can produce one within that limit; an empty list
    // is this byte alone.
    block += '\0';
    return block;
}

std::string RunList(const std::vector<std::pair<uint16_t, uint16_t>>& runs) {
    std::string s;
    for (const auto& [skip, hide] : runs) {
        PutU16(s, skip);
        PutU16(s, hide);
    }
    // The end mark stands where the next skip would, so a skip of 0xffff cannot be told from it.
    // One run (3, 2) becomes 03 00 02 00 ff ff.
    PutU16(s, 0xffff);
    return s;
}

std::string HitVolumeBytes(const HitVolumes& volumes) {
    std::string s;
    // The shape count comes first although the bones are written before the shapes. The shape
    // range of each bone is not checked against this count.
    PutI32(s, int32_t(volumes.shapes.size()));
    PutI32(s, int32_t(volumes.bones.size()));
    for (const HitBone& bone : volumes.bones) {
        PutName(s, bone.name, 32);
        PutI32(s, 0);
        PutI32(s, bone.firstShape);
        PutI32(s, bone.shapeCount);
    }
    for (const HitShape& shape : volumes.shapes) {
        for (float f : shape.centre)
            PutF32(s, f);
        PutF32(s, shape.radius);
        PutF32(s, shape.radius * shape.radius);
        for (float f : shape.axis)
            PutF32(s, f);
        PutF32(s, shape.stretch);
    }
    return s;
}

// The version is kept as well as written, because NodeChunk consults it to decide whether tangents
// follow.
ModelWriter::ModelWriter(int version, int32_t magic) : version_(version) {
    I32(magic);
    I32(version);
    I32(0);
}

void ModelWriter::I32(int32_t v) {
    PutI32(out_, v);
}
void ModelWriter::F32(float v) {
    PutF32(out_, v);
}
void ModelWriter::U16(uint16_t v) {
    PutU16(out_, v);
}
void ModelWriter::Byte(uint8_t v) {
    out_ += char(v);
}
void ModelWriter::Raw(const std::string& bytes) {
    out_ += bytes;
}
void ModelWriter::Name(const std::string& name, size_t width) {
    PutName(out_, name, width);
}

void ModelWriter::Helpers(const std::vector<Helper>& helpers) {
    I32(int32_t(helpers.size()));
    for (const Helper& h : helpers) {
        // The short form is its number and 104 filler bytes, with no matrices, name or properties,
        // so those fields of the helper are ignored.
        if (!h.longForm) {
            I32(h.form);
            Raw(std::string(104, '\x11'));
            continue;
        }
        // The long form always carries a negative number: 2 goes out as -1, while -3 stays as it
        // is.
        I32(h.form < 0 ? h.form : -1);
        for (float f : h.matrixA)
            F32(f);
        for (float f : h.matrixB)
            F32(f);
        Raw(std::string(32, '\x22'));
        Name(h.name, 32);
        Raw(std::string(108, '\x33'));
        // Optional: with no properties not even the tag is written, and the next record follows at
        // once.
        if (!h.properties.empty()) {
            Byte('d');
            I32(int32_t(h.properties.size()));
            Raw(h.properties);
        }
    }
}

// This section is text, unlike the binary fields around it: a decimal count and then one name per
// line, so a name must not contain a line break. An empty list still writes its "0" line.
void ModelWriter::Materials(const std::vector<std::string>& names) {
    Raw(std::to_string(names.size()) + "\n");
    for (const std::string& name : names)
        Raw(name + "\n");
}

void ModelWriter::NodeChunk(const Node& node) {
    Byte(0);
    int32_t vertices = 0, triangles = 0;
    for (const Part& p : node.parts) {
        vertices += int32_t(p.vertices.size());
        triangles += int32_t(p.indices.size() / 3);
    }
    for (float f : node.box)
        F32(f);
    for (float f : node.sphere)
        F32(f);
    // Only -1 means "count it from the parts". Any other value, 0 included, is written as it
    // stands and may disagree with the parts, whose own counts below come from their lists.
    I32(node.vertexCount != -1 ? node.vertexCount : vertices);
    I32(node.triangleCount != -1 ? node.triangleCount : triangles);
    I32(node.partCount != -1 ? node.partCount : int32_t(node.parts.size()));
    Name(node.name, size_t(nameWidth()));
    Name(node.parent, size_t(nameWidth()));
    for (float f : node.base)
        F32(f);
    for (float f : node.inverseBase)
        F32(f);
    for (const Part& p : node.parts) {
        I32(p.material);
        I32(int32_t(p.vertices.size()));
        // The division drops a remainder, yet every index is written below: 7 indices would be
        // announced as 2 triangles and leave one stray value, so the length must be a multiple of
        // 3.
        I32(int32_t(p.indices.size() / 3));
        for (const Vertex& v : p.vertices) {
            for (float f : v.position)
                F32(f);
            for (float f : v.normal)
                F32(f);
            F32(v.u);
            F32(v.v);
        }
        for (uint16_t i : p.indices)
            U16(i);
        // Version 7 has nine floats per vertex here, 36 for a part of 4 vertices. A short tangent
        // list is filled with zeros and surplus values are dropped, so the block always has the
        // full size.
        if (version_ == 7)
            for (size_t i = 0; i < 9 * p.vertices.size(); ++i)
                F32(i < p.tangents.size() ? p.tangents[i] : 0.0f);
    }
    if (!node.properties.empty()) {
        Byte('d');
        I32(int32_t(node.properties.size()));
        Raw(node.properties);
    }
    if (node.faceGroups) {
        Byte(5);
        I32(int32_t(node.groups.names.size()));
        for (const std::string& n : node.groups.names)
            Name(n, 16);
        // Neither the number of parts nor the number of blobs per part is written, so the nesting
        // must match the node's parts and the group names.
        for (const auto& part : node.groups.blobs)
            for (const std::string& blob : part) {
                // A blob of exactly four 0xff bytes is a signal, not data: it writes the length -1
                // and no bytes. An empty blob differs, as it writes the length 0.
                if (blob == std::string("\xff\xff\xff\xff", 4)) {
                    I32(-1);
                    continue;
                }
                I32(int32_t(blob.size()));
                Raw(blob);
            }
    }
    if (!node.sections.empty()) {
        Byte(4);
        // The sum over all lists precedes them, so it needs its own pass: lists of 6 and 3 indices
        // give 9.
        int32_t total = 0;
        for (const SectionList& s : node.sections)
            total += int32_t(s.indices.size());
        I32(total);
        I32(int32_t(node.sections.size()));
        for (const SectionList& s : node.sections) {
            I32(s.part);
            I32(int32_t(s.indices.size()));
            for (uint16_t i : s.indices)
                U16(i);
        }
    }
}

void ModelWriter::MorphChunk(const std::string& node, const std::vector<MorphTarget>& targets) {
    Byte(2);
    Name(node, size_t(nameWidth()));
    I32(int32_t(targets.size()));
    for (const MorphTarget& t : targets) {
        Name(t.name, 32);
        // Six floats make one offset record, so 12 floats count as 2. All floats are written, so
        // the length must be a multiple of 6.
        I32(int32_t(t.offsets.size() / 6));
        for (float f : t.offsets)
            F32(f);
        I32(int32_t(t.runs.size()));
        for (int32_t r : t.runs)
            I32(r);
    }
}

void ModelWriter::SkinChunk(const Skin& skin) {
    Byte(3);
    // The mesh names are a text list like the materials; from the bone count on, the chunk is
    // binary again, nested as bone, mesh, part and weights, each level with its count first.
    Raw(std::to_string(skin.meshes.size()) + "\n");
    for (const std::string& m : skin.meshes)
        Raw(m + "\n");
    I32(int32_t(skin.bones.size()));
    for (const SkinBone& bone : skin.bones) {
        Name(bone.name, 32);
        I32(int32_t(bone.meshes.size()));
        for (const SkinMesh& mesh : bone.meshes) {
            I32(mesh.meshIndex);
            I32(int32_t(mesh.parts.size()));
            for (const SkinPart& part : mesh.parts) {
                I32(part.partIndex);
                I32(int32_t(part.weights.size()));
                for (const auto& [index, weight] : part.weights) {
                    I32(index);
                    F32(weight);
                }
            }
        }
    }
}

void ModelWriter::BoundsChunk(const float* min, const float* max) {
    Byte(6);
    for (int i = 0; i < 3; ++i)
        F32(min[i]);
    for (int i = 0; i < 3; ++i)
        F32(max[i]);
}

void ModelWriter::HitVolumesChunk(const HitVolumes& volumes) {
    Byte(7);
    Raw(HitVolumeBytes(volumes));
}

void ModelWriter::Tag1(const std::string& bytes32) {
    Byte(1);
    // No length is written for this chunk, so its body is cut or padded to exactly 32 bytes to
    // keep the next tag in place.
    std::string record = bytes32.substr(0, 32);
    record.resize(32, '\0');
    Raw(record);
}

void ModelWriter::UnknownChunk(uint8_t tag, const std::string& bytes) {
    Byte(tag);
    // The byte length lets a reader step over a tag it does not know.
    I32(int32_t(bytes.size()));
    Raw(bytes);
}

void ModelWriter::End() {
    Byte(8);
}

void ModelWriter::LegacyHelpers(int count) {
    I32(count);
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 32; ++k)
            F32(k % 5 == 0 ? 1.0f : 0.0f);
        // With the 32 floats above, each helper record takes 280 bytes.
        Raw(std::string(32 + 12 + 108, '\x44'));
    }
}

void ModelWriter::LegacyNode(const std::string& name, const std::string& parent, const std::vector<float>& positions,
                             const std::vector<LegacyFace>& faces) {
    Byte(0);
    // These zeros take the place of the box and sphere that NodeChunk writes.
    for (int i = 0; i < 11; ++i)
        F32(0.0f);
    I32(int32_t(positions.size() / 3));
    I32(int32_t(faces.size()));
    I32(0);
    Name(name, 16);
    Name(parent, 16);
    // Two matrices of 12 values with ones at 0, 5 and 10, the diagonal of three rows of four.
    for (int m = 0; m < 2; ++m)
        for (int i = 0; i < 12; ++i)
            F32(i % 5 == 0 ? 1.0f : 0.0f);
    for (float f : positions)
        F32(f);
    // Texture coordinates and normals belong to the face corners, so faces can share a position
    // and still differ in both. The material is given per face as well, and no parts are written.
    for (const LegacyFace& face : faces) {
        for (int32_t c : face.corner)
            I32(c);
        for (const auto& uv : face.uv)
            for (float f : uv)
                F32(f);
        for (const auto& n : face.normal)
            for (float f : n)
                F32(f);
        I32(face.material);
    }
}

std::string DoorLeafModel() {
    ModelWriter w(6);
    w.Helpers({});
    w.Materials({});
    Node base, hinge;
    base.name = "base";
    hinge.name = "hinge";
    hinge.parent = "base";
    const float box[6] = {0, -0.1f, 0, 2, 0.1f, 2};
    std::copy(box, box + 6, hinge.box);
    // Must follow the copy of the box, from which it is computed.
    SphereAroundBox(hinge);
    Part leaf;
    leaf.material = -1;
    leaf.vertices = {{{0, 0, 0}, {0, 1, 0}, 0, 0},
                     {{2, 0, 0}, {0, 1, 0}, 1, 0},
                     {{2, 0, 2}, {0, 1, 0}, 1, 1},
                     {{0, 0, 2}, {0, 1, 0}, 0, 1}};
    // Both triangles share the diagonal from corner 0 to corner 2 and together cover the 2 by 2
    // leaf.
    leaf.indices = {0, 1, 2, 0, 2, 3};
    hinge.parts.push_back(leaf);
    // The parent is written before the hinge that names it; having no parts, it gets zero counts.
    w.NodeChunk(base);
    w.NodeChunk(hinge);
    w.End();
    return w.bytes();
}

}  // namespace modelwriter
