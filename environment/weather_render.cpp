// The weather system's start-up and shutdown, the rain-ripple simulation on its render targets, and the drawing of
// particles and splashes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "environment/weather_local.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"

using namespace weatherdetail;

namespace {

constexpr int kWeatherDecl = 10;  // position, colour, specular, (u, v)
constexpr int kScreenDecl = 22;   // pre-transformed position, colour, specular, (u, v)
// Each limit times its vertices per item comes to the same lock of 24,576 vertices: 8192 x 3 for
// rain, 4096 x 6 for the other particles and for splashes.
constexpr int kRainPerLock = 8192;
constexpr int kOtherPerLock = 4096;
constexpr int kSplashesPerLock = 4096;
constexpr float kStepRate = 30.0f;  // ripple steps a second
// With more steps due than this, a single step is run and the rest are dropped, so a long stall
// does not cost a burst of passes.
constexpr int kMaxCatchUp = 15;
constexpr uint32_t kSpecularColour = 0xFF000000u;

// The field order and size are what the vertex declaration reads, so neither can change without
// it. Positions are relative to the eye, as Vertex makes them.
struct WeatherVertex {
    float x, y, z;
    uint32_t colour, specular;
    float u, v;
};
static_assert(sizeof(WeatherVertex) == 28, "the layout of declaration 10");

struct ScreenVertex {
    float x, y, z, w;
    uint32_t colour, specular;
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 32, "the layout of declaration 22");

// Clamping keeps a channel that is out of range from spilling into its neighbours: Argb(255, 300,
// -5, 0) gives 0xFFFF0000.
uint32_t Argb(int a, int r, int g, int b) {
    auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// The two clear texels lie at v = 1, where the particle triangles have their base corners (u = 0
// and u = 1), so those corners fade. Returns null on failure, with the half-made texture released;
// the next start-up then tries again.
V3DTEXTURE* MakeParticleTexture() {
    const V3DFORMAT* format = V3D_FindPixelFormat(6, 8, 8, 8, 8);
    V3DTEXTURE* t = format ? V3D_NewTexture(format) : nullptr;
    if (!t)
        return nullptr;
    void* bits = nullptr;
    int pitch = 0, slice = 0;
    if (!V3D_CreateTextureData(t, 4, 4, 1, 1) || !V3D_LockTexture(t, 0, 0, &bits, &pitch, &slice)) {
        V3D_ReleaseTexture(t);
        return nullptr;
    }
    // White and opaque, except the first and last texel of the last row.
    for (int y = 0; y < 4; ++y) {
        // The pitch counts bytes and may exceed the 16 bytes of four texels, so the row is found
        // by byte address before the cast.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch);
        for (int x = 0; x < 4; ++x)
            row[x] = y == 3 && (x == 0 || x == 3) ? 0x00FFFFFFu : 0xFFFFFFFFu;
    }
    V3D_UnlockTexture(t, 0, 0);
    return t;
}

// Makes all three targets or none. V3D_WeatherSystemInit looks only at ripple[0] to decide whether
// they exist, so a partial set must not be left behind.
void MakeRippleTargets() {
    WeatherState& g = State();
    const V3DFORMAT* twoChannel = V3D_GetFormatByCode(112);  // two 16-bit float channels
    const V3DFORMAT* colour = V3D_FindPixelFormat(6, 8, 8, 8, 8);
    if (!twoChannel || !colour)
        return;
    g.ripple[0] = V3D_CreateRenderTexture(twoChannel, V3D_RIPPLE_SIZE, V3D_RIPPLE_SIZE, 0);
    g.ripple[1] = V3D_CreateRenderTexture(twoChannel, V3D_RIPPLE_SIZE, V3D_RIPPLE_SIZE, 0);
    g.ripple[2] = V3D_CreateRenderTexture(colour, V3D_RIPPLE_SIZE, V3D_RIPPLE_SIZE, 1);
    if (g.ripple[0] && g.ripple[1] && g.ripple[2])
        return;
    for (V3DTEXTURE*& t : g.ripple) {
        if (t)
            V3D_ReleaseTexture(t);
        t = nullptr;
    }
}

// V3D_UpdateRainRipples asks this once at the top and then uses the targets and programs without
// further tests.
bool HaveRipples() {
    const WeatherState& g = State();
    return g.ripple[0] && g.ripple[1] && g.ripple[2] && g.rippleVertex && g.wavePixel && g.normalPixel;
}

// Draws 0..32767 from the same generator as the particles, so the number of ripple draws also
// shifts the numbers that later drops and flashes get.
int RippleDraw() {
    return int((Step(State().random) >> 16) & 0x7fff);
}

// The target's full-screen quad (pixel corners of the 256 x 256 target) as two triangles.
void DrawRippleQuad() {
    V3DVERTEXBUFFER* vb = nullptr;
    auto* v = static_cast<ScreenVertex*>(V3D_LockSharedVertexBuffer(kScreenDecl, &vb, 6));
    if (!v)
        return;
    // Pixel centres lie on whole numbers, so the quad runs from -0.5 to 255.5. Pixel 0 then gets u
    // = 0.5 / 256, the centre of texel 0, and the passes read texels without a half-texel shift.
    const float lo = -0.5f, hi = V3D_RIPPLE_SIZE - 0.5f;
    const ScreenVertex corners[4] = {{lo, lo, 0, 1, 0xFFFFFFFFu, 0, 0, 0},
                                     {hi, lo, 0, 1, 0xFFFFFFFFu, 0, 1, 0},
                                     {hi, hi, 0, 1, 0xFFFFFFFFu, 0, 1, 1},
                                     {lo, hi, 0, 1, 0xFFFFFFFFu, 0, 0, 1}};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        v[i] = corners[order[i]];
    V3D_UnlockVertexBuffer(vb);
    V3D_DrawTriangles(vb, 2);
}

// The sources as 1 x 1 dots into target B, grey by phase (clamped to a byte: the curve reaches 382).
void DrawSources() {
    WeatherState& g = State();
    V3DVERTEXBUFFER* vb = nullptr;
    auto* v = static_cast<ScreenVertex*>(V3D_LockSharedVertexBuffer(kScreenDecl, &vb, 6 * V3D_RIPPLE_SOURCES));
    if (!v)
        return;
    for (const RippleSource& s : g.sources) {
        // Phase 0 gives 127, phase 1 gives 382, cut to 255, and phase 2 is back at 127. A dot thus
        // starts and ends near the 0.5 the targets are cleared to, and is white from about phase
        // 1/3 to 5/3.
        const int grey = std::min(int((std::sin(s.phase * 0.5f * 3.14159265f) + 0.5f) * 255.0f), 255);
        const uint32_t c = Argb(255, grey, grey, grey);
        // The square reaches half a pixel to either side of the centre, so it covers exactly one
        // pixel: x = 10 spans 9.5 to 10.5.
        const float x0 = float(s.x) - 0.5f, y0 = float(s.y) - 0.5f, x1 = x0 + 1.0f, y1 = y0 + 1.0f;
        const ScreenVertex q[4] = {{x0, y0, 0, 1, c, 0, 0, 0},
                                   {x1, y0, 0, 1, c, 0, 0, 0},
                                   {x1, y1, 0, 1, c, 0, 0, 0},
                                   {x0, y1, 0, 1, c, 0, 0, 0}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
            *v++ = q[order[i]];
    }
    V3D_UnlockVertexBuffer(vb);
    V3D_DrawTriangles(vb, 2 * V3D_RIPPLE_SOURCES);
}

// Into target, with source on stage 0, by the current programs.
void RippleStep(V3DTEXTURE* target, V3DTEXTURE* source) {
    V3D_SetRenderTarget(target);
    V3D_SetTexture(source, 0);
    DrawRippleQuad();
    // The next pass may draw into this very texture, which must not be bound as a source at the
    // same time.
    V3D_SetTexture(nullptr, 0);
}

// The camera's side vector (sin heading, -cos heading), from its flat direction (cos heading, sin heading).
void Side(const V3DCAMERA* camera, float* side) {
    // A quarter turn clockwise seen from above: looking along (1, 0) gives (0, -1). Quads widened
    // along it face the camera while staying upright.
    side[0] = camera->flatDir[1];
    side[1] = -camera->flatDir[0];
}

// The eye is subtracted in double before narrowing to float. Near 1,000,000 units floats are
// 0.0625 apart, which would make small particles jitter; the differences near the eye keep their
// precision.
WeatherVertex Vertex(const double* p, const double* eye, float dx, float dy, float dz, uint32_t colour, float u,
                     float v) {
    return {
        float(p[0] - eye[0]) + dx, float(p[1] - eye[1]) + dy, float(p[2] - eye[2]) + dz, colour, kSpecularColour, u, v};
}

// Particles in batches of at most perLock, each written by emit (which returns the vertices it wrote).
template <class Emit>
void DrawBatches(V3DWEATHERPARTICLE* first, int perLock, int verticesEach, Emit emit) {
    // The walk carries on across locks: 15,000 drops at 8192 a lock make batches of 8192 and 6808.
    // emit must write whole triangles and no more than verticesEach vertices. A failed lock leaves
    // the rest of the list undrawn for this frame.
    for (V3DWEATHERPARTICLE* p = first; p;) {
        V3DVERTEXBUFFER* vb = nullptr;
        auto* out = static_cast<WeatherVertex*>(V3D_LockSharedVertexBuffer(kWeatherDecl, &vb, perLock * verticesEach));
        if (!out)
            return;
        int written = 0;
        for (int n = 0; p && n < perLock; p = p->next, ++n)
            written += emit(p, out + written);
        V3D_UnlockVertexBuffer(vb);
        V3D_DrawTriangles(vb, written / 3);
    }
}

void DrawSplashes(V3DSPLASH* first, const double* eye, const float* side, float brightness) {
    const uint32_t colour = Argb(255, int(255 * brightness), int(255 * brightness), int(255 * brightness));
    for (V3DSPLASH* s = first; s;) {
        V3DVERTEXBUFFER* vb = nullptr;
        auto* out = static_cast<WeatherVertex*>(V3D_LockSharedVertexBuffer(kWeatherDecl, &vb, kSplashesPerLock * 6));
        if (!out)
            return;
        int written = 0;
        for (int n = 0; s && n < kSplashesPerLock; s = s->next, ++n) {
            // The drop has not landed yet. A waiting splash still counts towards n, so a batch may
            // hold fewer vertices than were locked.
            if (s->delay > 0.0f)
                continue;
            // The texture is a 4 x 4 sheet read row by row. Picture 6.7 becomes 6, column 2 of row
            // 1: u 0.5 to 0.75, v 0.25 to 0.5.
            const int p = std::clamp(int(s->picture), 0, 15);
            const float u0 = float(p % 4) / 4.0f, u1 = float(p % 4 + 1) / 4.0f;
            const float v0 = float(p / 4) / 4.0f, v1 = float(p / 4 + 1) / 4.0f;
            // The quad stands on the impact point: size 16 makes it 32 wide and 32 high.
            const float sx = s->size * side[0], sy = s->size * side[1], top = 2.0f * s->size;
            const WeatherVertex q[4] = {Vertex(s->position, eye, -sx, -sy, top, colour, u0, v0),
                                        Vertex(s->position, eye, sx, sy, top, colour, u1, v0),
                                        Vertex(s->position, eye, sx, sy, 0, colour, u1, v1),
                                        Vertex(s->position, eye, -sx, -sy, 0, colour, u0, v1)};
            const int order[6] = {0, 1, 2, 0, 2, 3};
            for (int i = 0; i < 6; ++i)
                out[written++] = q[order[i]];
        }
        V3D_UnlockVertexBuffer(vb);
        V3D_DrawTriangles(vb, written / 3);
    }
}

}  // namespace

// Can be called again: the tests create only what is still absent. InitSimulation, however,
// reseeds the generator each time and marks the ripples for new sources and a clear.
void V3D_WeatherSystemInit() {
    WeatherState& g = State();
    InitSimulation();
    if (!g.particleTexture)
        g.particleTexture = MakeParticleTexture();
    // The ripple programs pass position and coordinates through; the pixel programs step the waves and build the
    // normal map.
    if (!g.rippleVertex)
        g.rippleVertex = V3D_CreateVertexShader("vs_post_passthrough", V3D_VS20);
    if (!g.wavePixel)
        g.wavePixel = V3D_CreatePixelShader("ps_rain_wave", V3D_PS20);
    if (!g.normalPixel)
        g.normalPixel = V3D_CreatePixelShader("ps_rain_normal", V3D_PS20);
    if (!g.ripple[0])
        MakeRippleTargets();
}

// Pointers are nulled so that a later start-up builds everything anew. V3D_FreeWeather returns its
// records to the pools destroyed here, so weathers are to be freed first. The rain and splash
// textures were handed in by setters and are not released.
void V3D_WeatherSystemShutdown() {
    WeatherState& g = State();
    V3D_DestroyVertexShader(g.rippleVertex);
    V3D_DestroyPixelShader(g.wavePixel);
    V3D_DestroyPixelShader(g.normalPixel);
    g.rippleVertex = nullptr;
    g.wavePixel = g.normalPixel = nullptr;
    for (V3DTEXTURE*& t : g.ripple) {
        if (t)
            V3D_ReleaseTexture(t);
        t = nullptr;
    }
    if (g.particleTexture)
        V3D_ReleaseTexture(g.particleTexture);
    g.particleTexture = nullptr;
    ShutdownSimulation();
}

// The normal map, or null when the targets could not be made. It stays owned by the weather state
// and is gone after shutdown.
V3DTEXTURE* V3D_GetRainRippleTexture() {
    return State().ripple[2];
}
V3DTEXTURE* V3D_GetWeatherParticleTexture() {
    return State().particleTexture;
}

// Runs the waves in fixed steps of 1/30 s whatever the frame rate, then rebuilds the normal map
// once from the result. Frames in which no step falls due leave the targets and device state
// untouched.
void V3D_UpdateRainRipples(V3DWEATHER* w, float dt) {
    WeatherState& g = State();
    if (!w || w->kind != 1 || !HaveRipples() || !(dt >= 0.0f) || !std::isfinite(dt))
        return;
    if (g.regenerate) {
        for (RippleSource& s : g.sources) {
            s.x = RippleDraw() & 0xff;
            s.y = RippleDraw() & 0xff;
            // Random phases keep the sources from pulsing in unison.
            s.phase = float(RippleDraw()) / 32767.0f * 2.0f;
        }
        g.regenerate = 0;
    }
    g.rippleTime += dt;
    // Whole steps are taken out and the remainder kept. With 0.016 s frames, the third reaches
    // 0.048 x 30 = 1.44, so one step runs and about 0.0147 s carries over.
    int n = int(g.rippleTime * kStepRate);
    g.rippleTime -= float(n) / kStepRate;
    if (n == 0)
        return;
    // The full n has already been taken off rippleTime, so the skipped steps are not owed later: a
    // one-second stall yields 30 and runs one.
    if (n > kMaxCatchUp)
        n = 1;
    // These are put back at the end. Blending, the programs, the stage 0 texture and the render
    // target are not saved; they are left off or at null.
    const uint32_t alphaTest = V3D_GetAlphaTest(), zWrite = V3D_GetZWrite(), zFunc = V3D_GetZFunc(),
                   cull = V3D_GetCullMode(), addressing = V3D_GetTextureAddressing();
    V3D_SetAlphaTest(0);
    V3D_DisableBlend();
    V3D_SetZWrite(0);
    V3D_SetZFunc(8);     // always
    V3D_SetCullMode(1);  // none
    // Wrapping makes reads past one edge come from the opposite one, so the ripples tile without a
    // seam.
    V3D_WrapTextureStage(0);
    V3D_WrapTextureU(0);
    if (g.clear) {
        float saved[4];
        // The clear colour is shared device state, so it is kept and restored around the clears.
        V3D_GetClearColor(&saved[0], &saved[1], &saved[2], &saved[3]);
        V3D_SetClearColor(0.5f, 0.5f, 0.5f, 0.0f);
        for (V3DTEXTURE* t : g.ripple) {
            V3D_SetRenderTarget(t);
            V3D_Clear(1, 0, 0);
        }
        V3D_SetClearColor(saved[0], saved[1], saved[2], saved[3]);
        g.clear = 0;
    }
    // The 1/256 values are one texel of the target and must follow V3D_RIPPLE_SIZE if it changes.
    const float rippleVertex[4] = {1.0f / 256.0f, 0, 0, 0};
    // Five groups of four: the wave parameters, then the offsets to the left, right, upper and
    // lower neighbour texels.
    const float wave[20] = {200.0f,         0.033f, 0.05f, 0.995f, -1.0f / 256.0f, 0, 0, 0, 1.0f / 256.0f, 0, 0, 0, 0,
                            -1.0f / 256.0f, 0,      0,     0,      1.0f / 256.0f,  0, 0};
    const float normal[12] = {8.0f, 0, 0, 0, 1.0f / 256.0f, 0, 0, 0, 0, 1.0f / 256.0f, 0, 0};
    for (int step = 0; step < n; ++step) {
        for (RippleSource& s : g.sources) {
            // A source lasts 2 / (1/30), about 60 steps or two seconds, then moves elsewhere.
            // Subtracting 2 instead of zeroing keeps its timing, and the jump comes while its dot
            // is near mid grey.
            s.phase += 1.0f / kStepRate;
            if (s.phase > 2.0f) {
                s.x = RippleDraw() & 0xff;
                s.y = RippleDraw() & 0xff;
                s.phase -= 2.0f;
            }
        }
        // The dots carry only a vertex colour, so programs and texture must be off. They go into B
        // first because the first wave pass reads B.
        V3D_SetVertexShader(nullptr);
        V3D_SetPixelShader(nullptr);
        V3D_SetTexture(nullptr, 0);
        V3D_SetRenderTarget(g.ripple[1]);
        V3D_TexBlend_Modulate();
        DrawSources();
        V3D_SetVertexShader(g.rippleVertex);
        V3D_SetPixelShader(g.wavePixel);
        V3D_SetVertexShaderConstants(1, rippleVertex, 0);
        V3D_SetPixelShaderConstants(5, wave, 0);
        // Two wave passes a step, B to A and back to B, so that B again holds the newest state
        // when the next step adds its dots.
        RippleStep(g.ripple[0], g.ripple[1]);
        RippleStep(g.ripple[1], g.ripple[0]);
    }
    V3D_SetPixelShader(g.normalPixel);
    V3D_SetVertexShaderConstants(1, rippleVertex, 0);
    V3D_SetPixelShaderConstants(3, normal, 0);
    RippleStep(g.ripple[2], g.ripple[0]);
    // Draws still batched belong to target C, so they must go out before the target changes.
    V3D_FlushBatchIfAny();
    V3D_SetRenderTarget(nullptr);
    V3D_SetDepthSurface(nullptr);
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    V3D_SetAlphaTest(alphaTest);
    V3D_SetZWrite(zWrite);
    V3D_SetZFunc(zFunc);
    V3D_SetCullMode(cull);
    V3D_SetTextureAddressing(addressing);
}

void V3D_RenderWeather(V3DWEATHER* w, V3DCAMERA* camera, float b) {
    WeatherState& g = State();
    if (!w || !camera || (!w->particles && !w->splashes))
        return;
    // A brightness that is not finite counts as 0; clamp would let a NaN through to the integer
    // conversions below.
    b = std::isfinite(b) ? std::clamp(b, 0.0f, 1.0f) : 0.0f;
    const uint32_t alphaFunc = V3D_GetAlphaFunc(), zWrite = V3D_GetZWrite(), cull = V3D_GetCullMode(),
                   addressing = V3D_GetTextureAddressing();
    V3D_SetAlphaFunc(8);     // always
    V3D_SetBlendFunc(5, 6);  // source alpha, inverse source alpha
    V3D_SetZWrite(0);
    V3D_SetCullMode(1);
    // Clamping keeps the opposite edge of the texture out of the particles' borders, where the
    // coordinates are exactly 0 or 1.
    V3D_ClampTextureStage(0);
    V3D_SetWorldMatrix(&camera->view);
    V3D_SetProjectionMatrix(&camera->proj);
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    V3D_TexBlend_Modulate();
    const double* eye = camera->posD;
    float side[2];
    Side(camera, side);
    const int grey = int(255 * b);
    // Without a rain texture the streak is shaped by colour alone: at b = 0.5 the head is (170,
    // 100, 100, 127), and the tail has the same colour with alpha 0, so it fades out upwards.
    const uint32_t head = g.rainTexture ? Argb(255, grey, grey, grey) : Argb(170, int(200 * b), int(200 * b), grey);
    const uint32_t tail = g.rainTexture ? head : (head & 0x00FFFFFFu);
    const uint32_t snow = Argb(200, 255, 255, 255);
    auto* first = static_cast<V3DWEATHERPARTICLE*>(w->particles);
    // The weather's present kind picks the texture and batch layout, while each particle's own
    // kind picks its shape: after a change of kind, those already falling keep their form until
    // they end.
    if (w->kind == 1) {
        V3D_SetTexture(g.rainTexture ? g.rainTexture : g.particleTexture, 0);
        DrawBatches(first, kRainPerLock, 3, [&](const V3DWEATHERPARTICLE* p, WeatherVertex* out) {
            if (p->kind == 1) {
                out[0] = Vertex(p->position, eye, -1.5f * side[0], -1.5f * side[1], 0, head, 0, 1);
                out[1] = Vertex(p->position, eye, 1.5f * side[0], 1.5f * side[1], 0, head, 1, 1);
                // The streak points along the velocity, so subtracting it puts the tail behind the
                // drop. Falling straight down it is (0, 0, -200), and the tail sits 200 above.
                out[2] = Vertex(p->position, eye, -p->streak[0], -p->streak[1], -p->streak[2], tail, 0.5f, 0);
            } else {
                const float ax = p->sizeA * side[0], ay = p->sizeB * side[1];
                out[0] = Vertex(p->position, eye, -ax, -ay, p->length, snow, 0, 1);
                out[1] = Vertex(p->position, eye, ax, ay, p->length, snow, 1, 1);
                out[2] = Vertex(p->position, eye, 0, 0, -p->length, snow, 0.5f, 0);
            }
            return 3;
        });
    } else {
        V3D_SetTexture(g.particleTexture, 0);
        DrawBatches(first, kOtherPerLock, 6, [&](const V3DWEATHERPARTICLE* p, WeatherVertex* out) {
            if (p->kind == 1) {
                out[0] = Vertex(p->position, eye, -1.5f * side[0], -1.5f * side[1], 0, head, 0, 1);
                out[1] = Vertex(p->position, eye, 1.5f * side[0], 1.5f * side[1], 0, head, 1, 1);
                out[2] = Vertex(p->position, eye, -p->streak[0], -p->streak[1], -p->streak[2], tail, 0.5f, 0);
                // The triangle is repeated to fill the six vertices. Blended twice, an untextured
                // head of alpha 170 covers about 0.89 instead of 0.67.
                std::copy(out, out + 3, out + 3);
                return 6;
            }
            // A six-pointed star: two triangles, one pointing down and one up.
            const float ax = p->sizeA * side[0], ay = p->sizeB * side[1], l = p->length;
            out[0] = Vertex(p->position, eye, -ax, -ay, l, snow, 0, 1);
            out[1] = Vertex(p->position, eye, ax, ay, l, snow, 1, 1);
            out[2] = Vertex(p->position, eye, 0, 0, -l, snow, 0.5f, 0);
            out[3] = Vertex(p->position, eye, 0, 0, l, snow, 0.5f, 0);
            out[4] = Vertex(p->position, eye, ax, ay, -l, snow, 1, 1);
            out[5] = Vertex(p->position, eye, -ax, -ay, -l, snow, 0, 1);
            return 6;
        });
    }
    if (w->splashes && g.splashTexture) {
        V3D_TexBlend_Modulate();
        V3D_SetTexture(g.splashTexture, 0);
        DrawSplashes(static_cast<V3DSPLASH*>(w->splashes), eye, side, b);
    }
    V3D_SetTexture(nullptr, 0);
    V3D_DisableBlend();
    V3D_SetAlphaFunc(alphaFunc);
    V3D_SetZWrite(zWrite);
    V3D_SetCullMode(cull);
    V3D_SetTextureAddressing(addressing);
}
