// The sound backend table and the selection of one backend by name.
#include <cstring>

#include "platform/audio/audio.h"
#include "platform/audio/openal/openal_backend.h"
#include "platform/audio/record/record_backend.h"

namespace audio {
namespace {

const Backend kBackends[] = {
    {"openal", openal::CreateSystem, openal::MemoryGetStats},
    {"record", record::CreateSystem, record::MemoryGetStats},
    {nullptr, nullptr, nullptr},
};

const Backend* g_selected = &kBackends[0];

}  // namespace

const Backend* Backends() {
    return kBackends;
}

bool SelectBackend(const char* name) {
    if (!name)
        return false;
    for (const Backend* b = kBackends; b->name; ++b)
        if (strcmp(b->name, name) == 0) {
            g_selected = b;
            return true;
        }
    return false;
}

const char* SelectedBackend() {
    return g_selected->name;
}

Result System_Create(System** system) {
    if (!system)
        return kErrInvalidParam;
    return g_selected->createSystem(system);
}

Result Memory_GetStats(int* current, int* maximum) {
    return g_selected->memoryGetStats(current, maximum);
}

}  // namespace audio
