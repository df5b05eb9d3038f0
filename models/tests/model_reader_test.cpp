// The model file reader: load statuses, cut files, the name rules, materials, tangents and the optional blocks.
#include <cstring>
#include <functional>
#include <thread>

#include "core/list.h"
#include "models/tests/model_test_support.h"
#include "platform/os/byte_order.h"
#include "tools/test_rows.h"

namespace mtest {
namespace {

using modelwriter::MorphTarget;
using modelwriter::RunList;

// ---- Status table -------------------------------------------------------------------------------------------------

struct StatusCase {
    // Names the row in the scoped trace and in each failure message, since all rows run inside one
    // test.
    const char* what;
    // A function rather than finished bytes, so the file is built when its row runs and not while
    // the table itself is being constructed.
    std::function<std::string()> bytes;
    // The status expected after the load. A model comes back exactly in the rows that expect
    // V3D_MODEL_OK; every refusal must give both its own status and a null model.
    int status;
    bool loads;
};

// Ends right after the node chunk, without an End() call. A file may stop between chunks, so a
// well-formed node still loads this way, and a refusal in a row using this helper comes from the
// node itself.
std::string WithNode(int version, const Node& node) {
    ModelWriter w = Head(version);
    w.NodeChunk(node);
    return w.bytes();
}

// The bones are named b0, b1 and so on and carry no mesh entries, so nothing but their number can
// make the skin fail: 77 load, 78 do not.
std::string SkinWithBones(int bones) {
    ModelWriter w = Head(6);
    w.NodeChunk(MakeNode("mesh", "", {Quad(0)}));
    modelwriter::Skin skin;
    skin.meshes = {"mesh"};
    for (int i = 0; i < bones; ++i)
        skin.bones.push_back({"b" + std::to_string(i), {}});
    w.SkinChunk(skin);
    return w.bytes();
}

// Each failing row spoils one thing in a small file, so the status points at the rule that refused
// it. Many rows rest on the shape of Quad: four vertices, numbered 0 to 3, and two triangles made
// of six indices.
const StatusCase kStatusTableCases[] = {
    StatusCase{"header only", [] { return ModelWriter(6).bytes(); }, V3D_MODEL_BAD_DATA, false},
    StatusCase{"short header", [] { return std::string("V3CF\6\0", 6); }, V3D_MODEL_BAD_DATA, false},
    StatusCase{"bad magic",
               [] {
                   // Only the four magic bytes change. The version and both tables stay valid, yet
                   // the status is the one for a bad version, not for bad data.
                   std::string b = Head(6).bytes();
                   return b.replace(0, 4, "XXXX");
               },
               V3D_MODEL_BAD_VERSION, false},
    StatusCase{"version 8",
               [] {
                   // Versions 4, 5, 6 and 7 are each loaded somewhere in these tests; this row and
                   // the next try the numbers just above and just below them.
                   ModelWriter w(8);
                   w.Helpers({});
                   return w.bytes();
               },
               V3D_MODEL_BAD_VERSION, false},
    StatusCase{"version 3",
               [] {
                   ModelWriter w(3);
                   w.Helpers({});
                   return w.bytes();
               },
               V3D_MODEL_BAD_VERSION, false},
    StatusCase{"negative helper count",
               [] {
                   ModelWriter w(6);
                   // Stands where Helpers() would write its count. A material table follows, so
                   // the file does not also end too early.
                   w.I32(-1);
                   w.Materials({});
                   return w.bytes();
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"helper count past the file",
               [] {
                   ModelWriter w(6);
                   // A positive count passes a sign check; it must also be refused because the few
                   // bytes left cannot hold that many helpers.
                   w.I32(1000000);
                   w.Materials({});
                   return w.bytes();
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"negative material count",
               [] {
                   ModelWriter w(6);
                   w.Helpers({});
                   // The material table is text, so its count is a line of digits and not a binary
                   // integer. Its failure has a status of its own, separate from bad data.
                   w.Raw("-1\n");
                   return w.bytes();
               },
               V3D_MODEL_BAD_MATERIALS, false},
    StatusCase{"negative node vertex count",
               [] {
                   Node n = MakeNode("a", "");
                   n.vertexCount = -5;
                   return WithNode(6, n);
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"node counts past the file",
               [] {
                   Node n = MakeNode("a", "");
                   // 1 << 28 is 268,435,456 vertices: positive, so it has to be caught by
                   // comparing with what the file still holds.
                   n.vertexCount = 1 << 28;
                   return WithNode(6, n);
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"part sum above the node",
               [] {
                   Node n = MakeNode("a", "", {Quad(0)});
                   // The node header now claims three vertices while its one part brings four, so
                   // the parts would overrun the node's array.
                   n.vertexCount = 3;
                   return WithNode(6, n);
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"triangle index past the part",
               [] {
                   Part p = Quad(0);
                   // The part's vertices are 0 to 3, which makes 4 the first index out of range.
                   p.indices[4] = 4;
                   return WithNode(6, MakeNode("a", "", {p}));
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"name without NUL", [] { return WithNode(6, MakeNode(std::string(32, 'n'), "")); }, V3D_MODEL_BAD_DATA,
               false},
    StatusCase{"unknown tag with negative length",
               [] {
                   ModelWriter w = Head(6);
                   w.Byte(42);
                   // A chunk starts with a tag byte and a four-byte length. Taken as a skip, -5
                   // would lead from the end of those five bytes back to the tag, and the same
                   // chunk would be read again without end.
                   w.I32(-5);
                   return w.bytes();
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"unknown tag longer than the file",
               [] {
                   ModelWriter w = Head(6);
                   w.Byte(42);
                   // Nothing follows the length, so skipping 100 bytes would leave the file.
                   w.I32(100);
                   return w.bytes();
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"unknown tag skipped",
               [] {
                   ModelWriter w = Head(6);
                   // The length matches the six bytes here, so the reader can step over a tag it
                   // does not know and go on to the node.
                   w.UnknownChunk(42, "abcdef");
                   w.NodeChunk(MakeNode("a", ""));
                   return w.bytes();
               },
               V3D_MODEL_OK, true},
    StatusCase{"morph naming no node",
               [] {
                   ModelWriter w = Head(6);
                   // A morph chunk refers to its node by name, and this file has no node at all.
                   w.MorphChunk("nobody", {});
                   return w.bytes();
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"morph runs past the vertices",
               [] {
                   ModelWriter w = Head(6);
                   w.NodeChunk(MakeNode("face", "", {Quad(0)}));
                   w.MorphChunk("face", {MorphTarget{"smile", std::vector<float>(12, 0.5f), {2, 3}}});
                   return w.bytes();
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"section list of a missing part",
               [] {
                   Node n = MakeNode("a", "", {Quad(0)});
                   // The first number is the part the list belongs to. The node has just part 0,
                   // so part 1 does not exist.
                   n.sections = {{1, {0, 1}}};
                   return WithNode(6, n);
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"face group runs past the triangles",
               [] {
                   Node n = MakeNode("a", "", {Quad(0)});
                   n.faceGroups = true;
                   n.groups.names = {"hat"};
                   // A run is a first triangle and a count: starting at 1 and taking 2 covers
                   // triangles 1 and 2, but the quad ends at triangle 1.
                   n.groups.blobs = {{RunList({{1, 2}})}};
                   return WithNode(6, n);
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"negative face group count",
               [] {
                   ModelWriter w = Head(6);
                   w.NodeChunk(MakeNode("a", "", {Quad(0)}));
                   // The tag and count are written by hand because the chunk has to carry a count
                   // no list of groups could give.
                   w.Byte(5);
                   w.I32(-1);
                   return w.bytes();
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"property entry without its NULs",
               [] {
                   Node n = MakeNode("a", "", {Quad(0)});
                   // The block has a single NUL, where an entry needs one after the key and
                   // another after the value.
                   n.properties = std::string("\x05keyv\0", 6);
                   return WithNode(6, n);
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"property entry past the block",
               [] {
                   Node n = MakeNode("a", "", {Quad(0)});
                   // The length byte says 0x20, or 32, but the whole block is five bytes. The
                   // explicit size passed to std::string keeps the NUL after k from ending the
                   // string early.
                   n.properties = std::string("\x20k\0v\0", 5);
                   return WithNode(6, n);
               },
               V3D_MODEL_BAD_DATA, false},
    StatusCase{"77 bones load", [] { return SkinWithBones(77); }, V3D_MODEL_OK, true},
    StatusCase{"78 bones fail", [] { return SkinWithBones(78); }, V3D_MODEL_BAD_SKIN, false},
    StatusCase{"skin vertex past the part",
               [] {
                   ModelWriter w = Head(6);
                   w.NodeChunk(MakeNode("mesh", "", {Quad(0)}));
                   // Read from the inside out: vertex 4 with weight 1, in part 0 of mesh 0. The
                   // mesh is a quad, so its last vertex is 3.
                   w.SkinChunk({{"mesh"}, {{"bone", {{0, {{0, {{4, 1.0f}}}}}}}}});
                   return w.bytes();
               },
               V3D_MODEL_BAD_SKIN, false},
    StatusCase{"skin mesh index past the meshes",
               [] {
                   ModelWriter w = Head(6);
                   w.NodeChunk(MakeNode("mesh", "", {Quad(0)}));
                   // The skin lists one mesh, index 0, and the bone refers to index 1.
                   w.SkinChunk({{"mesh"}, {{"bone", {{1, {}}}}}});
                   return w.bytes();
               },
               V3D_MODEL_BAD_SKIN, false},
    StatusCase{"hit bone shapes leave the array",
               [] {
                   ModelWriter w = Head(6);
                   // The bone claims two shapes starting at shape 0, while the array that follows
                   // holds one.
                   w.HitVolumesChunk({{{"bip01", 0, 2}}, {{{0, 0, 0}, 1, {0, 0, 1}, 1}}});
                   return w.bytes();
               },
               V3D_MODEL_BAD_DATA, false}};

// Deriving from ModelTest gives a row Load and status_ although the test that loops over the table
// is a plain TEST without a fixture.
class StatusTableRow : public ModelTest {
public:
    void LoadGivesStatus(const StatusCase& c) {
        V3DMODEL* model = Load(c.bytes());
        EXPECT_EQ(status_, c.status) << c.what;
        EXPECT_EQ(model != nullptr, c.loads) << c.what;
    }
};

TEST(StatusTable, LoadGivesStatus) {
    for (const StatusCase& c : kStatusTableCases) {
        SCOPED_TRACE(c.what);
        // Every row gets a fixture of its own, so no model, library or status from one row can
        // affect the next.
        testrows::OnFreshFixture<StatusTableRow>([&](StatusTableRow& row) { row.LoadGivesStatus(c); });
    }
}

TEST_F(ModelTest, MissingFileAndMissingMaterials) {
    VFDIR* dir = VF_CreateMemoryDir();
    EXPECT_EQ(V3D_LoadModelFile(dir, "nothing.v3c", lib_, nullptr), nullptr);
    // The status is asked for directly because this load does not go through the fixture's Load,
    // which is what fills status_.
    EXPECT_EQ(V3D_GetModelLoadStatus(), V3D_MODEL_CANNOT_OPEN);
    VF_CloseDir(dir);

    // No "DEFAULT" anywhere: every named material must exist.
    lib2_ = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
    // The library holds "stone" and nothing to fall back on, so "missing" below has to fail the
    // whole load.
    V3D_MatLib_Add(lib2_, V3D_ML_MATERIALS, "stone", V3D_NewMaterial(nullptr));
    EXPECT_EQ(Load(Head(6, {"stone", "missing"}).bytes(), lib2_), nullptr);
    EXPECT_EQ(status_, V3D_MODEL_BAD_MATERIALS);
    EXPECT_NE(Load(Head(6, {"stone"}).bytes(), lib2_), nullptr);
    // The shared library is searched second, and its DEFAULT serves too.
    EXPECT_NE(Load(Head(6, {"stone", "bump"}).bytes(), lib2_, lib_), nullptr);
    EXPECT_EQ(V3D_ListGetAt(model_->materials, 1, nullptr, nullptr) != nullptr, true);
}

// ---- Cuts ---------------------------------------------------------------------------------------------------------

TEST_F(ModelTest, CutFilesFailInsideRecordsAndLoadBetweenChunks) {
    ModelWriter w = Head(6);
    // The shortest file tried: header, helpers and materials are complete and no chunk follows. It
    // counts as a boundary, so it must load as a model without nodes.
    const size_t tableEnd = w.bytes().size();
    std::vector<size_t> boundaries{tableEnd};
    std::vector<std::pair<size_t, size_t>> nodes;  // [tag offset, end)
    Node a = MakeNode("a", "", {Quad(0)});
    a.properties = modelwriter::PropertyBlock({{"k", "v"}});
    // Records where the node's tag begins and where its chunk ends; the loop below derives the
    // cuts allowed inside a node from these offsets.
    auto addNode = [&](const Node& n) {
        const size_t start = w.bytes().size();
        w.NodeChunk(n);
        nodes.push_back({start, w.bytes().size()});
        boundaries.push_back(w.bytes().size());
    };
    addNode(a);
    w.Tag1("record");
    boundaries.push_back(w.bytes().size());
    addNode(MakeNode("b", "a", {Quad(0, 1.0f)}));
    const float lo[3] = {-1, -1, -1}, hi[3] = {2, 2, 2};
    w.BoundsChunk(lo, hi);
    boundaries.push_back(w.bytes().size());
    const std::string full = w.bytes();

    // The bound is inclusive, so the uncut file is tried as well. Each length is loaded as a file
    // of its own.
    for (size_t cut = tableEnd; cut <= full.size(); ++cut) {
        V3DMODEL* model = Load(full.substr(0, cut));
        const bool atBoundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
        bool afterNodeTag = false;
        // With a node tag at offset 100, for example, cuts at 101 and 157 load, while 102 to 156
        // stop inside the header and must fail.
        for (auto [start, end] : nodes)  // a node tag with nothing or only its header after it ends the file
            afterNodeTag |= cut == start + 1 || cut == start + 1 + 56;
        // Node a's parts end where its property sub-chunk begins: the node simply ends there.
        const bool beforeSubChunk = cut == nodes[0].second - (5 + a.properties.size());
        // Node a finishes with its property sub-chunk, whose tag and length take five bytes ahead
        // of the block. Counting back from the node's end by 5 plus the block size gives the byte
        // where it starts. Node b has no properties, so this exception concerns the first node
        // alone.
        if (atBoundary || afterNodeTag || beforeSubChunk) {
            ASSERT_NE(model, nullptr) << "cut at " << cut;
            EXPECT_EQ(status_, V3D_MODEL_OK);
        } else {
            EXPECT_EQ(model, nullptr) << "cut at " << cut;
            EXPECT_EQ(status_, V3D_MODEL_BAD_DATA) << "cut at " << cut;
        }
    }
    // boundaries[0] is the end of the tables, so boundaries[1] is the end of node a: exactly one
    // node must be there.
    ASSERT_NE(Load(full.substr(0, boundaries[1])), nullptr);
    EXPECT_EQ(V3D_GetNodeCount(model_), 1);
    ASSERT_NE(Load(full), nullptr);
    EXPECT_EQ(V3D_GetNodeCount(model_), 2);
    EXPECT_FLOAT_EQ(model_->boundsMax[2], 2.0f);
}

// ---- Name rules, materials and tangents ---------------------------------------------------------------------------

TEST_F(ModelTest, NameWidthsFollowTheVersion) {
    for (int version : {5, 6, 7}) {
        ModelWriter w = Head(version);
        w.NodeChunk(MakeNode("root", "", {Quad(0)}));
        // The name has 15 characters, which with its NUL exactly fills the 16-byte field of
        // version 5. The same name must therefore work in all three versions, both for finding the
        // node and beside a parent name.
        w.NodeChunk(MakeNode("child_long_name", "root", {Quad(0)}));
        ASSERT_NE(Load(w.bytes()), nullptr) << version;
        V3DNODE* child = V3D_FindNode("child_long_name", model_);
        ASSERT_NE(child, nullptr) << version;
        EXPECT_EQ(child->parent, V3D_FindNode("root", model_));
        EXPECT_EQ(V3D_GetRootCount(model_), 1);
    }
    // A 16-byte field cannot hold a 16-character name: version 5 refuses it.
    ModelWriter w = Head(5);
    w.NodeChunk(MakeNode(std::string(16, 'x'), ""));
    EXPECT_EQ(Load(w.bytes()), nullptr);
    EXPECT_EQ(status_, V3D_MODEL_BAD_DATA);
}

TEST_F(ModelTest, Version7TangentsAreKeptForBumpMaterialsOnly) {
    ModelWriter w = Head(7, {"stone", "bump"});
    Part plain = Quad(0), bumped = Quad(1);
    // 36 floats are nine for each of the quad's four vertices. Each value is its position times
    // 0.25, so a value read back tells which float it was.
    for (int i = 0; i < 36; ++i)
        bumped.tangents.push_back(float(i) * 0.25f);
    // Both parts carry frames in the file. The reader has to get past those of the plain part,
    // though it does not keep them, or it would read the second part from the wrong place.
    plain.tangents = bumped.tangents;
    w.NodeChunk(MakeNode("n", "", {plain, bumped}));
    ASSERT_NE(Load(w.bytes()), nullptr);
    V3DNODE* n = V3D_FindNode("n", model_);
    EXPECT_EQ(n->parts[0].tangents, nullptr);
    ASSERT_NE(n->parts[1].tangents, nullptr);
    // Float 14 is 9 + 3 + 2: past the nine floats of vertex 0, past the tangent of vertex 1, then
    // the third component of its binormal.
    EXPECT_FLOAT_EQ(n->parts[1].tangents[1].binormal[2], 14 * 0.25f);
    // Parts point into the node's own arrays and do not own theirs. The first quad takes four
    // vertices and six indices, so the second starts right after them.
    EXPECT_EQ(n->parts[1].vertices, n->vertices + 4);
    EXPECT_EQ(n->parts[1].indices, n->indices + 6);

    // Version 6 has no stored frames: bump parts get theirs computed.
    ModelWriter w6 = Head(6, {"bump"});
    w6.NodeChunk(MakeNode("n", "", {Quad(0)}));
    ASSERT_NE(Load(w6.bytes()), nullptr);
    const V3DTANGENTFRAME* f = V3D_FindNode("n", model_)->parts[0].tangents;
    ASSERT_NE(f, nullptr);
    // u runs along x and v along y on the quad: tangent x, binormal y, normal z.
    EXPECT_NEAR(f[2].tangent[0], 1.0f, 1e-5f);
    EXPECT_NEAR(f[2].binormal[1], 1.0f, 1e-5f);
    EXPECT_NEAR(f[2].normal[2], 1.0f, 1e-5f);
}

TEST_F(ModelTest, MaterialTableRules) {
    // The suffix is set without naming a model and lasts from load to load, so it is cleared
    // before names are looked up here and again at the end.
    V3D_SetMaterialNameSuffix(nullptr);
    ModelWriter w = Head(6, {"[NULL]x", "rough rock", "ghost", "stone"});
    Node n = MakeNode("n", "");
    // Indices 0 to 3 cover the table; -1 and 9 lie outside it on either side and must fall back to
    // DEFAULT instead of failing the load.
    for (int index : {0, 1, 2, 3, -1, 9})
        n.parts.push_back(Quad(index));
    w.NodeChunk(n);
    ASSERT_NE(Load(w.bytes()), nullptr);
    V3DNODE* node = V3D_FindNode("n", model_);
    // The "[NULL]" entry also ends up with DEFAULT, and the space in "rough rock" becomes an
    // underscore before the lookup.
    V3DMATERIAL* expected[] = {Mat("DEFAULT"), Mat("rough_rock"), Mat("ghost"),
                               Mat("stone"),   Mat("DEFAULT"),    Mat("DEFAULT")};
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(node->parts[p].material, expected[p]) << p;
    EXPECT_EQ(node->parts[2].enabled, 0);
    EXPECT_EQ(node->parts[3].enabled, 1);
    // The two parts with bad indices borrow DEFAULT without adding entries to the model's list.
    EXPECT_EQ(model_->materials->count, 4);

    // The suffix is appended before the lookup.
    V3D_MatLib_Add(lib_, V3D_ML_MATERIALS, "stone_hi", V3D_NewMaterial(nullptr));
    V3D_SetMaterialNameSuffix("_hi");
    ModelWriter w2 = Head(6, {"stone"});
    w2.NodeChunk(MakeNode("n", "", {Quad(0)}));
    ASSERT_NE(Load(w2.bytes()), nullptr);
    EXPECT_EQ(V3D_FindNode("n", model_)->parts[0].material, Mat("stone_hi"));
    V3D_SetMaterialNameSuffix(nullptr);
}

TEST_F(ModelTest, NodeNameRules) {
    ModelWriter w = Head(6);
    w.NodeChunk(MakeNode("*star", "", {Quad(0)}));
    w.NodeChunk(MakeNode("~first", ""));
    w.NodeChunk(MakeNode("~second", "", {Quad(0)}));
    w.NodeChunk(MakeNode("Clipper", ""));
    w.NodeChunk(MakeNode("clipper_door", "nowhere"));
    w.NodeChunk(MakeNode("ag_helper", "star"));
    Node trigger = MakeNode("zone", "", {Quad(0)});
    trigger.properties = modelwriter::PropertyBlock({{"trigger", "1"}});
    w.NodeChunk(trigger);
    ASSERT_NE(Load(w.bytes()), nullptr);

    V3DNODE* star = V3D_FindNode("star", model_);
    ASSERT_NE(star, nullptr);
    EXPECT_STREQ(star->name, "*star");
    // The name keeps its star but the hash is taken without it, and the lookup drops the star too.
    // That is why both spellings find the same node.
    EXPECT_EQ(uint32_t(star->nameHash), V3D_HashString("star"));
    EXPECT_EQ(V3D_FindNode("*star", model_), star);

    ASSERT_NE(V3D_GetTildeNode(model_), nullptr);
    EXPECT_STREQ(V3D_GetTildeNode(model_)->name, "~second");
    // A zero hash keeps the node out of the lookup by name, as the next check shows; it is reached
    // through V3D_GetTildeNode.
    EXPECT_EQ(V3D_GetTildeNode(model_)->nameHash, 0);
    EXPECT_EQ(V3D_FindNode("~second", model_), nullptr);

    // Neither this name nor the bare "clipper" of the version 4 test sets the flag, while
    // "clipper_door" does.
    EXPECT_EQ(V3D_FindNode("Clipper", model_)->flags & NODE_CLIPPER, 0u);
    V3DNODE* door = V3D_FindNode("clipper_door", model_);
    EXPECT_NE(door->flags & NODE_CLIPPER, 0u);
    EXPECT_EQ(door->parent, nullptr);  // an unknown parent makes a root

    V3DNODE* ag = V3D_FindNode("ag_helper", model_);
    ASSERT_NE(ag, nullptr);
    EXPECT_EQ(V3D_IsNodeHidden(ag), 1);

    V3DNODE* zone = V3D_FindNode("zone", model_);
    // The property alone makes the node a trigger, and a trigger is hidden as well.
    EXPECT_EQ(zone->flags & (NODE_HIDDEN | NODE_TRIGGER), NODE_HIDDEN | NODE_TRIGGER);
    EXPECT_EQ(model_->boundsMin[0], -V3D_BIG);  // no bounds chunk

    // With the strip switch on, "ag_" nodes are not kept at all.
    g_stripAgNodes = 1;
    // The same bytes give a different model because the switch is consulted during the load. It is
    // global, so it goes back to 0 afterwards.
    ASSERT_NE(Load(w.bytes()), nullptr);
    EXPECT_EQ(V3D_FindNode("ag_helper", model_), nullptr);
    EXPECT_EQ(V3D_GetChildCount(V3D_FindNode("star", model_)), 0);
    g_stripAgNodes = 0;
}

TEST_F(ModelTest, HelpersMorphsSectionsAndFaceGroups) {
    ModelWriter w(6);
    modelwriter::Helper shortForm;
    shortForm.longForm = false;
    shortForm.form = 3;
    modelwriter::Helper named;
    // Shares its name with the node below. Helpers come before nodes in the file, so the link
    // checked later can be made only once the nodes have been read.
    named.name = "light_1";
    named.properties = modelwriter::PropertyBlock({{"style", "flicker"}, {"level", "2.5"}});
    modelwriter::Helper unnamed;
    w.Helpers({shortForm, named, unnamed});
    w.Materials({"stone"});
    Node face = MakeNode("light_1", "", {Quad(0), Quad(0, 1.0f)});
    // Part 1 is listed before part 0 on purpose, to tell file order from part order.
    face.sections = {{1, {7, 8, 9}}, {0, {4}}};
    face.faceGroups = true;
    face.groups.names = {"hat", "hair"};
    // The run of "hat" lies in part 0 and the run of "hair" in part 1. The two remaining slots
    // hold an empty blob and four 0xff bytes, and both must be accepted.
    face.groups.blobs = {{RunList({{1, 1}}), ""}, {std::string("\xff\xff\xff\xff", 4), RunList({{0, 2}})}};
    w.NodeChunk(face);
    w.MorphChunk("light_1", {MorphTarget{"smile", std::vector<float>(24, 0.5f), {1, 2, 0, 1}}});
    ASSERT_NE(Load(w.bytes()), nullptr);

    ASSERT_EQ(V3D_GetHelperCount(model_), 3);
    EXPECT_EQ(os::LoadLE32(V3D_GetHelperAt(model_, 0)->tail), 3u);
    V3DHELPER* helper = V3D_GetHelperAt(model_, 1);
    EXPECT_EQ(helper->node, V3D_FindNode("light_1", model_));
    float level = 0;
    EXPECT_EQ(V3D_GetHelperPropertyFloat(helper, "level", &level), 1);
    EXPECT_FLOAT_EQ(level, 2.5f);
    EXPECT_EQ(V3D_GetHelperPropertyCount(helper), 2);
    EXPECT_EQ(V3D_GetHelperAt(model_, 2)->node, nullptr);

    V3DNODE* node = V3D_FindNode("light_1", model_);
    EXPECT_EQ(node->parts[1].sectionIndexCount, 3);
    EXPECT_EQ(node->parts[1].sectionIndices[2], 9);
    // The lists stay in file order: the three indices of part 1 come first, so the list of part 0
    // starts at offset 3.
    EXPECT_EQ(node->parts[0].sectionIndices, node->sectionIndices + 3);

    EXPECT_EQ(V3D_GetFaceGroupCount(node), 2);
    EXPECT_STREQ(V3D_GetFaceGroupName(node, 1), "hair");
    EXPECT_EQ(V3D_GetFaceGroupName(node, 2), nullptr);
    V3D_SetFaceGroupActive(0, node, 1);
    EXPECT_EQ(node->faceGroups->parts[0].activeCount, 1);
    EXPECT_EQ(node->faceGroups->parts[1].activeCount, 0);  // "hat" has no runs in part 1
    // Any nonzero state means on: 7 goes in and 1 is read back.
    V3D_SetFaceGroupActive(1, node, 7);
    EXPECT_EQ(V3D_IsFaceGroupActive(node, 1), 1);
    EXPECT_EQ(node->faceGroups->parts[1].activeCount, 1);
    V3DFACEGROUP off[2] = {};
    // Copies from the array into the node, so the array needs an entry for each of the two groups.
    // The active counts must follow the new states.
    V3D_CopyFaceGroupStates(off, node);
    EXPECT_EQ(node->faceGroups->parts[0].activeCount, 0);

    EXPECT_NE(node->flags & NODE_MORPH, 0u);
    V3DMORPH* morph = V3D_FindMorph(model_, "*light_1");
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(morph->vertexCount, 8);
    // Vertex 5 is corner 1 of the second quad, so the copy has to span the whole node and not just
    // its first part.
    EXPECT_FLOAT_EQ(morph->vertexCopy[5].position[0], 1.0f);
    ASSERT_EQ(morph->targetCount, 1);
    EXPECT_EQ(morph->targets[0].vertexCount, 4);
    EXPECT_EQ(morph->targets[0].runs[1], 2);
}

TEST_F(ModelTest, Version4FilesWeldFacesIntoParts) {
    ModelWriter w(4);
    w.LegacyHelpers(2);
    w.Materials({"stone", "env", "missing"});
    // A quad as two faces sharing an edge: a seam in u along the shared edge duplicates its two corners.
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    using Face = ModelWriter::LegacyFace;
    // Gives all three corners the same u and a normal along z, so two faces differ only in what a
    // case changes deliberately.
    auto face = [](int a, int b, int c, int material, float seamU) {
        Face f{};
        f.corner[0] = a;
        f.corner[1] = b;
        f.corner[2] = c;
        f.uv[0][0] = seamU;
        f.uv[1][0] = seamU;
        f.uv[2][0] = seamU;
        for (auto& n : f.normal)
            n[2] = 1;
        f.material = material;
        return f;
    };
    // Corners 0 and 2 agree in position, normal and texture coordinates, so six face corners weld
    // into four vertices.
    w.LegacyNode("shared", "", positions, {face(0, 1, 2, 0, 0), face(0, 2, 3, 0, 0)});
    // The faces disagree in u, 0 against 0.5, so corners 0 and 2 are each kept twice: 4 + 2 = 6
    // vertices.
    w.LegacyNode("seam", "shared", positions, {face(0, 1, 2, 0, 0), face(0, 2, 3, 0, 0.5f)});
    // Material 1 is used first, by the first and third faces. Their u differs by 0.7, which would
    // split the shared edge if texture coordinates counted for that part.
    w.LegacyNode("mixed", "", positions, {face(0, 1, 2, 1, 0), face(0, 2, 3, 0, 0), face(0, 2, 3, 1, 0.7f)});
    Face crease = face(0, 2, 3, 0, 0);
    crease.normal[0][0] = 0.1f;  // about 5.7 degrees off: a hard edge
    crease.normal[0][2] = 0.995f;
    w.LegacyNode("crease", "", positions, {face(0, 1, 2, 0, 0), crease});
    w.LegacyNode("clipper", "", positions, {});
    ASSERT_NE(Load(w.bytes()), nullptr);
    EXPECT_EQ(status_, V3D_MODEL_OK);
    EXPECT_EQ(V3D_GetHelperCount(model_), 2);

    V3DNODE* shared = V3D_FindNode("shared", model_);
    ASSERT_EQ(shared->partCount, 1);
    EXPECT_EQ(shared->vertexCount, 4);
    EXPECT_EQ(shared->triangleCount, 2);
    EXPECT_EQ(V3D_FindNode("seam", model_)->vertexCount, 6);
    EXPECT_EQ(V3D_FindNode("seam", model_)->parent, shared);
    // Only corner 0 of the second face has the tilted normal. It is kept twice while corner 2
    // still welds, giving 4 + 1 = 5.
    EXPECT_EQ(V3D_FindNode("crease", model_)->vertexCount, 5);
    EXPECT_EQ(V3D_FindNode("clipper", model_)->flags & NODE_CLIPPER, 0u);

    // Two materials give two parts in order of first use; the ENVMAP part welds without texture coordinates.
    V3DNODE* mixed = V3D_FindNode("mixed", model_);
    ASSERT_EQ(mixed->partCount, 2);
    EXPECT_EQ(mixed->parts[0].material, Mat("env"));
    EXPECT_EQ(mixed->parts[0].triangleCount, 2);
    EXPECT_EQ(mixed->parts[0].vertexCount, 4);
    EXPECT_FLOAT_EQ(mixed->parts[0].vertices[0].u, 0.0f);
    EXPECT_EQ(mixed->parts[1].triangleCount, 1);
    // Indices count within the part. The face uses corners 0, 2 and 3, which become vertices 0, 1
    // and 2 in order of appearance.
    EXPECT_EQ(mixed->parts[1].indices[2], 2);
    EXPECT_EQ(mixed->parts[1].vertices, mixed->vertices + 4);

    // A face corner past the vertices fails the read.
    ModelWriter bad(4);
    bad.LegacyHelpers(0);
    bad.Materials({"stone"});
    // Twelve floats make four positions, so corner 4 is the first one past the end.
    bad.LegacyNode("n", "", positions, {face(0, 1, 4, 0, 0)});
    EXPECT_EQ(Load(bad.bytes()), nullptr);
    EXPECT_EQ(status_, V3D_MODEL_BAD_DATA);
}

TEST_F(ModelTest, MaterialNamesOfAFile) {
    modelwriter::Helper named;
    named.name = "h";
    // Gives the helper table some content of variable size, which has to be passed before the
    // material names can be read.
    named.properties = modelwriter::PropertyBlock({{"a", "b"}});
    ModelWriter w(6);
    w.Helpers({named});
    w.Materials({"[NULL]", "rough rock", "stone"});
    block_ = w.bytes();
    dir_ = VF_CreateMemoryDir();
    VF_AddMemoryFile(dir_, block_.data(), uint32_t(block_.size()));
    V3DLIST* names = V3D_ReadModelMaterialNames(dir_, "image.jpg");
    ASSERT_NE(names, nullptr);
    // The "[NULL]" entry is left out and the space rule applies, though no material library takes
    // part.
    ASSERT_EQ(names->count, 2);
    EXPECT_STREQ(names->head->name, "rough_rock");
    EXPECT_STREQ(names->tail->name, "stone");
    // The list belongs to the caller, who has to destroy it.
    V3D_ListDestroy(names);
    EXPECT_EQ(V3D_ReadModelMaterialNames(dir_, "none"), nullptr);
}

}  // namespace
}  // namespace mtest

namespace mtest {
namespace {

TEST_F(ModelTest, LoadStatusIsPerThread) {
    ASSERT_NE(Load(WithNode(6, MakeNode("a", ""))), nullptr);
    EXPECT_EQ(V3D_GetModelLoadStatus(), V3D_MODEL_OK);
    // A value the loader thread has to overwrite, so a thread that reported nothing would not
    // pass.
    int other = -1;
    std::thread loader([&other] {
        VFDIR* dir = VF_CreateMemoryDir();
        V3D_LoadModelFile(dir, "missing.v3c", nullptr, nullptr);
        other = V3D_GetModelLoadStatus();
        VF_CloseDir(dir);
    });
    // Joining first makes the thread's write to other visible here. The failed load over there
    // must leave this thread's earlier status untouched.
    loader.join();
    EXPECT_EQ(other, V3D_MODEL_CANNOT_OPEN);
    EXPECT_EQ(V3D_GetModelLoadStatus(), V3D_MODEL_OK);
}

TEST_F(ModelTest, Version4GroupsPast65536VerticesAreRefused) {
    // 21846 faces of three distinct corners each: 65538 vertices in one material group.
    ModelWriter w(4);
    w.LegacyHelpers(0);
    w.Materials({"stone"});
    const int faces = 21846;
    std::vector<float> positions;
    std::vector<ModelWriter::LegacyFace> list;
    for (int f = 0; f < faces; ++f) {
        ModelWriter::LegacyFace face{};
        for (int k = 0; k < 3; ++k) {
            // Corner numbers run from 0 to 65537 without a repeat and every position is different,
            // so welding cannot merge any of them and bring the count down.
            face.corner[k] = 3 * f + k;
            face.normal[k][2] = 1;
            positions.insert(positions.end(), {float(f), float(k), 0});
        }
        list.push_back(face);
    }
    w.LegacyNode("big", "", positions, list);
    EXPECT_EQ(Load(w.bytes()), nullptr);
    EXPECT_EQ(status_, V3D_MODEL_BAD_DATA);
    // Two faces fewer fit.
    ModelWriter fits(4);
    fits.LegacyHelpers(0);
    fits.Materials({"stone"});
    list.resize(list.size() - 2);
    // Two faces have six corners of three floats each, hence 18. What remains is 21844 faces with
    // 65532 vertices, which 16-bit indices can still reach.
    positions.resize(positions.size() - 18);
    fits.LegacyNode("big", "", positions, list);
    ASSERT_NE(Load(fits.bytes()), nullptr);
    EXPECT_EQ(V3D_FindNode("big", model_)->vertexCount, 65532);
}

}  // namespace
}  // namespace mtest
