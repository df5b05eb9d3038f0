// The process-wide listener set and the broadcast walk over it.
#include "core/event_listener.h"

#include <functional>
#include <set>

namespace {

// Ordered by address: std::less gives a total order over unrelated pointers, where < would not.
using ListenerSet = std::set<EventListener*, std::less<EventListener*>>;

ListenerSet& Listeners() {
    // Never destroyed: a static listener may unregister after other statics are gone.
    static ListenerSet* set = new ListenerSet;
    return *set;
}

}  // namespace

void EventListener::Register(EventListener* listener) {
    if (listener)
        Listeners().insert(listener);
}

size_t EventListener::Unregister(EventListener* listener) {
    return Listeners().erase(listener);
}

size_t EventListener::ListenerCount() {
    return Listeners().size();
}

template <class Call>
bool EventListener::Walk(Call&& call) {
    ListenerSet& set = Listeners();
    auto it = set.begin();
    while (it != set.end()) {
        EventListener* listener = *it;
        if (call(listener))
            return true;
        // The set may have changed during the call (and the iterator with it): look the successor up again.
        it = set.upper_bound(listener);
    }
    return false;
}

bool EventListener::Broadcast(ListenerEvent* event) {
    ListenerEvent* holder = event;
    // Each listener sees the event itself: one that clears its copy of the holder changes nothing for the next.
    return Walk([&holder, event](EventListener* listener) {
        holder = event;
        return listener->OnEvent(holder);
    });
}

bool EventListener::BroadcastHolder(ListenerEvent*& holder) {
    return Walk([&holder](EventListener* listener) { return listener->OnEvent(holder); });
}
