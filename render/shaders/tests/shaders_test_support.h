// Shared fixture of the shader-library tests: a recording device with a chosen pixel shader version, model parts
// with real buffers, textures, and a clean shutdown of the registry and the runs.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "models/v3d_model.h"
#include "render/shaders/shader_handles.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_camera.h"
#include "render/v3d_format.h"

namespace stest {

class ShadersTest : public rtest::DeviceTest {
protected:
    void TearDown() override {
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        for (auto* b : vbs_)
            V3D_DestroyVertexBuffer(b);
        for (auto* b : ibs_)
            V3D_DestroyIndexBuffer(b);
        for (auto* p : parts_)
            delete p;
        V3D_SetRenderPassMask(7);
        for (int i = 0; i < 4; ++i)
            V3D_SetShadowCascade(i, nullptr, nullptr, 0, nullptr);
        V3D_SetRenderDump(nullptr);
        DeviceTest::TearDown();
    }
    // Opens a context on an adapter with this pixel shader version (vertex shader 3.0) and starts the first run.
    void OpenRun(uint32_t psVersion) {
        gfx::record::GetMachine().adapters = {
            gfx::record::MakeAdapter(0x10DE, 0x1, "card", gfx::VertexShaderVersion(3, 0), psVersion)};
        Open();
        V3D_BeginModelDraw();
        camera_ = V3DCAMERA{};
        for (int i = 0; i < 16; ++i)
            camera_.view.m[i] = camera_.proj.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        gfx::record::ClearLog();
    }
    // A static part of n triangles over 3n vertices, indices 0..3n-1 in order, in buffers of its own.
    V3DMESHPART* Part(int triangles) {
        auto* part = new V3DMESHPART{};
        parts_.push_back(part);
        part->vertexCount = 3 * triangles;
        part->triangleCount = triangles;
        part->vertexBuffer = V3D_CreateVertexBuffer(0, part->vertexCount, 0, 1, 0);
        part->indexBuffer = V3D_CreateIndexBuffer(3 * triangles, 0, 1, 0, 0);
        vbs_.push_back(part->vertexBuffer);
        ibs_.push_back(part->indexBuffer);
        indices_.emplace_back(size_t(3 * triangles));
        for (int i = 0; i < 3 * triangles; ++i)
            indices_.back()[size_t(i)] = uint16_t(i);
        part->indices = indices_.back().data();
        // Vertex i has position x = i, so a draw's data tells which vertices it read.
        auto* v = static_cast<float*>(V3D_LockVertexBuffer(part->vertexBuffer, part->vertexCount));
        memset(v, 0, size_t(32 * part->vertexCount));
        for (int i = 0; i < part->vertexCount; ++i)
            v[8 * i] = float(i);
        V3D_UnlockVertexBuffer(part->vertexBuffer);
        void* ix = V3D_LockIndexBuffer(part->indexBuffer, 3 * triangles);
        memcpy(ix, part->indices, size_t(6 * triangles));
        V3D_UnlockIndexBuffer(part->indexBuffer);
        return part;
    }
    V3DTEXTURE* Texture(int width, int height) {
        V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        EXPECT_EQ(V3D_CreateTextureData(t, width, height, 1, 1), 1);
        textures_.push_back(t);
        return t;
    }
    // A queued item on the type, its texture factor off and culling NONE.
    V3DRENDERITEM* Queue(V3DSHADERTYPE* type, V3DMESHPART* part) {
        V3DRENDERITEM* item = V3D_NewRenderItem(part, type);
        EXPECT_NE(item, nullptr);
        item->texFactor[0] = -1;
        item->cullMode = 1;
        V3D_QueueAppend(item, type);
        return item;
    }
    // Position x of every vertex the draws in the log read, in drawing order.
    static std::vector<float> DrawnX() {
        std::vector<float> xs;
        for (const auto& call : gfx::record::GetLog())
            if (call.text.rfind("DrawIndexedPrimitive", 0) == 0)
                for (size_t i = 0; i + 32 <= call.data.size(); i += 32) {
                    float x;
                    memcpy(&x, call.data.data() + i, 4);
                    xs.push_back(x);
                }
        return xs;
    }
    // Register r of the last upload of that kind ("SetVertexShaderConstantF") that covers it.
    static std::vector<float> Register(const std::string& method, int r) {
        const auto& log = gfx::record::GetLog();
        for (size_t i = log.size(); i-- > 0;) {
            unsigned first = 0, count = 0;
            if (log[i].text.rfind(method + " ", 0) != 0 ||
                sscanf(log[i].text.c_str() + method.size(), "%u %u", &first, &count) != 2)
                continue;
            if (unsigned(r) < first || unsigned(r) >= first + count)
                continue;
            std::vector<float> v(4);
            memcpy(v.data(), log[i].data.data() + 16 * (unsigned(r) - first), 16);
            return v;
        }
        return {};
    }
    // Registry entry names in order.
    static std::vector<std::string> TypeNames() {
        std::vector<std::string> names;
        for (V3DLISTNODE* n = V3D_GetShaderTypeRegistry()->head; n; n = n->next)
            names.emplace_back(n->name);
        return names;
    }
    V3DCAMERA camera_{};
    std::vector<V3DTEXTURE*> textures_;
    std::vector<V3DVERTEXBUFFER*> vbs_;
    std::vector<V3DINDEXBUFFER*> ibs_;
    std::vector<V3DMESHPART*> parts_;
    std::vector<std::vector<uint16_t>> indices_;
};

}  // namespace stest
