// Particle-system definitions and the resource blocks (layered textures, streams, Flash, browsers, fonts, flares,
// bitmaps, collections) of material library texts, read through the fake owners.
#include <cstring>

#include "core/list.h"
#include "render/tests/matlib_fixture.h"
#include "render/v3d_flare.h"
#include "render/v3d_font.h"
#include "tools/texture_pack_builder.h"

using mltest::FakeEmitter;
using mltest::FakeObject;
using mltest::FakeSystem;
using mltest::GetFakes;
using mltest::MatLibTest;

namespace {

// Looks a particle system up by name. The cast holds because the fixture's SysCreate made the
// record as a FakeSystem, and a failed lookup stays null through it, so tests can check for null.
FakeSystem* System(V3DMATLIB* lib, const char* name) {
    return static_cast<FakeSystem*>(V3D_MatLib_FindIn(lib, V3D_ML_PARTICLESYSTEMS, name));
}

TEST_F(MatLibTest, EmitterDefaultsAndSettings) {
    // The first EMITTER block is empty to show the starting values and the second changes them.
    // Blocks arrive in text order, so emitters[0] holds the defaults and emitters[1] the settings.
    V3DMATLIB* lib = Parse(
        "TEXTURE t {\n  FILE red.tga\n}\nOWNER fx\n"
        "PARTSYS sparks {\n  CATEGORY fire\n  OFF\n"
        "  EMITTER {\n  }\n"
        "  EMITTER {\n    TYPE BURST\n    BLEND DECAL\n    SHAPE PANEL\n    PANEL 4x2\n    MOVIE\n    IMAGE 3\n"
        "    TEXTURE t\n    FADE\n    SUNLIT\n    COLOR (0.5,0.5,0.5,0.5)\n    SHINE 0.25\n    MATRIX 7 (1,2,3)\n"
        "    MATRIX -2 (4,5,6)\n    PARTICLES 40\n    LIFE 2.5\n  }\n"
        "  ATTRACTOR {\n    TYPE FORCE\n    TYPE SPHERE\n    STRENGTH 3\n  }\n}\n"
        "PARTSYS empty {\n  ON\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    // A block without emitters or attractors adds nothing.
    EXPECT_EQ(System(lib, "empty"), nullptr);
    FakeSystem* s = System(lib, "sparks");
    ASSERT_NE(s, nullptr);
    // FakeSystem starts with enabled at -1, so 0 shows that OFF was read and also that SysInfo was
    // called with the result.
    EXPECT_EQ(s->enabled, 0);
    // The OWNER line stands outside the PARTSYS block and still stamps the system that follows it.
    EXPECT_EQ(s->owner, "fx");
    EXPECT_EQ(s->category, "fire");
    ASSERT_EQ(s->emitters.size(), 2u);
    const V3DEMITTERDEF& d = s->emitters[0]->def;
    EXPECT_EQ(d.enabled, 1);
    EXPECT_EQ(d.type, 2);
    EXPECT_EQ(d.particles, 15);
    EXPECT_EQ(d.palEnd, 255);
    EXPECT_EQ(d.blend, 1);
    EXPECT_FLOAT_EQ(d.life, 1.0f);
    EXPECT_FLOAT_EQ(d.size, 1.0f);
    EXPECT_FLOAT_EQ(d.interval, 0.1f);
    EXPECT_FLOAT_EQ(d.matrix[3][3], 1.0f);
    EXPECT_FALSE(s->emitters[0]->sizeCurve);
    const FakeEmitter& e = *s->emitters[1];
    EXPECT_EQ(e.def.type, 0);
    EXPECT_EQ(e.def.blend, 3);
    EXPECT_EQ(e.def.shape, 3);
    // An equality, not a mask test: bits 0x1 and 0x8 are set and no other option bit is.
    EXPECT_EQ(e.def.options, 0x9u);
    EXPECT_EQ(e.def.particles, 40);
    EXPECT_FLOAT_EQ(e.def.life, 2.5f);
    // COLOR comes before SHINE in the text, so red keeps 0.5 from COLOR while the alpha ends at
    // SHINE's 0.25.
    EXPECT_FLOAT_EQ(e.def.color[0], 0.5f);
    EXPECT_FLOAT_EQ(e.def.color[3], 0.25f);  // SHINE as a number is the colour's alpha
    // The row numbers in the text lie outside the matrix: 7 lands in row 2 and -2 in row 0. So
    // (1,2,3) puts 1 at [2][0], (4,5,6) puts 6 at [0][2], and row 1, which no line names, keeps
    // its 1 on the diagonal.
    EXPECT_FLOAT_EQ(e.def.matrix[2][0], 1.0f);
    EXPECT_FLOAT_EQ(e.def.matrix[0][2], 6.0f);
    EXPECT_FLOAT_EQ(e.def.matrix[1][1], 1.0f);
    // Panel extras reach the emitter.
    EXPECT_EQ(e.imageFlags, 0x43u);
    EXPECT_EQ(e.image, 3);
    EXPECT_EQ(e.texture, V3D_MatLib_FindTexture("t", lib));
    ASSERT_EQ(s->attractors.size(), 1u);
    // Two TYPE lines end as the single type 2. Direction and range are not given in the block, so
    // the checks below show their defaults.
    EXPECT_EQ(s->attractors[0]->type, 2);
    EXPECT_FLOAT_EQ(s->attractors[0]->direction[2], 1.0f);
    EXPECT_FLOAT_EQ(s->attractors[0]->range, 1.0f);
    EXPECT_FLOAT_EQ(s->attractors[0]->strength, 3.0f);
}

TEST_F(MatLibTest, CurvesCompleteToTimeOne) {
    V3DMATLIB* lib = Parse(
        "PARTSYS p {\n  EMITTER {\n"
        "    SIZE {\n      KEY (0,1)\n      KEY (0.5,2)\n    }\n"
        "    LENGTH {\n      KEY (0,1)\n      KEY (0.1,1)\n      KEY (0.2,1)\n      KEY (0.3,1)\n      KEY (0.4,1)\n"
        "      KEY (0.5,1)\n      KEY (0.6,1)\n      KEY (0.7,3)\n    }\n"
        "    DAMPEN {\n    }\n    SHINE {\n      KEY (0,1)\n    }\n    SHINE 0.5\n  }\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    const FakeEmitter& e = *System(lib, "p")->emitters[0];
    EXPECT_TRUE(e.sizeCurve);
    // A curve holds its values from index 0 and its times from index 8. The keys (0,1) and (0.5,2)
    // stop before time 1, so a third key repeats the last value: values 1, 2, 2 at times 0, 0.5,
    // 1.
    const float* size = e.def.sizeCurve;
    EXPECT_EQ((std::vector<float>{size[0], size[1], size[2], size[8], size[9], size[10]}),
              (std::vector<float>{1, 2, 2, 0, 0.5f, 1}));
    EXPECT_FLOAT_EQ(e.def.size, 1.0f);  // the scalar keeps its value
    // Eight keys fill slots 0 to 7, which leaves no room for a closing key. The last one is moved
    // instead: its time at index 15 goes from 0.7 to 1, and its value 3 stays at index 7.
    EXPECT_FLOAT_EQ(e.def.lengthCurve[15], 1.0f);
    EXPECT_FLOAT_EQ(e.def.lengthCurve[7], 3.0f);
    // An empty DAMPEN block counts as no curve: EmitterCreate was handed a null pointer for it.
    EXPECT_FALSE(e.dampenCurve);
    // A curve followed by a number leaves the number and no curve.
    EXPECT_FALSE(e.alphaCurve);
    EXPECT_FLOAT_EQ(e.def.color[3], 0.5f);
}

TEST_F(MatLibTest, ParticleSystemsNeedTheirOwner) {
    // SetUp has installed all the fake owners, so this takes one away and leaves the others
    // working.
    V3D_SetParticleOwner(nullptr);
    EXPECT_EQ(Parse("PARTSYS p {\n  EMITTER {\n  }\n}\n"), nullptr);
    EXPECT_EQ(error_, "lib.kxm (line 2): Particle System create failure");
}

TEST_F(MatLibTest, MediaBlocksReachTheirOwners) {
    V3DMATLIB* lib = Parse(
        "STREAM s {\n  SIZE (64)\n  VOLUME 2\n  LOOP\n  FILE a.avi\n  FILE b.avi\n  RANGE (5)\n}\n"
        "STREAM quiet {\n}\n"
        "FLASH f {\n  FILE menu.swf\n  SIZE (256,64)\n  ANTIALIAS\n}\n"
        "BROWSER b {\n  FILE first.html\n  FILE last.html\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    auto* s = static_cast<FakeObject*>(V3D_MatLib_FindIn(lib, V3D_ML_STREAMS, "s"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 64);
    // SIZE (64) gives a width alone, and the height keeps its default of 128.
    EXPECT_EQ(s->height, 128);
    // VOLUME 2 is limited to 1. The fake's own starting volume is -1, so this also proves that
    // VideoVolume was called.
    EXPECT_FLOAT_EQ(s->volume, 1.0f);
    EXPECT_EQ(s->flags, 1);
    ASSERT_NE(V3D_MatLib_GetStreamFiles(lib), nullptr);
    // Both FILE names are kept in the library's list, not in the video, whose fake ignores the
    // name it is given.
    EXPECT_EQ(V3D_MatLib_GetStreamFiles(lib)->count, 2);
    EXPECT_FLOAT_EQ(lib->soundRangeMin, 5.0f);
    EXPECT_FLOAT_EQ(lib->soundRangeMax, 10000.0f);
    // A stream without FILE still gets its video.
    EXPECT_NE(V3D_MatLib_FindIn(lib, V3D_ML_STREAMS, "quiet"), nullptr);
    auto* f = static_cast<FakeObject*>(V3D_MatLib_FindIn(lib, V3D_ML_FLASHMOVIES, "f"));
    ASSERT_NE(f, nullptr);
    // FlashInstance set 2 for ANTIALIAS and FlashPause then added 1, although the text never asks
    // for a pause.
    EXPECT_EQ(f->flags, 3);  // antialiased and paused
    EXPECT_EQ(f->width, 256);
    // The movie's texture leads back to the movie, and the movie's name also works as a texture
    // name.
    EXPECT_EQ(V3D_MatLib_FindFlashByTexture(f->texture), f);
    EXPECT_EQ(V3D_MatLib_FindTexture("f", lib), f->texture);
    auto* b = static_cast<FakeObject*>(V3D_MatLib_FindIn(lib, V3D_ML_BROWSERS, "b"));
    ASSERT_NE(b, nullptr);
    // The second FILE replaces the first, and the two lines still make one page.
    EXPECT_EQ(b->name, "last.html");
    EXPECT_EQ(V3D_MatLib_GetBrowserList()->count, 1);
    // Only the definitions are released on the way: one Flash instance, two videos and a page remain.
    EXPECT_EQ(GetFakes().objectsLive, 4);
    V3D_MatLib_FreeFlashMovies(lib);
    // The library is freed once more in TearDown, where objectsLive must end at exactly 0, so
    // freeing the movies here has to take them out of the library's list.
    EXPECT_EQ(V3D_MatLib_GetFlashList()->count, 0);
    EXPECT_EQ(GetFakes().objectsLive, 3);
}

TEST_F(MatLibTest, MissingOwnersFailWithTheirMessages) {
    V3D_SetVideoOwner(nullptr);
    V3D_SetBrowserOwner(nullptr);
    V3D_SetCollectionOwner(nullptr);
    EXPECT_EQ(Parse("STREAM s {\n}\n"), nullptr);
    EXPECT_EQ(error_, "lib.kxm (line 2): error creating stream");
    EXPECT_EQ(Parse("BROWSER b {\n}\n"), nullptr);
    EXPECT_EQ(error_, "lib.kxm (line 2): unable to create browser instance");
    EXPECT_EQ(Parse("COLLECTION c {\n  FILE a.col\n}\n"), nullptr);
    EXPECT_EQ(error_, "lib.kxm (line 2): error loading collection 'a.col'");
    V3D_SetFlashOwner(nullptr);
    EXPECT_EQ(Parse("FLASH f {\n  FILE a.swf\n}\n"), nullptr);
    EXPECT_EQ(error_, "lib.kxm (line 2): error loading SWF 'a.swf'");
}

TEST_F(MatLibTest, CollectionsAreStampedAndFoundByTheLastBlockName) {
    V3DMATLIB* lib = Parse(
        "OWNER props\nCOLLECTION rocks {\n  FILE rocks.col\n}\nCOLLECTION none {\n}\n"
        "PARTSYS p {\n  EMITTER {\n    SHAPE COLLECTION\n    COLLECTION rocks\n  }\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    auto* rocks = static_cast<FakeObject*>(V3D_MatLib_FindIn(lib, V3D_ML_COLLECTIONS, "rocks"));
    ASSERT_NE(rocks, nullptr);
    EXPECT_EQ(rocks->owner, "props");
    // The block "none" has no FILE, so nothing was loaded or added for it.
    EXPECT_EQ(V3D_MatLib_Count(lib, V3D_ML_COLLECTIONS), 1);
    // The last COLLECTION block read was "none", which made nothing.
    EXPECT_EQ(V3D_MatLib_FindCollection(lib), nullptr);
    // The emitter gets the very object the library holds, by name, even though another COLLECTION
    // block was read in between.
    EXPECT_EQ(System(lib, "p")->emitters[0]->collection, rocks);
}

TEST_F(MatLibTest, FlareElementsAndBitmaps) {
    V3DMATLIB* lib = Parse(
        "TEXTURE t {\n  FILE red.tga\n}\n"
        "FLARE lens {\n  SIZE 0.5\n  TEXTURE t\n  SIZE 8\n  DISTANCE 0.5\n  COLOR (1,2)\n  TEXTURE t\n}\n"
        "FLARE bare {\n}\n"
        "BITMAP dot {\n  TEXTURE t\n  REGION (1,2,1,1)\n}\nBITMAP wide {\n  TEXTURE t\n  REGION (0,0,4,4)\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    auto* lens = static_cast<V3DFLARE*>(V3D_MatLib_FindIn(lib, V3D_ML_FLARES, "lens"));
    ASSERT_NE(lens, nullptr);
    // A TEXTURE line closes an element with the size, distance and colour read so far. The first
    // closes at size 0.5 and is dropped, the second at size 8 and is kept.
    ASSERT_EQ(lens->elements->count, 1);  // the element of size 0.5 is not added
    auto* element = static_cast<V3DFLAREELEMENT*>(lens->elements->head->data);
    EXPECT_FLOAT_EQ(element->size, 8.0f);
    EXPECT_FLOAT_EQ(element->distance, 0.5f);
    // COLOR (1,2) names two channels, and the other two stay at 255.
    EXPECT_EQ((std::vector<int>{element->red, element->green, element->blue, element->alpha}),
              (std::vector<int>{1, 2, 255, 255}));
    // The record exists from the start of the block.
    EXPECT_NE(V3D_MatLib_FindIn(lib, V3D_ML_FLARES, "bare"), nullptr);
    // A 1 x 1 region takes its colour from the texel; others keep white.
    int r, g, b, a;
    V3D_GetBitmapColor(V3D_MatLib_FindBitmap(lib, "dot"), &r, &g, &b, &a);
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{255, 0, 0, 255}));
    V3D_GetBitmapColor(V3D_MatLib_FindBitmap(lib, "wide"), &r, &g, &b, &a);
    // Green tells the two cases apart: the texels of red.tga have green 0, so 255 here means the
    // colour was not read from them.
    EXPECT_EQ(g, 255);
    int x, y, w, h;
    EXPECT_EQ(V3D_MatLib_GetBitmapRect(V3D_MatLib_FindBitmap(lib, "dot"), &x, &y, &w, &h),
              V3D_MatLib_FindBitmap(lib, "dot"));
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{1, 2, 1, 1}));
}

TEST_F(MatLibTest, LayeredTextureIsBorrowedByAChildLibrary) {
    std::vector<tools::LtfEntryData> entries = {{"base", {tools::LtfSolidBase(1, false, 128, 2, 10, 20, 30)}},
                                                {"layer", {tools::LtfPatch(-1, 0, {})}}};
    // The pack has the entries "base" and "layer" but no "unknown", so the second ADD below names
    // an entry that does not exist and the text must still load.
    PutBytes("page.ltf", tools::BuildTexturePack(1, 128, 2, 1, entries));
    V3DMATLIB* parent = Parse(
        "PALETTE ltf {\n  INDEX 0 (1,1,1)\n}\nLAYERTEX lt {\n  PALETTE nowhere\n  TYPE RGB\n  FILE page.ltf\n"
        "  ADD layer\n  ADD unknown\n}\n");
    ASSERT_NE(parent, nullptr) << error_;
    auto* set = static_cast<V3DLTF*>(V3D_MatLib_FindIn(parent, V3D_ML_LAYERTEXTURES, "lt"));
    ASSERT_NE(set, nullptr);
    V3DTEXTURE* atlas = V3D_MatLib_FindTexture("lt", parent);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(V3D_LtfGetPageUser(set, 0), nullptr);  // PALETTE naming nothing leaves the page without one
    // The child is written under its own file name and has no LAYERTEX block, so "lt" can only be
    // resolved through the parent.
    V3DMATLIB* child = Parse("MATERIAL m {\n  TEXTURE lt\n}\n", parent, "child.kxm");
    ASSERT_NE(child, nullptr) << error_;
    EXPECT_EQ(V3D_MatLib_FindMaterial(child, "m")->texture, atlas);
    EXPECT_EQ(V3D_MatLib_FindIn(child, V3D_ML_LAYERTEXTURES, "lt"), set);
    // Freeing the borrower leaves the parent's set and atlas.
    libs_.pop_back();
    // The child was taken out of libs_ just before, because TearDown frees what is listed there
    // and would free it a second time.
    V3D_MatLib_Free(child);
    EXPECT_EQ(V3D_MatLib_FindTexture("lt", parent), atlas);
    EXPECT_EQ(V3D_LtfGetTexture(set), atlas);
}

}  // namespace
