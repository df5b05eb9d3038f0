// The widget class registry: class records, offsets, pools and the toolkit-wide settings.
#include "gui/glyph_class.h"

#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/event_queue.h"
#include "gui/clipboard.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_local.h"
#include "gui/glyph_message.h"
#include "platform/os/debug_output.h"

namespace {

// Hands out class ids and keeps one record per widget class, which says where each class's part
// lies in a glyph's data block and which pool serves that block. StartRegistry makes the table and
// pools, then Register builds and stores one record per call, and FinishRegistry marks the set
// complete. A parent has to be registered before its children, because Build copies the parent's
// size and links to its record. Lookups go through Get, and StopRegistry gives everything back.
// All of them share g_reg.
constexpr int32_t kInitialCapacity = 75;
constexpr int32_t kGrowth = 50;
constexpr int kGlyphsPerChunk = 256;

// The data pools, smallest first: block size and blocks per chunk.
struct DataPoolRow {
    int32_t blockSize;
    int32_t perChunk;
};
// Block sizes must stay ascending, since PoolFor takes the first one that fits.
constexpr DataPoolRow kDataPools[] = {{8, 256}, {32, 64}, {40, 512}, {64, 32}, {80, 256}, {128, 64}, {264, 64}};
constexpr int kDataPoolCount = sizeof(kDataPools) / sizeof(kDataPools[0]);

// Slots of table at or above count hold no valid pointer; Get keeps callers below count.
struct Registry {
    GlyphClass** table = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t initialised = 0;
    int32_t defaultFont = -1;
    V3DFONT* (*defaultFontFace)(int32_t id) = nullptr;
    V3DMATLIB* defaultSkin = nullptr;
    V3DPOOL* glyphPool = nullptr;
    V3DPOOL* dataPools[kDataPoolCount] = {};
};
Registry g_reg;

// First fit: a total of 24 goes to the 32-byte pool, 40 to the 40-byte pool, 41 to the 64-byte
// pool, and 265 to none. The pools must already exist, because Build stores the returned pointer
// in the record.
V3DPOOL* PoolFor(int32_t totalSize) {
    if (totalSize <= 0)
        return nullptr;
    for (int i = 0; i < kDataPoolCount; ++i) {
        if (totalSize <= kDataPools[i].blockSize)
            return g_reg.dataPools[i];
    }
    return nullptr;  // the allocation hooks serve larger blocks
}

// A record owns its offsets array but only borrows parent and pool, so those are left alone.
void FreeRecord(GlyphClass* record) {
    if (!record)
        return;
    V3D_FreeHook(record->offsets);
    V3D_FreeHook(record);
}

}  // namespace

int32_t GlyphClass::Register(GlyphDestroyFn destroy, GlyphInitFn init, int32_t parentId, int32_t ownSize,
                             GlyphHandlerFn handler) {
    // The id is the current count, which advances only once the record is stored, so a failed
    // registration uses up no id.
    GlyphClass* record = Build(parentId, g_reg.count, ownSize, handler, init, destroy);
    if (!record)
        return -1;
    // With the starting 75 slots full, the 76th class moves the table to 125 slots. The old table
    // stays in use until the new one is allocated, so a failure here loses no class.
    if (g_reg.count == g_reg.capacity) {
        const int32_t capacity = g_reg.capacity + kGrowth;
        auto** table = static_cast<GlyphClass**>(V3D_MallocHook(sizeof(GlyphClass*) * size_t(capacity)));
        if (!table) {
            FreeRecord(record);
            return -1;
        }
        if (g_reg.count > 0)
            std::memcpy(table, g_reg.table, sizeof(GlyphClass*) * size_t(g_reg.count));
        V3D_FreeHook(g_reg.table);
        g_reg.table = table;
        g_reg.capacity = capacity;
    }
    g_reg.table[record->id] = record;
    return g_reg.count++;
}

GlyphClass* GlyphClass::Build(int32_t parentId, int32_t id, int32_t ownSize, GlyphHandlerFn handler, GlyphInitFn init,
                              GlyphDestroyFn destroy) {
    // The upper limit keeps the rounding to 8 within int32_t: 2147483640 is already a multiple of
    // 8 and stays as it is.
    if (id < 0 || ownSize < 0 || ownSize > INT32_MAX - 7)
        return nullptr;
    auto* record = static_cast<GlyphClass*>(V3D_MallocHook(sizeof(GlyphClass)));
    if (!record)
        return nullptr;
    // An unknown parent falls back to the root class. While the root itself is being built the
    // table is still empty, so both lookups give null and it ends up without a parent.
    GlyphClass* parent = Get(parentId);
    if (!parent)
        parent = Get(kRootClassId);
    record->id = id;
    record->parent = parent;
    // Each part is padded to 8 bytes so the parts laid out after it keep their pointers and doubles aligned.
    record->ownSize = static_cast<int32_t>((int64_t(ownSize) + 7) & ~int64_t(7));
    record->handler = handler;
    record->init = init;
    record->destroy = destroy;
    record->flags = 0;
    record->geometryNoticeDepth = 0;
    record->offsetCount = id + 1;
    record->offsets = static_cast<int32_t*>(V3D_MallocHook(sizeof(int32_t) * size_t(record->offsetCount)));
    if (!record->offsets) {
        V3D_FreeHook(record);
        return nullptr;
    }
    // Filling with 0xFF bytes makes every entry -1, the mark for "not an ancestor" that
    // Glyph::IsOfClass and Glyph::GetClassData test for.
    std::memset(record->offsets, 0xFF, sizeof(int32_t) * size_t(record->offsetCount));
    record->totalSize = record->ownSize + (parent ? parent->totalSize : 0);
    // Most-derived part first: the class at offset 0, its parent after it, and so on up to Glyph.
    int32_t sum = 0;
    // With an own size of 12 (padded to 16) under a root of 8, this class gets offset 0, the root
    // gets 16, and totalSize is 24.
    for (const GlyphClass* c = record; c; c = c->parent) {
        // Keeps the write inside the array should an ancestor's id be higher than the id passed
        // in.
        if (c->id < record->offsetCount)
            record->offsets[c->id] = sum;
        sum += c->ownSize;
    }
    record->pool = PoolFor(record->totalSize);
    return record;
}

void GlyphClass::TraceId(int32_t id, const char* name) {
    char line[100];
    std::snprintf(line, sizeof line, "Class %s is %d\n", name ? name : "", id);
    os::OutputDebugText(line);
}

GlyphClass* GlyphClass::Get(int32_t id) {
    if (!g_reg.table || id < 0 || id >= g_reg.count)
        return nullptr;
    return g_reg.table[id];
}

int32_t GlyphClass::GetParentId(int32_t id) {
    const GlyphClass* record = Get(id);
    return record && record->parent ? record->parent->id : -1;
}

int32_t GlyphClass::GetRootId() {
    return kRootClassId;
}

// Runs only the handler of the class named by id: it neither climbs to the parent when there is
// none nor looks at the glyph's handlerOverride.
int32_t GlyphClass::CallHandler(int32_t id, Glyph* glyph, GlyphMessage* message) {
    const GlyphClass* record = Get(id);
    if (!record || !glyph || !message)
        return 0;
    if (!record->handler)
        return 1;
    return record->handler(glyph, message);
}

// Climbs the parent links from id, so a registered class counts as its own base.
int32_t GlyphClass::IsA(int32_t id, int32_t baseId) {
    if (!Get(baseId))
        return 0;
    for (const GlyphClass* c = Get(id); c; c = c->parent) {
        if (c->id == baseId)
            return 1;
    }
    return 0;
}

void GlyphClass::SetPoolDebugCheck(int32_t on) {
    V3D_PoolSetCheckFree(g_reg.glyphPool, on != 0);
}

void GlyphClass::MarkFlag1(int32_t id) {
    if (GlyphClass* r = Get(id))
        r->flags |= 1;
}
void GlyphClass::MarkFlag2(int32_t id) {
    if (GlyphClass* r = Get(id))
        r->flags |= 2;
}
void GlyphClass::MarkFlag4(int32_t id) {
    if (GlyphClass* r = Get(id))
        r->flags |= 4;
}

void GlyphClass::SetGeometryNoticeDepth(int32_t id, int32_t depth) {
    // Negative depths are stored as 0, which means no limit on depth.
    if (GlyphClass* r = Get(id))
        r->geometryNoticeDepth = depth > 0 ? depth : 0;
}

void GlyphClass::SetDefaultSkin(V3DMATLIB* library) {
    g_reg.defaultSkin = library;
}
V3DMATLIB* GlyphClass::GetDefaultSkin() {
    return g_reg.defaultSkin;
}
int32_t GlyphClass::GetDefaultFont() {
    return g_reg.defaultFont;
}
V3DFONT* GlyphClass::GetDefaultFontFace() {
    // The face is asked for on each call rather than kept, and needs both a font id of 0 or more
    // and a face function.
    return g_reg.defaultFontFace && g_reg.defaultFont >= 0 ? g_reg.defaultFontFace(g_reg.defaultFont) : nullptr;
}
void GlyphClass::SetDefaultFont(int32_t id, V3DFONT* (*faceOf)(int32_t id)) {
    g_reg.defaultFont = id;
    g_reg.defaultFontFace = faceOf;
}

int32_t GlyphClass::StartRegistry() {
    // Starting again over a live table tears the old one down first, so ids begin at 0 again and
    // earlier records are gone.
    if (g_reg.table)
        StopRegistry();
    g_reg.count = 0;
    g_reg.capacity = 0;
    g_reg.table = static_cast<GlyphClass**>(V3D_MallocHook(sizeof(GlyphClass*) * kInitialCapacity));
    if (!g_reg.table)
        return 0;
    g_reg.capacity = kInitialCapacity;
    // The default GUI font ("Arial" 9) comes with the GUI font registry; until then there is none.
    g_reg.defaultFont = -1;
    Clipboard::Startup();
    g_reg.glyphPool = V3D_PoolCreate(nullptr, kGlyphsPerChunk, sizeof(Glyph));
    V3D_EventPoolInit();
    // Pool i must match row i of kDataPools, because PoolFor uses the same index for both.
    for (int i = 0; i < kDataPoolCount; ++i)
        g_reg.dataPools[i] = V3D_PoolCreate(nullptr, kDataPools[i].perChunk, kDataPools[i].blockSize);
    return 1;
}

void GlyphClass::FinishRegistry() {
    g_reg.initialised = 1;
}

// Glyphs must be freed before this, as their memory comes from these pools and their classRec
// points at these records.
void GlyphClass::StopRegistry() {
    g_reg.initialised = 0;
    g_reg.defaultFont = -1;
    g_reg.defaultFontFace = nullptr;
    V3D_PoolDestroy(g_reg.glyphPool);
    g_reg.glyphPool = nullptr;
    GuiForgetAllTooltipOwners();
    for (int i = kDataPoolCount - 1; i >= 0; --i) {
        V3D_PoolDestroy(g_reg.dataPools[i]);
        g_reg.dataPools[i] = nullptr;
    }
    // The records go before the table, which holds the pointers needed to free them.
    for (int32_t i = 0; i < g_reg.count; ++i)
        FreeRecord(g_reg.table[i]);
    V3D_FreeHook(g_reg.table);
    g_reg.table = nullptr;
    g_reg.count = 0;
    g_reg.capacity = 0;
    V3D_EventPoolShutdown();
    Clipboard::Shutdown();
    // Neither the current desktop nor its class id carries over, since a later start hands out ids
    // afresh.
    Desktop::SetCurrent(nullptr);
    Desktop::SetClassId(-1);
}

int32_t GlyphClass::IsInitialised() {
    return g_reg.initialised;
}
int32_t GlyphClass::GetCount() {
    return g_reg.count;
}
int32_t GlyphClass::GetCapacity() {
    return g_reg.capacity;
}
V3DPOOL* GlyphClass::GetGlyphPool() {
    return g_reg.glyphPool;
}
