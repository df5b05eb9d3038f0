// Tests of base64: the RFC 4648 vectors, line breaks, decoding flags and the result messages.
#include "core/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Asks for the size with a null destination, then encodes into a buffer of that size plus
// extraRoom and checks that both calls give the same length. '#' is not a base64 character, so a
// byte the encoder left alone stays visible. For that reason the whole buffer is returned, not
// just the encoded part.
std::string Encode(const std::string& data, int flags, int lineLength = 0, size_t extraRoom = 0) {
    const size_t needed = Base64EncodeEx(data.data(), data.size(), nullptr, 0, flags, lineLength, nullptr);
    std::string out(needed + extraRoom, '#');
    // Starts as something other than success, so the check below also proves that the encoder
    // stored a code.
    int code = -1;
    const size_t length = Base64EncodeEx(data.data(), data.size(), out.data(), out.size(), flags, lineLength, &code);
    EXPECT_EQ(code, kBase64Ok);
    EXPECT_EQ(length, needed);
    return out;
}

struct Vector {
    const char* plain;
    const char* encoded;
};

// Lengths 0 to 6 cover each remainder modulo 3 at least twice: remainder 1 ends in two pads, 2 in
// one and 0 in none. "foob" is the full group "foo", Zm9v, followed by "b", Yg==.
const Vector kRfc4648TestCases[] = {Vector{"", ""},
                                    Vector{"f", "Zg=="},
                                    Vector{"fo", "Zm8="},
                                    Vector{"foo", "Zm9v"},
                                    Vector{"foob", "Zm9vYg=="},
                                    Vector{"fooba", "Zm9vYmE="},
                                    Vector{"foobar", "Zm9vYmFy"}};

TEST(Rfc4648Test, EncodesAndDecodes) {
    const auto name = [](const auto& info) { return "Length" + std::to_string(std::strlen(info.param.plain)); };
    for (size_t i = 0; i < std::size(kRfc4648TestCases); ++i) {
        const Vector& param = kRfc4648TestCases[i];
        SCOPED_TRACE(name(::testing::TestParamInfo<Vector>(param, i)));
        const std::string plain = param.plain;
        const std::string encoded = param.encoded;
        EXPECT_EQ(Base64Encode(plain.data(), plain.size(), nullptr, 0, 0, nullptr), encoded.size());
        EXPECT_EQ(Encode(plain, kBase64LineNone), encoded);

        // The size query goes by the text length: "Zg==" asks for 3 bytes although it decodes to
        // 1. The comparison below therefore takes only the first length bytes of the buffer.
        std::vector<unsigned char> decoded(
            Base64Decode(nullptr, encoded.size(), encoded.data(), 0, 0, nullptr, nullptr));
        int code = -1;
        const size_t length =
            Base64Decode(decoded.data(), encoded.size(), encoded.data(), decoded.size(), 0, nullptr, &code);
        EXPECT_EQ(code, kBase64Ok);
        EXPECT_EQ(std::string(decoded.begin(), decoded.begin() + length), plain);
    }
}

// The encoding of n bytes of 0xFF is all '/' with the padding the length calls for.
std::string Slashes(size_t characters) {
    return std::string(characters, '/');
}

TEST(Base64Lines, BreaksOnlyBetweenFullLines) {
    // 57 bytes make exactly one 76-character line.
    EXPECT_EQ(Encode(std::string(57, '\xFF'), kBase64Line76), Slashes(76));
    // 48 bytes make one 64-character line, with no trailing break in an exact destination...
    EXPECT_EQ(Encode(std::string(48, '\xFF'), kBase64Line64), Slashes(64));
    // ...nor in a larger one: nothing is written past the returned length.
    EXPECT_EQ(Encode(std::string(48, '\xFF'), kBase64Line64, 0, 6), Slashes(64) + "######");
    // The first 48 bytes fill the line. The last 0xFF splits into 111111 and 11, which zeros
    // extend to 110000, giving '/' and 'w' and then two pads.
    EXPECT_EQ(Encode(std::string(49, '\xFF'), kBase64Line64), Slashes(64) + "\r\n/w==");
    EXPECT_EQ(Encode(std::string(58, '\xFF'), kBase64Line76), Slashes(76) + "\r\n/w==");
    // Two full lines get one break between them and none at the end.
    EXPECT_EQ(Encode(std::string(96, '\xFF'), kBase64Line64), Slashes(64) + "\r\n" + Slashes(64));
}

TEST(Base64Lines, FlagsChooseTheLineLength) {
    const std::string data(60, '\xFF');  // 80 characters
    EXPECT_EQ(Encode(data, kBase64LineNone), Slashes(80));
    EXPECT_EQ(Encode(data, 0x5), Slashes(80)) << "an unassigned mode has no breaks";
    // In this mode a negative length falls back to 64, which splits the 80 characters into 64 +
    // 16, while 0 turns the breaks off.
    EXPECT_EQ(Encode(data, kBase64LineGiven, -1), Slashes(64) + "\r\n" + Slashes(16)) << "negative means 64";
    EXPECT_EQ(Encode(data, kBase64LineGiven, 40), Slashes(40) + "\r\n" + Slashes(40));
    EXPECT_EQ(Encode(data, kBase64LineGiven, 0), Slashes(80));
    EXPECT_EQ(Encode(data, 0x10 | kBase64Line76), Slashes(76) + "\r\n" + Slashes(4)) << "only the low bits count";
}

TEST(Base64Lines, LineLengthNotAMultipleOfFourReturnsWhatWasWritten) {
    // A break follows whole groups only: lines of 6 become lines of 8, so fewer breaks than the size allows.
    const std::string data(12, '\xFF');  // 16 characters
    // The size query works with the length as given: 16 characters in lines of 6 allow for two
    // breaks of 2 bytes each.
    const size_t needed = Base64Encode(data.data(), data.size(), nullptr, 0, 6, nullptr);
    EXPECT_EQ(needed, 16u + 4u);
    std::string out(needed, '#');
    // Only one break is written, after 8 characters, so the text takes 8 + 2 + 8 = 18 of the 20
    // bytes. The returned length, not the size asked for, marks its end.
    const size_t length = Base64Encode(data.data(), data.size(), out.data(), out.size(), 6, nullptr);
    EXPECT_EQ(out.substr(0, length), Slashes(8) + "\r\n" + Slashes(8));
}

TEST(Base64Encode, RefusesASmallDestination) {
    char out[8];
    std::memset(out, '#', sizeof(out));
    int code = -1;
    // "foobar" needs 8 characters. With room for 7 the call fails as a whole instead of writing
    // the one group that would fit, so the first byte is still '#'.
    EXPECT_EQ(Base64Encode("foobar", 6, out, 7, 0, &code), 0u);
    EXPECT_EQ(code, kBase64BufferTooSmall);
    EXPECT_EQ(out[0], '#');

    // The extra '#' at the end reveals a write past kBase64FixedSize. 66 bytes are 22 groups, or
    // 88 characters; a 67th byte would start another group and make 92, which is refused.
    std::string fixed(kBase64FixedSize + 1, '#');
    const std::string fits(66, 'a');
    EXPECT_EQ(Base64EncodeFixed(fits.data(), fits.size(), fixed.data()), 88u);
    EXPECT_EQ(fixed.back(), '#');
    const std::string tooLong(67, 'a');
    EXPECT_EQ(Base64EncodeFixed(tooLong.data(), tooLong.size(), fixed.data()), 0u);
}

struct DecodeCase {
    const char* name;
    const char* text;
    int flags;
    const char* expected;  // the bytes, when the code is ok
    int code;
    // Index of the refused character, counted from 0 in the text. It is compared only when the
    // code is kBase64InvalidData; the other rows leave it at 0.
    size_t badPosition;
};

// The strict flags act separately: one refuses spaces and tabs, the other characters such as '!',
// and line breaks pass under both. Without padding, the tail "YmE" still carries two whole bytes,
// but a lone "Y" holds just 6 bits, less than a byte, so that stream is incomplete.
const DecodeCase kBase64DecodeTestCases[] = {
    DecodeCase{"TwoPadsGiveOneByte", "Zg==", 0, "f", kBase64Ok, 0},
    DecodeCase{"PaddedGroupEndsDecoding", "Zg==Zm9v", 0, "f", kBase64Ok, 0},
    DecodeCase{"SpaceSkippedByDefault", "Z g==", 0, "f", kBase64Ok, 0},
    DecodeCase{"SpaceRefusedWhenStrict", "Z g==", kBase64StrictBlanks, "", kBase64InvalidData, 1},
    DecodeCase{"TabRefusedWhenStrict", "Zm9v\tYmFy", kBase64StrictBlanks, "", kBase64InvalidData, 4},
    DecodeCase{"BlankFlagLetsOthersPass", "Zm9v!YmFy", kBase64StrictBlanks, "foobar", kBase64Ok, 0},
    DecodeCase{"OtherSkippedByDefault", "Zm9v!YmFy", 0, "foobar", kBase64Ok, 0},
    DecodeCase{"OtherRefusedWhenStrict", "Zm9v!YmFy", kBase64StrictOther, "", kBase64InvalidData, 4},
    DecodeCase{"LineBreaksAlwaysSkipped", "Zm9v\r\nYmFy", kBase64StrictBlanks | kBase64StrictOther, "foobar", kBase64Ok,
               0},
    DecodeCase{"UnpaddedTailKeepsItsBytes", "Zm9vYmE", 0, "fooba", kBase64Ok, 0},
    DecodeCase{"SingleTrailingCharacterIsIncomplete", "Zm9vY", 0, "", kBase64IncompleteStream, 0}};

TEST(Base64DecodeTest, DecodesOrReportsTheFault) {
    for (const DecodeCase& c : kBase64DecodeTestCases) {
        SCOPED_TRACE(c.name);
        unsigned char out[64];
        int code = -1;
        // 999 is longer than the texts in the table, so a position the decoder failed to store
        // cannot match by chance.
        size_t bad = 999;
        const size_t length = Base64Decode(out, std::strlen(c.text), c.text, sizeof(out), c.flags, &bad, &code);
        EXPECT_EQ(code, c.code);
        if (c.code == kBase64Ok) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), c.expected);
        } else {
            // A failure returns 0 even if whole groups came before the fault, as in "Zm9vY".
            EXPECT_EQ(length, 0u);
        }
        if (c.code == kBase64InvalidData) {
            EXPECT_EQ(bad, c.badPosition);
        }
    }
}

TEST(Base64Decode, SizesTheDestinationByTheTextLength) {
    // The size is rounded up to whole groups of 3 bytes: 8 characters ask for 6 although the pads
    // leave 4, and 5 characters count as two groups.
    EXPECT_EQ(Base64Decode(nullptr, 8, "Zm9vYg==", 0, 0, nullptr, nullptr), 6u);
    EXPECT_EQ(Base64Decode(nullptr, 5, "Zm9vY", 0, 0, nullptr, nullptr), 6u);

    unsigned char out[4];
    std::memset(out, 0xAA, sizeof(out));
    int code = -1;
    // "Zg==" decodes to one byte but asks for room for three.
    EXPECT_EQ(Base64Decode(out, 4, "Zg==", 2, 0, nullptr, &code), 0u);
    EXPECT_EQ(code, kBase64BufferTooSmall);
    EXPECT_EQ(out[0], 0xAA);

    EXPECT_EQ(Base64DecodeSimple("Zm9v", 4, out, 3), 3u);
    EXPECT_EQ(std::memcmp(out, "foo", 3), 0);
}

TEST(Base64Decode, RoundTripsBinaryDataWithLineBreaks) {
    std::string data;
    // As 37 is odd, the first 256 steps yield each byte value once. The 300 bytes encode to 400
    // characters, enough for five line breaks at 76.
    for (int i = 0; i < 300; ++i)
        data.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    const std::string encoded = Encode(data, kBase64Line76);
    std::vector<unsigned char> decoded(Base64DecodeEx(nullptr, encoded.size(), encoded.data(), 0, 0, nullptr, nullptr));
    // Both strict flags are set, so this succeeds only if the encoder's own line breaks are exempt
    // from them.
    const size_t length = Base64DecodeEx(decoded.data(), encoded.size(), encoded.data(), decoded.size(),
                                         kBase64StrictBlanks | kBase64StrictOther, nullptr, nullptr);
    EXPECT_EQ(std::string(decoded.begin(), decoded.begin() + length), data);
}

TEST(Base64Errors, MessagesAndLengthsByCode) {
    struct Row {
        int code;
        const char* message;
        size_t length;
    };
    // Codes 4 and -1 lie just outside the known range of 0 to 3 and give an empty string with
    // length 0, not a null pointer.
    const Row rows[] = {
        {0, "Operation was successful", 24},
        {1, "The given translation buffer was not of sufficient size", 55},
        {2, "The input did not represent a fully formed stream of octet couplings", 68},
        {3, "Invalid data", 12},
        {4, "", 0},
        {-1, "", 0},
    };
    for (const Row& row : rows) {
        size_t length = 999;
        EXPECT_STREQ(Base64GetErrorString(row.code, &length), row.message) << row.code;
        EXPECT_EQ(length, row.length) << row.code;
        // Checks the table itself, so that a miscounted length in a row is not blamed on the
        // library.
        EXPECT_EQ(std::strlen(row.message), row.length) << row.code;
        EXPECT_STREQ(Base64GetErrorText(row.code), row.message);
        EXPECT_EQ(Base64GetErrorLength(row.code), row.length);
        // The length pointer is optional; with null the message is still returned.
        EXPECT_STREQ(Base64GetErrorString(row.code, nullptr), row.message);
    }
}

}  // namespace
