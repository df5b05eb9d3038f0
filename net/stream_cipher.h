// The byte-wise stream cipher of a server link: generator, per-byte steps, start message and key exchange.
#pragma once

#include <cstddef>
#include <cstdint>

// One direction's state: four generator words; w[3] also selects the word used for each byte.
struct CipherState {
    uint32_t w[4] = {0, 0, 0, 0};
};

inline constexpr uint8_t kCipherStartByte = 11;  // first byte of a start message, sent in clear
inline constexpr uint8_t kCipherEndMark = 255;   // ends the pad
inline constexpr int kCipherKeySize = 16;
inline constexpr int kCipherMaxPad = 63;
// The longest start message: start byte, pad, end mark and key.
inline constexpr int kCipherMaxStartSize = 1 + kCipherMaxPad + 1 + kCipherKeySize;

// The generator step G(x).
uint32_t CipherStep(uint32_t x);

uint8_t EncipherByte(CipherState& state, uint8_t plain);
uint8_t DecipherByte(CipherState& state, uint8_t cipher);
// In place is allowed (out == in).
void EncipherBytes(CipherState& state, const uint8_t* in, uint8_t* out, size_t n);
void DecipherBytes(CipherState& state, const uint8_t* in, uint8_t* out, size_t n);
// Moves the state on as enciphering these plain bytes would, without producing output.
void AdvanceCipher(CipherState& state, const uint8_t* plain, size_t n);

// Key bytes are the four words w0..w3, each little-endian.
CipherState CipherStateFromKey(const uint8_t key[kCipherKeySize]);
void CipherKeyFromState(const CipherState& state, uint8_t key[kCipherKeySize]);

// Builds the plain start body (pad, end mark, key) from two seeds into body (room for
// kCipherMaxStartSize - 1 bytes) and returns its length; key receives the 16 key bytes.
int MakeCipherStartBody(uint32_t padSeed, uint32_t keySeed, uint8_t* body, uint8_t key[kCipherKeySize]);

// An unpredictable 32-bit seed from the operating system's random source.
uint32_t CipherRandomSeed();

// Receiving side of a peer's start message. keyProgress is -1 while the pad is being skipped, then
// the number of key bytes received. Feeds the enciphered bytes data[0..n) through the exchange and
// returns how many it took; once 16 key bytes are in, state becomes the received key. The exchange
// may be split over any number of calls.
int AcceptCipherStart(CipherState& state, uint8_t pendingKey[kCipherKeySize], int& keyProgress, const uint8_t* data,
                      int n);
