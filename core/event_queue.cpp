// The locked input event queue over a V3DLIST of pooled records, and the performance-counter timer helpers.
#include "core/event_queue.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/alloc.h"
#include "core/list.h"
#include "platform/os/lock.h"
#include "platform/os/time_source.h"

namespace {

// V3D_EventPoolInit and V3D_EventQueueCreate each make the pool only when there is none, so
// whichever runs first decides which of these counts applies.
constexpr int kPoolBlocksByInit = 16;
constexpr int kPoolBlocksByQueue = 256;

// Shared by every queue; touched only under the pool lock's protection of its own calls, and created and
// destroyed on the main thread.
V3DPOOL* g_eventPool = nullptr;

// The counter value that V3D_TimerSince takes as the present.
std::atomic<int64_t> g_desktopFrameTicks{0};

V3DEVENT* AllocRecord() {
    return static_cast<V3DEVENT*>(g_eventPool ? V3D_PoolAlloc(g_eventPool) : V3D_MallocHook(sizeof(V3DEVENT)));
}

// The choice depends on whether a pool exists now, not on where the record came from. The pool
// must therefore not appear or vanish while records are in use.
void FreeRecord(void* record) {
    if (g_eventPool) {
        V3D_PoolFree(g_eventPool, record);
    } else {
        V3D_FreeHook(record);
    }
}

// Holds the queue's lock for a scope. The lock is null when its memory could not be allocated, and
// the queue then works without locking.
class QueueGuard {
public:
    explicit QueueGuard(V3DEVENTQUEUE* queue) : lock_(queue->lock) {
        if (lock_)
            lock_->Lock();
    }
    ~QueueGuard() {
        if (lock_)
            lock_->Unlock();
    }
    QueueGuard(const QueueGuard&) = delete;
    QueueGuard& operator=(const QueueGuard&) = delete;

private:
    os::RecursiveLock* lock_;
};

}  // namespace

void V3D_EventPoolInit() {
    if (!g_eventPool)
        g_eventPool = V3D_PoolCreate(nullptr, kPoolBlocksByInit, sizeof(V3DEVENT));
}

// Queues still holding pooled records must be destroyed first, because V3D_EventQueueDestroy
// returns those records to the pool.
void V3D_EventPoolShutdown() {
    V3D_PoolDestroy(g_eventPool);
    g_eventPool = nullptr;
}

V3DEVENTQUEUE* V3D_EventQueueCreate() {
    if (!g_eventPool)
        g_eventPool = V3D_PoolCreate(nullptr, kPoolBlocksByQueue, sizeof(V3DEVENT));
    auto* queue = static_cast<V3DEVENTQUEUE*>(V3D_MallocHook(sizeof(V3DEVENTQUEUE)));
    if (!queue)
        return nullptr;
    queue->list = V3D_ListCreate();
    if (!queue->list) {
        V3D_FreeHook(queue);
        return nullptr;
    }
    void* lockMemory = V3D_MallocHook(sizeof(os::RecursiveLock));
    // Built in place in hook memory, which is why V3D_EventQueueDestroy calls the destructor
    // itself before freeing it.
    queue->lock = lockMemory ? new (lockMemory) os::RecursiveLock : nullptr;
    return queue;
}

// Takes no lock, so no other thread may still be using the queue.
void V3D_EventQueueDestroy(V3DEVENTQUEUE* queue) {
    if (!queue)
        return;
    // The queued records go back where records come from, so create/destroy cycles do not grow the pool.
    for (V3DLISTNODE* node = queue->list->head; node; node = node->next)
        FreeRecord(node->data);
    V3D_ListDestroy(queue->list);
    if (queue->lock) {
        queue->lock->~RecursiveLock();
        V3D_FreeHook(queue->lock);
    }
    V3D_FreeHook(queue);
}

// Queues a byte copy, so the caller may reuse its event at once, but anything the event points to
// is shared. Returns 0 with nothing queued when a record or list node cannot be had.
int V3D_EventQueuePush(const V3DEVENT* event, V3DEVENTQUEUE* queue) {
    if (!event || !queue)
        return 0;
    QueueGuard guard(queue);
    V3DEVENT* record = AllocRecord();
    if (!record)
        return 0;
    std::memcpy(record, event, sizeof(V3DEVENT));
    if (!V3D_ListAddTail(queue->list, nullptr, 0, record)) {
        FreeRecord(record);
        return 0;
    }
    return 1;
}

int V3D_EventQueuePeek(V3DEVENT* out, V3DEVENTQUEUE* queue) {
    if (!out || !queue)
        return 0;
    QueueGuard guard(queue);
    const V3DLISTNODE* head = queue->list->head;
    if (!head)
        return 0;
    std::memcpy(out, head->data, sizeof(V3DEVENT));
    return 1;
}

// With fewer than two events queued it returns 0 and leaves out untouched.
int V3D_EventQueuePeekSecond(V3DEVENT* out, V3DEVENTQUEUE* queue) {
    if (!out || !queue)
        return 0;
    QueueGuard guard(queue);
    const V3DLISTNODE* head = queue->list->head;
    if (!head || !head->next)
        return 0;
    std::memcpy(out, head->next->data, sizeof(V3DEVENT));
    return 1;
}

int V3D_EventQueuePop(V3DEVENT* out, V3DEVENTQUEUE* queue) {
    if (!out || !queue)
        return 0;
    QueueGuard guard(queue);
    V3DLISTNODE* head = queue->list->head;
    if (!head)
        return 0;
    // The record pointer is kept because the node is gone after the removal, and the record is
    // freed only after its bytes were copied out.
    void* record = head->data;
    std::memcpy(out, record, sizeof(V3DEVENT));
    V3D_ListRemoveNode(queue->list, head);
    FreeRecord(record);
    return 1;
}

// ---- Performance timer --------------------------------------------------------------------------------------------

namespace {

// The reciprocal of the counter frequency, taken once per time source (tests install their own source).
double CounterPeriod() {
    static std::atomic<os::TimeSource*> source{nullptr};
    static std::atomic<double> period{0.0};
    os::TimeSource* current = &os::GetTimeSource();
    // The period is stored before the source is published with release order, so a thread that
    // sees the current source also sees its period. A frequency of 10,000,000 gives 0.0000001
    // seconds per tick; one of zero or less gives 0, and all times become 0.
    if (source.load(std::memory_order_acquire) != current) {
        const int64_t frequency = current->PerfFrequency();
        period.store(frequency > 0 ? 1.0 / static_cast<double>(frequency) : 0.0, std::memory_order_relaxed);
        source.store(current, std::memory_order_release);
    }
    return period.load(std::memory_order_relaxed);
}

}  // namespace

void V3D_SetDesktopFrameTicks(int64_t ticks) {
    g_desktopFrameTicks.store(ticks, std::memory_order_relaxed);
}

int64_t V3D_GetDesktopFrameTicks() {
    return g_desktopFrameTicks.load(std::memory_order_relaxed);
}

int64_t V3D_TimerNow() {
    return os::PerfCounter();
}

// Measures up to the last value given to V3D_SetDesktopFrameTicks, not to the counter's current
// value, so calls between two updates agree. With 5000 stored, a start of 2000 and 1000 ticks per
// second the result is 3.0; a start after the stored value gives a negative time.
float V3D_TimerSince(int64_t start) {
    // Counter differences wrap rather than overflow.
    const int64_t elapsed =
        static_cast<int64_t>(static_cast<uint64_t>(V3D_GetDesktopFrameTicks()) - static_cast<uint64_t>(start));
    return static_cast<float>(static_cast<double>(elapsed) * CounterPeriod());
}

float V3D_TimerToSeconds(int64_t ticks) {
    // Multiplied as double and narrowed last, so large tick counts lose precision only in the
    // final float.
    return static_cast<float>(static_cast<double>(ticks) * CounterPeriod());
}
