// Vehicle ground debris: building the pebble particle system, emitting at the wheels on dirt and gravel, and the
// instanced drawing in batches.
#include "game/player/vehicles/vehicle_debris.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/entities/actor.h"
#include "game/entities/object_model.h"
#include "game/world/asset_hooks.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/fluids/debris.h"
#include "render/shaders/v3d_instanced.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "scene/v3d_queries.h"

namespace {

constexpr int kInstanceDecl = 29;  // four float4 rows an instance
// Draw01 divides by this, so a draw of 32767 comes out as exactly 1.0.
constexpr float kRandomMax = 32767.0f;

// The mask keeps the low 15 bits, because RAND_MAX differs between C libraries and Draw01 counts
// on 0 to 32767.
int DefaultRandom() {
    return std::rand() & 0x7FFF;
}

float Draw01() {
    return float(g_debrisRandom()) / kRandomMax;
}

// Null without an engine or without a scene; Create, Emit and Draw each test for that before they
// touch the physics.
IPhysicsScene* SceneZero() {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    return engine && engine->GetSceneCount() > 0 ? engine->GetScene(0) : nullptr;
}

double Dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector stays zero instead of turning into NaN, which matters when two wheel points
// coincide.
void Normalise(double v[3]) {
    const double length = std::sqrt(Dot(v, v));
    if (length > 0)
        for (int k = 0; k < 3; ++k)
            v[k] /= length;
}

// Limits the size and keeps the sign: -3 with a limit of 2 becomes -2.
float ClampMagnitude(float v, float most) {
    return std::fabs(v) >= most ? std::copysign(most, v) : v;
}

}  // namespace

int (*g_debrisRandom)() = &DefaultRandom;

GroundDebris::~GroundDebris() {
    if (model)
        FreeModel(model, true);
    model = nullptr;
    delete debris;
    debris = nullptr;
}

void GroundDebris::SetHardwareOnly(bool value) {
    // Clearing created makes the next Draw run Create again, which decides hardware and capacity
    // anew. The model and node stay loaded and are used again.
    if (value != bool(hardwareOnly) && created) {
        delete debris;
        debris = nullptr;
        created = 0;
    }
    hardwareOnly = value ? 1 : 0;
}

bool GroundDebris::Create() {
    IPhysicsScene* scene = SceneZero();
    if (!scene)
        return false;
    if (created)
        return true;
    // No null check is needed here, since SceneZero has just found a scene through the same
    // engine.
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    hardware = engine->HasHardware() ? 1 : 0;
    if (hardwareOnly && !hardware)
        return false;
    // Besides sizing the system, this sets the emission rate in Emit as capacity over interval:
    // 1000 / 5 s is 200 pebbles a second with hardware, 20 / 0.075 s about 267 without.
    capacity = hardware ? 1000 : 20;
    if (!model)
        model = LoadModel(AssetShellHooks().dataDir ? AssetShellHooks().dataDir() : nullptr, "effects\\pebble.v3c",
                          false, true);
    if (!model || !model->model)
        return false;
    if (!node)
        node = V3D_FindNode("pebble", model->model);
    if (!node)
        return false;
    if (!debris)
        debris = new BriX::ParticleDebris(scene->GetSdkScene(), hardware, 0.1f, 8.0f, 0.3f, 0.3f, capacity);
    // The scene takes the system only when its runtime made the particle fluid for it.
    if (!debris->GetFluid()) {
        // Emit tests only the debris pointer, so a system without a fluid must not stay behind;
        // the next Create starts with a fresh one.
        delete debris;
        debris = nullptr;
        return false;
    }
    emitter = debris->AddGroup();
    created = 1;
    return true;
}

// Time gathers in elapsed until at least two pebbles are due, then one burst leaves the wheel
// points and the gathering starts over. The system is stepped at the end whether or not a burst
// took place.
void GroundDebris::Emit(const double velocity[3], V3DSCENE* scene, const VehicleSuspension* rig, float dt) {
    if (!debris || !rig)
        return;
    const float interval = Interval();
    // A vehicle standing still gathers at most a second: the count due stays small and the first roll away throws
    // no flood of pebbles.
    elapsed = std::min(elapsed + dt, kMaxGathered);
    // Truncated to whole pebbles. With hardware 0.01 s makes two due, without it 0.0075 s; at the
    // one second limit the counts are 200 and 266.
    const uint32_t due = uint32_t(double(capacity) * elapsed / interval);
    // Turned against the vehicle's motion and scaled from world units to physics units, a
    // hundredth; Draw multiplies by 100 to come back.
    const double v[3] = {velocity[0] * -0.01, velocity[1] * -0.01, velocity[2] * -0.01};
    const double speed = std::sqrt(Dot(v, v));
    IPhysicsScene* physics = SceneZero();
    if (speed > 0 && due >= 2 && physics) {
        elapsed = 0;
        const double(*p)[3] = rig->wheelPositions;
        // With neither pair set, each axle throws from the midpoint of its two wheel points
        // instead of from both.
        const bool four = rig->frontPair || rig->rearPair;
        double forward[3], side[3], normal[3];
        for (int k = 0; k < 3; ++k) {
            // The points run front left, front right, rear left, rear right, so forward goes from
            // rear to front on the left and side from left to right at the rear. Their cross
            // product points up: side (1,0,0) and forward (0,1,0) give (0,0,1).
            forward[k] = p[0][k] - p[2][k];
            side[k] = p[3][k] - p[2][k];
        }
        normal[0] = side[1] * forward[2] - side[2] * forward[1];
        normal[1] = side[2] * forward[0] - side[0] * forward[2];
        normal[2] = side[0] * forward[1] - side[1] * forward[0];
        Normalise(forward);
        Normalise(side);
        Normalise(normal);
        // This is a count for each emission point, not for the burst. With hardware, 1000 world
        // units a second make a speed of 10 and so 5 pebbles a point; speeds under 2 truncate to
        // none.
        uint32_t per = hardware ? uint32_t(speed * 0.5) : 1;
        per = std::min(per, due);
        const double* origin = physics->GetOrigin();
        // The reversed velocity split along the vehicle's own axes. Driving forwards makes along
        // negative, so the pebbles fly backwards.
        const double up = Dot(normal, v), across = Dot(side, v), along = Dot(forward, v);
        // The physics step that takes a new pebble ages it by about this frame's time before it is ever drawn: on a
        // slow frame (longer than the interval) a pebble given only the interval would end inside that step and
        // never show. It gets the frame's time on top, so it lives the interval from its first picture.
        const float life = interval + std::min(dt > 0 ? dt : 0.0f, kMaxGathered);

        // The sums run on over both axles and include points on other surfaces. SetEmission
        // therefore gets the mean of the front points first and the mean of all points after the
        // rear axle.
        double centre[3] = {0, 0, 0};
        int samples = 0;
        for (int axle = 0; axle < 2; ++axle) {
            const double* left = p[axle * 2];
            const double* right = p[axle * 2 + 1];
            double points[2][3];
            float sides[2];
            int count = 0;
            if (four) {
                std::memcpy(points[0], left, sizeof points[0]);
                std::memcpy(points[1], right, sizeof points[1]);
                // Together with the -0.1 in the spread below, the left wheel scatters from 0 to
                // 0.2 along side and the right from -0.2 to 0, both towards the middle of the
                // vehicle. A midpoint scatters from -0.1 to 0.1.
                sides[0] = 0.1f;
                sides[1] = -0.1f;
                count = 2;
            } else {
                for (int k = 0; k < 3; ++k)
                    points[0][k] = (left[k] + right[k]) * 0.5;
                sides[0] = 0.0f;
                count = 1;
            }
            for (int i = 0; i < count; ++i) {
                const double* q = points[i];
                double r[3];
                for (int k = 0; k < 3; ++k) {
                    // Positions in the particle system are relative to the physics scene's origin;
                    // Draw adds the origin back.
                    r[k] = (q[k] - origin[k]) * 0.01;
                    centre[k] += r[k];
                }
                ++samples;
                const double raised[3] = {q[0], q[1], q[2] + 10.0};
                const char* surface = nullptr;
                // Only the surface name is used; it stays null when the query reports none, and
                // the point is then skipped.
                V3D_GetGroundHeight(scene, raised, nullptr, &surface);
                if (!surface || (std::strcmp(surface, "dirt") != 0 && std::strcmp(surface, "gravel") != 0))
                    continue;
                for (uint32_t n = 0; n < per; ++n) {
                    const float s = Draw01() * 0.2f + sides[i] - 0.1f;
                    // The absolute value keeps the throw away from the ground whichever sign up
                    // has.
                    const float lift = std::min(std::fabs(Draw01() * float(up)), 1.0f);
                    const float sideways = ClampMagnitude((Draw01() * 2.0f - 1.0f) * float(across), 0.5f);
                    // Keeps the sign of along: with along -10 a draw of 0.5 gives -5, which is cut
                    // to -2.
                    const float ahead = ClampMagnitude(Draw01() * float(along), 2.0f);
                    float position[3], motion[3];
                    for (int k = 0; k < 3; ++k) {
                        position[k] = float(r[k] + side[k] * s + normal[k] * 0.05);
                        motion[k] = float(side[k] * sideways + forward[k] * ahead + normal[k] * lift);
                    }
                    debris->Emit(emitter, position, motion, life);
                }
            }
            const float mid[3] = {float(centre[0] / samples), float(centre[1] / samples), float(centre[2] / samples)};
            debris->SetEmission(mid, 30.0f);
        }
    }
    debris->Update(dt);
}

void GroundDebris::Draw(V3DCAMERA* camera) {
    if (!created && !Create())
        return;
    BriX::DebrisGroup* group = debris ? debris->GetGroup(emitter) : nullptr;
    if (!group || group->count <= 0 || !camera || !node)
        return;
    IPhysicsScene* physics = SceneZero();
    if (!physics)
        return;
    V3D_BuildModelIndexBuffers(model->model);
    V3D_BuildModelVertexBuffers(model->model);
    const double* origin = physics->GetOrigin();
    const int total = group->count;
    // 70000 particles would go out as 32000, 32000 and 6000.
    for (int start = 0; start < total; start += kDrawBatch) {
        const int count = std::min(kDrawBatch, total - start);
        V3DVERTEXBUFFER* buffer = nullptr;
        auto* out = static_cast<float*>(V3D_LockSharedVertexBuffer(kInstanceDecl, &buffer, count));
        if (!out)
            continue;
        for (int i = 0; i < count; ++i) {
            const size_t n = size_t(start + i);
            // Twelve floats a particle: nine of rotation, then the position at 9 to 11.
            const float* m = group->matrices.data() + n * 12;
            const float t = group->lifeFractions[n];
            // The size follows 1 - (1 - t)^5, which is steep near 0 and flat near 1: t = 0.1 gives
            // 0.41, t = 0.5 gives 0.97. So a pebble has nearly its full size over most of the
            // range and vanishes at t = 0.
            const float k = (1.0f - std::pow(1.0f - t, 5.0f)) * 0.8f * group->randoms[n];
            float* row = out + size_t(i) * 16;
            for (int r = 0; r < 3; ++r) {
                row[r * 4 + 0] = k * m[r * 3 + 0];
                row[r * 4 + 1] = k * m[r * 3 + 1];
                row[r * 4 + 2] = k * m[r * 3 + 2];
                // Worked out in double and narrowed only once relative to the camera, so pebbles
                // far from the world's origin do not jitter.
                row[r * 4 + 3] = float(origin[r] + double(m[9 + r]) * 100.0 - camera->posD[r]);
            }
            row[12] = row[13] = row[14] = 0.0f;
            row[15] = 1.0f;
        }
        V3D_DrawNodeInstanced(node, camera, buffer, count);
    }
}
