// "ecosys.inf" and its season files: the ecosystem map, material and ambiance names, blend classes, ground
// textures, the seasons' ecosystems and layers, detail factors and the blend factor.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "environment/terrain_local.h"
#include "environment/v3d_ecosystem.h"

namespace {

// Fills the shared ecosystem tables from text files. V3D_LoadEcosystem empties them and reads the
// sections in a fixed order: map, material names, ambiance names, blend classes, textures,
// seasons, detail factors, blend factor. Season files go to V3D_LoadSeasonLayers, which appends
// ecosystems and layers that refer to names, blend classes and textures by position, so those have
// to be in place first. A main file that ends early skips the remaining sections and still gives
// 0, while a file or image that cannot be loaded gives this value.
constexpr int kNotFound = 18;

// Reads the next meaningful line: line ends removed, cut at the first ';' or '/', empty lines skipped. False at
// the end of the file.
bool NextLine(VFFILE* file, char* line, bool trimTrailing = false) {
    // Same size as the callers' line arrays, so the copy below always fits.
    char buffer[120];
    while (VF_Gets(buffer, sizeof buffer, file)) {
        // A forward slash starts a comment, so paths inside these files have to use backslashes.
        size_t n = strcspn(buffer, "\r\n;/");
        buffer[n] = 0;
        if (trimTrailing)
            while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == '\t'))
                buffer[--n] = 0;
        // Skipped lines do not count as entries, so blank and comment lines leave the positions in
        // each section unchanged. A line of blanks is skipped only when trimming is on.
        if (n == 0)
            continue;
        memcpy(line, buffer, n + 1);
        return true;
    }
    return false;
}

bool IsEnd(const char* line) {
    // Compares five characters only, so text after the marker does not matter.
    return strncmp(line, "-end-", 5) == 0;
}

bool StartsWith(const char* line, const char* prefix, const char** rest) {
    size_t n = strlen(prefix);
    if (strncmp(line, prefix, n) != 0)
        return false;
    *rest = line + n;
    return true;
}

// The folder part of a path, with its separator ("" for none).
std::string FolderOf(const char* path) {
    std::string p = path;
    size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

// A name section up to "-end-" into the list; false when the file ended.
bool ReadNames(VFFILE* file, V3DLIST* list) {
    char line[120];
    while (NextLine(file, line, true)) {
        if (IsEnd(line))
            return true;
        // The position in the list is the number that layers and ambiance lines use, so the order
        // in the file matters.
        V3D_ListAddTail(list, line, 0, nullptr);
    }
    return false;
}

// "hours[:minutes]" as a fraction of a day.
float DayFraction(const char* text) {
    // Minutes stay 0 when absent, and parsing stops at a comma, so the rest of an ambiance line
    // may follow. "6:30" gives 23400 / 86400, about 0.27.
    int hours = 0, minutes = 0;
    sscanf(text, "%d:%d", &hours, &minutes);
    return float((hours * 60 + minutes) * 60) / 86400.0f;
}

bool AddAmbiance(V3DECOSYSTEMS& eco, V3DECOSYSTEM& group, const char* text) {
    int index = atoi(text);
    const char* name = V3D_ListGetAt(eco.ambianceNames, index, nullptr, nullptr);
    if (index < 0 || !name) {
        LogPrintf(0, "ecosystem: ambiance %d is not in the ambiance names\n", index);
        return false;
    }
    auto* a = static_cast<V3DAMBIANCE*>(V3D_Malloc(sizeof(V3DAMBIANCE)));
    // The list is created with the group's first ambiance, so a group without one keeps a null
    // list.
    if (!a || (!group.ambiances && !(group.ambiances = V3D_ListCreate()))) {
        V3D_Free(a);
        return false;
    }
    *a = V3DAMBIANCE{name, 255, 0.0f, 1.0f};
    const char* parts[3] = {};
    const char* p = text;
    // Finds the text after each of the first three commas. "3,200,6:30,18" gives volume 200, start
    // 0.27 and end 0.75.
    for (int i = 0; i < 3 && (p = strchr(p, ',')); ++i)
        parts[i] = ++p;
    if (parts[0])
        a->volume = atoi(parts[0]);
    // A start without an end sets both to the same time. With neither, the whole day from 0 to 1
    // stays.
    if (parts[1])
        a->start = a->end = DayFraction(parts[1]);
    if (parts[2])
        a->end = DayFraction(parts[2]);
    V3D_ListAddTail(group.ambiances, nullptr, 0, a);
    return true;
}

float SlopeOf(float degrees) {
    // A steeper angle gives a smaller value: 0 degrees is 1 and 60 degrees is 0.5. Comparisons of
    // slopes therefore run opposite to the degrees in the file.
    return float(cos(degrees * M_PI / 180.0));
}

// One layer line of the given version into the layer table and the group; false when refused.
bool AddLayer(V3DECOSYSTEMS& eco, V3DECOSYSTEM& group, const char* line, int version, float heightScale, int asphalt) {
    int texture = 0, blend = 0, value3 = 0, surface = 0, value5 = 0, material = 0, jump = 0;
    float minH = 0, maxH = 0, highMin = 0, lowMin = 0, highMax = 0, lowMax = 0;
    // Version 2 lines have thirteen values. Other versions have twelve and lack the third, which
    // then stays 0, as do values missing at the end of a line.
    if (version == 2)
        sscanf(line, "%d,%d,%d,%d,%d,%f,%f,%f,%f,%f,%f,%d,%d", &texture, &blend, &value3, &surface, &value5, &minH,
               &maxH, &highMin, &lowMin, &highMax, &lowMax, &material, &jump);
    else
        sscanf(line, "%d,%d,%d,%d,%f,%f,%f,%f,%f,%f,%d,%d", &texture, &blend, &surface, &value5, &minH, &maxH, &highMin,
               &lowMin, &highMax, &lowMax, &material, &jump);
    // Texture and blend class are used as indexes later, so a layer naming one outside its table
    // is refused. The two other limits cover the group's own table and the one shared by all
    // seasons.
    if (texture < 0 || size_t(texture) >= eco.textures.size() || blend < 0 || blend >= V3D_MAX_BLEND_CLASSES ||
        group.layerCount >= V3D_MAX_ECO_LAYERS || eco.layers.size() >= size_t(V3D_MAX_GROUND_LAYERS)) {
        LogPrintf(0, "ecosystem: layer \"%s\" refused (texture %d, blend class %d, %d layers)\n", line, texture, blend,
                  group.layerCount);
        return false;
    }
    // A class of kind 2 overrides the material named in the line, which is why this comes before
    // the name lookup.
    if (eco.blendClasses[blend].kind == 2)
        material = asphalt;
    const char* materialName = material >= 0 ? V3D_ListGetAt(eco.materialNames, material, nullptr, nullptr) : nullptr;
    if (!materialName) {
        LogPrintf(0, "ecosystem: layer \"%s\" names material %d, which is not in the material names\n", line, material);
        return false;
    }
    V3DGROUNDLAYER l{};
    l.texture = texture;
    l.blendClass = blend;
    l.value3 = value3;
    l.surface = surface;
    l.value5 = value5;
    l.materialName = materialName;
    l.minHeight = minH * heightScale;
    l.maxHeight = maxH * heightScale;
    // With heights 10 and 30 and a scale of 0.5 the range is 5 to 15 and this is 0.1.
    l.invRange = 1.0f / (l.maxHeight - l.minHeight);
    l.highSlopeMin = SlopeOf(highMin);
    l.lowSlopeMin = SlopeOf(lowMin);
    l.highSlopeMax = SlopeOf(highMax);
    l.lowSlopeMax = SlopeOf(lowMax);
    // The smaller cosine belongs to the steeper limit, whichever order the file gives them in.
    // Limits of 0 and 60 degrees give 0.5.
    l.lowBound = l.lowSlopeMin < l.lowSlopeMax ? l.lowSlopeMin : l.lowSlopeMax;
    l.highBound = l.highSlopeMin < l.highSlopeMax ? l.highSlopeMin : l.highSlopeMax;
    l.jump = jump;
    // The group stores the layer's index in the shared table, so it has to be taken before the
    // push.
    group.layers[group.layerCount++] = int32_t(eco.layers.size());
    eco.layers.push_back(l);
    return true;
}

void FreeAmbiances(V3DLIST* list) {
    if (!list)
        return;
    // The list does not own its data here, so the ambiances are freed before the nodes that lead
    // to them.
    for (V3DLISTNODE* n = list->head; n; n = n->next)
        V3D_Free(n->data);
    V3D_ListDestroy(list);
}

// The ground texture section; 0, or 18 when an image cannot be loaded. *ended: the file ended.
int ReadTextures(VFFILE* file, VFDIR* dir, const std::string& folder, bool* ended) {
    V3DECOSYSTEMS& eco = V3D_Ecosystems();
    char line[120];
    while (NextLine(file, line)) {
        if (IsEnd(line))
            return 0;
        // Surplus entries are read and dropped up to the end marker, so the next section still
        // starts at the right line.
        if (eco.textures.size() >= size_t(V3D_MAX_GROUND_TEXTURES)) {
            LogPrintf(0, "ecosystem: more than %d ground textures\n", V3D_MAX_GROUND_TEXTURES);
            continue;
        }
        V3DGROUNDTEXTURE texture{};
        // "#r,g,b" makes a plain coloured texture that needs no image file.
        if (line[0] == '#') {
            int r = 0, g = 0, b = 0;
            sscanf(line + 1, "%d,%d,%d", &r, &g, &b);
            V3D_InitSolidGroundTexture(&texture, r, g, b);
        } else if (!V3D_LoadGroundTexture((folder + line).c_str(), dir, &texture)) {
            LogPrintf(0, "ecosystem: cannot load the ground texture %s\n", line);
            return kNotFound;
        }
        eco.textures.push_back(texture);
    }
    *ended = true;
    return 0;
}

}  // namespace

void V3D_FreeEcosystem() {
    V3DECOSYSTEMS& eco = V3D_Ecosystems();
    for (V3DGROUNDTEXTURE& t : eco.textures)
        V3D_FreeGroundTexture(&t);
    eco.textures.clear();
    for (V3DECOSYSTEM& e : eco.ecosystems)
        FreeAmbiances(e.ambiances);
    eco.ecosystems.clear();
    eco.layers.clear();
    // The name lists go last, after the layers and ambiances that took their names from them.
    V3D_ListDestroy(eco.materialNames);
    V3D_ListDestroy(eco.ambianceNames);
    eco.materialNames = eco.ambianceNames = nullptr;
    V3D_Free(eco.map);
    eco.map = nullptr;
    eco.mapWidth = eco.mapHeight = eco.mapStride = 0;
    memset(eco.seasons, 0, sizeof eco.seasons);
}

int V3D_LoadEcosystem(float heightScale) {
    // Starting from empty tables keeps positions in the file equal to indexes in the tables.
    V3D_FreeEcosystem();
    V3DECOSYSTEMS& eco = V3D_Ecosystems();
    eco.materialNames = V3D_ListCreate();
    eco.ambianceNames = V3D_ListCreate();
    VFDIR* dir = V3D_TerrainDataDir;
    VFFILE* file = VF_Open(dir, "ecosys.inf", "r");
    if (!file)
        return kNotFound;
    const std::string folder = FolderOf("ecosys.inf");
    char line[120];
    int result = 0;
    bool ended = !NextLine(file, line, true);
    if (!ended) {
        int w = 0, h = 0, stride = 0;
        // Also fills the palette, from which the season files later take each ecosystem's colour.
        eco.map = V3D_ReadPcx((folder + line).c_str(), dir, &w, &h, &stride, eco.palette);
        if (!eco.map) {
            LogPrintf(0, "ecosystem: cannot read the ecosystem map %s\n", line);
            VF_Close(file);
            return kNotFound;
        }
        // The first row in memory becomes the file's last, rows moved whole with their padding.
        std::string row(size_t(stride), '\0');
        // With four rows, 0 swaps with 3 and 1 with 2. In an odd number the middle row stays in
        // place.
        for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
            memcpy(row.data(), eco.map + size_t(top) * stride, size_t(stride));
            memcpy(eco.map + size_t(top) * stride, eco.map + size_t(bottom) * stride, size_t(stride));
            memcpy(eco.map + size_t(bottom) * stride, row.data(), size_t(stride));
        }
        eco.mapWidth = w;
        eco.mapHeight = h;
        eco.mapStride = stride;
    }
    ended = ended || !ReadNames(file, eco.materialNames);
    ended = ended || !ReadNames(file, eco.ambianceNames);
    for (int k = 0; !ended;) {
        if (!NextLine(file, line)) {
            ended = true;
        } else if (IsEnd(line)) {
            break;
        } else if (k >= V3D_MAX_BLEND_CLASSES) {
            LogPrintf(0, "ecosystem: more than %d blend classes\n", V3D_MAX_BLEND_CLASSES);
        } else {
            V3DBLENDCLASS& c = eco.blendClasses[k++];
            sscanf(line, "%f,%f,%f", &c.weights[0], &c.weights[1], &c.weights[2]);
            // The share the three weights leave over. Weights summing to 0.15 leave 0.85 and give
            // kind 2, a sum of 0.9 gives kind 1 and a sum of 1 gives kind 0.
            float bare = 1.0f - (c.weights[0] + c.weights[1] + c.weights[2]);
            c.kind = bare > 0.800000011920929f ? 2 : bare > 0.001f ? 1 : 0;
        }
    }
    if (!ended)
        result = ReadTextures(file, dir, folder, &ended);
    while (result == 0 && !ended) {
        const char* rest = nullptr;
        if (!NextLine(file, line)) {
            ended = true;
        } else if (IsEnd(line)) {
            break;
        } else if (StartsWith(line, "season=", &rest) && strchr(rest, ',')) {
            // "season=2,summer.inf" gives season 2, as atoi stops at the comma, and the path after
            // it. A season file that cannot be opened ends the whole load.
            int season = atoi(rest);
            if (season < 0 || season >= V3D_MAX_SEASONS) {
                LogPrintf(0, "ecosystem: season %d refused\n", season);
                continue;
            }
            result =
                V3D_LoadSeasonLayers(dir, (folder + (strchr(rest, ',') + 1)).c_str(), heightScale, season, eco.palette);
        }
    }
    if (result == 0 && !ended) {
        // Set before reading, so entries the file does not list stay at 1.
        for (float& f : eco.detail)
            f = 1.0f;
        for (int k = 0;;) {
            if (!NextLine(file, line)) {
                ended = true;
                break;
            }
            if (IsEnd(line))
                break;
            if (k < 256)
                eco.detail[k++] = float(atof(line));
            else
                LogPrintf(0, "ecosystem: more than 256 detail factors\n");
        }
    }
    while (result == 0 && !ended && NextLine(file, line)) {
        const char* rest = nullptr;
        if (StartsWith(line, "blendfactor=", &rest))
            eco.blendFactor = float(atof(rest));
    }
    VF_Close(file);
    return result;
}

int V3D_LoadSeasonLayers(VFDIR* dir, const char* path, float heightScale, int season, const uint8_t* palette) {
    V3DECOSYSTEMS& eco = V3D_Ecosystems();
    if (season < 0 || season >= V3D_MAX_SEASONS)
        return 0;
    VFFILE* file = path ? VF_Open(dir, path, "r") : nullptr;
    if (!file)
        return kNotFound;
    V3DSEASON& s = eco.seasons[season];
    // Seasons load one after the other, so a start index and a count describe each season's part
    // of the shared table.
    s.firstEcosystem = int32_t(eco.ecosystems.size());
    s.firstLayer = int32_t(eco.layers.size());
    if (!eco.materialNames)
        eco.materialNames = V3D_ListCreate();
    int asphalt = V3D_ListIndexOf(eco.materialNames, "asphalt", nullptr);
    // Layers of blend kind 2 need this name, so it is appended when absent. Appending leaves the
    // positions of the names already read unchanged.
    if (asphalt < 0) {
        V3D_ListAddTail(eco.materialNames, "asphalt", 0, nullptr);
        asphalt = eco.materialNames ? eco.materialNames->count - 1 : -1;
    }
    // Set outside the loop, so a version line holds for all groups after it.
    int version = 1, added = 0;
    char line[120];
    for (int g = 0;; ++g) {
        V3DECOSYSTEM group{};
        // Group g takes palette entry g, so the order of the groups in the file ties them to the
        // map's colours.
        if (g < 256 && palette) {
            group.red = palette[g * 3];
            group.green = palette[g * 3 + 1];
            group.blue = palette[g * 3 + 2];
        }
        bool more = false;
        while (NextLine(file, line)) {
            const char* rest = nullptr;
            if (IsEnd(line)) {
                more = true;
                break;
            }
            if (StartsWith(line, "version=", &rest))
                version = atoi(rest);
            else if (StartsWith(line, "leaf=", &rest))
                s.leaf = atoi(rest);
            else if (StartsWith(line, "ambiance=", &rest))
                AddAmbiance(eco, group, rest);
            else
                AddLayer(eco, group, line, version, heightScale, asphalt);
        }
        bool keep = group.layerCount > 0 && g < 256 && eco.ecosystems.size() < size_t(V3D_MAX_ECOSYSTEMS);
        if (keep) {
            // The table takes over the group's ambiance list with this copy. A group that is not
            // kept frees its list below.
            eco.ecosystems.push_back(group);
            ++added;
        } else {
            if (group.layerCount > 0)
                LogPrintf(0, "%s: ecosystem %d is past the ecosystem table\n", path, g);
            FreeAmbiances(group.ambiances);
        }
        // A group that ends without an accepted layer closes the file's list of groups. When the
        // file ends without a marker, its last group is still kept if it has layers.
        if (!more || group.layerCount == 0)
            break;
    }
    VF_Close(file);
    s.ecosystemCount = added;
    return 0;
}
