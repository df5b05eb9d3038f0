// The trees' GLSL programs on a real OpenGL context (offscreen): a tree-vertex quad over the whole target with chosen
// registers and textures, the read-back colour against each program's formula worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gl/programs/builtin_programs.h"
#include "platform/gfx/tests/gl_test_util.h"

namespace {

using namespace gltest;
using namespace gfx;

// A tree vertex: position, normal, uv, (stiffness, flutter weight), (leaf value, occlusion, tangent sign), tangent.
struct TreeVertex {
    float x, y, z, nx, ny, nz, u, v, stiffness, flutter, leaf, occlusion, sign, tx, ty, tz;
};
static_assert(sizeof(TreeVertex) == 64);

struct Registers {
    float vs[20][4] = {};
    float ps[8][4] = {};
    void V(int r, float x, float y, float z, float w) { vs[r][0] = x, vs[r][1] = y, vs[r][2] = z, vs[r][3] = w; }
    void P(int r, float x, float y, float z, float w) { ps[r][0] = x, ps[r][1] = y, ps[r][2] = z, ps[r][3] = w; }
};

// The vertex inputs every corner of the quad shares.
struct Inputs {
    float stiffness = 1, flutter = 0, leaf = 0, occlusion = 1, sign = 1;
};

double Sat(double v) {
    return std::clamp(v, 0.0, 1.0);
}
uint32_t Word(double r, double g, double b) {
    auto byte = [](double v) { return uint32_t(std::lround(Sat(v) * 255.0)); };
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

constexpr uint32_t kCleared = 0xFF000000u;

class GLTreeProgramTest : public GLDeviceTest {
protected:
    void SetUp() override {
        GLDeviceTest::SetUp();
        const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},
                                          {0, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_NORMAL, 0},
                                          {0, 24, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0},
                                          {0, 32, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 1},
                                          {0, 40, DECLTYPE_FLOAT3, 0, DECLUSAGE_TEXCOORD, 2},
                                          {0, 52, DECLTYPE_FLOAT3, 0, DECLUSAGE_TEXCOORD, 3},
                                          kDeclEnd};
        ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl_), kOk);
        ASSERT_EQ(device_->CreateVertexBuffer(sizeof(TreeVertex) * 4, 0, POOL_MANAGED, &quadVb_), kOk);
        for (uint32_t s = 0; s < 2; ++s) {
            device_->SetSamplerState(s, SAMP_MINFILTER, TEXF_POINT);
            device_->SetSamplerState(s, SAMP_MAGFILTER, TEXF_POINT);
        }
    }
    void TearDown() override {
        device_->SetVertexShader(nullptr);
        device_->SetPixelShader(nullptr);
        for (uint32_t s = 0; s < 2; ++s)
            device_->SetTexture(s, nullptr);
        for (Object* o : objects_)
            o->Release();
        if (quadVb_)
            quadVb_->Release();
        if (decl_)
            decl_->Release();
    }
    void Textures(uint32_t stage0, uint32_t stage1) {
        device_->SetTexture(0, Solid(stage0));
        device_->SetTexture(1, Solid(stage1));
    }
    Texture* Solid(uint32_t argb) {
        Texture* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), kOk);
        LockedRect r{};
        EXPECT_EQ(t->LockRect(0, 0, &r, 0), kOk);
        memcpy(r.bits, &argb, 4);
        t->UnlockRect(0, 0);
        objects_.push_back(t);
        return t;
    }
    // The quad x, y in -1..1 at z 0, normal +z, tangent +x. Clip rows pass x and y, depth 0.5; heading and sway rows
    // are the identity unless the test set them.
    void DrawQuad(const std::string& name, Registers regs, const Inputs& in, bool defaultRows = true) {
        DrawWith("vs_tree_" + name, "ps_tree_" + name, regs, in, defaultRows);
    }
    void DrawWith(const std::string& vsName, const std::string& psName, Registers regs, const Inputs& in,
                  bool defaultRows = true) {
        regs.V(0, 1, 0, 0, 0);
        regs.V(1, 0, 1, 0, 0);
        regs.V(2, 0, 0, 0, 0.5f);
        regs.V(3, 0, 0, 0, 1);
        if (defaultRows) {
            for (int r = 0; r < 3; ++r) {
                regs.vs[7 + r][r] = 1;
                regs.vs[11 + r][r] = 1;
            }
        }
        regs.V(10, 0, 0, 0, 1);
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        TreeVertex quad[4];
        for (int i = 0; i < 4; ++i)
            quad[i] = TreeVertex{corners[i][0], corners[i][1], 0,       0, 0, 1, 0.5f, 0.5f, in.stiffness, in.flutter,
                                 in.leaf,       in.occlusion,  in.sign, 1, 0, 0};
        VertexShader* vs = nullptr;
        PixelShader* ps = nullptr;
        ASSERT_EQ(device_->CreateVertexShader(vsName.c_str(), VertexShaderVersion(1, 1), &vs), kOk) << vsName;
        objects_.push_back(vs);
        ASSERT_EQ(device_->CreatePixelShader(psName.c_str(), PixelShaderVersion(2, 0), &ps), kOk) << psName;
        objects_.push_back(ps);
        ASSERT_EQ(device_->SetVertexShaderConstantF(0, &regs.vs[0][0], 20), kOk);
        ASSERT_EQ(device_->SetPixelShaderConstantF(0, &regs.ps[0][0], 8), kOk);
        void* data = nullptr;
        ASSERT_EQ(quadVb_->Lock(0, 0, &data, 0), kOk);
        memcpy(data, quad, sizeof quad);
        quadVb_->Unlock();
        device_->SetVertexShader(vs);
        device_->SetPixelShader(ps);
        device_->SetVertexDeclaration(decl_);
        device_->SetStreamSource(0, quadVb_, 0, sizeof(TreeVertex));
        ASSERT_EQ(device_->Clear(CLEAR_TARGET, kCleared, 1.0f, 0), kOk);
        ASSERT_EQ(device_->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2), kOk);
    }
    VertexDeclaration* decl_ = nullptr;
    VertexBuffer* quadVb_ = nullptr;
    std::vector<Object*> objects_;
};

TEST_F(GLTreeProgramTest, EveryTreeProgramIsRegisteredAndDraws) {
    for (const char* name : {"model0", "model1", "billboard", "model0_shadow", "model1_shadow", "billboard_shadow"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(gl::HasProgram((std::string("vs_tree_") + name).c_str(), false));
        EXPECT_TRUE(gl::HasProgram((std::string("ps_tree_") + name).c_str(), true));
    }
}

TEST_F(GLTreeProgramTest, BarkIsTextureTimesSunAndAmbientTimesOcclusion) {
    // Normal map straight up in tangent space; the sun along the normal gives d = 1, across it d = 0.
    Textures(0xFF806040u, 0xFF8080FFu);
    struct Case {
        const char* name;
        float sun[3];
        double d;
    } cases[] = {{"overhead", {0, 0, 1}, 1}, {"grazing", {1, 0, 0}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registers regs;
        regs.V(5, c.sun[0], c.sun[1], c.sun[2], 0);
        regs.P(0, 0.5f, 0.5f, 0.5f, 1);
        regs.P(1, 0.25f, 0.25f, 0.25f, 1);
        Inputs in;
        in.occlusion = 0.8f;
        DrawQuad("model0", regs, in);
        // The normal texel 0x80 expands to 2 x 128/255 - 1, a hair above 0.
        const double k = (0.5 * c.d + 0.25) * 0.8;
        EXPECT_TRUE(NearColor(Pixel(8, 8), Word(0x80 / 255.0 * k, 0x60 / 255.0 * k, 0x40 / 255.0 * k), 3));
    }
}

TEST_F(GLTreeProgramTest, LeavesKeepOnlyCoveredPixels) {
    // Stage 0 alpha 0.5 (kept), 0.3 (dropped); stage 1 green 0.6 / 0.2 decide between 1.5 and 2; 2 and above drop.
    struct Case {
        const char* name;
        uint32_t a, m;
        float leaf, seasonB;
        bool kept;
    } cases[] = {
        {"alphaKept", 0x80FFFFFFu, 0x00000000u, 0.0f, 0, true},
        {"alphaDropped", 0x4CFFFFFFu, 0xFFFFFFFFu, 0.0f, 0, false},
        {"greenKept", 0x00FFFFFFu, 0x0000A000u, 1.6f, 0, true},
        {"greenDropped", 0xFFFFFFFFu, 0x00003000u, 1.6f, 0, false},
        {"beyondTwo", 0xFFFFFFFFu, 0xFFFFFFFFu, 2.0f, 0, false},
        {"seasonShiftsIntoGreen", 0xFFFFFFFFu, 0x00000000u, 1.0f, 0.6f, false},
    };
    for (const char* view : {"model1", "model1_shadow"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(view) + " " + c.name);
            Textures(c.a, c.m);
            Registers regs;
            regs.V(5, 0, 0, 1, 0);
            regs.V(6, 0, 0, 0, 0.5f);  // shadow view depth 0.5
            regs.P(0, 1, 1, 1, 1);
            regs.P(2, 0, c.seasonB, 0, 0);
            Inputs in;
            in.leaf = c.leaf;
            DrawQuad(view, regs, in);
            EXPECT_EQ(Pixel(8, 8) != kCleared, c.kept) << std::hex << Pixel(8, 8);
        }
}

TEST_F(GLTreeProgramTest, LeafColourMixesRedIntoGreenByTheSeason) {
    // A = (0.8, 0.4, 0.2); M = (red 0.5 highlight weight, alpha 1 back light); sun overhead, eye straight above.
    Textures(0xFFCC6633u, 0xFF800000u);
    Registers regs;
    regs.V(4, 0, 0, -10, 0);  // the leaf 10 below the eye
    regs.V(5, 0, 0, 1, 0);
    regs.P(0, 0.5f, 0.5f, 0.5f, 1);
    regs.P(1, 0.1f, 0.1f, 0.1f, 1);
    regs.P(2, 0.25f, 0, 0, 0);
    Inputs in;
    in.occlusion = 0.5f;
    DrawQuad("model1", regs, in);
    // N = L = (0, 0, 1): wrap 1, back 0. The highlight is worked out at the corners, where the eye direction is
    // (-+1, -+1, 10) / |.|, and is the same at all four.
    const double v = 1 / std::sqrt(102.0), hz = 10 * v + 1, h = hz / std::sqrt(2 * v * v + hz * hz);
    const double spec = std::pow(h, 10);
    const double ar = 0xCC / 255.0, ag = 0x66 / 255.0, ab = 0x33 / 255.0, mr = 0x80 / 255.0 * spec;
    const double red = (0.25 * ag + 0.75 * ar) * 0.5, d = 0.5, k = d + 0.1;
    EXPECT_TRUE(NearColor(Pixel(8, 8), Word(red * k + mr, ag * 0.5 * k + mr, ab * 0.5 * k + mr), 2));
}

TEST_F(GLTreeProgramTest, StiffPartsIgnoreTheSway) {
    // Sway rows that move everything 3 units along x push the quad off the target unless the vertex is stiff.
    for (float stiffness : {1.0f, 0.0f}) {
        SCOPED_TRACE(stiffness);
        Textures(0xFFFFFFFFu, 0xFF8080FFu);
        Registers regs;
        for (int r = 0; r < 3; ++r) {
            regs.vs[7 + r][r] = 1;
            regs.vs[11 + r][r] = 1;
        }
        regs.V(11, 1, 0, 0, 3);
        regs.P(1, 1, 1, 1, 1);
        Inputs in;
        in.stiffness = stiffness;
        DrawQuad("model0", regs, in, false);
        EXPECT_EQ(Pixel(8, 8) != kCleared, stiffness == 1.0f);
    }
}

TEST_F(GLTreeProgramTest, ShadowViewWritesDepthAlongTheRow) {
    Textures(0xFFFFFFFFu, 0xFFFFFFFFu);
    Registers regs;
    regs.V(6, 0.25f, 0, 0, 0.5f);  // depth = 0.25 x + 0.5
    DrawQuad("model0_shadow", regs, Inputs{});
    // Pixel 12's centre lies at x = 0.5.
    const double depth = 0.25 * 0.5 + 0.5;
    EXPECT_TRUE(NearColor(Pixel(12, 8), Word(depth, depth, depth), 2));
}

TEST_F(GLTreeProgramTest, BillboardsDropFadedPixelsAndLightTheBakedNormal) {
    // The quad seen from the camera at the origin, 10 units along +y (x across, z up).
    struct Case {
        const char* name;
        uint32_t a;
        bool kept;
    } cases[] = {{"opaque", 0xFFFFFFFFu, true}, {"halfAlpha", 0x80FFFFFFu, true}, {"thinAlpha", 0x50FFFFFFu, false}};
    for (const char* view : {"billboard", "billboard_shadow"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(view) + " " + c.name);
            Textures(c.a, 0xFF8080FFu);
            Registers regs;
            regs.V(5, 0, -1, 0, 0);
            regs.V(6, 0, 0, 0, 0.5f);
            regs.P(0, 1, 1, 1, 1);
            DrawQuad(view, regs, Inputs{});
            EXPECT_EQ(Pixel(8, 8) != kCleared, c.kept);
        }
}

TEST_F(GLTreeProgramTest, BakeWritesColourCoverageAndNormalWhereLeavesCover) {
    // The quad's normal is +z (towards the camera of the bake is -y; any normal shows the mapping).
    struct Case {
        const char* program;
        uint32_t texel;
        uint32_t want;  // kCleared: dropped
    } cases[] = {
        {"ps_tree_bake_colour", 0xFF804020u, Word(0x80 / 255.0 * 0.5, 0x40 / 255.0 * 0.5, 0x20 / 255.0 * 0.5)},
        {"ps_tree_bake_colour", 0x50804020u, kCleared},
        {"ps_tree_bake_coverage", 0x80000000u, 0xFFFFFFFFu},
        {"ps_tree_bake_coverage", 0x60FFFFFFu, kCleared},
        {"ps_tree_bake_normal", 0xFFFFFFFFu, Word(0.5, 1.0, 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Textures(c.texel, 0xFFFFFFFFu);
        Inputs in;
        in.occlusion = 0.5f;
        DrawWith("vs_tree_bake", c.program, Registers{}, in);
        EXPECT_TRUE(NearColor(Pixel(8, 8), c.want, 2));
    }
}

}  // namespace
