// Texture packs: sets of "%6GX" page files whose base image and run-length-coded sub-images compose one texture.
#pragma once

#include <cstdint>

#include "render/v3d_texture.h"

struct V3DLIST;
struct VFDIR;

constexpr int V3D_LTF_MAX_LEVELS = 12;  // mip levels a page may hold
constexpr int V3D_LTF_HEADER_BYTES = 28;
constexpr int V3D_LTF_ENTRY_BYTES = 68;

// One entry of a page: the base image (entry 0) or a sub-image, with the file offsets of its level blocks (level l
// lies from offsets[l] up to offsets[l + 1]).
struct V3DLTFENTRY {
    char name[16];  // always NUL-terminated in memory
    uint32_t offsets[13];
};

// A texture set. Sets are used from the thread that made them (the scratch buffer is process-wide), except that a
// composition batch may be drawn on another thread: V3D_LtfComposeDraw reads through the calling thread's own
// buffer.
struct V3DLTF {
    V3DTEXTURE* texture;              // made with the first page, released with the set
    V3DTEXTURE* work;                 // where loads and compositions write; the texture unless replaced
    V3DLIST* pages;                   // page records, in the order added
    int32_t imageCount;               // sub-images over all pages
    int32_t width, height, mipCount;  // from the first page
    int32_t alpha;                    // set once a version 2 page was added
};

struct V3DLTFBATCH;
struct V3DLTFREQUEST;

// ---- Process-wide state: the scratch buffer and the batch and request pools
void V3D_LtfSystemInit();  // frees any earlier state first
void V3D_LtfSystemShutdown();

// ---- Sets
V3DLTF* V3D_LtfCreate();  // an empty set; null when out of memory
// Frees the pages, releases the texture (V3D_ReleaseTexture) and frees the set.
void V3D_LtfFree(V3DLTF* set);
// Adds the page file `name` (opened with VF_Open). 1, or 0 with the set unchanged for a missing file, a wrong magic,
// a header or entry table that does not fit the file, or a size unlike the first page's.
int V3D_LtfAddPage(V3DLTF* set, VFDIR* dir, const char* name, void* user);
// Re-reads every page by its stored dir and name; 1 when all succeed (the first failure ends the walk).
int V3D_LtfReloadPages(V3DLTF* set);
// Points every page of the set at a file context (later reads and reloads open the pages through it).
void V3D_LtfSetPageDir(V3DLTF* set, VFDIR* dir);

// ---- Drawing into the work texture (levels: the smaller of sizeLimit and V3D_TextureSizeLimit; <= 0: the latter)
// Gives the work texture its size and levels and loads the first page's base image.
void V3D_LtfLoadBase(V3DLTF* set, int sizeLimit);
void V3D_LtfDrawImage(int index, V3DLTF* set, int sizeLimit);
// Tinted; a tint of 255, 255, 255 draws plain. withMips 0 draws the top level only.
void V3D_LtfDrawImageTinted(int index, V3DLTF* set, int sizeLimit, int withMips, int red, int green, int blue);
// Tinted with the colour of that index in the page's palette (the page's user value, a V3DPALETTE).
void V3D_LtfDrawImagePalette(V3DLTF* set, int index, int sizeLimit, int withMips, int paletteIndex);

// ---- Composition batches: every level of the work texture stays locked from Begin to End
V3DLTFBATCH* V3D_LtfComposeBegin(V3DLTF* set, int sizeLimit, void* user);
// Each appends a request (plain, tinted, or tinted by the page palette's colour); the request or null.
V3DLTFREQUEST* V3D_LtfComposeAdd(V3DLTFBATCH* batch, int index);
V3DLTFREQUEST* V3D_LtfComposeAddTinted(V3DLTFBATCH* batch, int index, int red, int green, int blue);
V3DLTFREQUEST* V3D_LtfComposeAddPalette(V3DLTFBATCH* batch, int index, int paletteIndex);
// Draws the first page's base image, then every request in order.
void V3D_LtfComposeDraw(V3DLTFBATCH* batch);
// Unlocks, frees requests and batch; returns the batch's user value.
void* V3D_LtfComposeEnd(V3DLTFBATCH* batch);

// ---- Queries (page numbers and running indices are 0-based; out of range gives null, 0 or -1)
int V3D_LtfFindTexture(V3DLTF* set, const char* name);  // case-sensitive, pages in order
const V3DLTFENTRY* V3D_LtfGetEntry(int index, V3DLTF* set);
void* V3D_LtfGetImageUser(V3DLTF* set, int index);
void* V3D_LtfGetPageUser(V3DLTF* set, int page);
const char* V3D_LtfGetPageName(V3DLTF* set, int page);
// The page's sub-image count; its first running index through first (optional).
int V3D_LtfGetPageRange(V3DLTF* set, int page, int* first);
int V3D_LtfGetPageCount(V3DLTF* set);
int V3D_LtfGetImageCount(V3DLTF* set);
int V3D_LtfGetWidth(V3DLTF* set);
int V3D_LtfGetHeight(V3DLTF* set);
V3DTEXTURE* V3D_LtfGetTexture(V3DLTF* set);
void V3D_LtfSetTarget(V3DLTF* set, V3DTEXTURE* texture);
// The colour mark of the work texture (V3D_TEX_COLORKEY and its three bytes).
void V3D_LtfSetColor(V3DLTF* set, int red, int green, int blue);
void V3D_LtfClearColor(V3DLTF* set);
