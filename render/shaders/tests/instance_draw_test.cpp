// Model instances drawn through the node renderer on the recording device: two instances of one model queue their
// parts each at its own place, a node hidden on one instance is left out of its draw, and the flush draws them all.
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "render/material.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/tests/shaders_test_support.h"

using namespace stest;
using gfx::PixelShaderVersion;

namespace {

class InstanceDrawTest : public ShadersTest {
protected:
    void SetUp() override {
        ShadersTest::SetUp();
        OpenRun(PixelShaderVersion(2, 0));
        model_ = V3D_CreateModel();
        material_ = V3D_NewMaterial(nullptr);
        body_ = Mesh(nullptr, "body");
        lid_ = Mesh(body_, "lid");
        V3D_UpdateModelMatrices(model_);
    }
    void TearDown() override {
        for (V3DINSTANCE* i : instances_)
            V3D_FreeModelInstance(i);
        V3D_FreeModel(model_);
        V3D_FreeMaterial(material_);
        ShadersTest::TearDown();
    }
    V3DNODE* Mesh(V3DNODE* parent, const char* name) {
        V3DNODE* node = V3D_CreateNode(1, name, 3, 1);
        V3D_SetNodeMesh(node, 1, material_, 3);
        node->parts[0].enabled = 1;
        for (int i = 0; i < 3; ++i)
            node->vertices[i] = V3DVERTEX{{float(i), float(i == 2), 0}, {0, 0, 1}, 0, 0};
        for (int i = 0; i < 3; ++i)
            node->indices[i] = uint16_t(i);
        node->flags = NODE_IDENTITY;
        V3D_AttachNode(parent, node, model_);
        return node;
    }
    // The x translations (c5-c8 row 0 of the model-view) of the items queued on the plain type, newest first.
    std::vector<float> QueuedX() {
        std::vector<float> x;
        for (V3DRENDERITEM* item = g_shaderPlain->queueHead; item; item = item->next)
            x.push_back(item->vsConst[0][3]);
        return x;
    }
    V3DMODEL* model_ = nullptr;
    V3DMATERIAL* material_ = nullptr;
    V3DNODE* body_ = nullptr;
    V3DNODE* lid_ = nullptr;
    V3DINSTANCE* instances_[2] = {};
};

TEST_F(InstanceDrawTest, TwoInstancesQueueTheirPartsAtTheirPlaces) {
    for (int i = 0; i < 2; ++i) {
        instances_[i] = V3D_CreateModelInstance(model_);
        const double at[3] = {i ? 30.0 : 10.0, 0, 0};
        V3D_StoreInstanceTransforms(at, instances_[i]);
    }
    V3D_HideInstanceNode(lid_, instances_[1]);
    camera_.posD[0] = 5;  // every place is drawn relative to the camera
    EXPECT_EQ(V3D_DrawModelInstance(instances_[0], &camera_), 1);
    EXPECT_EQ(V3D_DrawModelInstance(instances_[1], &camera_), 1);
    EXPECT_EQ(QueuedX(), (std::vector<float>{25, 5, 5}));  // items go in front of the queue
    EXPECT_EQ(g_renderCamera, &camera_);
    EXPECT_EQ(V3D_GetCullMode(), 1u);
    V3D_SetRenderPassMask(1);
    EXPECT_EQ(V3D_RenderQueueFlush(&camera_), 1);
    EXPECT_EQ(rtest::Count("DrawIndexedPrimitive"), 3);
}

}  // namespace
