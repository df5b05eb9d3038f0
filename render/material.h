// Materials: the surface record with its textures, colours, flags and texture animation, from one block pool.
#pragma once

#include <cstdint>

struct V3DLIST;
struct V3DLISTNODE;
struct V3DTEXTURE;

constexpr uint32_t V3D_MATERIAL_TAG = 0xabcdfedcu;

// Flag word bits.
enum : uint32_t {
    V3D_MAT_TWOSIDED = 0x1,
    V3D_MAT_ALPHABLEND = 0x2,
    V3D_MAT_ALPHATEST = 0x4,
    V3D_MAT_GLASS = 0x8,
    V3D_MAT_WIRE = 0x10,
    V3D_MAT_ENVMAP = 0x20,
    V3D_MAT_NONBLOCK = 0x40,
    V3D_MAT_GLOSS = 0x80,
    V3D_MAT_UNLIT = 0x100,
    V3D_MAT_TEXBLEND = 0x200,
    V3D_MAT_DOTBUMP = 0x400,
    V3D_MAT_TOON = 0x800,
    V3D_MAT_FLARE = 0x1000,
    V3D_MAT_PHONG = 0x2000,
    V3D_MAT_DOTLIGHT = 0x4000,
    V3D_MAT_DOTSPECULAR = 0x8000,
    V3D_MAT_GLOSS2 = 0x10000,
    V3D_MAT_SORT = 0x20000,
    V3D_MAT_DOTLIGHT2 = 0x40000,
    V3D_MAT_FLASH = 0x100000,
    V3D_MAT_ALPHALIGHT = 0x200000,
    V3D_MAT_INVISIBLE = 0x400000,
    V3D_MAT_BROWSER = 0x800000,
    V3D_MAT_BUMPEXTRA = 0x1000000,   // bump variant with an extra map
    V3D_MAT_BUMPFOURTH = 0x2000000,  // bump variant with a fourth map
    V3D_MAT_NOGLOW = 0x4000000,
    V3D_MAT_MAXTEXLOD = 0x8000000,
    V3D_MAT_CUSTOMCOLOR = 0x10000000,
    V3D_MAT_TRACKED = 0x40000000,  // parameters driven by keyframe tracks
};
// Materials that the pack loader leaves alone when it turns plain materials into bump-mapped ones.
constexpr uint32_t V3D_MAT_KEEP_PLAIN_MASK = 0x325c5ab;

using V3DRenderFn = void (*)(void*);

// A surface. Records of one name form a variant chain through next; every variant's active points at the selected
// one. The record owns its two frame lists (not the textures in them).
struct V3DMATERIAL {
    V3DMATERIAL* active;
    V3DMATERIAL* next;
    V3DLISTNODE* materialSet;  // node of the set name in the owning library, null for the default set
    V3DRenderFn renderFn;
    int32_t renderFnFlag;
    V3DTEXTURE* texture;
    V3DTEXTURE* texture2;
    V3DTEXTURE* texture3;
    V3DTEXTURE* texture4;
    // Parameters animated by keyframe tracks: diffuse .. frictionSlide.
    float diffuse[4];
    float specular[4];
    float extraColor[4];
    float selfIllum[4];
    float shine;
    float shineScale;
    uint32_t flags;
    uint32_t clampBits;  // stage n: bit 2n clamps U, bit 2n+1 clamps V
    int32_t panel;       // sprite-sheet layout index, 0 for none
    V3DLIST* frames;
    V3DLIST* frames2;
    float frame;
    float frame2;
    int32_t currentFrame;
    int32_t currentFrame2;
    int32_t scrolling;
    float scrollU, scrollV;
    float scrollSpeedU, scrollSpeedV;
    float bounce;
    float frictionStatic;
    float frictionSlide;
    const char* surfaceName;
    int32_t userValue;
    uint32_t tag;  // V3D_MATERIAL_TAG while live, 0 once freed
};

// Sprite-sheet layout: columns by rows.
struct V3DPANELLAYOUT {
    int32_t columns;
    int32_t rows;
};
constexpr int V3D_PANEL_LAYOUTS = 25;
extern const V3DPANELLAYOUT kV3DPanelLayouts[V3D_PANEL_LAYOUTS];

// The engine-wide record pool (16384 records a chunk). Init destroys an earlier pool first; null when out of memory.
void* V3D_MaterialPoolInit();
void V3D_MaterialPoolShutdown();

// A record with the creation values (the pool is made on first use when the start-up has not made it); null when
// out of memory.
V3DMATERIAL* V3D_NewMaterial(V3DTEXTURE* texture);
// Frees a live record (tag set) with its frame lists; anything else is ignored.
void V3D_FreeMaterial(V3DMATERIAL* material);
// Frees every live record of the chain by next.
void V3D_FreeMaterials(V3DMATERIAL* first);
// The first call sets texture; later calls make frames (with the current texture as frame 0) and append. 0 when
// out of memory.
int V3D_AddMaterialFrame(V3DMATERIAL* material, V3DTEXTURE* texture);
int V3D_AddMaterialFrame2(V3DMATERIAL* material, V3DTEXTURE* texture);
void V3D_SetMaterialTexture3(V3DTEXTURE* texture, V3DMATERIAL* material);
void V3D_SetMaterialTexture4(V3DTEXTURE* texture, V3DMATERIAL* material);
void V3D_SetMaterialUserValue(V3DMATERIAL* material, int value);
int V3D_GetMaterialUserValue(V3DMATERIAL* material);
const char* V3D_GetMaterialSurfaceName(V3DMATERIAL* material);
int V3D_IsFlashMaterial(V3DMATERIAL* material);
int V3D_IsBrowserMaterial(V3DMATERIAL* material);
void V3D_SetMaterialFlags(V3DMATERIAL* material, uint32_t flags);
// One animation step: scrolling, frame lists and panels (frame positions themselves are never advanced here).
void V3D_AnimateMaterial(V3DMATERIAL* material, float dt);
void V3D_AnimateMaterialChain(V3DMATERIAL* first, float dt);
