// Base64 (standard alphabet, '=' padding) with optional CR LF line breaks, and its result codes.
#pragma once

#include <cstddef>

// Result codes; Base64GetErrorString gives their messages.
enum Base64Result : int {
    kBase64Ok = 0,
    kBase64BufferTooSmall = 1,
    kBase64IncompleteStream = 2,
    kBase64InvalidData = 3,
};

// Decoding flags: stop with kBase64InvalidData at a blank (backspace, tab, vertical tab, space), or at any other
// character outside the alphabet, instead of skipping it. CR and LF are always skipped.
constexpr int kBase64StrictBlanks = 0x200;
constexpr int kBase64StrictOther = 0x100;

// The line lengths Base64EncodeEx chooses from the low four bits of its flags.
enum Base64LineMode : int {
    kBase64LineGiven = 0,  // the lineLength argument; a negative one means 64
    kBase64LineNone = 1,
    kBase64Line64 = 2,
    kBase64Line76 = 3,
};

// The destination size Base64EncodeFixed writes into.
constexpr size_t kBase64FixedSize = 88;

// Encodes size bytes. With a null destination returns the size the encoding needs; when destinationSize is
// below that returns 0 with kBase64BufferTooSmall; else writes the encoding and returns its length. A lineLength
// above 0 breaks lines with CR LF after every full line that more output follows. The output is not
// NUL-terminated. resultCode may be null.
size_t Base64Encode(const void* source, size_t size, char* destination, size_t destinationSize, int lineLength,
                    int* resultCode);
// Base64Encode with the line length chosen by the low four bits of flags (Base64LineMode; other values: no
// breaks).
size_t Base64EncodeEx(const void* source, size_t size, char* destination, size_t destinationSize, int flags,
                      int lineLength, int* resultCode);
// Base64Encode into a destination of kBase64FixedSize characters, without line breaks.
size_t Base64EncodeFixed(const void* source, size_t size, char* destination);

// Decodes length characters of text. With a null destination returns the size decoding may need (three bytes
// per four characters, rounded up); when destinationSize is below that returns 0 with kBase64BufferTooSmall.
// Else returns the bytes written; on an error 0, with the result code and, for kBase64InvalidData, the offending
// character's offset in badPosition. Decoding ends at the first padded group. Trailing characters that do not
// fill a group give the whole bytes they hold; a single one holds none and fails with kBase64IncompleteStream.
// The out pointers may be null.
size_t Base64Decode(void* destination, size_t length, const char* text, size_t destinationSize, int flags,
                    size_t* badPosition, int* resultCode);
// Base64Decode with flags 0 and no out values.
size_t Base64DecodeSimple(const char* text, size_t length, void* destination, size_t destinationSize);
size_t Base64DecodeEx(void* destination, size_t length, const char* text, size_t destinationSize, int flags,
                      size_t* badPosition, int* resultCode);

// The message of a result code and, when length is not null, its length; "" and 0 for an unknown code.
const char* Base64GetErrorString(int code, size_t* length);
const char* Base64GetErrorText(int code);
size_t Base64GetErrorLength(int code);
