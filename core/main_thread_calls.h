// Work that another thread hands to the main thread and waits for: the renderer's state (the device, the texture
// manager's name cache and lists, buffers, the bound textures, the frame counter) belongs to the main thread, so the
// background loader has its model and level loads, which create textures and buffers, run there.
#pragma once

#include <cstdint>

namespace main_thread {

// The calling thread becomes the main thread (the one that starts the background loader). Until a thread has done
// so, every thread counts as the main thread and calls run where they are made.
void Adopt();
// Back to no main thread (tests; the end of the run). Calls still queued run at once on the caller.
void Forget();
// True on the main thread, and on every thread while none has been adopted.
bool IsMain();

// Runs fn(context) on the main thread and returns once it has run: at once on the main thread, otherwise queued
// for the main thread's next Service, waiting for as long as that takes (the main thread services while it waits
// for the loader thread, so the two never wait for each other).
void Run(void (*fn)(void* context), void* context);
template <class F>
void RunOnMain(F&& f) {
    Run([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

// Main thread: runs every call queued now; returns how many ran.
int Service();
// Main thread: as Service, first waiting up to `milliseconds` for a call to be queued when none is (a bound while
// the main thread waits for the other thread, never a sleep of its own).
int ServiceWithin(uint32_t milliseconds);

}  // namespace main_thread
