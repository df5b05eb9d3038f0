// Test-support writer of ".v3c" model files (versions 4 to 7): helpers in both forms, the material table, node
// chunks with property blocks, face groups and section lists, morphs, skin and hit-volume blocks, raw and unknown
// tags, and the companion files (hit volumes, animation mask sets, morph and vertex animations). Chunks are appended
// in call order; bytes() is the file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace modelwriter {

struct Vertex {
    float position[3];
    float normal[3];
    float u, v;
};

struct Part {
    int32_t material = 0;  // index into the material table, -1 for the default
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;  // 3 per triangle
    std::vector<float> tangents;    // version 7: 9 per vertex (zeros when empty)
};

struct FaceGroupBlock {
    std::vector<std::string> names;
    // Per part, per group: the run-list bytes (a negative size written when the entry is {-1}).
    std::vector<std::vector<std::string>> blobs;
};

struct SectionList {
    int32_t part;
    std::vector<uint16_t> indices;
};

struct Node {
    std::string name;
    std::string parent;
    float box[6] = {0, 0, 0, 0, 0, 0};
    float sphere[5] = {0, 0, 0, 0, 0};  // centre, radius, radius squared
    float base[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    float inverseBase[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::vector<Part> parts;
    int32_t vertexCount = -1;    // -1: the parts' sum (any other value is written as it is)
    int32_t triangleCount = -1;  // -1: the parts' sum
    int32_t partCount = -1;      // -1: the number of parts
    std::string properties;      // a property block (PropertyBlock), written as tag 'd' when not empty
    bool faceGroups = false;
    FaceGroupBlock groups;
    std::vector<SectionList> sections;  // tag 4 when not empty
};

struct Helper {
    bool longForm = true;
    int32_t form = -1;  // short form: the first word (>= 0)
    float matrixA[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    float matrixB[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::string name;
    std::string properties;
};

struct MorphTarget {
    std::string name;
    std::vector<float> offsets;  // 6 per vertex
    std::vector<int32_t> runs;
};

struct SkinPart {
    int32_t partIndex;
    std::vector<std::pair<int32_t, float>> weights;  // vertex index, weight
};
struct SkinMesh {
    int32_t meshIndex;
    std::vector<SkinPart> parts;
};
struct SkinBone {
    std::string name;
    std::vector<SkinMesh> meshes;
};
struct Skin {
    std::vector<std::string> meshes;
    std::vector<SkinBone> bones;
};

struct HitBone {
    std::string name;
    int32_t firstShape, shapeCount;
};
struct HitShape {
    float centre[3];
    float radius;
    float axis[3];
    float stretch;
};
struct HitVolumes {
    std::vector<HitBone> bones;
    std::vector<HitShape> shapes;
};

// Sets the node's sphere to the one around its box (centre, half the diagonal), as the exporter writes it: the
// reader marks every node sphere-culled, so a node left with the zero sphere is never picked.
void SphereAroundBox(Node& node);

// Entries (key, value) as a property block, ended by a 0 length byte.
std::string PropertyBlock(const std::vector<std::pair<std::string, std::string>>& entries);
// A face-group run list of (skip, hide) pairs ended by 0xffff.
std::string RunList(const std::vector<std::pair<uint16_t, uint16_t>>& runs);
// The hit-volume block on its own (the companion file).
std::string HitVolumeBytes(const HitVolumes& volumes);

// ---- animation companions of a model: mask sets, morph animations, vertex animations

struct Mask {
    std::string name;
    int32_t param1 = 0, param2 = 0;
    std::vector<float> weights;  // one per bone column
};
struct MaskSet {
    std::vector<std::string> bones;  // the columns, by node name
    // Clip groups of the transition rows (the full form only): per group its clip names.
    std::vector<std::vector<std::string>> fromGroups, toGroups;
    std::vector<Mask> masks;
};
// A mask-set file: the full form (with the groups) or the weights-only form.
std::string MaskSetBytes(const MaskSet& set, bool full);

struct MorphWeights {
    std::string target;
    std::vector<float> frames;  // one weight per frame
};
struct MorphMesh {
    std::string name;
    int32_t frameCount = 0;
    std::vector<MorphWeights> targets;
};
// A morph-animation file: the frame rate, then per mesh its name, frame count and targets' weights.
std::string MorphAnimBytes(int32_t frameRate, const std::vector<MorphMesh>& meshes);

struct PackedVertex {
    int16_t x, y, z;
    uint8_t longitude, latitude;
};
struct VertexTrack {
    std::string name;
    int32_t vertexCount = 0;
    int32_t frameCount = 0;  // negative: the frames are stored at a quarter of the rate
    float scale[3] = {1, 1, 1};
    std::vector<PackedVertex> vertices;  // |frameCount| x vertexCount, frame by frame
};
// A vertex-animation file: the tracks one after another.
std::string VertexAnimBytes(const std::vector<VertexTrack>& tracks);

class ModelWriter {
public:
    explicit ModelWriter(int version, int32_t magic = 0x46433356);
    void Helpers(const std::vector<Helper>& helpers);
    void Materials(const std::vector<std::string>& names);
    void NodeChunk(const Node& node);
    void MorphChunk(const std::string& node, const std::vector<MorphTarget>& targets);
    void SkinChunk(const Skin& skin);
    void BoundsChunk(const float* min, const float* max);
    void HitVolumesChunk(const HitVolumes& volumes);
    void Tag1(const std::string& bytes32);
    void UnknownChunk(uint8_t tag, const std::string& bytes);
    void End();
    // Version 4: a legacy node (faces as independent corners; positions shared by index) and legacy helpers.
    struct LegacyFace {
        int32_t corner[3];
        float uv[3][2];
        float normal[3][3];
        int32_t material;
    };
    void LegacyHelpers(int count);
    void LegacyNode(const std::string& name, const std::string& parent, const std::vector<float>& positions,
                    const std::vector<LegacyFace>& faces);

    void I32(int32_t v);
    void F32(float v);
    void U16(uint16_t v);
    void Byte(uint8_t v);
    void Raw(const std::string& bytes);
    void Name(const std::string& name, size_t width);
    const std::string& bytes() const { return out_; }
    int nameWidth() const { return version_ == 5 || version_ == 4 ? 16 : 32; }

private:
    int version_;
    std::string out_;
};

// A shared door model's file: a "base" node and under it a "hinge" node carrying one 2 x 2 leaf, the square from the
// hinge's origin along its x axis and up its z axis in its plane y = 0 (default material).
std::string DoorLeafModel();

}  // namespace modelwriter
