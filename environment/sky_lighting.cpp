// Lighting states: the live lighting table, states read from ".inc" files or captured, applying and blending them,
// and the colour-grade library.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "environment/sky_local.h"
#include "environment/v3d_sky.h"
#include "render/matlib.h"
#include "render/v3d_environment.h"

namespace {

using Table = float[V3D_LIGHTING_ROWS][V3D_LIGHTING_FLOATS];

// A state: the shared head, then its table in the same block.
struct StateBlock {
    V3DLIGHTSTATE head;
    Table table;
};

struct LiveTable {
    Table rows;
    LiveTable() { std::memcpy(rows, V3D_DefaultLightingTable, sizeof rows); }
};
LiveTable g_live;
V3DTEXTURE* g_previousGrade;
V3DMATLIB* g_gradeLibrary;

StateBlock* Block(V3DLIGHTSTATE* state) {
    return reinterpret_cast<StateBlock*>(state);
}

void SwitchGrade(V3DTEXTURE* grade) {
    if (grade == V3D_LiveLighting.colourGrade)
        return;
    g_previousGrade = V3D_LiveLighting.colourGrade;
    V3D_LiveLighting.colourGrade = grade;
}

// The start of the group after the one at `group`: two characters after the fourth comma from its start (the end of
// the line when it has fewer).
const char* NextGroup(const char* group) {
    const char* p = group;
    for (int commas = 0; commas < 4; ++commas) {
        const char* comma = std::strchr(p, ',');
        if (!comma)
            return group + std::strlen(group);
        p = comma + 1;
    }
    return *p ? p + 1 : p;
}

// The parser's scratch values live across the rows of one file: a number that does not parse repeats the value read
// at its place before, and the fog value of a row without one repeats the row before's.
struct RowScratch {
    float value[3] = {};
    float fog = 0.0f;
};

float Finite(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

void ParseRow(const char* line, float* row, RowScratch* s) {
    const char* group = line + 1;
    for (int g = 0; g < 8; ++g) {
        if (g == 0)
            std::sscanf(group, "{%ff,%ff,%fff}", &s->value[0], &s->value[1], &s->value[2]);
        else if (g == 5)
            std::sscanf(group, "{%ff,%ff,%ff},%ff", &s->value[0], &s->value[1], &s->value[2], &s->fog);
        else
            std::sscanf(group, "{%ff,%ff,%ff}", &s->value[0], &s->value[1], &s->value[2]);
        // A value that is no finite number ("nan", "inf", an overflow) reads as 0, also for the rows that repeat it.
        for (float& v : s->value)
            v = Finite(v);
        s->fog = Finite(s->fog);
        float* out = row + g * 4;
        std::memcpy(out, s->value, sizeof s->value);
        if (g < 7)
            out[3] = g == 5 ? s->fog : 1.0f;
        if (g < 7)
            group = NextGroup(group);
    }
}

// Reads lines as fgets with 512 bytes does: a longer line is cut at 511 characters and its rest read as the next line.
// The table part fills `table` (rows not given are zero, logged); the key part goes to `keys` when given.
void ReadStateFile(VFFILE* file, const char* name, Table* table, V3DLIGHTSTATE* keys) {
    std::memset(table, 0, sizeof *table);
    char line[512];
    int rows = 0;
    RowScratch scratch;
    while (VF_Gets(line, sizeof line, file)) {
        if (line[0] == '}' && line[1] == ';')
            break;
        if (line[0] != '{' || !std::strchr(line, 'f'))
            continue;
        if (rows == V3D_LIGHTING_ROWS)
            break;  // a 481st row ends the table
        ParseRow(line, (*table)[rows++], &scratch);
    }
    if (rows < V3D_LIGHTING_ROWS)
        LogPrintf(0, "%s: %d lighting rows of %d, the rest are zero\n", name, rows, V3D_LIGHTING_ROWS);
    if (!keys)
        return;
    while (VF_Gets(line, sizeof line, file)) {
        struct Key {
            const char* word;
            float* field;
        };
        const Key numbers[] = {{"fog_outside=", &keys->outdoorFog},
                               {"fog_inside=", &keys->indoorFog},
                               {"cloud_density=", &keys->cloudDensity}};
        for (const Key& key : numbers) {
            size_t length = std::strlen(key.word);
            if (std::strncmp(line, key.word, length) == 0) {
                float value = Finite(float(std::strtod(line + length, nullptr)));
                if (value != 0.0f)
                    *key.field = value;
            }
        }
        if (std::strncmp(line, "colorgrade=", 11) == 0) {
            line[std::strcspn(line, "\r\n")] = '\0';
            keys->colourGrade = g_gradeLibrary ? V3D_MatLib_FindTexture(line + 11, g_gradeLibrary) : nullptr;
        }
    }
}

void MakeCurrent(V3DLIGHTSTATE* state, V3DSKY* sky) {
    V3D_LiveLighting.outdoorFog = state->outdoorFog;
    V3D_LiveLighting.indoorFog = state->indoorFog;
    V3D_LiveLighting.cloudDensity = state->cloudDensity;
    std::memcpy(g_live.rows, Block(state)->table, sizeof g_live.rows);
    skydetail::Reevaluate(sky);
    SwitchGrade(state->colourGrade);
}

}  // namespace

namespace skydetail {

void Reevaluate(V3DSKY* sky) {
    if (sky)
        V3D_EvaluateSky(sky, float(std::trunc(sky->timeOfDay * V3D_SKY_STEPS)));
}

}  // namespace skydetail

float (*V3D_LightingTable())[V3D_LIGHTING_FLOATS] {
    return g_live.rows;
}

float (*V3D_LightingStateTable(V3DLIGHTSTATE* state))[V3D_LIGHTING_FLOATS] {
    return state ? Block(state)->table : nullptr;
}

void V3D_CaptureLightingState(V3DLIGHTSTATE* state) {
    if (!state)
        return;
    state->outdoorFog = V3D_LiveLighting.outdoorFog;
    state->indoorFog = V3D_LiveLighting.indoorFog;
    state->cloudDensity = V3D_LiveLighting.cloudDensity;
    state->colourGrade = nullptr;
    std::memcpy(Block(state)->table, g_live.rows, sizeof g_live.rows);
}

V3DLIGHTSTATE* V3D_LoadLightingState(const char* fileName, V3DSKY* sky, VFDIR* dir) {
    if (!sky)
        return nullptr;
    auto* block = static_cast<StateBlock*>(V3D_MallocHook(sizeof(StateBlock)));
    if (!block)
        return nullptr;
    V3DLIGHTSTATE* state = &block->head;
    VFFILE* file = fileName ? VF_Open(dir, fileName, "rb") : nullptr;
    if (!file) {
        V3D_CaptureLightingState(state);
        return state;
    }
    state->outdoorFog = V3D_LiveLighting.outdoorFog;
    state->indoorFog = V3D_LiveLighting.indoorFog;
    state->cloudDensity = 0.0f;
    state->colourGrade = nullptr;
    ReadStateFile(file, fileName, &block->table, state);
    VF_Close(file);
    return state;
}

void V3D_ApplyLightingState(V3DLIGHTSTATE* state, V3DSKY* sky) {
    if (state && sky)
        MakeCurrent(state, sky);
}

void V3D_BlendLightingStates(V3DLIGHTSTATE* a, V3DLIGHTSTATE* b, float t, V3DSKY* sky) {
    if (!sky)
        return;
    if (a && (!b || t >= 1.0f)) {
        MakeCurrent(a, sky);
        return;
    }
    if (b && (!a || t <= 0.0f)) {
        MakeCurrent(b, sky);
        return;
    }
    if (!a || !b || std::isnan(t))
        return;
    const float u = 1.0f - t;
    V3D_LiveLighting.outdoorFog = b->outdoorFog * u + a->outdoorFog * t;
    V3D_LiveLighting.indoorFog = b->indoorFog * u + a->indoorFog * t;
    V3D_LiveLighting.cloudDensity = b->cloudDensity * u + a->cloudDensity * t;
    SwitchGrade(a->colourGrade);
    // Colours and the fog value blend; fourth components of the colour groups and the light direction stay.
    static constexpr int kBlended[][2] = {{0, 3}, {4, 7}, {8, 11}, {12, 15}, {16, 19}, {20, 24}, {24, 27}};
    const Table& ta = Block(a)->table;
    const Table& tb = Block(b)->table;
    for (int r = 0; r < V3D_LIGHTING_ROWS; ++r)
        for (const auto& range : kBlended)
            for (int f = range[0]; f < range[1]; ++f)
                g_live.rows[r][f] = tb[r][f] * u + ta[r][f] * t;
    skydetail::Reevaluate(sky);
}

int V3D_LoadLightingTable(const char* fileName, VFDIR* dir) {
    if (!g_CurrentSky || !fileName)
        return 0;
    VFFILE* file = VF_Open(dir, fileName, "rb");
    if (!file)
        return 0;
    ReadStateFile(file, fileName, &g_live.rows, nullptr);
    VF_Close(file);
    for (auto& row : g_live.rows)
        row[23] = 1.0f;
    skydetail::Reevaluate(g_CurrentSky);
    return 1;
}

void V3D_FreeLightingState(V3DLIGHTSTATE* state) {
    if (state)
        V3D_FreeHook(Block(state));
}

float V3D_GetFogOutside() {
    return V3D_LiveLighting.outdoorFog;
}

float V3D_GetFogInside() {
    return V3D_LiveLighting.indoorFog;
}

void V3D_GetFogValues(float* outdoor, float* indoor) {
    if (outdoor)
        *outdoor = V3D_LiveLighting.outdoorFog;
    if (indoor)
        *indoor = V3D_LiveLighting.indoorFog;
}

void V3D_LoadColorGrade(VFDIR* dir) {
    V3D_FreeColorGrade();
    char error[256];
    g_gradeLibrary = V3D_MatLib_Parse("colorgrade.kxm", nullptr, dir, error, sizeof error, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
    V3D_LiveLighting.colourGrade = nullptr;
    g_previousGrade = nullptr;
}

void V3D_FreeColorGrade() {
    if (!g_gradeLibrary)
        return;
    V3D_MatLib_Free(g_gradeLibrary);
    g_gradeLibrary = nullptr;
    // The grades were the library's textures.
    V3D_LiveLighting.colourGrade = nullptr;
    g_previousGrade = nullptr;
}

V3DTEXTURE* V3D_GetColorGrade() {
    return V3D_LiveLighting.colourGrade;
}

V3DTEXTURE* V3D_GetPrevColorGrade() {
    return g_previousGrade;
}
