// The engine's process-wide start-up and shutdown: the foundations core owns (lists, file layer) and, in a
// fixed order, the steps that the modules above core (math tables, texture packs, particle, material and
// skeleton pools ...) register, since core cannot call upward. Main thread only.
#pragma once

// One start-up step of a module above core: init runs in registration order from V3D_CoreInit, shutdown in the
// reverse order from V3D_CoreShutdown. Either may be null.
struct V3DCORESTEP {
    const char* name;
    void (*init)();
    void (*shutdown)();
};

// Adds a step (a step of the same name is replaced in place, so a module may register twice). False when the
// table is full (32 steps) or the step has no name.
bool V3D_CoreAddStep(const V3DCORESTEP& step);
// Forgets every registered step (tests).
void V3D_CoreClearSteps();

// Creates the pool lock (so that the pools may be shared between threads), starts the list system and the file
// layer's heap, then runs every registered init step. A repeated call runs the shutdown first, so nothing is made
// twice.
void V3D_CoreInit();
// Runs the registered shutdown steps in reverse order, then shuts the file layer and the list system down and
// deletes the pool lock. Nothing when the core is not started.
void V3D_CoreShutdown();
bool V3D_CoreStarted();
