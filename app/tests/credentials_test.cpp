// Tests of saved credentials: the encrypted store, the migration of the scrambled form, the hexadecimal readers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/credentials.h"
#include "core/ini_file.h"
#include "platform/os/temp_dir.h"

namespace {

// Builds a scrambled record the long way: the minimal-standard generator by plain 64-bit modular arithmetic,
// fillers where filler[i] is non-zero before character i.
std::vector<uint8_t> BuildRecord(uint32_t seed, const std::string& password, const std::vector<int>& fillers) {
    // The header is five bytes: the value 1, then all 32 bits of the seed, low byte first. Seed
    // 0x9ABCDEF1 gives 01 F1 DE BC 9A.
    std::vector<uint8_t> record = {1, uint8_t(seed), uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24)};
    // The generator runs on 31 bits, so the seed's top bit stands in the header but not in the
    // state: 0x9ABCDEF1 starts at 0x1ABCDEF1. A state below 2^31 times 16807 stays under 2^46, so
    // the product fits 64 bits before the remainder is taken.
    uint64_t state = seed & 0x7FFFFFFF;
    auto key = [&] {
        state = state * 16807 % 2147483647;
        return uint8_t(state >> 8);
    };
    for (size_t i = 0; i < password.size(); ++i) {
        // A filler uses up a key byte of its own and so shifts the key for everything after it; a
        // reader has to step the generator for fillers too. Past the end of the list there are no
        // fillers, and {} means none at all.
        if (i < fillers.size() && fillers[i])
            record.push_back(uint8_t(fillers[i] ^ key()));
        record.push_back(uint8_t(uint8_t(password[i]) ^ key()));
    }
    return record;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    AppendHex(bytes.data(), bytes.size(), &text);
    return text;
}

class CredentialsTest : public ::testing::Test {
protected:
    void SetUp() override { SetCredentialFolder(dir_ / "config/zentrix"); }
    // The folder setting outlives the fixture, so it is replaced here, before dir_ is destroyed
    // with the other members.
    void TearDown() override { SetCredentialFolder(""); }

    // An IniFile over text (kept alive by the fixture).
    IniFile& Ini(const std::string& text) {
        // LoadFromText gets a writable, zero-terminated buffer. Each call reuses both members, so
        // a reference returned by an earlier call then shows the new text.
        buffer_.assign(text.begin(), text.end());
        buffer_.push_back(0);
        ini_.LoadFromText(buffer_.data());
        return ini_;
    }

    os::TempDir dir_{"credentials"};
    // Declared before ini_ and therefore destroyed after it: the text outlasts the table loaded
    // from it.
    std::vector<char> buffer_;
    IniFile ini_;
};

TEST_F(CredentialsTest, UnscramblesAnIndependentlyBuiltRecord) {
    const std::string password = "S3cr\xE9t\xFF!";
    // Eight characters and five fillers make 5 + 8 + 5 = 18 bytes. The seed has its top bit set,
    // which exercises the 31-bit mask.
    std::vector<uint8_t> record = BuildRecord(0x9ABCDEF1u, password, {3, 0, 7, 1, 0, 0, 5, 2});
    EXPECT_EQ(UnscramblePassword(record.data(), record.size()), password);
    // The record begins with 1, which is not printable, so the text is read as a scrambled record
    // and not as a plain password.
    EXPECT_EQ(PasswordFromHex(Hex(record).c_str()), password);
}

TEST_F(CredentialsTest, ScrambleRoundTripsAndDiffersEachTime) {
    // The last password has 22 characters, the longest length accepted: the 23-character one below
    // gives 0.
    const char* passwords[] = {"a", "hunter2", "\x80\x81\xFE\xFF high bytes", "exactly22characters!!!"};
    for (const char* password : passwords) {
        uint8_t first[kScrambledRecordSize], second[kScrambledRecordSize];
        size_t n1 = ScramblePassword(first, password, sizeof(first));
        size_t n2 = ScramblePassword(second, password, sizeof(second));
        ASSERT_GT(n1, 5u) << password;
        EXPECT_LE(n1, kScrambledRecordSize);
        EXPECT_EQ(UnscramblePassword(first, n1), password);
        EXPECT_EQ(UnscramblePassword(second, n2), password);
        // Lengths are compared first, so memcmp only sees two records of equal size.
        EXPECT_TRUE(n1 != n2 || std::memcmp(first, second, n1) != 0) << password;
    }
    uint8_t record[kScrambledRecordSize];
    EXPECT_EQ(ScramblePassword(record, "twenty-three characters", sizeof(record)), 0u);
    // Less room than a full record is refused even for a five-character password, so callers have
    // to offer kScrambledRecordSize bytes.
    EXPECT_EQ(ScramblePassword(record, "short", kScrambledRecordSize - 1), 0u);
}

TEST_F(CredentialsTest, HexReaders) {
    uint8_t bytes[4];
    EXPECT_EQ(HexToBytes("0aFf7G99", bytes, sizeof(bytes)), 2u);  // stops at the pair that is not hexadecimal
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(HexToBytes("0102030405", bytes, sizeof(bytes)), 3u);  // room for three and the terminator
    // An odd last digit makes no byte: 41 counts, the single 4 is ignored.
    EXPECT_EQ(HexToBytes("414", bytes, sizeof(bytes)), 1u);

    // Printable first byte: the bytes are a plain password.
    EXPECT_EQ(PasswordFromHex("41626364"), "Abcd");

    struct Case {
        const char* commandLine;
        const char* expected;
    };
    // Unlike HexToBytes, the command line takes upper-case digits only, and the key is
    // case-sensitive too. A known key with no usable digits still writes an empty result, while an
    // unknown key leaves the output as it was.
    const Case cases[] = {
        {"zentrix LOGGEDIN=TRUE PASSWORD=41626364 STEAM=TRUE", "Abcd"},
        {"zentrix PASSWORD=41626364zz", "Abcd"},
        {"zentrix PASSWORD=61626364", "abcd"},
        {"zentrix PASSWORD=6a6b", ""},  // lower-case digits end the text at once
        {"zentrix password=41626364", "unchanged"},
    };
    for (const Case& c : cases) {
        // The starting value tells "nothing written" apart from "written as empty".
        std::string out = "unchanged";
        PasswordFromCommandLine(c.commandLine, &out);
        EXPECT_EQ(out, c.expected) << c.commandLine;
    }
}

TEST_F(CredentialsTest, EncryptedStoreRoundTripsAnyBytes) {
    const std::string password = "p\xC3\xA4ss \x80\xFF\x01word";
    IniFile& ini = Ini("[LOGIN]\nUSERNAME=someone\n");
    ASSERT_TRUE(WriteSavedPassword(password, ini));
    EXPECT_EQ(ini.GetEntry("PASSWORD", "LOGIN"), nullptr);

    std::string out;
    ReadSavedPassword(ini, &out);
    EXPECT_EQ(out, password);

    // Both files are the user's alone, and the password does not stand in either.
    struct stat st;
    for (const char* name : {"credential.key", "password.bin"}) {
        std::string path = dir_ / (std::string("config/zentrix/") + name);
        ASSERT_EQ(stat(path.c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    // The password's plain ASCII tail is what would show up if the bytes were stored as they are.
    EXPECT_EQ(dir_.Read("config/zentrix/password.bin").find("word"), std::string::npos);

    // An empty password forgets the saved one.
    ASSERT_TRUE(WriteSavedPassword("", ini));
    // out still holds the old password here, so the read has to clear it.
    ReadSavedPassword(ini, &out);
    EXPECT_EQ(out, "");
}

TEST_F(CredentialsTest, ScrambledSettingsAreMigratedOnce) {
    const std::string password = "Old\xB5Pass";
    // Fillers stand before 'l' and 'P', giving a record of 5 + 8 + 2 = 15 bytes.
    std::vector<uint8_t> record = BuildRecord(12345, password, {0, 4, 0, 0, 6});
    struct Case {
        std::string file;
        std::string expected;
    };
    const Case cases[] = {
        {"[LOGIN]\nUSERNAME=a\nPASSWORD=" + Hex(record) + "\n", password},
        {"[LOGIN]\nUSERNAME=a\nPASSWD=" + Hex(record) + "\n", password},
        {"USERNAME=a\nPASSWORD=plain words\n", "plain words"},
    };
    // The rows share one store. When the third row runs, the store still holds the password of the
    // rows before it, so "plain words" shows that a setting in the file wins over the stored
    // password.
    for (const Case& c : cases) {
        IniFile& ini = Ini(c.file);
        std::string out;
        ReadSavedPassword(ini, &out);
        EXPECT_EQ(out, c.expected) << c.file;
        EXPECT_EQ(ini.GetEntry("PASSWORD", "LOGIN"), nullptr);
        EXPECT_EQ(ini.GetEntry("PASSWD", "LOGIN"), nullptr);
        EXPECT_EQ(ini.GetEntry("PASSWORD", nullptr), nullptr);
        EXPECT_NE(ini.GetEntry("USERNAME", c.file[0] == '[' ? "LOGIN" : nullptr), nullptr);

        // The next read, from a file that no longer holds it, finds it in the encrypted store.
        IniFile& next = Ini("[LOGIN]\nUSERNAME=a\n");
        std::string again;
        ReadSavedPassword(next, &again);
        EXPECT_EQ(again, c.expected);
    }
}

TEST_F(CredentialsTest, OldFormStaysWhenTheStoreCannotBeWritten) {
    // The store's folder lies below a plain file: nothing can be created there, whoever runs the test.
    const std::string blocker = dir_ / "blocker";
    FILE* f = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    SetCredentialFolder(blocker + "/zentrix");
    const std::string password = "Kept";
    const std::string scrambled = Hex(BuildRecord(777, password, {}));
    // The third element is made a std::string explicitly because all elements of the braced list
    // must have one type; the other two already are, through operator+.
    for (const std::string& file : {"[LOGIN]\nPASSWORD=" + scrambled + "\n", "[LOGIN]\nPASSWD=" + scrambled + "\n",
                                    std::string("PASSWORD=Kept\n")}) {
        SCOPED_TRACE(file);
        IniFile& ini = Ini(file);
        std::string out;
        ReadSavedPassword(ini, &out);
        EXPECT_EQ(out, password);  // this session still logs in
        const bool inSection = file[0] == '[';
        // "PASSWORD" does not contain "PASSWD", so the search tells the two keys apart.
        const char* key = file.find("PASSWD") != std::string::npos ? "PASSWD" : "PASSWORD";
        EXPECT_NE(ini.GetEntry(key, inSection ? "LOGIN" : nullptr), nullptr);  // and the next one can too
    }
}

TEST_F(CredentialsTest, TamperedOrDamagedStoreIsRefused) {
    ASSERT_TRUE(StoreEncryptedPassword("secret"));
    std::string path = dir_ / "config/zentrix/password.bin";
    std::string original = dir_.Read("config/zentrix/password.bin");
    // Guarantees that offsets 5 and 20 and the last byte are three different places, and that
    // cutting to 20 bytes really shortens the file.
    ASSERT_GT(original.size(), 30u);

    // Not empty at first, so the first refused load has to clear it.
    std::string out = "x";
    for (size_t at : {size_t(5), size_t(20), original.size() - 1}) {
        std::string tampered = original;
        tampered[at] = char(tampered[at] ^ 0x01);
        dir_.Write("config/zentrix/password.bin", tampered);
        EXPECT_FALSE(LoadEncryptedPassword(&out)) << at;
        EXPECT_EQ(out, "");
    }
    dir_.Write("config/zentrix/password.bin", original.substr(0, 20));
    EXPECT_FALSE(LoadEncryptedPassword(&out));
    dir_.Write("config/zentrix/password.bin", original + std::string(200, 'x'));
    EXPECT_FALSE(LoadEncryptedPassword(&out));

    // Another user's key does not open it.
    dir_.Write("config/zentrix/password.bin", original);
    // The untouched bytes open again, which shows that the refusals came from the changes and that
    // a refused load does not spoil the store.
    ASSERT_TRUE(LoadEncryptedPassword(&out));
    EXPECT_EQ(out, "secret");
    dir_.Write("config/zentrix/credential.key", std::string(32, 'k'));
    EXPECT_FALSE(LoadEncryptedPassword(&out));

    std::string tooLong(kMaxPasswordLength + 1, 'p');
    EXPECT_FALSE(StoreEncryptedPassword(tooLong));
}

}  // namespace
