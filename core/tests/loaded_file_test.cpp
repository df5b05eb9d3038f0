// Tests of LoadedFile: whole files from disk, from an archive and through a search path; missing and empty files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "core/loaded_file.h"
#include "platform/os/temp_dir.h"
#include "tools/archive_encoder.h"

namespace fs = std::filesystem;

namespace {

class LoadedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        VF_Init();
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to build
        // paths from an empty root.
        ASSERT_FALSE(tmp_.path().empty());
    }
    // Search paths outlive the fixture object, so they are cleared here; otherwise a directory
    // pushed by one test could still resolve names in the next.
    void TearDown() override { VF_ClearPaths(); }
    std::string Path(const std::string& rel) const { return tmp_ / rel; }
    void Write(const std::string& rel, const std::string& text) { tmp_.Write(rel, text); }

    os::TempDir tmp_{"zx_loaded"};
    const std::string root_ = tmp_.path();
};

// Copies by iterator range rather than as a C string, so zero bytes are kept and no terminator is
// needed.
std::string Text(const LoadedFile& file) {
    return std::string(file.Bytes().begin(), file.Bytes().end());
}

TEST_F(LoadedFileTest, ReadsADiskFileWholeAndClosesIt) {
    Write("script.lua", "print('hi')\n");
    LoadedFile file(nullptr, Path("script.lua"));
    EXPECT_EQ(Text(file), "print('hi')\n");
    EXPECT_EQ(file.File(), nullptr);
    EXPECT_FALSE(file.Load());  // nothing left to load
}

TEST_F(LoadedFileTest, MissingFileLeavesNothing) {
    LoadedFile file(nullptr, Path("absent.lua"));
    EXPECT_TRUE(file.Bytes().empty());
    EXPECT_EQ(file.File(), nullptr);
}

// Bytes() is empty for a missing file too; the non-null File() is what tells the two cases apart.
TEST_F(LoadedFileTest, EmptyFileStaysOpen) {
    Write("empty.lua", "");
    LoadedFile file(nullptr, Path("empty.lua"));
    EXPECT_TRUE(file.Bytes().empty());
    EXPECT_NE(file.File(), nullptr);
    EXPECT_EQ(file.GetFileSize(), 0);
}

TEST_F(LoadedFileTest, FoundOnlyThroughASearchPath) {
    Write("scripts/ai/boss.lua", "boss()");
    // Pushes the innermost directory, so the bare name "boss.lua" can match without its
    // "scripts/ai" prefix.
    VF_PushPath((Path("scripts/ai") + "\\").c_str(), nullptr);
    LoadedFile file(nullptr, "boss.lua");
    EXPECT_EQ(Text(file), "boss()");
}

TEST_F(LoadedFileTest, ReadsCompressedChunkedArchiveFile) {
    std::string content;
    // Builds 38,890 bytes (70 + 720 + 8,100 + 30,000 for one- to four-digit numbers), over four
    // times the 8192 chunkSize set below.
    for (int i = 0; i < 4000; ++i)
        content += "line " + std::to_string(i) + "\n";
    int error = -1;
    yfsArchive* archive = yfsOpenArchive(Path("data.yfs").c_str(), kYfsOpenCreate, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    archive_tools::EncodeOptions options;
    options.compress = true;
    options.encipher = true;
    options.chunkSize = 8192;
    options.keyPath = "/big.lua";
    ASSERT_EQ(archive_tools::AddEncodedFile(archive, "big.lua", reinterpret_cast<const uint8_t*>(content.data()),
                                            content.size(), options),
              yfsOK);
    // The writer is closed before VF_OpenDir opens the same archive for reading.
    ASSERT_EQ(yfsCloseArchive(archive), yfsOK);

    VFDIR* dir = VF_OpenDir(Path("data.yfs").c_str());
    ASSERT_NE(dir, nullptr);
    {
        // The inner scope destroys the LoadedFile while dir is still open, before VF_CloseDir is
        // checked.
        LoadedFile file(dir, "big.lua");
        EXPECT_EQ(file.File(), nullptr);
        EXPECT_EQ(Text(file), content);
    }
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);
}

}  // namespace
