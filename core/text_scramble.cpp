// The keyless text scrambler and its hexadecimal helpers.
#include "core/text_scramble.h"

namespace {

constexpr int32_t kModulus = 2147483647;  // 2^31 - 1
constexpr int32_t kMultiplier = 16807;
constexpr int32_t kSchrageQ = 127773;  // kModulus / kMultiplier
constexpr int32_t kSchrageR = 2836;    // kModulus % kMultiplier

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    // Both letter cases are accepted, although AppendHex writes only capitals, and -1 keeps a bad
    // character apart from the valid digit 0.
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

}  // namespace

// One Park-Miller minimal-standard step in Schrage's form; the key byte is bits 8..15 of the new state.
uint8_t ScrambleKeyByte(int32_t* state) {
    int32_t hi = *state / kSchrageQ;
    int32_t lo = *state % kSchrageQ;
    // For a state in 0..2147483647, lo is at most 127772 and hi at most 16807, so both products
    // fit in 32 bits and only the difference can go negative. State 1 gives 16807, whose key byte
    // is 65.
    int32_t next = kMultiplier * lo - kSchrageR * hi;
    if (next <= 0)
        next += kModulus;
    *state = next;
    return uint8_t((next >> 8) & 0xFF);
}

int32_t ScrambleStateFromSeed(uint32_t seed) {
    // Dropping bit 31 keeps the state non-negative, as the step requires; the record still stores
    // the full seed.
    return int32_t(seed & 0x7FFFFFFF);
}

size_t ScrambleText(const char* text, size_t length, uint32_t seed, uint8_t* record, size_t size) {
    // The header test comes first so that the subtraction cannot wrap; null text passes only with
    // length 0 and yields a bare header.
    if (!record || (!text && length) || size < kScrambleHeaderSize || length > size - kScrambleHeaderSize)
        return 0;
    // All the text is checked before the first write, so a refused text leaves the record
    // untouched.
    for (size_t i = 0; i < length; ++i)
        if (uint8_t(text[i]) < 8)
            return 0;
    record[0] = 1;
    for (int i = 0; i < 4; ++i)
        record[1 + i] = uint8_t(seed >> (8 * i));
    int32_t state = ScrambleStateFromSeed(seed);
    for (size_t i = 0; i < length; ++i)
        record[kScrambleHeaderSize + i] = uint8_t(uint8_t(text[i]) ^ ScrambleKeyByte(&state));
    return kScrambleHeaderSize + length;
}

std::string UnscrambleText(const uint8_t* record, size_t length) {
    std::string out;
    if (!record || length < kScrambleHeaderSize || record[0] != 1)
        return out;
    uint32_t seed =
        uint32_t(record[1]) | uint32_t(record[2]) << 8 | uint32_t(record[3]) << 16 | uint32_t(record[4]) << 24;
    int32_t state = ScrambleStateFromSeed(seed);
    for (size_t i = kScrambleHeaderSize; i < length; ++i) {
        // A key byte is spent on a filler too, because the filler test applies to the unscrambled
        // value; skipping the step would shift the keystream for the rest.
        uint8_t b = uint8_t(record[i] ^ ScrambleKeyByte(&state));
        if (b >= 8)
            out += char(b);
    }
    return out;
}

void AppendHex(const uint8_t* bytes, size_t count, std::string* text) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        *text += kDigits[bytes[i] >> 4];
        *text += kDigits[bytes[i] & 15];
    }
}

size_t HexToBytes(const char* text, uint8_t* bytes, size_t size) {
    if (!bytes || size == 0)
        return 0;
    size_t n = 0;
    if (text) {
        // An odd last digit is ignored, and n + 1 < size reserves the NUL's place: "414243" with
        // size 3 gives 0x41, 0x42.
        for (const char* p = text; p[0] && p[1] && n + 1 < size; p += 2) {
            int hi = HexDigit(p[0]);
            int lo = HexDigit(p[1]);
            if (hi < 0 || lo < 0)
                break;
            bytes[n++] = uint8_t(hi << 4 | lo);
        }
    }
    bytes[n] = 0;
    return n;
}
