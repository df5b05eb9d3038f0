// Shared fixture of the 2D, line, font and flare tests: an open recording context and the vertices the batch drew.
#pragma once

#include <cmath>
#include <vector>

#include "render/tests/render_test_support.h"
#include "render/v3d_2d.h"

namespace rtest {

class Draw2DTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        BeforeOpen();
        Open();
        V3D_ClearClipRect();
        V3D_SetColor(0xFFFFFFFFu);
        V3D_SetDepth2D(0.0f);
    }
    void TearDown() override {
        V3D_ClearClipRect();
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        DeviceTest::TearDown();
    }
    // Scripts the machine before the context opens.
    virtual void BeforeOpen() {}
    // An A8R8G8B8 texture released by the fixture.
    V3DTEXTURE* Texture(int width, int height) {
        V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        EXPECT_EQ(V3D_CreateTextureData(t, width, height, 1, 1), 1);
        textures_.push_back(t);
        return t;
    }
    // Draws what the batch holds and returns every vertex drawn since the log was cleared (fans resolved into
    // triangles, lines as pairs); the log is cleared afterwards.
    static std::vector<V3DTLVERTEX> Drawn() {
        V3D_FlushBatch();
        std::vector<V3DTLVERTEX> all;
        for (const auto& call : gfx::record::GetLog())
            if (call.text.rfind("DrawIndexedPrimitive", 0) == 0 || call.text.rfind("DrawPrimitive", 0) == 0)
                for (size_t i = 0; i + 32 <= call.data.size(); i += 32) {
                    V3DTLVERTEX v;
                    memcpy(&v, call.data.data() + i, 32);
                    all.push_back(v);
                }
        gfx::record::ClearLog();
        return all;
    }
    // The vertices of the last draw.
    static std::vector<V3DTLVERTEX> LastDraw() {
        std::vector<V3DTLVERTEX> all;
        const auto& log = gfx::record::GetLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->text.rfind("Draw", 0) == 0) {
                for (size_t i = 0; i + 32 <= it->data.size(); i += 32) {
                    V3DTLVERTEX v;
                    memcpy(&v, it->data.data() + i, 32);
                    all.push_back(v);
                }
                break;
            }
        return all;
    }
    // The four corners of quad `index` of resolved fan vertices (0, 1, 2 / 0, 2, 3).
    static std::vector<V3DTLVERTEX> Corners(const std::vector<V3DTLVERTEX>& v, size_t index = 0) {
        if (v.size() < 6 * (index + 1))
            return {};
        const size_t b = 6 * index;
        return {v[b], v[b + 1], v[b + 2], v[b + 5]};
    }
    std::vector<V3DTEXTURE*> textures_;
};

}  // namespace rtest
