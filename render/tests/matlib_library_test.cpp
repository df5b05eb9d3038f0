// Material libraries as a whole: lookups and list families, keep-source records and the writer, and a library in
// the style of the interface library read from an archive.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/archive/archive.h"
#include "core/list.h"
#include "render/image_readers.h"
#include "render/tests/matlib_fixture.h"
#include "render/track.h"
#include "render/v3d_flare.h"
#include "render/v3d_font.h"
#include "tools/texture_pack_builder.h"

using mltest::MatLibTest;

namespace {

// Turns on keep-source, which makes the library remember how each texture was described, so that
// the writer can put the text out again. The switch has to be on before Parse runs. It is set
// after the base SetUp, and the base TearDown turns it off again, so other tests are not affected.
class MatLibWriterTest : public MatLibTest {
protected:
    void SetUp() override {
        MatLibTest::SetUp();
        V3D_MatLib_SetKeepSource(1);
    }
    // Returns what the two writers produce, textures first and collections after them. The file is
    // closed before it is read back, so buffered output has reached it, and both sides use binary
    // mode, so line ends compare exactly as written.
    std::string Write(V3DMATLIB* lib) {
        const std::string path = tmp_.path() + "/written.kxm";
        FILE* file = std::fopen(path.c_str(), "wb");
        V3D_MatLib_WriteTextures(lib, file);
        V3D_MatLib_WriteCollections(lib, file);
        std::fclose(file);
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(MatLibWriterTest, TextureBlocksAreWrittenInTheirFixedOrder) {
    V3DMATLIB* lib = Parse(
        "TEXTURE plain {\n  STAGE 1\n  FILE red.tga\n  MIPMAP\n  TYPE RGBA\n}\n"
        "TEXTURE keyed {\n  STAGE 0\n  FILEKEY (1,2,3) green.tga\n}\n"
        "TEXTURE glow {\n  TYPE ALPHA\n  FLARE (64,32) RAYS\n  NORMALMIP\n}\n"
        "TEXTURE empty {\n}\nCOLLECTION rocks {\n  FILE rocks.col\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    // Blocks keep the order of the text, but the lines inside them do not: STAGE 1 came first in
    // "plain" and is written after TYPE. A missing TYPE is written as RGB, STAGE 0 is left out,
    // and "empty", which made no texture, is not written at all.
    EXPECT_EQ(Write(lib),
              "TEXTURE plain {\n  TYPE RGBA\n  STAGE 1\n  FILE red.tga\n  MIPMAP\n}\n\n"
              "TEXTURE keyed {\n  TYPE RGB\n  FILEKEY (1,2,3) green.tga\n}\n\n"
              "TEXTURE glow {\n  TYPE ALPHA\n  FLARE (64,32) RAYS\n  NORMALMIP\n}\n\n"
              "COLLECTION rocks {\n  FILE rocks.col\n}\n\n");
    // The source records still give the textures, not themselves.
    V3DTEXTURE* plain = V3D_MatLib_FindTexture("plain", lib);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->format, argb_);
    void* data = nullptr;
    // The list entry is a source record in this mode, yet the lookup by index must still hand out
    // the texture itself, just as the lookup by name does.
    EXPECT_STREQ(V3D_MatLib_GetAt(lib, V3D_ML_TEXTURES, 0, &data), "plain");
    EXPECT_EQ(data, plain);
    const char* text = nullptr;
    int type = -1, stage = -1;
    // The null skips the one output this test does not need. The others come from the source
    // record: the file name as written, 1 for TYPE RGBA, and the number of the STAGE line.
    V3D_MatLib_GetTextureAt(lib, 0, nullptr, &text, &type, &stage);
    EXPECT_STREQ(text, "red.tga");
    EXPECT_EQ(type, 1);
    EXPECT_EQ(stage, 1);
    EXPECT_STREQ(V3D_MatLib_NameOf(lib, V3D_ML_TEXTURES, plain), "plain");
    // Removing gives the source record back without touching the texture (the test releases it).
    V3D_MatLib_Remove(lib, V3D_ML_TEXTURES, plain);
    EXPECT_EQ(V3D_MatLib_FindTexture("plain", lib), nullptr);
    // Once removed, the texture no longer belongs to the library, so freeing the library would not
    // release it.
    V3D_ReleaseTexture(plain);
}

TEST_F(MatLibWriterTest, LongFileNamesAreKeptWhole) {
    // With the extension the name has 94 characters, and the comparison below fails if a single
    // one is cut.
    const std::string name = std::string(90, 'n') + ".tga";
    PutBytes(name, mltest::SolidTga(4, 4, 1, 2, 3));
    V3DMATLIB* lib = Parse("TEXTURE t {\n  FILE " + name + "\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    EXPECT_EQ(Write(lib), "TEXTURE t {\n  TYPE RGB\n  FILE " + name + "\n}\n\n");
}

TEST_F(MatLibWriterTest, WrittenTextReadsBackToTheSameTextures) {
    V3DMATLIB* first = Parse(
        "TEXTURE a {\n  TYPE RGBATEST\n  FILE red.tga\n}\nTEXTURE b {\n  FILEKEY (0,255,0) green.tga\n  STAGE 2\n}\n"
        "TEXTURE c {\n  FLARE (8,16) RING\n}\n");
    ASSERT_NE(first, nullptr) << error_;
    const std::string text = Write(first);
    // The second library is read with keep-source still on, so it can be written too. Comparing
    // the two outputs shows that nothing is lost or reordered by a round trip.
    V3DMATLIB* second = Parse(text, nullptr, "again.kxm");
    ASSERT_NE(second, nullptr) << error_;
    EXPECT_EQ(Write(second), text);
    ASSERT_EQ(V3D_MatLib_Count(second, V3D_ML_TEXTURES), 3);
    for (int i = 0; i < 3; ++i) {
        V3DTEXTURE* ta = nullptr;
        V3DTEXTURE* tb = nullptr;
        V3D_MatLib_GetAt(first, V3D_ML_TEXTURES, i, reinterpret_cast<void**>(&ta));
        V3D_MatLib_GetAt(second, V3D_ML_TEXTURES, i, reinterpret_cast<void**>(&tb));
        ASSERT_NE(tb, nullptr);
        // Files are shared through the name cache; generated textures are equal in size and texels.
        EXPECT_EQ(ta->width, tb->width) << i;
        EXPECT_EQ(ta->height, tb->height) << i;
        // Texel (3, 3) exists in all three textures: the files are 4 x 4 and the generated one is
        // 8 x 16.
        EXPECT_EQ(Texel(ta, 3, 3), Texel(tb, 3, 3)) << i;
    }
}

TEST_F(MatLibTest, LookupsAndListFamilies) {
    // The text repeats names and gives sets out of order on purpose: "same" is a texture and a
    // stream, set b comes before set a, and owner x appears twice.
    V3DMATLIB* lib = Parse(
        "TEXTURE same {\n  FILE red.tga\n}\nSTREAM same {\n}\nPALETTE pal {\n  INDEX 0 (1,2,3)\n}\n"
        "MATERIAL m {\n}\nMATERIALSET b\nMATERIALSET a\nOWNER x\nOWNER y\nOWNER x\n");
    ASSERT_NE(lib, nullptr) << error_;
    // A texture name also used by a stream gives the TEXTURE's texture.
    V3DTEXTURE* same = V3D_MatLib_FindTexture("same", lib);
    ASSERT_NE(same, nullptr);
    // Texel gives blue, green, red, alpha, so index 2 is the red of red.tga.
    EXPECT_EQ(Texel(same, 0, 0)[2], 255);
    EXPECT_EQ(V3D_MatLib_FindTexture("Same", lib), nullptr);  // case matters
    EXPECT_EQ(V3D_MatLib_Count(lib, V3D_ML_MATERIALS), 1);
    EXPECT_EQ(V3D_MatLib_Count(lib, V3D_ML_TRACKS), 0);  // no count member for tracks
    // The third OWNER line names x again and adds no entry.
    EXPECT_EQ(V3D_MatLib_Count(lib, V3D_ML_OWNERS), 2);
    EXPECT_STREQ(V3D_MatLib_NameAt(lib, V3D_ML_MATERIALSETS, 0), "a");  // set names are sorted
    EXPECT_STREQ(V3D_MatLib_NameAt(lib, V3D_ML_MATERIALSETS, 1), "b");
    EXPECT_EQ(V3D_MatLib_NameAt(lib, V3D_ML_MATERIALSETS, 2), nullptr);
    EXPECT_EQ(V3D_MatLib_NameAt(lib, V3D_ML_MATERIALS, 0), nullptr);  // not a name-only list
    V3DPALETTE* pal = V3D_MatLib_FindPalette(lib, "pal");
    EXPECT_STREQ(V3D_MatLib_NameOf(lib, V3D_ML_PALETTES, pal), "pal");
    EXPECT_EQ(V3D_MatLib_InternOwner("x", lib), V3D_MatLib_InternOwner("x", lib));
    void* data = nullptr;
    // The library has one palette, so index 1 is just past the end. The name is null and the
    // output pointer is cleared too.
    EXPECT_EQ(V3D_MatLib_GetAt(lib, V3D_ML_PALETTES, 1, &data), nullptr);
    EXPECT_EQ(data, nullptr);
    // Add and remove through the families.
    V3DBITMAP* bitmap = V3D_NewBitmap(same, 2, 2);
    EXPECT_EQ(V3D_MatLib_Add(lib, V3D_ML_BITMAPS, "bm", bitmap), 1);
    EXPECT_EQ(V3D_MatLib_FindBitmap(lib, "bm"), bitmap);
    // Removing does not free the bitmap. It must leave the list before V3D_FreeBitmap, or the
    // library would keep a pointer to a freed record.
    V3D_MatLib_Remove(lib, V3D_ML_BITMAPS, bitmap);
    EXPECT_EQ(V3D_MatLib_FindBitmap(lib, "bm"), nullptr);
    V3D_FreeBitmap(bitmap);
    // Tracks cannot be added through this call, which answers 0. The library pointer merely fills
    // the data argument.
    EXPECT_EQ(V3D_MatLib_Add(lib, V3D_ML_TRACKS, "t", lib), 0);
    // The values start at 7, so the zeros below prove that a null bitmap still gets its outputs
    // written.
    int x = 7, y = 7, w = 7, h = 7;
    EXPECT_EQ(V3D_MatLib_GetBitmapRect(nullptr, &x, &y, &w, &h), nullptr);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(MatLibTest, VariablesAndSubstitutionsComeAndGo) {
    // The value comes first and the name second. Setting a name again replaces its value.
    V3D_MatLib_SetVariable("v", "name");
    EXPECT_STREQ(V3D_MatLib_GetVariable("name"), "v");
    V3D_MatLib_SetVariable("w", "name");
    EXPECT_STREQ(V3D_MatLib_GetVariable("name"), "w");
    V3D_MatLib_SetVariable("", "name");
    EXPECT_EQ(V3D_MatLib_GetVariable("name"), nullptr);
    // Without any variable the text stays as written.
    char text[200] = "($name)x";
    V3D_MatLib_ExpandVariables(text);
    EXPECT_STREQ(text, "($name)x");
    // A result that would reach 200 characters leaves the operand unchanged.
    V3D_MatLib_SetVariable(std::string(150, 'v').c_str(), "long");
    // Two copies of the 150-character value need at least 300 characters, more than the buffer's
    // 200. The expansion is all or nothing: the first operand is not replaced either, though it
    // would fit alone.
    std::strcpy(text, "($long)($long)");
    V3D_MatLib_ExpandVariables(text);
    EXPECT_STREQ(text, "($long)($long)");
    // The replacement comes first and the name it stands in for second, so the lookup and the
    // removal both use "a.tga".
    V3D_MatLib_AddSubstitution("b.tga", "a.tga");
    EXPECT_STREQ(V3D_MatLib_GetSubstitution("a.tga"), "b.tga");
    V3D_MatLib_RemoveSubstitution("a.tga");
    EXPECT_EQ(V3D_MatLib_GetSubstitution("a.tga"), nullptr);
}

// A library in the style of the interface library, read from an archive made with the archive library.
class MatLibArchiveTest : public MatLibTest {
protected:
    // The libraries are freed before the archive they were read from is closed, and the archive is
    // closed before the base TearDown shuts the rest down. Since libs_ is emptied here, the base
    // finds nothing left to free. dir_ is still null when a test stopped before opening the
    // archive.
    void TearDown() override {
        for (auto it = libs_.rbegin(); it != libs_.rend(); ++it)
            V3D_MatLib_Free(*it);
        libs_.clear();
        if (dir_) {
            EXPECT_EQ(VF_CloseDir(dir_), 0);
        }
        MatLibTest::TearDown();
    }
    void Add(yfsArchive* archive, const char* path, const std::string& bytes) {
        // A failed ASSERT leaves just this helper and the test body goes on, so the path is
        // printed to show which entry was not written.
        ASSERT_EQ(yfsWriteBuffer(path, archive, bytes.data(), uint32_t(bytes.size())), yfsOK) << path;
    }
    // Builds the string from the range, so zero bytes in the image and pack data survive.
    static std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }
    VFDIR* dir_ = nullptr;
};

// Builds an archive, closes it, opens it as a directory and loads one library that uses many block
// kinds together. The checks then follow the names from block to block, such as a texture used by
// a material, a bitmap, a flare and an emitter.
TEST_F(MatLibArchiveTest, InterfaceLibraryLoadsFromAnArchive) {
    const std::string path = tmp_.path() + "/data.yfs";
    int error = 0;
    yfsArchive* archive = yfsOpenArchive(path.c_str(), kYfsOpenCreate, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    // "/ui" comes first because the other two folders lie inside it.
    for (const char* folder : {"/ui", "/ui/skin", "/ui/fx"})
        ASSERT_EQ(yfsMkdir(archive, folder), yfsOK);
    // File names are resolved in three ways here. common.kxm and fx/parts.ltf are found from the
    // folder of this text, and the files between ADDPATH and POPPATH are found in ui/skin. The
    // layered texture comes after POPPATH, so it cannot lean on the added path.
    Add(archive, "/ui/zentrix.kxm",
        "/ Interface library\n"
        "OWNER interface\n"
        "INCLUDE common.kxm\n"
        "ADDPATH ui/skin\n"
        "TEXTURE frame {\n  TYPE RGBA\n  FILE frame.tga\n  MIPMAP\n}\n"
        "TEXTURE keyed {\n  FILEKEY (255,0,255) keyed.tga\n}\n"
        "TEXTURE glow {\n  TYPE ALPHA\n  FLARE (32,32) GLOW\n}\n"
        "TEXTURE sky {\n  CUBEMAP\n  SIDE POS Y\n  FILE sky.mip\n}\n"
        "POPPATH\n"
        "PALETTE ltf {\n  INDEX 0 (0,0,0)\n  INDEX 255 (255,255,255,128)\n}\n"
        "LAYERTEX parts {\n  FILE fx/parts.ltf\n  ADD spot\n}\n"
        "MATERIAL button {\n  TEXTURE frame\n  TEXTURE keyed\n  FRAME {\n    START 0 (0)\n    LINEAR 1000 (2)\n  }\n"
        "  ALPHABLEND\n}\n"
        "MATERIALSET night\n"
        "MATERIAL button {\n  TEXTURE keyed\n  DIFFUSE (0.2,0.2,0.4)\n}\n"
        "BITMAP corner {\n  TEXTURE frame\n  REGION (0,0,1,1)\n}\n"
        "BITMAP edge {\n  TEXTURE frame\n  REGION (1,0,6,1)\n}\n"
        "FONT label {\n  FAMILY DejaVu Sans\n  SIZE 12\n}\n"
        "FLARE sun {\n  SIZE 16\n  TEXTURE glow\n  DISTANCE -0.5\n  TEXTURE glow\n}\n"
        "PARTSYS embers {\n  CATEGORY fire\n  EMITTER {\n    SHAPE LINE\n    TEXTURE glow\n    SIZE {\n"
        "      KEY (0,1)\n      KEY (0.5,4)\n    }\n  }\n}\n");
    // The prefix text is put after the name, so "base" becomes "base_c". The bare PREFIX at the
    // end clears it, which is why "button" in the including text keeps its plain name.
    Add(archive, "/ui/common.kxm", "PREFIX _c\nMATERIAL base {\n  SPECULAR (1,1,1)\n}\nPREFIX\n");
    Add(archive, "/ui/skin/frame.tga", Str(mltest::SolidTga(8, 8, 10, 20, 30)));
    // The whole image has the colour given in FILEKEY, so each texel of it should turn
    // transparent.
    Add(archive, "/ui/skin/keyed.tga", Str(mltest::SolidTga(8, 8, 255, 0, 255)));
    Add(archive, "/ui/skin/sky.mip", Str(mltest::SolidMip(4, 4, 0, 90, 0)));
    std::vector<tools::LtfEntryData> pages = {{"base", {tools::LtfSolidBase(1, false, 128, 2, 1, 2, 3)}},
                                              {"spot", {tools::LtfPatch(-1, 0, {})}}};
    Add(archive, "/ui/fx/parts.ltf", Str(tools::BuildTexturePack(1, 128, 2, 1, pages)));
    // The archive has to be finished and closed before it is opened for reading below.
    ASSERT_EQ(yfsCloseArchive(archive), yfsOK);

    dir_ = VF_OpenDir(path.c_str());
    ASSERT_NE(dir_, nullptr);
    char message[512];
    V3DMATLIB* lib =
        V3D_MatLib_Load(dir_, "ui/zentrix.kxm", message, sizeof message, argb_, argb_, argb_, argb_, nullptr);
    ASSERT_NE(lib, nullptr) << message;
    // Loaded without Parse, so it must be listed by hand for the tear-down.
    libs_.push_back(lib);
    EXPECT_STREQ(message, "");

    // Textures of every source, stamped with the owner.
    V3DTEXTURE* frame = V3D_MatLib_FindTexture("frame", lib);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 8);
    EXPECT_STREQ(V3D_GetTextureOwner(frame), "interface");
    // Index 3 is the alpha: the texel matches the key colour (255,0,255) and became 0.
    EXPECT_EQ(Texel(V3D_MatLib_FindTexture("keyed", lib), 0, 0)[3], 0);
    EXPECT_EQ(V3D_MatLib_FindTexture("glow", lib)->width, 32);
    // SIDE POS Y filled face 2, and index 1 is the green that sky.mip was made with.
    EXPECT_EQ(Texel(V3D_MatLib_FindTexture("sky", lib), 0, 0, 2)[1], 90);
    ASSERT_NE(V3D_MatLib_FindTexture("parts", lib), nullptr);
    EXPECT_STREQ(V3D_GetPaletteOwner(V3D_MatLib_FindPalette(lib, "ltf")), "interface");

    // The included file's material carries the prefix; the variants chain.
    EXPECT_NE(V3D_MatLib_FindMaterial(lib, "base_c"), nullptr);
    // The lookup gives the variant of the set "night", which was read last, and its next pointer
    // leads to the plain one. The active pointer still names the plain variant.
    V3DMATERIAL* night = V3D_MatLib_FindMaterial(lib, "button");
    ASSERT_NE(night, nullptr);
    ASSERT_NE(night->next, nullptr);
    EXPECT_STREQ(night->materialSet->name, "night");
    EXPECT_EQ(night->active, night->next);
    EXPECT_FLOAT_EQ(night->diffuse[2], 0.4f);
    V3DMATERIAL* day = night->next;
    // The two TEXTURE lines became frames, and the material starts with the first.
    EXPECT_EQ(day->texture, frame);
    // The frame track moves the day variant through its two frames.
    ASSERT_EQ(lib->tracks->count, 1);
    auto* track = static_cast<V3DTRACK*>(lib->tracks->head->data);
    // The track writes straight into the material's frame field, so advancing the track needs no
    // call on the material.
    EXPECT_EQ(track->target, &day->frame);
    // The track goes from 0 to 2 in 1000 ms, so 0.75 s gives frame 1.5. V3D_AnimateMaterial then
    // cuts that to frame 1, the second texture; until it runs, the texture does not change.
    V3D_TrackAdvance(track, 0.75f);
    V3D_AnimateMaterial(day, 0.0f);
    EXPECT_EQ(day->texture, V3D_MatLib_FindTexture("keyed", lib));
    // The night variant has no FRAME block, so the day variant alone is on the list.
    EXPECT_EQ(lib->animatedMaterials->count, 1);

    // Bitmaps, font, flare and particle system.
    int r, g, b, a;
    V3D_GetBitmapColor(V3D_MatLib_FindBitmap(lib, "corner"), &r, &g, &b, &a);
    // The region is 1 x 1, so the colour comes from the texel of frame.tga.
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(V3D_MatLib_FindBitmap(lib, "edge")->width, 6);
    auto* font = static_cast<V3DFONT*>(V3D_MatLib_FindIn(lib, V3D_ML_FONTS, "label"));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->size, 12);
    auto* sun = static_cast<V3DFLARE*>(V3D_MatLib_FindIn(lib, V3D_ML_FLARES, "sun"));
    ASSERT_NE(sun, nullptr);
    // Each TEXTURE line adds an element. The second has no SIZE line of its own and is still kept.
    EXPECT_EQ(sun->elements->count, 2);
    auto* embers = static_cast<mltest::FakeSystem*>(V3D_MatLib_FindIn(lib, V3D_ML_PARTICLESYSTEMS, "embers"));
    ASSERT_NE(embers, nullptr);
    EXPECT_EQ(embers->owner, "interface");
    EXPECT_EQ(embers->category, "fire");
    ASSERT_EQ(embers->emitters.size(), 1u);
    EXPECT_EQ(embers->emitters[0]->texture, V3D_MatLib_FindTexture("glow", lib));
    EXPECT_TRUE(embers->emitters[0]->sizeCurve);

    // The search paths the read pushed are gone again.
    ASSERT_NE(VF_GetSearchPaths(), nullptr);
    // The one path left is the temp folder pushed by the fixture's SetUp.
    EXPECT_EQ(VF_GetSearchPaths()->count, 1);
}

}  // namespace
