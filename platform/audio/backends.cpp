// The sound backend table and the selection of one backend by name.
#include "platform/audio/audio.h"
#include "platform/audio/openal/openal_backend.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/backend_table.h"

namespace audio {
namespace {

// The row of nulls ends the table, because Backends() hands out only a pointer and no count.
const Backend kBackends[] = {
    {"openal", openal::CreateSystem, openal::MemoryGetStats},
    {"record", record::CreateSystem, record::MemoryGetStats},
    {nullptr, nullptr, nullptr},
};

// Starts at the first row, so a backend is in force before SelectBackend is ever called.
const Backend* g_selected = &kBackends[0];

}  // namespace

const Backend* Backends() {
    return kBackends;
}

bool SelectBackend(const char* name) {
    return os::SelectNamedRow(kBackends, name, &g_selected);
}

const char* SelectedBackend() {
    return g_selected->name;
}

Result System_Create(System** system) {
    if (!system)
        return kErrInvalidParam;
    return g_selected->createSystem(system);
}

// Asks the backend selected at the moment of the call; selecting another one later redirects this
// and System_Create alike.
Result Memory_GetStats(int* current, int* maximum) {
    return g_selected->memoryGetStats(current, maximum);
}

}  // namespace audio
