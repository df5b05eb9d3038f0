// Tests of the yfstool commands, run in-process with captured output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/archive/tests/archive_test_support.h"
#include "tools/yfstool_commands.h"

using namespace archive_test;

namespace {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

std::string Slurp(FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

ToolRun RunTool(std::vector<std::string> args) {
    args.insert(args.begin(), "yfstool");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    int status = archive_tools::YfsToolMain(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, Slurp(out), Slurp(err)};
}

TEST(YfsTool, AddsEveryEncodingAndCatsTheDecodedBytes) {
    TempDir dir;
    std::string archive = dir.File("data.yfs");
    ASSERT_EQ(RunTool({"create", archive}).status, 0);
    std::vector<uint8_t> data(50000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>("the quick brown fox "[i % 20]);
    WriteHostFile(dir.File("host.txt"), data);
    const char* encodings[] = {"plain", "cipher", "chunked", "zlib", "cipher,zlib", "chunked,cipher"};
    for (const char* enc : encodings) {
        std::string target = std::string("Sub/Dir/") + enc + ".TXT";
        ToolRun add = RunTool({"add", archive, dir.File("host.txt"), target, "--encode", enc});
        ASSERT_EQ(add.status, 0) << enc << add.err;
        ToolRun cat = RunTool({"cat", archive, target});
        ASSERT_EQ(cat.status, 0) << enc << cat.err;
        EXPECT_EQ(cat.out, std::string(data.begin(), data.end())) << enc;
    }
    ToolRun list = RunTool({"list", archive});
    ASSERT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("/sub/dir/"), std::string::npos);
    EXPECT_NE(list.out.find("/sub/dir/cipher,zlib.txt"), std::string::npos);
    EXPECT_NE(list.out.find(" 07 /sub/dir/cipher,zlib.txt"), std::string::npos);  // enciphered, compressed, chunked
    EXPECT_EQ(RunTool({"verify", archive}).status, 0);
    EXPECT_EQ(RunTool({"repair", archive}).status, 0);
    EXPECT_EQ(RunTool({"compact", archive}).status, 0);
    EXPECT_EQ(RunTool({"cat", archive, "/sub/dir/zlib.txt"}).out, std::string(data.begin(), data.end()));
}

TEST(YfsTool, ErrorsCarryTheLibraryTextAndAStatus) {
    TempDir dir;
    std::string archive = dir.File("data.yfs");
    ToolRun missing = RunTool({"list", archive});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("yfsERR_BLOCKDEVOPEN"), std::string::npos);
    ASSERT_EQ(RunTool({"create", archive}).status, 0);
    ToolRun cat = RunTool({"cat", archive, "/nothing"});
    EXPECT_EQ(cat.status, 1);
    EXPECT_NE(cat.err.find("yfsERR_ENTRYNOTFOUND"), std::string::npos);
    WriteHostFile(dir.File("h"), {1, 2, 3});
    EXPECT_EQ(RunTool({"add", archive, dir.File("h"), "/x", "--encode", "gzip"}).status, 2);
    EXPECT_EQ(RunTool({"add", archive, dir.File("absent"), "/x"}).status, 1);
    EXPECT_EQ(RunTool({"frobnicate", archive}).status, 2);
    EXPECT_EQ(RunTool({}).status, 2);
}

}  // namespace
