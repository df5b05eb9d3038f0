// The local player's noise: every footstep adds a value from the ground's surface, the kind of step, the movement
// mode and the armour worn; every 50 ms the loudest noise since the last sample becomes one sample of a 128-sample
// history, over which three windowed maxima (short, medium, long) are kept. It plays nothing itself. The armour
// part (class, factor and the loudest step) is the actor's armour sound state, which equipment and shots also feed.
#pragma once

#include <cstdint>

#include "game/entities/actor.h"

// Something that makes noise when used: its noise with and without the flag of NoiseTracker::AddObjectNoise.
class NoiseSource {
public:
    virtual ~NoiseSource() = default;
    virtual float GetFirstNoise() const = 0;
    virtual float GetSecondNoise() const = 0;
};

class NoiseTracker : public ArmorSoundState {
public:
    static constexpr int kHistory = 128;
    static constexpr double kSampleMs = 50.0;

    NoiseTracker();

    // Armour class and factor from an armour type name (letter case ignored; null or unknown: class 0).
    void SetArmour(const char* armourType);
    void SetMovementMode(int mode);
    // A footstep of the given step kind on the named surface: footstep noise = max(footstep noise, its noise).
    void OnFootstep(int stepKind, const char* surface);
    void AddObjectNoise(const NoiseSource* source, bool first);
    void AddNoise(float value);
    // Called every frame with the game's millisecond clock; riding selects the ride noise as the sample. True when a
    // sample was taken (more than 50 ms after the last one).
    bool Sample(double gameTimeMs, bool riding);
    // The weighted maximum of the last n samples: h of them at full weight, then the weight falls by step.
    float WindowMax(int n, int fullWeight, float step) const;
    // The factor of a surface name (0.5 for names not in the table).
    static float SurfaceFactor(const char* surface);

    int32_t historyIndex = 0;
    float objectNoise = 0;
    float otherNoise = 0;
    float history[kHistory] = {};
    int32_t movementMode = 0;
    float modeFactor = 1.0f;
    float sampleFactor = 1.0f;
    float rideNoise = 0;
    float rideFactor = 1.0f;
    double lastSampleMs = 0;  // double: a float clock stops resolving 50 ms after days of play
    float shortWindow = 0;
    float mediumWindow = 0;
    float longWindow = 0;
    int32_t stepKind = 0;  // the player's current step kind, passed with its footsteps

    float FootstepNoise() const { return value; }
};

// Fills the footstep entry of the actor links: the local player's footsteps go to its tracker.
void RegisterNoiseTracker();
