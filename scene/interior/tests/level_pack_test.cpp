// The level shader pack: reading rows and shaders, binding a level from it, and refusing malformed packs.
#include <cstring>

#include "render/texture_manager.h"
#include "render/v3d_format.h"
#include "scene/interior/tests/level_test_support.h"

namespace {

using levelwriter::Pack;
using levelwriter::PackShader;

// Builds a shader with a lightmap stage followed by a textured one. row0 and row1 are the pack
// rows for the first two texture slots of the second stage, with -1 for an empty slot.
PackShader TwoStageShader(const char* name, int32_t row0, int32_t row1) {
    PackShader s;
    s.name = name;
    s.record.flags = V3D_SHF_LIGHTMAPPED;
    s.record.cull = 2;
    s.record.stageCount = 2;
    s.record.sort = 3;
    s.record.stages[0].tcGen = V3D_TCGEN_LIGHTMAP;
    s.record.stages[0].blendSrc = 2, s.record.stages[0].blendDst = 1;
    s.record.stages[1].blendSrc = 9, s.record.stages[1].blendDst = 3;
    s.record.stages[1].tcModCount = 1;
    s.record.stages[0].tcModCount = 0;
    s.rows[1][0] = row0;
    s.rows[1][1] = row1;
    // One list per stage, and their lengths must match the tcModCount values above: none for the
    // lightmap stage, one rotation for the textured stage.
    s.tcMods = {{}, {{V3D_TCMOD_ROTATE, 0, {-300, 0, 0, 0, 0, 0}}}};
    return s;
}

Pack BasicPack() {
    Pack p;
    p.names = {"stone", "wood"};
    levelwriter::PackRow r0;
    r0.name = "textures/a/floor.dds";
    r0.hash = 0x1234;
    // The two sizes come back as width and height, and the two bytes as faces and levels. Nine
    // levels are the full chain from 256 down to 1.
    r0.size0 = 256;
    r0.size1 = 128;
    r0.bytes[0] = 1;
    r0.bytes[1] = 9;
    levelwriter::PackRow r1;
    r1.formatCode = 0x31;  // DXT3
    r1.name = "textures/a/glass.dds";
    p.rows = {r0, r1};
    p.shaders.push_back(TwoStageShader("textures/a/floor", 0, -1));
    // Material 1 is an index into the pack's names, here "wood".
    p.shaders.back().material = 1;
    // The record has the same flags as the floor's, so the light volume flag expected after
    // loading can only come from the name. The shader uses row 0 again, which makes that row
    // shared.
    p.shaders.push_back(TwoStageShader("textures/a/glass_lvol_x", 1, 0));
    return p;
}

class PackTest : public LevelTest {
protected:
    int LoadPack(const Pack& p) {
        // Every pack is written under the same name, the one the loader opens when it is given no
        // path. The formats passed are the ones used for plain rows and for rows with alpha.
        Write("ilvpack.vmp", levelwriter::LevelPack(p));
        return V3D_LoadLevelPack(nullptr, V3D_GetFormatByCode(V3D_FMT_R5G6B5), V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    }
};

TEST_F(PackTest, RowsAndShadersRoundTrip) {
    EXPECT_EQ(V3D_LoadLevelPack(nullptr, nullptr, nullptr), 0);  // no file
    ASSERT_EQ(LoadPack(BasicPack()), 1);
    V3DTEXLOAD info;
    ASSERT_STREQ(V3D_GetLevelPackTexture(&info, 0), "textures/a/floor.dds");
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.height, 128);
    EXPECT_EQ(info.faces, 1);
    EXPECT_EQ(info.levels, 9);
    // The texture object exists as soon as the pack is read, before its image is loaded, so
    // shaders can already point to it.
    ASSERT_NE(info.texture, nullptr);
    EXPECT_EQ(info.format->code, V3D_FMT_R5G6B5);
    // Kept aside because the next call overwrites info; the level's shader must later point to
    // this very texture.
    V3DTEXTURE* row0 = info.texture;
    ASSERT_TRUE(V3D_GetLevelPackTexture(&info, 1));
    // A device without DXT3 gets the alpha format handed to the pack loader, so both results are
    // right.
    const V3DFORMAT* dxt3 = V3D_GetFormatByCode(V3D_FMT_DXT3);
    EXPECT_EQ(info.format->code, dxt3 ? V3D_FMT_DXT3 : V3D_FMT_A8R8G8B8);
    // Indices just outside both ends give null, and info may be null.
    EXPECT_EQ(V3D_GetLevelPackTexture(nullptr, 2), nullptr);
    EXPECT_EQ(V3D_GetLevelPackTexture(nullptr, -1), nullptr);

    // A level bound from the pack: texture slots, flags, the material, tcmods, pending rows and a missing name.
    levelwriter::Level l;
    // The capitals show that names are matched without regard to case. The 0x4000 belongs to the
    // level's reference, not to the pack, and is added to the shader's flags.
    l.shaderRefs = {levelwriter::Ref("Textures/A/Floor", 0x4000), levelwriter::Ref("textures/a/glass_lvol_x"),
                    levelwriter::Ref("textures/none")};
    levelwriter::AddQuad(&l, 0, 0, 0, 0, 1, 1, 0);
    levelwriter::AddQuad(&l, 1, 0, 1, 0, 2, 1, 0);
    levelwriter::AddQuad(&l, 2, 0, 2, 0, 3, 1, 0);
    levelwriter::AddSingleCluster(&l);
    V3DLIST* missing = V3D_ListCreate();
    ASSERT_NE(Load(l, "room", missing, 1), nullptr);
    // A name the pack lacks is reported in the list but does not fail the load; its shader is left
    // with no stages.
    EXPECT_EQ(missing->count, 1);
    EXPECT_STREQ(V3D_ListGetAt(missing, 0, nullptr, nullptr), "textures/none");
    V3D_ListDestroy(missing);
    const V3DLEVELSHADER& floor = level_->shaders[0];
    EXPECT_EQ(floor.flags, V3D_SHF_LIGHTMAPPED | V3D_SHF_SURFACE4000);
    EXPECT_STREQ(floor.material, "wood");
    // The lightmap stage got its light stage after it.
    ASSERT_EQ(floor.stageCount, 3);
    EXPECT_EQ(floor.stages[1].tcGen, V3D_TCGEN_LIGHTPASS);
    // The inserted light stage moves the pack's second stage from index 1 to 2, and its textures
    // and tcmods have to move with it.
    EXPECT_EQ(floor.stages[2].textures[0], row0);
    EXPECT_EQ(floor.stages[2].textures[1], nullptr);
    EXPECT_EQ(floor.texture, row0);
    ASSERT_EQ(floor.stages[2].tcModCount, 1);
    EXPECT_EQ(floor.stages[2].tcMods[0].p[0], -300.0f);
    EXPECT_EQ(floor.stages[0].tcMods, nullptr);
    EXPECT_TRUE(level_->shaders[1].flags & V3D_SHF_LIGHTVOLUME);
    EXPECT_EQ(level_->shaders[2].stageCount, 0);
    // Both rows are used and not loaded yet: each pending once.
    EXPECT_EQ(V3D_GetLevelPackTextureCount(level_), 2);
    // The floor uses row 0 and the glass uses rows 1 and 0: three uses, but two entries, with the
    // glass second.
    EXPECT_STREQ(V3D_GetLevelPackTextureInfo(level_, 1, nullptr), "textures/a/glass.dds");
    EXPECT_EQ(V3D_GetLevelPackTextureInfo(level_, 2, nullptr), nullptr);
    // Lightmaps wait for the device preparation.
    EXPECT_TRUE(level_->lightmaps.empty());
    V3D_PrepareLevelDevice(level_);
    EXPECT_EQ(level_->lightmaps.size(), 1u);
    // Three quads with three different shaders give three batches.
    EXPECT_EQ(level_->batches.size(), 3u);
}

TEST_F(PackTest, MalformedPacksAreRefused) {
    struct Case {
        const char* name;
        void (*spoil)(Pack*);
    };
    // Each entry breaks one limit of the basic pack: it has rows 0 and 1 and names 0 and 1, so 2
    // is the first bad index for both, and its two shaders carry one tcmod each, which exceeds a
    // declared total of 1.
    const Case cases[] = {
        {"nine stages", [](Pack* p) { p->shaders[0].record.stageCount = 9; }},
        {"tcmods over the total", [](Pack* p) { p->tcModTotal = 1; }},
        {"texture row", [](Pack* p) { p->shaders[0].rows[1][0] = 2; }},
        {"material index", [](Pack* p) { p->shaders[0].material = 2; }},
        {"format nibble", [](Pack* p) { p->rows[0].formatCode = 0x02; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pack p = BasicPack();
        c.spoil(&p);
        EXPECT_EQ(LoadPack(p), 0);
        // A refused pack must leave nothing behind that a later level could be bound to.
        EXPECT_FALSE(V3D_LevelPackLoaded());
    }
    const std::string good = levelwriter::LevelPack(BasicPack());
    // The cuts run from the first few bytes to a single missing byte at the end.
    for (size_t cut : {size_t(3), size_t(20), good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE(cut);
        Write("ilvpack.vmp", good.substr(0, cut));
        EXPECT_EQ(V3D_LoadLevelPack(nullptr, nullptr, nullptr), 0);
    }
    // Without names there are no name offsets; a second load replaces the first pack.
    Pack p = BasicPack();
    // With the names gone a material index would point at nothing, so the shaders are set to -1,
    // no material.
    p.names.clear();
    for (PackShader& s : p.shaders)
        s.material = -1;
    EXPECT_EQ(LoadPack(p), 1);
    const int textures = V3D_GetTextureCount();
    EXPECT_EQ(LoadPack(p), 1);
    // An unchanged count means the second load released the textures of the pack it replaced.
    EXPECT_EQ(V3D_GetTextureCount(), textures);
}

TEST_F(PackTest, NamesAreReadUpTo512Bytes) {
    std::string name;
    const uint8_t shortName[] = {'a', 'b', 0, 'c'};
    // The result is the number of bytes used, with the closing zero: 3 for "ab", so the next field
    // starts at 'c'. The zero is not part of the name.
    EXPECT_EQ(V3D_LevelPackReadName(shortName, sizeof shortName, &name), 3);
    EXPECT_EQ(name, "ab");
    const std::string longName(600, 'x');
    // No zero within the first 512 bytes: reading stops there and the name is cut to 512 of its
    // 600 characters, with no error.
    EXPECT_EQ(V3D_LevelPackReadName(reinterpret_cast<const uint8_t*>(longName.data()), longName.size(), &name), 512);
    EXPECT_EQ(name.size(), 512u);
    // Only 'a' and 'b' are available, so the data ends before a closing zero or the limit is met,
    // and that is an error.
    EXPECT_EQ(V3D_LevelPackReadName(shortName, 2, &name), -1);
}

}  // namespace
