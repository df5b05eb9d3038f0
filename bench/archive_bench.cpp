// Archive read throughput: every file of a generated archive (1,000 files of 1-256 KiB, half plain, half in zlib
// chunks) read through the engine file layer, against the same bytes as loose files and through PhysFS from a zip
// with the same compression; the throughput ratios are printed after the run.
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"
#include "tools/archive_encoder.h"

namespace {

constexpr int kFileCount = 1000;
constexpr size_t kReadPiece = 65536;  // what every reader asks for per call
// The archive encoder compresses its zlib chunks at this level; the zip deflates at the same one.
constexpr int kDeflateLevel = Z_BEST_COMPRESSION;

enum Kind { kPlain = 0, kZlib = 1 };
constexpr const char* kKindNames[] = {"plain", "zlib"};

enum Reader { kArchive = 0, kLoose = 1, kPhysFs = 2 };
constexpr const char* kReaderNames[] = {"archive", "loose", "physfs_zip"};

struct Entry {
    std::string path;       // the same relative name in the archive and the zip: "plain/f0000.dat"
    std::string loosePath;  // full path of the loose copy
    Kind kind;
    uint32_t size;
    uint32_t crc;  // CRC-32 of the contents, to check that every reader returns the same bytes
};

struct Corpus {
    os::TempDir tmp{"zx_archive_bench"};  // removed with everything in it when the corpus goes
    std::string archivePath;
    std::string zipPath;
    std::vector<Entry> entries;
};

// Set by main for the benchmark bodies.
const Corpus* g_corpus = nullptr;
VFDIR* g_dir = nullptr;

// Text-like contents so that zlib has something to gain.
std::vector<uint8_t> Contents(size_t n, uint32_t seed) {
    static const char* words[] = {"model ", "texture ", "sound ", "level ", "actor ", "script\n", "0.125 ", "42 "};
    std::vector<uint8_t> out;
    out.reserve(n);
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        const char* w = words[(x >> 16) & 7];
        while (*w && out.size() < n)
            out.push_back(static_cast<uint8_t>(*w++));
    }
    return out;
}

// A minimal zip writer: per file a local header and its data, then the central directory and the end record.
// No zip64, data descriptors, extra fields or comments: the corpus stays far below the 4 GiB and 65,535-entry
// limits of the plain format.
class ZipWriter {
public:
    ~ZipWriter() {
        if (file_)
            std::fclose(file_);
    }

    bool Open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "wb");
        return file_ != nullptr;
    }

    // Adds one file, deflated (method 8, raw deflate stream) or stored (method 0). False on any failure.
    bool Add(const std::string& name, const uint8_t* data, uint32_t size, bool deflate) {
        if (!file_ || name.size() > 0xFFFF)
            return false;
        CentralRecord r;
        r.name = name;
        r.size = size;
        r.crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), data, size));
        r.offset = offset_;
        std::vector<uint8_t> packed;
        if (deflate) {
            if (!Deflate(data, size, packed))
                return false;
            r.method = 8;
            r.packedSize = static_cast<uint32_t>(packed.size());
        } else {
            r.method = 0;
            r.packedSize = size;
        }
        uint8_t header[30];
        os::StoreLE32(header + 0, 0x04034B50u);
        os::StoreLE16(header + 4, kVersionNeeded);
        os::StoreLE16(header + 6, 0);  // no flags: sizes and CRC are known before the data
        os::StoreLE16(header + 8, r.method);
        os::StoreLE16(header + 10, kDosTime);
        os::StoreLE16(header + 12, kDosDate);
        os::StoreLE32(header + 14, r.crc);
        os::StoreLE32(header + 18, r.packedSize);
        os::StoreLE32(header + 22, r.size);
        os::StoreLE16(header + 26, static_cast<uint16_t>(name.size()));
        os::StoreLE16(header + 28, 0);  // no extra field
        bool ok = Put(header, sizeof(header)) && Put(name.data(), name.size()) &&
                  (deflate ? Put(packed.data(), packed.size()) : Put(data, size));
        if (ok)
            central_.push_back(std::move(r));
        return ok;
    }

    // Writes the central directory and the end record and closes the file.
    bool Finish() {
        if (!file_ || central_.size() > 0xFFFF)
            return false;
        const uint32_t directoryOffset = offset_;
        bool ok = true;
        for (const CentralRecord& r : central_) {
            uint8_t header[46];
            os::StoreLE32(header + 0, 0x02014B50u);
            os::StoreLE16(header + 4, kVersionNeeded);  // made by: MS-DOS host, so no Unix modes are implied
            os::StoreLE16(header + 6, kVersionNeeded);
            os::StoreLE16(header + 8, 0);
            os::StoreLE16(header + 10, r.method);
            os::StoreLE16(header + 12, kDosTime);
            os::StoreLE16(header + 14, kDosDate);
            os::StoreLE32(header + 16, r.crc);
            os::StoreLE32(header + 20, r.packedSize);
            os::StoreLE32(header + 24, r.size);
            os::StoreLE16(header + 28, static_cast<uint16_t>(r.name.size()));
            os::StoreLE16(header + 30, 0);  // extra field
            os::StoreLE16(header + 32, 0);  // comment
            os::StoreLE16(header + 34, 0);  // disk number
            os::StoreLE16(header + 36, 0);  // internal attributes
            os::StoreLE32(header + 38, 0);  // external attributes
            os::StoreLE32(header + 42, r.offset);
            ok = ok && Put(header, sizeof(header)) && Put(r.name.data(), r.name.size());
        }
        uint8_t end[22];
        const uint16_t count = static_cast<uint16_t>(central_.size());
        os::StoreLE32(end + 0, 0x06054B50u);
        os::StoreLE16(end + 4, 0);  // this disk
        os::StoreLE16(end + 6, 0);  // disk of the central directory
        os::StoreLE16(end + 8, count);
        os::StoreLE16(end + 10, count);
        os::StoreLE32(end + 12, offset_ - directoryOffset);
        os::StoreLE32(end + 16, directoryOffset);
        os::StoreLE16(end + 20, 0);  // comment length
        ok = ok && Put(end, sizeof(end));
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        return ok;
    }

private:
    static constexpr uint16_t kVersionNeeded = 20;  // 2.0: deflate
    // A fixed modification stamp (2026-01-01 00:00) keeps the zip independent of the clock.
    static constexpr uint16_t kDosDate = ((2026 - 1980) << 9) | (1 << 5) | 1;
    static constexpr uint16_t kDosTime = 0;

    struct CentralRecord {
        std::string name;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint32_t packedSize = 0;
        uint32_t size = 0;
        uint32_t offset = 0;
    };

    static bool Deflate(const uint8_t* data, uint32_t size, std::vector<uint8_t>& out) {
        z_stream z{};
        // windowBits -15: a raw deflate stream without the zlib header and checksum, as zip stores it.
        if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        out.resize(deflateBound(&z, size));
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = size;
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return rc == Z_STREAM_END;
    }

    bool Put(const void* bytes, size_t n) {
        // Offsets are 32-bit in this format; refuse rather than wrap.
        if (n > UINT32_MAX - offset_ || std::fwrite(bytes, 1, n, file_) != n)
            return false;
        offset_ += static_cast<uint32_t>(n);
        return true;
    }

    FILE* file_ = nullptr;
    uint32_t offset_ = 0;
    std::vector<CentralRecord> central_;
};

// Copies a file onto itself in one write. The archive writer stores 1 KiB blocks one at a time, which leaves the
// file's page cache in small pieces that a deployed data.yfs (downloaded or copied whole) never has; the loose
// files and the zip are written whole, so the archive is too before anything is measured.
bool RewriteWhole(const std::string& path) {
    std::string bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    char piece[1 << 16];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof(piece), in)) > 0)
        bytes.append(piece, n);
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    if (readFailed)
        return false;
    const std::string copy = path + ".whole";
    FILE* out = std::fopen(copy.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::remove(copy.c_str());
        return false;
    }
    return std::rename(copy.c_str(), path.c_str()) == 0;
}

// Writes the same 1,000 files into the archive (through the test encoder), as loose files and into the zip.
bool BuildCorpus(Corpus& c) {
    if (c.tmp.path().empty()) {
        std::fprintf(stderr, "archive_bench: no temporary folder\n");
        return false;
    }
    c.archivePath = c.tmp / "data.yfs";
    c.zipPath = c.tmp / "data.zip";
    int error = 0;
    yfsArchive* archive = yfsOpenArchive(c.archivePath.c_str(), kYfsOpenCreate, &error, nullptr);
    if (!archive) {
        std::fprintf(stderr, "archive_bench: cannot create the archive: %s\n", yfsErrorText(error));
        return false;
    }
    ZipWriter zip;
    bool ok = zip.Open(c.zipPath);
    if (!ok)
        std::fprintf(stderr, "archive_bench: cannot create %s\n", c.zipPath.c_str());
    for (const char* folder : {"/plain", "/zlib"}) {
        const int rc = yfsMkdir(archive, folder);
        if (ok && rc != yfsOK) {
            std::fprintf(stderr, "archive_bench: mkdir %s: %s\n", folder, yfsErrorText(rc));
            ok = false;
        }
    }
    for (int i = 0; ok && i < kFileCount; ++i) {
        Entry e;
        e.kind = (i % 2) == 1 ? kZlib : kPlain;
        char name[48];
        std::snprintf(name, sizeof(name), "%s/f%04d.dat", kKindNames[e.kind], i);
        e.path = name;
        e.loosePath = c.tmp / ("loose/" + e.path);
        // 1 KiB up to just under 256 KiB, spread over the range.
        e.size = 1024u + (static_cast<uint32_t>(i) * 7919u) % (255u * 1024u);
        const std::vector<uint8_t> data = Contents(e.size, static_cast<uint32_t>(i));
        e.crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), data.data(), e.size));

        archive_tools::EncodeOptions options;
        options.compress = e.kind == kZlib;  // zlib-compressed files are always chunked
        options.chunkSize = 65536;
        options.keyPath = "/" + e.path;
        const int rc =
            archive_tools::AddEncodedFile(archive, ("/" + e.path).c_str(), data.data(), data.size(), options);
        if (rc != yfsOK) {
            std::fprintf(stderr, "archive_bench: adding %s: %s\n", name, yfsErrorText(rc));
            ok = false;
        }
        // A failed loose write shows up in the read-back check.
        c.tmp.Write("loose/" + e.path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        if (ok && !zip.Add(e.path, data.data(), e.size, e.kind == kZlib)) {
            std::fprintf(stderr, "archive_bench: writing %s to the zip failed\n", name);
            ok = false;
        }
        c.entries.push_back(std::move(e));
    }
    const int closed = yfsCloseArchive(archive);
    if (closed != yfsOK) {
        std::fprintf(stderr, "archive_bench: closing the archive: %s\n", yfsErrorText(closed));
        ok = false;
    }
    if (ok && !RewriteWhole(c.archivePath)) {
        std::fprintf(stderr, "archive_bench: rewriting %s failed\n", c.archivePath.c_str());
        ok = false;
    }
    if (ok && !zip.Finish()) {
        std::fprintf(stderr, "archive_bench: finishing the zip failed\n");
        ok = false;
    }
    return ok;
}

// Reads one file whole in kReadPiece pieces through the reader. Returns the byte count, or -1 when the file did
// not open or a read failed. With `crc` given, the CRC-32 of the bytes is stored there.
int64_t ReadFile(Reader reader, const Entry& e, uint8_t* buffer, uint32_t* crc) {
    uLong sum = crc32(0, nullptr, 0);
    int64_t total = 0;
    auto take = [&](size_t n) {
        if (crc)
            sum = crc32(sum, buffer, static_cast<uInt>(n));
        total += static_cast<int64_t>(n);
    };
    switch (reader) {
        case kArchive: {
            VFFILE* f = VF_Open(g_dir, e.path.c_str(), "rb");
            if (!f)
                return -1;
            size_t n;
            while ((n = VF_Read(buffer, 1, kReadPiece, f)) > 0)
                take(n);
            VF_Close(f);
            break;
        }
        case kLoose: {
            FILE* f = std::fopen(e.loosePath.c_str(), "rb");
            if (!f)
                return -1;
            size_t n;
            while ((n = std::fread(buffer, 1, kReadPiece, f)) > 0)
                take(n);
            const bool failed = std::ferror(f) != 0;
            std::fclose(f);
            if (failed)
                return -1;
            break;
        }
        case kPhysFs: {
            PHYSFS_File* f = PHYSFS_openRead(e.path.c_str());
            if (!f)
                return -1;
            PHYSFS_sint64 n;
            while ((n = PHYSFS_readBytes(f, buffer, kReadPiece)) > 0)
                take(static_cast<size_t>(n));
            PHYSFS_close(f);
            if (n < 0)
                return -1;
            break;
        }
    }
    if (crc)
        *crc = static_cast<uint32_t>(sum);
    return total;
}

// Every reader must return every file byte-exact before its speed means anything.
bool VerifyReaders() {
    std::vector<uint8_t> buffer(kReadPiece);
    bool ok = true;
    for (Reader reader : {kArchive, kLoose, kPhysFs}) {
        for (const Entry& e : g_corpus->entries) {
            uint32_t crc = 0;
            const int64_t n = ReadFile(reader, e, buffer.data(), &crc);
            if (n != e.size || crc != e.crc) {
                std::fprintf(stderr, "archive_bench: %s read %s wrong (%lld of %u bytes)\n", kReaderNames[reader],
                             e.path.c_str(), static_cast<long long>(n), e.size);
                ok = false;
                break;
            }
        }
    }
    return ok;
}

// Reads every file of one kind through one reader per iteration.
void ReadEvery(benchmark::State& state, Reader reader, Kind kind) {
    std::vector<uint8_t> buffer(kReadPiece);
    int64_t bytes = 0;
    bool failed = false;
    for (auto _ : state) {
        for (const Entry& e : g_corpus->entries) {
            if (e.kind != kind)
                continue;
            const int64_t n = ReadFile(reader, e, buffer.data(), nullptr);
            if (n < 0) {
                failed = true;
                break;
            }
            bytes += n;
        }
        if (failed) {
            state.SkipWithError("a file did not open or read");
            break;
        }
    }
    state.SetBytesProcessed(bytes);
}

std::string BenchmarkName(Reader reader, Kind kind) {
    return std::string(kReaderNames[reader]) + "/" + kKindNames[kind];
}

void PrintRatios(const RateReporter& reporter) {
    std::printf(
        "\nMB/s (10^6 bytes per second) and ratios of the archive through VF_Read to the other readers "
        "(above 1.00 the archive is faster):\n");
    for (Kind kind : {kPlain, kZlib}) {
        const double archive = reporter.Rate(BenchmarkName(kArchive, kind));
        const double loose = reporter.Rate(BenchmarkName(kLoose, kind));
        const double physfs = reporter.Rate(BenchmarkName(kPhysFs, kind));
        std::printf("  %-5s  archive %9s  loose %9s  physfs_zip %9s  archive/loose %6s  archive/physfs_zip %6s\n",
                    kKindNames[kind], RateText(archive / 1e6, "%.1f").c_str(), RateText(loose / 1e6, "%.1f").c_str(),
                    RateText(physfs / 1e6, "%.1f").c_str(), RateText(loose > 0 ? archive / loose : 0, "%.2f").c_str(),
                    RateText(physfs > 0 ? archive / physfs : 0, "%.2f").c_str());
    }
    auto ratio = [&](Kind kind, Reader baseline) {
        return Ratio(reporter.Rate(BenchmarkName(kArchive, kind)), reporter.Rate(BenchmarkName(baseline, kind)));
    };
    RatioTable()
        .AtLeast("VF_Read from data.yfs / loose stdio, plain files (bytes/s)", ratio(kPlain, kLoose), 0.9)
        .AtLeast("VF_Read from data.yfs / PhysFS zip, plain files (bytes/s)", ratio(kPlain, kPhysFs), 1.0)
        .Add("VF_Read from data.yfs / loose stdio, zlib files (bytes/s)", ratio(kZlib, kLoose))
        .AtLeast("VF_Read from data.yfs / PhysFS zip, zlib files (bytes/s)", ratio(kZlib, kPhysFs), 1.0)
        .Print();
}

// Mounts the archive and the zip, checks the readers, runs the benchmarks and prints the ratios; every mount is
// undone before the corpus folder goes away.
int RunBenchmarks(const Corpus& corpus, const char* argv0) {
    g_corpus = &corpus;
    VF_Init();
    g_dir = VF_OpenDir(corpus.archivePath.c_str());
    if (!g_dir) {
        std::fprintf(stderr, "archive_bench: mounting the archive: %s\n", yfsErrorText(VF_GetLastError()));
        VF_Shutdown();
        return 1;
    }
    int status = 1;
    if (!PHYSFS_init(argv0) || !PHYSFS_mount(corpus.zipPath.c_str(), nullptr, 0)) {
        std::fprintf(stderr, "archive_bench: PhysFS: %s\n", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    } else if (VerifyReaders()) {
        for (Reader reader : {kArchive, kLoose, kPhysFs}) {
            for (Kind kind : {kPlain, kZlib}) {
                benchmark::RegisterBenchmark(BenchmarkName(reader, kind).c_str(), ReadEvery, reader, kind)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();  // file reads may wait; wall time is what a loader sees
            }
        }
        RateReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        PrintRatios(reporter);
        status = 0;
    }
    PHYSFS_deinit();
    VF_CloseDir(g_dir);
    g_dir = nullptr;
    VF_Shutdown();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 1;
    {
        Corpus corpus;  // its folder is removed at the end of this scope, on every path
        if (BuildCorpus(corpus))
            status = RunBenchmarks(corpus, argv[0]);
    }
    benchmark::Shutdown();
    return status;
}
