// The activation window's list: the actions whose timed activation runs, one row each with a bar of 1..61 pixels
// and the seconds left; a new one is refused while another sharing a channel bit has more than 0.1 s left. Main
// thread only.
#pragma once

#include <cstdint>
#include <vector>

struct Activation {
    int32_t actionId = 0;
    char name[128] = {};
    int32_t mask = 0;
    int64_t totalTenths = 0;
    double start = 0;  // server-clock seconds
    int32_t step = 1;  // bar length 1..61
    float remaining = 0;
};

inline constexpr int32_t kActivationWidth = 200, kActivationRowHeight = 40, kActivationTop = 48;
inline constexpr int32_t kActivationSteps = 61;
inline constexpr float kActivationUpdateMs = 100.0f;

class ActivationList {
public:
    // now: server-clock seconds. False when nothing was added (ended already, or a running one shares a bit).
    bool Start(int32_t actionId, const char* name, int32_t mask, double end, double now);
    // The next update removes the action's activations.
    void Clear(int32_t actionId);
    // At most every 100 ms of running time (nowMs): steps and seconds left; ended ones leave. True when it ran.
    bool Update(float nowMs, double now);
    // Alpha of a row: 128, 192 over the first steps, then 255, falling to 128 over the last 0.1 s.
    static int32_t Alpha(const Activation& a);
    // The bar bitmap and the text colour of a mask: bit 0 green (66), else bit 2 red (65), else yellow (67).
    static const char* BarBitmap(int32_t mask);
    static int32_t TextColour(int32_t mask);

    const std::vector<Activation>& Activations() const { return activations_; }
    bool Empty() const { return activations_.empty(); }

private:
    std::vector<Activation> activations_;
    float lastUpdate_ = -1e30f;
};
