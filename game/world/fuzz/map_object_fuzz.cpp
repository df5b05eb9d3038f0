// Fuzz target: a map object file read with a recording hook in every slot; each record's texts stay within their
// fields, and the loader's own handlers place what the instance and camera lines give on a level object.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/entities/world_object.h"
#include "game/world/loader_hooks.h"
#include "game/world/map_objects.h"

namespace {

size_t g_calls = 0;

void Check(const char* text, size_t field) {
    if (::strnlen(text, field) >= field)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static WorldObject* level = new WorldObject(UID{1, 2}, 4);
    MapObjectHooks& h = MapHooks();
    h = MapObjectHooks{};
    g_calls = 0;
    // Odd first byte: the loader's handlers with recording sinks; even: recording hooks in every slot.
    if (size > 0 && (data[0] & 1)) {
        ResetLoaderHooks();
        LoaderHookTable().addObject = [](const MapObjectPlacement& p) {
            Check(p.text, 256);
            ++g_calls;
        };
        LoaderHookTable().addCameraPoint = [](const char* name, const double*, float, float, float) {
            Check(name, 64);
            ++g_calls;
        };
        InstallMapInstanceHook();
        InstallMapCameraHook();
        SetMapHookContext(level);
        ResetMapSubIds();
    } else {
        h.camera = [](const MapCameraRecord* r, void*) { Check(r->name, 64); return ++g_calls, 1; };
        h.camregion = [](const MapCamRegionRecord* r, void*) { Check(r->name, 64); return ++g_calls, 1; };
        h.arearegion = [](const MapAreaRegionRecord* r, void*) { Check(r->name, 64); return ++g_calls, 1; };
        h.startlocation = [](const MapPlacementRecord* r, void*) { Check(r->text, 256); return ++g_calls, 1; };
        h.instance = [](const MapPlacementRecord* r, void*) { Check(r->text, 256); return ++g_calls, 1; };
        h.actor = [](const MapPlacementRecord* r, void*) { Check(r->text, 256); return ++g_calls, 1; };
        h.testinstance = [](const char* name, void*) { Check(name, 64); return ++g_calls, 1; };
        h.defaultmusic = [](const char* a, const char* b, float, int32_t, void*) {
            Check(a, 64);
            Check(b, 64);
            return ++g_calls, 1;
        };
        h.musicregion = [](const MapMusicRegionRecord* r, void*) {
            Check(r->first, 64);
            Check(r->second, 64);
            return ++g_calls, 1;
        };
        h.soundemitter = [](const MapSoundEmitterRecord* r, void*) { Check(r->name, 64); return ++g_calls, 1; };
    }
    if (MapObjectFile::ReadText(reinterpret_cast<const char*>(data), size) != 1)
        __builtin_trap();
    // A record takes at least one line: never more calls than line ends plus one (two for a testinstance).
    size_t lineEnds = 0;
    for (size_t i = 0; i < size; ++i)
        lineEnds += data[i] == '\n' || data[i] == '\r';
    if (g_calls > 2 * (lineEnds + 1))
        __builtin_trap();
    h = MapObjectHooks{};
    ResetLoaderHooks();
    return 0;
}
