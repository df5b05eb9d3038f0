// Tests of the engine file layer: archive mounts, the lookup order over loose files, dirs and search paths, the
// mount prefix, archive searches, the heap and the VFFILE operations on archive files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/alloc.h"
#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "platform/os/temp_dir.h"
#include "tools/archive_encoder.h"

namespace fs = std::filesystem;

namespace {

using os::TempDir;

// A bare name such as "x.dds" has an empty parent path, and then there is no folder to create. The
// temporary stream closes at the end of its statement, so the text is on disk when the function
// returns.
void WriteDiskFile(const std::string& path, const std::string& text) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent);
    std::ofstream(path, std::ios::binary) << text;
}

// Bytes with long runs (so zlib gains) between stretches of noise.
std::vector<uint8_t> TestBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 7u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Even 512-byte blocks take bits 16 to 23 of the generator, odd ones repeat a single
        // letter: block 1 is all 'b', block 3 all 'd'. The same size and seed always give the same
        // bytes.
        out[i] = (i / 512) % 2 ? static_cast<uint8_t>('a' + (i / 512) % 26) : static_cast<uint8_t>(x >> 16);
    }
    return out;
}

// Reads the rest of the file `step` bytes at a time.
std::vector<uint8_t> ReadAll(VFFILE* file, size_t step = 4096) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(step);
    for (;;) {
        // The item size is 1, so the result counts bytes. A short read ends the loop: 3001 bytes
        // in steps of 777 come as three full reads and one of 670. A size that is an exact
        // multiple of the step needs one more read, which returns 0.
        size_t n = VF_Read(buffer.data(), 1, step, file);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
        if (n < step)
            break;
    }
    return out;
}

std::string ReadText(VFFILE* file) {
    std::vector<uint8_t> bytes = ReadAll(file);
    return std::string(bytes.begin(), bytes.end());
}

yfsArchive* NewArchive(const std::string& path) {
    // The -1 shows that the open really reported yfsOK and did not just leave the variable alone.
    // The check is not fatal, so callers test the returned pointer themselves.
    int error = -1;
    yfsArchive* archive = yfsOpenArchive(path.c_str(), kYfsOpenCreate, &error, nullptr);
    EXPECT_EQ(error, yfsOK);
    return archive;
}

void PutText(yfsArchive* archive, const char* path, const std::string& text) {
    // A fatal failure here leaves only this helper, and the calling test or setup carries on.
    ASSERT_EQ(yfsWriteBuffer(path, archive, text.data(), static_cast<uint32_t>(text.size())), yfsOK) << path;
}

// ---- Mounting an archive and reading every kind of stored file back -------------------------------------------

struct StoredFile {
    const char* path;  // as given to VF_Open (no mount prefix)
    size_t size;
    bool encipher;
    bool chunked;
    bool compress;
};

// The sizes aim at the edges of the encodings. 3001 and 15 are not multiples of 8, so both leave a
// tail after the last whole block. With the 16384-byte chunks set below, 70000 bytes need five
// chunks, the last holding 4464, while 9001 bytes fit into one.
constexpr StoredFile kStoredFiles[] = {
    {"plain.bin", 5000, false, false, false},
    {"empty.bin", 0, false, false, false},
    {"cipher.bin", 3001, true, false, false},
    {"tail15.bin", 15, true, false, false},  // one enciphered block and a 7-byte tail
    {"models/chunked.bin", 70000, false, true, false},
    {"models/zlib.bin", 250000, false, true, true},
    {"tex/cipherchunks.bin", 9001, true, true, false},
    {"tex/cipherzlib.bin", 120000, true, true, true},
};

// An archive holding every kind of stored file of kStoredFiles; their bytes go to contents.
void BuildStoredArchive(const std::string& archivePath, std::vector<std::vector<uint8_t>>& contents) {
    yfsArchive* archive = NewArchive(archivePath);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(yfsMkdir(archive, "/models"), yfsOK);
    ASSERT_EQ(yfsMkdir(archive, "/tex"), yfsOK);
    uint32_t seed = 1;
    for (const StoredFile& f : kStoredFiles) {
        // The seed grows by one for each file, so no two share a seed and content served under the
        // wrong name shows up. The increment comes before the salt below is formed: the third
        // entry has bytes from seed 3 and a salt ending in 4.
        contents.push_back(TestBytes(f.size, seed++));
        // This reference lasts only until the next push_back may move the vectors, so it is used
        // within this round only.
        const std::vector<uint8_t>& data = contents.back();
        // Entries without any encoding go through the plain archive write, which leaves the
        // encoder out of their path altogether.
        if (!f.encipher && !f.chunked && !f.compress) {
            ASSERT_EQ(yfsWriteBuffer(f.path, archive, data.data(), static_cast<uint32_t>(data.size())), yfsOK);
            continue;
        }
        archive_tools::EncodeOptions options;
        options.encipher = f.encipher;
        options.chunked = f.chunked;
        options.compress = f.compress;
        options.chunkSize = 16384;  // several chunks per file
        options.salt = 0x5EED0000u + seed;
        // Chunk streams derive the key from the normalized absolute path, whole-file decoding from the path the
        // file layer hands to the archive.
        options.keyPath = f.chunked ? std::string("/") + f.path : std::string(f.path);
        ASSERT_EQ(archive_tools::AddEncodedFile(archive, f.path, data.data(), data.size(), options), yfsOK) << f.path;
    }
    ASSERT_EQ(yfsCloseArchive(archive), yfsOK);
}

TEST(FileLayerArchive, MountedArchiveReadsEveryEncodingByteExact) {
    VF_Init();
    TempDir tmp;
    const std::string archivePath = tmp / "data.yfs";
    std::vector<std::vector<uint8_t>> contents;
    BuildStoredArchive(archivePath, contents);
    // A fatal assertion in BuildStoredArchive returns only from that helper, so the test has to
    // stop here itself.
    ASSERT_FALSE(HasFatalFailure());

    VFDIR* dir = VF_OpenDir(archivePath.c_str());
    ASSERT_NE(dir, nullptr);
    EXPECT_NE(dir->archive, nullptr);
    EXPECT_EQ(dir->openCount, 0);
    for (size_t i = 0; i < std::size(kStoredFiles); ++i) {
        SCOPED_TRACE(kStoredFiles[i].path);
        VFFILE* file = VF_Open(dir, kStoredFiles[i].path, "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_NE(file->archiveFile, nullptr);
        EXPECT_STREQ(VF_GetLastOpenedName(), kStoredFiles[i].path);
        // Odd read sizes cross chunk boundaries in the middle of a read.
        EXPECT_EQ(ReadAll(file, 777), contents[i]);
        EXPECT_EQ(VF_Eof(file), 1);
        // Origin 2 counts from the end and origin 0 from the start, as in fseek. The tell after it
        // must give the decoded size, also for compressed files.
        EXPECT_GE(VF_Seek(file, 0, 2), 0);
        EXPECT_EQ(VF_Tell(file), static_cast<long>(kStoredFiles[i].size));
        // Going back to the start after the end was reached makes the chunked and compressed files
        // deliver their content a second time, now in larger steps.
        ASSERT_GE(VF_Seek(file, 0, 0), 0);
        EXPECT_EQ(ReadAll(file), contents[i]);
        EXPECT_EQ(VF_Close(file), 0);
    }
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);
}

TEST(FileLayerArchive, TwoThreadsReadOneMountedArchive) {
    VF_Init();
    TempDir tmp;
    const std::string archivePath = tmp / "data.yfs";
    std::vector<std::vector<uint8_t>> contents;
    BuildStoredArchive(archivePath, contents);
    ASSERT_FALSE(HasFatalFailure());
    VFDIR* dir = VF_OpenDir(archivePath.c_str());
    ASSERT_NE(dir, nullptr);
    // The loader thread reads the mount while the main thread does: every file of every encoding, each
    // thread its own order, and every read byte exact.
    auto reader = [&](size_t first, int* mismatches) {
        for (int round = 0; round < 12; ++round) {
            for (size_t k = 0; k < std::size(kStoredFiles); ++k) {
                // The start index shifts the order: the loader, starting at 3, visits 3 to 7 and
                // then 0 to 2, while the main thread goes 0 to 7. The threads therefore usually
                // have different files open.
                size_t i = (first + k) % std::size(kStoredFiles);
                VFFILE* file = VF_Open(dir, kStoredFiles[i].path, "rb");
                // The step differs by file, from 1000 bytes for entry 0 to 1259 for entry 7, so
                // reads end at different places in the chunks. A failed open counts as a mismatch.
                if (!file || ReadAll(file, 1000 + 37 * i) != contents[i])
                    ++*mismatches;
                VF_Close(file);
            }
        }
    };
    int mismatches[2] = {0, 0};
    // Each thread counts into its own int, so the counters need no lock. The lambda holds dir and
    // contents by reference, and both must stay alive until the join.
    std::thread loader(reader, 3, &mismatches[1]);
    reader(0, &mismatches[0]);
    loader.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);
}

TEST(FileLayerArchive, FailedMountKeepsTheArchiveError) {
    TempDir tmp;
    EXPECT_EQ(VF_OpenDir((tmp / "missing.yfs").c_str()), nullptr);
    EXPECT_EQ(VF_GetLastError(), yfsERR_BLOCKDEVOPEN);
    // A failed create does not touch the mount error.
    EXPECT_EQ(VF_CreateDir((tmp / "no/such/folder/new.yfs").c_str()), nullptr);
    EXPECT_EQ(VF_GetLastError(), yfsERR_BLOCKDEVOPEN);
    // Closing no dir at all has an error code of its own and is not taken as success.
    EXPECT_EQ(VF_CloseDir(nullptr), VF_ERR_NODIR);
}

TEST(FileLayerArchive, WritableArchiveDirTakesPrintfAddsAndRemovals) {
    VF_Init();
    TempDir tmp;
    VFDIR* dir = VF_CreateDir((tmp / "new.yfs").c_str());
    ASSERT_NE(dir, nullptr);

    VFFILE* out = VF_Open(dir, "log.txt", "w");
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->archiveFile, nullptr);
    // "42-x" and the newline make five characters, which is the returned count.
    EXPECT_EQ(VF_Printf(out, "%d-%s\n", 42, "x"), 5);
    // The text is cut at 511 characters.
    const std::string longText(600, 'L');
    EXPECT_EQ(VF_Printf(out, "%s", longText.c_str()), 511);
    EXPECT_EQ(VF_Close(out), 0);

    // The file was created as "log.txt", so this open also shows that names in the archive are
    // matched without regard to case.
    VFFILE* in = VF_Open(dir, "LOG.TXT", "r");
    ASSERT_NE(in, nullptr);
    char line[64];
    ASSERT_NE(VF_Gets(line, sizeof(line), in), nullptr);
    EXPECT_STREQ(line, "42-x\n");
    EXPECT_EQ(VF_Getc(in), 'L');
    EXPECT_EQ(VF_Eof(in), 0);
    ASSERT_EQ(VF_Seek(in, 0, 2), 0);
    EXPECT_EQ(VF_Tell(in), 5 + 511);
    // The end is reported straight after the seek, with no read in between. The feof of the C
    // library would need a failed read first.
    EXPECT_EQ(VF_Eof(in), 1);
    EXPECT_EQ(VF_Close(in), 0);

    const std::string source = tmp / "source.bin";
    WriteDiskFile(source, "imported bytes");
    EXPECT_EQ(VF_AddFile(dir, source.c_str(), "imported.bin", 0), VF_OK);
    EXPECT_EQ(VF_AddFile(dir, (tmp / "absent.bin").c_str(), "other.bin", 0), VF_ERR_MISSING);
    EXPECT_EQ(VF_AddBuffer(dir, "buffered", 8, "buffered.bin", 0), VF_OK);
    // These lookups answer 0 for found and -1 for not found, so the result must not be used as a
    // truth value.
    EXPECT_EQ(VF_Exists(dir, "imported.bin"), 0);
    EXPECT_EQ(VF_FindEntry(dir, "buffered.bin"), 0);
    VFFILE* imported = VF_OpenInDir(dir, "imported.bin", "rb");
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(ReadText(imported), "imported bytes");
    VF_Close(imported);

    EXPECT_EQ(VF_RemoveFile(dir, "imported.bin"), VF_OK);
    EXPECT_EQ(VF_Exists(dir, "imported.bin"), -1);
    EXPECT_EQ(VF_Exists(dir, "missing.bin"), -1);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);

    // A read-only mount ignores removals but still answers 0.
    VFDIR* readOnly = VF_OpenDir((tmp / "new.yfs").c_str());
    ASSERT_NE(readOnly, nullptr);
    // The answer is the same as for a real removal, so only the lookup that follows shows that the
    // entry is still there.
    EXPECT_EQ(VF_RemoveFile(readOnly, "buffered.bin"), VF_OK);
    EXPECT_EQ(VF_Exists(readOnly, "buffered.bin"), 0);
    EXPECT_EQ(VF_CloseDir(readOnly), VF_OK);
}

// ---- Lookup order ---------------------------------------------------------------------------------------------

struct PushedPath {
    const char* prefix;
    bool withDir;  // the search path carries the archive dir
};

struct LookupCase {
    const char* name;
    // True turns on a switch that lasts for the rest of the process, which decides how
    // FindsTheRightFile runs the case.
    bool looseFiles;
    bool passDir;  // VF_Open gets the archive dir (else null)
    const char* mountPrefix;
    std::vector<PushedPath> pushes;
    const char* path;
    const char* expected;    // content of the file found, or null when nothing is found
    const char* lastOpened;  // the name under which it was found
};

// GoogleTest finds this overload by argument lookup and prints the case name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

// The archive and the disk hold different texts under overlapping names, so the text read tells where a name was
// found. The disk paths are relative to the working folder, as the client's loose files are.
class LookupOrder : public ::testing::TestWithParam<LookupCase> {
public:
    // This runs once for the whole suite, and the cases share the archive and the disk files. Run
    // must therefore leave neither changed and undo whatever it sets in the file layer.
    static void SetUpTestSuite() {
        VF_Init();
        tmp_ = new TempDir;
        previous_ = fs::current_path();
        // From here on the relative names below, "data.yfs" among them, land in the temporary
        // folder.
        fs::current_path(tmp_->path());
        yfsArchive* archive = NewArchive("data.yfs");
        ASSERT_NE(archive, nullptr);
        ASSERT_EQ(yfsMkdir(archive, "/pack"), yfsOK);
        PutText(archive, "x.dds", "archive x");
        PutText(archive, "q.dds", "archive q");
        PutText(archive, "pack/y.dds", "archive pack y");
        ASSERT_EQ(yfsCloseArchive(archive), yfsOK);
        WriteDiskFile("x.dds", "disk x");
        WriteDiskFile("only_disk.txt", "disk only");
        WriteDiskFile("Over/q.dds", "disk over q");
        WriteDiskFile("A/z.txt", "disk A z");
        WriteDiskFile("B/z.txt", "disk B z");
        WriteDiskFile("Sub/File.txt", "disk sub file");
    }
    static void TearDownTestSuite() {
        // The working folder is put back first, so the process no longer stands in the temporary
        // folder when tmp_ is deleted.
        fs::current_path(previous_);
        delete tmp_;
        tmp_ = nullptr;
    }

    // Empty when the case holds, else what went wrong.
    static std::string Run(const LookupCase& c) {
        // Problems are returned as text and not asserted, so that one routine serves both the
        // direct cases and those in a child process, which can report only through stderr and an
        // exit code.
        VFDIR* dir = VF_OpenDir("data.yfs");
        if (!dir)
            return "mount failed";
        VF_SetMountPrefix(dir, c.mountPrefix);
        for (const PushedPath& p : c.pushes)
            VF_PushPath(p.prefix, p.withDir ? dir : nullptr);
        VFFILE* file = VF_Open(c.passDir ? dir : nullptr, c.path, "rb");
        std::string problem;
        if (!c.expected) {
            if (file)
                problem = "found \"" + ReadText(file) + "\" where nothing was expected";
        } else if (!file) {
            problem = "nothing found";
        } else {
            std::string text = ReadText(file);
            if (text != c.expected)
                problem = "read \"" + text + "\"";
            // The text tells which copy was read, the name tells by which route: "disk B z" has to
            // come with "B\\z.txt", the pushed prefix included.
            if (std::string(VF_GetLastOpenedName()) != c.lastOpened) {
                problem += " last opened \"" + std::string(VF_GetLastOpenedName()) + "\"";
            }
        }
        VF_Close(file);
        // The search paths are shared by the whole process and may point to dir, so they are
        // emptied before dir is closed and do not leak into the next case.
        VF_ClearPaths();
        VF_CloseDir(dir);
        return problem;
    }

private:
    static TempDir* tmp_;
    static fs::path previous_;
};
TempDir* LookupOrder::tmp_ = nullptr;
fs::path LookupOrder::previous_;

TEST_P(LookupOrder, FindsTheRightFile) {
    const LookupCase& c = GetParam();
    // Cases without loose files run in this process. They rely on the switch never being turned on
    // here, in this test or another.
    if (!c.looseFiles) {
        EXPECT_EQ(Run(c), "");
        return;
    }
    // Loose files cannot be switched off again, so those cases run in a child process.
    EXPECT_EXIT(
        {
            VF_EnableLooseFiles();
            std::string problem = Run(c);
            std::fprintf(stderr, "%s", problem.c_str());
            std::exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Some rows work as pairs. "x.dds" yields the archive's text normally and the disk's with loose
// files on. "y.dds" with a null dir is found through the search path's archive, but not once loose
// files are on. The mount prefix rows show that "data/" and "DATA\\" both match "Data\\", while
// the last opened name keeps the spelling that was asked for.
const LookupCase kLookupCases[] = {
    {"ArchiveBeforeDisk", false, true, nullptr, {}, "x.dds", "archive x", "x.dds"},
    {"LooseDiskBeforeArchive", true, true, nullptr, {}, "x.dds", "disk x", "x.dds"},
    {"NameMissingFromArchiveFoundOnDisk", false, true, nullptr, {}, "only_disk.txt", "disk only", "only_disk.txt"},
    {"NoDirIsADiskOpenWithBackslashes", false, false, nullptr, {}, "sub/FILE.TXT", "disk sub file", "sub\\FILE.TXT"},
    {"LoosePrefixOnDiskBeatsArchive", true, true, nullptr, {{"Over\\", false}}, "q.dds", "disk over q", "Over\\q.dds"},
    {"ArchiveBeatsPrefixOnDiskWithoutLoose", false, true, nullptr, {{"Over\\", false}}, "q.dds", "archive q", "q.dds"},
    {"LooseNullDirSkipsSearchPathDirs", true, false, nullptr, {{"Pack\\", true}}, "y.dds", nullptr, nullptr},
    {"SearchPathDirFindsPrefixedName",
     false,
     false,
     nullptr,
     {{"Pack\\", true}},
     "y.dds",
     "archive pack y",
     "Pack\\y.dds"},
    {"LaterPushedPrefixWins", false, false, nullptr, {{"A\\", false}, {"B\\", false}}, "z.txt", "disk B z", "B\\z.txt"},
    {"LaterPushedPrefixWinsOnLooseDisk",
     true,
     false,
     nullptr,
     {{"A\\", false}, {"B\\", false}},
     "z.txt",
     "disk B z",
     "B\\z.txt"},
    {"MountPrefixLowerCaseSlash", false, true, "Data\\", {}, "data/x.dds", "archive x", "data/x.dds"},
    {"MountPrefixUpperCase", false, true, "Data\\", {}, "DATA\\x.dds", "archive x", "DATA\\x.dds"},
    {"ShorterThanPrefixIsSoughtWhole", false, true, "Data\\", {}, "Dat\\x.dds", nullptr, nullptr},
    {"NothingAnywhere", false, true, nullptr, {{"A\\", true}}, "none.dds", nullptr, nullptr},
};

// The case name becomes part of the test name, so each must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, LookupOrder, ::testing::ValuesIn(kLookupCases),
                         [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

TEST(FileLayerPaths, LongPathsAreRefused) {
    VF_Init();
    TempDir tmp;
    const std::string folder(200, 'd');
    const std::string file = std::string(60, 'f') + ".txt";
    // Both files really exist, so a null result below comes from the length of the path and not
    // from a missing file. Each single name stays under the usual limit of 255 characters: 200 for
    // the folder and 64 for the file.
    WriteDiskFile(tmp / (folder + "/" + file), "far");
    WriteDiskFile(tmp / (folder + "/short.txt"), "near");
    const fs::path previous = fs::current_path();
    // Relative paths keep the lengths independent of where the temporary folder lies.
    fs::current_path(tmp.path());

    // 200 + 1 + 64 makes 265 characters, which is refused, while 200 + 1 + 9 makes 210, which
    // opens.
    EXPECT_EQ(VF_Open(nullptr, (folder + "/" + file).c_str(), "rb"), nullptr);
    VFFILE* near = VF_Open(nullptr, (folder + "/short.txt").c_str(), "rb");
    ASSERT_NE(near, nullptr);
    VF_Close(near);

    // The prefix counts towards the limit too.
    VF_PushPath((folder + "\\").c_str(), nullptr);
    // The name alone has only 64 characters, but the 201 of the pushed prefix bring it to 265
    // again. "short.txt" reaches 210 and is found.
    EXPECT_EQ(VF_Open(nullptr, file.c_str(), "rb"), nullptr);
    VFFILE* viaPrefix = VF_Open(nullptr, "short.txt", "rb");
    ASSERT_NE(viaPrefix, nullptr);
    EXPECT_EQ(ReadText(viaPrefix), "near");
    VF_Close(viaPrefix);
    VF_ClearPaths();
    fs::current_path(previous);
}

TEST(FileLayerPaths, NoParentPathsRefusesBothSeparators) {
    TempDir tmp;
    WriteDiskFile(tmp / "up.txt", "parent");
    fs::create_directories(tmp / "work");
    const fs::path previous = fs::current_path();
    fs::current_path(tmp / "work");

    // The same path opens while the switch is off, so the refusals further down are due to the
    // switch.
    VFFILE* opened = VF_Open(nullptr, "..\\up.txt", "rb");
    ASSERT_NE(opened, nullptr);
    VF_Close(opened);
    // Any nonzero argument counts as on: 7 is reported back as 1.
    EXPECT_EQ(VF_SetNoParentPaths(7), 1);
    VFDIR* memory = VF_CreateMemoryDir();
    for (const char* path : {"..\\up.txt", "../up.txt"}) {
        EXPECT_EQ(VF_Open(nullptr, path, "rb"), nullptr) << path;
        EXPECT_EQ(VF_OpenInDir(memory, path, "rb"), nullptr) << path;
    }
    // The setting holds for the whole process, so it is turned off again for the tests that
    // follow.
    EXPECT_EQ(VF_SetNoParentPaths(0), 0);
    VF_CloseDir(memory);
    fs::current_path(previous);
}

TEST(FileLayerPaths, FailedOpenLeavesLastOpenedName) {
    TempDir tmp;
    WriteDiskFile(tmp / "seen.txt", "seen");
    VFFILE* file = VF_Open(nullptr, (tmp / "seen.txt").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    VF_Close(file);
    // The layer records the name with backslashes, so the expected text is the temporary path with
    // each '/' replaced: "/t/seen.txt" becomes "\\t\\seen.txt".
    const std::string expected = [&] {
        std::string s = tmp / "seen.txt";
        for (char& c : s)
            c = c == '/' ? '\\' : c;
        return s;
    }();
    EXPECT_EQ(std::string(VF_GetLastOpenedName()), expected);
    EXPECT_EQ(VF_Open(nullptr, (tmp / "absent.txt").c_str(), "rb"), nullptr);
    EXPECT_EQ(std::string(VF_GetLastOpenedName()), expected);
    // Null and empty arguments are refused.
    EXPECT_EQ(VF_Open(nullptr, "", "rb"), nullptr);
    EXPECT_EQ(VF_Open(nullptr, nullptr, "rb"), nullptr);
    EXPECT_EQ(VF_Open(nullptr, (tmp / "seen.txt").c_str(), nullptr), nullptr);

    // Another thread's open (the loader thread's) leaves this thread's name alone.
    WriteDiskFile(tmp / "other.txt", "other");
    std::string seenThere;
    std::thread loader([&] {
        VFFILE* other = VF_Open(nullptr, (tmp / "other.txt").c_str(), "rb");
        seenThere = VF_GetLastOpenedName();
        VF_Close(other);
    });
    // The join makes seenThere readable here and ensures that the other open has finished before
    // this thread's own name is checked again.
    loader.join();
    EXPECT_NE(seenThere.find("other.txt"), std::string::npos);
    EXPECT_EQ(std::string(VF_GetLastOpenedName()), expected);
}

// ---- Search-path stack ----------------------------------------------------------------------------------------

TEST(FileLayerSearchPaths, BehavesAsAStack) {
    // The stack is shared by the whole process, so anything left over from an earlier test is
    // dropped first.
    VF_ClearPaths();
    // A push with neither a prefix nor a dir adds nothing and does not even create the list.
    VF_PushPath(nullptr, nullptr);
    EXPECT_EQ(VF_GetSearchPaths(), nullptr);

    auto* dir = reinterpret_cast<VFDIR*>(0x10);  // never dereferenced by the stack
    VF_PushPath("Actors\\Bob\\", nullptr);
    VF_PushPath(nullptr, dir);
    V3DLIST* list = VF_GetSearchPaths();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    // Pushes append at the tail, so the head is the oldest entry. A null prefix is stored as an
    // empty string and not as null.
    EXPECT_STREQ(list->head->name, "Actors\\Bob\\");
    EXPECT_EQ(list->head->data, nullptr);
    EXPECT_STREQ(list->tail->name, "");
    EXPECT_EQ(list->tail->data, dir);

    VF_PopPath();
    ASSERT_EQ(VF_GetSearchPaths(), list);
    ASSERT_EQ(list->count, 1);
    EXPECT_STREQ(list->tail->name, "Actors\\Bob\\");
    VF_PopPath();
    // Removing the last entry drops the list itself, so the getter returns null again, and a list
    // pointer kept from before must not be used.
    EXPECT_EQ(VF_GetSearchPaths(), nullptr);
    VF_PopPath();  // nothing left: no effect

    VF_PushPath("a\\", nullptr);
    // One entry is still on the stack, so this call must leave the list in place.
    VF_ReleasePathsIfEmpty();
    EXPECT_NE(VF_GetSearchPaths(), nullptr);
    VF_ClearPaths();
    EXPECT_EQ(VF_GetSearchPaths(), nullptr);

    // A pop takes the calling thread's own last push, though another thread pushed after it.
    VF_PushPath("base\\", nullptr);
    VF_PushPath("mine\\", nullptr);
    // The temporary thread is joined at once, which fixes the order as "base\\", "mine\\",
    // "theirs\\". The pop after it takes the middle entry, not the tail.
    std::thread([] { VF_PushPath("theirs\\", nullptr); }).join();
    VF_PopPath();
    list = VF_GetSearchPaths();
    ASSERT_EQ(list->count, 2);
    EXPECT_STREQ(list->head->name, "base\\");
    EXPECT_STREQ(list->tail->name, "theirs\\");
    VF_ClearPaths();
}

// ---- Archive searches -----------------------------------------------------------------------------------------

std::vector<std::string> Search(VFDIR* dir, const char* pattern) {
    std::vector<std::string> names;
    yfsFindData found{};
    int handle = VF_FindFirst(dir, pattern, &found);
    // A negative handle means that nothing matched, so there is no search to continue.
    if (handle < 0)
        return names;
    // VF_FindFirst has already filled in the first match, so the name is stored before the next
    // one is asked for.
    do {
        names.push_back(found.name);
    } while (VF_FindNext(dir, handle, &found) == 0);
    return names;
}

TEST(FileLayerSearch, MountPrefixIsStrippedFromPatterns) {
    VF_Init();
    TempDir tmp;
    yfsArchive* archive = NewArchive(tmp / "data.yfs");
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(yfsMkdir(archive, "/sounds"), yfsOK);
    PutText(archive, "root.txt", "r");
    PutText(archive, "sounds/a.ogg", "a");
    PutText(archive, "sounds/b.ogg", "b");
    ASSERT_EQ(yfsCloseArchive(archive), yfsOK);

    VFDIR* dir = VF_OpenDir((tmp / "data.yfs").c_str());
    ASSERT_NE(dir, nullptr);
    VF_SetMountPrefix(dir, "Data\\");
    EXPECT_EQ(dir->mountPrefixLength, 5);

    // "Data" lacks the backslash of the prefix "Data\\" and still lists the archive root. The
    // result includes the folder "sounds" but not the files inside it.
    std::vector<std::string> root = Search(dir, "Data");
    // Sorting keeps the check independent of the order in which the archive lists its entries.
    std::sort(root.begin(), root.end());
    EXPECT_EQ(root, (std::vector<std::string>{"root.txt", "sounds"}));
    std::vector<std::string> sounds = Search(dir, "data/Sounds");
    std::sort(sounds.begin(), sounds.end());
    EXPECT_EQ(sounds, (std::vector<std::string>{"a.ogg", "b.ogg"}));
    EXPECT_TRUE(Search(dir, "Data\\nowhere").empty());

    // A search closed early frees its handle; 128 searches in a row would otherwise run out.
    yfsFindData found{};
    for (int i = 0; i < 200; ++i) {
        int handle = VF_FindFirst(dir, "Data\\sounds", &found);
        ASSERT_GE(handle, 0) << i;
        // Without this close each round would keep its handle, and the assertion above would fail
        // before 200 rounds were done.
        VF_FindClose(dir, handle);
    }
    VF_FindClose(dir, 5000);  // out of range: ignored

    VFDIR* memory = VF_CreateMemoryDir();
    // A memory dir offers no searches, and both calls answer -1 without needing a valid handle.
    EXPECT_EQ(VF_FindFirst(memory, "Data", &found), -1);
    EXPECT_EQ(VF_FindNext(memory, 0, &found), -1);
    VF_CloseDir(memory);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);
}

// ---- Heap ------------------------------------------------------------------------------------------------------

int g_hookAllocs = 0;
// Together with g_hookAllocs this tells where a block came from: a count moves only when the layer
// goes through the hooks, not when it uses its private heap.
int g_hookFrees = 0;
void* CountingHookMalloc(size_t size) {
    ++g_hookAllocs;
    return std::malloc(size);
}
void CountingHookFree(void* block) {
    ++g_hookFrees;
    std::free(block);
}

TEST(FileLayerHeap, AllocFallsBackToTheHooksWithoutAHeap) {
    V3DMallocFn savedMalloc = V3D_MallocHook;
    V3DFreeFn savedFree = V3D_FreeHook;
    V3D_MallocHook = CountingHookMalloc;
    V3D_FreeHook = CountingHookFree;

    // The entry gives VF_Shutdown a search-path list to release, which the null result afterwards
    // confirms.
    VF_PushPath("p\\", nullptr);
    VF_Shutdown();
    EXPECT_EQ(VF_GetSearchPaths(), nullptr);
    g_hookAllocs = g_hookFrees = 0;  // the search-path list itself lives on the hooks
    // After the shutdown there is no private heap, so this block comes from the hook and the count
    // goes to 1.
    void* early = VF_Alloc(100);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(g_hookAllocs, 1);

    VF_Init();
    void* late = VF_Alloc(100);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(g_hookAllocs, 1);  // from the private heap
    VF_Free(late);
    EXPECT_EQ(g_hookFrees, 0);
    // A block taken before the heap existed goes back to the hooks.
    VF_Free(early);
    // The block returns to where it came from, although a private heap exists by now. Handing it
    // to that heap would free memory the heap never gave out.
    EXPECT_EQ(g_hookFrees, 1);
    VF_Free(nullptr);

    // The hooks are global function pointers, so the saved ones are put back for whatever
    // allocates next.
    V3D_MallocHook = savedMalloc;
    V3D_FreeHook = savedFree;
}

}  // namespace

// Every change through the layer to what can be opened moves the generation; reading files does not.
TEST(FileLayerGeneration, MovesWithEveryChangeToTheOpenableFiles) {
    TempDir tmp;
    VF_Init();
    VFDIR* dir = VF_OpenDirFile((tmp / "gen.dir").c_str());
    ASSERT_NE(dir, nullptr);
    const char bytes[] = "abc";
    struct Step {
        const char* name;
        // std::function gives the lambdas one common type despite their different captures. They
        // refer to dir, bytes and tmp, which outlive the table's use.
        std::function<void()> run;
        bool moves;
    };
    // The order matters, since steps build on earlier ones: the read and the removal need "a.txt"
    // from the first step, the pop needs the push before it, and closing the dir comes last
    // because other steps use it.
    const Step steps[] = {
        {"add a buffer", [&] { VF_AddBuffer(dir, bytes, 3, "a.txt", 0); }, true},
        {"read it", [&] { VF_Close(VF_Open(dir, "a.txt", "rb")); }, false},
        {"a failed open", [&] { VF_Open(dir, "missing.txt", "rb"); }, false},
        {"push a search path", [&] { VF_PushPath((tmp.path() + "/").c_str(), nullptr); }, true},
        {"pop it", [] { VF_PopPath(); }, true},
        {"open a disk file for writing", [&] { VF_Close(VF_Open(nullptr, (tmp / "w.txt").c_str(), "wb")); }, true},
        {"remove the entry", [&] { VF_RemoveFile(dir, "a.txt"); }, true},
        {"a mount prefix", [&] { VF_SetMountPrefix(dir, "data\\"); }, true},
        {"close the dir", [&] { EXPECT_EQ(VF_CloseDir(dir), VF_OK); }, true},
    };
    for (const Step& step : steps) {
        const uint32_t before = VF_GetGeneration();
        step.run();
        // Only a difference is checked, not its size, so a step may move the generation by more
        // than one.
        EXPECT_EQ(VF_GetGeneration() != before, step.moves) << step.name;
    }
}
