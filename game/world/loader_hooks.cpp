#include "game/world/loader_hooks.h"

namespace {
LoaderHooks g_loaderHooks;
}

LoaderHooks& LoaderHookTable() { return g_loaderHooks; }
void ResetLoaderHooks() { g_loaderHooks = LoaderHooks{}; }
