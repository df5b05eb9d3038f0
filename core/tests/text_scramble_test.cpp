// The keyless scrambler: it round-trips, varies with the seed, and reads records with older writers' fillers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text_scramble.h"

TEST(TextScramble, RoundTripsAndSkipsFillers) {
    uint8_t a[64], b[64];
    const char text[] = "[12,-5,33]\xE4";
    const size_t na = ScrambleText(text, std::strlen(text), 1, a, sizeof a);
    const size_t nb = ScrambleText(text, std::strlen(text), 99, b, sizeof b);
    ASSERT_EQ(na, kScrambleHeaderSize + std::strlen(text));
    EXPECT_NE(std::memcmp(a + kScrambleHeaderSize, b + kScrambleHeaderSize, na - kScrambleHeaderSize), 0);
    EXPECT_EQ(UnscrambleText(a, na), text);
    std::string hex;
    AppendHex(b, nb, &hex);
    uint8_t back[64];
    ASSERT_EQ(HexToBytes(hex.c_str(), back, sizeof back), nb);
    EXPECT_EQ(UnscrambleText(back, nb), text);

    // An older writer's filler (a byte 1..7 scrambled in the stream) is skipped.
    uint8_t f[16] = {1, 5, 0, 0, 0};
    int32_t state = ScrambleStateFromSeed(5);
    f[5] = uint8_t(3 ^ ScrambleKeyByte(&state));
    f[6] = uint8_t('x' ^ ScrambleKeyByte(&state));
    EXPECT_EQ(UnscrambleText(f, 7), "x");

    EXPECT_EQ(ScrambleText("toolong", 7, 1, a, kScrambleHeaderSize + 6), 0u);
    EXPECT_EQ(ScrambleText("a\x02", 2, 1, a, sizeof a), 0u);  // would read back as a filler
    EXPECT_EQ(UnscrambleText(a, 3), "");
}
