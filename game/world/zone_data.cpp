// The zone data readers: one keyword table, entries "OBJTYPE <type> { ... }", and the three entry bodies.
#include "game/world/zone_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/lexer.h"
#include "game/entities/object_model.h"

// Turns zone data text into records in one forward pass and hands each finished record to a
// callback. WalkEntries finds the entry heads, and the lambda of each reader takes over after the
// opening brace, answering true to go on or false to stop the whole file. Static entries are read
// as keyword codes from this table, while exclusion and travel zone bodies are compared as text
// and end with a block read by ReadKeys. They share the lexer's position, so whatever a body
// leaves unread is what the head loop meets next.
const V3DKEYWORD kZoneDataKeywords[] = {
    {"OBJTYPE", 2},     {"OBJECT", 1},       {"NAME", 3}, {"POSITION", 4}, {"ORIENTATION", 5},
    {"EXCLUDETREE", 6}, {"EXCLUDESCRUB", 7}, {"KEYS", 8}, {"", -1},
};

namespace {

// The word codes the lexer returns are compared with these, so they must keep the numbers of the
// table above.
enum : int { kKeyObjType = 2, kKeyObject = 1, kKeyName = 3, kKeyPosition = 4, kKeyOrientation = 5 };

// A value on the keyword's line (static entries).
bool ReadLineValue(V3DLEXER* lexer, char* out, int room) {
    // When this is false the caller leaves the field as it was, so a keyword without a value does
    // not reset it.
    return V3D_LexGetStringCut(lexer, out, room, V3D_LEX_IGNORE, 1, 1) == V3D_LEX_TEXT;
}

// The next value, on this line or a later one (exclusion and area entries). -99 at the end of the file.
int ReadNextValue(V3DLEXER* lexer, char* out, int room) {
    for (;;) {
        const int code = V3D_LexGetStringCut(lexer, out, room, V3D_LEX_IGNORE, 1, 0);
        if (code != V3D_LEX_EMPTY_TEXT)
            return code;
    }
}

// Skips up to the next "}" (an entry without its "{").
void SkipToCloseBrace(V3DLEXER* lexer) {
    char ch;
    int code;
    // Braces are not counted: the first closing one ends the skip, even after further opening
    // ones. The test for the end of the file keeps a cut-off file from looping forever.
    while ((code = V3D_LexGetChar(lexer, &ch)) != V3D_LEX_CLOSE_BRACE && code != V3D_LEX_END) {
    }
}

// Walks the "OBJTYPE <type> {" heads; entry is called after the "{" and answers false to end the reading.
template <typename Entry>
void WalkEntries(V3DLEXER* lexer, Entry entry) {
    if (!lexer)
        return;
    V3D_LexSetDelimiters(lexer, " =");
    for (;;) {
        const int code = V3D_LexGetWord(lexer, nullptr, 0);
        if (code == V3D_LEX_END)
            return;
        if (code == kKeyObjType) {
            // ReadStaticEntries copies sizeof StaticEntry::type bytes out of this buffer, so the
            // two sizes must stay equal.
            char type[17];
            // A head without a type ends the whole reading, while a head without its brace costs
            // only that entry.
            if (ReadNextValue(lexer, type, sizeof type) != V3D_LEX_TEXT)
                return;
            if (V3D_LexGetWord(lexer, nullptr, 0) != V3D_LEX_OPEN_BRACE)
                SkipToCloseBrace(lexer);
            else if (!entry(type))
                return;
        } else if (code == V3D_LEX_UNKNOWN_WORD || code == V3D_LEX_HASH || code == V3D_LEX_SEMICOLON) {
            // Other keywords and stray braces take neither branch and are passed over word by
            // word. That is how the closing brace after an exclusion or travel zone is consumed,
            // since those bodies stop at their last point.
            V3D_LexSkipLine(lexer);
        }
    }
}

// sscanf accepts texts such as "nan" and "inf", so parsed numbers pass through here before they
// reach a record.
float FiniteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// A KEYS block: the count (up to 10 characters, capped), then count point values; a value that is not a point adds
// none. Answers the count read (below 1: no points were read) or -1 when the file ended.
int ReadKeys(V3DLEXER* lexer, std::vector<float>* points) {
    char value[256];
    if (ReadNextValue(lexer, value, 11) != V3D_LEX_TEXT)
        return -1;
    int32_t count = ParseDefInt(value);
    // With a count of 70000 only 65536 values are read here; the other 4464 are left to the head
    // loop.
    if (count > kZoneKeysLimit)
        count = kZoneKeysLimit;
    for (int32_t i = 0; i < count; ++i) {
        if (ReadNextValue(lexer, value, sizeof value) != V3D_LEX_TEXT)
            return -1;
        float p[3];
        // A value such as "10,20" fills two of three numbers and is dropped, yet it still uses up
        // one turn of the count. The points stored can therefore be fewer than the count returned.
        if (std::sscanf(value, "%f,%f,%f", &p[0], &p[1], &p[2]) == 3)
            for (float v : p)
                points->push_back(FiniteOrZero(v));
    }
    return count;
}

// Truncates a coordinate to an integer, saturating.
int32_t ToCoordinate(float v) {
    // 2147483520 is the largest float below 2^31, and converting anything from 2^31 up would be
    // undefined. In range, the cast cuts toward zero: -3.7 becomes -3. NaN would pass both tests,
    // so callers must filter it first, as ReadKeys does.
    if (v >= 2147483520.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

}  // namespace

V3DLEXER* OpenZoneDataFile(VFDIR* dir, const char* name) {
    return V3D_LexOpen(dir, name, kZoneDataKeywords);
}

// Fields may come in any order; a repeated one overwrites the earlier value and an absent one
// keeps what the entry held before the call.
bool ReadStaticEntry(V3DLEXER* lexer, StaticEntry* entry) {
    char value[256];
    for (;;) {
        const int code = V3D_LexGetWord(lexer, nullptr, 0);
        switch (code) {
            case kKeyObject:
                if (ReadLineValue(lexer, value, 17))
                    entry->objectId = ParseDefInt(value);
                break;
            case kKeyName:
                if (ReadLineValue(lexer, value, sizeof entry->name)) {
                    // The last byte of the name is not written and keeps the zero from
                    // StaticEntry's initialiser, which ends a name of the full 127 characters.
                    std::memcpy(entry->name, value, sizeof entry->name - 1);
                    entry->hasName = true;
                }
                break;
            case kKeyPosition:
                if (ReadLineValue(lexer, value, sizeof value)) {
                    double p[3] = {0, 0, 0};
                    // Numbers the scan does not reach stay 0, so "12.5,7" gives 12.5, 7, 0.
                    // ReadKeys, by contrast, drops an incomplete point.
                    std::sscanf(value, "%lf,%lf,%lf", &p[0], &p[1], &p[2]);
                    for (int i = 0; i < 3; ++i)
                        entry->position[i] = std::isfinite(p[i]) ? p[i] : 0.0;
                }
                break;
            case kKeyOrientation:
                if (ReadLineValue(lexer, value, sizeof value)) {
                    float o[3] = {0, 0, 0};
                    std::sscanf(value, "%f,%f,%f", &o[0], &o[1], &o[2]);
                    for (int i = 0; i < 3; ++i)
                        entry->orientation[i] = FiniteOrZero(o[i]);
                }
                break;
            case V3D_LEX_CLOSE_BRACE:
                return true;
            case V3D_LEX_END:
                return false;
            case V3D_LEX_UNKNOWN_WORD:
            case V3D_LEX_HASH:
            case V3D_LEX_SEMICOLON:
                V3D_LexSkipLine(lexer);
                break;
            // Codes with no meaning here, such as KEYS, are stepped over without skipping the rest
            // of their line.
            default:
                break;
        }
    }
}

void ReadStaticEntries(V3DLEXER* lexer, const std::function<void(const StaticEntry&)>& apply) {
    // Types are not filtered here: the callback gets every complete entry and has to look at its
    // type.
    WalkEntries(lexer, [&](const char* type) {
        StaticEntry entry;
        std::memcpy(entry.type, type, sizeof entry.type);
        if (!ReadStaticEntry(lexer, &entry))
            return false;
        apply(entry);
        return true;
    });
}

void ReadExclusions(V3DLEXER* lexer, const std::function<void(uint32_t, const int32_t*, int)>& apply) {
    WalkEntries(lexer, [&](const char* type) {
        if (std::strcmp(type, "EXCLUSION") != 0)
            return true;  // its contents read as ordinary words
        uint32_t kinds = 0;
        char value[256];
        for (;;) {
            if (ReadNextValue(lexer, value, sizeof value) != V3D_LEX_TEXT)
                return false;
            // Kinds add up until KEYS is met: EXCLUDETREE and EXCLUDESCRUB together give 0x200 |
            // 0x400 = 0x600. Words not listed here are ignored.
            if (!std::strcmp(value, "EXCLUDETREE"))
                kinds |= kExcludeTrees;
            else if (!std::strcmp(value, "EXCLUDESCRUB"))
                kinds |= kExcludeScrub;
            else if (!std::strcmp(value, "EXCLUDECLUTTER"))
                kinds |= kExcludeClutter;
            else if (!std::strcmp(value, "KEYS"))
                break;
        }
        std::vector<float> points;
        if (kinds == 0) {
            // A KEYS before any kind ends the entry with nothing made (its points are read past).
            return ReadKeys(lexer, &points) >= 0;
        }
        if (ReadKeys(lexer, &points) < 0)
            return false;
        // Counts the points stored, not the count announced, because malformed values add none.
        const int count = int(points.size() / 3);
        if (count < 3)
            return true;
        std::vector<int32_t> xy(size_t(count) * 2);
        for (int i = 0; i < count; ++i) {
            // The z value of each triple is left out; the outline is flat.
            xy[size_t(i) * 2] = ToCoordinate(points[size_t(i) * 3]);
            xy[size_t(i) * 2 + 1] = ToCoordinate(points[size_t(i) * 3 + 1]);
        }
        // The array lives only until this lambda returns, so a receiver that keeps the polygon
        // must copy it.
        apply(kinds, xy.data(), count);
        return true;
    });
}

void ReadTravelZones(V3DLEXER* lexer, const std::function<void(TravelZoneRecord&&)>& apply) {
    WalkEntries(lexer, [&](const char* type) {
        if (std::strcmp(type, "TRAVELZONE") != 0)
            return true;
        TravelZoneRecord zone;
        char value[256];
        for (;;) {
            if (ReadNextValue(lexer, value, sizeof value) != V3D_LEX_TEXT)
                return false;
            if (!std::strcmp(value, "ID")) {
                if (ReadNextValue(lexer, value, 17) != V3D_LEX_TEXT)
                    return false;
                zone.id = ParseDefInt(value);
            } else if (!std::strcmp(value, "NOMOUNT")) {
                zone.travelFlags &= ~kTravelMount;
            } else if (!std::strcmp(value, "NODRIVE")) {
                zone.travelFlags &= ~kTravelDrive;
            } else if (!std::strcmp(value, "NOWALK")) {
                zone.travelFlags &= ~kTravelWalk;
            } else if (!std::strcmp(value, "NORUN")) {
                zone.travelFlags &= ~kTravelRun;
            } else if (!std::strcmp(value, "NODISPLAY")) {
                zone.display = -1;
            } else if (!std::strcmp(value, "KEYS")) {
                break;
            }
        }
        const int count = ReadKeys(lexer, &zone.points);
        if (count < 0)
            return false;
        // This tests the announced count, so a zone whose values were malformed arrives with fewer
        // points or none; the receiver should go by the size of its points.
        if (count >= 1)
            apply(std::move(zone));
        return true;
    });
}
