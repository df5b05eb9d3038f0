// Shared fixture of the interior level tests: the recording device, a private folder on the file layer's search path
// that level files, scripts and textures are written into, and a small lightmapped level.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "scene/interior/level_pack.h"
#include "scene/interior/level_settings.h"
#include "scene/interior/v3d_level.h"
#include "tools/image_builders.h"
#include "tools/level_writer.h"

class LevelTest : public ::testing::Test {
protected:
    void SetUp() override {
        VF_Init();
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        V3D_ResetLevelRenderSettings();
        V3D_SetLightmapQuality(2);
        folder_ = std::make_unique<os::TempDir>("zx_level");
        VF_PushPath((folder_->path() + "/").c_str(), nullptr);
    }
    void TearDown() override {
        V3D_FreeLevel(level_);
        level_ = nullptr;
        V3D_FreeLevelPack();
        V3D_DestroyLevelIndexBuffer();
        VF_PopPath();
        folder_.reset();
        V3D_Shutdown();
        V3D_SetLightmapQuality(2);
    }
    void Write(const std::string& name, const std::string& bytes) { folder_->Write(name, bytes); }
    // Writes the level as "maps/<name>.ilv" and loads it through the ".bsp" name.
    V3DLEVEL* Load(const levelwriter::Level& level, const char* name = "room", V3DLIST* missing = nullptr,
                   int fromPack = 0) {
        Write(std::string("maps/") + name + ".ilv", levelwriter::Ilv(level));
        V3D_FreeLevel(level_);
        level_ = V3D_LoadLevel((std::string("maps/") + name + ".bsp").c_str(), nullptr, 1.0f, fromPack, missing);
        return level_;
    }

    std::unique_ptr<os::TempDir> folder_;
    V3DLEVEL* level_ = nullptr;
};

// A LevelTest whose working folder is the private folder (for files written and read by plain name).
class FolderLevelTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        previous_ = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(folder_->path().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(previous_.c_str()), 0);
        LevelTest::TearDown();
    }
    std::string previous_;
};

// A level of n quads of shader reference 0 side by side, one lightmap, wrapped in one cluster.
inline levelwriter::Level QuadLevel(int quads, uint32_t version = 7) {
    levelwriter::Level l;
    l.version = version;
    l.shaderRefs.push_back(levelwriter::Ref("textures/base/floor"));
    for (int i = 0; i < quads; ++i)
        levelwriter::AddQuad(&l, 0, 0, float(i), 0, float(i + 1), 1, 0);
    l.lightmaps.push_back(levelwriter::FlatLightmap(10, 20, 30));
    levelwriter::AddSingleCluster(&l);
    return l;
}

// A 4 x 4 uncompressed 24-bit TGA whose every byte is value, as file bytes.
inline std::string Tga4(uint8_t value = 200) {
    const std::vector<uint8_t> v = tools::MakeTga(2, 24, 4, 4, true, std::vector<uint8_t>(48, value));
    return std::string(v.begin(), v.end());
}
