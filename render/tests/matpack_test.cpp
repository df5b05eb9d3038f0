// The material pack on the recording device: both layouts built by the test builder, sets and chains, texture
// references and entry formats, substitutes, tracks, device adaptation, and damaged files refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/list.h"
#include "platform/os/byte_order.h"
#include "render/material.h"
#include "render/matlib_update.h"
#include "render/matpack.h"
#include "render/media_owners.h"
#include "render/tests/matlib_fixture.h"
#include "render/texture_manager.h"
#include "render/v3d_texture.h"
#include "tools/matpack_builder.h"

using namespace mltest;

namespace {

constexpr uint32_t kThumbHash = 0x1234;
V3DTEXTURE* g_thumbnail = nullptr;
// Answers for a single hash, so exactly the entry carrying kThumbHash receives a thumbnail.
V3DTEXTURE* FindThumb(uint32_t hash, const char*) {
    return hash == kThumbHash ? g_thumbnail : nullptr;
}

// The tests give variants different shine values to recognise them after loading. Texture slots 0,
// 1 and 2 become texture, texture2 and texture3, and -1 means no reference.
tools::PackVariant Variant(int32_t set, float shine, uint32_t flags = 0, int32_t texture2 = -1) {
    tools::PackVariant v;
    v.materialSet = set;
    v.shine = shine;
    v.flags = flags;
    v.textures[1] = texture2;
    return v;
}

// Two sets over one interface texture (reference 0) and five entries (references 1 to 5).
tools::MatPack TwoSetPack() {
    tools::MatPack p;
    p.interfaceTextures = {"iface"};
    // "asphalt" is stored twice so that the tests can tell whether the lookup stops at the first
    // one.
    p.strings = {"grass", "asphalt", "asphalt"};
    // Fields as the entry test reads them back: format code, thumbnail hash, width and height,
    // with the level count in the sixth place, then the key flag and the key's red, green and
    // blue, and last the file name.
    p.entries = {
        {0x00, 0, 16, 8, 1, 3, 1, 10, 20, 30, "wall.mip"}, {0x13, 0, 4, 4, 1, 1, 0, 0, 0, 0, "leaf.dds"},
        {0x30, 0, 4, 4, 1, 1, 0, 0, 0, 0, "rock.dds"},     {0x01, kThumbHash, 4, 4, 1, 1, 0, 0, 0, 0, "wall_nm.mip"},
        {0x01, 0, 4, 4, 1, 1, 0, 0, 0, 0, "floor_nm.mip"},
    };
    tools::PackSet a;
    a.name = "models\\crate.mat";
    a.materialSets = {"night", "movie1"};
    tools::PackVariant first = Variant(-1, 1.0f);
    first.textures[0] = 1;  // N1: entry 0
    first.textures[2] = 0;  // the interface texture
    first.surfaceName = 1;
    // Variants are numbered through the whole set and not per chain: "crate" has 0 to 2 and "lid"
    // is 3. Tracks and the animated list use these numbers.
    a.chains = {{"crate", {first, Variant(0, 2.0f), Variant(1, 3.0f)}}, {"lid", {Variant(-1, 4.0f)}}};
    a.entries = {0, 3};
    // Two values on variant 3 from byte 0x64, which is shine followed by shineScale. A segment
    // holds a duration, start values and speeds per second. The two last 1 s and 0.5 s, so the
    // track repeats after 1.5 s.
    a.tracks = {{2, 3, 0x64, {{1.0f, {10, 20, 0, 0}, {2, 4, 0, 0}}, {0.5f, {0, 0, 0, 0}, {0, 0, 0, 0}}}}};
    a.animated = {3};
    tools::PackSet b;
    b.name = "models\\barrel.mat";
    // Reference 5 is entry 4, "floor_nm.mip", because the single interface texture takes reference
    // 0.
    b.chains = {{"barrel", {Variant(-1, 5.0f, V3D_MAT_DOTBUMP, 5)}}};
    b.entries = {1, 2, 4};
    p.sets = {a, b};
    return p;
}

// Adds an interface library and a thumbnail source to the library fixture. Loading follows one
// path: the builder turns a description into bytes, LoadBytes writes them and calls the loader.
// Tests that need other device capabilities call Reopen and then parse their own interface
// library.
class MatPackTest : public MatLibTest {
protected:
    void SetUp() override {
        MatLibTest::SetUp();
        // Static, because only its address is handed over and it must outlive SetUp.
        static const V3DTHUMBNAILOWNER thumbs = {FindThumb};
        V3D_SetThumbnailOwner(&thumbs);
        iface_ = Parse(
            "TEXTURE iface {\n  FILE red.tga\n}\nTEXTURE nomap {\n  FILE blue.tga\n}\n"
            "TEXTURE thumb {\n  FILE green.tga\n}\n");
        ASSERT_NE(iface_, nullptr) << error_;
        // Taken from the interface library, so the texture lives only as long as that library
        // does.
        g_thumbnail = V3D_MatLib_FindTexture("thumb", iface_);
    }
    void TearDown() override {
        // The pack goes first: its materials and substitutes point to textures of the interface
        // library, which the base class still holds.
        V3D_MatPack_Free();
        V3D_SetThumbnailOwner(nullptr);
        MatLibTest::TearDown();
    }
    // Writes the pack as "matpack.vmp" and loads it with the interface library.
    int Load(const tools::MatPack& pack) { return LoadBytes(tools::MakeMatPack(pack)); }
    // Takes raw bytes so that tests can damage a finished file. One format serves for all four
    // format arguments, and the result is 1 for a loaded pack and 0 for a refusal.
    int LoadBytes(const std::vector<uint8_t>& bytes) {
        PutBytes("matpack.vmp", bytes);
        return V3D_MatPack_Load(nullptr, iface_, argb_, argb_, argb_, argb_);
    }
    static std::vector<V3DMATERIAL*> Chain(V3DMATPACKSET* set, const char* name) {
        std::vector<V3DMATERIAL*> out;
        // Follows next from the head that the lookup returns, so the vector has the chain's own
        // order. An unknown name gives an empty vector.
        for (V3DMATERIAL* m = V3D_MatLib_FindMaterial(set->library, name); m; m = m->next)
            out.push_back(m);
        return out;
    }
    // A new device (pixel-shader major version; without block compression on request); the libraries of the old
    // one are freed first.
    void Reopen(uint32_t major, bool dxt = true) {
        // The order matters: the pack refers to library textures, and both need the old device, so
        // that is shut down last.
        V3D_MatPack_Free();
        for (V3DMATLIB* lib : libs_)
            V3D_MatLib_Free(lib);
        libs_.clear();
        V3D_Shutdown();
        gfx::record::Reset();
        // Capabilities are set after the reset, which would otherwise discard them, and before
        // Open.
        Adapter().caps.pixelShaderVersion = gfx::PixelShaderVersion(major, 0);
        if (!dxt)
            for (int32_t code : {V3D_FMT_DXT1, V3D_FMT_DXT2, V3D_FMT_DXT3, V3D_FMT_DXT4, V3D_FMT_DXT5})
                Adapter().textureFormats.erase(uint32_t(code));
        Open();
        // The old interface library was in libs_ and has just been freed. Null keeps a test that
        // does not parse a new one from passing a dead pointer.
        iface_ = nullptr;
    }

    V3DMATLIB* iface_ = nullptr;
};

TEST_F(MatPackTest, SetsChainsReferencesAndEntriesLoad) {
    ASSERT_EQ(Load(TwoSetPack()), 1);
    EXPECT_EQ(V3D_MatPack_FindSet("models\\nothing.mat"), nullptr);
    V3DMATPACKSET* set = V3D_MatPack_FindSet("models\\crate.mat");
    ASSERT_NE(set, nullptr);
    // Set and library refer to each other, so either can be found from the other.
    EXPECT_EQ(set->library->packSet, set);
    EXPECT_EQ(V3D_MatPack_GetSetLibrary(set), set->library);

    // A chain keeps file order from its head; every variant's active is the last one.
    const std::vector<V3DMATERIAL*> crate = Chain(set, "crate");
    ASSERT_EQ(crate.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(crate[size_t(i)]->shine, float(i + 1));
        // Here active is the last variant while the head is the first, unlike a parsed library,
        // where the newest variant becomes the head.
        EXPECT_EQ(crate[size_t(i)]->active, crate[2]);
        EXPECT_EQ(crate[size_t(i)]->tag, V3D_MATERIAL_TAG);
    }
    EXPECT_EQ(crate[0]->materialSet, nullptr);
    ASSERT_NE(crate[1]->materialSet, nullptr);
    EXPECT_STREQ(crate[1]->materialSet->name, "night");
    EXPECT_STREQ(crate[2]->materialSet->name, "movie1");
    // Reference N1 is entry 0; reference 0 the interface texture.
    V3DMATPACK* pack = V3D_MatPack_Get();
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->libTextureCount, 1);
    // References count interface textures first. With one of those, reference 1 is entry 0.
    EXPECT_EQ(crate[0]->texture, pack->entryTextures[0]);
    EXPECT_EQ(crate[0]->texture3, V3D_MatLib_FindTexture("iface", iface_));
    EXPECT_EQ(crate[0]->texture2, V3D_MatLib_FindTexture("nomap", iface_));  // a plain material on this device
    // The first string that is exactly "asphalt"; the surface name points into the same table.
    EXPECT_EQ(V3D_MatPack_GetAsphaltString(), pack->strings + pack->stringOffsets[1]);
    EXPECT_EQ(crate[0]->surfaceName, V3D_MatPack_GetAsphaltString());

    V3DTEXLOAD record;
    // The fill pattern makes a field that the call leaves unwritten stand out, above all those
    // expected to be 0 or null.
    std::memset(&record, 0xAB, sizeof record);
    EXPECT_STREQ(V3D_MatPack_GetEntry(set, 0, &record), "wall.mip");
    EXPECT_EQ(record.texture, pack->entryTextures[0]);
    EXPECT_EQ(record.format, argb_);
    EXPECT_EQ(record.width, 16);
    EXPECT_EQ(record.height, 8);
    EXPECT_EQ(record.levels, 3);
    EXPECT_EQ(record.keyFlag, 1);
    EXPECT_EQ(record.keyBlue, 30);
    EXPECT_EQ(record.state, 0u);
    EXPECT_EQ(record.temporary, nullptr);
    // The index counts within the set. The crate set lists entries 0 and 3, so its index 1 is pack
    // entry 3, and a null record is accepted when only the name is wanted.
    EXPECT_STREQ(V3D_MatPack_GetEntry(set, 1, nullptr), "wall_nm.mip");
    EXPECT_EQ(V3D_MatPack_GetEntry(set, 2, nullptr), nullptr);
    EXPECT_EQ(V3D_MatPack_GetEntry(set, -1, nullptr), nullptr);
    EXPECT_EQ(V3D_MatPack_GetEntry(nullptr, 0, nullptr), nullptr);
    // Starts at -1 so that the 0 expected below proves the call wrote it.
    int bytes = -1;
    EXPECT_EQ(V3D_MatPack_GetStats(&bytes), 0);
    EXPECT_EQ(bytes, 0);
}

TEST_F(MatPackTest, EntryFormatsFallBackWithoutBlockCompression) {
    struct Case {
        bool dxt;
        int32_t leaf, rock;  // codes 0x13 and 0x30
    };
    for (const Case& c : {Case{true, V3D_FMT_DXT1, V3D_FMT_DXT3}, Case{false, V3D_FMT_A4R4G4B4, V3D_FMT_R5G6B5}}) {
        // The format list belongs to the device, so each case opens a new one.
        Reopen(3, c.dxt);
        const V3DFORMAT* alpha = V3D_GetFormatByCode(V3D_FMT_A4R4G4B4);
        const V3DFORMAT* rgb = V3D_GetFormatByCode(V3D_FMT_R5G6B5);
        ASSERT_NE(alpha, nullptr);
        ASSERT_NE(rgb, nullptr);
        PutBytes("matpack.vmp", tools::MakeMatPack(TwoSetPack()));
        // The four format arguments differ here, which shows where each fallback comes from: the
        // first one serves "rock" and the last one "leaf".
        ASSERT_EQ(V3D_MatPack_Load(nullptr, nullptr, rgb, argb_, argb_, alpha), 1);
        V3DMATPACK* pack = V3D_MatPack_Get();
        ASSERT_NE(pack->entryTextures[1], nullptr);
        EXPECT_EQ(pack->entryTextures[1]->format->code, c.leaf) << c.dxt;
        EXPECT_EQ(pack->entryTextures[2]->format->code, c.rock) << c.dxt;
        // Code 0x00 takes the first format argument with or without block compression.
        EXPECT_EQ(pack->entryTextures[0]->format, rgb);
    }
}

TEST_F(MatPackTest, ThumbnailsAndTheFlatNormalMapSubstituteEntries) {
    ASSERT_EQ(Load(TwoSetPack()), 1);
    V3DMATPACK* pack = V3D_MatPack_Get();
    // This entry has hash 0 and no "_nm" in its name, so nothing stands in for it.
    EXPECT_EQ(pack->entryTextures[0]->substitute, nullptr);
    EXPECT_EQ(pack->entryTextures[3]->substitute, g_thumbnail);  // "_nm", but a thumbnail wins
    // A "_nm" file without a thumbnail falls back to the interface library's "nomap".
    EXPECT_EQ(pack->entryTextures[4]->substitute, V3D_MatLib_FindTexture("nomap", iface_));
}

TEST_F(MatPackTest, TracksAndAnimatedMaterialsMoveWithTheLibrary) {
    ASSERT_EQ(Load(TwoSetPack()), 1);
    V3DMATPACKSET* set = V3D_MatPack_FindSet("models\\crate.mat");
    V3DMATERIAL* lid = V3D_MatLib_FindMaterial(set->library, "lid");
    ASSERT_NE(lid, nullptr);
    ASSERT_NE(set->library->tracks, nullptr);
    ASSERT_EQ(set->library->animatedMaterials->count, 1);
    EXPECT_EQ(set->library->animatedMaterials->head->data, lid);
    // shine and shineScale from (10, 20) at 2 and 4 a second; after the first second the second segment holds 0.
    V3D_MatLib_Update(set->library, 0.25f);
    // A quarter of a second at 2 and 4 a second adds 0.5 to 10 and 1 to 20.
    EXPECT_FLOAT_EQ(lid->shine, 10.5f);
    EXPECT_FLOAT_EQ(lid->shineScale, 21.0f);
    // The total is now 1.25 s, inside the second segment, which runs from 1 s to 1.5 s.
    V3D_MatLib_Update(set->library, 1.0f);
    EXPECT_FLOAT_EQ(lid->shine, 0.0f);
    V3D_MatLib_Update(set->library, 0.5f);  // 1.75 s: 0.25 s into the first segment again
    EXPECT_FLOAT_EQ(lid->shine, 10.5f);
}

TEST_F(MatPackTest, AnimatedPanelFramesOfAnyStoredValueSelectACell) {
    // The animated lid on a 2 x 2 panel: frame 0 is the cell at (0, 0), the last frame (3) the one at (0.5, 0.5).
    struct Case {
        const char* name;
        // The frame is stored as a raw float, so a file can hold values that a written library
        // would not. A NaN fails each comparison and slips through a simple range check, which is
        // why it has its own case and must end at frame 0.
        float frame;
        float u, v;
    } cases[] = {{"no number", std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
                 {"far below", -5e9f, 0.0f, 0.0f},
                 {"far above", 5e9f, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3D_MatPack_Free();
        tools::MatPack p = TwoSetPack();
        tools::PackVariant& lid = p.sets[0].chains[1].variants[0];
        lid.panel = 2;
        lid.frame = c.frame;
        ASSERT_EQ(Load(p), 1);
        V3DMATPACKSET* set = V3D_MatPack_FindSet("models\\crate.mat");
        // A step of 0 s is enough: the update selects the cell from the frame even when no time
        // passes.
        V3D_MatLib_Update(set->library, 0.0f);
        V3DMATERIAL* m = V3D_MatLib_FindMaterial(set->library, "lid");
        EXPECT_FLOAT_EQ(m->scrollU, c.u);
        EXPECT_FLOAT_EQ(m->scrollV, c.v);
    }
}

TEST_F(MatPackTest, PixelShader1DropsBumpMapsAndPhongBlending) {
    Reopen(1);
    iface_ = Parse("TEXTURE iface {\n  FILE red.tga\n}\n");
    tools::MatPack p = TwoSetPack();
    // Goes to the end of the "barrel" chain, behind the bump-mapped variant, so both adaptations
    // are seen in one set.
    p.sets[1].chains[0].variants.push_back(Variant(-1, 6.0f, V3D_MAT_PHONG | V3D_MAT_ALPHABLEND));
    p.sets[1].chains[0].variants.back().selfIllum[0] = 0.5f;
    p.sets[1].chains[0].variants.back().selfIllum[3] = 0.5f;
    ASSERT_EQ(Load(p), 1);
    V3DMATPACKSET* barrel = V3D_MatPack_FindSet("models\\barrel.mat");
    const std::vector<V3DMATERIAL*> chain = Chain(barrel, "barrel");
    ASSERT_EQ(chain.size(), 2u);
    // The bump flag goes together with the texture, otherwise the material would ask for a map it
    // no longer has.
    EXPECT_EQ(chain[0]->flags, 0u);
    EXPECT_EQ(chain[0]->texture2, nullptr);
    EXPECT_EQ(chain[1]->flags, 0u);
    // The glow colour is cleared along with PHONG and ALPHABLEND, but its fourth component is
    // kept.
    EXPECT_FLOAT_EQ(chain[1]->selfIllum[0], 0.0f);
    EXPECT_FLOAT_EQ(chain[1]->selfIllum[3], 0.5f);
    // Entry 4 (reference 5) was the bump map: gone from the set's list, the rest in order.
    ASSERT_EQ(barrel->entryCount, 2);
    EXPECT_EQ(barrel->entryIndices[0], 1);
    EXPECT_EQ(barrel->entryIndices[1], 2);
}

TEST_F(MatPackTest, PixelShader2GivesPlainMaterialsTheFlatNormalMap) {
    Reopen(2);
    iface_ = Parse("TEXTURE iface {\n  FILE red.tga\n}\nTEXTURE nomap {\n  FILE blue.tga\n}\n");
    V3DTEXTURE* nomap = V3D_MatLib_FindTexture("nomap", iface_);
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t texture2;
        float shineScale;
        uint32_t wantFlags;
        bool wantNomap;
        float wantShine, wantShineScale, wantSpecular;
    };
    // Plain and PHONG materials become bump mapped over "nomap". A PHONG material that has its own
    // second texture loses it, and if its shineScale is 0 it gets shine 180, scale 1 and specular
    // 1. With a scale of 2 the stored values stay. A second texture without PHONG, TWOSIDED or
    // BUMPEXTRA each keep the material as it was.
    const Case cases[] = {
        {"plain", 0, -1, 0, V3D_MAT_DOTBUMP, true, 7, 0, 0},
        {"phong", V3D_MAT_PHONG, -1, 0, V3D_MAT_DOTBUMP, true, 7, 0, 0},
        {"phongMapped", V3D_MAT_PHONG, 1, 0, V3D_MAT_DOTBUMP, true, 180, 1, 1},
        {"phongMappedScaled", V3D_MAT_PHONG, 1, 2, V3D_MAT_DOTBUMP, true, 7, 2, 0},
        {"mapped", 0, 1, 0, 0, false, 7, 0, 0},
        {"twoSided", V3D_MAT_TWOSIDED, -1, 0, V3D_MAT_TWOSIDED, false, 7, 0, 0},
        {"bumpExtra", V3D_MAT_BUMPEXTRA, -1, 0, V3D_MAT_BUMPEXTRA, false, 7, 0, 0},
    };
    tools::MatPack p = TwoSetPack();
    p.sets[1].chains.clear();
    for (const Case& c : cases) {
        tools::PackVariant v = Variant(-1, 7.0f, c.flags, c.texture2);
        v.shineScale = c.shineScale;
        p.sets[1].chains.push_back({c.name, {v}});
    }
    ASSERT_EQ(Load(p), 1);
    V3DMATPACKSET* set = V3D_MatPack_FindSet("models\\barrel.mat");
    for (const Case& c : cases) {
        V3DMATERIAL* m = V3D_MatLib_FindMaterial(set->library, c.name);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(m->flags, c.wantFlags) << c.name;
        // Compares two booleans, so rows that must not receive the flat map are checked as well.
        EXPECT_EQ(m->texture2 == nomap, c.wantNomap) << c.name;
        EXPECT_FLOAT_EQ(m->shine, c.wantShine) << c.name;
        EXPECT_FLOAT_EQ(m->shineScale, c.wantShineScale) << c.name;
        EXPECT_FLOAT_EQ(m->specular[0], c.wantSpecular) << c.name;
    }
    // On this device entries stay in the list, even though no material refers to the normal map
    // any more. Shader version 1 cuts the same list to two.
    EXPECT_EQ(set->entryCount, 3);
}

TEST_F(MatPackTest, OldLayoutReadsShortRecordsAndShiftsTrackOffsets) {
    tools::MatPack p = TwoSetPack();
    p.oldLayout = true;
    p.sets[0].tracks[0].offset = 0x64 - 8;            // shine in the 180-byte layout
    p.sets[0].chains[0].variants[0].textures[2] = 0;  // not stored in the old layout
    ASSERT_EQ(Load(p), 1);
    V3DMATPACK* pack = V3D_MatPack_Get();
    V3DMATPACKSET* crate = V3D_MatPack_FindSet("models\\crate.mat");
    const std::vector<V3DMATERIAL*> chain = Chain(crate, "crate");
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_FLOAT_EQ(chain[1]->shine, 2.0f);
    EXPECT_EQ(chain[0]->texture, pack->entryTextures[0]);
    // The reference set above is ignored because the short record has no place for it.
    EXPECT_EQ(chain[0]->texture3, nullptr);
    EXPECT_EQ(chain[0]->surfaceName, V3D_MatPack_GetAsphaltString());
    V3DMATERIAL* lid = V3D_MatLib_FindMaterial(crate->library, "lid");
    V3D_MatLib_Update(crate->library, 0.25f);
    // Shows that the offset was moved by 8 on loading: 0x5C in the file has to reach shine at
    // 0x64.
    EXPECT_FLOAT_EQ(lid->shine, 10.5f);
    // No flat normal map in the old layout; bump maps go on any device.
    EXPECT_EQ(pack->entryTextures[4]->substitute, nullptr);
    V3DMATPACKSET* barrel = V3D_MatPack_FindSet("models\\barrel.mat");
    EXPECT_EQ(Chain(barrel, "barrel")[0]->texture2, nullptr);
    EXPECT_EQ(barrel->entryCount, 2);

    // The old layout starts with N1, which must be above 0.
    p.interfaceTextures.clear();
    for (tools::PackSet& s : p.sets)
        for (tools::PackChain& c : s.chains)
            for (tools::PackVariant& v : c.variants)
                v.textures[2] = -1;
    EXPECT_EQ(Load(p), 0);
    // A refused file also removes the pack loaded before it, so the set and material pointers
    // taken above are dead by now.
    EXPECT_EQ(V3D_MatPack_Get(), nullptr);
}

TEST_F(MatPackTest, AMissingFileKeepsThePackAndAWrongVersionDropsIt) {
    ASSERT_EQ(Load(TwoSetPack()), 1);
    std::remove((tmp_ / "matpack.vmp").c_str());
    // A file that cannot be opened is noticed before the old pack is released, so the result is 0
    // but the sets remain.
    EXPECT_EQ(V3D_MatPack_Load(nullptr, iface_, argb_, argb_, argb_, argb_), 0);
    EXPECT_NE(V3D_MatPack_FindSet("models\\crate.mat"), nullptr);
    std::vector<uint8_t> bytes = tools::MakeMatPack(TwoSetPack());
    // The version is the second 32-bit word of the file, stored little-endian.
    os::StoreLE32(bytes.data() + 4, 2);
    EXPECT_EQ(LoadBytes(bytes), 0);
    EXPECT_EQ(V3D_MatPack_Get(), nullptr);
    EXPECT_EQ(V3D_MatPack_FindSet("models\\crate.mat"), nullptr);
}

TEST_F(MatPackTest, DamagedFilesAreRefusedWhole) {
    struct Case {
        const char* name;
        void (*damage)(tools::MatPack& p);
    };
    // The index cases use the first value outside the range: references run to 5, set names to 1,
    // strings to 2, entries to 4 and variants to 3. For tracks, 0x6C is the flag word itself,
    // while 0x68 is still a float, but the track's two values cover 0x68 to 0x6F and so reach the
    // flags.
    const Case cases[] = {
        {"textureReferenceBeyondEntries", [](tools::MatPack& p) { p.sets[0].chains[0].variants[0].textures[0] = 6; }},
        {"textureReferenceBelowNone", [](tools::MatPack& p) { p.sets[0].chains[0].variants[0].textures[1] = -2; }},
        {"materialSetBeyondNames", [](tools::MatPack& p) { p.sets[0].chains[0].variants[1].materialSet = 2; }},
        {"surfaceNameBeyondStrings", [](tools::MatPack& p) { p.sets[0].chains[0].variants[0].surfaceName = 3; }},
        {"entryNumberBeyondEntries", [](tools::MatPack& p) { p.sets[1].entries.push_back(5); }},
        {"trackVariantBeyondSet", [](tools::MatPack& p) { p.sets[0].tracks[0].variant = 4; }},
        {"trackOnTheFlagWord", [](tools::MatPack& p) { p.sets[0].tracks[0].offset = 0x6C; }},
        {"trackLeavingTheFloats", [](tools::MatPack& p) { p.sets[0].tracks[0].offset = 0x68; }},
        {"trackOfFiveValues", [](tools::MatPack& p) { p.sets[0].tracks[0].count = 5; }},
        {"segmentWithoutDuration", [](tools::MatPack& p) { p.sets[0].tracks[0].segments[1].duration = 0; }},
        {"animatedVariantBeyondSet", [](tools::MatPack& p) { p.sets[0].animated.push_back(4); }},
        {"formatCodeHighNibble", [](tools::MatPack& p) { p.entries[0].code = 0x60; }},
        {"formatCodeLowNibble", [](tools::MatPack& p) { p.entries[0].code = 0x04; }},
    };
    for (const Case& c : cases) {
        tools::MatPack p = TwoSetPack();
        c.damage(p);
        EXPECT_EQ(Load(p), 0) << c.name;
        EXPECT_EQ(V3D_MatPack_Get(), nullptr) << c.name;
    }
    // Cuts of a good file all through it are refused (and free what they had built).
    const std::vector<uint8_t> good = tools::MakeMatPack(TwoSetPack());
    // Steps of 5 bytes move the cut through different positions within the 4-byte fields. ASSERT
    // stops at the first accepted cut, because the later ones would only repeat the failure.
    for (size_t cut = 0; cut < good.size(); cut += 5)
        ASSERT_EQ(LoadBytes(std::vector<uint8_t>(good.begin(), good.begin() + long(cut))), 0) << cut;
    // A string offset beyond its block (the offsets follow the header, the interface names and the string block).
    std::vector<uint8_t> bad = good;
    // Two header words, count and size of the interface names, "iface" with its terminator, count
    // and size of the strings, then the block: 8 + 8 + 6 + 8 + 22 = 52. The blanks in the literal
    // stand for the terminators between the strings.
    const size_t stringOffsets = 8 + 8 + std::strlen("iface") + 1 + 8 + std::strlen("grass asphalt asphalt") + 1;
    // Checks the computed position before it is overwritten. The second offset is 6 because
    // "grass" and its terminator take six bytes.
    ASSERT_EQ(os::LoadLE32(bad.data() + stringOffsets + 4), 6u);  // "asphalt" follows "grass"
    os::StoreLE32(bad.data() + stringOffsets, 0xFFFF);
    EXPECT_EQ(LoadBytes(bad), 0);
    // Counts far beyond the bytes left.
    bad = good;
    // A count this large must be refused against the bytes that are left, before it is used to
    // size or index anything.
    os::StoreLE32(bad.data() + 8, 0x7FFFFFFF);  // N1
    EXPECT_EQ(LoadBytes(bad), 0);
    // The undamaged file still loads after all the refusals, so none of them left anything behind
    // that blocks a later load.
    EXPECT_EQ(LoadBytes(good), 1);
}

TEST_F(MatPackTest, AStringTableWithoutBytesHasNoOffsets) {
    tools::MatPack p = TwoSetPack();
    p.strings.clear();
    // With no strings left, surface name 1 would be out of range, and the file would be refused
    // for that instead.
    p.sets[0].chains[0].variants[0].surfaceName = -1;
    std::vector<uint8_t> bytes = tools::MakeMatPack(p);
    // Claim 7 strings in a block of 0 bytes: nothing follows the size.
    os::StoreLE32(bytes.data() + 8 + 8 + 6, 7);
    // The claimed count of 7 is harmless here: with an empty block the loader reads no offsets,
    // and the next section starts right after the size.
    ASSERT_EQ(LoadBytes(bytes), 1);
    EXPECT_EQ(V3D_MatPack_GetAsphaltString(), nullptr);
}

}  // namespace
