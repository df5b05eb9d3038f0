// A whole character model from an archive: helpers, a skin, morphs, face groups, properties and a hit-volume
// companion file; nodes found, hidden by prefix and reparented, a bone moving the mesh, rays picking a triangle and
// a bone, and a clean free.
#include <cmath>

#include "core/list.h"
#include "models/tests/model_test_support.h"
#include "platform/os/temp_dir.h"

namespace mtest {
namespace {

// Builds a model and its companion as byte strings, packs them into an archive on disk and loads
// them back, so the checks run against what the loader linked together. The long test then edits
// the one loaded model step by step, hiding, reparenting and skinning it, and later checks see the
// earlier edits. The short test gives the companion an impossible shape range and expects the
// model to load without volumes. Both keep the directory and model in the fixture's dir_ and
// model_, so TearDown releases them even when an ASSERT ends a test early.
TEST_F(ModelTest, CharacterFromAnArchive) {
    ModelWriter w(7);
    modelwriter::Helper socket;
    socket.name = "bip01_head";
    socket.properties = modelwriter::PropertyBlock({{"bolton", "hat"}});
    w.Helpers({socket});
    // The order matters: the first argument of Quad() indexes this list, so Quad(1, ...) uses
    // "bump". The names must match materials that SetUp puts in lib_.
    w.Materials({"stone", "bump"});
    Node base = MakeNode("base", "");
    base.box[3] = base.box[4] = base.box[5] = 1;
    w.NodeChunk(base);
    w.NodeChunk(MakeNode("bip01", "base"));
    Node headBone = MakeNode("bip01_head", "bip01");
    // The box holds the three minimums first and then the three maximums, here -1 to 1 on each
    // axis.
    for (int a = 0; a < 3; ++a) {
        headBone.box[a] = -1;
        headBone.box[3 + a] = 1;
    }
    w.NodeChunk(headBone);
    w.NodeChunk(MakeNode("bip01_l_finger0", "bip01"));
    w.NodeChunk(MakeNode("bip01_l_finger1", "bip01"));
    Node body = MakeNode("body", "base", {Quad(0), Quad(1, 0.5f)});
    body.properties = modelwriter::PropertyBlock({{"skin", "1"}});
    body.faceGroups = true;
    body.groups.names = {"sleeve"};
    body.groups.blobs = {{modelwriter::RunList({{1, 1}})}, {""}};
    w.NodeChunk(body);
    Node crate = MakeNode("crate", "base", {Quad(0, 2.0f, 4.0f)});
    crate.properties = modelwriter::PropertyBlock({{"objtype", "box"}, {"width", "4.25"}});
    w.NodeChunk(crate);
    // Six floats for two vertices: three per entry of the index list {0, 1}.
    w.MorphChunk("body", {modelwriter::MorphTarget{"breathe", std::vector<float>(6, 0.1f), {0, 1}}});
    modelwriter::Skin skin;
    skin.meshes = {"body"};
    modelwriter::SkinBone head{"bip01_head", {}};
    modelwriter::SkinMesh mesh{0, {}};
    // Vertex numbers restart at 0 in each part. Each vertex has its full weight of 1 on this one
    // bone, so the mesh follows the bone exactly.
    mesh.parts.push_back({0, {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}}});
    mesh.parts.push_back({1, {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}}});
    head.meshes = {mesh};
    skin.bones = {head};
    w.SkinChunk(skin);
    w.End();

    modelwriter::HitVolumes hv;
    hv.bones = {{"bip01_head", 0, 1}};
    hv.shapes = {{{0, 0, 0.5f}, 0.4f, {0, 0, 1}, 1}};

    os::TempDir tmp("models");
    const std::string archive = tmp / "chars.yfs";
    VFDIR* writing = VF_CreateDir(archive.c_str());
    ASSERT_NE(writing, nullptr);
    const std::string model = w.bytes(), companion = modelwriter::HitVolumeBytes(hv);
    ASSERT_EQ(VF_AddBuffer(writing, model.data(), uint32_t(model.size()), "hero.v3c", 0), VF_OK);
    ASSERT_EQ(VF_AddBuffer(writing, companion.data(), uint32_t(companion.size()), "hero.v3P", 0), VF_OK);
    ASSERT_EQ(VF_CloseDir(writing), VF_OK);
    dir_ = VF_OpenDir(archive.c_str());
    ASSERT_NE(dir_, nullptr);

    // Only the model's name is passed; the loader finds hero.v3P in the same directory by itself.
    // The fixture's Load() would not do, as its memory dir holds a single entry.
    model_ = V3D_LoadModelFile(dir_, "hero.v3c", lib_, nullptr);
    ASSERT_NE(model_, nullptr) << V3D_GetModelLoadStatus();
    EXPECT_EQ(V3D_GetModelLoadStatus(), V3D_MODEL_OK);

    // Found, hidden by prefix, reparented.
    V3DNODE* bodyNode = V3D_FindNode("body", model_);
    ASSERT_NE(bodyNode, nullptr);
    EXPECT_EQ(V3D_GetHelperAt(model_, 0)->node, V3D_FindNode("bip01_head", model_));
    V3D_HideNodes(model_, "bip01_l_*");
    EXPECT_EQ(V3D_IsNodeHidden(V3D_FindNode("bip01_l_finger1", model_)), 1);
    EXPECT_EQ(V3D_IsNodeHidden(V3D_FindNode("bip01_head", model_)), 0);
    V3DNODE* crateNode = V3D_FindNode("crate", model_);
    V3D_ReparentRootNode(model_, crateNode, V3D_FindNode("bip01", model_));
    EXPECT_EQ(V3D_GetChildCount(V3D_FindNode("base", model_)), 1);  // bip01 only: body became a skinned root
    float width = 0;
    EXPECT_EQ(V3D_GetNodePropertyFloat(crateNode, "width", &width), 1);
    EXPECT_FLOAT_EQ(width, 4.25f);
    EXPECT_EQ(V3D_GetFaceGroupCount(bodyNode), 1);
    ASSERT_NE(V3D_FindMorph(model_, "body"), nullptr);
    // Part 1 uses "bump", which SetUp registers with V3D_MAT_DOTBUMP, hence the tangents.
    EXPECT_NE(bodyNode->parts[1].tangents, nullptr);

    // A bone moves the skinned mesh.
    V3D_EnableHardwareSkinning(0);
    V3DMATRIX lift;
    V3D_MatTranslation(&lift, 0, 0, 3);
    V3D_ResetSkin(model_);
    V3DNODE* headNode = V3D_FindNode("bip01_head", model_);
    V3D_SkinBone(headNode->bone, lift.m, headNode);
    // Vertex 2 rests at z = 0 and vertex 6 is the third vertex of part 1, resting at z = 0.5; the
    // lift adds 3 to both.
    EXPECT_FLOAT_EQ(bodyNode->vertices[2].position[2], 3.0f);
    EXPECT_FLOAT_EQ(bodyNode->vertices[6].position[2], 3.5f);
    V3D_EnableHardwareSkinning(1);

    // A ray picks the crate's far triangle, and the head's hit volume.
    ASSERT_NE(crateNode->parts[0].collisionTree, nullptr);
    const V3DMESHPART& part = crateNode->parts[0];
    float box[6] = {part.collisionTree->boxMin[0], part.collisionTree->boxMin[1], part.collisionTree->boxMin[2],
                    part.collisionTree->boxMax[0], part.collisionTree->boxMax[1], part.collisionTree->boxMax[2]};
    // The ray is in the quad's own coordinates, since the part's vertices are passed directly.
    // From z = 10 down to the quad at z = 2 gives t = 8, and at (1, 3) y exceeds x, which selects
    // the second triangle.
    const float o[3] = {1, 3, 10}, d[3] = {0, 0, -1};
    float t = 1e30f, u, v;
    const uint16_t* tri = nullptr;
    EXPECT_EQ(V3D_RayCollTree(part.vertices, box, part.collisionTree->nodes, o, d, &t, &tri, &u, &v, part.material), 1);
    EXPECT_FLOAT_EQ(t, 8.0f);
    EXPECT_EQ(tri, part.indices + 3);  // (0, 2, 3): the upper-left half of the quad

    ASSERT_NE(model_->hitVolumes, nullptr);
    V3DNODE* picked = nullptr;
    float distance, normal[3];
    // A unit direction that crosses the z axis at (0, 0, 0.5), the point given for the shape
    // above.
    const float eye[3] = {0.5f, 0.5f, 0.5f}, look[3] = {-0.7071068f, -0.7071068f, 0};
    EXPECT_EQ(V3D_RayHitVolumes(model_->hitVolumes, 50, eye, look, &distance, &picked, normal, 0), 1);
    EXPECT_EQ(picked, headNode);
}

TEST_F(ModelTest, BadCompanionLeavesNoHitVolumes) {
    ModelWriter w = Head(6);
    w.NodeChunk(MakeNode("bip01", ""));
    modelwriter::HitVolumes hv;
    // The bone name exists in the model, but the numbers 2 and 5 refer to shapes while hv.shapes
    // stays empty.
    hv.bones = {{"bip01", 2, 5}};
    const std::string model = w.bytes(), companion = modelwriter::HitVolumeBytes(hv);
    os::TempDir tmp("models");
    const std::string archive = tmp / "bad.yfs";
    VFDIR* writing = VF_CreateDir(archive.c_str());
    ASSERT_NE(writing, nullptr);
    VF_AddBuffer(writing, model.data(), uint32_t(model.size()), "x.v3c", 0);
    VF_AddBuffer(writing, companion.data(), uint32_t(companion.size()), "x.v3P", 0);
    VF_CloseDir(writing);
    dir_ = VF_OpenDir(archive.c_str());
    model_ = V3D_LoadModelFile(dir_, "x.v3c", lib_, nullptr);
    ASSERT_NE(model_, nullptr);
    EXPECT_EQ(model_->hitVolumes, nullptr);
}

}  // namespace
}  // namespace mtest
