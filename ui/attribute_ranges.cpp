// Parsing of attribute range descriptions: name '=' (number | '(' number ',' number ')'), entries separated by
// commas.
#include "ui/attribute_ranges.h"

#include <cctype>
#include <cstring>

#include "core/log.h"

namespace {

// Reads a description such as "A=(0,9),B=10" into named ranges and looks levels up in them.
// ParseRanges walks the text with one pointer, and SkipSpaces and ReadNumber return the place
// where they stopped, at the latest the terminating zero. The ranges stay in text order, unsorted,
// so where two overlap the lookups answer with the first.
constexpr const char kPrefix[] = "ERROR: Parsing Attribute %s description failed. ";

// std::isspace is undefined for negative values other than EOF, which a plain char above 127 can
// be; hence the cast.
bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool StartsNumber(char c) {
    return c == '-' || IsDigit(c);
}

const char* SkipSpaces(const char* p) {
    while (*p && IsSpace(*p))
        ++p;
    return p;
}

// An optional '-' or a digit, then digits; a lone '-' reads as 0. Saturates at the int32 range.
const char* ReadNumber(const char* p, int32_t* out) {
    const bool negative = *p == '-';
    int64_t value = 0;
    if (negative)
        ++p;
    for (; IsDigit(*p); ++p) {
        // Growth stops once the value has passed the int32 range, so the int64 cannot overflow,
        // while the remaining digits are still consumed. "99999999999" stops at 9999999999 and is
        // then cut to INT32_MAX.
        if (value <= int64_t(INT32_MAX) + 1)
            value = value * 10 + (*p - '0');
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    *out = static_cast<int32_t>(value);
    return p;
}

// The messages carry the attribute's name and, where they have a second %s, the entry's.
bool Fail(const AttributeDesc& desc, const char* what, const char* entry = nullptr) {
    // The text put together here is itself a format, so what must be a literal with at most one
    // %s. Where it has none, the surplus entry argument is ignored, as printf does.
    std::string format = std::string(kPrefix) + what + "\n";
    LogPrintf(1, format.c_str(), desc.name.c_str(), entry ? entry : "");
    return false;
}

}  // namespace

bool AttributeDesc::ParseRanges(const char* text, AttributeDesc* desc) {
    if (!desc)
        return false;
    desc->ranges.clear();
    const char* p = text ? text : "";
    while (*p) {
        // A name: everything up to the next '='.
        const char* equals = std::strchr(p, '=');
        if (!equals)
            return Fail(*desc, "Missing equals");
        if (!IsSpace(*p) && !std::isalnum(static_cast<unsigned char>(*p)))
            return Fail(*desc, "Name must only start with alpha numeric characters");
        // The entry joins the list before its value is read, so text that ends early keeps it:
        // "A=(5" returns true with low 5 and high 0.
        desc->ranges.push_back(AttributeRange{std::string(p, equals), 0, 0});
        AttributeRange& entry = desc->ranges.back();
        // This pointer and the reference hold only until the next push_back, which may move the
        // entries; each pass takes them anew.
        const char* name = entry.name.c_str();
        // A value.
        p = SkipSpaces(equals + 1);
        if (!*p)
            return true;
        if (*p == '(') {
            p = SkipSpaces(p + 1);
            if (!*p)
                return true;
            if (!StartsNumber(*p))
                return Fail(*desc, "Number range formatted incorrectly for value %s", name);
            p = SkipSpaces(ReadNumber(p, &entry.low));
            if (!*p)
                return true;
            if (*p != ',')
                return Fail(*desc, "Number range formatted incorrectly for value %s. Missing comma", name);
            p = SkipSpaces(p + 1);
            if (!*p)
                return true;
            if (!StartsNumber(*p))
                return Fail(*desc, "Number range formatted incorrectly for value %s", name);
            p = ReadNumber(p, &entry.high);
            if (!*p)
                return true;
            if (*p != ')')
                return Fail(*desc, "Missing parenthesis for value %s", name);
            ++p;
        } else {
            if (!StartsNumber(*p))
                return Fail(*desc, "Unexpected value format");
            p = ReadNumber(p, &entry.low);
            entry.high = entry.low;
        }
        // After a value: a comma continues with the next entry, anything else ends the description.
        p = SkipSpaces(p);
        if (*p != ',')
            return true;
        // A comma at the very end is accepted, because the loop then finds no more text: "A=1,"
        // parses like "A=1".
        p = SkipSpaces(p + 1);
    }
    return true;
}

// The pointer belongs to the range's name and becomes invalid when the ranges are parsed again.
const char* AttributeDesc::GetRangeText(int32_t level) const {
    for (const AttributeRange& range : ranges)
        if (range.low <= level && level <= range.high)
            return range.name.c_str();
    return "";
}

bool AttributeDesc::GetRange(int32_t level, int32_t* low, int32_t* high) const {
    for (const AttributeRange& range : ranges) {
        if (range.low <= level && level <= range.high) {
            if (low)
                *low = range.low;
            if (high)
                *high = range.high;
            return true;
        }
    }
    return false;
}

// Only the low bound counts: with a last range of 20 to 20, level 25 gives true although GetRange
// finds nothing for it.
bool AttributeDesc::IsLastRange(int32_t level) const {
    return !ranges.empty() && level >= ranges.back().low;
}
