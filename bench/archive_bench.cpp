// Archive read throughput: every file of a generated archive (1,000 files of 1-256 KiB, half plain, half
// in zlib chunks) read through the archive library, against the same bytes read as loose files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "tools/archive_encoder.h"

namespace {

struct Corpus {
    std::string dir;
    std::string archive;
    std::vector<std::string> names;  // archive paths, "/f0000" ...
    std::vector<bool> compressed;
    size_t bytes = 0;
};

// Text-like contents so that zlib chunks have something to gain.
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

const Corpus& GetCorpus() {
    static Corpus* corpus = [] {
        auto* c = new Corpus;
        char pattern[] = "/tmp/zx_archive_bench_XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        c->dir = pattern;
        c->archive = c->dir + "/data.yfs";
        int error = 0;
        yfsArchive* a = yfsOpenArchive(c->archive.c_str(), kYfsOpenCreate, &error, nullptr);
        if (!a)
            std::abort();
        for (int i = 0; i < 1000; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "/f%04d", i);
            size_t size = 1024 + (static_cast<size_t>(i) * 7919u) % (255 * 1024);
            std::vector<uint8_t> data = Contents(size, static_cast<uint32_t>(i));
            archive_tools::EncodeOptions o;
            o.compress = (i % 2) == 1;
            o.chunkSize = 65536;
            o.keyPath = name;
            if (archive_tools::AddEncodedFile(a, name, data.data(), data.size(), o) != yfsOK)
                std::abort();
            FILE* loose = std::fopen((c->dir + name).c_str(), "wb");
            if (!loose)
                std::abort();
            std::fwrite(data.data(), 1, data.size(), loose);
            std::fclose(loose);
            c->names.push_back(name);
            c->compressed.push_back(o.compress);
            c->bytes += size;
        }
        yfsCloseArchive(a);
        return c;
    }();
    return *corpus;
}

// Reads every file (or only the plain or only the compressed ones) through the archive.
void BM_ArchiveRead(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    int which = static_cast<int>(state.range(0));  // 0 all, 1 plain, 2 zlib
    int error = 0;
    yfsArchive* a = yfsOpenArchive(c.archive.c_str(), kYfsOpenMustExist | kYfsOpenReadOnly, &error, nullptr);
    if (!a) {
        state.SkipWithError("archive did not open");
        return;
    }
    std::vector<uint8_t> buffer(65536);
    size_t bytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < c.names.size(); ++i) {
            if ((which == 1 && c.compressed[i]) || (which == 2 && !c.compressed[i]))
                continue;
            yfsFile* f = yfsOpenRead(a, c.names[i].c_str(), "rb");
            size_t n;
            while ((n = yfsRead(f, buffer.data(), 1, buffer.size())) > 0)
                bytes += n;
            yfsClose(f);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    yfsCloseArchive(a);
}
BENCHMARK(BM_ArchiveRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Baseline: the same bytes as loose files through stdio.
void BM_LooseRead(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    std::vector<uint8_t> buffer(65536);
    size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& name : c.names) {
            FILE* f = std::fopen((c.dir + name).c_str(), "rb");
            size_t n;
            while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
                bytes += n;
            std::fclose(f);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_LooseRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Corpus& c = GetCorpus();
    std::string cmd = "rm -rf '" + c.dir + "'";
    if (c.dir.rfind("/tmp/zx_archive_bench_", 0) == 0)
        return std::system(cmd.c_str()) == 0 ? 0 : 1;
    return 0;
}
