// Numeric codes of the graphics-device stand-in (render states, formats, flags, results), valued as the engine's tables
// use them.
#pragma once

#include <cstdint>

namespace gfx {

// Results. Success is 0; the failure codes keep the numbers the device layer compares against.
using Result = int32_t;
constexpr Result kOk = 0;
// Positive, so Failed() does not report it. Code polling a query must compare with kOk before it
// reads the data.
constexpr Result kFalse = 1;  // "not ready yet" (query data)
// The literal is above the int32_t maximum, and the cast wraps it to a negative number: 0x88760868
// becomes -2005530520. The other error codes depend on the same wrap.
constexpr Result kErrDeviceLost = static_cast<int32_t>(0x88760868u);
constexpr Result kErrDeviceNotReset = static_cast<int32_t>(0x88760869u);
constexpr Result kErrNotAvailable = static_cast<int32_t>(0x8876086Au);
constexpr Result kErrInvalidCall = static_cast<int32_t>(0x8876086Cu);
constexpr Result kErrOutOfVideoMemory = static_cast<int32_t>(0x8876017Cu);
constexpr Result kErrFail = static_cast<int32_t>(0x80004005u);
// Tests the sign alone, so kOk and kFalse both count as not failed, while the error codes with
// their top bit set do.
inline bool Failed(Result r) {
    return r < 0;
}

// Render-state numbers.
enum RenderState : uint32_t {
    // The numbers have gaps and end at 209, so a table indexed directly by state number needs 210
    // entries, some of them unused.
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_LASTPIXEL = 16,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_DITHERENABLE = 26,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    // Direct3D 9 passes fog start, end and density as the bits of a float in the 32-bit value, not
    // as a converted integer: 1.0f travels as 0x3F800000. Point sizes and depth biases follow the
    // same convention.
    RS_FOGSTART = 36,
    RS_FOGEND = 37,
    RS_FOGDENSITY = 38,
    RS_RANGEFOGENABLE = 48,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_TEXTUREFACTOR = 60,
    // Direct3D 9 numbers wrap states 0 to 7 from here and continues with 8 at RS_WRAP8. Adding 8
    // to this number gives 136, which is RS_CLIPPING.
    RS_WRAP0 = 128,
    RS_CLIPPING = 136,
    RS_LIGHTING = 137,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_COLORVERTEX = 141,
    RS_LOCALVIEWER = 142,
    RS_NORMALIZENORMALS = 143,
    RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146,
    RS_AMBIENTMATERIALSOURCE = 147,
    RS_EMISSIVEMATERIALSOURCE = 148,
    RS_VERTEXBLEND = 151,
    RS_CLIPPLANEENABLE = 152,
    RS_POINTSIZE = 154,
    RS_POINTSIZE_MIN = 155,
    RS_POINTSPRITEENABLE = 156,
    RS_POINTSCALEENABLE = 157,
    RS_POINTSCALE_A = 158,
    RS_POINTSCALE_B = 159,
    RS_POINTSCALE_C = 160,
    RS_MULTISAMPLEANTIALIAS = 161,
    RS_MULTISAMPLEMASK = 162,
    RS_PATCHEDGESTYLE = 163,
    RS_DEBUGMONITORTOKEN = 165,
    RS_POINTSIZE_MAX = 166,
    RS_INDEXEDVERTEXBLENDENABLE = 167,
    RS_COLORWRITEENABLE = 168,
    RS_TWEENFACTOR = 170,
    RS_BLENDOP = 171,
    RS_POSITIONDEGREE = 172,
    RS_NORMALDEGREE = 173,
    RS_SCISSORTESTENABLE = 174,
    RS_SLOPESCALEDEPTHBIAS = 175,
    RS_ANTIALIASEDLINEENABLE = 176,
    RS_MINTESSELLATIONLEVEL = 178,
    RS_MAXTESSELLATIONLEVEL = 179,
    RS_ADAPTIVETESS_X = 180,
    RS_ADAPTIVETESS_Y = 181,
    RS_ADAPTIVETESS_Z = 182,
    RS_ADAPTIVETESS_W = 183,
    RS_ENABLEADAPTIVETESSELLATION = 184,
    RS_TWOSIDEDSTENCILMODE = 185,
    // The four counter-clockwise stencil states keep the order of RS_STENCILFAIL to
    // RS_STENCILFUNC, each 133 higher: 53 + 133 = 186 and 56 + 133 = 189.
    RS_CCW_STENCILFAIL = 186,
    RS_CCW_STENCILZFAIL = 187,
    RS_CCW_STENCILPASS = 188,
    RS_CCW_STENCILFUNC = 189,
    // The masks of render targets 1 to 3 are consecutive, but target 0 is apart at 168, so a
    // target index cannot simply be added to RS_COLORWRITEENABLE.
    RS_COLORWRITEENABLE1 = 190,
    RS_COLORWRITEENABLE2 = 191,
    RS_COLORWRITEENABLE3 = 192,
    RS_BLENDFACTOR = 193,
    RS_SRGBWRITEENABLE = 194,
    RS_DEPTHBIAS = 195,
    RS_WRAP8 = 198,
    RS_SEPARATEALPHABLENDENABLE = 206,
    RS_SRCBLENDALPHA = 207,
    RS_DESTBLENDALPHA = 208,
    RS_BLENDOPALPHA = 209,
};

// Texture-stage-state numbers.
enum StageState : uint32_t {
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_BUMPENVMAT00 = 7,
    TSS_BUMPENVMAT01 = 8,
    TSS_BUMPENVMAT10 = 9,
    TSS_BUMPENVMAT11 = 10,
    TSS_TEXCOORDINDEX = 11,
    TSS_BUMPENVLSCALE = 22,
    TSS_BUMPENVLOFFSET = 23,
    TSS_TEXTURETRANSFORMFLAGS = 24,
    TSS_COLORARG0 = 26,
    TSS_ALPHAARG0 = 27,
    TSS_RESULTARG = 28,
    TSS_CONSTANT = 32,
};

// Sampler-state numbers.
enum SamplerState : uint32_t {
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_ADDRESSW = 3,
    SAMP_BORDERCOLOR = 4,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
    // Another float carried as raw bits; converting the bias to an integer would give a different
    // setting.
    SAMP_MIPMAPLODBIAS = 8,
    SAMP_MAXMIPLEVEL = 9,
    SAMP_MAXANISOTROPY = 10,
    SAMP_SRGBTEXTURE = 11,
    SAMP_ELEMENTINDEX = 12,
    SAMP_DMAPOFFSET = 13,
};

// State values.
constexpr uint32_t TOP_DISABLE = 1;
constexpr uint32_t TOP_SELECTARG1 = 2;
constexpr uint32_t TOP_SELECTARG2 = 3;
constexpr uint32_t TOP_MODULATE = 4;
constexpr uint32_t TOP_MODULATE2X = 5;
constexpr uint32_t TOP_ADD = 7;
constexpr uint32_t TOP_ADDSMOOTH = 11;
constexpr uint32_t TOP_BLENDTEXTUREALPHA = 13;
constexpr uint32_t TOP_BLENDTEXTUREALPHAPM = 15;
constexpr uint32_t TOP_MODULATEALPHA_ADDCOLOR = 18;
constexpr uint32_t TOP_DOTPRODUCT3 = 24;
constexpr uint32_t TA_DIFFUSE = 0;
constexpr uint32_t TA_CURRENT = 1;
constexpr uint32_t TA_TEXTURE = 2;
constexpr uint32_t TA_TFACTOR = 3;
constexpr uint32_t TCI_PASSTHRU = 0;
// The generator modes start above the low 16 bits, which hold the coordinate set: mode 0x10000
// with set 1 is 0x10001. They are numbers, not separate bits: 0x30000 contains both 0x10000 and
// 0x20000, so compare the whole upper half.
constexpr uint32_t TCI_CAMERASPACENORMAL = 0x10000;
constexpr uint32_t TCI_CAMERASPACEPOSITION = 0x20000;
constexpr uint32_t TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;
constexpr uint32_t TCI_SPHEREMAP = 0x40000;
constexpr uint32_t TTFF_DISABLE = 0;
constexpr uint32_t TTFF_COUNT1 = 1;
constexpr uint32_t TTFF_COUNT2 = 2;
constexpr uint32_t TTFF_COUNT3 = 3;
constexpr uint32_t TTFF_COUNT4 = 4;
// A flag added to one of the counts: TTFF_COUNT3 | TTFF_PROJECTED is 259. Mask it off before
// comparing the count.
constexpr uint32_t TTFF_PROJECTED = 256;
constexpr uint32_t TADDRESS_WRAP = 1;
constexpr uint32_t TADDRESS_CLAMP = 3;
constexpr uint32_t TEXF_NONE = 0;
constexpr uint32_t TEXF_POINT = 1;
constexpr uint32_t TEXF_LINEAR = 2;
constexpr uint32_t TEXF_ANISOTROPIC = 3;
constexpr uint32_t BLEND_ZERO = 1;
constexpr uint32_t BLEND_ONE = 2;
constexpr uint32_t BLEND_SRCALPHA = 5;
constexpr uint32_t BLEND_INVSRCALPHA = 6;
constexpr uint32_t BLENDOP_ADD = 1;
constexpr uint32_t CULL_NONE = 1;
constexpr uint32_t CULL_CW = 2;
constexpr uint32_t CULL_CCW = 3;
constexpr uint32_t FILL_WIREFRAME = 2;
constexpr uint32_t FILL_SOLID = 3;
constexpr uint32_t SHADE_GOURAUD = 2;
constexpr uint32_t ZB_FALSE = 0;
constexpr uint32_t ZB_TRUE = 1;
constexpr uint32_t ZB_USEW = 2;
constexpr uint32_t CMP_LESSEQUAL = 4;
constexpr uint32_t CMP_GREATER = 5;
constexpr uint32_t CMP_ALWAYS = 8;
constexpr uint32_t STENCILOP_KEEP = 1;
constexpr uint32_t FOG_NONE = 0;
constexpr uint32_t FOG_LINEAR = 3;
constexpr uint32_t MCS_MATERIAL = 0;
constexpr uint32_t MCS_COLOR1 = 1;
constexpr uint32_t MCS_COLOR2 = 2;
constexpr uint32_t DEGREE_LINEAR = 1;
constexpr uint32_t DEGREE_CUBIC = 3;

// Formats (numbers and FourCC codes).
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    // The first character lands in the lowest byte, so the code reads in order in little-endian
    // memory: 'D', 'X', 'T', '1' gives 0x31545844. Going through uint8_t keeps a negative char
    // from filling the upper bytes with ones.
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
// Small numbers and FourCC codes share this enum, so a value can be far too large to index an
// array. The packed colour names run from the highest bits to the lowest: FMT_A8R8G8B8 has alpha
// in the top byte and lies in little-endian memory as B, G, R, A.
enum Format : uint32_t {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24,
    FMT_A1R5G5B5 = 25,
    FMT_A4R4G4B4 = 26,
    FMT_R3G3B2 = 27,
    FMT_A8 = 28,
    FMT_A8R3G3B2 = 29,
    FMT_X4R4G4B4 = 30,
    FMT_A2B10G10R10 = 31,
    FMT_G16R16 = 34,
    FMT_A2R10G10B10 = 35,
    FMT_A16B16G16R16 = 36,
    FMT_A8P8 = 40,
    FMT_P8 = 41,
    FMT_L8 = 50,
    FMT_A8L8 = 51,
    FMT_A4L4 = 52,
    FMT_V8U8 = 60,
    FMT_L6V5U5 = 61,
    FMT_X8L8V8U8 = 62,
    FMT_Q8W8V8U8 = 63,
    FMT_V16U16 = 64,
    FMT_W11V11U10 = 65,
    FMT_A2W10V10U10 = 67,
    FMT_D16_LOCKABLE = 70,
    FMT_D32 = 71,
    FMT_D15S1 = 73,
    FMT_D24S8 = 75,
    FMT_D24X8 = 77,
    FMT_D24X4S4 = 79,
    FMT_D16 = 80,
    FMT_L16 = 81,
    FMT_VERTEXDATA = 100,
    FMT_INDEX16 = 101,
    FMT_INDEX32 = 102,
    FMT_R16F = 111,
    FMT_G16R16F = 112,
    FMT_A16B16G16R16F = 113,
    FMT_R32F = 114,
    // The DXT formats store blocks of 4 x 4 pixels, 8 bytes each for DXT1 and 16 for DXT2 to DXT5.
    // Sizes are counted in blocks: a 64 x 64 DXT1 level has 16 rows of 16 x 8 = 128 bytes.
    FMT_DXT1 = FourCC('D', 'X', 'T', '1'),
    FMT_DXT2 = FourCC('D', 'X', 'T', '2'),
    FMT_DXT3 = FourCC('D', 'X', 'T', '3'),
    FMT_DXT4 = FourCC('D', 'X', 'T', '4'),
    FMT_DXT5 = FourCC('D', 'X', 'T', '5'),
    FMT_ATI2 = FourCC('A', 'T', 'I', '2'),
    // UYVY and YUY2 pack two pixels into four bytes, sharing one pair of chroma samples; they
    // differ in byte order.
    FMT_UYVY = FourCC('U', 'Y', 'V', 'Y'),
    FMT_YUY2 = FourCC('Y', 'U', 'Y', '2'),
    FMT_INST = FourCC('I', 'N', 'S', 'T'),
};

// Usage, pools, lock flags.
constexpr uint32_t USAGE_RENDERTARGET = 0x1;
constexpr uint32_t USAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t USAGE_WRITEONLY = 0x8;
constexpr uint32_t USAGE_SOFTWAREPROCESSING = 0x10;
constexpr uint32_t USAGE_DYNAMIC = 0x200;
constexpr uint32_t USAGE_AUTOGENMIPMAP = 0x400;
// In Direct3D 9, default-pool resources must be released before a device reset, while managed ones
// survive it through their system-memory copy.
enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2, POOL_SCRATCH = 3 };
constexpr uint32_t LOCK_READONLY = 0x10;
constexpr uint32_t LOCK_NOSYSLOCK = 0x800;
// In Direct3D 9 this promises not to touch data that pending draws may use, whereas LOCK_DISCARD
// gives up the old contents of the whole buffer.
constexpr uint32_t LOCK_NOOVERWRITE = 0x1000;
constexpr uint32_t LOCK_DISCARD = 0x2000;
constexpr uint32_t LOCK_NO_DIRTY_UPDATE = 0x8000;
enum ResourceType : uint32_t { RTYPE_SURFACE = 1, RTYPE_TEXTURE = 3 };

// Draws, transforms, clears.
enum PrimitiveType : uint32_t {
    // Draw calls count primitives, not vertices: 10 triangles take 30 vertices as a list but 12 as
    // a strip or fan.
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};
enum TransformType : uint32_t { TS_VIEW = 2, TS_PROJECTION = 3, TS_TEXTURE0 = 16, TS_WORLD = 256 };
// The clear flags are separate bits and combine: all three together make 7.
constexpr uint32_t CLEAR_TARGET = 1;
constexpr uint32_t CLEAR_ZBUFFER = 2;
constexpr uint32_t CLEAR_STENCIL = 4;
// The two stream flags use the top bits and are combined with a count below them: 100 instances of
// indexed data is 0x40000064. The unsigned literals matter, since 2 << 30 does not fit a signed
// int.
constexpr uint32_t STREAMSOURCE_INDEXEDDATA = 1u << 30;
constexpr uint32_t STREAMSOURCE_INSTANCEDATA = 2u << 30;

// Vertex declarations.
enum DeclType : uint8_t {
    DECLTYPE_FLOAT1 = 0,
    DECLTYPE_FLOAT2 = 1,
    DECLTYPE_FLOAT3 = 2,
    DECLTYPE_FLOAT4 = 3,
    DECLTYPE_D3DCOLOR = 4,
    DECLTYPE_UBYTE4 = 5,
    DECLTYPE_SHORT2 = 6,
    DECLTYPE_SHORT4 = 7,
    // The N suffix marks normalised data: a byte of 255 reaches the shader as 1.0 here, but as
    // 255.0 with DECLTYPE_UBYTE4.
    DECLTYPE_UBYTE4N = 8,
    DECLTYPE_SHORT2N = 9,
    DECLTYPE_SHORT4N = 10,
    DECLTYPE_USHORT2N = 11,
    DECLTYPE_USHORT4N = 12,
    DECLTYPE_UDEC3 = 13,
    DECLTYPE_DEC3N = 14,
    DECLTYPE_FLOAT16_2 = 15,
    DECLTYPE_FLOAT16_4 = 16,
    DECLTYPE_UNUSED = 17,
};
enum DeclUsage : uint8_t {
    DECLUSAGE_POSITION = 0,
    DECLUSAGE_NORMAL = 3,
    DECLUSAGE_TEXCOORD = 5,
    DECLUSAGE_POSITIONT = 9,
    DECLUSAGE_COLOR = 10,
};
// One declaration element (8 bytes, as the device takes them). The end marker is stream 0xFF, type UNUSED.
struct VertexElement {
    // Two 16-bit and four 8-bit fields fill the 8 bytes without padding. Changing a field's width
    // or order breaks the layout.
    uint16_t stream;
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usageIndex;
};
// CreateVertexDeclaration receives a pointer and no count, so an element array must finish with
// this marker.
constexpr VertexElement kDeclEnd = {0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0};

// Capability bits.
constexpr uint32_t DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr uint32_t DEVCAPS_PUREDEVICE = 0x100000;
constexpr uint32_t RASTERCAPS_DITHER = 0x1;
constexpr uint32_t RASTERCAPS_WBUFFER = 0x40000;
constexpr uint32_t RASTERCAPS_SLOPESCALEDEPTHBIAS = 0x2000000;
constexpr uint32_t RASTERCAPS_DEPTHBIAS = 0x4000000;
constexpr uint32_t FILTERCAPS_MIPFPOINT = 0x10000;
constexpr uint32_t FILTERCAPS_MIPFLINEAR = 0x20000;
constexpr uint32_t STENCILCAPS_TWOSIDED = 0x100;
// For types 8 to 16 the capability bit is 1 << (type - 7): DECLTYPE_SHORT2N, 9, gives 0x4.
// DECLTYPE_UBYTE4 is the exception, type 5 with bit 0x1.
constexpr uint32_t DTCAPS_UBYTE4 = 0x1;
constexpr uint32_t DTCAPS_UBYTE4N = 0x2;
constexpr uint32_t DTCAPS_SHORT2N = 0x4;
constexpr uint32_t DTCAPS_SHORT4N = 0x8;
constexpr uint32_t DTCAPS_USHORT2N = 0x10;
constexpr uint32_t DTCAPS_USHORT4N = 0x20;
constexpr uint32_t DTCAPS_UDEC3 = 0x40;
constexpr uint32_t DTCAPS_DEC3N = 0x80;
constexpr uint32_t DTCAPS_FLOAT16_2 = 0x100;
constexpr uint32_t DTCAPS_FLOAT16_4 = 0x200;

// Device creation.
enum DeviceType : uint32_t { DEVTYPE_HAL = 1, DEVTYPE_REF = 2 };
constexpr uint32_t CREATE_FPU_PRESERVE = 0x2;
// Direct3D 9 accepts this only together with hardware vertex processing, and wants exactly one of
// the software, hardware and mixed flags.
constexpr uint32_t CREATE_PUREDEVICE = 0x10;
constexpr uint32_t CREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t CREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t CREATE_MIXED_VERTEXPROCESSING = 0x80;
enum SwapEffect : uint32_t { SWAPEFFECT_DISCARD = 1, SWAPEFFECT_FLIP = 2, SWAPEFFECT_COPY = 3 };
constexpr uint32_t PRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t PRESENT_INTERVAL_ONE = 1;
constexpr uint32_t PRESENT_INTERVAL_TWO = 2;
// The intervals are bits, so three is 4 and four is 8, and support can be tested with a mask.
// PRESENT_INTERVAL_DEFAULT is 0 and cannot be tested that way.
constexpr uint32_t PRESENT_INTERVAL_THREE = 4;
constexpr uint32_t PRESENT_INTERVAL_FOUR = 8;
constexpr uint32_t PRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
enum MultiSampleType : uint32_t { MULTISAMPLE_NONE = 0, MULTISAMPLE_NONMASKABLE = 1 };

// Queries and state blocks.
constexpr uint32_t QUERYTYPE_OCCLUSION = 9;
// End has the lower number although it is issued second: begin, the draws to be counted, end, then
// GetData.
constexpr uint32_t ISSUE_END = 1;
constexpr uint32_t ISSUE_BEGIN = 2;
constexpr uint32_t GETDATA_FLUSH = 1;
constexpr uint32_t SBT_ALL = 1;

// Shader version tokens: vertex 0xFFFE0000 | major << 8 | minor, pixel 0xFFFF0000 | major << 8 | minor.
constexpr uint32_t VertexShaderVersion(uint32_t major, uint32_t minor) {
    // Version 3.0 gives 0xFFFE0300. With the minor number below 256, tokens of one kind order by
    // version and can be compared with < and >=.
    return 0xFFFE0000u | major << 8 | minor;
}
constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor) {
    // Version 2.0 gives 0xFFFF0200. The different upper half makes a pixel token larger than a
    // vertex token of any ordinary version, so compare only tokens of the same kind.
    return 0xFFFF0000u | major << 8 | minor;
}

}  // namespace gfx
