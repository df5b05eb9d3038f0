// The built-in GLSL programs on a real OpenGL context (offscreen): each is drawn over the whole target with chosen
// registers and textures, and the read-back colour is compared with the program's formula worked out on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gl/programs/builtin_programs.h"
#include "platform/gfx/tests/gl_test_util.h"
#include "tools/test_rows.h"

namespace {

using namespace gltest;
using namespace gfx;

// The model vertex: position, normal, one coordinate set (32 bytes).
struct ModelVertex {
    float x, y, z, nx, ny, nz, u, v;
};

struct Vec3 {
    double x, y, z;
};
double Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Normalize(Vec3 v) {
    double l = std::sqrt(Dot(v, v));
    return {v.x / l, v.y / l, v.z / l};
}

// A colour as floats, turned into the device's ARGB word the way the target stores it.
struct Rgb {
    double r, g, b;
};
uint32_t Word(Rgb c) {
    auto byte = [](double v) { return uint32_t(std::lround(Sat(v) * 255.0)); };
    return 0xFF000000u | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}
Rgb FromWord(uint32_t argb) {
    return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0};
}
double AlphaOf(uint32_t argb) {
    return (argb >> 24) / 255.0;
}

// The registers of one draw; unset ones are 0.
struct Registers {
    float vs[40][4] = {};
    float ps[16][4] = {};
    void V(int r, float x, float y, float z, float w) { vs[r][0] = x, vs[r][1] = y, vs[r][2] = z, vs[r][3] = w; }
    void P(int r, float x, float y, float z, float w) { ps[r][0] = x, ps[r][1] = y, ps[r][2] = z, ps[r][3] = w; }
};

// The base lighting of the lit programs, written from its formula: the diffuse and specular outputs.
struct BaseInputs {
    Vec3 normal, light, fill, half;
    Rgb selfIllum, diffuse, specular, add;
    double alpha, strength, exponent;
};
void BaseLighting(const BaseInputs& in, Rgb* diffuse, Rgb* specular) {
    double d = std::max(Dot(in.normal, in.light), 0.0);
    double nh = std::max(Dot(in.normal, in.half), 0.0);
    double s = d > 0 && nh > 0 ? std::pow(nh, in.exponent) : 0.0;
    double fill = std::max(Dot(in.normal, in.fill), 0.0);
    *diffuse = {Sat(in.diffuse.r * (d + fill) + in.selfIllum.r), Sat(in.diffuse.g * (d + fill) + in.selfIllum.g),
                Sat(in.diffuse.b * (d + fill) + in.selfIllum.b)};
    *specular = {Sat(in.specular.r * s * in.strength + in.add.r), Sat(in.specular.g * s * in.strength + in.add.g),
                 Sat(in.specular.b * s * in.strength + in.add.b)};
}
void StoreBase(Registers* r, const BaseInputs& in) {
    r->V(9, float(in.light.x), float(in.light.y), float(in.light.z), 0);
    r->V(10, float(in.fill.x), float(in.fill.y), float(in.fill.z), 0);
    r->V(11, float(in.half.x), float(in.half.y), float(in.half.z), 0);
    r->V(12, float(in.selfIllum.r), float(in.selfIllum.g), float(in.selfIllum.b), 1);
    r->V(13, float(in.diffuse.r), float(in.diffuse.g), float(in.diffuse.b), float(in.alpha));
    r->V(14, float(in.specular.r), float(in.specular.g), float(in.specular.b), 1);
    r->V(15, 0, 0, float(in.strength), float(in.exponent));
    r->V(17, float(in.add.r), float(in.add.g), float(in.add.b), 0);
}

// The unit normal (0.6, 0.48, 0.64), tilted off both screen axes so sphere lookups land inside a texel.
constexpr Vec3 kTilted = {0.6, 0.48, 0.64};
constexpr Vec3 kFacing = {0, 0, 1};

class GLBuiltinProgramTest : public GLDeviceTest {
protected:
    void SetUp() override {
        GLDeviceTest::SetUp();
        const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},
                                          {0, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_NORMAL, 0},
                                          {0, 24, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0},
                                          kDeclEnd};
        ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl_), kOk);
        ASSERT_EQ(device_->CreateVertexBuffer(sizeof(ModelVertex) * 4, 0, POOL_MANAGED, &modelVb_), kOk);
        for (uint32_t s = 0; s < 8; ++s) {
            device_->SetSamplerState(s, SAMP_MINFILTER, TEXF_POINT);
            device_->SetSamplerState(s, SAMP_MAGFILTER, TEXF_POINT);
        }
    }
    void TearDown() override {
        device_->SetVertexShader(nullptr);
        device_->SetPixelShader(nullptr);
        for (uint32_t s = 0; s < 8; ++s)
            device_->SetTexture(s, nullptr);
        for (Object* o : objects_)
            o->Release();
        if (modelVb_)
            modelVb_->Release();
        if (decl_)
            decl_->Release();
    }

    // A point-sampled texture of ARGB texels given row by row.
    Texture* MakeTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels) {
        Texture* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(width, height, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), kOk);
        if (!t)
            return nullptr;
        LockedRect r{};
        EXPECT_EQ(t->LockRect(0, 0, &r, 0), kOk);
        for (uint32_t y = 0; y < height; ++y)
            memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch, &texels[y * width], width * 4);
        t->UnlockRect(0, 0);
        objects_.push_back(t);
        return t;
    }

    // Stage s: colour = op(arg1, arg2), alpha = texture x diffuse on stage 0 and the current alpha after it.
    void Stage(uint32_t s, uint32_t op, uint32_t arg1, uint32_t arg2) {
        device_->SetTextureStageState(s, TSS_COLOROP, op);
        device_->SetTextureStageState(s, TSS_COLORARG1, arg1);
        device_->SetTextureStageState(s, TSS_COLORARG2, arg2);
        device_->SetTextureStageState(s, TSS_ALPHAOP, s == 0 ? TOP_MODULATE : TOP_SELECTARG1);
        device_->SetTextureStageState(s, TSS_ALPHAARG1, s == 0 ? TA_TEXTURE : TA_CURRENT);
        device_->SetTextureStageState(s, TSS_ALPHAARG2, TA_DIFFUSE);
        device_->SetTextureStageState(s, TSS_TEXCOORDINDEX, s);
    }
    void StagesOff(uint32_t from) {
        device_->SetTextureStageState(from, TSS_COLOROP, TOP_DISABLE);
        device_->SetTextureStageState(from, TSS_ALPHAOP, TOP_DISABLE);
    }

    // Draws the full-target quad (positions -1..1, coordinates 0..1, one normal) with the named programs. The
    // projection rows (c1-c4) pass x and y through and put z at 0.5; the model-to-camera rows (c5-c8) move the quad
    // `depth` units in front of the eye, so the eye ray is nearly (0, 0, -1) everywhere.
    void DrawQuad(const char* vsName, const char* psName, Registers regs, Vec3 normal, float depth = 1000.0f) {
        regs.V(1, 1, 0, 0, 0);
        regs.V(2, 0, 1, 0, 0);
        regs.V(3, 0, 0, 0, 0.5f);
        regs.V(4, 0, 0, 0, 1);
        regs.V(5, 1, 0, 0, 0);
        regs.V(6, 0, 1, 0, 0);
        regs.V(7, 0, 0, 1, -depth);
        regs.V(8, 0, 0, 0, 1);
        const float nx = float(normal.x), ny = float(normal.y), nz = float(normal.z);
        const ModelVertex quad[4] = {{-1, 1, 0, nx, ny, nz, 0, 0},
                                     {1, 1, 0, nx, ny, nz, 1, 0},
                                     {-1, -1, 0, nx, ny, nz, 0, 1},
                                     {1, -1, 0, nx, ny, nz, 1, 1}};
        Draw(vsName, psName, PixelShaderVersion(2, 0), regs, quad);
    }

    // Draws a water surface over the whole target with vs_water: the quad x, y in -100..100 lies 100 units below the
    // eye (c10), clip x and y are x / 100 and y / 100, the screen position runs 0..1 across the target (c4-c7) and the
    // ground lies `ground` below the surface (coordinate set 0's first value).
    void DrawWater(const char* psName, Registers regs, float ground = -50.0f) {
        regs.V(0, 0.01f, 0, 0, 0);
        regs.V(1, 0, 0.01f, 0, 0);
        regs.V(2, 0, 0, 0, 0.5f);
        regs.V(3, 0, 0, 0, 1);
        regs.V(4, 0.005f, 0, 0, 0.5f);
        regs.V(5, 0, -0.005f, 0, 0.5f);
        regs.V(7, 0, 0, 0, 1);
        regs.V(8, 0.01f, 0.01f, 0, 0);
        regs.V(10, 0, 0, -100.0f, 0);
        regs.V(11, 0, 0, 0, 0);
        const ModelVertex quad[4] = {{-100, 100, 0, 0, 0, 1, ground, 0},
                                     {100, 100, 0, 0, 0, 1, ground, 0},
                                     {-100, -100, 0, 0, 0, 1, ground, 0},
                                     {100, -100, 0, 0, 0, 1, ground, 0}};
        Draw("vs_water", psName, PixelShaderVersion(3, 0), regs, quad);
    }

    // The strip of four vertices with the named programs (no pixel program for a null name) and the registers.
    void Draw(const char* vsName, const char* psName, uint32_t psVersion, const Registers& regs,
              const ModelVertex (&quad)[4]) {
        VertexShader* vs = nullptr;
        PixelShader* ps = nullptr;
        ASSERT_EQ(device_->CreateVertexShader(vsName, VertexShaderVersion(2, 0), &vs), kOk) << vsName;
        objects_.push_back(vs);
        if (psName) {
            ASSERT_EQ(device_->CreatePixelShader(psName, psVersion, &ps), kOk) << psName;
            objects_.push_back(ps);
        }
        ASSERT_EQ(device_->SetVertexShaderConstantF(0, &regs.vs[0][0], 40), kOk);
        ASSERT_EQ(device_->SetPixelShaderConstantF(0, &regs.ps[0][0], 16), kOk);
        void* data = nullptr;
        ASSERT_EQ(modelVb_->Lock(0, 0, &data, 0), kOk);
        memcpy(data, quad, sizeof quad);
        modelVb_->Unlock();
        device_->SetVertexShader(vs);
        device_->SetPixelShader(ps);
        device_->SetVertexDeclaration(decl_);
        device_->SetStreamSource(0, modelVb_, 0, sizeof(ModelVertex));
        ASSERT_EQ(device_->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2), kOk);
    }
    // A one-texel-a-face cube of one colour.
    Texture* MakeCube(uint32_t argb) {
        Texture* cube = nullptr;
        EXPECT_EQ(device_->CreateCubeTexture(1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &cube), kOk);
        if (!cube)
            return nullptr;
        for (uint32_t face = 0; face < 6; ++face) {
            LockedRect r{};
            EXPECT_EQ(cube->LockRect(face, 0, &r, 0), kOk);
            memcpy(r.bits, &argb, 4);
            cube->UnlockRect(face, 0);
        }
        objects_.push_back(cube);
        return cube;
    }

    VertexDeclaration* decl_ = nullptr;
    VertexBuffer* modelVb_ = nullptr;
    std::vector<Object*> objects_;
};


TEST_F(GLBuiltinProgramTest, EveryProgramTheEngineDrawsWithIsRegisteredAndCompiles) {
    const char* const vertex[] = {"vs_plain",          "vs_toon",          "vs_phong",
                                  "vs_unlit",          "vs_gloss",         "vs_envmap",
                                  "vs_puddle",         "vs_plain_proj",    "vs_sky_cloud",
                                  "vs_sky_moon",       "vs_terrain_near",  "vs_terrain_far",
                                  "vs_terrain_depth",  "vs_terrain_light", "vs_terrain_rain",
                                  "vs_terrain_far_shadow", "vs_terrain_near_shadow_2x", "vs_water",
                                  "vs_water_placed",   "vs_water_simple",
                                  "vs_scrub",          "vs_scrub_expanded", "vs_scrub_shadow",
                                  "vs_scrub_expanded_shadow", "vs_scrub_sway", "vs_scrub_sway_expanded",
                                  "vs_scrub_sway_shadow", "vs_scrub_sway_expanded_shadow",
                                  "vs_clutter_impostor"};
    const char* const pixel[] = {"ps_gloss2",
                                 "ps_gloss2alpha",
                                 "ps_puddle",
                                 "ps_plain_proj",
                                 "ps_screen_depth_view",
                                 "ps_sky_cloud",
                                 "ps_terrain_near_2x",
                                 "ps_terrain_far",
                                 "ps_terrain_depth",
                                 "ps_terrain_depth2",
                                 "ps_terrain_light_dir",
                                 "ps_terrain_light_spot",
                                 "ps_terrain_light_point",
                                 "ps_terrain_rain",
                                 "ps_terrain_far_shadow_2x",
                                 "ps_terrain_near_shadow_2x",
                                 "ps_rain_wave",
                                 "ps_rain_normal",
                                 "ps_water_plain",
                                 "ps_water_cube",
                                 "ps_water_refl",
                                 "ps_water_cube_refl",
                                 "ps_water_swamp",
                                 "ps_water_swamp_cube",
                                 "ps_water_sludge",
                                 "ps_water_lava",
                                 "ps_water2_plain",
                                 "ps_water2_refl",
                                 "ps_scrub",
                                 "ps_scrub_shadow",
                                 "ps_scrub_shadow_2x",
                                 "ps_scrub_depth",
                                 "ps_clutter_impostor"};
    for (const char* name : vertex)
        EXPECT_TRUE(gl::HasProgram(name, false)) << name;
    for (const char* name : pixel)
        EXPECT_TRUE(gl::HasProgram(name, true)) << name;
    // 27: the screen passes; 57: the render-item families (gl_model_programs_test); 3: the sky; 17: the terrain; 2: the
    // rain ripples; 13: the water; 11: the interior levels (GLLevelProgramTest); 12: the scrub; 16: the trees
    // (GLTreeProgramTest); 2: the heightfield fluid (physics/fluids); 2: the soft particles (scene/effects); 2: the
    // clutter impostors.
    EXPECT_EQ(gl::BuiltinProgramCount(), 19 + 27 + 57 + 3 + 17 + 2 + 13 + 11 + 12 + 16 + 2 + 2 + 2);
    // Each compiles and links: paired with a pass-through pixel stage or with vs_plain.
    Stage(0, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE);
    StagesOff(1);
    for (const char* name : vertex) {
        DrawQuad(name, nullptr, Registers{}, kFacing);
        EXPECT_NE(Pixel(8, 8), 0xDEADBEEFu) << name;
    }
    for (const char* name : pixel)
        DrawQuad("vs_plain", name, Registers{}, kFacing);
}

// vs_plain and vs_gloss: texture x diffuse + specular through the modulate stage.
struct BaseCase {
    const char* name;
    const char* program;
    BaseInputs in;
};

const BaseInputs kLitFront = {
    kFacing,      {0, 0.6, 0.8}, {0, 0, 0.2}, {0, 0, 1}, {0.1, 0.2, 0.3}, {0.5, 0.25, 0.4}, {0.2, 0.2, 0.2},
    {0.05, 0, 0}, 1.0,           0.5,         8.0};
// Light from behind: N.L is 0, so no specular even though N.H is 1; only the fill and the self-illumination stay.
const BaseInputs kLitBehind = {
    kFacing,   {0, 0, -1}, {0, 0, 0.2}, {0, 0, 1}, {0.1, 0.2, 0.3}, {0.5, 0.25, 0.4}, {0.9, 0.9, 0.9},
    {0, 0, 0}, 1.0,        1.0,         1.0};
// Shine scale 0 switches the highlight off; saturation clips the diffuse.
const BaseInputs kNoShine = {kTilted,
                             {0.6, 0.48, 0.64},
                             {0, 0, 0.2},
                             {0.6, 0.48, 0.64},
                             {0.5, 0.5, 0.5},
                             {1.0, 0.8, 0.2},
                             {1.0, 1.0, 1.0},
                             {0, 0.1, 0},
                             1.0,
                             0.0,
                             4.0};
// A half vector off the normal: the highlight is (N.H)^exponent.
const BaseInputs kOffHalf = {kFacing,          {0, 0.6, 0.8}, {0, 0, 0}, {0, 0.6, 0.8}, {0, 0, 0}, {0.4, 0.4, 0.4},
                             {1.0, 0.5, 0.25}, {0, 0, 0},     1.0,       1.0,           2.0};

const BaseCase kGLBaseLightingTestCases[] = {
    BaseCase{"PlainLitFront", "vs_plain", kLitFront}, BaseCase{"PlainLitBehind", "vs_plain", kLitBehind},
    BaseCase{"PlainNoShine", "vs_plain", kNoShine},   BaseCase{"PlainOffHalf", "vs_plain", kOffHalf},
    BaseCase{"GlossLitFront", "vs_gloss", kLitFront}, BaseCase{"GlossOffHalf", "vs_gloss", kOffHalf}};

class GLBaseLightingTestRow : public GLBuiltinProgramTest {
public:
    void MatchesTheBaseFormula(const BaseCase& c) {
        const uint32_t texel = 0xFF806040u;
        device_->SetTexture(0, MakeTexture(1, 1, {texel}));
        Stage(0, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE);
        StagesOff(1);
        device_->SetRenderState(RS_SPECULARENABLE, 1);
        Registers regs;
        StoreBase(&regs, c.in);
        DrawQuad(c.program, nullptr, regs, c.in.normal);
        Rgb diffuse, specular;
        BaseLighting(c.in, &diffuse, &specular);
        const Rgb t = FromWord(texel);
        const uint32_t expected =
            Word({t.r * diffuse.r + specular.r, t.g * diffuse.g + specular.g, t.b * diffuse.b + specular.b});
        EXPECT_TRUE(NearRgb(Pixel(8, 8), expected));
        EXPECT_TRUE(NearRgb(Pixel(1, 14), expected));
        device_->SetRenderState(RS_SPECULARENABLE, 0);
    }
};

TEST(GLBaseLightingTest, MatchesTheBaseFormula) {
    const testrows::SuiteScope<GLBaseLightingTestRow> context;
    for (const BaseCase& c : kGLBaseLightingTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<GLBaseLightingTestRow>(
            [&](GLBaseLightingTestRow& row) { row.MatchesTheBaseFormula(c); });
    }
}

TEST_F(GLBuiltinProgramTest, PlainAddsTheTextureOffsetToBothCoordinateSets) {
    // Two texels side by side; an offset of half the width shows the right one on the left half and wraps.
    device_->SetTexture(0, MakeTexture(2, 1, {0xFFFF0000u, 0xFF00FF00u}));
    device_->SetTexture(1, MakeTexture(2, 1, {0xFFFFFFFFu, 0xFF808080u}));
    Stage(0, TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE);
    Stage(1, TOP_MODULATE, TA_TEXTURE, TA_CURRENT);
    StagesOff(2);
    Registers regs;
    regs.V(16, 0.5f, 0, 0, 0);
    DrawQuad("vs_plain", nullptr, regs, kFacing);
    EXPECT_TRUE(NearRgb(Pixel(3, 8), 0xFF008000u));   // green x grey
    EXPECT_TRUE(NearRgb(Pixel(12, 8), 0xFFFF0000u));  // red x white
}

TEST_F(GLBuiltinProgramTest, GlossTwoAddsTheGlossTextureWeightedBySpecular) {
    const uint32_t base = 0xFF806040u, gloss = 0xFF40C0FFu;
    device_->SetTexture(0, MakeTexture(1, 1, {base}));
    device_->SetTexture(1, MakeTexture(1, 1, {gloss}));
    Registers regs;
    StoreBase(&regs, kLitFront);
    for (const char* ps : {"ps_gloss2", "ps_gloss2alpha"}) {
        SCOPED_TRACE(ps);
        regs.P(0, 0.5f, 1.0f, 0.25f, 1.0f);  // c0 of gloss2alpha: the material's own diffuse
        DrawQuad("vs_gloss", ps, regs, kFacing);
        Rgb d, s;
        BaseLighting(kLitFront, &d, &s);
        const Rgb b = FromWord(base), g = FromWord(gloss);
        const bool tinted = std::string(ps) == "ps_gloss2alpha";
        const Rgb tint = tinted ? Rgb{0.5, 1.0, 0.25} : Rgb{1, 1, 1};
        EXPECT_TRUE(NearRgb(Pixel(8, 8), Word({b.r * d.r + g.r * s.r * tint.r, b.g * d.g + g.g * s.g * tint.g,
                                               b.b * d.b + g.b * s.b * tint.b})));
    }
}

TEST_F(GLBuiltinProgramTest, GlossTwoAlphaBlendsWithTextureAlphaTimesDiffuseAlpha) {
    // Blended over a white target: the pixel shows how much of the black base texture the alpha let through.
    ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), kOk);
    device_->SetTexture(0, MakeTexture(1, 1, {0x80000000u}));
    device_->SetTexture(1, MakeTexture(1, 1, {0xFF000000u}));
    device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device_->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    Registers regs;
    StoreBase(&regs, kLitFront);
    regs.vs[13][3] = 0.5f;  // material alpha
    regs.P(0, 1.0f, 1.0f, 1.0f, 1.0f);
    DrawQuad("vs_gloss", "ps_gloss2alpha", regs, kFacing);
    device_->SetRenderState(RS_ALPHABLENDENABLE, 0);
    const double alpha = AlphaOf(0x80000000u) * 0.5;
    EXPECT_TRUE(NearRgb(Pixel(8, 8), Word({1 - alpha, 1 - alpha, 1 - alpha})));
}

TEST_F(GLBuiltinProgramTest, UnlitShowsTheSelfIlluminationPlusTheAdditiveColour) {
    Stage(0, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE);
    StagesOff(1);
    device_->SetRenderState(RS_SPECULARENABLE, 1);
    Registers regs;
    regs.V(12, 0.25f, 0.5f, 0.75f, 1);
    regs.V(13, 0.1f, 0.1f, 0.1f, 1);  // not read: unlit takes no diffuse lighting
    regs.V(14, 0, 0, 0, 1);
    regs.V(17, 0.25f, 0, 0, 0);
    DrawQuad("vs_unlit", nullptr, regs, kTilted);
    device_->SetRenderState(RS_SPECULARENABLE, 0);
    EXPECT_TRUE(NearRgb(Pixel(8, 8), Word({0.5, 0.5, 0.75})));
}

// Toon: the ramp coordinate is N.L x 0.5 + 0.5 on a clamped four-texel ramp.
struct ToonCase {
    const char* name;
    Vec3 light;
    int texel;
};

const ToonCase kGLToonTestCases[] = {ToonCase{"Behind", {0, 0, -1}, 0}, ToonCase{"Grazing", {0.8, 0, -0.6}, 0},
                                     ToonCase{"SideBehind", {0.9797959, 0, -0.2}, 1},
                                     ToonCase{"SideFront", {0.9797959, 0, 0.2}, 2}, ToonCase{"Front", {0, 0, 1}, 3}};

class GLToonTestRow : public GLBuiltinProgramTest {
public:
    void PicksTheRampTexelOfNDotL(const ToonCase& param) {
        const std::vector<uint32_t> ramp = {0xFF200000u, 0xFF004000u, 0xFF000080u, 0xFFC0C0C0u};
        device_->SetTexture(0, MakeTexture(1, 1, {0xFFFFFFFFu}));
        device_->SetTexture(1, MakeTexture(4, 1, ramp));
        device_->SetSamplerState(1, SAMP_ADDRESSU, TADDRESS_CLAMP);
        device_->SetSamplerState(1, SAMP_ADDRESSV, TADDRESS_CLAMP);
        Stage(0, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE);
        Stage(1, TOP_MODULATE, TA_TEXTURE, TA_CURRENT);
        StagesOff(2);
        Registers regs;
        const Vec3 l = param.light;
        regs.V(9, float(l.x), float(l.y), float(l.z), 0);
        regs.V(11, 0, 0, 5000, 0);  // camera position in model space
        regs.V(13, 1.0f, 0.5f, 1.0f, 1);
        DrawQuad("vs_toon", nullptr, regs, kFacing);
        const Rgb r = FromWord(ramp[size_t(param.texel)]);
        EXPECT_TRUE(NearRgb(Pixel(8, 8), Word({r.r, r.g * 0.5, r.b})));
        device_->SetSamplerState(1, SAMP_ADDRESSU, TADDRESS_WRAP);
        device_->SetSamplerState(1, SAMP_ADDRESSV, TADDRESS_WRAP);
    }
};

TEST(GLToonTest, PicksTheRampTexelOfNDotL) {
    const testrows::SuiteScope<GLToonTestRow> context;
    for (const ToonCase& param : kGLToonTestCases) {
        SCOPED_TRACE(param.name);
        testrows::OnFreshFixture<GLToonTestRow>([&](GLToonTestRow& row) { row.PicksTheRampTexelOfNDotL(param); });
    }
}

// A 2 x 2 texture whose texel (1, 0) (top right) is the one the tilted normal's lookups land in.
const std::vector<uint32_t> kQuadrants = {0xFF000000u, 0xFF40A0E0u, 0xFF808080u, 0xFFFFFFFFu};

TEST_F(GLBuiltinProgramTest, PhongAddsTheHighlightTextureScaledByAlpha) {
    const uint32_t base = 0xFF808080u;
    device_->SetTexture(0, MakeTexture(1, 1, {base}));
    device_->SetTexture(1, MakeTexture(2, 2, kQuadrants));
    Stage(0, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE);
    Stage(1, TOP_MODULATEALPHA_ADDCOLOR, TA_CURRENT, TA_TEXTURE);
    StagesOff(2);
    Registers regs;
    regs.V(10, 0, 0, 0.2f, 0);
    regs.V(11, 0, 0, 1, 0);  // light direction
    regs.V(12, 0, 0, 0, 1);
    regs.V(13, 0.5f, 0.5f, 0.5f, 0.5f);
    regs.V(14, 1, 0, 0, 0);  // rotation rows: identity
    regs.V(15, 0, 1, 0, 0);
    DrawQuad("vs_phong", nullptr, regs, kTilted);
    // Lookup (0.6 x 0.5 + 0.5, 0.48 x -0.5 + 0.5) = (0.8, 0.26): texel (1, 0).
    const double light = std::max(Dot(kTilted, {0, 0, 1}), 0.0) + std::max(Dot(kTilted, {0, 0, 0.2}), 0.0);
    const double d = Sat(0.5 * light), a = AlphaOf(base) * 0.5;
    const Rgb b = FromWord(base), h = FromWord(kQuadrants[1]);
    EXPECT_TRUE(NearRgb(Pixel(8, 8), Word({b.r * d + a * h.r, b.g * d + a * h.g, b.b * d + a * h.b})));
}

TEST_F(GLBuiltinProgramTest, EnvmapReadsTheSphereMapAtTheReflection) {
    device_->SetTexture(0, MakeTexture(2, 2, kQuadrants));
    Stage(0, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE);
    StagesOff(1);
    Registers regs;
    BaseInputs in = kLitFront;
    in.normal = kTilted;
    in.light = kTilted;
    in.selfIllum = {0, 0, 0};
    in.diffuse = {1, 1, 1};
    in.strength = 0;
    in.add = {0, 0, 0};
    StoreBase(&regs, in);
    DrawQuad("vs_envmap", nullptr, regs, kTilted);
    // Eye ray (0, 0, -1) reflected about the normal, then the sphere-map formula.
    const Vec3 i = {0, 0, -1};
    const double k = 2 * Dot(kTilted, i);
    const Vec3 r = {i.x - k * kTilted.x, i.y - k * kTilted.y, i.z - k * kTilted.z};
    const double m = 2 * std::sqrt(r.x * r.x + r.y * r.y + (r.z + 1) * (r.z + 1));
    const double u = r.x / m + 0.5, v = 0.5 - r.y / m;
    ASSERT_TRUE(u > 0.5 && v < 0.5);  // the top-right texel, away from the edges
    Rgb d, s;
    BaseLighting(in, &d, &s);
    const Rgb t = FromWord(kQuadrants[1]);
    EXPECT_TRUE(NearRgb(Pixel(8, 8), Word({t.r * d.r, t.g * d.g, t.b * d.b})));
}

TEST_F(GLBuiltinProgramTest, PuddleIsBrighterAtGrazingAngles) {
    const uint32_t mask = 0x80FFFFFFu, ripple = 0xFFC08040u;
    device_->SetTexture(0, MakeTexture(1, 1, {mask}));
    device_->SetTexture(1, MakeTexture(1, 1, {ripple}));
    Registers regs;
    regs.V(11, 0, 0, 1.0e6f, 0);  // eye far along +z in model space
    regs.V(13, 1, 1, 1, 1);
    regs.V(14, 0, 0, 0, 1);
    const float wetness = 4.0f;
    regs.P(0, 2.0f, 0.5f, 2.0f, wetness * 0.125f);
    for (Vec3 n : {kFacing, kTilted}) {
        DrawQuad("vs_puddle", "ps_puddle", regs, n);
        const double f = 1 - Sat(Dot(Normalize(n), {0, 0, 1}));
        const double strength = 0.5 + 2.0 * std::pow(f, 2.0);
        const double scale = AlphaOf(mask) * strength * wetness * 0.125;
        const Rgb p = FromWord(ripple);
        EXPECT_TRUE(NearRgb(Pixel(8, 8), Word({p.r * scale, p.g * scale, p.b * scale})));
    }
}

// Shader water seen from 100 units above, the wave maps empty (a flat normal), no refraction copy: the water colour
// lit by the sun factors, the reflection by Schlick's term and the sun's highlight, worked out per pixel.
struct WaterInputs {
    Vec3 sun = Normalize({0.6, 0.0, 0.8});
    Rgb sunFactors{0.9, 0.8, 0.7};
    double fresnelBase = 0.0204, fresnelPower = 5.0;
    Rgb water{40 / 255.0, 90 / 255.0, 140 / 255.0};
    Rgb specular{0.5, 0.5, 0.5};
    double specularPower = 8.0;
};
void StoreWater(Registers* r, const WaterInputs& in) {
    r->P(0, float(in.sun.x), float(in.sun.y), float(in.sun.z), 0);
    r->P(1, float(in.sunFactors.r), float(in.sunFactors.g), float(in.sunFactors.b), 1);
    r->P(2, float(in.fresnelBase), float(in.fresnelPower), 0.1f, 0.01f);
    r->P(3, float(in.water.r), float(in.water.g), float(in.water.b), 0.1f);
    r->P(4, float(in.specular.r), float(in.specular.g), float(in.specular.b), float(in.specularPower));
}
// The colour at pixel (px, py) of the 16 x 16 target when the reflection is the colour `reflection`. The device keeps
// the half-pixel grid of the interface it stands in for: pixel centres lie on whole eighths of the clip range.
uint32_t ExpectedWater(const WaterInputs& in, Rgb reflection, int px, int py) {
    const double x = (px / 8.0 - 1.0) * 100.0, y = (1.0 - py / 8.0) * 100.0;
    const Vec3 e = Normalize({-x, -y, 100.0});
    const double f = in.fresnelBase + (1 - in.fresnelBase) * std::pow(1 - Sat(e.z), in.fresnelPower);
    const Vec3 r = {-e.x, -e.y, e.z};  // the eye mirrored in the flat surface
    const double highlight = std::pow(Sat(Dot(r, in.sun)), in.specularPower);
    const Rgb lit{in.water.r * in.sunFactors.r, in.water.g * in.sunFactors.g, in.water.b * in.sunFactors.b};
    auto channel = [&](double w, double refl, double spec, double sun) {
        return w + (refl - w) * f + highlight * spec * sun;
    };
    return Word({channel(lit.r, reflection.r, in.specular.r, in.sunFactors.r),
                 channel(lit.g, reflection.g, in.specular.g, in.sunFactors.g),
                 channel(lit.b, reflection.b, in.specular.b, in.sunFactors.b)});
}

TEST_F(GLBuiltinProgramTest, PlainWaterMatchesItsFormulaAtThreePixels) {
    const uint32_t sky = 0xFF6699E6u;
    device_->SetTexture(2, MakeCube(sky));
    WaterInputs in;
    Registers regs;
    StoreWater(&regs, in);
    DrawWater("ps_water_plain", regs);
    const std::vector<uint32_t> pixels = ReadBack();
    for (auto [px, py] : {std::pair{8, 8}, std::pair{15, 8}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(px) + "," + std::to_string(py));
        EXPECT_TRUE(NearRgb(pixels[size_t(py) * kSize + size_t(px)], ExpectedWater(in, FromWord(sky), px, py)));
    }
}

// The planar reflection shows where its pass drew something; where it stayed cleared to black, the sky's reflection
// shows instead (a lake with nothing standing over it reflects the sky, not black).
TEST_F(GLBuiltinProgramTest, ReflectingWaterFallsBackToTheSkyWhereTheMirrorIsEmpty) {
    const uint32_t sky = 0xFF6699E6u, tree = 0xFF20A040u;
    device_->SetTexture(2, MakeCube(sky));
    WaterInputs in;
    in.fresnelBase = 0.5;  // half the reflection even looking straight down
    Registers regs;
    StoreWater(&regs, in);
    for (uint32_t mirror : {0xFF000000u, tree}) {
        SCOPED_TRACE(mirror);
        device_->SetTexture(1, MakeTexture(1, 1, {mirror}));
        DrawWater("ps_water_refl", regs);
        const Rgb reflection = FromWord(mirror == tree ? tree : sky);
        EXPECT_TRUE(NearRgb(Pixel(1, 1), ExpectedWater(in, reflection, 1, 1)));
    }
}

// With cube maps on stages 2 (the sky) and 7 (the body's cube) every water program compiles its cube lookups and
// draws.
TEST_F(GLBuiltinProgramTest, WaterProgramsDrawWithCubesBound) {
    device_->SetTexture(2, MakeCube(0xFF6699E6u));
    device_->SetTexture(7, MakeCube(0xFF808080u));
    device_->SetTexture(6, MakeTexture(1, 1, {0xFF405020u}));
    WaterInputs in;
    Registers regs;
    StoreWater(&regs, in);
    for (const char* name :
         {"ps_water_plain", "ps_water_cube", "ps_water_refl", "ps_water_cube_refl", "ps_water_swamp",
          "ps_water_swamp_cube", "ps_water_sludge", "ps_water_lava", "ps_water2_plain", "ps_water2_refl"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0), kOk);
        DrawWater(name, regs);
        EXPECT_NE(Pixel(8, 8) & 0xFFFFFFu, 0u);
    }
}

// The cascaded shadow term of vs_plain_proj / ps_plain_proj.
struct ShadowCase {
    const char* name;
    uint32_t depths[4];  // the red channel of the 2 x 2 shadow map, row by row
    float splits[4];
    double expectedFactor;
};

// The quad lies 1000 units deep. Lit^2 x 0.6 + 0.4: all lit 1.0, none 0.4, half 0.55, three quarters 0.7375.
const ShadowCase kGLShadowTestCases[] = {
    ShadowCase{"AllLit", {255, 255, 255, 255}, {2000, 3000, 4000, 5000}, 1.0},
    ShadowCase{"FullShadow", {0, 0, 0, 0}, {2000, 3000, 4000, 5000}, 0.4},
    ShadowCase{"JustInFront", {128, 128, 128, 128}, {2000, 3000, 4000, 5000}, 1.0},
    ShadowCase{"HalfLit", {255, 0, 255, 0}, {2000, 3000, 4000, 5000}, 0.55},
    ShadowCase{"ThreeQuartersLit", {255, 255, 255, 0}, {2000, 3000, 4000, 5000}, 0.7375},
    ShadowCase{"BeyondTheLastSplit", {0, 0, 0, 0}, {10, 20, 30, 40}, 1.0},
    ShadowCase{"LaterCascadeOffTheMap", {0, 0, 0, 0}, {10, 2000, 3000, 4000}, 1.0}};

// Cascade 0 maps every camera-space point to (0.25, 0.25) at depth 0.5: the four samples are the map's texels and the
// fractional texel position is one half both ways. The other cascades point elsewhere. Pixel register 8 is left to the
// caller.
void StoreQuarterCascade(Registers* regs, const float splits[4]) {
    regs->V(24, 0, 0, 0, 0.25f);
    regs->V(25, 0, 0, 0, 0.25f);
    regs->V(26, 0, 0, 0, 0.5f);
    regs->V(27, 0, 0, 0, 1);
    for (int i = 1; i < 4; ++i)
        regs->V(24 + 4 * i + 3, 0, 0, 0, 1);
    regs->P(7, 2, 2, 0.6f, 0.4f);
    regs->P(9, 0.5f, 0, 0, 0);
    regs->P(10, 0, 0.5f, 0, 0);
    regs->P(11, 0.5f, 0.5f, 0, 0);
    regs->P(12, splits[0], splits[1], splits[2], splits[3]);
}

class GLShadowTestRow : public GLBuiltinProgramTest {
public:
    void ScalesTheLitColourByTheShadowTerm(const ShadowCase& c) {
        const uint32_t texel = 0xFFC08040u;
        device_->SetTexture(0, MakeTexture(1, 1, {texel}));
        std::vector<uint32_t> map;
        for (uint32_t d : c.depths)
            map.push_back(0xFF000000u | d << 16);
        device_->SetTexture(2, MakeTexture(2, 2, map));
        device_->SetSamplerState(2, SAMP_ADDRESSU, TADDRESS_CLAMP);
        device_->SetSamplerState(2, SAMP_ADDRESSV, TADDRESS_CLAMP);
        Registers regs;
        BaseInputs in = kLitFront;
        in.strength = 0;
        in.add = {0, 0, 0};
        StoreBase(&regs, in);
        StoreQuarterCascade(&regs, c.splits);
        regs.P(8, 0, 0, 0, 0);
        DrawQuad("vs_plain_proj", "ps_plain_proj", regs, kFacing);
        Rgb d, s;
        BaseLighting(in, &d, &s);
        const Rgb t = FromWord(texel);
        const double k = c.expectedFactor;
        EXPECT_TRUE(NearRgb(Pixel(8, 8), Word({t.r * d.r * k, t.g * d.g * k, t.b * d.b * k})));
        device_->SetSamplerState(2, SAMP_ADDRESSU, TADDRESS_WRAP);
        device_->SetSamplerState(2, SAMP_ADDRESSV, TADDRESS_WRAP);
    }
};

TEST(GLShadowTest, ScalesTheLitColourByTheShadowTerm) {
    const testrows::SuiteScope<GLShadowTestRow> context;
    for (const ShadowCase& c : kGLShadowTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<GLShadowTestRow>(
            [&](GLShadowTestRow& row) { row.ScalesTheLitColourByTheShadowTerm(c); });
    }
}

// The interior levels' programs.
TEST_F(GLBuiltinProgramTest, LevelProgramsAreRegisteredAndCompile) {
    const char* const vertex[] = {"vs_level_stage",    "vs_level_shadow", "vs_level_light",
                                  "vs_level_highlight", "vs_level_depth",  "vs_level_normal"};
    const char* const pixel[][2] = {{"vs_level_shadow", "ps_level_shadow"},     {"vs_level_light", "ps_level_light"},
                                    {"vs_level_highlight", "ps_level_highlight"}, {"vs_level_depth", "ps_depth"},
                                    {"vs_level_depth", "ps_level_depth_a"},     {"vs_level_normal", "ps_level_normal"}};
    Stage(0, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE);
    StagesOff(1);
    for (const char* name : vertex) {
        EXPECT_TRUE(gl::HasProgram(name, false)) << name;
        DrawQuad(name, nullptr, Registers{}, kFacing);
    }
    for (const auto& pair : pixel) {
        EXPECT_TRUE(gl::HasProgram(pair[1], true)) << pair[1];
        DrawQuad(pair[0], pair[1], Registers{}, kFacing);
    }
}

// The stage program: the selected coordinates through the transform rows, the colour register added to the weighted
// vertex colour, on the fixed modulate stage.
TEST_F(GLBuiltinProgramTest, LevelStageProgramTransformsTheSelectedCoordinates) {
    device_->SetTexture(0, MakeTexture(2, 1, {0xFF204060u, 0xFFC08040u}));
    Stage(0, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE);
    StagesOff(1);
    for (const float u : {0.25f, 0.75f}) {
        Registers regs;
        regs.V(10, 1, 0, 0, 0);
        regs.V(11, 0.5f, 1, 0.25f, 1);
        regs.V(12, 0, 0, u, 0);  // every pixel reads u
        regs.V(13, 0, 0, 0.5f, 0);
        DrawQuad("vs_level_stage", nullptr, regs, kFacing);
        const Rgb t = FromWord(u < 0.5f ? 0xFF204060u : 0xFFC08040u);
        EXPECT_TRUE(NearRgb(Pixel(8, 8), Word({t.r * 0.5, t.g, t.b * 0.25}))) << u;
    }
}

// The shadowed lightmap: the same cascade term as the model programs', over the lightmap alone.
TEST(GLLevelShadowTest, DarkensTheLightmapToNoLessThanFortyPercent) {
    struct Row : GLBuiltinProgramTest {
        void TestBody() override {}
        void Run(const ShadowCase& c) {
            const uint32_t texel = 0xFFC08040u;
            device_->SetTexture(0, MakeTexture(1, 1, {texel}));
            std::vector<uint32_t> map;
            for (uint32_t d : c.depths)
                map.push_back(0xFF000000u | d << 16);
            device_->SetTexture(2, MakeTexture(2, 2, map));
            device_->SetSamplerState(2, SAMP_ADDRESSU, TADDRESS_CLAMP);
            device_->SetSamplerState(2, SAMP_ADDRESSV, TADDRESS_CLAMP);
            Registers regs;
            StoreQuarterCascade(&regs, c.splits);
            DrawQuad("vs_level_shadow", "ps_level_shadow", regs, kFacing);
            const Rgb t = FromWord(texel);
            const double k = c.expectedFactor;
            EXPECT_TRUE(NearRgb(Pixel(8, 8), Word({t.r * k, t.g * k, t.b * k})));
        }
    };
    const testrows::SuiteScope<Row> context;
    for (const ShadowCase& c : kGLShadowTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<Row>([&](Row& row) { row.Run(c); });
    }
}

// The per-pixel light: attenuation by distance and the smoothed cone between the inner and outer cosines.
TEST_F(GLBuiltinProgramTest, LevelLightProgramAttenuatesAndShapesTheCone) {
    // Pixel (8, 8) is the quad's centre, the origin; the light one unit above it, range 2, colour (1, 0.5, 0.25),
    // shining along (0, 0.6, -0.8): the origin lies at cosine 0.8 off its axis.
    const double d2 = 1.0, cosine = 0.8;
    struct Case {
        const char* name;
        float a, b;  // inner and outer cosines; a point light's -4 and -5
    } cases[] = {{"point", -4, -5},
                 {"inside the inner cone", 0.7f, 0.6f},
                 {"half way between the cones", 0.9f, 0.7f},
                 {"outside the outer cone", 0.95f, 0.85f}};
    for (const Case& c : cases) {
        Registers regs;
        regs.V(14, 0, 0, 1, 0);
        regs.P(0, 0, 0.6f, -0.8f, 0);
        regs.P(1, 1, 0.5f, 0.25f, 1);
        regs.P(2, 0.25f, c.a, c.b, 0);
        DrawQuad("vs_level_light", "ps_level_light", regs, kFacing);
        const double attenuation = Sat(1.0 - d2 / 4.0);
        const double k = Sat((cosine - c.b) / (double(c.a) - c.b));
        const double f = 0.5 * attenuation * k * k * (3 - 2 * k);
        EXPECT_TRUE(NearRgb(Pixel(8, 8), Word({f, f * 0.5, f * 0.25}))) << c.name;
    }
}

}  // namespace
