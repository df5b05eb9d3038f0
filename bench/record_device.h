// Shared by the benchmarks that draw on the recording device: an 800 x 600 context that keeps no draw data, so
// the device's own bookkeeping stays out of the measurement.
#pragma once

#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"

// True when the engine and its context are up. Without the log no call leaves an entry: for benchmarks whose
// frames make so many calls that the growing log (a formatted entry each) would be most of what they measure.
inline bool OpenRecordingDevice(bool log = true) {
    gfx::SelectBackend("record");
    gfx::record::Reset();
    gfx::record::GetMachine().keepDrawData = false;
    gfx::record::GetMachine().keepLog = log;
    return V3D_Init() == 0 && V3D_CreateContext(0, 0, 800, 600, V3D_FMT_X8R8G8B8, 0, V3D_FMT_D24S8, 60, 0) == 0;
}
