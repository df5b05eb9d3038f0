// Fixed-function presets: blending, render-state accessors, culling, fog, depth bias, clip planes, texture
// addressing and filtering, and the texture-stage presets.
#include <cstring>

#include "render/render_local.h"
#include "render/v3d_level_presets.h"

using namespace gfx;

namespace {

// Render states are 32-bit words, so a float has to travel as its bit pattern, not as a converted
// integer: 1.0f becomes 0x3F800000, where a plain cast would give 1. Copying with memcpy avoids
// the undefined behaviour of reading a float through an integer pointer.
uint32_t FloatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// Each byte is widened before the shift, because a promoted int shifted by 24 could run into the
// sign bit. Alpha 255, red 128, green 0, blue 64 gives 0xFF800040.
uint32_t PackArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

}  // namespace

// ---- Blending and render-state accessors
// -----------------------------------------------------------------------------

void V3D_SetBlendFunc(uint32_t source, uint32_t dest) {
    if (!V3D_HasContext())
        return;
    // The pair is packed with the source factor from bit 8 up and the destination in the low byte,
    // the layout V3D_SetBlendMode unpacks, so a mode read with V3D_GetBlendMode can be handed back
    // later. Source 5 and destination 6 give 0x506. The destination must stay below 256 or it
    // would spill into the source.
    g_v3d.blendMode = int32_t(dest | source << 8);
    V3D_SetRenderState(RS_ALPHABLENDENABLE, 1);
    V3D_SetRenderState(RS_SRCBLEND, source);
    V3D_SetRenderState(RS_DESTBLEND, dest);
}

void V3D_SetBlendMode(int32_t mode) {
    if (!V3D_HasContext())
        return;
    // Zero is what V3D_DisableBlend stores, so restoring a saved mode of 0 has to switch blending
    // off instead of setting two zero factors.
    if (mode == 0) {
        V3D_DisableBlend();
        return;
    }
    g_v3d.blendMode = mode;
    V3D_SetRenderState(RS_ALPHABLENDENABLE, 1);
    V3D_SetRenderState(RS_SRCBLEND, uint32_t(mode >> 8));
    V3D_SetRenderState(RS_DESTBLEND, uint32_t(mode) & 0xFF);
}

void V3D_DisableBlend() {
    if (!V3D_HasContext())
        return;
    g_v3d.blendMode = 0;
    V3D_SetRenderState(RS_ALPHABLENDENABLE, 0);
    // ONE and ZERO are the neutral pair: the result is the source colour alone, even if something
    // later turns on the enable state without choosing factors.
    V3D_SetRenderState(RS_SRCBLEND, BLEND_ONE);
    V3D_SetRenderState(RS_DESTBLEND, BLEND_ZERO);
}

int32_t V3D_GetBlendMode() {
    return g_v3d.blendMode;
}

// Generates a getter and setter that pass the state word through unchanged, for states that need
// no conversion, cached copy or context check of their own. The setter returns whatever
// V3D_SetRenderState returns.
#define V3D_RS_PLAIN(getter, setter, state)      \
    uint32_t getter() {                          \
        return V3D_GetRenderState(state);        \
    }                                            \
    uint32_t setter(uint32_t value) {            \
        return V3D_SetRenderState(state, value); \
    }
V3D_RS_PLAIN(V3D_GetZWrite, V3D_SetZWrite, RS_ZWRITEENABLE)
V3D_RS_PLAIN(V3D_GetZFunc, V3D_SetZFunc, RS_ZFUNC)
V3D_RS_PLAIN(V3D_GetAlphaTest, V3D_SetAlphaTest, RS_ALPHATESTENABLE)
V3D_RS_PLAIN(V3D_GetAlphaRef, V3D_SetAlphaRef, RS_ALPHAREF)
V3D_RS_PLAIN(V3D_GetAlphaFunc, V3D_SetAlphaFunc, RS_ALPHAFUNC)
V3D_RS_PLAIN(V3D_GetBlendOp, V3D_SetBlendOp, RS_BLENDOP)
V3D_RS_PLAIN(V3D_GetStencilRef, V3D_SetStencilRef, RS_STENCILREF)
V3D_RS_PLAIN(V3D_GetStencilZFail, V3D_SetStencilZFail, RS_STENCILZFAIL)
V3D_RS_PLAIN(V3D_GetStencilPass, V3D_SetStencilPass, RS_STENCILPASS)
V3D_RS_PLAIN(V3D_GetStencilFunc, V3D_SetStencilFunc, RS_STENCILFUNC)
V3D_RS_PLAIN(V3D_GetCCWStencilZFail, V3D_SetCCWStencilZFail, RS_CCW_STENCILZFAIL)
V3D_RS_PLAIN(V3D_GetCCWStencilPass, V3D_SetCCWStencilPass, RS_CCW_STENCILPASS)
#undef V3D_RS_PLAIN

int V3D_GetWBuffer() {
    return V3D_GetRenderState(RS_ZENABLE) == ZB_USEW;
}
// The depth state has more than two values, so off means an ordinary z-buffer, not depth testing
// disabled.
uint32_t V3D_SetWBuffer(int on) {
    return V3D_SetRenderState(RS_ZENABLE, on ? ZB_USEW : ZB_TRUE);
}
int V3D_GetColorWrite() {
    // A mask with even one channel enabled reads as on, so a partial mask cannot be saved and
    // restored through this pair.
    return V3D_GetRenderState(RS_COLORWRITEENABLE) != 0;
}
uint32_t V3D_SetColorWrite(int on) {
    // 0xF sets the four channel bits for red, green, blue and alpha; 0 leaves depth and stencil
    // writes working while colour is untouched.
    return V3D_SetRenderState(RS_COLORWRITEENABLE, on ? 0xF : 0);
}
uint32_t V3D_GetSpecular() {
    return V3D_GetRenderState(RS_SPECULARENABLE);
}
uint32_t V3D_SetSpecular(int on) {
    return V3D_SetRenderState(RS_SPECULARENABLE, on ? 1 : 0);
}
uint32_t V3D_GetNormalizeNormals() {
    return V3D_GetRenderState(RS_NORMALIZENORMALS);
}
uint32_t V3D_SetNormalizeNormals(int on) {
    return V3D_SetRenderState(RS_NORMALIZENORMALS, on ? 1 : 0);
}
int V3D_GetStencilEnable() {
    return V3D_GetRenderState(RS_STENCILENABLE) != 0;
}
uint32_t V3D_SetStencilEnable(int on) {
    return V3D_SetRenderState(RS_STENCILENABLE, on ? 1 : 0);
}
int V3D_GetTwoSidedStencil() {
    return V3D_GetRenderState(RS_TWOSIDEDSTENCILMODE) != 0;
}
uint32_t V3D_SetTwoSidedStencil(int on) {
    return V3D_SetRenderState(RS_TWOSIDEDSTENCILMODE, on ? 1 : 0);
}
uint32_t V3D_GetStencilFail() {
    return V3D_GetRenderState(RS_STENCILFAIL);
}
uint32_t V3D_SetStencilFailKeep() {
    return V3D_SetRenderState(RS_STENCILFAIL, STENCILOP_KEEP);
}
uint32_t V3D_GetCCWStencilFail() {
    return V3D_GetRenderState(RS_CCW_STENCILFAIL);
}
uint32_t V3D_SetCCWStencilFailKeep() {
    return V3D_SetRenderState(RS_CCW_STENCILFAIL, STENCILOP_KEEP);
}
uint32_t V3D_GetCCWStencilFunc() {
    return V3D_GetRenderState(RS_CCW_STENCILFUNC);
}
uint32_t V3D_SetCCWStencilFuncAlways() {
    return V3D_SetRenderState(RS_CCW_STENCILFUNC, CMP_ALWAYS);
}
uint32_t V3D_SetTextureFactor(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) {
    return V3D_SetRenderState(RS_TEXTUREFACTOR, PackArgb(alpha, red, green, blue));
}
uint32_t V3D_SetBlendFactor(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) {
    return V3D_SetRenderState(RS_BLENDFACTOR, PackArgb(alpha, red, green, blue));
}

void V3D_SetCullMode(uint32_t mode) {
    // The cached mode filters out repeated calls, so culling should be changed through this
    // function: a direct write to RS_CULLMODE would leave the cache behind and a later request
    // could be skipped.
    if (!V3D_HasContext() || mode == g_v3d.cullMode)
        return;
    g_v3d.cullMode = mode;
    V3D_SetRenderState(RS_CULLMODE, mode);
}
uint32_t V3D_GetCullMode() {
    return g_v3d.cullMode;
}

void V3D_SetWireframe(int flag) {
    if (!V3D_HasContext())
        return;
    V3D_SetRenderState(RS_FILLMODE, flag ? FILL_WIREFRAME : FILL_SOLID);
    g_v3d.wireframe = flag;
}
int V3D_GetWireframe() {
    return g_v3d.wireframe;
}

void V3D_SetDepthBias(int flag) {
    if (!V3D_HasContext())
        return;
    uint32_t caps = g_v3d.adapter->caps.rasterCaps;
    if (flag) {
        // Slope-scaled bias is preferred when the adapter reports it, with a small constant added
        // to it. An adapter with neither capability gets no state change at all.
        if (caps & RASTERCAPS_SLOPESCALEDEPTHBIAS) {
            V3D_SetRenderState(RS_SLOPESCALEDEPTHBIAS, FloatBits(1.0f));
            V3D_SetRenderState(RS_DEPTHBIAS, FloatBits(-0.0001f));
        } else if (caps & RASTERCAPS_DEPTHBIAS) {
            V3D_SetRenderState(RS_DEPTHBIAS, FloatBits(1.0f));
        }
    } else {
        // Both states are cleared whatever the capabilities are, so no bias from either branch
        // above survives. Integer 0 is also the bit pattern of 0.0f, so FloatBits is not needed.
        V3D_SetRenderState(RS_SLOPESCALEDEPTHBIAS, 0);
        V3D_SetRenderState(RS_DEPTHBIAS, 0);
    }
}

// Bit n of the mask enables plane n. V3D_SetClipPlane loads plane 0 only, so mask 1 switches that
// plane on and mask 0 switches clipping off.
void V3D_SetClipPlaneEnable(uint32_t mask) {
    if (V3D_HasContext() && g_v3d.adapter->caps.maxUserClipPlanes >= 1)
        V3D_SetRenderState(RS_CLIPPLANEENABLE, mask);
}

// Loading the four plane coefficients does not enable the plane; that takes a separate call to
// V3D_SetClipPlaneEnable. A null plane is ignored.
void V3D_SetClipPlane(const float plane[4]) {
    if (V3D_HasContext() && plane && g_v3d.adapter->caps.maxUserClipPlanes >= 1)
        g_v3d.device->SetClipPlane(0, plane);
}

int V3D_SetFog(float red, float green, float blue, float start, float end, float nearPlane, float farPlane) {
    (void)nearPlane;  // near and far take no part in vertex fog
    (void)farPlane;
    if (!V3D_HasContext())
        return 0;
    V3D_SetRenderState(RS_FOGENABLE, 1);
    // Components are truncated and masked, not clamped, so they must lie in 0 to 1: 0.5 gives 127,
    // while 2.0 gives 510, which the mask turns into 254. Alpha is fixed at 255.
    uint32_t color = 0xFFu << 24 | uint32_t(int32_t(red * 255.0f) & 0xFF) << 16 |
                     uint32_t(int32_t(green * 255.0f) & 0xFF) << 8 | uint32_t(int32_t(blue * 255.0f) & 0xFF);
    V3D_SetRenderState(RS_FOGCOLOR, color);
    // The distances go in as float bit patterns, and unscaled, because linear fog works from the
    // start and end themselves.
    V3D_SetRenderState(RS_FOGSTART, FloatBits(start));
    V3D_SetRenderState(RS_FOGEND, FloatBits(end));
    V3D_SetRenderState(RS_FOGVERTEXMODE, FOG_LINEAR);
    g_v3d.fogStart = start;
    g_v3d.fogEnd = end;
    // An empty fog range would divide by zero; the shaders then get no fog gradient.
    double range = double(end) - double(start);
    // The scale spreads 255 steps over the fog range: start 10 and end 61 give 255 / 51 = 5 per
    // unit of distance. It is negative when the end lies before the start.
    g_v3d.fogScale = range != 0.0 ? 255.0 / range : 0.0;
    return 1;
}

void V3D_DisableFog() {
    if (!V3D_HasContext())
        return;
    // Anyone reading the distances through V3D_GetFogDistances still gets a valid, non-empty
    // range, but one that starts a million units out, where ordinary geometry does not reach.
    g_v3d.fogStart = 1000000.0f;
    g_v3d.fogEnd = 1000001.0f;
    V3D_SetRenderState(RS_FOGENABLE, 0);
}

uint32_t V3D_GetFogVertexMode() {
    return V3D_GetRenderState(RS_FOGVERTEXMODE);
}

// Each output is optional; a null pointer just skips that value.
void V3D_GetFogDistances(float* start, float* end, double* scale) {
    if (start)
        *start = g_v3d.fogStart;
    if (end)
        *end = g_v3d.fogEnd;
    if (scale)
        *scale = g_v3d.fogScale;
}

// ---- Texture addressing and filtering
// ---------------------------------------------------------------------------------

int V3D_SetTextureAddressing(uint32_t word) {
    // One word holds the addressing of eight stages, a set bit meaning clamp: bits 2s and 2s+1 are
    // U and V of stage s, bit 16+s is W. For stage 1 these are bits 2, 3 and 17. An unchanged word
    // is dropped, and the return value is 1 only when states were written.
    if (!V3D_HasContext() || word == g_v3d.addressing)
        return 0;
    g_v3d.addressing = word;
    for (int s = 0; s < 8; ++s)
        V3D_SetSamplerState(s, SAMP_ADDRESSW, (word >> (16 + s)) & 1 ? TADDRESS_CLAMP : TADDRESS_WRAP);
    for (int s = 0; s < 8; ++s) {
        V3D_SetSamplerState(s, SAMP_ADDRESSU, (word >> (2 * s)) & 1 ? TADDRESS_CLAMP : TADDRESS_WRAP);
        V3D_SetSamplerState(s, SAMP_ADDRESSV, (word >> (2 * s + 1)) & 1 ? TADDRESS_CLAMP : TADDRESS_WRAP);
    }
    return 1;
}

uint32_t V3D_GetTextureAddressing() {
    return g_v3d.addressing;
}

namespace {
// Builds a mask in the layout of V3D_SetTextureAddressing; stage 3 with all three axes gives 0x40
// + 0x80 + 0x80000 = 0x800C0. A bad stage gives 0, so Wrap and Clamp then pass on the current
// word, which is ignored as unchanged.
uint32_t StageBits(int stage, bool u, bool v, bool w) {
    if (!StageOk(stage))
        return 0;
    return (u ? 1u << (2 * stage) : 0) | (v ? 1u << (2 * stage + 1) : 0) | (w ? 1u << (16 + stage) : 0);
}
// Clearing or setting only the given bits in the cached word keeps the other axes and stages as
// they were.
void Wrap(uint32_t bits) {
    V3D_SetTextureAddressing(g_v3d.addressing & ~bits);
}
void Clamp(uint32_t bits) {
    V3D_SetTextureAddressing(g_v3d.addressing | bits);
}
}  // namespace

void V3D_WrapTextureU(int stage) {
    Wrap(StageBits(stage, true, false, false));
}
void V3D_WrapTextureV(int stage) {
    Wrap(StageBits(stage, false, true, false));
}
void V3D_WrapTextureW(int stage) {
    Wrap(StageBits(stage, false, false, true));
}
void V3D_WrapTextureStage(int stage) {
    Wrap(StageBits(stage, true, true, true));
}
void V3D_ClampTextureU(int stage) {
    Clamp(StageBits(stage, true, false, false));
}
void V3D_ClampTextureV(int stage) {
    Clamp(StageBits(stage, false, true, false));
}
void V3D_ClampTextureW(int stage) {
    Clamp(StageBits(stage, false, false, true));
}
void V3D_ClampTextureStage(int stage) {
    Clamp(StageBits(stage, true, true, true));
}

void V3D_SetTexCoordIndex(int stage, int kind) {
    static const uint32_t kGenerated[] = {TCI_CAMERASPACENORMAL, TCI_CAMERASPACEPOSITION,
                                          TCI_CAMERASPACEREFLECTIONVECTOR, TCI_SPHEREMAP};
    // Zero and up picks a vertex coordinate set. From -1 to -4, -kind - 1 indexes the table of
    // generated coordinates, so -1 is the camera-space normal and -4 the sphere map, with the
    // stage number in the low bits. Anything lower is ignored.
    if (kind >= 0)
        V3D_SetTextureStageState(stage, TSS_TEXCOORDINDEX, uint32_t(kind));
    else if (kind >= -4)
        V3D_SetTextureStageState(stage, TSS_TEXCOORDINDEX, uint32_t(stage) | kGenerated[-kind - 1]);
}

// Turns the four stored settings of a stage into sampler states. The setters below store first and
// then call this, so a value set without a context is kept and takes effect at the next apply that
// has one.
void V3D_ApplyTextureFilter(int stage) {
    if (!V3D_HasContext() || !StageOk(stage))
        return;
    if (g_v3d.bilinear[stage]) {
        // Anisotropy counts only while bilinear is on, and a level of 1 means plain linear
        // filtering.
        if (g_v3d.anisotropy[stage] > 1) {
            V3D_SetSamplerState(stage, SAMP_MAGFILTER, TEXF_ANISOTROPIC);
            V3D_SetSamplerState(stage, SAMP_MINFILTER, TEXF_ANISOTROPIC);
            V3D_SetSamplerState(stage, SAMP_MAXANISOTROPY, uint32_t(g_v3d.anisotropy[stage]));
        } else {
            V3D_SetSamplerState(stage, SAMP_MAGFILTER, TEXF_LINEAR);
            V3D_SetSamplerState(stage, SAMP_MINFILTER, TEXF_LINEAR);
            V3D_SetSamplerState(stage, SAMP_MAXANISOTROPY, 1);
        }
        // Mip filtering is the master switch here: without it trilinear has no effect, and with it
        // trilinear chooses between blending two levels and taking the nearest one.
        V3D_SetSamplerState(stage, SAMP_MIPFILTER,
                            !g_v3d.mipFilter[stage]  ? TEXF_NONE
                            : g_v3d.trilinear[stage] ? TEXF_LINEAR
                                                     : TEXF_POINT);
    } else {
        V3D_SetSamplerState(stage, SAMP_MAGFILTER, TEXF_POINT);
        V3D_SetSamplerState(stage, SAMP_MINFILTER, TEXF_POINT);
        // With bilinear off the stored trilinear setting is ignored, and levels are at most
        // picked, not blended.
        V3D_SetSamplerState(stage, SAMP_MIPFILTER, g_v3d.mipFilter[stage] ? TEXF_POINT : TEXF_NONE);
        V3D_SetSamplerState(stage, SAMP_MAXANISOTROPY, 1);
    }
}

void V3D_SetTextureFilter(int stage, int on) {
    if (!StageOk(stage))
        return;
    g_v3d.bilinear[stage] = on;
    V3D_ApplyTextureFilter(stage);
}
int V3D_GetTextureFilter(int stage) {
    return StageOk(stage) ? g_v3d.bilinear[stage] : 0;
}

void V3D_SetMipFilter(int stage, int on) {
    if (!StageOk(stage))
        return;
    g_v3d.mipFilter[stage] = on;
    V3D_ApplyTextureFilter(stage);
}
int V3D_GetMipFilter(int stage) {
    return StageOk(stage) ? g_v3d.mipFilter[stage] : 0;
}

void V3D_SetAnisotropy(int value, int stage) {
    if (!StageOk(stage))
        return;
    // The upper limit is applied before the lower one, so the stored level is at least 1 even if
    // the reported maximum is smaller. With a maximum of 8, a request for 16 stores 8 and a
    // request for 0 stores 1. Note that the value comes before the stage here, unlike in the
    // neighbouring setters.
    int maximum = V3D_GetMaxAnisotropy();
    if (value > maximum)
        value = maximum;
    if (value < 1)
        value = 1;
    g_v3d.anisotropy[stage] = value;
    V3D_ApplyTextureFilter(stage);
}
int V3D_GetAnisotropy(int stage) {
    return StageOk(stage) ? g_v3d.anisotropy[stage] : 0;
}

void V3D_SetTrilinear(int stage, int on) {
    if (!StageOk(stage))
        return;
    // This shows only when bilinear and mip filtering are also on for the stage, but it is
    // remembered until they are.
    g_v3d.trilinear[stage] = on;
    V3D_ApplyTextureFilter(stage);
}
int V3D_GetTrilinear(int stage) {
    return StageOk(stage) ? g_v3d.trilinear[stage] : 0;
}

// ---- Texture-stage presets
// ----------------------------------------------------------------------------------------------

namespace {

// Short names keep the preset tables readable: texture, diffuse, current (the result of the
// previous stage) and the constant texture factor.
enum : uint32_t { T = TA_TEXTURE, D = TA_DIFFUSE, Cu = TA_CURRENT, F = TA_TFACTOR };
constexpr int32_t kNoTci = -1;
// Generated coordinates keep the set number in the low bits beside the generation flag, so CP(1)
// means camera-space position with index 1.
constexpr int32_t CP(int set) {
    return int32_t(TCI_CAMERASPACEPOSITION) | set;
}
constexpr int32_t CN(int set) {
    return int32_t(TCI_CAMERASPACENORMAL) | set;
}

// One stage of a preset: its coordinate index (kNoTci: left alone) and the two operations; colorOp 0 means "off".
struct StageSetup {
    int32_t tci;
    // The 0 that marks a stage as off is private to these tables; Run writes TOP_DISABLE in its
    // place.
    uint32_t colorOp, colorArg1, colorArg2;
    uint32_t alphaOp, alphaArg1, alphaArg2;
};
// A stage that is off can still carry a coordinate index, which Run writes before it looks at the
// operation.
constexpr StageSetup Off(int32_t tci) {
    return {tci, 0, 0, 0, 0, 0, 0};
}
constexpr StageSetup On(int32_t tci, uint32_t cop, uint32_t c1, uint32_t c2, uint32_t aop, uint32_t a1, uint32_t a2) {
    return {tci, cop, c1, c2, aop, a1, a2};
}
// SEL1 and SEL2 use just one argument, so the other one in a table row is filler and does not
// affect the result.
constexpr uint32_t MOD = TOP_MODULATE, MOD2 = TOP_MODULATE2X, SEL1 = TOP_SELECTARG1, SEL2 = TOP_SELECTARG2,
                   ADD = TOP_ADD, DOT = TOP_DOTPRODUCT3;

struct Preset {
    // Run reads this many entries; stages from here up keep their states, so a preset must end
    // with an off stage if later ones are to be cut out of the chain.
    int stageCount;
    StageSetup stages[4];
    uint8_t unbindMask;  // bit s: unbind stage s afterwards
};

void Run(const Preset& p) {
    for (int s = 0; s < p.stageCount; ++s) {
        const StageSetup& st = p.stages[s];
        if (st.tci != kNoTci)
            V3D_SetTextureStageState(s, TSS_TEXCOORDINDEX, uint32_t(st.tci));
        if (st.colorOp == 0) {
            V3D_SetTextureStageState(s, TSS_COLOROP, TOP_DISABLE);
            V3D_SetTextureStageState(s, TSS_ALPHAOP, TOP_DISABLE);
            // The arguments of a disabled stage are not used, so they are left as they were.
            continue;
        }
        V3D_SetTextureStageState(s, TSS_COLORARG1, st.colorArg1);
        V3D_SetTextureStageState(s, TSS_COLORARG2, st.colorArg2);
        V3D_SetTextureStageState(s, TSS_COLOROP, st.colorOp);
        V3D_SetTextureStageState(s, TSS_ALPHAARG1, st.alphaArg1);
        V3D_SetTextureStageState(s, TSS_ALPHAARG2, st.alphaArg2);
        V3D_SetTextureStageState(s, TSS_ALPHAOP, st.alphaOp);
    }
    // Unbinding covers all eight stages whatever the stage count is. Since it comes last, a
    // texture meant for a stage in the mask must be bound after the preset has run.
    for (int s = 0; s < 8; ++s)
        if (p.unbindMask & (1 << s))
            V3D_SetTexture(nullptr, s);
}

// Each name lists the stages its bits clear: 0xE is 2 + 4 + 8, so stages 1, 2 and 3.
constexpr uint8_t U123 = 0xE, U23 = 0xC, U3 = 0x8;

// Stages 1 and 2 multiply in colour only and pass on the alpha of stage 0. Their textures have to
// be bound after the preset, because the mask clears them.
const Preset kModulateThreeTextures = {
    3, {On(0, MOD, T, D, MOD, T, D), On(1, MOD, T, Cu, SEL1, Cu, D), On(2, MOD, T, Cu, SEL1, Cu, D)}, U123};
const Preset kModulate = {3, {On(0, MOD, T, D, MOD, T, D), Off(1), Off(2)}, U123};
// SEL2 takes the diffuse alpha, so the alpha of the texture is ignored.
const Preset kModulateDiffuseAlpha = {3, {On(0, MOD, T, D, SEL2, T, D), Off(1), Off(2)}, U123};
const Preset kModulateFactor = {3, {On(0, MOD, T, F, MOD, T, F), Off(1), Off(2)}, U123};
// The dot product reads both colours as vectors centred on 0.5, so the factor set with
// V3D_SetTextureFactor must hold a vector encoded that way.
const Preset kDotFactor = {3, {On(0, DOT, T, F, MOD, T, F), Off(1), Off(2)}, U123};
const Preset kFactor = {3, {On(0, SEL1, F, D, SEL1, F, D), Off(1), Off(2)}, U123};
const Preset kFactorTextureAlpha = {3, {On(0, SEL1, F, D, MOD, T, F), Off(1), Off(2)}, U123};
const Preset kDiffuseFactorBlend = {
    3, {On(0, TOP_BLENDTEXTUREALPHAPM, D, F, SEL1, T, F), On(1, MOD, T, Cu, MOD, T, D), Off(2)}, U123};
const Preset kModulateNormalCoords = {3, {On(CN(0), MOD, T, D, MOD, T, D), Off(1), Off(2)}, U123};
const Preset kModulateTwoTextures = {3, {On(0, MOD, T, D, MOD, T, D), On(1, MOD, T, Cu, SEL1, Cu, D), Off(2)}, U23};
// Doubling the product makes 0.5 the neutral value of the second texture: darker texels darken and
// brighter ones lighten.
const Preset kModulateTwoTextures2X = {
    4, {On(0, MOD, T, D, MOD, T, D), On(1, MOD2, T, Cu, SEL1, Cu, D), Off(2), Off(3)}, U23};
// Stage 1 replaces the colour with diffuse, so the textures contribute only their alphas, which
// are summed.
const Preset kCameraPositionAddAlpha = {
    3, {On(CP(0), SEL1, T, D, SEL1, T, D), On(CP(1), SEL1, D, Cu, ADD, T, Cu), Off(2)}, U23};
const Preset kTextureCameraPositionAlpha = {
    3, {On(0, SEL1, T, D, SEL1, T, D), On(CP(1), SEL1, D, Cu, ADD, T, Cu), Off(CP(2))}, U23};
const Preset kCameraPositionModulateTwo = {
    3, {On(CP(0), MOD, T, D, MOD, T, D), On(CP(1), MOD, T, Cu, MOD, T, Cu), Off(2)}, U23};
// Colour is plain diffuse throughout; the three texture alphas are multiplied, so 0.5, 0.5 and 1
// give 0.25.
const Preset kDiffuseAlphaThreeTextures = {
    4,
    {On(0, SEL1, D, T, SEL1, T, D), On(CP(1), SEL1, D, Cu, MOD, T, Cu), On(CP(2), SEL1, D, Cu, MOD, T, Cu), Off(3)},
    U3};
const Preset kTextureModulate2X = {3, {On(0, SEL1, T, D, MOD, T, D), On(1, MOD2, T, Cu, SEL1, Cu, D), Off(2)}, U23};
// Two doubling stages can brighten the first texture up to four times, before clamping. Stage 2
// uses set 0 in its generated index, not its own number.
const Preset kTextureModulate2XCameraPosition = {
    4,
    {On(0, SEL1, T, D, MOD, T, D), On(1, MOD2, T, Cu, SEL1, Cu, D), On(CP(0), MOD2, T, Cu, SEL1, Cu, D), Off(kNoTci)},
    U3};
const Preset kModulateAdd = {3, {On(0, MOD, T, D, MOD, T, D), On(1, ADD, T, Cu, SEL1, Cu, D), Off(2)}, U23};
// The second texture is scaled by the current alpha and then added to the current colour, so alpha
// 0 leaves the colour unchanged.
const Preset kModulateAlphaAddColor = {
    3, {On(0, MOD, T, D, MOD, T, D), On(1, TOP_MODULATEALPHA_ADDCOLOR, Cu, T, SEL1, Cu, D), Off(2)}, U23};
// The second texture covers the first in proportion to its own alpha: at 0.25 the colour is a
// quarter of the second and three quarters of the first.
const Preset kBlendTextureAlpha = {
    4,
    {On(0, SEL1, T, D, SEL1, T, D), On(1, TOP_BLENDTEXTUREALPHA, T, Cu, TOP_DISABLE, T, Cu), Off(kNoTci), Off(kNoTci)},
    U23};
const Preset kModulateAlphaTwoTextures = {
    4, {On(0, SEL1, T, D, SEL1, T, D), On(1, SEL2, T, Cu, MOD, T, Cu), Off(kNoTci), Off(kNoTci)}, U23};
// In stage 0 the current value is the diffuse one, so alpha starts as diffuse alpha. The smooth
// add in stage 1 is a + b - a x b, so 0.5 and 0.5 give 0.75 and the sum cannot pass 1.
const Preset kDotProductFactor = {
    3, {On(0, DOT, T, D, SEL1, Cu, D), On(1, MOD, T, F, TOP_ADDSMOOTH, Cu, F), Off(2)}, U23};
// Both textures share coordinate set 0, so they line up on the surface.
const Preset kDotProductAdd = {3, {On(0, DOT, T, D, SEL1, Cu, D), On(0, ADD, T, Cu, SEL1, Cu, F), Off(2)}, U23};
// Stage 1 dots its texture with the colour of stage 0, and stage 2 tints the result with the
// factor without sampling a texture, which is why its texture can be unbound.
const Preset kNormalMap = {
    4, {On(0, SEL1, T, D, SEL1, T, D), On(1, DOT, T, Cu, SEL1, Cu, D), On(2, MOD, Cu, F, SEL1, Cu, F), Off(3)}, U23};
const Preset kLightPoint = {3, {On(CP(0), SEL1, D, T, SEL1, T, D), On(CP(1), SEL1, Cu, T, ADD, T, Cu), Off(2)}, U23};
// Holds the same values as kCameraPositionModulateTwo but is a separate table, so an edit to one
// does not reach the other.
const Preset kLightSpot = {3, {On(CP(0), MOD, T, D, MOD, T, D), On(CP(1), MOD, T, Cu, MOD, T, Cu), Off(2)}, U23};
// Stage 2 samples nothing and multiplies both colour and alpha by the factor, so fading the
// factor's alpha fades the product of the two texture alphas.
const Preset kDotProductFactorModulate = {
    4, {On(0, SEL1, T, D, SEL1, T, D), On(1, DOT, T, Cu, MOD, T, Cu), On(0, MOD, F, Cu, MOD, F, Cu), Off(3)}, U23};

}  // namespace

void V3D_TexBlend_ModulateThreeTextures() {
    Run(kModulateThreeTextures);
}
void V3D_TexBlend_Modulate() {
    Run(kModulate);
}
void V3D_TexBlend_ModulateDiffuseAlpha() {
    Run(kModulateDiffuseAlpha);
}
void V3D_TexBlend_ModulateFactor() {
    Run(kModulateFactor);
}
void V3D_TexBlend_DotFactor() {
    Run(kDotFactor);
}
void V3D_TexBlend_Factor() {
    Run(kFactor);
}
void V3D_TexBlend_FactorTextureAlpha() {
    Run(kFactorTextureAlpha);
}
void V3D_TexBlend_DiffuseFactorBlend() {
    Run(kDiffuseFactorBlend);
}
void V3D_TexBlend_ModulateNormalCoords() {
    Run(kModulateNormalCoords);
}
void V3D_TexBlend_ModulateTwoTextures() {
    Run(kModulateTwoTextures);
}
void V3D_TexBlend_ModulateTwoTextures2X() {
    Run(kModulateTwoTextures2X);
}
void V3D_TexBlend_CameraPositionAddAlpha() {
    Run(kCameraPositionAddAlpha);
}
void V3D_TexBlend_TextureCameraPositionAlpha() {
    Run(kTextureCameraPositionAlpha);
}
void V3D_TexBlend_CameraPositionModulateTwo() {
    Run(kCameraPositionModulateTwo);
}
void V3D_TexBlend_DiffuseAlphaThreeTextures() {
    Run(kDiffuseAlphaThreeTextures);
}
void V3D_TexBlend_TextureModulate2X() {
    Run(kTextureModulate2X);
}
void V3D_TexBlend_TextureModulate2XCameraPosition() {
    Run(kTextureModulate2XCameraPosition);
}
void V3D_TexBlend_ModulateAdd() {
    Run(kModulateAdd);
}
void V3D_TexBlend_ModulateAlphaAddColor() {
    Run(kModulateAlphaAddColor);
}
void V3D_TexBlend_BlendTextureAlpha() {
    Run(kBlendTextureAlpha);
}
void V3D_TexBlend_ModulateAlphaTwoTextures() {
    Run(kModulateAlphaTwoTextures);
}
void V3D_TexBlend_DotProductFactor() {
    Run(kDotProductFactor);
}
// Shares its table with V3D_TexBlend_DotProductFactor, so a change to that table alters both.
void V3D_TexBlend_DotProductFactorB() {
    Run(kDotProductFactor);
}
void V3D_TexBlend_DotProductAdd() {
    Run(kDotProductAdd);
}
void V3D_TexBlend_DotProductFactorModulate() {
    Run(kDotProductFactorModulate);
}

void V3D_TexBlend_NormalMap() {
    Run(kNormalMap);
}
void V3D_TexBlend_LightPoint() {
    Run(kLightPoint);
}
void V3D_TexBlend_LightSpot() {
    Run(kLightSpot);
}

// Multiplies the textures of all eight stages together, stage s using coordinate set s. Diffuse
// takes no part, no stage is switched off, and the mask of 0 leaves bound textures in place.
void V3D_TexBlend_ModulateAllStages() {
    Run({1, {On(0, SEL1, T, D, SEL1, T, D)}, 0});
    for (int s = 1; s < 8; ++s) {
        V3D_SetTextureStageState(s, TSS_TEXCOORDINDEX, uint32_t(s));
        V3D_SetTextureStageState(s, TSS_COLORARG1, T);
        V3D_SetTextureStageState(s, TSS_COLORARG2, Cu);
        V3D_SetTextureStageState(s, TSS_COLOROP, MOD);
        V3D_SetTextureStageState(s, TSS_ALPHAARG1, T);
        V3D_SetTextureStageState(s, TSS_ALPHAARG2, Cu);
        V3D_SetTextureStageState(s, TSS_ALPHAOP, MOD);
    }
}
