// Model geometry buffers, skin-vertex packing, the draw walk and the vertex-cache measure, drawn through the node
// renderer on the recording device.
#include "models/model_draw.h"
#include "render/material.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/tests/shaders_test_support.h"

using namespace stest;
using gfx::PixelShaderVersion;

namespace {

class ModelDrawTest : public ShadersTest {
protected:
    void SetUp() override {
        ShadersTest::SetUp();
        OpenRun(PixelShaderVersion(2, 0));
        model_ = V3D_CreateModel();
        V3D_ResetNodeCounters();
    }
    void TearDown() override {
        model_->skin = nullptr;  // the test's skin lives on the stack
        V3D_FreeModel(model_);
        for (V3DMATERIAL* m : materials_)
            V3D_FreeMaterial(m);
        ShadersTest::TearDown();
    }
    V3DMATERIAL* Material(uint32_t flags) {
        V3DMATERIAL* m = V3D_NewMaterial(nullptr);
        m->flags = flags;
        materials_.push_back(m);
        return m;
    }
    // A one-part node whose triangle t uses vertices (t, t + 1, t + 2) modulo the vertex count.
    V3DNODE* Mesh(V3DNODE* parent, const char* name, int vertices, int triangles, uint32_t materialFlags = 0,
                  uint32_t nodeFlags = 0) {
        V3DNODE* node = V3D_CreateNode(1, name, vertices, triangles);
        V3D_SetNodeMesh(node, triangles, Material(materialFlags), vertices);
        node->parts[0].enabled = 1;
        for (int i = 0; i < vertices; ++i)
            node->vertices[i] = V3DVERTEX{{float(i), 0, 0}, {0, 0, 1}, 0, 0};
        for (int i = 0; i < 3 * triangles; ++i)
            node->indices[i] = uint16_t((i / 3 + i % 3) % vertices);
        node->baseMatrix = node->inverseBaseMatrix = node->localMatrix = V3D_IdentityMatrix;
        node->combinedMatrix = V3D_IdentityMatrix;
        node->flags = nodeFlags;
        V3D_AttachNode(parent, node, model_);
        return node;
    }
    V3DMODEL* model_ = nullptr;
    std::vector<V3DMATERIAL*> materials_;
};

TEST_F(ModelDrawTest, VertexBatchesBreakBeforeOverflowingSixteenBits) {
    V3DNODE* a = Mesh(nullptr, "a", 30000, 1);
    V3DNODE* b = Mesh(nullptr, "b", 40000, 1);
    V3DNODE* c = Mesh(nullptr, "c", 100, 1);
    V3D_BuildModelBuffers(model_);
    EXPECT_EQ(a->parts[0].firstVertex, 0);
    EXPECT_EQ(b->parts[0].firstVertex, 0);
    EXPECT_NE(b->parts[0].vertexBuffer, a->parts[0].vertexBuffer);
    EXPECT_EQ(c->parts[0].vertexBuffer, b->parts[0].vertexBuffer);
    EXPECT_EQ(c->parts[0].firstVertex, 40000);
    EXPECT_EQ(model_->vertexBuffers->count, 2);
    EXPECT_EQ(model_->indexBuffers->count, 1);
    EXPECT_EQ(c->parts[0].firstIndex, 6);
}

TEST_F(ModelDrawTest, WireFlareMorphAndWaterParts) {
    V3DNODE* wire = Mesh(nullptr, "wire", 3, 1, V3D_MAT_WIRE);
    V3DNODE* flare = Mesh(nullptr, "flare", 3, 1, V3D_MAT_FLARE);
    V3DNODE* morph = Mesh(nullptr, "morph", 3, 1, 0, NODE_MORPH);
    V3DNODE* water = Mesh(nullptr, "water", 3, 1, V3D_MAT_ALPHABLEND | V3D_MAT_PHONG);
    V3DNODE* after = Mesh(nullptr, "after", 3, 1);
    V3D_BuildModelBuffers(model_);
    for (V3DNODE* n : {wire, flare}) {
        EXPECT_EQ(n->parts[0].vertexBuffer, nullptr);
        EXPECT_EQ(n->parts[0].indexBuffer, nullptr);
    }
    EXPECT_EQ(morph->parts[0].vertexBuffer, nullptr);
    EXPECT_NE(morph->parts[0].indexBuffer, nullptr);
    // Index batches break between ordinary and water parts both ways.
    EXPECT_NE(water->parts[0].indexBuffer, morph->parts[0].indexBuffer);
    EXPECT_NE(after->parts[0].indexBuffer, water->parts[0].indexBuffer);
    EXPECT_EQ(model_->indexBuffers->count, 3);
    // The water part is packed in the height format: normal up, u = height.
    EXPECT_NE(water->parts[0].vertexBuffer, after->parts[0].vertexBuffer);
}

TEST_F(ModelDrawTest, SkinSlotsKeepFourWeightsAndFillEmptySlotsWithTheFirstBone) {
    V3DNODE* node = Mesh(nullptr, "skinned", 3, 1, 0, NODE_SKINNED);
    // Six bones: vertex 0 is weighted by all of them (bone 1 with 0), vertex 1 by bone 4 only.
    V3DWEIGHTEDVERTEX weights[6][2] = {};
    V3DBONEPART groups[6] = {};
    V3DBONEMESH meshes[6] = {};
    V3DBONE bones[6] = {};
    V3DSKIN skin{};
    skin.bones = V3D_ListCreate();
    for (int k = 0; k < 6; ++k) {
        weights[k][0] = V3DWEIGHTEDVERTEX{{0, 0, 0}, k == 1 ? 0.0f : 0.1f * float(k + 1), {0, 0, 0}, 0};
        int count = 1;
        if (k == 4)
            weights[k][count++] = V3DWEIGHTEDVERTEX{{0, 0, 0}, 1.0f, {0, 0, 0}, 1};
        groups[k] = V3DBONEPART{0, count, weights[k]};
        meshes[k] = V3DBONEMESH{node, 0, 1, &groups[k]};
        bones[k].meshCount = 1;
        bones[k].meshes = &meshes[k];
        V3D_ListAddTail(skin.bones, nullptr, 0, &bones[k]);
    }
    model_->skin = &skin;
    V3D_BuildModelBuffers(model_);
    V3D_ListDestroy(skin.bones);
    ASSERT_NE(node->parts[0].vertexBuffer, nullptr);
    EXPECT_EQ(node->parts[0].skinVertices, nullptr);  // freed after upload
    // Read the packed vertices back from the buffer: 64 bytes each, bone indices at byte 24, weights at 28.
    void* data = V3D_LockVertexRange(node->parts[0].vertexBuffer, 0, 3);
    ASSERT_NE(data, nullptr);
    uint8_t bytes[3][64];
    memcpy(bytes, data, sizeof(bytes));
    V3D_UnlockVertexBuffer(node->parts[0].vertexBuffer);
    uint32_t indices0, indices1;
    float w0[4];
    memcpy(&indices0, bytes[0] + 24, 4);
    memcpy(w0, bytes[0] + 28, 16);
    memcpy(&indices1, bytes[1] + 24, 4);
    // Bones 0, 2, 3, 4 (bone 1's zero weight takes no slot; bone 5 finds the slots full).
    EXPECT_EQ(indices0, 0x04030200u);
    EXPECT_FLOAT_EQ(w0[0], 0.1f);
    EXPECT_FLOAT_EQ(w0[3], 0.5f);
    EXPECT_EQ(indices1, 0x04040404u);
}

TEST_F(ModelDrawTest, TheWalkSkipsHiddenAndBoneNodesButDrawsTheirChildren) {
    V3DNODE* root = Mesh(nullptr, "root", 3, 1, 0, NODE_HIDDEN);
    V3DNODE* bone = Mesh(root, "bone", 3, 1, 0, NODE_BONE | NODE_DIRTY);
    bone->localMatrix.m[3] = 5;  // moves its subtree by 5 in x
    V3DNODE* leaf = Mesh(bone, "leaf", 3, 1, 0, NODE_IDENTITY);
    camera_.view.m[7] = 2;  // the view moves everything by 2 in y
    V3D_DrawModel(model_, &camera_, nullptr, 0, 0);
    EXPECT_EQ(V3D_GetNodesConsidered(), 1);
    V3DRENDERITEM* item = g_shaderPlain->queueHead;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->part, &leaf->parts[0]);
    // The identity node has its parent's world matrix and model-view (c5-c8 of the item).
    EXPECT_EQ(leaf->worldMatrix.m[3], 5.0f);
    EXPECT_EQ(item->vsConst[0][3], 5.0f);
    EXPECT_EQ(item->vsConst[1][3], 2.0f);
    EXPECT_EQ(bone->flags & NODE_DIRTY, 0u);
    EXPECT_EQ(V3D_GetCullMode(), 1u);
    // Through the flush to the device.
    V3D_SetRenderPassMask(1);
    EXPECT_EQ(V3D_RenderQueueFlush(&camera_), 1);
    EXPECT_EQ(rtest::Count("DrawIndexedPrimitive"), 1);
}

TEST_F(ModelDrawTest, TheRootMatrixPlacesRootsWithAndWithoutTransformsOfTheirOwn) {
    // Two roots: one without a transform, one moved by 1 in x; the root matrix moves both by 7 in x and 3 in z.
    V3DNODE* plain = Mesh(nullptr, "plain", 3, 1, 0, NODE_IDENTITY);
    V3DNODE* moved = Mesh(nullptr, "moved", 3, 1, 0, NODE_DIRTY);
    moved->localMatrix.m[3] = 1;
    camera_.view.m[7] = 2;  // the view moves everything by 2 in y
    V3DMATRIX root = V3D_IdentityMatrix;
    root.m[3] = 7;
    root.m[11] = 3;
    V3D_DrawModel(model_, &camera_, &root, 0, 0);
    // Items go to the queue's head: the last drawn root comes first. Their c5-c8 hold the model-view.
    struct Expected {
        V3DNODE* node;
        float x;
    } expected[] = {{moved, 8}, {plain, 7}};
    V3DRENDERITEM* item = g_shaderPlain->queueHead;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.node->name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->part, &e.node->parts[0]);
        EXPECT_EQ(e.node->worldMatrix.m[3], e.x);
        EXPECT_EQ(item->vsConst[0][3], e.x);
        EXPECT_EQ(item->vsConst[1][3], 2.0f);
        EXPECT_EQ(item->vsConst[2][3], 3.0f);
        item = item->next;
    }
    V3D_SetRenderPassMask(1);
    V3D_RenderQueueFlush(&camera_);
}

TEST_F(ModelDrawTest, VertexCacheMeasure) {
    EXPECT_EQ(V3D_MeasureVertexCache(nullptr, 16), 1.0f);
    EXPECT_EQ(V3D_MeasureVertexCache(model_, 16), 1.0f);
    Mesh(nullptr, "strip", 1000, 998);  // each triangle reuses the two vertices before it
    // 1000 misses over 2994 indices.
    EXPECT_NEAR(V3D_MeasureVertexCache(model_, 16), 1000.0 / 2994.0, 1e-6);
    EXPECT_EQ(V3D_MeasureVertexCache(model_, 0), 1.0f);
    EXPECT_EQ(V3D_MeasureVertexCache(model_, 1), 1.0f);  // a one-entry cache never holds the next index
}

}  // namespace
