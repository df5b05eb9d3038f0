// EventListener: the base of objects that receive the application's broadcast events, and the broadcast.
#pragma once

#include <cstddef>
#include <cstdint>

// A broadcast event: its kind, then a payload that depends on the kind. Owned by the broadcaster.
struct ListenerEvent {
    int32_t kind = 0;
    void* object = nullptr;  // kind 2: the area object; kind 3: none
};

enum : int32_t {
    kListenerEventAreaEntered = 2,
    kListenerEventAreaLeft = 3,
};

// A listener is in the process-wide set, ordered by address and each at most once, from its base construction
// to its base destruction. Main thread only: the set has no lock.
class EventListener {
public:
    EventListener() { Register(this); }
    virtual ~EventListener() { Unregister(this); }
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    // Handles the event; true when it took it (the broadcast then stops). The event may be read only during
    // the call.
    virtual bool OnEvent(ListenerEvent*& event) = 0;

    // Adds the listener; one already in the set is not added again.
    static void Register(EventListener* listener);
    // Removes the listener; the number of entries removed (0 or 1).
    static size_t Unregister(EventListener* listener);
    static size_t ListenerCount();

    // Hands the event to each listener from the lowest address to the highest until one takes it; true when one
    // did. Listeners may be created or destroyed from inside OnEvent: the walk continues after the address of
    // the listener just called, so a listener removed during the walk is never called afterwards and one added
    // at a higher address is called in this walk.
    static bool Broadcast(ListenerEvent* event);
};
