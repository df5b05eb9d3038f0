// Material library texts: failures with their exact messages, and what TEXTURE, MATERIAL, PALETTE, keyframe and the
// top-level statements build.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/list.h"
#include "render/image_readers.h"
#include "render/matlib_local.h"
#include "render/matlib_update.h"
#include "render/tests/matlib_fixture.h"
#include "render/track.h"
#include "tools/test_rows.h"

using mltest::MatLibTest;

namespace {

// One library text with the error it must produce. A row goes from kFailCases to
// ParseFailRow::Check, which parses the text and compares the outcome. The expected messages name
// lib.kxm because that is the name the fixture's Parse gives the text.
struct FailCase {
    const char* text;
    const char* message;  // the whole error text
};

const FailCase kFailCases[] = {
    {"TEXTURE t FILE red.tga\n", "lib.kxm (line 1): syntax error"},
    {"ADDPATH\n", "lib.kxm (line 1): missing path"},
    {"INCLUDE\n", "lib.kxm (line 1): missing filename"},
    {"INCLUDE nowhere.kxm\n", "lib.kxm (line 1): unable to include 'nowhere.kxm'"},
    {"\nBOGUS\n", "lib.kxm (line 2): unknown keyword 'BOGUS'"},
    {"{\n", "lib.kxm (line 1): missing block descriptor"},
    {"}\n", "lib.kxm (line 1): missing block beginning"},
    {"(\n", "lib.kxm (line 1): syntax error"},
    {"TRUE\n", "lib.kxm (line 1): syntax error"},
    {"TEXTURE t {\n  FILE red.tga\n", "lib.kxm (line 3): unexpected end of file"},
    {"TEXTURE t\n", "lib.kxm (line 2): unexpected end of file"},
    {"TEXTURE t {\n  FILE missing.tga\n}\n", "lib.kxm (line 2): error loading texture 'missing.tga' (0)"},
    {"TEXTURE t {\n  FILEKEY 1 red.tga\n}\n", "lib.kxm (line 2): missing colorkey values"},
    {"TEXTURE t {\n  TYPE FOO\n}\n", "lib.kxm (line 2): syntax error"},
    {"TEXTURE t {\n  SIDE UP X\n}\n", "lib.kxm (line 2): syntax error"},
    {"TEXTURE t {\n  FLARE (a) GLOW\n}\n", "lib.kxm (line 2): missing width/height values"},
    {"TEXTURE t {\n  FLARE (8,8) SPARK\n}\n", "lib.kxm (line 2): syntax error"},
    {"TEXTURE t {\n  SPARK\n}\n", "lib.kxm (line 2): syntax error"},
    {"MATERIAL m {\n  TEXTURE nothing\n}\n", "lib.kxm (line 2): texture not defined"},
    {"MATERIAL m {\n  DIFFUSE 1\n}\n", "lib.kxm (line 2): bad parameter list"},
    {"MATERIAL m {\n  DIFFUSE (1,2,3,4)\n}\n", "lib.kxm (line 2): bad parameter list"},
    {"MATERIAL m {\n  DIFFUSE {\n    LINEAR 10 (x)\n  }\n}\n", "lib.kxm (line 3): bad parameter list"},
    {"MATERIAL m {\n  DIFFUSE {\n    PANEL\n  }\n}\n", "lib.kxm (line 3): syntax error"},
    {"MATERIAL m {\n  PANEL 3x3\n}\n", "lib.kxm (line 2): syntax error"},
    {"MATERIAL m {\n  FRICTION FAST (1)\n}\n", "lib.kxm (line 2): syntax error"},
    {"PALETTE p {\n  INDEX 1 (x)\n}\n", "lib.kxm (line 2): missing color values"},
    {"/ LIBMATERIAL a:b\n", "lib.kxm (line 1): material library reference (a:b) does not exist!"},
    {"COLLECTION c {\n  FILE a.col\n  FILE b.col\n}\n", "lib.kxm (line 3): multiple files specified"},
    {"FLASH f {\n  FILE missing.swf\n}\n", "lib.kxm (line 2): error loading SWF 'missing.swf'"},
    {"BROWSER b {\n  TYPE RGB\n}\n", "lib.kxm (line 2): syntax error"},
    {"BITMAP b {\n  TEXTURE none\n}\n", "lib.kxm (line 2): texture not defined"},
    {"BITMAP b {\n  REGION 1\n}\n", "lib.kxm (line 2): bad parameter list"},
    {"FLARE f {\n  COLOR (x)\n}\n", "lib.kxm (line 2): missing color values"},
    {"STREAM s {\n  RANGE (x)\n}\n", "lib.kxm (line 2): missing min/max ranges"},
    {"LAYERTEX l {\n  FILE nothing.ltf\n}\n", "lib.kxm (line 2): error loading LTF 'nothing.ltf'"},
    // Particle systems.
    {"PARTSYS p {\n  EMITTER {\n    SIZE {\n"
     "      KEY (0,1)\n      KEY (0,1)\n      KEY (0,1)\n      KEY (0,1)\n"
     "      KEY (0,1)\n      KEY (0,1)\n      KEY (0,1)\n      KEY (0,1)\n      KEY (0.9,1)\n    }\n  }\n}\n",
     "lib.kxm (line 12): syntax error"},
    {"PARTSYS p {\n  EMITTER {\n    PANEL 1x2\n  }\n}\n", "lib.kxm (line 3): syntax error"},
    {"PARTSYS p {\n  EMITTER {\n    SIZE  {\n      KEY (0,1)\n    }\n  }\n}\n", "lib.kxm (line 4): syntax error"},
    {"PARTSYS p {\n  EMITTER {\n    TEXTURE none\n  }\n}\n", "lib.kxm (line 3): texture not defined"},
    {"PARTSYS p {\n  EMITTER {\n    PALETTE none\n  }\n}\n", "lib.kxm (line 3): palette not defined"},
    {"PARTSYS p {\n  EMITTER {\n    COLLECTION none\n  }\n}\n", "lib.kxm (line 3): collection not defined"},
    {"PARTSYS p {\n  EMITTER {\n    POSITION (1,x)\n  }\n}\n", "lib.kxm (line 3): bad parameter list"},
    {"PARTSYS p {\n  ATTRACTOR {\n    TYPE SPINNER\n  }\n}\n", "lib.kxm (line 3): syntax error"},
    {"PARTSYS p {\n  EMITTER FILE\n}\n", "lib.kxm (line 2): syntax error"},
};

// Derives from the fixture so that a table row can use Parse and error_ without a TEST_F of its
// own. Check is public because the lambda in the test calls it from outside the class.
class ParseFailRow : public MatLibTest {
public:
    void Check(const FailCase& c) {
        // Both checks are EXPECT, so a row that wrongly parses still shows what error_ held. The
        // text is streamed because the table rows have no names.
        EXPECT_EQ(Parse(c.text), nullptr) << c.text;
        EXPECT_EQ(error_, c.message) << c.text;
    }
};

TEST(ParseFailTest, FailsWithItsMessage) {
    for (const FailCase& c : kFailCases) {
        SCOPED_TRACE(c.text);
        // Each row gets its own fixture object, so a library or setting left by one text does not
        // decide the result of the next.
        testrows::OnFreshFixture<ParseFailRow>([&](ParseFailRow& row) { row.Check(c); });
    }
}

TEST(MatLibKeywordTest, TableHoldsTheFormatsWords) {
    int count = 0;
    // The table ends at a row whose word is empty. The loop has no other bound, so a table without
    // that row would be read past its end.
    while (kMatLibKeywords[count].word[0])
        ++count;
    EXPECT_EQ(count, 210);
    // With 210 words at indices 0 to 209, index 210 is the end row, and its id must be -1.
    EXPECT_EQ(kMatLibKeywords[count].id, -1);
    struct Word {
        int index;
        const char* word;
        int id;
    };
    // Pins position and id together, since the two are unrelated: OWNER stands at 9 with id 300,
    // LOOP at 209 with id 315. A word inserted in the middle shifts the later rows and fails here
    // even if the count is corrected.
    for (Word w : {Word{0, "INCLUDE", 1}, Word{9, "OWNER", 300}, Word{13, "TEXTURE4", 401}, Word{16, "TEXTURE", 11},
                   Word{209, "LOOP", 315}}) {
        EXPECT_STREQ(kMatLibKeywords[w.index].word, w.word);
        EXPECT_EQ(kMatLibKeywords[w.index].id, w.id);
    }
}

TEST_F(MatLibTest, OpeningFailureHasNoChainPrefix) {
    char error[256];
    // Calls the loader directly with a local buffer, because the fixture's Parse supplies a file
    // and this case needs one that is absent.
    EXPECT_EQ(V3D_MatLib_Load(nullptr, "absent.kxm", error, sizeof error, argb_, argb_, argb_, argb_, nullptr),
              nullptr);
    // No line has been read at this point, so the message carries neither a file chain nor a line
    // number.
    EXPECT_STREQ(error, "Unable to open file 'absent.kxm'");
}

TEST_F(MatLibTest, ErrorInIncludedFileNamesTheChainInnermostFirst) {
    Put("inc.kxm", "TEXTURE a {\n  FILE red.tga\n}\nMATERIAL m {\n  TEXTURE b\n}\n");
    EXPECT_EQ(Parse("/ first\nINCLUDE inc.kxm\n"), nullptr);
    // The 5 is counted in the innermost file, although it is printed after the outer name. The
    // outer file's own line does not appear.
    EXPECT_EQ(error_, "inc.kxm -> lib.kxm (line 5): texture not defined");
}

TEST_F(MatLibTest, SelfIncludeEndsAtTheNestingBound) {
    // The text includes itself, so without a nesting limit this call would recurse until the stack
    // ran out.
    EXPECT_EQ(Parse("INCLUDE lib.kxm\n"), nullptr);
    // Only the end of the message is compared. What stands before it grows with the nesting depth,
    // and the test should not depend on the exact bound.
    const std::string tail = "): unable to include 'lib.kxm'";
    // Guards the subtraction below: if error_ were shorter than tail, the unsigned difference
    // would wrap and substr would throw instead of reporting a plain failure.
    ASSERT_GT(error_.size(), tail.size());
    EXPECT_EQ(error_.substr(error_.size() - tail.size()), tail);
}

TEST_F(MatLibTest, ErrorTextIsCutToTheCallersBuffer) {
    Put("lib.kxm", "BOGUSWORDTHATISLONG\n");
    char error[16];
    std::memset(error, 'x', sizeof error);
    // The size passed is 10 although the array has 16 bytes, which leaves room after the limit to
    // detect an overrun.
    EXPECT_EQ(V3D_MatLib_Parse("lib.kxm", nullptr, nullptr, error, 10, argb_, argb_, argb_, argb_, nullptr), nullptr);
    // Ten bytes hold nine characters and the terminator, and "lib.kxm (" is exactly nine
    // characters long.
    EXPECT_STREQ(error, "lib.kxm (");
    // Index 9 holds the terminator, so index 10 is the first byte outside the stated size and must
    // keep its fill value.
    EXPECT_EQ(error[10], 'x');
}

TEST_F(MatLibTest, FailedParseFreesTheLibraryHandedIn) {
    // The library given is freed with the failure (ASan reports a leak otherwise).
    V3DMATLIB* given = V3D_MatLib_New(argb_, argb_, argb_, argb_);
    // Gives the library a texture, so that the failing parse has contents to release and not just
    // an empty record.
    ASSERT_TRUE(V3D_MatLib_AddTexture(given, "x", V3D_NewTexture(argb_), 0, 0, "x"));
    Put("bad.kxm", "}\n");
    char error[128];
    // The parse takes over the library passed in, also when it fails. The pointer given is dead
    // after this call and must be neither used nor freed again.
    EXPECT_EQ(V3D_MatLib_Parse("bad.kxm", given, nullptr, error, sizeof error, argb_, argb_, argb_, argb_, nullptr),
              nullptr);
}

TEST_F(MatLibTest, UnknownWordInBlockSkipsItsLineOrFailsWhenSkippingIsOff) {
    // FILE also stands at the end of the unknown line. Skipping only the word SHINY would leave
    // that FILE to be read as a statement, so the whole line has to go.
    const char* text = "TEXTURE t {\n  SHINY red.tga FILE\n  FILE red.tga\n}\n";
    V3DMATLIB* lib = Parse(text);
    ASSERT_NE(lib, nullptr) << error_;
    EXPECT_NE(V3D_MatLib_FindTexture("t", lib), nullptr);
    // The switch is global and not part of a library. Between here and the reset below there are
    // only EXPECT checks, since an ASSERT would leave the test early with skipping still off for
    // later tests.
    V3D_MatLib_SetSkipUnknown(0);
    EXPECT_EQ(Parse(text), nullptr);
    EXPECT_EQ(error_, "lib.kxm (line 2): unknown keyword 'SHINY'");
    V3D_MatLib_SetSkipUnknown(1);
}

TEST_F(MatLibTest, TextureBlockLoadsOnlyTheFirstFile) {
    V3DMATLIB* lib = Parse("TEXTURE t {\n  FILE red.tga\n  FILE green.tga\n  WHITESPOT\n}\nTEXTURE none {\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DTEXTURE* t = V3D_MatLib_FindTexture("t", lib);
    ASSERT_NE(t, nullptr);
    // Texel returns blue, green, red, alpha, so {0, 0, 255, 255} is opaque red. The later FILE
    // green.tga left no trace.
    EXPECT_EQ(Texel(t, 1, 1), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_TRUE(t->flags & V3D_TEX_WHITETEXEL);
    // A block that made nothing adds nothing.
    EXPECT_EQ(V3D_MatLib_Count(lib, V3D_ML_TEXTURES), 1);
}

TEST_F(MatLibTest, SubstitutionIsTriedFirst) {
    // The replacement comes first and the name written in the library second: a request for
    // red.tga is answered with green.tga.
    V3D_MatLib_AddSubstitution("green.tga", "red.tga");
    V3DMATLIB* lib = Parse("TEXTURE t {\n  FILE red.tga\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    EXPECT_EQ(Texel(V3D_MatLib_FindTexture("t", lib), 0, 0), (std::vector<int>{0, 255, 0, 255}));
    // A replacement that cannot be loaded falls back to the written name.
    V3D_MatLib_AddSubstitution("absent.tga", "blue.tga");
    lib = Parse("TEXTURE t {\n  FILE blue.tga\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    EXPECT_EQ(Texel(V3D_MatLib_FindTexture("t", lib), 0, 0), (std::vector<int>{255, 0, 0, 255}));
}

TEST_F(MatLibTest, FileKeyMakesTheKeyColourTransparent) {
    // The key is written as red, green, blue, so (255,0,0) matches the picture's pure red, which
    // Texel shows as {0, 0, 255}.
    V3DMATLIB* lib = Parse("TEXTURE t {\n  FILEKEY (255,0,0) red.tga\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    EXPECT_EQ(Texel(V3D_MatLib_FindTexture("t", lib), 2, 2)[3], 0);
}

TEST_F(MatLibTest, CubeSideSelectsTheFace) {
    // A blue of 200 marks this picture, so the test can tell that the file reached the expected
    // face.
    PutBytes("cube.mip", mltest::SolidMip(4, 4, 0, 0, 200));
    V3DMATLIB* lib = Parse("TEXTURE c {\n  CUBEMAP\n  SIDE NEG Z\n  FILE cube.mip\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DTEXTURE* t = V3D_MatLib_FindTexture("c", lib);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->faces, 6);
    // NEG Z is the last of the six faces, index 5. Element 0 of the texel is blue.
    EXPECT_EQ(Texel(t, 0, 0, 5)[0], 200);
    // The face choice is passed to the loader through global state. It must be back at 0 after the
    // block, or later textures would be loaded under the same choice.
    EXPECT_EQ(V3D_GetLoadFaces(), 0);
}

TEST_F(MatLibTest, VolumeTexturesLoadEveryFileIntoOneTexture) {
    PutBytes("vol.tga", mltest::SolidTga(4, 2, 5, 6, 7));  // two 2 x 2 slices side by side
    V3DMATLIB* lib = Parse("TEXTURE v {\n  VOLUME\n  FILE vol.tga\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DTEXTURE* t = V3D_MatLib_FindTexture("v", lib);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->depth, 2);
    // A picture that is not a strip of square slices is refused by the reader with its code.
    EXPECT_EQ(Parse("TEXTURE v {\n  VOLUME\n  FILE red.tga\n}\n"), nullptr);
    // The number in brackets is the reader's code. It is 19 here, against the 0 that the failure
    // table expects for a file that is not there.
    EXPECT_EQ(error_, "lib.kxm (line 3): error loading texture 'red.tga' (19)");
}

TEST_F(MatLibTest, FlareTextureGetsItsSizeAndPattern) {
    V3DMATLIB* lib = Parse("TEXTURE f {\n  FLARE (16) GLOW\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DTEXTURE* t = V3D_MatLib_FindTexture("f", lib);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 16);
    // With a single value the height is not simply a copy of the width: FLARE (16) makes a texture
    // of 16 x 32.
    EXPECT_EQ(t->height, 32);
}

TEST_F(MatLibTest, MaterialValuesNamesAndVariants) {
    // "plain" is defined twice, once before and once after MATERIALSET night, which makes a chain
    // of two variants. "fresh" appears only after the set statement. The last PREFIX has no name
    // after it, and the parse must still succeed.
    V3DMATLIB* lib = Parse(
        "TEXTURE a {\n  FILE red.tga\n}\nTEXTURE b {\n  FILE green.tga\n}\n"
        "MATERIAL plain {\n  DIFFUSE (0.5)\n  TEXTURE a\n  TEXTURE b\n  UCLAMP 1\n  VCLAMP 9\n  TWOSIDED\n}\n"
        "MATERIALSET night\nMATERIAL fresh {\n}\nMATERIAL plain {\n  DOTLIGHT\n}\n"
        // A PREFIX name may stand on a later line: at the end of the file there is none.
        "PREFIX _x\nMATERIAL m {\n  ALPHA (0.25)\n}\nPREFIX\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DMATERIAL* plain = V3D_MatLib_FindMaterial(lib, "plain");
    ASSERT_NE(plain, nullptr);
    // The newest variant belongs to the set; the first one to the default set.
    ASSERT_NE(plain->materialSet, nullptr);
    EXPECT_STREQ(plain->materialSet->name, "night");
    // The night variant starts from defaults and inherits nothing: TWOSIDED from the first
    // definition is absent.
    EXPECT_EQ(plain->flags, V3D_MAT_DOTLIGHT);
    // The value for a material that names no clamp. The first definition, with UCLAMP 1 and VCLAMP
    // 9, ends at 0x4 instead.
    EXPECT_EQ(plain->clampBits, 0xFu);
    V3DMATERIAL* first = plain->next;
    ASSERT_NE(first, nullptr);
    // The head of the chain is the newest variant, but the active one is the default-set variant,
    // as no material set has been selected.
    EXPECT_EQ(plain->active, first);
    EXPECT_EQ(first->materialSet, nullptr);
    // DIFFUSE (0.5) fills only the first component. The other colours become 0 and alpha becomes
    // 1, so one value does not mean grey.
    EXPECT_FLOAT_EQ(first->diffuse[0], 0.5f);
    EXPECT_FLOAT_EQ(first->diffuse[1], 0.0f);
    EXPECT_FLOAT_EQ(first->diffuse[2], 0.0f);
    EXPECT_FLOAT_EQ(first->diffuse[3], 1.0f);
    // With two TEXTURE lines the first one stays the material's texture, and the frame list holds
    // both.
    EXPECT_EQ(first->texture, V3D_MatLib_FindTexture("a", lib));
    ASSERT_NE(first->frames, nullptr);
    EXPECT_EQ(first->frames->count, 2);
    EXPECT_EQ(first->clampBits, 0x4u);
    EXPECT_EQ(first->flags, V3D_MAT_TWOSIDED);
    // The prefix goes after the name.
    V3DMATERIAL* m = V3D_MatLib_FindMaterial(lib, "m_x");
    ASSERT_NE(m, nullptr);
    // ALPHA writes the fourth diffuse component and also switches blending on, which the flag
    // check below covers.
    EXPECT_FLOAT_EQ(m->diffuse[3], 0.25f);
    EXPECT_EQ(m->flags, V3D_MAT_ALPHABLEND);
    // A new name under a material set is a default-set material.
    V3DMATERIAL* fresh = V3D_MatLib_FindMaterial(lib, "fresh");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->materialSet, nullptr);
    char name[64];
    // Neither variant of "plain" uses bump mapping, so the variants agree and the result is 1.
    EXPECT_EQ(V3D_MatLib_CheckBumpVariants(lib, name, sizeof name), 1);
}

TEST_F(MatLibTest, SelfIllumAndBumpRules) {
    V3DMATLIB* lib = Parse(
        "TEXTURE a {\n  FILE red.tga\n}\n"
        "MATERIAL dim {\n  SELFILLUM (0.5,0.9,0.9)\n}\nMATERIAL bright {\n  SELFILLUM (0.9,0.1,0.1)\n}\n"
        "MATERIAL env {\n  DOTBUMP\n  ENVMAP\n  ALPHABLEND\n  ALPHATEST\n  TEXTURE4 a\n}\n"
        "MATERIAL four {\n  DOTBUMP\n  ALPHABLEND\n  TEXTURE4 a\n}\nMATERIAL three {\n  DOTBUMP\n  TEXTURE3 a\n}\n"
        "MATERIAL four {\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DMATERIAL* dim = V3D_MatLib_FindMaterial(lib, "dim");
    // The first component decides. At 0.5 the colour is replaced by 50/255, about 0.196, in the
    // other channels too, although they were written as 0.9. "bright" starts with 0.9 and keeps
    // its 0.1 values.
    EXPECT_NEAR(dim->selfIllum[0], 50.0 / 255.0, 1e-6);
    EXPECT_NEAR(dim->selfIllum[2], 50.0 / 255.0, 1e-6);
    EXPECT_FLOAT_EQ(V3D_MatLib_FindMaterial(lib, "bright")->selfIllum[1], 0.1f);
    // Bump mapping removes ALPHABLEND and ALPHATEST. Together with ENVMAP, TEXTURE4 counts as the
    // extra bump texture, while without it, as in "four", it sets BUMPFOURTH.
    EXPECT_EQ(V3D_MatLib_FindMaterial(lib, "env")->flags, V3D_MAT_DOTBUMP | V3D_MAT_ENVMAP | V3D_MAT_BUMPEXTRA);
    // The step to next is needed because the empty second "four" was parsed later and is therefore
    // the head of the chain.
    EXPECT_EQ(V3D_MatLib_FindMaterial(lib, "four")->next->flags, V3D_MAT_DOTBUMP | V3D_MAT_BUMPFOURTH);
    EXPECT_EQ(V3D_MatLib_FindMaterial(lib, "three")->flags, V3D_MAT_DOTBUMP | V3D_MAT_BUMPEXTRA);
    char name[64];
    // One variant of "four" is bump mapped and the other is not. The check returns 0 and writes
    // the name of the offending material to the buffer.
    EXPECT_EQ(V3D_MatLib_CheckBumpVariants(lib, name, sizeof name), 0);
    EXPECT_STREQ(name, "four");
}

TEST_F(MatLibTest, BlockNameOnItsOwnLineBeforeCommentAndBrace) {
    // The search for the opening brace passes over line ends and a comment line. The closing
    // POPPATH has no ADDPATH before it and must not fail the parse.
    V3DMATLIB* lib = Parse("TEXTURE t\n/ the brace follows\n{\n  FILE red.tga\n}\nPOPPATH\n");
    ASSERT_NE(lib, nullptr) << error_;
    EXPECT_NE(V3D_MatLib_FindTexture("t", lib), nullptr);
}

TEST_F(MatLibTest, KeyframesMakeATrackAppliedAtTimeZero) {
    // Times are in milliseconds. The diffuse track ramps for 1000 and holds for 1000, so it
    // repeats every 2 s. The values written after HOLD are not used, as the hold keeps what the
    // ramp reached.
    V3DMATLIB* lib = Parse(
        "MATERIAL m {\n  DIFFUSE {\n    START 0 (0,0,0)\n    LINEAR 1000 (1,0.5,0)\n    HOLD 1000 (0,0,0)\n  }\n}\n"
        "MATERIAL late {\n  SHINE {\n    START 500 (0)\n    LINEAR 1000 (2)\n  }\n}\n"
        "MATERIAL still {\n  SLIDE (0.25,0.5) (0.1,0)\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DMATERIAL* m = V3D_MatLib_FindMaterial(lib, "m");
    EXPECT_FLOAT_EQ(m->diffuse[0], 0.0f);
    ASSERT_NE(lib->tracks, nullptr);
    // Only "m" and "late" have keyframes. "still" slides without a track, which is why the
    // animated list below has three members and this one two.
    ASSERT_EQ(lib->tracks->count, 2);
    // The first track belongs to "m", in the order of the text.
    auto* track = static_cast<V3DTRACK*>(lib->tracks->head->data);
    V3D_TrackAdvance(track, 0.5f);
    // Half of the 1000 ms ramp to (1, 0.5, 0) gives 0.5 and 0.25.
    EXPECT_NEAR(m->diffuse[0], 0.5f, 1e-5);
    EXPECT_NEAR(m->diffuse[1], 0.25f, 1e-5);
    V3D_TrackAdvance(track, 1.0f);  // into the hold: the values reached stay
    EXPECT_NEAR(m->diffuse[0], 1.0f, 1e-5);
    V3D_TrackAdvance(track, 1.0f);  // wrapped round to 0.5 s of the first segment
    EXPECT_NEAR(m->diffuse[0], 0.5f, 1e-5);
    // START 500 begins half-way through the ramp.
    EXPECT_NEAR(V3D_MatLib_FindMaterial(lib, "late")->shine, 1.0f, 1e-5);
    // Keyframed and sliding materials are listed as animated.
    ASSERT_NE(lib->animatedMaterials, nullptr);
    EXPECT_EQ(lib->animatedMaterials->count, 3);
    V3DMATERIAL* still = V3D_MatLib_FindMaterial(lib, "still");
    EXPECT_EQ(still->scrolling, 1);
    // The first pair of SLIDE is the starting offset and the second the speed. The offset is
    // unchanged because the load applies the material at time zero.
    EXPECT_FLOAT_EQ(still->scrollU, 0.25f);
    EXPECT_FLOAT_EQ(still->scrollSpeedU, 0.1f);
}

TEST_F(MatLibTest, SlideFromAHugeOffsetLoadsWrapped) {
    // The load applies the material once: an offset of 1e30 must wrap in one step, not loop for ever.
    V3DMATLIB* lib = Parse("MATERIAL huge {\n  SLIDE (1e30,-1e30) (0,0)\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DMATERIAL* m = V3D_MatLib_FindMaterial(lib, "huge");
    ASSERT_NE(m, nullptr);
    // A float as large as 1e30 has no fractional part, so the wrapped offset is exactly 0 and can
    // be compared without tolerance. Subtracting 1 repeatedly would never change such a value.
    EXPECT_EQ(m->scrollU, 0.0f);
    EXPECT_EQ(m->scrollV, 0.0f);
}

TEST_F(MatLibTest, PanelFramesBeyondIntRangeLoadAtTheirEnds) {
    // A 2 x 2 panel: frame 0 is the cell at (0, 0), the last frame (3) the cell at (0.5, 0.5).
    struct Case {
        // The first two values do not fit a 32-bit int, and -1e39 does not even fit a float.
        // Converting such a number straight to int is undefined, so the frame has to be limited
        // while it is still a floating-point value.
        const char* frame;
        float u, v;
    } cases[] = {{"-5000000000", 0.0f, 0.0f}, {"5000000000", 0.5f, 0.5f}, {"-1e39", 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        V3DMATLIB* lib =
            Parse(std::string("TEXTURE red {\n  FILE red.tga\n}\nMATERIAL m {\n  TEXTURE red\n  PANEL 2x2\n"
                              "  FRAME (") +
                  c.frame + ")\n}\n");
        ASSERT_NE(lib, nullptr) << error_;
        V3DMATERIAL* m = V3D_MatLib_FindMaterial(lib, "m");
        ASSERT_NE(m, nullptr);
        // The cell offset is stored in scrollU and scrollV. Frame 3 of the 2 x 2 panel is column
        // 1, row 1, hence 0.5 in both.
        EXPECT_FLOAT_EQ(m->scrollU, c.u);
        EXPECT_FLOAT_EQ(m->scrollV, c.v);
    }
}

TEST_F(MatLibTest, PaletteEntries) {
    // OWNER applies to the palette defined after it. INDEX 300 must not make the parse fail.
    V3DMATLIB* lib = Parse("OWNER ui\nPALETTE p {\n  INDEX 3 (10,20,30)\n  INDEX 300 (1,1,1)\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DPALETTE* p = V3D_MatLib_FindPalette(lib, "p");
    ASSERT_NE(p, nullptr);
    int r, g, b, a;
    V3D_GetPaletteColor(p, 3, &r, &g, &b, &a);
    // The entry was written with three values, so alpha is filled in as 255.
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{10, 20, 30, 255}));
    EXPECT_STREQ(V3D_GetPaletteOwner(p), "ui");
    // Compares pointers, not text: owner names are interned per library, and asking for "ui" again
    // must return the same string.
    EXPECT_EQ(V3D_GetPaletteOwner(p), V3D_MatLib_InternOwner("ui", lib));
}

TEST_F(MatLibTest, AddPathAndVariables) {
    tmp_.Write("sub/deep.tga", std::string());
    PutBytes("sub/deep.tga", mltest::SolidTga(4, 4, 9, 9, 9));
    // The value comes first and the variable's name second, so ($dir) becomes "sub".
    V3D_MatLib_SetVariable("sub", "dir");
    V3D_MatLib_SetVariable("unused", "other");
    // The texture is named without its folder and can be found only through the added path, after
    // the variable has been expanded.
    V3DMATLIB* lib = Parse("ADDPATH " + prefix_ + "($dir)/\nTEXTURE t {\n  FILE deep.tga\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    EXPECT_EQ(Texel(V3D_MatLib_FindTexture("t", lib), 0, 0)[0], 9);
    // The text is expanded in place and no size is passed, so the array must have room for the
    // values. The unset ($none) becomes nothing, and ($other) becomes "unused".
    char text[200] = "a($none)b($other)";
    V3D_MatLib_ExpandVariables(text);
    EXPECT_STREQ(text, "abunused");
}

TEST_F(MatLibTest, LibraryReferenceCopiesWithOwnFrameLists) {
    V3DMATLIB* ref = Parse(
        "TEXTURE a {\n  FILE red.tga\n}\nTEXTURE b {\n  FILE green.tga\n}\n"
        "MATERIAL src {\n  TEXTURE a\n  TEXTURE b\n  SHINE (3)\n}\n");
    ASSERT_NE(ref, nullptr) << error_;
    V3D_MatLib_SetReferenceLibrary(ref);
    // "copy:src" copies under a new name, and a plain "src" keeps the old one. The third reference
    // follows MATERIALSET s and so becomes a second variant of "src" instead of a duplicate.
    V3DMATLIB* lib = Parse("/ LIBMATERIAL copy:src\n/ LIBMATERIAL src\nMATERIALSET s\n/ LIBMATERIAL src\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DMATERIAL* source = V3D_MatLib_FindMaterial(ref, "src");
    V3DMATERIAL* copy = V3D_MatLib_FindMaterial(lib, "copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->shine, 3.0f);
    // The copied record must point at itself and not at the source's active variant, which belongs
    // to the other library.
    EXPECT_EQ(copy->active, copy);
    ASSERT_NE(copy->frames, nullptr);
    // The frame list is a new list of the same length. A shared one would be released by both
    // libraries.
    EXPECT_NE(copy->frames, source->frames);
    EXPECT_EQ(copy->frames->count, 2);
    // The variant made under set "s" is the newest and so heads the chain, with the default-set
    // copy behind it.
    V3DMATERIAL* variant = V3D_MatLib_FindMaterial(lib, "src");
    ASSERT_NE(variant->next, nullptr);
    EXPECT_STREQ(variant->materialSet->name, "s");
    // Defining the same set's variant again is refused.
    EXPECT_EQ(Parse("/ LIBMATERIAL src\n/ LIBMATERIAL src\n"), nullptr);
    EXPECT_EQ(error_, "lib.kxm (line 2): material library reference (src) does not exist!");
}

TEST_F(MatLibTest, LibraryReferenceCopiesOutliveTheReferenceLibrary) {
    V3DMATLIB* ref = Parse(
        "TEXTURE a {\n  FILE red.tga\n}\nTEXTURE b {\n  FILE green.tga\n}\nMATERIAL src {\n  TEXTURE a\n}\n"
        "MATERIALSET night\nMATERIAL src {\n  TEXTURE a\n  TEXTURE b\n}\n");
    ASSERT_NE(ref, nullptr) << error_;
    // The head is the "night" variant, the one with two textures, and this is the variant that
    // gets copied below.
    V3DMATERIAL* source = V3D_MatLib_FindMaterial(ref, "src");
    ASSERT_NE(source->materialSet, nullptr);
    // Surface names come from material packs, whose string tables go with their library.
    auto surface = std::make_unique<char[]>(16);
    std::strcpy(surface.get(), "gravel");
    // The name lives in a heap buffer that is released before the copy is checked, so a copy that
    // kept only the pointer would read freed memory.
    source->surfaceName = surface.get();
    V3D_MatLib_SetReferenceLibrary(ref);
    V3DMATLIB* lib = Parse("/ LIBMATERIAL copy:src\n");
    ASSERT_NE(lib, nullptr) << error_;
    // The reference library is a global pointer. It is cleared before the library is freed, so
    // that nothing can look it up afterwards.
    V3D_MatLib_SetReferenceLibrary(nullptr);
    // Parse had entered the library in libs_ for the fixture to free. It must leave that list
    // before it is freed here, or it would be freed twice.
    libs_.erase(std::find(libs_.begin(), libs_.end(), ref));
    V3D_MatLib_Free(ref);
    surface.reset();

    V3DMATERIAL* copy = V3D_MatLib_FindMaterial(lib, "copy");
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->texture, nullptr);
    const std::vector<int> red = Texel(copy->texture, 0, 0);  // red.tga, still loaded
    EXPECT_EQ(std::vector<int>(red.begin(), red.begin() + 3), (std::vector<int>{0, 0, 255}));
    ASSERT_NE(copy->frames, nullptr);
    ASSERT_EQ(copy->frames->count, 2);
    // The tail is the second frame, a texture the copy refers to only through its list, so it has
    // to be kept alive separately.
    const std::vector<int> green = Texel(static_cast<V3DTEXTURE*>(copy->frames->tail->data), 0, 0);
    EXPECT_EQ(std::vector<int>(green.begin(), green.begin() + 3), (std::vector<int>{0, 255, 0}));
    EXPECT_STREQ(V3D_GetMaterialSurfaceName(copy), "gravel");
    // The variant still belongs to a set named "night", which is none of this library's sets.
    ASSERT_NE(copy->materialSet, nullptr);
    EXPECT_EQ(V3D_ListIndexOf(lib->materialSets, "night", nullptr), -1);
    // Clearing active first makes the selection visible: the pointer checked below can only come
    // from the call.
    copy->active = nullptr;
    // Works although "night" is missing from this library's own sets, because the variant is found
    // by the name of its set.
    V3D_SelectChainVariantByName(copy, "night", nullptr);
    EXPECT_EQ(copy->active, copy);
}

TEST_F(MatLibTest, HeadAndEyeMaterialsOnAPixelShaderDevice) {
    // The adjustments below are expected for a device with pixel shaders, so the test stops at
    // once if the fixture opened one without.
    ASSERT_GT(V3D_GetPixelShaderVersion(), 0u);
    V3DMATLIB* lib = Parse(
        "MATERIAL head {\n  DOTLIGHT\n  SELFILLUM (1,1,1)\n}\nMATERIAL *l_eye {\n  PHONG\n  SELFILLUM (1,1,1)\n}\n"
        "MATERIAL *r_eye {\n  SELFILLUM (0.1,0.1,0.1)\n}\nMATERIAL other {\n  DOTLIGHT\n  SELFILLUM "
        "(0.9,0.9,0.9)\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DMATERIAL* head = V3D_MatLib_FindMaterial(lib, "head");
    // The name alone triggers the change: "head" trades DOTLIGHT for DOTLIGHT2 and its glow of 1
    // drops to 0.06, while "other" with the same DOTLIGHT keeps both flag and glow.
    EXPECT_EQ(head->flags, V3D_MAT_DOTLIGHT2);
    EXPECT_FLOAT_EQ(head->selfIllum[0], 0.06f);
    // The bright eye is lowered from 1 to 0.5. The dim one, written as 0.1, ends at the ordinary
    // 50/255 like any other dark SELFILLUM.
    EXPECT_FLOAT_EQ(V3D_MatLib_FindMaterial(lib, "*l_eye")->selfIllum[1], 0.5f);
    EXPECT_NEAR(V3D_MatLib_FindMaterial(lib, "*r_eye")->selfIllum[2], 50.0 / 255.0, 1e-6);
    EXPECT_EQ(V3D_MatLib_FindMaterial(lib, "other")->flags, V3D_MAT_DOTLIGHT);
    EXPECT_FLOAT_EQ(V3D_MatLib_FindMaterial(lib, "other")->selfIllum[0], 0.9f);
}

TEST_F(MatLibTest, LibraryReferenceCopiesTracksOntoTheNewRecord) {
    // There is no START, so the ramp begins at 0 and half of its 1000 ms gives 0.5.
    V3DMATLIB* ref = Parse("MATERIAL src {\n  SPECULAR {\n    LINEAR 1000 (1,1,1)\n  }\n}\n");
    ASSERT_NE(ref, nullptr) << error_;
    V3DMATERIAL* source = V3D_MatLib_FindMaterial(ref, "src");
    // Track-driven materials come from material packs; the flag is set here as a pack would.
    source->flags |= V3D_MAT_TRACKED;
    V3D_MatLib_SetReferenceLibrary(ref);
    V3DMATLIB* lib = Parse("/ LIBMATERIAL copy:src\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DMATERIAL* copy = V3D_MatLib_FindMaterial(lib, "copy");
    ASSERT_NE(lib->tracks, nullptr);
    ASSERT_EQ(lib->tracks->count, 1);
    auto* track = static_cast<V3DTRACK*>(lib->tracks->head->data);
    // The copied track must write to the new record. If its target still pointed at the source,
    // the copy would stand still and the reference library would change, which the two value
    // checks below would show.
    EXPECT_EQ(track->target, copy->specular);
    V3D_TrackAdvance(track, 0.5f);
    EXPECT_NEAR(copy->specular[1], 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(source->specular[1], 0.0f);
    ASSERT_NE(lib->animatedMaterials, nullptr);
    EXPECT_EQ(lib->animatedMaterials->head->data, copy);
}

}  // namespace
