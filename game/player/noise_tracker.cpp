// The local player's noise tracker: footsteps weighed by surface, step kind, movement mode and armour, sampled every
// 50 ms into a ring, and the three windowed maxima over it.
#include "game/player/noise_tracker.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "game/entities/actor_links.h"
#include "game/player/player.h"

namespace {

struct SurfaceRow {
    const char* name;
    float factor;
};
// Sorted by name (byte order) for the binary search.
constexpr SurfaceRow kSurfaces[] = {
    {"brkglass", 0.6f}, {"brush", 0.4f},   {"cainlink", 0.9f}, {"catwalk", 1.0f}, {"cloth", 0.3f},
    {"concrete", 0.7f}, {"dirt", 0.3f},    {"energy", 0.3f},   {"flesh", 0.3f},   {"glass", 0.7f},
    {"grass", 0.5f},    {"gravel", 0.8f},  {"hardwood", 0.7f}, {"ice", 0.6f},     {"metal", 1.0f},
    {"mud", 0.6f},      {"plaster", 0.8f}, {"plywood", 0.6f},  {"rubber", 0.3f},  {"snow", 0.4f},
    {"steel", 1.0f},    {"tarp", 0.4f},    {"tile", 0.7f},     {"vent", 0.8f},    {"water", 0.7f},
    {"wood", 0.6f},
};
constexpr float kUnknownSurface = 0.5f;

struct ModeRow {
    int32_t mode;
    float factor;
};
// A mode without a row here keeps factor 1.0. Mode 5 has factor 0, which makes OnFootstep return
// before it computes anything.
constexpr ModeRow kModes[] = {{2, 0.2f}, {1, 0.5f}, {5, 0.0f}};
constexpr int32_t kQuietSteps[] = {1, 4, 11, 13};
constexpr float kQuietStepFactor = 0.7f;
constexpr int32_t kRideMode = 5;

}  // namespace

NoiseTracker::NoiseTracker() {
    armorClass = 0;
    armorFactor = ArmorSoundLoudness(0);
    value = 0;
}

// The binary search compares with strcmp, so letter case counts: "metal" gives 1.0, while "Metal"
// falls back to 0.5.
float NoiseTracker::SurfaceFactor(const char* surface) {
    if (!surface)
        return kUnknownSurface;
    const SurfaceRow* end = kSurfaces + std::size(kSurfaces);
    const SurfaceRow* row = std::lower_bound(
        kSurfaces, end, surface, [](const SurfaceRow& r, const char* name) { return std::strcmp(r.name, name) < 0; });
    // lower_bound returns the first row not below the name, which may be a different surface or
    // the end, so both are checked before the factor is used.
    return row != end && std::strcmp(row->name, surface) == 0 ? row->factor : kUnknownSurface;
}

void NoiseTracker::SetArmour(const char* armourType) {
    armorClass = ArmorSoundClass(armourType);
    armorFactor = ArmorSoundLoudness(armorClass);
}

void NoiseTracker::SetMovementMode(int mode) {
    movementMode = mode;
    // Reset before the search, or an unlisted mode would inherit the factor of the mode before it.
    modeFactor = 1.0f;
    for (const ModeRow& row : kModes)
        if (row.mode == mode)
            modeFactor = row.factor;
}

void NoiseTracker::OnFootstep(int kind, const char* surface) {
    if (modeFactor <= 0.0f)
        return;
    const bool quiet = std::find(std::begin(kQuietSteps), std::end(kQuietSteps), kind) != std::end(kQuietSteps);
    // For example, step kind 4 on gravel in mode 1 gives 0.8 x 0.7 x 0.5 = 0.28, before the armour
    // factor.
    const double noise = double(SurfaceFactor(surface)) * (quiet ? kQuietStepFactor : 1.0) * double(modeFactor) *
                         double(armorFactor);
    value = std::max(value, float(noise));
}

void NoiseTracker::AddObjectNoise(const NoiseSource* source, bool first) {
    if (source)
        objectNoise = std::max(objectNoise, first ? source->GetFirstNoise() : source->GetSecondNoise());
}

void NoiseTracker::AddNoise(float noise) {
    otherNoise = std::max(otherNoise, noise);
}

bool NoiseTracker::Sample(double gameTimeMs, bool riding) {
    // Exactly 50 ms is not enough, and a clock that runs backwards yields no sample until it has
    // passed the last one again.
    if (!(gameTimeMs - lastSampleMs > kSampleMs))
        return false;
    // Advanced before the write, so that historyIndex names the newest sample when WindowMax
    // starts from it.
    historyIndex = (historyIndex + 1) % kHistory;
    lastSampleMs = gameTimeMs;
    float sample;
    if (movementMode == kRideMode || riding) {
        sample = rideNoise * rideFactor;
    } else {
        // The cap of 1 applies before sampleFactor. Three noises of 0.5 give 0.45 + 0.2 + 0.2 =
        // 0.85.
        sample = std::min(0.9f * objectNoise + 0.4f * value + 0.4f * otherNoise, 1.0f) * sampleFactor;
    }
    history[historyIndex] = sample;
    // Every sample starts from silence, whichever branch was taken: footsteps gathered while
    // riding are dropped, not carried over.
    rideNoise = value = objectNoise = otherNoise = 0.0f;
    shortWindow = WindowMax(4, 0, 0.25f);
    // The weight falls only after it is used, so nine samples count fully here, then 14/15 down to
    // 1/15 for the 23rd. By the same rule the 61 samples of the long window all have weight 1, and
    // the short one uses 1, 0.75, 0.5 and 0.25.
    mediumWindow = WindowMax(23, 8, 1.0f / 15.0f);
    longWindow = WindowMax(61, 60, 1.0f);
    return true;
}

float NoiseTracker::WindowMax(int n, int fullWeight, float step) const {
    // More than kHistory steps would go round the ring and read samples twice.
    n = std::clamp(n, 0, kHistory);
    float weight = 1.0f, best = 0.0f;
    int index = historyIndex;
    for (int i = 0; i < n; ++i) {
        best = std::max(best, history[index] * weight);
        index = index == 0 ? kHistory - 1 : index - 1;
        if (fullWeight > 0)
            --fullWeight;
        else
            weight -= step;
    }
    return best;
}

void RegisterNoiseTracker() {
    ActorLink().armorSoundStep = [](ArmorSoundState* state, const char* material, int) {
        Player* player = Player::Instance();
        // Compared by address, so the footsteps of other actors leave the tracker alone. The step
        // kind comes from the tracker's own stepKind, since the link's integer argument is
        // ignored.
        if (state && state == player->GetArmorSoundState())
            player->noise.OnFootstep(player->noise.stepKind, material);
    };
}
