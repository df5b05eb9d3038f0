// The text side of video sources: direct names, playlist entries and ".txt" lists.
#include "platform/video/video_sources.h"

#include <cstring>

namespace video {

namespace {

// Decides from a source's name whether it can be played directly, and picks names out of playlist
// and list text. RefHrefUrl walks a text by calling FindRefHref again from just past the previous
// match, while ExpandListText splits lines on its own. The text scanners first cut the given
// length at a NUL with strnlen and index only below that bound, so their text needs no terminator;
// the functions taking a name do need one. No state is kept between calls.
constexpr char kRefHref[] = "<ref href=";
constexpr size_t kRefHrefLength = sizeof kRefHref - 1;
constexpr size_t kUrlOffset = 11;  // past "<ref href=" and the opening quote

bool StartsWith(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

bool IsDirectSource(const char* name) {
    if (!name)
        return false;
    return std::strstr(name, ".mov") || !StartsWith(name, "http://") ||
           (!std::strchr(name, '?') && (std::strstr(name, ".avi") || std::strstr(name, ".wmv")));
}

const char* FindRefHref(const char* text, size_t length) {
    if (!text)
        return nullptr;
    const size_t n = strnlen(text, length);
    // Written as a sum rather than n - kRefHrefLength, which would wrap around for a text shorter
    // than the tag.
    for (size_t i = 0; i + kRefHrefLength <= n; ++i) {
        size_t k = 0;
        while (k < kRefHrefLength && Lower(text[i + k]) == kRefHref[k])
            ++k;
        if (k == kRefHrefLength)
            return text + i;
    }
    return nullptr;
}

bool RefHrefUrl(const char* text, size_t length, bool last, std::string* url) {
    if (!text || !url)
        return false;
    const size_t n = strnlen(text, length);
    bool found = false;
    size_t at = 0;
    while (const char* entry = FindRefHref(text + at, n - at)) {
        const size_t start = size_t(entry - text) + kUrlOffset;
        at = size_t(entry - text) + kRefHrefLength;
        // A text that stops right after the "=" has n = 10 and start = 11; without this check n -
        // start below would wrap.
        if (start > n)
            break;
        const void* quote = std::memchr(text + start, '"', n - start);
        if (!quote)
            continue;
        const size_t end = size_t(static_cast<const char*>(quote) - text);
        if (end - start > kMaxSourceName)
            continue;
        url->assign(text + start, end - start);
        found = true;
        if (!last)
            break;
    }
    return found;
}

size_t ExpandListText(const char* text, size_t length, std::vector<std::string>* names) {
    if (!text || !names)
        return 0;
    const size_t n = strnlen(text, length);
    size_t added = 0, start = 0;
    // The index runs up to n itself, so a last line without a line end is handled like the others.
    // For "a\r\nb", "a" is added at i = 1, the "\n" is skipped, and "b" is added at i = n = 4.
    for (size_t i = 0; i <= n && added < kMaxListNames; ++i) {
        const bool end = i == n;
        if (!end && text[i] != '\r' && text[i] != '\n')
            continue;
        const size_t len = i - start;
        if (len == 0) {
            if (end)
                break;
            return added;  // an empty line ends the list
        }
        // An overlong line is passed over without counting towards kMaxListNames, and the list
        // goes on after it.
        if (len <= kMaxSourceName) {
            names->emplace_back(text + start, len);
            ++added;
        }
        if (!end && text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return added;
}

int CameraNumber(const char* name) {
    constexpr char kCamera[] = "camera?";
    if (!name || std::strncmp(name, kCamera, sizeof kCamera - 1) != 0)
        return -1;
    const char* p = name + sizeof kCamera - 1;
    int value = 0;
    for (int digits = 0; *p >= '0' && *p <= '9'; ++p, ++digits) {
        // Six digits are the limit, so value cannot overflow: "camera?999999" gives 999999, and a
        // seventh digit gives 0.
        if (digits >= 6)
            return 0;
        value = value * 10 + (*p - '0');
    }
    return *p ? 0 : value;
}

}  // namespace video
