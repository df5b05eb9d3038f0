// The system backend of the hardware figures: /proc/meminfo, sysconf and the cpufreq or /proc/cpuinfo clock.
#include "platform/os/hardware_figures.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {
namespace {

// The first line of a text file that starts with prefix, copied into line; false when none.
bool FindLine(const char* path, const char* prefix, char* line, size_t size) {
    FILE* file = fopen(path, "r");
    if (!file)
        return false;
    bool found = false;
    const size_t length = strlen(prefix);
    // An empty prefix matches the first line read, which is how ReadCpuMhz fetches a file that
    // holds just a number.
    while (fgets(line, static_cast<int>(size), file))
        if (strncmp(line, prefix, length) == 0) {
            found = true;
            break;
        }
    fclose(file);
    return found;
}

class SystemHardwareFigures : public HardwareFigures {
public:
    uint64_t TotalMemory() override {
        char line[256];
        // The prefix is nine characters long, so parsing starts at the padding, which strtoull
        // skips, and stops before the unit. The figure counts units of 1024 bytes: 16318508 gives
        // 16710152192.
        if (!FindLine("/proc/meminfo", "MemTotal:", line, sizeof line))
            return 0;
        // "MemTotal:  16318508 kB"
        return strtoull(line + 9, nullptr, 10) * 1024ull;
    }
    uint32_t ProcessorCount() override {
        const long count = sysconf(_SC_NPROCESSORS_ONLN);
        // sysconf returns -1 on failure; that becomes 0 here, and ProcessorCountAtLeastOne turns
        // it into 1.
        return count > 0 ? static_cast<uint32_t>(count) : 0;
    }
    bool ReadCpuMhz(uint32_t* mhz) override {
        char line[256];
        // The highest clock the first processor runs at, in kHz; else the clock /proc/cpuinfo shows now.
        if (FindLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "", line, sizeof line)) {
            const unsigned long khz = strtoul(line, nullptr, 10);
            // Anything below 1000 kHz would divide down to 0 MHz, and text without a number parses
            // as 0; both fall through to /proc/cpuinfo. 3600000 gives 3600.
            if (khz >= 1000) {
                *mhz = static_cast<uint32_t>(khz / 1000);
                return true;
            }
        }
        if (FindLine("/proc/cpuinfo", "cpu MHz", line, sizeof line)) {
            const char* colon = strchr(line, ':');
            if (colon) {
                const double value = strtod(colon + 1, nullptr);
                // The bounds keep the cast to uint32_t defined and its result at least 1; the
                // fraction is dropped, so 2893.2 gives 2893.
                if (value >= 1.0 && value < 4.0e9) {
                    *mhz = static_cast<uint32_t>(value);
                    return true;
                }
            }
        }
        return false;
    }
    bool SoftwareRenderer(const char* rendererName) override { return IsSoftwareRendererName(rendererName); }
};

SystemHardwareFigures g_system;
// Null stands for g_system. Only the pointer is atomic: an installed backend must outlive every
// caller still using the reference from GetHardwareFigures.
std::atomic<HardwareFigures*> g_current{nullptr};

}  // namespace

bool IsSoftwareRendererName(const char* rendererName) {
    if (!rendererName)
        return false;
    // A match anywhere in the string counts, so "LLVMpipe (256 bits)" is recognised.
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (strcasestr(rendererName, name))
            return true;
    return false;
}

HardwareFigures& GetHardwareFigures() {
    HardwareFigures* figures = g_current.load();
    return figures ? *figures : g_system;
}

void SetHardwareFigures(HardwareFigures* figures) {
    g_current.store(figures);
}

uint32_t ProcessorCountAtLeastOne() {
    const uint32_t count = GetHardwareFigures().ProcessorCount();
    return count ? count : 1;
}

uint32_t CpuMhzOrDefault() {
    uint32_t mhz = 0;
    // The second attempt covers a read that fails just once: a fake backend with mhzFailures at 1
    // still yields its own clock, with 2 the default.
    for (int attempt = 0; attempt < 2; ++attempt)
        if (GetHardwareFigures().ReadCpuMhz(&mhz))
            return mhz;
    return 1000;
}

}  // namespace os
