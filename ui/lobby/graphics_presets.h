// The graphics presets of the options window ("Overall Settings:" and "Optimal"): the hardware figures measured
// once per run, the choice of the best preset the machine meets, and applying a preset from the preset file.
// Main thread only.
#pragma once

#include <cstdint>

// Preset indices as OVERALLSETTING stores them; 4 asks for the optimal preset and is never stored.
enum GraphicsPreset : int {
    kPresetLow = 0,
    kPresetMedium = 1,
    kPresetHigh = 2,
    kPresetVeryHigh = 3,
    kPresetOptimal = 4,
    kPresetCustom = 255,
};

// What applying a preset does to the options window and the video settings; the options window implements it.
class GraphicsPresetTarget {
public:
    virtual ~GraphicsPresetTarget() = default;
    // Reads one section of the preset file into the video settings, as "Settings\video.ini" is read (absent keys
    // keep their values; a missing file loads nothing); the actor and objects distances then take the first and
    // second DISTANCE values.
    virtual void LoadPresetSection(const char* file, const char* section) = 0;
    // Refreshes every preset-governed control from the video settings and runs its callback.
    virtual void RefreshPresetControls() = 0;
    // The "Overall Settings:" combobox shows "Custom".
    virtual void ShowCustomPreset() = 0;
    // OVERALLSETTING takes the index and the combobox selects that row (no row for 255).
    virtual void SetOverallSetting(int index) = 0;
};

// The best preset the machine meets (0..3). Measured and chosen at the first call, then cached for the run. On a
// renderer that rasterises on the processor (Mesa's llvmpipe, softpipe, swrast) the answer is at most
// kSoftwareRendererPreset, whatever the bounds.
int GetOptimalPreset();
// The highest preset a software rasteriser gets from the probe: the one whose passes keep its world frame within
// three times the cost of drawing each visible mesh once (bench/world_view_bench.cpp measures it).
inline constexpr int kSoftwareRendererPreset = kPresetLow;
// The preset file's section of a preset index ("LOW" .. "VERYHIGH"), null for other indices.
const char* PresetSectionName(int index);
// index 0..3 applies that preset, 4 the optimal one, 255 marks the settings custom; any other index is only
// stored. window may be null (nothing but the choice happens then).
void ApplyGraphicsPreset(GraphicsPresetTarget* window, int index);

// The preset file's name, as LoadPresetSection receives it (the settings reader resolves it as it resolves
// "Settings\video.ini").
inline constexpr const char* kGraphicsPresetFile = "Config\\vdefaults.ini";
// The folder the optimal choice reads that file from: the installation (working) folder unless set, like the
// settings folder (tests).
void SetGraphicsPresetFolder(const char* folder);
// The adapter whose video memory counts (the video settings' adapter index).
void SetGraphicsPresetAdapter(uint32_t adapter);

// The hardware figures (what the choice compares with the preset bounds).
uint64_t QueryAdapterRam();  // bytes; 0 when the device cannot tell
uint64_t QueryTotalRam();    // bytes
uint32_t QueryProcessorCount();
uint32_t QueryCpuMhz();
// Whether the chosen adapter's renderer rasterises on the processor (the hardware figures' answer for its name).
bool QuerySoftwareRenderer();

// Forgets the measured figures and the cached choice (tests).
void ResetHardwareProfile();
