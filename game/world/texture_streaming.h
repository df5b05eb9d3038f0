// Texture streaming and composed character textures, the background loader's renderer work. Textures of loaded
// models and levels, and those the scene's texture selection asks for, are prepared on the main thread, decoded on
// the loader thread and finished on the main thread, a few per frame. Character skins are composed from texture-pack
// layers by a key, one composition per pack slot at a time, on the loader thread, and completed on the main thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "game/entities/character_paint.h"
#include "game/world/resource_mgr.h"
#include "render/texture_manager.h"

class AssetTable;
struct V3DLTF;
struct V3DLTFBATCH;
struct V3DMATPACKSET;
struct V3DPALETTE;
struct V3DSCENE;
struct V3DTEXTURE;
struct VFDIR;

// Manager bits of a texture-load record (V3DTEXLOAD::resourceFlags).
constexpr uint8_t kTexLoadHeapCopy = 0x1;     // the manager's own copy, freed after finishing
constexpr uint8_t kTexLoadFinishQueue = 0x2;  // finished through the loaded queue

constexpr int kLtfSlotCount = 4;

// The requests of one texture pack.
struct LtfCache {
    V3DLTF* pack = nullptr;
    std::vector<LtfRequest*> requests;
    LtfComposite* composing = nullptr;  // the composition holding the pack's work texture locked

    static LtfCache* Create(V3DLTF* pack);
    // Releases every request's texture and frees the requests (without their callbacks) and the cache.
    static void Destroy(LtfCache* cache);
    // The request of an equal key (one more reference), or a new one whose composite is returned through out; null
    // while the pack composes another key or when no composition could be begun.
    static LtfRequest* GetHeadRequest(LtfCache* cache, const uint8_t key[kLtfHeadKeyBytes], LtfComposite** out);
    static LtfRequest* GetBodyRequest(LtfCache* cache, const uint8_t key[kLtfBodyKeyBytes], LtfComposite** out);
    // Drops a reference; the last one calls the release callback and, with releaseTexture, releases the texture.
    static void Release(LtfCache* cache, LtfRequest* request, bool releaseTexture);
};

// Fills the painted textures' services (PaintLink) but the texture registry's, which the shell owns.
void RegisterPaintLinks();
// Destroys every set of a texture-set table of the asset cache (their records and composed textures) and empties it.
void DestroyTextureSets(AssetTable& sets);

// Unlocks and frees a composite; returns its request (null when it carried none).
LtfRequest* EndComposite(LtfComposite* composite);

// Points every page of a pack at a file context (the asset cache's), under the pack engine's lock.
void SetPackPageContext(V3DLTF* pack, VFDIR* dir);

// The slot of a composition: the player skeleton index for a head, index + 2 for a body; -1 when there is none
// (an unknown skeleton, index -1, gets no slot).
int LtfSlotFor(int skeletonIndex, int kind);

// What the streamer asks of the scene and the engine; null entries skip.
struct TextureStreamHooks {
    // Fills up to `count` slot records with textures to load and up to `maxRelease` textures to drop, measured from
    // the viewpoint (null: the scene's camera); returns how many records it filled.
    int (*selectTextures)(V3DSCENE* scene, const double* viewpoint, V3DTEXLOAD* records, int count,
                          V3DTEXTURE** release, int maxRelease, int* releaseCount) = nullptr;
    // The engine's named palette ("ltf_spec").
    const V3DPALETTE* (*findPalette)(const char* name) = nullptr;
};
TextureStreamHooks& TextureStreamHookTable();

class TextureStreamer {
public:
    static constexpr int kSlots = 40;
    static constexpr int kPerFrame = 10;

    TextureStreamer();
    ~TextureStreamer();  // finishes and frees every record still held (main thread)
    TextureStreamer(const TextureStreamer&) = delete;
    TextureStreamer& operator=(const TextureStreamer&) = delete;

    // ---- Main thread
    void QueueTextures(const V3DTEXLOAD* entries, int count);
    // The texture entries of a material-pack set (either thread: the model loader runs on both).
    void QueuePackTextures(V3DMATPACKSET* set);
    void StreamTextures(V3DSCENE* scene, const double* viewpoint);
    void FinishTextures();
    bool AddLTF(int slot, LtfComposite* composite);
    void CompleteLTFs();
    void ReleaseLTF(LtfRequest* request);
    void Reset();

    // ---- Loader thread
    void LoadNextTexture();
    void ComposeLTFs();

    bool streaming = false;       // the client's texture-streaming option
    VFDIR* textureDir = nullptr;  // the asset cache's texture file context (null: the file layer's search)

    V3DTEXLOAD& Slot(int i) { return slots_[i]; }
    int32_t ToPrepare() { return toPrepare_.Count(); }
    int32_t ToLoad() { return toLoad_.Count(); }
    int32_t Loaded() { return loaded_.Count(); }
    int SlotState(int slot);

private:
    struct LtfSlot {
        int32_t state = 0;  // 0 free, 1 queued, 2 composed
        LtfComposite* composite = nullptr;
        std::mutex lock;
    };
    void FinishRequest(LtfRequest* request, V3DLTF* pack);
    static void Drop(V3DTEXLOAD* record);

    V3DTEXLOAD* slots_;
    LockedQueue<V3DTEXLOAD> toPrepare_, toLoad_, loaded_;
    LtfSlot ltf_[kLtfSlotCount];
    std::mutex decoding_;  // held by the loader thread while it decodes a record
};
