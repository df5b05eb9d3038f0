// The program's string table (embedded from app/data/strings.txt), language strings files and their lookups.
#include "app/strings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "core/singleton.h"
#include "platform/os/path.h"

namespace {

// The program's own table, as written in app/data/strings.txt.
const char kOwnStrings[] =
#include "app/string_table_data.inc"
    ;

// This program's file version: major, minor, build, revision, from the build's project version.
constexpr uint16_t kFileVersion[4] = {ZX_VERSION_MAJOR, ZX_VERSION_MINOR, ZX_VERSION_PATCH, ZX_VERSION_TWEAK};

// One below the size of g_result, so a full text still leaves room for its terminating zero.
constexpr size_t kMaxText = 255;
constexpr size_t kMaxFormat = 127;
constexpr size_t kMaxArgument = 63;
constexpr long kMaxLanguageFile = 1 << 20;

char g_result[256];
// Null while no language is loaded. A loaded table replaces the own table as a whole: an id it
// lacks is not looked for in the own table.
std::unique_ptr<StringTable> g_language;

const StringTable& OwnTable() {
    // Parsed once, at the first lookup that needs it. The length leaves out the literal's
    // terminating zero, which would otherwise end up in the last entry's text.
    static const StringTable table = [] {
        StringTable parsed;
        ParseStringTable(kOwnStrings, sizeof(kOwnStrings) - 1, &parsed);
        return parsed;
    }();
    return table;
}

// The pointer leads into the table itself, so it must not be kept across a change of language,
// which destroys that table.
const std::string* Lookup(uint32_t id) {
    const StringTable& table = g_language ? *g_language : OwnTable();
    auto it = table.find(id);
    return it == table.end() ? nullptr : &it->second;
}

// The limit counts bytes written, so an escape pair counts as one. A backslash before any other
// character, or at the very end, is copied as it stands: \q stays two characters.
void Unescape(const char* begin, const char* end, std::string* out) {
    for (const char* p = begin; p < end && out->size() < kMaxText; ++p) {
        if (*p == '\\' && p + 1 < end) {
            char next = p[1];
            char value = next == 'n' ? '\n' : next == 't' ? '\t' : next == '\\' ? '\\' : 0;
            if (value) {
                *out += value;
                // Steps over the second character of the pair; the loop's own step passes the
                // backslash.
                ++p;
                continue;
            }
        }
        *out += *p;
    }
}

// The id is shown in hexadecimal although strings files write it in decimal: a missing 300 reads
// "Unknown String: 0000012C".
void SetUnknown(uint32_t id) {
    std::snprintf(g_result, sizeof(g_result), "Unknown String: %08X", id);
}

}  // namespace

// Adds to the table without clearing it, and a repeated id takes the later text. The text needs no
// terminating zero, since each scan is bounded by its length.
void ParseStringTable(const char* text, size_t length, StringTable* table) {
    const char* end = text + length;
    int lineNumber = 0;
    for (const char* line = text; line < end;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        if (!lineEnd)
            lineEnd = end;
        const char* next = lineEnd < end ? lineEnd + 1 : end;
        ++lineNumber;
        // The start of the next line is already fixed above, so dropping the carriage return
        // shortens this line's text alone.
        if (lineEnd > line && lineEnd[-1] == '\r')
            --lineEnd;
        if (line == lineEnd) {
            line = next;
            continue;
        }
        uint64_t id = 0;
        const char* p = line;
        // Stops as soon as the id passes 32 bits, so the 64-bit sum cannot wrap however many
        // digits follow. 4294967295 is accepted; 4294967296 ends the loop and is refused below.
        while (p < lineEnd && *p >= '0' && *p <= '9' && id <= 0xFFFFFFFFull)
            id = id * 10 + uint64_t(*p++ - '0');
        // Refuses a line without leading digits, an id that is too large, and digits that run into
        // other text, as in "12abc".
        if (p == line || id > 0xFFFFFFFFull || (p < lineEnd && *p != ' ' && *p != '\t')) {
            LogPrintf(2, "Strings: line %d is not an entry and is skipped\n", lineNumber);
            line = next;
            continue;
        }
        // Further blanks belong to the text: an id followed by two blanks and "x" gives " x".
        if (p < lineEnd)
            ++p;  // the one separator
        std::string value;
        Unescape(p, lineEnd, &value);
        (*table)[uint32_t(id)] = value;
        line = next;
    }
}

// An argumentId of 0 means no argument, so string 0 can be shown but cannot serve as the argument
// word.
const char* GetStringResource(uint32_t id, uint32_t argumentId) {
    const std::string* text = Lookup(id);
    if (argumentId == 0) {
        if (!text) {
            SetUnknown(id);
        } else {
            size_t n = std::min(text->size(), kMaxText);
            std::memcpy(g_result, text->data(), n);
            g_result[n] = 0;
        }
        return g_result;
    }
    if (!text) {
        SetUnknown(id);
        return g_result;
    }
    // With the format cut to 127 bytes and the argument to 63, the filled text has at most 127 - 2
    // + 63 = 188 bytes and fits the shared buffer.
    std::string format = text->substr(0, kMaxFormat);
    const std::string* argumentText = Lookup(argumentId);
    // A missing argument word fills the format with nothing rather than with stale text.
    std::string argument = argumentText ? argumentText->substr(0, kMaxArgument) : std::string();
    if (!argument.empty() && argument[0] >= 'A' && argument[0] <= 'Z')
        argument[0] = char(argument[0] - 'A' + 'a');
    std::string result;
    bool filled = false;
    // "%%" becomes one "%" and the first "%s" takes the argument; a later "%s" or a lone "%" is
    // copied. "Use %s: 100%%" with "Sword" gives "Use sword: 100%".
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                result += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && !filled) {
                result += argument;
                filled = true;
                ++i;
                continue;
            }
        }
        result += format[i];
    }
    size_t n = std::min(result.size(), kMaxText);
    std::memcpy(g_result, result.data(), n);
    g_result[n] = 0;
    return g_result;
}

bool LoadLanguageStrings(const char* path) {
    g_language.reset();
    if (!path)
        return false;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::string content;
    char buffer[4096];
    size_t n;
    bool tooLarge = false;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        // Tested before appending, so the content never grows past the limit; a file of exactly
        // 1048576 bytes is still accepted.
        if (content.size() + n > size_t(kMaxLanguageFile)) {
            tooLarge = true;
            break;
        }
        content.append(buffer, n);
    }
    std::fclose(file);
    if (tooLarge) {
        LogPrintf(1, "Strings: %s is too large and is not loaded\n", path);
        return false;
    }
    // The table becomes current once it is completely parsed. A readable file without a single
    // valid entry also counts as loaded, and every lookup then gives the unknown text.
    auto table = std::make_unique<StringTable>();
    ParseStringTable(content.data(), content.size(), table.get());
    g_language = std::move(table);
    return true;
}

bool SetLanguage(const char* name) {
    g_language.reset();
    if (!name)
        return false;
    // The name comes from a chat command: it must stay one folder below "Language".
    if (!os::IsSafeFileName(name)) {
        LogPrintf(1, "Strings: language name refused\n");
        return false;
    }
    std::string path = os::ResolvePath(std::string("Language/") + name + "/strings.txt");
    return LoadLanguageStrings(path.c_str());
}

void GetProgramVersion(char* out, size_t size) {
    if (!out || size == 0)
        return;
    int written =
        std::snprintf(out, size, "%d.%d.%d.%d", kFileVersion[0], kFileVersion[1], kFileVersion[2], kFileVersion[3]);
    if (written < 0 || size_t(written) >= size)
        out[0] = 0;  // a cut version would be a wrong one
}

void DestroyAllSingletons() {
    DeleteAllSingletons();
}
