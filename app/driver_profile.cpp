// The graphics-driver profile check: "NvApps.xml" read for max_prerender_frames, and the ATI multi-GPU count.
#include "app/driver_profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/list.h"
#include "platform/gfx/driver_files.h"
#include "platform/gfx/gfx.h"
#include "platform/os/byte_order.h"
#include "render/v3d_device.h"

namespace {

// A line is read into 260 bytes: at most 259 characters, a longer line goes on as the next one.
constexpr size_t kLineCharacters = 259;
// The profile file is a driver's settings file; anything larger is not one.
constexpr long kMaxProfileFileSize = 64L << 20;

constexpr uint32_t kKernelRecordSize = 536;
constexpr uint32_t kDisplayInputSize = 80;
constexpr uint32_t kDisplayOutputSize = 320;

const V3DADAPTER* AdapterAt(int adapterIndex, bool* listMissing) {
    V3DLIST* adapters = V3D_GetAdapters();
    *listMissing = adapters == nullptr;
    if (!adapters || adapterIndex < 0 || adapterIndex >= adapters->count)
        return nullptr;
    void* data = nullptr;
    V3D_ListGetAt(adapters, adapterIndex, nullptr, &data);
    return static_cast<const V3DADAPTER*>(data);
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The hexadecimal value of a setting line: the quoted text after "Value=" (0 when nothing can be read).
int SettingValue(const std::string& line) {
    const size_t at = line.find("Value=");
    if (at == std::string::npos)
        return 0;
    std::string value = at + 7 <= line.size() ? line.substr(at + 7) : std::string();
    const size_t quote = value.find('"');
    if (quote != std::string::npos)
        value.resize(quote);
    return static_cast<int>(strtoul(value.c_str(), nullptr, 16));
}

bool ReadFile(const std::string& path, std::vector<char>* bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes->clear();
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0 && long(bytes->size() + got) <= kMaxProfileFileSize)
        bytes->insert(bytes->end(), buffer, buffer + got);
    fclose(file);
    return true;
}

void PutWord(uint8_t* record, size_t at, uint32_t value) {
    os::StoreLE32(record + at, value);
}

}  // namespace

int ParseMaxPrerenderFrames(const char* bytes, size_t size) {
    int depth = 0;
    bool match = false;
    int result = -1;
    size_t at = 0;
    while (at < size) {
        // One line as the text reader gives it: up to the line feed, or 259 characters of a longer line.
        size_t end = at;
        while (end < size && end - at < kLineCharacters && bytes[end] != '\n')
            ++end;
        const bool lineEnd = end < size && bytes[end] == '\n';
        const bool cut = !lineEnd && end - at == kLineCharacters && end < size;
        std::string line(bytes + at, end - at);
        at = lineEnd ? end + 1 : end;
        // A last line that ends the file without a line end is not looked at.
        if (!lineEnd && !cut)
            break;
        if (line.find("<PROFILE ") != std::string::npos) {
            const std::string lower = Lower(line);
            if (lower.find("base profile") == std::string::npos &&
                (lower.find("zentrix.exe") != std::string::npos || lower.find("quorvane") != std::string::npos))
                match = true;
            ++depth;
        } else if (line.find("</PROFILE>") != std::string::npos) {
            // A stray close tag leaves the depth at 0, so settings outside every profile stay ignored.
            if (depth > 0)
                --depth;
            if (depth == 0)
                match = false;
        } else if (depth != 0 && line.find("max_prerender_frames") != std::string::npos) {
            if (result == -1 || match)
                result = SettingValue(line);
        }
    }
    return result;
}

int ReadMaxPrerenderFrames(int adapterIndex) {
    bool listMissing = false;
    const V3DADAPTER* adapter = AdapterAt(adapterIndex, &listMissing);
    if (!adapter)
        return -1;
    if (adapter->vendorClass != kVendorClassNvidia)
        return 1;
    std::vector<char> bytes;
    for (const std::string& path : gfx::DriverProfileFiles())
        if (ReadFile(path, &bytes)) {
            const int result = ParseMaxPrerenderFrames(bytes.data(), bytes.size());
            return result == -1 ? 1 : result;
        }
    return 1;
}

bool QueryGpuCountByKernelEscape(int adapterIndex, uint32_t* count) {
    gfx::Factory* factory = V3D_GetDirect3D();
    if (!factory || adapterIndex < 0)
        return false;
    uint8_t record[kKernelRecordSize] = {};
    PutWord(record, 0, 128);
    PutWord(record, 4, 0x10000);
    PutWord(record, 8, 0x03000003);
    PutWord(record, 128, 80);
    PutWord(record, 132, 16);
    PutWord(record, 136, 0x00400134);
    PutWord(record, 148, 64);
    PutWord(record, 152, 1);
    PutWord(record, 212, 320);
    PutWord(record, 216, 320);
    if (factory->DriverEscape(uint32_t(adapterIndex), record, sizeof record, record, sizeof record) < 0)
        return false;
    *count = os::LoadLE32(record + 220);
    return true;
}

bool QueryGpuCountByDisplayEscape(int adapterIndex, uint32_t* count) {
    gfx::Factory* factory = V3D_GetDirect3D();
    if (!factory || adapterIndex < 0)
        return false;
    uint8_t input[kDisplayInputSize] = {};
    const uint32_t words[] = {16, 0x00400134, 0, 0, 64, 1};
    for (size_t i = 0; i < 6; ++i)
        PutWord(input, 4 * i, words[i]);
    uint8_t output[kDisplayOutputSize] = {};
    if (factory->DriverEscape(uint32_t(adapterIndex), input, sizeof input, output, sizeof output) < 0)
        return false;
    *count = os::LoadLE32(output + 4);
    return true;
}

int CountGraphicsProcessors(int adapterIndex) {
    // Every system this client runs on has the kernel escape; the display escape served older ones.
    uint32_t count = 0;
    if (QueryGpuCountByKernelEscape(adapterIndex, &count) && count != 0)
        return static_cast<int>(count);
    return 1;
}

bool IsMultiGpuAti(int adapterIndex) {
    bool listMissing = false;
    const V3DADAPTER* adapter = AdapterAt(adapterIndex, &listMissing);
    if (!adapter || adapter->vendorClass != kVendorClassAti)
        return false;
    return CountGraphicsProcessors(adapterIndex) > 1;
}
