// EventListener: the base of objects that receive the application's broadcast events, and the broadcast.
#pragma once

#include <cstddef>
#include <cstdint>

// Who broadcast an event. Kinds are numbered per source, so the same kind number means different things (with
// different payloads) from different sources: a listener tests the source before it reads the payload.
enum class EventSource : int32_t {
    Application = 0,  // the shell and its areas
    World = 1,        // the game world and the scene side
    Ui = 2,           // the UI manager
    Player = 3,       // the local player
};

// A broadcast event: its source, its kind, then a payload that depends on both. Owned by the broadcaster.
struct ListenerEvent {
    int32_t kind = 0;
    void* object = nullptr;  // see the kinds below
    EventSource source = EventSource::Application;
};

// Application kinds.
enum : int32_t {
    kListenerEventAreaEntered = 2,  // object: the area entered
    kListenerEventAreaLeft = 3,     // object: none
};
// World kinds.
enum : int32_t {
    kListenerEventSceneObjectReady = 2,  // object: the V3DOBJECT whose model or level was placed
    kListenerEventInteriorEntered = 3,   // object: the V3DOBJECT of the interior the local player now stands in
    kListenerEventInteriorLeft = 4,      // object: none; the local player stands outdoors again
};
// UI kinds.
enum : int32_t {
    kListenerEventNameKnown = 2,  // object: the UID (const UID*) whose name became known
};
// Player kinds.
enum : int32_t {
    // The player's events come from its pooled blocks: object points at the block's payload
    // (game/player/player_events.h): here the platform's scene object pointer, and nothing.
    kListenerEventPlatformAttached = 2,
    kListenerEventPlatformLeft = 3,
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
    // The same walk over one shared holder: a listener that keeps the event (taking it out of the holder, which it
    // then owns) leaves the following listeners an empty holder.
    static bool BroadcastHolder(ListenerEvent*& holder);

private:
    template <class Call>
    static bool Walk(Call&& call);
};
