// A vehicle's model drawn by its description on the recording device: the wheels turned by their spin, the model
// placed at its scene object relative to a far-away camera and lowered by the height offset, and the tint.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/player/vehicles/vehicle_def.h"
#include "models/model_draw.h"
#include "render/material.h"
#include "render/shaders/tests/shaders_test_support.h"
#include "scene/v3d_object.h"

namespace {

using gfx::PixelShaderVersion;

class VehicleDrawTest : public stest::ShadersTest {
protected:
    void SetUp() override {
        ShadersTest::SetUp();
        OpenRun(PixelShaderVersion(2, 0));
        model_ = V3D_CreateModel();
        body_ = Mesh(nullptr, "body", 0, 0, 0);
        const float at[4][3] = {{-80, -120, 20}, {80, -120, 20}, {-80, 120, 20}, {80, 120, 20}};
        const char* names[4] = {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"};
        for (int w = 0; w < 4; ++w)
            wheels_[w] = Mesh(body_, names[w], at[w][0], at[w][1], at[w][2]);
        def_.BindToModel(model_);
        // Standing 1000.5 units east of a camera 100 km out, turned a quarter to the left.
        std::memset(&object_, 0, sizeof object_);
        object_.model = model_;
        object_.position[0] = 101000.5;
        object_.position[1] = -50000.0;
        object_.position[2] = 400.0;
        object_.rotation = V3D_IdentityMatrix;
        float* r = object_.rotation.m;
        r[0] = 0, r[1] = -1, r[4] = 1, r[5] = 0;
        camera_.doublePos = 1;
        camera_.posD[0] = 100000.0;
        camera_.posD[1] = -50000.0;
        camera_.posD[2] = 100.0;
    }
    void TearDown() override {
        V3D_SetTintColor(0, 0, 0);
        V3D_FreeModel(model_);
        for (V3DMATERIAL* m : materials_)
            V3D_FreeMaterial(m);
        ShadersTest::TearDown();
    }
    // A one-triangle node at (x, y, z) from its parent.
    V3DNODE* Mesh(V3DNODE* parent, const char* name, float x, float y, float z) {
        V3DNODE* node = V3D_CreateNode(1, name, 3, 1);
        V3DMATERIAL* m = V3D_NewMaterial(nullptr);
        m->diffuse[0] = m->diffuse[1] = m->diffuse[2] = 1.0f;
        materials_.push_back(m);
        V3D_SetNodeMesh(node, 1, m, 3);
        node->parts[0].enabled = 1;
        for (int i = 0; i < 3; ++i) {
            node->vertices[i] = V3DVERTEX{{float(i), float(i % 2), 0}, {0, 0, 1}, 0, 0};
            node->indices[i] = uint16_t(i);
        }
        node->baseMatrix = node->inverseBaseMatrix = node->localMatrix = V3D_IdentityMatrix;
        node->combinedMatrix = V3D_IdentityMatrix;
        node->baseMatrix.m[3] = x;
        node->baseMatrix.m[7] = y;
        node->baseMatrix.m[11] = z;
        node->flags = NODE_DIRTY;
        V3D_AttachNode(parent, node, model_);
        return node;
    }
    // The vertex shader constants of every draw, in log order.
    static std::vector<std::string> Draws() { return rtest::Log({"DrawIndexedPrimitive"}); }
    static std::vector<std::vector<uint8_t>> Constants() {
        std::vector<std::vector<uint8_t>> out;
        for (const gfx::record::Call& c : gfx::record::GetLog())
            if (c.text.rfind("SetVertexShaderConstantF", 0) == 0 || c.text.rfind("SetPixelShaderConstantF", 0) == 0)
                out.push_back(c.data);
        return out;
    }

    V3DMODEL* model_ = nullptr;
    V3DNODE* body_ = nullptr;
    V3DNODE* wheels_[4] = {};
    std::vector<V3DMATERIAL*> materials_;
    VehicleDef def_;
    V3DOBJECT object_;
};

TEST_F(VehicleDrawTest, WheelsTurnAndTheModelStandsAtItsObjectRelativeToTheCamera) {
    V3D_SetRenderPassMask(1);
    const float spin[4] = {90.0f, 0.0f, 180.0f, 30.0f};
    def_.DrawVehicle(&object_, spin, &camera_, nullptr);
    EXPECT_EQ(Draws().size(), 5u) << "body and four wheels reach the device";

    // The body: the object's turn, 1000.5 east of the eye, 300 up less the 3 of the height offset.
    const float* b = body_->worldMatrix.m;
    EXPECT_FLOAT_EQ(b[3], 1000.5f);
    EXPECT_FLOAT_EQ(b[7], 0.0f);
    EXPECT_FLOAT_EQ(b[11], 300.0f + def_.GetModelHeightOffset());
    EXPECT_FLOAT_EQ(b[1], -1.0f);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        const float a = spin[w] * 3.14159265f / 180.0f;
        const float* l = wheels_[w]->localMatrix.m;
        // A turn about the wheel's x axis by its spin, in place.
        EXPECT_NEAR(l[5], std::cos(a), 1e-5f);
        EXPECT_NEAR(l[9], std::sin(a), 1e-5f);
        EXPECT_NEAR(l[6], -std::sin(a), 1e-5f);
        EXPECT_EQ(l[0], 1.0f);
        EXPECT_EQ(l[3] + l[7] + l[11], 0.0f);
        // The wheel's place turned with the object: its y offset goes to -x.
        const float* m = wheels_[w]->worldMatrix.m;
        EXPECT_NEAR(m[3], 1000.5f - wheels_[w]->baseMatrix.m[7], 1e-3f);
        EXPECT_NEAR(m[7], wheels_[w]->baseMatrix.m[3], 1e-3f);
        EXPECT_NEAR(m[11], 317.0f, 1e-3f);
    }
    EXPECT_EQ(g_tintOn, 0);
}

TEST_F(VehicleDrawTest, TintReachesTheDrawsAndIsUndoneAfterwards) {
    V3D_SetRenderPassMask(1);
    const float spin[4] = {};
    gfx::record::ClearLog();
    def_.DrawVehicle(&object_, spin, &camera_, nullptr);
    const auto plain = Constants();
    const int none[3] = {0, 0, 0};
    gfx::record::ClearLog();
    def_.DrawVehicle(&object_, spin, &camera_, none);
    EXPECT_EQ(Constants(), plain) << "a tint of 0, 0, 0 draws untinted";
    const int red[3] = {255, 0, 0};
    gfx::record::ClearLog();
    def_.DrawVehicle(&object_, spin, &camera_, red);
    EXPECT_EQ(Draws().size(), 5u);
    EXPECT_NE(Constants(), plain) << "the tinted draws carry other colours";
    int after[3] = {1, 1, 1};
    V3D_GetTintColor(after);
    EXPECT_EQ(after[0] + after[1] + after[2], 0) << "the tint does not leak into later drawing";
}

TEST_F(VehicleDrawTest, NothingWithoutObjectOrCamera) {
    const float spin[4] = {45, 45, 45, 45};
    gfx::record::ClearLog();
    def_.DrawVehicle(nullptr, spin, &camera_, nullptr);
    def_.DrawVehicle(&object_, spin, nullptr, nullptr);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(wheels_[0]->localMatrix.m[5], 1.0f) << "the wheels stay as they were";
    VehicleDef unbound;
    unbound.DrawVehicle(&object_, spin, &camera_, nullptr);
    EXPECT_TRUE(Draws().empty());
}

}  // namespace
