// The scrub definition file: parameters, textures with their sets, the group tables of each season and the density
// maps.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "environment/scrub_local.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_scrub.h"
#include "environment/v3d_terrain.h"
#include "render/image_readers.h"
#include "render/texture_manager.h"
#include "render/v3d_texture.h"

namespace {

constexpr int kNotFound = 18;
constexpr int kNoScrub = 28;
constexpr int kLine = 120;  // 119 characters and the terminator

// The next line with CR and LF cut off; false at the end of the file.
bool RawLine(VFFILE* file, char* line) {
    if (!VF_Gets(line, kLine, file))
        return false;
    line[strcspn(line, "\r\n")] = 0;
    return true;
}

// Comments (";" and "/") cut; true when something is left that does not begin with a blank.
bool Content(char* line) {
    line[strcspn(line, ";/")] = 0;
    return line[0] != 0 && line[0] != ' ' && line[0] != '\t';
}

bool Is(const char* line, const char* word) {
    return strcmp(line, word) == 0;
}

void ReadParams(V3DSCRUB* scrub, const char* values) {
    float lod = scrub->lodFactor, far = scrub->farDistance, near = scrub->nearDistance;
    float a = scrub->shaderValueA, b = scrub->shaderValueB;
    int quarter = scrub->pageQuarter, unused = 0;
    sscanf(values, "%f,%d,%f,%f,%f,%f,%d", &lod, &quarter, &far, &near, &a, &b, &unused);
    V3D_SetScrubLodFactor(scrub, lod);
    V3D_SetScrubPageQuarter(scrub, quarter);
    scrub->shaderValueA = a;
    scrub->shaderValueB = b;
    scrub->nearDistance = near;
    V3D_SetScrubFar(scrub, far);  // recomputes both distances' squares and reciprocals
}

// The header up to "-beginscrubsets-"; false when "-end-" ends the set section before it began.
bool ReadHeader(VFFILE* file, V3DSCRUB* scrub) {
    char line[kLine];
    while (RawLine(file, line)) {
        if (Is(line, "-beginscrubsets-"))
            return true;
        if (Is(line, "-end-"))
            return false;
        line[strcspn(line, ";/")] = 0;
        if (strncmp(line, "params=", 7) == 0)
            ReadParams(scrub, line + 7);
    }
    return false;
}

void ReadSets(VFFILE* file, V3DSCRUB* scrub, const V3DFORMAT* format, int* textureCount) {
    char line[kLine];
    int setIndex = 0, slot = -1;
    bool full = false;
    while (RawLine(file, line) && !Is(line, "-endscrubsets-")) {
        if (full)
            continue;
        if (const char* at = strstr(line, "instance ")) {
            setIndex = atoi(at + 9);
            continue;
        }
        if (!Content(line))
            continue;
        if (slot >= 0) {
            if (Is(line, "-end-"))
                slot = -1;
            else
                V3D_ParseScrubSetLine(scrub, line, setIndex++, slot);
            continue;
        }
        if (Is(line, "-end-"))
            continue;
        if (*textureCount >= V3D_SCRUB_MAX_TEXTURES) {
            LogPrintf(0, "scrub.inf: more than %d textures; \"%s\" and the rest of the sets ignored\n",
                      V3D_SCRUB_MAX_TEXTURES, line);
            full = true;
            continue;
        }
        slot = (*textureCount)++;
        V3DTEXTURE* texture = V3D_LoadTexture(format, V3D_TerrainDataDir, line, nullptr);
        scrub->textures[slot] = texture ? texture : V3D_NewTexture(format);
    }
}

// The seasons section; the group count it leaves (the current group number).
int ReadSeasons(VFFILE* file) {
    std::vector<int32_t> table;  // the season being built (empty: none)
    int group = 0;
    bool groupValid = true;
    char line[kLine];
    auto startTable = [&] { table.assign(size_t(V3D_SCRUB_MAX_GROUPS) * kGroupWords, 0); };
    // Closes the current group: true when reading goes on (it had entries).
    auto closeGroup = [&] {
        if (table.empty() || !groupValid || table[size_t(group) * kGroupWords] <= 0)
            return false;
        if (++group >= V3D_SCRUB_MAX_GROUPS)
            groupValid = false;
        return true;
    };
    while (RawLine(file, line)) {
        if (Is(line, "-endseasons-")) {
            closeGroup();
            break;
        }
        if (strncmp(line, "-season-", 8) == 0) {
            if (!table.empty())
                V3D_StoreScrubSeason(table.data());
            startTable();
            continue;
        }
        if (const char* at = strstr(line, "scrub group ")) {
            int number = atoi(at + 12);
            if (table.empty())
                startTable();
            groupValid = number >= 0 && number < V3D_SCRUB_MAX_GROUPS;
            if (!groupValid) {
                LogPrintf(0, "scrub.inf: group %d ignored (0 to %d)\n", number, V3D_SCRUB_MAX_GROUPS - 1);
                continue;
            }
            group = number;
            table[size_t(group) * kGroupWords] = 0;
            continue;
        }
        if (!Content(line))
            continue;
        if (Is(line, "-end-")) {
            // An ignored group's end is ignored with it; an empty valid group ends the section.
            if (groupValid && !closeGroup())
                break;
            continue;
        }
        if (table.empty() || !groupValid) {
            LogPrintf(0, "scrub.inf: set list \"%s\" outside a group ignored\n", line);
            continue;
        }
        int32_t* entries = &table[size_t(group) * kGroupWords];
        for (const char* p = line; *p;) {
            char* end = nullptr;
            long value = strtol(p, &end, 10);
            if (end == p) {
                ++p;
                continue;
            }
            if (value >= -1 && value <= 255 && entries[0] < V3D_SCRUB_GROUP_ENTRIES)
                entries[1 + entries[0]++] = int32_t(value);
            p = end;
        }
    }
    if (!table.empty())
        V3D_StoreScrubSeason(table.data());
    return table.empty() ? 0 : group;
}

// The map list; false when a map cannot be read.
bool ReadMaps(VFFILE* file) {
    char line[kLine];
    while (RawLine(file, line)) {
        line[strcspn(line, ";/")] = 0;
        if (!line[0] || Is(line, "-endseasons-"))
            continue;
        if (Is(line, "-end-"))
            break;
        if (V3D_GetScrubMapCount() >= V3D_SCRUB_MAX_MAPS) {
            LogPrintf(0, "scrub.inf: density map \"%s\" ignored (at most %d)\n", line, V3D_SCRUB_MAX_MAPS);
            continue;
        }
        V3DSCRUBMAP map{};
        if (!V3D_LoadScrubMap(line, V3D_TerrainDataDir, &map) || !V3D_AddScrubMap(map)) {
            V3D_Free(map.pixels);
            LogPrintf(0, "scrub.inf: density map \"%s\" cannot be read\n", line);
            return false;
        }
    }
    return true;
}

// Whether the file's bytes after the header can hold w x h texels (a run-length packet of 1 + texel bytes covers at
// most 128 of them), so that a header alone cannot make the reader take memory for pixels that are not there.
bool ScrubMapFitsItsFile(VFFILE* file, int w, int h, int type, int depth) {
    const long at = VF_Tell(file);
    if (at < 0 || VF_Seek(file, 0, 2) != 0)
        return false;
    const long end = VF_Tell(file);
    if (VF_Seek(file, at, 0) != 0 || end < at)
        return false;
    const uint64_t left = uint64_t(end - at), texelBytes = uint64_t((depth + 7) / 8);
    const uint64_t texels = uint64_t(w) * uint64_t(h);
    return type == 10 ? texels <= left / (1 + texelBytes) * 128 : texels * texelBytes <= left;
}

}  // namespace

int V3D_ParseScrubSetLine(V3DSCRUB* scrub, const char* line, int setIndex, int textureSlot) {
    if (!scrub || !line)
        return 0;
    if (setIndex < 0 || setIndex >= V3D_SCRUB_MAX_SETS) {
        LogPrintf(0, "scrub.inf: set index %d ignored (0 to %d)\n", setIndex, V3D_SCRUB_MAX_SETS - 1);
        return 0;
    }
    int unused[4], kind = 2, red = 0, green = 0, blue = 0;
    float minimum = 10, maximum = 30, width = 1, topWeight = 0;
    if (sscanf(line, "%d,%d,%d,%d,%d,%f,%f,%f,%d,%d,%d,%f", &unused[0], &unused[1], &unused[2], &unused[3], &kind,
               &minimum, &maximum, &width, &red, &green, &blue, &topWeight) < 1)
        return 0;
    if (red == 0 && green == 0 && blue == 0)
        red = green = blue = 255;
    V3D_SetScrubSetKind(scrub, setIndex, kind < 2 ? 2 : kind > 5 ? 3 : kind);
    V3D_SetScrubSetSize(scrub, setIndex, minimum, maximum);
    V3D_SetScrubSetWidth(scrub, setIndex, width);
    V3D_SetScrubSetColor(scrub, setIndex, red, green, blue);
    V3D_SetScrubSetTopWeight(scrub, setIndex, topWeight);
    V3D_SetScrubSetTexture(scrub, setIndex, textureSlot);
    V3D_RaiseScrubSetCount(setIndex + 1);
    return 1;
}

int V3D_LoadScrubMap(const char* fileName, VFDIR* dir, V3DSCRUBMAP* map) {
    VFFILE* file = fileName && map ? VF_Open(dir, fileName, "rb") : nullptr;
    if (!file)
        return 0;
    const V3DFORMAT* format = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    // A map is data, not a texture: it is read at the image's own size, whatever its sides.
    int depth = 0, imageWidth = 0, imageHeight = 0, type = 0;
    bool ok = format && V3D_TGA_ReadImageHeader(file, &depth, &imageWidth, &imageHeight, &type) != 0;
    const int w = imageWidth, h = imageHeight < 0 ? -imageHeight : imageHeight;
    if (ok && !ScrubMapFitsItsFile(file, w, h, type, depth)) {
        LogPrintf(0, "scrub.inf: density map \"%s\" (%d x %d) is larger than its file\n", fileName, w, h);
        ok = false;
    }
    std::vector<uint8_t> argb;
    if (ok) {
        argb.resize(size_t(w) * size_t(h) * 4);
        ok = V3D_TGA_ReadBody(file, format, argb.data(), w * 4, w, h, imageWidth, imageHeight, type, depth, 0, 0, 0,
                              0) != 0;
    }
    VF_Close(file);
    auto* pixels = ok ? static_cast<uint8_t*>(V3D_Malloc(size_t(w) * size_t(h))) : nullptr;
    if (!pixels)
        return 0;
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i)
        pixels[i] = argb[i * 4];  // the blue byte of each A8R8G8B8 texel
    *map = V3DSCRUBMAP{w, h, pixels};
    return 1;
}

int V3D_LoadScrubFile(V3DSCRUB* scrub, const V3DFORMAT* textureFormat) {
    V3D_ResetScrubTables();
    if (!scrub)
        return kNoScrub;
    for (V3DTEXTURE*& texture : scrub->textures) {
        if (texture)
            V3D_ReleaseTexture(texture);
        texture = nullptr;
    }
    V3D_ClearScrubSeasons();
    V3D_FreeScrubMaps();  // a reload replaces the maps instead of adding to them
    VFFILE* file = VF_Open(V3D_TerrainDataDir, "scrub.inf", "r");
    if (!file)
        return kNotFound;
    scrub->lodFactor = 6.0f;
    V3D_LodTreeSetLodFactor(scrub->tree, 6.0f);
    scrub->pageQuarter = 158;
    scrub->farDistance = 50000;
    scrub->nearDistance = 3000;
    scrub->shaderValueA = 10.0f;
    scrub->shaderValueB = 1.5f;
    V3D_SetScrubFar(scrub, 50000);
    int textureCount = 0, groups = 0;
    bool ok = true;
    if (ReadHeader(file, scrub))
        ReadSets(file, scrub, textureFormat, &textureCount);
    groups = ReadSeasons(file);
    ok = ReadMaps(file);
    VF_Close(file);
    V3D_SetScrubGroupCount(groups);
    if (!ok)
        return kNotFound;
    V3D_MakeScrubMeshes();
    V3D_SelectScrubSeason(scrub, scrub->season);
    return 0;
}
