// The sky record: creation with its textures, sky box, stars and sun, moon and flare models; the calendar, clock,
// place and sidereal time.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/math_constants.h"
#include "environment/sky_local.h"
#include "environment/v3d_sky.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/v3d_buffers.h"
#include "render/v3d_texture.h"

// Builds and tears down the sky record and keeps its calendar, clock and place. Creation sets
// defaults, derives the sidereal angles, then makes the textures, box, models, stars and dome
// indices. Many setters take a record, but reading the date and clock, advancing the clock and
// destroying the sky act on g_CurrentSky, which creation does not set. Changing date, time or
// place does not refresh the sidereal angles; V3D_UpdateSiderealTime has to be called afterwards.
V3DSKY* g_CurrentSky;

namespace {


// The sky box: per face four corners (before scaling by 1000) and their texture coordinates.
struct BoxCorner {
    float x, y, z, u, v;
};
// clang-format off
const BoxCorner kBox[6][4] = {
    {{-100, -100, 100, 0, 0.5f}, {-100, -100, -100, 0, 1}, {-100, 100, -100, 0.25f, 1}, {-100, 100, 100, 0.25f, 0.5f}},
    {{-100, 100, 100, 0.25f, 0.5f}, {-100, 100, -100, 0.25f, 1}, {100, 100, -100, 0.5f, 1}, {100, 100, 100, 0.5f, 0.5f}},
    {{100, 100, 100, 0.5f, 0.5f}, {100, 100, -100, 0.5f, 1}, {100, -100, -100, 0.75f, 1}, {100, -100, 100, 0.75f, 0.5f}},
    {{100, -100, 100, 0.75f, 0.5f}, {100, -100, -100, 0.75f, 1}, {-100, -100, -100, 1, 1}, {-100, -100, 100, 1, 0.5f}},
    {{-100, -100, 100, 0.25f, 0}, {-100, 100, 100, 0.25f, 0.5f}, {100, 100, 100, 0.5f, 0.5f}, {100, -100, 100, 0.5f, 0}},
    {{-100, 100, -100, 0.8f, 0.05f}, {-100, -100, -100, 0.8f, 0.45f}, {100, -100, -100, 0.95f, 0.45f},
     {100, 100, -100, 0.95f, 0.05f}},
};
// clang-format on

// Vertex layouts of the sky's buffers: declaration 14 (sky box) and 10 (stars, clouds).
struct BoxVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
    float spare[2];
};
// Locked buffer memory is written through this struct, so another size would shift the vertices
// after the first.
static_assert(sizeof(BoxVertex) == 32);

// Gives null for a null format or when the data cannot be created; in the second case the texture
// is released first so that it does not leak.
V3DTEXTURE* NewSkyTexture(const V3DFORMAT* format, int width, int height, int faces) {
    V3DTEXTURE* texture = format ? V3D_NewTexture(format) : nullptr;
    if (texture && !V3D_CreateTextureData(texture, width, height, faces, 1)) {
        V3D_ReleaseTexture(texture);
        return nullptr;
    }
    return texture;
}

// Indices v, v+1, v+2, v, v+2, v+3 of `quads` quads.
void WriteQuadIndices(V3DINDEXBUFFER* buffer, int quads) {
    auto* out = static_cast<uint16_t*>(V3D_LockIndexBuffer(buffer, quads * 6));
    if (!out)
        return;
    for (int q = 0; q < quads; ++q) {
        // Sixteen-bit indices allow at most 16384 quads: quad 16383 starts at vertex 65532 and
        // ends at 65535.
        const uint16_t v = uint16_t(q * 4);
        const uint16_t six[6] = {v, uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3)};
        std::memcpy(out + q * 6, six, sizeof six);
    }
    V3D_UnlockIndexBuffer(buffer);
}

void BuildBox(V3DSKY* sky) {
    // Six faces of four corners each. Faces do not share corners, because the same corner has
    // other texture coordinates on another face.
    sky->boxVertices = V3D_CreateVertexBuffer(14, 24, 0, 1, 0);
    sky->boxIndices = V3D_CreateIndexBuffer(36, 0, 1, 0, 0);
    auto* out = static_cast<BoxVertex*>(V3D_LockVertexBuffer(sky->boxVertices, 24));
    if (out) {
        for (int f = 0; f < 6; ++f)
            for (int c = 0; c < 4; ++c) {
                const BoxCorner& k = kBox[f][c];
                out[f * 4 + c] = {k.x * 1000.0f, k.y * 1000.0f, k.z * 1000.0f, 0xFFFFFFFFu, k.u, k.v, {0, 0}};
            }
        V3D_UnlockVertexBuffer(sky->boxVertices);
    }
    if (sky->boxIndices)
        WriteQuadIndices(sky->boxIndices, 6);
}

void BuildStars(V3DSKY* sky) {
    sky->starVertices = V3D_CreateVertexBuffer(10, V3D_STAR_COUNT * 4, 0, 1, 0);
    sky->starIndices = V3D_CreateIndexBuffer(V3D_STAR_COUNT * 6, 0, 1, 0, 0);
    auto* out = static_cast<V3DSKYVERTEX*>(V3D_LockVertexBuffer(sky->starVertices, V3D_STAR_COUNT * 4));
    if (out) {
        for (int i = 0; i < V3D_STAR_COUNT; ++i) {
            const V3DSTAR& star = V3D_StarCatalogue[i];
            double d[3] = {star.x, star.y, star.z};
            // The unit vector serves just to find the quad's axes; the position below scales the
            // raw catalogue values.
            double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (double& c : d)
                c /= length;
            // u: perpendicular to the direction in the plane of the least axis; v = d x u.
            double u[3] = {-d[1], d[0], 0.0};
            // Close to the z axis the first u shrinks towards zero length and could not be
            // normalised. For d = (0, 0, 1) it would be (0, 0, 0), while this one gives (0, -1,
            // 0).
            if (std::fabs(d[2]) > 0.9)
                u[0] = 0.0, u[1] = -d[2], u[2] = d[1];
            double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            for (double& c : u)
                c /= ul;
            const double v[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
            // Half the edge of the quad, with a lower bound so that faint stars keep some area:
            // size 0.5 gives 0.3 and is raised to 0.57, size 2 gives 1.2.
            const double s = std::fmax(0.6 * star.size, 0.57);
            const double p[3] = {100.0 * star.x, 100.0 * star.y, 100.0 * star.z};
            const uint32_t colour = 0xFF000000u | uint32_t(star.red & 255) << 16 | uint32_t(star.green & 255) << 8 |
                                    uint32_t(star.blue & 255);
            // The fourth corner repeats the second's texture coordinate (1, 0).
            const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 0}};
            for (int c = 0; c < 4; ++c) {
                V3DSKYVERTEX& vertex = out[i * 4 + c];
                // Writes x, y and z by indexing from x, which relies on the three floats lying
                // side by side.
                for (int k = 0; k < 3; ++k)
                    (&vertex.x)[k] = float(p[k] + signs[c][0] * s * v[k] + signs[c][1] * s * u[k]);
                vertex.colour = colour;
                vertex.spare = -0x1p127f;
                vertex.u = uv[c][0];
                vertex.v = uv[c][1];
            }
        }
        V3D_UnlockVertexBuffer(sky->starVertices);
    }
    if (sky->starIndices)
        WriteQuadIndices(sky->starIndices, V3D_STAR_COUNT);
}

// A model of one node "base": a quad at x 2000 facing the origin, half size `half`, or a sphere.
V3DMODEL* QuadModel(V3DMATERIAL* material, float half, V3DNODE** nodeOut) {
    V3DMODEL* model = V3D_CreateModel();
    V3DNODE* node = model ? V3D_CreateNode(1, "base", 4, 2) : nullptr;
    // Covers both failures, since node is also null when there is no model; nodeOut is then left
    // untouched.
    if (!node) {
        V3D_FreeModel(model);
        return nullptr;
    }
    V3D_SetNodeMesh(node, 2, material, 4);
    const float corners[4][4] = {{half, half, 0, 0}, {half, -half, 0, 1}, {-half, -half, 1, 1}, {-half, half, 1, 0}};
    V3DMESHPART* part = &node->parts[0];
    for (int c = 0; c < 4; ++c) {
        V3DVERTEX& v = part->vertices[c];
        v.position[0] = 2000.0f, v.position[1] = corners[c][0], v.position[2] = corners[c][1];
        v.normal[0] = -1.0f, v.normal[1] = 0.0f, v.normal[2] = 0.0f;
        v.u = corners[c][2], v.v = corners[c][3];
    }
    const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(part->indices, triangles, sizeof triangles);
    V3D_ComputeNodeBounds(node);
    // Replaces the bounds just computed, so it must follow V3D_ComputeNodeBounds. The squared
    // radius has to be kept in step by hand: 40 * 40 = 1600.
    node->sphereCentre[0] = node->sphereCentre[1] = node->sphereCentre[2] = 0.0f;
    node->sphereRadius = 40.0f;
    node->sphereRadiusSq = 1600.0f;
    // The sky keeps the node pointer as well, but V3D_DestroySky frees just the model.
    V3D_AttachNode(nullptr, node, model);
    *nodeOut = node;
    return model;
}

V3DMODEL* MoonModel(V3DMATERIAL* material, V3DNODE** nodeOut) {
    V3DMODEL* model = V3D_CreateModel();
    V3DNODE* node = model ? V3D_CreateSphereNode("base", material, 70.0f, 15, 15) : nullptr;
    if (!node) {
        V3D_FreeModel(model);
        return nullptr;
    }
    V3D_AttachNode(nullptr, node, model);
    *nodeOut = node;
    return model;
}

}  // namespace

// Returns null only when the record itself cannot be allocated. The materials are optional, and a
// model or texture that cannot be made leaves its field null.
V3DSKY* V3D_CreateSky(V3DMATERIAL* sun, V3DMATERIAL* flare, V3DMATERIAL* moon) {
    auto* sky = static_cast<V3DSKY*>(V3D_MallocHook(sizeof(V3DSKY)));
    if (!sky)
        return nullptr;
    std::memset(sky, 0, sizeof *sky);
    sky->cloudLayers = V3D_ListCreate();
    const float startColour[3] = {0.76f, 0.76f, 1.0f};
    std::memcpy(sky->horizonColour, startColour, sizeof startColour);
    for (int c = 0; c < 3; ++c)
        sky->ambient[c] = sky->ambientCopy[c] = 0.196078f;
    sky->month = 6, sky->day = 23, sky->year = 1971;
    // This is what V3D_DayNumberFromDate gives for the date above. The two must agree, because
    // V3D_SetSkyDate does nothing when asked for the date already stored.
    sky->dayNumber = 26105.5;
    sky->timeOfDay = 0.5;
    sky->level = 2.0f;
    sky->rateInverse = -6.7444525e-5f;
    sky->brightness = 1.0f;
    std::memset(sky->sunBytes, 255, 4);
    sky->decodedStep = -1;
    V3D_SetSkyLocation(sky, 41.0f, 3.0f);
    // Needs the day number, time of day and longitude, so it follows all three.
    V3D_UpdateSiderealTime(sky);
    V3D_SetToneMapAdaptation(34431.398f);
    sky->flareMaterial = flare;
    // The word after the flag word: the flare clamps both coordinates of stage 0.
    if (flare)
        flare->clampBits = 3;
    // Prefers a format without alpha bits and falls back to one with eight. If neither exists, the
    // sky textures stay null.
    const V3DFORMAT* format = V3D_FindPixelFormat(V3D_FMTKIND_PACKED, 8, 8, 8, 0);
    if (!format)
        format = V3D_FindPixelFormat(V3D_FMTKIND_PACKED, 8, 8, 8, 8);
    sky->skyTexture = NewSkyTexture(format, 256, 128, 1);
    sky->spareTextures[0] = NewSkyTexture(format, 256, 128, 1);
    sky->spareTextures[1] = NewSkyTexture(format, 256, 128, 1);
    sky->cubeTexture = NewSkyTexture(format, 64, 64, 6);
    BuildBox(sky);
    if (sun)
        sky->sunModel = QuadModel(sun, 100.0f, &sky->sunNode);
    if (flare)
        sky->flareModel = QuadModel(flare, 200.0f, &sky->flareNode);
    if (moon)
        sky->moonModel = MoonModel(moon, &sky->moonNode);
    BuildStars(sky);
    sky->domeIndices = V3D_CreateIndexBuffer(1080, 0, 1, 0, 0);
    if (auto* out = static_cast<uint16_t*>(V3D_LockIndexBuffer(sky->domeIndices, V3D_DOME_INDICES))) {
        // Copies the table by its own size, so the buffer's 1080 indices must hold all of it.
        std::memcpy(out, V3D_SkyDomeIndices, sizeof V3D_SkyDomeIndices);
        V3D_UnlockIndexBuffer(sky->domeIndices);
    }
    return sky;
}

// Frees the current sky and what it owns; returns 0 when there is none.
int V3D_DestroySky() {
    V3DSKY* sky = g_CurrentSky;
    if (!sky)
        return 0;
    V3D_FreeHook(sky->data);
    if (sky->cloudLayers) {
        // Layers and their models are freed through the list, so the list itself goes last.
        for (V3DLISTNODE* n = sky->cloudLayers->head; n; n = n->next) {
            auto* layer = static_cast<V3DCLOUDLAYER*>(n->data);
            V3D_FreeModel(layer->model);
            V3D_FreeHook(layer);
        }
        V3D_ListDestroy(sky->cloudLayers);
    }
    V3D_DestroyIndexBuffer(sky->boxIndices);
    V3D_DestroyVertexBuffer(sky->boxVertices);
    V3D_DestroyIndexBuffer(sky->starIndices);
    V3D_DestroyVertexBuffer(sky->starVertices);
    V3D_DestroyIndexBuffer(sky->domeIndices);
    V3D_FreeModel(sky->sunModel);
    V3D_FreeModel(sky->moonModel);
    V3D_FreeModel(sky->flareModel);
    for (V3DTEXTURE* texture : {sky->skyTexture, sky->spareTextures[0], sky->spareTextures[1], sky->cubeTexture})
        if (texture)
            V3D_ReleaseTexture(texture);
    V3D_FreeSkyShaders();
    V3D_FreeHook(sky);
    return 1;
}

// Days counted from Julian day 2415020, so a date at midnight ends in .5. For 23 June 1971: 719907
// - 694025 - 13 + 23 + 214 - 0.5 = 26105.5.
double V3D_DayNumberFromDate(int month, int day, int year) {
    // There is no year 0 in the input: year -1 is counted as 0, -2 as -1.
    int64_t y = year < 0 ? int64_t(year) + 1 : year;
    int64_t m = month;
    if (month < 3) {
        // January and February count as months 13 and 14 of the year before, which puts the leap
        // day at the end of the counted year.
        y -= 1;
        m = month + 12;
    }
    // Gregorian from 15 October 1582 on.
    int64_t g = 0;
    if (int64_t(year) * 10000 + int64_t(month) * 100 + day >= 15821015)
        g = 2 - year / 100 + year / 400;
    // trunc rounds towards zero, so negative years take off 0.75 first to round down: y = -1 gives
    // -366 rather than -365.
    int64_t days = y < 0 ? int64_t(std::trunc(365.25 * double(y) - 0.75)) : int64_t(std::trunc(365.25 * double(y)));
    return double(days - 694025 + g + day + int64_t(std::trunc(30.6001 * double(m + 1)))) - 0.5;
}

void V3D_SetSkyDate(V3DSKY* sky, int month, int day, int year) {
    if (!sky || (sky->month == month && sky->day == day && sky->year == year))
        return;
    sky->month = month, sky->day = day, sky->year = year;
    sky->dayNumber = V3D_DayNumberFromDate(month, day, year);
}

// Works back from dayNumber rather than the stored month, day and year, so days added by
// V3D_AdvanceSkyClock show up. Returns the year, or 0 without a sky; each pointer may be null.
int V3D_GetSkyDate(int* month, int* day, int* year) {
    V3DSKY* sky = g_CurrentSky;
    if (!sky)
        return 0;
    // Fliegel and Van Flandern's inverse, in 64 bits so that far dates do not overflow.
    int64_t j = int64_t(std::trunc(sky->dayNumber + 2415020.0 + 0.5));
    int64_t l = j + 68569;
    int64_t n = 4 * l / 146097;
    l -= (146097 * n + 3) / 4;
    int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    int64_t k = 80 * l / 2447;
    int64_t d = l - 2447 * k / 80;
    l = k / 11;
    int64_t m = k + 2 - 12 * l;
    // For dayNumber 26105.5 j is 2441126, n is 68, i is 71 and k is 4, which gives day 23, month 6
    // and year 100 * 19 + 71 = 1971.
    int64_t y = 100 * (n - 49) + i + l;
    if (month)
        *month = int(m);
    if (day)
        *day = int(d);
    if (year)
        *year = int(y);
    return int(y);
}

// Stores the time as a fraction of a day, 18:00:00 being 0.75. The parts are not range-checked, so
// 24 hours gives 1.0, which the next V3D_AdvanceSkyClock carries into the day number.
void V3D_SetSkyTime(V3DSKY* sky, int hours, int minutes, int seconds) {
    if (sky)
        sky->timeOfDay = (double(hours) * 3600.0 + double(minutes) * 60.0 + double(seconds)) / 86400.0;
}

void V3D_GetSkyTime(int* hours, int* minutes, int* seconds) {
    V3DSKY* sky = g_CurrentSky;
    if (!sky)
        return;
    // Fractions of a second are dropped: 0.75 gives 64800, which splits into 18, 0 and 0.
    int s = int(std::trunc(sky->timeOfDay * 86400.0));
    if (hours)
        *hours = s / 3600;
    if (minutes)
        *minutes = s % 3600 / 60;
    if (seconds)
        *seconds = s % 60;
}

float V3D_GetSkyTimeOfDay(V3DSKY* sky) {
    return sky ? float(sky->timeOfDay) : 0.0f;
}

float V3D_TimeOfDayFromClock(int hours, int minutes) {
    return float((hours * 60.0 + minutes) * 60.0 / 86400.0);
}

void V3D_AdvanceSkyClock(float seconds) {
    V3DSKY* sky = g_CurrentSky;
    // A step that is not finite is refused, as it would spoil timeOfDay and dayNumber for good.
    if (!sky || !std::isfinite(seconds))
        return;
    double days = double(seconds) / 86400.0;
    // floor rather than truncation keeps the remainder at or above zero, so the clock can run
    // backwards. At noon, -3600 seconds gives whole -1 and t 1.4583; the loop then makes it 0.4583
    // and whole 0, the same day at 11:00.
    double whole = std::floor(days);
    double t = days - whole + sky->timeOfDay;
    while (t >= 1.0) {
        t -= 1.0;
        whole += 1.0;
    }
    sky->timeOfDay = t;
    sky->dayNumber += whole;
}

void V3D_SetSkyLocation(V3DSKY* sky, float latitude, float longitude) {
    if (!sky)
        return;
    sky->latitude = latitude;
    sky->longitude = longitude;
    // Bounded for any finite longitude: the quotient is brought into 0..23 arithmetically.
    double zone = std::isfinite(longitude) ? std::trunc(double(longitude) / 15.0) : 0.0;
    // fmod keeps the sign, hence the correction below: longitude -75 gives -5 and then zone 19.
    // The result also fits an int for any finite longitude.
    zone = std::fmod(zone, 24.0);
    if (zone < 0)
        zone += 24.0;
    sky->timeZone = int(zone);
}

void V3D_GetSkyLocation(V3DSKY* sky, float* latitude, float* longitude) {
    if (!sky)
        return;
    if (latitude)
        *latitude = sky->latitude;
    if (longitude)
        *longitude = sky->longitude;
}

void V3D_UpdateSiderealTime(V3DSKY* sky) {
    if (!sky)
        return;
    double d = sky->dayNumber + sky->timeOfDay;
    // The last midnight, as midnights end in .5. At noon on 23 June 1971 d is 26106.0, d0 is
    // 26105.5 and ut is 12 hours.
    double d0 = std::floor(d - 0.5) + 0.5;
    double ut = (d - d0) * 24.0;
    // Julian centuries from day 36525, which is Julian day 2451545 (J2000), taken at midnight
    // because the hours since then enter through ut.
    double t = (std::trunc(d - 0.5) + 0.5 - 36525.0) / 36525.0;
    // The polynomial is in seconds and is divided by 3600 to join the hours. The factor on ut
    // turns solar hours into the slightly faster sidereal ones.
    double gmst = ut * 1.0027379079723622 + (24110.54841 + t * (8640184.812866 + t * (0.093104 - 6.2e-6 * t))) / 3600.0;
    // In radians, without the longitude and not wrapped to one turn.
    sky->siderealAngle = gmst * 15.0 * kPi / 180.0;
    // Fifteen degrees make one hour. Longitude is subtracted, so positive values count westwards.
    double local = gmst - sky->longitude / 15.0;
    // floor brings negative hours into 0..24 as well: -1 becomes 23.
    sky->localSidereal = local - 24.0 * std::floor(local / 24.0);
}

void V3D_SetSkyLevel(V3DSKY* sky, float value) {
    if (!sky)
        return;
    sky->level = value;
    sky->changeTimer = 0.0;
}

// Without a sky this gives 2, the level creation sets.
float V3D_GetSkyLevel(V3DSKY* sky) {
    return sky ? sky->level : 2.0f;
}

void V3D_SetSkyRate(V3DSKY* sky, float value) {
    if (!sky)
        return;
    // Kept as a reciprocal and inverted again by V3D_GetSkyRate, so the value read back may differ
    // slightly through rounding.
    sky->rateInverse = 1.0f / value;
    sky->changeTimer = 0.0;
}

float V3D_GetSkyRate(V3DSKY* sky) {
    return sky ? 1.0f / sky->rateInverse : 0.0f;
}

void V3D_SetSkySunColor(V3DSKY* sky, int override, int red, int green, int blue) {
    if (!sky)
        return;
    sky->sunOverride = override;
    // Stored as blue, green, red, each cut to its low byte; the fourth byte keeps the 255 from
    // creation.
    sky->sunBytes[0] = uint8_t(blue), sky->sunBytes[1] = uint8_t(green), sky->sunBytes[2] = uint8_t(red);
}

// The sky just borrows this texture: V3D_DestroySky does not release it, so that stays with the
// caller.
void V3D_SetSkyStarTexture(V3DSKY* sky, V3DTEXTURE* texture) {
    if (sky)
        sky->starTexture = texture;
}

void V3D_SetSkyClosedBox(V3DSKY* sky, int flag) {
    if (sky)
        sky->closedBox = flag ? 1 : 0;
}

int V3D_GetSkyClosedBox(V3DSKY* sky) {
    return sky ? sky->closedBox : 0;
}

void V3D_ResetSkyLayerStamp(V3DSKY* sky) {
    if (sky)
        sky->layerStamp = 0;
}

// A null record gives -1 for both values; a and b themselves must not be null.
void V3D_GetVec2(const float* record, float* a, float* b) {
    *a = record ? record[0] : -1.0f;
    *b = record ? record[1] : -1.0f;
}

void V3D_SetVec2(float* record, float a, float b) {
    if (record)
        record[0] = a, record[1] = b;
}
