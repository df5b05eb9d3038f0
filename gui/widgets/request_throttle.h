// RequestThrottle: paces a window's requests to the server, one awaited reply at a time with a reply delay and a
// cooldown, both on frame timers; Delegate: an object with one of its functions, the throttle's callbacks;
// ThrottleTracker: the throttle as the network dispatch's request tracker.
// Main thread only: the timers are ticked by the frame loop and Complete is called from the network dispatch.
#pragma once

#include <cstdint>

#include "net/packet_dispatch.h"

class FrameTimer;

// An object and a function called with it as first argument. Set when either word is non-zero; called only when
// the function is set (an object without a function is ignored).
struct Delegate {
    using Function = void (*)(void* object, intptr_t argument);

    void* object = nullptr;
    Function function = nullptr;

    // The member function Method of T called on object: Delegate::Of<T, &T::Method>(object). Methods take
    // intptr_t, or nothing for a delegate called without argument.
    template <class T, void (T::*Method)(intptr_t)>
    static Delegate Of(T* target) {
        return Delegate{target, [](void* o, intptr_t a) { (static_cast<T*>(o)->*Method)(a); }};
    }
    template <class T, void (T::*Method)()>
    static Delegate OfNoArg(T* target) {
        return Delegate{target, [](void* o, intptr_t) { (static_cast<T*>(o)->*Method)(); }};
    }

    void Copy(const Delegate& other) { *this = other; }
    bool IsSet() const { return object != nullptr || function != nullptr; }
    bool IsEmpty() const { return !IsSet(); }
    void* Object() const { return object; }
    Function GetFunction() const { return function; }
    void Invoke(intptr_t argument) const {
        if (function)
            function(object, argument);
    }
    void InvokeNoArg() const { Invoke(0); }
};

class RequestThrottle {
public:
    RequestThrottle() = default;
    // Releases both timers and clears the pending id.
    virtual ~RequestThrottle();
    RequestThrottle(const RequestThrottle&) = delete;
    RequestThrottle& operator=(const RequestThrottle&) = delete;

    // Nothing unless idle. With a delay above 0 the id and both callbacks are kept and the delay timer armed; with 0
    // or less only the cooldown timer is armed (the callbacks are not kept).
    void Schedule(int32_t requestId, float delaySeconds, const Delegate& completion, const Delegate& delay);
    // The reply came: the delay timer released, the pending id cleared, the completion callback called with the
    // result (also when the delay already ran out), then the cooldown started.
    void Complete(intptr_t result);
    // The awaited reply (message: the buffer holding it, as a word): Complete with the message.
    void OnReply(intptr_t message) { Complete(message); }
    // Arms the cooldown timer when neither timer is armed.
    void StartCooldown();
    // Back to idle without callback or cooldown (a running cooldown keeps running).
    void Cancel();
    bool IsIdle() const { return cooldownTimer_ == nullptr && delayTimer_ == nullptr; }

    // Run by the timers.
    void OnDelayElapsed();
    void OnCooldownElapsed();

    void SetCooldown(float seconds) { cooldown_ = seconds; }
    float GetCooldown() const { return cooldown_; }
    int32_t GetPendingId() const { return pendingId_; }

protected:
    // The cooldown ran out.
    virtual void OnReady() {}
    // The delay ran out and the request had no delay callback.
    virtual void OnDelay() {}
    // A message for the owner that is not the awaited reply (the owner's dispatch calls it).
    virtual void OnMessage(int32_t /*id*/, intptr_t /*message*/) {}

private:
    friend class ThrottleTracker;

    float cooldown_ = 0.0f;
    FrameTimer* cooldownTimer_ = nullptr;
    FrameTimer* delayTimer_ = nullptr;
    int32_t pendingId_ = 0;
    Delegate completion_;
    Delegate delay_;
};

// The network dispatch's view of a throttle: the awaited reply goes to RequestThrottle::OnReply, every other message
// of the range to the throttle's OnMessage. The message word handed on is the connection as a PacketBuffer*.
class ThrottleTracker final : public IRequestTracker {
public:
    explicit ThrottleTracker(RequestThrottle* throttle) : throttle_(throttle) {}
    // The awaited id, 0 (outside every range) when none.
    int AwaitedReply() const override { return throttle_->GetPendingId(); }
    void OnReply(Connection* connection) override;
    void OnMessage(int number, Connection* connection) override;

private:
    RequestThrottle* throttle_;
};
