// The local player's special ground cases that need the world: water depth, deep water ahead, the jump's
// look-ahead, and the guard against falling through the world.
#pragma once

struct V3DOBJECT;

// A ladder as the world describes it: its base, heading and tilt (tenths of a degree) and its height.
struct LadderInfo {
    double base[3] = {0, 0, 0};
    float heading = 0;
    float tilt = 0;
    float height = 0;
};

// The world as the player queries it (the application fills it over the scene and the terrain; a fake in tests).
class PlayerWorld {
public:
    virtual ~PlayerWorld() = default;
    // The scene's ground height below a point; false when there is none.
    virtual bool GroundHeight(const double point[3], double* height) = 0;
    // The water surface of the terrain at (x, y); false without water there.
    virtual bool WaterSurface(double x, double y, double* height) = 0;
    // The first hit of a ray straight down from the point within length (collision mask of the world); its height.
    virtual bool RayDown(const double point[3], double length, double* height) = 0;
    // Whether (x, y) lies inside the terrain's extent; false without terrain.
    virtual bool InsideTerrain(double x, double y) = 0;
    // The scene's collision trace from one point to another: the first hit; false when nothing is in the way.
    virtual bool Trace(const double from[3], const double to[3], double hit[3]) = 0;
    // The scene object straight below a point (a moving platform); null when none.
    virtual V3DOBJECT* ObjectBelow(const double point[3]) = 0;
    // The world object a physics ray hits first (direction of unit length), null when none.
    virtual void* RayObject(const double from[3], const double direction[3], double length) = 0;
    // Whether a world object is a ladder (its definition's flag 0x1), and its description.
    virtual bool Ladder(void* object, LadderInfo* out) = 0;
};

// The water at a position: depth of the surface over the ground below a point 50 above it (0 without water or when
// the surface is not above the ground). No water while flying freely or on a platform.
double MeasureWater(PlayerWorld& world, const double position[3], bool freeFlight, bool onPlatform);
inline bool IsDeepWater(double depth) { return depth > 45.0; }

// Deep water at the position moved by velocity x distance (x and y): a point shallower than currentDepth passes
// while in water.
bool WaterAhead(PlayerWorld& world, const double position[3], const double velocity[3], double distance,
                double currentDepth);

// The jump's look-ahead: from velocity x start ahead, the probe moves on by velocity x step (at most eight times)
// while the ground drops more than 20 below the previous height; blocked when deep water lies at the final probe.
bool JumpBlockedAhead(PlayerWorld& world, const double velocity[3], const double position[3], double start,
                      double step);

// The fall start height while no fall is being watched. Heights below 0 are ordinary (a world below sea level, a
// player under the ground): only this value means none.
inline constexpr double kNoFallStart = -1.0;

// The fall-through guard's state between frames.
struct FallGuard {
    double fallStartHeight = kNoFallStart;
    bool checked = false;
};
// With no ground within 100000 below the position, once the player has dropped more than 100 below where the fall
// began it is put back 10 above the last safe position (written into position) and the guard answers true. Skipped
// on a platform, on the ground, or without a safe position (each coordinate above 0).
bool GuardFallThrough(PlayerWorld& world, double position[3], const double lastSafe[3], bool onPlatform,
                      bool onGround, bool driving, FallGuard& guard);
