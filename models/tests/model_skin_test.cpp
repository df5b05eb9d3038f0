// Skin blocks and CPU skinning: binding, dropped bone geometry, weighted passes, hardware slots and hidden meshes.
#include <cstring>

#include "core/list.h"
#include "models/tests/model_test_support.h"

namespace mtest {
namespace {

class SkinTest : public ModelTest {
protected:
    // root -> b1 -> b2, and the mesh "body" under b1; vertex 0 is shared half and half by both bones.
    std::string SkinnedModel() {
        ModelWriter w = Head(6);
        w.NodeChunk(MakeNode("root", ""));
        w.NodeChunk(MakeNode("b1", "root", {Quad(0)}));
        w.NodeChunk(MakeNode("b2", "b1"));
        Node body = MakeNode("body", "b1", {Quad(0)});
        body.base[3] = 5;  // skinned meshes lose their pivot
        w.NodeChunk(body);
        modelwriter::Skin skin;
        skin.meshes = {"body", "nothing"};
        modelwriter::SkinBone b1{"b1", {}}, b2{"b2", {}}, ghost{"ghost_bone", {}};
        modelwriter::SkinMesh m1{0, {}}, m2{0, {}}, empty{1, {}};
        m1.parts.push_back({0, {{0, 0.5f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}}});
        m2.parts.push_back({0, {{0, 0.5f}}});
        b1.meshes = {m1};
        b2.meshes = {m2, empty};
        skin.bones = {b1, b2, ghost};
        w.SkinChunk(skin);
        return w.bytes();
    }
    V3DBONE* Bone(const char* name) {
        void* data = nullptr;
        V3D_ListFind(name, model_->skin->bones, nullptr, &data);
        return static_cast<V3DBONE*>(data);
    }
    void Pass(const V3DMATRIX& m1, const V3DMATRIX& m2) {
        V3D_ResetSkin(model_);
        V3D_SkinBone(Bone("b1"), m1.m, Bone("b1")->node);
        V3D_SkinBone(Bone("b2"), m2.m, Bone("b2")->node);
    }
};

TEST_F(SkinTest, ReadingBindsMeshesAndBones) {
    ASSERT_NE(Load(SkinnedModel()), nullptr) << status_;
    V3DSKIN* skin = model_->skin;
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->boneCount, 3);
    EXPECT_EQ(skin->meshes->count, 2);
    V3DNODE* body = V3D_FindNode("body", model_);
    EXPECT_EQ(body->flags & (NODE_SKINNED | NODE_SPHERECULL), NODE_SKINNED);
    EXPECT_EQ(body->parent, nullptr);
    EXPECT_EQ(V3D_GetRootAt(model_, V3D_GetRootCount(model_) - 1), body);
    EXPECT_FLOAT_EQ(body->baseMatrix.m[3], 0.0f);
    EXPECT_EQ(body->parts[0].collisionTree, nullptr);  // skinned nodes get no triangle tree

    V3DNODE* b1 = V3D_FindNode("b1", model_);
    EXPECT_NE(b1->flags & NODE_BONE, 0u);
    EXPECT_EQ(b1->bone, Bone("b1"));
    EXPECT_EQ(b1->vertexCount, 0);  // bone geometry dropped
    EXPECT_EQ(b1->parts, nullptr);
    EXPECT_EQ(Bone("ghost_bone")->node, nullptr);
    EXPECT_EQ(Bone("b2")->matrix, skin->boneMatrices + 12);
    const V3DWEIGHTEDVERTEX& w = Bone("b1")->meshes[0].parts[0].weights[1];
    EXPECT_EQ(w.vertexIndex, 1);
    EXPECT_FLOAT_EQ(w.weightedPosition[0], 1.0f);
    EXPECT_FLOAT_EQ(w.weightedNormal[2], 1.0f);

    // With the drop switch off, bone nodes keep their geometry.
    g_dropBoneGeometry = 0;
    ASSERT_NE(Load(SkinnedModel()), nullptr);
    EXPECT_EQ(V3D_FindNode("b1", model_)->vertexCount, 4);
    g_dropBoneGeometry = 1;
}

TEST_F(SkinTest, CpuPassesRebuildVerticesFromTheBones) {
    ASSERT_NE(Load(SkinnedModel()), nullptr);
    V3D_EnableHardwareSkinning(0);
    V3DNODE* body = V3D_FindNode("body", model_);
    V3DMATRIX up;
    V3D_MatTranslation(&up, 0, 0, 2);

    // Two half weights under identity matrices keep the rest position.
    Pass(V3D_IdentityMatrix, V3D_IdentityMatrix);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(body->vertices[i].position[0], i == 1 || i == 2 ? 1.0f : 0.0f) << i;
        EXPECT_FLOAT_EQ(body->vertices[i].position[2], 0.0f) << i;
        EXPECT_FLOAT_EQ(body->vertices[i].normal[2], 1.0f) << i;
    }
    // One bone lifted: its whole vertices move by 2, the shared one by half of that.
    Pass(up, V3D_IdentityMatrix);
    EXPECT_FLOAT_EQ(body->vertices[0].position[2], 1.0f);
    EXPECT_FLOAT_EQ(body->vertices[3].position[2], 2.0f);
    EXPECT_FLOAT_EQ(body->vertices[3].normal[2], 1.0f);
    EXPECT_GE(body->sphereRadius, 0.0f);

    // A morph rewrote the rest vertices: the next pass re-derives the weighted records first.
    Pass(V3D_IdentityMatrix, V3D_IdentityMatrix);
    body->vertices[3].position[1] = 4.0f;
    body->flags |= NODE_VERTSCHANGED;
    Pass(V3D_IdentityMatrix, V3D_IdentityMatrix);
    EXPECT_FLOAT_EQ(body->vertices[3].position[1], 4.0f);
    EXPECT_EQ(body->flags & NODE_VERTSCHANGED, 0u);

    // A hidden mesh is left alone unless it casts shadows while the shadow switch is on.
    V3D_HideNode(body);
    Pass(up, up);
    EXPECT_FLOAT_EQ(body->vertices[3].position[2], 0.0f);
    V3D_SetNodeShadow(body);
    V3D_SetShadowDistances(1, 100, 10);
    Pass(up, up);
    EXPECT_FLOAT_EQ(body->vertices[3].position[2], 2.0f);
    V3D_SetShadowDistances(0, 0, 0);

    // Another model's bones drive this skin by name.
    V3DMODEL* source = V3D_CreateModel();
    V3DNODE* b1 = V3D_CreateNode(0, "b1", 0, 0);
    V3D_AttachNode(nullptr, b1, source);
    V3D_MatTranslation(&b1->worldMatrix, 0, 0, 3);
    source->skin = model_->skin;  // any skin marks the source as skinned
    V3D_ShowNode(body);
    V3D_SkinFromModel(model_, source);
    EXPECT_FLOAT_EQ(body->vertices[3].position[2], 3.0f);
    EXPECT_FLOAT_EQ(body->vertices[0].position[2], 1.5f);  // b2 has no node in the source: half the weight is lost
    source->skin = nullptr;
    V3D_FreeModel(source);
    V3D_EnableHardwareSkinning(1);
}

TEST_F(SkinTest, HardwareSkinningFillsOnlyTheSlot) {
    ASSERT_NE(Load(SkinnedModel()), nullptr);
    V3DNODE* body = V3D_FindNode("body", model_);
    V3DVERTEX before[4];
    std::memcpy(before, body->vertices, sizeof before);
    const float sphere = body->sphereRadius;
    V3DMATRIX up;
    V3D_MatTranslation(&up, 0, 0, 2);
    Pass(up, up);
    EXPECT_EQ(std::memcmp(before, body->vertices, sizeof before), 0);
    EXPECT_EQ(body->sphereRadius, sphere);
    EXPECT_FLOAT_EQ(model_->skin->boneMatrices[11], 2.0f);
    EXPECT_FLOAT_EQ(model_->skin->boneMatrices[12 + 11], 2.0f);
    EXPECT_FLOAT_EQ(model_->skin->boneMatrices[24 + 11], 0.0f);  // the unbound bone stays identity
}

}  // namespace
}  // namespace mtest

namespace mtest {
namespace {

TEST_F(ModelTest, MeshDroppedByALaterBoneFailsTheSkin) {
    // "limb" is weighted by the first bone and then becomes the second bone, losing its geometry.
    ModelWriter w = Head(6);
    w.NodeChunk(MakeNode("b1", ""));
    w.NodeChunk(MakeNode("limb", "b1", {Quad(0)}));
    modelwriter::Skin skin;
    skin.meshes = {"limb"};
    modelwriter::SkinBone b1{"b1", {}}, limb{"limb", {}};
    modelwriter::SkinMesh mesh{0, {}};
    mesh.parts.push_back({0, {{3, 1.0f}}});
    b1.meshes = {mesh};
    skin.bones = {b1, limb};
    w.SkinChunk(skin);
    EXPECT_EQ(Load(w.bytes()), nullptr);
    EXPECT_EQ(status_, V3D_MODEL_BAD_SKIN);
    g_dropBoneGeometry = 0;
    EXPECT_NE(Load(w.bytes()), nullptr);
    g_dropBoneGeometry = 1;
}

}  // namespace
}  // namespace mtest
