// Drawing a heightfield fluid on the recording device: nothing while paged out, one indexed draw of the solver's
// mesh with the water pair's constants while paged in, and the renderer's stages put back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/tests/identity_matrix.h"
#include "physics/fluids/fluid_solver.h"
#include "physics/fluids/heightfield_fluid.h"
#include "physics/scene/tests/scene_fakes.h"
#include "platform/gfx/record/record_backend.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "tools/physics_test_scenes.h"

namespace {

class HeightfieldFluidDraw : public ::testing::Test {
protected:
    void SetUp() override {
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        physics_tools::InstallTestScenes();
        InstallPhysicsInstances();
        engine_ = IPhysicsEngine::Instance();
        const double origin[3] = {0, 0, 0};
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        IPhysicsScene* scene = engine_->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene, nullptr);
        const float half[3] = {20, 20, 20};
        const uint32_t definition = AddBoxDefinition(engine_, half);
        const double at[3] = {200, 300, 0};
        uint32_t handle = 0;
        engine_->AddStaticInstance(&handle, kObject, definition, nullptr, kIdentity, at, "basin", nullptr);
        engine_->Update(0.016f);
        IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(handle);
        ASSERT_NE(instance, nullptr);
        // The basin of 1.23 m by 0.5 m: a grid of 14 x 4 points.
        HeightfieldFluidDesc desc;
        desc.scene = scene;
        desc.instance = instance;
        const double basin[6] = {-61.5, -25, 10, 61.5, 25, 30};
        std::memcpy(desc.basin, basin, sizeof basin);
        fluid_.reset(NewHeightfieldFluid());
        ASSERT_TRUE(fluid_->Create(desc));
        std::memset(&camera_, 0, sizeof camera_);
        camera_.posD[0] = 200;
        camera_.posD[1] = 300;
        camera_.posD[2] = 100;
        std::memcpy(camera_.viewProj.m, kIdentity, sizeof kIdentity);
        V3D_FlushRenderStates();
        gfx::record::ClearLog();
    }
    void TearDown() override {
        fluid_.reset();
        engine_->Shutdown();
        HeightfieldFluidReleaseDrawing();
        V3D_Shutdown();
    }

    IPhysicsEngine* engine_ = nullptr;
    std::unique_ptr<IPhysicsHeightfieldFluid> fluid_;
    V3DCAMERA camera_;
};

TEST_F(HeightfieldFluidDraw, APagedOutFluidOrOneNotYetSteppedDrawsNothing) {
    fluid_->Render(camera_);
    EXPECT_TRUE(gfx::record::GetLog().empty());
    fluid_->Update(0.016f, 0.0f);  // paged out: not stepped
    fluid_->PageIn();
    fluid_->Render(camera_);  // the surface is built by the first step
    EXPECT_TRUE(gfx::record::GetLog().empty());
    fluid_->Update(0.016f, 0.0f);
    fluid_->PageOut();
    fluid_->Render(camera_);
    EXPECT_TRUE(gfx::record::GetLog().empty());
}

TEST_F(HeightfieldFluidDraw, OneIndexedDrawOfTheGridWithTheWaterConstants) {
    fluid_->PageIn();
    fluid_->Update(0.016f, 0.0f);
    fluid_->Render(camera_);
    const std::vector<std::string> draws = gfx::record::LogTexts({"DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 1u);
    // A triangle list of the 56 grid points and 234 indices: 78 triangles.
    EXPECT_EQ(draws[0], "DrawIndexedPrimitive 4 0 0 56 0 78");
    // The pixel program's scale, and the sun's colour.
    bool scale = false, sunColour = false;
    for (const gfx::record::Call& call : gfx::record::GetLog()) {
        if (call.text.rfind("SetPixelShaderConstantF", 0) != 0)
            continue;
        const int first = std::stoi(call.text.substr(std::strlen("SetPixelShaderConstantF ")));
        for (size_t at = 0; at + 16 <= call.data.size(); at += 16) {
            float v[4];
            std::memcpy(v, call.data.data() + at, 16);
            const int reg = first + static_cast<int>(at / 16);
            scale |= reg == 1 && v[0] == 0.0659f && v[1] == -0.03295f && v[2] == 1.0f && v[3] == 1.0f;
            sunColour |= reg == 5 && v[0] == 1.0f && v[1] == 1.0f && v[2] == 1.0f && v[3] == 1.0f;
        }
    }
    EXPECT_TRUE(scale);
    EXPECT_TRUE(sunColour);
    // The first vertex drawn: grid point (0, 1) (the first index of the first quad), at (1.385, 3.15, 0.2) m, in
    // centimetres from the camera at (2, 3, 1) m; its normal points up.
    const auto& log = gfx::record::GetLog();
    for (const gfx::record::Call& call : log) {
        if (call.text.rfind("DrawIndexedPrimitive", 0) != 0)
            continue;
        ASSERT_GE(call.data.size(), 56u * 56u);
        float v[14];
        std::memcpy(v, call.data.data(), sizeof v);
        EXPECT_NEAR(v[0], -61.5f, 0.01f);
        EXPECT_NEAR(v[1], 15.0f, 0.01f);
        EXPECT_NEAR(v[2], -80.0f, 0.1f);
        EXPECT_NEAR(v[5], 1.0f, 1e-3f);
        EXPECT_EQ(v[12], 1.0f);  // texture coordinate 2 is (0, 1, 0)
    }
    // Stages 0 and 2 clamp for the draw and wrap V and W again after it.
    const std::vector<std::string> texts = gfx::record::LogTexts();
    const auto at = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) - texts.begin();
    };
    const auto draw = at("DrawIndexedPrimitive 4 0 0 56 0 78");
    for (const char* clamp : {"SetSamplerState 0 1 3", "SetSamplerState 0 2 3", "SetSamplerState 2 3 3"})
        EXPECT_LT(at(clamp), draw) << clamp;
    for (const char* wrap : {"SetSamplerState 0 2 1", "SetSamplerState 0 3 1", "SetSamplerState 2 2 1"}) {
        EXPECT_GT(at(wrap), draw) << wrap;
        EXPECT_LT(at(wrap), static_cast<ptrdiff_t>(texts.size())) << wrap;
    }
}

}  // namespace
