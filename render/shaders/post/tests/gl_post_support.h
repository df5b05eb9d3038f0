// Shared fixture of the screen-pass tests on the OpenGL backend (offscreen, Mesa): a 64 x 64 context with the
// start-up's targets, images put into targets through the back buffer, read-back, and CPU references of the
// texture sampling the passes rely on (point and bilinear with clamp addressing, trilinear for volumes).
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "render/shaders/post/colour_adjust.h"
#include "render/shaders/post/post.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_capture.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace glpost {

using Rgba = std::array<double, 4>;

// An image of colours 0..1, row by row, read with clamp addressing.
struct Img {
    int w = 0, h = 0;
    std::vector<Rgba> px;
    Img() = default;
    Img(int width, int height, Rgba fill = {0, 0, 0, 1}) : w(width), h(height), px(size_t(width * height), fill) {}
    Rgba& at(int x, int y) { return px[size_t(y * w + x)]; }
    const Rgba& clamped(int x, int y) const {
        x = x < 0 ? 0 : x >= w ? w - 1 : x;
        y = y < 0 ? 0 : y >= h ? h - 1 : y;
        return px[size_t(y * w + x)];
    }
    Rgba Point(double u, double v) const { return clamped(int(std::floor(u * w)), int(std::floor(v * h))); }
    Rgba Linear(double u, double v) const {
        const double fx = u * w - 0.5, fy = v * h - 0.5;
        const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        const double tx = fx - x0, ty = fy - y0;
        Rgba out{};
        for (int c = 0; c < 4; ++c)
            out[size_t(c)] = (clamped(x0, y0)[size_t(c)] * (1 - tx) + clamped(x0 + 1, y0)[size_t(c)] * tx) * (1 - ty) +
                             (clamped(x0, y0 + 1)[size_t(c)] * (1 - tx) + clamped(x0 + 1, y0 + 1)[size_t(c)] * tx) * ty;
        return out;
    }
    // Every channel clamped to 0..1 and rounded to 8 bits, as a target stores it.
    Img Quantised() const {
        Img out = *this;
        for (Rgba& p : out.px)
            for (double& c : p)
                c = std::round(std::clamp(c, 0.0, 1.0) * 255.0) / 255.0;
        return out;
    }
};

inline Rgba Clamp01(Rgba c) {
    for (double& v : c)
        v = std::clamp(v, 0.0, 1.0);
    return c;
}

// The colour of pixel (x, y) of a w x h quad's vertex vectors, interpolated over the pixel's centre.
inline std::array<double, 3> Interpolate(const float corners[4][3], int x, int y, int w, int h) {
    const double s = (x + 0.5) / w, t = (y + 0.5) / h;
    std::array<double, 3> out{};
    for (int a = 0; a < 3; ++a)
        out[size_t(a)] =
            (corners[0][a] * (1 - s) + corners[1][a] * s) * (1 - t) + (corners[3][a] * (1 - s) + corners[2][a] * s) * t;
    return out;
}

// Compares the RGB of two images within a tolerance in 8-bit steps; reports the first few misses.
// `allowed` misses are accepted where a tap lands on a texel edge and the GPU's rounding picks the other texel.
inline ::testing::AssertionResult SameRgb(const Img& actual, const Img& expected, double tolerance = 3.0,
                                          int allowed = 0) {
    if (actual.w != expected.w || actual.h != expected.h)
        return ::testing::AssertionFailure() << "sizes differ";
    int misses = 0;
    std::string text;
    for (int y = 0; y < actual.h; ++y)
        for (int x = 0; x < actual.w; ++x)
            for (int c = 0; c < 3; ++c) {
                const double a = actual.clamped(x, y)[size_t(c)] * 255, e = expected.clamped(x, y)[size_t(c)] * 255;
                if (std::fabs(a - e) > tolerance && misses++ < 5)
                    text += " (" + std::to_string(x) + "," + std::to_string(y) + ")[" + std::to_string(c) + "] " +
                            std::to_string(a) + " vs " + std::to_string(e);
            }
    if (misses > allowed)
        return ::testing::AssertionFailure() << misses << " misses:" << text;
    return ::testing::AssertionSuccess();
}

class GLPostTest : public ::testing::Test {
protected:
    static constexpr int kW = 64, kH = 64;

    static void SetUpTestSuite() {
        // Mesa's driver modules stay loaded so their frames can be named (see the suppressions of the test file).
        for (const char* name : {"libEGL_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(name, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gltest::WatchGLErrors();
        previous_ = gfx::SelectedBackend();
        // One context for the suite: its compiled programs serve every test.
        if (gfx::SelectBackend("gl")) {
            V3D_ListSystemInit();
            VF_Init();
            opened_ = V3D_Init() == V3D_OK &&
                      V3D_CreateContext(0, 0, kW, kH, gfx::FMT_X8R8G8B8, 0, gfx::FMT_D24S8, 60, 0) == V3D_OK;
        }
    }
    static void TearDownTestSuite() {
        V3D_Shutdown();
        V3D_ListSystemShutdown();
        gfx::SelectBackend(previous_.c_str());
    }

    void SetUp() override {
        ASSERT_TRUE(opened_) << "no OpenGL 3.3 core context offscreen";
        count_ = PostFX_CreateTargets(kW, kH, ordered_, 8);
        ASSERT_NE(g_postWork, nullptr);
        V3D_WorkTexture = g_postWork;
        V3D_SetCullMode(gfx::CULL_NONE);
        V3D_DisableFog();
        V3D_DisableBlend();
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 1);
        for (int s = 0; s < 8; ++s)
            V3D_SetTextureFilter(s, 1);
        PostFX_ResetColourAdjust();
        camera_ = V3DCAMERA{};
        camera_.farDist = 1000.0f;
        // Far corners: view space and world orientation (relative to the eye at the origin).
        const float corners[4][3] = {{-800, 600, -1000}, {800, 600, -1000}, {800, -600, -1000}, {-800, -600, -1000}};
        for (int i = 0; i < 4; ++i)
            for (int a = 0; a < 3; ++a) {
                camera_.cornersView[4 + i][a] = corners[i][a];
                camera_.cornersD[4 + i][a] = corners[i][a] * 0.5;
                corners_[i][a] = corners[i][a];
                cornersWorld_[i][a] = float(corners[i][a] * 0.5);
            }
    }
    void TearDown() override {
        V3D_EndFrame(0);
        PostFX_Shutdown();
        for (int i = 0; i < count_; ++i)
            if (ordered_[i])
                V3D_ReleaseTexture(ordered_[i]);
        PostFX_ForgetTargets();
        V3D_WorkTexture = nullptr;
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        textures_.clear();
        // The next test starts from the device's defaults where these tests change them.
        V3D_SetStencilEnable(0);
        V3D_SetColorWrite(1);
        V3D_SetZWrite(1);
        V3D_SetZFunc(gfx::CMP_LESSEQUAL);
        V3D_SetPixelShader(nullptr);
        V3D_SetVertexShader(nullptr);
        V3D_TexBlend_Modulate();
    }

    // A plain A8R8G8B8 texture of the image.
    V3DTEXTURE* Texture(const Img& img) {
        std::vector<uint32_t> texels(img.px.size());
        for (size_t i = 0; i < texels.size(); ++i) {
            uint32_t v = 0;
            const int order[4] = {3, 0, 1, 2};  // alpha, red, green, blue from the top byte down
            for (int k = 0; k < 4; ++k)
                v = (v << 8) | uint32_t(std::lround(std::clamp(img.px[i][size_t(order[k])], 0.0, 1.0) * 255));
            texels[i] = v;
        }
        V3DTEXTURE* t = glscene::MakeTexture(img.w, img.h, texels);
        textures_.push_back(t);
        return t;
    }
    // A one-channel float texture (R32F) of the values.
    V3DTEXTURE* FloatTexture(int w, int h, const std::vector<float>& values) {
        V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(114));
        EXPECT_NE(t, nullptr);
        textures_.push_back(t);
        EXPECT_EQ(V3D_CreateTextureData(t, w, h, 1, 1), 1);
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_EQ(V3D_LockTexture(t, 0, 0, &bits, &pitch, nullptr), 1);
        for (int y = 0; y < h && bits; ++y)
            memcpy(static_cast<uint8_t*>(bits) + y * pitch, &values[size_t(y * w)], size_t(w) * 4);
        V3D_UnlockTexture(t, 0, 0);
        return t;
    }
    // Draws the image point-sampled at the top-left of the back buffer.
    void Show(const Img& img) {
        V3DTEXTURE* t = Texture(img);
        V3D_TexBlend_Modulate();
        V3D_SetTextureFilter(0, 0);
        glscene::Quad(t, 0, 0, float(img.w), float(img.h), 0xFFFFFFFFu);
        V3D_FlushBatch();
        V3D_SetTexture(nullptr, 0);
        V3D_SetTextureFilter(0, 1);
    }
    // A target filled with the image (through the back buffer; the 8-bit colours are what it then holds).
    void Fill(V3DTEXTURE* target, const Img& img) {
        Show(img);
        V3D_CopyBackBufferToTexture(target);
    }
    static Img FromArgb(const uint8_t* bytes, int w, int h, int pitch) {
        Img out(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = bytes + y * pitch + 4 * x;  // B, G, R, A
                out.at(x, y) = {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, p[3] / 255.0};
            }
        return out;
    }
    Img Read(V3DTEXTURE* target) {
        void* bytes = V3D_ReadRenderTexture(target, 0, 0, target->width, target->height);
        EXPECT_NE(bytes, nullptr);
        if (!bytes)
            return Img(target->width, target->height);
        Img out = FromArgb(static_cast<uint8_t*>(bytes), target->width, target->height, 4 * target->width);
        V3D_Free(bytes);
        return out;
    }
    Img ReadBack(int w = kW, int h = kH) {
        const std::vector<uint32_t> words = glscene::ReadBackBuffer(w, h);
        return FromArgb(reinterpret_cast<const uint8_t*>(words.data()), w, h, 4 * w);
    }

    static inline std::string previous_;
    static inline bool opened_ = false;
    V3DTEXTURE* ordered_[8] = {};
    int count_ = 0;
    std::vector<V3DTEXTURE*> textures_;
    V3DCAMERA camera_{};
    float corners_[4][3] = {};
    float cornersWorld_[4][3] = {};
};

// A test pattern: smooth ramps with a few bright squares.
inline Img Pattern(int w, int h, double bright = 0.95) {
    Img img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool spot = (x / 8 + y / 8) % 3 == 0;
            img.at(x, y) = spot ? Rgba{bright, bright * 0.9, bright * 0.8, 1}
                                : Rgba{x / double(w) * 0.6, y / double(h) * 0.5, 0.3, 1};
        }
    return img.Quantised();
}

}  // namespace glpost
