// Material libraries: named textures, materials with their set variants, palettes, bitmaps, fonts, flares, particle
// systems, media textures and collections, with lookups, the list families, engine-wide state and the text reader.
#pragma once

#include <cstdint>
#include <cstdio>

struct V3DFORMAT;
struct V3DKEYWORD;
struct V3DLIST;
struct V3DLISTNODE;
struct V3DMATERIAL;
struct V3DTEXTURE;
struct V3DPALETTE;
struct V3DLTF;
struct VFDIR;

// A named rectangle of a texture (GUI skins, icons, cursors).
struct V3DBITMAP {
    V3DTEXTURE* texture;
    int32_t x, y, width, height;
    int32_t red, green, blue, alpha;
    int32_t userValue;
};

// How a TEXTURE block made its texture, kept while the keep-source switch is on so the writer can give it back.
struct V3DTEXSOURCE {
    V3DTEXTURE* texture;
    char* text;         // the FILE name (whole) or the generated FLARE line
    int32_t typeIndex;  // 0 RGB, 1 RGBA, 2 RGBATEST, 3 ALPHA
    int32_t stage;
    int32_t mipMode;     // 0 none, 1 MIPMAP, 2 NORMALMIP
    int32_t sourceKind;  // 0 FILE, 1 FILEKEY, 2 generated line
    int32_t keys[3];     // FILEKEY red, green, blue; or flare width, height, kind
};

struct V3DMATLIB {
    void* packSet;
    V3DLIST* textures;       // value 1: data is a V3DTEXSOURCE
    V3DLIST* layerTextures;  // value 1: borrowed from the parent library
    V3DLIST* flashMovies;
    V3DLIST* browsers;
    V3DLIST* streams;
    V3DLIST* movies;
    V3DLIST* procTextures;
    V3DLIST* materialSets;
    V3DLIST* materials;  // newest variant of each chain
    V3DLIST* tracks;
    V3DLIST* palettes;
    V3DLIST* overlays;
    V3DLIST* particleSystems;
    V3DLIST* bitmaps;
    V3DLIST* fonts;
    V3DLIST* flares;
    V3DLIST* collections;
    V3DLIST* owners;
    V3DLIST* categories;
    V3DLIST* animatedMaterials;
    const V3DFORMAT* formatRGB;
    const V3DFORMAT* formatRGBA;
    const V3DFORMAT* formatRGBATest;
    const V3DFORMAT* formatAlpha;
    V3DLISTNODE* selectedSet;  // (V3DLISTNODE*)-1 at creation
    int32_t texLoadParam;
    void* sceneObject;
    float soundPosition[3];
    float soundRangeMin, soundRangeMax;
    int32_t positional;
    V3DLIST* streamFiles;
    // The FILE names of COLLECTION blocks read while keep-source was on: name = file name, data = the collection
    // (kept beside the list, as list values are 32-bit).
    V3DLIST* collectionFiles;
    // What the materials copied from the reference library own, so that library may go first: value 0 entries hold
    // a texture reference (data), value 1 entries a surface name (name), value 2 entries stand for a material set of
    // the reference library (the node itself is the copy's materialSet; its name is the set's name).
    V3DLIST* referenced;
    // Non-zero: the scene leaves every object of this library out of its passes (nothing sets it yet).
    int32_t disabled;
};

// Lists reached through the families below.
enum V3DMatLibList : int {
    V3D_ML_TEXTURES,
    V3D_ML_LAYERTEXTURES,
    V3D_ML_FLASHMOVIES,
    V3D_ML_BROWSERS,
    V3D_ML_STREAMS,
    V3D_ML_MOVIES,
    V3D_ML_PROCTEXTURES,
    V3D_ML_MATERIALSETS,
    V3D_ML_MATERIALS,
    V3D_ML_TRACKS,
    V3D_ML_PALETTES,
    V3D_ML_OVERLAYS,
    V3D_ML_PARTICLESYSTEMS,
    V3D_ML_BITMAPS,
    V3D_ML_FONTS,
    V3D_ML_FLARES,
    V3D_ML_COLLECTIONS,
    V3D_ML_OWNERS,
    V3D_ML_CATEGORIES,
    V3D_ML_ANIMATEDMATERIALS,
    V3D_ML_LISTCOUNT,
};

// ---- Construction -------------------------------------------------------------------------------------------------
V3DMATLIB* V3D_MatLib_New(const V3DFORMAT* rgb, const V3DFORMAT* rgba, const V3DFORMAT* rgbaTest,
                          const V3DFORMAT* alpha);
// Frees everything the library owns and the record; null is ignored.
void V3D_MatLib_Free(V3DMATLIB* library);
void V3D_MatLib_FreeFlashMovies(V3DMATLIB* library);
void V3D_MatLib_GlobalsInit();
void V3D_MatLib_GlobalsShutdown();

// ---- Lookups (case-sensitive; null when absent) --------------------------------------------------------------------
V3DTEXTURE* V3D_MatLib_FindTexture(const char* name, V3DMATLIB* library);
V3DPALETTE* V3D_MatLib_FindPalette(V3DMATLIB* library, const char* name);
V3DBITMAP* V3D_MatLib_FindBitmap(V3DMATLIB* library, const char* name);
V3DMATERIAL* V3D_MatLib_FindMaterial(V3DMATLIB* library, const char* name);
// The data of the named entry of a list (layer textures, Flash movies, browsers, overlays, particle systems, fonts,
// flares and the rest).
void* V3D_MatLib_FindIn(V3DMATLIB* library, int list, const char* name);
// The collection named by the last COLLECTION block the reader read.
void* V3D_MatLib_FindCollection(V3DMATLIB* library);
void* V3D_MatLib_FindFlashByTexture(V3DTEXTURE* texture);
void* V3D_MatLib_FindBrowserByTexture(V3DTEXTURE* texture);

// ---- List families (one member per list; lists a family does not serve answer 0 / null) ---------------------------
int V3D_MatLib_Count(V3DMATLIB* library, int list);
// Name of the entry at the index ("_@@_" unnamed) and its data; null out of range. Textures give the texture (not
// the source record); use V3D_MatLib_GetTextureAt for the source values.
const char* V3D_MatLib_GetAt(V3DMATLIB* library, int list, int index, void** data);
const char* V3D_MatLib_GetTextureAt(V3DMATLIB* library, int index, V3DTEXTURE** texture, const char** text,
                                    int* typeIndex, int* stage);
const char* V3D_MatLib_GetCollectionAt(V3DMATLIB* library, int index, void** collection, const char** fileName);
// Names only (material sets, owners, categories).
const char* V3D_MatLib_NameAt(V3DMATLIB* library, int list, int index);
const char* V3D_MatLib_NameOf(V3DMATLIB* library, int list, void* data);
// Appends (name, object) with value 0, making the list; 0 when refused. Overlays and collections take the reader's
// current block name.
int V3D_MatLib_Add(V3DMATLIB* library, int list, const char* name, void* data);
// Textures: while keep-source is on, the texture is wrapped in a source record with these values.
int V3D_MatLib_AddTexture(V3DMATLIB* library, const char* name, V3DTEXTURE* texture, int typeIndex, int stage,
                          const char* fileName);
// Removes the entries holding the object (nothing of it is freed).
void V3D_MatLib_Remove(V3DMATLIB* library, int list, void* data);

// ---- Bitmaps ------------------------------------------------------------------------------------------------------
V3DBITMAP* V3D_NewBitmap(V3DTEXTURE* texture, int width, int height);
void V3D_FreeBitmap(V3DBITMAP* bitmap);
V3DBITMAP* V3D_MatLib_GetBitmapRect(V3DBITMAP* bitmap, int* x, int* y, int* width, int* height);
void V3D_SetBitmapRect(V3DBITMAP* bitmap, int x, int y, int width, int height);
void V3D_GetBitmapColor(V3DBITMAP* bitmap, int* red, int* green, int* blue, int* alpha);
void V3D_SetBitmapColor(V3DBITMAP* bitmap, int red, int green, int blue, int alpha);
V3DTEXTURE* V3D_GetBitmapTexture(V3DBITMAP* bitmap);
void V3D_SetBitmapTexture(V3DBITMAP* bitmap, V3DTEXTURE* texture);
int V3D_GetBitmapUserValue(V3DBITMAP* bitmap);
void V3D_SetBitmapUserValue(V3DBITMAP* bitmap, int value);
void V3D_SampleBitmapColor(V3DBITMAP* bitmap);

// ---- Owners, categories, media and engine-wide state --------------------------------------------------------------
// The library's own copy of the name (the same pointer for equal names); null for a null library or name.
const char* V3D_MatLib_InternOwner(const char* name, V3DMATLIB* library);
const char* V3D_MatLib_InternCategory(const char* name, V3DMATLIB* library);
void V3D_MatLib_SetSoundPosition(V3DMATLIB* library, const double* position);
void V3D_MatLib_SetSoundRange(V3DMATLIB* library, float minimum, float maximum);
V3DLIST* V3D_MatLib_GetStreamFiles(V3DMATLIB* library);
int32_t* V3D_MatLib_GetTexLoadParam(V3DMATLIB* library);
void V3D_MatLib_SetReferenceLibrary(V3DMATLIB* library);
V3DMATLIB* V3D_MatLib_GetReferenceLibrary();
void V3D_MatLib_SetKeepSource(int flag);
int V3D_MatLib_GetKeepSource();
// Sets, replaces or (null or empty value) removes a variable.
void V3D_MatLib_SetVariable(const char* value, const char* name);
const char* V3D_MatLib_GetVariable(const char* name);
void V3D_MatLib_AddSubstitution(const char* replacement, const char* fileName);
void V3D_MatLib_RemoveSubstitution(const char* fileName);
void V3D_MatLib_ClearSubstitutions();
const char* V3D_MatLib_GetSubstitution(const char* fileName);
V3DLIST* V3D_MatLib_GetFlashList();
V3DLIST* V3D_MatLib_GetBrowserList();
// 1 when every material's variants agree on bump mapping; else 0 with the first offending name copied to out.
int V3D_MatLib_CheckBumpVariants(V3DMATLIB* library, char* out, int size);

// ---- Parse-time lookups (the library, then the parent) ------------------------------------------------------------
V3DTEXTURE* V3D_MatLib_LookupTexture(V3DMATLIB* library, V3DMATLIB* parent, const char* name);
V3DPALETTE* V3D_MatLib_LookupPalette(V3DMATLIB* library, V3DMATLIB* parent, const char* name);
void* V3D_MatLib_LookupCollection(V3DMATLIB* library, V3DMATLIB* parent, const char* name);
// A "LIBMATERIAL" reference ("name" or "name:source") copied from the reference library; 1 on success.
int V3D_MatLib_Reference(const char* text, V3DMATLIB* library, V3DLISTNODE* materialSet);

// ---- Text reader --------------------------------------------------------------------------------------------------
// Reads a material library text file with its includes. On success the library (the given one, or a new one) and
// an empty error text. On failure null, the message in error (cut to size, terminated), and the library is freed,
// also one the caller handed in: callers replace their pointer with the result.
V3DMATLIB* V3D_MatLib_Parse(const char* path, V3DMATLIB* library, VFDIR* dir, char* error, int errorSize,
                            const V3DFORMAT* rgb, const V3DFORMAT* rgba, const V3DFORMAT* rgbaTest,
                            const V3DFORMAT* alpha, V3DMATLIB* parent);
V3DMATLIB* V3D_MatLib_Load(VFDIR* dir, const char* path, char* error, int errorSize, const V3DFORMAT* rgb,
                           const V3DFORMAT* rgba, const V3DFORMAT* rgbaTest, const V3DFORMAT* alpha, V3DMATLIB* parent);
void V3D_MatLib_SetSkipUnknown(int flag);
// The text format's keyword table (ended by an empty word), for tools that speak the format.
const V3DKEYWORD* V3D_MatLib_Keywords();
// Replaces "($name)" references in place (text holds at most 200 characters with its terminator).
void V3D_MatLib_ExpandVariables(char* text);

// ---- Writer -------------------------------------------------------------------------------------------------------
void V3D_MatLib_WriteTextures(V3DMATLIB* library, FILE* file);
void V3D_MatLib_WriteCollections(V3DMATLIB* library, FILE* file);
