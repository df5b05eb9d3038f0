// Shared fixture of the screen-pass tests on the recording device: a small context at a chosen pixel shader version
// with the start-up's targets, a camera, a depth texture, an archive holding the passes' files, and the log read back
// as the chain's steps ("ps_glare_bright>back" for a draw, "copy>glare" for a copy into a target).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/post/post.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_camera.h"
#include "render/v3d_capture.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "tools/image_builders.h"

namespace ptest {

inline std::vector<std::string> Repeat(const std::vector<std::string>& steps, int times) {
    std::vector<std::string> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), steps.begin(), steps.end());
    return out;
}
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class PostTest : public rtest::DeviceTest {
protected:
    void TearDown() override {
        PostFX_Shutdown();
        for (int i = 0; i < count_; ++i)
            if (ordered_[i])
                V3D_ReleaseTexture(ordered_[i]);
        PostFX_ForgetTargets();
        V3D_WorkTexture = nullptr;
        count_ = 0;
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        textures_.clear();
        if (archive_)
            VF_CloseDir(archive_);
        archive_ = nullptr;
        g_aoMode = 0;
        g_dofOn = 0;
        g_shaftOn = 1;
        DeviceTest::TearDown();
        V3D_ListSystemShutdown();
    }
    // A small screen keeps the targets' memory (and so the tests) light.
    static constexpr int kW = 160, kH = 120;
    // A kW x kH context on an adapter of that pixel shader version (with the float formats), its targets made as
    // the start-up makes them (sizes in `refused` refused), and an archive with the occlusion noise.
    void OpenAt(uint32_t psVersion, std::set<uint32_t> refused = {}) {
        V3D_ListSystemInit();
        VF_Init();
        auto& m = gfx::record::GetMachine();
        m.adapters = {gfx::record::MakeAdapter(0x10DE, 0x1, "card", gfx::VertexShaderVersion(3, 0), psVersion)};
        m.adapters[0].textureFormats.insert({114, 112, 113});
        m.refusedTextureSizes = std::move(refused);
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, kW, kH, 22, 0, 75, 60, 0), 0);
        V3D_FlushRenderStates();
        count_ = PostFX_CreateTargets(kW, kH, ordered_, 8);
        V3D_WorkTexture = g_postWork;
        for (int i = 0; i < 16; ++i)
            camera_.viewProj.m[i] = camera_.view.m[i] = camera_.proj.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        camera_.farDist = 1000.0f;
        archive_ = VF_OpenDirFile((tmp_ / "data.dir").c_str());
        const std::vector<uint8_t> noise = tools::MakeTga(2, 32, 4, 4, true, std::vector<uint8_t>(64, 0x80));
        VF_RemoveFile(archive_, "rnoise4x4.tga");
        EXPECT_EQ(VF_AddBuffer(archive_, noise.data(), uint32_t(noise.size()), "rnoise4x4.tga", 0), 0);
        frame_ = PostFxFrame{};
        frame_.graphicsFlags = 0x20;
        frame_.glareThreshold = -0.7f;
        frame_.shadowStrength = 0.6f;
        frame_.archive = archive_;
        frame_.textureFormat = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        gfx::record::ClearLog();
    }
    V3DTEXTURE* Target(int32_t code, int w, int h) {
        V3DTEXTURE* t = V3D_CreateRenderTexture(V3D_GetFormatByCode(code), w, h, 0);
        EXPECT_NE(t, nullptr);
        textures_.push_back(t);
        return t;
    }
    V3DTEXTURE* Volume(int n) {
        V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        EXPECT_EQ(V3D_CreateVolumeTextureData(t, n, n, n), 1);
        textures_.push_back(t);
        return t;
    }
    // The log as steps: draws named by the pixel program in force and the surface drawn into, copies by the target.
    std::vector<std::string> Steps() {
        std::map<std::string, std::string> surfaces;
        const std::pair<V3DTEXTURE*, const char*> named[] = {
            {g_postSceneCopy, "sceneCopy"}, {g_postGlare, "glare"},          {g_postShaftA, "shaftA"},
            {g_postShaftB, "shaftB"},       {g_postDepthHalf, "depthHalf"},  {g_postAOHalf, "aoHalf"},
            {g_postWork, "work"},           {g_postSceneCopy2, "sceneCopy2"}};
        for (auto [t, name] : named)
            if (t)
                surfaces[rtest::Name(t->surface)] = name;
        std::string program = "none", target = "back";
        std::vector<std::string> steps;
        for (const auto& call : gfx::record::GetLog()) {
            char a[64] = {}, b[64] = {};
            const std::string& t = call.text;
            if (t.rfind("SetPixelShader ", 0) == 0 && sscanf(t.c_str(), "SetPixelShader %63s", a) == 1) {
                // Programs are named "ps:<name>#<serial>".
                program = a;
                program = program == "null" ? "none" : program.substr(3, program.find('#') - 3);
            } else if (sscanf(t.c_str(), "SetRenderTarget 0 %63s", a) == 1)
                target = surfaces.count(a) ? surfaces[a] : "back";
            else if (t.rfind("DrawIndexedPrimitive", 0) == 0)
                steps.push_back(program + ">" + target);
            else if (t.rfind("StretchRect ", 0) == 0 && sscanf(t.c_str(), "StretchRect %63s %63s", a, b) == 2)
                steps.push_back(std::string(surfaces.count(a) ? "stretch>" : "copy>") +
                                (surfaces.count(b) ? surfaces[b] : b));
        }
        return steps;
    }
    os::TempDir tmp_;
    VFDIR* archive_ = nullptr;
    V3DTEXTURE* ordered_[8] = {};
    int count_ = 0;
    std::vector<V3DTEXTURE*> textures_;
    V3DCAMERA camera_{};
    PostFxFrame frame_{};
};

}  // namespace ptest
