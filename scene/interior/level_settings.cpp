// Program-wide level and tree drawing settings, the shared level index buffer and the level loader's utilities.
#include "scene/interior/level_settings.h"

#include <cstdlib>

#include "core/alloc.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"

namespace {

constexpr int kScratchValues = 512;
// The default surface slots: (-1, 0), (0, 0), (-1, 0), (-1, 0), (0, 0), (-1, 0).
constexpr int32_t kDefaultSurfaceSlots[12] = {-1, 0, 0, 0, -1, 0, -1, 0, 0, 0, -1, 0};

// The initialisers hold from program start, before V3D_ResetLevelRenderSettings has run.
struct LevelSettings {
    int texturing = 1;
    int debugMaterial = 1;
    int secondLayer = 1;
    int shaders = 1;
    int normalMaps = 1;
    V3DTEXTURE* white = nullptr;
    float ambient[3] = {V3D_LEVEL_AMBIENT_DEFAULT, V3D_LEVEL_AMBIENT_DEFAULT, V3D_LEVEL_AMBIENT_DEFAULT};
    int lightmapFormat = 2;
    float treePair[2] = {0, 0};
    int levelSwitch = 0;
    void* userPointer = nullptr;
    uint32_t flags = 0;
};

LevelSettings g_settings;
int32_t* g_scratch = nullptr;
// All zero until V3D_ResetLevelRenderSettings copies the defaults in.
int32_t g_surfaceSlots[12];
V3DINDEXBUFFER* g_indexBuffer = nullptr;
uint32_t g_indexBufferContext = 0;  // the rendering context the buffer was made in

}  // namespace

// As with the other switches that take a value, any non-zero argument is stored as 1, so the
// getter returns only 0 or 1.
void V3D_SetLevelTexturing(int on) {
    g_settings.texturing = on ? 1 : 0;
}
int V3D_GetLevelTexturing() {
    return g_settings.texturing;
}
void V3D_SetLevelDebugMaterial(int on) {
    g_settings.debugMaterial = on ? 1 : 0;
}
int V3D_GetLevelDebugMaterial() {
    return g_settings.debugMaterial;
}
void V3D_SetLevelSecondLayer(int on) {
    g_settings.secondLayer = on ? 1 : 0;
}
int V3D_GetLevelSecondLayer() {
    return g_settings.secondLayer;
}
void V3D_DisableLevelShaders() {
    g_settings.shaders = 0;
}
void V3D_EnableLevelShaders() {
    g_settings.shaders = 1;
}
int V3D_GetLevelShaders() {
    return g_settings.shaders;
}
void V3D_SetLevelNormalMaps(int on) {
    g_settings.normalMaps = on ? 1 : 0;
}
int V3D_GetLevelNormalMaps() {
    return g_settings.normalMaps;
}
// Text without a leading number parses as 0 and switches the maps off, while "12abc" parses as 12
// and switches them on. A null argument counts as empty.
const char* V3D_CommandLevelNormalMaps(const char* argument) {
    const bool empty = !argument || !*argument;
    V3D_SetLevelNormalMaps(empty || std::strtol(argument, nullptr, 10) != 0);
    return g_settings.normalMaps ? "Level Normal maps are enabled!" : "Level Normal maps are disabled!";
}
// Only the pointer is stored: nothing here takes a reference or frees the texture, so it has to
// outlive its use as the white texture.
void V3D_SetLevelWhiteTexture(V3DTEXTURE* texture) {
    g_settings.white = texture;
}
V3DTEXTURE* V3D_GetLevelWhiteTexture() {
    return g_settings.white;
}

void V3D_SetLevelAmbient(const float* rgb) {
    for (int i = 0; i < 3; ++i)
        g_settings.ambient[i] = rgb ? rgb[i] : V3D_LEVEL_AMBIENT_DEFAULT;
}
void V3D_GetLevelAmbient(float* rgb) {
    if (!rgb)
        return;
    for (int i = 0; i < 3; ++i)
        rgb[i] = g_settings.ambient[i];
}
void V3D_SetTreeShaderPair(float a, float b) {
    g_settings.treePair[0] = a;
    g_settings.treePair[1] = b;
}
// Both pointers are written without a null test, unlike in V3D_GetLevelAmbient.
void V3D_GetTreeShaderPair(float* a, float* b) {
    *a = g_settings.treePair[0];
    *b = g_settings.treePair[1];
}
void V3D_SetLevelLightmapFormat(int format) {
    g_settings.lightmapFormat = format;
}
int V3D_GetLevelLightmapFormat() {
    return g_settings.lightmapFormat;
}
void V3D_SetLevelSwitch(int value) {
    g_settings.levelSwitch = value;
}
int V3D_GetLevelSwitch() {
    return g_settings.levelSwitch;
}
void V3D_SetLevelUserPointer(void* pointer) {
    g_settings.userPointer = pointer;
}
void* V3D_GetLevelUserPointer() {
    return g_settings.userPointer;
}
// Bits accumulate over calls: setting 4 and then 1 gives 5, and clearing 4 leaves 1.
void V3D_SetLevelFlag(uint32_t bits) {
    g_settings.flags |= bits;
}
void V3D_ClearLevelFlag(uint32_t bits) {
    g_settings.flags &= ~bits;
}
void V3D_LevelNop1() {}
void V3D_LevelNop2() {}
const int32_t* V3D_GetDefaultSurfaceSlots() {
    return g_surfaceSlots;
}
// The pointer is good only until V3D_FreeLevelScratch, so fetch it again after a reset.
int32_t* V3D_GetLevelScratch() {
    return g_scratch;
}

// Writes the lightmap format, texturing, debug material and surface slots. The remaining settings
// keep their current values.
void V3D_ResetLevelRenderSettings() {
    g_settings.lightmapFormat = 2;
    // A repeated reset keeps the existing block. If the allocation fails the pointer stays null,
    // and the next reset tries again.
    if (!g_scratch)
        g_scratch = static_cast<int32_t*>(V3D_Malloc(kScratchValues * sizeof(int32_t)));
    g_settings.texturing = 1;
    g_settings.debugMaterial = 1;
    for (int i = 0; i < 12; ++i)
        g_surfaceSlots[i] = kDefaultSurfaceSlots[i];
}

void V3D_FreeLevelScratch() {
    V3D_Free(g_scratch);
    // With the pointer null, the getter reports no scratch and a later reset allocates a new one.
    g_scratch = nullptr;
}

// Other functions here ask through this getter before they use the buffer, because it drops a
// stale pointer without destroying it.
V3DINDEXBUFFER* V3D_GetLevelIndexBuffer() {
    // A buffer of an earlier rendering context went with it (a new device may sit at the old one's address).
    if (g_indexBuffer && g_indexBufferContext != V3D_GetContextSerial())
        g_indexBuffer = nullptr;
    return g_indexBuffer;
}

void V3D_CreateLevelIndexBuffer() {
    // The getter runs first, so a buffer from an earlier context does not block the creation of a
    // new one.
    if (V3D_GetLevelIndexBuffer() || !V3D_GetDevice())
        return;
    g_indexBuffer =
        V3D_CreateIndexBuffer(V3D_LEVEL_INDEX_BUFFER_INDICES, 1, 0, 1, V3D_IsSoftwareVertexProcessingForced());
    // The serial is recorded only for a buffer that was made; after a failure the pointer is null
    // and a later call can try again.
    g_indexBufferContext = g_indexBuffer ? V3D_GetContextSerial() : 0;
}

void V3D_DestroyLevelIndexBuffer() {
    // Only a buffer of the current context is destroyed, since the getter has already forgotten a
    // stale one.
    if (V3D_GetLevelIndexBuffer())
        V3D_DestroyIndexBuffer(g_indexBuffer);
    g_indexBuffer = nullptr;
    g_indexBufferContext = 0;
}

// Works on the 26 ASCII letters alone, independent of the locale: 'G' is 6 past 'A' and becomes
// 'g'. All other bytes stay as they are.
void V3D_LowercaseInPlace(char* text) {
    if (!text)
        return;
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z')
            *text = char(*text - 'A' + 'a');
}

// The subtraction is done unsigned because signed overflow would be undefined. For 3 and 5 it
// wraps to 0xFFFFFFFE, which converts to -2 and sorts 3 first.
int V3D_CompareFirstInt(const void* a, const void* b) {
    return int(uint32_t(*static_cast<const int32_t*>(a)) - uint32_t(*static_cast<const int32_t*>(b)));
}
