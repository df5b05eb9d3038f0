/*
 * Computes where up to six characters stand on a circle around an anchor and how the camera frames
 * the chosen one. The slot count and the creating flag pick the circle, offset, zoom limit and
 * look-height drop, so a caller must pass the same pair to each or the parts won't fit together.
 * LineupPlace turns circle and offset into a position, which CameraFor takes as its direction.
 */
#include "ui/lobby/char_select_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lobby {

namespace {

constexpr double kTenthsToRadians = std::numbers::pi / 1800.0;
constexpr double kSlotOffsets[kCharSlots] = {0, 1, -1, 2, -2, 3};

}  // namespace

double WrapTenths(double angle) {
    // fmod keeps the sign of its input, so -900 stays -900 and needs one more turn to become 2700.
    double a = std::fmod(angle, 3600.0);
    if (a < 0)
        a += 3600.0;
    return a;
}

LineupCircle LineupCircleFor(int slotCount, bool creating) {
    if (creating || slotCount <= 4)
        return {400, 120, 60};
    if (slotCount == 5)
        return {475, 105, 45};
    return {525, 95, 30};
}

double LineupOffset(int slot, int slotCount, bool creating, int creationSlot) {
    if (creating)
        return slot == creationSlot ? 0.5 : 1.0;
    const double k = slot >= 0 && slot < kCharSlots ? kSlotOffsets[slot] : 0.0;
    return slotCount == 5 ? k + 0.5 : k;
}

LineupSpot LineupPlace(double anchorX, double anchorY, double anchorHeading, const LineupCircle& circle, double k) {
    LineupSpot spot;
    spot.angle = circle.step * k + anchorHeading + 1750.0;
    const double radians = spot.angle * kTenthsToRadians;
    spot.x = anchorX - circle.radius * std::cos(radians);
    spot.y = anchorY - circle.radius * std::sin(radians);
    spot.heading = WrapTenths(spot.angle + 900.0);
    return spot;
}

int32_t MaxZoom(int slotCount, bool creating) {
    if (creating || slotCount <= 4)
        return 325;
    return slotCount == 5 ? 375 : 400;
}

int32_t ClampZoom(int32_t zoom, int32_t delta, int32_t limit) {
    // Summed in 64 bits so that two large values can't overflow before the clamp; limit must not
    // be below 0.
    const int64_t z = static_cast<int64_t>(zoom) + delta;
    return static_cast<int32_t>(std::clamp<int64_t>(z, 0, limit));
}

double StepToward(double value, double target, double rate, double dt) {
    const double step = rate * dt;
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

double LookHeightDrop(int slotCount, bool creating) {
    if (creating)
        return 0;
    return slotCount == 5 ? 5 : slotCount >= 6 ? 15 : 0;
}

CameraFrame CameraFor(double anchorX, double anchorY, double anchorZ, double anchorHeading, const LineupCircle& circle,
                      double characterX, double characterY, double lookHeight, double blend, double zoom) {
    CameraFrame frame;
    // Blend 0.5 looks along the anchor heading; 0 and 1 turn away from it by spread, to opposite
    // sides.
    frame.yaw = WrapTenths(anchorHeading - circle.spread + 2.0 * circle.spread * blend);
    frame.pitch = std::atan2(lookHeight, circle.radius) / kTenthsToRadians;
    const double dx = characterX - anchorX;
    const double dy = characterY - anchorY;
    const double length = std::hypot(dx, dy);
    frame.x = anchorX;
    frame.y = anchorY;
    frame.z = anchorZ;
    if (length > 0) {
        frame.x += dx / length * zoom;
        frame.y += dy / length * zoom;
    }
    return frame;
}

double HorizontalFov(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return 421.8449;
    const double aspect = static_cast<double>(width) / height;
    const double vertical = (aspect > 1.7 ? 386.8449 : 421.8449) * kTenthsToRadians;
    // The aspect scales the tangent of the half angle, not the angle: 1920 x 1080 gives about 639
    // tenths.
    return 2.0 * std::atan(std::tan(vertical / 2.0) * aspect) / kTenthsToRadians;
}

}  // namespace lobby
