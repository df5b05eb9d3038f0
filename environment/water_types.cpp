// The eight water types of "water.def" and the capture of water-flagged meshes as placed water surfaces.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_water_draw.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "scene/v3d_frame.h"

namespace {

// Keeps a table of water types parsed from text and turns water-flagged mesh parts into per-frame
// water records. Both loaders reset the table to defaults and then feed their lines through one
// parser, so whatever the text leaves out keeps its default. A capture loads the table if it isn't
// marked loaded, copies one type into a pool record, adds the mesh's matrix and height and queues
// the record for the frame. The record goes back to the same pool through V3D_FreeWaterCapture.
struct WaterTypes {
    V3DWATER types[V3D_WATER_TYPES];
    int32_t loaded = 0;
} g_types;

// Fields not named here stay 0 from the memset; alpha, for one, is 0 until an "opacity=" line sets
// it.
void SetTypeDefaults(V3DWATER* w) {
    std::memset(w, 0, sizeof *w);
    w->flags = V3D_WATER_REFRACT;
    w->textureScale = 0.3f;
    w->depthRange = 100.0f;
    w->colour[0] = 255;  // blue, green, red: red 70, green 70, blue 255
    w->colour[1] = 70;
    w->colour[2] = 70;
    w->secondColour[0] = w->secondColour[1] = w->secondColour[2] = 255;
    w->secondValue = 128.0f;
    w->shading1 = 0.0204f;
    w->shading2 = 5.0f;
    w->pair[0] = 10.0f;
    w->shading3 = 0.1f;
}

float Number(const char* text) {
    return float(std::strtod(text, nullptr));  // text that is not a number gives 0
}

// The first keyword found anywhere in the line decides it, in this order.
enum Effect { kFlag, kScale, kDepthRange, kOpacity, kAmplitude, kVelocity, kColour, kSpecular, kFresnel };
struct Keyword {
    const char* word;
    Effect effect;
    uint32_t flag;
};
// Order matters because ApplyLine stops at the first entry that matches. Flag words come first, so
// "scale=2 lava" sets the lava flag and leaves the scale alone. Matching is case-sensitive.
const Keyword kKeywords[] = {
    {"reflect", kFlag, V3D_WATER_REFLECT},
    {"cube1", kFlag, V3D_WATER_CUBE1},
    {"cube2", kFlag, V3D_WATER_CUBE2},
    {"cube3", kFlag, V3D_WATER_CUBE3},
    {"swamp", kFlag, V3D_WATER_SWAMP},
    {"sludge", kFlag, V3D_WATER_SLUDGE},
    {"lava", kFlag, V3D_WATER_LAVA},
    {"scale=", kScale, 0},
    {"depthrange=", kDepthRange, 0},
    {"opacity=", kOpacity, 0},
    {"waveamplitude=", kAmplitude, 0},
    {"velocity=", kVelocity, 0},
    {"color=", kColour, 0},
    {"specular=", kSpecular, 0},
    {"fresnel=", kFresnel, 0},
};

void ApplyLine(V3DWATER* w, char* line) {
    // Without a line end, strcspn gives the string's length and the write only replaces the
    // terminator.
    line[std::strcspn(line, "\n")] = 0;
    line[std::strcspn(line, "\r")] = 0;
    for (const Keyword& k : kKeywords) {
        const char* at = std::strstr(line, k.word);
        if (!at)
            continue;
        const char* value = at + std::strlen(k.word);
        switch (k.effect) {
            case kFlag:
                // Flags are only ever added, so V3D_WATER_REFRACT from the defaults stays set.
                w->flags |= k.flag;
                break;
            case kScale:
                w->textureScale = Number(value);
                break;
            case kDepthRange:
                w->depthRange = Number(value);
                break;
            case kOpacity:
                w->alpha = Number(value);
                break;
            case kAmplitude:
                w->shading3 = Number(value);
                break;
            case kVelocity:
                w->pair[0] = Number(value);
                w->pair[1] = 0.0f;
                break;
            case kColour: {
                int c[3] = {255, 255, 255};
                // Components that sscanf can't read keep 255, and storage is blue first:
                // "color=10,20" is stored as 255, 20, 10. The casts to uint8_t wrap, so 256
                // becomes 0.
                std::sscanf(value, "%d,%d,%d", &c[0], &c[1], &c[2]);
                w->colour[0] = uint8_t(c[2]);
                w->colour[1] = uint8_t(c[1]);
                w->colour[2] = uint8_t(c[0]);
                break;
            }
            case kSpecular: {
                int c[3] = {255, 255, 255};
                float power = 128.0f;
                std::sscanf(value, "%d,%d,%d,%f", &c[0], &c[1], &c[2], &power);
                w->secondColour[0] = uint8_t(c[2]);
                w->secondColour[1] = uint8_t(c[1]);
                w->secondColour[2] = uint8_t(c[0]);
                w->secondValue = power;
                break;
            }
            case kFresnel: {
                float f[2] = {0.0204f, 5.0f};
                std::sscanf(value, "%f,%f", &f[0], &f[1]);
                w->shading1 = f[0];
                w->shading2 = f[1];
                break;
            }
        }
        return;  // one word per line
    }
}

// Reads lines from next (false at the end) into the table.
template <class NextLine>
void ParseWaterDef(NextLine next) {
    // The braces, "//" and "-eof-" count only at the very start of a line. An indented brace
    // inside a block goes to ApplyLine instead. Types are numbered by closing braces, so the first
    // block fills entry 0.
    char line[V3D_WATER_DEF_LINE + 1];
    int type = 0;
    bool inBlock = false;
    while (type < V3D_WATER_TYPES && next(line, int(sizeof line))) {
        if (std::strncmp(line, "-eof-", 5) == 0)
            break;
        if (std::strncmp(line, "//", 2) == 0)
            continue;
        if (line[0] == '}') {
            inBlock = false;
            ++type;  // also outside a block
        } else if (line[0] == '{') {
            inBlock = true;
        } else if (inBlock) {
            ApplyLine(&g_types.types[type], line);
        }
    }
}

void ResetTable() {
    for (V3DWATER& w : g_types.types)
        SetTypeDefaults(&w);
    // Set before any file is opened, so a missing file leaves the defaults in force and captures
    // don't try it again until V3D_ForgetWaterTypes.
    g_types.loaded = 1;
}

}  // namespace

void V3D_LoadWaterTypes(VFDIR* dir) {
    ResetTable();
    VFFILE* file = VF_Open(dir, "water.def", "r");
    if (!file)
        return;
    ParseWaterDef([file](char* line, int size) { return VF_Gets(line, size, file) != nullptr; });
    VF_Close(file);
}

void V3D_LoadWaterTypesFromText(const char* text, size_t size) {
    ResetTable();
    size_t at = 0;
    // Lines as the file reader cuts them: at most size - 1 characters, the line feed kept.
    ParseWaterDef([&](char* line, int capacity) {
        if (!text || at >= size)
            return false;
        int n = 0;
        // A longer line is handed over in pieces, and the parser treats each piece as a line of
        // its own.
        while (at < size && n < capacity - 1) {
            const char c = text[at++];
            line[n++] = c;
            if (c == '\n')
                break;
        }
        line[n] = 0;
        return true;
    });
}

// Doesn't load anything: before the first load the entry is all zero. The pointer leads into the
// shared table, so a later load changes what it shows.
const V3DWATER* V3D_GetWaterType(int index) {
    return index >= 0 && index < V3D_WATER_TYPES ? &g_types.types[index] : nullptr;
}

int V3D_WaterTypesLoaded() {
    return g_types.loaded;
}

void V3D_ForgetWaterTypes() {
    // Only the mark is cleared; the entries keep their values until the next load.
    g_types.loaded = 0;
}

void V3D_CaptureWaterSurface(V3DNODE* node, V3DMESHPART* part, const float*, const float*) {
    V3DPOOL* pool = V3D_TerrainEnv().waterQuads;
    if (!V3D_WaterCaptureOn || !node || !part || part->vertexCount <= 0 || part->triangleCount <= 0 ||
        !part->vertices || !pool)
        return;
    auto* record = static_cast<V3DWATERCAPTURE*>(V3D_PoolAlloc(pool));
    if (!record)
        return;
    if (!g_types.loaded)
        V3D_LoadWaterTypes(V3D_TerrainDataDir);
    // The type by the material's emissive colour: 4 for red, 2 for green, 1 for blue above one half.
    const V3DMATERIAL* m = part->material;
    // Red and blue above one half give 4 + 1 = type 5; exactly 0.5 doesn't count, and no material
    // gives type 0. The sum runs from 0 to 7, so the table needs all eight entries.
    const int type =
        m ? (m->selfIllum[0] > 0.5f ? 4 : 0) + (m->selfIllum[1] > 0.5f ? 2 : 0) + (m->selfIllum[2] > 0.5f ? 1 : 0) : 0;
    // This copy overwrites the whole body, so it must come before pointCount, points and height
    // are set.
    record->body = g_types.types[type];
    std::memcpy(record->matrix, node->worldMatrix.m, sizeof record->matrix);
    // V3D_DrawWaterBody takes -1 as the sign that the body is part of a V3DWATERCAPTURE and casts
    // it back, so the body must stay at the start of that record.
    record->body.pointCount = -1;
    // Here points leads to the record's own float matrix, not to outline coordinates, so a copied
    // record would still point into the old one.
    record->body.points = reinterpret_cast<double*>(record->matrix);
    // The surface height: the matrix's third row applied to the mesh's first point.
    const float* p = part->vertices[0].position;
    const float* r = record->matrix + 8;
    // With a third row of (0, 0, 1, 20) and a first point at z = 3, the height is 23.
    record->body.height = p[0] * r[0] + p[1] * r[1] + p[2] * r[2] + r[3];
    // Only the pointer is kept, so the part must outlive the record's use in drawing.
    record->part = part;
    V3D_AddFrameWater(record, &record->body.height);
}

void V3D_FreeWaterCapture(void* record) {
    if (record && V3D_TerrainEnv().waterQuads)
        V3D_PoolFree(V3D_TerrainEnv().waterQuads, record);
}
