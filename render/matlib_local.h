// Shared by the material library's .cpp files: the reader's state, its operand helpers and the block table.
#pragma once

#include <cstdint>

#include "core/lexer.h"
#include "render/matlib.h"
struct VFDIR;

constexpr int kMatLibNameSize = 200;    // name operands keep at most 199 characters
constexpr int kMatLibPrefixSize = 32;   // PREFIX keeps at most 31
constexpr int kMatLibMaxIncludes = 16;  // include nesting bound (a file including itself ends here)

// Keyword numbers of the reader's table used by more than one file.
enum : int {
    kKwInclude = 1,
    kKwTrue = 2,
    kKwFalse = 3,
    kKwOn = 4,
    kKwOff = 5,
    kKwStage = 6,
    kKwPrefix = 7,
    kKwAddPath = 8,
    kKwPopPath = 9,
    kKwOwner = 300,
    kKwCategory = 301,
    kKwCollection = 304,
    kKwPalette = 10,
    kKwTexture4 = 401,
    kKwTexture3 = 400,
    kKwTexture2 = 15,
    kKwTexture = 11,
    kKwProcTex = 12,
    kKwMaterial = 13,
    kKwObject = 14,
    kKwPartSys = 16,
    kKwBitmap = 17,
    kKwFont = 18,
    kKwFlare = 19,
    kKwFlash = 312,
    kKwBrowser = 316,
    kKwType = 20,
    kKwRGB = 21,
    kKwRGBA = 22,
    kKwRGBATest = 23,
    kKwFile = 24,
    kKwFileKey = 25,
    kKwKey = 26,
    kKwMipMap = 27,
    kKwIndex = 28,
    kKwSize = 29,
    kKwWhiteSpot = 303,
    kKwAlpha = 36,
    kKwAntialias = 48,
    kKwStart = 55,
    kKwLinear = 56,
    kKwHold = 57,
    kKwVolume = 95,
    kKwStream = 154,
    kKwCycle = 139,
    kKwLoop = 315,
    kKwRange = 176,
    kKwRegion = 180,
    kKwFamily = 181,
    kKwDistance = 190,
    kKwColor = 121,
    kKwAdd = 156,
    kKwLayerTex = 201,
    kKwMaterialSet = 202,
    kKwMovie = 127,
    kKwNormalMip = 200,
    kKwCubeMap = 211,
    kKwSide = 212,
    kKwPos = 213,
    kKwNeg = 214,
    kKwX = 215,
    kKwY = 216,
    kKwZ = 217,
    kKwEmitter = 100,
    kKwAttractor = 170,
};

extern const V3DKEYWORD kMatLibKeywords[];

// Engine-wide state of the reader, reset at the start of every parse.
struct MatLibParseState {
    char prefix[kMatLibPrefixSize];
    const char* owner;  // interned in the library being read, or null
    V3DLISTNODE* materialSet;
    V3DMATLIB* parent;
    int32_t faceCount;
    int32_t face;
    char blockName[kMatLibNameSize];
    char collectionName[kMatLibNameSize];  // the name of the last COLLECTION block
    char collectionFile[kMatLibNameSize];  // the FILE the last COLLECTION block read
};
extern MatLibParseState g_matLibParse;

// One reading pass: the lexer, the library being built, the dir for opens and the error buffer.
struct MatLibReader {
    V3DLEXER* lexer;
    V3DMATLIB* lib;
    VFDIR* dir;
    char* error;
    int errorSize;
};

// Writes "chain (line n): text" into the error buffer; always false.
bool MatLibFail(MatLibReader& r, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The next word inside a block under the common rules: comments skipped, unrecognised words skipped (or failing),
// a keyword id (>= 0), kBlockEnd for "}", kBlockFail after writing the message (end of file, stray delimiter).
constexpr int kBlockEnd = -1;
constexpr int kBlockFail = -2;
int MatLibBlockWord(MatLibReader& r);
// Hands each keyword of a block to onKeyword (which returns false after writing a message) until the closing brace:
// true there, false on any failure.
template <typename OnKeyword>
bool MatLibEachKeyword(MatLibReader& r, OnKeyword onKeyword) {
    for (;;) {
        const int code = MatLibBlockWord(r);
        if (code == kBlockEnd)
            return true;
        if (code == kBlockFail || !onKeyword(code))
            return false;
    }
}
// The next word must be "{" (comment lines may come first).
bool MatLibOpenBrace(MatLibReader& r);
// Name operand (the next run of non-blank characters, on this or a later line); false at the end of the file.
bool MatLibReadName(MatLibReader& r, char* out);
// Numbers written as names.
bool MatLibReadInt(MatLibReader& r, int* value);
bool MatLibReadFloat(MatLibReader& r, float* value);
int MatLibToInt(const char* text);
float MatLibToFloat(const char* text);
// Lists: false with the message written when the list cannot be read.
bool MatLibIntList(MatLibReader& r, int32_t* values, int32_t* present, int room, const char* message);
bool MatLibFloatList(MatLibReader& r, float* values, int32_t* present, int room, const char* message);
// param(n): a float list or a keyframe block into fields; animated set for a keyframe block.
bool MatLibParam(MatLibReader& r, float* fields, int count, bool* animated);
// TYPE kind: the format (and its index 0..3); syntax error for another word.
bool MatLibReadType(MatLibReader& r, const V3DFORMAT** format, int* typeIndex);

// Resource block readers: the driver has read the keyword, name and "{"; the reader consumes through "}".
using MatLibBlockFn = bool (*)(MatLibReader& r);
struct MatLibBlockRow {
    int keyword;
    MatLibBlockFn reader;
};
extern const MatLibBlockRow kMatLibResourceBlocks[];
extern const int kMatLibResourceBlockCount;
bool MatLibReadPartSys(MatLibReader& r);
bool MatLibReadProcTex(MatLibReader& r);
bool MatLibReadMovie(MatLibReader& r);
bool MatLibReadObject(MatLibReader& r);
// SIZE (width, height) with 128 for an absent value; RANGE (minimum, maximum) into the library's sound range.
bool MatLibReadSize(MatLibReader& r, int32_t* size, const char* message);
bool MatLibReadRange(MatLibReader& r);
// True while the variable map exists.
bool MatLibHasVariables();
