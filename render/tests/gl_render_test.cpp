// The device layer drawing real pixels on the OpenGL backend, headless: textured, vertex-coloured and fogged
// geometry and blended 2D quads, read back from the back buffer and compared with colours worked out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "core/alloc.h"
#include "platform/gfx/driver_leaks.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_buffers.h"
#include "render/v3d_capture.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()

using namespace gfx;

namespace {

using namespace glscene;

// The vertex of standard declaration 10: position, diffuse, specular, one coordinate set.
struct Vertex3D {
    float x, y, z;
    uint32_t diffuse, specular;
    float u, v;
};
constexpr int kDecl3D = 10;

class GLRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gltest::WatchGLErrors();
        previous_ = SelectedBackend();
    }
    static void TearDownTestSuite() {
        // The rest of this binary drives the recording backend.
        SelectBackend(previous_.c_str());
    }
    void SetUp() override {
        ASSERT_TRUE(SelectBackend("gl"));
        ASSERT_EQ(V3D_Init(), V3D_OK) << "no OpenGL 3.3 core context offscreen";
        // Window word 0: no window resolver is installed, so the backend draws into its own hidden window.
        ASSERT_EQ(V3D_CreateContext(0, 0, kSize, kSize, FMT_X8R8G8B8, 0, FMT_D24S8, 60, 0), V3D_OK);
        V3D_SetCullMode(CULL_NONE);
        V3D_DisableFog();
        V3D_DisableBlend();
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
    }
    void TearDown() override {
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        if (vb_)
            V3D_DestroyVertexBuffer(vb_);
        V3D_Shutdown();
        SelectBackend(previous_.c_str());
    }

    // A texture released at the end of the test.
    V3DTEXTURE* Texture(int width, int height, const std::vector<uint32_t>& texels) {
        V3DTEXTURE* t = MakeTexture(width, height, texels);
        if (t)
            textures_.push_back(t);
        return t;
    }
    V3DTEXTURE* Checker() { return Texture(2, 2, kCheckerTexels); }

    // The frame is ended (drawing the batch) and the back buffer read as ARGB words, top row first.
    static std::vector<uint32_t> Finish() {
        V3D_EndFrame(0);
        return ReadBackBuffer();
    }

    // Two triangles of a rectangle in clip space at depth z, drawn through a static buffer with identity matrices.
    void ClipQuad(V3DTEXTURE* t, float x0, float y0, float x1, float y1, float z, uint32_t diffuse) {
        if (!vb_)
            vb_ = V3D_CreateVertexBuffer(kDecl3D, 64, 1, 0, 0);
        ASSERT_NE(vb_, nullptr);
        ASSERT_EQ(V3D_VertexDecl_GetStride(V3D_VertexDecl_Get(kDecl3D)), int(sizeof(Vertex3D)));
        auto* v = static_cast<Vertex3D*>(V3D_LockVertexBuffer(vb_, 6));
        ASSERT_NE(v, nullptr);
        // Texture v runs downwards while clip y runs upwards.
        const Vertex3D corners[4] = {{x0, y1, z, diffuse, 0, 0, 0},
                                     {x1, y1, z, diffuse, 0, 1, 0},
                                     {x1, y0, z, diffuse, 0, 1, 1},
                                     {x0, y0, z, diffuse, 0, 0, 1}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
            v[i] = corners[order[i]];
        V3D_SetTexture(t, 0);
        EXPECT_EQ(V3D_DrawTriangles(vb_, 2), 0);
    }
    static void IdentityTransforms() {
        V3DMATRIX identity{};
        for (int i = 0; i < 4; ++i)
            identity.m[i * 5] = 1;
        V3D_SetWorldMatrix(&identity);
        V3D_SetViewMatrix(&identity);
        V3D_SetProjectionMatrix(&identity);
    }

    static std::string previous_;
    std::vector<V3DTEXTURE*> textures_;
    V3DVERTEXBUFFER* vb_ = nullptr;
};
std::string GLRenderTest::previous_;

TEST_F(GLRenderTest, TexturedQuadModulatedByDiffuseLandsOnItsPixels) {
    DrawModulatedChecker(Checker());
    auto px = Finish();
    for (const PixelCase& c : kModulatedCheckerPixels)
        EXPECT_TRUE(Near(At(px, c.x, c.y), c.expected)) << "pixel " << c.x << "," << c.y;
}

TEST_F(GLRenderTest, VertexColoursAreInterpolatedAcrossTheQuad) {
    V3DTEXTURE* white = Texture(1, 1, {0xFFFFFFFFu});
    V3D_TexBlend_Modulate();
    // Red along the top edge, blue along the bottom edge of a quad covering the whole target.
    const uint32_t diffuse[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu};
    Quad(white, 0, 0, kSize, kSize, diffuse);
    auto px = Finish();
    // The edges sit at -0.5 and kSize - 0.5 in pixel-centre coordinates, so row y lies (y + 0.5) / kSize of the way.
    for (int y : {0, 7, 16, 31}) {
        double t = (y + 0.5) / kSize;
        uint32_t expected = Mix(0xFF0000FFu, 0xFFFF0000u, t);
        for (int x : {0, 31})
            EXPECT_TRUE(Near(At(px, x, y), expected)) << "pixel " << x << "," << y;
    }
}

TEST_F(GLRenderTest, FoggedTexturedGeometryBlendsTowardsTheFogColour) {
    V3DTEXTURE* checker = Checker();
    V3D_TexBlend_Modulate();
    V3D_SetTextureFilter(0, 0);
    IdentityTransforms();
    // Linear fog from 0 to 1 in camera depth: with identity matrices the factor is 1 - z.
    ASSERT_EQ(V3D_SetFog(0, 0, 1, 0, 1, 0.1f, 100), 1);
    ClipQuad(checker, -1, -1, 1, 1, 0.25f, 0xFFFFFFFFu);
    auto px = Finish();
    const uint32_t fog = 0xFF0000FFu;
    struct Case {
        int x, y;
        uint32_t texel;
    };
    const Case cases[] = {{4, 4, 0xFFFF0000u}, {27, 4, 0xFF00FF00u}, {4, 27, 0xFF0000FFu}, {27, 27, 0xFFFFFFFFu}};
    for (const Case& c : cases)
        EXPECT_TRUE(Near(At(px, c.x, c.y), Mix(c.texel, fog, 0.75))) << "pixel " << c.x << "," << c.y;
}

TEST_F(GLRenderTest, DepthRangeIsZeroToW) {
    V3DTEXTURE* white = Texture(1, 1, {0xFFFFFFFFu});
    V3D_TexBlend_Modulate();
    IdentityTransforms();
    // Left half in front of the near plane (z < 0) is clipped; right half inside the range is drawn; a red quad
    // behind the green one on the right fails the depth test.
    ClipQuad(white, -1, -1, 0, 1, -0.5f, 0xFF00FF00u);
    ClipQuad(white, 0, -1, 1, 1, 0.25f, 0xFF00FF00u);
    ClipQuad(white, 0, -1, 1, 1, 0.75f, 0xFFFF0000u);
    auto px = Finish();
    EXPECT_TRUE(Near(At(px, 8, 16), kClear));
    EXPECT_TRUE(Near(At(px, 24, 16), 0xFF00FF00u));
}

TEST_F(GLRenderTest, PreTransformedQuadsFogFromSpecularAlphaAndBlend) {
    V3DTEXTURE* white = Texture(1, 1, {0xFFFFFFFFu});
    V3D_TexBlend_Modulate();
    // An opaque red backdrop, then half-transparent white over the right half.
    Quad(white, 0, 0, kSize, kSize, 0xFFFF0000u);
    V3D_FlushBatch();
    V3D_SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
    Quad(white, 16, 0, kSize, 16, 0x80FFFFFFu);
    V3D_FlushBatch();
    V3D_DisableBlend();
    // Pre-transformed vertices carry their fog factor in the specular alpha: 0x40 keeps a quarter of the colour.
    ASSERT_EQ(V3D_SetFog(0, 1, 0, 0, 1, 0.1f, 100), 1);
    Quad(white, 0, 16, 16, kSize, 0xFFFFFFFFu, 0x40000000u);
    auto px = Finish();
    EXPECT_TRUE(Near(At(px, 4, 4), 0xFFFF0000u));
    EXPECT_TRUE(Near(At(px, 24, 4), Mix(0xFFFFFFFFu, 0xFFFF0000u, 128.0 / 255.0)));
    EXPECT_TRUE(Near(At(px, 4, 24), Mix(0xFFFFFFFFu, 0xFF00FF00u, 64.0 / 255.0)));
    EXPECT_TRUE(Near(At(px, 24, 24), 0xFFFF0000u));
}

}  // namespace

// Objects load on the loader thread, where no GL context is current: a movie screen's render target made there is
// drawn into and sampled on the device's thread once the next frame has begun.
TEST_F(GLRenderTest, RenderTextureMadeOnAnotherThreadIsUsableAfterTheNextFrameBegins) {
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    ASSERT_NE(argb, nullptr);
    V3DTEXTURE* target = nullptr;
    std::thread loader([&] { target = V3D_CreateRenderTexture(argb, 8, 8, 0); });
    loader.join();
    ASSERT_NE(target, nullptr);
    textures_.push_back(target);
    Finish();
    V3D_BeginFrame(1, 1, 0);

    ASSERT_EQ(V3D_SetRenderTargetWithDepth(target), 1);
    V3D_SetClearColor(0, 1, 0, 1);
    V3D_Clear(1, 1, 0);
    V3D_SetRenderTarget(nullptr);
    V3D_SetDepthSurface(nullptr);
    void* bits = V3D_ReadRenderTexture(target, 0, 0, 8, 8);
    ASSERT_NE(bits, nullptr);
    uint32_t corner = 0;
    memcpy(&corner, static_cast<uint8_t*>(bits) + (7 * 8 + 7) * 4, 4);
    V3D_Free(bits);
    EXPECT_TRUE(Near(corner, 0xFF00FF00u));

    V3D_TexBlend_Modulate();
    Quad(target, 0, 0, kSize, kSize, 0xFFFFFFFFu);
    auto px = Finish();
    for (int xy : {0, 15, 31})
        EXPECT_TRUE(Near(At(px, xy, xy), 0xFF00FF00u)) << "pixel " << xy;
}
