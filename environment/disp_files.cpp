// "terrain.dat" (the feature list) and "displacement.dat" (the maps), read and written field by field. Readers
// check every count against the bytes present and change the terrain only once the whole file has parsed.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "environment/terrain_local.h"
#include "environment/v3d_terrain_env.h"

namespace {

// Converts the terrain's features and displacement maps to byte records and back, driven by tables
// that pair a field's offset in the record with its place in V3DDISPFEATURE. Saving walks the
// terrain's lists and gathers the whole file in memory before one write. Loading reads the whole
// file, builds the new objects aside and then swaps them for the old ones. Features name their
// maps by list position, so the maps have to be loaded before the features, and loading maps
// clears the map pointers of stamps and paints already present.
enum FieldType { kFloat, kDouble, kInt, kMap };

// One field of a feature record: its offset in the file and its place in the record.
struct Field {
    // Counted from the start of the record. The records follow an 8-byte file header, so this
    // field of record i lies at 8 + i * V3D_DISP_RECORD_BYTES + fileOffset.
    int fileOffset;
    FieldType type;
    // Byte offset used raw by At, so the type beside it must match the member's real width:
    // kDouble on a float member would overwrite the four bytes after it.
    size_t member;
};

#define F(off, type, member) \
    { off, type, offsetof(V3DDISPFEATURE, member) }
// Bytes 8 to 47, laid out alike for each kind. ReadFields also reads the kind directly at 24, so
// that offset has to change in both places.
const std::vector<Field> kCommon = {
    F(8, kInt, box.minX), F(12, kInt, box.minY), F(16, kInt, box.maxX), F(20, kInt, box.maxY),
    F(24, kInt, kind),    F(28, kInt, material), F(32, kDouble, x),     F(40, kDouble, y),
};
// Indexed by the kind value, so the order of the rows is part of the file format. The rows reuse
// the same bytes from 48 on and must end before the priority at 120; the longest ends at 116. A
// new row also means raising the limit of 6 tested when reading and saving.
const std::vector<Field> kKindFields[7] = {
    {F(48, kFloat, plateau.height), F(52, kFloat, plateau.inner), F(56, kFloat, plateau.inner2),
     F(60, kFloat, plateau.outer), F(64, kFloat, plateau.outer2), F(72, kDouble, plateau.squareMinX),
     F(80, kDouble, plateau.squareMinY), F(88, kDouble, plateau.squareMaxX), F(96, kDouble, plateau.squareMaxY),
     F(104, kFloat, plateau.invFade)},
    {F(48, kFloat, hill.amplitude), F(52, kFloat, hill.inner), F(56, kFloat, hill.inner2), F(60, kFloat, hill.outer),
     F(64, kFloat, hill.outer2), F(68, kFloat, hill.cosScale), F(72, kFloat, hill.invFade)},
    {F(48, kDouble, road.endX), F(56, kDouble, road.endY), F(64, kFloat, road.ux), F(68, kFloat, road.uy),
     F(72, kFloat, road.length), F(76, kFloat, road.invLength), F(80, kFloat, road.startHeight),
     F(84, kFloat, road.endHeight), F(88, kFloat, road.inner), F(92, kFloat, road.inner2), F(96, kFloat, road.outer),
     F(100, kFloat, road.outer2), F(104, kFloat, road.invFade)},
    {F(48, kDouble, ridge.endX), F(56, kDouble, ridge.endY), F(64, kFloat, ridge.vx), F(68, kFloat, ridge.vy),
     F(72, kFloat, ridge.length2), F(76, kFloat, ridge.invLength2), F(80, kFloat, ridge.amplitude),
     F(84, kFloat, ridge.inner), F(88, kFloat, ridge.inner2), F(92, kFloat, ridge.outer), F(96, kFloat, ridge.outer2),
     F(100, kFloat, ridge.cosScale), F(104, kFloat, ridge.invFade)},
    {F(48, kFloat, stamp.angle), F(52, kFloat, stamp.scale), F(56, kFloat, stamp.extentU), F(60, kFloat, stamp.extentV),
     F(64, kMap, stamp.map), F(68, kInt, stamp.mapWidth), F(72, kInt, stamp.mapHeight), F(76, kInt, stamp.flipX),
     F(80, kInt, stamp.flipY), F(84, kFloat, stamp.au), F(88, kFloat, stamp.bu), F(92, kFloat, stamp.av),
     F(96, kFloat, stamp.bv), F(100, kFloat, stamp.halfU), F(104, kFloat, stamp.halfV), F(108, kFloat, stamp.mapScaleU),
     F(112, kFloat, stamp.mapScaleV)},
    {F(48, kFloat, plane.height), F(52, kFloat, plane.invNz), F(56, kDouble, plane.constant),
     F(64, kFloat, plane.strength), F(68, kFloat, plane.nx), F(72, kFloat, plane.ny), F(76, kFloat, plane.nz),
     F(80, kFloat, plane.inner), F(84, kFloat, plane.inner2), F(88, kFloat, plane.outer), F(92, kFloat, plane.outer2),
     F(96, kFloat, plane.invFade)},
    {F(48, kFloat, paint.angle), F(52, kFloat, paint.extentU), F(56, kFloat, paint.extentV), F(60, kMap, paint.map),
     F(64, kInt, paint.mapWidth), F(68, kInt, paint.mapHeight), F(72, kInt, paint.flipX), F(76, kInt, paint.flipY),
     F(80, kFloat, paint.au), F(84, kFloat, paint.bu), F(88, kFloat, paint.av), F(92, kFloat, paint.bv),
     F(96, kFloat, paint.halfU), F(100, kFloat, paint.halfV), F(104, kFloat, paint.mapScaleU),
     F(108, kFloat, paint.mapScaleV), F(112, kFloat, paint.jitter)},
};
#undef F
// Kept out of the tables because both directions handle the priority by itself, after the other
// fields.
constexpr int kPriorityOffset = 120;
// Five 32-bit words: width, height, an unused slot, references and released. The cells follow
// directly.
constexpr int kMapHeaderBytes = 20;

// Nothing checks T against the member, so the field table is the one place that keeps them in
// step.
template <class T>
T& At(V3DDISPFEATURE* f, size_t member) {
    return *reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(f) + member);
}

// The map's 0-based index in the terrain's list, -1 when null or not listed.
int MapIndex(V3DTERRAIN* terrain, const V3DDISPMAP* map) {
    int index = 0;
    for (V3DLISTNODE* n = map ? terrain->dispMaps->head : nullptr; n; n = n->next, ++index)
        if (n->data == map)
            return index;
    return -1;
}

// Called twice for a record, with the common table and then the kind's own. Bytes that no table
// entry covers are left as the caller set them.
void WriteFields(V3DTERRAIN* terrain, V3DDISPFEATURE* f, const std::vector<Field>& fields, uint8_t* out) {
    for (const Field& field : fields) {
        uint8_t* p = out + field.fileOffset;
        switch (field.type) {
            case kFloat:
                WriteLeFloat(p, At<float>(f, field.member));
                break;
            case kDouble:
                WriteLeDouble(p, At<double>(f, field.member));
                break;
            case kInt:
                WriteLe32(p, At<int32_t>(f, field.member));
                break;
            case kMap:
                // A pointer means nothing in a file, so the map's list position is stored, for
                // example 2 for the third map. The map file is written in the same list order,
                // which keeps the number valid.
                WriteLe32(p, MapIndex(terrain, At<V3DDISPMAP*>(f, field.member)));
                break;
        }
    }
}

// Fills a cleared feature from one record; false for an unknown kind.
bool ReadFields(V3DTERRAIN* terrain, V3DDISPFEATURE* f, const uint8_t* in) {
    // Read before anything else because it chooses the field table, and an index outside 0 to 6
    // would run past kKindFields.
    int kind = ReadLe32(in + 24);
    if (kind < 0 || kind > 6) {
        LogPrintf(0, "terrain.dat: feature kind %d is unknown\n", kind);
        return false;
    }
    for (const std::vector<Field>* fields : {&kCommon, &kKindFields[kind]}) {
        for (const Field& field : *fields) {
            const uint8_t* p = in + field.fileOffset;
            switch (field.type) {
                case kFloat:
                    At<float>(f, field.member) = ReadLeFloat(p);
                    break;
                case kDouble:
                    At<double>(f, field.member) = ReadLeDouble(p);
                    break;
                case kInt:
                    At<int32_t>(f, field.member) = ReadLe32(p);
                    break;
                case kMap: {
                    int index = ReadLe32(p);
                    // Looked up among the maps the terrain holds at this moment, so their order
                    // has to be the one the features were saved with.
                    At<V3DDISPMAP*>(f, field.member) = index == -1 ? nullptr : V3D_GetDispMap(terrain, index);
                    break;
                }
            }
        }
    }
    f->priority = ReadLe32(in + kPriorityOffset);
    if (kind == V3D_DISP_STAMP || kind == V3D_DISP_PAINT) {
        // The stored size is what the evaluation indexes the cells by: a map of another size is not used.
        bool stamp = kind == V3D_DISP_STAMP;
        // A reference, so clearing it below clears the pointer inside the stamp or paint itself.
        V3DDISPMAP*& map = stamp ? f->stamp.map : f->paint.map;
        int width = stamp ? f->stamp.mapWidth : f->paint.mapWidth;
        int height = stamp ? f->stamp.mapHeight : f->paint.mapHeight;
        // With a stored size of 64 x 64 and a 32 x 32 map, row 40 would start at cell 2560 of a
        // map that has 1024.
        if (map && (map->width != width || map->height != height)) {
            LogPrintf(0, "terrain.dat: a %d x %d map does not fit a feature made for %d x %d\n", map->width,
                      map->height, width, height);
            map = nullptr;
        }
    }
    // A dropped map does not fail the record: the feature stays in the list, and evaluating it
    // leaves height and material unchanged.
    return true;
}

// Writes version 0, the count and the records that `records` appends; 1 when the whole file was written.
template <class Records>
int SaveFile(const char* path, int count, Records records) {
    FILE* file = fopen(path, "wb");
    if (!file)
        return 0;
    std::vector<uint8_t> out;
    PutLe32(&out, 0);
    // The count comes from the caller and is not compared with what the callback appends, so both
    // must walk the same list.
    PutLe32(&out, count);
    records(&out);
    // The result is kept while the file is closed, so a short write still closes it. fclose counts
    // too, since buffered bytes may fail to reach the disk only then.
    bool ok = fwrite(out.data(), 1, out.size(), file) == out.size();
    return fclose(file) == 0 && ok ? 1 : 0;
}

}  // namespace

bool ReadRest(VFFILE* file, std::vector<uint8_t>* bytes) {
    // Zero stands both for an empty rest and for a failed seek. Either way the result is true with
    // no bytes, so callers test the size before they read the header.
    long left = FileBytesLeft(file);
    bytes->resize(size_t(left));
    return left == 0 || VF_Read(bytes->data(), 1, size_t(left), file) == size_t(left);
}

void PutLe32(std::vector<uint8_t>* out, int32_t value) {
    uint8_t b[4];
    WriteLe32(b, value);
    out->insert(out->end(), b, b + 4);
}

// Measures by seeking to the end and back, so the caller's read position is kept for the read that
// follows.
long FileBytesLeft(VFFILE* file) {
    long here = VF_Tell(file);
    if (here < 0 || VF_Seek(file, 0, 2) != 0)
        return 0;
    long end = VF_Tell(file);
    VF_Seek(file, here, 0);
    return end > here ? end - here : 0;
}

void V3D_DisableWaterRefresh() {
    V3D_TerrainEnv().waterRefresh = 0;
}

int V3D_GetWaterRefresh() {
    return V3D_TerrainEnv().waterRefresh;
}

// ---- Features -------------------------------------------------------------------------------------------------------

int V3D_SaveDispFeatures(V3DTERRAIN* terrain, const char* path) {
    if (!terrain || !path)
        return 0;
    return SaveFile(path, V3D_GetDispFeatureCount(terrain), [terrain](std::vector<uint8_t>* out) {
        // List order is what the loader turns into priorities, so the records must not be sorted
        // or skipped here.
        for (V3DLISTNODE* n = terrain->features ? terrain->features->head : nullptr; n; n = n->next) {
            auto* f = static_cast<V3DDISPFEATURE*>(n->data);
            uint8_t record[V3D_DISP_RECORD_BYTES] = {};  // run-time slots stay 0
            WriteFields(terrain, f, kCommon, record);
            // A feature of another kind still gets a record with its common fields, which keeps
            // the number of records equal to the count in the header.
            if (f->kind >= 0 && f->kind <= 6)
                WriteFields(terrain, f, kKindFields[f->kind], record);
            WriteLe32(record + kPriorityOffset, f->priority);
            out->insert(out->end(), record, record + sizeof record);
        }
    });
}

int V3D_LoadDispFeatures(const char* path, V3DTERRAIN* terrain) {
    if (!terrain || !path)
        return 0;
    VFFILE* file = VF_Open(V3D_TerrainDataDir, path, "rb");
    if (!file)
        return 0;
    std::vector<uint8_t> bytes;
    bool read = ReadRest(file, &bytes);
    VF_Close(file);
    // Eight bytes are needed for the version and the count, and the only version accepted is 0.
    if (!read || bytes.size() < 8 || ReadLe32(bytes.data()) != 0)
        return 0;
    int64_t count = ReadLe32(bytes.data() + 4);
    // Dividing the bytes present avoids multiplying an unchecked count. Surplus bytes after the
    // last record are accepted.
    if (count < 0 || count > int64_t((bytes.size() - 8) / V3D_DISP_RECORD_BYTES)) {
        LogPrintf(0, "%s: %lld features do not fit in %zu bytes\n", path, static_cast<long long>(count), bytes.size());
        return 0;
    }
    V3DPOOL* pool = V3D_TerrainEnv().features;
    std::vector<V3DDISPFEATURE*> loaded;
    bool ok = true;
    for (int64_t i = 0; i < count && ok; ++i) {
        auto* f = static_cast<V3DDISPFEATURE*>(V3D_PoolAlloc(pool));
        ok = f != nullptr;
        if (ok) {
            // ReadFields sets only the fields its tables name, so the others need a known start
            // value.
            memset(f, 0, sizeof *f);
            // Listed before the record is parsed, so a record that is refused goes back to the
            // pool with the rest.
            loaded.push_back(f);
            ok = ReadFields(terrain, f, bytes.data() + 8 + i * V3D_DISP_RECORD_BYTES);
        }
    }
    if (!ok) {
        for (V3DDISPFEATURE* f : loaded)
            V3D_PoolFree(pool, f);
        return 0;
    }
    // The box tree links the feature records themselves, so it has to go before they return to the
    // pool.
    DropFeatureTree(terrain);
    if (terrain->features) {
        for (V3DLISTNODE* n = terrain->features->head; n; n = n->next)
            V3D_PoolFree(pool, n->data);
        V3D_ListClear(terrain->features);
    }
    terrain->nextPriority = 0;
    for (V3DDISPFEATURE* f : loaded) {
        // Replaces the stored priority by the position in the file: stored values 5, 9 and 12
        // become 0, 1 and 2. New features then continue from nextPriority without a clash.
        f->priority = terrain->nextPriority++;
        f->entry = V3D_ListAddTail(terrain->features, nullptr, f->kind, f);
        // A feature that gets no list entry has no other owner, so it returns to the pool. The
        // load goes on and still reports 1.
        if (!f->entry) {
            V3D_PoolFree(pool, f);
            continue;
        }
        V3D_PrepareDispFeature(f, terrain);
    }
    return 1;
}

// ---- Maps -----------------------------------------------------------------------------------------------------------

int V3D_SaveDispMaps(V3DTERRAIN* terrain, const char* path) {
    if (!terrain || !path)
        return 0;
    return SaveFile(path, V3D_GetDispMapCount(terrain), [terrain](std::vector<uint8_t>* out) {
        for (V3DLISTNODE* n = terrain->dispMaps ? terrain->dispMaps->head : nullptr; n; n = n->next) {
            auto* map = static_cast<V3DDISPMAP*>(n->data);
            for (int32_t word : {map->width, map->height, 0, map->references, map->released})
                PutLe32(out, word);  // the third word is the run-time cells slot
            // Rows are written without padding, so a 3 x 2 map takes 20 + 6 = 26 bytes.
            out->insert(out->end(), map->cells, map->cells + size_t(map->width) * size_t(map->height));
        }
    });
}

int V3D_LoadDispMaps(V3DTERRAIN* terrain) {
    if (!terrain)
        return 0;
    VFFILE* file = VF_Open(V3D_TerrainDataDir, "displacement.dat", "rb");
    if (!file)
        return 0;
    std::vector<uint8_t> bytes;
    bool read = ReadRest(file, &bytes);
    VF_Close(file);
    if (!read || bytes.size() < 8 || ReadLe32(bytes.data()) != 0)
        return 0;
    int64_t count = ReadLe32(bytes.data() + 4);
    size_t at = 8;
    // A first bound only, since a map takes at least its header. The cells are checked map by map
    // in the loop.
    if (count < 0 || count > int64_t((bytes.size() - at) / kMapHeaderBytes)) {
        LogPrintf(0, "displacement.dat: %lld maps do not fit in %zu bytes\n", static_cast<long long>(count),
                  bytes.size());
        return 0;
    }
    std::vector<V3DDISPMAP*> loaded;
    bool ok = true;
    for (int64_t i = 0; i < count && ok; ++i) {
        // The position never passes the end of the bytes, so this unsigned subtraction cannot
        // wrap.
        ok = bytes.size() - at >= size_t(kMapHeaderBytes);
        if (!ok)
            break;
        const uint8_t* h = bytes.data() + at;
        int32_t width = ReadLe32(h), height = ReadLe32(h + 4);
        at += kMapHeaderBytes;
        // In 32 bits, 65536 * 65536 would come out as 0 and pass the size test; in 64 bits it is
        // 4294967296 and fails. Both sides are tested for a negative value as well, because two of
        // them give a positive product.
        int64_t cells = int64_t(width) * height;
        ok = width >= 0 && height >= 0 && cells <= int64_t(bytes.size() - at);
        auto* map = ok ? static_cast<V3DDISPMAP*>(V3D_Malloc(sizeof(V3DDISPMAP))) : nullptr;
        ok = map != nullptr;
        if (!ok)
            break;
        *map = V3DDISPMAP{width, height, nullptr, ReadLe32(h + 12), ReadLe32(h + 16)};
        // Listed while its cells are still null, so the cleanup below also reaches a map whose
        // cell allocation failed.
        loaded.push_back(map);
        // A map with a zero side is valid and keeps null cells.
        if (cells > 0) {
            map->cells = static_cast<uint8_t*>(V3D_Malloc(size_t(cells)));
            ok = map->cells != nullptr;
            if (ok)
                memcpy(map->cells, bytes.data() + at, size_t(cells));
            at += size_t(cells);
        }
    }
    if (!ok) {
        LogPrintf(0, "displacement.dat: malformed map %zu\n", loaded.size());
        for (V3DDISPMAP* map : loaded) {
            V3D_Free(map->cells);
            V3D_Free(map);
        }
        return 0;
    }
    // Stamps and paints would point into the maps freed below.
    for (V3DLISTNODE* n = terrain->features ? terrain->features->head : nullptr; n; n = n->next) {
        auto* f = static_cast<V3DDISPFEATURE*>(n->data);
        if (f->kind == V3D_DISP_STAMP)
            f->stamp.map = nullptr;
        else if (f->kind == V3D_DISP_PAINT)
            f->paint.map = nullptr;
    }
    // Reached only when each new map has been built, so a malformed file leaves the old maps and
    // the features' pointers to them in place.
    V3D_FreeDispMaps(terrain);
    if (!terrain->dispMaps)
        terrain->dispMaps = V3D_ListCreate();
    for (V3DDISPMAP* map : loaded) {
        // A map that cannot be listed has no other owner and is freed here. The result is still 1.
        if (!V3D_ListAddTail(terrain->dispMaps, nullptr, 0, map)) {
            V3D_Free(map->cells);
            V3D_Free(map);
        }
    }
    return 1;
}
