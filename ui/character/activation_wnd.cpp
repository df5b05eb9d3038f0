// The activation window's list: starting, clearing and stepping the running activations.
#include "ui/character/activation_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/number_cast.h"

// Keeps the running activations in one vector, in the order they started, and turns clock time
// into a bar length, seconds left and a row alpha. Start appends an entry, Clear only marks
// entries by zeroing totalTenths, and Update removes them and moves the others on. Start compares
// against the remaining time stored by the last Update; an entry with mask 0 shares no bit, so it
// neither blocks nor is blocked.
bool ActivationList::Start(int32_t actionId, const char* name, int32_t mask, double end, double now) {
    // A NaN end from the server starts nothing; a huge one is held to what the list can count.
    if (!(end - now > 0))
        return false;
    for (const Activation& a : activations_) {
        if ((a.mask & mask) != 0 && a.remaining > 0.1f)
            return false;
    }
    Activation a;
    a.actionId = actionId;
    std::snprintf(a.name, sizeof a.name, "%s", name ? name : "");
    a.mask = mask;
    a.start = now;
    a.step = 1;
    a.remaining = float(std::min(end - now, double(kMaxWholeSeconds)));
    a.totalTenths = ClampToInteger<int64_t>((end - now) * 10, 0, kMaxWholeSeconds, 0);
    activations_.push_back(a);
    return true;
}

void ActivationList::Clear(int32_t actionId) {
    for (Activation& a : activations_) {
        if (a.actionId == actionId)
            a.totalTenths = 0;
    }
}

bool ActivationList::Update(float nowMs, double now) {
    if (activations_.empty() || nowMs - lastUpdate_ < kActivationUpdateMs)
        return false;
    lastUpdate_ = nowMs;
    std::erase_if(activations_, [&](Activation& a) {
        // Counted in tenths: a 5 s activation has 50, so 25 elapsed give step 25 * 61 / 50 = 30
        // and 2.5 s left. Removing zero totals first also keeps the division below from a zero
        // divisor.
        const int64_t elapsed = std::max<int64_t>(0, int64_t(std::floor((now - a.start) * 10)));
        if (a.totalTenths == 0 || a.totalTenths < elapsed)
            return true;
        a.step = std::max<int32_t>(1, int32_t(elapsed * kActivationSteps / a.totalTenths));
        a.remaining = float(a.totalTenths - elapsed) / 10.0f;
        return false;
    });
    return true;
}

int32_t ActivationList::Alpha(const Activation& a) {
    // Step 1 gives 128 and step 2 gives 192, whatever time is left.
    if (a.step <= 2)
        return (a.step + 1) * 64;
    if (a.remaining < 0.1f)
        return 128 + int32_t(640.0f * std::max(a.remaining, 0.0f));
    return 255;
}

const char* ActivationList::BarBitmap(int32_t mask) {
    return (mask & 1) ? "statgreen" : (mask & 4) ? "statred" : "statyellow";
}

int32_t ActivationList::TextColour(int32_t mask) {
    return (mask & 1) ? 66 : (mask & 4) ? 65 : 67;
}
