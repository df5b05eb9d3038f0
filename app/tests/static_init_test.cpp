// The process-wide lists and stores that other code fills from its own static initialisers: the event listener set,
// the singleton list, the frame-timer list and the connection registry, and the game's own statics (the player's
// hook table and event pool, the model loaders' lock, the character controller manager, the move-request and mail
// listeners with their event pools, and the stores of the windows made on first use) must already work while the program's global
// objects are being constructed, before main. The probe below runs in this file's static initialisation.
#include <gtest/gtest.h>

#include <thread>

#include "core/event_listener.h"
#include "core/frame_timer.h"
#include "core/singleton.h"
#include "game/entities/object_model.h"
#include "game/player/move_to_point.h"
#include "game/player/player_events.h"
#include "game/player/player_hooks.h"
#include "net/connection.h"
#include "physics/character/character_controllers.h"
#include "platform/os/lock.h"
#include "ui/economy/mail_mgr.h"
#include "ui/items/item_details.h"
#include "ui/lobby/lobby_controls.h"
#include "ui/social/team_model.h"
#include "ui/weapon_types.h"
#include "ui/world/objectives_mgr.h"
#include "ui/world/sign_text.h"

namespace {

struct ProbeResults {
    bool listenerReached = false;
    bool timerFired = false;
    bool singletonListed = false;
    bool lookupAnswered = false;
    PlayerHooks* playerHooks = nullptr;
    PlayerEvent* heldEvent = nullptr;  // a player event block held from before main
    bool modelLockTaken = false;
    bool controllerRefused = false;
    MoveEvent* heldMoveEvent = nullptr;  // a move event block held from before main
    // The stores made on first use, as the probe found them.
    const void* itemDetails = nullptr;
    const void* pendingMembers = nullptr;
    const void* objectives = nullptr;
    const void* focusChain = nullptr;
    const void* signFonts = nullptr;
    const void* weaponTypes = nullptr;
    const void* defaultWeaponType = nullptr;
    bool mailHeardBeforeMain = false;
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

// Joins the move-request listeners while this file's globals are made, and stays for the run.
class ProbeMoveListener final : public MoveRequestListener {
public:
    bool OnMoveEvent(MoveEventHolder& holder) override {
        heard = holder.event && holder.event->kind == kMoveCancelled && holder.event->requestKind == 77;
        return false;
    }
    bool heard = false;
};
ProbeMoveListener g_moveListener;

// The same for the mail listeners, whose broadcast takes a block of the mail event pool.
class ProbeMailListener final : public MailListener {
public:
    bool OnMailEvent(const MailEvent& event) override {
        heard += event.kind == kProbeKind;
        return false;
    }
    static constexpr int32_t kProbeKind = 7777;
    int heard = 0;
};
ProbeMailListener g_mailListener;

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

        g_probe.playerHooks = &PlayerHook();
        g_probe.heldEvent = PlayerEventPool::Instance().Allocate();
        os::RecursiveLock& lock = ModelLoadLock();
        g_probe.modelLockTaken = lock.TryLock();
        if (g_probe.modelLockTaken)
            lock.Unlock();
        // The controller manager is made on this first use; without a scene no controller comes of it.
        g_probe.controllerRefused = CreateCharacterController(nullptr, nx::CapsuleControllerDesc{}) == nullptr;

        MailMgr::Broadcast(MailEvent{ProbeMailListener::kProbeKind, nullptr});
        g_probe.mailHeardBeforeMain = g_mailListener.heard == 1;

        g_probe.heldMoveEvent = MoveEventPool::Allocate();
        g_probe.itemDetails = ItemDetailCache::Instance();
        g_probe.pendingMembers = &PendingMemberMap::Instance();
        g_probe.objectives = ObjectivesMgr::Instance();
        g_probe.focusChain = &FocusChain::Instance();
        g_probe.signFonts = &FontList::Instance();
        g_probe.weaponTypes = &WeaponTypes::Table::Instance();
        g_probe.defaultWeaponType = WeaponTypes::Table::Instance().Find(nullptr);
    }
};
StaticProbe g_staticProbe;

TEST(StaticInitTest, ProcessWideListsWorkFromAStaticInitialiser) {
    EXPECT_TRUE(g_probe.listenerReached);
    EXPECT_TRUE(g_probe.timerFired);
    EXPECT_TRUE(g_probe.singletonListed);
    EXPECT_TRUE(g_probe.lookupAnswered);

    // The same hook table, not one made again after the probe.
    EXPECT_EQ(g_probe.playerHooks, &PlayerHook());
    // The pool still knows the block handed out before main: the next block is another one.
    ASSERT_NE(g_probe.heldEvent, nullptr);
    PlayerEventPool& pool = PlayerEventPool::Instance();
    EXPECT_GE(pool.InUse(), 1);
    PlayerEvent* next = pool.Allocate();
    EXPECT_NE(next, g_probe.heldEvent);
    // Only the new block goes back: the probe's stays held, as a block taken before main may be for the whole run,
    // so that the test answers the same when it runs again in this process.
    ListenerEvent* other = next ? &next->header : nullptr;
    pool.Release(other);
    // The model loaders' lock was free and is free again, for another thread too.
    EXPECT_TRUE(g_probe.modelLockTaken);
    bool takenElsewhere = false;
    std::thread([&] {
        takenElsewhere = ModelLoadLock().TryLock();
        if (takenElsewhere)
            ModelLoadLock().Unlock();
    }).join();
    EXPECT_TRUE(takenElsewhere);
    EXPECT_TRUE(g_probe.controllerRefused);
}

TEST(StaticInitTest, MoveListenersAndFirstUseStoresWorkFromAStaticInitialiser) {
    // The listener made before main hears a broadcast now.
    g_moveListener.heard = false;
    MoveEventHolder holder{MoveEventPool::Allocate()};
    ASSERT_NE(holder.event, nullptr);
    *holder.event = MoveEvent{kMoveCancelled, 0, 0, 77};
    MoveRequestListener::Broadcast(holder);
    EXPECT_TRUE(g_moveListener.heard);
    // The move event pool still holds the probe's block (kept for the run, as the player event's): the next block is
    // another one.
    ASSERT_NE(g_probe.heldMoveEvent, nullptr);
    EXPECT_GE(MoveEventPool::Outstanding(), 1);
    MoveEvent* next = MoveEventPool::Allocate();
    EXPECT_NE(next, g_probe.heldMoveEvent);
    MoveEventPool::Release(next);

    // A mail event broadcast before main reached the listener made then, and one broadcast now does too.
    EXPECT_TRUE(g_probe.mailHeardBeforeMain);
    g_mailListener.heard = 0;
    MailMgr::Broadcast(MailEvent{ProbeMailListener::kProbeKind, nullptr});
    EXPECT_EQ(g_mailListener.heard, 1);

    // Each store made on first use before main is the one the program uses after it, not one made again.
    struct Store {
        const char* name;
        const void* before;
        const void* now;
    };
    const Store stores[] = {
        {"item detail cache", g_probe.itemDetails, ItemDetailCache::Instance()},
        {"pending team members", g_probe.pendingMembers, &PendingMemberMap::Instance()},
        {"objectives", g_probe.objectives, ObjectivesMgr::Instance()},
        {"focus chain", g_probe.focusChain, &FocusChain::Instance()},
        {"sign fonts", g_probe.signFonts, &FontList::Instance()},
        {"weapon types", g_probe.weaponTypes, &WeaponTypes::Table::Instance()},
        {"default weapon type", g_probe.defaultWeaponType, WeaponTypes::Table::Instance().Find(nullptr)},
    };
    for (const Store& store : stores) {
        EXPECT_NE(store.before, nullptr) << store.name;
        EXPECT_EQ(store.before, store.now) << store.name;
    }
}

}  // namespace
