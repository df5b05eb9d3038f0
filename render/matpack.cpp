// The material pack loader: sections read from the whole file with every count, offset and index checked against
// the bytes and tables it refers to; sets built as material libraries; adaptation of the materials to the device.
#include "render/matpack.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "platform/os/byte_order.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/media_owners.h"
#include "render/texture_manager.h"
#include "render/track.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

// Loading makes one forward pass over the file: V3D_MatPack_Load picks the layout from the first
// four bytes, Parse reads the sections through the bounded Reader, and Adapt then edits the
// finished sets for the device. The section order matters, because records in the sets index the
// interface names, strings and entries read before them. All results hang off g_pack, which the
// lookup functions at the end read. Pointers they hand out into the pack end with
// V3D_MatPack_Free, which a new load also calls once it has opened its file.
V3DMATPACK* g_pack = nullptr;

constexpr const char* kPackFile = "matpack.vmp";
constexpr uint32_t kMarker = 0xFFFFFFFFu;
constexpr size_t kMaxString = 512;
constexpr size_t kRecordBytes = 188;
constexpr size_t kOldRecordBytes = 180;
constexpr int kOldShift = 8;  // old records lack texture3 and texture4: later fields sit 8 bytes earlier
// One format byte, a 32-bit value, 16-bit width and height, and six single bytes: 1 + 4 + 4 + 6 =
// 15. The file name starts right after them.
constexpr size_t kEntryFixedBytes = 15;
constexpr size_t kTrackHeaderBytes = 16;
// One duration, four start values and four rates, all 32-bit floats: 4 + 16 + 16 = 36.
constexpr size_t kSegmentBytes = 36;
constexpr uint32_t kPixelShader20 = 0x200;

// Runs of consecutive float parameters in the stored record layout, and where each run starts in a material.
static_assert(offsetof(V3DMATERIAL, shineScale) - offsetof(V3DMATERIAL, diffuse) == 17 * sizeof(float));
static_assert(offsetof(V3DMATERIAL, frame2) - offsetof(V3DMATERIAL, frame) == sizeof(float));
static_assert(offsetof(V3DMATERIAL, frictionSlide) - offsetof(V3DMATERIAL, scrollU) == 6 * sizeof(float));
// Stored offsets and material member offsets need to agree only inside a run, since base supplies
// the live address of the run's first float. The assertions above hold each run together: if a
// member is inserted into one, the build stops instead of tracks moving the wrong parameter.
struct FloatRun {
    uint32_t first;  // byte offset of the run's first float
    uint32_t count;
    float* (*base)(V3DMATERIAL* m);
};
// The gaps between runs hold integers, such as flags at 0x6C and currentFrame at 0x88. Offsets are
// those of the current layout, so ReadTrack converts old ones before the lookup.
const FloatRun kFloatRuns[] = {
    {0x24, 18, [](V3DMATERIAL* m) { return &m->diffuse[0]; }},  // diffuse .. shineScale
    {0x80, 2, [](V3DMATERIAL* m) { return &m->frame; }},        // frame, frame2
    {0x94, 7, [](V3DMATERIAL* m) { return &m->scrollU; }},      // scrollU .. frictionSlide
};

// The target of a track of count floats at a stored byte offset (current layout); null when it leaves the floats.
float* TrackTarget(V3DMATERIAL* m, uint32_t offset, int count) {
    if (offset % 4)
        return nullptr;
    for (const FloatRun& run : kFloatRuns)
        if (offset >= run.first && offset + 4u * uint32_t(count) <= run.first + 4 * run.count)
            return run.base(m) + (offset - run.first) / 4;
    return nullptr;
}

// A bounded reader over the file's bytes; any read past the end clears ok and returns zeros.
struct Reader {
    // A failed read sticks: once ok is false, later reads fail too, even if they would fit.
    // Callers can therefore read several values in a row and test ok once, as long as they do so
    // before relying on any of them, because a failed number reads as 0.
    const uint8_t* p;
    size_t left;
    bool ok = true;

    const uint8_t* Take(size_t n) {
        if (!ok || n > left) {
            ok = false;
            return nullptr;
        }
        const uint8_t* q = p;
        p += n;
        left -= n;
        return q;
    }
    uint32_t U32() {
        const uint8_t* q = Take(4);
        return q ? os::LoadLE32(q) : 0;
    }
    uint16_t U16() {
        const uint8_t* q = Take(2);
        return q ? os::LoadLE16(q) : 0;
    }
    // A NUL-terminated string of at most 512 characters.
    const char* Str() {
        if (!ok)
            return "";
        // The extra byte is for the terminator, so 512 characters plus NUL still pass. Near the
        // end of the file the search stops at the bytes that are left.
        const size_t room = left < kMaxString + 1 ? left : kMaxString + 1;
        const void* end = std::memchr(p, 0, room);
        if (!end) {
            ok = false;
            return "";
        }
        const char* s = reinterpret_cast<const char*>(p);
        Take(size_t(static_cast<const uint8_t*>(end) - p) + 1);
        return s;
    }
};

// State shared by the parsing steps of one load. The reader points into V3D_MatPack_Load's byte
// buffer and is valid only during that call, while pack is the same object as g_pack, so whatever
// is attached to it is released by V3D_MatPack_Free if a step fails.
struct Loader {
    Reader in;
    bool old;
    V3DMATPACK* pack;
    V3DMATLIB* iface;
    const V3DFORMAT* formats[4];
    const V3DFORMAT* dxt[5];
    std::vector<V3DTEXTURE*> ifaceTextures;
    const char* failure = nullptr;

    // The first message wins, so a caller may report a vaguer failure after a nested step without
    // hiding the cause. The constant false result lets a step fail and return in one statement.
    bool Fail(const char* what) {
        if (!failure)
            failure = what;
        return false;
    }
};

// Copies a block of size bytes and (when the block is not empty) count offsets, each of which must leave room for
// fixed bytes and a terminated string before the block's end.
bool ReadBlock(Loader& L, int32_t count, uint32_t size, size_t fixed, uint8_t** block, int32_t** offsets) {
    // An empty block is accepted with both pointers left null and no offsets read, whatever the
    // count says. Callers have to test for this before indexing: ReadEntries refuses a nonzero
    // count, and the string users check the strings pointer.
    if (size == 0)
        return true;
    // The final byte has to be NUL, which is what guarantees that a string starting anywhere
    // inside the block ends inside it.
    const uint8_t* bytes = L.in.Take(size);
    if (!bytes || bytes[size - 1] != 0 || count < 0 || uint64_t(count) * 4 > L.in.left)
        return L.Fail("bad table size");
    *block = static_cast<uint8_t*>(V3D_Malloc(size));
    *offsets = static_cast<int32_t*>(V3D_Malloc(sizeof(int32_t) * size_t(count) + 1));
    if (!*block || !*offsets)
        return L.Fail("out of memory");
    std::memcpy(*block, bytes, size);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t at = L.in.U32();
        // With size 100 and 15 fixed bytes, offset 84 passes because its string starts at the last
        // byte, 99, and is empty; offset 85 is refused. The sum is 64-bit so that a huge offset
        // cannot wrap round to a small one.
        if (uint64_t(at) + fixed >= size)
            return L.Fail("table offset out of range");
        (*offsets)[i] = int32_t(at);
    }
    return true;
}

bool ReadInterfaceNames(Loader& L) {
    const uint32_t count = L.in.U32();
    const uint32_t size = L.in.U32();
    // Each name takes at least its terminator, so a count above the byte size cannot be right and
    // is refused before the loop.
    const uint8_t* block = L.in.Take(size);
    if (!L.in.ok || count > size)
        return L.Fail("bad interface texture table");
    L.pack->libTextureCount = int32_t(count);
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const void* end = at < size ? std::memchr(block + at, 0, size - at) : nullptr;
        if (!end)
            return L.Fail("bad interface texture table");
        const char* name = reinterpret_cast<const char*>(block + at);
        // A name that finds nothing, or a load without an interface library, still adds a null.
        // References are positions in this table, so skipping a name would shift the later ones.
        L.ifaceTextures.push_back(L.iface ? V3D_MatLib_FindTexture(name, L.iface) : nullptr);
        at = size_t(static_cast<const uint8_t*>(end) - block) + 1;
    }
    return true;
}

bool ReadEntries(Loader& L, V3DTEXTURE* nomap) {
    V3DMATPACK* pack = L.pack;
    pack->packEntryCount = int32_t(L.in.U32());
    const uint32_t size = L.in.U32();
    if (!L.in.ok || pack->packEntryCount < 0 || (size == 0 && pack->packEntryCount != 0))
        return L.Fail("bad entry table");
    if (!ReadBlock(L, pack->packEntryCount, size, kEntryFixedBytes, &pack->entryData, &pack->entryOffsets))
        return false;
    pack->entryTextures = static_cast<V3DTEXTURE**>(V3D_Malloc(sizeof(V3DTEXTURE*) * size_t(pack->packEntryCount) + 1));
    if (!pack->entryTextures)
        return L.Fail("out of memory");
    // V3D_MatPack_Free walks the full entry count even when the loop below stops early, so the
    // slots not yet reached must not hold garbage.
    std::memset(pack->entryTextures, 0, sizeof(V3DTEXTURE*) * size_t(pack->packEntryCount));
    for (int32_t i = 0; i < pack->packEntryCount; ++i) {
        const uint8_t* e = pack->entryData + pack->entryOffsets[i];
        const int high = e[0] >> 4;
        const int low = e[0] & 15;
        if (high > 5 || low > 3)
            return L.Fail("bad entry format code");
        // The high half of the byte selects a compressed format and the low half the plain one to
        // fall back on. For 0x21, high is 2 and low is 1: dxt[1] is used if the lookup in Parse
        // found it, otherwise formats[1], the RGBA format.
        const V3DFORMAT* format = high == 0 ? L.formats[low] : L.dxt[high - 1] ? L.dxt[high - 1] : L.formats[low];
        V3DTEXTURE* texture = format ? V3D_NewTexture(format) : nullptr;
        pack->entryTextures[i] = texture;
        if (!texture || L.old)
            continue;
        const char* file = reinterpret_cast<const char*>(e + kEntryFixedBytes);
        const V3DTHUMBNAILOWNER& thumbs = V3D_ThumbnailOwner();
        // Until the real image is there, a thumbnail found for the entry stands in for the
        // texture. Failing that, a file name containing "_nm" gets the flat normal map, if there
        // is one. Old packs skip this step.
        V3DTEXTURE* thumbnail = thumbs.find ? thumbs.find(os::LoadLE32(e + 1), file) : nullptr;
        if (thumbnail)
            V3D_SetTextureSubstitute(texture, thumbnail);
        else if (nomap && std::strstr(file, "_nm"))
            V3D_SetTextureSubstitute(texture, nomap);
    }
    return true;
}

// Working tables for one set. Stored indices count from the set's start: variants runs on across
// its chains, so with chains of 2 and 3 variants, index 2 is the first variant of the second
// chain.
struct SetContext {
    V3DMATPACKSET* set;
    V3DMATLIB* lib;
    std::vector<V3DLISTNODE*> materialSets;
    std::vector<V3DMATERIAL*> variants;  // in file order
};

// Interface textures and pack entries share one numbering, interface textures first. With 3
// interface names, 2 is the last of them and 5 is pack entry 2. A reference of -1 means no texture
// and other negative values are refused. An accepted reference can still give null, if the
// interface name was not found or the entry has no texture.
bool TextureRef(Loader& L, int32_t ref, V3DTEXTURE** out) {
    const int64_t n1 = int64_t(L.ifaceTextures.size());
    if (ref == -1)
        *out = nullptr;
    else if (ref >= 0 && ref < n1)
        *out = L.ifaceTextures[size_t(ref)];
    else if (ref >= n1 && ref - n1 < L.pack->packEntryCount)
        *out = L.pack->entryTextures[ref - n1];
    else
        return L.Fail("texture reference out of range");
    return true;
}

// Decodes a stored record over a fresh material, field by field.
bool DecodeVariant(Loader& L, SetContext& s, const uint8_t* rec, V3DMATERIAL* m) {
    // Callers pass current-layout offsets for both layouts. In an old record diffuse, at 0x24, is
    // read from 0x1C, while the fields before the two missing texture slots stay where they are.
    auto at = [&](uint32_t offset) { return rec + (L.old && offset >= 0x24 ? offset - kOldShift : offset); };
    auto f = [&](uint32_t offset) { return os::LoadLEFloat(at(offset)); };
    auto i32 = [&](uint32_t offset) { return int32_t(os::LoadLE32(at(offset))); };
    const int32_t setIndex = i32(0x08);
    if (setIndex < -1 || setIndex >= int32_t(s.materialSets.size()))
        return L.Fail("material-set index out of range");
    m->materialSet = setIndex < 0 ? nullptr : s.materialSets[size_t(setIndex)];
    V3DTEXTURE** slots[4] = {&m->texture, &m->texture2, &m->texture3, &m->texture4};
    // Old records hold just two references here; reading four would take the first diffuse floats
    // as texture numbers. The other two slots keep what V3D_NewMaterial gave them.
    for (int i = 0; i < (L.old ? 2 : 4); ++i)
        if (!TextureRef(L, i32(0x14 + 4 * uint32_t(i)), slots[i]))
            return false;
    for (int i = 0; i < 4; ++i) {
        m->diffuse[i] = f(0x24 + 4 * uint32_t(i));
        m->specular[i] = f(0x34 + 4 * uint32_t(i));
        m->extraColor[i] = f(0x44 + 4 * uint32_t(i));
        m->selfIllum[i] = f(0x54 + 4 * uint32_t(i));
    }
    m->shine = f(0x64);
    m->shineScale = f(0x68);
    m->flags = uint32_t(i32(0x6C));
    m->clampBits = uint32_t(i32(0x70));
    m->panel = i32(0x74);
    m->frame = f(0x80);
    m->frame2 = f(0x84);
    m->currentFrame = i32(0x88);
    m->currentFrame2 = i32(0x8C);
    m->scrolling = i32(0x90);
    m->scrollU = f(0x94);
    m->scrollV = f(0x98);
    m->scrollSpeedU = f(0x9C);
    m->scrollSpeedV = f(0xA0);
    m->bounce = f(0xA4);
    m->frictionStatic = f(0xA8);
    m->frictionSlide = f(0xAC);
    const int32_t surface = i32(0xB0);
    // A string count can be nonzero while the table itself is empty, so without a table the limit
    // is 0 and any surface index from 0 up is refused.
    const int32_t strings = L.pack->strings ? L.pack->stringCount : 0;
    if (surface >= strings)
        return L.Fail("surface name out of range");
    // The name points into the pack's string block and is not copied, so it must not be used after
    // the pack is freed.
    m->surfaceName = surface < 0 ? nullptr : L.pack->strings + L.pack->stringOffsets[surface];
    m->userValue = i32(0xB4);
    return true;
}

bool ReadChains(Loader& L, SetContext& s) {
    const uint32_t total = L.in.U32();
    const size_t recordBytes = L.old ? kOldRecordBytes : kRecordBytes;
    // Checking the total against the remaining bytes first bounds the number of materials a
    // damaged count can make the loop allocate.
    if (!L.in.ok || uint64_t(total) * recordBytes > L.in.left)
        return L.Fail("bad variant count");
    while (L.in.ok && s.variants.size() < total) {
        const char* name = L.in.Str();
        const uint16_t count = L.in.U16();
        // A chain may not run past the announced total. With a total of 5 and 4 variants read, a
        // chain of 2 is refused before any of its records is taken.
        if (!L.in.ok || s.variants.size() + count > total)
            return L.Fail("bad chain");
        V3DMATERIAL* previous = nullptr;
        const size_t first = s.variants.size();
        for (uint16_t k = 0; k < count; ++k) {
            const uint8_t* rec = L.in.Take(recordBytes);
            V3DMATERIAL* m = rec ? V3D_NewMaterial(nullptr) : nullptr;
            if (!m)
                return L.Fail(rec ? "out of memory" : "truncated variant");
            m->next = nullptr;
            m->active = m;
            // Linked (or listed) at once so that freeing the library frees it whatever follows.
            if (previous)
                previous->next = m;
            else if (!V3D_ListAddTail(s.lib->materials, name, 0, m)) {
                V3D_FreeMaterial(m);
                return L.Fail("out of memory");
            }
            previous = m;
            s.variants.push_back(m);
            if (!DecodeVariant(L, s, rec, m))
                return false;
        }
        // The last variant of the chain becomes the active one for all its members. This needs a
        // second pass, because the last one is not known while the earlier ones are being read.
        for (size_t k = first; k < s.variants.size(); ++k)
            s.variants[k]->active = previous;
    }
    return L.in.ok || L.Fail("truncated chains");
}

bool ReadTrack(Loader& L, SetContext& s) {
    // The count is the number of floats the track drives, 1 to 4, matching the four start values
    // and rates stored per segment. The variant must belong to this set, whose chains have already
    // been read.
    const int32_t count = int32_t(L.in.U32());
    const uint32_t variant = L.in.U32();
    uint32_t offset = L.in.U32();
    const uint32_t segments = L.in.U32();
    if (!L.in.ok || count < 1 || count > 4 || variant >= s.variants.size() || segments == 0 ||
        uint64_t(segments) * kSegmentBytes > L.in.left)
        return L.Fail("bad track");
    // Old offsets refer to the shorter record. A track on diffuse is stored as 0x1C and becomes
    // 0x24, the start of the first float run.
    if (L.old)
        offset += kOldShift;
    float* target = TrackTarget(s.variants[variant], offset, count);
    if (!target)
        return L.Fail("track target outside the material parameters");
    V3DTRACK* track = V3D_TrackCreate(count, target);
    // Once it is in the library's list, the track goes away with the library, so the later
    // failures simply return. Before that it has to be freed here.
    if (!track || !(track->segments = V3D_ListCreate()) || !V3D_ListAddTail(s.lib->tracks, nullptr, 0, track)) {
        V3D_TrackFree(track);
        return L.Fail("out of memory");
    }
    for (uint32_t i = 0; i < segments; ++i) {
        const uint8_t* g = L.in.Take(kSegmentBytes);
        auto* segment = static_cast<V3DTRACKSEGMENT*>(V3D_Malloc(sizeof(V3DTRACKSEGMENT)));
        if (!segment || !V3D_ListAddTail(track->segments, nullptr, 0, segment)) {
            V3D_Free(segment);
            return L.Fail("out of memory");
        }
        segment->duration = os::LoadLEFloat(g);
        for (int k = 0; k < 4; ++k) {
            segment->start[k] = os::LoadLEFloat(g + 4 + 4 * k);
            segment->rate[k] = os::LoadLEFloat(g + 20 + 4 * k);
        }
        // A segment without duration would never be left.
        if (!(segment->duration > 0.0f) || segment->duration > 1e30f)
            return L.Fail("bad segment duration");
        track->total += segment->duration;
    }
    // Playback state starts at the beginning of the first segment. There is one, since a segment
    // count of 0 was refused above.
    auto* first = static_cast<V3DTRACKSEGMENT*>(track->segments->head->data);
    track->current = 0;
    track->remaining = first->duration;
    std::memcpy(track->values, first->start, sizeof track->values);
    std::memcpy(track->rates, first->rate, sizeof track->rates);
    return true;
}

bool ReadSet(Loader& L) {
    const char* name = L.in.Str();
    if (!L.in.ok)
        return L.Fail("truncated set");
    auto* set = static_cast<V3DMATPACKSET*>(V3D_Malloc(sizeof(V3DMATPACKSET)));
    if (!set)
        return L.Fail("out of memory");
    // The zero fill leaves entryCount at 0 and entryIndices null, so a set that fails half way can
    // still be freed through the pack.
    std::memset(set, 0, sizeof *set);
    set->library = V3D_MatLib_New(L.formats[0], L.formats[1], L.formats[2], L.formats[3]);
    // From here on the pack owns the set and its library. Later failures return without cleaning
    // up and leave that to V3D_MatPack_Free.
    if (!set->library || !V3D_ListAddTail(L.pack->sets, name, 0, set)) {
        V3D_MatLib_Free(set->library);
        V3D_Free(set);
        return L.Fail("out of memory");
    }
    SetContext s{set, set->library, {}, {}};
    s.lib->packSet = set;
    const uint16_t setNames = L.in.U16();
    for (uint16_t i = 0; i < setNames && L.in.ok; ++i) {
        const char* setName = L.in.Str();
        // The list node itself is kept, because a variant's materialSet is a node pointer and
        // stored records name it by position in this table.
        if (L.in.ok)
            s.materialSets.push_back(V3D_ListAddTail(s.lib->materialSets, setName, 0, nullptr));
        if (L.in.ok && !s.materialSets.back())
            return L.Fail("out of memory");
    }
    if (!L.in.ok || !ReadChains(L, s))
        return L.Fail("truncated material sets");
    const uint16_t entries = L.in.U16();
    if (!L.in.ok || uint64_t(entries) * 4 > L.in.left)
        return L.Fail("bad entry list");
    set->entryIndices = static_cast<int32_t*>(V3D_Malloc(sizeof(int32_t) * entries + 1));
    if (!set->entryIndices)
        return L.Fail("out of memory");
    for (uint16_t i = 0; i < entries; ++i) {
        const uint32_t entry = L.in.U32();
        if (entry >= uint32_t(L.pack->packEntryCount))
            return L.Fail("entry number out of range");
        // The count grows with each accepted index, so it covers only filled slots if a bad entry
        // number stops the loop.
        set->entryIndices[set->entryCount++] = int32_t(entry);
    }
    const uint16_t tracks = L.in.U16();
    if (L.in.ok && tracks && uint64_t(tracks) * kTrackHeaderBytes > L.in.left)
        return L.Fail("bad track count");
    // The list is created only when the set has tracks; otherwise the library keeps the value
    // V3D_MatLib_New gave it. The animated materials below follow the same pattern.
    if (tracks && !(s.lib->tracks = V3D_ListCreate()))
        return L.Fail("out of memory");
    for (uint16_t i = 0; i < tracks; ++i)
        if (!ReadTrack(L, s))
            return false;
    const uint16_t animated = L.in.U16();
    if (animated && !(s.lib->animatedMaterials = V3D_ListCreate()))
        return L.Fail("out of memory");
    for (uint16_t i = 0; i < animated && L.in.ok; ++i) {
        const uint32_t variant = L.in.U32();
        if (L.in.ok && variant >= s.variants.size())
            return L.Fail("animated variant out of range");
        if (L.in.ok)
            V3D_ListAddTail(s.lib->animatedMaterials, nullptr, 0, s.variants[variant]);
    }
    return L.in.ok || L.Fail("truncated set");
}

// Visits all variants of each chain, not just the active one, so that the adaptation still holds
// when another variant is selected later.
template <typename Visit>
void EachVariant(V3DMATLIB* lib, Visit visit) {
    for (V3DLISTNODE* n = lib->materials->head; n; n = n->next)
        for (auto* m = static_cast<V3DMATERIAL*>(n->data); m; m = m->next)
            visit(m);
}

// Bump maps the device cannot draw: dropped from the materials and from the set's entries, so they never load.
void DropBumpMaps(V3DMATPACK* pack, V3DMATPACKSET* set, bool phongBlend) {
    std::vector<V3DTEXTURE*> dropped;
    EachVariant(set->library, [&](V3DMATERIAL* m) {
        constexpr uint32_t kPhongBlend = V3D_MAT_PHONG | V3D_MAT_ALPHABLEND;
        // Phong materials with alpha blending lose both flags and their self-illumination. The
        // early return leaves their second texture alone, even if the bump flag is also set.
        if (phongBlend && (m->flags & kPhongBlend) == kPhongBlend) {
            m->flags &= ~kPhongBlend;
            m->selfIllum[0] = m->selfIllum[1] = m->selfIllum[2] = 0.0f;
            return;
        }
        if (!(m->flags & V3D_MAT_DOTBUMP))
            return;
        m->flags &= ~V3D_MAT_DOTBUMP;
        if (m->texture2) {
            // Several materials may share one bump map; listing it once keeps the comparison with
            // the set's entries short.
            bool seen = false;
            for (V3DTEXTURE* t : dropped)
                seen = seen || t == m->texture2;
            if (!seen)
                dropped.push_back(m->texture2);
        }
        m->texture2 = nullptr;
    });
    if (dropped.empty())
        return;
    // Kept indices move down over the dropped ones in place. If the entries are 4, 7, 9 and the
    // texture of 7 was dropped, the list becomes 4, 9 with a count of 2. An entry without a
    // texture matches nothing and stays.
    int32_t kept = 0;
    for (int32_t i = 0; i < set->entryCount; ++i) {
        V3DTEXTURE* t = pack->entryTextures[set->entryIndices[i]];
        bool gone = false;
        for (V3DTEXTURE* d : dropped)
            gone = gone || (t && t == d);
        if (!gone)
            set->entryIndices[kept++] = set->entryIndices[i];
    }
    set->entryCount = kept;
}

// Plain materials become bump-mapped with the flat "nomap" normal map on devices that draw it.
void AddFlatBumpMaps(V3DMATPACKSET* set, V3DTEXTURE* nomap) {
    EachVariant(set->library, [&](V3DMATERIAL* m) {
        if (m->flags & V3D_MAT_KEEP_PLAIN_MASK)
            return;
        const bool phong = (m->flags & V3D_MAT_PHONG) != 0;
        // Without the phong flag a second texture is left in place and the material is not
        // changed. With the flag, the second texture is replaced by the flat map below.
        if (m->texture2 && !phong)
            return;
        m->flags = (m->flags & ~V3D_MAT_PHONG) | V3D_MAT_DOTBUMP;
        // Getting here with a second texture means the material was phong. If its shine scale is 0
        // it is given white specular colour, scale 1 and shine 180; a nonzero scale keeps its own
        // values.
        if (m->texture2 && m->shineScale == 0.0f) {
            m->specular[0] = m->specular[1] = m->specular[2] = 1.0f;
            m->shineScale = 1.0f;
            m->shine = 180.0f;
        }
        m->texture2 = nomap;
    });
}

void Adapt(V3DMATPACK* pack, bool old, V3DTEXTURE* nomap) {
    // The shader version is asked for only when a device exists. Just the low 16 bits count:
    // 0xFFFF0200 passes and 0xFFFF0104 does not. Without a device the sets are treated as for a
    // lesser one.
    const bool ps20 = V3D_GetDevice() && (V3D_GetPixelShaderVersion() & 0xFFFF) >= kPixelShader20;
    for (V3DLISTNODE* n = pack->sets->head; n; n = n->next) {
        auto* set = static_cast<V3DMATPACKSET*>(n->data);
        // Old packs lose their bump maps on any device, but their blended phong materials stay as
        // they are. A current pack on a capable device is left unchanged when no "nomap" texture
        // was found.
        if (old)
            DropBumpMaps(pack, set, false);
        else if (!ps20)
            DropBumpMaps(pack, set, true);
        else if (nomap)
            AddFlatBumpMaps(set, nomap);
    }
}

bool Parse(Loader& L, V3DTEXTURE* nomap) {
    if (!L.old) {
        L.in.U32();  // marker
        // The marker was already tested by the caller and is only stepped over. A version other
        // than 1 fails with a message that V3D_MatPack_Load recognises and does not log.
        if (L.in.U32() != 1)
            return L.Fail("version");
    }
    // The last character of the code sits in its top byte, so adding i there turns DXT1 into DXT2
    // up to DXT5. A null result is allowed, as ReadEntries then falls back to a plain format.
    for (int i = 0; i < 5; ++i)
        L.dxt[i] = V3D_GetFormatByCode(V3D_FMT_DXT1 + (i << 24));
    if (!ReadInterfaceNames(L))
        return false;
    // A file without the marker is taken as old whatever it contains, so an empty first table is
    // refused here.
    if (L.old && L.pack->libTextureCount <= 0)
        return L.Fail("no interface textures");
    L.pack->stringCount = int32_t(L.in.U32());
    const uint32_t stringBytes = L.in.U32();
    if (!L.in.ok || (stringBytes && L.pack->stringCount < 0))
        return L.Fail("bad string table");
    uint8_t* strings = nullptr;
    const bool read = ReadBlock(L, L.pack->stringCount, stringBytes, 0, &strings, &L.pack->stringOffsets);
    L.pack->strings = reinterpret_cast<char*>(strings);  // owned by the pack whether or not the table was good
    if (!read)
        return false;
    if (!ReadEntries(L, L.old ? nullptr : nomap))
        return false;
    const uint32_t sets = L.in.U32();
    if (!L.in.ok)
        return L.Fail("truncated");
    for (uint32_t i = 0; i < sets; ++i)
        if (!ReadSet(L))
            return false;
    return true;
}

}  // namespace

int V3D_MatPack_Load(VFDIR* dir, V3DMATLIB* iface, const V3DFORMAT* rgb, const V3DFORMAT* rgba,
                     const V3DFORMAT* rgbaTest, const V3DFORMAT* alpha) {
    V3DTEXTURE* nomap = iface ? V3D_MatLib_FindTexture("nomap", iface) : nullptr;
    VFFILE* file = VF_Open(dir, kPackFile, "rb");
    // If the file cannot be opened, the pack already loaded stays in place. Past this point the
    // old pack is gone, and a failure leaves no pack at all.
    if (!file)
        return 0;
    V3D_MatPack_Free();
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (size_t got; (got = VF_Read(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    VF_Close(file);
    Loader L{Reader{bytes.data(), bytes.size()}, false, nullptr, iface, {rgb, rgba, rgbaTest, alpha}, {}, {}, nullptr};
    // A file shorter than four bytes also counts as old and then fails at its first table, which
    // needs eight.
    L.old = bytes.size() < 4 || os::LoadLE32(bytes.data()) != kMarker;
    L.pack = static_cast<V3DMATPACK*>(V3D_Malloc(sizeof(V3DMATPACK)));
    if (!L.pack)
        return 0;
    std::memset(L.pack, 0, sizeof *L.pack);
    // The pack becomes global before it is parsed, because V3D_MatPack_Free works on g_pack and
    // has to release a partly built pack. The zero fill above lets it tell which parts exist.
    g_pack = L.pack;
    if (!(L.pack->sets = V3D_ListCreate()) || !Parse(L, nomap)) {
        if (L.failure && std::strcmp(L.failure, "version") != 0)
            LogPrintf(1, "Material pack \"%s\" refused: %s\n", kPackFile, L.failure);
        V3D_MatPack_Free();
        return 0;
    }
    // This runs after the whole file is read, as it compares the textures of finished materials
    // with the entries of finished sets.
    Adapt(L.pack, L.old, nomap);
    return 1;
}

void V3D_MatPack_Free() {
    V3DMATPACK* pack = g_pack;
    if (!pack)
        return;
    V3D_Free(pack->strings);
    V3D_Free(pack->stringOffsets);
    V3D_Free(pack->entryData);
    V3D_Free(pack->entryOffsets);
    // The entry count is stored before this array is allocated, so after an early failure the
    // count can be nonzero with no array to walk.
    if (pack->entryTextures)
        for (int32_t i = 0; i < pack->packEntryCount; ++i)
            V3D_ReleaseTexture(pack->entryTextures[i]);
    V3D_Free(pack->entryTextures);
    if (pack->sets) {
        for (V3DLISTNODE* n = pack->sets->head; n; n = n->next) {
            auto* set = static_cast<V3DMATPACKSET*>(n->data);
            V3D_Free(set->entryIndices);
            V3D_MatLib_Free(set->library);
            V3D_Free(set);
        }
        V3D_ListDestroy(pack->sets);
    }
    V3D_Free(pack);
    g_pack = nullptr;
}

V3DMATPACKSET* V3D_MatPack_FindSet(const char* name) {
    void* data = nullptr;
    if (!g_pack || !name || !V3D_ListFind(name, g_pack->sets, nullptr, &data))
        return nullptr;
    return static_cast<V3DMATPACKSET*>(data);
}

const char* V3D_MatPack_GetEntry(V3DMATPACKSET* set, int index, V3DTEXLOAD* record) {
    // The index counts the set's own entries, which Adapt may have shortened, so it need not match
    // the position stored in the file.
    if (!g_pack || !set || index < 0 || index >= set->entryCount)
        return nullptr;
    return V3D_MatPack_GetPackEntry(set->entryIndices[index], record);
}

const char* V3D_MatPack_GetPackEntry(int entry, V3DTEXLOAD* record) {
    if (!g_pack || entry < 0 || entry >= g_pack->packEntryCount)
        return nullptr;
    const uint8_t* e = g_pack->entryData + g_pack->entryOffsets[entry];
    const char* name = reinterpret_cast<const char*>(e + kEntryFixedBytes);
    if (record) {
        // Fields not filled in below are left zero. For an invalid entry number the function has
        // already returned null and the record is untouched.
        std::memset(record, 0, sizeof *record);
        V3DTEXTURE* texture = g_pack->entryTextures[entry];
        // The name lies inside the pack's entry block, so both the record and the returned pointer
        // are valid only while the pack is loaded.
        record->name = name;
        record->texture = texture;
        record->format = texture ? texture->format : nullptr;
        record->width = os::LoadLE16(e + 5);
        record->height = os::LoadLE16(e + 7);
        record->faces = e[9];
        record->levels = e[10];
        record->keyFlag = e[11];
        record->keyRed = e[12];
        record->keyGreen = e[13];
        record->keyBlue = e[14];
    }
    return name;
}

const char* V3D_MatPack_GetAsphaltString() {
    if (!g_pack || !g_pack->strings)
        return nullptr;
    for (int32_t i = 0; i < g_pack->stringCount; ++i) {
        // The result is the pack's own copy, in the block that DecodeVariant points surfaceName
        // into. A material using this table entry therefore holds the same address.
        const char* s = g_pack->strings + g_pack->stringOffsets[i];
        if (std::strcmp(s, "asphalt") == 0)
            return s;
    }
    return nullptr;
}

int V3D_MatPack_GetStats(int* usedBytes) {
    int count = 0;
    int bytes = 0;
    // Without a pack the loop does not run, and both results are 0. Textures with a use count of 0
    // are left out of the count and the byte sum.
    for (int32_t i = 0; g_pack && i < g_pack->packEntryCount; ++i) {
        V3DTEXTURE* t = g_pack->entryTextures[i];
        if (t && t->useCount) {
            ++count;
            bytes += t->byteSize;
        }
    }
    if (usedBytes)
        *usedBytes = bytes;
    return count;
}

V3DMATLIB* V3D_MatPack_GetSetLibrary(V3DMATPACKSET* set) {
    return set ? set->library : nullptr;
}

V3DMATPACK* V3D_MatPack_Get() {
    return g_pack;
}
