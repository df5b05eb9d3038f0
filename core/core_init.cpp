// The engine core's start-up and shutdown step table.
#include "core/core_init.h"

#include <cstring>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"

namespace {

constexpr int kMaxSteps = 32;
V3DCORESTEP g_steps[kMaxSteps];
int g_stepCount = 0;
bool g_started = false;

}  // namespace

bool V3D_CoreAddStep(const V3DCORESTEP& step) {
    if (!step.name || !step.name[0])
        return false;
    for (int i = 0; i < g_stepCount; ++i) {
        if (std::strcmp(g_steps[i].name, step.name) == 0) {
            g_steps[i] = step;
            return true;
        }
    }
    if (g_stepCount >= kMaxSteps)
        return false;
    g_steps[g_stepCount++] = step;
    return true;
}

void V3D_CoreClearSteps() {
    g_stepCount = 0;
}

void V3D_CoreInit() {
    if (g_started)
        V3D_CoreShutdown();
    // The pool lock before anything that allocates: the resource loader's thread shares the pools (list headers and
    // nodes above all) with the main thread, and without the lock every pool runs unlocked.
    V3D_PoolLockInit();
    // The list system and the file layer first: every module step below allocates through them.
    if (!V3D_ListSystemStarted())
        V3D_ListSystemInit();
    VF_Init();
    for (int i = 0; i < g_stepCount; ++i) {
        if (g_steps[i].init)
            g_steps[i].init();
    }
    g_started = true;
}

void V3D_CoreShutdown() {
    if (!g_started)
        return;
    for (int i = g_stepCount - 1; i >= 0; --i) {
        if (g_steps[i].shutdown)
            g_steps[i].shutdown();
    }
    VF_Shutdown();
    V3D_ListSystemShutdown();
    // Last: the threads that shared the pools have stopped with the module steps.
    V3D_PoolLockShutdown();
    g_started = false;
}

bool V3D_CoreStarted() {
    return g_started;
}
