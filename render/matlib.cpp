// Material libraries: construction and the free order, lookups, the list families, bitmaps, interning, engine-wide
// state (Flash and browser lists, keep-source, variables, substitutions) and library references.
#include "render/matlib.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/alloc.h"
#include "core/list.h"
#include "render/image_readers.h"
#include "render/material.h"
#include "render/matlib_local.h"
#include "render/matlib_owners.h"
#include "render/matlib_update.h"
#include "render/movie_texture.h"
#include "render/overlay.h"
#include "render/proctex.h"
#include "render/texture_manager.h"
#include "render/texture_pack.h"
#include "render/track.h"
#include "render/v3d_flare.h"
#include "render/v3d_font.h"

namespace {

// Engine-wide lists of Flash movies and browsers, searched by texture. The entries belong to the
// material libraries: freeing one there takes it out of these lists first, and destroying the
// lists frees no entry.
V3DLIST* g_flashList = nullptr;
V3DLIST* g_browserList = nullptr;
V3DLIST* g_substitutions = nullptr;  // name: file name, data: heap copy of the replacement
V3DLIST* g_variables = nullptr;      // name: variable, data: heap copy of the value
// The library that V3D_MatLib_Reference copies materials from. It is only pointed at here; nothing
// in this code frees it through this pointer.
V3DMATLIB* g_reference = nullptr;
// 1 makes later texture adds store a source record beside the texture and later collection adds
// remember their file name. Entries already listed keep the form they were added in.
int g_keepSource = 0;

// The text must not be null. The size counts the terminator, so "ab" takes 3 bytes. The caller
// owns the copy and frees it with V3D_Free; null means out of memory.
char* CopyText(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(V3D_Malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// ---- Per-list entry handling --------------------------------------------------------------------------------------
enum : uint8_t {
    // Bits naming the generic operations a list takes part in. Serves tests them, so a list
    // without the bit answers as if it were empty or refuses the change.
    kCount = 1,
    kGetAt = 2,
    kNameAt = 4,
    kNameOf = 8,
    kAdd = 16,
    kRemove = 32,
};
// The usual set for lists of owned objects: 1 + 2 + 8 + 16 + 32 = 59. kNameAt is left out, so
// V3D_MatLib_NameAt returns null for these lists and their names come from V3D_MatLib_GetAt.
constexpr uint8_t kObjects = kCount | kGetAt | kNameOf | kAdd | kRemove;

// Collections, particle systems, Flash movies, browsers and streams are freed through function
// tables supplied by their owners. While a table has no free function, the entry is dropped from
// the library without being freed.
void FreeCollection(int32_t, void* data) {
    if (data && V3D_CollectionOwner().free)
        V3D_CollectionOwner().free(data);
}
void FreeFontEntry(int32_t, void* data) {
    // Releases the library's open of the font; a font the font list does not know is freed outright.
    V3D_FreeFont(static_cast<V3DFONT*>(data));
}
void FreeFlareEntry(int32_t, void* data) {
    V3D_FlareFree(static_cast<V3DFLARE*>(data));
}
void FreeBitmapEntry(int32_t, void* data) {
    V3D_FreeBitmap(static_cast<V3DBITMAP*>(data));
}
void FreeParticleSystem(int32_t, void* data) {
    if (data && V3D_ParticleOwner().free)
        V3D_ParticleOwner().free(data);
}
void FreePaletteEntry(int32_t, void* data) {
    V3D_FreePalette(static_cast<V3DPALETTE*>(data));
}
void FreeTrackEntry(int32_t, void* data) {
    V3D_TrackFree(static_cast<V3DTRACK*>(data));
}
void FreeMaterialChain(int32_t, void* data) {
    V3D_FreeMaterials(static_cast<V3DMATERIAL*>(data));
}
// A null entry is one that V3D_MatLib_FreeFlashMovies has already destroyed, so it must be skipped
// here.
void FreeFlashEntry(int32_t, void* data) {
    if (!data)
        return;
    // The movie leaves the engine-wide list before it is destroyed; otherwise a later search by
    // texture would call into a dead movie.
    V3D_ListRemoveData(g_flashList, data);
    if (V3D_FlashOwner().destroy)
        V3D_FlashOwner().destroy(data);
}
void FreeBrowserEntry(int32_t, void* data) {
    if (!data)
        return;
    // Same order as for Flash movies: out of the engine-wide list first, then freed.
    V3D_ListRemoveData(g_browserList, data);
    if (V3D_BrowserOwner().free)
        V3D_BrowserOwner().free(data);
}
void FreeStream(int32_t, void* data) {
    if (data && V3D_VideoOwner().free)
        V3D_VideoOwner().free(data);
}
void FreeLayerTexture(int32_t value, void* data) {
    // Entries of value 1 were borrowed from the parent library, which frees them.
    if (value == 0)
        V3D_LtfFree(static_cast<V3DLTF*>(data));
}
// The node's value tells the two forms of a texture entry apart: 0 means data is the texture
// itself, non-zero means data is a V3DTEXSOURCE that wraps it. Each entry carries its own form, so
// one list can mix both and the keep-source setting can change between adds.
void FreeTextureEntry(int32_t value, void* data) {
    if (value) {
        auto* source = static_cast<V3DTEXSOURCE*>(data);
        // The texture is released through the record, so this has to come before the record is
        // freed.
        V3D_ReleaseTexture(source->texture);
        V3D_Free(source->text);
        V3D_Free(source);
    } else {
        V3D_ReleaseTexture(static_cast<V3DTEXTURE*>(data));
    }
}

void FreeMovieEntry(int32_t, void* data) {
    V3D_MatLib_FreeMovieEntry(data);
}
void FreeProcTexEntry(int32_t, void* data) {
    V3D_FreePTex(data);
}
void FreeOverlayEntry(int32_t, void* data) {
    V3D_FreeOverlayRecord(static_cast<V3DOVERLAYRECORD*>(data));
}

// Every reader of the textures list has to unwrap entries this way; the raw data pointer is a
// texture only when value is 0.
V3DTEXTURE* TextureOfEntry(int32_t value, void* data) {
    return value ? static_cast<V3DTEXSOURCE*>(data)->texture : static_cast<V3DTEXTURE*>(data);
}
V3DTEXTURE* TextureOfLayer(int32_t, void* data) {
    return V3D_LtfGetTexture(static_cast<V3DLTF*>(data));
}
V3DTEXTURE* TextureOfFlash(int32_t, void* data) {
    return data && V3D_FlashOwner().texture ? V3D_FlashOwner().texture(data) : nullptr;
}
V3DTEXTURE* TextureOfBrowser(int32_t, void* data) {
    return data && V3D_BrowserOwner().texture ? V3D_BrowserOwner().texture(data) : nullptr;
}
V3DTEXTURE* TextureOfMovie(int32_t, void* data) {
    return V3D_MovieGetTexture(static_cast<V3DMOVIE*>(data));
}
V3DTEXTURE* TextureOfProcTex(int32_t, void* data) {
    if (!data)
        return nullptr;
    // Both procedural texture records start with a 32-bit kind word, which is read before the
    // pointer is cast to either type. Any kind other than V3D_PTEX_FIRE is treated as water.
    return *static_cast<const int32_t*>(data) == V3D_PTEX_FIRE ? static_cast<V3DPTEXFIRE*>(data)->texture
                                                               : static_cast<V3DPTEXWATER*>(data)->texture;
}
V3DTEXTURE* TextureOfStream(int32_t, void* data) {
    return data && V3D_VideoOwner().texture ? V3D_VideoOwner().texture(data) : nullptr;
}

// Describes how one library list is handled, so that the generic functions need no case for each
// list. The table is indexed by the list number, so its rows must stay in step with the
// enumeration.
struct ListRow {
    V3DLIST* V3DMATLIB::*member;
    uint8_t families;
    void (*freeEntry)(int32_t value, void* data);         // null: the entries own nothing here
    V3DTEXTURE* (*textureOf)(int32_t value, void* data);  // for texture lookups; null: the list holds none
};

// Rows in V3DMatLibList order.
const ListRow kLists[V3D_ML_LISTCOUNT] = {
    {&V3DMATLIB::textures, kObjects, FreeTextureEntry, TextureOfEntry},
    {&V3DMATLIB::layerTextures, kObjects, FreeLayerTexture, TextureOfLayer},
    {&V3DMATLIB::flashMovies, kCount | kGetAt, FreeFlashEntry, TextureOfFlash},
    {&V3DMATLIB::browsers, kCount | kGetAt, FreeBrowserEntry, TextureOfBrowser},
    {&V3DMATLIB::streams, kCount | kGetAt, FreeStream, TextureOfStream},
    {&V3DMATLIB::movies, kCount, FreeMovieEntry, TextureOfMovie},
    {&V3DMATLIB::procTextures, 0, FreeProcTexEntry, TextureOfProcTex},
    {&V3DMATLIB::materialSets, kCount | kNameAt, nullptr, nullptr},
    {&V3DMATLIB::materials, kObjects, FreeMaterialChain, nullptr},
    {&V3DMATLIB::tracks, 0, FreeTrackEntry, nullptr},
    {&V3DMATLIB::palettes, kObjects, FreePaletteEntry, nullptr},
    {&V3DMATLIB::overlays, kCount | kGetAt | kAdd | kRemove, FreeOverlayEntry, nullptr},
    {&V3DMATLIB::particleSystems, kObjects, FreeParticleSystem, nullptr},
    {&V3DMATLIB::bitmaps, kObjects, FreeBitmapEntry, nullptr},
    {&V3DMATLIB::fonts, kObjects, FreeFontEntry, nullptr},
    {&V3DMATLIB::flares, kObjects, FreeFlareEntry, nullptr},
    {&V3DMATLIB::collections, kObjects, FreeCollection, nullptr},
    {&V3DMATLIB::owners, kCount | kNameAt, nullptr, nullptr},
    {&V3DMATLIB::categories, kCount | kNameAt, nullptr, nullptr},
    {&V3DMATLIB::animatedMaterials, 0, nullptr, nullptr},
};

// Texture lookup order.
constexpr int kTextureSearch[] = {V3D_ML_TEXTURES,    V3D_ML_PROCTEXTURES, V3D_ML_MOVIES, V3D_ML_LAYERTEXTURES,
                                  V3D_ML_FLASHMOVIES, V3D_ML_BROWSERS,     V3D_ML_STREAMS};

// Free order; the collections' stored file names go with their entries.
constexpr int kFreeOrder[] = {V3D_ML_ANIMATEDMATERIALS, V3D_ML_OWNERS,          V3D_ML_CATEGORIES,
                              V3D_ML_COLLECTIONS,       V3D_ML_FLARES,          V3D_ML_FONTS,
                              V3D_ML_BITMAPS,           V3D_ML_PARTICLESYSTEMS, V3D_ML_OVERLAYS,
                              V3D_ML_PALETTES,          V3D_ML_TRACKS,          V3D_ML_MATERIALS,
                              V3D_ML_PROCTEXTURES,      V3D_ML_FLASHMOVIES,     V3D_ML_BROWSERS,
                              -1 /* streamFiles */,     V3D_ML_STREAMS,         V3D_ML_MOVIES,
                              V3D_ML_LAYERTEXTURES,     V3D_ML_MATERIALSETS,    V3D_ML_TEXTURES};

// Returns a reference to the library's own list pointer, so callers can create a missing list or
// clear a destroyed one in place.
V3DLIST*& ListOf(V3DMATLIB* lib, int list) {
    return lib->*kLists[list].member;
}

// The range test comes before the table access, so any integer may be passed as the list number.
// An unknown list, a null library and an unsupported operation all give false.
bool Serves(V3DMATLIB* lib, int list, uint8_t family) {
    return lib && list >= 0 && list < V3D_ML_LISTCOUNT && (kLists[list].families & family);
}

// Entries of V3DMATLIB::referenced.
enum : int32_t { kRefTexture = 0, kRefSurfaceName = 1, kRefMaterialSet = 2 };

// Only texture entries hold a reference to give back; the other two kinds exist for their node
// names. Copied materials point at those names and nodes, so this runs after the material chains
// have been freed.
void FreeReferenced(V3DMATLIB* lib) {
    if (!lib->referenced)
        return;
    for (V3DLISTNODE* n = lib->referenced->head; n; n = n->next)
        if (n->value == kRefTexture)
            V3D_ReleaseTexture(static_cast<V3DTEXTURE*>(n->data));
    V3D_ListDestroy(lib->referenced);
    lib->referenced = nullptr;
}

// The library takes a reference of a texture a copied material names; false when it cannot be recorded.
bool HoldTexture(V3DMATLIB* lib, V3DTEXTURE* texture) {
    // An empty texture slot counts as success, which lets the caller pass all four slots and every
    // frame unchecked.
    if (!texture)
        return true;
    // The entry is recorded before the reference is taken, so a failed add leaves the count
    // unchanged. A texture used in two slots gets two entries and two references, and
    // FreeReferenced later releases it twice.
    if (!V3D_ListAddTail(lib->referenced, nullptr, kRefTexture, texture))
        return false;
    V3D_AddTextureRef(texture);
    return true;
}

// Makes a material copied from another library independent of it: its textures (frames included) are referenced
// by this library, its surface name and material-set name are copies this library keeps. False when out of
// memory (what was taken stays recorded and is released with the library).
bool OwnCopiedMaterial(V3DMATLIB* lib, V3DMATERIAL* copy) {
    // The list is made on the first copied material, so a library that references nothing has
    // none.
    if (!lib->referenced && !(lib->referenced = V3D_ListCreate()))
        return false;
    for (V3DTEXTURE* t : {copy->texture, copy->texture2, copy->texture3, copy->texture4})
        if (!HoldTexture(lib, t))
            return false;
    for (V3DLIST* frames : {copy->frames, copy->frames2})
        for (V3DLISTNODE* n = frames ? frames->head : nullptr; n; n = n->next)
            if (!HoldTexture(lib, static_cast<V3DTEXTURE*>(n->data)))
                return false;
    if (copy->surfaceName) {
        // The node's name is the text the material uses from now on, so it lives as long as the
        // referenced list. On failure the pointer becomes null and no longer leads into the other
        // library.
        V3DLISTNODE* name = V3D_ListAddTail(lib->referenced, copy->surfaceName, kRefSurfaceName, nullptr);
        copy->surfaceName = name ? name->name : nullptr;
        if (!name)
            return false;
    }
    // A set of the other library: a node of this library's own with the set's name. Like the original it is none
    // of this library's sets, and a selection by set name still finds it.
    if (copy->materialSet) {
        copy->materialSet = V3D_ListAddTail(lib->referenced, copy->materialSet->name, kRefMaterialSet, nullptr);
        if (!copy->materialSet)
            return false;
    }
    return true;
}

// Every entry of a list through its free routine, then the header.
void FreeList(V3DMATLIB* lib, int list) {
    // Held by reference so that the final assignment clears the library's field; a second call
    // then returns at once.
    V3DLIST*& l = ListOf(lib, list);
    if (!l)
        return;
    // Entry data is freed while the nodes stay in place, so n->next is still valid after each free
    // routine. The nodes go afterwards with the list.
    for (V3DLISTNODE* n = l->head; n; n = n->next) {
        if (kLists[list].freeEntry)
            kLists[list].freeEntry(n->value, n->data);
    }
    V3D_ListDestroy(l);
    l = nullptr;
}
}  // namespace

// ---- Construction ---------------------------------------------------------------------------------------------------
V3DMATLIB* V3D_MatLib_New(const V3DFORMAT* rgb, const V3DFORMAT* rgba, const V3DFORMAT* rgbaTest,
                          const V3DFORMAT* alpha) {
    auto* lib = static_cast<V3DMATLIB*>(V3D_Malloc(sizeof(V3DMATLIB)));
    if (!lib)
        return nullptr;
    // Zeroing makes every list pointer null, which the free path skips and the add functions take
    // as a sign to create the list on demand.
    std::memset(lib, 0, sizeof *lib);
    lib->textures = V3D_ListCreate();
    lib->materialSets = V3D_ListCreate();
    lib->materials = V3D_ListCreate();
    lib->formatRGB = rgb;
    lib->formatRGBA = rgba;
    lib->formatRGBATest = rgbaTest;
    lib->formatAlpha = alpha;
    // This marker is neither a node nor null. Null could not serve here because a null set on a
    // material already means the default set. Never dereference this field without checking for
    // it.
    lib->selectedSet = reinterpret_cast<V3DLISTNODE*>(intptr_t(-1));
    // The three results are tested together; the normal free function copes with a partly built
    // library because FreeList skips null lists.
    if (!lib->textures || !lib->materialSets || !lib->materials) {
        V3D_MatLib_Free(lib);
        return nullptr;
    }
    return lib;
}

void V3D_MatLib_Free(V3DMATLIB* lib) {
    if (!lib)
        return;
    // The order matters: materials go before the material sets and textures they point at, and
    // layered textures before the plain textures. A new list needs a place here as well as a row
    // in kLists, or its entries are never freed.
    for (int list : kFreeOrder) {
        if (list < 0) {
            V3D_ListDestroy(lib->streamFiles);
            lib->streamFiles = nullptr;
            continue;
        }
        // The file names are keyed by collection pointer and own nothing, so only the list itself
        // is destroyed, just before the collections.
        if (list == V3D_ML_COLLECTIONS) {
            V3D_ListDestroy(lib->collectionFiles);
            lib->collectionFiles = nullptr;
        }
        FreeList(lib, list);
    }
    // Comes after the loop because the copied materials freed there still refer to names and
    // textures held by this list.
    FreeReferenced(lib);
    V3D_Free(lib);
}

void V3D_MatLib_FreeFlashMovies(V3DMATLIB* lib) {
    if (!lib || !lib->flashMovies)
        return;
    // The nodes stay, so the count, the names and the indexes do not change; only the data becomes
    // null. The later full free meets these nulls and skips them.
    for (V3DLISTNODE* n = lib->flashMovies->head; n; n = n->next) {
        FreeFlashEntry(n->value, n->data);
        n->data = nullptr;
    }
}

void V3D_MatLib_GlobalsInit() {
    // Starting again drops the earlier lists first, so a second call does not leak them. Variables
    // and substitutions are not created here, since SetText makes their lists when the first entry
    // arrives.
    V3D_MatLib_GlobalsShutdown();
    g_flashList = V3D_ListCreate();
    g_browserList = V3D_ListCreate();
    g_keepSource = 0;
}

void V3D_MatLib_GlobalsShutdown() {
    // Plain destruction for the two lists whose entries the libraries own, and the freeing form
    // for the two whose data are heap copies of text.
    V3D_ListDestroy(g_flashList);
    V3D_ListDestroy(g_browserList);
    V3D_ListDestroyFree(g_substitutions);
    V3D_ListDestroyFree(g_variables);
    g_flashList = g_browserList = g_substitutions = g_variables = nullptr;
}

V3DLIST* V3D_MatLib_GetFlashList() {
    return g_flashList;
}
V3DLIST* V3D_MatLib_GetBrowserList() {
    return g_browserList;
}

// ---- Lookups --------------------------------------------------------------------------------------------------------
V3DTEXTURE* V3D_MatLib_FindTexture(const char* name, V3DMATLIB* lib) {
    if (!lib || !name)
        return nullptr;
    // Lists are tried in a fixed order and the first one with the name decides. If a plain texture
    // and a movie are both called "sky", the plain texture is returned. A matching entry that has
    // no texture ends the search with null, and later lists are not tried.
    for (int list : kTextureSearch) {
        V3DLIST* l = ListOf(lib, list);
        void* data = nullptr;
        // The first entry of the name counts; the search leaves the cursor on it.
        if (!l || !kLists[list].textureOf || V3D_ListIndexOf(l, name, &data) < 0)
            continue;
        return kLists[list].textureOf(l->cursor->value, data);
    }
    return nullptr;
}

// Works for every list, whatever operations its row allows. For the textures list it returns the
// raw entry, which may be a source record, so use V3D_MatLib_FindTexture there. A hit leaves the
// list's cursor on the node, and V3D_MatLib_Reference depends on that.
void* V3D_MatLib_FindIn(V3DMATLIB* lib, int list, const char* name) {
    if (!lib || !name || list < 0 || list >= V3D_ML_LISTCOUNT)
        return nullptr;
    void* data = nullptr;
    return V3D_ListIndexOf(ListOf(lib, list), name, &data) >= 0 ? data : nullptr;
}

V3DPALETTE* V3D_MatLib_FindPalette(V3DMATLIB* lib, const char* name) {
    return static_cast<V3DPALETTE*>(V3D_MatLib_FindIn(lib, V3D_ML_PALETTES, name));
}
V3DBITMAP* V3D_MatLib_FindBitmap(V3DMATLIB* lib, const char* name) {
    return static_cast<V3DBITMAP*>(V3D_MatLib_FindIn(lib, V3D_ML_BITMAPS, name));
}
V3DMATERIAL* V3D_MatLib_FindMaterial(V3DMATLIB* lib, const char* name) {
    return static_cast<V3DMATERIAL*>(V3D_MatLib_FindIn(lib, V3D_ML_MATERIALS, name));
}
// The name comes from the shared parse state, so it must be set before the call. Use
// V3D_MatLib_LookupCollection to search by a given name.
void* V3D_MatLib_FindCollection(V3DMATLIB* lib) {
    return V3D_MatLib_FindIn(lib, V3D_ML_COLLECTIONS, g_matLibParse.collectionName);
}

namespace {
void* FindByTexture(V3DLIST* list, V3DTEXTURE* (*textureOf)(int32_t, void*), V3DTEXTURE* texture) {
    if (!list || !texture)
        return nullptr;
    // The value passed to textureOf is a fixed 0, so this suits only accessors that ignore it, as
    // the Flash and browser ones do. It would misread wrapped entries of a textures list.
    for (V3DLISTNODE* n = list->head; n; n = n->next)
        if (n->data && textureOf(0, n->data) == texture)
            return n->data;
    return nullptr;
}
}  // namespace

void* V3D_MatLib_FindFlashByTexture(V3DTEXTURE* texture) {
    return FindByTexture(g_flashList, TextureOfFlash, texture);
}
void* V3D_MatLib_FindBrowserByTexture(V3DTEXTURE* texture) {
    return FindByTexture(g_browserList, TextureOfBrowser, texture);
}

// ---- List families ------------------------------------------------------------------------------------------------
int V3D_MatLib_Count(V3DMATLIB* lib, int list) {
    if (!Serves(lib, list, kCount) || !ListOf(lib, list))
        return 0;
    return ListOf(lib, list)->count;
}

const char* V3D_MatLib_GetAt(V3DMATLIB* lib, int list, int index, void** data) {
    if (data)
        *data = nullptr;
    if (!Serves(lib, list, kGetAt))
        return nullptr;
    int32_t value = 0;
    void* entry = nullptr;
    const char* name = V3D_ListGetAt(ListOf(lib, list), index, &value, &entry);
    // A texture entry is unwrapped before it is handed out, so callers never see the source
    // record. Other lists hand out the stored pointer, which the library still owns.
    if (name && data)
        *data = list == V3D_ML_TEXTURES ? TextureOfEntry(value, entry) : entry;
    return name;
}

const char* V3D_MatLib_GetTextureAt(V3DMATLIB* lib, int index, V3DTEXTURE** texture, const char** text, int* typeIndex,
                                    int* stage) {
    if (texture)
        *texture = nullptr;
    if (text)
        *text = nullptr;
    if (typeIndex)
        *typeIndex = 0;
    if (stage)
        *stage = 0;
    if (!lib)
        return nullptr;
    int32_t value = 0;
    void* entry = nullptr;
    const char* name = V3D_ListGetAt(lib->textures, index, &value, &entry);
    if (!name)
        return nullptr;
    if (texture)
        *texture = TextureOfEntry(value, entry);
    // Only wrapped entries carry a source text, type index and stage. For a plain entry the
    // outputs keep the null and zeros set at the start.
    if (value) {
        auto* source = static_cast<V3DTEXSOURCE*>(entry);
        if (text)
            *text = source->text;
        if (typeIndex)
            *typeIndex = source->typeIndex;
        if (stage)
            *stage = source->stage;
    }
    return name;
}

const char* V3D_MatLib_GetCollectionAt(V3DMATLIB* lib, int index, void** collection, const char** fileName) {
    if (fileName)
        *fileName = nullptr;
    const char* name = V3D_MatLib_GetAt(lib, V3D_ML_COLLECTIONS, index, collection);
    // The file name is found by the collection's pointer, so the caller must pass a place for the
    // collection too; without it fileName stays null. It is also null for a collection added while
    // keep-source was off.
    if (name && fileName && collection && *collection) {
        int32_t value = 0;
        // A successful search leaves the cursor on the matching node, which is where the name is
        // read from.
        int at = V3D_ListFindData(*collection, lib->collectionFiles, &value);
        if (at >= 0)
            *fileName = lib->collectionFiles->cursor->name;
    }
    return name;
}

const char* V3D_MatLib_NameAt(V3DMATLIB* lib, int list, int index) {
    if (!Serves(lib, list, kNameAt))
        return nullptr;
    return V3D_ListGetAt(ListOf(lib, list), index, nullptr, nullptr);
}

const char* V3D_MatLib_NameOf(V3DMATLIB* lib, int list, void* data) {
    if (!Serves(lib, list, kNameOf) || !ListOf(lib, list) || !data)
        return nullptr;
    for (V3DLISTNODE* n = ListOf(lib, list)->head; n; n = n->next) {
        // Callers pass the texture itself, so a wrapped entry has to be unwrapped before the
        // comparison.
        void* held = list == V3D_ML_TEXTURES ? TextureOfEntry(n->value, n->data) : n->data;
        // An entry without a name gives the placeholder text, which leaves null to mean that the
        // object is not in the list.
        if (held == data)
            return n->name ? n->name : V3D_LIST_UNNAMED;
    }
    return nullptr;
}

// Returns 1 when the library has taken the entry. From then on the library frees it, and no extra
// texture reference is taken. On 0 the caller still owns the object.
int V3D_MatLib_Add(V3DMATLIB* lib, int list, const char* name, void* data) {
    if (!Serves(lib, list, kAdd) || !data)
        return 0;
    if (list == V3D_ML_TEXTURES)
        return V3D_MatLib_AddTexture(lib, name, static_cast<V3DTEXTURE*>(data), 0, 0, "");
    // Overlays and collections are listed under the name of the block being parsed; the name
    // argument is ignored, so null is accepted for them.
    if (list == V3D_ML_OVERLAYS || list == V3D_ML_COLLECTIONS)
        name = g_matLibParse.blockName;
    if (!name)
        return 0;
    V3DLIST*& l = ListOf(lib, list);
    if (!l && !(l = V3D_ListCreate()))
        return 0;
    if (!V3D_ListAddTail(l, name, 0, data))
        return 0;
    if (list == V3D_ML_COLLECTIONS && g_keepSource) {
        if (!lib->collectionFiles)
            lib->collectionFiles = V3D_ListCreate();
        // Keyed by the collection pointer so that V3D_MatLib_GetCollectionAt and V3D_MatLib_Remove
        // can find it again. The collection is already listed by now, so the result stays 1
        // whether or not the file name is recorded.
        V3D_ListAddTail(lib->collectionFiles, g_matLibParse.collectionFile, 0, data);
    }
    return 1;
}

int V3D_MatLib_AddTexture(V3DMATLIB* lib, const char* name, V3DTEXTURE* texture, int typeIndex, int stage,
                          const char* fileName) {
    if (!lib || !name || !texture)
        return 0;
    if (!lib->textures && !(lib->textures = V3D_ListCreate()))
        return 0;
    // With keep-source off, the type index, stage and file name are dropped and the texture is
    // listed directly with value 0.
    if (!g_keepSource)
        return V3D_ListAddTail(lib->textures, name, 0, texture) ? 1 : 0;
    auto* source = static_cast<V3DTEXSOURCE*>(V3D_Malloc(sizeof(V3DTEXSOURCE)));
    if (!source)
        return 0;
    std::memset(source, 0, sizeof *source);
    source->texture = texture;
    source->typeIndex = typeIndex;
    source->stage = stage;
    source->text = CopyText(fileName ? fileName : "");
    // The value 1 marks the wrapped form for all readers of the list. If the text copy or the add
    // fails, the record is undone and the texture stays with the caller.
    if (!source->text || !V3D_ListAddTail(lib->textures, name, 1, source)) {
        V3D_Free(source->text);
        V3D_Free(source);
        return 0;
    }
    return 1;
}

// Takes an object out of the list without freeing it: the caller becomes its owner, and for a
// texture also inherits the reference the entry held. Only the wrapping source record is freed
// here.
void V3D_MatLib_Remove(V3DMATLIB* lib, int list, void* data) {
    if (!Serves(lib, list, kRemove) || !ListOf(lib, list) || !data)
        return;
    V3DLIST* l = ListOf(lib, list);
    if (list == V3D_ML_TEXTURES) {
        for (V3DLISTNODE* n = l->head; n;) {
            // Read before the node can be removed, because removal makes n unusable.
            V3DLISTNODE* next = n->next;
            if (n->value && static_cast<V3DTEXSOURCE*>(n->data)->texture == data) {
                auto* source = static_cast<V3DTEXSOURCE*>(n->data);
                V3D_Free(source->text);
                V3D_Free(source);
                V3D_ListRemoveNode(l, n);
            }
            n = next;
        }
    }
    if (list == V3D_ML_COLLECTIONS)
        V3D_ListRemoveData(lib->collectionFiles, data);
    // For textures this catches the plain entries, whose data is the texture itself. The wrapped
    // ones hold a record pointer that would not match, which is why the loop above handles them.
    V3D_ListRemoveData(l, data);
}

// ---- Bitmaps ------------------------------------------------------------------------------------------------------
V3DBITMAP* V3D_NewBitmap(V3DTEXTURE* texture, int width, int height) {
    auto* b = static_cast<V3DBITMAP*>(V3D_Malloc(sizeof(V3DBITMAP)));
    if (!b)
        return nullptr;
    std::memset(b, 0, sizeof *b);
    b->texture = texture;
    b->width = width;
    b->height = height;
    // Starts at full value in all four channels, the same colour that V3D_GetBitmapColor reports
    // for a null bitmap. The position starts at 0, 0 from the zeroing.
    b->red = b->green = b->blue = b->alpha = 255;
    return b;
}

// The texture is not released, because a bitmap only points at it and took no reference when it
// was created.
void V3D_FreeBitmap(V3DBITMAP* bitmap) {
    V3D_Free(bitmap);
}

// Each output may be null to skip it. A null bitmap fills the rest with zeros, and the returned
// pointer tells the caller which case it was.
V3DBITMAP* V3D_MatLib_GetBitmapRect(V3DBITMAP* b, int* x, int* y, int* width, int* height) {
    if (x)
        *x = b ? b->x : 0;
    if (y)
        *y = b ? b->y : 0;
    if (width)
        *width = b ? b->width : 0;
    if (height)
        *height = b ? b->height : 0;
    return b;
}

void V3D_SetBitmapRect(V3DBITMAP* b, int x, int y, int width, int height) {
    if (!b)
        return;
    b->x = x;
    b->y = y;
    b->width = width;
    b->height = height;
}

void V3D_GetBitmapColor(V3DBITMAP* b, int* red, int* green, int* blue, int* alpha) {
    if (red)
        *red = b ? b->red : 255;
    if (green)
        *green = b ? b->green : 255;
    if (blue)
        *blue = b ? b->blue : 255;
    if (alpha)
        *alpha = b ? b->alpha : 255;
}

void V3D_SetBitmapColor(V3DBITMAP* b, int red, int green, int blue, int alpha) {
    if (!b)
        return;
    b->red = red;
    b->green = green;
    b->blue = blue;
    b->alpha = alpha;
}

V3DTEXTURE* V3D_GetBitmapTexture(V3DBITMAP* b) {
    return b ? b->texture : nullptr;
}
void V3D_SetBitmapTexture(V3DBITMAP* b, V3DTEXTURE* texture) {
    if (b)
        b->texture = texture;
}
int V3D_GetBitmapUserValue(V3DBITMAP* b) {
    return b ? b->userValue : 0;
}
void V3D_SetBitmapUserValue(V3DBITMAP* b, int value) {
    if (b)
        b->userValue = value;
}

// Replaces the bitmap's colour with that of the texel at its own x and y. Without a texture, or
// when the reader cannot be opened, the colour is left as it was.
void V3D_SampleBitmapColor(V3DBITMAP* b) {
    if (!b || !b->texture)
        return;
    V3DTEXELREADER* reader = V3D_OpenTexelReader(b->texture, 0);
    if (!reader)
        return;
    V3D_ReadTexel(reader, unsigned(b->x), unsigned(b->y), &b->red, &b->green, &b->blue, &b->alpha);
    V3D_CloseTexelReader(reader);
}

// ---- Owners, categories, media and engine-wide state ----------------------------------------------------------
namespace {
// Returns the list's own copy of the name, adding it on first use. Asking again for a listed name
// gives the same pointer without a second entry. The text belongs to the library, so callers must
// not free it or keep it beyond the library.
const char* Intern(V3DLIST*& list, const char* name) {
    if (!name)
        return nullptr;
    if (!list && !(list = V3D_ListCreate()))
        return nullptr;
    // The hit leaves the cursor on the found node, whose name is the stored copy.
    if (V3D_ListIndexOf(list, name, nullptr) >= 0)
        return list->cursor->name;
    V3DLISTNODE* node = V3D_ListAddTail(list, name, 0, nullptr);
    return node ? node->name : nullptr;
}
}  // namespace

const char* V3D_MatLib_InternOwner(const char* name, V3DMATLIB* lib) {
    return lib ? Intern(lib->owners, name) : nullptr;
}
const char* V3D_MatLib_InternCategory(const char* name, V3DMATLIB* lib) {
    return lib ? Intern(lib->categories, name) : nullptr;
}

void V3D_MatLib_SetSoundPosition(V3DMATLIB* lib, const double* position) {
    if (!lib)
        return;
    // A null position clears the coordinates and, below, turns positional sound off. Otherwise the
    // three doubles are narrowed to floats.
    for (int i = 0; i < 3; ++i)
        lib->soundPosition[i] = position ? float(position[i]) : 0.0f;
    lib->positional = position ? 1 : 0;
    // Movie sounds that already exist have to be moved as well; this follows the stored position
    // so that it is up to date when they are.
    if (position)
        V3D_MatLib_MoveMovieSounds(lib);
}

void V3D_MatLib_SetSoundRange(V3DMATLIB* lib, float minimum, float maximum) {
    if (!lib)
        return;
    lib->soundRangeMin = minimum;
    lib->soundRangeMax = maximum;
}

V3DLIST* V3D_MatLib_GetStreamFiles(V3DMATLIB* lib) {
    return lib ? lib->streamFiles : nullptr;
}
// Points into the library, so the caller can read and change the value in place, but only while
// the library exists.
int32_t* V3D_MatLib_GetTexLoadParam(V3DMATLIB* lib) {
    return lib ? &lib->texLoadParam : nullptr;
}
void V3D_MatLib_SetReferenceLibrary(V3DMATLIB* lib) {
    g_reference = lib;
}
V3DMATLIB* V3D_MatLib_GetReferenceLibrary() {
    return g_reference;
}
void V3D_MatLib_SetKeepSource(int flag) {
    // Reduced to 0 or 1, so passing 5 makes the getter return 1.
    g_keepSource = flag != 0;
}
int V3D_MatLib_GetKeepSource() {
    return g_keepSource;
}

namespace {
// Sets or (null value) removes a copied text entry of a name list; the list goes with its last entry.
void SetText(V3DLIST*& list, const char* name, const char* value) {
    if (!name)
        return;
    // The old entry goes first, so a name has at most one value. If storing the new one then fails
    // for lack of memory, the name is left without a value.
    if (list)
        V3D_ListRemoveNameFree(list, name);
    if (value) {
        if (!list && !(list = V3D_ListCreate()))
            return;
        char* copy = CopyText(value);
        // Until the add succeeds the copy belongs to nobody else, so a failed add must free it
        // here.
        if (copy && !V3D_ListAddTail(list, name, 0, copy))
            V3D_Free(copy);
    }
    // An empty list is never kept, which is what lets MatLibHasVariables answer with a null test.
    // Setting a lone variable and then clearing it makes the pointer null again.
    if (list && list->count == 0) {
        V3D_ListDestroy(list);
        list = nullptr;
    }
}
// The result is the stored copy, not a new one. It stops being valid when the name is set again or
// removed, or when the whole list is cleared.
const char* GetText(V3DLIST* list, const char* name) {
    void* data = nullptr;
    return name && V3D_ListIndexOf(list, name, &data) >= 0 ? static_cast<const char*>(data) : nullptr;
}
}  // namespace

void V3D_MatLib_SetVariable(const char* value, const char* name) {
    // An empty value removes the variable just as null does, so a stored variable always has at
    // least one character. Note the argument order: value first, then name.
    SetText(g_variables, name, value && value[0] ? value : nullptr);
}
bool MatLibHasVariables() {
    return g_variables != nullptr;
}
const char* V3D_MatLib_GetVariable(const char* name) {
    return GetText(g_variables, name);
}
void V3D_MatLib_AddSubstitution(const char* replacement, const char* fileName) {
    // A null replacement is ignored and does not remove the entry; V3D_MatLib_RemoveSubstitution
    // does that. An empty replacement is stored, unlike an empty variable.
    if (replacement)
        SetText(g_substitutions, fileName, replacement);
}
void V3D_MatLib_RemoveSubstitution(const char* fileName) {
    SetText(g_substitutions, fileName, nullptr);
}
void V3D_MatLib_ClearSubstitutions() {
    V3D_ListDestroyFree(g_substitutions);
    g_substitutions = nullptr;
}
const char* V3D_MatLib_GetSubstitution(const char* fileName) {
    return GetText(g_substitutions, fileName);
}

// Returns 1 when, in every material chain, the variants agree on the V3D_MAT_DOTBUMP bit, and 0 at
// the first chain that mixes them, with its name in out, cut to size. A null library counts as
// consistent.
int V3D_MatLib_CheckBumpVariants(V3DMATLIB* lib, char* out, int size) {
    if (out && size > 0)
        out[0] = 0;
    if (!lib || !lib->materials)
        return 1;
    for (V3DLISTNODE* n = lib->materials->head; n; n = n->next) {
        auto* first = static_cast<V3DMATERIAL*>(n->data);
        if (!first)
            continue;
        const bool bump = (first->flags & V3D_MAT_DOTBUMP) != 0;
        for (V3DMATERIAL* m = first->next; m; m = m->next) {
            // Each variant is compared with the first. With first flags 0x402 and a second variant
            // of 0x2, the bit 0x400 differs and the check fails.
            if (((m->flags & V3D_MAT_DOTBUMP) != 0) != bump) {
                if (out && size > 0)
                    std::snprintf(out, size_t(size), "%s", n->name ? n->name : V3D_LIST_UNNAMED);
                return 0;
            }
        }
    }
    return 1;
}

// ---- Parse-time lookups ---------------------------------------------------------------------------------------------
V3DTEXTURE* V3D_MatLib_LookupTexture(V3DMATLIB* lib, V3DMATLIB* parent, const char* name) {
    // The library's own textures hide the parent's, and the parent is searched only when nothing
    // is found here.
    V3DTEXTURE* texture = V3D_MatLib_FindTexture(name, lib);
    if (texture || !parent)
        return texture;
    texture = V3D_MatLib_FindTexture(name, parent);
    // A layered texture found in the parent is also listed here, borrowed: the parent keeps freeing it.
    void* layer = V3D_MatLib_FindIn(parent, V3D_ML_LAYERTEXTURES, name);
    // Value 1 marks the entry as borrowed, so FreeLayerTexture leaves it alone. The check for an
    // existing entry keeps repeated lookups from listing it again. Because the pointer is shared,
    // the parent must outlive this library.
    if (texture && layer && lib && !V3D_MatLib_FindIn(lib, V3D_ML_LAYERTEXTURES, name)) {
        if (lib->layerTextures || (lib->layerTextures = V3D_ListCreate()))
            V3D_ListAddTail(lib->layerTextures, name, 1, layer);
    }
    return texture;
}

V3DPALETTE* V3D_MatLib_LookupPalette(V3DMATLIB* lib, V3DMATLIB* parent, const char* name) {
    // An entry of this library wins over one of the same name in the parent.
    V3DPALETTE* palette = V3D_MatLib_FindPalette(lib, name);
    return palette ? palette : V3D_MatLib_FindPalette(parent, name);
}

void* V3D_MatLib_LookupCollection(V3DMATLIB* lib, V3DMATLIB* parent, const char* name) {
    void* collection = V3D_MatLib_FindIn(lib, V3D_ML_COLLECTIONS, name);
    return collection ? collection : V3D_MatLib_FindIn(parent, V3D_ML_COLLECTIONS, name);
}

// Copies a material of the reference library into lib, either as a new material or as a further
// variant of an existing one. Returns 1 on success, and 0 when there is no reference library, the
// source name is unknown, the variant already exists or memory runs out.
int V3D_MatLib_Reference(const char* text, V3DMATLIB* lib, V3DLISTNODE* materialSet) {
    V3DMATLIB* ref = g_reference;
    if (!ref || !lib || !text)
        return 0;
    char define[kMatLibNameSize];
    // Names longer than the buffer are cut so that the terminator fits.
    const size_t length = strnlen(text, sizeof define - 1);
    std::memcpy(define, text, length);
    define[length] = 0;
    const char* source = define;
    // The text is either one name or "new:source". "door:wood" defines door from the reference
    // material wood, while plain "wood" uses the same name for both. Only the first colon splits.
    if (char* colon = std::strchr(define, ':')) {
        *colon = 0;
        source = colon + 1;
    }
    auto* referenced = V3D_MatLib_FindMaterial(ref, source);
    if (!referenced)
        return 0;
    V3DMATERIAL* existing = V3D_MatLib_FindMaterial(lib, define);
    // The cursor is on the node just found. Read it before anything else searches the materials
    // list, since another search would move it.
    V3DLISTNODE* node = existing ? lib->materials->cursor : nullptr;
    // The head of the chain already belongs to the set being defined, so a second variant for that
    // set is refused.
    if (existing && existing->materialSet == materialSet)
        return 0;
    // The null texture does not matter: the whole record, live tag included, is overwritten by the
    // referenced one on the next line.
    V3DMATERIAL* copy = V3D_NewMaterial(nullptr);
    if (!copy)
        return 0;
    *copy = *referenced;
    // The copy gets frame lists of its own: sharing the referenced variant's would free them twice.
    copy->frames = referenced->frames ? V3D_ListClone(referenced->frames) : nullptr;
    // Cloning gives new nodes that still point at the same textures; OwnCopiedMaterial then takes
    // a reference for each frame.
    copy->frames2 = referenced->frames2 ? V3D_ListClone(referenced->frames2) : nullptr;
    if (existing)
        copy->materialSet = nullptr;  // set below to this library's current set
    // Must run before the copy is linked into lib, so that a failure can drop the record without
    // undoing any list change.
    if (!OwnCopiedMaterial(lib, copy)) {
        copy->surfaceName = nullptr;
        copy->materialSet = nullptr;
        // Frees this one record and its cloned frame lists. The chain version must not be used,
        // because next still holds the pointer copied from the reference library and would lead
        // into its variants.
        V3D_FreeMaterial(copy);
        return 0;
    }
    if (existing) {
        // The copy becomes the new head of the chain, but the selected variant stays as it was.
        // With a chain A, the result is copy, then A, with both pointing at A's active variant.
        copy->active = existing->active;
        copy->next = existing;
        copy->materialSet = materialSet;
        // The node keeps its name and place while its data moves to the new head, so lookups and
        // the chain free start from the copy.
        node->data = copy;
    } else {
        // A new material is a chain of one and is its own selected variant. It keeps the set name
        // taken from the reference library; the materialSet argument is not used here.
        copy->active = copy;
        copy->next = nullptr;
        if (!V3D_ListAddTail(lib->materials, define, 0, copy)) {
            V3D_FreeMaterial(copy);
            return 0;
        }
    }
    // Keyframe tracks write straight into fields of a material, so the copy needs tracks of its
    // own aimed at its own fields.
    if (referenced->flags & V3D_MAT_TRACKED) {
        if (ref->tracks && !lib->tracks)
            lib->tracks = V3D_ListCreate();
        auto* base = reinterpret_cast<char*>(referenced);
        for (V3DLISTNODE* n = ref->tracks ? ref->tracks->head : nullptr; n; n = n->next) {
            auto* track = static_cast<V3DTRACK*>(n->data);
            auto* target = reinterpret_cast<char*>(track->target);
            // The library's track list serves all its materials, so tracks whose target does not
            // lie wholly inside this record are skipped. With 8-byte pointers, specular starts at
            // byte 88, so a four-float track on it covers bytes 88 to 104 and is copied to byte 88
            // of the new record.
            if (target < base || target + sizeof(float) * size_t(track->count) > base + sizeof(V3DMATERIAL))
                continue;
            // The same field of the new record, found by its place in the in-memory record.
            auto* field = reinterpret_cast<float*>(reinterpret_cast<char*>(copy) + (target - base));
            V3DTRACK* duplicate = V3D_TrackCopy(track, field);
            // Once listed, the duplicate belongs to lib and is freed with its tracks; if it cannot
            // be listed it is freed at once.
            if (duplicate && !V3D_ListAddTail(lib->tracks, nullptr, 0, duplicate))
                V3D_TrackFree(duplicate);
        }
        // This list only points at the material. Its row in kLists has no free routine, so the
        // record is freed once, through its chain.
        if (lib->animatedMaterials || (lib->animatedMaterials = V3D_ListCreate()))
            V3D_ListAddTail(lib->animatedMaterials, nullptr, 0, copy);
    }
    return 1;
}
