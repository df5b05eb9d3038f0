// Terrain, sky and cloud set-up, and interior level loading.
#include "game/entities/world_environment.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_water.h"
#include "game/entities/entity_links.h"
#include "render/matlib.h"

namespace {

// Room for 127 characters and the terminator, shared by both readers so that they split long lines
// alike.
constexpr int kCloudLineSize = 128;

// One line of "clouds.inf" (already cut to its field); lines after the third are ignored.
void CloudsLine(const char* line, CloudsInf* out, int* seen) {
    const char c = line[0];
    // Blank and comment lines return before the count goes up, so they may stand between data
    // lines.
    if (c == 0 || c == ' ' || c == ';' || c == '\r' || c == '\n')
        return;
    if (*seen == 0) {
        // Fields missing from the end of the line stay zero: "50,20" gives 0.5, 0.2, 0, 0, 0.
        int v[5] = {0, 0, 0, 0, 0};
        if (std::sscanf(line, "%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4]) >= 1) {
            // The file holds integers that are scaled here: "50,25,15,200,3" becomes 0.5, 0.25,
            // 1.5, 0.002, 3.
            out->parameters[0] = float(v[0]) / 100.0f;
            out->parameters[1] = float(v[1]) / 100.0f;
            out->parameters[2] = float(v[2]) / 10.0f;
            out->parameters[3] = float(v[3]) / 100000.0f;
            out->parameters[4] = float(v[4]);
            out->hasParameters = true;
        }
    } else if (*seen <= 2) {
        int* colour = out->colours[*seen - 1];
        // One readable number is enough. The second colour line sets the count to 2, the value
        // ReadCloudsInf needs before it passes the colours on.
        if (std::sscanf(line, "%d,%d,%d", &colour[0], &colour[1], &colour[2]) >= 1)
            out->colourCount = *seen;
    }
    // Counts a data line even if it could not be read, so a bad parameter line is not replaced by
    // the next one.
    ++*seen;
}

}  // namespace

// Parses from memory, bounded by size, so the text needs no terminator. The result is true only if
// the parameter line gave a number; colours alone do not count.
bool ParseCloudsInf(const char* text, size_t size, CloudsInf* out) {
    *out = CloudsInf{};
    int seen = 0;
    size_t pos = 0;
    while (pos < size) {
        // A line of at most 127 characters, as the file reader takes it; the rest of a longer line is a new line.
        char line[kCloudLineSize];
        size_t n = 0;
        while (pos < size && n < kCloudLineSize - 1) {
            const char c = text[pos++];
            // The newline is kept, which lets CloudsLine recognise an empty line by its first
            // character.
            line[n++] = c;
            if (c == '\n')
                break;
        }
        line[n] = 0;
        CloudsLine(line, out, &seen);
    }
    return out->hasParameters;
}

// Applies the file's values to the cloud layer; with no file, the layer keeps what it has.
void ReadCloudsInf(void* clouds, VFDIR* dir) {
    VFFILE* file = VF_Open(dir, "clouds.inf", "r");
    if (!file)
        return;
    CloudsInf values;
    int seen = 0;
    char line[kCloudLineSize];
    while (VF_Gets(line, sizeof line, file))
        CloudsLine(line, &values, &seen);
    VF_Close(file);
    // Tested after the close, so a null layer does not leak the file handle.
    if (!clouds)
        return;
    if (values.hasParameters && ResourceLink().setCloudParameters)
        ResourceLink().setCloudParameters(clouds, values.parameters);
    if (values.colourCount == 2 && ResourceLink().setCloudColours)
        ResourceLink().setCloudColours(clouds, values.colours[0], values.colours[1]);
}

V3DTERRAIN* CreateTerrain(V3DMATLIB* library) {
    auto texture = [library](const char* name) { return V3D_MatLib_FindTexture(name, library); };
    V3DTERRAIN* terrain = V3D_CreateTerrain(texture("detail"), texture("tmult2"), texture("white"),
                                            texture("detailnormal"), texture("detailspec"), texture("detailfar"),
                                            texture("cliffdetail"), texture("cliffdetailnm"), 250.0f);
    if (!terrain)
        return nullptr;
    // Runs only once the terrain exists, since the water and height field loaders take it as their
    // argument.
    V3D_LoadEcosystem(100.0f);
    V3D_LoadWater(terrain);
    // "hfield.cfg" chooses the height field's form (missing: 4096, 100, signed samples).
    V3D_LoadHeightfieldFromConfig(terrain);
    return terrain;
}

void* CreateSky(void** clouds, VFDIR* dir) {
    // Cleared first, so the caller gets null rather than an old pointer if the sky cannot be made.
    if (clouds)
        *clouds = nullptr;
    // A local receives the layer, so the cloud settings are applied even when the caller does not
    // ask for it.
    void* layer = nullptr;
    void* sky = ResourceLink().createSky ? ResourceLink().createSky(&layer) : nullptr;
    if (!sky)
        return nullptr;
    if (clouds)
        *clouds = layer;
    ReadCloudsInf(layer, dir);
    return sky;
}

// Option bit 0x400 selects between a plain load followed by the level's shaders, and a load that
// collects items for a log and skips the shaders.
V3DLEVEL* LoadLevel(const char* name, VFDIR* dir, bool load, const char* logPath) {
    (void)dir;
    if (!name || !load || !ResourceLink().loadLevel)
        return nullptr;
    const std::string file = std::string(name) + ".bsp";
    const ResourceLinks& res = ResourceLink();
    const uint32_t options = res.options ? res.options() : 0;
    if (!(options & 0x400)) {
        V3DLEVEL* level = res.loadLevel(file.c_str(), 3.81f, nullptr);
        if (level && res.loadLevelShaders)
            res.loadLevelShaders(level);
        return level;
    }
    V3DLIST* items = V3D_ListCreate();
    V3DLEVEL* level = res.loadLevel(file.c_str(), 3.81f, items);
    // The log is opened only when there is something to write.
    if (items && items->count > 0 && logPath) {
        if (VFFILE* log = VF_Open(nullptr, logPath, "w")) {
            for (V3DLISTNODE* n = items->head; n; n = n->next)
                VF_Printf(log, "%s: %s\n", file.c_str(), n->name ? n->name : "_@@_");
            VF_Close(log);
        }
    }
    // Must follow the log loop, which walks the list's nodes; it also runs when the level failed
    // to load.
    V3D_ListDestroy(items);
    // Bit 0x40000 matters only together with 0x400, because the plain path has already returned.
    if (level && (options & 0x40000) && res.queueLevelTextures)
        res.queueLevelTextures(level);
    return level;
}
