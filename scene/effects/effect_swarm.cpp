// Swarm effects: members seeded with random velocities, flocking about a centre that follows a node, sprite-sheet
// animation of the members, and their drawing as particles.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "math/fast_sqrt.h"
#include "scene/effects/effect_local.h"
#include "scene/effects/v3d_particles.h"
#include "scene/v3d_scene_system.h"

namespace fxdetail {

namespace {

constexpr float kMaxSpeed = 35.0f;
constexpr uint32_t kAnimated = V3D_IMAGE_MOVIE;  // bit 0x40: the member runs through its sheet
constexpr uint32_t kSwarmLayout = 2;             // a 2 x 2 sheet

// Steers member i by the others, the centre and the box about it, caps its speed and moves it.
void SteerMember(V3DSWARMFX& s, int i, float step) {
    V3DPARTICLE* members = s.members;
    V3DPARTICLE& m = members[i];
    const int n = s.count;
    float sumPos[3] = {0, 0, 0}, sumVel[3] = {0, 0, 0}, separation[3] = {0, 0, 0};
    for (int j = 0; j < n; ++j) {
        if (j == i)
            continue;
        float d[3], d2 = 0;
        for (int a = 0; a < 3; ++a) {
            sumPos[a] += members[j].position[a];
            sumVel[a] += members[j].velocity[a];
            d[a] = m.position[a] - members[j].position[a];
            d2 += d[a] * d[a];
        }
        if (d2 < 0.1f * s.radius)
            for (int a = 0; a < 3; ++a)
                separation[a] += d[a];
    }
    float pull[3];
    for (int a = 0; a < 3; ++a) {
        // A lone member has no others to average: no cohesion and no alignment.
        const float cohesion = n > 1 ? sumPos[a] / float(n - 1) - m.position[a] : 0.0f;
        const float alignment = n > 1 ? sumVel[a] / float(n - 1) : 0.0f;
        const float off = m.position[a] - s.centre[a];
        const float box = off > s.radius ? -1.0f : off < -s.radius ? 1.0f : 0.0f;
        pull[a] = s.weights[1] * cohesion + s.weights[2] * separation[a] + s.weights[3] * alignment +
                  s.weights[4] * box + s.weights[0] * (s.centre[a] - m.position[a]);
    }
    for (int a = 0; a < 3; ++a)
        m.velocity[a] += step * (pull[a] + RandomSigned() * s.radius * 0.5f);
    const float speed2 = m.velocity[0] * m.velocity[0] + m.velocity[1] * m.velocity[1] + m.velocity[2] * m.velocity[2];
    if (speed2 > kMaxSpeed * kMaxSpeed) {
        V3D_FastNormalize(m.velocity);
        for (float& v : m.velocity)
            v *= kMaxSpeed;
    }
    for (int a = 0; a < 3; ++a)
        m.position[a] += m.velocity[a] * step;
}

// Every member's sheet frame runs on by its rate, wrapping at the layout's frame count.
void AnimateMembers(V3DSWARMFX& s, float step) {
    for (int i = 0; i < s.count; ++i) {
        V3DSHAPEEXTRAS& x = s.members[i].detail->extras;
        const float frames = float(V3D_ParticleLayoutFrames(x.imageFlags & V3D_IMAGE_LAYOUT_MASK));
        float frame = x.frameClock + x.frameRate * step;
        if (!std::isfinite(frame))
            frame = 0;
        if (frame >= frames)
            frame = std::fmod(frame, frames);
        x.frameClock = frame;
        x.frame = int32_t(frame);
    }
}

}  // namespace

V3DPARTICLE* NewSwarmMembers(int count, float size, V3DTEXTURE* texture) {
    // An empty swarm still owns an (empty) array. The members' details follow them in the same block.
    const size_t n = size_t(count > 0 ? count : 1);
    const size_t bytes = (sizeof(V3DPARTICLE) + sizeof(V3DPARTICLEDETAIL)) * n;
    auto* members = static_cast<V3DPARTICLE*>(V3D_MallocHook(bytes));
    if (!members)
        return nullptr;
    std::memset(static_cast<void*>(members), 0, bytes);
    auto* details = reinterpret_cast<V3DPARTICLEDETAIL*>(members + n);
    for (int i = 0; i < count; ++i) {
        V3DPARTICLE& m = members[i];
        m.detail = &details[i];
        for (float& v : m.velocity)
            v = RandomSigned();
        m.size = size;
        m.halfCos = 1;
        m.halfSin = 0;
        for (float& c : m.color)
            c = 1;
        m.renderShape = V3D_PSHAPE_PANEL;
        m.detail->extras.texture = texture;
    }
    return members;
}

void FreeSwarmMembers(V3DPARTICLE* members) {
    V3D_FreeHook(members);
}

bool AdvanceSwarm(V3DSCENE* scene, V3DEFFECT* e, const NodeFrameSource& source, float step) {
    if (e->state == V3D_EFFECT_ENDING) {
        Release(scene, e, true);
        return false;
    }
    if (e->state == V3D_EFFECT_STOPPING)
        e->state = V3D_EFFECT_ENDING;  // drawn once more
    V3DSWARMFX& s = V3D_EffectRecord(e)->swarm;
    double centre[3];
    if (NodePoint(source, e->node, s.offset, centre, nullptr)) {
        for (int a = 0; a < 3; ++a)
            s.centre[a] = float(centre[a]);
    } else if (!e->node) {
        // Without a node the offset is the centre itself.
        for (int a = 0; a < 3; ++a)
            s.centre[a] = s.offset[a];
    }
    if (!s.placed) {
        s.placed = s.count;
        for (int i = 0; i < s.count; ++i)
            for (int a = 0; a < 3; ++a)
                s.members[i].position[a] = s.centre[a] + s.members[i].velocity[a];
    }
    for (int i = 0; i < s.count; ++i)
        SteerMember(s, i, step);
    if (s.count > 0 && (s.members[0].detail->extras.imageFlags & kAnimated))
        AnimateMembers(s, step);
    const double at[3] = {s.centre[0], s.centre[1], s.centre[2]};
    e->distance2 = Distance2(at, source.cameraPosition);
    return true;
}

void DrawSwarm(V3DEFFECT* e, V3DCAMERA* camera) {
    V3DSWARMFX& s = V3D_EffectRecord(e)->swarm;
    V3DPRIM* prim = V3D_GetPrimBuilder();
    const int drawn = s.placed < s.count ? s.placed : s.count;
    for (int i = 0; i < drawn; ++i)
        V3D_DrawParticle(prim, &s.members[i], camera);
}

}  // namespace fxdetail

using namespace fxdetail;

void V3D_SetSwarmAnimation(V3DEFFECT* effect, float frameRate) {
    if (!effect || effect->kind != V3D_EFFECT_SWARM)
        return;
    V3DSWARMFX& s = V3D_EffectRecord(effect)->swarm;
    const int frames = V3D_ParticleLayoutFrames(kSwarmLayout);
    for (int i = 0; i < s.count; ++i) {
        V3DSHAPEEXTRAS& x = s.members[i].detail->extras;
        // The high byte of the generator picks the start frame (the sheet's count is a power of two).
        const int start = (V3D_SceneRandom() >> 8) & (frames - 1) & 0x7f;
        x.imageFlags = kAnimated | kSwarmLayout;
        x.frame = start;
        x.frameClock = float(start);
        x.frameRate = frameRate;
    }
}
