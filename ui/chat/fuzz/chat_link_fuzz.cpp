// Arbitrary bytes as a received chat line into the link reader. Checks: no crash, the line never grows, a resolved
// link sits at the answered position as "[visible]" with the answered length, and the balloon decoder stays within
// its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/chat/chat_links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    const size_t before = line.size();
    size_t length = 0;
    ChatLinkRecord record;
    const int32_t at = ResolveChatLink(&line, &length, &record);
    if (line.size() > before)
        std::abort();
    if (at >= 0) {
        const size_t p = size_t(at);
        if (length > kMaxChatLinkVisible || p + length + 2 > line.size() || line[p] != '[' || line[p + length + 1] != ']')
            std::abort();
    }
    char balloon[64];
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    DecodeChatItemLink(text.c_str(), balloon, sizeof balloon);
    if (balloon[sizeof balloon - 1] != '\0' && std::string(balloon).size() >= sizeof balloon)
        std::abort();
    return 0;
}
