// Particle drawing on the recording device: the polygons a billboard, a panel frame, a streak and a trail ribbon put
// into the primitive builder against corners worked out by hand, the particles that draw nothing, and the flushes
// and blend states of a system's emitters.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/v3d_collection.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/effects/tests/particle_test_support.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene_system.h"
#include "tools/collection_builder.h"
#include "tools/image_builders.h"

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

// A particle made by hand; images, streaks and trails need the detail given.
V3DPARTICLE Particle(int32_t shape, float x, float y, float z, float size, V3DPARTICLEDETAIL* detail = nullptr) {
    V3DPARTICLE p;
    std::memset(&p, 0, sizeof p);
    if (detail) {
        std::memset(static_cast<void*>(detail), 0, sizeof *detail);
        p.detail = detail;
    }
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
    V3DPARTICLEDETAIL detail;
    V3DPARTICLE p = Particle(V3D_PSHAPE_PANEL, 101, 2, 3, 2, &detail);
    detail.extras.imageFlags = 3;
    detail.extras.frame = 5;
    V3D_DrawParticle(builder_, &p, &camera_);
    ExpectCorners({{0, 2, 4, 0.25f, 0.5f}, {0, 2, 2, 0.25f, 1}, {2, 2, 2, 0.5f, 1}, {2, 2, 4, 0.5f, 0.5f}});
}

TEST_F(ParticleDrawTest, StreakRunsAlongTheVelocityUpToItsLength) {
    V3DEMITTER e;
    std::memset(&e, 0, sizeof e);
    e.position[0] = 100, e.position[1] = 5;
    // Two units from its emitter, length 1.5: the streak spans 1.5 either side, 0.25 wide across the view.
    V3DPARTICLEDETAIL detail;
    V3DPARTICLE p = Particle(V3D_PSHAPE_LINE, 102, 5, 0, 0.25f, &detail);
    detail.emitter = &e;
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
    V3DPARTICLEDETAIL detail;
    V3DPARTICLE p = Particle(V3D_PSHAPE_TRAIL, 102, 0, 0, 0.5f, &detail);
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
    float line[6] = {102, 0, 0, 101, 0, 0};
    V3DTRAIL pair{};
    pair.count = 2;
    pair.capacity = 2;
    pair.points = line;
    struct Case {
        const char* name;
        V3DPARTICLE particle;
        int vertices;
    };
    V3DPARTICLEDETAIL details[2];
    Case cases[] = {
        {"alpha below 1/510", Particle(V3D_PSHAPE_POINT, 101, 2, 3, 1), 0},
        {"size zero", Particle(V3D_PSHAPE_POINT, 101, 2, 3, 0), 0},
        {"trail of one point", Particle(V3D_PSHAPE_TRAIL, 102, 0, 0, 1, &details[0]), 0},
        {"streak at its emitter", Particle(V3D_PSHAPE_LINE, 102, 0, 0, 1, &details[1]), 4},
        // Records made without the detail their shape keeps its settings in.
        {"panel without its detail", Particle(V3D_PSHAPE_PANEL, 101, 2, 3, 1), 0},
        {"streak without its detail", Particle(V3D_PSHAPE_LINE, 102, 0, 0, 1), 0},
        {"trail without its detail", Particle(V3D_PSHAPE_TRAIL, 102, 0, 0, 1), 0},
    };
    cases[0].particle.color[3] = 0.0019f;
    cases[2].particle.trail = &single;
    details[1].emitter = &e;
    cases[4].particle.velocity[0] = cases[5].particle.velocity[0] = 1;
    cases[6].particle.trail = &pair;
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

// A collection particle places its mesh (the index clamped to the last) turned along its flight and moved to its
// place from the camera, with its alpha as the mesh's shade.
TEST_F(ParticleDrawTest, CollectionParticlesPlaceTheirMeshThroughTheBatch) {
    os::TempDir tmp("zx_particle_coll");
    VFDIR* dir = VF_CreateDir((tmp / "data.yfs").c_str());
    ASSERT_NE(dir, nullptr);
    collbuilder::Collection c;
    c.meshes = {collbuilder::Quad(2, 0, "low"), collbuilder::Quad(4, 1, "high")};
    const std::vector<uint8_t> tga = tools::MakeTga(2, 24, 2, 2, false, std::vector<uint8_t>(12, 0x40));
    const std::vector<uint8_t> bytes = collbuilder::Build(c);
    ASSERT_EQ(VF_AddBuffer(dir, tga.data(), uint32_t(tga.size()), "grass.tga", 0), VF_OK);
    ASSERT_EQ(VF_AddBuffer(dir, bytes.data(), uint32_t(bytes.size()), "set.col", 0), VF_OK);
    V3D_CollectionSystemInit();
    V3DCOLLECTION* collection = V3D_LoadCollection("set.col", dir, nullptr);
    ASSERT_NE(collection, nullptr);

    V3DPARTSYS* s = System(
        "PARTSYS s {\n EMITTER {\n  PARTICLES 1\n  SHAPE COLLECTION\n  VELOCITY (1,0,0)\n  COLOR (1,1,1,0.5)\n }\n}\n");
    ASSERT_NE(s, nullptr);
    V3D_SetCollectionEmitter(Emitter(s), collection, 0, 5, 0);
    const float there[3] = {100, 10, 0};
    V3D_MoveParticleSystem(s, there);
    V3D_UpdateParticleSystem(s, 0.0f);
    ASSERT_EQ(Emitter(s)->count, 1);
    gfx::record::ClearLog();
    V3D_DrawParticleSystem(s, &camera_, nullptr);
    std::vector<V3DCOLLVERTEX> drawn;
    for (const auto& call : gfx::record::GetLog())
        if (call.text.rfind("DrawIndexedPrimitive", 0) == 0) {
            drawn.resize(call.data.size() / sizeof(V3DCOLLVERTEX));
            std::memcpy(drawn.data(), call.data.data(), drawn.size() * sizeof(V3DCOLLVERTEX));
        }
    // Mesh 1 (the 4-unit quad at height 1), unturned at angle 0, 10 units ahead of the camera; the draw's vertices
    // come one a drawn index (0, 1, 2, 0, 2, 3).
    ASSERT_EQ(drawn.size(), 6u);
    const float expected[6][3] = {{0, 10, 1}, {4, 10, 1}, {4, 14, 1}, {0, 10, 1}, {4, 14, 1}, {0, 14, 1}};
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(drawn[size_t(k)].position[i], expected[k][i], 1e-4f) << k << " " << i;
    EXPECT_FLOAT_EQ(drawn[0].u2, 0.5f);
    V3D_CollectionFree(collection);
    V3D_CollectionSystemShutdown();
    VF_CloseDir(dir);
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


// Systems stepped frame after frame and their particles drawn, against the same particles followed on the side from
// their state after the first update: moved by their velocity, pushed by a force, turned by their spin (wrapping
// either way), grown, faded by their share of life and lit by the sun, then drawn as billboards on the camera's axes.
struct FollowedCase {
    const char* name;
    const char* emitter;  // the emitter block's settings
    float force[3];       // a FORCE attractor's direction
    float step;
    int frames;
};

const FollowedCase kFollowedCases[] = {
    {"SpinningUnderGravity",
     "  PARTICLES 12\n  EMITSHAPE PLANE\n  PARAMS (10,10,10)\n  VELOCITY (0,0,5)\n  VARIANCE 0.5\n"
     "  MAXANGLE 3600\n  ANGVELOCITY 900\n  LIFE 100\n  DECAY 1\n",
     {0, 0, -9.8f},
     1.0f / 60.0f,
     40},
    {"FadingGrowingSunlitBothWays",
     "  PARTICLES 12\n  EMITSHAPE SPHERE\n  PARAMS (3,3,3)\n  VELOCITY (1,0,0)\n  VARIANCE 1\n  MAXANGLE 3600\n"
     "  ANGVELOCITY 450\n  RANDDIR\n  GROWTH 0.5\n  FADE\n  SUNLIT\n  LIFE 4\n  DECAY 1\n",
     {1, 0, 0},
     1.0f / 30.0f,
     60},
    {"LongStepsTurningBackward",
     "  PARTICLES 6\n  EMITSHAPE LINE\n  PARAMS (4,0,2)\n  MAXANGLE 3600\n  ANGVELOCITY -5000\n  FADE\n"
     "  LIFE 50\n  DECAY 1\n",
     {0, 1, 0},
     0.25f,
     12},
};

void PrintTo(const FollowedCase& c, std::ostream* out) {
    *out << c.name;
}

class FollowedParticlesTest : public ParticleDrawTest, public ::testing::WithParamInterface<FollowedCase> {};

TEST_P(FollowedParticlesTest, DrawTheSameQuadsAsTheirSideCopies) {
    const FollowedCase& c = GetParam();
    char force[96];
    std::snprintf(force, sizeof force, " ATTRACTOR {\n  TYPE FORCE\n  DIRECTION (%g,%g,%g)\n }\n", c.force[0],
                  c.force[1], c.force[2]);
    V3DPARTSYS* s = System(std::string("PARTSYS s {\n EMITTER {\n") + c.emitter + " }\n" + force + "}\n");
    ASSERT_NE(s, nullptr);
    const float there[3] = {100, 40, 0};
    V3D_MoveParticleSystem(s, there);
    V3D_SetParticleSunColor(128, 64, 255);
    V3D_UpdateParticleSystem(s, c.step);
    V3DEMITTER* e = Emitter(s);
    struct Side {
        float position[3], velocity[3], angle, spin, size, growth, color[4], remaining, inverseLife;
        uint32_t flags;
    };
    std::vector<Side> side;
    for (const V3DPARTICLE* p = e->particles; p; p = p->next) {
        Side f{};
        std::memcpy(f.position, p->position, sizeof f.position);
        std::memcpy(f.velocity, p->velocity, sizeof f.velocity);
        std::memcpy(f.color, p->color, sizeof f.color);
        f.angle = p->angle, f.spin = p->spin, f.size = p->size, f.growth = p->growth;
        f.remaining = p->remaining, f.inverseLife = p->inverseLife, f.flags = p->flags;
        side.push_back(f);
    }
    ASSERT_FALSE(side.empty());
    const float sun[3] = {128, 64, 255};
    auto byte = [](float v) { return uint32_t(std::lround(v < 0 ? 0 : v > 255 ? 255 : v)); };
    for (int frame = 0; frame < c.frames; ++frame) {
        V3D_UpdateParticleSystem(s, c.step);
        size_t k = 0;
        for (const V3DPARTICLE* p = e->particles; p; p = p->next, ++k) {
            ASSERT_LT(k, side.size()) << c.name << " frame " << frame << ": a particle was born";
            Side& f = side[k];
            f.remaining -= c.step;
            ASSERT_GT(f.remaining, 0.0f) << c.name;
            for (int i = 0; i < 3; ++i) {
                f.position[i] += f.velocity[i] * c.step;
                f.velocity[i] += c.force[i] * c.step;
            }
            f.angle = std::fmod(f.angle + f.spin * c.step + 7200.0f, 3600.0f);
            f.size += f.growth * c.step;
            // The record keeps the colour from before the step, whether or not the step changed it.
            ASSERT_NE(p->detail, nullptr);
            EXPECT_EQ(p->detail->previousColor[3], f.color[3]) << c.name << " frame " << frame << " particle " << k;
            if (f.flags & V3D_PFLAG_FADE)
                f.color[3] = 1.0f - (1.0f - f.remaining * f.inverseLife);
            V3D_PrimFlush(builder_);
            V3D_DrawParticle(builder_, p, &camera_);
            ASSERT_EQ(builder_->vertexWrite - builder_->vertexRun, 4) << c.name << " particle " << k;
            // Relative to the camera at x 100, whose right is +x and up +z.
            const float rel[3] = {f.position[0] - 100.0f, f.position[1], f.position[2]};
            const float radians = f.angle * 3.14159265f / 1800.0f;
            const float ca = 0.5f * f.size * std::cos(radians), sa = 0.5f * f.size * std::sin(radians);
            const float a[3] = {ca, 0, sa}, b[3] = {-sa, 0, ca};
            const float signs[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
            const bool sunlit = f.flags & V3D_PFLAG_SUNLIT;
            const uint32_t colour = byte(f.color[2] * (sunlit ? sun[2] : 255.0f)) |
                                    byte(f.color[1] * (sunlit ? sun[1] : 255.0f)) << 8 |
                                    byte(f.color[0] * (sunlit ? sun[0] : 255.0f)) << 16 |
                                    byte(f.color[3] * 255.0f) << 24;
            for (int v = 0; v < 4; ++v) {
                const V3DPRIMVERTEX& got = builder_->vertexRun[v];
                const float want[3] = {rel[0] + signs[v][0] * a[0] + signs[v][1] * b[0], rel[1],
                                       rel[2] + signs[v][0] * a[2] + signs[v][1] * b[2]};
                EXPECT_NEAR(got.x, want[0], 2e-3f) << c.name << " frame " << frame << " particle " << k;
                EXPECT_NEAR(got.y, want[1], 2e-3f) << c.name << " frame " << frame << " particle " << k;
                EXPECT_NEAR(got.z, want[2], 2e-3f) << c.name << " frame " << frame << " particle " << k;
                EXPECT_EQ(got.color, colour) << c.name << " frame " << frame << " particle " << k;
            }
        }
        ASSERT_EQ(k, side.size()) << c.name << " frame " << frame;
    }
    V3D_SetParticleSunColor(255, 255, 255);
}

INSTANTIATE_TEST_SUITE_P(Particles, FollowedParticlesTest, ::testing::ValuesIn(kFollowedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
