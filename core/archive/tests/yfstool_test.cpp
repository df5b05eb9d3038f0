// Tests of the yfstool commands, run in-process with captured output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/archive/tests/archive_test_support.h"
#include "tools/yfstool_commands.h"

using namespace archive_test;

namespace {

// Runs the tool's entry point inside the test process and checks its exit status and text. RunTool
// builds the argument vector and hands the tool two temporary files, which Slurp turns into the
// strings of a ToolRun. ProcessErrorsOf wraps the same call to catch what bypasses those files and
// goes to the process's own standard error. The tests expect status 0 for success, 1 for an
// operation that failed and 2 for a command line that is not accepted.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Takes over the stream: it is closed here and must not be used afterwards. Appending by length
// keeps zero bytes, so binary output survives.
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
    // The pointers refer to the strings inside args, so args must not change once they are
    // collected; the program name is inserted before this for that reason.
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
    // Twenty bytes repeated 2500 times give the zlib encodings something to shrink.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>("the quick brown fox "[i % 20]);
    WriteHostFile(dir.File("host.txt"), data);
    const char* encodings[] = {"plain", "cipher", "chunked", "zlib", "cipher,zlib", "chunked,cipher"};
    for (const char* enc : encodings) {
        // The target has mixed case and no leading slash, while the listing below must show it in
        // lower case under /sub/dir/. No mkdir comes first, so add has to create both directories.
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
    // What failed, in words.
    EXPECT_NE(missing.err.find("cannot open " + archive + ": No such file or directory"), std::string::npos)
        << missing.err;
    ASSERT_EQ(RunTool({"create", archive}).status, 0);
    ToolRun cat = RunTool({"cat", archive, "/nothing"});
    EXPECT_EQ(cat.status, 1);
    EXPECT_NE(cat.err.find("yfsERR_ENTRYNOTFOUND"), std::string::npos);
    EXPECT_NE(cat.err.find("cannot open /nothing: no such entry"), std::string::npos) << cat.err;
    WriteHostFile(dir.File("h"), {1, 2, 3});
    // The host file exists, so the status of 2 comes from the unknown encoding name.
    EXPECT_EQ(RunTool({"add", archive, dir.File("h"), "/x", "--encode", "gzip"}).status, 2);
    ToolRun absent = RunTool({"add", archive, dir.File("absent"), "/x"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("cannot read " + dir.File("absent") + ": No such file or directory"), std::string::npos);
    EXPECT_EQ(RunTool({"verify", archive, "-x"}).status, 2);
    EXPECT_EQ(RunTool({"frobnicate", archive}).status, 2);
    EXPECT_EQ(RunTool({}).status, 2);
}

// The library prints its check lines on the process's standard error: collect them around one run.
std::string ProcessErrorsOf(const std::vector<std::string>& args) {
    // Text already buffered must reach the real standard error before the switch, or it would land
    // in the capture.
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    RunTool(args);
    // Flushed before the descriptor is restored; otherwise buffered check lines would go to the
    // real standard error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    return Slurp(capture);
}

TEST(YfsTool, VerifyListsEachDirectoryOnlyWhenAsked) {
    TempDir dir;
    std::string archive = dir.File("data.yfs");
    ASSERT_EQ(RunTool({"create", archive}).status, 0);
    WriteHostFile(dir.File("h"), {1, 2, 3});
    ASSERT_EQ(RunTool({"add", archive, dir.File("h"), "/sub/x"}).status, 0);
    std::string quiet = ProcessErrorsOf({"verify", archive});
    EXPECT_EQ(quiet.find("verifying"), std::string::npos) << quiet;
    std::string verbose = ProcessErrorsOf({"verify", "-v", archive});
    // The newline matters: "verifying /" alone would also match the line for /sub.
    EXPECT_NE(verbose.find("verifying /\n"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("verifying /sub\n"), std::string::npos) << verbose;
}

}  // namespace
