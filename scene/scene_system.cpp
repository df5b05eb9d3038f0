// The scene system: start-up and shutdown of the state all scenes share, and the small engine-wide services.
#include <cstdio>
#include <cstring>

#include "core/list.h"
#include "core/log.h"
#include "math/v3d_math.h"
#include "render/media_owners.h"
#include "render/texture_manager.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/lights/v3d_lights.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

// Owns the engine-wide scene state, a single static record holding the light manager, flashlight,
// shared textures, event hooks and movie handlers. V3D_InitSceneSystem fills it, and a repeated
// start-up first tears down the renewable part through ShutdownShared. V3D_ShutdownSceneSystem
// also destroys the event hooks and frees the shadow targets. The start-up loads its textures and
// light definitions through V3D_SceneDataDir, so that has to be set beforehand. The remaining
// functions are small accessors and services on the same record, and scene numbers are handed out
// only between start-up and shutdown.
VFDIR* V3D_SceneDataDir = nullptr;

namespace {

constexpr uint32_t kRandomSeed = 0x5231882bu;
constexpr int kSceneNumbers = 32;

// The styles defined when "lights.kxm" cannot be loaded, at 0.1 seconds per letter.
struct BuiltInStyle {
    const char* name;
    const char* letters;
};
constexpr BuiltInStyle kBuiltInStyles[] = {
    {"flicker", "AKSDFJKIQWIEASK"},
    {"rise", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"fall", "ZYXWVUTSRQPONMLKJIHGFEDCBA"},
};

constexpr const char* kLightTextures[] = {"light_point.tga", "light_spot.tga", "light_range.tga"};

// Static storage, so members without an initialiser start as zero or null. The flashlight offset,
// glare threshold and both handlers are not touched by ShutdownShared and survive a restart.
struct SystemState {
    bool initialised;
    V3DPRIM* builders[2];  // the engine-wide one and the one made on demand
    V3DLIST* eventHooks;
    V3DLIGHTMAN* manager;
    V3DLIGHT* flashlight;
    float flashHeight = 150.0f;
    float flashLead;
    V3DTEXTURE* dropHit;
    V3DTEXTURE* lightTextures[3];
    uint32_t random;
    int nextNumber = -1;
    float glare = -0.7f;
    bool weatherUp;
    V3DFlashCommandHandler commandHandler;
    V3DFlashCallHandler callHandler;
} g;

V3DTEXTURE* LoadArgb(const char* name) {
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    // Yields null when the format is not available, so users of these textures must expect null.
    return argb ? V3D_LoadTexture(argb, V3D_SceneDataDir, name, nullptr) : nullptr;
}

// Takes the pointer by reference and clears it, so releasing the same slot twice does nothing the
// second time.
void Release(V3DTEXTURE*& texture) {
    if (texture)
        V3D_ReleaseTexture(texture);
    texture = nullptr;
}

void ForwardMovieCommand(void* context, void* flash, const char* event, const char* argument, void* payload) {
    // The hook passes the context first and the movie second, while V3D_OnFlashCommand expects the
    // movie first, hence the swap.
    V3D_OnFlashCommand(flash, context, event, argument, payload);
}

// What every start-up renews: builders, light manager and flashlight, weather and the shared textures.
void ShutdownShared() {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    V3D_SetSceneLightManager(nullptr);
    if (g.manager) {
        // Another manager may have been made current since start-up and is then left in place;
        // ours is detached before it is freed.
        if (V3D_GetLightManager() == g.manager)
            V3D_SetLightManager(nullptr);
        V3D_FreeLightManager(g.manager);
    }
    g.manager = nullptr;
    // The flashlight was added to the manager freed above, so its pointer is just dropped.
    g.flashlight = nullptr;
    V3D_LightShutdown();
    // Runs only if this start-up also initialised the weather, which keeps the two calls paired.
    if (g.weatherUp && owners.shutdownWeatherSystem)
        owners.shutdownWeatherSystem();
    g.weatherUp = false;
    for (V3DPRIM*& builder : g.builders) {
        if (builder && owners.freePrimBuilder)
            owners.freePrimBuilder(builder);
        builder = nullptr;
    }
    Release(g.dropHit);
    for (V3DTEXTURE*& texture : g.lightTextures)
        Release(texture);
    // A hook that someone else has installed in the meantime stays.
    if (V3D_MovieCommandHook == ForwardMovieCommand)
        V3D_MovieCommandHook = nullptr;
}

}  // namespace

void V3D_InitSceneSystem() {
    // Without this, a second start-up would overwrite the pointers to the old manager, builder and
    // textures and leak them.
    if (g.initialised)
        ShutdownShared();
    V3D_CurrentScene = nullptr;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (owners.createPrimBuilder)
        g.builders[0] = owners.createPrimBuilder(nullptr);
    // Hands back the existing list after a restart, since ShutdownShared does not destroy it.
    V3D_CreateObjectEventHooks();
    g.initialised = true;
    // The number is incremented before it is returned, so the first scene gets 0.
    g.nextNumber = -1;
    V3D_LightInit();
    g.manager = V3D_CreateLightManager();
    V3D_SetLightManager(g.manager);
    V3D_SetSceneLightManager(g.manager);
    if (owners.initWeatherSystem) {
        owners.initWeatherSystem();
        g.weatherUp = true;
    }
    g.dropHit = LoadArgb("effects\\drophit.dds");
    // If the light cannot be created, g.flashlight stays null and the flashlight functions below
    // do nothing.
    if (V3DLIGHT* flash = V3D_CreateLight(V3D_LIGHT_SPOT, 0, nullptr)) {
        const float white[3] = {1.0f, 1.0f, 1.0f};
        V3D_SetLightColorF(flash, white);
        flash->range = 2000.0f;
        V3D_SetLightCone(flash, 300.0f, 450.0f);
        flash->dynamic = 1;
        V3D_AddLight("flash", flash, g.manager);
        g.flashlight = flash;
    }
    char message[512];
    if (!V3D_LoadLightDefs(V3D_SceneDataDir, message, sizeof message)) {
        // The message goes through "%s" so that a percent sign in it is not taken as a format. The
        // built-in styles then stand in; "rise", with 26 letters, lasts 2.6 seconds.
        LogPrintf(2, "%s", message);
        for (const BuiltInStyle& row : kBuiltInStyles)
            V3D_AddLightStyle(g.manager, V3D_CreateLightStyle(row.letters, 0.1f), row.name);
    }
    for (int i = 0; i < 3; ++i)
        g.lightTextures[i] = LoadArgb(kLightTextures[i]);
    V3D_SeedSceneRandom();
    V3D_MovieCommandHook = ForwardMovieCommand;
}

V3DTEXTURE* V3D_GetSceneLightTexture(int which) {
    return which >= 0 && which < 3 ? g.lightTextures[which] : nullptr;
}

V3DTEXTURE* V3D_GetDropHitTexture() {
    return g.dropHit;
}

void V3D_ShutdownSceneSystem() {
    V3D_DestroyObjectEventHooks();
    ShutdownShared();
    V3D_FreeShadowTargets();
    g.initialised = false;
}

int V3D_SceneSystemInitialised() {
    return g.initialised ? 1 : 0;
}

V3DLIST* V3D_CreateObjectEventHooks() {
    // Creates the list on the first call and returns the same one until it is destroyed, whereas
    // V3D_GetObjectEventHooks never creates it.
    if (!g.eventHooks)
        g.eventHooks = V3D_ListCreate();
    return g.eventHooks;
}

void V3D_DestroyObjectEventHooks() {
    V3D_ListDestroy(g.eventHooks);
    g.eventHooks = nullptr;
}

V3DLIST* V3D_GetObjectEventHooks() {
    return g.eventHooks;
}

V3DPRIM* V3D_GetPrimBuilder() {
    return g.builders[0];
}

// ---- Shared services ------------------------------------------------------------------------------------------------

void V3D_SeedSceneRandom() {
    // The fixed seed makes the sequence repeat exactly after each call, including the one at
    // start-up.
    g.random = kRandomSeed;
}

int V3D_SceneRandom() {
    // A linear congruential step that relies on unsigned wrap-around at 32 bits. The result is
    // bits 16 to 30, from 0 to 32767: a state of 0 becomes 2531011 and returns 38.
    g.random = g.random * 214013u + 2531011u;
    return int((g.random >> 16) & 0x7fffu);
}

int V3D_NextSceneNumber() {
    // Numbers run from 0 to 31. A call before start-up also returns -1, and the start-up resets
    // the counter.
    if (!g.initialised || g.nextNumber >= kSceneNumbers - 1) {
        // Once 31 has been handed out the dispenser stays empty until the next start-up.
        g.nextNumber = kSceneNumbers;
        return -1;
    }
    return ++g.nextNumber;
}

V3DLIGHT* V3D_GetFlashlight() {
    return g.flashlight;
}

void V3D_ToggleFlashlight() {
    if (g.flashlight)
        g.flashlight->enabled = !g.flashlight->enabled;
}

void V3D_SetFlashLightDynamic(int dynamic) {
    if (g.flashlight)
        g.flashlight->dynamic = dynamic;
}

void V3D_SetFlashlightOffset(float height, float lead) {
    g.flashHeight = height;
    g.flashLead = lead;
}

void V3D_GetFlashlightOffset(float* height, float* lead) {
    // Either pointer may be null when the caller wants just one of the values.
    if (height)
        *height = g.flashHeight;
    if (lead)
        *lead = g.flashLead;
}

float V3D_GetGlareThreshold() {
    return g.glare;
}

void V3D_SetGlareThreshold(float value) {
    g.glare = value;
}

void V3D_SetFlashCommandHandler(V3DFlashCommandHandler handler) {
    g.commandHandler = handler;
}

void V3D_SetFlashCallHandler(V3DFlashCallHandler handler) {
    g.callHandler = handler;
}

void V3D_OnFlashCommand(void* movie, void* object, const char* command, const char* arguments, void* user) {
    // With no handler set, commands are dropped silently; setting null therefore switches
    // forwarding off.
    if (g.commandHandler)
        g.commandHandler(movie, object, command, arguments, user);
}

void V3D_OnFlashSysEvent(void* movie, void* object, const char* arguments, void* user) {
    // System events share the command handler, which tells them apart by this fixed name.
    V3D_OnFlashCommand(movie, object, "FlashSysEvent", arguments, user);
}

const char* V3D_OnFlashCall(void* movie, const char* name, const char* arguments) {
    // Null also results when no handler is set, so callers have to accept it as an answer.
    return g.callHandler ? g.callHandler(movie, name, arguments) : nullptr;
}

void V3D_MatMulAffine(V3DMATRIX* out, const V3DMATRIX* a, const V3DMATRIX* b) {
    if (!out || !a || !b)
        return;
    // Multiplying into a local lets out be the same matrix as a or b. The operands go in as b, a,
    // and the last row is then forced to 0, 0, 0, 1.
    V3DMATRIX product;
    V3D_MatMultiplyAffine(b, a, &product);
    product.m[12] = product.m[13] = product.m[14] = 0.0f;
    product.m[15] = 1.0f;
    *out = product;
}
