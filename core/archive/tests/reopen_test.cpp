// Tests of archives opened one after another: what a closed archive leaves behind (its object, handles,
// searches, cached chunks, chunk buffer, decompressor and path table) must carry nothing into the next one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/archive/tests/archive_test_support.h"
#include "tools/archive_encoder.h"

using namespace archive_test;

namespace {

struct Sample {
    std::string path;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> zlib;
    std::vector<uint8_t> top;
    std::string only;  // a file the other sample does not have
};

// Text-like bytes (so that zlib chunks really compress) that differ with the seed.
std::vector<uint8_t> Text(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>("sample text\n"[i % 12] + (i / 1000 + seed) % 5);
    return out;
}

// Both samples have the same layout, so the same block ids hold different bytes in each.
void Build(Sample& s, const std::string& path, uint32_t seed, const char* only) {
    s.path = path;
    s.plain = Pattern(9000, seed);
    s.zlib = Text(20000, seed);
    s.top = Pattern(100, seed + 10);
    s.only = only;
    yfsArchive* a = CreateArchive(path);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(yfsMkdir(a, "/d"), yfsOK);
    ASSERT_EQ(WriteFile(a, "/d/plain", s.plain), yfsOK);
    archive_tools::EncodeOptions o;
    o.chunked = true;
    o.compress = true;
    o.encipher = true;
    o.chunkSize = 3000;
    o.keyPath = "/d/zlib";
    ASSERT_EQ(archive_tools::AddEncodedFile(a, "/d/zlib", s.zlib.data(), s.zlib.size(), o), yfsOK);
    o.chunked = false;
    o.compress = false;
    o.keyPath = "/top";
    ASSERT_EQ(archive_tools::AddEncodedFile(a, "/top", s.top.data(), s.top.size(), o), yfsOK);
    ASSERT_EQ(WriteFile(a, only, Pattern(10, seed)), yfsOK);
    ASSERT_EQ(yfsCloseArchive(a), yfsOK);
}

TEST(Reopen, EachArchiveSeesOnlyItsOwnContents) {
    TempDir dir;
    Sample samples[2];
    Build(samples[0], dir.File("a.yfs"), 1, "/only_a");
    Build(samples[1], dir.File("b.yfs"), 2, "/only_b");
    struct Mode {
        const char* name;
        int flags;
    };
    const Mode modes[] = {
        {"read-only with path table", kYfsOpenReadOnly},
        {"read-only without table", kYfsOpenReadOnly | kYfsOpenNoHash},
        {"read-write", kYfsOpenMustExist},
    };
    for (const Mode& mode : modes) {
        for (int round = 0; round < 4; ++round) {
            const Sample& s = samples[round % 2];
            const Sample& other = samples[1 - round % 2];
            SCOPED_TRACE(std::string(mode.name) + ", " + s.path);
            int error = -1;
            yfsArchive* a = yfsOpenArchive(s.path.c_str(), mode.flags, &error, nullptr);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(ReadAll(a, "/d/plain"), s.plain);
            EXPECT_EQ(ReadAll(a, "/d/zlib"), s.zlib);
            EXPECT_EQ(ReadAll(a, "/top"), s.top);
            EXPECT_EQ(yfsFileExists(a, s.only.c_str()), 1);
            EXPECT_EQ(yfsFileExists(a, other.only.c_str()), 0);
            // The handles and searches the last archive left open are not this one's.
            yfsFindData fd;
            EXPECT_EQ(yfsFindFirst(a, "/d", &fd), 0);
            yfsFile* stream = yfsOpenRead(a, "/d/zlib", "r");
            ASSERT_NE(stream, nullptr);
            std::vector<yfsFile*> handles;
            for (int i = 1; i < kYfsHandleCount; ++i) {
                handles.push_back(yfsOpenRead(a, "/d/plain", "r"));
                EXPECT_NE(handles.back(), nullptr) << i;
            }
            EXPECT_EQ(yfsOpenRead(a, "/d/plain", "r"), nullptr);
            for (yfsFile* f : handles) {
                if (f)
                    yfsClose(f);
            }
            // Closed with half a chunk read and that handle and the search still open.
            uint8_t part[1500];
            EXPECT_EQ(yfsRead(stream, part, 1, sizeof(part)), sizeof(part));
            EXPECT_EQ(yfsCloseArchive(a), yfsOK);
        }
    }
}

}  // namespace
