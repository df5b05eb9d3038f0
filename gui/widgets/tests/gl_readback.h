// What the GL widget tests share: reading the back buffer back and comparing colours within a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gfx/gfx.h"
#include "render/v3d_device.h"

namespace wtest {

// The back buffer's top-left width x height pixels, rows top down (0xDEADBEEF everywhere when it cannot be read).
inline std::vector<uint32_t> ReadBackBuffer(int width, int height) {
    std::vector<uint32_t> pixels(size_t(width * height), 0xDEADBEEFu);
    gfx::Device* device = V3D_GetDevice();
    gfx::Surface* copy = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, gfx::FMT_A8R8G8B8, gfx::POOL_SYSTEMMEM, &copy),
              gfx::kOk);
    if (!copy)
        return pixels;
    gfx::LockedRect r{};
    if (device->GetRenderTargetData(V3D_GetBackBufferSurface(), copy) == gfx::kOk &&
        copy->LockRect(&r, nullptr, gfx::LOCK_READONLY) == gfx::kOk) {
        for (int y = 0; y < height; ++y)
            std::memcpy(&pixels[size_t(y * width)], static_cast<uint8_t*>(r.bits) + y * r.pitch, width * 4);
        copy->UnlockRect();
    } else {
        ADD_FAILURE() << "back buffer read-back failed";
    }
    copy->Release();
    return pixels;
}

// The red, green and blue channels of a and b differ by at most tolerance each (alpha left out).
inline bool NearRgbChannels(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tolerance)
            return false;
    return true;
}

}  // namespace wtest
