// Frame timers and the global list the frame tick counts down.
#include "core/frame_timer.h"

#include <list>

namespace {

// Built on first use, so a timer created by another file's static initialiser finds it ready.
std::list<FrameTimer*>& TimerList() {
    static std::list<FrameTimer*> timers;
    return timers;
}

}  // namespace

FrameTimer::FrameTimer(float seconds) : refCount_(1), active_(1), paused_(0), remaining_(seconds), period_(seconds) {
    TimerList().push_back(this);
    ++refCount_;  // the list's reference
}

bool FrameTimer::DropReference() {
    if (--refCount_ > 0)
        return false;
    delete this;
    return true;
}

void FrameTimer::Release() {
    active_ = 0;
    DropReference();
}

bool FrameTimer::Update(float dt) {
    if (!active_ || paused_)
        return active_ != 0;
    remaining_ = static_cast<float>(static_cast<double>(remaining_) - static_cast<double>(dt));
    // Only a timer that counted this frame can fire: one released or paused earlier keeps quiet.
    if (remaining_ < 0.0f) {
        if (OnTimer()) {
            // The overshoot is dropped: the next period starts in full.
            remaining_ = period_;
        } else {
            active_ = 0;
            // Read before the drop, which may delete the timer.
            if (DropReference())
                return false;
        }
    }
    return active_ != 0;
}

void FrameTimer::UpdateAll(float dt) {
    std::list<FrameTimer*>& timers = TimerList();
    // end() is re-read every step, so timers appended by an OnTimer are visited in this walk.
    for (auto it = timers.begin(); it != timers.end();) {
        FrameTimer* timer = *it;
        if (timer->Update(dt)) {
            ++it;
            continue;
        }
        it = timers.erase(it);
        timer->DropReference();
    }
}

void FrameTimer::ReleaseAll() {
    // Taken out first, so a destructor that creates timers adds them to a fresh list and not to this walk.
    std::list<FrameTimer*> timers;
    timers.swap(TimerList());
    for (FrameTimer* timer : timers)
        timer->DropReference();
}
