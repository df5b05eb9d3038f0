// What the interior level's files share: the file parsers, lightmaps, batching and stage helpers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/interior/v3d_level.h"

struct V3DFORMAT;
struct V3DLIST;
struct VFDIR;

// Shader flags carried from a shader reference: surface flag 0x4 -> 0xC0, 0x4000 -> 0x100, content 0x20000000 ->
// 0x20.
uint32_t LevelRefFlags(const V3DSHADERREF& ref);
// Frees a stage's name list and its tcmod array (unless the array is `keep`, shared with an earlier stage).
void LevelFreeStage(V3DSHADERSTAGE* stage, const V3DTCMOD* keep);

// Parses and checks an ".ilv" body (header and arrays, H - 4 bytes) into the level's records; false with the reason
// for a malformed or inconsistent body.
bool LevelParseBody(V3DLEVEL* level, const uint8_t* body, size_t size, const char** reason);
// Parses and checks a ".lvol" file's bytes into the level's light-volume arrays.
bool LevelParseLightVolumes(V3DLEVEL* level, const uint8_t* data, size_t size, const char** reason);
// Multiplies every length of the level's body records by its scale (in double precision).
void LevelScale(V3DLEVEL* level);
void LevelScaleLightVolumes(V3DLEVEL* level);

// The lightmap format for a quality (null: none); the lightmap textures from pixels (count images of 256 x 256 BGR),
// or one mid-grey texture when pixels is null. Entries that fail stay null.
const V3DFORMAT* LevelLightmapFormat(int quality);
void LevelMakeLightmaps(const V3DFORMAT* format, const uint8_t* pixels, int count, std::vector<V3DTEXTURE*>* out);
// The static vertex buffer of the world vertices (with tangents: the 68-byte layout, then the tangents go).
void LevelMakeVertexBuffer(V3DLEVEL* level);

// Groups the surfaces into batches by (shader reference, lightmap), rewriting each surface's shader field to its
// batch index; fills the sort keys, the sorted order, the translucent count and the window shaders. `prepare` runs
// on the shader of each new batch before its key is taken (the script setup loads its textures there). With
// reportEmpty, a batch whose shader has no stage is reported as a bad shader.
void LevelBuildBatches(V3DLEVEL* level, void (*prepare)(V3DLEVEL* level, int ref, void* user), void* user,
                       V3DLIST* badList, bool reportEmpty);
// A shader name without a usable shader: into the list (once) when given, else the log and a "Bad Shader" box.
void LevelReportBadShader(V3DLIST* list, const char* name);
// The sort key of a batch of shader reference s and lightmap l.
uint32_t LevelBatchSortKey(const V3DLEVELSHADER& shader, int s, int l);

// A whole file through the file layer; found tells whether it opened, the result whether it was read whole.
bool LevelReadFile(VFDIR* dir, const std::string& name, std::vector<uint8_t>* out, bool* found);

// Whether the device processes vertices in hardware, as the last load saw it.
extern bool g_levelHardwareVertices;

// ---- Drawing ------------------------------------------------------------------------------------------------------

struct V3DCAMERA;
struct V3DINDEXBUFFER;

// The chain limits: a chain stays below these sums so that one draw with 16-bit indices covers it.
constexpr int32_t kLevelChainVertices = 0x4000;
constexpr int32_t kLevelChainIndices = 0xC000;

// The level renderer's state, one set for the program, valid during one draw call.
struct LevelDrawState {
    V3DLEVELPLANE planes[5];
    V3DCAMERA* camera = nullptr;
    int32_t eyeCluster = -1;
    int32_t noVisibility = 0;
    int32_t shaderPath = 0;
    int32_t framePending = 0;
    int32_t normalPass = 0;
    float depthVector[4] = {};
    // Fixed-function batch drawing: the current preset (0 modulate, 1 modulate factor, 3 normal map, -99 unknown),
    // the prepared lights and their constants and texture matrices.
    int32_t texFactorMode = -99;
    uint16_t activeLights = 0;
    float lightConstants[V3D_LEVEL_LIGHTS][12] = {};
    V3DMATRIX lightA[V3D_LEVEL_LIGHTS] = {};
    V3DMATRIX lightB[V3D_LEVEL_LIGHTS] = {};
    // The shader path: the stage selector (weights of coordinates 0-2 and of the vertex colour), kept from stage to
    // stage; the combined shadow matrices, kept from frame to frame.
    float selector[4] = {1, 0, 0, 0};
    V3DMATRIX combined[4] = {};
    // Shadow slots of the shader path.
    struct ShadowSlot {
        V3DTEXTURE* texture = nullptr;
        V3DCAMERA* camera = nullptr;
        float split = 0;
        V3DMATRIX matrix = {};
    } shadows[4];
};
LevelDrawState& LevelDraw();

// What one call of the batch drawer works with: the batch's shader (the plain debug shader when it stands in), the
// lightmap L (the white texture when there is none) and the direction lightmap D, and the light volume of a
// light-volume batch with its colour (0-255).
struct LevelBatchContext {
    V3DLEVEL* level;
    V3DLEVELINST* placement;
    const float* eye;
    const V3DMATRIX* modelView;
    V3DLEVELSHADER* shader;
    V3DTEXTURE* lightmap;
    V3DTEXTURE* directionLightmap;
    bool lightVolumeBatch;
    float lightVolumeColour[3];
};

// How a chain is written: into the static buffer's indices, or its vertices into the shared buffer in the 32-byte
// layout, or the 44-byte one with or without environment coordinates; normals replaces each surface's vertex colours
// by the colour of its normal.
enum class LevelChainLayout { Static, Level, Wide, WideEnvironment };
// Vertex layouts: the level's 32 bytes, the 44 bytes with a second colour and environment coordinates, and the light
// passes' position and colour.
constexpr int kLevelDeclLevel = 14, kLevelDeclWide = 12, kLevelDeclLight = 9;
// The chain as written: its buffers and counts, and its lit surfaces (linked through their link fields) with their
// per-light totals.
struct LevelChain {
    V3DVERTEXBUFFER* vb = nullptr;
    V3DINDEXBUFFER* ib = nullptr;
    int vertexCount = 0;
    int indexCount = 0;
    int32_t firstLit = -1;
    uint16_t litBits = 0;
    int litVertices[V3D_LEVEL_LIGHTS] = {};
    int litIndices[V3D_LEVEL_LIGHTS] = {};
};
// Writes the chain; false when a buffer could not be locked (nothing is left locked then).
bool LevelWriteChain(const LevelBatchContext& c, const V3DBATCHCHAIN& chain, LevelChainLayout layout, bool normals,
                     LevelChain* out);
void LevelDrawChain(const LevelChain& chain);
// Writes the batch's chains in turn (at most V3D_BATCH_CHAINS) and hands each written chain that holds indices to
// draw; stops at the first chain whose buffers could not be locked.
template <class Draw>
void LevelForEachChain(const LevelBatchContext& c, const V3DLEVELBATCH& batch, LevelChainLayout layout, bool normals,
                       Draw draw) {
    const int last = std::min(std::max(batch.chainCount, 0), V3D_BATCH_CHAINS - 1);
    for (int k = 0; k <= last; ++k) {
        LevelChain b;
        if (!LevelWriteChain(c, batch.chains[k], layout, normals, &b))
            return;
        if (b.indexCount > 0)
            draw(b);
    }
}
// Writes the vertices (light layout, the light's colour) and 32-bit indices of the chain's surfaces that light n
// reaches; false when a buffer could not be locked.
bool LevelWriteLightVertices(const LevelBatchContext& c, const LevelChain& chain, int n, V3DVERTEXBUFFER** vb,
                             V3DINDEXBUFFER** ib, int* vertexCount, int* indexCount);
// The stage's texture at the time (an empty first slot takes L and makes the stage a lightmap stage for good).
V3DTEXTURE* LevelStageTexture(const LevelBatchContext& c, V3DSHADERSTAGE* stage, float time);
// The per-stage device settings both paths share: texture transform, alpha and depth tests, blend, addressing.
void LevelApplyStageStates(const V3DSHADERSTAGE* stage, float time);
// The fixed-function preset by mode (0 modulate, 1 modulate factor, 3 normal map), set only when it changes.
void LevelSetPreset(int mode);

// The built-in plain red shader of the no-visibility debug view; a shader's device cull mode.
V3DLEVELSHADER* LevelPlainShader();
uint32_t LevelCullMode(const V3DLEVELSHADER* shader);

// The shader path's drawers and its programs.
void LevelCreatePrograms(bool normalPair);
void LevelDrawBatchShaded(LevelBatchContext& c, V3DLEVELBATCH* batch, float time);
void LevelDrawBatchDepth(V3DLEVEL* level, V3DLEVELINST* placement, V3DLEVELBATCH* batch, V3DLEVELSHADER* shader,
                         float time);
void LevelDrawBatchNormals(V3DLEVEL* level, V3DLEVELINST* placement, V3DLEVELBATCH* batch, V3DLEVELSHADER* shader,
                           const V3DMATRIX* modelView);

// Applies the 3 x 4 rows of a row-major matrix to a point (x' = row . (p, 1)).
void LevelTransformPoint(const V3DMATRIX& m, const float* p, float* out);
// Poses a shared door model as the door stands at the phase in the placement (camera-relative world space): its
// "base" node at the hinge on the box floor facing back along the opening direction, its "hinge" node swung by the
// eased phase. hinge: the world hinge point. The draw and the traces use the same pose.
void LevelPoseDoorModel(const V3DDOOR& door, float phase, const V3DLEVELINST* placement, V3DMODEL* model, float* hinge);
// The 3 x 4 rows of a row-major matrix applied to a point (point) or its 3 x 3 part to a direction, in double.
void LevelApply(const V3DMATRIX& m, const float* in, float* out, bool point);
// The total offset of a door: its state's offset plus its parent door's.
void LevelDoorOffset(const V3DLEVEL* level, const V3DLEVELINST* placement, int door, float* out);

// The work list of a depth-first walk of a level's box tree: a frame's walks stay in the fixed room and allocate
// nothing; only a tree deeper than that spills into the heap.
template <typename T, size_t kRoom = 256>
class LevelWalkStack {
public:
    void Push(const T& item) {
        if (top_ < kRoom)
            room_[top_] = item;
        else
            spill_.push_back(item);
        ++top_;
    }
    bool Empty() const { return top_ == 0; }
    T Pop() {
        --top_;
        if (top_ < kRoom)
            return room_[top_];
        T item = spill_.back();
        spill_.pop_back();
        return item;
    }

private:
    T room_[kRoom];
    std::vector<T> spill_;
    size_t top_ = 0;
};
