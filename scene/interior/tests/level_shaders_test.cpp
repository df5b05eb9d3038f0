// The level shader setup: scripts found in "scripts", stage textures by extension, the default lightmapped shader,
// batches and their order, door batches, window shaders and the light stages.
#include <unistd.h>

#include <filesystem>

#include "scene/interior/tests/level_test_support.h"
#include "tools/image_builders.h"

namespace {

std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// A 4 x 4 opaque image as a one-level MIP (Tga4 gives it as a 24-bit TGA).
std::string Mip4() {
    return Bytes(tools::MakeMip(2, false, 4, 4, 1, std::vector<tools::Rgba>(16, {9, 9, 9, 255})));
}

class SetupTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        // The scripts are listed from the working folder.
        previous_ = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(folder_->path().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(previous_.c_str()), 0);
        LevelTest::TearDown();
    }
    std::string previous_;
};

TEST_F(SetupTest, TexturesBatchesAndLightStages) {
    Write("scripts/level.shader",
          "textures/a/wall\n{\n{\nmap $lightmap\n}\n{\nmap textures/a/wall.tga\nblendfunc filter\n}\n}\n"
          "textures/a/bump\n{\n{\nmap $lightmap\n}\n{\nmap textures/a/n.tga\nblendfunc normalmap\n}\n"
          "{\nmap textures/a/wall.tga\nblendfunc filter\n}\n}\n"
          "textures/cmn/window\n{\n// GLASS\n{\nmap textures/a/wall.tga\nblendfunc blend\n}\n}\n"
          "textures/cmn/window_b\n{\n{\nmap textures/a/wall.tga\n}\n}\n");
    Write("scripts/other.txt", "textures/a/none\n{\n}\n");
    Write("textures/a/wall.mip", Mip4());  // preferred over the .tga the script names
    Write("textures/a/wall.tga", Tga4());
    Write("textures/a/n.tga", Tga4());
    Write("textures/a/plain.tga", Tga4());  // the default shader's image, for a reference without a script

    levelwriter::Level l;
    l.shaderRefs = {levelwriter::Ref("textures/a/wall"),     levelwriter::Ref("textures/a/bump"),
                    levelwriter::Ref("textures/cmn/window"), levelwriter::Ref("textures/cmn/window_b"),
                    levelwriter::Ref("textures/a/plain"),    levelwriter::Ref("textures/a/none")};
    l.lightmaps = {levelwriter::FlatLightmap(1, 1, 1), levelwriter::FlatLightmap(2, 2, 2)};
    levelwriter::AddQuad(&l, 0, 0, 0, 0, 1, 1, 0);
    levelwriter::AddQuad(&l, 0, 0, 1, 0, 2, 1, 0);  // shares batch 0
    levelwriter::AddQuad(&l, 0, 1, 2, 0, 3, 1, 0);  // another lightmap: batch 1
    levelwriter::AddQuad(&l, 1, 2, 3, 0, 4, 1, 0);  // lightmap index = count: lightmap 0
    levelwriter::AddQuad(&l, 2, 0, 4, 0, 5, 1, 0);
    levelwriter::AddQuad(&l, 3, 0, 5, 0, 6, 1, 0);
    levelwriter::AddQuad(&l, 4, 0, 6, 0, 7, 1, 0);
    levelwriter::AddQuad(&l, 5, 0, 7, 0, 8, 1, 0);
    levelwriter::AddQuad(&l, -1, 0, 8, 0, 9, 1, 0);
    const int door = levelwriter::AddQuad(&l, 4, 0, 9, 0, 10, 1, 0);
    l.doors.push_back(levelwriter::Door(door, 1));
    l.surfaces[size_t(door)].door = 0;
    levelwriter::AddSingleCluster(&l);
    ASSERT_NE(Load(l), nullptr);
    V3DLIST* bad = V3D_ListCreate();
    V3D_SetupLevelShaders(level_, nullptr, bad);
    ASSERT_TRUE(level_->batched);

    // Surfaces and batches: (ref, lightmap) pairs in first-use order; a negative reference joins batch 0.
    const int expectedBatch[] = {0, 0, 1, 2, 3, 4, 5, 6, 0, 5};
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(level_->surfaces[i].shader, expectedBatch[i]) << i;
    ASSERT_EQ(level_->batches.size(), 7u);
    EXPECT_EQ(level_->batches[1].lightmap, 1);
    EXPECT_EQ(level_->batches[2].lightmap, 0);
    EXPECT_EQ(level_->batches[0].shader, level_->batches[1].shader);
    EXPECT_EQ(level_->batches[5].dynamic, 1);
    EXPECT_EQ(level_->batches[0].dynamic, 0);
    // Sort keys: (ref 0, lightmap 1), a lightmapped opaque shader: (3 << 20) + (0 << 6) + 1 + 65; (ref 1,
    // lightmap 2), whose second stage is a normal map and so not the lightmapped form: 0x80000 more.
    EXPECT_EQ(level_->batches[1].sortKey, (3u << 20) + 1u + 65u);
    EXPECT_EQ(level_->batches[2].sortKey, (3u << 20) + 64u + 2u + 0x80000u + 65u);
    // The GLASS window: translucent, sort 1024 + 3 (blend with one stage sorts 7).
    EXPECT_EQ(level_->translucentBatchCount, 1);
    EXPECT_EQ(level_->batches[3].sortKey, ((1024u + 7u) << 20) + (2u << 6) + 0x80000u + 65u);
    for (size_t i = 1; i < level_->sortedBatches.size(); ++i)
        EXPECT_LE(int32_t(level_->sortedBatches[i - 1]->sortKey), int32_t(level_->sortedBatches[i]->sortKey));
    EXPECT_EQ(level_->windowShader, &level_->shaders[2]);
    EXPECT_EQ(level_->windowShader2, &level_->shaders[3]);

    // ".tga" loaded the ".mip" (one level, no built mip chain).
    const V3DLEVELSHADER& wall = level_->shaders[0];
    ASSERT_NE(wall.stages[2].textures[0], nullptr);
    EXPECT_EQ(wall.stages[2].textures[0]->levels, 1);
    EXPECT_EQ(wall.texture, wall.stages[2].textures[0]);
    EXPECT_EQ(wall.stages[2].textureNames, nullptr);
    // Light stages: after the lightmap stage (tcGen 6), or after the normal map (tcGen 7, its texture).
    ASSERT_EQ(wall.stageCount, 3);
    EXPECT_EQ(wall.stages[1].tcGen, V3D_TCGEN_LIGHTPASS);
    EXPECT_EQ(wall.stages[1].blendSrc, 2);
    EXPECT_EQ(wall.stages[1].blendDst, 2);
    const V3DLEVELSHADER& bump = level_->shaders[1];
    ASSERT_EQ(bump.stageCount, 4);
    EXPECT_EQ(bump.stages[2].tcGen, V3D_TCGEN_NORMALLIGHTPASS);
    EXPECT_EQ(bump.stages[2].textures[0], bump.stages[1].textures[0]);
    // GLASS: a one-stage shader ends with two, the copy additive.
    const V3DLEVELSHADER& window = level_->shaders[2];
    ASSERT_EQ(window.stageCount, 2);
    EXPECT_EQ(window.stages[1].tcGen, V3D_TCGEN_LIGHTPASS);
    EXPECT_EQ(window.stages[1].textures[0], window.stages[0].textures[0]);
    // The default shader from "textures/a/plain.tga".
    const V3DLEVELSHADER& plain = level_->shaders[4];
    EXPECT_EQ(plain.flags, V3D_SHF_LIGHTMAPPED);
    ASSERT_EQ(plain.stageCount, 3);  // lightmap, light stage, texture
    EXPECT_EQ(plain.stages[2].blendSrc, 9);
    EXPECT_NE(plain.stages[2].textures[0], nullptr);
    EXPECT_GT(plain.stages[2].textures[0]->levels, 1);  // built mip chain
    // The reference with neither script nor image is a bad shader, named once.
    ASSERT_EQ(bad->count, 1);
    EXPECT_STREQ(V3D_ListGetAt(bad, 0, nullptr, nullptr), "textures/a/none");
    V3D_ListDestroy(bad);
    // The shared index buffer exists; a second setup does nothing.
    EXPECT_NE(V3D_GetLevelIndexBuffer(), nullptr);
    V3D_SetupLevelShaders(level_, nullptr, nullptr);
    EXPECT_EQ(level_->batches.size(), 7u);
}

}  // namespace
