// The pebbles a rigged vehicle throws off its wheels on dirt and gravel: a debris particle system of the physics
// layer fed at the rig's wheel points while the local player drives, drawn as instanced copies of one small model.
#pragma once

#include <cstdint>

#include "game/entities/ground_effects.h"

namespace BriX {
class ParticleDebris;
}
struct ObjectModel;
struct V3DCAMERA;
struct V3DNODE;
struct V3DSCENE;
struct VehicleSuspension;

// The draws of the emission (0 .. 32767); the C library's by default, tests put their own in.
extern int (*g_debrisRandom)();

class GroundDebris final : public GroundEffects {
public:
    static constexpr int kDrawBatch = 32000;     // instances a draw takes at most (the shared buffer holds 32768)
    static constexpr float kMaxGathered = 1.0f;  // seconds of emission gathered at most while standing

    GroundDebris() = default;
    // Frees the model and deletes the particle system.
    ~GroundDebris() override;
    GroundDebris(const GroundDebris&) = delete;
    GroundDebris& operator=(const GroundDebris&) = delete;

    // A change deletes a particle system already built (it is built again by the next draw).
    void SetHardwareOnly(bool value) override;
    // Builds the particle system (physics scene 0, hardware physics when hardware only is set, the pebble model and
    // its node); false when something is missing, to be tried again.
    bool Create();
    // The emission and simulation step: velocity in world units per second, the rig's wheel points on the scene's
    // ground. Nothing without a particle system or a rig.
    void Emit(const double velocity[3], V3DSCENE* scene, const VehicleSuspension* rig, float dt);
    // Builds when needed, then draws every particle relative to the camera.
    void Draw(V3DCAMERA* camera) override;

    // The particle interval T (emission period and life) of the current variant.
    float Interval() const { return hardware ? 5.0f : 0.075f; }

    ObjectModel* model = nullptr;
    V3DNODE* node = nullptr;
    BriX::ParticleDebris* debris = nullptr;
    uint32_t capacity = 0;
    float elapsed = 0;
    int32_t emitter = 0;
    uint8_t created = 0;
    uint8_t hardware = 0;
    uint8_t hardwareOnly = 0;
};
