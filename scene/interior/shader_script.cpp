// The ".shader" script parser: shader records of a level's shader references from script text.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "scene/interior/level_local.h"
#include "scene/interior/level_settings.h"
#include "scene/interior/v3d_level.h"

namespace {

constexpr int kLineBytes = 1024;  // lines are read up to 1023 characters
// SetMaterial cuts a name to this length before looking it up, so the lookup and the stored entry
// use the same text.
constexpr size_t kMaterialNameMax = 63;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Stops at the terminator as well, since a NUL is not a blank; text made only of blanks gives a
// pointer to its end.
const char* SkipBlanks(const char* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

// Cuts the text at the first of the given markers.
void CutAt(std::string& text, const char* marker) {
    const size_t at = text.find(marker);
    // Text without the marker is left whole.
    if (at != std::string::npos)
        text.resize(at);
}

// Text of nothing but blanks makes begin reach end, so the result is empty; callers use that to
// skip blank lines.
void Trim(std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    text = text.substr(begin, end - begin);
}

// A line as the keyword tests see it: cut at the line end and "//", lower-cased, trimmed.
std::string CleanLine(std::string text) {
    CutAt(text, "\n");
    CutAt(text, "\r");
    CutAt(text, "//");
    V3D_LowercaseInPlace(text.data());
    // Trimming comes last because cutting a comment can leave blanks behind: "  Map a/B  // x"
    // becomes "map a/b".
    Trim(text);
    return text;
}

bool Contains(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

// Up to `count` numbers separated by blanks ("%f %f ..."), parsed in the C locale; the number read.
int ReadFloats(const char* p, float* out, int count) {
    int read = 0;
    while (read < count) {
        p = SkipBlanks(p);
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        // strtof leaves end at p when no number starts there, for example at a closing bracket.
        // The remaining entries of out keep what the caller put in them, so callers set their
        // defaults first.
        if (end == p)
            break;
        out[read++] = v;
        p = end;
    }
    return read;
}

// The next word (ended by a space or tab) from p; p moves past it.
std::string NextWord(const char*& p) {
    p = SkipBlanks(p);
    const char* start = p;
    while (*p && !IsBlank(*p))
        ++p;
    // Empty at the end of the text, which is how the animmap loop in ParseStageLine knows to stop.
    return std::string(start, size_t(p - start));
}

// An empty word or one that does not start with a number gives 0.
float WordFloat(const std::string& word) {
    return std::strtof(word.c_str(), nullptr);
}

// Wave function names in the order they are searched; the first found names the function.
struct WaveName {
    const char* name;
    int32_t code;
};
// "inversesawtooth" must stay ahead of "sawtooth": the shorter name is a substring of the longer
// one and would otherwise match it and give code 2 instead of 3.
constexpr WaveName kWaveNames[] = {{"inversesawtooth", 3}, {"sawtooth", 2}, {"square", 1},
                                   {"triangle", 4},        {"sin", 0},      {"noise", 5}};

// Finds a wave function name in text; on a match sets *func and returns the text after the name, else null.
const char* FindWave(const char* text, int32_t* func) {
    // The table order decides, not the position in the text. Without a match *func is left as it
    // was.
    for (const WaveName& w : kWaveNames) {
        if (const char* at = std::strstr(text, w.name)) {
            *func = w.code;
            return at + std::strlen(w.name);
        }
    }
    return nullptr;
}

// Blend factor names, matched by substring in this order.
struct BlendName {
    const char* name;
    int32_t code;
};
// "gl_one" is a substring of the four "gl_one_minus_" names, so it has to come after them. The
// codes are the ones ParseBlendFunc, InitStage, EndStage and EndShader use as plain numbers: 2 is
// gl_one, 1 gl_zero, 9 gl_dst_color, 3 gl_src_color.
constexpr BlendName kBlendNames[] = {{"gl_one_minus_src_color", 4},
                                     {"gl_one_minus_src_alpha", 6},
                                     {"gl_one_minus_dst_color", 10},
                                     {"gl_one_minus_dst_alpha", 8},
                                     {"gl_one", 2},
                                     {"gl_zero", 1},
                                     {"gl_src_color", 3},
                                     {"gl_src_alpha", 5},
                                     {"gl_dst_color", 9},
                                     {"gl_dst_alpha", 7}};

// An unknown or empty word leaves the factor unchanged, so the stage keeps the value it had
// before.
void MatchFactor(const std::string& word, int32_t* factor) {
    for (const BlendName& b : kBlendNames) {
        if (word.find(b.name) != std::string::npos) {
            *factor = b.code;
            return;
        }
    }
}

// Maps 0..1 to 0..255, cutting off the fraction: 0.5 gives 127.5 and so 127. Values outside the
// range are clamped.
uint8_t ColourByte(float value) {
    const float scaled = value * 255.0f;
    // Written as a negated comparison so that NaN also ends up here; converting NaN to an integer
    // would be undefined.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : uint8_t(scaled);
}

// A shader while it is parsed: the record and the stage's collected tcmods.
struct ParseState {
    V3DLEVEL* level;
    // Cleared at the start of each ParseShader. Its stages own their name lists and tcmod arrays
    // until EndShader either frees them or hands them over to the level by copying the record.
    V3DLEVELSHADER shader;
    // The last cleaned, and so lower-case, line seen outside a shader body; EndShader looks the
    // shader up by it.
    std::string name;
};

void AddName(V3DSHADERSTAGE* stage, const std::string& name) {
    // The record holds eight textures a stage; further names are ignored.
    if (stage->textureNames->count >= V3D_SHADER_MAX_TEXTURES)
        return;
    V3D_ListAddTail(stage->textureNames, name.c_str(), 0, nullptr);
}

void ParseRgbGen(V3DSHADERSTAGE* stage, const std::string& value) {
    // "identitylighting" contains "identity", so the longer word is tested first.
    if (Contains(value, "identitylighting")) {
        stage->rgbGen = V3D_RGBGEN_IDENTITYLIGHTING;
    } else if (Contains(value, "identity")) {
        stage->rgbGen = V3D_RGBGEN_IDENTITY;
    } else if (Contains(value, "vertex")) {
        stage->rgbGen = V3D_RGBGEN_VERTEX;
    } else if (Contains(value, "const")) {
        stage->rgbGen = V3D_RGBGEN_CONST;
        // Components the script leaves out stay at 1. "const ( 0.5 0.25 1 )" gives wave 0.5, 0.25,
        // 1, 1 and constColor 127, 63, 255, 255. Without the opening bracket no number is read and
        // all four bytes are 255.
        for (float& w : stage->wave)
            w = 1.0f;
        const char* p = SkipBlanks(value.c_str() + value.find("const") + 5);
        if (*p == '(')
            ReadFloats(p + 1, stage->wave, 4);
        for (int i = 0; i < 4; ++i)
            stage->constColor[i] = ColourByte(stage->wave[i]);
    } else if (Contains(value, "wave")) {
        stage->rgbGen = V3D_RGBGEN_WAVE;
        // Points just behind the keyword. The min on the next line keeps the extra step inside the
        // text when the value ends with "wave".
        const size_t at = value.find("wave") + 4;
        // The function name is searched from one character past the keyword.
        const char* p = SkipBlanks(value.c_str() + std::min(at + 1, value.size()));
        if (const char* rest = FindWave(p, &stage->waveFunc))
            ReadFloats(rest, stage->wave, 4);
    }
}

// Appends one tcmod to the stage's collection, in script order; EndStage later copies the
// collection into the record. Keywords are tried in a fixed order and found anywhere in the text.
// Parameters that are absent stay 0, because mod starts zeroed.
void ParseTcMod(std::vector<V3DTCMOD>& mods, const char* text) {
    V3DTCMOD mod{};
    if (const char* at = std::strstr(text, "scale")) {
        mod.type = V3D_TCMOD_SCALE;
        const char* p = at + 5;
        mod.p[0] = WordFloat(NextWord(p));
        mod.p[1] = WordFloat(NextWord(p));
    } else if (const char* at = std::strstr(text, "scroll")) {
        mod.type = V3D_TCMOD_SCROLL;
        const char* p = at + 6;
        mod.p[0] = WordFloat(NextWord(p));
        mod.p[1] = WordFloat(NextWord(p));
    } else if (const char* at = std::strstr(text, "rotate")) {
        mod.type = V3D_TCMOD_ROTATE;
        float degrees = 0;
        ReadFloats(at + 6, &degrees, 1);
        mod.p[0] = -10.0f * degrees;  // tenths of a degree, sign reversed
    } else if (const char* at = std::strstr(text, "stretch")) {
        mod.type = V3D_TCMOD_STRETCH;
        // Up to four numbers follow the function name. If no name is found, the tcmod is still
        // added, with its parameters at 0.
        if (const char* rest = FindWave(at + 7, &mod.waveFunc))
            ReadFloats(rest, mod.p, 4);
    } else if (const char* at = std::strstr(text, "transform")) {
        mod.type = V3D_TCMOD_TRANSFORM;
        ReadFloats(at + 9, mod.p, 6);
    } else {
        // An unknown keyword adds nothing to the stage.
        return;
    }
    mods.push_back(mod);
}

// Sets both factors from a shorthand word or from two factor names, and may also change the
// shader's flags and sort. For example "gl_src_alpha gl_one_minus_src_alpha" on stage 0 gives 5
// and 6, sets V3D_SHF_BLEND and moves sort from 3 to 7; the shorthand "blend" has the same result.
void ParseBlendFunc(ParseState& st, V3DSHADERSTAGE* stage, int stageIndex, const char* text) {
    const std::string value = text;
    if (Contains(value, "add")) {
        stage->blendSrc = 2, stage->blendDst = 2;
    } else if (Contains(value, "normalmap")) {
        stage->blendSrc = 9, stage->blendDst = 3;
        stage->tcGen = V3D_TCGEN_NORMALMAP;
    } else if (Contains(value, "specularmap")) {
        stage->blendSrc = 2, stage->blendDst = 2;
        stage->tcGen = V3D_TCGEN_SPECULARMAP;
    } else if (Contains(value, "filter")) {
        stage->blendSrc = 9, stage->blendDst = 3;
    } else if (Contains(value, "blend")) {
        stage->blendSrc = 5, stage->blendDst = 6;
        st.shader.flags |= V3D_SHF_BLEND;
    } else {
        const char* p = text;
        // The two calls share p: the first moves it past the source factor, so the second reads
        // the destination factor.
        MatchFactor(NextWord(p), &stage->blendSrc);
        MatchFactor(NextWord(p), &stage->blendDst);
        if (stage->blendSrc == 5)
            st.shader.flags |= V3D_SHF_BLEND;
    }
    // Only the first stage decides the sort, and only while it is still 3, the value ParseShader
    // starts with. One plus one (2, 2) becomes 9, any other pair 7. A "sort" line further down in
    // the shader still overrides this.
    if (stageIndex == 0 && st.shader.sort == 3)
        st.shader.sort = (stage->blendSrc == 2 && stage->blendDst == 2) ? 9 : 7;
}

// One stage line; false when the stage ends.
bool ParseStageLine(ParseState& st, V3DSHADERSTAGE* stage, int stageIndex, std::vector<V3DTCMOD>& mods,
                    const std::string& line) {
    // A closing brace anywhere in the line ends the stage, and nothing else on that line is read.
    if (Contains(line, "}"))
        return false;
    // The line has been through CleanLine, so the prefixes and words below must be written in
    // lower case. Lines take effect in script order, a later one overriding what an earlier one
    // set; lines with an unknown keyword are ignored.
    const char* text = line.c_str();
    if (const char* v = V3D_MatchPrefix("clampmap ", text)) {
        AddName(stage, SkipBlanks(v));
        stage->clamp = 1;
    } else if (const char* v = V3D_MatchPrefix("animmap ", text)) {
        const char* p = v;
        // The first word is the frequency, all following words are texture names: "animmap 4 a b
        // c" stores 4 and three names.
        stage->animFrequency = WordFloat(NextWord(p));
        for (std::string word = NextWord(p); !word.empty(); word = NextWord(p))
            AddName(stage, word);
    } else if (const char* v = V3D_MatchPrefix("map ", text)) {
        const std::string name = SkipBlanks(v);
        AddName(stage, name);
        // The name stays in the list like any other; in addition the stage switches to lightmap
        // coordinates, which EndShader tests on stage 0.
        if (Contains(name, "$lightmap")) {
            stage->rgbGen = V3D_RGBGEN_IDENTITY;
            stage->tcGen = V3D_TCGEN_LIGHTMAP;
        }
    } else if (V3D_MatchPrefix("depthwrite", text)) {
        stage->depthWrite = 1;
    } else if (const char* v = V3D_MatchPrefix("alphafunc ", text)) {
        const std::string value = v;
        if (Contains(value, "gt0"))
            stage->alphaFunc = 1;
        else if (Contains(value, "lt128"))
            stage->alphaFunc = 2;
        else if (Contains(value, "ge128"))
            stage->alphaFunc = 3;
        // Set for the whole shader, whether or not one of the three comparisons was recognised.
        st.shader.flags |= V3D_SHF_ALPHATEST;
    } else if (const char* v = V3D_MatchPrefix("depthfunc ", text)) {
        const std::string value = v;
        // "lequal" has to be tested before "equal", which it contains. An unknown word keeps the 2
        // from InitStage, the same value as "lequal".
        if (Contains(value, "always"))
            stage->depthFunc = 0;
        else if (Contains(value, "less"))
            stage->depthFunc = 1;
        else if (Contains(value, "lequal"))
            stage->depthFunc = 2;
        else if (Contains(value, "equal"))
            stage->depthFunc = 3;
    } else if (const char* v = V3D_MatchPrefix("rgbgen ", text)) {
        ParseRgbGen(stage, v);
    } else if (const char* v = V3D_MatchPrefix("tcgen ", text)) {
        const std::string value = v;
        if (Contains(value, "environment")) {
            stage->tcGen = V3D_TCGEN_ENVIRONMENT;
            st.shader.flags |= V3D_SHF_ENVIRONMENT;
        } else if (Contains(value, "base")) {
            stage->tcGen = V3D_TCGEN_BASE;
        } else if (Contains(value, "lightmap")) {
            stage->tcGen = V3D_TCGEN_LIGHTMAP;
        } else if (Contains(value, "vector")) {
            stage->tcGen = V3D_TCGEN_VECTOR;
        }
    } else if (const char* v = V3D_MatchPrefix("alphagen", text)) {
        // Replaces the destination factor with 1 (gl_zero); a blendfunc line after this one can
        // set it again.
        if (std::strstr(v, "lightingspecular"))
            stage->blendDst = 1;
    } else if (const char* v = V3D_MatchPrefix("tcmod ", text)) {
        ParseTcMod(mods, SkipBlanks(v));
    } else if (const char* v = V3D_MatchPrefix("blendfunc ", text)) {
        ParseBlendFunc(st, stage, stageIndex, SkipBlanks(v));
    }
    return true;
}

// Puts a stage into its default state: opaque (gl_one, gl_zero), base coordinates, identity
// lighting. The name list is created here because AddName uses it without a check; EndStage
// removes it again if it stays empty.
void InitStage(V3DSHADERSTAGE* stage) {
    *stage = V3DSHADERSTAGE{};
    stage->depthFunc = 2;
    stage->blendSrc = 2;
    stage->blendDst = 1;
    stage->textureNames = V3D_ListCreate();
    stage->tcGen = V3D_TCGEN_BASE;
    stage->rgbGen = V3D_RGBGEN_IDENTITYLIGHTING;
    for (float& w : stage->wave)
        w = 1.0f;
}

// Completes the stage once its lines are read. Afterwards a null textureNames means the stage
// named no texture, and tcMods is an allocation owned by the stage, released in LevelFreeStage.
void EndStage(V3DSHADERSTAGE* stage, std::vector<V3DTCMOD>& mods) {
    if (stage->textureNames && stage->textureNames->count == 0) {
        V3D_ListDestroy(stage->textureNames);
        stage->textureNames = nullptr;
    }
    if (!mods.empty()) {
        stage->tcMods = static_cast<V3DTCMOD*>(V3D_Malloc(mods.size() * sizeof(V3DTCMOD)));
        // tcModCount is raised only together with a successful allocation, so a non-zero count has
        // an array behind it.
        if (stage->tcMods) {
            std::memcpy(stage->tcMods, mods.data(), mods.size() * sizeof(V3DTCMOD));
            stage->tcModCount = int32_t(mods.size());
        }
    }
    // Factors 2 and 1 are one and zero, an opaque stage, which writes depth even without a
    // "depthwrite" line. This must wait until the end of the stage, as any line can still change
    // the factors.
    if (!stage->depthWrite && stage->blendSrc == 2 && stage->blendDst == 1)
        stage->depthWrite = 1;
}

// Reads a stage whose first line is `first`; the stage lands at the shader's next slot, or is discarded when the
// shader has eight already.
void ParseStage(ParseState& st, VFFILE* file, const std::string& first) {
    V3DSHADERSTAGE scratch;
    const int index = st.shader.stageCount;
    // A stage beyond the limit is still parsed, into scratch, so that its lines and closing brace
    // are consumed and ParseShader continues at the right place.
    V3DSHADERSTAGE* stage = index < V3D_SHADER_MAX_STAGES ? &st.shader.stages[index] : &scratch;
    InitStage(stage);
    std::vector<V3DTCMOD> mods;
    bool open = true;
    std::string line = CleanLine(first);
    // `first` is what followed the opening brace; usually that is empty and the stage starts with
    // the next line.
    if (!line.empty())
        open = ParseStageLine(st, stage, index, mods, line);
    char buffer[kLineBytes];
    while (open && VF_Gets(buffer, kLineBytes, file)) {
        line = CleanLine(buffer);
        if (!line.empty())
            open = ParseStageLine(st, stage, index, mods, line);
    }
    // Also reached when the script ends inside the stage. The stage is then counted below, so
    // V3D_FreeShaderStages at the end of ParseShader releases it.
    EndStage(stage, mods);
    if (stage == &scratch)
        LevelFreeStage(&scratch, nullptr);
    else
        st.shader.stageCount = index + 1;
}

void SetMaterial(ParseState& st, const char* text) {
    std::string name = text;
    if (name.size() > kMaterialNameMax)
        name.resize(kMaterialNameMax);
    V3DLIST* list = st.level->materialNames;
    if (!list)
        return;
    // Looking the name up first keeps one list entry per material, however many shaders mention
    // it.
    int index = V3D_ListIndexOf(list, name.c_str(), nullptr);
    if (index < 0) {
        V3D_ListAddTail(list, name.c_str(), 0, nullptr);
        // The name was added at the tail, so its index is the new count minus one.
        index = list->count - 1;
    }
    st.shader.material = V3D_ListGetAt(list, index, nullptr, nullptr);
}

// Stores the finished shader in the level or drops it. level->shaders runs parallel to
// level->shaderRefs: the index found in one is used in the other, so both must have the same
// length. A shader without a name, or one the level does not reference, has its stages freed.
void EndShader(ParseState& st) {
    V3DLEVELSHADER& sh = st.shader;
    // Only a shader with at most one stage keeps the blend flag, whichever stage set it.
    if (sh.stageCount > 1)
        sh.flags &= ~V3D_SHF_BLEND;
    V3DLEVEL* level = st.level;
    int match = -1;
    if (!st.name.empty()) {
        for (size_t i = 0; i < level->shaderRefs.size(); ++i) {
            // An exact comparison against a lower-cased script name; the first matching reference
            // gets the shader.
            if (st.name == level->shaderRefs[i].name) {
                match = int(i);
                break;
            }
        }
    }
    if (match < 0) {
        V3D_FreeShaderStages(&sh);
        return;
    }
    sh.flags |= LevelRefFlags(level->shaderRefs[size_t(match)]);
    // Recognises a lightmap in stage 0 multiplied by a "filter" stage (9, 3). "blendfunc
    // normalmap" sets the same two factors, so it has to be excluded through its tcGen.
    if (sh.stageCount >= 2 && sh.stages[0].tcGen == V3D_TCGEN_LIGHTMAP && sh.stages[1].blendSrc == 9 &&
        sh.stages[1].blendDst == 3 && sh.stages[1].tcGen != V3D_TCGEN_NORMALMAP)
        sh.flags |= V3D_SHF_LIGHTMAPPED;
    // A later shader of the same name replaces the earlier one.
    V3D_FreeShaderStages(&level->shaders[size_t(match)]);
    // A plain copy that takes over the list and array pointers. st.shader must not be freed after
    // this; the next ParseShader simply overwrites it.
    level->shaders[size_t(match)] = sh;
}

// Reads the body after the opening brace up to the closing one. ParseStage consumes its own
// closing brace, so a brace seen in this loop belongs to the shader.
void ParseShader(ParseState& st, VFFILE* file) {
    V3DLEVELSHADER& sh = st.shader;
    sh = V3DLEVELSHADER{};
    sh.cull = 2;
    sh.sort = 3;
    if (Contains(st.name, "_lvol_"))
        sh.flags |= V3D_SHF_LIGHTVOLUME;
    if (st.name == "textures/cmn/nodraw_solid")
        sh.flags = V3D_SHF_NODRAW;
    char buffer[kLineBytes];
    while (VF_Gets(buffer, kLineBytes, file)) {
        std::string raw = buffer;
        CutAt(raw, "\n");
        CutAt(raw, "\r");
        const size_t comment = raw.find("//");
        if (comment != std::string::npos) {
            // The comment is examined in the raw line because CleanLine removes comments and
            // lower-cases the text, while the two markers are upper-case and case matters here.
            const char* after = raw.c_str() + comment + 2;
            if (std::strstr(after, "GLASS"))
                sh.flags |= V3D_SHF_GLASS | V3D_SHF_TRANSLUCENT;
            if (const char* m = std::strstr(after, "MATERIAL:"))
                SetMaterial(st, m + 9);
        }
        const std::string line = CleanLine(raw);
        if (line.empty())
            continue;
        if (Contains(line, "}")) {
            EndShader(st);
            return;
        }
        if (Contains(line, "{")) {
            // The line is trimmed, so dropping one character removes the brace and passes on
            // whatever stands behind it.
            ParseStage(st, file, line.substr(1));
        } else if (const char* v = V3D_MatchPrefix("cull ", line.c_str())) {
            const std::string value = v;
            if (Contains(value, "front"))
                sh.cull = 2;
            else if (Contains(value, "back"))
                sh.cull = 3;
            else if (Contains(value, "disable") || Contains(value, "none"))
                sh.cull = 1;
        } else if (const char* v = V3D_MatchPrefix("sort ", line.c_str())) {
            static constexpr struct {
                const char* word;
                int32_t sort;
            } kSorts[] = {{"sky", 2},        {"opaque", 3},   {"banner", 6},
                          {"underwater", 8}, {"additive", 9}, {"nearest", 16}};
            bool named = false;
            // The first word found in the value wins; a value without any of them is read as a
            // number.
            for (const auto& s : kSorts) {
                if (std::strstr(v, s.word)) {
                    sh.sort = s.sort;
                    named = true;
                    break;
                }
            }
            if (!named) {
                const long value = std::strtol(v, nullptr, 10);
                // 0, which is also what strtol gives for text without a number, falls back to 3,
                // as does a value that does not fit 32 bits. "sort 5" stores 5.
                sh.sort = (value == 0 || value < INT32_MIN || value > INT32_MAX) ? 3 : int32_t(value);
            }
        } else if (Contains(line, "portal")) {
            sh.sort = 1;
        }
    }
    // The script ended inside the shader: nothing is stored.
    V3D_FreeShaderStages(&sh);
}

}  // namespace

// Returns the text behind the prefix, or null. A text shorter than the prefix fails at its
// terminator, so nothing is read beyond it.
const char* V3D_MatchPrefix(const char* prefix, const char* text) {
    const size_t n = std::strlen(prefix);
    return std::strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

// Releases the lists and tcmod arrays of all stages but leaves stageCount alone. The freed
// pointers are nulled, so a second call on the same record frees nothing.
void V3D_FreeShaderStages(V3DLEVELSHADER* shader) {
    // Stages may share one tcmod array. If stages 0 and 2 do, stage 0 frees it, and stage 2 finds
    // the pointer here and only clears its own copy.
    const V3DTCMOD* freed[V3D_SHADER_MAX_STAGES] = {};
    // The count is clamped so that a bad value cannot index outside the stage array.
    const int count = shader->stageCount < 0 ? 0 : std::min(shader->stageCount, V3D_SHADER_MAX_STAGES);
    for (int i = 0; i < count; ++i) {
        V3DSHADERSTAGE* stage = &shader->stages[i];
        bool shared = false;
        for (int j = 0; j < i; ++j)
            shared = shared || (stage->tcMods && freed[j] == stage->tcMods);
        freed[i] = stage->tcMods;
        LevelFreeStage(stage, shared ? stage->tcMods : nullptr);
    }
}

// `keep` is an array that must not be freed here because another stage has already released it;
// null frees whatever the stage has. The stage's pointer is cleared in both cases.
void LevelFreeStage(V3DSHADERSTAGE* stage, const V3DTCMOD* keep) {
    if (stage->textureNames)
        V3D_ListDestroy(stage->textureNames);
    stage->textureNames = nullptr;
    if (stage->tcMods && stage->tcMods != keep)
        V3D_Free(stage->tcMods);
    stage->tcMods = nullptr;
    stage->tcModCount = 0;
}

// Flags that come from the level's reference instead of the script. EndShader ORs them in after
// its own blend adjustment, so they only add to what the script set.
uint32_t LevelRefFlags(const V3DSHADERREF& ref) {
    uint32_t flags = 0;
    if (ref.surfaceFlags & 0x4)
        flags |= V3D_SHF_SURFACE4 | V3D_SHF_NODRAW;
    if (ref.surfaceFlags & 0x4000)
        flags |= V3D_SHF_SURFACE4000;
    if (ref.contentFlags & 0x20000000)
        flags |= V3D_SHF_TRANSLUCENT;
    return flags;
}

// Outside a body, each non-empty line replaces the pending name, and a line with an opening brace
// starts the shader of that name; the name therefore has to stand on a line before the brace. A
// null path or level, or a script that cannot be opened, leaves the level unchanged.
void V3D_ParseShaderScript(const char* path, VFDIR* dir, V3DLEVEL* level) {
    if (!path || !level)
        return;
    VFFILE* file = VF_Open(dir, path, "r");
    if (!file)
        return;
    ParseState st{level, {}, {}};
    char buffer[kLineBytes];
    while (VF_Gets(buffer, kLineBytes, file)) {
        const std::string line = CleanLine(buffer);
        if (line.empty())
            continue;
        if (Contains(line, "{"))
            ParseShader(st, file);
        else
            st.name = line;
    }
    VF_Close(file);
}
