// The weather object: its fields, the random generator and rain directions, lightning with flash and thunder, and the
// particle and splash simulation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "environment/weather_local.h"
#include "math/fast_sqrt.h"
#include "models/anim/v3d_notes.h"
#include "scene/v3d_queries.h"

namespace weatherdetail {

WeatherState& State() {
    static WeatherState state;
    return state;
}

uint32_t Step(uint32_t& s) {
    s = s * 214013u + 2531011u;
    return s;
}

}  // namespace weatherdetail

using namespace weatherdetail;

namespace {

constexpr float kPi = 3.14159265f;
// One chunk holds every drop (and every splash) of a weather at its default and largest limit, 15,000: the rain
// building up carves blocks from memory taken at start-up and never allocates in the middle of a frame. The memory
// is touched only as the blocks are carved.
constexpr int kPoolChunk = 15000;
constexpr float kSplashPictures = 16.0f;

// Thunder sounds by thunder number; snow rolls the quiet one.
const char* const kThunder[] = {"thunder0", "thunder1", "thunder2", "thunder3"};

int Draw() {
    return int((Step(State().random) >> 16) & 0x7fff);
}

void PlayThunder(const char* name) {
    char argument[16];
    std::strncpy(argument, name, sizeof argument - 1);
    argument[sizeof argument - 1] = 0;
    char* argv[] = {argument};
    V3D_RunNoteCommand("playsound", 0, 0, 0, 1, argv);
}

void FreeRecord(V3DWEATHER* w, V3DWEATHERPARTICLE* p) {
    V3D_PoolFree(State().particlePool, p);
    w->particleCount--;
}
void FreeRecord(V3DWEATHER* w, V3DSPLASH* s) {
    V3D_PoolFree(State().splashPool, s);
    w->splashCount--;
}

int StepRecord(V3DWEATHERPARTICLE* p, float dt) {
    return V3D_StepParticle(p, dt);
}
int StepRecord(V3DSPLASH* s, float dt) {
    return V3D_StepSplash(s, dt);
}

// Steps r, which *link points to, and returns the record after it (read first, so that the walk need not wait for
// the step). A record that lives on becomes the link's owner; one that has ended is unlinked and freed.
template <class Record>
Record* StepAt(V3DWEATHER* w, Record**& link, Record* r, float dt) {
    Record* next = r->next;
    if (StepRecord(r, dt)) [[likely]] {
        link = &r->next;
        return next;
    }
    *link = next;
    FreeRecord(w, r);
    return next;
}

void Lightning(V3DWEATHER* w, float dt) {
    if (w->lightningOn) {
        w->nextFlash -= dt;
        if (w->nextFlash < 0.0f) {
            const int d1 = Draw(), d2 = Draw();
            w->nextFlash = w->lightningDelayMin + w->lightningDelayRange * float(d1) / 32767.0f;
            const int k = d2 % 3;
            w->thunder = k + 1;
            w->flashTime = 0.2f + float(k) * 0.15f;
            PlayThunder(kThunder[w->kind == 1 ? w->thunder : 0]);
        }
    }
    if (w->flashTime < 0.0f) {
        std::fill(w->flashColour, w->flashColour + 3, 0.0f);
        w->flashTime = 0.0f;
    } else if (w->flashTime > 0.0f) {
        // A flash of thunder number n flickers n times, each flicker falling from 1 to 0.0625 in 0.15 s.
        float c = w->flashTime;
        if (c > 0.5f)
            c -= 0.45f;
        else if (c > 0.35f)
            c -= 0.30f;
        else if (c > 0.2f)
            c -= 0.15f;
        std::fill(w->flashColour, w->flashColour + 3, (c / 0.2f) * (c / 0.2f));
        w->flashTime -= dt;
    }
}

// One new particle, remainder the time gathered that is left after its interval; false when none could be made.
bool Spawn(V3DWEATHER* w, float remainder) {
    WeatherState& g = State();
    auto* p = static_cast<V3DWEATHERPARTICLE*>(V3D_PoolAlloc(g.particlePool));
    if (!p)
        return false;
    memset(p, 0, sizeof *p);
    p->kind = w->kind;
    float spawnZ, lowest;
    if (w->kind == 1) {
        const int k = Draw() & 0x1f;
        p->sizeA = g.directions[k][0];
        p->sizeB = g.directions[k][1];
        p->length = 200.0f;
        p->velocity[0] = w->windVelocity[0];
        p->velocity[1] = w->windVelocity[1];
        p->velocity[2] = w->windVelocity[2] - w->fallSpeed;
        spawnZ = float(w->box[5]);
        lowest = -10000.0f;
    } else {
        const float h = float(Draw() & 0x1f) / 15.0f * 2.0f + 1.5f;
        p->sizeA = p->sizeB = h;
        p->length = h / 2.0f;
        p->velocity[0] = float((Draw() & 0xff) - 128) / 128.0f * 15.0f;
        p->velocity[1] = float((Draw() & 0xff) - 128) / 128.0f * 15.0f;
        p->velocity[2] = float((Draw() & 0xff) - 128) / 128.0f * 25.0f - w->fallSpeed;
        spawnZ = float(w->box[2] + (w->box[5] - w->box[2]) * 0.33);
        lowest = float(w->box[2]);
    }
    std::copy(p->velocity, p->velocity + 3, p->streak);
    V3D_FastNormalize(p->streak);
    for (float& s : p->streak)
        s *= p->length;
    const double x = w->box[0] + (w->box[3] - w->box[0]) * double(Draw()) / 32767.0;
    const double y = w->box[1] + (w->box[4] - w->box[1]) * double(Draw()) / 32767.0;
    const double at[3] = {x, y, spawnZ};
    const float ground = std::max(float(V3D_GetGroundHeight(g.scene, at, nullptr, nullptr)), lowest);
    // Without downward speed a particle would never land.
    const float life = std::fabs((spawnZ - ground) / p->velocity[2]);
    if (!(p->velocity[2] < 0.0f) || !std::isfinite(life)) {
        V3D_PoolFree(g.particlePool, p);
        return true;
    }
    p->life = life;
    if (w->kind == 1 && w->splashCount < w->maxSplashes && g.splashTexture) {
        const float t = life - remainder;  // until impact, counted from now
        const float rate = kSplashPictures / w->splashDuration;
        const float picture = t >= 0.0f ? 0.0f : -t * rate;
        if (picture < kSplashPictures && std::isfinite(rate)) {
            if (auto* s = static_cast<V3DSPLASH*>(V3D_PoolAlloc(g.splashPool))) {
                s->position[0] = x;
                s->position[1] = y;
                s->position[2] = ground;
                s->size = 16.0f;
                s->picture = picture;
                s->rate = rate;
                s->delay = t >= 0.0f ? t : -0.001f;
                s->next = static_cast<V3DSPLASH*>(w->splashes);
                w->splashes = s;
                w->splashCount++;
            }
        }
    }
    // Started back along its path so that it lands on (x, y), then moved on by what is left of the step.
    p->position[0] = x - double(p->velocity[0]) * life;
    p->position[1] = y - double(p->velocity[1]) * life;
    p->position[2] = spawnZ;
    if (!V3D_StepParticle(p, remainder)) {
        V3D_PoolFree(g.particlePool, p);
        return true;
    }
    p->next = static_cast<V3DWEATHERPARTICLE*>(w->particles);
    w->particles = p;
    w->particleCount++;
    return true;
}

}  // namespace

void V3D_WeatherRandReset() {
    State().random = V3D_WEATHER_SEED;
}

int V3D_WeatherRand() {
    return Draw();
}

void V3D_GetRainDirection(int k, float* pair) {
    if (!pair)
        return;
    const int i = k & (V3D_RAIN_DIRECTIONS - 1);
    pair[0] = State().directions[i][0];
    pair[1] = State().directions[i][1];
}

void V3D_WeatherRestart() {
    State().regenerate = State().clear = 1;
    State().rippleTime = 0.0f;
}

void V3D_GetRippleFlags(int* regenerate, int* clear) {
    if (regenerate)
        *regenerate = State().regenerate;
    if (clear)
        *clear = State().clear;
}

void weatherdetail::InitSimulation() {
    WeatherState& g = State();
    if (!g.particlePool)
        g.particlePool = V3D_PoolCreate(nullptr, kPoolChunk, int(sizeof(V3DWEATHERPARTICLE)));
    if (!g.splashPool)
        g.splashPool = V3D_PoolCreate(nullptr, kPoolChunk, int(sizeof(V3DSPLASH)));
    uint32_t s = V3D_WEATHER_SEED;
    for (auto& d : g.directions) {
        const float t = float((Step(s) >> 16) & 0x7fff) / 32767.0f * kPi;
        d[0] = 0.1f * std::cos(t);
        d[1] = 0.1f * std::sin(t);
    }
    g.random = s;
    V3D_WeatherRestart();
}

void weatherdetail::ShutdownSimulation() {
    WeatherState& g = State();
    V3D_PoolDestroy(g.particlePool);
    V3D_PoolDestroy(g.splashPool);
    g.particlePool = g.splashPool = nullptr;
}

V3DWEATHER* V3D_CreateWeather(double minX, double minY, double maxX, double maxY, float minZ, float maxZ) {
    auto* w = static_cast<V3DWEATHER*>(V3D_MallocHook(sizeof(V3DWEATHER)));
    if (!w)
        return nullptr;
    memset(w, 0, sizeof *w);
    V3D_SetWeatherBox(w, minX, minY, minZ, maxX, maxY, maxZ);
    w->maxParticles = 15000;
    w->spawnInterval = 0.001f;
    w->fallSpeed = 1000.0f;
    w->maxSplashes = 15000;
    w->splashDuration = 1.0f;
    w->lightningDelayMin = 3.0f;
    w->lightningDelayRange = 3.0f;
    return w;
}

void V3D_FreeWeather(V3DWEATHER* w) {
    if (!w)
        return;
    for (auto* p = static_cast<V3DWEATHERPARTICLE*>(w->particles); p;) {
        V3DWEATHERPARTICLE* next = p->next;
        V3D_PoolFree(State().particlePool, p);
        p = next;
    }
    for (auto* s = static_cast<V3DSPLASH*>(w->splashes); s;) {
        V3DSPLASH* next = s->next;
        V3D_PoolFree(State().splashPool, s);
        s = next;
    }
    V3D_Free(w);
}

void V3D_SetWeatherKind(V3DWEATHER* w, int kind) {
    if (!w)
        return;
    if (w->kind == 0 && kind != 0)
        V3D_WeatherRestart();
    w->kind = kind;
}
int V3D_GetWeatherKind(V3DWEATHER* w) {
    return w ? w->kind : 0;
}

void V3D_SetWeatherBox(V3DWEATHER* w, double minX, double minY, double minZ, double maxX, double maxY, double maxZ) {
    if (!w)
        return;
    // x and y are kept at float precision.
    const double box[6] = {double(float(minX)), double(float(minY)), minZ,
                           double(float(maxX)), double(float(maxY)), maxZ};
    std::copy(box, box + 6, w->box);
}

void V3D_SetWind(V3DWEATHER* w, const float* direction, float speed) {
    if (!w)
        return;
    for (int i = 0; i < 3; ++i) {
        w->windDirection[i] = direction ? direction[i] : 0.0f;
        w->windVelocity[i] = direction ? direction[i] * speed : 0.0f;
    }
}

int V3D_GetMaxParticles(V3DWEATHER* w) {
    return w ? w->maxParticles : 0;
}
void V3D_SetMaxParticles(V3DWEATHER* w, int count) {
    if (w)
        w->maxParticles = count;
}
float V3D_GetSpawnInterval(V3DWEATHER* w) {
    return w ? w->spawnInterval : 0.0f;
}
void V3D_SetSpawnInterval(V3DWEATHER* w, float seconds) {
    if (w)
        w->spawnInterval = seconds;
}
float V3D_GetFallSpeed(V3DWEATHER* w) {
    return w ? w->fallSpeed : 0.0f;
}
void V3D_SetFallSpeed(V3DWEATHER* w, float speed) {
    if (w)
        w->fallSpeed = speed;
}

void V3D_SetLightningDelay(V3DWEATHER* w, float minimum, float range) {
    if (!w)
        return;
    w->lightningDelayMin = minimum;
    w->lightningDelayRange = range;
}
void V3D_GetLightningDelay(V3DWEATHER* w, float* minimum, float* range) {
    if (minimum)
        *minimum = w ? w->lightningDelayMin : 0.0f;
    if (range)
        *range = w ? w->lightningDelayRange : 0.0f;
}

void V3D_SetLightning(int on, V3DWEATHER* w) {
    if (!w)
        return;
    w->lightningOn = on;
    if (on)
        w->nextFlash = w->lightningDelayMin + w->lightningDelayRange * float(Draw()) / 32767.0f;
}
int V3D_GetLightning(V3DWEATHER* w) {
    return w ? w->lightningOn : 0;
}

void V3D_ResetLightning(V3DWEATHER* w) {
    if (!w)
        return;
    w->nextFlash = w->lightningDelayMin;
    std::fill(w->flashColour, w->flashColour + 3, 0.0f);
    w->flashTime = 0.0f;
}

void V3D_GetLightningFlash(V3DWEATHER* w, float* rgb) {
    if (!rgb)
        return;
    for (int i = 0; i < 3; ++i)
        rgb[i] = w ? w->flashColour[i] : 0.0f;
}

void V3D_SetRainTexture(V3DTEXTURE* texture) {
    State().rainTexture = texture;
}
void V3D_SetSplashTexture(V3DTEXTURE* texture) {
    State().splashTexture = texture;
}
void V3D_SetWeatherScene(V3DSCENE* scene) {
    State().scene = scene;
}

int V3D_StepParticle(V3DWEATHERPARTICLE* p, float step) {
    if (!p)
        return 0;
    p->life -= step;
    if (p->life < 0.0f)
        return 0;
    for (int i = 0; i < 3; ++i)
        p->position[i] += double(p->velocity[i]) * step;
    return 1;
}

int V3D_StepSplash(V3DSPLASH* s, float step) {
    if (!s)
        return 0;
    s->delay -= step;
    if (s->delay < 0.0f) {
        s->picture += s->rate * step;
        if (!(s->picture < kSplashPictures))
            return 0;
    }
    return 1;
}

void V3D_UpdateWeather(V3DWEATHER* w, float dt) {
    if (!w || !(dt >= 0.0f) || !std::isfinite(dt))
        return;
    w->spawnTime += dt;
    Lightning(w, dt);
    // The two lists are walked side by side: each walk waits on its next link, and two independent walks overlap
    // those waits. Every record is stepped as on its own and each pool gets its frees in the same order.
    auto** particleLink = reinterpret_cast<V3DWEATHERPARTICLE**>(&w->particles);
    auto** splashLink = reinterpret_cast<V3DSPLASH**>(&w->splashes);
    V3DWEATHERPARTICLE* p = *particleLink;
    V3DSPLASH* s = *splashLink;
    while (p && s) {
        p = StepAt(w, particleLink, p, dt);
        s = StepAt(w, splashLink, s, dt);
    }
    while (p)
        p = StepAt(w, particleLink, p, dt);
    while (s)
        s = StepAt(w, splashLink, s, dt);
    // An empty or inverted box spawns nothing, and nothing gathers for later either.
    if (w->kind == 0 || !(w->box[0] <= w->box[3]) || !(w->box[1] <= w->box[4]) || !(w->box[2] <= w->box[5])) {
        w->spawnTime = 0.0f;
        return;
    }
    // Bounded by the room left, so that a zero interval or particles ending at birth cannot spin. The time is
    // counted down in double: sixteen 0.001 s intervals fit a 0.016 s frame exactly, which float subtraction misses.
    double time = w->spawnTime;
    for (int room = w->maxParticles - w->particleCount;
         room > 0 && time >= double(w->spawnInterval) && w->particleCount < w->maxParticles; --room) {
        time -= double(w->spawnInterval);
        if (!Spawn(w, float(time)))
            break;
    }
    w->spawnTime = float(time);
}
