// Graphics presets and the hardware figures behind the optimal choice.
#include "ui/lobby/graphics_presets.h"

#include <cstdlib>
#include <string>

#include "core/ini_file.h"
#include "platform/gfx/gfx.h"
#include "platform/os/hardware_figures.h"
#include "render/v3d_device.h"

namespace {

// Section names by preset index.
constexpr const char* kPresetSections[] = {"LOW", "MEDIUM", "HIGH", "VERYHIGH"};

// Measured at most once per run; the choice 4 means "not chosen yet".
struct HardwareProfile {
    uint64_t videoMb = 0;
    uint64_t memoryMb = 0;
    uint32_t processors = 1;
    uint32_t mhz = 0;
    bool softwareRenderer = false;
    bool videoMeasured = false, memoryMeasured = false, processorsMeasured = false, mhzMeasured = false;
    bool rendererMeasured = false;
    int optimal = kPresetOptimal;
};

HardwareProfile g_profile;
std::string g_presetFolder;
uint32_t g_adapter = 0;

void MeasureHardware() {
    if (!g_profile.videoMeasured) {
        g_profile.videoMeasured = true;
        g_profile.videoMb = QueryAdapterRam() >> 20;
    }
    if (!g_profile.memoryMeasured) {
        g_profile.memoryMeasured = true;
        g_profile.memoryMb = QueryTotalRam() >> 20;
    }
    if (!g_profile.processorsMeasured) {
        g_profile.processorsMeasured = true;
        g_profile.processors = QueryProcessorCount();
    }
    if (!g_profile.mhzMeasured) {
        g_profile.mhzMeasured = true;
        g_profile.mhz = QueryCpuMhz();
    }
    if (!g_profile.rendererMeasured) {
        g_profile.rendererMeasured = true;
        g_profile.softwareRenderer = QuerySoftwareRenderer();
    }
}

// A bound as the C library's decimal conversion reads it (not a number: 0), kept as a 32-bit value.
int32_t Bound(IniFile& file, const char* key, const char* section) {
    const char* text = file.GetString(key, section);
    return text ? static_cast<int32_t>(strtol(text, nullptr, 10)) : 0;
}

bool SectionMet(IniFile& file, const char* section) {
    // The memory bounds are widened with their sign, so a negative bound asks for more than any machine has.
    const auto vram = static_cast<uint64_t>(static_cast<int64_t>(Bound(file, "VRAMLOWERBOUND", section)));
    const auto ram = static_cast<uint64_t>(static_cast<int64_t>(Bound(file, "RAMLOWERBOUND", section)));
    if (g_profile.videoMb < vram || g_profile.memoryMb < ram)
        return false;
    if (file.GetString("REALCPULOWERBOUND", section) &&
        g_profile.processors < static_cast<uint32_t>(Bound(file, "REALCPULOWERBOUND", section)))
        return false;
    return g_profile.mhz >= static_cast<uint32_t>(Bound(file, "CPUFREQLOWERBOUND", section));
}

}  // namespace

int GetOptimalPreset() {
    MeasureHardware();
    if (g_profile.optimal != kPresetOptimal)
        return g_profile.optimal;
    // A missing file has no bounds at all, so the highest preset is met.
    IniFile file;
    file.Load(g_presetFolder.empty() ? kGraphicsPresetFile : (g_presetFolder + "/" + kGraphicsPresetFile).c_str());
    int answer = kPresetLow;
    // A renderer that rasterises on the processor meets no preset above the one whose passes it affords.
    const int highest = g_profile.softwareRenderer ? kSoftwareRendererPreset : kPresetVeryHigh;
    for (int preset = highest; preset > kPresetLow; --preset)
        if (SectionMet(file, kPresetSections[preset])) {
            answer = preset;
            break;
        }
    g_profile.optimal = answer;
    return answer;
}

void ApplyGraphicsPreset(GraphicsPresetTarget* window, int index) {
    if (index == kPresetOptimal)
        index = GetOptimalPreset();
    if (!window)
        return;
    if (index >= kPresetLow && index <= kPresetVeryHigh) {
        window->LoadPresetSection(kGraphicsPresetFile, kPresetSections[index]);
        window->RefreshPresetControls();
    } else if (index == kPresetCustom) {
        window->ShowCustomPreset();
    }
    window->SetOverallSetting(index);
}

void SetGraphicsPresetFolder(const char* folder) {
    g_presetFolder = folder ? folder : "";
}

void SetGraphicsPresetAdapter(uint32_t adapter) {
    g_adapter = adapter;
}

uint64_t QueryAdapterRam() {
    gfx::Factory* factory = V3D_GetDirect3D();
    return factory ? factory->GetAdapterMemory(g_adapter) : 0;
}

bool QuerySoftwareRenderer() {
    gfx::Factory* factory = V3D_GetDirect3D();
    gfx::AdapterIdentifier id{};
    if (!factory || factory->GetAdapterIdentifier(g_adapter, &id) != gfx::kOk)
        return false;
    id.description[sizeof id.description - 1] = 0;
    return os::GetHardwareFigures().SoftwareRenderer(id.description);
}

const char* PresetSectionName(int index) {
    return index >= kPresetLow && index <= kPresetVeryHigh ? kPresetSections[index] : nullptr;
}

uint64_t QueryTotalRam() {
    return os::GetHardwareFigures().TotalMemory();
}

uint32_t QueryProcessorCount() {
    return os::ProcessorCountAtLeastOne();
}

uint32_t QueryCpuMhz() {
    return os::CpuMhzOrDefault();
}

void ResetHardwareProfile() {
    g_profile = HardwareProfile();
}
