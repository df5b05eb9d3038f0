// libFuzzer target: damages a small sample archive with patch records taken from the input, then opens,
// walks, reads and verifies it. Nothing may crash, hang or touch memory out of bounds.
// The sample lives in a memory-backed folder (/dev/shm when there is one), each input rewrites only the span
// its patches and the previous input's touched, and the archive's log lines go to a buffered null stream while
// an input runs (sanitizer and fuzzer reports write to the descriptor directly and still show).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/archive/archive_maintenance.h"
#include "platform/os/temp_dir.h"
#include "tools/archive_encoder.h"

namespace {

// The header, group 0's free count and bitmap, and the first blocks, where the sample's structures live.
constexpr size_t kRegion = 3072 + 160 * 1024;

struct Sample {
    std::string path;
    std::vector<uint8_t> region;  // the pristine bytes
    std::vector<uint8_t> onDisk;  // what the file's region holds now (the last input's patches applied)
    FILE* quiet = nullptr;        // the archive's log while an input runs
    int fd = -1;                  // the sample, open for the patches of every input
};

Sample* BuildSample() {
    // Page-cache files on a disk folder cost little more, but a memory folder keeps the disk out of it.
    if (access("/dev/shm", W_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 1);
    // Removed when the fuzzer exits.
    static os::TempDir dir("zx_archive_fuzz");
    if (dir.path().empty())
        std::abort();
    auto* s = new Sample;
    s->path = dir / "sample.yfs";
    int error = 0;
    yfsArchive* a = yfsOpenArchive(s->path.c_str(), kYfsOpenCreate, &error, nullptr);
    if (!a)
        std::abort();
    yfsMkdir(a, "/d");
    yfsMkdir(a, "/d/e");
    std::vector<uint8_t> text(20000);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<uint8_t>("sample text\n"[i % 12]);
    yfsWriteBuffer("/d/plain", a, text.data(), 9000);
    archive_tools::EncodeOptions o;
    o.chunked = true;
    o.compress = true;
    o.encipher = true;
    o.chunkSize = 3000;
    o.keyPath = "/d/e/zlib";
    archive_tools::AddEncodedFile(a, "/d/e/zlib", text.data(), text.size(), o);
    o.compress = false;
    o.chunked = false;
    o.keyPath = "/top";
    archive_tools::AddEncodedFile(a, "/top", text.data(), 100, o);
    yfsCloseArchive(a);
    FILE* f = std::fopen(s->path.c_str(), "rb");
    s->region.resize(kRegion);
    if (!f || std::fread(s->region.data(), 1, kRegion, f) != kRegion)
        std::abort();
    std::fclose(f);
    s->onDisk = s->region;
    s->fd = open(s->path.c_str(), O_WRONLY | O_CLOEXEC);
    if (s->fd < 0)
        std::abort();
    s->quiet = std::fopen("/dev/null", "w");
    if (!s->quiet)
        std::abort();
    std::setvbuf(s->quiet, nullptr, _IOFBF, 1 << 16);
    return s;
}

int IgnoreEntry(yfsArchive*, yfsEntry*, uint32_t, yfsDirContext*, void*) {
    return 0;
}

void ReadEverything(yfsArchive* a) {
    for (const char* p : {"/d/plain", "/d/e/zlib", "/top", "/d/e/../plain"}) {
        yfsFile* f = yfsOpenRead(a, p, "r");
        if (!f)
            continue;
        uint8_t buf[4096];
        int rounds = 0;
        while (yfsRead(f, buf, 1, sizeof(buf)) > 0 && ++rounds < 64) {
        }
        yfsSeek(f, 5000, 0);
        yfsGetc(f);
        yfsClose(f);
    }
    yfsFindData fd;
    int h = yfsFindFirst(a, "/d", &fd);
    while (h >= 0 && yfsFindNext(a, h, &fd) == 0) {
    }
    yfsTraverseRoot(a, IgnoreEntry, nullptr, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sample* sample = BuildSample();
    static size_t lastFirst = kRegion, lastEnd = 0;  // the span the previous input changed
    std::vector<uint8_t>& region = sample->onDisk;
    // Undo the previous input's patches, then apply this one's: patch records are 3 bytes of offset into the
    // region, a length byte, then that many bytes.
    if (lastFirst < lastEnd)
        std::memcpy(region.data() + lastFirst, sample->region.data() + lastFirst, lastEnd - lastFirst);
    size_t first = lastFirst, end = lastEnd;
    lastFirst = kRegion;
    lastEnd = 0;
    size_t at = 0;
    while (at + 4 <= size) {
        size_t offset = (data[at] | (data[at + 1] << 8) | (data[at + 2] << 16)) % kRegion;
        size_t length = data[at + 3];
        at += 4;
        size_t i = 0;
        for (; i < length && at < size; ++i, ++at) {
            if (offset + i < kRegion)
                region[offset + i] = data[at];
        }
        size_t stop = offset + i < kRegion ? offset + i : kRegion;
        if (offset < stop) {
            lastFirst = offset < lastFirst ? offset : lastFirst;
            lastEnd = stop > lastEnd ? stop : lastEnd;
        }
    }
    // Only the span either input touched is written back.
    first = lastFirst < first ? lastFirst : first;
    end = lastEnd > end ? lastEnd : end;
    if (first < end && pwrite(sample->fd, region.data() + first, end - first, static_cast<off_t>(first)) !=
                           static_cast<ssize_t>(end - first))
        std::abort();
    std::remove((sample->path + ".cch").c_str());

    FILE* const console = stderr;
    stderr = sample->quiet;

    int error = 0;
    yfsArchive* a = yfsOpenArchive(sample->path.c_str(), 38, &error, nullptr);
    if (a) {
        ReadEverything(a);
        yfsVerifyArchive(nullptr, a, kYfsCheckTrackBlocks);
        yfsCheckRootTable(a);
        yfsCloseArchive(a);
    }
    // A read-only open with a path hash walks the whole tree and writes and loads the cache file.
    a = yfsOpenArchive(sample->path.c_str(), kYfsOpenReadOnly, &error, nullptr);
    if (a) {
        ReadEverything(a);
        yfsCloseArchive(a);
    }
    a = yfsOpenArchive(sample->path.c_str(), kYfsOpenReadOnly, &error, nullptr);
    if (a)
        yfsCloseArchive(a);
    stderr = console;
    return 0;
}
