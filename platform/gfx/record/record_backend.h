// The recording graphics backend: a scripted machine (adapters, modes, formats, capabilities) and a device that logs
// every call.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"

namespace gfx::record {

// One adapter of the scripted machine. Every field is the test's to set; MakeAdapter gives a capable default.
struct AdapterSpec {
    AdapterIdentifier identifier{};
    bool identifierFails = false;  // GetAdapterIdentifier refuses
    bool capsFail = false;         // GetDeviceCaps refuses
    DisplayMode desktop{1024, 768, 60, FMT_X8R8G8B8};
    std::vector<DisplayMode> modes;         // full-screen modes, any format
    std::set<uint32_t> refusedModeFormats;  // CheckDeviceType refuses these as full-screen formats
    bool windowedSupported = true;
    Caps caps{};
    std::set<uint32_t> textureFormats;  // accepted as textures (CheckDeviceFormat, texture resource)
    std::set<uint32_t> surfaceFormats;  // accepted as plain surfaces (e.g. the 'INST' FourCC)
    std::set<uint32_t> depthFormats;    // accepted as depth-stencil surfaces and matching any colour format
    uint32_t multiSampleQualities = 0;  // 0: the non-maskable multisampling check fails
    uint64_t videoMemory = 0;           // bytes GetAdapterMemory reports
    // The driver escape's answer: the number of graphics processors written into the output (at byte 220 of a
    // 536-byte record, else at byte 4); negative: the escape is refused.
    int32_t graphicsProcessors = -1;
};

// The machine the next factory sees.
struct Machine {
    bool libraryMissing = false;            // the loader finds no backend
    std::set<uint32_t> refusedSdkVersions;  // factory creation refused for these versions
    std::vector<AdapterSpec> adapters;
    GammaRamp initialGamma{};    // the ramp a new device reports
    uint32_t queryPixels = 100;  // occlusion-query answer
    bool queryReady = true;      // false: GetData answers "not ready"
    // The front buffer's picture that GetFrontBufferData copies into the start of its surface (four bytes a pixel,
    // rows of the surface's width); empty: the surface is left as it is.
    std::vector<uint8_t> frontBuffer;
    // Textures (and render targets) with a width or height in this set are refused by CreateTexture.
    std::set<uint32_t> refusedTextureSizes;
    // False: draws log their text only, without the vertices (benchmarks that draw a lot).
    bool keepDrawData = true;
    // False: calls leave no log entry at all (benchmarks whose frames make millions of calls); the device's state,
    // its objects and the injected failures work as with the log, unrecorded.
    bool keepLog = true;
};

// A capable adapter: vendor/device id as given, shader versions as given, the formats of a common card.
AdapterSpec MakeAdapter(uint32_t vendorId, uint32_t deviceId, const char* description, uint32_t vsVersion,
                        uint32_t psVersion);

// One recorded call: its text ("SetRenderState 7 1") and, for draws and shader constants, its data (draws: the
// vertices the draw reads, in drawing order, stride bytes each).
struct Call {
    std::string text;
    std::vector<uint8_t> data;
};

// The machine, the log and the injected failures are process-wide; Reset puts everything back to a default machine
// with one capable adapter, empties the log and clears failures. Main thread only.
void Reset();
Machine& GetMachine();
std::vector<Call>& GetLog();
void ClearLog();
// Texts of the log entries that start with one of the prefixes (all entries when none given).
std::vector<std::string> LogTexts(const std::vector<std::string>& prefixes = {});
// The next `count` calls of that method name (e.g. "CreateVertexBuffer") are refused with kErrInvalidCall; a count of
// -1 refuses them until cleared with 0.
void RefuseCalls(const std::string& method, int count);
// Loses the device: presents report the loss; the cooperative-level test reports "lost" until the device is
// resettable, then "not reset". A reset succeeds only when no default-pool object is alive.
void LoseDevice(bool resettable);
void SetResettable(bool resettable);
// Objects of any kind still alive (all are released after a clean shutdown), and those in the default pool.
int LiveObjects();
int LiveDefaultPoolObjects();
// The log name of a live device object ("tex12"), "null" for null.
std::string NameOf(const Object* object);
// The gamma ramp of the current device (zero when none).
GammaRamp CurrentGamma();

// The backend table entry's maker.
Factory* CreateFactory(uint32_t sdkVersion);

}  // namespace gfx::record
