// RequestThrottle: the delay and cooldown timers and the four state changes between idle, waiting and cooling down.
#include "gui/widgets/request_throttle.h"

#include <new>

#include "core/frame_timer.h"
#include "net/connection.h"

namespace {

// A timer that calls back into its throttle once and ends (the list drops it; the throttle forgets it first).
class ThrottleTimer : public FrameTimer {
public:
    ThrottleTimer(float seconds, RequestThrottle* owner, void (RequestThrottle::*handler)())
        : FrameTimer(seconds), owner_(owner), handler_(handler) {}

protected:
    bool OnTimer() override {
        (owner_->*handler_)();
        return false;
    }

private:
    RequestThrottle* owner_;
    void (RequestThrottle::*handler_)();
};

void ReleaseTimer(FrameTimer*& timer) {
    if (timer)
        timer->Release();
    timer = nullptr;
}

}  // namespace

RequestThrottle::~RequestThrottle() {
    ReleaseTimer(cooldownTimer_);
    ReleaseTimer(delayTimer_);
    pendingId_ = 0;
}

void RequestThrottle::Schedule(int32_t requestId, float delaySeconds, const Delegate& completion,
                               const Delegate& delay) {
    if (!IsIdle())
        return;
    if (delaySeconds > 0.0f) {
        pendingId_ = requestId;
        completion_.Copy(completion);
        delay_.Copy(delay);
        delayTimer_ = new (std::nothrow) ThrottleTimer(delaySeconds, this, &RequestThrottle::OnDelayElapsed);
    } else {
        cooldownTimer_ = new (std::nothrow) ThrottleTimer(cooldown_, this, &RequestThrottle::OnCooldownElapsed);
    }
}

void RequestThrottle::Complete(intptr_t result) {
    ReleaseTimer(delayTimer_);
    pendingId_ = 0;
    completion_.Invoke(result);
    StartCooldown();
}

void RequestThrottle::StartCooldown() {
    if (IsIdle())
        cooldownTimer_ = new (std::nothrow) ThrottleTimer(cooldown_, this, &RequestThrottle::OnCooldownElapsed);
}

void RequestThrottle::Cancel() {
    ReleaseTimer(delayTimer_);
    pendingId_ = 0;
}

void RequestThrottle::OnDelayElapsed() {
    // The timer ends with this call and the list lets it go; forgotten first so the cooldown can be armed.
    delayTimer_ = nullptr;
    StartCooldown();
    if (delay_.IsSet())
        delay_.InvokeNoArg();  // an object without function is not called
    else
        OnDelay();
    pendingId_ = 0;
}

void RequestThrottle::OnCooldownElapsed() {
    cooldownTimer_ = nullptr;
    OnReady();
}

void ThrottleTracker::OnReply(Connection* connection) {
    throttle_->OnReply(reinterpret_cast<intptr_t>(static_cast<PacketBuffer*>(connection)));
}

void ThrottleTracker::OnMessage(int number, Connection* connection) {
    throttle_->OnMessage(number, reinterpret_cast<intptr_t>(static_cast<PacketBuffer*>(connection)));
}
