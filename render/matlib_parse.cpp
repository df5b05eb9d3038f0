// The material library text reader: keyword table, operand and list helpers, param(n) with keyframe blocks, the
// driver with includes and search paths, top-level statements and the TEXTURE, MATERIAL and PALETTE blocks.
#include <charconv>
#include <cstdarg>
#include <cstring>

#include "core/file_layer.h"
#include "core/lexer.h"
#include "core/list.h"
#include "core/log.h"
#include "render/image_readers.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/matlib_local.h"
#include "render/texture_manager.h"
#include "render/track.h"
#include "render/v3d_device.h"
#include "render/v3d_flare.h"

// The numbers are what the lexer returns for each word. They are repeated in the enum of
// matlib_local.h, in other files' enums and as plain numbers in the material tables below, so
// renumbering an entry means changing all of those. They must not be negative, because the readers
// take codes below zero for delimiters, unknown words and the end of the file. The nameless -1
// entry closes the table.
const V3DKEYWORD kMatLibKeywords[] = {
    {"INCLUDE", 1},
    {"TRUE", 2},
    {"FALSE", 3},
    {"ON", 4},
    {"OFF", 5},
    {"STAGE", 6},
    {"PREFIX", 7},
    {"ADDPATH", 8},
    {"POPPATH", 9},
    {"OWNER", 300},
    {"CATEGORY", 301},
    {"COLLECTION", 304},
    {"PALETTE", 10},
    {"TEXTURE4", 401},
    {"TEXTURE3", 400},
    {"TEXTURE2", 15},
    {"TEXTURE", 11},
    {"PROCTEX", 12},
    {"MATERIAL", 13},
    {"OBJECT", 14},
    {"PARTSYS", 16},
    {"BITMAP", 17},
    {"FONT", 18},
    {"FLARE", 19},
    {"FLASH", 312},
    {"BROWSER", 316},
    {"TYPE", 20},
    {"RGB", 21},
    {"RGBA", 22},
    {"RGBATEST", 23},
    {"FILE", 24},
    {"FILEKEY", 25},
    {"KEY", 26},
    {"MIPMAP", 27},
    {"INDEX", 28},
    {"SIZE", 29},
    {"WHITESPOT", 303},
    {"FRAME2", 43},
    {"SLIDE", 30},
    {"FRAME", 31},
    {"DIFFUSE", 32},
    {"SPECULAR", 33},
    {"SHINESCALE", 34},
    {"SHINE", 35},
    {"ALPHA", 36},
    {"SELFILLUM", 37},
    {"TWOSIDED", 38},
    {"ENVMAP", 39},
    {"ALPHATEST", 40},
    {"NONBLOCK", 41},
    {"GLASS", 42},
    {"WIRE", 44},
    {"GLOSS", 45},
    {"ALPHABLEND", 46},
    {"UNLIT", 47},
    {"ANTIALIAS", 48},
    {"TEXBLEND", 49},
    {"DOTBUMP", 50},
    {"TOON", 51},
    {"PHONG", 52},
    {"DOTLIGHT", 53},
    {"DOTSPECULAR", 54},
    {"ALPHALIGHT", 313},
    {"START", 55},
    {"LINEAR", 56},
    {"HOLD", 57},
    {"RATE", 58},
    {"STATIC", 59},
    {"FIRE", 60},
    {"WATER", 61},
    {"SPARK", 62},
    {"DROP", 63},
    {"RISING", 70},
    {"RISEWRAP", 71},
    {"ANIMATE", 80},
    {"HEADING", 81},
    {"PITCH", 82},
    {"X_OFFSET", 83},
    {"Y_OFFSET", 84},
    {"Z_OFFSET", 85},
    {"VALUE", 86},
    {"PARAMS", 90},
    {"CLASS", 91},
    {"DEFAULT", 92},
    {"DOOR", 93},
    {"AUDIO", 94},
    {"VOLUME", 95},
    {"EMITTER", 100},
    {"PARTICLES", 101},
    {"POSITION", 102},
    {"VELOCITY", 103},
    {"VARIANCE", 104},
    {"DAMPEN", 105},
    {"MINANGLE", 106},
    {"MAXANGLE", 107},
    {"ANGVELOCITY", 108},
    {"ENDMOVIE", 109},
    {"LIFE", 116},
    {"DECAY", 117},
    {"GROWTH", 119},
    {"SHAPE", 120},
    {"COLOR", 121},
    {"FADE", 122},
    {"FOLLOW", 302},
    {"RANDLIFE", 123},
    {"RANDDECAY", 124},
    {"RANDDIR", 110},
    {"AUTOSIZE", 125},
    {"PANEL", 126},
    {"MOVIE", 127},
    {"IMAGE", 128},
    {"FRAMERATE", 129},
    {"RANDIMAGE", 132},
    {"RANDOBJECT", 305},
    {"OBJECTINDEX", 306},
    {"ORIENT", 307},
    {"PALMODE", 133},
    {"PALSTART", 134},
    {"PALEND", 135},
    {"PALRATE", 136},
    {"GENRANDOM", 137},
    {"GENCYCLE", 138},
    {"CYCLE", 139},
    {"INVLINEAR", 150},
    {"INVCYCLE", 151},
    {"BURST", 152},
    {"CONSTANT", 153},
    {"STREAM", 154},
    {"SUNLIT", 405},
    {"MODULATE", 155},
    {"ADD", 156},
    {"BLEND", 157},
    {"ALPHAADD", 158},
    {"DECAL", 159},
    {"EMITSHAPE", 160},
    {"PLANE", 162},
    {"SPHERE", 163},
    {"TUBE", 164},
    {"SPINNER", 165},
    {"XFORM", 166},
    {"MATRIX", 167},
    {"POINT", 130},
    {"LINE", 131},
    {"1x2", 140},
    {"1x4", 141},
    {"1x8", 142},
    {"1x16", 143},
    {"2x1", 144},
    {"2x2", 145},
    {"2x4", 146},
    {"2x8", 147},
    {"2x16", 148},
    {"4x1", 149},
    {"4x2", 500},
    {"4x4", 501},
    {"4x8", 502},
    {"4x16", 503},
    {"8x1", 504},
    {"8x2", 505},
    {"8x4", 506},
    {"8x8", 507},
    {"8x16", 508},
    {"16x1", 509},
    {"16x2", 510},
    {"16x4", 511},
    {"16x8", 512},
    {"16x16", 513},
    {"ATTRACTOR", 170},
    {"FORCE", 171},
    {"BOUNCER", 172},
    {"KILLER", 173},
    {"DIRECTION", 174},
    {"STRENGTH", 175},
    {"RANGE", 176},
    {"REGION", 180},
    {"FAMILY", 181},
    {"DISTANCE", 190},
    {"GLOW", 191},
    {"INVGLOW", 192},
    {"RAYS", 193},
    {"CIRCLE", 194},
    {"CIRCLEIN", 195},
    {"CIRCLEOUT", 196},
    {"RING", 197},
    {"BOUNCE", 198},
    {"FRICTION", 199},
    {"NORMALMIP", 200},
    {"LAYERTEX", 201},
    {"MATERIALSET", 202},
    {"UCLAMP", 203},
    {"VCLAMP", 204},
    {"SORT", 205},
    {"GLOSS2", 206},
    {"DOTLIGHT2", 210},
    {"INVISIBLE", 314},
    {"NOGLOW", 402},
    {"MAXTEXLOD", 403},
    {"CUSTOMCOLOR", 404},
    {"CUBEMAP", 211},
    {"SIDE", 212},
    {"POS", 213},
    {"NEG", 214},
    {"X", 215},
    {"Y", 216},
    {"Z", 217},
    {"LENGTH", 308},
    {"MAXTIME", 309},
    {"INTERVAL", 310},
    {"TRAIL", 311},
    {"LOOP", 315},
    {"", -1},
};

MatLibParseState g_matLibParse;

const V3DKEYWORD* V3D_MatLib_Keywords() {
    return kMatLibKeywords;
}

namespace {

// Applies to words inside blocks only. At the top level an unknown word always fails the parse,
// whatever this flag says.
int g_skipUnknown = 1;

// ---- Operands and messages ------------------------------------------------------------------------------------------

void CopyName(char* out, int size, const char* text) {
    // Keeps at most size - 1 characters, so the result is always terminated. A longer text is cut
    // silently: PREFIX, with a 32 byte buffer, keeps 31.
    const size_t n = strnlen(text, size_t(size - 1));
    std::memcpy(out, text, n);
    out[n] = 0;
}

// The rest of the line after leading blanks, ending before the line end (which is left for the next read, so
// messages name this line); false when the line ends before any text. No character has the code used as
// terminator, so the text runs to the line end.
constexpr int kNoTerminator = -1000;
bool ReadLine(MatLibReader& r, char* out) {
    return V3D_LexGetString(r.lexer, out, kMatLibNameSize, kNoTerminator, 1, 1) == V3D_LEX_TEXT;
}

}  // namespace

bool MatLibFail(MatLibReader& r, const char* format, ...) {
    // Without a buffer the message is dropped but the result is still false, so callers can write
    // "return MatLibFail(...)" and fail the same way whether or not the text is wanted.
    if (!r.error || r.errorSize <= 0)
        return false;
    char chain[1024];
    V3D_LexIncludeChain(r.lexer, chain, sizeof chain);
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The line is the one the lexer stands on now. Call this before reading further, or the
    // message names a later line.
    const int line = r.lexer && r.lexer->frame ? r.lexer->frame->line : 0;
    std::snprintf(r.error, size_t(r.errorSize), "%s (line %d): %s", chain, line, text);
    return false;
}

bool MatLibReadName(MatLibReader& r, char* out) {
    return V3D_LexGetString(r.lexer, out, kMatLibNameSize, V3D_LEX_IGNORE, 1, 0) == V3D_LEX_TEXT;
}

// Reads the leading number and ignores the rest: "12px" gives 12. Text that does not start with a
// number gives 0, and so does a number outside int's range, because from_chars then leaves value
// untouched. It accepts a minus sign but neither a plus sign nor leading blanks.
int MatLibToInt(const char* text) {
    int value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// Same rules as MatLibToInt: "0.5s" gives 0.5, and unreadable text gives 0. from_chars ignores the
// locale, so the decimal point is a dot on every system.
float MatLibToFloat(const char* text) {
    float value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// Fails only when the file ends. An operand that is not a number is read as 0, so a caller that
// must refuse it has to check the value itself.
bool MatLibReadInt(MatLibReader& r, int* value) {
    char text[kMatLibNameSize];
    if (!MatLibReadName(r, text))
        return MatLibFail(r, "unexpected end of file");
    *value = MatLibToInt(text);
    return true;
}

bool MatLibReadFloat(MatLibReader& r, float* value) {
    char text[kMatLibNameSize];
    if (!MatLibReadName(r, text))
        return MatLibFail(r, "unexpected end of file");
    *value = MatLibToFloat(text);
    return true;
}

bool MatLibIntList(MatLibReader& r, int32_t* values, int32_t* present, int room, const char* message) {
    // Stands in for present when the caller does not care which values were written. It holds
    // eight flags, so room must not exceed 8 in such a call.
    int32_t flags[8];
    if (V3D_LexGetIntList(r.lexer, values, present ? present : flags, room) != V3D_LEX_LIST_DONE)
        return MatLibFail(r, "%s", message);
    return true;
}

bool MatLibFloatList(MatLibReader& r, float* values, int32_t* present, int room, const char* message) {
    int32_t flags[8];
    if (V3D_LexGetFloatList(r.lexer, values, present ? present : flags, room) != V3D_LEX_LIST_DONE)
        return MatLibFail(r, "%s", message);
    return true;
}

// Reads words until one means something to the caller. A keyword ends the loop with its number and
// "}" with kBlockEnd; comments and skipped words go round again. Each kBlockFail has its message
// written already, so callers must return without writing another.
int MatLibBlockWord(MatLibReader& r) {
    char word[V3D_LEX_WORD_SIZE];
    for (;;) {
        int code = V3D_LexGetWord(r.lexer, word, sizeof word);
        if (code >= 0)
            return code;
        switch (code) {
            case -20:  // "/": a comment to the end of the line
                V3D_LexSkipLine(r.lexer);
                continue;
            case -9:  // "}"
                return kBlockEnd;
            case V3D_LEX_END:
                MatLibFail(r, "unexpected end of file");
                return kBlockFail;
            case V3D_LEX_UNKNOWN_WORD:
                // The rest of the line goes with the word, since an unknown keyword's operands
                // would otherwise be read as keywords.
                if (g_skipUnknown) {
                    V3D_LexSkipLine(r.lexer);
                    continue;
                }
                MatLibFail(r, "unknown keyword '%s'", word);
                return kBlockFail;
            default:
                MatLibFail(r, "syntax error");
                return kBlockFail;
        }
    }
}

// Code -8 is "{". Only comments may stand before it: any other word is a syntax error, and the
// skip-unknown flag has no effect here.
bool MatLibOpenBrace(MatLibReader& r) {
    for (;;) {
        int code = V3D_LexGetWord(r.lexer, nullptr, 0);
        if (code == -8)
            return true;
        if (code == -20) {
            V3D_LexSkipLine(r.lexer);
            continue;
        }
        if (code == V3D_LEX_END)
            return MatLibFail(r, "unexpected end of file");
        return MatLibFail(r, "syntax error");
    }
}

bool MatLibReadType(MatLibReader& r, const V3DFORMAT** format, int* typeIndex) {
    struct Row {
        int keyword;
        const V3DFORMAT* V3DMATLIB::*format;
    };
    // The row order is the type index stored with a texture: RGB 0, RGBA 1, RGBATEST 2, ALPHA 3.
    // Each row names a member of the library, so the format comes from the library being read and
    // not from a fixed table.
    static const Row kTypes[] = {{kKwRGB, &V3DMATLIB::formatRGB},
                                 {kKwRGBA, &V3DMATLIB::formatRGBA},
                                 {kKwRGBATest, &V3DMATLIB::formatRGBATest},
                                 {kKwAlpha, &V3DMATLIB::formatAlpha}};
    // Read straight from the lexer, so the type has to follow at once; a comment or an unknown
    // word in its place is a syntax error.
    int code = V3D_LexGetWord(r.lexer, nullptr, 0);
    for (int i = 0; i < 4; ++i) {
        if (kTypes[i].keyword == code) {
            *format = r.lib->*kTypes[i].format;
            if (typeIndex)
                *typeIndex = i;
            return true;
        }
    }
    return MatLibFail(r, "syntax error");
}

bool MatLibParam(MatLibReader& r, float* fields, int count, bool* animated) {
    // Only peeks, because a plain list must still be whole for the list reader. A "{" selects the
    // keyframe form.
    const int next = V3D_LexPeekWord(r.lexer, nullptr);
    if (next != -8) {
        // Read into a local first, so a bad list leaves the fields as they were. Four values are
        // the most a parameter may have, here and in the keyframe form below.
        float values[4];
        if (!MatLibFloatList(r, values, nullptr, count, "bad parameter list"))
            return false;
        std::memcpy(fields, values, sizeof(float) * size_t(count));
        return true;
    }
    V3D_LexGetWord(r.lexer, nullptr, 0);
    // The track is created on the caller's fields, so they must keep their address for as long as
    // the library holds the track.
    V3DTRACK* track = V3D_TrackCreate(count, fields);
    if (!track)
        return MatLibFail(r, "bad parameter list");
    // The value reached so far, starting from what the fields hold now. Each key moves it on, and
    // the next segment starts from it.
    float current[4] = {0, 0, 0, 0};
    std::memcpy(current, fields, sizeof(float) * size_t(count));
    const bool read = MatLibEachKeyword(r, [&](int code) {
        if (code != kKwStart && code != kKwLinear && code != kKwHold)
            return MatLibFail(r, "syntax error");
        float time = 0;
        float values[4];
        // START sets the offset; LINEAR runs from the current value to the new one; HOLD keeps the
        // current value for its time and jumps to its own values afterwards. START 0 (0), LINEAR
        // 500 (1), HOLD 250 (1) gives an offset of 0, a half-second rise from 0 to 1 and a quarter
        // second at 1. A key with time 0 adds no segment and only changes the current value.
        if (!MatLibReadFloat(r, &time) || !MatLibFloatList(r, values, nullptr, count, "bad parameter list"))
            return false;
        // Times are written in milliseconds.
        if (code == kKwStart)
            track->offset = time / 1000.0f;
        else if (time > 0.0f)
            V3D_TrackAddSegment(time / 1000.0f, current, code == kKwLinear ? values : current, track);
        std::memcpy(current, values, sizeof current);
        return true;
    });
    if (!read) {
        V3D_TrackFree(track);
        return false;
    }
    *animated = true;
    // START alone, or keys whose times are all zero, leaves nothing to play, so the track is
    // dropped. The caller's animated flag stays set even then.
    if (!track->segments) {
        // No segment: the values the keys left are the parameter.
        std::memcpy(fields, current, sizeof(float) * size_t(count));
        V3D_TrackFree(track);
        return true;
    }
    V3D_TrackReset(track, 0.0f);
    // From here the library's track list holds the track. The list is created when the first track
    // needs it.
    if (!r.lib->tracks)
        r.lib->tracks = V3D_ListCreate();
    if (!V3D_ListAddTail(r.lib->tracks, nullptr, 0, track))
        V3D_TrackFree(track);
    return true;
}

void V3D_MatLib_SetSkipUnknown(int flag) {
    g_skipUnknown = flag != 0;
}

// Replaces each ($name) in place. The text must sit in a buffer of kMatLibNameSize bytes, since
// the result may be longer than the input and use all of it. With ROOT set to "data",
// "($ROOT)/a.tga" becomes "data/a.tga". Values are copied as they are, so a reference inside a
// value is not expanded.
void V3D_MatLib_ExpandVariables(char* text) {
    if (!text || !MatLibHasVariables())
        return;
    // Leaves early when there is no complete reference, which spares the copying for ordinary
    // operands.
    const char* open = std::strstr(text, "($");
    if (!open || !std::strchr(open, ')'))
        return;
    char out[kMatLibNameSize];
    int length = 0;
    // Refuses a piece that would leave no room for the terminator, so the result has at most 199
    // characters.
    auto append = [&](const char* s, size_t n) {
        if (length + int(n) >= kMatLibNameSize)
            return false;
        std::memcpy(out + length, s, n);
        length += int(n);
        return true;
    };
    const char* p = text;
    for (;;) {
        const char* ref = std::strstr(p, "($");
        // A reference without its closing bracket is ordinary text: the remainder is copied as
        // written and the loop ends.
        const char* close = ref ? std::strchr(ref + 2, ')') : nullptr;
        if (!ref || !close) {
            if (!append(p, std::strlen(p)))
                return;  // too long: the operand stays as written
            break;
        }
        if (!append(p, size_t(ref - p)))
            return;
        char name[kMatLibNameSize];
        size_t n = size_t(close - (ref + 2));
        if (n >= sizeof name)
            return;
        std::memcpy(name, ref + 2, n);
        name[n] = 0;
        // A variable that is not set expands to nothing: the reference disappears and the text
        // around it closes up.
        const char* value = V3D_MatLib_GetVariable(name);
        if (value && !append(value, std::strlen(value)))
            return;
        p = close + 1;
    }
    out[length] = 0;
    // The operand is overwritten only here, after the whole result has fitted. Every earlier
    // return leaves it untouched.
    std::memcpy(text, out, size_t(length) + 1);
}

// ---- TEXTURE --------------------------------------------------------------------------------------------------------
namespace {

struct TextureBlock {
    V3DTEXTURE* texture = nullptr;
    const V3DFORMAT* format = nullptr;
    int typeIndex = 0;
    int stage = 0;
    int mipMode = 0;
    // Where the texture came from: 0 a file, 1 a file with a colour key, 2 a generated flare. It
    // decides what keys means.
    int sourceKind = 0;
    // The three key values for a keyed file; width, height and flare kind for a flare.
    int keys[3] = {0, 0, 0};
    // The file name as written or, for a flare, the source line rebuilt from its values. It is
    // stored with the texture in the library.
    char text[kMatLibNameSize] = {};
    bool volume = false;
};

// The written name, or first its substitute when one is registered; the load result of the last try.
template <typename Load>
int LoadWithSubstitute(const char* name, Load load) {
    // The loader returns 0 for success. If the substitute cannot be loaded the written name is
    // tried, so a missing replacement does not fail the block by itself.
    if (const char* replacement = V3D_MatLib_GetSubstitution(name)) {
        if (load(replacement) == 0)
            return 0;
    }
    return load(name);
}

// Creates the texture in the format in force now. A TYPE read later does not change a texture that
// already exists, so it has to come before the line that loads or creates it.
bool EnsureTexture(TextureBlock& t) {
    if (!t.texture)
        t.texture = V3D_NewTexture(t.format);
    return t.texture != nullptr;
}

// Indexed by flare kind, like kFlareKinds: both arrays must keep the same order. The kind is also
// the number handed to V3D_MakeFlareTexture.
constexpr const char* kFlareLines[] = {
    "  FLARE (%d,%d) GLOW",     "  FLARE (%d,%d) INVGLOW",   "  FLARE (%d,%d) RAYS", "  FLARE (%d,%d) CIRCLE",
    "  FLARE (%d,%d) CIRCLEIN", "  FLARE (%d,%d) CIRCLEOUT", "  FLARE (%d,%d) RING"};
constexpr int kFlareKinds[] = {191, 192, 193, 194, 195, 196, 197};  // GLOW .. RING

bool TextureFile(MatLibReader& r, TextureBlock& t) {
    char name[kMatLibNameSize];
    if (!MatLibReadName(r, name))
        return MatLibFail(r, "unexpected end of file");
    int32_t* user = &r.lib->texLoadParam;
    // There are three ways to load: a volume file, one face of a cube map, or an ordinary file.
    // VOLUME and CUBEMAP only set state that is tested here, so they have to stand before FILE.
    if (t.volume) {
        if (!t.texture) {
            // A volume texture ignores the block's TYPE: it takes a format with 8 bits per colour
            // and no alpha, or the one with 8 alpha bits when the first is not available.
            const V3DFORMAT* format = V3D_FindPixelFormat(V3D_FMTKIND_PACKED, 8, 8, 8, 0);
            if (!format)
                format = V3D_FindPixelFormat(V3D_FMTKIND_PACKED, 8, 8, 8, 8);
            t.texture = format ? V3D_NewTexture(format) : nullptr;
        }
        int result = t.texture ? V3D_LoadVolumeTGA(name, t.texture, r.dir) : V3D_TEXLOAD_NOTEXTURE;
        if (result != 0)
            return MatLibFail(r, "error loading texture '%s' (%d)", name, result);
    } else if (g_matLibParse.faceCount > 0) {
        if (!EnsureTexture(t))
            return MatLibFail(r, "error loading texture '%s' (%d)", name, int(V3D_TEXLOAD_NOTEXTURE));
        // The loader learns the face through its own global state, which is set again before each
        // FILE. Six FILE lines, each after its SIDE, thus fill the six faces of the same texture.
        // ReadTexture puts the face count back to 0 at the end.
        V3D_SetLoadFaces(g_matLibParse.faceCount);
        V3D_SetLoadFace(g_matLibParse.face);
        int result =
            LoadWithSubstitute(name, [&](const char* file) { return V3D_TexLoad_File(t.texture, r.dir, file, user); });
        if (result != 0)
            return MatLibFail(r, "error loading texture '%s' (%d)", name, result);
    } else if (!t.texture) {
        // Here the loader makes the texture itself, so a null result is the only sign of failure.
        // The lambda turns it into the non-zero result that LoadWithSubstitute expects.
        LoadWithSubstitute(name, [&](const char* file) {
            t.texture = V3D_LoadTexture(t.format, r.dir, file, user);
            return t.texture ? 0 : 1;
        });
        if (!t.texture)
            return MatLibFail(r, "error loading texture '%s' (%d)", name, 0);
    }
    CopyName(t.text, sizeof t.text, name);
    t.sourceKind = 0;
    return true;
}

// The colour key list comes before the file name, and both are read before a texture is created.
bool TextureFileKey(MatLibReader& r, TextureBlock& t) {
    int32_t key[3];
    if (!MatLibIntList(r, key, nullptr, 3, "missing colorkey values"))
        return false;
    char name[kMatLibNameSize];
    if (!MatLibReadName(r, name))
        return MatLibFail(r, "unexpected end of file");
    if (!EnsureTexture(t))
        return MatLibFail(r, "error loading texture '%s' (%d)", name, int(V3D_TEXLOAD_NOTEXTURE));
    int result = LoadWithSubstitute(name, [&](const char* file) {
        return V3D_TexLoad_FileKeyed(t.texture, r.dir, file, &r.lib->texLoadParam, key[0], key[1], key[2]);
    });
    if (result != 0)
        return MatLibFail(r, "error loading texture '%s' (%d)", name, result);
    CopyName(t.text, sizeof t.text, name);
    t.sourceKind = 1;
    // Recorded only once the load has succeeded, so keys and sourceKind describe the image the
    // texture really holds.
    std::memcpy(t.keys, key, sizeof t.keys);
    return true;
}

bool TextureFlare(MatLibReader& r, TextureBlock& t) {
    int32_t size[2];
    int32_t present[2];
    if (!MatLibIntList(r, size, present, 2, "missing width/height values"))
        return false;
    // Each absent side becomes 32 on its own: a list holding only the width 64 gives a 64 by 32
    // flare.
    for (int i = 0; i < 2; ++i)
        if (!present[i])
            size[i] = 32;
    const int code = V3D_LexGetWord(r.lexer, nullptr, 0);
    int kind = -1;
    for (int i = 0; i < 7; ++i)
        if (kFlareKinds[i] == code)
            kind = i;
    if (kind < 0)
        return MatLibFail(r, "syntax error");
    if (!EnsureTexture(t) || !V3D_CreateTextureData(t.texture, size[0], size[1], 1, 1))
        return MatLibFail(r, "error creating flare texture");
    V3D_MakeFlareTexture(kind, t.texture);
    // For a 64 by 32 ring the stored text is "  FLARE (64,32) RING", the statement that would
    // create it again.
    std::snprintf(t.text, sizeof t.text, kFlareLines[kind], size[0], size[1]);
    t.sourceKind = 2;
    t.keys[0] = size[0];
    t.keys[1] = size[1];
    t.keys[2] = kind;
    return true;
}

bool TextureSide(MatLibReader& r) {
    // The sign and the axis are two words. The face number computed below counts on X, Y and Z
    // having consecutive keyword numbers: NEG Y gives (216 - 215) * 2 + 1 = 3.
    const int sign = V3D_LexGetWord(r.lexer, nullptr, 0);
    if (sign != kKwPos && sign != kKwNeg)
        return MatLibFail(r, "syntax error");
    const int axis = V3D_LexGetWord(r.lexer, nullptr, 0);
    if (axis != kKwX && axis != kKwY && axis != kKwZ)
        return MatLibFail(r, "syntax error");
    // +X 0, -X 1, +Y 2, -Y 3, +Z 4, -Z 5; before CUBEMAP every side is face 0.
    g_matLibParse.face = g_matLibParse.faceCount > 0 ? (axis - kKwX) * 2 + (sign == kKwNeg ? 1 : 0) : 0;
    return true;
}

bool TextureKeyword(MatLibReader& r, TextureBlock& t, int code) {
    switch (code) {
        case kKwType:
            return MatLibReadType(r, &t.format, &t.typeIndex);
        case kKwStage:
            return MatLibReadInt(r, &t.stage);
        case kKwFile:
            return TextureFile(r, t);
        case kKwFileKey:
            return TextureFileKey(r, t);
        case kKwFlare:
            return TextureFlare(r, t);
        case kKwMipMap:
        case kKwNormalMip:
            t.mipMode = code == kKwMipMap ? 1 : 2;
            // The levels are built from the image already loaded, so MIPMAP and NORMALMIP only
            // work on it after FILE. Before it, only the mode is recorded.
            if (t.texture && t.format) {
                if (code == kKwMipMap)
                    V3D_GenerateMipmaps(t.texture);
                else
                    V3D_GenerateNormalMipmaps(t.texture);
            }
            return true;
        case kKwVolume:
            t.volume = true;
            return true;
        case kKwCubeMap:
            g_matLibParse.faceCount = 6;
            return true;
        case kKwSide:
            return TextureSide(r);
        case kKwWhiteSpot:
            // Sets a flag on an existing texture, so before FILE or FLARE the word is accepted and
            // changes nothing.
            if (t.texture)
                t.texture->flags |= V3D_TEX_WHITETEXEL;
            return true;
        default:
            return MatLibFail(r, "syntax error");
    }
}

bool ReadTexture(MatLibReader& r) {
    TextureBlock t;
    t.format = r.lib->formatRGB;
    const bool ok = MatLibEachKeyword(r, [&](int code) { return TextureKeyword(r, t, code); });
    // Cleared before the result is looked at, on success and failure alike: this state outlives
    // the block, and a later TEXTURE would otherwise be loaded as a cube map face.
    g_matLibParse.faceCount = 0;
    g_matLibParse.face = 0;
    V3D_SetLoadFaces(0);
    if (!ok) {
        V3D_ReleaseTexture(t.texture);
        return false;
    }
    // A block that loads nothing is legal and adds no entry to the library.
    if (!t.texture)
        return true;
    if (g_matLibParse.owner)
        V3D_SetTextureOwner(t.texture);
    if (!V3D_MatLib_AddTexture(r.lib, g_matLibParse.blockName, t.texture, t.typeIndex, t.stage, t.text)) {
        V3D_ReleaseTexture(t.texture);
        return MatLibFail(r, "error loading texture '%s' (%d)", t.text, 0);
    }
    if (V3D_MatLib_GetKeepSource()) {
        // The extra source data goes to the record just added, taken from the tail of the texture
        // list. It relies on V3D_MatLib_AddTexture appending there, so nothing may add another
        // texture in between.
        auto* source = static_cast<V3DTEXSOURCE*>(r.lib->textures->tail->data);
        source->mipMode = t.mipMode;
        source->sourceKind = t.sourceKind;
        std::memcpy(source->keys, t.keys, sizeof t.keys);
    }
    return true;
}

// ---- MATERIAL -------------------------------------------------------------------------------------------------------

struct FlagRow {
    int keyword;
    uint32_t flags;
    uint32_t clampBits;  // replaces clampBits when non-zero
};
// Words that take no operand. Flags are added to the material and never removed by this table.
// DOTLIGHT and DOTLIGHT2 also set the clamp bits to 0xF, which is U and V clamping for stages 0
// and 1. That assignment replaces the bits, so a UCLAMP or VCLAMP meant to add to it must come
// after.
constexpr FlagRow kMaterialFlags[] = {
    {38, V3D_MAT_TWOSIDED, 0},
    {46, V3D_MAT_ALPHABLEND, 0},
    {40, V3D_MAT_ALPHATEST, 0},
    {42, V3D_MAT_GLASS, 0},
    {44, V3D_MAT_WIRE, 0},
    {39, V3D_MAT_ENVMAP, 0},
    {41, V3D_MAT_NONBLOCK, 0},
    {45, V3D_MAT_GLOSS, 0},
    {47, V3D_MAT_UNLIT, 0},
    {49, V3D_MAT_TEXBLEND, 0},
    {50, V3D_MAT_DOTBUMP, 0},
    {51, V3D_MAT_TOON, 0},
    {19, V3D_MAT_FLARE, 0},
    {52, V3D_MAT_PHONG, 0},
    {54, V3D_MAT_DOTSPECULAR, 0},
    {206, V3D_MAT_GLOSS2, 0},
    {205, V3D_MAT_SORT, 0},
    {313, V3D_MAT_ALPHALIGHT, 0},
    {314, V3D_MAT_INVISIBLE, 0},
    {402, V3D_MAT_NOGLOW, 0},
    {403, V3D_MAT_MAXTEXLOD, 0},
    {404, V3D_MAT_CUSTOMCOLOR, 0},
    {53, V3D_MAT_DOTLIGHT, 0xF},
    {210, V3D_MAT_DOTLIGHT2, 0xF},
    {312, V3D_MAT_FLASH | V3D_MAT_NOGLOW, 0},
    {316, V3D_MAT_BROWSER | V3D_MAT_NOGLOW, 0},
};

// Parameters written straight into the record: keyword, first field, value count.
struct ParamRow {
    int keyword;
    // Byte offset of the first float. A row with a count above 1 needs its values to lie one after
    // another in V3DMATERIAL.
    size_t offset;
    int count;
};
// ALPHA addresses the fourth float of diffuse, so DIFFUSE writes three values and leaves the alpha
// alone, whichever comes first.
const ParamRow kMaterialParams[] = {
    {32, offsetof(V3DMATERIAL, diffuse), 3},   {33, offsetof(V3DMATERIAL, specular), 3},
    {37, offsetof(V3DMATERIAL, selfIllum), 3}, {36, offsetof(V3DMATERIAL, diffuse) + 3 * sizeof(float), 1},
    {35, offsetof(V3DMATERIAL, shine), 1},     {34, offsetof(V3DMATERIAL, shineScale), 1},
    {31, offsetof(V3DMATERIAL, frame), 1},     {43, offsetof(V3DMATERIAL, frame2), 1},
    {198, offsetof(V3DMATERIAL, bounce), 1},
};

// PANEL words by keyword number, with the layout each selects.
struct PanelRow {
    int keyword;
    int layout;
};
// The layout numbers do not follow the keyword numbers, hence a table: 1x2 (140) selects 9, 4x4
// (501) selects 4 and 16x16 (513) selects 8.
constexpr PanelRow kPanelWords[] = {
    {140, 9},  {141, 10}, {142, 11}, {143, 12}, {144, 1},  {145, 2},  {146, 13}, {147, 14},
    {148, 15}, {149, 16}, {500, 3},  {501, 4},  {502, 17}, {503, 18}, {504, 19}, {505, 20},
    {506, 5},  {507, 6},  {508, 21}, {509, 22}, {510, 23}, {511, 24}, {512, 7},  {513, 8},
};

// Chosen from the block's name in ReadMaterial. It changes one thing only: what SELFILLUM does to
// a material that already has DOTLIGHT or PHONG.
enum class MaterialMode { kNormal, kHead, kEye };

bool MaterialTexture(MatLibReader& r, V3DMATERIAL* m, int keyword) {
    char name[kMatLibNameSize];
    if (!MatLibReadName(r, name))
        return MatLibFail(r, "unexpected end of file");
    // The texture must be defined before the material that names it; there is no later pass that
    // would resolve the name.
    V3DTEXTURE* texture = V3D_MatLib_LookupTexture(r.lib, g_matLibParse.parent, name);
    if (!texture)
        return MatLibFail(r, "texture not defined");
    switch (keyword) {
        // Each TEXTURE line adds a frame, and each TEXTURE2 line a frame of the second set, so
        // their order in the text is the frame order. TEXTURE3 and TEXTURE4 set a single texture.
        case kKwTexture:
            V3D_AddMaterialFrame(m, texture);
            break;
        case kKwTexture2:
            V3D_AddMaterialFrame2(m, texture);
            break;
        case kKwTexture3:
            V3D_SetMaterialTexture3(texture, m);
            break;
        default:
            V3D_SetMaterialTexture4(texture, m);
            break;
    }
    return true;
}

// Tries the flag table, then the parameter table, then the words with operands of their own. A
// keyword listed in a table never reaches the switch.
bool MaterialKeyword(MatLibReader& r, V3DMATERIAL* m, int code, MaterialMode mode, bool* animated) {
    for (const FlagRow& row : kMaterialFlags) {
        if (row.keyword == code) {
            m->flags |= row.flags;
            if (row.clampBits)
                m->clampBits = row.clampBits;
            return true;
        }
    }
    for (const ParamRow& row : kMaterialParams) {
        if (row.keyword != code)
            continue;
        auto* fields = reinterpret_cast<float*>(reinterpret_cast<char*>(m) + row.offset);
        if (!MatLibParam(r, fields, row.count, animated))
            return false;
        // A written alpha needs blending to show, so the word turns it on even for a value of 1.
        if (code == kKwAlpha)
            m->flags |= V3D_MAT_ALPHABLEND;
        // The written colour is adjusted after it is read. A head with DOTLIGHT is switched to
        // DOTLIGHT2 at 0.06, and an eye with PHONG gets 0.5. Otherwise a first component below 0.8
        // sets all three to 50/255: (0.3, 0.3, 0.3) becomes about 0.196, while 0.9 stays. The
        // flags are tested now, so DOTLIGHT or PHONG has to stand before SELFILLUM.
        if (code == 37) {  // SELFILLUM
            if (mode == MaterialMode::kHead && (m->flags & V3D_MAT_DOTLIGHT)) {
                m->flags = (m->flags & ~V3D_MAT_DOTLIGHT) | V3D_MAT_DOTLIGHT2;
                m->selfIllum[0] = m->selfIllum[1] = m->selfIllum[2] = 0.06f;
            } else if (mode == MaterialMode::kEye && (m->flags & V3D_MAT_PHONG)) {
                m->selfIllum[0] = m->selfIllum[1] = m->selfIllum[2] = 0.5f;
            } else if (m->selfIllum[0] < 0.8f) {
                m->selfIllum[0] = m->selfIllum[1] = m->selfIllum[2] = 50.0f / 255.0f;
            }
        }
        return true;
    }
    switch (code) {
        case kKwTexture:
        case kKwTexture2:
        case kKwTexture3:
        case kKwTexture4:
            return MaterialTexture(r, m, code);
        case 30: {  // SLIDE (u, v) param(2)
            float start[2];
            if (!MatLibFloatList(r, start, nullptr, 2, "bad parameter list"))
                return false;
            m->scrollU = start[0];
            m->scrollV = start[1];
            // Fills scrollSpeedU and the float after it in the record. The speed may be a keyframe
            // block, but the start offsets may not. A sliding material counts as animated even
            // with a constant speed, so it is put in the animated list.
            if (!MatLibParam(r, &m->scrollSpeedU, 2, animated))
                return false;
            m->scrolling = 1;
            *animated = true;
            return true;
        }
        case 126: {  // PANEL
            const int word = V3D_LexGetWord(r.lexer, nullptr, 0);
            for (const PanelRow& row : kPanelWords) {
                if (row.keyword == word) {
                    m->panel = row.layout;
                    return true;
                }
            }
            return MatLibFail(r, "syntax error");
        }
        case 199: {  // FRICTION STATIC / SLIDE
            // STATIC (59) and SLIDE (30) choose the field. SLIDE is the same keyword as the
            // scrolling statement and has this meaning only after FRICTION.
            const int which = V3D_LexGetWord(r.lexer, nullptr, 0);
            if (which == 59)
                return MatLibParam(r, &m->frictionStatic, 1, animated);
            if (which == 30)
                return MatLibParam(r, &m->frictionSlide, 1, animated);
            return MatLibFail(r, "syntax error");
        }
        case 203:    // UCLAMP
        case 204: {  // VCLAMP
            int stage = 0;
            if (!MatLibReadInt(r, &stage))
                return false;
            // Two bits per stage, U below V: VCLAMP 1 sets bit 2 * 1 + 1 = 3, the value 0x8. A
            // stage outside 0..7 is skipped without an error.
            if (stage >= 0 && stage <= 7)
                m->clampBits |= 1u << (2 * stage + (code == 204 ? 1 : 0));
            return true;
        }
        default:
            return MatLibFail(r, "syntax error");
    }
}

// The device is tested first, so the shader version is not asked for while there is none.
bool PixelShadersAvailable() {
    return V3D_GetDevice() && V3D_GetPixelShaderVersion() > 0;
}

bool ReadMaterial(MatLibReader& r) {
    const char* written = g_matLibParse.blockName;
    MaterialMode mode = MaterialMode::kNormal;
    if (PixelShadersAvailable()) {
        // Compared with the name as written, before the prefix is added, so a PREFIX does not turn
        // the head and eye handling off.
        if (std::strcmp(written, "head") == 0)
            mode = MaterialMode::kHead;
        else if (std::strcmp(written, "*l_eye") == 0 || std::strcmp(written, "*r_eye") == 0)
            mode = MaterialMode::kEye;
    }
    // The prefix goes after the name.
    char name[kMatLibNameSize + kMatLibPrefixSize];
    std::snprintf(name, sizeof name, "%s%s", written, g_matLibParse.prefix);
    V3DMATERIAL* m = V3D_NewMaterial(nullptr);
    if (!m)
        return MatLibFail(r, "syntax error");
    void* data = nullptr;
    // A second material of the same name does not replace the first. It goes to the front of a
    // chain through next and takes over the active value, and the list entry is pointed at it. The
    // find leaves the list's cursor on that entry, so no other list call may come between.
    if (V3D_ListFindFirst(r.lib->materials, name, &data)) {
        auto* newest = static_cast<V3DMATERIAL*>(data);
        m->next = newest;
        m->active = newest->active;
        m->materialSet = g_matLibParse.materialSet;
        r.lib->materials->cursor->data = m;
    } else if (!V3D_ListAddTail(r.lib->materials, name, 0, m)) {
        V3D_FreeMaterial(m);
        return MatLibFail(r, "syntax error");
    }
    bool animated = false;
    // No free on failure: the material is already in the library's list, and the parser frees the
    // whole library when a block fails.
    if (!MatLibEachKeyword(r, [&](int code) { return MaterialKeyword(r, m, code, mode, &animated); }))
        return false;
    // Runs after the last keyword, so the material starts from its complete settings at time 0.
    V3D_AnimateMaterial(m, 0.0f);
    if (!r.lib->animatedMaterials)
        r.lib->animatedMaterials = V3D_ListCreate();
    if (animated)
        V3D_ListAddTail(r.lib->animatedMaterials, nullptr, 0, m);
    // Worked out after the block because the flags and textures may come in any order. With ENVMAP
    // or ALPHALIGHT a fourth texture means BUMPEXTRA. Without them a fourth texture means
    // BUMPFOURTH, and only if there is none does a third one mean BUMPEXTRA. DOTBUMP with textures
    // 3 and 4 alone thus ends with BUMPFOURTH and loses ALPHABLEND. ENVMAP removes both alpha
    // modes in any case.
    if (m->flags & V3D_MAT_DOTBUMP) {
        if (m->flags & V3D_MAT_ENVMAP) {
            if (m->texture4)
                m->flags |= V3D_MAT_BUMPEXTRA;
            m->flags &= ~(V3D_MAT_ALPHABLEND | V3D_MAT_ALPHATEST);
        } else if (m->flags & V3D_MAT_ALPHALIGHT) {
            if (m->texture4)
                m->flags |= V3D_MAT_BUMPEXTRA;
        } else if (m->texture4) {
            m->flags |= V3D_MAT_BUMPFOURTH;
        } else if (m->texture3) {
            m->flags |= V3D_MAT_BUMPEXTRA;
        }
        if (m->flags & V3D_MAT_BUMPFOURTH)
            m->flags &= ~V3D_MAT_ALPHABLEND;
    }
    return true;
}

// ---- PALETTE --------------------------------------------------------------------------------------------------------

bool ReadPalette(MatLibReader& r) {
    const V3DFORMAT* format = r.lib->formatRGBA;
    V3DPALETTE* palette = nullptr;
    const bool read = MatLibEachKeyword(r, [&](int code) {
        if (code == kKwType)
            return MatLibReadType(r, &format, nullptr);
        if (code != kKwIndex)
            return MatLibFail(r, "syntax error");
        int index = 0;
        int32_t color[4];
        int32_t present[4];
        if (!MatLibReadInt(r, &index) || !MatLibIntList(r, color, present, 4, "missing color values"))
            return false;
        // A colour written with three values is opaque.
        if (!present[3])
            color[3] = 255;
        // Created at the first INDEX, in the format known by then, so TYPE has to come before it.
        // A block without INDEX creates no palette and adds nothing.
        if (!palette && !(palette = format ? V3D_NewPalette(&format->desc) : nullptr))
            return MatLibFail(r, "missing color values");
        // Entries outside 0..255 are read and dropped, and the block goes on.
        if (index >= 0 && index <= 255)
            V3D_SetPaletteColor(index, palette, color[0], color[1], color[2], color[3]);
        return true;
    });
    if (!read) {
        V3D_FreePalette(palette);
        return false;
    }
    if (palette) {
        V3D_SetPaletteOwner(palette);
        if (!V3D_MatLib_Add(r.lib, V3D_ML_PALETTES, g_matLibParse.blockName, palette))
            V3D_FreePalette(palette);
    }
    return true;
}

// ---- Driver ---------------------------------------------------------------------------------------------------------

struct BlockRow {
    int keyword;
    MatLibBlockFn reader;
};
constexpr BlockRow kBaseBlocks[] = {
    {kKwTexture, ReadTexture},
    {kKwMaterial, ReadMaterial},
    {kKwPalette, ReadPalette},
    {kKwPartSys, MatLibReadPartSys},
};

// The blocks of this file and PARTSYS come first, then the shared resource table. Null means the
// keyword does not open a block at the top level, and Statement turns that into a syntax error.
MatLibBlockFn FindBlockReader(int keyword) {
    for (const BlockRow& row : kBaseBlocks)
        if (row.keyword == keyword)
            return row.reader;
    for (int i = 0; i < kMatLibResourceBlockCount; ++i)
        if (kMatLibResourceBlocks[i].keyword == keyword)
            return kMatLibResourceBlocks[i].reader;
    return nullptr;
}

struct Driver {
    MatLibReader r;
    // Paths pushed by this parse, counting the file's own folder. Each push must be counted,
    // because the end of the parse pops exactly this many.
    int pathDepth = 0;
    // Includes open at this moment, not the total read: it drops again when an included file ends.
    int includeDepth = 0;
};

// Leaves the name in the shared state, where the readers pick it up, and consumes "{" so that a
// reader starts with the first word inside.
bool ReadBlock(Driver& d, MatLibBlockFn reader) {
    if (!MatLibReadName(d.r, g_matLibParse.blockName))
        return MatLibFail(d.r, "unexpected end of file");
    if (!MatLibOpenBrace(d.r))
        return false;
    return reader(d.r);
}

bool Statement(Driver& d, int code, const char* word) {
    MatLibReader& r = d.r;
    char text[kMatLibNameSize];
    switch (code) {
        case -20:  // "/" comment, possibly a library reference
            if (ReadLine(r, text)) {
                static const char kRef[] = "LIBMATERIAL ";
                if (const char* at = std::strstr(text, kRef)) {
                    // A comment can carry meaning: "// LIBMATERIAL common" refers to the library
                    // "common". The name starts right after the marker and runs to the line end,
                    // so it may contain blanks. A reference that cannot be resolved fails the
                    // parse, although it stands in a comment.
                    char reference[kMatLibNameSize];
                    CopyName(reference, sizeof reference, at + sizeof kRef - 1);
                    // Trailing blanks of the line are not part of the name.
                    for (size_t n = std::strlen(reference);
                         n > 0 && (reference[n - 1] == ' ' || reference[n - 1] == '\t');)
                        reference[--n] = 0;
                    if (!V3D_MatLib_Reference(reference, r.lib, g_matLibParse.materialSet))
                        return MatLibFail(r, "material library reference (%s) does not exist!", reference);
                }
            }
            return true;
        case kKwInclude:
            if (!ReadLine(r, text))
                return MatLibFail(r, "missing filename");
            V3D_MatLib_ExpandVariables(text);
            // The depth is tested before the file is opened, so a file that includes itself ends
            // with an error at the limit. The included text shares the prefix, owner, material set
            // and search paths with the text that includes it.
            if (d.includeDepth >= kMatLibMaxIncludes || !V3D_LexInclude(r.lexer, r.dir, text))
                return MatLibFail(r, "unable to include '%s'", text);
            d.includeDepth++;
            return true;
        case kKwAddPath: {
            if (!ReadLine(r, text))
                return MatLibFail(r, "missing path");
            V3D_MatLib_ExpandVariables(text);
            for (char* p = text; *p; ++p)
                if (*p == '/')
                    *p = '\\';
            const size_t n = std::strlen(text);
            // The path must end in a separator for a file name to be appended. It is added only
            // while it and the terminator still fit.
            if (n > 0 && text[n - 1] != '\\' && n + 1 < sizeof text) {
                text[n] = '\\';
                text[n + 1] = 0;
            }
            VF_PushPath(text, r.dir);
            d.pathDepth++;
            return true;
        }
        case kKwPopPath:
            // The first path is the file's own folder and cannot be popped by the text. A surplus
            // POPPATH is ignored.
            if (d.pathDepth > 1) {
                VF_PopPath();
                d.pathDepth--;
            }
            return true;
        case kKwPrefix:
            if (!MatLibReadName(r, text))
                text[0] = 0;
            // Stays in force for all later materials, through includes as well, until another
            // PREFIX.
            CopyName(g_matLibParse.prefix, sizeof g_matLibParse.prefix, text);
            return true;
        case kKwOwner:
            if (!MatLibReadName(r, text))
                return MatLibFail(r, "unexpected end of file");
            // The interned text belongs to the library, so the pointer outlives the local buffer.
            // It is also published for textures created from here on.
            g_matLibParse.owner = V3D_MatLib_InternOwner(text, r.lib);
            V3D_TextureOwnerInForce = g_matLibParse.owner;
            return true;
        case kKwMaterialSet: {
            if (!MatLibReadName(r, text))
                return MatLibFail(r, "unexpected end of file");
            V3DLIST* sets = r.lib->materialSets;
            // A successful search leaves the cursor on the set, so an existing name is used again
            // instead of being added twice. The set stays current until the next MATERIALSET.
            if (V3D_ListIndexOf(sets, text, nullptr) >= 0)
                g_matLibParse.materialSet = sets->cursor;
            else
                g_matLibParse.materialSet = V3D_ListAddSorted(sets, text, 0, nullptr);
            return true;
        }
        case -8:
            return MatLibFail(r, "missing block descriptor");
        case -9:
            return MatLibFail(r, "missing block beginning");
        case V3D_LEX_UNKNOWN_WORD:
            return MatLibFail(r, "unknown keyword '%s'", word);
        default:
            if (MatLibBlockFn reader = code >= 0 ? FindBlockReader(code) : nullptr)
                return ReadBlock(d, reader);
            return MatLibFail(r, "syntax error");
    }
}

// The state is global, so each parse starts by clearing what the last one left: prefix, owner,
// material set and the collection names.
void ResetState(V3DMATLIB* parent) {
    std::memset(&g_matLibParse, 0, sizeof g_matLibParse);
    g_matLibParse.parent = parent;
    V3D_TextureOwnerInForce = nullptr;
}

}  // namespace

// Takes over the library passed in: any failure frees it, even one that existed before the call,
// so the caller must use the returned pointer only. With a null library a new one is made from the
// four formats. Statements run one at a time until the outermost file ends or one of them fails.
V3DMATLIB* V3D_MatLib_Parse(const char* path, V3DMATLIB* library, VFDIR* dir, char* error, int errorSize,
                            const V3DFORMAT* rgb, const V3DFORMAT* rgba, const V3DFORMAT* rgbaTest,
                            const V3DFORMAT* alpha, V3DMATLIB* parent) {
    if (error && errorSize > 0)
        error[0] = 0;
    V3DLEXER* lexer = path ? V3D_LexOpen(dir, path, kMatLibKeywords) : nullptr;
    if (!lexer) {
        if (error && errorSize > 0)
            std::snprintf(error, size_t(errorSize), "Unable to open file '%s'", path ? path : "");
        V3D_MatLib_Free(library);
        return nullptr;
    }
    V3D_LexSetDelimiters(lexer, " \t;");
    V3D_LexSetWordChars(lexer, "_-");
    ResetState(parent);
    Driver d{{lexer, library, dir, error, errorSize}};
    // The file's own folder is searched first; names use backslashes.
    char folder[512];
    CopyName(folder, sizeof folder, lexer->frame->name);
    for (char* p = folder; *p; ++p)
        if (*p == '/')
            *p = '\\';
    char* cut = std::strrchr(folder, '\\');
    // "maps/a/base.txt" leaves the folder part up to and including the last separator. A bare file
    // name leaves an empty path, which is still pushed so that the count below holds.
    if (cut)
        cut[1] = 0;
    else
        folder[0] = 0;
    VF_PushPath(folder, dir);
    d.pathDepth = 1;
    if (!d.r.lib)
        d.r.lib = V3D_MatLib_New(rgb, rgba, rgbaTest, alpha);
    bool ok = d.r.lib != nullptr;
    if (!ok)
        MatLibFail(d.r, "out of memory");
    char word[V3D_LEX_WORD_SIZE];
    while (ok) {
        const int code = V3D_LexGetWord(lexer, word, sizeof word);
        // The end of an included file is not the end of the parse: the lexer goes back to the file
        // that included it, and reading continues after the INCLUDE line.
        if (code == V3D_LEX_END) {
            if (d.includeDepth == 0)
                break;
            V3D_LexEndInclude(lexer);
            d.includeDepth--;
            continue;
        }
        ok = Statement(d, code, word);
    }
    // Undoes every path still pushed, on failure too, since the search path is shared with the
    // rest of the program and must be left as it was found.
    for (; d.pathDepth > 0; --d.pathDepth)
        VF_PopPath();
    // The lexer is closed only after the loop, because MatLibFail takes the file chain and line
    // number from it.
    V3D_LexClose(lexer);
    g_matLibParse.parent = nullptr;
    g_matLibParse.faceCount = g_matLibParse.face = 0;
    V3D_TextureOwnerInForce = nullptr;
    // A failed parse returns nothing, so blocks read before the error are lost along with the
    // library.
    if (!ok) {
        V3D_MatLib_Free(d.r.lib);
        return nullptr;
    }
    return d.r.lib;
}

// Reads into a new library. Note that dir and path change places in the call to V3D_MatLib_Parse.
V3DMATLIB* V3D_MatLib_Load(VFDIR* dir, const char* path, char* error, int errorSize, const V3DFORMAT* rgb,
                           const V3DFORMAT* rgba, const V3DFORMAT* rgbaTest, const V3DFORMAT* alpha,
                           V3DMATLIB* parent) {
    return V3D_MatLib_Parse(path, nullptr, dir, error, errorSize, rgb, rgba, rgbaTest, alpha, parent);
}
