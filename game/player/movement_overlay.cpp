// The predictor overlay: the samples of the watched character's movement drawn around it as spheres, heading marks
// and labels, with the render states it needs saved and restored around it.
#include <cmath>
#include <cstdio>

#include "game/entities/animation_controller.h"
#include "game/player/movement_sync.h"
#include "platform/gfx/gfx_types.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/visibility/v3d_view.h"

namespace {

constexpr float kSphereRadius = 20.0f;
constexpr double kSphereHeight = 140.0;
constexpr double kMarkLength = 45.0;
constexpr double kLabelReach = 1000.0;      // labels only this close to the camera
constexpr double kStateNameReach = 2500.0;  // current's state name only this close
constexpr double kStackedDistance = 10.0;   // recorded samples closer than this stack their marks and labels

// The render states the overlay sets, with the values it sets them to.
struct OverlayState {
    uint32_t state, value;
};
constexpr OverlayState kOverlayStates[] = {
    {gfx::RS_ZWRITEENABLE, 1},
    {gfx::RS_ALPHABLENDENABLE, 1},
    {gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA},
    {gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA},
    {gfx::RS_ALPHATESTENABLE, 1},
    {gfx::RS_ALPHAFUNC, gfx::CMP_GREATER},
    {gfx::RS_ALPHAREF, 128},
    {gfx::RS_CULLMODE, gfx::CULL_NONE},
    {gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL},
};
constexpr size_t kOverlayStateCount = sizeof kOverlayStates / sizeof kOverlayStates[0];
uint32_t g_saved[kOverlayStateCount];
bool g_begun = false;

// Colours (red, green, blue) of the sample kinds.
struct Colour {
    float r, g, b;
};
constexpr Colour kResetColour{1.0f, 1.0f, 1.0f};
constexpr Colour kCurrentColour{0.0f, 1.0f, 0.0f};
constexpr Colour kGoalColour{1.0f, 1.0f, 0.0f};
constexpr Colour kHistoryColour{0.0f, 0.5f, 1.0f};
constexpr Colour kRecordedAheadColour{1.0f, 0.5f, 0.0f};
constexpr Colour kRecordedPassedColour{0.5f, 0.5f, 0.5f};

class Overlay {
public:
    Overlay(V3DCAMERA* view, PredictorLabelFn label) : view_(view), label_(label) {
        V3D_GetCameraPositionD(eye_, view);
    }

    void Sphere(const MovementSample& s, Colour c) {
        const float sphere[5] = {Relative(s.x, 0), Relative(s.y, 1), Relative(s.z + kSphereHeight, 2), kSphereRadius,
                                 kSphereRadius * kSphereRadius};
        V3D_DrawDebugSphere(255, nullptr, view_, sphere, int(c.r * 255), int(c.g * 255), int(c.b * 255));
    }

    // A line of kMarkLength along the sample's heading (0 along +x, 900 along +y), height above it.
    void Mark(const MovementSample& s, double height, Colour c) {
        const double a = s.heading * M_PI / 1800.0;
        const double z = s.z + height;
        V3D_DrawLine3D(view_, Relative(s.x, 0), Relative(s.y, 1), Relative(z, 2), c.r, c.g, c.b, 1.0f,
                       Relative(s.x + kMarkLength * std::cos(a), 0), Relative(s.y + kMarkLength * std::sin(a), 1),
                       Relative(z, 2), c.r, c.g, c.b, 1.0f);
    }

    // The two-line label of a sample, height above it, when it lies within reach; speed below 0: none.
    void Label(const MovementSample& s, double height, double speed) {
        const double at[3] = {s.x, s.y, s.z + height};
        const double distance = Distance(at);
        if (!label_ || !(distance < kLabelReach))
            return;
        char first[96], second[96];
        if (speed >= 0)
            std::snprintf(first, sizeof first, "T=%.2lf Speed=%.1lf %s", s.time, speed, StanceName(s.stance));
        else
            std::snprintf(first, sizeof first, "T=%.2lf %s", s.time, StanceName(s.stance));
        std::snprintf(second, sizeof second, "fAngle=%.1f fLag=%.2lf %s", s.heading, s.latency, AnimStateName(s.state));
        Text(at, distance, first, 0);
        Text(at, distance, second, 1);
    }

    // The name of a state alone, height above the sample, within kStateNameReach.
    void StateName(const MovementSample& s, double height) {
        const double at[3] = {s.x, s.y, s.z + height};
        const double distance = Distance(at);
        if (label_ && distance < kStateNameReach)
            Text(at, distance, AnimStateName(s.state), 0);
    }

private:
    float Relative(double v, int axis) const { return float(view_->doublePos ? v - eye_[axis] : v); }
    double Distance(const double at[3]) const {
        return std::sqrt((at[0] - eye_[0]) * (at[0] - eye_[0]) + (at[1] - eye_[1]) * (at[1] - eye_[1]) +
                         (at[2] - eye_[2]) * (at[2] - eye_[2]));
    }
    // Each line centred on the projected point, the font by the distance: 0 below 500, 1 below 1000, 2 below 1750,
    // 3 beyond.
    void Text(const double at[3], double distance, const char* text, int line) {
        float screen[4];
        if (!V3D_ProjectPointD(view_, at, screen))
            return;
        const int font = distance < 500 ? 0 : distance < 1000 ? 1 : distance < 1750 ? 2 : 3;
        label_(text, screen[0], screen[1], line, font);
    }

    V3DCAMERA* view_;
    PredictorLabelFn label_;
    double eye_[3] = {0, 0, 0};
};

double Horizontal(const MovementSample& a, const MovementSample& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

void PredictorBeginOverlay() {
    if (g_begun)
        return;
    for (size_t i = 0; i < kOverlayStateCount; ++i)
        g_saved[i] = V3D_SetRenderState(kOverlayStates[i].state, kOverlayStates[i].value);
    g_begun = true;
}

void PredictorEndOverlay() {
    if (!g_begun)
        return;
    for (size_t i = kOverlayStateCount; i-- > 0;)
        V3D_SetRenderState(kOverlayStates[i].state, g_saved[i]);
    g_begun = false;
}

void PredictorDrawOverlay(V3DCAMERA* view, const MovementSync& sync, bool isTarget, PredictorLabelFn label) {
    const PredictorState& predictor = Predictor();
    if (!predictor.overlay || !isTarget || view == nullptr)
        return;
    Overlay overlay(view, label);
    overlay.Sphere(sync.reset, kResetColour);
    overlay.Mark(sync.reset, 40, kResetColour);
    overlay.Label(sync.reset, 240, -1);
    overlay.StateName(sync.current, 300);
    overlay.Sphere(sync.current, kCurrentColour);
    overlay.Mark(sync.current, 60, kCurrentColour);
    overlay.Sphere(sync.goal, kGoalColour);
    overlay.Mark(sync.goal, 50, kGoalColour);
    for (size_t i = 0; i < sync.history.size(); ++i) {
        const MovementSample& s = sync.history[i];
        overlay.Sphere(s, kHistoryColour);
        overlay.Mark(s, 85, kHistoryColour);
        overlay.Label(s, (i % 2) ? 250 : 200, -1);  // odd and even positions of the list alternate
    }
    if (predictor.watched != sync.owner)
        return;
    const std::vector<MovementSample>& recorded = predictor.recorded;
    int stacked = 0;
    for (size_t i = 0; i < recorded.size(); ++i) {
        const MovementSample& s = recorded[i];
        stacked = i > 0 && Horizontal(s, recorded[i - 1]) < kStackedDistance ? stacked + 1 : 0;
        double speed = -1;
        if (i + 1 < recorded.size() && recorded[i + 1].time != s.time)
            speed = Horizontal(recorded[i + 1], s) / std::fabs(recorded[i + 1].time - s.time);
        const bool passed = predictor.playback && s.arrival <= predictor.playbackClock;
        overlay.Mark(s, 45 + 10 * stacked, passed ? kRecordedPassedColour : kRecordedAheadColour);
        overlay.Label(s, 150 + 20 * stacked, speed);
    }
}
