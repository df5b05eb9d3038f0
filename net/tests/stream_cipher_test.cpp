// Stream cipher: generator values, byte steps, the start body and the receiving key exchange.
#include "net/stream_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/cipher_constants.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool SameState(const CipherState& a, const CipherState& b) {
    return std::memcmp(a.w, b.w, sizeof a.w) == 0;
}

TEST(CipherStepTest, FollowsTheMinimalStandardGeneratorAndItsQuirks) {
    // Seed 1 gives the published minimal-standard sequence.
    const uint32_t sequence[] = {16807u, 282475249u, 1622650073u, 984943658u, 1144108930u};
    uint32_t x = 1;
    for (uint32_t expected : sequence) {
        x = CipherStep(x);
        EXPECT_EQ(x, expected);
    }
    // 0 maps to M (the zero result gets M added); a negative difference wraps instead of adding M.
    EXPECT_EQ(CipherStep(0), kCipherModulus);
    EXPECT_EQ(CipherStep(2147483646u), 4294967296ull - 16807u);
}

TEST(CipherByteTest, FirstBytesFromTheZeroStateMatchAHandComputation) {
    // From zero, each of w0..w2 steps to M, whose bits 8..15 are 0xff; the fourth byte steps w3 = 3.
    CipherState s;
    Bytes out(5);
    const Bytes plain = {'A', 'B', 'C', 'D', 'E'};
    EncipherBytes(s, plain.data(), out.data(), plain.size());
    EXPECT_EQ(out, (Bytes{0xbe, 0xbd, 0xbc, 0x80, 0x6b}));
    EXPECT_EQ(s.w[0], 2147483712u);
    EXPECT_EQ(s.w[3], 50423u);
}

TEST(CipherByteTest, SelectorWordStepAddsThePlainByteToTheNewlySelectedWord) {
    CipherState s;
    s.w[3] = 3;  // w3 AND 3 = 3: w3 itself is stepped, to 50421, whose low bits select w1
    EXPECT_EQ(EncipherByte(s, 0x10), 0xd4);
    EXPECT_EQ(s.w[0], 0u);
    EXPECT_EQ(s.w[1], 0x10u);
    EXPECT_EQ(s.w[2], 0u);
    EXPECT_EQ(s.w[3], 50422u);
}

TEST(CipherByteTest, DecipheringRestoresThePlainBytesAndEndsInTheSameState) {
    CipherState start;
    start.w[0] = 0x12345678;
    start.w[1] = 7;
    start.w[2] = 0xffffffff;
    start.w[3] = 2;
    Bytes plain(300);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 37 + 1);
    CipherState enc = start, dec = start, adv = start;
    Bytes cipher(plain.size()), back(plain.size());
    EncipherBytes(enc, plain.data(), cipher.data(), plain.size());
    EXPECT_NE(cipher, plain);
    DecipherBytes(dec, cipher.data(), back.data(), cipher.size());
    EXPECT_EQ(back, plain);
    EXPECT_TRUE(SameState(enc, dec));
    AdvanceCipher(adv, plain.data(), plain.size());
    EXPECT_TRUE(SameState(enc, adv));
}

TEST(CipherStartTest, BodyHasPadBelow254ThenEndMarkThenKey) {
    // Expected values computed independently from the generator's definition.
    uint8_t body[kCipherMaxStartSize];
    uint8_t key[kCipherKeySize];
    const int n = MakeCipherStartBody(39, 1, body, key);  // seed 39 gives an empty pad
    ASSERT_EQ(n, 17);
    EXPECT_EQ(body[0], kCipherEndMark);
    const CipherState k = CipherStateFromKey(key);
    EXPECT_EQ(k.w[0], 0x0041d72au);
    EXPECT_EQ(k.w[1], 0xbd4cb872u);
    EXPECT_EQ(k.w[2], 0x35b3087eu);
    EXPECT_EQ(k.w[3], 0x05e8ea13u);
    EXPECT_EQ(std::memcmp(body + 1, key, 16), 0);
    // Key halves are reduced below the modulus.
    for (uint32_t w : k.w) {
        EXPECT_LT(w >> 16, kCipherKeyHalfModulus);
        EXPECT_LT(w & 0xffff, kCipherKeyHalfModulus);
    }

    for (uint32_t seed : {1u, 2u, 1000u, 123456789u, 4000000000u}) {
        const int len = MakeCipherStartBody(seed, seed, body, key);
        ASSERT_GE(len, 17);
        ASSERT_LE(len, 80);
        for (int i = 0; i < len - 17; ++i)
            EXPECT_LT(body[i], 254) << "seed " << seed;
        EXPECT_EQ(body[len - 17], kCipherEndMark);
    }
}

class KeyExchangeTest : public ::testing::Test {
protected:
    // The wire bytes after the start byte: the body enciphered under the zero state, then data under the key.
    void SetUp() override {
        uint8_t body[kCipherMaxStartSize];
        uint8_t key[kCipherKeySize];
        const int n = MakeCipherStartBody(12345, 678, body, key);
        CipherState s;
        wire_.resize(static_cast<size_t>(n));
        EncipherBytes(s, body, wire_.data(), static_cast<size_t>(n));
        key_ = CipherStateFromKey(key);
        CipherState k = key_;
        const Bytes data = {'d', 'a', 't', 'a'};
        Bytes enc(4);
        EncipherBytes(k, data.data(), enc.data(), 4);
        wire_.insert(wire_.end(), enc.begin(), enc.end());
    }
    // Feeds the wire in segments of the given sizes; returns the plain data bytes kept.
    Bytes Feed(const std::vector<size_t>& segments, CipherState* state) {
        uint8_t pending[kCipherKeySize];
        int progress = -1;
        Bytes kept;
        size_t at = 0;
        for (size_t segment : segments) {
            Bytes chunk(wire_.begin() + static_cast<long>(at), wire_.begin() + static_cast<long>(at + segment));
            at += segment;
            int used = 0;
            if (progress < kCipherKeySize)
                used = AcceptCipherStart(*state, pending, progress, chunk.data(), static_cast<int>(chunk.size()));
            DecipherBytes(*state, chunk.data() + used, chunk.data() + used, chunk.size() - used);
            kept.insert(kept.end(), chunk.begin() + used, chunk.end());
        }
        return kept;
    }
    Bytes wire_;
    CipherState key_;
};

TEST_F(KeyExchangeTest, SplitOverThreeReceivesGivesTheSameStateAsOne) {
    CipherState whole, split;
    const Bytes a = Feed({wire_.size()}, &whole);
    // The last 17 bytes of the start (end mark and key) arrive in three segments, the data with the last.
    const size_t pad = wire_.size() - 4 - 17;
    const Bytes b = Feed({pad + 5, 6, 6 + 4}, &split);
    EXPECT_EQ(a, (Bytes{'d', 'a', 't', 'a'}));
    EXPECT_EQ(b, a);
    EXPECT_TRUE(SameState(whole, split));
}

TEST_F(KeyExchangeTest, WithoutTheEndMarkNothingIsKept) {
    CipherState s;
    uint8_t pending[kCipherKeySize];
    int progress = -1;
    Bytes pad(40, 0x33);
    // Enciphered bytes that never decipher to 255 stay in the pad.
    CipherState enc;
    Bytes wire(40);
    EncipherBytes(enc, pad.data(), wire.data(), 40);
    EXPECT_EQ(AcceptCipherStart(s, pending, progress, wire.data(), 40), 40);
    EXPECT_EQ(progress, -1);
}

}  // namespace
