// Texture streaming by distance: the scene's two level arrays, the wanted levels from the objects' distances, the
// requests and evictions, entry sizes and the statistics of the texture report.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "math/fast_sqrt.h"
#include "models/v3d_instance.h"
#include "platform/os/byte_order.h"
#include "render/matlib.h"
#include "render/matpack.h"
#include "render/texture_manager.h"
#include "render/v3d_texture.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_texture_stream.h"

namespace {

// Decides from the distance between a viewer and the scene's objects which pack textures should be
// loaded, at small or full size, and which can go. V3D_ScheduleTextureStreaming drives it: the
// tree scheduler takes its share, V3D_ComputeTextureDemand raises streamWanted from the object
// lists, and each entry is then compared with streamCurrent to fill the caller's request and
// eviction arrays. Nothing is loaded or freed here; the caller acts on those arrays. A requested
// texture is flagged pending and passed over until the flag is cleared, which
// V3D_ResetTextureStream does while reading the levels afresh from the loaded textures.
constexpr int kSmallWidth = 128;  // a small version is at most this wide
constexpr int kMaxBias = 15;      // 1.5^bias stays finite and the histogram slot in range

// Shared by all scenes; an instance's bias scales it per object.
float g_streamDistance = V3D_TEXSTREAM_DEFAULT_DISTANCE;

const V3DMATPACKSET* SetOf(const V3DMATLIB* library) {
    return library ? static_cast<const V3DMATPACKSET*>(library->packSet) : nullptr;
}

// There is no range check: the entry must lie below the pack's packEntryCount.
const uint8_t* EntryHeader(const V3DMATPACK* pack, int entry) {
    return pack->entryData + pack->entryOffsets[entry];
}

// A missing instance counts as bias 0.
int Bias(const V3DINSTANCE* instance) {
    return std::clamp(instance ? instance->textureBias : 0, -kMaxBias, kMaxBias);
}

// Calls use(pack index, use entry or 0 when there is no use array) for the textures of a material set.
template <class Use>
void ForSetTextures(const V3DMATPACKSET* set, const V3DINSTANCE* instance, int entries, Use use) {
    if (!set || !set->entryIndices)
        return;
    for (int j = 0; j < set->entryCount; ++j) {
        const int entry = set->entryIndices[j];
        // The use array runs parallel to the set's own list, so it is indexed by j and not by the
        // pack entry.
        if (entry >= 0 && entry < entries)
            use(entry, instance && instance->textureLevels ? instance->textureLevels[j] : 0);
    }
}

// Keeps the highest level asked for: with one user at level 3 and another at 5, the entry ends at
// 5. It never lowers a value, so streamWanted must be zeroed before a pass.
void RaiseWanted(V3DSCENE* scene, V3DMATPACK* pack, const V3DMATPACKSET* set, V3DINSTANCE* instance, int level) {
    if (!set || !instance)
        return;
    V3D_ComputeInstanceTextureUse(const_cast<V3DMATPACKSET*>(set), pack, instance);
    if (!instance->textureLevels)
        return;
    ForSetTextures(set, instance, scene->streamTextureCount, [&](int entry, int use) {
        // A use of -1 excludes that texture of the set for this instance.
        if (use != -1 && scene->streamWanted[entry] < level)
            scene->streamWanted[entry] = level;
    });
}

// Puts a loaded width on the scale of the wanted levels: 32 gives 1, 64 gives 2, 128 gives 3 and
// 512 gives 5. Widths below 16 come out negative, which the scheduler treats like any level below
// 2.
int CurrentLevel(const V3DTEXTURE* texture) {
    return texture && V3D_GetTextureUseCount(const_cast<V3DTEXTURE*>(texture)) != 0 ? V3D_FloorLog2(texture->width) - 4
                                                                                    : 0;
}

}  // namespace

// Rounds down, so 1023 gives 9 and 1024 gives 10; zero and negative input give 0.
int V3D_FloorLog2(int n) {
    int halvings = 0;
    while (n > 1) {
        n >>= 1;
        ++halvings;
    }
    return halvings;
}

// Reads the format code at byte 0, little-endian width and height at 5 and 7, and the level count
// at 10. Unknown formats count as 0 bytes. The 64-bit operands keep large dimensions from
// overflowing.
int64_t V3D_TextureEntrySize(const uint8_t* header) {
    if (!header)
        return 0;
    const int64_t w = os::LoadLE16(header + 5), h = os::LoadLE16(header + 7);
    int64_t size = 0;
    switch (header[0]) {
        case 0:
        case 2:
            size = 2 * w * h;
            break;
        case 1:
        case 3:
            size = 4 * w * h;
            break;
        case 16:
            // Sides round up to whole 4 x 4 blocks: 6 x 6 takes 2 x 2 blocks of 8 bytes, 32 in
            // all.
            size = ((w + 3) / 4) * ((h + 3) / 4) * 8;
            break;
        case 32:
        case 48:
        case 64:
        case 80:
            size = ((w + 3) / 4) * ((h + 3) / 4) * 16;
            break;
        default:
            return 0;
    }
    // A full mip chain adds about a third: 256 x 256 in format 32 is 65536 bytes, reported as
    // 87381.
    return header[10] > 1 ? size * 4 / 3 : size;
}

void V3D_SetTextureStreamDistance(float distance) {
    // An infinite distance would halve for ever when the levels are counted.
    if (std::isfinite(distance) && distance != 0)
        g_streamDistance = distance;
}

float V3D_GetTextureStreamDistance() {
    return g_streamDistance;
}

// Brings the arrays to the pack's entry count and rereads what is loaded. Textures still pending
// become eligible for requests again.
void V3D_ResetTextureStream(V3DSCENE* scene) {
    V3DMATPACK* pack = V3D_MatPack_Get();
    if (!scene || !pack)
        return;
    const int count = std::max(pack->packEntryCount, 0);
    if (scene->streamTextureCount != count) {
        V3D_FreeHook(scene->streamCurrent);
        V3D_FreeHook(scene->streamWanted);
        scene->streamCurrent = scene->streamWanted = nullptr;
        // The count stays 0 until both arrays exist, so after a failed allocation the demand pass
        // returns early and the next scheduling call tries again.
        scene->streamTextureCount = 0;
        if (count > 0) {
            scene->streamCurrent = static_cast<int32_t*>(V3D_MallocHook(sizeof(int32_t) * size_t(count)));
            scene->streamWanted = static_cast<int32_t*>(V3D_MallocHook(sizeof(int32_t) * size_t(count)));
            if (!scene->streamCurrent || !scene->streamWanted) {
                V3D_FreeHook(scene->streamCurrent);
                V3D_FreeHook(scene->streamWanted);
                scene->streamCurrent = scene->streamWanted = nullptr;
                return;
            }
            std::memset(scene->streamWanted, 0, sizeof(int32_t) * size_t(count));
            scene->streamTextureCount = count;
        }
    }
    for (int i = 0; i < scene->streamTextureCount; ++i) {
        V3DTEXTURE* texture = pack->entryTextures[i];
        if (texture)
            texture->flags &= ~V3D_TEX_STREAMPENDING;
        scene->streamCurrent[i] = CurrentLevel(texture);
    }
}

// Expects streamWanted to be zeroed by the caller, and may run over several lists in turn to
// accumulate their demand.
void V3D_ComputeTextureDemand(V3DSCENE* scene, V3DMATPACK* pack, V3DLISTNODE* first, const double viewer[3]) {
    if (!scene || !pack || !viewer || scene->streamTextureCount <= 0)
        return;
    for (V3DLISTNODE* node = first; node; node = node->next) {
        auto* object = static_cast<V3DOBJECT*>(node->data);
        if (!object || (object->flags & V3D_OBJF_HIDDEN))
            continue;
        // Subtracting in double before narrowing keeps precision far from the origin. Height is
        // ignored; only the x and y distance counts.
        const float dx = float(object->centre[0] - viewer[0]), dy = float(object->centre[1] - viewer[1]);
        const float d2 = dx * dx + dy * dy;
        const float radius = float(object->radius);
        V3DINSTANCE* instance = object->instance;
        const float range = g_streamDistance * float(std::pow(1.5, Bias(instance)));
        // Comparing squares spares distant objects the root, and the negated form also skips a NaN
        // distance.
        if (!(d2 <= (range + radius) * (range + radius)))
            continue;
        float t = V3D_FastSqrt(d2) - radius;
        if (t < 1)
            t = 1;
        // Beyond 0.65 of the range the object asks for nothing: at range 4000 that is past 2600.
        if (t > 0.65f * range || t > range)
            continue;
        int level = 0;
        // The level is the number of halvings until the range drops below the distance. From 4000,
        // a distance of 1000 passes 2000 and 1000 and stops at 500, level 3; a distance of 400
        // stops at 250, level 4. Distances between 2000 and 2600 give level 1.
        for (float r = range; level < 64;) {
            r *= 0.5f;
            ++level;
            if (r < t)
                break;
        }
        RaiseWanted(scene, pack, SetOf(object->matLib), instance, level);
        // Hooked models take the level of the object carrying them, with its distance and bias,
        // but their own material set and instance.
        for (V3DLISTNODE* h = object->hooks ? object->hooks->head : nullptr; h; h = h->next) {
            const auto* record = static_cast<const V3DHOOKRECORD*>(h->data);
            if (record)
                RaiseWanted(scene, pack, SetOf(reinterpret_cast<V3DMATLIB*>(record->second)),
                            reinterpret_cast<V3DINSTANCE*>(record->first), level);
        }
    }
}

// Counters must hold count entries and the histogram V3D_TEXSTREAM_HISTOGRAM slots; both are added
// to, not cleared. Either may be null.
void V3D_CountTextureUses(V3DLISTNODE* first, int32_t* counters, int count, int32_t* histogram) {
    for (V3DLISTNODE* node = first; node; node = node->next) {
        const auto* object = static_cast<const V3DOBJECT*>(node->data);
        const V3DMATPACKSET* set = object ? SetOf(object->matLib) : nullptr;
        if (!set)
            continue;
        // One count per object with a material set, hooked models excluded; negative biases share
        // slot 0.
        if (histogram)
            ++histogram[std::clamp(Bias(object->instance), 0, V3D_TEXSTREAM_HISTOGRAM - 1)];
        if (!counters)
            continue;
        ForSetTextures(set, nullptr, count, [&](int entry, int) { ++counters[entry]; });
        for (V3DLISTNODE* h = object->hooks ? object->hooks->head : nullptr; h; h = h->next) {
            const auto* record = static_cast<const V3DHOOKRECORD*>(h->data);
            if (record)
                ForSetTextures(SetOf(reinterpret_cast<V3DMATLIB*>(record->second)), nullptr, count,
                               [&](int entry, int) { ++counters[entry]; });
        }
    }
}

void V3D_GetTextureStreamStats(V3DSCENE* scene, int* loadedCount, int64_t* loadedBytes, int64_t* usedBytes,
                               int32_t* histogram) {
    // Outputs are cleared before the early return, so without a scene or pack the caller reads
    // zeros.
    if (loadedCount)
        *loadedCount = 0;
    if (loadedBytes)
        *loadedBytes = 0;
    if (usedBytes)
        *usedBytes = 0;
    if (histogram)
        std::memset(histogram, 0, sizeof(int32_t) * V3D_TEXSTREAM_HISTOGRAM);
    V3DMATPACK* pack = V3D_MatPack_Get();
    if (!scene || !pack)
        return;
    const int count = std::min(scene->streamTextureCount, pack->packEntryCount);
    if (usedBytes && count > 0) {
        auto* uses = static_cast<int32_t*>(V3D_MallocHook(sizeof(int32_t) * size_t(count)));
        if (uses) {
            std::memset(uses, 0, sizeof(int32_t) * size_t(count));
            for (int list : {V3D_SCENELIST_MODELS, V3D_SCENELIST_INTERIORS})
                V3D_CountTextureUses(scene->lists[list] ? scene->lists[list]->head : nullptr, uses, count, histogram);
            // Each entry in use adds its full pack size once, however many objects share it,
            // whereas the loaded bytes follow the textures' actual sizes.
            for (int i = 0; i < count; ++i)
                if (uses[i])
                    *usedBytes += V3D_TextureEntrySize(EntryHeader(pack, i));
            V3D_FreeHook(uses);
        }
    }
    for (int i = 0; i < count; ++i) {
        V3DTEXTURE* texture = pack->entryTextures[i];
        if (texture && V3D_GetTextureUseCount(texture) != 0) {
            if (loadedCount)
                ++*loadedCount;
            if (loadedBytes)
                *loadedBytes += texture->byteSize;
        }
    }
}

// Requests must have room for limit pointers and evictions for V3D_TEXSTREAM_MAX_EVICTIONS;
// loadedWords may be null. Tree results fill the front of each array and the pack's follow.
void V3D_ScheduleTextureStreaming(const double* viewer, V3DSCENE* scene, int limit, V3DTEXLOAD** requests,
                                  int32_t* loadedWords, V3DTEXTURE** evictions, int* requestCount, int* evictionCount) {
    if (requestCount)
        *requestCount = 0;
    if (evictionCount)
        *evictionCount = 0;
    V3DMATPACK* pack = V3D_MatPack_Get();
    if (!scene || !requests || !evictions || !pack)
        return;
    // The trees' textures first, within their own small allowance.
    int treeLoads = 0, treeReleases = 0;
    if (auto schedule = V3D_SceneOwners().scheduleTreeTextures) {
        const int treeLimit = std::clamp(limit, 0, V3D_TEXSTREAM_TREE_LIMIT);
        schedule(treeLimit, requests, V3D_TEXSTREAM_TREE_LIMIT, evictions, &treeLoads, &treeReleases);
        // The returned counts become offsets into the caller's arrays, so they are held to the
        // limits that were passed in.
        treeLoads = std::clamp(treeLoads, 0, treeLimit);
        treeReleases = std::clamp(treeReleases, 0, V3D_TEXSTREAM_TREE_LIMIT);
        if (loadedWords)
            for (int i = 0; i < treeLoads; ++i)
                loadedWords[i] =
                    requests[i] && requests[i]->texture && V3D_GetTextureUseCount(requests[i]->texture) != 0;
    }
    limit -= treeLoads;
    int allowance = V3D_TEXSTREAM_MAX_EVICTIONS - treeReleases;
    int made = 0, evicted = 0;
    if (scene->streamTextureCount == 0)
        V3D_ResetTextureStream(scene);
    if (scene->streamTextureCount > 0) {
        // Entries no object asks for in this call must fall back to 0, since that is what makes
        // them evictable.
        std::memset(scene->streamWanted, 0, sizeof(int32_t) * size_t(scene->streamTextureCount));
        const double* at = viewer ? viewer : scene->reference;
        for (int list : {V3D_SCENELIST_MODELS, V3D_SCENELIST_INTERIORS})
            V3D_ComputeTextureDemand(scene, pack, scene->lists[list] ? scene->lists[list]->head : nullptr, at);
        const int count = std::min(scene->streamTextureCount, pack->packEntryCount);
        // Entries are taken in pack order, and the pass ends when either budget runs out. Later
        // entries get their turn in a following call, because the earlier ones are then pending.
        for (int i = 0; i < count && limit > 0 && allowance > 0; ++i) {
            V3DTEXTURE* texture = pack->entryTextures[i];
            if (!texture || (texture->flags & V3D_TEX_STREAMPENDING))
                continue;
            const int w = scene->streamWanted[i];
            int& c = scene->streamCurrent[i];
            // Level 1 lies between the two rules, neither evicted nor requested, so a texture near
            // the edge does not flip between loading and release. One loaded at level 1 or below
            // is left alone.
            if (w == 0 && c >= 2) {
                c = 0;
                evictions[treeReleases + evicted++] = texture;
                --allowance;
                continue;
            }
            if (w < 2 || c >= w)
                continue;
            const uint8_t* header = EntryHeader(pack, i);
            const int mips = header[10], entryWidth = os::LoadLE16(header + 5);
            const bool loaded = V3D_GetTextureUseCount(texture) != 0;
            // Above level 3 the full size is wanted. A loaded single-level texture has no smaller
            // version to replace, and the width is compared with the capped size because an entry
            // wider than the maximum can never reach its own width.
            if (w > 3) {
                if (mips == 0 || (mips == 1 && loaded) ||
                    (mips >= 2 && texture->width == std::min(entryWidth, V3D_GetMaxTextureSize())))
                    continue;
            } else if (loaded) {
                // Any loaded version satisfies levels 2 and 3: one 64 wide is not replaced by one
                // 128 wide.
                continue;
            }
            V3DTEXLOAD* record = requests[treeLoads + made];
            if (!record)
                continue;
            V3D_MatPack_GetPackEntry(i, record);
            if (w <= 3 && record->levels > 1) {
                // Drops mips from the top: 1024 with 11 levels becomes 128 with 8, and 258 with 9
                // becomes 64 with 7 because 129 is still too wide. With few mips it stops early:
                // 1024 with 2 levels ends at 512 with 1.
                while (record->width > kSmallWidth && record->levels > 1) {
                    record->width >>= 1;
                    record->height >>= 1;
                    --record->levels;
                }
                record->width = std::max(record->width, 1);
                // A flat texture can lose its height while its width is halved: 1024 x 4 would
                // reach 128 x 0.
                record->height = std::max(record->height, 1);
            }
            // 1 marks a full-size load over a smaller version already loaded.
            if (loadedWords)
                loadedWords[treeLoads + made] = w > 3 && loaded ? 1 : 0;
            // Recorded at request time, before the load happens, so the same level is not asked
            // for twice; only a higher one can pass the test above.
            c = w;
            texture->flags |= V3D_TEX_STREAMPENDING;
            ++made;
            --limit;
        }
    }
    if (requestCount)
        *requestCount = treeLoads + made;
    if (evictionCount)
        *evictionCount = treeReleases + evicted;
}
