// The machine's figures the graphics presets compare with their bounds: physical memory, processor count and
// processor clock, and whether the graphics renderer draws on the processor. A process-wide backend answers; tests
// install a scripted one that counts its reads.
#pragma once

#include <cstdint>

namespace os {

class HardwareFigures {
public:
    virtual ~HardwareFigures() = default;
    // Total physical memory in bytes; 0 when it cannot be read.
    virtual uint64_t TotalMemory() = 0;
    // Online processors; 0 when the system cannot tell.
    virtual uint32_t ProcessorCount() = 0;
    // The first processor's clock in MHz; false when it cannot be read this time.
    virtual bool ReadCpuMhz(uint32_t* mhz) = 0;
    // Whether the renderer the graphics device names (its adapter description) rasterises on the processor; the
    // system's answer is IsSoftwareRendererName's.
    virtual bool SoftwareRenderer(const char* rendererName) = 0;
};

// Mesa's software rasterisers by the names their renderer strings carry (llvmpipe, softpipe, swrast), in any case;
// false for null.
bool IsSoftwareRendererName(const char* rendererName);

// The backend in use: the system's unless a test installed its own.
HardwareFigures& GetHardwareFigures();
// Installs a backend (not owned); null restores the system's.
void SetHardwareFigures(HardwareFigures* figures);

// Processor count with 0 taken as 1.
uint32_t ProcessorCountAtLeastOne();
// The clock, tried twice; 1000 MHz when both reads fail.
uint32_t CpuMhzOrDefault();

// The scripted backend: answers what the test sets and counts every read.
class FakeHardwareFigures : public HardwareFigures {
public:
    uint64_t totalMemory = 0;
    uint32_t processors = 1;
    uint32_t mhz = 1000;
    int mhzFailures = 0;  // this many clock reads fail before one succeeds (-1: all fail)
    bool softwareRenderer = false;  // whatever the renderer's name
    int memoryReads = 0, processorReads = 0, mhzReads = 0, rendererReads = 0;

    uint64_t TotalMemory() override {
        ++memoryReads;
        return totalMemory;
    }
    uint32_t ProcessorCount() override {
        ++processorReads;
        return processors;
    }
    bool ReadCpuMhz(uint32_t* out) override {
        ++mhzReads;
        if (mhzFailures != 0) {
            if (mhzFailures > 0)
                --mhzFailures;
            return false;
        }
        *out = mhz;
        return true;
    }
    bool SoftwareRenderer(const char*) override {
        ++rendererReads;
        return softwareRenderer;
    }
};

}  // namespace os
