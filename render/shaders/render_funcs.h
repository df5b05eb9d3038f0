// Render functions: the signature every material's render function has, the choice of one per material, node
// drawing, and the names of the render functions of every shader type.
#pragma once

#include <cstdint>

struct V3DNODE;
struct V3DMESHPART;
struct V3DMATERIAL;
struct V3DCAMERA;

// world: model-to-camera matrix (16 floats, row-major); invWorld: three rows of four floats taking render-relative
// world points into the node's model space.
using V3DRENDERFUNC = void (*)(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld);

constexpr uint32_t V3D_MAT_LITBATCH = 0x80000;  // the lit-batch bit of the material flags

// The render function for the material's flags, cached in its renderFn (renderFnFlag = 1 when it lights).
// A GLOSS2 material whose alpha is below 1.0 gains the ALPHA flag. Null for a null material.
V3DRENDERFUNC V3D_ChooseRenderFunc(V3DMATERIAL* material);
// The cached render function of a material (null until chosen).
V3DRENDERFUNC V3D_MaterialRenderFunc(const V3DMATERIAL* material);

// Draws one node: hidden and culled nodes are dropped, the depth and shadow-caster passes served, the per-node
// lighting vectors set, and each enabled part handed to its material's render function.
void V3D_DrawNodeParts(V3DNODE* node, const float* world, const float* invWorld, const V3DCAMERA* camera,
                       const float* modelMatrix);
extern const V3DCAMERA* g_renderCamera;
int V3D_GetNodesConsidered();
int V3D_GetNodesDrawn();
void V3D_ResetNodeCounters();

// The scene's water function (materials with ALPHA and PHONG); nothing is drawn while none is installed.
void V3D_SetWaterRenderFunc(V3DRENDERFUNC fn);
void V3D_RenderWater(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld);

// Queue builders of the base pass: fill one render item (the base constant block c5-c21) and push it on the type.
void V3D_QueuePlain(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueNoglowPlain(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueUnlit(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueWhite(V3DMESHPART* part, const float* world);
void V3D_QueueGloss(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueGloss2(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueGloss2alpha(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueGlass(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueGlassmap(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueToon(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld);
void V3D_QueuePhong(V3DNODE* node, V3DMESHPART* part, const float* world);
// The wet overlay of the puddle surface class: stage 0 the material's second texture, stage 1 the scene's puddle
// texture, pixel constant c0 = (2, 0.5, 2, wetness x 0.125).
void V3D_QueuePuddle(V3DNODE* node, V3DMESHPART* part, const float* world);
// Alpha members (the base block unchanged): "alphablend" enters its queue sorted by descending key, nodes of the two
// transparent layers first; "alphalight" types carry the alpha-light colour as texture factor.
void V3D_QueueAlphablend(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueAlphablendbone(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueAlphalight(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueNoglowAlphalight(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueAlphatest(V3DMESHPART* part, const float* world);
void V3D_QueueAlphatestbone(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueEnvmap(V3DMESHPART* part, const float* world);
// Skinned twins of the base members: the item of the static twin plus the bone palette and the hidden face groups
// ("phongboneD": the palette as dual quaternions).
void V3D_QueuePlainbone(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueToonbone(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld);
void V3D_QueuePhongbone(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueuePhongboneD(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueGloss2bone(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueGloss2alphabone(V3DNODE* node, V3DMESHPART* part, const float* world);
// The tangent-space members (dot-bump, dot-light and dot-specular types), skinned twins included: one builder per
// type, named after it.
// clang-format off
#define V3D_TANGENT_TYPES(X)                                                                                     \
    X(Dotbump) X(Dotbumpatest) X(Dotbumpbone) X(Dotbumpatestbone) X(Dotbumpglow) X(Dotbumpglowbone) X(Dotlight) \
    X(Dotlight2) X(Dotlight2bone) X(Dotspec2) X(Dotspec2atest) X(NoglowDotspec2) X(Dotspec2bone)                 \
    X(Dotspec2atestbone) X(Dotspec3) X(Dotspec3atest) X(NoglowDotspec3) X(Dotspec3bone) X(Dotspec3atestbone)     \
    X(Dotspecsel) X(Dotspecselbone) X(Dotspecsel2) X(Dotspecsel2atest) X(Dotspecsel2bone)                        \
    X(Dotspecsel2atestbone) X(Dotspecglow) X(Dotspecrefl) X(Dotspecglowbone) X(Dotspecreflbone)                  \
    X(Dotspecglowalpha) X(Dotspecglowatest) X(Dotspecglowalphabone) X(Dotspecglowatestbone)
// clang-format on
#define V3D_DECLARE_TANGENT_QUEUE(name) \
    void V3D_Queue##name(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld);
V3D_TANGENT_TYPES(V3D_DECLARE_TANGENT_QUEUE)
#undef V3D_DECLARE_TANGENT_QUEUE
// The dot-light type's render function (no material chooses it) and the skinned dot-specular-3 entries (the skinned
// choice never takes them).
void V3D_RenderDotlight(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld);
void V3D_RenderDotspec3bone(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld);
void V3D_RenderDotspec3atestbone(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld);
// The shader time of the pulsing programs, and a pulse sin(2 pi frac(time x frequency + phase)) x amplitude + base.
void V3D_SetShaderTime(float time);
float V3D_ShaderPulse(float frequency, float base, float amplitude, float phase);
// Depth-pass and shadow-caster items.
void V3D_QueueShadow(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueShadowA(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueShadowbone(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueShadowboneA(V3DNODE* node, V3DMESHPART* part, const float* world);

// The scene's slot for the puddle texture and the wetness the puddle items read (none and 0 until set).
struct V3DTEXTURE;
extern V3DTEXTURE* g_puddleTexture;
extern float g_puddleWetness;
void V3D_SetPuddle(V3DTEXTURE* texture, float wetness);
// The wet-surface shader selection of model drawing: the puddle overlay of wet surfaces, or none (2), which draws no
// overlay. V3D_SelectWetShader selects the puddle type (none when its programs could not be made); the scene writes
// none directly while nothing is wet.
constexpr int V3D_WET_SHADER_PUDDLE = 0, V3D_WET_SHADER_NONE = 2;
void V3D_SelectWetShader();
void V3D_SetWetShaderSelection(int selection);
int V3D_WetShaderSelection();

// Render functions by name.
#define V3D_RENDER_FUNCTIONS(X)                                                                                      \
    X(Dotspecrefl)                                                                                                   \
    X(FlareGlass)                                                                                                    \
    X(Flare)                                                                                                         \
    X(NoglowAlphalight)                                                                                              \
    X(NoglowDotspec3)                                                                                                \
    X(NoglowDotspec2)                                                                                                \
    X(Dotspecglowatest) X(Dotspecglowalpha) X(Dotspecglow) X(Dotbumpglow) X(Alphalight) X(Dotspecsel2atest)          \
        X(Dotspec3atest) X(Dotspec2atest) X(Dotbumpatest) X(Alphatest) X(AlphablendSorted) X(Alphablend) X(LitBatch) \
            X(Wire) X(Envmap) X(Dotspecsel2) X(Dotspec3) X(Dotspecsel) X(Dotspec2) X(Dotbump) X(Dotlight2)           \
                X(Dotspecular) X(Shadow) X(ShadowA) X(Shadowbone) X(ShadowboneA)
#define V3D_BASE_RENDER_FUNCTIONS(X) \
    X(Plain)                         \
    X(NoglowPlain) X(Unlit) X(White) X(Gloss) X(Gloss2) X(Gloss2alpha) X(Glass) X(Glassmap) X(Toon) X(Phong) X(Puddle)
// The skinned entries of the base pass (a skinned node with hardware skinning on).
#define V3D_BONE_RENDER_FUNCTIONS(X)                                                                              \
    X(Dotspecreflbone)                                                                                            \
    X(Gloss2alphabone)                                                                                            \
    X(Dotspecglowalphabone) X(Dotspec2atestbone) X(Dotbumpatestbone) X(Alphablendbone) X(Dotspecsel2atestbone)    \
        X(Dotspecglowatestbone) X(Alphatestbone) X(Dotspecglowbone) X(Dotbumpglowbone) X(Plainbone) X(Gloss2bone) \
            X(Phongbone) X(PhongboneD) X(Dotlight2bone) X(Dotspecsel2bone) X(Dotspecselbone) X(Dotspec2bone)      \
                X(Dotbumpbone) X(Toonbone)
#define V3D_DECLARE_RENDER_FUNCTION(name) \
    void V3D_Render##name(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld);
V3D_RENDER_FUNCTIONS(V3D_DECLARE_RENDER_FUNCTION)
V3D_BASE_RENDER_FUNCTIONS(V3D_DECLARE_RENDER_FUNCTION)
V3D_BONE_RENDER_FUNCTIONS(V3D_DECLARE_RENDER_FUNCTION)
#undef V3D_DECLARE_RENDER_FUNCTION

// Per-light passes, one call per light of the node's light list (a V3DLIGHT).
#define V3D_LIGHT_PASS_FUNCTIONS(X)                                                                                  \
    X(NoglowLight)                                                                                                   \
    X(Lightablend)                                                                                                   \
    X(Lightablendbone) X(Lightcustom2alpha) X(Lightcustom2alphabone) X(Lightalpha) X(Lightalphabone) X(Lightcustom2) \
        X(Lightcustom2bone) X(Lightcustom) X(Lightcustombone) X(Light) X(Lightbone)
#define V3D_DECLARE_LIGHT_PASS(name)                                                                         \
    void V3D_Render##name##Pass(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld, \
                                void* light);
V3D_LIGHT_PASS_FUNCTIONS(V3D_DECLARE_LIGHT_PASS)
#undef V3D_DECLARE_LIGHT_PASS
using V3DLIGHTPASSFUNC = void (*)(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld,
                                  void* light);

// Four-light items (pixel-shader-3.0 lighting): up to four lights of the node's list queued on the type.
struct V3DSHADERTYPE;
void V3D_QueueFourLights(V3DSHADERTYPE* type, V3DNODE* node, V3DMESHPART* part, const float* world,
                         const float* invWorld, void* const* lights, int count);
void V3D_QueueFourLightsBone(V3DSHADERTYPE* type, V3DNODE* node, V3DMESHPART* part, const float* world,
                             const float* invWorld, void* const* lights, int count);
// Depth-pass items.
void V3D_QueueDepth(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueDepthA(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueDepthbone(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_QueueDepthboneA(V3DNODE* node, V3DMESHPART* part, const float* world);

// The skinned base-pass entry for the material's flags (first match). A GLOSS2 material whose alpha is below 1.0
// gains ALPHA and gets the blended entry. Null for a null material.
V3DRENDERFUNC V3D_ChooseSkinnedRenderFunc(V3DMATERIAL* material);

// Renormalises the normals of count 32-byte model vertices in place.
struct V3DVERTEX;
void V3D_NormalizeVertexNormals(V3DVERTEX* vertices, int count);
