// The stream cipher: Schrage-form generator, byte steps, start body and the receiving key exchange.
#include "net/stream_cipher.h"

#include <sys/random.h>

#include <cstdio>

#include "net/cipher_constants.h"
#include "platform/os/byte_order.h"

uint32_t CipherStep(uint32_t x) {
    // Unsigned arithmetic throughout: a negative difference wraps, as both ends compute it.
    uint32_t result = kCipherMultiplier * (x % kCipherQuotient) - kCipherRemainder * (x / kCipherQuotient);
    if (result == 0)
        result += kCipherModulus;
    return result;
}

namespace {

// Steps 1-3 of a byte: returns the key byte and the index that was stepped.
inline uint8_t NextKeyByte(CipherState& s) {
    const uint32_t k = s.w[3] & 3;
    s.w[k] = CipherStep(s.w[k]);
    return static_cast<uint8_t>(s.w[k] >> 8);
}

// Steps 4-6: the selector is read again, since stepping w3 may have changed it.
inline void MixPlain(CipherState& s, uint8_t plain) {
    const uint32_t k = s.w[3] & 3;
    s.w[k] += plain;
    s.w[3] += 1;
}

}  // namespace

uint8_t EncipherByte(CipherState& state, uint8_t plain) {
    const uint8_t c = plain ^ NextKeyByte(state);
    MixPlain(state, plain);
    return c;
}

uint8_t DecipherByte(CipherState& state, uint8_t cipher) {
    const uint8_t p = cipher ^ NextKeyByte(state);
    MixPlain(state, p);
    return p;
}

void EncipherBytes(CipherState& state, const uint8_t* in, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = EncipherByte(state, in[i]);
}

void DecipherBytes(CipherState& state, const uint8_t* in, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = DecipherByte(state, in[i]);
}

void AdvanceCipher(CipherState& state, const uint8_t* plain, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        NextKeyByte(state);
        MixPlain(state, plain[i]);
    }
}

CipherState CipherStateFromKey(const uint8_t key[kCipherKeySize]) {
    CipherState s;
    for (int i = 0; i < 4; ++i)
        s.w[i] = os::LoadLE32(key + 4 * i);
    return s;
}

void CipherKeyFromState(const CipherState& state, uint8_t key[kCipherKeySize]) {
    for (int i = 0; i < 4; ++i)
        os::StoreLE32(key + 4 * i, state.w[i]);
}

int MakeCipherStartBody(uint32_t padSeed, uint32_t keySeed, uint8_t* body, uint8_t key[kCipherKeySize]) {
    int n = 0;
    uint32_t x = CipherStep(padSeed);
    const int padLength = static_cast<int>((x >> 8) & 63);
    for (int i = 0; i < padLength; ++i) {
        x = CipherStep(x);
        // mod 254 keeps pad bytes clear of the end mark 255 (and of 254).
        body[n++] = static_cast<uint8_t>((x >> 8) % 254);
    }
    body[n++] = kCipherEndMark;
    CipherState k;
    x = keySeed;
    for (int i = 0; i < 4; ++i) {
        const uint32_t x1 = CipherStep(x);
        const uint32_t x2 = CipherStep(x1);
        k.w[i] = (((x1 >> 8) % kCipherKeyHalfModulus) << 16) | ((x2 >> 8) % kCipherKeyHalfModulus);
        x = x2;
    }
    CipherKeyFromState(k, key);
    for (int i = 0; i < kCipherKeySize; ++i)
        body[n++] = key[i];
    return n;
}

uint32_t CipherRandomSeed() {
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed))
        return seed;
    // getrandom can only fail on very old kernels; the device file is the same source.
    if (FILE* f = std::fopen("/dev/urandom", "rb")) {
        if (std::fread(&seed, sizeof seed, 1, f) != 1)
            seed = 0;
        std::fclose(f);
    }
    return seed;
}

int AcceptCipherStart(CipherState& state, uint8_t pendingKey[kCipherKeySize], int& keyProgress, const uint8_t* data,
                      int n) {
    int used = 0;
    while (used < n && keyProgress < 0) {
        if (DecipherByte(state, data[used++]) == kCipherEndMark)
            keyProgress = 0;
    }
    while (used < n && keyProgress >= 0 && keyProgress < kCipherKeySize)
        pendingKey[keyProgress++] = DecipherByte(state, data[used++]);
    if (keyProgress == kCipherKeySize && used > 0)
        state = CipherStateFromKey(pendingKey);
    return used;
}
