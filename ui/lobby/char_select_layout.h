// Where the character selection puts its characters and its camera: the half-circle lineup of up to six slots, the
// camera that swings to the selected one, the zoom limits and the field of view. Pure arithmetic, no state.
// Angles are tenths of a degree, positions centimetres with z up.
#pragma once

#include <cstdint>

namespace lobby {

inline constexpr int kCharSlots = 6;
inline constexpr uint8_t kNoSlot = 255;

// The circle for a slot count: radius R, angular step S and the camera's spread o.
struct LineupCircle {
    double radius;
    double step;
    double spread;
};
// Up to 4 slots (and while a creation runs) 400/120/60, 5 slots 475/105/45, 6 slots 525/95/30.
LineupCircle LineupCircleFor(int slotCount, bool creating);

// The offset k of a slot on the circle: 0, 1, -1, 2, -2, 3 for slots 0 to 5, plus 0.5 with 5 slots. While a
// creation runs the creation slot has 0.5 and every other slot 1.
double LineupOffset(int slot, int slotCount, bool creating, int creationSlot);

// A character's place on the circle.
struct LineupSpot {
    double x, y;     // horizontal position (the height comes from the ground)
    double angle;    // a = S k + anchor heading + 1750
    double heading;  // a + 900, in [0, 3600)
};
LineupSpot LineupPlace(double anchorX, double anchorY, double anchorHeading, const LineupCircle& circle, double k);

// The zoom limit: 325 while a creation runs, else 325 for up to 4 slots, 375 for 5 and 400 for 6.
int32_t MaxZoom(int slotCount, bool creating);
// A zoom target moved by delta and clamped to 0 and the limit.
int32_t ClampZoom(int32_t zoom, int32_t delta, int32_t limit);

// Moves value toward target by at most rate x dt and stops on it.
double StepToward(double value, double target, double rate, double dt);

// The camera looking at the selected character.
struct CameraFrame {
    double x, y, z;  // position
    double yaw;      // tenths of a degree
    double pitch;    // tenths of a degree
};
// lookHeight: the character's height above the anchor plus 160 (female body) or 180, already lowered for 5 and 6
// slots. The camera stands on the line from the anchor toward the character, zoom centimetres from the anchor, at
// the anchor's height; it looks along yaw = anchor heading - o + 2 o blend with pitch atan2(lookHeight, R).
CameraFrame CameraFor(double anchorX, double anchorY, double anchorZ, double anchorHeading, const LineupCircle& circle,
                      double characterX, double characterY, double lookHeight, double blend, double zoom);

// The look height's lowering: 5 with 5 slots, 15 with 6, none while a creation runs.
double LookHeightDrop(int slotCount, bool creating);

// The horizontal field of view (tenths of a degree) for the screen: from a vertical 421.8449, or 386.8449 when
// width / height is above 1.7.
double HorizontalFov(int32_t width, int32_t height);
inline constexpr double kCameraFarPlane = 800000.0;

// An angle in tenths of a degree wrapped to [0, 3600).
double WrapTenths(double angle);

}  // namespace lobby
