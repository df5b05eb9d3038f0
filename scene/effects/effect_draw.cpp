// Drawing the scene's effect list, farthest first: particle systems through the particle renderer; beams, trails,
// shockwave rings, muzzle flashes and swarms through the primitive builder, with the ribbon that beams and streaks use.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "math/fast_sqrt.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/effects/effect_local.h"
#include "scene/effects/v3d_particles.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

using namespace fxdetail;

namespace {

// Walks the scene's queued effects once with depth writes off, sending particle systems to their
// own renderer and the other kinds to the shared primitive builder. For a builder kind,
// DrawWithBuilder picks blend and culling, the kind's function submits quads, and a flush follows
// before the state is put back. World points are doubles and become floats relative to the camera
// before they reach the builder. The ribbon code works in file-level arrays, so only one ribbon
// can be built at a time; it sets the builder's colour but leaves blending and flushing to its
// caller.
constexpr uint32_t kSwitchDepthPass = 1u << 16;
constexpr uint32_t kSwitchSoftParticles = 1u << 19;
constexpr int kRingSegments = 36;

// The ribbon's work arrays: its points and the points on its two edges.
float g_points[V3D_RIBBON_MAX_POINTS][3];
float g_plus[V3D_RIBBON_MAX_POINTS][3];
float g_minus[V3D_RIBBON_MAX_POINTS][3];

// Subtracts in double and narrows only the difference, so detail survives far from the world
// origin, where a float coordinate would be too coarse.
void Relative(const double* point, const V3DCAMERA* camera, float* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = float(point[i] - camera->posD[i]);
}

// Translucent for a base alpha of 0 or more, additive below.
void BlendBySign(int32_t baseAlpha) {
    V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, baseAlpha >= 0 ? gfx::BLEND_INVSRCALPHA : gfx::BLEND_ONE);
}

// A jitter displacement of one subdivision level: up to half the level's share of the jitter either way.
float JitterOffset(int span, float jitter, int intervals) {
    // A draw of 0 gives -0.5 and 32767 gives 0.5. With jitter 8 over 8 intervals, span 8 moves a
    // point by up to 4 either way and span 2 by up to 1, so finer levels add smaller kinks.
    return (float(V3D_SceneRandom()) / 32767.0f - 0.5f) * float(span) * (jitter / float(intervals));
}

void Vertex(V3DPRIM* prim, const float* p, float u, float v) {
    V3D_PrimTexCoord0(prim, u, v);
    V3D_PrimAddVertexV(prim, p);
}

// The kinds drawn through the builder: each turns culling off and restores it, and ends with the blend off.
void DrawTrail(V3DPRIM* prim, V3DEFFECT* effect, V3DCAMERA* camera) {
    V3DTRAILFX& t = V3D_EffectRecord(effect)->trail;
    // The sign of the base alpha only chooses the blend, so the magnitude is the opacity: -128
    // draws additively at 128.
    const int base = std::abs(t.span.baseAlpha);
    float previousStart[3], previousEnd[3];
    Relative(t.span.start, camera, previousStart);
    Relative(t.span.end, camera, previousEnd);
    int previousAlpha = base;
    // The walk wraps at the ring's capacity: with capacity 8, first index 6 and 4 live segments it
    // visits 6, 7, 0, 1. The first quad starts from the span's present edge at full base alpha.
    for (int k = 0, i = t.oldest; k < t.live; ++k, i = (i + 1) % t.capacity) {
        const V3DTRAILSEGMENT& s = t.ring[i];
        const int alpha = int(double(s.life) * double(t.inverseLife) * double(base));
        float start[3], end[3];
        Relative(s.start, camera, start);
        Relative(s.end, camera, end);
        V3D_PrimBegin(prim, t.span.texture, nullptr);
        V3D_PrimColorA(prim, t.span.colour[0], t.span.colour[1], t.span.colour[2], previousAlpha);
        Vertex(prim, previousStart, 0, 0);
        Vertex(prim, previousEnd, 1, 0);
        V3D_PrimColorA(prim, t.span.colour[0], t.span.colour[1], t.span.colour[2], alpha);
        Vertex(prim, end, 1, 1);
        Vertex(prim, start, 0, 1);
        V3D_PrimEnd(prim);
        // This edge and its alpha open the next quad, so neighbouring quads meet without a gap or
        // a step in opacity.
        std::copy(start, start + 3, previousStart);
        std::copy(end, end + 3, previousEnd);
        previousAlpha = alpha;
    }
}

void DrawShockwave(V3DPRIM* prim, V3DEFFECT* effect, V3DCAMERA* camera) {
    V3DSHOCKWAVEFX& s = V3D_EffectRecord(effect)->shockwave;
    // Opacity falls in proportion to the life left: 1 left, an inverse life of 0.5 and a base of
    // 200 give 100 at the outer edge and 50 at the inner.
    const int a = int(double(s.lifeLeft) * double(s.inverseLife) * double(std::abs(s.baseAlpha)));
    const int h = a / 2;
    // While the radius is still smaller than the thickness the inner edge stays at 0, so the ring
    // is drawn as a filled disc.
    const float outer = s.radius, inner = std::max(s.radius - s.thickness, 0.0f);
    float c[3];
    Relative(s.centre, camera, c);
    // The ring lies in its local z = 0 plane; the orientation matrix turns it, and the
    // camera-relative centre is then added.
    auto point = [&](float q, float t, float* out) {
        const float local[3] = {q * std::cos(t), q * std::sin(t), 0};
        for (int i = 0; i < 3; ++i)
            out[i] =
                c[i] + s.orientation[i][0] * local[0] + s.orientation[i][1] * local[1] + s.orientation[i][2] * local[2];
    };
    float t0 = 0, u0 = 0;
    for (int k = 1; k <= kRingSegments; ++k) {
        // The angle is counted in tenths of a degree, then converted to radians: k = 9 gives 900,
        // a quarter turn.
        const float t1 = float(k) / kRingSegments * 3600.0f * float(M_PI / 1800.0);
        const float u1 = float(k) / kRingSegments;
        float p[4][3];
        point(inner, t0, p[0]);
        point(outer, t0, p[1]);
        point(outer, t1, p[2]);
        point(inner, t1, p[3]);
        V3D_PrimBegin(prim, s.texture, nullptr);
        V3D_PrimColorA(prim, s.colour[0], s.colour[1], s.colour[2], h);
        Vertex(prim, p[0], u0, 0.95f);
        V3D_PrimColorA(prim, s.colour[0], s.colour[1], s.colour[2], a);
        Vertex(prim, p[1], u0, 0);
        Vertex(prim, p[2], u1, 0);
        V3D_PrimColorA(prim, s.colour[0], s.colour[1], s.colour[2], h);
        Vertex(prim, p[3], u1, 0.95f);
        V3D_PrimEnd(prim);
        t0 = t1;
        u0 = u1;
    }
}

void DrawMuzzleFlash(V3DPRIM* prim, V3DEFFECT* effect, V3DCAMERA* camera) {
    V3DMUZZLEFX& m = V3D_EffectRecord(effect)->muzzle;
    const int c = int(m.fade * 255.0f);
    V3D_DrawRibbon(m.streakStart, m.streakEnd, camera, m.streak, 2, m.streakWidth, 0, c, c, c, 255);
    const float facing = std::fabs(m.normal[0] * camera->lookDir[0] + m.normal[1] * camera->lookDir[1] +
                                   m.normal[2] * camera->lookDir[2]);
    // Brightness depends on how squarely the flash faces the view: at full fade, facing 1 gives
    // 191, while 0.25 or less gives nothing to draw.
    const int s = int((facing - 0.25f) * m.fade * 255.0f);
    if (s <= 0)
        return;  // seen edge-on: the streak alone
    // Must follow the streak, because V3D_DrawRibbon leaves its own colour in the builder. The
    // fade is in the colour, with alpha held at 255.
    V3D_PrimColorA(prim, s, s, s, 255);
    float p[3];
    Relative(m.position, camera, p);
    // Picks one quarter of a 2 x 2 sheet: 0 is left top, 1 right top, 2 left bottom, and any other
    // value right bottom.
    const float left = (m.quarter == 1 || m.quarter > 2 || m.quarter < 0) ? 0.5f : 0.0f;
    const float top = (m.quarter == 2 || m.quarter > 2 || m.quarter < 0) ? 0.5f : 0.0f;
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    V3D_PrimBegin(prim, m.sprite, nullptr);
    for (const auto& sg : signs) {
        float q[3];
        for (int i = 0; i < 3; ++i)
            q[i] = p[i] + sg[0] * m.axis1[i] + sg[1] * m.axis2[i];
        Vertex(prim, q, left + (sg[0] > 0 ? 0.5f : 0.0f), top + (sg[1] > 0 ? 0.5f : 0.0f));
    }
    V3D_PrimEnd(prim);
}

// One builder-drawn effect with its blend and (for all but beams) culling off, flushed, blend off and culling back.
void DrawWithBuilder(V3DPRIM* prim, V3DEFFECT* effect, V3DCAMERA* camera) {
    V3DEFFECTRECORD* e = V3D_EffectRecord(effect);
    // An empty trail leaves before any render state is touched.
    if (effect->kind == V3D_EFFECT_TRAIL && e->trail.live == 0)
        return;
    const uint32_t cull = V3D_GetCullMode();
    switch (effect->kind) {
        case V3D_EFFECT_BEAM: {
            const V3DBEAMFX& b = e->beam;
            BlendBySign(b.span.baseAlpha);
            V3D_DrawRibbon(b.span.start, b.span.end, camera, b.span.texture, b.pointCount, b.halfWidth, b.jitter,
                           b.span.colour[0], b.span.colour[1], b.span.colour[2], b.alpha);
            break;
        }
        case V3D_EFFECT_TRAIL:
            BlendBySign(e->trail.span.baseAlpha);
            V3D_SetCullMode(gfx::CULL_NONE);
            DrawTrail(prim, effect, camera);
            break;
        case V3D_EFFECT_SHOCKWAVE:
            BlendBySign(e->shockwave.baseAlpha);
            V3D_SetCullMode(gfx::CULL_NONE);
            DrawShockwave(prim, effect, camera);
            break;
        case V3D_EFFECT_MUZZLE:
            BlendBySign(-1);
            V3D_SetCullMode(gfx::CULL_NONE);
            DrawMuzzleFlash(prim, effect, camera);
            break;
        case V3D_EFFECT_SWARM:
            BlendBySign(0);
            V3D_SetCullMode(gfx::CULL_NONE);
            DrawSwarm(effect, camera);
            break;
        default:
            return;
    }
    // The flush has to come first, or quads still queued would be drawn with the blend and culling
    // set below.
    V3D_PrimFlush(prim);
    V3D_DisableBlend();
    V3D_SetCullMode(cull);
}

}  // namespace

void V3D_DrawRibbon(const double* start, const double* end, V3DCAMERA* camera, V3DTEXTURE* texture, int count,
                    float halfWidth, float jitter, int red, int green, int blue, int alpha) {
    V3DPRIM* prim = V3D_GetPrimBuilder();
    if (!start || !end || !camera || !prim)
        return;
    // At least two points keeps the interval count above zero for the divisions below; the upper
    // limit keeps indices inside the work arrays.
    count = std::clamp(count, 2, V3D_RIBBON_MAX_POINTS);
    const int last = count - 1;
    float(&p)[V3D_RIBBON_MAX_POINTS][3] = g_points;
    Relative(start, camera, p[0]);
    Relative(end, camera, p[last]);
    float d[3] = {p[last][0] - p[0][0], p[last][1] - p[0][1], p[last][2] - p[0][2]};
    V3D_FastNormalize(d);
    float sideA[3], sideB[3];
    SideAxes(d, sideA, sideB);
    // Every inner point starts on the straight line, so that a count whose intervals are not a power of two leaves
    // no point where the subdivision does not reach.
    for (int i = 1; i < last; ++i)
        for (int a = 0; a < 3; ++a)
            p[i][a] = p[0][a] + (p[last][a] - p[0][a]) * float(i) / float(last);
    if (count > 2) {
        // Midpoint subdivision, coarse to fine. Nine points set 4, then 2 and 6, then the odd
        // ones. Seven points set 3, then 1 and 4, and leave 2 and 5 on the straight line.
        for (int span = last; span > 1; span /= 2) {
            const int half = span / 2;
            for (int i = 0; i + span <= last; i += span) {
                const float r1 = JitterOffset(span, jitter, last);
                const float r2 = JitterOffset(span, jitter, last);
                for (int a = 0; a < 3; ++a)
                    p[i + half][a] = (p[i][a] + p[i + span][a]) * 0.5f + r2 * sideA[a] + r1 * sideB[a];
            }
        }
    }
    for (int i = 0; i <= last; ++i) {
        // Neighbours are clamped at the ends, so the first and last points take their direction
        // from a single interval.
        const int prev = std::max(i - 1, 0), next = std::min(i + 1, last);
        float view[3], along[3], edge[3];
        for (int a = 0; a < 3; ++a) {
            view[a] = (p[next][a] + p[prev][a]) * 0.5f - camera->pos[a];
            along[a] = p[next][a] - p[prev][a];
        }
        V3D_FastNormalize(view);
        V3D_FastNormalize(along);
        // The edge is perpendicular to both the line and the view, which turns the ribbon's flat
        // side to the viewer. It is not normalised again, so the ribbon narrows where the two
        // directions are nearly parallel.
        Cross(along, view, edge);
        for (int a = 0; a < 3; ++a) {
            g_plus[i][a] = p[i][a] + edge[a] * halfWidth;
            g_minus[i][a] = p[i][a] - edge[a] * halfWidth;
        }
    }
    V3D_PrimColorA(prim, red, green, blue, alpha);
    // Each interval maps the whole texture, so it repeats along the ribbon; adjacent quads share
    // their edge points.
    for (int i = 0; i < last; ++i) {
        V3D_PrimBegin(prim, texture, nullptr);
        Vertex(prim, g_plus[i], 0, 0);
        Vertex(prim, g_minus[i], 1, 0);
        Vertex(prim, g_minus[i + 1], 1, 1);
        Vertex(prim, g_plus[i + 1], 0, 1);
        V3D_PrimEnd(prim);
    }
}

void V3D_DrawSceneEffects(V3DSCENE* scene, V3DCAMERA* camera) {
    if (!scene || !scene->effectDrawList || !camera)
        return;
    // Stays null unless both switches are on and the soft-particle scale is non-zero; only
    // particle systems receive it.
    V3DTEXTURE* depth = nullptr;
    if ((scene->switches & kSwitchDepthPass) && (scene->switches & kSwitchSoftParticles) &&
        V3D_GetSoftParticleScale() != 0)
        depth = V3D_GetScreenDepthTarget();
    const bool margins = scene->marginH || scene->marginV;
    if (margins) {
        // Margins are taken from both sides: on a 1280 x 720 screen, a vertical margin of 90
        // leaves 1280 x 540 starting at y = 90. The scene's own camera, if set, then replaces the
        // one passed in.
        V3D_SetViewport(scene->marginH, scene->marginV, V3D_ScreenWidth() - 2 * scene->marginH,
                        V3D_ScreenHeight() - 2 * scene->marginV);
        if (scene->camera)
            camera = scene->camera;
    }
    V3D_SetZWrite(0);
    V3DPRIM* prim = V3D_GetPrimBuilder();
    V3DCAMERA* builderCamera = prim ? prim->camera : nullptr;
    if (prim) {
        // Primitives already queued belong to the builder's previous camera, so they are flushed
        // before it is switched.
        V3D_PrimFlush(prim);
        V3D_PrimSetCamera(prim, camera);
    }
    for (auto* e = static_cast<V3DEFFECT*>(scene->effectDrawList); e; e = e->drawNext) {
        if (e->kind == V3D_EFFECT_PARTICLES)
            DrawParticles(e->system, camera, depth);
        else if (prim)
            DrawWithBuilder(prim, e, camera);
    }
    if (prim)
        V3D_PrimSetCamera(prim, builderCamera);
    // Depth writing is turned on outright, not returned to an earlier setting, and the viewport
    // goes back to the full screen.
    V3D_SetZWrite(1);
    if (margins)
        V3D_SetViewport(0, 0, V3D_ScreenWidth(), V3D_ScreenHeight());
}
