// Fuzz target: server text through the attribute range parser, the player tokens and the typographic replacement
// at capacities 1 to 1024: nothing is written past the capacity and every result stays terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/attribute_ranges.h"
#include "ui/text_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const uint8_t pick = data[0] % 3;
    const size_t capacity = 1 + ((size_t(data[1]) << 8 | data[2]) % 1024);
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    if (pick == 0) {
        AttributeDesc desc;
        desc.name = "fuzz";
        AttributeDesc::ParseRanges(text.c_str(), &desc);
        for (const AttributeRange& r : desc.ranges)
            desc.GetRangeText(r.low);
        desc.IsLastRange(0);
        return 0;
    }
    // The buffer is the capacity and a guard zone the functions must leave alone.
    constexpr size_t kGuard = 64;
    std::vector<char> buffer(capacity + kGuard, '\x5A');
    const size_t copied = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(buffer.data(), text.data(), copied);
    buffer[copied] = '\0';
    if (pick == 1) {
        PlayerTokenValues values;
        values.name = "Abe";
        values.male = (data[1] & 1) != 0;
        values.rankName = (data[2] & 1) ? "Captain" : "";
        ReplacePlayerTokens(buffer.data(), capacity, values);
    } else {
        ReplaceTypographicChars(buffer.data(), capacity);
    }
    if (std::memchr(buffer.data(), '\0', capacity) == nullptr)
        std::abort();
    for (size_t i = capacity; i < buffer.size(); ++i)
        if (buffer[i] != '\x5A')
            std::abort();
    return 0;
}
