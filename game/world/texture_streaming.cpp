// Texture streaming and composed character textures.
#include "game/world/texture_streaming.h"

#include "render/matpack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "game/world/resource.h"
#include "render/image_readers.h"
#include "render/texture_pack.h"
#include "render/v3d_texture.h"

// The engine's composition handle with the request it composes.
struct LtfComposite {
    V3DLTFBATCH* batch = nullptr;
    LtfRequest* request = nullptr;
    // Kept separately from request->cache, which Unlist clears: EndCompositeLocked still needs it
    // to reset the cache's composing mark after the request has left its list.
    LtfCache* cache = nullptr;
};

namespace {

// The pack engine keeps process-wide batch and request pools and one read buffer: every call of this file into it is
// made under this lock, except the composition's draw, which reads through the loader thread's own buffer and writes
// only its batch's locked levels. The loader thread waits for it; a frame's completion only tries it.
std::mutex g_ltfEngine;

// Ordered by pairs of body key entries: ComposeBody picks part (j - 1) / 2, so entries 1 and 2 use
// "cst", 3 and 4 use "bck", and 11 and 12 use "llg".
const char* const kBodyParts[6] = {"cst", "bck", "ram", "lam", "rlg", "llg"};

// Kind 1 takes the head length and every other value the body length. GetRequest compares and
// copies this many bytes, so the caller's key buffer must hold at least that many.
int KeyBytes(uint8_t kind) {
    return kind == 1 ? kLtfHeadKeyBytes : kLtfBodyKeyBytes;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The first running index of a 1-based page, 0 when the pack has no such page.
int PageFirst(V3DLTF* pack, int page) {
    int first = 0;
    if (page - 1 < V3D_LtfGetPageCount(pack) && V3D_LtfGetPageRange(pack, page - 1, &first) >= 0)
        return first;
    return 0;
}

// Bytes 0 and 1 give the base layer and its parameter. Twelve byte pairs follow from byte 3, each
// an optional layer whose number 0 means unused; byte 2 is not read here.
void ComposeHead(V3DLTFBATCH* batch, V3DLTF* pack, const uint8_t* key) {
    V3D_LtfComposeAddPalette(batch, key[0], key[1]);
    for (int i = 0; i < 12; ++i) {
        const uint8_t number = key[3 + 2 * i], b1 = key[4 + 2 * i];
        if (number == 0)
            continue;
        // The low two bits of b1 choose the page and the upper six are the parameter. Number 5
        // with b1 0x0D gives page 2 and parameter 3; if that page starts at index 100, the layer
        // is 104, because numbers count from 1.
        V3D_LtfComposeAddPalette(batch, number + PageFirst(pack, (b1 & 3) + 1) - 1, b1 >> 2);
    }
}

// The body key holds the base layer in bytes 0 and 1, three page layers in bytes 2 to 7, the skin
// entry in bytes 8 and 9, and twelve 16-bit part entries from byte 10.
void ComposeBody(V3DLTFBATCH* batch, V3DLTF* pack, const uint8_t* key) {
    V3D_LtfComposeAddPalette(batch, key[0], key[1]);
    const uint16_t skin = Le16(key + 8);
    // The 16-bit entries pack a 10-bit number under a 6-bit parameter: 0x0C05 is number 5 with
    // parameter 3. Number 0 adds no layer.
    if (skin & 0x3FF)
        V3D_LtfComposeAddPalette(batch, skin & 0x3FF, skin >> 10);
    // Odd j is the upper half of a part and even j the lower half, so each entry of kBodyParts
    // covers two steps.
    for (int j = 1; j <= 12; ++j) {
        const uint16_t entry = Le16(key + 10 + 2 * (j - 1));
        const int number = entry & 0x3FF;
        if (number == 0)
            continue;
        const bool odd = (j & 1) != 0;
        // An upper entry followed by 0xFFFF covers both halves with one texture. The j < 12 test
        // keeps the look-ahead inside the twelve entries.
        const bool merged = odd && j < 12 && Le16(key + 10 + 2 * j) == 0xFFFF;
        const char* part = kBodyParts[(j - 1) / 2];
        int index = -1;
        if (j == 5 && !merged) {
            // The upper right arm's textures are a run from its first one.
            char name[32];
            std::snprintf(name, sizeof name, "ng_%su_tr01", part);
            // Only the first name of the run is looked up and the number counts on from it: number
            // 3 gives first + 2. A merged entry 5 does not come here but takes the named lookup
            // below.
            const int first = V3D_LtfFindTexture(pack, name);
            if (first >= 0)
                index = first + number - 1;
        } else {
            char name[32];
            // For number 5 of the first part this gives "ng_cstu_05" for the upper half,
            // "ng_cstl_05" for the lower and "ng_cstb_05" for a merged pair.
            std::snprintf(name, sizeof name, "ng_%s%c_%02d", part, merged ? 'b' : (odd ? 'u' : 'l'), number);
            index = V3D_LtfFindTexture(pack, name);
        }
        if (index > 0)
            V3D_LtfComposeAddPalette(batch, index, entry >> 10);
        if (merged)
            ++j;  // the merged pair's lower half is drawn with it
    }
    // Pages 2, 3 and 4 read their number and parameter from key bytes 2-3, 4-5 and 6-7. The number
    // is 1-based within its page, as in the head key.
    for (int page = 2; page <= 4; ++page) {
        const uint8_t number = key[2 + 2 * (page - 2)], parameter = key[3 + 2 * (page - 2)];
        if (number)
            V3D_LtfComposeAddPalette(batch, number + PageFirst(pack, page) - 1, parameter);
    }
}

// Copies every face and level of source into target (same size and format); false when a level cannot be locked.
bool CopyLevels(V3DTEXTURE* source, V3DTEXTURE* target) {
    // A count of 0 is treated as 1, so the base level of the first face is still copied.
    const int levels = std::max(1, source->levels), faces = std::max(1, source->faces);
    for (int f = 0; f < faces; ++f)
        for (int k = 0; k < levels; ++k) {
            void *from = nullptr, *to = nullptr;
            int fromPitch = 0, toPitch = 0;
            if (!V3D_LockTextureRead(source, k, f, &from, &fromPitch))
                return false;
            if (!V3D_LockTexture(target, k, f, &to, &toPitch, nullptr)) {
                // The source level is already locked here and has to be unlocked before giving up.
                // Levels copied earlier stay changed in the target, so on false the caller must
                // not treat it as untouched.
                V3D_UnlockTexture(source, k, f);
                return false;
            }
            const int rows = std::max(1, source->height >> k);
            // The two textures may have different pitches; the smaller one keeps each row copy
            // inside both rows.
            const int bytes = std::min(fromPitch, toPitch);
            for (int y = 0; y < rows; ++y)
                std::memcpy(static_cast<uint8_t*>(to) + y * toPitch, static_cast<uint8_t*>(from) + y * fromPitch,
                            size_t(bytes));
            V3D_UnlockTexture(target, k, f);
            V3D_UnlockTexture(source, k, f);
        }
    return true;
}

void ReleaseLTFCallback(LtfRequest* request) {
    // Uses Existing so that a release during shutdown does not create the manager again; without a
    // manager there are no slots to clear.
    if (ResourceMgr* m = ResourceMgr::Existing())
        m->Textures().ReleaseLTF(request);
}

// Looks for an equal key first, so a repeated look shares one request and its texture. On a miss
// it begins a composition and lists the request only once that has succeeded. The caller must set
// *out to null beforehand: it is written only for a new request, and that is how a composition
// still to be queued is told from a hit.
LtfRequest* GetRequest(LtfCache* cache, uint8_t kind, const uint8_t* key, LtfComposite** out) {
    if (!cache || !key)
        return nullptr;
    const int bytes = KeyBytes(kind);
    for (LtfRequest* r : cache->requests)
        if (r->kind == kind && std::memcmp(r->key, key, size_t(bytes)) == 0) {
            // A shared request may still be waiting for its composition, so its texture can be
            // null at this point.
            ++r->refs;
            return r;
        }
    if (!cache->pack)
        return nullptr;
    auto* request = new LtfRequest();
    request->kind = kind;
    std::memcpy(request->key, key, size_t(bytes));
    request->release = &ReleaseLTFCallback;
    LtfComposite* composite = nullptr;
    {
        // The test of composing and its assignment share one lock hold, so two compositions cannot
        // both claim the pack's work texture.
        std::lock_guard<std::mutex> engine(g_ltfEngine);
        // Not while the pack's work texture is locked by a running composition.
        V3DLTFBATCH* batch = cache->composing ? nullptr : V3D_LtfComposeBegin(cache->pack, 0, request);
        if (batch)
            composite = cache->composing = new LtfComposite{batch, request, cache};
    }
    if (!composite) {
        // Nothing was listed yet, so the failed request can simply be deleted, and a later call
        // with the same key tries again.
        delete request;
        return nullptr;
    }
    request->cache = cache;
    cache->requests.push_back(request);
    if (out)
        *out = composite;
    return request;
}

// Takes the request out of its cache without freeing it or its texture. Clearing request->cache
// makes a second call do nothing, and whoever holds the request must still release it.
void Unlist(LtfRequest* request) {
    if (LtfCache* cache = request->cache) {
        auto& list = cache->requests;
        list.erase(std::remove(list.begin(), list.end(), request), list.end());
        request->cache = nullptr;
    }
}

}  // namespace

// ---- Composed textures ----------------------------------------------------------------------------------------------

namespace {

// The caller must hold g_ltfEngine. CompleteLTFs already holds it, and std::mutex cannot be locked
// twice by one thread, so the work is split from EndComposite.
LtfRequest* EndCompositeLocked(LtfComposite* composite) {
    if (!composite)
        return nullptr;
    V3D_LtfComposeEnd(composite->batch);
    // Clearing the mark lets GetRequest begin the next composition on this pack. The comparison
    // leaves another composite's mark alone.
    if (composite->cache && composite->cache->composing == composite)
        composite->cache->composing = nullptr;
    LtfRequest* request = composite->request;
    delete composite;
    return request;
}

}  // namespace

// Deletes the composite, so callers must drop their pointer to it. It must not be called with
// g_ltfEngine held, but a slot lock may be held: the blocking order is slot lock first, engine
// lock second.
LtfRequest* EndComposite(LtfComposite* composite) {
    std::lock_guard<std::mutex> engine(g_ltfEngine);
    return EndCompositeLocked(composite);
}

void SetPackPageContext(V3DLTF* pack, VFDIR* dir) {
    std::lock_guard<std::mutex> engine(g_ltfEngine);
    V3D_LtfSetPageDir(pack, dir);
}

// Heads take slots 0 and 1 and bodies 2 and 3, so skeleton 1 with kind 2 gives slot 3. AddLTF
// accepts -1 and treats it as a refusal.
int LtfSlotFor(int skeletonIndex, int kind) {
    if (skeletonIndex < 0 || skeletonIndex > 1)
        return -1;
    return kind == 1 ? skeletonIndex : kind == 2 ? skeletonIndex + 2 : -1;
}

LtfCache* LtfCache::Create(V3DLTF* pack) {
    auto* cache = new LtfCache();
    cache->pack = pack;
    return cache;
}

// Frees the requests whatever their reference count, so no holder may use one afterwards. The pack
// itself is not closed here.
void LtfCache::Destroy(LtfCache* cache) {
    if (!cache)
        return;
    // A composition of one of its requests still queued or composed would outlive the cache: end it first.
    ResourceMgr* manager = ResourceMgr::Existing();
    // ReleaseLTF ends the composite in a slot but leaves the request list unchanged, so walking
    // the list here is valid. It waits for a slot that is being drawn.
    for (LtfRequest* r : cache->requests)
        if (manager)
            manager->Textures().ReleaseLTF(r);
    if (cache->composing)
        EndComposite(cache->composing);  // begun but never queued
    for (LtfRequest* r : cache->requests) {
        // Safe only after the compositions have ended, since a composite still points at its
        // request.
        if (r->texture)
            V3D_ReleaseTexture(r->texture);
        delete r;
    }
    delete cache;
}

LtfRequest* LtfCache::GetHeadRequest(LtfCache* cache, const uint8_t key[kLtfHeadKeyBytes], LtfComposite** out) {
    return GetRequest(cache, 1, key, out);
}

LtfRequest* LtfCache::GetBodyRequest(LtfCache* cache, const uint8_t key[kLtfBodyKeyBytes], LtfComposite** out) {
    return GetRequest(cache, 2, key, out);
}

void LtfCache::Release(LtfCache* cache, LtfRequest* request, bool releaseTexture) {
    // A request that already left its cache (its composition was refused) is released all the same.
    (void)cache;
    // While other references remain, only the count changes; releaseTexture matters just for the
    // last one.
    if (!request || --request->refs > 0)
        return;
    // Unlisting comes first so the cache can no longer hand out the request. The callback then
    // ends a composition that is still in a slot, which has to happen before the delete because
    // the composite points at the request.
    Unlist(request);
    if (request->release)
        request->release(request);
    // With releaseTexture false the texture outlives the request, and the caller must have taken
    // over the pointer.
    if (releaseTexture && request->texture)
        V3D_ReleaseTexture(request->texture);
    delete request;
}

TextureStreamHooks& TextureStreamHookTable() {
    static TextureStreamHooks hooks;
    return hooks;
}

// ---- The streamer ---------------------------------------------------------------------------------------------------

TextureStreamer::TextureStreamer() : slots_(new V3DTEXLOAD[kSlots]()) {}

TextureStreamer::~TextureStreamer() {
    // Reset must run before the array is freed, because toLoad_ and loaded_ can hold pointers into
    // slots_.
    Reset();
    delete[] slots_;
}

// Frees only records made by QueueTextures. Slot records pass through the same queues without the
// heap flag and belong to slots_, so for them this does nothing.
void TextureStreamer::Drop(V3DTEXLOAD* record) {
    if (record && (record->resourceFlags & kTexLoadHeapCopy))
        delete record;
}

// Takes one use on each accepted texture and queues its own copy of the record, so the caller's
// array may go away after the call. Entries without a name or texture, or naming white.pcx, are
// skipped.
void TextureStreamer::QueueTextures(const V3DTEXLOAD* entries, int count) {
    for (int i = 0; entries && i < count; ++i) {
        const V3DTEXLOAD& e = entries[i];
        if (!e.name || !e.name[0] || std::strstr(e.name, "white.pcx") || !e.texture)
            continue;
        if (!V3D_AddTextureUse(e.texture))
            continue;  // another model uses it already
        auto* copy = new V3DTEXLOAD(e);
        copy->resourceFlags |= kTexLoadHeapCopy;
        toPrepare_.PushBack(copy);
    }
}

void TextureStreamer::QueuePackTextures(V3DMATPACKSET* set) {
    if (!set || set->entryCount <= 0)
        return;
    std::vector<V3DTEXLOAD> records(size_t(set->entryCount));
    int filled = 0;
    for (int i = 0; i < set->entryCount; ++i) {
        // The record is cleared before each read, and filled advances only on success, so a failed
        // entry leaves no gap and no old values.
        records[size_t(filled)] = V3DTEXLOAD{};
        if (V3D_MatPack_GetEntry(set, i, &records[size_t(filled)]))
            ++filled;
    }
    QueueTextures(records.data(), filled);
}

void TextureStreamer::FinishTextures() {
    // Moves at most kPerFrame records through each of the two stages per call to bound the frame's
    // cost: 25 waiting records need three calls, for 10, 10 and 5.
    for (int i = 0; i < kPerFrame; ++i) {
        V3DTEXLOAD* record = toPrepare_.PopFront();
        if (!record)
            break;
        // A requeued record skips Prepare and goes straight back to the loader. Clearing the mark
        // keeps it from counting as requeued on a later pass.
        if (V3D_TexLoad_IsRequeued(record)) {
            V3D_TexLoad_ClearRequeued(record);
            toLoad_.PushBack(record);
        } else if (!V3D_TexLoad_IsPrepared(record) && V3D_TexLoad_Prepare(record)) {
            toLoad_.PushBack(record);
        } else {
            Drop(record);
        }
    }
    for (int i = 0; i < kPerFrame; ++i) {
        V3DTEXLOAD* record = loaded_.PopFront();
        if (!record)
            break;
        // Finish comes before Drop, since Drop may delete the record. Failed decodes come through
        // here too.
        V3D_TexLoad_Finish(record);
        Drop(record);
    }
}

void TextureStreamer::LoadNextTexture() {
    V3DTEXLOAD* record = toLoad_.PopFront();
    if (!record)
        return;
    LogPrintf(25, "Loading Texture: %s", record->name ? record->name : "");
    // Held only for the decode, so StreamTextures can tell from a failed try_lock that a slot
    // record may be changing.
    std::unique_lock<std::mutex> decoding(decoding_);
    const bool decoded = V3D_TexLoad_SafeLoad(textureDir, record) != 0;
    decoding.unlock();
    if (!decoded) {
        LogPrintf(2, "V3D_TexLoad_SafeLoad Failed!");
        // A failed record goes to the loaded queue even when it belongs to a slot, because the
        // slot scan finishes only records that report being loaded.
        loaded_.PushBack(record);
    } else if (record->resourceFlags & (kTexLoadHeapCopy | kTexLoadFinishQueue)) {
        // A slot record has flags 0 and is not queued after success: StreamTextures finds it by
        // its loaded state.
        loaded_.PushBack(record);
    }
}

void TextureStreamer::StreamTextures(V3DSCENE* scene, const double* viewpoint) {
    if (!streaming)
        return;
    // Slot records are not handed back through a queue: their decoded state is read while no decode runs (a frame
    // never waits for one; the scan waits for the next frame instead).
    std::unique_lock<std::mutex> decoding(decoding_, std::try_to_lock);
    if (!decoding.owns_lock())
        return;
    // The two indexes describe the free run at the start of the array; kSlots for firstBusy means
    // that no slot is busy.
    int firstFree = -1, firstBusy = kSlots;
    for (int i = 0; i < kSlots; ++i) {
        V3DTEXLOAD& s = slots_[i];
        bool free = !s.texture || !V3D_TexLoad_IsPrepared(&s);
        // A decoded slot is finished here on the main thread and can be refilled in the same call.
        if (!free && V3D_TexLoad_IsLoaded(&s)) {
            V3D_TexLoad_Finish(&s);
            s.texture = nullptr;
            free = true;
        }
        if (free) {
            if (firstFree < 0)
                firstFree = i;
        } else if (firstBusy == kSlots) {
            firstBusy = i;
        }
    }
    TextureStreamHooks& hooks = TextureStreamHookTable();
    // Both are the lowest index of their kind, so a usable run starts at slot 0. With slots 0 to
    // 11 free and 12 busy, n is 12; with slot 0 busy nothing is requested, even if later slots are
    // free.
    if (firstFree < 0 || firstBusy <= firstFree || !hooks.selectTextures)
        return;
    const int n = firstBusy - firstFree;
    V3DTEXTURE* release[kPerFrame] = {};
    int releaseCount = 0;
    int filled = hooks.selectTextures(scene, viewpoint, slots_ + firstFree, n, release, kPerFrame, &releaseCount);
    // The hook's count is limited to the records it was offered, so the loop cannot run into a
    // busy slot.
    filled = std::clamp(filled, 0, n);
    for (int i = firstFree; i < firstFree + filled; ++i) {
        V3DTEXLOAD& s = slots_[i];
        s.resourceFlags = 0;  // the slot scan finishes it
        // A temporary record needs no use count. A slot skipped here was never prepared, so the
        // next scan sees it as free.
        if (!s.temporary && (!s.texture || !V3D_AddTextureUse(s.texture)))
            continue;
        if (V3D_TexLoad_Prepare(&s)) {
            toLoad_.PushBack(&s);
        } else {
            LogPrintf(2, "V3D_TexLoad_Prepare Failed: %s", s.name ? s.name : "");
            // Gives back the use taken above, which temporary records never took.
            if (!s.temporary)
                V3D_RemoveTextureUse(s.texture);  // unloads its device data at 0
        }
    }
    for (int i = 0; i < std::clamp(releaseCount, 0, kPerFrame); ++i)
        if (release[i] && V3D_GetTextureUseCount(release[i]) != 0)
            V3D_RemoveTextureUse(release[i]);
}

// Takes over the composite in every case: it is either stored in the slot or ended here, so the
// caller must not use it after false.
bool TextureStreamer::AddLTF(int slot, LtfComposite* composite) {
    if (!composite)
        return false;
    if (slot >= 0 && slot < kLtfSlotCount) {
        LtfSlot& s = ltf_[slot];
        std::lock_guard<std::mutex> lock(s.lock);
        if (s.state == 0) {
            s.composite = composite;
            s.state = 1;
            return true;
        }
        LogPrintf(12, "[ResourceMgr::AddLTF] LTF:%d Occupied:%d", slot, int(s.state));
    }
    // Refused: end it (else its pack stays locked for good); its request leaves the cache, so the same key later
    // begins a fresh composition.
    if (LtfRequest* request = EndComposite(composite))
        Unlist(request);
    return false;
}

// Draws every queued slot in turn. Each slot lock is held through its draw, so ReleaseLTF and
// Reset wait for the draw to end before they free the composite.
void TextureStreamer::ComposeLTFs() {
    for (int i = 0; i < kLtfSlotCount; ++i) {
        LtfSlot& s = ltf_[i];
        std::lock_guard<std::mutex> lock(s.lock);
        if (s.state != 1 || !s.composite)
            continue;
        LtfComposite* c = s.composite;
        if (!c->request) {
            // EndComposite takes the engine lock itself, so this has to come before the locked
            // block below.
            EndComposite(c);
            s.composite = nullptr;
            s.state = 0;
            continue;
        }
        V3DLTF* pack = c->cache ? c->cache->pack : nullptr;
        LogPrintf(15, "Loading %d LTF: %08X", i, unsigned(uintptr_t(pack ? V3D_LtfGetTexture(pack) : nullptr)));
        {
            // Looking up and adding layers uses the engine's shared state and needs the lock; the
            // block ends before the draw, which can then run while other packs use the engine.
            std::lock_guard<std::mutex> engine(g_ltfEngine);
            if (c->request->kind == 1)
                ComposeHead(c->batch, pack, c->request->key);
            else
                ComposeBody(c->batch, pack, c->request->key);
        }
        V3D_LtfComposeDraw(c->batch);
        // Set only after the draw, because state 2 is what lets CompleteLTFs read the work
        // texture.
        s.state = 2;
    }
}

void TextureStreamer::FinishRequest(LtfRequest* request, V3DLTF* pack) {
    if (request->kind != 1 && request->kind != 2)
        return;
    V3DTEXTURE* source = pack ? pack->work : nullptr;
    if (source) {
        // Copying in place keeps the texture pointer valid for its users. If the widths differ or
        // a lock fails, the old texture is released and replaced by a duplicate, which also covers
        // a copy that stopped halfway.
        if (request->reuse && request->texture && request->texture->width == source->width &&
            CopyLevels(source, request->texture)) {
            // copied in place
        } else {
            if (request->texture)
                V3D_ReleaseTexture(request->texture);
            request->texture = V3D_DuplicateTexture(source);
        }
    }
    const TextureStreamHooks& hooks = TextureStreamHookTable();
    const V3DPALETTE* palette = hooks.findPalette ? hooks.findPalette("ltf_spec") : nullptr;
    if (palette && request->texture) {
        int red = 0, green = 0, blue = 0;
        // Key byte 1, the base layer's parameter, selects the palette entry whose colour becomes
        // the texture's colour key.
        V3D_GetPaletteColor(palette, request->key[1], &red, &green, &blue, nullptr);
        V3D_SetTextureColorKey(request->texture, red, green, blue);
    }
}

void TextureStreamer::CompleteLTFs() {
    std::unique_lock<std::mutex> engine(g_ltfEngine, std::try_to_lock);
    if (!engine.owns_lock())
        return;  // a composition is being drawn: next frame
    for (int i = 0; i < kLtfSlotCount; ++i) {
        LtfSlot& s = ltf_[i];
        // This takes the engine lock before a slot lock, the reverse of ComposeLTFs. Trying
        // instead of waiting keeps the two threads from blocking each other; a skipped slot stays
        // at state 2 for a later call.
        std::unique_lock<std::mutex> lock(s.lock, std::try_to_lock);
        if (!lock.owns_lock() || s.state != 2 || !s.composite)
            continue;
        LtfComposite* c = s.composite;
        // Read before the composite is ended, because that deletes it.
        V3DLTF* pack = c->cache ? c->cache->pack : nullptr;
        LogPrintf(15, "Completing %d LTF: %08X", i, unsigned(uintptr_t(pack ? V3D_LtfGetTexture(pack) : nullptr)));
        // The composition must end before FinishRequest, which reads the pack's work texture that
        // the composition held locked.
        if (LtfRequest* request = EndCompositeLocked(c))
            FinishRequest(request, pack);
        s.composite = nullptr;
        s.state = 0;
    }
}

void TextureStreamer::ReleaseLTF(LtfRequest* request) {
    for (int i = 0; i < kLtfSlotCount; ++i) {
        LtfSlot& s = ltf_[i];
        std::lock_guard<std::mutex> lock(s.lock);
        // Matches by request pointer in any occupied state, so both a queued and a finished
        // composition are ended and the slot is freed without touching the request's texture.
        if (s.state != 0 && s.composite && s.composite->request == request) {
            LogPrintf(12, "ResourceMgr::ReleaseLTF [LTF:%d]", i);
            EndComposite(s.composite);
            s.composite = nullptr;
            s.state = 0;
        }
    }
}

int TextureStreamer::SlotState(int slot) {
    if (slot < 0 || slot >= kLtfSlotCount)
        return -1;
    std::lock_guard<std::mutex> lock(ltf_[slot].lock);
    return ltf_[slot].state;
}

// Expects the loader thread to be idle: a record it has popped is in no queue and would be missed.
// Records still waiting in toPrepare_ are only dropped, while prepared ones have to be finished
// first.
void TextureStreamer::Reset() {
    for (V3DTEXLOAD* r : toPrepare_.TakeAll())
        Drop(r);
    for (LockedQueue<V3DTEXLOAD>* q : {&toLoad_, &loaded_})
        for (V3DTEXLOAD* r : q->TakeAll()) {
            if (V3D_TexLoad_IsPrepared(r))
                V3D_TexLoad_Finish(r);  // unlocks its levels
            Drop(r);
        }
    // Covers slot records that were decoded and left in place, which no queue holds.
    for (int i = 0; i < kSlots; ++i)
        if (slots_[i].texture && V3D_TexLoad_IsPrepared(&slots_[i])) {
            V3D_TexLoad_Finish(&slots_[i]);
            slots_[i].texture = nullptr;
        }
    for (int i = 0; i < kLtfSlotCount; ++i) {
        LtfSlot& s = ltf_[i];
        std::lock_guard<std::mutex> lock(s.lock);
        if (s.state != 0)
            LogPrintf(12, "ResourceMgr::Reset [LTF:%d]", i);
        // The request is neither unlisted nor freed; it stays with its cache and its holders.
        if (s.composite)
            EndComposite(s.composite);
        s.composite = nullptr;
        s.state = 0;
    }
}

// ---- The painted textures' services --------------------------------------------------------------------------------

void RegisterPaintLinks() {
    PaintLinks& links = PaintLink();
    links.findSet = [](int kind, const char* skeleton) -> LtfCache* {
        // A lookup uses Existing and so never creates the asset cache, while addSet below uses
        // Instance.
        Resource* cache = Resource::Existing();
        if (!cache || !skeleton)
            return nullptr;
        AssetTable& sets = kind == kLtfHead ? cache->headTextureSets : cache->bodyTextureSets;
        return static_cast<LtfCache*>(sets.Find(skeleton));
    };
    links.addSet = [](int kind, const char* skeleton, V3DLTF* file) -> LtfCache* {
        Resource* cache = Resource::Instance();
        if (!file || !skeleton)
            return nullptr;
        // The file context is set before the set can be found, so no composition can begin on the
        // pack without it.
        SetPackPageContext(file, cache->textureDir);
        LtfCache* set = LtfCache::Create(file);
        AssetTable& sets = kind == kLtfHead ? cache->headTextureSets : cache->bodyTextureSets;
        if (!sets.Add(skeleton, set)) {
            // The table did not take the set, so it is destroyed here; the file is left to the
            // caller.
            LtfCache::Destroy(set);
            return nullptr;
        }
        return set;
    };
    links.findOrAddRecord = [](LtfCache* set, int kind, const uint8_t* key, LtfComposite** compose) {
        return kind == kLtfHead ? LtfCache::GetHeadRequest(set, key, compose)
                                : LtfCache::GetBodyRequest(set, key, compose);
    };
    links.releaseRecord = [](LtfRequest* record, bool releaseTexture) {
        LtfCache::Release(record ? record->cache : nullptr, record, releaseTexture);
    };
    links.addLTF = [](int kind, const char* skeleton, LtfComposite* compose) {
        const int slot = LtfSlotFor(Resource::PlayerSkeletonIndex(skeleton), kind);
        if (ResourceMgr* m = ResourceMgr::Existing())
            return m->Textures().AddLTF(slot, compose);
        // Without a manager this does what a refusal in AddLTF does: the pack is unlocked and the
        // request unlisted, so the same key can begin again later.
        if (LtfRequest* request = EndComposite(compose))
            Unlist(request);
        return false;
    };
    links.bodyHairVariants = [] { return int(BodyHairTintCount); };
}

void DestroyTextureSets(AssetTable& sets) {
    sets.ForEach([](const char*, int32_t, void* set) { LtfCache::Destroy(static_cast<LtfCache*>(set)); });
    // The table still holds pointers to the destroyed sets until it is cleared.
    sets.Clear();
}
