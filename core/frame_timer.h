// Reference-counted countdown timers, counted down once per frame from one global list.
#pragma once

#include <cstdint>

// The root base of objects that are deleted through a base pointer.
class Disposable {
public:
    virtual ~Disposable() = default;
};

// A countdown of a fixed period. The creator holds one reference and the global list another; the creator ends
// the timer early with Release and never deletes it directly. When the countdown runs out, OnTimer decides
// whether it runs again (true) or ends (false: the creator's reference is given up with it). Main thread only.
class FrameTimer : public Disposable {
public:
    // Active and counting from the full period; appended to the global list.
    explicit FrameTimer(float seconds);

    // Drops one reference and deactivates the timer (it is not ticked again); deletes it on the last reference.
    void Release();
    void Pause() { paused_ = 1; }
    void Resume() { paused_ = 0; }
    // Starts the countdown again from the full period.
    void Restart() { remaining_ = period_; }

    // Counts down by dt when active and not paused; fires OnTimer once the remaining time is below zero (exactly
    // zero does not fire yet). Returns whether the timer is still active. A false result from OnTimer may delete
    // the timer when no other reference remains.
    bool Update(float dt);

    // Counts every listed timer down and drops the inactive ones from the list (deleting those whose last
    // reference that was). Timers created during the walk are reached in the same walk. Once per frame.
    static void UpdateAll(float dt);
    // Drops the list's reference of every timer and empties the list. At application shutdown.
    static void ReleaseAll();

    bool IsActive() const { return active_ != 0; }
    bool IsPaused() const { return paused_ != 0; }
    float GetRemaining() const { return remaining_; }
    float GetPeriod() const { return period_; }

protected:
    // Only Release and the list delete a timer.
    ~FrameTimer() override = default;

    // The expiry handler: true runs the timer again from the full period, false ends it.
    virtual bool OnTimer() = 0;

private:
    // One reference less; deletes the timer when it was the last. True when deleted.
    bool DropReference();

    int32_t refCount_;
    uint8_t active_;
    uint8_t paused_;
    float remaining_;
    float period_;
};
