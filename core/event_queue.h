// V3DEVENTQUEUE: the locked FIFO of input event records between the window procedure and the GUI desktop, and the
// performance-counter timer helpers the GUI uses.
#pragma once

#include <cstdint>

struct V3DLIST;
namespace os {
class RecursiveLock;
}

// An event record: seventeen words, always copied whole. The words are pointer-sized because a word may carry a
// glyph (kind 7, and the source word of GUI messages). Words a producer does not set carry no meaning.
struct V3DEVENT {
    intptr_t words[17];
};

// Word positions, counted from 0.
enum : int {
    V3D_EVENT_KIND = 0,
    V3D_EVENT_SOURCE = 1,  // 0 in GUI posts; not set by the window-message producers
    V3D_EVENT_VALUE1 = 2,  // key code, x or the glyph
    V3D_EVENT_VALUE2 = 3,  // y or the character
    V3D_EVENT_VALUE3 = 4,  // modifiers or the wheel delta
    V3D_EVENT_VALUE4 = 7,  // button or key-state flags
};

// Event kinds.
enum : int {
    V3D_EVENT_DESTROY_GLYPH = 7,
    V3D_EVENT_KEY_DOWN = 34,  // also with Alt held
    V3D_EVENT_KEY_UP = 35,
    V3D_EVENT_CHAR = 36,
    V3D_EVENT_BUTTON_DOWN = 37,
    V3D_EVENT_WHEEL = 38,
    V3D_EVENT_BUTTON_UP = 39,
    V3D_EVENT_POINTER_MOVE = 40,
    V3D_EVENT_DOUBLE_CLICK = 41,
};

struct V3DEVENTQUEUE {
    os::RecursiveLock* lock;  // null when it could not be allocated: the queue then works unlocked
    V3DLIST* list;            // entries' data are the queued records
};

// The record pool shared by all queues (records come from the allocation hooks while it does not exist).
void V3D_EventPoolInit();      // 16 records per chunk, unless the pool exists
void V3D_EventPoolShutdown();  // no queue may hold records any more

// Creates the record pool when missing (256 per chunk), then the queue; null when out of memory.
V3DEVENTQUEUE* V3D_EventQueueCreate();
// Discards the queued records and frees the queue; null is ignored. No other thread may use it any more.
void V3D_EventQueueDestroy(V3DEVENTQUEUE* queue);
// Any thread. Each copies whole records in or out under the queue's lock (then the pool lock), so no caller ever
// holds a pointer into the queue. Results: 1, or 0 for a null argument, no memory (the event is dropped) or too few
// queued records; the out record is untouched on 0.
int V3D_EventQueuePush(const V3DEVENT* event, V3DEVENTQUEUE* queue);
int V3D_EventQueuePeek(V3DEVENT* out, V3DEVENTQUEUE* queue);
int V3D_EventQueuePeekSecond(V3DEVENT* out, V3DEVENTQUEUE* queue);
int V3D_EventQueuePop(V3DEVENT* out, V3DEVENTQUEUE* queue);

// ---- Performance timer --------------------------------------------------------------------------------------------
// The desktop stamps the performance counter at the start of each frame's event drain; V3D_TimerSince measures to
// that stamp.
void V3D_SetDesktopFrameTicks(int64_t ticks);
int64_t V3D_GetDesktopFrameTicks();

int64_t V3D_TimerNow();               // the performance counter, 0 when it fails
float V3D_TimerSince(int64_t start);  // seconds from start to the desktop's frame stamp
float V3D_TimerToSeconds(int64_t ticks);
