// The model programs of the render-item families (skinned, tangent-space, light, depth and caster programs) on a real
// OpenGL context (offscreen): every one builds, and the read-back colour of a drawn quad is compared with each
// family's formula worked out on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/gl/programs/builtin_programs.h"
#include "platform/gfx/tests/gl_test_util.h"
#include "tools/test_rows.h"

namespace {

using namespace gltest;
using namespace gfx;

// Position, normal, bone numbers (bytes), weights, (u, v), tangent, binormal: the skinned bump layout, which also
// feeds the static programs (their (u, v), tangent and binormal sit in sets 0 to 2, declared separately).
struct Vertex {
    float x, y, z, nx, ny, nz;
    uint32_t bones;
    float w[4];
    float u, v;
    float t[3], b[3];
};

std::vector<std::string> g_buildErrors;
void CollectBuildErrors(const char* line) {
    if (strstr(line, "does not"))
        g_buildErrors.emplace_back(line);
}

double Sat(double v) {
    return std::clamp(v, 0.0, 1.0);
}
uint32_t Grey(double v) {
    const uint32_t b = uint32_t(std::lround(Sat(v) * 255.0));
    return 0xFF000000u | b << 16 | b << 8 | b;
}

class GLModelProgramTest : public GLDeviceTest {
protected:
    void SetUp() override {
        GLDeviceTest::SetUp();
        g_buildErrors.clear();
        gl::SetLogWriter(CollectBuildErrors);
        // Static layout: position, normal, (u, v), tangent, binormal.
        const VertexElement plain[] = {
            {0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},  {0, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_NORMAL, 0},
            {0, 44, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0}, {0, 52, DECLTYPE_FLOAT3, 0, DECLUSAGE_TEXCOORD, 1},
            {0, 64, DECLTYPE_FLOAT3, 0, DECLUSAGE_TEXCOORD, 2}, kDeclEnd};
        const VertexElement skinned[] = {
            {0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},  {0, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_NORMAL, 0},
            {0, 24, DECLTYPE_D3DCOLOR, 0, DECLUSAGE_COLOR, 0},  {0, 28, DECLTYPE_FLOAT4, 0, DECLUSAGE_TEXCOORD, 0},
            {0, 44, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 1}, {0, 52, DECLTYPE_FLOAT3, 0, DECLUSAGE_TEXCOORD, 2},
            {0, 64, DECLTYPE_FLOAT3, 0, DECLUSAGE_TEXCOORD, 3}, kDeclEnd};
        ASSERT_EQ(device_->CreateVertexDeclaration(plain, &plainDecl_), kOk);
        ASSERT_EQ(device_->CreateVertexDeclaration(skinned, &skinDecl_), kOk);
        ASSERT_EQ(device_->CreateVertexBuffer(sizeof(Vertex) * 4, 0, POOL_MANAGED, &vb_), kOk);
        for (uint32_t s = 0; s < 8; ++s) {
            device_->SetSamplerState(s, SAMP_MINFILTER, TEXF_POINT);
            device_->SetSamplerState(s, SAMP_MAGFILTER, TEXF_POINT);
        }
        // Fixed stages behind vertex-only programs: the diffuse colour alone.
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device_->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
        device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
        device_->SetTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
        device_->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
        device_->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    }
    void TearDown() override {
        device_->SetVertexShader(nullptr);
        device_->SetPixelShader(nullptr);
        device_->SetRenderState(RS_ALPHABLENDENABLE, 0);
        for (uint32_t s = 0; s < 8; ++s)
            device_->SetTexture(s, nullptr);
        for (Object* o : objects_)
            o->Release();
        for (Object* o : std::initializer_list<Object*>{vb_, plainDecl_, skinDecl_})
            if (o)
                o->Release();
        gl::SetLogWriter(nullptr);
        EXPECT_TRUE(g_buildErrors.empty()) << g_buildErrors.front();
    }
    Texture* MakeTexture(uint32_t texel) {
        Texture* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), kOk);
        if (!t)
            return nullptr;
        LockedRect r{};
        EXPECT_EQ(t->LockRect(0, 0, &r, 0), kOk);
        memcpy(r.bits, &texel, 4);
        t->UnlockRect(0, 0);
        objects_.push_back(t);
        return t;
    }

    // The full-target quad (positions -1..1 at model z 0, normal +z, tangent +x, binormal +y, coordinates 0..1),
    // `depth` units in front of the eye; c1-c4 pass x and y through.
    struct Draw {
        float vs[256][4] = {};
        float ps[32][4] = {};
        uint32_t bones = 0;
        float weights[4] = {1, 0, 0, 0};
        float depth = 1000;
        void V(int r, float x, float y, float z, float w) { vs[r][0] = x, vs[r][1] = y, vs[r][2] = z, vs[r][3] = w; }
        void P(int r, float x, float y, float z, float w) { ps[r][0] = x, ps[r][1] = y, ps[r][2] = z, ps[r][3] = w; }
    };
    void Run(const char* vsName, const char* psName, Draw d, bool skinnedLayout = false) {
        d.V(1, 1, 0, 0, 0);
        d.V(2, 0, 1, 0, 0);
        d.V(3, 0, 0, 0, 0.5f);
        d.V(4, 0, 0, 0, 1);
        d.V(5, 1, 0, 0, 0);
        d.V(6, 0, 1, 0, 0);
        d.V(7, 0, 0, 1, -d.depth);
        d.V(8, 0, 0, 0, 1);
        VertexShader* vs = nullptr;
        PixelShader* ps = nullptr;
        ASSERT_EQ(device_->CreateVertexShader(vsName, VertexShaderVersion(3, 0), &vs), kOk) << vsName;
        objects_.push_back(vs);
        if (psName) {
            ASSERT_EQ(device_->CreatePixelShader(psName, PixelShaderVersion(3, 0), &ps), kOk) << psName;
            objects_.push_back(ps);
        }
        ASSERT_EQ(device_->SetVertexShaderConstantF(0, &d.vs[0][0], 256), kOk);
        ASSERT_EQ(device_->SetPixelShaderConstantF(0, &d.ps[0][0], 32), kOk);
        Vertex quad[4] = {};
        const float corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
        for (int i = 0; i < 4; ++i) {
            Vertex& v = quad[i];
            v.x = corners[i][0], v.y = corners[i][1];
            v.nz = 1;
            v.bones = d.bones;
            memcpy(v.w, d.weights, sizeof(v.w));
            v.u = corners[i][2], v.v = corners[i][3];
            v.t[0] = 1;
            v.b[1] = 1;
        }
        void* data = nullptr;
        ASSERT_EQ(vb_->Lock(0, 0, &data, 0), kOk);
        memcpy(data, quad, sizeof quad);
        vb_->Unlock();
        device_->SetVertexShader(vs);
        device_->SetPixelShader(ps);
        device_->SetVertexDeclaration(skinnedLayout ? skinDecl_ : plainDecl_);
        device_->SetStreamSource(0, vb_, 0, sizeof(Vertex));
        ASSERT_EQ(device_->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2), kOk);
    }
    // Identity bone rows at register r.
    static void Bone(Draw& d, int r) {
        d.V(r, 1, 0, 0, 0);
        d.V(r + 1, 0, 1, 0, 0);
        d.V(r + 2, 0, 0, 1, 0);
    }

    VertexDeclaration* plainDecl_ = nullptr;
    VertexDeclaration* skinDecl_ = nullptr;
    VertexBuffer* vb_ = nullptr;
    std::vector<Object*> objects_;
};

// The programs of the render-item families.
const char* const kVertexPrograms[] = {"vs_plain_bone",   "vs_gloss_bone",       "vs_toon_bone",
                                       "vs_phong_bone",   "vs_phongboneD",       "vs_dotspec",
                                       "vs_dotspec_bone", "vs_dotspec3",         "vs_dotspec3_bone",
                                       "vs_dotspecrefl",  "vs_dotspecrefl_bone", "vs_dotspec_proj",
                                       "vs_light",        "vs_light_bone",       "vs_light4",
                                       "vs_light4_bone",  "vs_lightnormal",      "vs_lightnormal_bone",
                                       "vs_dotlight",     "vs_dotlight_proj",    "vs_alphatest_proj",
                                       "vs_depth",        "vs_depth_a",          "vs_depth_bone",
                                       "vs_depth_bone_a", "vs_shadow",           "vs_shadow_a",
                                       "vs_shadow_bone",  "vs_shadow_bone_a"};
const char* const kPixelPrograms[] = {"ps_light",
                                      "ps_lightcustom",
                                      "ps_lightcustom2",
                                      "ps_light4",
                                      "ps_lightnormal",
                                      "ps_lightnormalspec",
                                      "ps_lightnormalspecsel",
                                      "ps_lightnormalspecsel2",
                                      "ps_lightnormalalpha",
                                      "ps_lightparallax",
                                      "ps_lightparallaxalpha",
                                      "ps_dotspecsel",
                                      "ps_dotspecsel2",
                                      "ps_dotspecglow",
                                      "ps_dotspecrefl",
                                      "ps_dotspec2",
                                      "ps_dotspec3",
                                      "ps_dotbump",
                                      "ps_dotbumpatest",
                                      "ps_dotlight2",
                                      "ps_dotbumpglow",
                                      "ps_shadow",
                                      "ps_shadow_a",
                                      "ps_depth_a",
                                      "ps_dotlight_proj",
                                      "ps_dotbump_proj",
                                      "ps_dotspec2_proj",
                                      "ps_dotspec3_proj"};

TEST_F(GLModelProgramTest, EveryModelProgramIsRegisteredAndBuilds) {
    // Each vertex program is drawn with one pixel program (all of them write the same varyings), so every program
    // is built once with as few links as there are vertex programs.
    constexpr size_t kPixelCount = std::size(kPixelPrograms);
    static_assert(std::size(kVertexPrograms) >= kPixelCount);
    for (size_t i = 0; i < std::size(kVertexPrograms); ++i) {
        const char* vs = kVertexPrograms[i];
        const char* ps = i < kPixelCount ? kPixelPrograms[i] : nullptr;
        ASSERT_TRUE(gl::HasProgram(vs, false)) << vs;
        ASSERT_TRUE(!ps || gl::HasProgram(ps, true)) << ps;
        Run(vs, ps, Draw{}, strstr(vs, "bone") != nullptr);
    }
}

TEST_F(GLModelProgramTest, BoneBytesSelectTheirRows) {
    // Bone numbers 0, 1, 2, 76 in the vertex's bytes; with all the weight on one slot, only that slot's rows (c24,
    // c27, c30, c252) hold the identity: reading any other rows collapses the quad to a point and nothing is drawn.
    const int rows[4] = {24, 27, 30, 252};
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0), kOk);
        Draw d;
        d.bones = 0u | 1u << 8 | 2u << 16 | 76u << 24;
        std::fill(d.weights, d.weights + 4, 0.0f);
        d.weights[slot] = 1;
        Bone(d, rows[slot]);
        d.V(12, 1, 0, 0, 1);  // self-illumination red: the lit colour of vs_plain_bone
        Run("vs_plain_bone", nullptr, d, true);
        EXPECT_TRUE(NearColor(Pixel(8, 8), 0xFFFF0000u));
    }
}

TEST_F(GLModelProgramTest, DepthAndCasterPrograms) {
    Draw d;
    d.V(11, 0, 0, -1.0f / 2000.0f, 0);  // far distance 2000: the quad 1000 in front reads 0.5
    Run("vs_depth", "ps_depth", d);
    EXPECT_TRUE(NearColor(Pixel(8, 8), Grey(0.5)));
    d = Draw{};
    d.V(11, 0, 0, -1, 0);      // the shadow view looks down -z
    d.V(14, 500, 2000, 0, 0);  // near 500, range 2000
    Run("vs_shadow", "ps_shadow", d);
    EXPECT_TRUE(NearColor(Pixel(8, 8), Grey((1000.0 - 500.0) / 2000.0)));
    // Alpha-tested casters drop texels at or below 126.
    ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0), kOk);
    device_->SetTexture(0, MakeTexture(0x7E000000u));
    Run("vs_shadow_a", "ps_shadow_a", d);
    EXPECT_TRUE(NearColor(Pixel(8, 8), 0xFF000000u));
    device_->SetTexture(0, MakeTexture(0x7F000000u));
    Run("vs_shadow_a", "ps_shadow_a", d);
    EXPECT_TRUE(NearColor(Pixel(8, 8), Grey(0.25)));
}

// One ranged light's weight on the CPU: attenuation, spot (unbounded: -4, -5 pass everything) and N . L.
double LightWeight(const double p[3], const double light[3], double att) {
    const double v[3] = {light[0] - p[0], light[1] - p[1], light[2] - p[2]};
    const double d2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return Sat(1 - d2 * att) * Sat(v[2] / std::sqrt(d2));
}

TEST_F(GLModelProgramTest, TwoLightsPerPassOrFourAtOnceGiveTheSamePixels) {
    const uint32_t texel = 0xFFC08040u;
    device_->SetTexture(0, MakeTexture(texel));
    const double lights[2][3] = {{0.5, 0.25, 1.5}, {-1, -0.5, 2}};
    const double colours[2][3] = {{1, 0.5, 0.25}, {0.25, 0.75, 1}};
    const double att = 1.0 / 16.0;  // range 4
    const double diffuse[3] = {0.8, 0.9, 1.0};
    // Per-light passes, added.
    device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    device_->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    for (int l = 0; l < 2; ++l) {
        Draw d;
        d.V(9, float(lights[l][0]), float(lights[l][1]), float(lights[l][2]), 0);
        d.P(0, 0, 0, -1, 0);
        d.P(1, float(colours[l][0] * diffuse[0]), float(colours[l][1] * diffuse[1]), float(colours[l][2] * diffuse[2]),
            1);
        d.P(2, float(att), -4, -5, 0);
        Run("vs_light", "ps_light", d);
    }
    device_->SetRenderState(RS_ALPHABLENDENABLE, 0);
    const uint32_t perLight = Pixel(8, 8);
    // Both in one four-light item.
    ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0), kOk);
    Draw d;
    d.P(0, float(diffuse[0]), float(diffuse[1]), float(diffuse[2]), 1);
    d.P(1, 0, 0, 0, 1);
    for (int slot = 0; slot < 4; ++slot) {
        const bool filled = slot < 2;
        d.P(4 + 3 * slot, filled ? float(lights[slot][0]) : 0, filled ? float(lights[slot][1]) : 0,
            filled ? float(lights[slot][2]) : 0, filled ? float(att) : 1);
        d.P(5 + 3 * slot, filled ? 0 : 1, 0, filled ? -1 : 0, -4);
        d.P(6 + 3 * slot, filled ? float(colours[slot][0]) : 0, filled ? float(colours[slot][1]) : 0,
            filled ? float(colours[slot][2]) : 0, -5);
    }
    Run("vs_light4", "ps_light4", d);
    EXPECT_TRUE(NearColor(Pixel(8, 8), perLight));
    // And both as the formula says, at the model point of pixel (8, 8).
    const double p[3] = {(8.5 / 16) * 2 - 1, 1 - (8.5 / 16) * 2, 0};
    double rgb[3] = {};
    const double t[3] = {((texel >> 16) & 0xFF) / 255.0, ((texel >> 8) & 0xFF) / 255.0, (texel & 0xFF) / 255.0};
    for (int l = 0; l < 2; ++l)
        for (int c = 0; c < 3; ++c)
            rgb[c] += t[c] * diffuse[c] * colours[l][c] * LightWeight(p, lights[l], att);
    auto byte = [](double v) { return uint32_t(std::lround(Sat(v) * 255.0)); };
    EXPECT_TRUE(NearColor(Pixel(8, 8), 0xFF000000u | byte(rgb[0]) << 16 | byte(rgb[1]) << 8 | byte(rgb[2])));
}

// The tangent-space family on a flat normal map: the base lighting with a highlight (weighted by the specular map
// where the program has one) and the glow map added by the glow programs.
struct TangentCase {
    const char* program;
    bool specularMap;       // stage 2 weights the highlight
    int glowStage;          // stage added unlit, -1 none
    bool shadowed = false;  // the shadow-cascade variant under a map that shadows everything (stage 2)
};

const TangentCase kGLTangentTestCases[] = {
    TangentCase{"ps_dotbump", false, -1}, TangentCase{"ps_dotspec2", true, -1}, TangentCase{"ps_dotspecglow", true, 3},
    TangentCase{"ps_dotbumpglow", false, 2}, TangentCase{"ps_dotbump_proj", false, -1, true}};

class GLTangentTestRow : public GLModelProgramTest {
public:
    void MatchesTheTangentFormula(const TangentCase& tc) {
        device_->SetTexture(0, MakeTexture(0xFF8080FFu));  // a flat normal map
        const uint32_t colour = 0xFF806040u, specMap = 0xFF804020u, glow = 0xFF102030u;
        device_->SetTexture(1, MakeTexture(colour));
        device_->SetTexture(2, MakeTexture(tc.shadowed ? 0xFF000000u : tc.glowStage == 2 ? glow : specMap));
        device_->SetTexture(3, MakeTexture(glow));
        Draw d;
        const double l[3] = {0, 0.6, 0.8};
        d.V(9, float(l[0]), float(l[1]), float(l[2]), 1);
        d.V(10, 0, 0, 0.2f, 0.2f);
        d.V(11, 0, 0, 5000, 0);  // the eye far above: e = +z
        d.V(13, 1, 1, 1, 1);
        d.P(0, 0.5f, 0.75f, 1, 1);      // diffuse
        d.P(1, 0.05f, 0, 0, 0);         // additive
        d.P(2, 0.2f, 0.2f, 0.2f, 0);    // ambient floor
        d.P(3, 0.25f, 0.5f, 0.25f, 8);  // specular and exponent
        d.P(4, 1, 1, 1, 1);             // sun
        if (tc.shadowed) {
            // One cascade putting every point at (0.25, 0.25) and depth 0.5 of a map that stores depth 0: fully in
            // shadow, which keeps c7.w = 0.4 of the colour.
            d.V(24, 0, 0, 0, 0.25f);
            d.V(25, 0, 0, 0, 0.25f);
            d.V(26, 0, 0, 0, 0.5f);
            d.V(27, 0, 0, 0, 1);
            d.P(7, 1, 1, 0.6f, 0.4f);
            d.P(12, 2000, 2000, 2000, 2000);
        }
        Run(tc.shadowed ? "vs_dotspec_proj" : "vs_dotspec", tc.program, d);
        // CPU: the texel 128 / 255 expands to 0.0039 in x and y, normalised with z.
        const double nz = 2 * (255 / 255.0 - 0.5), nx = 2 * (128 / 255.0 - 0.5);
        const double len = std::sqrt(nx * nx * 2 + nz * nz);
        const double n[3] = {nx / len, nx / len, nz / len};
        auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        const double t = 5.71429 * l[2];
        const double shade = Sat(t) * Sat(t) * (3 - 2 * Sat(t));
        const double diff = Sat(dot(n, l)) * shade;
        const double up[3] = {0, 0, 1};
        const double fill = 0.2 * Sat(dot(n, up));
        double h[3] = {l[0], l[1], l[2] + 1};
        const double hl = std::sqrt(dot(h, h));
        for (double& c : h)
            c /= hl;
        const double highlight = std::pow(Sat(dot(n, h)), 8) * shade;
        const double diffuse[3] = {0.5, 0.75, 1}, add[3] = {0.05, 0, 0}, spec[3] = {0.25, 0.5, 0.25};
        auto channel = [](uint32_t c, int i) { return ((c >> (16 - 8 * i)) & 0xFF) / 255.0; };
        uint32_t expected = 0xFF000000u;
        for (int i = 0; i < 3; ++i) {
            const double weight = tc.specularMap ? channel(specMap, i) : 1.0;
            double v = channel(colour, i) * (diffuse[i] * (diff + fill) + 0.2) + highlight * spec[i] * weight + add[i];
            if (tc.glowStage >= 0)
                v = Sat(v) + channel(glow, i);
            if (tc.shadowed)
                v = Sat(v) * 0.4;
            expected |= uint32_t(std::lround(Sat(v) * 255.0)) << (16 - 8 * i);
        }
        EXPECT_TRUE(NearColor(Pixel(8, 8), expected));
    }
};

TEST(GLTangentTest, MatchesTheTangentFormula) {
    const testrows::SuiteScope<GLTangentTestRow> context;
    for (const TangentCase& tc : kGLTangentTestCases) {
        SCOPED_TRACE(tc.program);
        testrows::OnFreshFixture<GLTangentTestRow>([&](GLTangentTestRow& row) { row.MatchesTheTangentFormula(tc); });
    }
}

TEST_F(GLModelProgramTest, DualQuaternionBonesMoveThePhongQuad) {
    // Bone 1's pair (c26, c27): no rotation, translation (0.5, 0, 0) as the dual half 0.5 (t, 0) q. The quad moves
    // half a view-width to the right: its left edge leaves the target's left quarter.
    Draw d;
    d.bones = 1;
    d.V(26, 0, 0, 0, 1);
    d.V(27, 0.25f, 0, 0, 0);
    d.V(12, 1, 0, 0, 1);  // self-illumination red: the lit colour
    Run("vs_phongboneD", nullptr, d, true);
    EXPECT_TRUE(NearColor(Pixel(2, 8), 0xFF000000u));
    EXPECT_TRUE(NearColor(Pixel(6, 8), 0xFFFF0000u));
}

TEST_F(GLModelProgramTest, DotLight2LightsAModelSpaceNormalMap) {
    // Normal map texel (0.5, 0.5, 1) x 255: the normal (0.0039, 0.0039, 1) normalised; light along +z, fill along
    // +x (0.2 x 0.2), so only the light reaches it.
    device_->SetTexture(0, MakeTexture(0xFF8080FFu));
    const uint32_t colour = 0xFF80C040u;
    device_->SetTexture(1, MakeTexture(colour));
    Draw d;
    d.P(0, 0, 0, 1, 0.196078f);
    d.P(1, 0.04f, 0, 0, 0.196078f);
    d.P(2, 0.5f, 0.25f, 1, 1);
    d.P(3, 0.1f, 0, 0, 0);
    Run("vs_plain", "ps_dotlight2", d);
    const double nx = 2 * (128 / 255.0 - 0.5), nz = 1;
    const double len = std::sqrt(nx * nx * 2 + nz * nz);
    const double light = nz / len, fill = 0.04 * nx / len;
    const double c2[3] = {0.5, 0.25, 1}, add[3] = {0.1, 0, 0};
    uint32_t expected = 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        const double t = ((colour >> (16 - 8 * i)) & 0xFF) / 255.0;
        const double v = t * Sat(c2[i] * (light + fill) + 0.196078) + add[i];
        expected |= uint32_t(std::lround(Sat(v) * 255.0)) << (16 - 8 * i);
    }
    EXPECT_TRUE(NearColor(Pixel(8, 8), expected));
}

}  // namespace
