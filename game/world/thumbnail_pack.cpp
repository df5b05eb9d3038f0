// The thumbnail pack: the file's checks, the index and the textures.
#include "game/world/thumbnail_pack.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/file_layer.h"
#include "core/log.h"
#include "render/media_owners.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

// A power of two, so the remainder in Thumbnail_FindIndex and the mask 63 in Thumbnail_Find choose
// the same bucket. Changing it means changing that mask and the file's index size.
constexpr int kBuckets = 64;
constexpr int32_t kMaxThumbnails = 65536;
// Indexed by variant - 1, which relies on Validate accepting only variants 1 to 5.
constexpr int32_t kFormatCodes[5] = {V3D_FMT_DXT1, V3D_FMT_DXT2, V3D_FMT_DXT3, V3D_FMT_DXT4, V3D_FMT_DXT5};

// One name of the index: its full hash and the position of its texture in Pack::textures.
struct Entry {
    uint32_t hash;
    uint32_t number;
};
// A run of entries that share a hash remainder; count 0 is an empty bucket.
struct Bucket {
    int32_t first;
    int32_t count;
};

struct Pack {
    bool loaded = false;
    Bucket buckets[kBuckets] = {};
    std::vector<Entry> entries;
    std::vector<V3DTEXTURE*> textures;
};
Pack g_pack;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The bytes of one record's level 0 (at least one block).
size_t RecordDataSize(uint16_t descriptor) {
    // The descriptor holds height in bits 0-5, width in bits 6-11 and the variant above. 0x1820 is
    // variant 1 at 32 by 32: 64 blocks of 8 bytes, or 512 bytes.
    const int height = descriptor & 63, width = (descriptor >> 6) & 63, variant = descriptor >> 12;
    const size_t blocks = size_t(std::max(1, (width + 3) / 4)) * size_t(std::max(1, (height + 3) / 4));
    return blocks * (variant == 1 ? 8 : 16);
}

// Checks the whole file before anything is made: every count, range and record inside the bytes read.
bool Validate(const std::vector<uint8_t>& file, int32_t* countOut, int32_t* dataSizeOut, int32_t* entryCountOut) {
    // The file is read from its end: records, 64 buckets of 8 bytes, entries of 8 bytes, then
    // count and data size. One 514-byte record and one entry make 514 + 512 + 8 + 8 = 1042 bytes.
    if (file.size() < 8 || file.size() > 0x7FFFFFFF)
        return false;
    const size_t size = file.size();
    const int32_t count = int32_t(Le32(&file[size - 8]));
    const int32_t dataSize = int32_t(Le32(&file[size - 4]));
    // Bounding dataSize here keeps the unsigned subtraction below from wrapping.
    if (count < 1 || count > kMaxThumbnails || dataSize < 0 || size_t(dataSize) > size - 8)
        return false;
    const size_t indexSize = size - 8 - size_t(dataSize);
    if (indexSize < kBuckets * 8 || (indexSize - kBuckets * 8) % 8 != 0)
        return false;
    const int64_t entries = int64_t(indexSize - kBuckets * 8) / 8;
    const uint8_t* index = file.data() + dataSize;
    for (int i = 0; i < kBuckets; ++i) {
        // The sum is made in 64 bits, since two large 32-bit values could overflow and pass the
        // test.
        const int32_t first = int32_t(Le32(index + i * 8)), n = int32_t(Le32(index + i * 8 + 4));
        if (first < 0 || n < 0 || int64_t(first) + n > entries)
            return false;
    }
    // Each entry's number must be below count, because the lookups index the textures without a
    // check.
    for (int64_t e = 0; e < entries; ++e)
        if (Le32(index + kBuckets * 8 + e * 8 + 4) >= uint32_t(count))
            return false;
    size_t at = 0;
    for (int32_t t = 0; t < count; ++t) {
        if (at + 2 > size_t(dataSize))
            return false;
        const uint16_t descriptor = uint16_t(file[at] | file[at + 1] << 8);
        const int variant = descriptor >> 12;
        if (variant < 1 || variant > 5)
            return false;
        // The two descriptor bytes precede the blocks. Thumbnail_LoadPack repeats this walk
        // without bounds checks and depends on it having passed.
        at += 2 + RecordDataSize(descriptor);
        if (at > size_t(dataSize))
            return false;
    }
    *countOut = count;
    *dataSizeOut = dataSize;
    *entryCountOut = int32_t(entries);
    return true;
}

V3DTEXTURE* MakeTexture(uint16_t descriptor, const uint8_t* blocks) {
    const int height = descriptor & 63, width = (descriptor >> 6) & 63, variant = descriptor >> 12;
    const V3DFORMAT* format = V3D_GetFormatByCode(kFormatCodes[variant - 1]);
    if (!format)
        return nullptr;
    V3DTEXTURE* texture = V3D_NewTexture(format);
    if (!texture)
        return nullptr;
    // Sizes are rounded up to whole 4-pixel blocks: 30 becomes 32, and 0 becomes 4, matching the
    // single block RecordDataSize counts.
    const int w = std::max(4, (width + 3) & ~3), h = std::max(4, (height + 3) & ~3);
    void* bits = nullptr;
    int pitch = 0;
    if (V3D_CreateTextureData(texture, w, h, 1, 1) != 1 || !V3D_LockTexture(texture, 0, 0, &bits, &pitch, nullptr)) {
        V3D_ReleaseTexture(texture);
        return nullptr;
    }
    // The blocks go in as they are, one row of blocks after another (no pitch adjustment).
    std::memcpy(bits, blocks, RecordDataSize(descriptor));
    V3D_UnlockTexture(texture, 0, 0);
    return texture;
}

V3DTEXTURE* FindForOwner(uint32_t hash, const char* name) {
    return Thumbnail_Find(hash, name);
}

}  // namespace

void Thumbnail_LoadPack(VFDIR* dir) {
    // The old pack goes first, so a missing or rejected file leaves an empty pack and not the
    // previous one.
    Thumbnail_FreePack();
    VFFILE* file = VF_Open(dir, "minpack.vtn", "rb");
    if (!file)
        return;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (size_t n; (n = VF_Read(chunk, 1, sizeof chunk, file)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Stops reading an oversized file; Validate then rejects it by the same limit.
        if (bytes.size() > 0x7FFFFFFF)
            break;
    }
    VF_Close(file);
    int32_t count = 0, dataSize = 0, entryCount = 0;
    if (!Validate(bytes, &count, &dataSize, &entryCount)) {
        LogPrintf(1, "Bad thumbnail file.");
        return;
    }
    const uint8_t* index = bytes.data() + dataSize;
    for (int i = 0; i < kBuckets; ++i)
        g_pack.buckets[i] = {int32_t(Le32(index + i * 8)), int32_t(Le32(index + i * 8 + 4))};
    g_pack.entries.resize(size_t(entryCount));
    for (int32_t e = 0; e < entryCount; ++e)
        g_pack.entries[size_t(e)] = {Le32(index + kBuckets * 8 + e * 8), Le32(index + kBuckets * 8 + e * 8 + 4)};
    g_pack.textures.assign(size_t(count), nullptr);
    size_t at = 0;
    for (int32_t t = 0; t < count; ++t) {
        const uint16_t descriptor = uint16_t(bytes[at] | bytes[at + 1] << 8);
        // A texture that could not be made stays as null in its place, so the entries' numbers
        // still match.
        g_pack.textures[size_t(t)] = MakeTexture(descriptor, &bytes[at + 2]);
        at += 2 + RecordDataSize(descriptor);
    }
    g_pack.loaded = true;
}

// Folds ASCII capitals and forward slashes, so "A/B" and "a\b" hash alike. "A" gives 1518 * 31 +
// 97 = 47155, which falls in bucket 51. Overflow wraps at 32 bits, and null hashes like an empty
// path.
uint32_t Thumbnail_NameHash(const char* path) {
    uint32_t h = 1518;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path ? path : ""); *p; ++p) {
        unsigned char c = *p == '/' ? '\\' : *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        h = h * 31u + c;
    }
    return h;
}

int32_t Thumbnail_FindIndex(const char* path) {
    if (!g_pack.loaded)
        return -1;
    const uint32_t h = Thumbnail_NameHash(path);
    const Bucket& bucket = g_pack.buckets[h % kBuckets];
    for (int32_t i = 0; i < bucket.count; ++i) {
        const Entry& e = g_pack.entries[size_t(bucket.first + i)];
        // Only hashes are compared, so the first entry with an equal hash wins.
        if (e.hash == h)
            return int32_t(e.number);
    }
    return -1;
}

// Takes a ready hash, which must come from the same function as the pack's; name serves only the
// log. Null can also mean that the entry's texture could not be made, and that case is not logged.
// The result carries no added reference.
V3DTEXTURE* Thumbnail_Find(uint32_t hash, const char* name) {
    if (!g_pack.loaded)
        return nullptr;
    const Bucket& bucket = g_pack.buckets[hash & 63];
    for (int32_t i = 0; i < bucket.count; ++i) {
        const Entry& entry = g_pack.entries[size_t(bucket.first + i)];
        if (entry.hash == hash)
            return g_pack.textures[entry.number];
    }
    LogPrintf(0, "Thumbnail_Find Failed: '%s'", name ? name : "");
    return nullptr;
}

void Thumbnail_FreePack() {
    for (V3DTEXTURE* texture : g_pack.textures)
        if (texture)
            V3D_ReleaseTexture(texture);
    // Assigning a fresh Pack clears loaded and the released pointers together, so a repeated call
    // releases nothing twice.
    g_pack = Pack();
}

// Includes textures that could not be made, so it is the pack's record count; 0 without a pack.
int32_t Thumbnail_Count() {
    return int32_t(g_pack.textures.size());
}

void Thumbnail_InstallOwner(bool install) {
    // Static, so the address given to the renderer stays valid after this call returns.
    static const V3DTHUMBNAILOWNER owner = {FindForOwner};
    V3D_SetThumbnailOwner(install ? &owner : nullptr);
}
