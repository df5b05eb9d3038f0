// The tetrahedral mesh text (its line forms, what it ignores, what it refuses), the linking of node vertices to the
// file's tetrahedra and the read-back of linked positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_layer.h"
#include "physics/cloth/soft_body_mesh.h"
#include "tools/tet_mesh_writer.h"

namespace {

// The text through the file layer, as the soft body reads it.
bool Read(std::string text, TetMeshText* out) {
    // The text is taken by value, so data() gives a writable pointer and the bytes stay alive
    // until the directory is closed. The close is checked even when the read fails, so a refused
    // file must not keep the directory from closing.
    VFDIR* dir = VF_CreateMemoryDir();
    EXPECT_EQ(VF_AddMemoryFile(dir, text.data(), uint32_t(text.size())), 0);
    const bool ok = ReadTetMeshFile(dir, "image.jpg", out);
    EXPECT_EQ(VF_CloseDir(dir), 0);
    return ok;
}

// Six tetrahedra over 17 vertices: enough for the links and indices of the cases below.
std::string Base() {
    // Vertices run from 0 to 16 and tetrahedra from 0 to 5. The six tetrahedra give 24 indices, so
    // a link line may name 0 to 5, and 5 becomes the index offset 5 x 4 = 20.
    std::string s;
    for (int i = 0; i < 17; ++i)
        s += "v 0 0 " + std::to_string(i) + "\n";
    for (int i = 0; i < 6; ++i)
        s += "t 0 1 2 3\n";
    return s;
}

TEST(TetMeshText, LineForms) {
    TetMeshText m;
    // The reader turns the file's y-up point (x, y, z) into (x, -z, y), so 1 2 3 becomes 1 -3 2.
    // With one vertex, every index spelling here has to come out as 0.
    ASSERT_TRUE(Read("v 1 2 3\nt 0x0 00 0 0\n", &m));
    EXPECT_EQ(m.vertices, (std::vector<float>{1, -3, 2}));
    // Indices take the C prefixes: 0x10 is hexadecimal 16, the last vertex of Base(), and 010 is
    // octal 8, not 10.
    ASSERT_TRUE(Read(Base() + "t 0x10 010 8 9\n", &m));
    EXPECT_EQ(std::vector<int32_t>(m.tetrahedra.end() - 4, m.tetrahedra.end()), (std::vector<int32_t>{16, 8, 8, 9}));
    ASSERT_TRUE(Read(Base() + "l 5 0.1 0.2 0.3\no 1 2 3\n", &m));
    ASSERT_EQ(m.links.size(), 1u);
    // A link holds the offset of its first index, not the tetrahedron's number: 5 x 4 = 20.
    EXPECT_EQ(m.links[0].tetrahedron, 20);
    EXPECT_FLOAT_EQ(m.links[0].weights[0], 0.1f);
    EXPECT_FLOAT_EQ(m.links[0].weights[2], 0.3f);
    // The file gives three weights and the fourth is what is left to 1: 1 - (0.1 + 0.2 + 0.3) =
    // 0.4, compared with a tolerance because it is computed. The position comes from the surface
    // point line, with the same axis change as a vertex.
    EXPECT_NEAR(m.links[0].weights[3], 0.4f, 1e-6f);
    EXPECT_EQ(m.links[0].position[0], 1.0f);
    EXPECT_EQ(m.links[0].position[1], -3.0f);
    EXPECT_EQ(m.links[0].position[2], 2.0f);
}

TEST(TetMeshText, OtherLinesAreIgnored) {
    TetMeshText m;
    // Only "v 1 2 3" counts as a vertex. A tab after the v makes it another kind of line, while a
    // carriage return before the line end does no harm.
    ASSERT_TRUE(Read("# v 9 9 9\nvn 1 2 3\nv\t4 5 6\n\n \nx 1\nv 1 2 3\r\nvt 0 0\n", &m));
    EXPECT_EQ(m.vertices, (std::vector<float>{1, -3, 2}));
    // A surface point beyond the links is never read; it neither fails nor adds a link.
    ASSERT_TRUE(Read("v 0 0 0\no 1 1 1\n", &m));
    EXPECT_TRUE(m.links.empty());
}

TEST(TetMeshText, RefusedFiles) {
    // The loop runs up to and including the limit, so the text holds exactly one vertex too many.
    std::string tooMany;
    for (int i = 0; i <= kMaxTetMeshVertices; ++i)
        tooMany += "v 0 0 0\n";
    // Where a case needs valid surroundings, Base() supplies them, so that the named defect is the
    // reason for the refusal. 1e40 is beyond the largest float, about 3.4e38. 4294967296 is 2^32,
    // which would wrap to the valid index 0 if it were cut to 32 bits.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no vertex", "t 0 0 0 0\nl 0 0.1 0.2 0.3\no 0 0 0\n"},
        {"tetrahedron past the vertices", "v 0 0 0\nt 0 0 0 1\n"},
        {"negative tetrahedron index", "v 0 0 0\nt 0 0 0 -1\n"},
        {"link past the tetrahedra", Base() + "l 6 0 0 0\no 0 0 0\n"},
        {"negative link", Base() + "l -1 0 0 0\no 0 0 0\n"},
        {"link without its surface point", Base() + "l 0 0 0 0\n"},
        {"short vertex line", "v 1 2\n"},
        {"short tetrahedron line", "v 0 0 0\nt 0 0 0\n"},
        {"short link line", Base() + "l 0 0.1 0.2\no 0 0 0\n"},
        {"short surface point line", Base() + "l 0 0.1 0.2 0.3\no 0 0\n"},
        {"not a number", "v 1 nan 2\n"},
        {"infinite", "v 1 1e40 2\n"},
        {"index past int32", "v 0 0 0\nt 0 0 0 4294967296\n"},
        {"too many vertices", tooMany},
    };
    for (const auto& k : cases) {
        TetMeshText m;
        EXPECT_FALSE(Read(k.text, &m)) << k.name;
    }
    TetMeshText m;
    EXPECT_FALSE(ReadTetMeshFile(nullptr, "no such soft body.txt", &m));
}

// A written cube read back and linked to a node of its corners: every corner finds its link, and reading the links
// back from the file's own vertices puts each corner where it stands.
TEST(TetMeshText, WrittenCubeLinksEveryCorner) {
    const tools::TetMesh cube = tools::TetMeshCube(1.0f);
    TetMeshText m;
    ASSERT_TRUE(Read(tools::TetMeshTextOf(cube), &m));
    // Eight corners of three floats, five tetrahedra of four indices and one link per corner.
    ASSERT_EQ(m.vertices.size(), 24u);
    ASSERT_EQ(m.tetrahedra.size(), 20u);
    ASSERT_EQ(m.links.size(), 8u);
    // The factor of 100 and the change to (x, -z, y) repeat what separates the file's space from
    // the node's. If either differed from the reader's, no corner would find its link.
    std::vector<float> node;  // game units, z up; every corner twice, as on the seams of a textured box
    for (int copy = 0; copy < 2; ++copy)
        for (const auto& v : cube.vertices)
            node.insert(node.end(), {v[0] * 100, -v[2] * 100, v[1] * 100});
    std::vector<SoftBodyLink> links;
    std::vector<int32_t> map;
    LinkSoftBodyVertices(node.data(), 16, m.links, &links, &map);
    ASSERT_EQ(links.size(), 8u);
    const float origin[3] = {0, 0, 0};
    for (int v = 0; v < 16; ++v) {
        // Links are numbered in the order in which their positions first appear, so the second
        // copy of the corners maps back to links 0 to 7.
        EXPECT_EQ(map[v], v % 8);
        const SoftBodyLink& link = links[size_t(map[v])];
        ASSERT_GE(link.tetrahedron, 0) << v;
        float out[3];
        SoftBodyLinkPosition(link, m.vertices.data(), 8, m.tetrahedra.data(), 20, origin, out);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(out[a], node[3 * v + a], 1e-3f) << v << " axis " << a;
    }
    EXPECT_TRUE(SoftBodyCheckLinks(links, map, node, m.links));
}

// ---- Linking -----------------------------------------------------------------------------------------------------
SoftBodyLink FileLink(int tetrahedron, float x, float y, float z, float b0, float b1, float b2) {
    // Fills in the fourth weight as the reader does, so the four always add up to 1 within
    // rounding.
    return {tetrahedron, {x, y, z}, {b0, b1, b2, 1 - (b0 + b1 + b2)}};
}

TEST(SoftBodyLinking, SeamVerticesShareALinkAndUnmatchedKeepNone) {
    // Node vertices in game units; the file's points in simulation units (x 0.01).
    const float node[] = {100, 0, 0, 200, 0, 0, 100.04f, 0, -0.04f, 900, 0, 0};
    // Vertex 1 stands at 2.0 in simulation units. The first entry is 0.004 away and wins although
    // the last one matches exactly, so the order of the file's links matters.
    const std::vector<SoftBodyLink> file = {FileLink(8, 2.004f, 0, 0, 0.5f, 0.5f, 0),
                                            FileLink(4, 1.0f, 0, 0, 0.1f, 0.2f, 0.3f),
                                            FileLink(0, 2.0f, 0, 0, 0, 0, 0)};
    std::vector<SoftBodyLink> links;
    std::vector<int32_t> map;
    LinkSoftBodyVertices(node, 4, file, &links, &map);
    // Vertex 2 is only 0.04 from vertex 0 on x and z and shares link 0. Vertex 3 matches nothing
    // but still gets a link of its own, so each map entry is a valid index into links.
    EXPECT_EQ(map, (std::vector<int32_t>{0, 1, 0, 2}));
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].tetrahedron, 4);
    EXPECT_EQ(links[0].weights[2], 0.3f);
    EXPECT_EQ(links[0].position[0], 100.0f) << "positions stay in game units";
    EXPECT_EQ(links[1].tetrahedron, 8) << "the first file point within 0.005";
    EXPECT_EQ(links[2].tetrahedron, -1) << "nothing within reach";
    EXPECT_EQ(links[2].weights[3], 1.0f);
}

TEST(SoftBodyLinking, PositionsBlendTheCornersAndNeverReadOutside) {
    // Five vertices and two tetrahedra; the second one names vertex 9, which does not exist.
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5, 5};
    const int32_t indices[] = {0, 1, 2, 3, 4, 1, 2, 9};
    const float origin[3] = {0.5f, 0, 0};
    const struct {
        const char* name;
        SoftBodyLink link;
        float expected[3];
    } cases[] = {
        {"blend", FileLink(0, 0, 0, 0, 0.1f, 0.2f, 0.3f), {(0.2f - 0.5f) * 100, 30, 40}},
        {"no tetrahedron: rest", {-1, {7, 8, 9}, {0, 0, 0, 1}}, {7, 8, 9}},
        {"corner past the vertices: rest", FileLink(4, 7, 8, 9, 0.25f, 0.25f, 0.25f), {7, 8, 9}},
        {"tetrahedron past the indices: rest", FileLink(8, 7, 8, 9, 0.25f, 0.25f, 0.25f), {7, 8, 9}},
    };
    // The blend weights 0.1, 0.2, 0.3 and 0.4 over the first four vertices give (0.2, 0.3, 0.4);
    // taking off the origin and scaling by 100 gives (-30, 30, 40). The fallback returns the
    // link's own position as it stands, already in game units, with neither origin nor scale
    // applied.
    for (const auto& k : cases) {
        float out[3];
        SoftBodyLinkPosition(k.link, positions, 5, indices, 8, origin, out);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(out[a], k.expected[a], 1e-4f) << k.name << " axis " << a;
    }
}

TEST(SoftBodyLinking, PinHoldsTheHeaviestCorner) {
    const std::vector<int32_t> tetrahedra = {4, 5, 6, 7, 8, 9, 10, 99};
    // The weights are 0.1, 0.6, 0.2 and 0.1, so the second corner is chosen, which is vertex 5.
    EXPECT_EQ(SoftBodyPinVertex(FileLink(0, 0, 0, 0, 0.1f, 0.6f, 0.2f), tetrahedra, 20), 5);
    // The implied fourth weight of 0.7 is the heaviest and leads to vertex 99.
    EXPECT_EQ(SoftBodyPinVertex(FileLink(4, 0, 0, 0, 0.1f, 0.1f, 0.1f), tetrahedra, 20), -1) << "corner 99 of 20";
    // The same tetrahedron is usable when its first corner weighs most: only the chosen corner has
    // to lie within the vertices.
    EXPECT_EQ(SoftBodyPinVertex(FileLink(4, 0, 0, 0, 0.5f, 0.1f, 0.1f), tetrahedra, 20), 8);
    EXPECT_EQ(SoftBodyPinVertex(FileLink(8, 0, 0, 0, 1, 0, 0), tetrahedra, 20), -1) << "past the tetrahedra";
    EXPECT_EQ(SoftBodyPinVertex({-1, {}, {1, 0, 0, 0}}, tetrahedra, 20), -1);
}

TEST(SoftBodyLinking, CheckLinksAgreesOnlyWithItsOwnLinking) {
    const std::vector<float> node = {100, 0, 0, 200, 0, 0, 100, 0, 0};
    const std::vector<SoftBodyLink> file = {FileLink(4, 1, 0, 0, 0.1f, 0.2f, 0.3f), FileLink(0, 2, 0, 0, 1, 0, 0)};
    std::vector<SoftBodyLink> links;
    std::vector<int32_t> map;
    LinkSoftBodyVertices(node.data(), 3, file, &links, &map);
    EXPECT_TRUE(SoftBodyCheckLinks(links, map, node, file));
    // Each check below spoils one input and leaves the others as linked: a weight, a tetrahedron,
    // the map, then the file's links. In the map case vertex 2, at x = 100, is sent to the link at
    // x = 200. In the last one vertex 1 has no file point left to match.
    std::vector<SoftBodyLink> changed = links;
    changed[0].weights[1] += 0.01f;
    EXPECT_FALSE(SoftBodyCheckLinks(changed, map, node, file));
    changed = links;
    changed[1].tetrahedron = 8;
    EXPECT_FALSE(SoftBodyCheckLinks(changed, map, node, file));
    EXPECT_FALSE(SoftBodyCheckLinks(links, {0, 1, 1}, node, file));
    EXPECT_FALSE(SoftBodyCheckLinks(links, map, node, {file[0]}));
}

}  // namespace
