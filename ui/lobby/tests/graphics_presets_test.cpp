// The optimal preset chosen from the preset file's bounds and the hardware figures, and applying a preset.
#include "ui/lobby/graphics_presets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gfx/record/record_backend.h"
#include "platform/os/hardware_figures.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"

namespace {

// The bounds of the presets as an example file: VERYHIGH 512/2048/2/2500, HIGH 256/1024/-/2000,
// MEDIUM 128/512/1/1500 (video MB, RAM MB, processors, MHz).
constexpr const char* kBounds =
    "[LOW]\nTEXTUREQUALITY=LOW\n"
    "[MEDIUM]\nVRAMLOWERBOUND=128\nRAMLOWERBOUND=512\nREALCPULOWERBOUND=1\nCPUFREQLOWERBOUND=1500\n"
    "[HIGH]\nVRAMLOWERBOUND=256\nRAMLOWERBOUND=1024\nCPUFREQLOWERBOUND=2000\n"
    "[VERYHIGH]\nVRAMLOWERBOUND=512\nRAMLOWERBOUND=2048\nREALCPULOWERBOUND=2\nCPUFREQLOWERBOUND=2500\n";

struct Machine {
    uint64_t videoMb, ramMb;
    uint32_t processors, mhz;
};

class PresetTest : public ::testing::Test {
protected:
    void SetUp() override {
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        os::SetHardwareFigures(&figures_);
        SetGraphicsPresetFolder(dir_.path().c_str());
        SetGraphicsPresetAdapter(0);
        ResetHardwareProfile();
    }
    void TearDown() override {
        ResetHardwareProfile();
        SetGraphicsPresetFolder(nullptr);
        os::SetHardwareFigures(nullptr);
        V3D_Shutdown();
        gfx::record::Reset();
    }
    void WritePresets(const char* text) { dir_.Write("Config/vdefaults.ini", text); }
    void SetMachine(const Machine& m) {
        gfx::record::GetMachine().adapters[0].videoMemory = m.videoMb << 20;
        figures_.totalMemory = m.ramMb << 20;
        figures_.processors = m.processors;
        figures_.mhz = m.mhz;
    }
    os::TempDir dir_;
    os::FakeHardwareFigures figures_;
};

struct ChoiceCase {
    const char* name;
    Machine machine;
    int preset;
};

TEST_F(PresetTest, ChoosesTheHighestPresetWhoseBoundsAreMet) {
    const ChoiceCase cases[] = {
        {"example_machine_gets_high", {256, 2048, 2, 2400}, kPresetHigh},
        {"all_bounds_met", {512, 2048, 2, 2500}, kPresetVeryHigh},
        // HIGH has no processor bound: one processor does not keep it out.
        {"no_processor_bound_accepts_one", {300, 1500, 1, 2100}, kPresetHigh},
        {"medium", {128, 512, 1, 1500}, kPresetMedium},
        {"nothing_met_is_low", {64, 4096, 8, 4000}, kPresetLow},
        // The clock defaults to 1000 MHz, below every bound but LOW's.
        {"slow_clock", {4096, 8192, 8, 1000}, kPresetLow},
    };
    WritePresets(kBounds);
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetHardwareProfile();
        SetMachine(c.machine);
        EXPECT_EQ(GetOptimalPreset(), c.preset);
    }
}

TEST_F(PresetTest, BoundsThatAreNoNumbersOrNegative) {
    // Text that is no number counts as 0; a negative bound widened with its sign asks for more than any machine.
    WritePresets("[VERYHIGH]\nVRAMLOWERBOUND=-1\n[HIGH]\nVRAMLOWERBOUND=lots\nRAMLOWERBOUND=abc\n");
    SetMachine({0, 0, 1, 1000});
    EXPECT_EQ(GetOptimalPreset(), kPresetHigh);
}

TEST_F(PresetTest, MissingFileGivesVeryHigh) {
    SetMachine({0, 0, 1, 1000});
    EXPECT_EQ(GetOptimalPreset(), kPresetVeryHigh);
}

TEST_F(PresetTest, MeasuresOnceAndKeepsTheChoice) {
    WritePresets(kBounds);
    SetMachine({256, 2048, 2, 2400});
    EXPECT_EQ(GetOptimalPreset(), kPresetHigh);
    const int reads = figures_.memoryReads + figures_.processorReads + figures_.mhzReads;
    EXPECT_EQ(reads, 3);
    // Later changes of the machine or the file are not seen.
    SetMachine({4096, 8192, 8, 4000});
    WritePresets("");
    EXPECT_EQ(GetOptimalPreset(), kPresetHigh);
    EXPECT_EQ(figures_.memoryReads + figures_.processorReads + figures_.mhzReads, reads);
}

// The probe on the renderer the adapter names: Mesa's software rasterisers get no preset above the one their
// passes afford, whatever the bounds; a hardware renderer's choice is the bounds' alone.
TEST_F(PresetTest, SoftwareRasteriserIsCappedWhateverTheBounds) {
    // The renderer is judged by its name, as on the machine itself.
    struct ByName : os::FakeHardwareFigures {
        bool SoftwareRenderer(const char* name) override { return os::IsSoftwareRendererName(name); }
    } figures;
    os::SetHardwareFigures(&figures);
    struct Case {
        const char* renderer;
        int preset;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", kSoftwareRendererPreset},
        {"softpipe", kSoftwareRendererPreset},
        {"Mesa X11 SWRAST", kSoftwareRendererPreset},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", kPresetVeryHigh},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", kPresetVeryHigh},
    };
    WritePresets(kBounds);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        ResetHardwareProfile();
        std::snprintf(gfx::record::GetMachine().adapters[0].identifier.description,
                      sizeof gfx::record::GetMachine().adapters[0].identifier.description, "%s", c.renderer);
        figures.totalMemory = uint64_t{8192} << 20;
        figures.processors = 8;
        figures.mhz = 3000;
        gfx::record::GetMachine().adapters[0].videoMemory = uint64_t{4096} << 20;
        EXPECT_EQ(GetOptimalPreset(), c.preset);
    }
    // The cap only lowers: a software rasteriser on a machine below it keeps what the bounds give.
    ResetHardwareProfile();
    std::snprintf(gfx::record::GetMachine().adapters[0].identifier.description,
                  sizeof gfx::record::GetMachine().adapters[0].identifier.description, "llvmpipe");
    figures.mhz = 1000;
    EXPECT_EQ(GetOptimalPreset(), kPresetLow);
    os::SetHardwareFigures(&figures_);
}

// Records what a preset does to the window.
class Window : public GraphicsPresetTarget {
public:
    std::vector<std::string> calls;
    void LoadPresetSection(const char* file, const char* section) override {
        calls.push_back(std::string("load ") + file + " " + section);
    }
    void RefreshPresetControls() override { calls.push_back("refresh"); }
    void ShowCustomPreset() override { calls.push_back("custom"); }
    void SetOverallSetting(int index) override { calls.push_back("overall " + std::to_string(index)); }
};

TEST_F(PresetTest, ApplyingLoadsTheSectionAndStoresTheIndex) {
    WritePresets(kBounds);
    SetMachine({256, 2048, 2, 2400});
    struct Case {
        int index;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {kPresetMedium, {"load Config\\vdefaults.ini MEDIUM", "refresh", "overall 1"}},
        {kPresetOptimal, {"load Config\\vdefaults.ini HIGH", "refresh", "overall 2"}},
        {kPresetCustom, {"custom", "overall 255"}},
        {7, {"overall 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Window window;
        ApplyGraphicsPreset(&window, c.index);
        EXPECT_EQ(window.calls, c.calls);
    }
}

}  // namespace
