// The order of the passes in the world frame and in the lobby's character scene, the screen targets, the colour-table
// fade's state, the console commands and the shutdown.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/log.h"
#include "render/shaders/post/key_track.h"
#include "render/shaders/post/post.h"
#include "render/shaders/post/post_local.h"
#include "render/shaders/v3d_shader.h"
#include "render/texture_manager.h"
#include "render/v3d_capture.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

using namespace postfx;

// Drives the full-screen passes that turn a drawn world frame into the final picture. The screen
// is copied into g_postSceneCopy, a pass reads that copy and draws, and the result is copied back
// before a later pass needs it, so the order of draws and copies matters. PostFX_CreateTargets
// fills the shared target pointers first; a step whose target is null is skipped. A world frame
// takes either the toon branch or the glare branch, while the lobby runs a shorter glare sequence.
// The console commands only change switches that later frames read.
V3DTEXTURE* g_postSceneCopy = nullptr;
V3DTEXTURE* g_postGlare = nullptr;
V3DTEXTURE* g_postShaftA = nullptr;
V3DTEXTURE* g_postShaftB = nullptr;
V3DTEXTURE* g_postDepthHalf = nullptr;
V3DTEXTURE* g_postAOHalf = nullptr;
V3DTEXTURE* g_postWork = nullptr;
V3DTEXTURE* g_postSceneCopy2 = nullptr;

// These two slots change only through Hold, which keeps their reference counts right. The previous
// table stays held after its fade ends, until the next change replaces it.
V3DTEXTURE* g_colourTablePrev = nullptr;
V3DTEXTURE* g_colourTableCur = nullptr;
// 0 shows the previous table alone, 1 the current one alone; starting at 1 means no fade is
// pending.
float g_colourTableBlend = 1.0f;
V3DTEXTURE* g_colourTableDebug = nullptr;
uint8_t g_toonShading = 0;

namespace {

// One-channel formats of the half-size depth in order of preference: R32F, R16F, L16, G16R16.
constexpr int32_t kFloatTargetFormats[] = {114, 111, 81, 34};

// Tested against the frame's graphicsFlags, while the three scene bits below are tested against
// its sceneFlags.
constexpr uint32_t kGlareOn = 0x20;
constexpr uint32_t kSceneShadowsAndShafts = 1u << 14, kScenePostEffects = 1u << 16, kSceneShaftsIndoors = 1u << 18;

// The last threshold the world frame gave (the lobby's glare uses it).
float g_glareThreshold = -0.7f;
// The toon frames copy into g_postSceneCopy first, then g_postSceneCopy2, alternately.
bool g_toonSecond = false;

// The colour tables are the sky's; the chain holds a reference while it keeps one.
void Hold(V3DTEXTURE*& slot, V3DTEXTURE* texture) {
    // The same texture again leaves the count alone. Otherwise the new reference is taken before
    // the old one is dropped, and either side may be null, so Hold(slot, nullptr) simply empties a
    // slot.
    if (slot == texture)
        return;
    if (texture)
        V3D_AddTextureRef(texture);
    if (slot)
        V3D_ReleaseTexture(slot);
    slot = texture;
}

// The low 16 bits hold major and minor version, so 3.0 reads as 0x300.
bool PixelShaders30() {
    return (V3D_GetPixelShaderVersion() & 0xFFFF) >= 0x300;
}

// Parses an optional integer argument: false when there is none.
bool IntArgument(const char* text, long* value) {
    // The value is left untouched here, so callers preset it with their default for a missing
    // argument.
    if (!text || !*text)
        return false;
    // Text that is not a number parses as 0. The clamp matters where long has 64 bits: 4294967297
    // would otherwise become 1 when a caller narrows it to int32_t.
    const long parsed = std::strtol(text, nullptr, 10);
    *value = parsed < -0x7FFFFFFFL ? -0x7FFFFFFFL : parsed > 0x7FFFFFFFL ? 0x7FFFFFFFL : parsed;
    return true;
}

// The colour-table fade: the blend rises over three seconds; a change of table starts a new fade.
void ColourTableStep(V3DCAMERA* camera, const PostFxFrame* frame, float dt) {
    // A step of 0.5 seconds adds about 0.167, so some three seconds take the blend from 0 to 1.
    g_colourTableBlend += dt * 0.333333f;
    if (g_colourTableBlend > 1.0f)
        g_colourTableBlend = 1.0f;
    V3DTEXTURE* wanted = frame->hasScene ? frame->colourTable : nullptr;
    if (wanted != g_colourTableCur) {
        // The outgoing table must move to the previous slot before the current slot is
        // overwritten, or its reference would be lost. The blend is zeroed after this frame's
        // increment, so the frame of the change still shows the old table alone.
        Hold(g_colourTablePrev, g_colourTableCur);
        Hold(g_colourTableCur, wanted);
        g_colourTableBlend = 0.0f;
    }
    // PostFX_ColourTable returns 0 when it draws nothing, for example when fading in from no table
    // at blend 0. The scene copy is then still current and needs no refresh.
    int drew = 0;
    if (g_colourTableDebug)
        drew = PostFX_ColourTable(nullptr, camera, g_colourTableDebug, 1.0f);
    else if (g_colourTablePrev || g_colourTableCur)
        drew = PostFX_ColourTable(g_colourTablePrev, camera, g_colourTableCur, g_colourTableBlend);
    if (drew)
        CopyTo(g_postSceneCopy);
}

// The shaft strength of the frame: 0 unless the switch is on and the scene allows shafts here.
float ShaftStrength(const PostFxFrame* frame) {
    // Scenes need the shadows-and-shafts bit, and also either a visible outdoors or the bit that
    // permits shafts indoors.
    if (!g_shaftOn || !frame->hasScene || !(frame->sceneFlags & kSceneShadowsAndShafts) ||
        !(frame->outdoorsVisible || (frame->sceneFlags & kSceneShaftsIndoors)))
        return 0.0f;
    // The track is loaded on first need, so frames without shafts never load it from here.
    if (!V3D_GetGlobalTrack())
        V3D_LoadSunShaftTrack(frame->archive);
    double values[6];
    // The day position is scaled by 240 to a track time: 0.5 evaluates at 120. Without a sky the
    // track is read at 0. Only the first of the six values is used, and anything up to 0.0001
    // counts as off.
    V3D_EvaluateGlobalTrack(frame->hasSky ? frame->dayPosition * 240.0 : 0.0, values);
    return values[0] > 0.0001 ? float(values[0]) : 0.0f;
}

// One occlusion mode's passes; false when its inputs are missing and nothing was drawn.
bool RunOcclusion(V3DCAMERA* camera, const PostFxFrame* frame) {
    V3DTEXTURE* depth = frame->sceneDepth;
    if (!depth || g_aoMode < 1 || g_aoMode > 9)
        return false;
    // Modes 6 to 9 are modes 1, 3, 4 and 5 with the "New" program.
    static const int kSequence[10] = {0, 1, 2, 3, 4, 5, 1, 3, 4, 5};
    // Mode 7, for example, runs sequence 3 with PostFX_SSAO2, while mode 3 runs the same sequence
    // with PostFX_SSAO.
    const bool newer = g_aoMode >= 6;
    const int sequence = kSequence[g_aoMode];
    auto occlusion = [&](V3DTEXTURE* source, V3DTEXTURE* target) {
        if (newer)
            PostFX_SSAO2(depth, source, camera, target);
        else
            PostFX_SSAO(depth, source, camera, target, frame->archive, frame->textureFormat);
    };
    const bool half = g_postDepthHalf && g_postAOHalf;
    // Sequences 1 and 2 need both half-size images; 2, 3 and 5 need the full-size work image.
    // Sequence 4 needs neither.
    if ((sequence <= 2 && !half) || (sequence != 1 && sequence != 4 && !g_postWork))
        return false;
    switch (sequence) {
        // Occlusion is computed and blurred at half size, then applied to the scene as a separate
        // pass. g_postAOHalf is refilled with the blurred result before PostFX_ApplyAO reads it.
        case 1:
            PostFX_CopyDepth(depth, g_postDepthHalf);
            occlusion(g_postDepthHalf, g_postAOHalf);
            PostFX_BlurAO(depth, camera, g_postAOHalf, g_postSceneCopy, g_postDepthHalf);
            CopyTo(g_postAOHalf);
            PostFX_ApplyAO(g_postAOHalf);
            CopyTo(g_postSceneCopy);
            break;
        // Occlusion is computed at half size but stretched to the work image first, so the blur
        // reads it at full size.
        case 2:
            PostFX_CopyDepth(depth, g_postDepthHalf);
            occlusion(g_postDepthHalf, g_postAOHalf);
            V3D_StretchToWork(g_postAOHalf, g_postAOHalf->width, g_postAOHalf->height, g_postWork->width,
                              g_postWork->height);
            PostFX_BlurAO(depth, camera, g_postWork, g_postSceneCopy, nullptr);
            CopyTo(g_postSceneCopy);
            break;
        case 3:
            occlusion(nullptr, g_postWork);
            PostFX_BlurAO(depth, camera, g_postWork, g_postSceneCopy, nullptr);
            CopyTo(g_postSceneCopy);
            break;
        // The scene copy itself is passed as the target, so no CopyTo follows.
        case 4:
            occlusion(nullptr, g_postSceneCopy);
            break;
        // Sequence 5 matches 3 except that the blur gets the frame's white texture in place of the
        // scene copy.
        default:
            occlusion(nullptr, g_postWork);
            PostFX_BlurAO(depth, camera, g_postWork, frame->white, nullptr);
            CopyTo(g_postSceneCopy);
            break;
    }
    return true;
}

// Bright pass and blur come before the colour table, so the glare derives from the scene before
// that grading. Shafts, occlusion and depth of field follow, and the final composite reads
// g_postSceneCopy, which is why steps that alter the picture must refresh it.
void GlareChain(V3DCAMERA* camera, const PostFxFrame* frame, float dt) {
    V3D_DisableBlend();
    V3D_SetAlphaTest(0);
    V3D_SetCullMode(gfx::CULL_NONE);
    CopyTo(g_postSceneCopy);
    PostFX_GlareBrightPass(frame->glareThreshold);
    PostFX_GlareBlur();
    ColourTableStep(camera, frame, dt);
    // Shafts run only when both work images exist.
    const float strength = g_postShaftA && g_postShaftB ? ShaftStrength(frame) : 0.0f;
    if (strength > 0.0f) {
        PostFX_ShaftDownsample();
        PostFX_ShaftBlur(1, g_postShaftA, g_postShaftB, strength);
        PostFX_ShaftBlur(0, g_postShaftB, g_postShaftA, 1.0f);
        PostFX_ShaftMask(frame->shadowMap, camera, frame->sunDirection, 1.0f, frame->archive);
        PostFX_ShaftRadialBlur(camera, frame->sunDirection);
    }
    if ((frame->sceneFlags & kScenePostEffects) && PixelShaders30())
        RunOcclusion(camera, frame);
    // Without the work image or the depth the passes cannot draw, and the step leaves the copy alone.
    if (g_dofOn && g_postWork && frame->sceneDepth) {
        // The blur works in place on g_postWork, so it starts from a stretched duplicate and the
        // sharp picture stays in g_postSceneCopy for the mix.
        V3D_StretchToWork(g_postSceneCopy, g_postSceneCopy->width, g_postSceneCopy->height, g_postWork->width,
                          g_postWork->height);
        PostFX_DofBlur();
        PostFX_DepthOfField(frame->sceneDepth, camera);
        CopyTo(g_postSceneCopy);
    }
    // Both bits are required, together 0x14000. A scene with only 0x4000 falls through to the
    // canopy or plain composite.
    const uint32_t shadowed = kSceneShadowsAndShafts | kScenePostEffects;
    if (frame->hasScene && (frame->sceneFlags & shadowed) == shadowed && PixelShaders30())
        PostFX_FinalShadowed(frame, camera);
    else if (frame->hasScene && frame->canopyShadow && frame->canopyMap)
        PostFX_FinalMapped(frame, camera);
    else
        PostFX_Final(frame, camera);
    // The shafts go over the finished composite, so the copy is refreshed once more.
    if (strength > 0.0f) {
        CopyTo(g_postSceneCopy);
        PostFX_ShaftComposite(1.0f);
    }
}

}  // namespace

// Creates the targets the pixel shader version can use and returns how many entries were written
// to the ordered list. A failed creation is logged and still takes a slot as null, and entries
// past the capacity are left out of the list though their named pointers are set.
int PostFX_CreateTargets(int w, int h, V3DTEXTURE** ordered, int capacity) {
    int count = 0;
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    auto add = [&](V3DTEXTURE** named, const char* name, const V3DFORMAT* format, int width, int height) {
        V3DTEXTURE* t = V3D_CreateRenderTexture(format, width, height, 0);
        if (!t)
            LogPrintf(1, "Render target %s (%d x %d) could not be created\n", name, width, height);
        *named = t;
        if (ordered && count < capacity)
            ordered[count++] = t;
    };
    // Clearing all pointers first leaves null those targets that this shader version does not
    // create, which is how the passes know to skip them.
    PostFX_ForgetTargets();
    add(&g_postSceneCopy, "g_postSceneCopy", argb, w, h);
    const uint32_t ps = V3D_GetPixelShaderVersion() & 0xFFFF;
    if (ps >= 0x200) {
        // For a 1920 x 1080 screen the glare image is 960 x 540 and the shaft images are 480 x
        // 270.
        add(&g_postGlare, "g_postGlare", argb, w / 2, h / 2);
        add(&g_postShaftA, "g_postShaftA", argb, w / 4, h / 4);
        add(&g_postShaftB, "g_postShaftB", argb, w / 4, h / 4);
    }
    if (ps >= 0x300) {
        // The first format the device offers wins. With none, both half-size images stay null and
        // occlusion modes 1, 2 and 6 do not run.
        const V3DFORMAT* one = nullptr;
        for (int32_t code : kFloatTargetFormats)
            if (!one)
                one = V3D_GetFormatByCode(code);
        if (one) {
            add(&g_postDepthHalf, "g_postDepthHalf", one, w / 2, h / 2);
            add(&g_postAOHalf, "g_postAOHalf", argb, w / 2, h / 2);
        }
        add(&g_postWork, "g_postWork", argb, w, h);
    }
    return count;
}

// Only drops the pointers and releases nothing, so the textures must be released through another
// reference, such as the ordered list.
void PostFX_ForgetTargets() {
    for (V3DTEXTURE** named : {&g_postSceneCopy, &g_postGlare, &g_postShaftA, &g_postShaftB, &g_postDepthHalf,
                               &g_postAOHalf, &g_postWork, &g_postSceneCopy2})
        *named = nullptr;
}

void PostFX_RunWorldChain(V3DCAMERA* camera, const PostFxFrame* frame, float dt) {
    if (!camera || !frame)
        return;
    // Stored before the early returns, so the lobby gets the latest threshold even from a frame
    // that runs no passes.
    g_glareThreshold = frame->glareThreshold;
    if (frame->snapshotFade)
        return;
    // Toon wins over glare when its two copies exist; if one is missing, the frame can still take
    // the glare branch.
    const bool toon = frame->toon && g_postSceneCopy && g_postSceneCopy2;
    const bool glare = !toon && (frame->graphicsFlags & kGlareOn) && g_postSceneCopy && g_postGlare;
    if (!toon && !glare)
        return;
    // The quads must neither fail the depth test nor write depth. The compare function is saved
    // and put back, while depth writes always end switched on.
    const uint32_t zfunc = V3D_GetZFunc();
    V3D_SetZWrite(0);
    V3D_SetZFunc(gfx::CMP_ALWAYS);
    if (toon) {
        // The frame goes into one copy while the other still holds the previous toon frame.
        CopyTo(g_toonSecond ? g_postSceneCopy2 : g_postSceneCopy);
        g_toonSecond = !g_toonSecond;
        V3D_SetCullMode(gfx::CULL_NONE);
        PostFX_Toon();
    } else {
        GlareChain(camera, frame, dt);
    }
    V3D_SetZWrite(1);
    V3D_SetZFunc(zfunc);
}

// Uses the threshold of the last world frame, or -0.7 before there was one, and ends with
// PostFX_GlareComposite instead of a final composite, so no colour table, shafts or occlusion run
// here.
void PostFX_RunLobbyGlare(V3DCAMERA* camera) {
    (void)camera;
    if (!g_postSceneCopy || !g_postGlare)
        return;
    const uint32_t zfunc = V3D_GetZFunc();
    V3D_SetZWrite(0);
    V3D_SetZFunc(gfx::CMP_ALWAYS);
    CopyTo(g_postSceneCopy);
    V3D_SetCullMode(gfx::CULL_NONE);
    PostFX_GlareBrightPass(g_glareThreshold);
    PostFX_GlareBlur();
    PostFX_GlareComposite(V3D_StencilWritten());
    V3D_SetZWrite(1);
    V3D_SetZFunc(zfunc);
}

void PostFX_Shutdown() {
    ForgetPrograms();
    ReleaseOcclusionTextures();
    ReleaseShaftTextures();
    ReleaseFinalTextures();
    // Emptying the slots through Hold returns the references taken during fades. The debug table
    // never went through Hold, so it is released directly.
    Hold(g_colourTablePrev, nullptr);
    Hold(g_colourTableCur, nullptr);
    if (g_colourTableDebug)
        V3D_ReleaseTexture(g_colourTableDebug);
    g_colourTableDebug = nullptr;
    g_colourTableBlend = 1.0f;
    g_toonSecond = false;
    V3D_FreeGlobalTrack();
}

// ---- Console commands -----------------------------------------------------------------------------------------------

const char* PostFX_CommandSSAO(const char* argument) {
    long value = 1;
    IntArgument(argument, &value);
    // No argument and numbers above 9 select mode 1; 0, negative numbers or a device below pixel
    // shader 3.0 switch occlusion off. So "12" gives mode 1 and "-2" gives 0.
    if (value > 9)
        value = 1;
    g_aoMode = PixelShaders30() && value >= 0 ? int32_t(value) : 0;
    return g_aoMode > 0 ? "SSAO is enabled!" : "SSAO is disabled!";
}

const char* PostFX_CommandSSAOWidth(const char* argument) {
    // A missing argument restores the width 1.0; text that is not a number gives 0.
    g_aoBlurWidth = argument && *argument ? std::strtof(argument, nullptr) : 1.0f;
    return nullptr;
}

const char* PostFX_CommandDof(const char* argument) {
    long value = 0;
    // Without an argument the switch keeps its value and the command only reports it.
    if (IntArgument(argument, &value))
        g_dofOn = int32_t(value);
    return g_dofOn > 0 ? "DoF is enabled!" : "DoF is disabled!";
}

const char* PostFX_CommandSunShaft(const char* argument, VFDIR* archive) {
    // "load" reads the track again even if one is loaded, and switches shafts on. Otherwise any
    // nonzero number switches them on, and a missing argument switches them off.
    if (argument && std::strcmp(argument, "load") == 0) {
        V3D_LoadSunShaftTrack(archive);
        g_shaftOn = 1;
        return nullptr;
    }
    long value = 0;
    IntArgument(argument, &value);
    g_shaftOn = value != 0 ? 1 : 0;
    return nullptr;
}

uint8_t PostFX_CommandToon(const char* argument) {
    long value = 0;
    IntArgument(argument, &value);
    // The next toon frame starts with g_postSceneCopy again. The new switch value is only
    // returned; storing it is the caller's part.
    g_toonSecond = false;
    return value > 0 ? 1 : 0;
}
