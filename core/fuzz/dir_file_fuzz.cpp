// Fuzz target: a dir file (entries back to back, scrambled table at the end) mounted and every entry read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/file_layer.h"
#include "platform/os/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static os::TempDir dir("zx_dir_file_fuzz");
    static bool started = (VF_Init(), true);
    (void)started;
    const std::string path = dir.Write("fuzz.dir", std::string(reinterpret_cast<const char*>(data), size));
    VFDIR* mounted = VF_OpenDirFile(path.c_str());
    if (!mounted)
        return 0;
    char line[64];
    uint8_t bytes[512];
    for (int32_t i = 0; i < mounted->entryCount; ++i) {
        std::string name(mounted->entries[i].name, strnlen(mounted->entries[i].name, VF_ENTRY_NAME_SIZE));
        // Only names of the table: anything else would fall through to a disk open of that name.
        if (VF_Exists(mounted, name.c_str()) < 0)
            continue;
        VFFILE* file = VF_OpenInDir(mounted, name.c_str(), "rb");
        if (!file)
            continue;
        while (VF_Gets(line, sizeof(line), file)) {
        }
        VF_Seek(file, 0, 0);
        while (VF_Read(bytes, 3, sizeof(bytes) / 3, file) > 0) {
        }
        VF_Seek(file, -1, 2);
        VF_Getc(file);
        VF_Close(file);
    }
    if (mounted->entryCount > 0)
        VF_RemoveFile(mounted, mounted->entries[0].name);
    VF_CloseDir(mounted);
    return 0;
}
