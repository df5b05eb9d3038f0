// Particle-system effects over a library's PARTSYS block: placing at a point with and without a direction, following
// a node, the timed and stopping states with their grace, and switching the emitters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "models/v3d_model.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"
#include "scene/effects/tests/particle_test_support.h"
#include "scene/effects/v3d_effects.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

namespace {

// One emitter of 1 s particles 1, 2, 3 off the effect's point, and a plane force 4 above it.
const char* const kLibrary =
    "PARTSYS s {\n EMITTER {\n  PARTICLES 2\n  DECAY 1\n  POSITION (1,2,3)\n }\n"
    " ATTRACTOR {\n  TYPE PLANE\n  POSITION (0,0,4)\n  DIRECTION (0,0,2)\n }\n}\n";

class ParticleEffectTest : public ptest::ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        V3DSCENEOWNERS& o = V3D_SceneOwners();
        o.createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
        o.freePrimBuilder = V3D_PrimDestroy;
        V3D_InitSceneSystem();
        V3D_InstallEffects();
        V3D_FillParticleSceneOwners();
        scene_ = V3D_CreateScene();
        ASSERT_NE(scene_, nullptr);
        V3DMATLIB* lib = Library(kLibrary);
        ASSERT_NE(lib, nullptr) << error_;
        V3D_SetSceneMatLib(scene_, lib);
        camera_.posD[0] = 100;
        camera_.posD[1] = 200;
        for (int i = 0; i < 16; ++i)
            camera_.view.m[i] = camera_.proj.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        for (int i = 0; i < 3; ++i)
            scene_->lastCameraPosition[i] = camera_.posD[i];
    }
    void TearDown() override {
        V3D_DestroyScene(scene_);
        V3D_ShutdownSceneSystem();
        V3D_SceneOwners() = V3DSCENEOWNERS{};
        ParticleTest::TearDown();
    }
    static V3DFORCE* Force(V3DEFFECT* e) { return static_cast<V3DFORCE*>(e->system->forces->head->data); }
    void Update(float step) {
        scene_->frame++;
        scene_->effectDrawList = nullptr;
        V3D_UpdateSceneEffects(scene_, &camera_, step);
    }
    std::vector<V3DEFFECT*> DrawList() const {
        std::vector<V3DEFFECT*> out;
        for (auto* e = static_cast<V3DEFFECT*>(scene_->effectDrawList); e && out.size() < 100; e = e->drawNext)
            out.push_back(e);
        return out;
    }
    int FreeEffects() const { return scene_->lists[V3D_SCENELIST_FREE_EFFECTS]->count; }

    V3DSCENE* scene_ = nullptr;
    V3DCAMERA camera_{};
};

TEST_F(ParticleEffectTest, AtAPointTheEmittersAndForcesMoveThereAndADirectionTurnsTheEmitters) {
    const double at[3] = {10, 20, 30};
    V3DEFFECT* plain = V3D_AddParticleEffectAt(scene_, nullptr, at, nullptr, 2, 6, "s");
    ASSERT_NE(plain, nullptr);
    V3DEMITTER* emitter = Emitter(plain->system);
    EXPECT_EQ(emitter->position[0], 11.0f);
    EXPECT_EQ(emitter->position[1], 22.0f);
    EXPECT_EQ(emitter->position[2], 33.0f);
    EXPECT_EQ(emitter->transform, 0);
    EXPECT_EQ(Force(plain)->position[2], 34.0f);
    EXPECT_EQ(Force(plain)->planeDistance, 34.0f);
    EXPECT_EQ(Force(plain)->planeOffset, -34.0f);
    EXPECT_EQ(plain->oriented, 0);
    EXPECT_EQ(plain->state, 6);
    EXPECT_EQ(scene_->lists[V3D_SCENELIST_FREE_EFFECTS]->head->value, 6);

    // Along x the helper axis is y: u = x cross y = z, w = u cross x = y; the columns are w, u and the direction.
    const float along[3] = {1, 0, 0};
    V3DEFFECT* turned = V3D_AddParticleEffectAt(scene_, nullptr, at, along, 2, 6, "s");
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->oriented, 1);
    V3DEMITTER* e = Emitter(turned->system);
    EXPECT_EQ(e->transform, 1);
    const float rows[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(e->matrix[r][c], rows[r][c], 1e-3) << r << "," << c;
    EXPECT_EQ(V3D_AddParticleEffectAt(scene_, nullptr, nullptr, nullptr, 2, 6, "s"), nullptr)
        << "the point is required";
    EXPECT_EQ(V3D_AddParticleEffectAt(scene_, nullptr, at, nullptr, 2, 6, "t"), nullptr) << "no such system";
}

// A node without an instance stands as posed: the emitters (oriented: the node's axes, origin as is) sit on it.
TEST_F(ParticleEffectTest, NodeEffectsFollowTheirNode) {
    V3DNODE node{};
    node.worldMatrix = V3D_IdentityMatrix;
    node.baseMatrix = V3D_IdentityMatrix;
    node.inverseBaseMatrix = V3D_IdentityMatrix;
    node.worldMatrix.m[3] = 5;
    V3DEFFECT* e = V3D_AddParticleEffect(scene_, nullptr, nullptr, &node, 1, 0, 3, "s");
    ASSERT_NE(e, nullptr);
    V3DEMITTER* emitter = Emitter(e->system);
    EXPECT_EQ(emitter->transform, 1);
    EXPECT_EQ(emitter->position[0], 5.0f);
    EXPECT_EQ(emitter->position[2], 0.0f);
    EXPECT_EQ(Force(e)->position[2], 4.0f);
    EXPECT_EQ(e->distance2, 25.0f);
    node.worldMatrix.m[7] = 1;
    Update(0.1f);
    EXPECT_EQ(emitter->position[1], 1.0f) << "moved with the node";
    EXPECT_EQ(e->distance2, 26.0f);
}

// Timed (-2): the grace counts down by the step, then the system drains (-1); with no particles left the effect goes
// once the grace (reset to 1) has run down by 0.25 an update.
TEST_F(ParticleEffectTest, TimedThenStoppingSystemsDrainThroughTheirGrace) {
    const double at[3] = {100, 200, 0};
    V3DEFFECT* e = V3D_AddParticleEffectAt(scene_, nullptr, at, nullptr, 0.3f, V3D_EFFECT_ENDING, "s");
    ASSERT_NE(e, nullptr);
    V3D_SetParticleEffectActive(e, 0);
    EXPECT_EQ(Emitter(e->system)->enabled, 0);
    Update(0.25f);
    EXPECT_EQ(e->state, V3D_EFFECT_ENDING);
    EXPECT_FLOAT_EQ(e->graceTime, 0.05f);
    Update(0.25f);
    EXPECT_EQ(e->state, V3D_EFFECT_STOPPING);
    EXPECT_EQ(e->graceTime, 1.0f);
    for (int k = 0; k < 4; ++k) {
        Update(0.25f);
        ASSERT_EQ(FreeEffects(), 1) << k;
    }
    EXPECT_EQ(e->graceTime, 0.0f);
    Update(0.25f);
    EXPECT_EQ(FreeEffects(), 0);
}

// Live particles hold a stopping system (its grace is spent at once) until they are gone.
TEST_F(ParticleEffectTest, StoppingSystemWaitsForItsParticles) {
    const double at[3] = {100, 200, 0};
    V3DEFFECT* e = V3D_AddParticleEffectAt(scene_, nullptr, at, nullptr, 5, 1, "s");
    ASSERT_NE(e, nullptr);
    Update(0.1f);
    ASSERT_GT(V3D_CountParticles(e->system), 0);
    e->state = V3D_EFFECT_STOPPING;
    Update(0.1f);
    EXPECT_EQ(e->graceTime, 0.0f);
    EXPECT_EQ(Emitter(e->system)->enabled, 0);
    int updates = 0;
    while (FreeEffects() == 1 && updates < 100) {
        Update(0.1f);
        ++updates;
    }
    EXPECT_EQ(FreeEffects(), 0);
    EXPECT_LE(updates, 12) << "particles of a 1 s life";
}

// Particle systems get the scene's depth for soft particles only with both the depth pass and soft particles switched
// on and a depth scale that is not 0; the rest of the list is drawn either way.
TEST_F(ParticleEffectTest, SoftParticlesNeedTheDepthPassTheSwitchAndAScale) {
    ASSERT_EQ(V3D_CreateShadowTargets(1), 1);
    ASSERT_NE(V3D_GetScreenDepthTarget(), nullptr);
    const double at[3] = {110, 200, 0};
    V3DEFFECT* e = V3D_AddParticleEffectAt(scene_, nullptr, at, nullptr, 5, 1, "s");
    ASSERT_NE(e, nullptr);
    Update(0.1f);
    ASSERT_EQ(DrawList(), std::vector<V3DEFFECT*>{e});
    ASSERT_GT(V3D_CountParticles(e->system), 0);
    constexpr uint32_t kDepthPass = 1u << 16, kSoft = 1u << 19;
    struct Row {
        const char* name;
        uint32_t switches;
        float scale;
        bool soft;
    } rows[] = {
        {"soft particles without the depth pass", kSoft, 16, false},
        {"no soft particles", kDepthPass, 16, false},
        {"depth scale 0", kDepthPass | kSoft, 0, false},
        {"depth pass, soft particles and a scale", kDepthPass | kSoft, 16, true},
    };
    camera_.farDist = 1000;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        scene_->switches = r.switches;
        V3D_SetSoftParticleScale(r.scale);
        gfx::record::ClearLog();
        V3D_DrawSceneEffects(scene_, &camera_);
        EXPECT_EQ(gfx::record::LogTexts({"CreatePixelShader", "SetPixelShader "}).empty(), !r.soft);
        EXPECT_FALSE(gfx::record::LogTexts({"DrawIndexedPrimitive"}).empty()) << "the particles are drawn";
    }
    V3D_SetSoftParticleScale(16);
    V3D_FreeShadowTargets();
}

}  // namespace
