// The graphics backend table and the selection of one backend by name.
#include "platform/gfx/gfx.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/record/capture_backend.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/backend_table.h"

namespace gfx {
namespace {

Factory* CreateRecordFactory(uint32_t sdkVersion) {
    return record::GetMachine().libraryMissing ? nullptr : record::CreateFactory(sdkVersion);
}

const Backend kBackends[] = {
    {"record", CreateRecordFactory},
    {"gl", gl::CreateFactory},
    // OpenGL with every call of a capture kept for replays (benchmarks).
    {"capture", record::CreateCaptureFactory},
    {nullptr, nullptr},
};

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

FactoryMaker LoadFactoryMaker() {
    // The recording backend models a machine without the library by its libraryMissing switch.
    if (g_selected->create == CreateRecordFactory && record::GetMachine().libraryMissing)
        return nullptr;
    return g_selected->create;
}

}  // namespace gfx
