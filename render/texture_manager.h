// The texture manager: the shared name cache, loading files into textures by extension, the loader hooks, staged
// loads for the loader thread, the state the image readers consult, cache statistics and path normalisation.
#pragma once

#include <cstdint>
#include <cstdio>

#include "render/v3d_texture.h"

struct V3DLIST;
struct V3DPOOL;
struct VFDIR;

// Load results of V3D_TexLoad_File and V3D_TexLoad_FileKeyed (and of the strip loaders).
enum : int {
    V3D_TEXLOAD_OK = 0,
    V3D_TEXLOAD_NOTEXTURE = 17,  // no texture given; also device data that could not be created or locked
    V3D_TEXLOAD_NOFILE = 18,     // no name, a name without '.', or no file opened
    V3D_TEXLOAD_NOREADER = 19,   // no reader for the extension; also a header a reader refused
    V3D_TEXLOAD_FAILED = 20,     // the reader failed
};

// A loader routine, used for the override hook and the loaders registered by extension. A registered loader returns
// non-zero for success; the hook returns 0 or a load result code, which is passed on unchanged.
using V3DTexLoaderFn = int (*)(V3DTEXTURE* texture, VFDIR* dir, const char* name, void* user, int keyed, int red,
                               int green, int blue);

constexpr int V3D_TEXLOAD_MAX_LEVELS = 16;
// State bits of a staged load.
constexpr uint32_t V3D_TEXLOAD_READ = 0x1;      // the file was read (also when decoding failed)
constexpr uint32_t V3D_TEXLOAD_PREPARED = 0x2;  // device data created and every level locked
constexpr uint32_t V3D_TEXLOAD_REQUEUED = 0x4;  // queue again without preparing (the resource manager's bit)

// A staged texture load carried between the main thread and the loader thread.
struct V3DTEXLOAD {
    const char* name;       // opened through the file layer
    V3DTEXTURE* texture;    // receives the image
    V3DTEXTURE* temporary;  // non-null on entry to Prepare asks for a temporary texture, which then replaces it
    const V3DFORMAT* format;
    void* levelBits[V3D_TEXLOAD_MAX_LEVELS];  // each locked level (or level 0 of each cube face)
    int32_t levelPitches[V3D_TEXLOAD_MAX_LEVELS];
    int32_t width;  // halved by Prepare while above the maximum texture size
    int32_t height;
    int32_t faces;   // 1, or 6 for a cube
    int32_t levels;  // mip level count
    int32_t keyFlag, keyRed, keyGreen, keyBlue;
    uint32_t state;         // V3D_TEXLOAD_READ / PREPARED / REQUEUED
    uint8_t resourceFlags;  // the resource manager's own bits
};

// The largest texture edge the readers load: files with mip levels skip their top levels while wider. 2048 at
// start; the application sets it from its settings. Main thread writes; readers read.
extern int32_t V3D_TextureSizeLimit;
int V3D_GetMaxTextureSize();  // V3D_TextureSizeLimit, for the readers

// ---- Manager lifetime (the device context calls these with its resource lists)
void V3D_TexMgr_Init();      // shuts the manager down first; clears hook and load faces
void V3D_TexMgr_Shutdown();  // frees the cache, registry and texel-reader pool, not the textures
// Removes the texture's name-cache entry (its last owner let it go). Called by V3D_ReleaseTexture, with the texture
// lock held.
void V3D_TexMgr_ForgetTexture(V3DTEXTURE* texture);
// The name cache (read-only for callers, on the render thread while no other thread loads textures; data =
// V3DTEXTURE, name = the normalised, lower-cased path read); null while the manager is down.
V3DLIST* V3D_TexMgr_GetNameCache();
// One more reference on a texture another owner already holds (any thread: the loader thread takes references on
// cached textures while the render thread releases its own).
void V3D_AddTextureRef(V3DTEXTURE* texture);

// ---- Textures made on other threads
// The background loader reads and decodes texture files on its own thread; the device, the texture lists, the reuse
// pool and the bindings stay the render thread's (the thread that made the context). A texture record made on
// another thread keeps its decoded texels in memory and is found only by that thread until it hands it over:
// Any thread but the render thread: hands over the textures this thread made since its last call (their files
// join the name cache) and returns the serial the render thread's adoption must reach for all of them (and for
// everything handed over before).
uint64_t V3D_TexMgr_PublishStaged();
// Render thread: takes handed-over textures in order (each into the texture list, its device texture created and
// filled from the decoded texels; those whose last reference went meanwhile are freed) until budgetMicros of time is
// spent, at least one; a negative budget takes all. Returns how many it took. Another thread: nothing.
int V3D_TexMgr_AdoptStaged(int64_t budgetMicros);
// The serial up to which every handed-over texture has been taken.
uint64_t V3D_TexMgr_AdoptedSerial();
// Handed-over textures not taken yet.
int V3D_TexMgr_StagedCount();
// The block pool of texel-reader records (8 a chunk); null while the manager is down.
V3DPOOL* V3D_TexMgr_GetTexelReaderPool();

// ---- Loading (main thread)
// The shared texture for the file: a cached one with refCount + 1, or a new one with refCount 1; null on failure.
V3DTEXTURE* V3D_LoadTexture(const V3DFORMAT* format, VFDIR* dir, const char* name, void* user);
// Reads the file into the texture, trying the alternative extensions; a load result code.
int V3D_TexLoad_File(V3DTEXTURE* texture, VFDIR* dir, const char* name, void* user);
// The same with a key colour whose texels become transparent; the name is opened as given (".tga" falls back to
// ".mip", then ".dds").
int V3D_TexLoad_FileKeyed(V3DTEXTURE* texture, VFDIR* dir, const char* name, void* user, int red, int green, int blue);
void V3D_TexLoad_SetHook(V3DTexLoaderFn hook);
// Adds a loader for an extension (without the dot; upper-cased, at most 15 characters). Duplicates are not detected.
void V3D_TexLoad_RegisterLoader(const char* extension, V3DTexLoaderFn loader);
void V3D_TexLoad_UnregisterLoader(const char* extension);

// ---- State the readers consult
// Load faces and face are kept per thread: they belong to the load in progress on the calling thread.
// Load faces: 0 makes 2D textures, 6 cubes; below 6 also resets the load face to 0.
void V3D_SetLoadFaces(int faces);
int V3D_GetLoadFaces();
// The cube face the readers write (kept only while load faces is 6 or more, else 0).
void V3D_SetLoadFace(int face);
int V3D_GetLoadFace();
// Non-zero lets TGA and JPEG images of other than power-of-two sides load rounded down; 1 at start.
void V3D_AllowNonPow2Images(int allow);
int V3D_GetAllowNonPow2Images();

// ---- Staged loads
// Main thread: creates device data (or a temporary texture) and locks every level; 1 when ready for SafeLoad.
int V3D_TexLoad_Prepare(V3DTEXLOAD* load);
// Any thread: decodes the file into the locked levels; touches only the record, its file and the locked memory.
// Marks the record read even when decoding failed. 1 on success.
int V3D_TexLoad_SafeLoad(VFDIR* dir, V3DTEXLOAD* load);
// Main thread: unlocks, moves a temporary texture's data into the texture; returns the texture (null without one).
// (Null when the last reference to the texture was dropped during the load: it is freed here.)
V3DTEXTURE* V3D_TexLoad_Finish(V3DTEXLOAD* load);
int V3D_TexLoad_IsLoaded(const V3DTEXLOAD* load);
int V3D_TexLoad_IsPrepared(const V3DTEXLOAD* load);
int V3D_TexLoad_IsRequeued(const V3DTEXLOAD* load);
void V3D_TexLoad_ClearRequeued(V3DTEXLOAD* load);

// ---- Utilities
// Walks the name cache; with a file, one line per texture. Every out pointer is optional.
void V3D_TexCacheStats(FILE* file, int* count, int* refs, int* bytes, int* sharedBytes, int* usedCount, int* usedBytes);
// A new texture (refCount 1) with copies of every level and face; null for block-compressed sources or on failure.
V3DTEXTURE* V3D_DuplicateTexture(V3DTEXTURE* source);
// In place: '/' becomes '\', and each "\.." removes the component before it ("a\b\..\c" -> "a\c"). A leading "\.."
// with nothing left to remove is dropped, so the walk always ends.
void V3D_NormalizePath(char* path);
