// The sky and the terrain drawn on OpenGL offscreen: a writer-made sky file shows each step's colour at noon and
// midnight, a cloud dome blends over it as the cloud program's formula gives, and a flat terrain's passes (far, near,
// point light, rain and the two depth passes) match their programs' formulas for the patch's own vertex colours, and a
// writer-made world (sky file, "lighting.inc", flat and steep ground of one layer each) shows at noon and midnight
// each step's sky, stars at night only and each layer's colour lit by the table row; over the flat ground, the water
// pass's underwater tint.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_patch_lod.h"
#include "environment/v3d_patch_tessellation.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_render.h"
#include "environment/v3d_water.h"
#include "environment/v3d_water_draw.h"
#include "models/v3d_model.h"
#include "platform/gfx/driver_leaks.h"
#include "platform/gfx/gfx.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_environment.h"
#include "render/v3d_texture.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sky_writer.h"
#include "tools/terrain_writer.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()

namespace {

constexpr int kSide = 32;
constexpr double kPi = 3.14159265358979323846;

class SkyGLTest : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kSide, kSide);
        if (HasFatalFailure())
            return;
        folder_ = PushTerrainFolder("zx_sky_gl");
        camera_ = MakeCamera(kSide, kSide, 600, 0, 0, 0, 0, 0);
    }
    void TearDown() override {
        V3D_DestroyCamera(camera_);
        g_CurrentSky = sky_;
        V3D_DestroySky();
        g_CurrentSky = nullptr;
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        V3D_DestroyTerrain(terrain_);
        V3D_DestroyTerrainIndexBuffers();
        V3D_EnvironmentShutdown();
        VF_PopPath();
        folder_.reset();
        V3D_Shutdown();
        RestoreBackend();
    }
    void Look(double x, double y, double z, int yaw, int pitch) { PlaceCamera(camera_, x, y, z, yaw, pitch); }
    V3DTEXTURE* Solid(uint32_t texel) {
        textures_.push_back(glscene::MakeTexture(2, 2, std::vector<uint32_t>(4, texel)));
        return textures_.back();
    }
    uint32_t Centre() {
        std::vector<uint32_t> pixels = glscene::ReadBackBuffer(kSide, kSide);
        return glscene::At(pixels, kSide / 2, kSide / 2);
    }
    // A 257 x 257 heightfield of 64-unit cells as a terrain drawn with programs; "detail", "detailnormal",
    // "detailfar", "cliffdetail" and "cliffdetailnm" solid as given (the last flat unless given), the others white.
    void MakeGround(const terrainwriter::Heights& heights, uint32_t detail, uint32_t detailNormal, uint32_t farDetail,
                    uint32_t cliff, uint32_t cliffNormal = 0xFF8080FFu) {
        V3D_EnvironmentInit();
        folder_->Write("hfield.raw", terrainwriter::HeightfieldInt16(257, heights));
        const uint32_t white = 0xFFFFFFFFu;
        terrain_ = V3D_CreateTerrain(Solid(detail), Solid(white), Solid(white), Solid(detailNormal), nullptr,
                                     Solid(farDetail), Solid(cliff), Solid(cliffNormal), 250.0f);
        ASSERT_NE(terrain_, nullptr);
        V3D_LoadHeightfield(terrain_, 64, 1.0f, 1);
        terrain_->vertexShaders = terrain_->pixelShaders = 1;
    }
    // A grey ambient and a grey sun from (0, 0.6, 0.8).
    static void GreyLight(float ambient, int sun) {
        const float colour[3] = {ambient, ambient, ambient};
        V3D_SetTerrainAmbient(colour);
        V3D_SetSunColor(sun, sun, sun);
        V3D_SetSunDirection(0.0f, 0.6f, 0.8f);
    }
    static double Flat(int, int) { return 0.0; }
    std::unique_ptr<os::TempDir> folder_;
    V3DCAMERA* camera_ = nullptr;
    V3DSKY* sky_ = nullptr;
    V3DTERRAIN* terrain_ = nullptr;
    std::vector<V3DTEXTURE*> textures_;
};

// The pixel of a linear colour (0..1 per channel, clamped).
uint32_t Pixel(const double colour[3]) {
    uint32_t out = 0xFF000000u;
    for (int c = 0; c < 3; ++c)
        out |= uint32_t(std::lround(std::clamp(colour[c], 0.0, 1.0) * 255.0)) << (16 - 8 * c);
    return out;
}

// The vertex colour (R, G, B, 0..1) of the middle texel of the listed node over the point (x, y).
bool PatchColourAt(V3DPATCHNODE* const* nodes, int count, int x, int y, double out[3]) {
    for (int i = 0; i < count; ++i) {
        const V3DPATCHNODE* n = nodes[i];
        if (n->x0 <= x && n->x1 >= x && n->y0 <= y && n->y1 >= y) {
            const uint8_t* colour = n->patch->colours + (16 * 33 + 16) * 4;  // B, G, R, A
            for (int c = 0; c < 3; ++c)
                out[c] = colour[2 - c] / 255.0;
            return true;
        }
    }
    return false;
}

// The near pass at a flat or steep point lit by a table row, white albedo, neutral detail and cliff normals: the
// surface normal overlaid as the near program does; light (fill, sun, ambient) x the vertex colour, then the sun's
// highlight toward the eye (0, 0, 1).
struct RowLight {
    double ambient[3], sun[3], direction[3];
};
void NearColour(const RowLight& row, const double vn[3], const float fill[3], const double colour[3], double out[3]) {
    const double flatness = std::min(std::pow(std::max(vn[2] + 0.2, 0.0), 8.0), 1.0);
    const double cliff = 128.0 / 255.0;  // the cliff normal texel (128, 128, 255)
    const double encoded[3] = {0.5 * flatness + cliff * (1 - flatness), 0.5 * flatness + cliff * (1 - flatness),
                               0.5 * flatness + 1.0 * (1 - flatness)};
    double n[3], length = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double a = vn[c] * 0.5 + 0.5, b = encoded[c];
        const double overlay = a < 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b);
        n[c] = 2 * overlay - 1;
        length += n[c] * n[c];
    }
    for (double& v : n)
        v /= std::sqrt(length);
    auto dot = [&](const double* d) { return std::clamp(n[0] * d[0] + n[1] * d[1] + n[2] * d[2], 0.0, 1.0); };
    const double f[3] = {fill[0], fill[1], fill[2]};
    double h[3] = {row.direction[0], row.direction[1], row.direction[2] + 1.0};
    const double hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    for (double& v : h)
        v /= hl;
    const double highlight = std::pow(dot(h), 80.0);
    for (int c = 0; c < 3; ++c)
        out[c] = (dot(f) * 0.2 * row.sun[c] + dot(row.direction) * row.sun[c] + row.ambient[c]) * colour[c] +
                 highlight * row.sun[c];
}

// No detail noise in the finer levels while this lives: the near ground stays flat, n = (0, 0, 1).
struct NoDetail {
    float saved[256];
    NoDetail() {
        std::memcpy(saved, V3D_Ecosystems().detail, sizeof saved);
        std::fill(std::begin(V3D_Ecosystems().detail), std::end(V3D_Ecosystems().detail), 0.0f);
    }
    ~NoDetail() { std::memcpy(V3D_Ecosystems().detail, saved, sizeof saved); }
};

uint32_t Rgb(int r, int g, int b) {
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

TEST_F(SkyGLTest, StepColoursCloudsAndFlatGround) {
    // Noon (step 576) is sky blue, every other step (midnight included) night blue.
    folder_->Write("eco/zsky.vsk", skywriter::SkyData([](int step) {
                       return step == 576 ? skywriter::Uniform(90, 150, 230) : skywriter::Uniform(10, 12, 40);
                   }));
    sky_ = g_CurrentSky = V3D_CreateSky(nullptr, nullptr, nullptr);
    ASSERT_NE(sky_, nullptr);
    ASSERT_EQ(V3D_LoadSkyData(sky_), 1);
    struct Step {
        float step;
        uint32_t colour;
    };
    for (const Step& s : {Step{576.0f, Rgb(90, 150, 230)}, Step{0.0f, Rgb(10, 12, 40)}}) {
        SCOPED_TRACE(s.step);
        V3D_EvaluateSky(sky_, s.step);
        Look(0, 0, 100, 0, 0);
        V3D_Clear(1, 1, 0);
        V3D_DrawSkyBackground(sky_, camera_);
        EXPECT_TRUE(glscene::Near(Centre(), s.colour));
    }

    // A cloud layer at noon seen straight up: normal texel (128, 128, 255), mask (0.2, 0.2, 0.5, 0.5).
    V3D_EvaluateSky(sky_, 576.0f);
    V3DMATERIAL* cloud = V3D_NewMaterial(nullptr);
    cloud->texture = Solid(0xFF8080FFu);
    cloud->texture2 = Solid(0x80333380u);  // a = 0.2, r = 0.2, g = 0.2, b = 0.5: x y z w = r g b a
    V3D_AddCloudLayer(cloud, sky_, 1750.0f, 0.0f, 0.0f, 0.0025f);
    V3D_LiveLighting.cloudDensity = 0.0f;
    Look(0, 0, 100, 0, 900);
    V3D_Clear(1, 1, 0);
    V3D_DrawSkyBackground(sky_, camera_);
    const uint32_t sky = Centre();
    V3D_DrawSkyClouds(sky_, camera_, 0.0f);
    // The formula: n = 2 x texel - 1 with z negated; lit; a, d; glow toward the eye straight below the point.
    const double n[3] = {2.0 * 128 / 255 - 1, 2.0 * 128 / 255 - 1, -(2.0 * 255 / 255 - 1)};
    const float* l = sky_->lightDirection;
    const double lit = std::clamp(0.6 * (n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) + 0.4, 0.0, 1.0);
    const double a = 0x33 / 255.0, d = 0x80 / 255.0;
    const double glow = std::clamp(double(l[2]), 0.0, 1.0) * 1.3;  // the eye direction (0, 0, -1) . -light
    const uint8_t* fog = sky_->fogBytes;                           // B, G, R
    uint32_t expected = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const double vertex = fog[2 - c] / 255.0;
        const double colour = std::clamp(
            sky_->sunColour[c] * lit * d * sky_->fogValue + sky_->skyColourA[c] * glow * (1.0 - d) + a * vertex, 0.0,
            1.0);
        const double below = ((sky >> (16 - 8 * c)) & 0xFF) / 255.0;
        const double out = colour * d + below * (1.0 - d);  // alpha d x the top vertex's 255
        expected |= uint32_t(std::lround(std::clamp(out, 0.0, 1.0) * 255.0)) << (16 - 8 * c);
    }
    EXPECT_TRUE(glscene::Near(Centre(), expected, 4));
    V3D_FreeMaterials(cloud);

    // Flat ground seen from above: the far program's light x "detailfar" x the patch's vertex colour.
    MakeGround(Flat, 0xFFFFFFFFu, 0xFF8080FFu, 0xFF80C040u, 0xFF808080u);
    if (HasFatalFailure())
        return;
    GreyLight(0.25f, 200);
    Look(8000, 8000, 40000, 0, -900);  // far enough for the far list
    V3D_Clear(1, 1, 0);
    V3D_RenderDisplacementTerrain(nullptr, terrain_, camera_, 0);
    const V3DPATCHSELECTION& s = V3D_PatchSelection();
    ASSERT_EQ(s.nearCount, 0);
    ASSERT_GT(s.farCount, 0);
    const uint32_t ground = Centre();
    // n = (0, 0, 1): the fill (backUpDir) and the sun's z carry the direct terms.
    const double sun = 200.0 / 255.0,
                 light = std::clamp(double(camera_->backUpDir[2]), 0.0, 1.0) * sun * 0.2 + 0.8 * sun + 0.25;
    // The vertex colour: the middle texel of the centre patch's colour map.
    const V3DPATCHNODE* centre = nullptr;
    for (int i = 0; i < s.farCount; ++i)
        if (s.farList[i]->x0 <= 8000 && s.farList[i]->x1 >= 8000 && s.farList[i]->y0 <= 8000 &&
            s.farList[i]->y1 >= 8000)
            centre = s.farList[i];
    ASSERT_NE(centre, nullptr);
    const uint8_t* colour = centre->patch->colours + (16 * 33 + 16) * 4;  // B, G, R, A of the middle texel
    uint32_t expectedGround = 0xFF000000u;
    const int albedo[3] = {0x80, 0xC0, 0x40};
    for (int c = 0; c < 3; ++c) {
        const double v = std::clamp(light * albedo[c] / 255.0 * colour[2 - c] / 255.0, 0.0, 1.0);
        expectedGround |= uint32_t(std::lround(v * 255.0)) << (16 - 8 * c);
    }
    EXPECT_TRUE(glscene::Near(ground, expectedGround, 6))
        << std::hex << uint32_t(colour[0]) << " " << uint32_t(colour[1]) << " " << uint32_t(colour[2]);
}

TEST_F(SkyGLTest, NearLightRainAndDepthPassesOfFlatGround) {
    NoDetail noDetail;
    // "detail" alike in all four channels: the splat is the texel whatever the blend weights; "detailnormal"
    // uniform, so the detail normal is flat too.
    const double splat = 0x99 / 255.0;
    MakeGround(Flat, 0x99999999u, 0x80808080u, 0xFF80C040u, 0xFF808080u);
    if (HasFatalFailure())
        return;
    GreyLight(0.2f, 150);
    const double height = 2000.0;
    Look(8000, 8000, height, 0, -900);

    // Near pass (the 2.x program, well inside the near distance): light x splat x vertex colour, plus the highlight
    // saturate(n . normalize(eye + sun))^80 x sun x splat x the cliff alpha (1).
    V3D_Clear(1, 1, 0);
    V3D_RenderDisplacementTerrain(nullptr, terrain_, camera_, 0);
    const V3DPATCHSELECTION& s = V3D_PatchSelection();
    ASSERT_EQ(s.farCount, 0);
    double vertex[3];
    ASSERT_TRUE(PatchColourAt(s.nearList, s.nearCount, 8000, 8000, vertex));
    const double sun = 150.0 / 255.0;
    const double light = std::clamp(double(camera_->backUpDir[2]), 0.0, 1.0) * sun * 0.2 + 0.8 * sun + 0.2;
    const double h = 1.8 / std::sqrt(0.6 * 0.6 + 1.8 * 1.8);  // (0, 0, 1) + (0, 0.6, 0.8), normalised, its z
    double nearColour[3];
    for (int c = 0; c < 3; ++c)
        nearColour[c] = light * splat * vertex[c] + std::pow(h, 80.0) * sun * splat;
    EXPECT_TRUE(glscene::Near(Centre(), Pixel(nearColour), 3));

    // A point light halfway down, range 2000: attenuation 1 - 1000^2/2000^2, straight overhead; it adds that x
    // splat x vertex colour x the light's colour.
    V3DLIGHT point = PointLight(8000, 8000, 1000, 2000.0f);
    point.color[0] = 1.0f, point.color[1] = 0.5f, point.color[2] = 0.25f;
    {
        CurrentLight current(&point);
        V3D_Clear(1, 1, 0);
        V3D_RenderDisplacementTerrain(nullptr, terrain_, camera_, 0);
    }
    double lit[3];
    for (int c = 0; c < 3; ++c)
        lit[c] = nearColour[c] + 0.75 * splat * vertex[c] * point.color[c];
    EXPECT_TRUE(glscene::Near(Centre(), Pixel(lit), 3));

    // Rain at strength 1 over the near patches (no blend class: remainder 1): n = normalize((0, 0, 1) x 0.5 + the
    // rain texel's normal x 2); three lobes toward the eye (0, 0, 1); x 1/8, added to every channel.
    for (int i = 0; i < s.nearCount; ++i)
        s.nearList[i]->patch->rainPass = 1;
    V3D_SetTerrainRain(Solid(0xFF8080FFu), 1.0f);
    V3D_Clear(1, 1, 0);
    V3D_RenderDisplacementTerrain(nullptr, terrain_, camera_, 0);
    V3D_SetTerrainRain(nullptr, 0.0f);
    const double r = 2.0 * 128 / 255 - 1;
    double n[3] = {2 * r, 2 * r, 0.5 + 2.0};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& v : n)
        v /= length;
    const double lobes[3][3] = {
        {0.707107, 0, 0.707107}, {-0.353553, 0.612372, 0.707107}, {-0.353553, -0.612372, 0.707107}};
    double sum = 0.0;
    for (const auto& d : lobes) {
        const double e[3] = {d[0], d[1], d[2] + 1.0};
        const double el = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        sum += std::pow(std::clamp((n[0] * e[0] + n[1] * e[1] + n[2] * e[2]) / el, 0.0, 1.0), 10.0);
    }
    double rained[3];
    for (int c = 0; c < 3; ++c)
        rained[c] = nearColour[c] + sum / 8.0;
    EXPECT_TRUE(glscene::Near(Centre(), Pixel(rained), 3));

    // Depth passes: the first writes (plane . clip) / clip w, the second plane . clip, the plane from the scene's
    // shadow view; the ground point straight below the camera, relative to it.
    V3DMATRIX clip;
    V3D_MatMultiply(&camera_->projCopy, &camera_->view, &clip);
    const double p[4] = {0.0, 0.0, -height, 1.0};
    double row[4];
    for (int i = 0; i < 4; ++i)
        row[i] = clip.m[4 * i] * p[0] + clip.m[4 * i + 1] * p[1] + clip.m[4 * i + 2] * p[2] + clip.m[4 * i + 3] * p[3];
    struct DepthCase {
        int pass;  // 1 shadow caster, 2 the second depth pass
        float plane[4];
        double expected;
    };
    const DepthCase cases[] = {
        {1, {0.0f, 0.0f, 0.5f, 0.1f}, 0.5 * row[2] / row[3] + 0.1},
        {1, {0.0f, 0.0f, 0.0f, 0.3f}, 0.3},
        {2, {0.0f, 0.0f, 0.0f, float(0.6 / row[3])}, 0.6},
        {2, {0.0f, 0.0f, float(0.3 / row[2]), 0.0f}, 0.3},
    };
    for (const DepthCase& d : cases) {
        SCOPED_TRACE(d.expected);
        ASSERT_GT(d.expected, 0.05);
        ASSERT_LT(d.expected, 0.95);
        V3D_SetShadowView(d.plane, 1.0f, 0.0f);
        (d.pass == 1 ? V3D_SetShadowCasterPass : V3D_SetDepthPass)(1);
        V3D_Clear(1, 1, 0);
        V3D_RenderDisplacementTerrain(nullptr, terrain_, camera_, 0);
        V3D_SetShadowCasterPass(0);
        V3D_SetDepthPass(0);
        const double grey[3] = {d.expected, d.expected, d.expected};
        EXPECT_TRUE(glscene::Near(Centre(), Pixel(grey), 2));
    }
    const float none[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    V3D_SetShadowView(none, 0.0f, 0.0f);
}

TEST_F(SkyGLTest, NearHighlightDistantBlendAndEveryShadowCascade) {
    NoDetail noDetail;
    // Flat ground: "detail" alike in all four channels (the splat is the texel), flat "detailnormal", the cliff white
    // with alpha 0x80 and its normal map leaning toward +x, which flat ground must not show at any distance.
    const double splat = 0x99 / 255.0, cliffAlpha = 0x80 / 255.0, far[3] = {0x80 / 255.0, 0xC0 / 255.0, 0x40 / 255.0};
    MakeGround(Flat, 0x99999999u, 0x80808080u, 0xFF80C040u, 0x80FFFFFFu, 0xFFC080FFu);
    if (HasFatalFailure())
        return;
    // A coloured sun straight above the ground (tilted by 16 degrees for one check below). A 5-degree view: the eye
    // vector of the centre pixel is (0, 0, 1) within a tenth of a degree.
    const double ambient = 0.1, sun[3] = {120 / 255.0, 90 / 255.0, 60 / 255.0};
    const float grey[3] = {float(ambient), float(ambient), float(ambient)};
    V3D_SetTerrainAmbient(grey);
    V3D_SetSunColor(120, 90, 60);
    double sunDirection[3] = {0.0, 0.0, 1.0};
    V3D_SetSunDirection(0.0f, 0.0f, 1.0f);
    V3D_SetCameraFov(camera_, 50, 50, 5, 400000);
    // The main pass at n = (0, 0, 1) seen from above: (s x (fill x 0.2 + sun z) x sun + ambient) x albedo x vertex
    // colour, plus the unshadowed highlight saturate(h z)^80 x sun x splat x cliff alpha x the near weight, h the
    // half vector of the eye (0, 0, 1) and the sun direction.
    auto expect = [&](double shadow, const double albedo[3], const double vertex[3], double nearWeight) {
        const double fill = std::clamp(double(camera_->backUpDir[2]), 0.0, 1.0);
        const double* d = sunDirection;
        const double hz = (d[2] + 1.0) / std::sqrt(d[0] * d[0] + d[1] * d[1] + (d[2] + 1.0) * (d[2] + 1.0));
        const double highlight = std::pow(std::clamp(hz, 0.0, 1.0), 80.0);
        double out[3];
        for (int c = 0; c < 3; ++c)
            out[c] = (shadow * (fill * 0.2 + std::max(d[2], 0.0)) * sun[c] + ambient) * albedo[c] * vertex[c] +
                     highlight * sun[c] * splat * cliffAlpha * nearWeight;
        return Pixel(out);
    };
    const double splatAlbedo[3] = {splat, splat, splat};
    const V3DPATCHSELECTION& s = V3D_PatchSelection();
    struct View {
        double height;
        bool near;
        double nearWeight;  // 1 - the distance blend (|p|^2 - 7500^2) / 6500^2 at the point below
    };
    // Close by (blend 0: the near albedo and the full highlight), a near patch past the blend (the far pass's
    // normal and albedo, no highlight) and the far list.
    const View views[] = {{2000, true, 1.0}, {12000, true, 0.0}, {40000, false, 0.0}};
    // Draws the ground below the camera at the view's height and checks the centre pixel for the shadow factor.
    auto check = [&](const View& v, double shadow) {
        Look(8000, 8000, v.height, 0, -900);
        V3D_Clear(1, 1, 0);
        V3D_RenderDisplacementTerrain(nullptr, terrain_, camera_, 0);
        double vertex[3];
        ASSERT_TRUE(v.near ? PatchColourAt(s.nearList, s.nearCount, 8000, 8000, vertex)
                           : PatchColourAt(s.farList, s.farCount, 8000, 8000, vertex));
        EXPECT_TRUE(glscene::Near(Centre(), expect(shadow, v.nearWeight > 0 ? splatAlbedo : far, vertex, v.nearWeight),
                                  v.near ? 3 : 6));
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.height);
        check(v, 1.0);
    }
    // Off the highlight's peak: n . h = cos 8 degrees, 0.457 after the power.
    sunDirection[0] = std::sin(16.0 * kPi / 180.0);
    sunDirection[2] = std::cos(16.0 * kPi / 180.0);
    V3D_SetSunDirection(float(sunDirection[0]), 0.0f, float(sunDirection[2]));
    check(views[0], 1.0);
    sunDirection[0] = 0.0, sunDirection[2] = 1.0;
    V3D_SetSunDirection(0.0f, 0.0f, 1.0f);

    // The shadowed programs: one 4 x 4 shadow map whose first column is a caster (depth 0), the rest open (depth 1).
    // Every ground point maps into the map at a fixed coordinate at depth 0.5: (1/16, 3/8) has its tap at the caster
    // and the tap one texel right open, weighted 3:1 by the texel fraction (lit fraction 0.25, s = 0.25^2 x 0.6 + 0.4);
    // (9/16, 3/8) has all four taps open (s = 1). The eye depth of every ground point is the camera's height: the
    // splits choose cascade k when they lie at half that height before k and at twice it from k on. These programs use
    // the first two cascades: past the second split the ground is lit whatever cascades 2 and 3 hold.
    std::vector<uint32_t> texels(16, 0xFFFFFFFFu);
    for (int row = 0; row < 4; ++row)
        texels[row * 4] = 0xFF000000u;
    textures_.push_back(glscene::MakeTexture(4, 4, texels));
    V3DTEXTURE* map = textures_.back();
    const float caster[16] = {0, 0, 0, 0.0625f, 0, 0, 0, 0.375f, 0, 0, 0, 0.5f, 0, 0, 0, 1};
    const float open[16] = {0, 0, 0, 0.5625f, 0, 0, 0, 0.375f, 0, 0, 0, 0.5f, 0, 0, 0, 1};
    const double partly = 0.25 * 0.25 * 0.6 + 0.4;
    struct Cascades {
        int chosen;     // the cascade whose range holds the ground, 4 past the last split
        bool onCaster;  // the chosen cascade maps to the caster, every other one to open ground (or the reverse)
        double shadow;
    };
    const Cascades cases[] = {{0, true, partly}, {1, true, partly}, {2, true, 1.0},  {3, true, 1.0}, {0, false, 1.0},
                              {1, false, 1.0},   {2, false, 1.0},   {3, false, 1.0}, {4, false, 1.0}};
    // Near and far programs alike; the open rows for the near one only.
    for (const View& v : {views[0], views[2]})
        for (const Cascades& k : cases) {
            if (!v.near && !k.onCaster && k.chosen < 4)
                continue;
            SCOPED_TRACE(testing::Message() << v.height << " cascade " << k.chosen << " on caster " << k.onCaster);
            for (int i = 0; i < 4; ++i) {
                const bool chosen = i == k.chosen;
                const float split = float(i < k.chosen ? v.height / 2 : v.height * 2);
                V3D_SetTerrainShadowCascade(i, chosen == k.onCaster ? caster : open, split, camera_, map);
            }
            check(v, k.shadow);
        }
    for (int i = 0; i < 4; ++i)
        V3D_SetTerrainShadowCascade(i, nullptr, 0.0f, nullptr, nullptr);
}

TEST_F(SkyGLTest, WriterMadeWorldAtNoonAndMidnight) {
    // The sky: noon (step 576) sky blue, every other step night blue; its lighting table from "lighting.inc" with a
    // day row at 240 (noon) and a night row everywhere else.
    folder_->Write("eco/zsky.vsk", skywriter::SkyData([](int step) {
                       return step == 576 ? skywriter::Uniform(90, 150, 230) : skywriter::Uniform(10, 12, 40);
                   }));
    const RowLight day = {{0.3, 0.3, 0.35}, {0.9, 0.8, 0.6}, {0.5, -0.5, std::sqrt(0.5)}};
    const RowLight night = {{0.1, 0.1, 0.15}, {0.2, 0.2, 0.3}, {0.0, 0.6, 0.8}};
    std::vector<std::vector<float>> rows;
    for (int r = 0; r < 480; ++r) {
        const RowLight& l = r == 240 ? day : night;
        std::vector<float> row(31, 0.0f);
        for (int c = 0; c < 3; ++c) {
            row[c] = float(l.ambient[c]);
            row[24 + c] = float(l.sun[c]);
            row[28 + c] = float(l.direction[c]);
        }
        rows.push_back(row);
    }
    folder_->Write("lighting.inc", skywriter::LightingInc(rows));
    sky_ = g_CurrentSky = V3D_CreateSky(nullptr, nullptr, nullptr);
    ASSERT_NE(sky_, nullptr);
    ASSERT_EQ(V3D_LoadLightingTable("lighting.inc", nullptr), 1);
    // Evaluated at noon before its data is there (blank), then loaded: noon must still show the data's picture.
    V3D_EvaluateSky(sky_, 576.0f);
    ASSERT_EQ(V3D_LoadSkyData(sky_), 1);
    V3D_SetSkyStarTexture(sky_, Solid(0xFFFFFFFFu));

    // The ground: one ecosystem of two layers, the steep one (slopes 30-80 degrees) before the catch-all flat one;
    // a 257 x 257 heightfield flat for x below the middle and rising at 45 degrees beyond it.
    folder_->Write("ecomap.pcx", terrainwriter::EcosystemMap(1, 1, {0}, std::vector<uint8_t>(768, 0)));
    terrainwriter::EcosystemFile eco;
    eco.materials = {"grass"};
    eco.blendClasses = {"0,0,0"};
    eco.textures = {"#200,120,60", "#90,170,230"};
    eco.seasons = {{0, "summer.inf"}};
    eco.detail = {0.0f};  // no detail noise: the ground keeps its shape at every level
    eco.blendFactor = 0.0f;
    folder_->Write("ecosys.inf", terrainwriter::EcosystemText(eco));
    folder_->Write(
        "summer.inf",
        terrainwriter::SeasonFile(
            1, {terrainwriter::Group{{"1,0,21,22,0,100,30,80,30,80,0,0", "0,0,21,22,0,100,0,90,0,90,0,0"}, {}}}));
    ASSERT_EQ(V3D_LoadEcosystem(100.0f), 0);
    const uint32_t white = 0xFFFFFFFFu;
    MakeGround([](int, int column) { return column > 128 ? (column - 128) * 64.0 : 0.0; }, white, 0x80808080u, white,
               white);
    if (HasFatalFailure())
        return;

    struct Ground {
        double x, y, z;    // the point looked at from 2000 units straight above
        double normal[3];  // its surface normal
        double colour[3];  // its layer's colour
    };
    const double r = std::sqrt(0.5);
    const Ground grounds[] = {
        {4000, 8000, 0, {0, 0, 1}, {200 / 255.0, 120 / 255.0, 60 / 255.0}},
        {12000, 8000, 12000 - 128 * 64, {-r, 0, r}, {90 / 255.0, 170 / 255.0, 230 / 255.0}},
    };
    struct Step {
        float step;
        const RowLight* light;
        uint32_t sky;
        bool stars;
    };
    for (const Step& t : {Step{576.0f, &day, Rgb(90, 150, 230), false}, Step{0.0f, &night, Rgb(10, 12, 40), true}}) {
        SCOPED_TRACE(t.step);
        // What the scene hands on each frame: the evaluated sky's light to the terrain.
        V3D_EvaluateSky(sky_, t.step);
        V3D_SetTerrainAmbient(sky_->ambientCopy);
        V3D_SetSunColor(int(std::lround(sky_->sunColour[0] * 255)), int(std::lround(sky_->sunColour[1] * 255)),
                        int(std::lround(sky_->sunColour[2] * 255)));
        V3D_SetSunDirection(sky_->lightDirection[0], sky_->lightDirection[1], sky_->lightDirection[2]);

        // Up: the sky's colour, stars only at night (some pixels brighter than the sky colour).
        Look(8000, 8000, 100, 0, 300);
        V3D_Clear(1, 1, 0);
        V3D_DrawSkyBackground(sky_, camera_);
        V3D_DrawSkyClouds(sky_, camera_, 0.0f);
        std::vector<uint32_t> pixels = glscene::ReadBackBuffer(kSide, kSide);
        int skyPixels = 0, brighter = 0;
        for (uint32_t p : pixels) {
            skyPixels += glscene::Near(p, t.sky) ? 1 : 0;
            brighter += !glscene::Near(p, t.sky) && (p & 0xFF) > (t.sky & 0xFF) ? 1 : 0;
        }
        EXPECT_EQ(skyPixels + brighter, kSide * kSide);
        EXPECT_EQ(brighter > 0, t.stars) << brighter;

        // Down: each layer's colour times the table row's light at its normal.
        for (const Ground& g : grounds) {
            SCOPED_TRACE(g.x);
            Look(g.x, g.y, g.z + 2000.0, 0, -900);
            V3D_Clear(1, 1, 0);
            V3D_DrawSkyBackground(sky_, camera_);
            V3D_RenderTerrain(sky_, terrain_, camera_, 0.0f);
            double expected[3];
            NearColour(*t.light, g.normal, camera_->backUpDir, g.colour, expected);
            EXPECT_TRUE(glscene::Near(Centre(), Pixel(expected), 4));
        }
    }
    V3D_FreeEcosystem();
}

// The water pass over flat ground: the underwater tint read back from the screen. The back buffer keeps no alpha, so
// the tint is drawn over black and over white: over black a pixel is colour x alpha, and the two differ by
// 255 x (1 - alpha).
class WaterGLTest : public SkyGLTest {
protected:
    void SetUp() override {
        SkyGLTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeGround(Flat, 0xFFFFFFFFu, 0xFF8080FFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
        scene_ = V3D_CreateScene();
        ASSERT_NE(scene_, nullptr);
        scene_->mainTerrain = terrain_;
    }
    void TearDown() override {
        V3D_DestroyScene(scene_);
        V3D_FreeWaterMaps();
        SkyGLTest::TearDown();
    }
    // The water pass (the tint only: no bodies listed) over a screen cleared to grey g; the middle pixel.
    uint32_t TintOver(float g) {
        V3D_SetClearColor(g, g, g, 1.0f);
        V3D_Clear(1, 1, 0);
        V3D_DrawWater(scene_, camera_, 1, 0, 0, nullptr, 0.0f);
        return Centre();
    }
    V3DSCENE* scene_ = nullptr;
};

TEST_F(WaterGLTest, UnderwaterTintShowsTheBodyColourAtItsDepthAlpha) {
    // A 400-unit square body with its surface at 300, coloured (100, 200, 40), under a screen colour of
    // (1, 0.5, 0.25): the tint is (100, 100, 10).
    V3DWATER* body = V3D_NewWater(terrain_);
    ASSERT_NE(body, nullptr);
    const double square[8] = {200, 200, 600, 200, 600, 600, 200, 600};
    V3D_SetWaterPolygon(body, terrain_, 4, square);
    V3D_SetWaterHeight(body, 300.0f);
    V3D_SetWaterFlags(body, 2);
    V3D_SetWaterColour(body, 100, 200, 40);
    const float screen[3] = {1.0f, 0.5f, 0.25f};
    V3D_SetSceneScreenColour(screen, scene_);
    struct Case {
        double cameraZ;
        int alpha;  // 0: no tint
    };
    // Alpha 77 + 178 x depth / 250: 166 at 125 units down, 255 at 250 and below; nothing at or above the surface.
    const Case cases[] = {{175, 166}, {50, 255}, {-200, 255}, {300, 0}};
    const int tint[3] = {100, 100, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cameraZ);
        Look(400, 400, c.cameraZ, 0, -450);
        const uint32_t black = TintOver(0.0f), white = TintOver(1.0f);
        for (int i = 0; i < 3; ++i) {
            const int shift = 16 - 8 * i;
            const int b = int((black >> shift) & 0xFF), w = int((white >> shift) & 0xFF);
            // White minus black is 255 x (1 - alpha / 255).
            EXPECT_NEAR(255 - (w - b), c.alpha, 2) << "channel " << i;
            EXPECT_NEAR(b, tint[i] * c.alpha / 255.0, 1.5) << "channel " << i;
        }
    }
}

}  // namespace
