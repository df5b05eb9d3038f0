// Tests of the archive decoders: file keys, decipherment, whole-file decoding and chunk streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/archive/archive_local.h"
#include "core/archive/tests/archive_test_support.h"
#include "tools/archive_encoder.h"
#include "tools/test_rows.h"

using namespace archive_test;
using archive_tools::EncodeOptions;

namespace {

// Checks the archive decoders by writing encoded files into temporary archives and comparing what
// comes back with the original bytes. The cipher tests work on bare buffers, while the later ones
// go through an open archive. Good input comes from the encoder in archive_tools; bad input is
// written as raw bytes whose entry is then given flags and an original size that claim an
// encoding. Reading goes either through an ordinary open or through yfsOpenInto, which decodes the
// whole file at once. The key depends on the file's path, so an enciphered file's keyPath must
// match the path it is read by.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

const uint32_t kKey[4] = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u};

// Expected values below come from a separate Python transcription of the key derivation and the
// decipherment, not from this library.
TEST(Cipher, DecipherMatchesAnIndependentComputation) {
    // The cipher works on groups of 8 bytes, so a 7-byte buffer holds no full group and comes back
    // unchanged.
    std::vector<uint8_t> seven = {1, 2, 3, 4, 5, 6, 7};
    yfsDecipher(7, kKey, seven.data());
    EXPECT_EQ(seven, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));

    // Fifteen bytes are one full group and a tail of 7: the first 8 change, while 09 to 0f stay as
    // they were at the end of the expected string.
    std::vector<uint8_t> fifteen(15);
    for (int i = 0; i < 15; ++i)
        fifteen[i] = static_cast<uint8_t>(i + 1);
    yfsDecipher(15, kKey, fifteen.data());
    EXPECT_EQ(fifteen, FromHex("aa9e0150fe62ea6e090a0b0c0d0e0f"));

    // Forty bytes make five full groups with no tail, so here the cipher must carry on correctly
    // from one group to the next.
    std::vector<uint8_t> forty(40);
    for (int i = 0; i < 40; ++i)
        forty[i] = static_cast<uint8_t>(i);
    yfsDecipher(40, kKey, forty.data());
    EXPECT_EQ(forty, FromHex("d644a53aaec69c3a368014c04a0629c426980cd85a1e31dc169004d06a1639d426a83ce85a2e01ec"));
}

// Pins the derived key for one fixed number and path. Files already enciphered depend on these
// exact results, so a change in the derivation would leave them unreadable.
TEST(Cipher, KeyDerivationWithBuiltInWords) {
    uint32_t key[4];
    yfsDeriveFileKey(nullptr, 0x1234567u, "/dir/name", key);
    EXPECT_EQ(key[0], 0xf5207a0cu);
    EXPECT_EQ(key[1], 0x4bfa3050u);
    EXPECT_EQ(key[2], 0x078ffa10u);
    EXPECT_EQ(key[3], 0x040d1d8cu);
    // A key record's words 1, 3, 5 and 7 replace the built-in ones.
    yfsKeyRecord record{};
    // With these four values set and the other words left at zero, the record must give the same
    // key as the null record above.
    record.words[1] = 0x6A09E667u;
    record.words[3] = 0xBB67AE85u;
    record.words[5] = 0x3C6EF372u;
    record.words[7] = 0xA54FF53Au;
    uint32_t same[4];
    yfsDeriveFileKey(&record, 0x1234567u, "/dir/name", same);
    EXPECT_EQ(std::vector<uint32_t>(same, same + 4), std::vector<uint32_t>(key, key + 4));
}

// Enciphers and then deciphers in place for lengths 0 to 199, which covers each possible tail of 0
// to 7 bytes many times. The seed n + 1 gives each length its own call to Pattern.
TEST(Cipher, EncoderInvertsTheDecipherForEveryLength) {
    for (uint32_t n = 0; n < 200; ++n) {
        std::vector<uint8_t> plain = Pattern(n, n + 1);
        std::vector<uint8_t> buf = plain;
        archive_tools::Encipher(n, kKey, buf.data());
        // Below 8 bytes there is no full group to change, so the buffers would be equal and this
        // check would fail.
        if (n >= 8) {
            EXPECT_NE(buf, plain) << n;
        }
        // The tail of n mod 8 bytes is never changed.
        for (uint32_t i = n - n % 8; i < n; ++i)
            ASSERT_EQ(buf[i], plain[i]) << n;
        yfsDecipher(n, kKey, buf.data());
        ASSERT_EQ(buf, plain) << n;
    }
}

// One row of the round-trip table. The compressing rows set chunked as well; compression without
// chunks has different rules and is tested in StreamTest.
struct EncodingCase {
    const char* name;
    bool encipher;
    bool chunked;
    bool compress;
};

// Fixture for the table rows: WithRow supplies the current row through GetParam, and Options turns
// it into encoder settings. Each fixture has its own directory and archive, and TearDown closes
// the archive before dir_ is destroyed.
class EncodingTest : public ::testing::Test, public testrows::WithRow<EncodingCase> {
protected:
    void SetUp() override { a_ = CreateArchive(dir_.File("data.yfs")); }
    void TearDown() override { yfsCloseArchive(a_); }
    // The path goes in as keyPath because the key is derived from it; an enciphered file encoded
    // under another path would not decode to the same bytes. The chunk size of 4096 is what gives
    // the sizes tried in Run their edge cases.
    EncodeOptions Options(const char* path) const {
        EncodeOptions o;
        o.encipher = GetParam().encipher;
        o.chunked = GetParam().chunked;
        o.compress = GetParam().compress;
        o.chunkSize = 4096;
        o.keyPath = path;
        o.level = 5;
        return o;
    }
    TempDir dir_;
    yfsArchive* a_ = nullptr;
};

const EncodingCase kEncodingTestRows[] = {
    EncodingCase{"plain", false, false, false},  EncodingCase{"cipher", true, false, false},
    EncodingCase{"chunked", false, true, false}, EncodingCase{"chunked_cipher", true, true, false},
    EncodingCase{"zlib", false, true, true},     EncodingCase{"zlib_cipher", true, true, true}};

const auto kEncodingTestName = [](const auto& info) { return std::string(info.param.name); };

// Encodes one file per size with the row's settings, then reads it back by ReadAll and again by
// yfsOpenInto. Both must give the original bytes, so a fault in just one route shows up.
class EncodingTestRoundTripsThroughStreamsAndWholeFileDecoding : public EncodingTest {
public:
    void Run() {
        ASSERT_EQ(yfsMkdir(a_, "/enc"), yfsOK);
        // The sizes sit on the edges of the cipher and the chunks: 7 has no full cipher group, 15
        // has one and a tail, 4096 fills a chunk exactly and 4097 needs a second for one byte.
        // 150001 takes 37 chunks, the last holding 2545 bytes.
        for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{15}, size_t{100}, size_t{4096}, size_t{4097},
                            size_t{30000}, size_t{150001}}) {
            std::string path = "/enc/f" + std::to_string(size);
            // Text-like data so that zlib chunks really compress.
            std::vector<uint8_t> data(size);
            // The ten-character text repeats, and every 997 bytes its values shift by 0, 1 or 2,
            // so neighbouring chunks do not hold the same data and a swapped chunk would be
            // noticed.
            for (size_t i = 0; i < size; ++i)
                data[i] = static_cast<uint8_t>("abcabcxyz\n"[i % 10] + (i / 997) % 3);
            ASSERT_EQ(archive_tools::AddEncodedFile(a_, path.c_str(), data.data(), data.size(), Options(path.c_str())),
                      yfsOK);
            int status = -1;
            EXPECT_EQ(ReadAll(a_, path.c_str(), &status), data) << size;
            EXPECT_EQ(status, yfsOK);
            uint32_t got = 0;
            uint8_t flags = 0;
            // With a null buffer the library provides the memory for the decoded file. The size
            // comes back in got and the entry's flags in flags, which must equal what the encoder
            // computes for the same options.
            yfsFile* f = yfsOpenInto(nullptr, a_, path.c_str(), nullptr, &flags, nullptr, 0, &got);
            ASSERT_NE(f, nullptr) << size;
            EXPECT_EQ(got, size);
            EXPECT_EQ(flags, archive_tools::EntryFlags(Options(path.c_str())));
            ASSERT_TRUE(yfsIsDecodedInMemory(f));
            EXPECT_EQ(std::vector<uint8_t>(yfsGetDecodedData(f), yfsGetDecodedData(f) + got), data);
            yfsClose(f);
        }
    }
};

// This is one plain gtest test that runs the whole table, so a filter on its name selects the six
// rows together.
TEST(EncodingTest, RoundTripsThroughStreamsAndWholeFileDecoding) {
    testrows::ForEachRow<EncodingTestRoundTripsThroughStreamsAndWholeFileDecoding>(kEncodingTestRows,
                                                                                   kEncodingTestName);
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override { a_ = CreateArchive(dir_.File("data.yfs")); }
    void TearDown() override { yfsCloseArchive(a_); }
    // Writes a stored file with the given flags and original size.
    void WriteRaw(const char* path, const std::vector<uint8_t>& stored, uint8_t flags, uint32_t original) {
        yfsFile* f = yfsOpen("w", a_, path, nullptr, nullptr, nullptr);
        ASSERT_NE(f, nullptr);
        if (!stored.empty()) {
            ASSERT_EQ(yfsWrite(stored.data(), f, 1, stored.size()), stored.size());
        }
        yfsSetFileInfo(f, 0, nullptr, flags);
        yfsSetOriginalSize(f, original);
        ASSERT_EQ(yfsClose(f), yfsOK);
    }
    // Builds the 12 bytes in front of a chunk: original size, stored size, method and three zero
    // bytes, with both sizes little-endian. For sizes 10 and 10 and method 1 that is 0a 00 00 00
    // 0a 00 00 00 01 00 00 00.
    static std::vector<uint8_t> ChunkHeader(uint32_t original, uint32_t stored, uint8_t method) {
        std::vector<uint8_t> h = LE32(original);
        std::vector<uint8_t> s = LE32(stored);
        h.insert(h.end(), s.begin(), s.end());
        h.push_back(method);
        h.insert(h.end(), 3, 0);
        return h;
    }
    TempDir dir_;
    yfsArchive* a_ = nullptr;
};

TEST_F(StreamTest, EncipheredChunkIsPaddedToEightBytes) {
    std::vector<uint8_t> data = Pattern(100, 2);
    EncodeOptions o;
    o.encipher = true;
    o.chunked = true;
    o.keyPath = "/p";
    ASSERT_EQ(archive_tools::AddEncodedFile(a_, "/p", data.data(), data.size(), o), yfsOK);
    yfsEntry e;
    ASSERT_EQ(yfsLookupEntry(a_, "/p", &e, nullptr), yfsOK);
    // The 100 data bytes are rounded up to 104, the next multiple of 8, so that no tail stays in
    // the clear. The 12-byte header is not part of the rounding.
    EXPECT_EQ(e.size, 12u + 104u);
    EXPECT_EQ(ReadAll(a_, "/p"), data);
}

TEST_F(StreamTest, SeeksMoveBetweenChunks) {
    std::vector<uint8_t> data = Pattern(10000, 3);
    EncodeOptions o;
    o.compress = true;
    o.chunkSize = 1000;
    ASSERT_EQ(archive_tools::AddEncodedFile(a_, "/s", data.data(), data.size(), o), yfsOK);
    yfsFile* f = yfsOpenRead(a_, "/s", "rb");
    ASSERT_NE(f, nullptr);
    // A chunked file opened this way is decoded chunk by chunk as it is read, so the seeks below
    // have to find and load the right chunk.
    EXPECT_FALSE(yfsIsDecodedInMemory(f));
    uint8_t buf[1500];
    // With chunks of 1000 bytes, this read takes the last 500 bytes of chunk 2 and the 1000 bytes
    // of chunk 3, and ends at 4000.
    ASSERT_EQ(yfsSeek(f, 2500, 0), 0);
    ASSERT_EQ(yfsRead(f, buf, 1, 1500), 1500u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 1500), std::vector<uint8_t>(data.begin() + 2500, data.begin() + 4000));
    EXPECT_EQ(yfsTell(f), 4000);
    ASSERT_EQ(yfsSeek(f, -3990, 1), 0);  // back into the first chunk
    EXPECT_EQ(yfsGetc(f), data[10]);
    // Seeking to (or past) the end leaves the position at the total; reads then return nothing.
    ASSERT_EQ(yfsSeek(f, 0, 2), 0);
    EXPECT_EQ(yfsTell(f), 10000);
    EXPECT_EQ(yfsEof(f), 1);
    EXPECT_EQ(yfsRead(f, buf, 1, 10), 0u);
    ASSERT_EQ(yfsSeek(f, 50000, 0), 0);
    EXPECT_EQ(yfsTell(f), 10000);
    EXPECT_EQ(yfsGetc(f), -1);
    yfsClose(f);
}

// With chunks of 4 bytes the 11-byte first line runs over three chunks, and the third also holds
// the start of the second line. Reading a line must therefore cross chunks without losing what
// follows the newline.
TEST_F(StreamTest, GetsWorksOnAStream) {
    std::string text = "first line\nsecond";
    EncodeOptions o;
    o.chunked = true;
    o.chunkSize = 4;
    ASSERT_EQ(archive_tools::AddEncodedFile(a_, "/t", reinterpret_cast<const uint8_t*>(text.data()), text.size(), o),
              yfsOK);
    yfsFile* f = yfsOpenRead(a_, "/t", "r");
    ASSERT_NE(f, nullptr);
    char line[32];
    ASSERT_NE(yfsGets(f, line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "first line\n");
    ASSERT_NE(yfsGets(f, line, sizeof(line)), nullptr);
    // The text ends without a newline, yet yfsGets adds one to the last line. The next call finds
    // nothing left and returns null.
    EXPECT_STREQ(line, "second\n");
    EXPECT_EQ(yfsGets(f, line, sizeof(line)), nullptr);
    yfsClose(f);
}

// A damaged chunk and the error expected at each stage. The original size is used both in the
// chunk header and in the file's entry, so those two agree and the fault lies elsewhere.
struct BadChunkCase {
    const char* name;
    uint32_t original;
    uint32_t stored;
    uint8_t method;
    std::vector<uint8_t> body;
    int openError;   // from yfsOpenRead (stream)
    // Not looked at when openError is set, since there is then no open file to read from.
    int readError;   // status after the first read
    int wholeError;  // from yfsOpenInto
};

// A row fails for one reason: a method that is not known, ten bytes that are not zlib data, a
// stored size of 50 or of nearly 2 GiB with 10 bytes present, or an original size of 200000. Only
// that last one is refused at the open; the others open and fail on the first read.
const BadChunkCase kBadChunkTestCases[] = {
    BadChunkCase{"method1", 10, 10, 1, std::vector<uint8_t>(10, 7), yfsOK, yfsERR_UNKNOWNCOMPRESS,
                 yfsERR_UNKNOWNCOMPRESS},
    BadChunkCase{"badzlib", 10, 10, 2, std::vector<uint8_t>(10, 7), yfsOK, yfsERR_DECOMPRESS, yfsERR_DECOMPRESS},
    BadChunkCase{"short", 10, 50, 2, std::vector<uint8_t>(10, 7), yfsOK, yfsERR_BADHEADERFILE, yfsERR_BADHEADERFILE},
    BadChunkCase{"toolarge", 200000, 10, 2, std::vector<uint8_t>(10, 7), yfsERR_BADHEADERFILE, 0, yfsERR_BADHEADERFILE},
    BadChunkCase{"hugestored", 10, 0x7FFFFFF0u, 2, std::vector<uint8_t>(10, 7), yfsOK, yfsERR_BADHEADERFILE,
                 yfsERR_BADHEADERFILE}};

class BadChunkTestRow : public StreamTest {
public:
    // Tries the same bytes as a stream and as a whole file. The stream may open and report its
    // error on reading, while yfsOpenInto decodes at once and so must fail in the open itself.
    void IsRefusedWithItsCode(const BadChunkCase& c) {
        std::vector<uint8_t> stored = ChunkHeader(c.original, c.stored, c.method);
        stored.insert(stored.end(), c.body.begin(), c.body.end());
        WriteRaw("/bad", stored, kYfsFlagChunked | kYfsFlagCompressed, c.original);
        yfsFile* f = yfsOpenRead(a_, "/bad", "r");
        if (c.openError != yfsOK) {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(yfsGetLastError(a_), c.openError);
        } else {
            ASSERT_NE(f, nullptr);
            uint8_t buf[64];
            // The read returns no bytes, and the reason is kept on the file; errors from a failed
            // open are asked of the archive instead, as there is no file.
            EXPECT_EQ(yfsRead(f, buf, 1, sizeof(buf)), 0u);
            EXPECT_EQ(yfsGetStatus(f), c.readError);
            yfsClose(f);
        }
        EXPECT_EQ(yfsOpenInto(nullptr, a_, "/bad", nullptr, nullptr, nullptr, 0, nullptr), nullptr);
        EXPECT_EQ(yfsGetLastError(a_), c.wholeError);
    }
};

TEST(BadChunkTest, IsRefusedWithItsCode) {
    // Each row gets a fresh fixture, so "/bad" and the last error of one row cannot affect the
    // next.
    for (const BadChunkCase& c : kBadChunkTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<BadChunkTestRow>([&](BadChunkTestRow& row) { row.IsRefusedWithItsCode(c); });
    }
}

TEST_F(StreamTest, CompressedButNotChunkedIsCopiedAsStored) {
    std::vector<uint8_t> stored = {'h', 'e', 'l', 'l', 'o'};
    WriteRaw("/c", stored, kYfsFlagCompressed, 5);
    EXPECT_EQ(ReadAll(a_, "/c"), stored);
    // A larger original size reads as the stored bytes followed by zeros, by every way of reading.
    WriteRaw("/z", stored, kYfsFlagCompressed, 70000);
    std::vector<uint8_t> padded = stored;
    padded.resize(70000);
    EXPECT_EQ(ReadAll(a_, "/z"), padded);
    yfsFile* f = yfsOpenRead(a_, "/z", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(yfsGetSize(f), 70000u);
    // Filled with 9 so that the zeros checked below must have been written by the read. Starting
    // at 3, it takes the last two stored bytes, 'l' and 'o', and then two bytes of padding.
    uint8_t across[4] = {9, 9, 9, 9};
    // A file decoded as a whole returns the new position from yfsSeek, whereas the chunk stream in
    // SeeksMoveBetweenChunks returns 0.
    ASSERT_EQ(yfsSeek(f, 3, 0), 3);
    ASSERT_EQ(yfsRead(f, across, 1, 4), 4u);
    EXPECT_EQ(std::vector<uint8_t>(across, across + 4), (std::vector<uint8_t>{'l', 'o', 0, 0}));
    ASSERT_EQ(yfsSeek(f, 69999, 0), 69999);
    EXPECT_EQ(yfsGetc(f), 0);
    EXPECT_EQ(yfsGetc(f), -1);
    const uint8_t* whole = yfsGetDecodedData(f);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(whole, whole + 70000), padded);
    yfsClose(f);
    // Up to the decode limit a claimed size opens (without holding its zeros); past it the open is refused.
    WriteRaw("/big", stored, kYfsFlagCompressed, 1u << 30);
    f = yfsOpenRead(a_, "/big", "r");
    ASSERT_NE(f, nullptr);
    // The limit is 1,073,741,824 bytes, and the file's last byte, at one less, still reads as
    // zero.
    ASSERT_EQ(yfsSeek(f, (1 << 30) - 1, 0), (1 << 30) - 1);
    EXPECT_EQ(yfsGetc(f), 0);
    yfsClose(f);
    WriteRaw("/huge", stored, kYfsFlagCompressed, (1u << 30) + 1);
    EXPECT_EQ(yfsOpenRead(a_, "/huge", "r"), nullptr);
    EXPECT_EQ(yfsGetLastError(a_), yfsERR_OUTOFMEM);
}

// The entry is rewritten after the file is stored, so its size no longer matches the blocks behind
// it. 3000 bytes take three blocks of 1024, or 3072 bytes, which makes 3073 the smallest size that
// must be refused.
TEST_F(StreamTest, WholeFileWhoseSizeRunsPastItsBlocksIsRefused) {
    WriteRaw("/s", Pattern(3000, 1), kYfsFlagEnciphered, 3000);
    yfsEntry e;
    uint32_t block = 0;
    ASSERT_EQ(yfsLookupEntry(a_, "/s", &e, &block), yfsOK);
    // Past the last block within the first buffer, past the first buffer, and near the decode limit.
    for (uint32_t claimed : {3073u, 70000u, (1u << 30) - 8}) {
        e.size = claimed;
        ASSERT_EQ(yfsWriteEntry(a_, &e, block), yfsOK);
        EXPECT_EQ(yfsOpenRead(a_, "/s", "r"), nullptr) << claimed;
        EXPECT_EQ(yfsGetLastError(a_), yfsERR_BLOCKDEVREAD) << claimed;
    }
    // A block count too small for the size changes how the bytes are gathered, not what is read.
    std::vector<uint8_t> data = Pattern(150001, 4);
    WriteRaw("/g", data, kYfsFlagCompressed, 150001);
    ASSERT_EQ(yfsLookupEntry(a_, "/g", &e, &block), yfsOK);
    // The file really has 147 blocks. The data still comes back complete, so the recorded count
    // must not be used as the limit for reading.
    e.blockCount = 1;
    ASSERT_EQ(yfsWriteEntry(a_, &e, block), yfsOK);
    EXPECT_EQ(ReadAll(a_, "/g"), data);
}

// Opening for update is refused for an encoded file. A caller's buffer must hold the decoded size:
// 4 bytes are too few for this 10-byte file, and exactly 10 are enough.
TEST_F(StreamTest, EncodedFilesOpenForReadingOnly) {
    EncodeOptions o;
    o.chunked = true;
    std::vector<uint8_t> data = Pattern(10);
    ASSERT_EQ(archive_tools::AddEncodedFile(a_, "/e", data.data(), data.size(), o), yfsOK);
    EXPECT_EQ(yfsOpenRead(a_, "/e", "r+"), nullptr);
    EXPECT_EQ(yfsGetLastError(a_), yfsERR_MUSTBEREADONLY);
    uint8_t small[4];
    EXPECT_EQ(yfsOpenInto(nullptr, a_, "/e", nullptr, nullptr, small, sizeof(small), nullptr), nullptr);
    EXPECT_EQ(yfsGetLastError(a_), yfsERR_OPENMEM);
    uint8_t room[10];
    uint32_t size = 0;
    yfsFile* f = yfsOpenInto(nullptr, a_, "/e", nullptr, nullptr, room, sizeof(room), &size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(room, room + size), data);
    yfsClose(f);
}

// An archive allows eight open streams at once, even on the same file, and the ninth open is
// refused. Closing the streams must give their places back, which the last open proves.
TEST_F(StreamTest, EightStreamsPerArchive) {
    EncodeOptions o;
    o.chunked = true;
    std::vector<uint8_t> data = Pattern(10);
    ASSERT_EQ(archive_tools::AddEncodedFile(a_, "/e", data.data(), data.size(), o), yfsOK);
    std::vector<yfsFile*> open;
    for (int i = 0; i < 8; ++i) {
        open.push_back(yfsOpenRead(a_, "/e", "r"));
        ASSERT_NE(open.back(), nullptr) << i;
    }
    EXPECT_EQ(yfsOpenRead(a_, "/e", "r"), nullptr);
    EXPECT_EQ(yfsGetLastError(a_), yfsERR_OUTOFDECOMPRESSMEM);
    for (yfsFile* f : open)
        yfsClose(f);
    yfsFile* f = yfsOpenRead(a_, "/e", "r");
    EXPECT_NE(f, nullptr);
    yfsClose(f);
}

// Encodes a file image on the host side and imports it, so the entry's fields have to come from
// the header in front of the data.
TEST_F(StreamTest, EncodedHeaderBuildsTheEntry) {
    std::vector<uint8_t> data = Pattern(5000, 9);
    EncodeOptions o;
    o.encipher = true;
    o.compress = true;
    o.level = 6;
    o.salt = 0xABCDEF01u;
    o.time = 1700000000u;
    o.opaque[0] = 0x42;
    o.keyPath = "/imp/file.bin";
    std::vector<uint8_t> image = archive_tools::EncodeFileImage(data.data(), data.size(), o);
    WriteHostFile(dir_.File("enc.bin"), image);
    ASSERT_EQ(yfsMkdir(a_, "/imp"), yfsOK);
    // The target is given in mixed case but looked up in lower case below. The data also
    // deciphers, although keyPath was lower case.
    ASSERT_EQ(yfsImportEncodedFile(a_, dir_.File("enc.bin").c_str(), "/IMP/File.bin"), yfsOK);
    yfsEntry e;
    ASSERT_EQ(yfsLookupEntry(a_, "/imp/file.bin", &e, nullptr), yfsOK);
    // The 36 bytes of the image's header become fields of the entry and are not counted in the
    // stored size.
    EXPECT_EQ(e.size, image.size() - 36);
    EXPECT_EQ(e.blockCount, (e.size + 1023) / 1024);
    EXPECT_EQ(e.time, 1700000000u);
    EXPECT_EQ(yfsEntryOriginalSize(e), 5000u);
    EXPECT_EQ(yfsEntrySalt(e), 0xABCDEF01u);
    EXPECT_EQ(yfsEntryOpaque(e)[0], 0x42);
    // The level sits in the top three bits: 6 << 5 is 192. The chunked flag is set although the
    // options asked only for compression, because compressing implies chunks.
    EXPECT_EQ(yfsEntryFlags(e), kYfsFlagEnciphered | kYfsFlagCompressed | kYfsFlagChunked | (6 << 5));
    EXPECT_EQ(ReadAll(a_, "/imp/file.bin"), data);
}

TEST(StreamKeys, KeyRecordOfTheArchiveIsUsed) {
    TempDir dir;
    yfsKeyRecord record{};
    // Nine different words, from 0x11111111 to 0x99999999, so that taking the wrong word would
    // give another key.
    for (int i = 0; i < 9; ++i)
        record.words[i] = 0x11111111u * static_cast<uint32_t>(i + 1);
    int error = -1;
    yfsArchive* a = yfsOpenArchive(dir.File("k.yfs").c_str(), kYfsOpenCreate, &error, &record);
    ASSERT_NE(a, nullptr);
    std::vector<uint8_t> data = Pattern(3000, 4);
    EncodeOptions o;
    o.encipher = true;
    o.chunked = true;
    o.key = &record;
    o.keyPath = "/k";
    ASSERT_EQ(archive_tools::AddEncodedFile(a, "/k", data.data(), data.size(), o), yfsOK);
    EXPECT_EQ(ReadAll(a, "/k"), data);
    // Without the record the built-in words give another key and other bytes.
    yfsSetKeyRecord(nullptr, a);
    EXPECT_NE(ReadAll(a, "/k"), data);
    yfsCloseArchive(a);
}

}  // namespace
