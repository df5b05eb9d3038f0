// Particle drawing on the recording device: the polygons a billboard, a panel frame, a streak and a trail ribbon put
// into the primitive builder against corners worked out by hand, the particles that draw nothing, and the flushes
// and blend states of a system's emitters.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/list.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/effects/tests/particle_test_support.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene_system.h"

namespace {

using ptest::ParticleTest;

struct Corner {
    float x, y, z, u, v;
};

// A camera 100 units along x from the origin, looking along +y with +z up: its right is +x.
V3DCAMERA Camera() {
    V3DCAMERA c;
    std::memset(&c, 0, sizeof c);
    c.posD[0] = 100.0;
    c.lookDir[1] = 1.0f;
    c.lookUp[2] = 1.0f;
    c.farDist = 1000.0f;
    c.nearDist = 1.0f;
    for (int i = 0; i < 4; ++i)
        c.view.m[5 * i] = c.proj.m[5 * i] = 1.0f;
    return c;
}

V3DPARTICLE Particle(int32_t shape, float x, float y, float z, float size) {
    V3DPARTICLE p;
    std::memset(&p, 0, sizeof p);
    p.renderShape = shape;
    p.position[0] = x, p.position[1] = y, p.position[2] = z;
    p.size = size;
    p.halfCos = 0.5f;
    p.length = 1.0f;
    for (float& c : p.color)
        c = 1.0f;
    return p;
}

class ParticleDrawTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        camera_ = Camera();
        V3DSCENEOWNERS& owners = V3D_SceneOwners();
        owners.createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
        owners.freePrimBuilder = V3D_PrimDestroy;
        V3D_InitSceneSystem();
        builder_ = V3D_GetPrimBuilder();
        ASSERT_NE(builder_, nullptr);
        V3D_PrimSetCamera(builder_, &camera_);
    }
    void TearDown() override {
        V3D_ShutdownSceneSystem();
        V3D_SceneOwners() = V3DSCENEOWNERS{};
        ParticleTest::TearDown();
    }
    // The vertices the builder holds (not yet drawn).
    std::vector<Corner> Held() const {
        std::vector<Corner> out;
        for (const V3DPRIMVERTEX* v = builder_->vertexRun; v && v != builder_->vertexWrite; ++v)
            out.push_back({v->x, v->y, v->z, v->u0, v->v0});
        return out;
    }
    void ExpectCorners(const std::vector<Corner>& expected) const {
        const std::vector<Corner> held = Held();
        ASSERT_EQ(held.size(), expected.size());
        for (size_t i = 0; i < held.size(); ++i) {
            EXPECT_NEAR(held[i].x, expected[i].x, 1e-3f) << i;
            EXPECT_NEAR(held[i].y, expected[i].y, 1e-3f) << i;
            EXPECT_NEAR(held[i].z, expected[i].z, 1e-3f) << i;
            EXPECT_FLOAT_EQ(held[i].u, expected[i].u) << i;
            EXPECT_FLOAT_EQ(held[i].v, expected[i].v) << i;
        }
    }
    int Draws() const {
        int n = 0;
        for (const auto& call : gfx::record::GetLog())
            n += call.text.rfind("DrawIndexedPrimitive", 0) == 0;
        return n;
    }

    V3DCAMERA camera_;
    V3DPRIM* builder_ = nullptr;
};

TEST_F(ParticleDrawTest, BillboardsFaceTheCameraAndTurnWithTheirAngle) {
    // At (1, 2, 3) from the camera, size 2: the half axes are the right (x) and up (z) vectors.
    V3DPARTICLE p = Particle(V3D_PSHAPE_POINT, 101, 2, 3, 2);
    p.color[1] = 0.5f;
    p.color[2] = 0.0f;
    p.color[3] = 0.5f;
    V3D_DrawParticle(builder_, &p, &camera_);
    EXPECT_EQ(builder_->color, 0x80FF8000u);  // alpha 128, red 255, green 128, blue 0
    // Turned a quarter (900 tenths): the corners move round by one.
    V3DPARTICLE turned = Particle(V3D_PSHAPE_POINT, 101, 2, 3, 2);
    turned.halfCos = 0.0f;
    turned.halfSin = 0.5f;
    V3D_DrawParticle(builder_, &turned, &camera_);
    ExpectCorners({{0, 2, 4, 0, 0},
                   {0, 2, 2, 0, 0},
                   {2, 2, 2, 0, 0},
                   {2, 2, 4, 0, 0},
                   {0, 2, 2, 0, 0},
                   {2, 2, 2, 0, 0},
                   {2, 2, 4, 0, 0},
                   {0, 2, 4, 0, 0}});
}

TEST_F(ParticleDrawTest, SunlitParticlesTakeTheSunsColour) {
    V3D_SetParticleSunColor(128, 64, 255);
    V3DPARTICLE p = Particle(V3D_PSHAPE_POINT, 101, 2, 3, 2);
    p.flags = V3D_PFLAG_SUNLIT;
    p.color[0] = 0.5f;  // 0.5 x 128 = 64
    V3D_DrawParticle(builder_, &p, &camera_);
    EXPECT_EQ(builder_->color, 0xFF4040FFu);  // alpha 255, red 64, green 64, blue 255
    V3D_SetParticleSunColor(255, 255, 255);
}

TEST_F(ParticleDrawTest, PanelShowsItsFramesRectangle) {
    // Layout 4x2, frame 5: column 1, row 1 of a 4 x 2 sheet.
    V3DPARTICLE p = Particle(V3D_PSHAPE_PANEL, 101, 2, 3, 2);
    p.extras.imageFlags = 3;
    p.extras.frame = 5;
    V3D_DrawParticle(builder_, &p, &camera_);
    ExpectCorners({{0, 2, 4, 0.25f, 0.5f}, {0, 2, 2, 0.25f, 1}, {2, 2, 2, 0.5f, 1}, {2, 2, 4, 0.5f, 0.5f}});
}

TEST_F(ParticleDrawTest, StreakRunsAlongTheVelocityUpToItsLength) {
    V3DEMITTER e;
    std::memset(&e, 0, sizeof e);
    e.position[0] = 100, e.position[1] = 5;
    // Two units from its emitter, length 1.5: the streak spans 1.5 either side, 0.25 wide across the view.
    V3DPARTICLE p = Particle(V3D_PSHAPE_LINE, 102, 5, 0, 0.25f);
    p.emitter = &e;
    p.length = 1.5f;
    p.velocity[0] = 3;
    V3D_DrawParticle(builder_, &p, &camera_);
    ExpectCorners({{0.5f, 5, -0.25f, 1, 0}, {0.5f, 5, 0.25f, 1, 1}, {3.5f, 5, 0.25f, 0, 1}, {3.5f, 5, -0.25f, 0, 0}});
}

TEST_F(ParticleDrawTest, TrailRibbonRunsFromTheOldestPoint) {
    // Three points along x from the camera; the ring's oldest point sits at index 1.
    float points[9] = {102, 0, 0, 100, 0, 0, 101, 0, 0};
    V3DTRAIL t{};
    t.oldest = 1;
    t.newest = 0;
    t.count = 3;
    t.capacity = 3;
    t.points = points;
    V3DPARTICLE p = Particle(V3D_PSHAPE_TRAIL, 102, 0, 0, 0.5f);
    p.trail = &t;
    V3D_DrawParticle(builder_, &p, &camera_);
    // The side is the first segment's direction (-x) crossed with the view (+y): -z.
    ExpectCorners({{0, 0, 0.5f, 1, 0},
                   {0, 0, -0.5f, 1, 1},
                   {1, 0, -0.5f, 0.5f, 1},
                   {1, 0, 0.5f, 0.5f, 0},
                   {1, 0, 0.5f, 0.5f, 0},
                   {1, 0, -0.5f, 0.5f, 1},
                   {2, 0, -0.5f, 0, 1},
                   {2, 0, 0.5f, 0, 0}});
}

TEST_F(ParticleDrawTest, InvisibleParticlesAddNothing) {
    V3DEMITTER e;
    std::memset(&e, 0, sizeof e);
    e.position[0] = 102;
    float point[3] = {102, 0, 0};
    V3DTRAIL single{};
    single.count = 1;
    single.capacity = 4;
    single.points = point;
    struct Case {
        const char* name;
        V3DPARTICLE particle;
        int vertices;
    };
    Case cases[] = {
        {"alpha below 1/510", Particle(V3D_PSHAPE_POINT, 101, 2, 3, 1), 0},
        {"size zero", Particle(V3D_PSHAPE_POINT, 101, 2, 3, 0), 0},
        {"trail of one point", Particle(V3D_PSHAPE_TRAIL, 102, 0, 0, 1), 0},
        {"streak at its emitter", Particle(V3D_PSHAPE_LINE, 102, 0, 0, 1), 4},
    };
    cases[0].particle.color[3] = 0.0019f;
    cases[2].particle.trail = &single;
    cases[3].particle.emitter = &e;
    cases[3].particle.velocity[0] = 1;
    for (Case& c : cases) {
        V3D_PrimFlush(builder_);
        V3D_DrawParticle(builder_, &c.particle, &camera_);
        const std::vector<Corner> held = Held();
        EXPECT_EQ(int(held.size()), c.vertices) << c.name;
        // A streak of no length is a quad whose head and tail coincide.
        if (c.vertices == 4) {
            EXPECT_FLOAT_EQ(held[0].x, held[3].x) << c.name;
            EXPECT_FLOAT_EQ(held[1].x, held[2].x) << c.name;
        }
    }
}

TEST_F(ParticleDrawTest, EmittersWithOneBlendShareOneDraw) {
    struct Case {
        const char* blends;
        int draws;
    };
    for (const Case& c : {Case{"ALPHAADD ALPHAADD", 1}, Case{"ALPHAADD ADD", 2}}) {
        const std::string a(c.blends, std::strchr(c.blends, ' '));
        const std::string b(std::strchr(c.blends, ' ') + 1);
        V3DPARTSYS* s = System("PARTSYS s {\n EMITTER {\n  PARTICLES 2\n  BLEND " + a +
                               "\n }\n EMITTER {\n  PARTICLES 3\n"
                               "  BLEND " +
                               b + "\n }\n}\n");
        ASSERT_NE(s, nullptr);
        const float there[3] = {100, 10, 0};
        V3D_MoveParticleSystem(s, there);
        V3D_UpdateParticleSystem(s, 0.1f);
        gfx::record::ClearLog();
        V3D_DrawParticleSystem(s, &camera_, nullptr);
        EXPECT_EQ(Draws(), c.draws) << c.blends;
        // Blending is off and culling as found afterwards.
        EXPECT_EQ(V3D_GetBlendMode(), 0) << c.blends;
    }
}

// The blend each BLEND setting puts in force for its emitter's draw: enabled, source and destination factors.
TEST_F(ParticleDrawTest, BlendTable) {
    struct Case {
        const char* word;
        uint32_t enabled, source, destination;
    };
    const Case cases[] = {{"BLEND", 1, 5, 6},      // source alpha, inverse source alpha
                          {"ALPHAADD", 1, 5, 2},   // source alpha, one
                          {"ADD", 1, 2, 2},        // one, one
                          {"DECAL", 0, 2, 1},      // off
                          {"MODULATE", 1, 1, 3}};  // zero, source colour
    for (const Case& c : cases) {
        V3DPARTSYS* s = System(std::string("PARTSYS s {\n EMITTER {\n  PARTICLES 1\n  BLEND ") + c.word + "\n }\n}\n");
        ASSERT_NE(s, nullptr);
        const float there[3] = {100, 10, 0};
        V3D_MoveParticleSystem(s, there);
        V3D_UpdateParticleSystem(s, 0.1f);
        V3D_FlushRenderStates();  // the device holds what was asked for so far
        std::map<uint32_t, uint32_t> states;
        for (uint32_t state : {27u, 19u, 20u})
            states[state] = V3D_GetRenderState(state);
        gfx::record::ClearLog();
        V3D_DrawParticleSystem(s, &camera_, nullptr);
        bool drawn = false;
        for (const auto& call : gfx::record::GetLog()) {
            unsigned state = 0, value = 0;
            if (std::sscanf(call.text.c_str(), "SetRenderState %u %u", &state, &value) == 2)
                states[state] = value;
            if (call.text.rfind("DrawIndexedPrimitive", 0) == 0) {
                drawn = true;
                break;
            }
        }
        ASSERT_TRUE(drawn) << c.word;
        EXPECT_EQ(states[27], c.enabled) << c.word;
        if (c.enabled) {
            EXPECT_EQ(states[19], c.source) << c.word;
            EXPECT_EQ(states[20], c.destination) << c.word;
        }
    }
}

}  // namespace
