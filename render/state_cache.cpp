// Render-state, texture-stage and sampler caches: deferred render states, written-through stage and sampler states,
// texture bindings with substitutes, re-sending after a reset, and state blocks.
#include <cstring>

#include "render/render_local.h"

using namespace gfx;

namespace {

// Keeps the caller's view of render, stage, sampler and texture state beside the device's and cuts
// repeated device calls. Render states are deferred: setters change rsWanted and mark a dirty bit,
// and a flush copies them to rsDevice and sends them. Stage states, sampler states and texture
// bindings go straight to the device, but only after the pending batch is drawn, since its
// polygons were queued under the old values. While a state block is recorded, setters also append
// commands, which V3D_ApplyStateBlock replays so that the caches follow the device.
// V3D_InitStateCaches has to run before the caches mean anything.
constexpr uint32_t kOne = 0x3F800000;  // 1.0f as render-state bits

// The render states the layer owns, each with the value sent at context creation.
const int32_t kRenderStateDefaults[][2] = {
    {RS_ZENABLE, ZB_TRUE},
    {RS_FILLMODE, FILL_SOLID},
    {RS_SHADEMODE, SHADE_GOURAUD},
    {RS_ZWRITEENABLE, 1},
    {RS_ALPHATESTENABLE, 0},
    {RS_LASTPIXEL, 1},
    {RS_SRCBLEND, BLEND_ONE},
    {RS_DESTBLEND, BLEND_ZERO},
    {RS_CULLMODE, CULL_NONE},
    {RS_ZFUNC, CMP_LESSEQUAL},
    {RS_ALPHAREF, 0x8080},
    {RS_ALPHAFUNC, CMP_ALWAYS},
    {RS_DITHERENABLE, 0},
    {RS_ALPHABLENDENABLE, 0},
    {RS_FOGENABLE, 0},
    {RS_SPECULARENABLE, 1},
    {RS_FOGCOLOR, 0},
    {RS_FOGTABLEMODE, FOG_NONE},
    {RS_FOGSTART, 0},
    {RS_FOGEND, 0},
    {RS_FOGDENSITY, 0},
    {RS_RANGEFOGENABLE, 0},
    {RS_STENCILENABLE, 0},
    {RS_STENCILFAIL, STENCILOP_KEEP},
    {RS_STENCILZFAIL, STENCILOP_KEEP},
    {RS_STENCILPASS, STENCILOP_KEEP},
    {RS_STENCILFUNC, CMP_ALWAYS},
    {RS_STENCILREF, 0},
    {RS_STENCILMASK, int32_t(0xFFFFFFFF)},
    {RS_STENCILWRITEMASK, int32_t(0xFFFFFFFF)},
    {RS_TEXTUREFACTOR, int32_t(0xFFFFFFFF)},
    {RS_WRAP0, 0},
    {RS_WRAP0 + 1, 0},
    {RS_WRAP0 + 2, 0},
    {RS_WRAP0 + 3, 0},
    {RS_WRAP0 + 4, 0},
    {RS_WRAP0 + 5, 0},
    {RS_WRAP0 + 6, 0},
    {RS_WRAP0 + 7, 0},
    {RS_CLIPPING, 1},
    {RS_LIGHTING, 0},
    {RS_AMBIENT, 0},
    {RS_FOGVERTEXMODE, FOG_NONE},
    {RS_COLORVERTEX, 1},
    {RS_LOCALVIEWER, 1},
    {RS_NORMALIZENORMALS, 0},
    {RS_DIFFUSEMATERIALSOURCE, MCS_COLOR1},
    {RS_SPECULARMATERIALSOURCE, MCS_COLOR2},
    {RS_AMBIENTMATERIALSOURCE, MCS_COLOR2},
    {RS_EMISSIVEMATERIALSOURCE, MCS_MATERIAL},
    {RS_VERTEXBLEND, 0},
    {RS_CLIPPLANEENABLE, 0},
    {RS_POINTSPRITEENABLE, 0},
    {RS_POINTSCALEENABLE, 0},
    {RS_POINTSCALE_A, 0},
    {RS_POINTSCALE_B, 0},
    {RS_POINTSCALE_C, 0},
    {RS_MULTISAMPLEANTIALIAS, 0},
    {RS_MULTISAMPLEMASK, int32_t(0xFFFFFFFF)},
    {RS_PATCHEDGESTYLE, 0},
    {RS_DEBUGMONITORTOKEN, 1},
    {RS_INDEXEDVERTEXBLENDENABLE, 0},
    {RS_COLORWRITEENABLE, 0xF},
    {RS_TWEENFACTOR, 0},
    {RS_BLENDOP, BLENDOP_ADD},
    {RS_POSITIONDEGREE, DEGREE_CUBIC},
    {RS_NORMALDEGREE, DEGREE_LINEAR},
    {RS_SCISSORTESTENABLE, 0},
    {RS_SLOPESCALEDEPTHBIAS, 0},
    {RS_ANTIALIASEDLINEENABLE, 0},
    {RS_MINTESSELLATIONLEVEL, int32_t(kOne)},
    {RS_MAXTESSELLATIONLEVEL, int32_t(kOne)},
    {RS_ADAPTIVETESS_X, 0},
    {RS_ADAPTIVETESS_Y, 0},
    {RS_ADAPTIVETESS_Z, int32_t(kOne)},
    {RS_ADAPTIVETESS_W, 0},
    {RS_ENABLEADAPTIVETESSELLATION, 0},
    {RS_TWOSIDEDSTENCILMODE, 0},
    {RS_CCW_STENCILFAIL, STENCILOP_KEEP},
    {RS_CCW_STENCILZFAIL, STENCILOP_KEEP},
    {RS_CCW_STENCILPASS, STENCILOP_KEEP},
    {RS_CCW_STENCILFUNC, CMP_ALWAYS},
    {RS_COLORWRITEENABLE1, 0xF},
    {RS_COLORWRITEENABLE2, 0xF},
    {RS_COLORWRITEENABLE3, 0xF},
    {RS_BLENDFACTOR, int32_t(0xFFFFFFFF)},
    {RS_SRGBWRITEENABLE, 0},
    {RS_DEPTHBIAS, 0},
    {RS_WRAP8, 0},
    {RS_WRAP8 + 1, 0},
    {RS_WRAP8 + 2, 0},
    {RS_WRAP8 + 3, 0},
    {RS_WRAP8 + 4, 0},
    {RS_WRAP8 + 5, 0},
    {RS_WRAP8 + 6, 0},
    {RS_WRAP8 + 7, 0},
    {RS_SEPARATEALPHABLENDENABLE, 0},
    {RS_SRCBLENDALPHA, BLEND_ONE},
    {RS_DESTBLENDALPHA, BLEND_ZERO},
    {RS_BLENDOPALPHA, BLENDOP_ADD},
};

// Stage states beside COLOROP, ALPHAOP and TEXCOORDINDEX, with their start values.
const uint32_t kStageDefaults[][2] = {
    {TSS_COLORARG1, TA_TEXTURE},
    {TSS_COLORARG2, TA_CURRENT},
    {TSS_ALPHAARG1, TA_TEXTURE},
    {TSS_ALPHAARG2, TA_CURRENT},
    {TSS_BUMPENVMAT00, 0},
    {TSS_BUMPENVMAT01, 0},
    {TSS_BUMPENVMAT10, 0},
    {TSS_BUMPENVMAT11, 0},
    {TSS_BUMPENVLSCALE, 0},
    {TSS_BUMPENVLOFFSET, 0},
    {TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE},
    {TSS_COLORARG0, TA_CURRENT},
    {TSS_ALPHAARG0, TA_CURRENT},
    {TSS_RESULTARG, TA_CURRENT},
    {TSS_CONSTANT, 0xFFFFFFFF},
};

// Copied into all eight samplers at start. The same rows tell SendSamplers what to send again
// after a reset, so a state missing here would be cached when set but not restored.
const uint32_t kSamplerDefaults[][2] = {
    {SAMP_ADDRESSU, TADDRESS_WRAP}, {SAMP_ADDRESSV, TADDRESS_WRAP}, {SAMP_ADDRESSW, TADDRESS_WRAP},
    {SAMP_BORDERCOLOR, 0},          {SAMP_MAGFILTER, TEXF_POINT},   {SAMP_MINFILTER, TEXF_POINT},
    {SAMP_MIPFILTER, TEXF_NONE},    {SAMP_MIPMAPLODBIAS, 0},        {SAMP_MAXMIPLEVEL, 0},
    {SAMP_MAXANISOTROPY, 1},        {SAMP_SRGBTEXTURE, 0},          {SAMP_ELEMENTINDEX, 0},
    {SAMP_DMAPOFFSET, 256},
};

// Notes one setter call in the block being recorded. The kinds are 0 render state (state, value),
// 1 stage state (stage, state, value), 2 sampler state (sampler, state, value) and 3 texture
// cleared (stage); V3D_ApplyStateBlock must read the same layout.
void AppendCommand(int32_t kind, int32_t a, int32_t b, int32_t c) {
    V3DSTATEBLOCK* block = g_v3d.recorded;
    // A block holds 256 commands; later ones still reach the device block but are not replayed into the caches.
    if (!block || block->commandCount >= 256)
        return;
    int32_t* cmd = block->commands[block->commandCount++];
    cmd[0] = kind;
    cmd[1] = a;
    cmd[2] = b;
    cmd[3] = c;
}

// Sends one stage from the cache without comparing, for start-up and for a reset, when the
// device's own values can't be relied on. The three states named first are absent from
// kStageDefaults because their start value depends on the stage.
void SendStage(int s) {
    Device* d = g_v3d.device;
    d->SetTextureStageState(uint32_t(s), TSS_COLOROP, g_v3d.stage[s][TSS_COLOROP]);
    d->SetTextureStageState(uint32_t(s), TSS_ALPHAOP, g_v3d.stage[s][TSS_ALPHAOP]);
    d->SetTextureStageState(uint32_t(s), TSS_TEXCOORDINDEX, g_v3d.stage[s][TSS_TEXCOORDINDEX]);
    for (const auto& row : kStageDefaults)
        d->SetTextureStageState(uint32_t(s), row[0], g_v3d.stage[s][row[0]]);
}

void SendSamplers(int s) {
    for (const auto& row : kSamplerDefaults)
        g_v3d.device->SetSamplerState(uint32_t(s), row[0], g_v3d.sampler[s][row[0]]);
}

}  // namespace

// Hands out the table as a flat array: count receives the number of rows, not of integers, so row
// i has its state at [2 * i] and its value at [2 * i + 1]. A null count is accepted.
const int32_t* V3D_RenderStateDefaults(int* count) {
    if (count)
        *count = int(sizeof kRenderStateDefaults / sizeof kRenderStateDefaults[0]);
    return &kRenderStateDefaults[0][0];
}

// Brings caches and device to the same known values. It sends everything directly instead of
// through the setters, which would skip a value that happens to equal what the cache held before.
void V3D_InitStateCaches() {
    Device* d = g_v3d.device;
    memset(g_v3d.rsDevice, 0, sizeof g_v3d.rsDevice);
    memset(g_v3d.rsWanted, 0, sizeof g_v3d.rsWanted);
    memset(g_v3d.dirty, 0, sizeof g_v3d.dirty);
    g_v3d.dirtyCount = 0;
    for (const auto& row : kRenderStateDefaults) {
        // Both copies start equal to what is sent on the next line, so no dirty bit is needed and
        // dirtyCount can stay 0.
        g_v3d.rsDevice[row[0]] = g_v3d.rsWanted[row[0]] = uint32_t(row[1]);
        d->SetRenderState(uint32_t(row[0]), uint32_t(row[1]));
    }
    for (int s = 0; s < 8; ++s) {
        g_v3d.bound[s] = nullptr;
        d->SetTexture(uint32_t(s), nullptr);
    }
    for (int s = 0; s < 8; ++s) {
        memset(g_v3d.stage[s], 0, sizeof g_v3d.stage[s]);
        // Only stage 0 starts active, multiplying its arguments; stages 1 to 7 start disabled, and
        // each stage reads the coordinate set of its own number.
        g_v3d.stage[s][TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
        g_v3d.stage[s][TSS_ALPHAOP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
        g_v3d.stage[s][TSS_TEXCOORDINDEX] = uint32_t(s);
        for (const auto& row : kStageDefaults)
            g_v3d.stage[s][row[0]] = row[1];
        SendStage(s);
    }
    for (int s = 0; s < 8; ++s) {
        memset(g_v3d.sampler[s], 0, sizeof g_v3d.sampler[s]);
        for (const auto& row : kSamplerDefaults)
            g_v3d.sampler[s][row[0]] = row[1];
        SendSamplers(s);
        g_v3d.bilinear[s] = 1;
        g_v3d.mipFilter[s] = V3D_CanMipFilter();
        g_v3d.anisotropy[s] = 1;
        g_v3d.trilinear[s] = 0;
    }
}

// Returns the previously wanted value, so a caller can put it back later; while recording it
// returns the value passed in, and without a context or for a state above 255 it returns 0.
// Outside recording nothing reaches the device until a flush.
uint32_t V3D_SetRenderState(uint32_t state, uint32_t value) {
    if (!V3D_HasContext() || state > 255)
        return 0;
    // A recorded state must reach the device at once, because the device's block captures the
    // calls made while it is open. rsWanted and rsDevice stay untouched here; the appended command
    // updates them when the block is applied.
    if (g_v3d.recording) {
        V3D_FlushBatchIfNotFlushing();
        g_v3d.device->SetRenderState(state, value);
        AppendCommand(0, int32_t(state), int32_t(value), 0);
        return value;
    }
    uint32_t device = g_v3d.rsDevice[state];
    uint32_t wanted = g_v3d.rsWanted[state];
    // One bit per state in eight 32-bit words: state 168 is word 5 (168 >> 5), bit 8 (168 & 31).
    uint32_t word = state >> 5, bit = 1u << (state & 31);
    // Going back to what the device already has cancels the pending change. With 0 on the device,
    // setting 1 marks the state dirty, and setting 0 again clears the bit and lowers dirtyCount,
    // so neither call costs a device call.
    if (value == device) {
        if (value != wanted) {
            g_v3d.rsWanted[state] = value;
            if (g_v3d.dirty[word] & bit) {
                g_v3d.dirty[word] &= ~bit;
                --g_v3d.dirtyCount;
            }
        }
    } else if (value != wanted) {
        g_v3d.rsWanted[state] = value;
        // Counts a state once however often it changes before the flush: 1 and then 2 over a
        // device value of 0 leaves one bit, a count of 1 and only the 2 to be sent.
        if (!(g_v3d.dirty[word] & bit)) {
            g_v3d.dirty[word] |= bit;
            ++g_v3d.dirtyCount;
        }
    }
    return wanted;
}

// Gives the wanted value, which the device may not have received yet.
uint32_t V3D_GetRenderState(uint32_t state) {
    return V3D_HasContext() && state < 256 ? g_v3d.rsWanted[state] : 0;
}

// Sends each dirty state once with its latest wanted value and makes rsDevice match. It does not
// look at the batch; V3D_SettleStates is the entry that considers both.
void V3D_FlushRenderStates() {
    if (!V3D_HasContext())
        return;
    for (uint32_t w = 0; w < 8; ++w) {
        uint32_t word = g_v3d.dirty[w];
        g_v3d.dirty[w] = 0;
        if (!word)
            continue;
        // Zero halves and bytes are skipped whole; set bits go out lowest first, so states leave in ascending order.
        for (uint32_t half = 0; half < 32; half += 16) {
            if (!((word >> half) & 0xFFFF))
                continue;
            for (uint32_t byte = half; byte < half + 16; byte += 8) {
                if (!((word >> byte) & 0xFF))
                    continue;
                for (uint32_t b = byte; b < byte + 8; ++b)
                    if (word & (1u << b)) {
                        // Reverses the split made in V3D_SetRenderState: word 5, bit 8 gives 5 *
                        // 32 + 8 = 168.
                        uint32_t state = w * 32 + b;
                        g_v3d.rsDevice[state] = g_v3d.rsWanted[state];
                        g_v3d.device->SetRenderState(state, g_v3d.rsDevice[state]);
                    }
            }
        }
    }
    g_v3d.dirtyCount = 0;
}

void V3D_FlushStatesIfDirty() {
    if (V3D_HasContext() && g_v3d.dirtyCount)
        V3D_FlushRenderStates();
}

void V3D_FlushBatchIfAny() {
    if (V3D_HasContext() && g_v3d.batchVertices > 0)
        V3D_FlushBatch();
}

// The form the setters here use. The batchFlushing test keeps a state change made during a batch
// flush from starting another flush inside it. It does not check for a context, so callers do that
// first.
void V3D_FlushBatchIfNotFlushing() {
    if (!g_v3d.batchFlushing && g_v3d.batchVertices > 0)
        V3D_FlushBatch();
}

// Settles pending work: a waiting batch goes to V3D_FlushBatch, and only when no vertices wait are
// the dirty render states flushed directly.
void V3D_SettleStates() {
    // The batch's own draws run with the states in force when it was filled: nothing is flushed under them.
    if (g_v3d.batchFlushing)
        return;
    if (g_v3d.batchVertices > 0)
        V3D_FlushBatch();
    else if (g_v3d.dirtyCount)
        V3D_FlushRenderStates();
}

// Writes through to the device and returns the old value, or 0 when refused. States from 36 up are
// refused because they lie outside the range the cache and the replay accept.
uint32_t V3D_SetTextureStageState(int stage, uint32_t state, uint32_t value) {
    if (!V3D_HasContext() || !StageOk(stage) || state >= 36)
        return 0;
    uint32_t old = g_v3d.stage[stage][state];
    if (value != old) {
        // Must come before the cache and the device change: the queued vertices were added under
        // the old value and have to be drawn with it.
        V3D_FlushBatchIfNotFlushing();
        g_v3d.stage[stage][state] = value;
        g_v3d.device->SetTextureStageState(uint32_t(stage), state, value);
        if (g_v3d.recording)
            AppendCommand(1, stage, int32_t(state), int32_t(value));
    } else if (g_v3d.recording) {
        // An unchanged value is normally dropped, but a recorded block must contain it, since
        // other values may be in force when the block is applied.
        V3D_FlushBatchIfNotFlushing();
        g_v3d.device->SetTextureStageState(uint32_t(stage), state, value);
        AppendCommand(1, stage, int32_t(state), int32_t(value));
    }
    return old;
}

// Follows the same scheme as V3D_SetTextureStageState, with command kind 2 and a limit of 16
// states.
uint32_t V3D_SetSamplerState(int sampler, uint32_t state, uint32_t value) {
    if (!V3D_HasContext() || !StageOk(sampler) || state >= 16)
        return 0;
    uint32_t old = g_v3d.sampler[sampler][state];
    if (value != old) {
        V3D_FlushBatchIfNotFlushing();
        g_v3d.sampler[sampler][state] = value;
        g_v3d.device->SetSamplerState(uint32_t(sampler), state, value);
        if (g_v3d.recording)
            AppendCommand(2, sampler, int32_t(state), int32_t(value));
    } else if (g_v3d.recording) {
        V3D_FlushBatchIfNotFlushing();
        g_v3d.device->SetSamplerState(uint32_t(sampler), state, value);
        AppendCommand(2, sampler, int32_t(state), int32_t(value));
    }
    return old;
}

uint32_t V3D_GetSamplerState(int sampler, uint32_t state) {
    return V3D_HasContext() && StageOk(sampler) && state < 16 ? g_v3d.sampler[sampler][state] : 0;
}

uint32_t V3D_GetTextureTransformFlags(int stage) {
    return V3D_HasContext() && StageOk(stage) ? g_v3d.stage[stage][TSS_TEXTURETRANSFORMFLAGS] : 0;
}

// Binds the texture, or its substitute when the texture can't be drawn now, or nothing when
// neither can. A change of binding draws the pending batch first, while asking for the texture
// already bound costs nothing and lets the batch grow.
void V3D_SetTexture(V3DTEXTURE* texture, int stage) {
    if (!V3D_HasContext() || !StageOk(stage))
        return;
    auto unbind = [stage] {
        if (!g_v3d.bound[stage])
            return;
        V3D_FlushBatchIfNotFlushing();
        g_v3d.bound[stage] = nullptr;
        g_v3d.device->SetTexture(uint32_t(stage), nullptr);
    };
    // While recording, a null binding is sent and noted even if the stage is already empty,
    // because the block must clear the stage whatever is bound when it is applied.
    if (g_v3d.recording && !texture) {
        V3D_FlushBatchIfNotFlushing();
        g_v3d.bound[stage] = nullptr;
        g_v3d.device->SetTexture(uint32_t(stage), nullptr);
        AppendCommand(3, stage, 0, 0);
        return;
    }
    if (!texture) {
        unbind();
        return;
    }
    // A texture the loader thread made holds its texels in memory until this thread adopts it: drawn without data.
    auto drawable = [](const V3DTEXTURE* t) { return t->deviceTexture && !(t->flags & V3D_TEX_STAGED); };
    V3DTEXTURE* chosen = texture;
    // A texture that is locked and already modified is being rewritten, so its substitute stands
    // in. A lock without a modification does not divert it.
    if (!drawable(texture) || (texture->lockCount != 0 && texture->modified))
        chosen = texture->substitute;
    // The substitute has to pass the same test, and its own substitute is not tried, so the search
    // ends after one step.
    if (!chosen || !drawable(chosen)) {
        unbind();
        return;
    }
    // Changed texels need more than a binding: each face is marked dirty (six for a cube,
    // otherwise one), and the texture is set again even if this stage already holds it. Clearing
    // modified makes this happen once per change.
    if (chosen->modified) {
        V3D_FlushBatchIfNotFlushing();
        chosen->lastUsedFrame = g_v3d.frame;
        chosen->modified = 0;
        int faces = chosen->faces == 6 ? 6 : 1;
        for (int f = 0; f < faces; ++f)
            chosen->deviceTexture->AddDirtyRect(uint32_t(f));
        g_v3d.bound[stage] = chosen;
        g_v3d.device->SetTexture(uint32_t(stage), chosen->deviceTexture);
        return;
    }
    if (g_v3d.bound[stage] == chosen)
        return;
    V3D_FlushBatchIfNotFlushing();
    g_v3d.bound[stage] = chosen;
    g_v3d.device->SetTexture(uint32_t(stage), chosen->deviceTexture);
    chosen->lastUsedFrame = g_v3d.frame;
}

V3DTEXTURE* V3D_GetStage0Texture() {
    return V3D_HasContext() ? g_v3d.bound[0] : nullptr;
}

// Sends the cached state again after a device reset. Buffer and declaration bindings are forgotten
// instead, so that later draws don't take them for still bound.
void V3D_RestoreDeviceState() {
    if (!V3D_HasContext())
        return;
    Device* d = g_v3d.device;
    g_v3d.boundVB = nullptr;
    g_v3d.boundIB = nullptr;
    g_v3d.boundDecl = nullptr;
    g_v3d.baseVertex = 0;
    d->SetSoftwareVertexProcessing(g_v3d.softwareVP);
    d->SetTransform(TS_WORLD, g_v3d.world);
    d->SetTransform(TS_VIEW, g_v3d.view);
    d->SetTransform(TS_PROJECTION, g_v3d.projection);
    d->SetViewport(g_v3d.viewport);
    // Uses rsDevice, not rsWanted: changes still pending keep their dirty bits and go out with the
    // next flush as usual.
    for (const auto& row : kRenderStateDefaults)
        d->SetRenderState(uint32_t(row[0]), g_v3d.rsDevice[row[0]]);
    for (int s = 0; s < 8; ++s) {
        SendStage(s);
        SendSamplers(s);
    }
    for (int s = 0; s < 8; ++s) {
        V3DTEXTURE* t = g_v3d.bound[s];
        // A texture may have lost its device texture by now; its stage is then emptied in the
        // cache too, so that binding it later is not mistaken for a repeat.
        if (t && t->deviceTexture) {
            d->SetTexture(uint32_t(s), t->deviceTexture);
        } else {
            d->SetTexture(uint32_t(s), nullptr);
            g_v3d.bound[s] = nullptr;
        }
    }
    V3D_SendShaderConstants();
    g_v3d.vsCurrent = g_v3d.vsWanted = nullptr;
    g_v3d.vsWantedSoftware = 0;
    g_v3d.psCurrent = g_v3d.psWanted = nullptr;
}

// ---- State blocks ---------------------------------------------------------------------------------------------------

V3DSTATEBLOCK* V3D_CreateStateBlock() {
    if (!V3D_HasContext())
        return nullptr;
    auto* block = static_cast<V3DSTATEBLOCK*>(V3D_Calloc(sizeof(V3DSTATEBLOCK)));
    if (!block)
        return nullptr;
    if (Failed(g_v3d.device->CreateStateBlock(SBT_ALL, &block->block)) || !block->block) {
        V3D_Free(block);
        return nullptr;
    }
    V3D_ListAddTail(g_v3d.stateBlocks, nullptr, 0, block);
    return block;
}

// Starts recording into an existing block and drops its earlier commands. Until V3D_EndStateBlock,
// which must be given the same block, the setters append to it.
void V3D_BeginStateBlock(V3DSTATEBLOCK* block) {
    if (!V3D_HasContext() || !block)
        return;
    block->commandCount = 0;
    g_v3d.device->BeginStateBlock();
    g_v3d.recording = 1;
    g_v3d.recorded = block;
}

void V3D_EndStateBlock(V3DSTATEBLOCK* block) {
    if (!V3D_HasContext() || !block)
        return;
    // The device block from creation or an earlier recording is released first, because
    // EndStateBlock writes a new pointer over it. The null stays if nothing is written, and
    // V3D_ApplyStateBlock tests for that.
    if (block->block)
        block->block->Release();
    block->block = nullptr;
    g_v3d.device->EndStateBlock(&block->block);
    g_v3d.recording = 0;
    g_v3d.recorded = nullptr;
}

// Applies the device block and then replays the commands into the caches only, without further
// device calls. Without the replay the setters would compare against outdated values and drop
// changes that are needed.
void V3D_ApplyStateBlock(V3DSTATEBLOCK* block) {
    if (!V3D_HasContext() || !block)
        return;
    V3D_FlushBatchIfNotFlushing();
    if (block->block)
        block->block->Apply();
    int n = block->commandCount < 256 ? block->commandCount : 256;
    for (int i = 0; i < n; ++i) {
        const int32_t* c = block->commands[i];
        switch (c[0]) {
            case 0:
                // Both copies take the value, since the device block has just put it in force and
                // it is not a pending change.
                if (c[1] >= 0 && c[1] < 256)
                    g_v3d.rsDevice[c[1]] = g_v3d.rsWanted[c[1]] = uint32_t(c[2]);
                break;
            case 1:
                if (StageOk(c[1]) && c[2] >= 0 && c[2] < 36)
                    g_v3d.stage[c[1]][c[2]] = uint32_t(c[3]);
                break;
            case 2:
                if (StageOk(c[1]) && c[2] >= 0 && c[2] < 16)
                    g_v3d.sampler[c[1]][c[2]] = uint32_t(c[3]);
                break;
            case 3:
                // Kind 3 is recorded only for a null texture, so replaying it always means an
                // empty stage.
                if (StageOk(c[1]))
                    g_v3d.bound[c[1]] = nullptr;
                break;
            default:
                break;
        }
    }
}

// Refreshes a saved block with the device's present state, or makes one when given null. The
// caller keeps the returned pointer and passes it in next time to reuse the block.
V3DSTATEBLOCK* V3D_CaptureSavedState(V3DSTATEBLOCK* saved) {
    if (!V3D_HasContext())
        return nullptr;
    V3D_FlushBatchIfNotFlushing();
    if (!saved)
        return V3D_CreateStateBlock();  // a new ALL block holds the state at its creation
    if (saved->block)
        saved->block->Capture();
    return saved;
}

// Unlike V3D_ApplyStateBlock, this replays no commands and leaves the caches alone, so cache and
// device agree afterwards only if the caches hold what they held at the capture.
void V3D_ApplySavedState(V3DSTATEBLOCK* saved) {
    if (!V3D_HasContext() || !saved)
        return;
    V3D_FlushBatchIfNotFlushing();
    if (saved->block)
        saved->block->Apply();
}

void V3D_FreeSavedState(V3DSTATEBLOCK* saved) {
    if (!saved)
        return;
    if (saved->block)
        saved->block->Release();
    // Taking the block off the list keeps V3D_DestroyStateBlocks from releasing and freeing it a
    // second time.
    if (V3D_HasContext())
        V3D_ListRemoveData(g_v3d.stateBlocks, saved);
    V3D_Free(saved);
}

// Frees the blocks themselves and then the list, whose nodes must outlive the loop because it
// still reads n->next. Pointers callers kept to these blocks are invalid afterwards; a second call
// finds a null list and returns.
void V3D_DestroyStateBlocks() {
    if (!g_v3d.stateBlocks)
        return;
    for (V3DLISTNODE* n = g_v3d.stateBlocks->head; n; n = n->next) {
        auto* block = static_cast<V3DSTATEBLOCK*>(n->data);
        if (block->block)
            block->block->Release();
        V3D_Free(block);
    }
    V3D_ListDestroy(g_v3d.stateBlocks);
    g_v3d.stateBlocks = nullptr;
}
