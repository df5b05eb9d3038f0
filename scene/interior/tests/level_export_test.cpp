// Level exports: the OBJ text and its material library against hand-written text, the 3DS chunk tree and its
// lengths, and export names that would leave the working folder.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scene/interior/level_export.h"
#include "scene/interior/tests/level_test_support.h"

namespace {

// Each test loads the small level from ExportLevel, runs the exporters on it and reads the results
// back by name relative to the working folder. The OBJ and material files are compared as whole
// strings, so any change in order, spacing or number format fails. The 3DS bytes go through
// ParseChunks, which uses Le to build a tree of Chunk records whose offsets index the string that
// was read. That string must therefore outlive the checks on the tree. The last test looks only at
// which files exist afterwards.
class ExportTest : public FolderLevelTest {
protected:
    // Binary mode keeps the bytes and line ends unchanged. A file that can't be opened gives an
    // empty string, so a missing export fails in the caller's comparison.
    static std::string Read(const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// A zone polygon (a quad at z = 3, zone normal -y) and three fragments: three triangles of shaders brick, brick and
// another brick; none; one triangle of stone.
levelwriter::Level ExportLevel() {
    levelwriter::Level l;
    l.shaderRefs.push_back(levelwriter::Ref("textures/a/brick"));
    l.shaderRefs.push_back(levelwriter::Ref("stone"));
    l.shaderRefs.push_back(levelwriter::Ref("textures/b/brick"));
    // This quad becomes surface 0, the one the zone refers to below. The fragments start at
    // surface 1, so the quad appears in the exports only as the portal.
    levelwriter::AddQuad(&l, 0, 0, 0, 1, 1, 2, 3);
    const std::vector<float> tri = {1, 1, 1, 2, 1, 1, 1, 2, 1};
    // The order matters: these become surfaces 1 to 4, and the first fragment takes 1 to 3. The
    // two equal references side by side test that their faces share one material group.
    for (int ref : {0, 0, 2, 1})
        levelwriter::AddMesh(&l, ref, 0, tri, {0, 1, 2});
    l.fragments.push_back({1, 3, {0, V3D_CLUSTER_END}});
    l.fragments.push_back({4, 0, {0, V3D_CLUSTER_END}});
    l.fragments.push_back({4, 1, {0, V3D_CLUSTER_END}});
    V3DZONE zone{};
    zone.surface = 0;
    zone.normal[1] = -1;
    zone.outsideCluster = -1;
    l.zones.push_back(zone);
    l.clusterCount = 1;
    l.lightmaps.push_back(levelwriter::FlatLightmap(1, 2, 3));
    return l;
}

TEST_F(ExportTest, ObjAndMaterialLibraryMatchHandWrittenText) {
    ASSERT_NE(Load(ExportLevel()), nullptr);
    V3D_ExportLevelObj("out.obj", level_, 1);
    const std::string tri =
        "v 1.000000 1.000000 -1.000000\nvt 0.000000 1.000000\nvn 0.000000 1.000000 0.000000\n"
        "v 2.000000 1.000000 -1.000000\nvt 0.000000 1.000000\nvn 0.000000 1.000000 0.000000\n"
        "v 1.000000 1.000000 -2.000000\nvt 0.000000 1.000000\nvn 0.000000 1.000000 0.000000\n";
    // Level axes (x, y, z) are written as (x, z, -y), so the quad's corner (0, 1, 3) becomes 0 3
    // -1. Indices start at 1 and run on through the whole file: the portal uses 1 to 4, leaf0000 5
    // to 13 and leaf0001 14 to 16. The third fragment is named leaf0001 because the empty one uses
    // up no number.
    const std::string expect =
        "#\nmtllib ./level.mtl\n"
        "g\n# starting object portal\n"
        "v 0.000000 3.000000 -1.000000\nvt 0.000000 1.000000\nvn 0.000000 0.000000 1.000000\n"
        "v 1.000000 3.000000 -1.000000\nvt 1.000000 1.000000\nvn 0.000000 0.000000 1.000000\n"
        "v 1.000000 3.000000 -2.000000\nvt 1.000000 0.000000\nvn 0.000000 0.000000 1.000000\n"
        "v 0.000000 3.000000 -2.000000\nvt 0.000000 0.000000\nvn 0.000000 0.000000 1.000000\n"
        "g portal\nusemtl brick\nf 1/1/1 2/2/2 3/3/3\nf 1/1/1 3/3/3 4/4/4\n"
        "g\n# starting object leaf0000\n" +
        tri + tri + tri +
        "g leaf0000\nusemtl brick\nf 5/5/5 6/6/6 7/7/7\nf 8/8/8 9/9/9 10/10/10\n"
        "usemtl brick\nf 11/11/11 12/12/12 13/13/13\n"
        "g\n# starting object leaf0001\n" +
        tri + "g leaf0001\nusemtl stone\nf 14/14/14 15/15/15 16/16/16\ng\n";
    EXPECT_EQ(Read("out.obj"), expect);
    const std::string material = "Ka  0.6 0.6 0.6\nKd  0.6 0.6 0.6\nKs  0.9 0.9 0.9\nd  1.0\nNs  0.0\nillum 2\n";
    // There is one entry per shader reference, in reference order, with the path dropped. The two
    // bricks are not merged, so the name appears twice.
    EXPECT_EQ(Read("level.mtl"), "#\nnewmtl brick\n" + material + "#\nnewmtl stone\n" + material + "#\nnewmtl brick\n" +
                                     material + "#\n# EOF\n");
}

struct Chunk {
    uint16_t id;
    // Counts the 6-byte header and all nested chunks as well as the contents.
    uint32_t length;
    size_t at;  // offset of the contents
    std::vector<Chunk> children;
};

uint32_t Le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    // Starts at the highest byte, so bytes 02 01 give 0x0102. The uint8_t cast stops a byte of
    // 0x80 or more from being sign-extended over the higher bits.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return v;
}

// Parses chunks in [begin, end); containers (main, editor, object after its name, mesh) are descended into.
std::vector<Chunk> ParseChunks(const std::string& b, size_t begin, size_t end) {
    std::vector<Chunk> out;
    size_t at = begin;
    while (at + 6 <= end) {
        Chunk c{uint16_t(Le(b, at, 2)), Le(b, at + 2, 4), at + 6, {}};
        // A length below 6 could stall the loop, and one past the end would lead to reads outside
        // the parent. Parsing stops here, so a damaged file shows up as too few chunks.
        if (c.length < 6 || at + c.length > end)
            break;
        size_t inner = c.at;
        // Skips the name and its terminating zero: 7 bytes for "portal".
        if (c.id == 0x4000)
            inner += std::strlen(b.c_str() + inner) + 1;
        if (c.id == 0x4D4D || c.id == 0x3D3D || c.id == 0x4000 || c.id == 0x4100)
            c.children = ParseChunks(b, inner, at + c.length);
        out.push_back(c);
        at += c.length;
    }
    return out;
}

TEST_F(ExportTest, ThreeDsChunksNestWithTheirLengths) {
    ASSERT_NE(Load(ExportLevel()), nullptr);
    V3D_ExportLevel3ds("full.3ds", level_, 1);
    V3D_ExportLevelPortals3ds("zones.3ds", level_, 1);
    const std::string full = Read("full.3ds");
    const std::vector<Chunk> top = ParseChunks(full, 0, full.size());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].id, 0x4D4D);
    // Equality here also rules out stray bytes after the main chunk.
    EXPECT_EQ(top[0].length, full.size());
    ASSERT_EQ(top[0].children.size(), 2u);
    EXPECT_EQ(top[0].children[0].id, 0x0002);
    EXPECT_EQ(top[0].children[0].length, 10u);
    const Chunk& editor = top[0].children[1];
    ASSERT_EQ(editor.id, 0x3D3D);
    // Mesh version, portal, leaf0000, leaf0001 (the empty fragment gets no object).
    ASSERT_EQ(editor.children.size(), 4u);
    EXPECT_EQ(editor.children[0].id, 0x3D3E);
    const char* names[] = {"portal", "leaf0000", "leaf0001"};
    // Object: 6 + name + mesh (6 + vertex list (6 + 2 + 12 n) + face list (6 + 2 + 8 t)).
    const uint32_t vertices[] = {4, 9, 3}, faces[] = {2, 3, 1};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const Chunk& object = editor.children[size_t(i) + 1];
        EXPECT_EQ(object.id, 0x4000);
        EXPECT_STREQ(full.c_str() + object.at, names[i]);
        // For the portal this is 6 + 56 + 24 = 86, and the object around it is 6 + 7 + 86 = 99.
        const uint32_t mesh = 6 + (8 + 12 * vertices[i]) + (8 + 8 * faces[i]);
        EXPECT_EQ(object.length, 6 + std::strlen(names[i]) + 1 + mesh);
        ASSERT_EQ(object.children.size(), 1u);
        ASSERT_EQ(object.children[0].children.size(), 2u);
        const Chunk& v = object.children[0].children[0];
        const Chunk& f = object.children[0].children[1];
        EXPECT_EQ(Le(full, v.at, 2), vertices[i]);
        EXPECT_EQ(Le(full, f.at, 2), faces[i]);
        if (i == 1) {  // the second triangle's corners follow the first surface's three vertices
            // Skips the 2-byte face count and the first 8-byte face, which holds three corner
            // indices and the flags, 2 bytes each.
            EXPECT_EQ(Le(full, f.at + 2 + 8, 2), 3u);
            EXPECT_EQ(Le(full, f.at + 2 + 8 + 6, 2), 0u);  // flags
        }
    }
    // The zone-only file: no mesh version, the portal alone.
    const std::string zones = Read("zones.3ds");
    const std::vector<Chunk> ztop = ParseChunks(zones, 0, zones.size());
    ASSERT_EQ(ztop.size(), 1u);
    ASSERT_EQ(ztop[0].children.size(), 2u);
    ASSERT_EQ(ztop[0].children[1].children.size(), 1u);
    EXPECT_EQ(ztop[0].children[1].children[0].id, 0x4000);
}

TEST_F(ExportTest, NamesOutsideTheWorkingFolderAndDisabledExportsWriteNothing) {
    ASSERT_NE(Load(ExportLevel()), nullptr);
    // The folder must exist, or a write into it would fail by itself and prove nothing about the
    // name check.
    std::filesystem::create_directory("sub");
    for (const char* name : {"../up.obj", "sub/in.obj", "sub\\in.obj", "C:in.obj", "..", ""}) {
        SCOPED_TRACE(name);
        V3D_ExportLevelObj(name, level_, 1);
        V3D_ExportLevel3ds(name, level_, 1);
        V3D_ExportLevelPortals3ds(name, level_, 1);
    }
    // These names are acceptable, so only the zero in the last argument can stop the export.
    V3D_ExportLevelObj("off.obj", level_, 0);
    V3D_ExportLevel3ds("off.3ds", level_, 0);
    EXPECT_FALSE(std::filesystem::exists("../up.obj"));
    EXPECT_TRUE(std::filesystem::is_empty("sub"));
    EXPECT_FALSE(std::filesystem::exists("off.obj"));
    EXPECT_FALSE(std::filesystem::exists("off.3ds"));
    // The OBJ export writes its library under this fixed name, so its absence covers both the
    // refused names and the disabled call.
    EXPECT_FALSE(std::filesystem::exists("level.mtl"));
}

}  // namespace
