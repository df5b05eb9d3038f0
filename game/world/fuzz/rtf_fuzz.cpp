// Fuzz target: the RTF reader on any bytes; it never emits more characters than it read and answers a known code.
#include <cstddef>
#include <cstdint>

#include "game/world/rtf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t emitted = 0;
    const int code = RtfReader::Parse(
        reinterpret_cast<const char*>(data), size, [](void* context, char) { ++*static_cast<size_t*>(context); },
        &emitted);
    if (code < 0 || code > 7 || emitted > size)
        __builtin_trap();
    return 0;
}
