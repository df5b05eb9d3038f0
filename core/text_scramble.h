// The keyless text scrambler shared by every client: a seeded Park-Miller keystream XORed over the bytes, carried
// as upper-case hexadecimal. Chat item links travel in this form between clients, and the older saved-password
// records use it too. It hides text from a casual look only; it protects nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A record: byte 0 = 1, bytes 1..4 the seed (least significant first), then the scrambled bytes. Readers skip
// filler bytes 1..7 (older writers put them before some bytes); text bytes are 8 or more.
constexpr size_t kScrambleHeaderSize = 5;

// One keystream step: advances state and returns the key byte.
uint8_t ScrambleKeyByte(int32_t* state);
// The generator's state for a record's seed word (its low 31 bits).
int32_t ScrambleStateFromSeed(uint32_t seed);

// Scrambles length bytes of text with seed into record (no fillers) and returns the record's length; 0 when the
// record (size bytes) cannot hold it or a text byte is below 8 (it would read back as a filler).
size_t ScrambleText(const char* text, size_t length, uint32_t seed, uint8_t* record, size_t size);
// The text of a record of length bytes, fillers skipped; empty when the record is shorter than its header or its
// byte 0 is not 1.
std::string UnscrambleText(const uint8_t* record, size_t length);

// Appends "%02X" of each byte.
void AppendHex(const uint8_t* bytes, size_t count, std::string* text);
// Converts hexadecimal pairs (either case) into bytes, at most size - 1 of them, and NUL-terminates; the
// conversion stops at the first pair that is not hexadecimal. Returns the number of bytes.
size_t HexToBytes(const char* text, uint8_t* bytes, size_t size);
