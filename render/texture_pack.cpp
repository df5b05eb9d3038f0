// Texture packs: page files, sets, the base-image load, run-length-coded sub-images (plain and tinted) and batches.
#include "render/texture_pack.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "render/image_readers.h"
#include "render/texture_manager.h"

// Reads page files and decodes their blocks into the levels of a set's work texture. Adding a page
// keeps only its checked header and entry table in memory; pixel blocks are read from the file
// again at each draw. Direct draws lock one level at a time, while a batch locks every level when
// it begins, gathers requests, draws them in order and unlocks when it ends. Both routes pick
// their levels with ChooseLevels, fetch blocks through ReadBlock and share the two decoders.
// Batches need the pools made by V3D_LtfSystemInit, and direct draws need a work texture that
// already has its levels.
struct V3DLTFREQUEST {
    struct LtfPage* page;
    int32_t kind;   // 1 plain, 2 tinted
    int32_t entry;  // within the page
    int32_t red, green, blue;
    V3DLTFREQUEST* next;
};

// Taken from the batch pool and zeroed when a batch begins. It keeps its own copy of the work
// pointer, so changing the set's target meanwhile does not change which texture is drawn into and
// unlocked.
struct V3DLTFBATCH {
    V3DLTF* set;
    V3DTEXTURE* work;
    V3DLTFREQUEST* first;
    // Tail of the request list, so that appending keeps the draw order without a walk.
    V3DLTFREQUEST* last;
    int32_t sizeLimit;
    int32_t skipped;  // file levels above the texture's level 0
    int32_t locked;   // texture levels locked
    // Indexed by texture level, not file level: bits[0] belongs to file level `skipped`.
    // V3D_LtfComposeBegin refuses more than 16 levels because of these two arrays.
    uint8_t* bits[16];
    int32_t pitches[16];
    void* user;
};

// One page of a set: where it was found, its header and its entry table.
struct LtfPage {
    VFDIR* dir;
    // Used to open the file again for every draw and reload.
    char name[256];
    int32_t alpha;  // version 2
    // Entry 0 is the base image and has no running index. With a first page of 5 entries (indices
    // 0 to 3), the second page starts at 4.
    int32_t first;  // running index of entry 1
    void* user;
    uint32_t version, width, height, levels, count;
    // Upper bound for every block offset; see LevelBlock.
    uint32_t fileSize;
    V3DLTFENTRY* entries;  // count entries
};

namespace {

constexpr uint8_t kMagic[4] = {0x25, 0x36, 0x47, 0x58};  // "%6GX"
constexpr size_t kInitialScratch = 1310720;
constexpr uint32_t kMaxEntries = 1u << 16;  // far above any real page; bounds the entry table read
constexpr uint32_t kMaxSide = 16384;        // a page side no device makes textures of
constexpr uint32_t kMaxBlock = 256u << 20;  // one level block; above this the page is damaged

// The capacity outlives a shutdown, so a later init allocates the size the buffer had last grown
// to. A null scratch is allowed: GrowScratch allocates it on the next read.
struct LtfSystem {
    uint8_t* scratch = nullptr;
    size_t capacity = kInitialScratch;
    V3DPOOL* batches = nullptr;
    V3DPOOL* requests = nullptr;
};
LtfSystem g_ltf;

// Built byte by byte, so the result depends neither on the host's byte order nor on alignment:
// 0x34, 0x12 gives 0x1234.
uint32_t Le16(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Makes the process-wide buffer at least `needed` bytes long. Old contents are not carried over
// and pointers to the old buffer die, so a block must be decoded before the next one is read.
bool GrowScratch(size_t needed) {
    if (g_ltf.scratch && needed <= g_ltf.capacity)
        return true;
    // Never below the current capacity: with no buffer yet, a request for 100 bytes still
    // allocates the full initial size.
    size_t capacity = needed > g_ltf.capacity ? needed : g_ltf.capacity;
    auto* grown = static_cast<uint8_t*>(V3D_Malloc(capacity));
    if (!grown)
        return false;
    // Freed only after the new allocation succeeded, so a failure leaves the old buffer usable.
    V3D_Free(g_ltf.scratch);
    g_ltf.scratch = grown;
    g_ltf.capacity = capacity;
    return true;
}

// Also takes a half-built page: ReadPage zeroes the record, so `entries` is null if its allocation
// failed.
void FreePage(LtfPage* page) {
    if (!page)
        return;
    V3D_Free(page->entries);
    V3D_Free(page);
}

// Reads and checks a page file's header and entry table. The result is the caller's (FreePage); null on any fault.
LtfPage* ReadPage(VFDIR* dir, const char* name) {
    VFFILE* file = VF_Open(dir, name, "rb");
    if (!file)
        return nullptr;
    LtfPage* page = nullptr;
    // Zeroed because the width, height and level fields are decoded below even when the read
    // failed.
    uint8_t header[V3D_LTF_HEADER_BYTES] = {};
    long size = -1;
    if (VF_Seek(file, 0, 2) == 0)
        size = VF_Tell(file);
    // The smallest page is one header and one entry, 28 + 68 = 96 bytes.
    bool ok = size >= V3D_LTF_HEADER_BYTES + V3D_LTF_ENTRY_BYTES && VF_Seek(file, 0, 0) == 0 &&
              VF_Read(header, 1, sizeof header, file) == sizeof header && memcmp(header, kMagic, 4) == 0;
    uint32_t count = ok ? Le32(header + 24) : 0;
    uint32_t width = Le32(header + 12), height = Le32(header + 16), levels = Le32(header + 20);
    // The entry table must lie inside the file; the size and level fields must describe a texture.
    ok = ok && count >= 1 && count <= kMaxEntries &&
         uint64_t(V3D_LTF_HEADER_BYTES) + uint64_t(count) * V3D_LTF_ENTRY_BYTES <= uint64_t(size) && width >= 1 &&
         height >= 1 && width <= kMaxSide && height <= kMaxSide && levels >= 1 && levels <= V3D_LTF_MAX_LEVELS;
    if (ok)
        page = static_cast<LtfPage*>(V3D_Malloc(sizeof(LtfPage)));
    if (page) {
        // Makes `entries` null before its allocation and leaves `first` and `user` at zero for the
        // caller to fill in.
        memset(page, 0, sizeof *page);
        page->entries = static_cast<V3DLTFENTRY*>(V3D_Malloc(sizeof(V3DLTFENTRY) * count));
    }
    if (page && page->entries) {
        page->dir = dir;
        // Prefers the name the file layer reports for the opened file and falls back to the
        // caller's when that is null or empty.
        const char* found = VF_GetLastOpenedName();
        snprintf(page->name, sizeof page->name, "%s", found && *found ? found : name);
        page->version = Le32(header + 4);
        // Only version 2 is treated specially, here and in the decoders; other version numbers are
        // accepted and handled as pages without alpha.
        page->alpha = page->version == 2;
        page->width = width;
        page->height = height;
        page->levels = levels;
        page->count = count;
        page->fileSize = uint32_t(size);
        uint8_t raw[V3D_LTF_ENTRY_BYTES];
        // The entries follow the header directly, so reading simply goes on from byte 28. One
        // short read fails the whole page.
        for (uint32_t i = 0; i < count && ok; ++i) {
            ok = VF_Read(raw, 1, sizeof raw, file) == sizeof raw;
            V3DLTFENTRY& e = page->entries[i];
            memcpy(e.name, raw, 16);
            // Cuts names to 15 characters so that strcmp in V3D_LtfFindTexture stops inside the
            // field.
            e.name[15] = 0;
            // Thirteen offsets bound up to twelve levels, the last being the end of level 11. They
            // fill the entry exactly: 16 + 13 * 4 = 68 bytes. Their values are checked only when a
            // block is used.
            for (int l = 0; l < 13; ++l)
                e.offsets[l] = Le32(raw + 16 + 4 * l);
        }
    } else {
        ok = false;
    }
    VF_Close(file);
    if (!ok) {
        FreePage(page);
        return nullptr;
    }
    return page;
}

// Looks up by page number, not by image index; null for a null set or a number the list does not
// hold.
LtfPage* PageAt(V3DLTF* set, int number) {
    void* data = nullptr;
    if (!set || !set->pages || number < 0 || !V3D_ListGetAt(set->pages, number, nullptr, &data))
        return nullptr;
    return static_cast<LtfPage*>(data);
}

// The page holding the running index and the entry number within it.
LtfPage* Locate(V3DLTF* set, int index, int* entry) {
    if (!set || !set->pages || index < 0 || index >= set->imageCount)
        return nullptr;
    for (V3DLISTNODE* n = set->pages->head; n; n = n->next) {
        auto* page = static_cast<LtfPage*>(n->data);
        // A page covers count - 1 indices. With first 4 and count 3 it covers 4 and 5, so index 5
        // gives entry 2. A page holding only a base image covers none, and entry 0 is never
        // returned.
        if (index >= page->first && index < page->first + int(page->count) - 1) {
            *entry = index - page->first + 1;
            return page;
        }
    }
    return nullptr;
}

// The block of a file level, checked against the page file; false when the offsets do not describe one.
bool LevelBlock(const LtfPage* page, int entry, int fileLevel, uint32_t* offset, uint32_t* bytes) {
    // Entry 0 is allowed here because the base image is read the same way. With at most 12 levels,
    // fileLevel + 1 stays within the 13 offsets.
    if (fileLevel < 0 || fileLevel >= int(page->levels) || entry < 0 || entry >= int(page->count))
        return false;
    uint32_t from = page->entries[entry].offsets[fileLevel], to = page->entries[entry].offsets[fileLevel + 1];
    // Offsets 100 and 400 give a block of 300 bytes. Equal offsets mean there is no block, and
    // callers then skip that level.
    if (from >= to || to > page->fileSize || to - from > kMaxBlock)
        return false;
    *offset = from;
    *bytes = to - from;
    return true;
}

// File level of the texture's level 0 for the size limit, and the level count the texture gets.
struct LevelChoice {
    int skipped;
    int levels;
    int width, height;
};

// Drops the largest file levels until the width fits the limit, but always keeps one level, even
// if that is still too wide. A 1024 x 512 set with 6 levels and a limit of 256 gives skipped 2,
// levels 4 and 256 x 128.
LevelChoice ChooseLevels(const V3DLTF* set, int sizeLimit) {
    int limit = V3D_TextureSizeLimit;
    if (sizeLimit > 0 && sizeLimit < limit)
        limit = sizeLimit;
    LevelChoice c{0, set->mipCount, set->width, set->height};
    while (c.width > limit && c.levels > 1) {
        ++c.skipped;
        --c.levels;
        c.width >>= 1;
        c.height >>= 1;
    }
    if (c.width < 1)
        c.width = 1;
    if (c.height < 1)
        c.height = 1;
    return c;
}

// Size of a side at a mip level, never below 1: 256 at level 3 gives 32, while 4 at level 3 would
// give 0 and becomes 1.
int Side(int side, int level) {
    int s = side >> level;
    return s > 0 ? s : 1;
}

// One locked texture level to decode into.
struct Target {
    uint8_t* bits;
    // Bytes from one row to the next, as the lock reports it; rows are stepped by this and not by
    // width * bytes.
    int pitch;
    int width, height;
    int bytes;  // 3 or 4 per pixel
};

// Base image block of one level into the target.
void DecodeBase(const uint8_t* block, size_t size, const LtfPage* page, const Target& t) {
    size_t at = 0;
    int source = 3;
    // A version 2 block starts with a flag byte: non-zero means four bytes per pixel, zero means
    // three. The flag is part of the block, so levels of one page may differ.
    if (page->version == 2) {
        if (size < 1)
            return;
        source = block[at++] ? 4 : 3;
    }
    // Source pixels are packed without row padding. A 4 x 2 level with a non-zero flag takes 1 + 4
    // * 2 * 4 = 33 bytes.
    for (int y = 0; y < t.height; ++y) {
        uint8_t* row = t.bits + ptrdiff_t(y) * t.pitch;
        for (int x = 0; x < t.width; ++x) {
            if (at + size_t(source) > size)
                return;  // a short block leaves the rest as it was
            const uint8_t* p = block + at;
            uint8_t* d = row + x * t.bytes;
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
            // A three-byte target drops the source's alpha, yet `at` still moves by the full
            // source pixel.
            if (t.bytes == 4)
                d[3] = source == 4 ? p[3] : 255;
            at += size_t(source);
        }
    }
}

// Sub-image block of one level into the target. tint is blue, green, red (null: plain).
void DecodeImage(const uint8_t* block, size_t size, const LtfPage* page, const Target& t, const int* tint) {
    size_t at = 0;
    int colour = 3;
    // Only four-byte targets take the leading alpha byte; three-byte targets read three colour bytes.
    if (page->version == 2 && t.bytes == 4) {
        if (size < 1)
            return;
        colour = block[at++] ? 4 : 3;
    }
    // The block needs its first row and row count, two bytes each, before any run.
    if (at + 4 > size)
        return;
    uint32_t firstRow = Le16(block + at), rows = Le16(block + at + 2);
    at += 4;
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t y = firstRow + r;
        // Each row opens with its 16-bit start column.
        if (at + 2 > size)
            return;
        uint32_t x = Le16(block + at);
        at += 2;
        // Rows below the level are still parsed so that nothing is written outside it.
        uint8_t* row = y < uint32_t(t.height) ? t.bits + ptrdiff_t(y) * t.pitch : nullptr;
        for (;;) {
            if (at >= size)
                return;
            uint8_t c = block[at++];
            // Zero ends the row. A one-pixel blend run therefore has to be coded as 0xC0, since
            // kind 0 with length 1 would be this same byte.
            if (c == 0)
                break;
            // The low six bits hold the length minus one (1 to 64 pixels) and the top two the
            // kind. 0x45 skips 6 pixels, 0x83 copies 4, and 0x03 or 0xC3 blends 4.
            int count = (c & 63) + 1;
            int kind = c & 0xC0;
            if (kind == 0x40) {
                x += uint32_t(count);
                continue;
            }
            bool blend = kind != 0x80;
            // A blend pixel carries its weight in front of the colour bytes, apart from any alpha
            // in the colour itself, so it takes up to five bytes.
            size_t pixel = size_t(colour) + (blend ? 1 : 0);
            // The whole run is checked first, so a run that is cut short draws nothing, while runs
            // before it stay drawn.
            if (at + pixel * size_t(count) > size)
                return;
            for (int i = 0; i < count; ++i, ++x) {
                const uint8_t* p = block + at + pixel * size_t(i);
                // Clipped pixels still advance x through the loop header, which keeps the rest of
                // the row in place.
                if (!row || x >= uint32_t(t.width))
                    continue;
                uint8_t* d = row + x * uint32_t(t.bytes);
                if (!blend) {
                    // 200 with a tint of 128 gives 100. A tint of 255 would give 199 and not 200,
                    // which is why full white is passed as a null tint. Tint values are expected
                    // in 0 to 255, as the cast keeps only the low byte.
                    for (int ch = 0; ch < 3; ++ch)
                        d[ch] = tint ? uint8_t((p[ch] * tint[ch]) >> 8) : p[ch];
                    if (t.bytes == 4)
                        d[3] = colour == 4 ? p[3] : 255;
                } else {
                    // Mixes over what the target already holds, so the layers below must be drawn
                    // first. With 100 in the target, 200 in the source and weight 128: (100 * 127
                    // + 200 * 128) >> 8 = 149. A tint of 128 halves the source part and gives 99.
                    int a = p[0];
                    const uint8_t* s = p + 1;
                    for (int ch = 0; ch < 3; ++ch) {
                        int source = tint ? (s[ch] * a * tint[ch]) >> 8 : s[ch] * a;
                        d[ch] = uint8_t((d[ch] * (255 - a) + source) >> 8);
                    }
                    // Alpha is blended by the same weight but never tinted; without source alpha
                    // the pixel becomes opaque.
                    if (t.bytes == 4)
                        d[3] = colour == 4 ? uint8_t((d[3] * (255 - a) + s[3] * a) >> 8) : 255;
                }
            }
            // Moves past the run even when all of it was clipped, so the next control byte is
            // found.
            at += pixel * size_t(count);
        }
    }
}

// A read buffer of at least `needed` bytes, null when out of memory: the process-wide scratch, or the calling
// thread's own (compositions run on a loader thread while the main thread draws pack images).
using ScratchFn = uint8_t* (*)(size_t needed);
// For the direct draws; the buffer is shared by the whole process, so two threads must not read
// through it at once.
uint8_t* ProcessScratch(size_t needed) {
    return GrowScratch(needed) ? g_ltf.scratch : nullptr;
}
// Each thread has its own buffer, kept between calls and released when the thread ends. The
// pointer holds until the same thread asks for a larger size.
uint8_t* ThreadScratch(size_t needed) {
    thread_local std::unique_ptr<uint8_t[]> buffer;
    thread_local size_t capacity = 0;
    if (!buffer || needed > capacity) {
        const size_t grown = std::max(needed, kInitialScratch);
        buffer.reset(new (std::nothrow) uint8_t[grown]);
        // Unlike GrowScratch, a failed allocation here loses the old buffer; capacity 0 makes the
        // next call try again.
        capacity = buffer ? grown : 0;
    }
    return buffer.get();
}

// Reads one level block into a scratch buffer; the page file stays open for the caller.
const uint8_t* ReadBlock(VFFILE* file, const LtfPage* page, int entry, int fileLevel, size_t* size,
                         ScratchFn scratch = ProcessScratch) {
    uint32_t offset = 0, bytes = 0;
    // LevelBlock fills in offset and size before the buffer is requested, so a bad block costs no
    // allocation. The returned data lives in the scratch buffer and is overwritten by the next
    // read through it; `size` is set only on success.
    uint8_t* buffer = LevelBlock(page, entry, fileLevel, &offset, &bytes) ? scratch(bytes) : nullptr;
    if (!buffer || VF_Seek(file, long(offset), 0) != 0 || VF_Read(buffer, 1, bytes, file) != bytes)
        return nullptr;
    *size = bytes;
    return buffer;
}

// Returns 0 for a missing texture, a missing format or an unsupported layout, and callers then
// draw nothing.
int TargetBytes(const V3DTEXTURE* t) {
    int bytes = t && t->format ? t->format->bytesPerPixel : 0;
    // The decoders write three-byte or four-byte pixels; any other layout would be overrun.
    return bytes == 3 || bytes == 4 ? bytes : 0;
}

// Orders the tint like the pixel bytes: blue, green, red. The result points into the caller's
// array, which must outlive the decoding.
const int* TintOf(int red, int green, int blue, int (&tint)[3]) {
    if (red == 255 && green == 255 && blue == 255)
        return nullptr;
    tint[0] = blue;
    tint[1] = green;
    tint[2] = red;
    return tint;
}

void DrawLocked(V3DLTF* set, int index, int sizeLimit, int withMips, const int* tint) {
    int entry = 0;
    LtfPage* page = Locate(set, index, &entry);
    int bytes = TargetBytes(set ? set->work : nullptr);
    if (!page || !bytes)
        return;
    // Must be given the size limit the texture was created with, so that texture level k matches
    // file level skipped + k. With two levels skipped, texture level 0 is filled from file level
    // 2.
    LevelChoice c = ChooseLevels(set, sizeLimit);
    int levels = withMips ? c.levels : 1;
    VFFILE* file = VF_Open(page->dir, page->name, "rb");
    if (!file)
        return;
    // A level that cannot be read or locked is passed over and the others are still drawn. The
    // read comes before the lock, so a failed read leaves nothing to unlock.
    for (int k = 0; k < levels; ++k) {
        size_t size = 0;
        const uint8_t* block = ReadBlock(file, page, entry, c.skipped + k, &size);
        if (!block)
            continue;
        void* bits = nullptr;
        int pitch = 0;
        if (!V3D_LockTexture(set->work, k, 0, &bits, &pitch, nullptr))
            continue;
        // The texture level's own size bounds the writes, whatever the page claims.
        Target t{static_cast<uint8_t*>(bits), pitch, Side(set->work->width, k), Side(set->work->height, k), bytes};
        DecodeImage(block, size, page, t, tint);
        V3D_UnlockTexture(set->work, k, 0);
    }
    VF_Close(file);
}

}  // namespace

// ---- System
// --------------------------------------------------------------------------------------------------------------

void V3D_LtfSystemInit() {
    // Makes repeated initialisation possible without leaking the earlier buffer and pools.
    V3D_LtfSystemShutdown();
    g_ltf.scratch = static_cast<uint8_t*>(V3D_Malloc(g_ltf.capacity));
    g_ltf.batches = V3D_PoolCreate(nullptr, 16, int(sizeof(V3DLTFBATCH)));
    g_ltf.requests = V3D_PoolCreate(nullptr, 32, int(sizeof(V3DLTFREQUEST)));
}

// Batches must have ended before this, because V3D_LtfComposeEnd returns its records to the pools
// destroyed here. The buffers of ThreadScratch are not touched.
void V3D_LtfSystemShutdown() {
    if (g_ltf.batches)
        V3D_PoolDestroy(g_ltf.batches);
    if (g_ltf.requests)
        V3D_PoolDestroy(g_ltf.requests);
    V3D_Free(g_ltf.scratch);
    g_ltf.scratch = nullptr;
    g_ltf.batches = g_ltf.requests = nullptr;
}

// ---- Sets
// ----------------------------------------------------------------------------------------------------------------

V3DLTF* V3D_LtfCreate() {
    auto* set = static_cast<V3DLTF*>(V3D_Malloc(sizeof(V3DLTF)));
    if (!set)
        return nullptr;
    // An empty set has no texture, size or format; the first page added decides them.
    memset(set, 0, sizeof *set);
    set->pages = V3D_ListCreate();
    if (!set->pages) {
        V3D_Free(set);
        return nullptr;
    }
    return set;
}

// The page records go before the list, whose nodes hold the only pointers to them. A replaced work
// texture and the pages' user values are not released and stay the caller's.
void V3D_LtfFree(V3DLTF* set) {
    if (!set)
        return;
    if (set->pages) {
        for (V3DLISTNODE* n = set->pages->head; n; n = n->next)
            FreePage(static_cast<LtfPage*>(n->data));
        V3D_ListDestroy(set->pages);
    }
    V3D_ReleaseTexture(set->texture);
    V3D_Free(set);
}

int V3D_LtfAddPage(V3DLTF* set, VFDIR* dir, const char* name, void* user) {
    if (!set || !set->pages || !name)
        return 0;
    LtfPage* page = ReadPage(dir, name);
    if (!page)
        return 0;
    // A later page must match the first; checked before anything of the set changes.
    if (set->pages->count > 0 && (int(page->width) != set->width || int(page->height) != set->height)) {
        FreePage(page);
        return 0;
    }
    // The first version 2 page turns the set to alpha, so an existing texture is given up for one
    // made with alpha bits. Its pixels go with it and the base image has to be loaded again.
    if (page->alpha && !set->alpha) {
        if (set->texture) {
            // Clears the pointer before the texture is released; the new texture is then put in
            // its place below. A target set by the caller is kept.
            if (set->work == set->texture)
                set->work = nullptr;
            V3D_ReleaseTexture(set->texture);
            set->texture = nullptr;
        }
        set->alpha = 1;
    }
    if (!set->texture) {
        // Without alpha, a packed format with no alpha bits is tried first, then one with eight.
        const V3DFORMAT* format = V3D_FindPixelFormat(V3D_FMTKIND_PACKED, 8, 8, 8, set->alpha ? 8 : 0);
        if (!format)
            format = V3D_FindPixelFormat(V3D_FMTKIND_PACKED, 8, 8, 8, 8);
        set->texture = format ? V3D_NewTexture(format) : nullptr;
        if (!set->texture) {
            FreePage(page);
            return 0;
        }
        if (!set->work)
            set->work = set->texture;
    }
    if (set->pages->count == 0) {
        set->width = int(page->width);
        set->height = int(page->height);
        set->mipCount = int(page->levels);
    }
    // Taken before the total grows: this page's sub-images start where the previous page's end.
    page->first = set->imageCount;
    page->user = user;
    if (!V3D_ListAddTail(set->pages, nullptr, 0, page)) {
        FreePage(page);
        return 0;
    }
    // Entry 0 is the base image, so a page of 5 entries adds 4 images.
    set->imageCount += int(page->count) - 1;
    return 1;
}

int V3D_LtfReloadPages(V3DLTF* set) {
    if (!set || !set->pages)
        return 0;
    // Rebuilt from zero because a page may come back with another number of sub-images, which
    // moves the indices of all pages after it. Running indices, entry pointers and open batches
    // from before a reload must not be used afterwards.
    set->imageCount = 0;
    for (V3DLISTNODE* n = set->pages->head; n; n = n->next) {
        auto* old = static_cast<LtfPage*>(n->data);
        LtfPage* fresh = ReadPage(old->dir, old->name);
        // A page that has become version 2 in a set without alpha is refused, because reloading
        // does not make a new texture.
        if (!fresh || int(fresh->width) != set->width || int(fresh->height) != set->height ||
            (fresh->alpha && !set->alpha)) {
            FreePage(fresh);
            return 0;
        }
        fresh->first = set->imageCount;
        fresh->user = old->user;
        fresh->dir = old->dir;
        // Puts the stored name back over the one ReadPage took from the file layer, so every
        // reload opens by the same name.
        snprintf(fresh->name, sizeof fresh->name, "%s", old->name);
        // The node points to the new record before the old one is freed.
        n->data = fresh;
        FreePage(old);
        set->imageCount += int(fresh->count) - 1;
    }
    return 1;
}

// ---- Drawing
// -------------------------------------------------------------------------------------------------------------

void V3D_LtfLoadBase(V3DLTF* set, int sizeLimit) {
    LtfPage* page = PageAt(set, 0);
    // A set whose pages hold base images only has an image count of 0 and loads nothing.
    if (!page || set->imageCount <= 0 || !set->work)
        return;
    LevelChoice c = ChooseLevels(set, sizeLimit);
    // Sizes the texture to the chosen levels; later direct draws rely on this and should use the
    // same limit.
    if (!V3D_CreateTextureData(set->work, c.width, c.height, 1, c.levels))
        return;
    int bytes = TargetBytes(set->work);
    if (!bytes)
        return;
    VFFILE* file = VF_Open(page->dir, page->name, "rb");
    if (!file)
        return;
    for (int k = 0; k < c.levels; ++k) {
        size_t size = 0;
        const uint8_t* block = ReadBlock(file, page, 0, c.skipped + k, &size);
        void* bits = nullptr;
        int pitch = 0;
        // The lock is attempted only once the block has been read, so nothing stays locked when
        // the level is skipped.
        if (!block || !V3D_LockTexture(set->work, k, 0, &bits, &pitch, nullptr))
            continue;
        Target t{static_cast<uint8_t*>(bits), pitch, Side(c.width, k), Side(c.height, k), bytes};
        DecodeBase(block, size, page, t);
        V3D_UnlockTexture(set->work, k, 0);
    }
    VF_Close(file);
}

void V3D_LtfDrawImage(int index, V3DLTF* set, int sizeLimit) {
    DrawLocked(set, index, sizeLimit, 1, nullptr);
}

void V3D_LtfDrawImageTinted(int index, V3DLTF* set, int sizeLimit, int withMips, int red, int green, int blue) {
    int tint[3];
    DrawLocked(set, index, sizeLimit, withMips, TintOf(red, green, blue, tint));
}

void V3D_LtfDrawImagePalette(V3DLTF* set, int index, int sizeLimit, int withMips, int paletteIndex) {
    int red = 255, green = 255, blue = 255;
    // The page's user value is cast without a check, so pages drawn this way must have been added
    // with a V3DPALETTE. The colours start as white, which draws plain.
    V3D_GetPaletteColor(static_cast<const V3DPALETTE*>(V3D_LtfGetImageUser(set, index)), paletteIndex, &red, &green,
                        &blue, nullptr);
    V3D_LtfDrawImageTinted(index, set, sizeLimit, withMips, red, green, blue);
}

// ---- Batches
// -------------------------------------------------------------------------------------------------------------

V3DLTFBATCH* V3D_LtfComposeBegin(V3DLTF* set, int sizeLimit, void* user) {
    // A work texture that is still locked is refused, since its levels are about to be created
    // anew.
    if (!set || set->imageCount <= 0 || !set->work || set->work->lockCount > 0 || !g_ltf.batches)
        return nullptr;
    LevelChoice c = ChooseLevels(set, sizeLimit);
    if (c.levels > 16 || !V3D_CreateTextureData(set->work, c.width, c.height, 1, c.levels))
        return nullptr;
    auto* batch = static_cast<V3DLTFBATCH*>(V3D_PoolAlloc(g_ltf.batches));
    if (!batch)
        return nullptr;
    memset(batch, 0, sizeof *batch);
    batch->set = set;
    batch->work = set->work;
    batch->sizeLimit = sizeLimit;
    batch->skipped = c.skipped;
    batch->user = user;
    for (int k = 0; k < c.levels; ++k) {
        void* bits = nullptr;
        int pitch = 0;
        // Undoes a partial start: if level 2 fails, levels 0 and 1 are unlocked and the record
        // goes back to the pool, so the caller has nothing to end.
        if (!V3D_LockTexture(set->work, k, 0, &bits, &pitch, nullptr)) {
            for (int i = 0; i < k; ++i)
                V3D_UnlockTexture(set->work, i, 0);
            V3D_PoolFree(g_ltf.batches, batch);
            return nullptr;
        }
        batch->bits[k] = static_cast<uint8_t*>(bits);
        batch->pitches[k] = pitch;
        batch->locked = k + 1;
    }
    return batch;
}

V3DLTFREQUEST* V3D_LtfComposeAddTinted(V3DLTFBATCH* batch, int index, int red, int green, int blue) {
    int entry = 0;
    // The request keeps the page and entry found now, not the index. The set's pages must
    // therefore not be reloaded or freed until the batch has ended.
    LtfPage* page = batch ? Locate(batch->set, index, &entry) : nullptr;
    if (!page || !g_ltf.requests)
        return nullptr;
    auto* r = static_cast<V3DLTFREQUEST*>(V3D_PoolAlloc(g_ltf.requests));
    if (!r)
        return nullptr;
    bool plain = red == 255 && green == 255 && blue == 255;
    *r = V3DLTFREQUEST{page, plain ? 1 : 2, entry, red, green, blue, nullptr};
    // Appended at the tail because blending makes the result depend on the order of drawing.
    if (batch->last)
        batch->last->next = r;
    else
        batch->first = r;
    batch->last = r;
    return r;
}

V3DLTFREQUEST* V3D_LtfComposeAdd(V3DLTFBATCH* batch, int index) {
    return V3D_LtfComposeAddTinted(batch, index, 255, 255, 255);
}

V3DLTFREQUEST* V3D_LtfComposeAddPalette(V3DLTFBATCH* batch, int index, int paletteIndex) {
    int red = 255, green = 255, blue = 255;
    // A null batch skips the palette lookup, and the call below then returns null.
    if (batch)
        V3D_GetPaletteColor(static_cast<const V3DPALETTE*>(V3D_LtfGetImageUser(batch->set, index)), paletteIndex, &red,
                            &green, &blue, nullptr);
    return V3D_LtfComposeAddTinted(batch, index, red, green, blue);
}

// Stores only the pointer, so the directory must stay valid for as long as the pages are read.
void V3D_LtfSetPageDir(V3DLTF* set, VFDIR* dir) {
    if (!set || !set->pages)
        return;
    for (V3DLISTNODE* n = set->pages->head; n; n = n->next)
        static_cast<LtfPage*>(n->data)->dir = dir;
}

// Uses the pointers saved when the batch began and makes no lock or pool calls, which lets it run
// on a loader thread. The set and the batch must stay unchanged until it returns.
void V3D_LtfComposeDraw(V3DLTFBATCH* batch) {
    if (!batch || batch->locked <= 0)
        return;
    V3DLTF* set = batch->set;
    int bytes = TargetBytes(batch->work);
    LtfPage* base = PageAt(set, 0);
    if (!bytes || !base)
        return;
    // One allocation up front for the largest block of any request (at least 8192 bytes).
    size_t largest = 8192;
    // Levels without a valid block are ignored here. The base image is not measured; ReadBlock
    // enlarges the buffer if it needs more.
    for (V3DLTFREQUEST* r = batch->first; r; r = r->next)
        for (int k = 0; k < batch->locked; ++k) {
            uint32_t offset = 0, size = 0;
            if (LevelBlock(r->page, r->entry, batch->skipped + k, &offset, &size) && size > largest)
                largest = size;
        }
    if (!ThreadScratch(largest))
        return;
    auto target = [&](int k) {
        return Target{batch->bits[k], batch->pitches[k], Side(batch->work->width, k), Side(batch->work->height, k),
                      bytes};
    };
    VFFILE* file = VF_Open(base->dir, base->name, "rb");
    LtfPage* open = base;
    // If the first page cannot be opened, the base image is left out and the requests are still
    // tried.
    if (file)
        for (int k = 0; k < batch->locked; ++k) {
            size_t size = 0;
            if (const uint8_t* block = ReadBlock(file, base, 0, batch->skipped + k, &size, ThreadScratch))
                DecodeBase(block, size, base, target(k));
        }
    // Each request is drawn on all levels before the next one starts, so later images lie over
    // earlier ones at every level.
    for (V3DLTFREQUEST* r = batch->first; r; r = r->next) {
        // Consecutive requests of one page share the open file.
        if (!file || r->page != open) {
            VF_Close(file);
            open = r->page;
            file = VF_Open(open->dir, open->name, "rb");
            // Drops just this request; with no file open, the next one tries to open its page
            // again.
            if (!file)
                continue;
        }
        int tint[3];
        const int* t = r->kind == 2 ? TintOf(r->red, r->green, r->blue, tint) : nullptr;
        for (int k = 0; k < batch->locked; ++k) {
            size_t size = 0;
            if (const uint8_t* block = ReadBlock(file, r->page, r->entry, batch->skipped + k, &size, ThreadScratch))
                DecodeImage(block, size, r->page, target(k), t);
        }
    }
    VF_Close(file);
}

// Must follow any drawing, as it gives up the locked memory. Ending a batch that was never drawn
// is allowed and simply discards its requests.
void* V3D_LtfComposeEnd(V3DLTFBATCH* batch) {
    if (!batch)
        return nullptr;
    for (int k = 0; k < batch->locked; ++k)
        V3D_UnlockTexture(batch->work, k, 0);
    for (V3DLTFREQUEST* r = batch->first; r;) {
        // Read before the record goes back to the pool.
        V3DLTFREQUEST* next = r->next;
        V3D_PoolFree(g_ltf.requests, r);
        r = next;
    }
    void* user = batch->user;
    V3D_PoolFree(g_ltf.batches, batch);
    return user;
}

// ---- Queries
// -------------------------------------------------------------------------------------------------------------

int V3D_LtfFindTexture(V3DLTF* set, const char* name) {
    if (!set || !set->pages || !name)
        return -1;
    for (V3DLISTNODE* n = set->pages->head; n; n = n->next) {
        auto* page = static_cast<LtfPage*>(n->data);
        // Starts at 1 because the base image cannot be reached by a running index. The result
        // reverses Locate: entry 2 of a page whose first index is 4 gives 5. The first match wins
        // when names repeat.
        for (uint32_t i = 1; i < page->count; ++i)
            if (strcmp(page->entries[i].name, name) == 0)
                return page->first + int(i) - 1;
    }
    return -1;
}

// Points into the page's own table, so it is valid only until the page is reloaded or the set is
// freed.
const V3DLTFENTRY* V3D_LtfGetEntry(int index, V3DLTF* set) {
    int entry = 0;
    LtfPage* page = Locate(set, index, &entry);
    return page ? &page->entries[entry] : nullptr;
}

// The value belongs to the page, so all sub-images of one page share it.
void* V3D_LtfGetImageUser(V3DLTF* set, int index) {
    int entry = 0;
    LtfPage* page = Locate(set, index, &entry);
    return page ? page->user : nullptr;
}

void* V3D_LtfGetPageUser(V3DLTF* set, int number) {
    LtfPage* page = PageAt(set, number);
    return page ? page->user : nullptr;
}

// Points into the page record, with the same lifetime as an entry pointer.
const char* V3D_LtfGetPageName(V3DLTF* set, int number) {
    LtfPage* page = PageAt(set, number);
    return page ? page->name : nullptr;
}

// Returns 0 both for a bad page number and for a page with only a base image; `first` is written
// only in the second case.
int V3D_LtfGetPageRange(V3DLTF* set, int number, int* first) {
    LtfPage* page = PageAt(set, number);
    if (!page)
        return 0;
    if (first)
        *first = page->first;
    return int(page->count) - 1;
}

int V3D_LtfGetPageCount(V3DLTF* set) {
    return set && set->pages ? set->pages->count : 0;
}

int V3D_LtfGetImageCount(V3DLTF* set) {
    return set ? set->imageCount : 0;
}

int V3D_LtfGetWidth(V3DLTF* set) {
    return set ? set->width : 0;
}

int V3D_LtfGetHeight(V3DLTF* set) {
    return set ? set->height : 0;
}

// Gives the set's own texture, not a replaced target. It is null before the first page, and the
// pointer changes when a version 2 page turns the set to alpha.
V3DTEXTURE* V3D_LtfGetTexture(V3DLTF* set) {
    return set ? set->texture : nullptr;
}

// The set does not take ownership: only its own texture is released with it. With a null target
// the base load and direct draws do nothing and no batch can begin.
void V3D_LtfSetTarget(V3DLTF* set, V3DTEXTURE* texture) {
    if (set)
        set->work = texture;
}

// Applies to the current target only; a texture set later does not receive the mark from here.
void V3D_LtfSetColor(V3DLTF* set, int red, int green, int blue) {
    if (set)
        V3D_SetTextureColorKey(set->work, red, green, blue);
}

void V3D_LtfClearColor(V3DLTF* set) {
    if (set)
        V3D_ClearTextureColorKey(set->work);
}
