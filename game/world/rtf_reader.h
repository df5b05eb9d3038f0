// A small Rich Text Format reader: extracts a document's plain text and hands it to a sink one character at a time;
// formatting is recognised only as far as needed to skip it. Each call has its own state (any thread).
#pragma once

#include <cstddef>

namespace RtfReader {

using Sink = void (*)(void* context, char c);

// Result codes of Parse.
enum Result : int {
    kOk = 0,              // read completely, every group closed
    kStackUnderflow = 1,  // a group closed that was never opened
    kStackOverflow = 2,   // more than 32 groups open at once
    kUnmatchedBrace = 3,  // the input ended inside an open group
    kInvalidHex = 4,      // a character of a hexadecimal escape is not a hexadecimal digit
    kBadTable = 5,        // a control word of the table has an unknown kind or special index
    kAssertion = 6,       // an input mode that allows no plain character
    kEndOfFile = 7,       // the input ended directly after a backslash
};

// Reads the bytes, passing each character of the text to the sink (none: nothing is passed); the first error ends
// reading, and what was passed before it stays with the sink.
int Parse(const char* bytes, size_t size, Sink sink, void* context);
// Parse, then "error %d parsing rtf" or "Parsed RTF file OK" on the standard output; always 1.
int ReadFile(const char* bytes, size_t size, Sink sink, void* context);

}  // namespace RtfReader
