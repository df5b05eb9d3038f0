// "clutter.inf": the clutter definition file (version, ecosystem map path, ranges, excluded materials, types with
// their object arrangement, weighted groups) and its ecosystem map; reader and writer.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "environment/clutter_local.h"
#include "environment/inf_lines_local.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_terrain.h"

namespace {

// V3D_ClutterLoad returns this both when clutter.inf cannot be opened and when its ecosystem map
// cannot be read; success is 0.
constexpr int kNotFound = 18;
constexpr int kLine = V3D_INF_LINE;
constexpr const char* kDefaultMap = "eco\\ecomap.pcx";
// Sum of a group's weights; the selector arithmetic stays far from overflow.
constexpr int64_t kMaxGroupWeight = int64_t(1) << 30;

// Stores one "object=" line in the type's next slot. The slot comes from the order of the lines,
// counted in *next; the index in the text just shows that the line is well formed. A first line
// "object=5,..." therefore fills slot 0.
void ReadObject(V3DCLUTTERTYPE* type, const char* fields, int version, int* next) {
    int index = 0;
    // Zeros stand in for whatever a short line leaves out, since sscanf does not touch the targets
    // it did not reach.
    float v[6] = {0, 0, 0, 0, 0, 0};  // x, y, z offsets, heading, pitch, bank
    // Before version 2 a line has no z offset, so v[2] is passed over: "0,1,2,90,0,0" gives x 1, y
    // 2, z 0, heading 90.
    const int got = version >= 2
                        ? sscanf(fields, "%d,%f,%f,%f,%f,%f,%f", &index, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5])
                        : sscanf(fields, "%d,%f,%f,%f,%f,%f", &index, &v[0], &v[1], &v[3], &v[4], &v[5]);
    if (got < 1)
        return;  // not even the index: the counter stays
    // The counter moves before the checks, so lines of a type that failed to load, or beyond its
    // object count, are used up without being stored.
    const int object = (*next)++;
    if (!type || object >= type->objectCount)
        return;
    // Offsets and angles take elements 3 to 8 of the row, the same six that V3D_ClutterWriteTypes
    // writes; elements 0 to 2 are left as they are.
    for (int k = 0; k < 6; ++k)
        type->params[object][3 + k] = v[k];
}

// Splits a copy because strtok_r writes into its input. Empty names vanish ("a,,b" gives a and b),
// while blanks around a name stay part of it.
void ReadExclusions(const char* names) {
    char copy[kLine];
    snprintf(copy, sizeof copy, "%s", names);
    char* save = nullptr;
    for (char* name = strtok_r(copy, ",", &save); name; name = strtok_r(nullptr, ",", &save))
        V3D_ClutterAddExcludedMaterial(name);
}

// Adds one "clutter=" line to an open group. From version 2 on, "oak,3" means oak with weight 3
// and "oak," means weight 1; in older files the whole value is the name, commas included.
void AddMember(int group, const char* value, int version) {
    char name[kLine];
    snprintf(name, sizeof name, "%s", value);
    long count = 1;
    if (version >= 2) {
        if (char* comma = strchr(name, ',')) {
            *comma = 0;
            char* end = nullptr;
            // When no digits follow the comma, strtol leaves end where it started, and the weight
            // falls back to 1.
            count = strtol(comma + 1, &end, 10);
            if (end == comma + 1)
                count = 1;
        }
    }
    // A weight of zero or less drops the member without a log line.
    if (count <= 0)
        return;
    // Checked while count is still a long, so the cast to int32_t at the end cannot cut it.
    if (count > V3D_CLUTTER_MAX_COUNT) {
        LogPrintf(0, "clutter.inf: member \"%s\" count %ld ignored (at most %d)\n", name, count, V3D_CLUTTER_MAX_COUNT);
        return;
    }
    // The sum is formed in 64 bits. A group may reach exactly 2^30: at 2^30 - 2 it still takes a
    // weight of 2 but refuses 3.
    if (V3D_ClutterGroupWeight(group) + int64_t(count) > kMaxGroupWeight) {
        LogPrintf(0, "clutter.inf: group %d weight too large, member \"%s\" ignored\n", group, name);
        return;
    }
    V3D_ClutterAddWeight(group, name, int32_t(count));
}

// Reads the picture at g_clutterMap.path and installs it as the map. The old pixels are
// overwritten without being freed, so V3D_ClutterFreeMap must have run before; on failure
// g_clutterMap is left unchanged.
bool ReadMap(VFDIR* dir) {
    int width = 0, height = 0, stride = 0;
    uint8_t palette[768];
    uint8_t* image = V3D_ReadPcx(g_clutterMap.path.c_str(), dir, &width, &height, &stride, palette);
    if (!image || width < 1 || height < 1) {
        V3D_Free(image);
        return false;
    }
    // The copy is packed at width bytes per row, without the image's row padding: with width 101
    // and stride 102, row 2 of the map starts at byte 202.
    auto* pixels = static_cast<uint8_t*>(V3D_Malloc(size_t(width) * size_t(height)));
    if (!pixels) {
        V3D_Free(image);
        return false;
    }
    // Row 0 of the map is the last row of the image: the southern edge, y = 0.
    for (int row = 0; row < height; ++row)
        memcpy(pixels + size_t(row) * size_t(width), image + size_t(height - 1 - row) * size_t(stride), size_t(width));
    V3D_Free(image);
    g_clutterMap.pixels = pixels;
    g_clutterMap.width = width;
    g_clutterMap.height = height;
    g_clutterMap.shiftX = g_clutterMap.shiftY = 0;
    return true;
}

}  // namespace

// Takes over the file just after "-begintypes-" and reads through "-endtypes-" or the end of the
// file, so the caller goes on with the line after the block.
int V3D_ClutterReadTypes(VFDIR* dir, VFFILE* file, V3DMATLIB* library, int version) {
    char line[kLine];
    V3DCLUTTERTYPE* type = nullptr;
    int next = 0;
    while (file && V3D_InfNextLine(file, line)) {
        if (strcmp(line, "-endtypes-") == 0)
            break;
        if (const char* name = V3D_InfAfter(line, "-clutter- ")) {
            // A null result is kept on purpose: the object lines that follow are then parsed and
            // dropped until the next "-clutter- " line.
            type = V3D_ClutterLoadType(name, dir, library);
            next = 0;
            if (!type)
                LogPrintf(0, "clutter.inf: clutter \"%s\" cannot be loaded\n", name);
        } else if (const char* fields = V3D_InfAfter(line, "object=")) {
            ReadObject(type, fields, version, &next);
        } else if (V3D_InfAfter(line, "-endclutter-")) {
            type = nullptr;
            next = 0;
        }
    }
    return 0;
}

// Replaces the present groups, which go even when file is null, and reads through "-endgroups-" or
// the end of the file.
int V3D_ClutterReadGroups(VFFILE* file, int version) {
    V3D_ClutterDeleteAllGroups();
    char line[kLine];
    int open = -1;
    while (file && V3D_InfNextLine(file, line)) {
        if (strcmp(line, "-endgroups-") == 0)
            break;
        if (const char* id = V3D_InfAfter(line, "-begingroup-")) {
            // atoi stops at the first non-digit, so the text the writer puts after the id is
            // ignored. A second begin line inside an open group is skipped, and its members join
            // the group already open.
            if (open < 0)
                open = V3D_ClutterAddGroup(atoi(id));
        } else if (V3D_InfAfter(line, "-endgroup-")) {
            open = -1;
        } else if (const char* member = V3D_InfAfter(line, "clutter=")) {
            if (open >= 0)
                AddMember(open, member, version);
        }
    }
    return 0;
}

// Resets the map, groups and types before it looks at whether the file was opened, so a missing
// file leaves the clutter empty. If just the map fails, the types and groups read so far stay
// loaded.
int V3D_ClutterLoad(VFDIR* dir, V3DMATLIB* library) {
    if (!dir)
        dir = V3D_TerrainDataDir;
    VFFILE* file = VF_Open(dir, "clutter.inf", "r");
    V3D_ClutterFreeMap();
    V3D_ClutterDeleteAllGroups();
    V3D_ClutterDeleteAllTypes();
    g_clutterMap.path = kDefaultMap;
    if (!file)
        return kNotFound;
    // A file without a version line is read in the old layouts. The number is handed to the block
    // readers as it stands then, so the line has to come before the blocks.
    int version = 0;
    // A type without a mesh collection is registered ahead of the file's own. If
    // V3D_ClutterAddType turns it down, it still belongs to this function and is freed here.
    if (auto* empty = static_cast<V3DCLUTTERTYPE*>(V3D_Malloc(sizeof(V3DCLUTTERTYPE)))) {
        *empty = V3DCLUTTERTYPE{};
        if (!V3D_ClutterAddType(empty, "Empty"))
            V3D_ClutterFreeType(empty);
    }
    char line[kLine];
    while (V3D_InfNextLine(file, line)) {
        if (const char* v = V3D_InfAfter(line, "version=")) {
            version = atoi(v);
        } else if (const char* path = V3D_InfAfter(line, "texture=")) {
            g_clutterMap.path.assign(path, strnlen(path, V3D_CLUTTER_MAX_PATH - 1));
        } else if (const char* params = V3D_InfAfter(line, "params=")) {
            // Starting from the current settings lets a short line change just its leading values:
            // "params=0.5" sets the error metric and keeps both ranges.
            float metric = V3D_ClutterGetErrorMetric(), nearRange = V3D_ClutterGetNearRange();
            float farRange = V3D_ClutterGetFarRange();
            sscanf(params, "%f,%f,%f", &metric, &nearRange, &farRange);
            V3D_ClutterSetErrorMetric(metric);
            V3D_ClutterSetNearRange(nearRange);
            V3D_ClutterSetFarRange(farRange);
        } else if (const char* names = V3D_InfAfter(line, "exclusions=")) {
            ReadExclusions(names);
        } else if (V3D_InfAfter(line, "-begintypes-")) {
            V3D_ClutterReadTypes(dir, file, library, version);
        } else if (V3D_InfAfter(line, "-begingroups-")) {
            V3D_ClutterReadGroups(file, version);
        } else if (V3D_InfAfter(line, "-end-")) {
            break;
        }
    }
    VF_Close(file);
    // The map is read after the whole text, so the texture line may stand anywhere before "-end-".
    // An empty path means no map and counts as success.
    if (!g_clutterMap.path.empty() && !ReadMap(dir)) {
        LogPrintf(0, "clutter.inf: ecosystem map \"%s\" cannot be read\n", g_clutterMap.path.c_str());
        return kNotFound;
    }
    return 0;
}

void V3D_ClutterWriteTypes(VFFILE* file) {
    if (!file)
        return;
    VF_Printf(file, "-begintypes-\n\n");
    for (int t = 0; V3DCLUTTERTYPE* type = V3D_ClutterGetType(t); ++t) {
        VF_Printf(file, "-clutter- %s\n", type->name ? type->name : "");
        // The loop index is written as the object number, and the reader rebuilds the same slots
        // from the line order. A type without a collection gets no object lines.
        for (int i = 0; type->collection && i < type->objectCount; ++i) {
            const float* p = type->params[i];
            VF_Printf(file, "object=%d,%f,%f,%f,%f,%f,%f\n", i, double(p[3]), double(p[4]), double(p[5]), double(p[6]),
                      double(p[7]), double(p[8]));
        }
        VF_Printf(file, "-endclutter-\n");
    }
    VF_Printf(file, "\n-endtypes-\n\n");
}

void V3D_ClutterWriteGroups(VFFILE* file) {
    if (!file)
        return;
    VF_Printf(file, "-begingroups-\n\n");
    for (int g = 0; const V3DCLUTTERGROUP* group = V3D_ClutterGetGroup(g); ++g) {
        // Groups carry no names: "_@@_" is the placeholder an unnamed entry reads as.
        VF_Printf(file, "-begingroup- %d - %s\n", group->id, "_@@_");
        for (int m = 0; m < group->memberCount; ++m) {
            const V3DCLUTTERMEMBER& member = group->members[m];
            VF_Printf(file, "clutter=%s,%d\n", member.type && member.type->name ? member.type->name : "",
                      member.weight);
        }
        VF_Printf(file, "-endgroup-\n\n");
    }
    VF_Printf(file, "-endgroups-\n\n");
}

// Writes what V3D_ClutterLoad reads, into a file the caller opened and still has to close. The
// version goes first because the layout of the later blocks depends on it.
void V3D_ClutterSave(VFFILE* file) {
    if (!file)
        return;
    // Version 2, because the block writers put out the z offset and the member weight.
    VF_Printf(file, "version=%d\n\n", 2);
    if (const char* path = V3D_ClutterGetMapPath())
        VF_Printf(file, "texture=%s\n\n", path);
    VF_Printf(file, "; clutter parameters\n");
    VF_Printf(file, "; error metric,near range,far range\n");
    VF_Printf(file, ";\n");
    VF_Printf(file, "params=%f,%f,%f\n\n", double(V3D_ClutterGetErrorMetric()), double(V3D_ClutterGetNearRange()),
              double(V3D_ClutterGetFarRange()));
    if (V3D_ClutterExcludedMaterialCount() > 0) {
        VF_Printf(file, "exclusions=%s", V3D_ClutterGetExcludedMaterial(0));
        for (int i = 1; i < V3D_ClutterExcludedMaterialCount(); ++i)
            VF_Printf(file, ",%s", V3D_ClutterGetExcludedMaterial(i));
        VF_Printf(file, "\n\n");
    }
    V3D_ClutterWriteTypes(file);
    if (V3D_ClutterIsActive())
        V3D_ClutterWriteGroups(file);
    VF_Printf(file, "-end-\n\n");
}
