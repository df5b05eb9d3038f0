// Shader scripts: the grammar's edge cases, read into the shader records of a level's references.
#include <cstring>

#include "scene/interior/tests/level_test_support.h"

namespace {

// A level whose shader references carry the given names (surface flags on the second name when asked).
class ScriptTest : public LevelTest {
protected:
    V3DLEVEL* LevelWith(std::initializer_list<const char*> names, uint32_t surfaceFlags = 0,
                        uint32_t contentFlags = 0) {
        levelwriter::Level l;
        // Both flag words go to every reference, so the 0x4 passed by NamesFlagsAndMaterials
        // reaches all three of its shaders.
        for (const char* n : names)
            l.shaderRefs.push_back(levelwriter::Ref(n, surfaceFlags, contentFlags));
        levelwriter::AddQuad(&l, 0, 0, 0, 0, 1, 1, 0);
        levelwriter::AddSingleCluster(&l);
        return Load(l);
    }
    // Loads a level with one reference, writes the script into the private folder and parses it
    // into that level. The result refers into level_, which the next Load frees, so read it before
    // calling this again.
    const V3DLEVELSHADER& Parse(const std::string& script, const char* name = "textures/a/b") {
        level_ = LevelWith({name});
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a void
        // function.
        EXPECT_NE(level_, nullptr);
        Write("s.shader", script);
        V3D_ParseShaderScript("s.shader", nullptr, level_);
        return level_->shaders[0];
    }
    // An index with no name gives an empty string, since a std::string must not be built from
    // null.
    static std::string Name(const V3DSHADERSTAGE& st, int i) {
        const char* n = V3D_ListGetAt(st.textureNames, i, nullptr, nullptr);
        return n ? n : "";
    }
};

// The level's reference is in lower case while the script mixes cases in the shader name and
// keywords, so a match shows that case is ignored for both.
TEST_F(ScriptTest, ATwoStageLightmapShader) {
    const V3DLEVELSHADER& sh = Parse(
        "// comment\n"
        "Textures/A/B\n"
        "{\n"
        "  Cull Back\n"
        "  {\n"
        "    map $lightmap\n"
        "  }\n"
        "  {\n"
        "    MAP textures/a/b.tga  // trailing\n"
        "    blendFunc GL_DST_COLOR GL_SRC_COLOR\n"
        "    tcmod rotate 30\n"
        "    tcmod scroll 0.5\t0.25\n"
        "  }\n"
        "}\n");
    EXPECT_EQ(sh.stageCount, 2);
    EXPECT_EQ(sh.cull, 3);
    EXPECT_EQ(sh.flags, V3D_SHF_LIGHTMAPPED);
    // The $lightmap name alone selects the lightmap coordinates and identity colour; the stage has
    // no tcgen or rgbgen line.
    EXPECT_EQ(sh.stages[0].tcGen, V3D_TCGEN_LIGHTMAP);
    EXPECT_EQ(sh.stages[0].rgbGen, V3D_RGBGEN_IDENTITY);
    EXPECT_EQ(Name(sh.stages[0], 0), "$lightmap");
    EXPECT_EQ(Name(sh.stages[1], 0), "textures/a/b.tga");
    EXPECT_EQ(sh.stages[1].blendSrc, 9);
    EXPECT_EQ(sh.stages[1].blendDst, 3);
    ASSERT_EQ(sh.stages[1].tcModCount, 2);
    EXPECT_EQ(sh.stages[1].tcMods[0].type, V3D_TCMOD_ROTATE);
    // Rotation is stored negated and times ten: 30 becomes -300. Scroll values stay as written,
    // and a tab separates them as well as a space does.
    EXPECT_EQ(sh.stages[1].tcMods[0].p[0], -300.0f);
    EXPECT_EQ(sh.stages[1].tcMods[1].type, V3D_TCMOD_SCROLL);
    EXPECT_EQ(sh.stages[1].tcMods[1].p[1], 0.25f);
    // Stage 0 (blend 2, 1) writes depth; stage 1 does not.
    EXPECT_EQ(sh.stages[0].depthWrite, 1);
    EXPECT_EQ(sh.stages[1].depthWrite, 0);
    EXPECT_EQ(sh.sort, 3);
}

// Stage-line cases: the script stage body and what one stage reads from it.
struct StageCase {
    const char* name;
    const char* lines;
    // A plain function pointer suffices because the lambdas capture nothing. A failed ASSERT
    // inside one leaves only that check, and the loop goes on to the next case.
    void (*check)(const V3DLEVELSHADER& sh);
};

TEST_F(ScriptTest, StageLines) {
    const StageCase cases[] = {
        {"gl_one gl_zero sorts blended and writes depth", "blendfunc gl_one gl_zero",
         [](const V3DLEVELSHADER& sh) {
             // The first stage of ATwoStageLightmapShader has these same factors without a
             // blendfunc line, and its shader sorts 3. Here the line is written out and the sort
             // becomes 7, yet depth is still written.
             EXPECT_EQ(sh.sort, 7);
             EXPECT_EQ(sh.stages[0].depthWrite, 1);
         }},
        {"add sorts additive", "blendfunc add",
         [](const V3DLEVELSHADER& sh) {
             EXPECT_EQ(sh.sort, 9);
             EXPECT_EQ(sh.stages[0].blendSrc, 2);
             EXPECT_EQ(sh.stages[0].blendDst, 2);
         }},
        {"blend keeps its flag in one stage", "blendfunc blend",
         [](const V3DLEVELSHADER& sh) { EXPECT_TRUE(sh.flags & V3D_SHF_BLEND); }},
        {"rgbgen const", "rgbgen const ( 0.5 0.25 1 )",
         [](const V3DLEVELSHADER& sh) {
             const V3DSHADERSTAGE& st = sh.stages[0];
             EXPECT_EQ(st.rgbGen, V3D_RGBGEN_CONST);
             EXPECT_EQ(st.wave[0], 0.5f);
             EXPECT_EQ(st.wave[2], 1.0f);
             EXPECT_EQ(st.wave[3], 1.0f);
             // Bytes are cut, not rounded: 0.5 x 255 = 127.5 gives 127 and 0.25 x 255 = 63.75
             // gives 63. The script names three components, so the fourth is filled in as 1, or
             // 255.
             EXPECT_EQ(st.constColor[0], 127);
             EXPECT_EQ(st.constColor[1], 63);
             EXPECT_EQ(st.constColor[2], 255);
             EXPECT_EQ(st.constColor[3], 255);
         }},
        {"rgbgen wave", "rgbGen wave inverseSawtooth 0 1 0.5 2",
         [](const V3DLEVELSHADER& sh) {
             EXPECT_EQ(sh.stages[0].rgbGen, V3D_RGBGEN_WAVE);
             EXPECT_EQ(sh.stages[0].waveFunc, 3);
             EXPECT_EQ(sh.stages[0].wave[2], 0.5f);
             EXPECT_EQ(sh.stages[0].wave[3], 2.0f);
         }},
        {"tcmod stretch and transform", "tcmod stretch sin 1 0.5 0 4\ntcmod transform 1 2 3 4 5 6",
         [](const V3DLEVELSHADER& sh) {
             ASSERT_EQ(sh.stages[0].tcModCount, 2);
             EXPECT_EQ(sh.stages[0].tcMods[0].type, V3D_TCMOD_STRETCH);
             EXPECT_EQ(sh.stages[0].tcMods[0].waveFunc, 0);
             // The wave's name goes to waveFunc, so the four numbers after it start at p[0] and
             // the last, 4, lands in p[3].
             EXPECT_EQ(sh.stages[0].tcMods[0].p[3], 4.0f);
             EXPECT_EQ(sh.stages[0].tcMods[1].p[5], 6.0f);
         }},
        {"animmap", "animmap 8 a.tga b.tga c.tga",
         [](const V3DLEVELSHADER& sh) {
             // The first number is the frequency and takes no place among the names, so index 2 is
             // the third file.
             EXPECT_EQ(sh.stages[0].animFrequency, 8.0f);
             EXPECT_EQ(Name(sh.stages[0], 2), "c.tga");
         }},
        {"nine names keep eight", "animmap 1 a b c d e f g h i",
         [](const V3DLEVELSHADER& sh) { EXPECT_EQ(sh.stages[0].textureNames->count, 8); }},
        {"clampmap, alphafunc, depthfunc", "clampmap x.tga\nalphafunc GE128\ndepthfunc equal",
         [](const V3DLEVELSHADER& sh) {
             EXPECT_EQ(sh.stages[0].clamp, 1);
             // The alpha and depth tests number their functions separately; that both codes are 3
             // here is a coincidence of the cases chosen.
             EXPECT_EQ(sh.stages[0].alphaFunc, 3);
             EXPECT_EQ(sh.stages[0].depthFunc, 3);
             EXPECT_TRUE(sh.flags & V3D_SHF_ALPHATEST);
         }},
        {"tcgen environment", "tcgen environment",
         [](const V3DLEVELSHADER& sh) {
             EXPECT_EQ(sh.stages[0].tcGen, V3D_TCGEN_ENVIRONMENT);
             EXPECT_TRUE(sh.flags & V3D_SHF_ENVIRONMENT);
         }},
        {"normalmap blend", "blendfunc normalmap",
         [](const V3DLEVELSHADER& sh) { EXPECT_EQ(sh.stages[0].tcGen, V3D_TCGEN_NORMALMAP); }},
        {"alphagen lightingspecular", "blendfunc gl_one gl_one_minus_src_alpha\nalphagen lightingSpecular",
         [](const V3DLEVELSHADER& sh) { EXPECT_EQ(sh.stages[0].blendDst, 1); }},
        {"deformvertexes is ignored", "deformVertexes wave 1 sin 0 1 0 1",
         [](const V3DLEVELSHADER& sh) { EXPECT_EQ(sh.stages[0].rgbGen, V3D_RGBGEN_IDENTITYLIGHTING); }},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        V3D_FreeLevel(level_);
        // Load frees level_ again before it loads, so the pointer must be cleared here or the
        // level would be freed twice.
        level_ = nullptr;
        const V3DLEVELSHADER& sh = Parse(std::string("textures/a/b\n{\n{\n") + c.lines + "\n}\n}\n");
        // Fatal, because the checks index stages[0].
        ASSERT_EQ(sh.stageCount, 1);
        c.check(sh);
    }
}

TEST_F(ScriptTest, ShaderLevelLines) {
    // The name on the "{" line is not the name: the line before it is.
    EXPECT_EQ(Parse("textures/a/b\ntextures/a/c {\n}\n", "textures/a/c").stageCount, 0);
    EXPECT_EQ(level_->shaders[0].cull, 0);  // untouched: the shader went to "textures/a/b"
    // A matched shader without a cull line gets 2, which tells it from the 0 of a record that no
    // script touched.
    EXPECT_EQ(Parse("textures/a/b\ntextures/a/c {\n}\n").cull, 2);

    // The word "portal" after sort leaves the ordinary 3; the surfaceparm line is what gives 1.
    // Numbers are taken as they are, and names such as Banner are looked up whatever their case.
    EXPECT_EQ(Parse("textures/a/b\n{\nsort portal\n}\n").sort, 3);
    EXPECT_EQ(Parse("textures/a/b\n{\nsurfaceparm portal\n}\n").sort, 1);
    EXPECT_EQ(Parse("textures/a/b\n{\nsort 12\n}\n").sort, 12);
    EXPECT_EQ(Parse("textures/a/b\n{\nsort Banner\n}\n").sort, 6);
    EXPECT_EQ(Parse("textures/a/b\n{\ncull none\n}\n").cull, 1);
    // Comments: "GLASS" only in upper case.
    EXPECT_EQ(Parse("textures/a/b\n{\n// GLASS\n}\n").flags, V3D_SHF_GLASS | V3D_SHF_TRANSLUCENT);
    EXPECT_EQ(Parse("textures/a/b\n{\n// glass\n}\n").flags, 0u);
    // A ninth stage is ignored.
    std::string nine = "textures/a/b\n{\n";
    // The stages are named t0 to t8, so finding t7 in the last slot shows that the ninth was
    // dropped and did not overwrite the eighth.
    for (int i = 0; i < 9; ++i)
        nine += "{\nmap t" + std::to_string(i) + "\ntcmod scale 2 2\n}\n";
    const V3DLEVELSHADER& sh = Parse(nine + "}\n");
    EXPECT_EQ(sh.stageCount, 8);
    EXPECT_EQ(Name(sh.stages[7], 0), "t7");
    // Two stages with "blend" lose the flag.
    EXPECT_EQ(Parse("textures/a/b\n{\n{\nblendfunc blend\n}\n{\nmap x\n}\n}\n").flags & V3D_SHF_BLEND, 0u);
}

TEST_F(ScriptTest, NamesFlagsAndMaterials) {
    level_ = LevelWith({"textures/a/nodraw_solid_lvol_", "textures/cmn/nodraw_solid", "textures/x/y"}, 0x4);
    ASSERT_NE(level_, nullptr);
    Write("s.shader",
          "textures/a/nodraw_solid_lvol_\n{\n// MATERIAL:stone\n}\n"
          "textures/cmn/nodraw_solid\n{\n// MATERIAL:stone\n}\n"
          "textures/x/y\n{\n// material:wood\n}\n"
          "textures/unknown\n{\n{\nmap a\ntcmod scale 1 1\n}\n}\n");
    V3D_ParseShaderScript("s.shader", nullptr, level_);
    // A script that cannot be found is passed over: the checks below still see what s.shader gave.
    V3D_ParseShaderScript("missing.shader", nullptr, level_);
    // Surface flag 0x4 adds 0xC0 to every matched shader.
    EXPECT_EQ(level_->shaders[0].flags, V3D_SHF_LIGHTVOLUME | 0xC0);
    // Without the "_lvol_" ending of the first name there is no light volume flag, only the bits
    // from the surface flag.
    EXPECT_EQ(level_->shaders[1].flags, 0xC0u);
    EXPECT_EQ(level_->shaders[2].flags, 0xC0u);
    ASSERT_NE(level_->shaders[0].material, nullptr);
    EXPECT_STREQ(level_->shaders[0].material, "stone");
    // Comparing pointers, not text: shaders naming the same material share one string, which is
    // why the list holds a single entry. The lower-case "material:" of the third shader is an
    // ordinary comment.
    EXPECT_EQ(level_->shaders[0].material, level_->shaders[1].material);
    EXPECT_EQ(level_->shaders[2].material, nullptr);
    EXPECT_EQ(level_->materialNames->count, 1);

    // A later shader of the same name replaces the record (its stages freed: the sanitizer build checks that).
    Write("t.shader", "textures/x/y\n{\n{\nmap b\ntcmod rotate 1\n}\n}\ntextures/x/y\n{\nsort sky\n}\n");
    // The script defines the shader twice, first with a stage that owns a name and a tcmod, then
    // with none, so the replacement happens within one file too.
    V3D_ParseShaderScript("t.shader", nullptr, level_);
    EXPECT_EQ(level_->shaders[2].stageCount, 0);
    EXPECT_EQ(level_->shaders[2].sort, 2);
}

TEST_F(ScriptTest, LongNamesAndLinesNeverMatch) {
    // The level's name is the first 63 of these 70 letters, so a parser that cut the script's name
    // to fit would match it and set the sort to 5. A sort of 0 means the record was left alone.
    const std::string longName(70, 'a');
    level_ = LevelWith({longName.substr(0, 63).c_str()});
    ASSERT_NE(level_, nullptr);
    Write("s.shader", longName + "\n{\nsort 5\n}\n" + std::string(3000, 'x') + "\n");
    V3D_ParseShaderScript("s.shader", nullptr, level_);
    EXPECT_EQ(level_->shaders[0].sort, 0);
    // A match returns the text just past the prefix. It must start the line, so the "map " inside
    // "clampmap x" does not count.
    EXPECT_STREQ(V3D_MatchPrefix("map ", "map x"), "x");
    EXPECT_EQ(V3D_MatchPrefix("map ", "clampmap x"), nullptr);
}

}  // namespace
