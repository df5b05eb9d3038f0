// Named value ranges of an attribute ("Novice=(0,9), Adept=(10,19), Master=20"), parsed from the description text
// the server sends with an attribute definition, and the lookups of the gear and garage windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AttributeRange {
    std::string name;  // the text before '=', spaces included
    int32_t low = 0;
    int32_t high = 0;
};

// The description record of one attribute: its name and its ranges in text order.
struct AttributeDesc {
    std::string name;
    std::vector<AttributeRange> ranges;

    // Empties the ranges and parses text into them. On a malformed description the error is logged (it names the
    // attribute and the entry) and false returned; the entries parsed before the error are kept. Numbers beyond
    // the int32 range saturate. A null text parses as empty.
    static bool ParseRanges(const char* text, AttributeDesc* desc);
    // The name of the first range with low <= level <= high; "" when none.
    const char* GetRangeText(int32_t level) const;
    // That range's bounds; false (outs untouched) when none.
    bool GetRange(int32_t level, int32_t* low, int32_t* high) const;
    // The level has reached the low bound of the last range (false without ranges).
    bool IsLastRange(int32_t level) const;
};
