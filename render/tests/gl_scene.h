// Scenes and pixel helpers shared by the OpenGL drawing tests: the same draw is checked headless and in a window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"

namespace glscene {

constexpr int kSize = 32;
constexpr uint32_t kClear = 0xFF000000u;

// Base of a suite that draws on OpenGL offscreen (Mesa's software rasteriser): every GL error fails its tests,
// and the graphics backend selected before the suite comes back after it (and wherever a test calls
// RestoreBackend).
class OffscreenGLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gltest::WatchGLErrors();
        previous_ = gfx::SelectedBackend();
    }
    static void TearDownTestSuite() { RestoreBackend(); }
    static void RestoreBackend() { gfx::SelectBackend(previous_.c_str()); }
    // The GL backend, the device and a width x height X8R8G8B8 context with a D24S8 depth buffer (a fatal
    // failure when there is none: the caller's SetUp checks HasFatalFailure).
    static void OpenContext(int width, int height) {
        ASSERT_TRUE(gfx::SelectBackend("gl"));
        ASSERT_EQ(V3D_Init(), V3D_OK) << "no OpenGL 3.3 core context offscreen";
        ASSERT_EQ(V3D_CreateContext(0, 0, width, height, gfx::FMT_X8R8G8B8, 0, gfx::FMT_D24S8, 60, 0), V3D_OK);
    }

private:
    static inline std::string previous_;
};

// Colour channels compared within a tolerance: 8-bit values go through float arithmetic and interpolation. The
// back buffer is X8R8G8B8, so its alpha byte carries no meaning and is not compared.
inline ::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 2) {
    for (int shift = 0; shift < 24; shift += 8) {
        int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[64];
            snprintf(text, sizeof text, "0x%08X, expected 0x%08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// One channel of a linear mix: a * f + b * (1 - f), rounded as the hardware writes it.
inline uint32_t Mix(uint32_t a, uint32_t b, double f) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        double v = double((a >> shift) & 0xFF) * f + double((b >> shift) & 0xFF) * (1.0 - f);
        out |= uint32_t(v + 0.5) << shift;
    }
    return out;
}

// A point-sampled A8R8G8B8 texture, texels given row by row; null (with a test failure) when it cannot be made.
// The caller releases it with V3D_ReleaseTexture.
inline V3DTEXTURE* MakeTexture(int width, int height, const std::vector<uint32_t>& texels) {
    V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    EXPECT_NE(t, nullptr);
    if (!t)
        return nullptr;
    EXPECT_EQ(V3D_CreateTextureData(t, width, height, 1, 1), 1);
    void* bits = nullptr;
    int pitch = 0;
    EXPECT_EQ(V3D_LockTexture(t, 0, 0, &bits, &pitch, nullptr), 1);
    if (!bits)
        return t;
    for (int y = 0; y < height; ++y)
        memcpy(static_cast<uint8_t*>(bits) + y * pitch, &texels[size_t(y * width)], size_t(width) * 4);
    V3D_UnlockTexture(t, 0, 0);
    return t;
}

// Red, green / blue, white: each quadrant of a stretched draw shows one texel.
inline const std::vector<uint32_t> kCheckerTexels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};

// A screen-space quad through the batch covering pixels [x0, x1) x [y0, y1): corners on pixel edges, half a pixel
// before the pixel centres. Diffuse per corner in fan order: top left, top right, bottom right, bottom left.
inline void Quad(V3DTEXTURE* t, float x0, float y0, float x1, float y1, const uint32_t diffuse[4],
                 uint32_t specular = 0xFF000000u) {
    V3DTLVERTEX* v = V3D_AllocPolygon(4, t);
    ASSERT_NE(v, nullptr);
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
        v[i] = V3DTLVERTEX{xs[i] - 0.5f, ys[i] - 0.5f, 0.5f, 1, diffuse[i], specular, us[i], vs[i]};
}
inline void Quad(V3DTEXTURE* t, float x0, float y0, float x1, float y1, uint32_t diffuse,
                 uint32_t specular = 0xFF000000u) {
    const uint32_t d[4] = {diffuse, diffuse, diffuse, diffuse};
    Quad(t, x0, y0, x1, y1, d, specular);
}

// The back buffer (width x height from its top-left corner) read as ARGB words, top row first; unreadable pixels stay
// 0xDEADBEEF (with a test failure).
inline std::vector<uint32_t> ReadBackBuffer(int width, int height) {
    std::vector<uint32_t> pixels(size_t(width * height), 0xDEADBEEFu);
    gfx::Device* device = V3D_GetDevice();
    gfx::Surface* copy = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(uint32_t(width), uint32_t(height), gfx::FMT_A8R8G8B8,
                                                  gfx::POOL_SYSTEMMEM, &copy),
              gfx::kOk);
    if (!copy)
        return pixels;
    gfx::LockedRect r{};
    if (device->GetRenderTargetData(V3D_GetBackBufferSurface(), copy) == gfx::kOk &&
        copy->LockRect(&r, nullptr, gfx::LOCK_READONLY) == gfx::kOk) {
        for (int y = 0; y < height; ++y)
            memcpy(&pixels[size_t(y * width)], static_cast<uint8_t*>(r.bits) + y * r.pitch, size_t(width) * 4);
        copy->UnlockRect();
    } else {
        ADD_FAILURE() << "back buffer read-back failed";
    }
    copy->Release();
    return pixels;
}
inline std::vector<uint32_t> ReadBackBuffer() {
    return ReadBackBuffer(kSize, kSize);
}

inline uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[size_t(y * kSize + x)];
}

struct PixelCase {
    int x, y;
    uint32_t expected;
};

// The checker texture stretched over pixels 8..23 and modulated by half grey: each full channel becomes 0x80
// (0xFF * 0x80 / 0xFF). Call inside a frame on a kSize x kSize back buffer cleared to kClear.
inline void DrawModulatedChecker(V3DTEXTURE* checker) {
    V3D_TexBlend_Modulate();
    V3D_SetTextureFilter(0, 0);
    Quad(checker, 8, 8, 24, 24, 0xFF808080u);
}
inline const PixelCase kModulatedCheckerPixels[] = {
    {8, 8, 0xFF800000u},
    {15, 15, 0xFF800000u},
    {16, 8, 0xFF008000u},
    {23, 15, 0xFF008000u},
    {8, 16, 0xFF000080u},
    {15, 23, 0xFF000080u},
    {16, 16, 0xFF808080u},
    {23, 23, 0xFF808080u},
    // The pixels just outside each edge keep the clear colour: the half-pixel rule puts the quad exactly.
    {7, 8, kClear},
    {24, 8, kClear},
    {8, 7, kClear},
    {8, 24, kClear},
};

}  // namespace glscene
