// The widgets' world of the fuzz targets and seed makers that build widgets: quiet debug output, the fake glyph
// rasteriser, the recording device (keeping no log) with a 256 x 256 context and every widget class registered. Header-only: the
// includer links the GUI libraries.
#pragma once

#include "gui/glyph_class.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "render/v3d_device.h"

namespace tools {

// Once per process: font ids are never reused, so registering the classes again would run them past the 255 a String
// holds. False when the classes could not be registered.
inline bool StartWidgetWorld() {
    static const bool ok = [] {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        fonts::SelectBackend("fake");
        gfx::record::Reset();
        gfx::record::GetMachine().keepLog = false;  // nothing reads it; kept, it would grow with every input
        V3D_Init();
        V3D_CreateContext(0, 77, 256, 256, 22, 0, 75, 60, 0);
        return GlyphClass::RegisterAll() == 1;
    }();
    return ok;
}

}  // namespace tools
