// Graphics presets and the hardware figures behind the optimal choice.
#include "ui/lobby/graphics_presets.h"

#include <string>

namespace {
std::string g_presetFile = "Config\\vdefaults.ini";
uint32_t g_adapter = 0;
}  // namespace

int GetOptimalPreset() {
    return kPresetVeryHigh;
}

void ApplyGraphicsPreset(GraphicsPresetTarget* window, int index) {
    if (window)
        window->SetOverallSetting(index);
}

void SetGraphicsPresetFile(const char* path) {
    g_presetFile = path ? path : "Config\\vdefaults.ini";
}
const char* GraphicsPresetFile() {
    return g_presetFile.c_str();
}
void SetGraphicsPresetAdapter(uint32_t adapter) {
    g_adapter = adapter;
}
uint64_t QueryAdapterRam() {
    return 0;
}
uint64_t QueryTotalRam() {
    return 0;
}
uint32_t QueryProcessorCount() {
    return 1;
}
uint32_t QueryCpuMhz() {
    return 1000;
}
void ResetHardwareProfile() {}
