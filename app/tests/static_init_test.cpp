// The process-wide lists that other code fills from its own static initialisers: the event listener set, the
// singleton list, the frame-timer list and the connection registry must already work while the program's global
// objects are being constructed, before main. The probe below runs in this file's static initialisation.
#include <gtest/gtest.h>

#include "core/event_listener.h"
#include "core/frame_timer.h"
#include "core/singleton.h"
#include "net/connection.h"

namespace {

struct ProbeResults {
    bool listenerReached = false;
    bool timerFired = false;
    bool singletonListed = false;
    bool lookupAnswered = false;
};
ProbeResults g_probe;

class ProbeListener final : public EventListener {
public:
    bool OnEvent(ListenerEvent*& event) override {
        g_probe.listenerReached = event && event->kind == 77;
        return false;
    }
};

class ProbeTimer final : public FrameTimer {
public:
    ProbeTimer() : FrameTimer(0.5f) {}
    bool OnTimer() override {
        g_probe.timerFired = true;
        return false;
    }
};

class ProbeSingleton final : public velmora::Singleton<ProbeSingleton> {};

// Constructed during static initialisation, in whatever order the run time picks relative to the lists' files.
struct StaticProbe {
    StaticProbe() {
        ProbeListener listener;
        ListenerEvent event;
        event.kind = 77;
        EventListener::Broadcast(&event);

        ProbeTimer* timer = new ProbeTimer;
        FrameTimer::UpdateAll(1.0f);
        // A timer that fired and ended gave up the creator's reference with it.
        if (!g_probe.timerFired)
            timer->Release();

        ProbeSingleton* single = ProbeSingleton::Instance();
        for (velmora::ISingletonBase* s = velmora::ISingletonBase::Head(); s; s = s->Next())
            g_probe.singletonListed = g_probe.singletonListed || s == single;
        delete single;

        g_probe.lookupAnswered = FindConnectionBySocket(pnet::kInvalidSocket) == nullptr &&
                                 FindConnectionBySocket(static_cast<pnet::Socket>(12345)) == nullptr;
    }
};
StaticProbe g_staticProbe;

TEST(StaticInitTest, ProcessWideListsWorkFromAStaticInitialiser) {
    EXPECT_TRUE(g_probe.listenerReached);
    EXPECT_TRUE(g_probe.timerFired);
    EXPECT_TRUE(g_probe.singletonListed);
    EXPECT_TRUE(g_probe.lookupAnswered);
}

}  // namespace
