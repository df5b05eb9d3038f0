// Fuzz target: byte 0 says whether the record carries version words (bit 0); the rest is read as a Pathing Data
// record from a memory file into a fresh path, which is then built.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/file_layer.h"
#include "core/log.h"
#include "game/world/paths/patrol_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        LogSetLevel(-1);
        VF_Init();
        PathSplineLockCreate();
        return true;
    }();
    (void)ready;
    if (size < 1)
        return 0;
    const bool versioned = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    VFDIR* dir = VF_CreateMemoryDir();
    if (!dir)
        return 0;
    uint8_t empty = 0;
    if (VF_AddMemoryFile(dir, bytes.empty() ? &empty : bytes.data(), uint32_t(bytes.size())) == 0) {
        if (VFFILE* file = VF_OpenInDir(dir, "image.jpg", "rb")) {
            PPath path;
            if (path.Serialize(file, true, versioned))
                path.Build(false);
            VF_Close(file);
        }
    }
    VF_CloseDir(dir);
    return 0;
}
