// Water depth, deep water ahead, the jump's look-ahead and the fall-through guard of the local player.
#include "game/player/player_ground.h"

#include <cmath>

double MeasureWater(PlayerWorld& world, const double position[3], bool freeFlight, bool onPlatform) {
    if (freeFlight || onPlatform)
        return 0;
    double surface = 0, ground = 0;
    if (!world.WaterSurface(position[0], position[1], &surface))
        return 0;
    const double probe[3] = {position[0], position[1], position[2] + 50.0};
    if (!world.GroundHeight(probe, &ground))
        return 0;
    // A surface at 120 over ground at 60 gives 60, which IsDeepWater accepts as deep.
    return surface > ground ? surface - ground : 0;
}

bool WaterAhead(PlayerWorld& world, const double position[3], const double velocity[3], double distance,
                double currentDepth) {
    const double at[3] = {position[0] + velocity[0] * distance, position[1] + velocity[1] * distance, position[2]};
    const double depth = MeasureWater(world, at, false, false);
    // Lets a player already in deep water head for the shore: from depth 80 a point at 60 passes,
    // though 60 alone counts as deep.
    if (currentDepth > 0 && depth < currentDepth)
        return false;
    return IsDeepWater(depth);
}

bool JumpBlockedAhead(PlayerWorld& world, const double velocity[3], const double position[3], double start,
                      double step) {
    if (velocity[0] * velocity[0] + velocity[1] * velocity[1] < 1.0)
        return false;
    double distance = start;
    double previous = position[2];
    // Follows falling ground to where it levels out. From height 100, ground at 70 moves the probe
    // on; ground at 55 next is within 20 of 70, so the water test uses that spot.
    for (int i = 0; i < 8; ++i) {
        const double probe[3] = {position[0] + velocity[0] * distance, position[1] + velocity[1] * distance,
                                 position[2]};
        double ground = 0;
        if (!world.GroundHeight(probe, &ground) || ground >= previous - 20.0)
            break;
        previous = ground;
        distance += step;
    }
    return WaterAhead(world, position, velocity, distance, 0);
}

bool GuardFallThrough(PlayerWorld& world, double position[3], const double lastSafe[3], bool onPlatform,
                      bool onGround, bool driving, FallGuard& guard) {
    // ClearSafePosition writes -1 to each coordinate, which fails this test and so turns the guard
    // off.
    if (onPlatform || onGround || !(lastSafe[0] > 0 && lastSafe[1] > 0 && lastSafe[2] > 0))
        return false;
    const double from[3] = {position[0], position[1], position[2] + 50.0};
    double hit = 0;
    // The distance counts from the raised probe, so ground up to 99950 below the position ends the
    // check.
    if (world.RayDown(from, 110000.0, &hit) && from[2] - hit <= 100000.0)
        return false;
    // Only the first frame without ground sets the start; later frames measure their drop from it.
    // With a start of 500, a height of 399 triggers the return.
    if (guard.fallStartHeight == kNoFallStart)
        guard.fallStartHeight = position[2];
    if (!driving && guard.fallStartHeight - position[2] > 100.0) {
        position[0] = lastSafe[0];
        position[1] = lastSafe[1];
        position[2] = lastSafe[2] + 10.0;
        return true;
    }
    // Tells the caller that no ground was found but the position was left alone, as it always is
    // while driving.
    guard.checked = true;
    return false;
}
