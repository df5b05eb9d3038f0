// Base64 encoder and decoder with the result-code messages.
#include "core/base64.h"

#include <cstdint>

namespace {

// Converts bytes to Base64 text and back through 24-bit groups: three bytes on one side, four
// 6-bit values on the other. The encode variants all end in Base64Encode and the decode variants
// in Base64Decode; they differ only in the line length, flags and out pointers they supply. Both
// workers check the input, then answer a size query if the destination is null, then refuse a
// short destination before writing a byte. Only constant tables exist at file scope, so calls
// share no changing state. A return of 0 can mean empty output or failure, and only the result
// code tells them apart.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Pairs a code with its text and the text's length without the NUL. The length is stored by hand,
// so it must be changed together with the message.
struct ErrorEntry {
    int code;
    const char* message;
    size_t length;
};

const ErrorEntry kErrors[] = {
    {kBase64Ok, "Operation was successful", 24},
    {kBase64BufferTooSmall, "The given translation buffer was not of sufficient size", 55},
    {kBase64IncompleteStream, "The input did not represent a fully formed stream of octet couplings", 68},
    {kBase64InvalidData, "Invalid data", 12},
};

// Larger inputs would overflow the size arithmetic; nothing real comes near.
constexpr size_t kMaxSize = SIZE_MAX / 4;

void SetResult(int* resultCode, int code) {
    if (resultCode)
        *resultCode = code;
}

// The 6-bit value of an alphabet character, or -1.
int DecodeValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool IsDecodeBlank(char c) {
    return c == '\b' || c == '\t' || c == '\v' || c == ' ';
}

// Gives the exact length without breaks and an upper bound with them. For 100 bytes at line length
// 64: 136 characters, (136 + 63) / 64 = 3 lines, 3 * 2 - 2 = 4 break characters, 140 in all.
size_t EncodedSize(size_t size, int lineLength) {
    size_t n = (size + 2) / 3 * 4;
    // Two characters of CR LF for every line after the first; an empty encoding has no line at all.
    if (lineLength > 0 && n > 0) {
        const size_t line = static_cast<size_t>(lineLength);
        n += (n + line - 1) / line * 2 - 2;
    }
    return n;
}

}  // namespace

size_t Base64Encode(const void* source, size_t size, char* destination, size_t destinationSize, int lineLength,
                    int* resultCode) {
    // A null source is accepted when size is 0; that encodes to nothing with kBase64Ok. This check
    // comes before the size query, so a query can fail too.
    if (size > kMaxSize || (size > 0 && !source)) {
        SetResult(resultCode, kBase64BufferTooSmall);
        return 0;
    }
    const size_t needed = EncodedSize(size, lineLength);
    // Set before the query and the capacity check, so later paths only have to overwrite it on
    // failure.
    SetResult(resultCode, kBase64Ok);
    if (!destination)
        return needed;
    if (destinationSize < needed) {
        SetResult(resultCode, kBase64BufferTooSmall);
        return 0;
    }

    const auto* in = static_cast<const unsigned char*>(source);
    const size_t line = lineLength > 0 ? static_cast<size_t>(lineLength) : 0;
    size_t out = 0;
    size_t onLine = 0;
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // The first byte goes into the top bits, so the shifts by 18, 12, 6 and 0 yield the
        // characters in output order: "Man" is 0x4D616E and becomes "TWFu".
        const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        destination[out++] = kAlphabet[(group >> 18) & 63];
        destination[out++] = kAlphabet[(group >> 12) & 63];
        destination[out++] = kAlphabet[(group >> 6) & 63];
        destination[out++] = kAlphabet[group & 63];
        onLine += 4;
        // A break only between lines: none after the last one, so nothing is written past the returned length.
        if (line > 0 && onLine >= line && i + 3 < size && out + 2 <= destinationSize) {
            destination[out++] = '\r';
            destination[out++] = '\n';
            onLine = 0;
        }
    }
    // Zero, one or two bytes are left here. The missing ones count as zero bits: a lone "M" gives
    // the group 0x4D0000 and the text "TQ==".
    const size_t rest = size - i;
    if (rest > 0) {
        uint32_t group = uint32_t{in[i]} << 16;
        if (rest == 2)
            group |= uint32_t{in[i + 1]} << 8;
        destination[out++] = kAlphabet[(group >> 18) & 63];
        destination[out++] = kAlphabet[(group >> 12) & 63];
        destination[out++] = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        destination[out++] = '=';
    }
    // Equal to the needed size when the line length is a multiple of 4; other lengths make longer lines (a break
    // comes only after a whole group), so fewer breaks: the length written is what the caller may read.
    return out;
}

// Only the low four bits of flags select the mode, so flags of 0 use lineLength, where 0 means no
// breaks.
size_t Base64EncodeEx(const void* source, size_t size, char* destination, size_t destinationSize, int flags,
                      int lineLength, int* resultCode) {
    int line = 0;
    switch (flags & 0xF) {
        case kBase64LineGiven:
            line = lineLength < 0 ? 64 : lineLength;
            break;
        case kBase64Line64:
            line = 64;
            break;
        case kBase64Line76:
            line = 76;
            break;
        default:  // kBase64LineNone and the unassigned values
            line = 0;
            break;
    }
    return Base64Encode(source, size, destination, destinationSize, line, resultCode);
}

// 66 bytes fill the 88 characters exactly; a 67th needs 92, and the call returns 0 with nothing
// written.
size_t Base64EncodeFixed(const void* source, size_t size, char* destination) {
    return Base64Encode(source, size, destination, kBase64FixedSize, 0, nullptr);
}

size_t Base64Decode(void* destination, size_t length, const char* text, size_t destinationSize, int flags,
                    size_t* badPosition, int* resultCode) {
    if (length > kMaxSize || (length > 0 && !text)) {
        SetResult(resultCode, kBase64BufferTooSmall);
        return 0;
    }
    // Counts every input character, including skipped ones and padding, so it is an upper bound
    // that the destination must still meet: "TQ==" asks for 3 bytes and writes 1.
    const size_t needed = (length + 3) / 4 * 3;
    SetResult(resultCode, kBase64Ok);
    if (!destination)
        return needed;
    if (destinationSize < needed) {
        SetResult(resultCode, kBase64BufferTooSmall);
        return 0;
    }

    auto* out = static_cast<unsigned char*>(destination);
    size_t written = 0;
    uint32_t values[4] = {};
    int count = 0;
    int padding = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        const int value = DecodeValue(static_cast<unsigned char>(c));
        if (value >= 0) {
            values[count++] = static_cast<uint32_t>(value);
        } else if (c == '=') {
            // Padding takes a slot as zero bits, so the group still fills up to four, and the
            // count of it decides how many bytes are kept.
            values[count++] = 0;
            ++padding;
        } else if (c == '\r' || c == '\n') {
            continue;
        } else {
            const int strictFlag = IsDecodeBlank(c) ? kBase64StrictBlanks : kBase64StrictOther;
            if (flags & strictFlag) {
                // The offset is an index into text that counts skipped characters too. Bytes of
                // earlier groups are already in the destination, although the call returns 0.
                if (badPosition)
                    *badPosition = i;
                SetResult(resultCode, kBase64InvalidData);
                return 0;
            }
            continue;
        }
        if (count < 4)
            continue;

        const uint32_t group = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        const int bytes = padding == 0 ? 3 : padding == 1 ? 2 : 1;
        for (int b = 0; b < bytes && written < destinationSize; ++b) {
            out[written++] = static_cast<unsigned char>(group >> (16 - 8 * b));
        }
        // A padded group is the end of the data.
        if (padding > 0)
            return written;
        // Only count needs resetting: padding is still 0 here because a padded group has returned,
        // and the old values are overwritten as the next group fills.
        count = 0;
    }

    // Characters left over at the end, when the text was not padded: each whole byte they hold is kept.
    const int real = count - padding;
    // One character carries 6 bits, less than a byte.
    if (real == 1) {
        SetResult(resultCode, kBase64IncompleteStream);
        return 0;
    }
    if (real >= 2) {
        // With two characters, values[2] may still hold the previous group's value, so zero is
        // used instead. "TQ" gives 0x4D0000 and one byte, "TWE" gives 0x4D6100 and two.
        const uint32_t group = (values[0] << 18) | (values[1] << 12) | (real == 3 ? values[2] << 6 : 0);
        for (int b = 0; b < real - 1 && written < destinationSize; ++b) {
            out[written++] = static_cast<unsigned char>(group >> (16 - 8 * b));
        }
    }
    return written;
}

size_t Base64DecodeSimple(const char* text, size_t length, void* destination, size_t destinationSize) {
    return Base64Decode(destination, length, text, destinationSize, 0, nullptr, nullptr);
}

size_t Base64DecodeEx(void* destination, size_t length, const char* text, size_t destinationSize, int flags,
                      size_t* badPosition, int* resultCode) {
    return Base64Decode(destination, length, text, destinationSize, flags, badPosition, resultCode);
}

// The returned text is a constant with static lifetime, so the caller must not free it.
const char* Base64GetErrorString(int code, size_t* length) {
    for (const ErrorEntry& entry : kErrors) {
        if (entry.code == code) {
            if (length)
                *length = entry.length;
            return entry.message;
        }
    }
    if (length)
        *length = 0;
    return "";
}

const char* Base64GetErrorText(int code) {
    return Base64GetErrorString(code, nullptr);
}

size_t Base64GetErrorLength(int code) {
    size_t length = 0;
    Base64GetErrorString(code, &length);
    return length;
}
