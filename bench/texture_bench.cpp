// Texture load throughput: 200 generated textures (DDS, TGA, JPEG; 64 to 512 texels a side) loaded through the
// texture manager from a mounted archive, against a direct path that reads the same files from the same archive,
// decodes them to the same format and fills the same device texture (same format and mip levels) on the same
// backend: DDS blocks read into each locked level, TGA rows turned to A8R8G8B8, JPEG decoded by libjpeg straight to
// A8R8G8B8. Both run on the recording backend and on the OpenGL backend (SDL offscreen, Mesa); the throughput
// ratios of each are printed after the run.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"
#include "render/texture_manager.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "tools/image_builders.h"

namespace {

constexpr int kFileCount = 200;
constexpr int kJpegQuality = 85;

enum Format { kDds = 0, kTga = 1, kJpeg = 2 };
constexpr const char* kFormatNames[] = {"dds", "tga", "jpeg"};
constexpr const char* kExtensions[] = {"dds", "tga", "jpg"};

enum Path { kManager = 0, kDirect = 1 };
constexpr const char* kPathNames[] = {"manager", "direct"};

// The device backends both paths run on, by their names in the backend table.
constexpr const char* kBackendNames[] = {"record", "gl"};

// The heights of each format's files cycle through this table; the second of every four is twice as wide as high.
constexpr int kSides[] = {64, 128, 256, 512};

struct Entry {
    std::string name;  // archive path without the leading slash, as the loaders ask for it: "tga/t0001.tga"
    Format format;
    int width;
    int height;
    uint32_t size;  // file bytes
};

struct Corpus {
    os::TempDir tmp{"zx_texture_bench"};  // removed with everything in it when the corpus goes
    std::string archivePath;
    std::vector<Entry> entries;
};

// Set by main for the benchmark bodies.
const Corpus* g_corpus = nullptr;
VFDIR* g_dir = nullptr;
const V3DFORMAT* g_argb = nullptr;

// A cheap deterministic byte stream so that block data and texels are not uniform.
struct Noise {
    uint32_t x;
    uint8_t Next() {
        x = x * 1103515245u + 12345u;
        return static_cast<uint8_t>(x >> 16);
    }
};

int DdsLevelBytes(int width, int height, int blockSize) {
    const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
    return (blocks > 0 ? blocks : 1) * blockSize;
}

int FullChain(int width, int height) {
    int levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

// Alternately DXT1 and DXT5, with a full mip chain of noise blocks (any bits are valid block data).
std::vector<uint8_t> MakeDdsFile(int index, int width, int height) {
    const bool dxt1 = (index / 3) % 2 == 0;
    const int blockSize = dxt1 ? 8 : 16;
    const int levels = FullChain(width, height);
    size_t total = 0;
    for (int l = 0, w = width, h = height; l<levels; ++l, w = w> 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
        total += static_cast<size_t>(DdsLevelBytes(w, h, blockSize));
    std::vector<uint8_t> blocks(total);
    Noise noise{static_cast<uint32_t>(index) + 1};
    for (uint8_t& b : blocks)
        b = noise.Next();
    return tools::MakeDds(dxt1 ? "DXT1" : "DXT5", width, height, levels, blocks);
}

// Alternately 24 and 32 bits, uncompressed (type 2), bottom row first as most TGA writers store it.
std::vector<uint8_t> MakeTgaFile(int index, int width, int height) {
    const int depth = (index / 3) % 2 == 0 ? 24 : 32;
    std::vector<uint8_t> texels(static_cast<size_t>(width) * height * (depth / 8));
    Noise noise{static_cast<uint32_t>(index) + 7};
    for (uint8_t& b : texels)
        b = noise.Next();
    return tools::MakeTga(2, depth, width, height, false, texels);
}

// An RGB photo-like image (smooth gradients with a little noise) compressed by libjpeg; empty on failure.
std::vector<uint8_t> MakeJpegFile(int index, int width, int height) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kJpegQuality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    Noise noise{static_cast<uint32_t>(index) + 13};
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < width; ++x) {
            const uint8_t n = noise.Next() & 15;
            row[size_t(x) * 3 + 0] = static_cast<unsigned char>((x * 255 / width + n) & 0xFF);
            row[size_t(x) * 3 + 1] = static_cast<unsigned char>((y * 255 / height + n) & 0xFF);
            row[size_t(x) * 3 + 2] = static_cast<unsigned char>(((x + y + index * 17) & 0xFF) ^ n);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

// Generates the 200 files, a third of each format, and writes them into a new archive.
bool BuildCorpus(Corpus& c) {
    if (c.tmp.path().empty()) {
        std::fprintf(stderr, "texture_bench: no temporary folder\n");
        return false;
    }
    c.archivePath = c.tmp / "textures.yfs";
    int error = 0;
    yfsArchive* archive = yfsOpenArchive(c.archivePath.c_str(), kYfsOpenCreate, &error, nullptr);
    if (!archive) {
        std::fprintf(stderr, "texture_bench: cannot create the archive: %s\n", yfsErrorText(error));
        return false;
    }
    bool ok = true;
    for (const char* folder : kFormatNames) {
        char path[16];
        std::snprintf(path, sizeof(path), "/%s", folder);
        const int rc = yfsMkdir(archive, path);
        if (ok && rc != yfsOK) {
            std::fprintf(stderr, "texture_bench: mkdir %s: %s\n", folder, yfsErrorText(rc));
            ok = false;
        }
    }
    for (int i = 0; ok && i < kFileCount; ++i) {
        Entry e;
        e.format = static_cast<Format>(i % 3);
        // Consecutive files of one format step through the sides.
        e.height = kSides[(i / 3) % 4];
        e.width = (i / 3) % 4 == 1 ? e.height * 2 : e.height;
        // The archive path has a leading slash; the loaders ask for the name without it.
        char path[48];
        std::snprintf(path, sizeof(path), "/%s/t%04d.%s", kFormatNames[e.format], i, kExtensions[e.format]);
        const char* name = path + 1;
        e.name = name;
        std::vector<uint8_t> bytes;
        switch (e.format) {
            case kDds:
                bytes = MakeDdsFile(i, e.width, e.height);
                break;
            case kTga:
                bytes = MakeTgaFile(i, e.width, e.height);
                break;
            case kJpeg:
                bytes = MakeJpegFile(i, e.width, e.height);
                break;
        }
        e.size = static_cast<uint32_t>(bytes.size());
        if (bytes.empty()) {
            std::fprintf(stderr, "texture_bench: generating %s failed\n", name);
            ok = false;
        } else if (const int rc = yfsWriteBuffer(path, archive, bytes.data(), e.size); rc != yfsOK) {
            std::fprintf(stderr, "texture_bench: adding %s: %s\n", name, yfsErrorText(rc));
            ok = false;
        }
        c.entries.push_back(std::move(e));
    }
    const int closed = yfsCloseArchive(archive);
    if (closed != yfsOK) {
        std::fprintf(stderr, "texture_bench: closing the archive: %s\n", yfsErrorText(closed));
        ok = false;
    }
    return ok;
}

// ---- Direct decoding: the same archive files read, decoded and put in a device texture without the manager.

bool ReadAll(VFFILE* file, void* buffer, size_t n) {
    return n == 0 || VF_Read(buffer, 1, n, file) == n;
}

// The device textures the direct path made in this pass: kept, as the manager keeps its textures, and released
// together after the pass.
std::vector<gfx::Texture*> g_directTextures;

void ReleaseDirectTextures() {
    for (gfx::Texture* t : g_directTextures)
        t->Release();
    g_directTextures.clear();
}

// A managed device texture of the format and levels, with every level locked in turn by the fill function.
template <typename Fill>
bool FillTexture(int width, int height, int levels, uint32_t format, Fill fill) {
    gfx::Texture* texture = nullptr;
    if (gfx::Failed(V3D_GetDevice()->CreateTexture(uint32_t(width), uint32_t(height), uint32_t(levels), 0, format,
                                                   gfx::POOL_MANAGED, &texture)) ||
        !texture)
        return false;
    bool ok = true;
    for (int l = 0; ok && l < levels; ++l) {
        gfx::LockedRect rect{};
        ok = !gfx::Failed(texture->LockRect(0, uint32_t(l), &rect, 0)) && rect.bits;
        if (ok) {
            ok = fill(l, static_cast<uint8_t*>(rect.bits), rect.pitch);
            texture->UnlockRect(0, uint32_t(l));
        }
    }
    g_directTextures.push_back(texture);
    return ok;
}

// Reads the header, then every level's blocks straight into the level's lock.
bool DirectDds(VFFILE* file, int* width, int* height) {
    uint8_t header[128];
    if (!ReadAll(file, header, sizeof(header)) || os::LoadLE32(header) != 0x20534444u)  // "DDS "
        return false;
    const int h = static_cast<int>(os::LoadLE32(header + 12));
    const int w = static_cast<int>(os::LoadLE32(header + 16));
    int levels = static_cast<int>(os::LoadLE32(header + 28));
    const bool dxt1 = header[87] == '1';
    const int blockSize = dxt1 ? 8 : 16;
    // Bounds keep a broken file from sizing the texture; the generated files are far inside them.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || levels > 16)
        return false;
    if (levels < 1)
        levels = 1;
    *width = w;
    *height = h;
    return FillTexture(w, h, levels, dxt1 ? gfx::FMT_DXT1 : gfx::FMT_DXT5, [&](int l, uint8_t* bits, int) {
        const int lw = w >> l > 0 ? w >> l : 1, lh = h >> l > 0 ? h >> l : 1;
        return ReadAll(file, bits, static_cast<size_t>(DdsLevelBytes(lw, lh, blockSize)));
    });
}

// Reads the 18-byte header and the texel rows, then writes them top row first as A8R8G8B8 (24-bit texels get
// alpha 255).
bool DirectTga(VFFILE* file, std::vector<uint8_t>& bytes, int* width, int* height) {
    uint8_t header[18];
    if (!ReadAll(file, header, sizeof(header)) || header[2] != 2)
        return false;
    const int w = os::LoadLE16(header + 12);
    const int h = os::LoadLE16(header + 14);
    const int texelBytes = header[16] / 8;
    const bool topFirst = (header[17] & 0x20) != 0;
    if (w <= 0 || h <= 0 || (texelBytes != 3 && texelBytes != 4) || header[0] != 0 || header[1] != 0)
        return false;
    const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(texelBytes);
    if (bytes.size() < rowBytes * h)
        bytes.resize(rowBytes * h);
    if (!ReadAll(file, bytes.data(), rowBytes * h))
        return false;
    *width = w;
    *height = h;
    return FillTexture(w, h, 1, gfx::FMT_A8R8G8B8, [&](int, uint8_t* bits, int pitch) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = bytes.data() + rowBytes * static_cast<size_t>(topFirst ? y : h - 1 - y);
            uint8_t* out = bits + static_cast<ptrdiff_t>(pitch) * y;
            if (texelBytes == 4) {
                std::memcpy(out, in, rowBytes);
                continue;
            }
            for (int x = 0; x < w; ++x, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
        }
        return true;
    });
}

// libjpeg's default error handler ends the process; this one jumps back to the decoder instead.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf back;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}

void JpegSilence(j_common_ptr, int) {}

// Decodes straight into the texture's rows as BGRA bytes (A8R8G8B8, alpha 255). Only trivially destructible
// locals live between setjmp and a possible longjmp.
bool DecodeJpeg(const uint8_t* data, size_t size, int* width, int* height) {
    jpeg_decompress_struct d{};
    JpegError error{};
    d.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JpegErrorExit;
    error.pub.emit_message = JpegSilence;
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    const int w = static_cast<int>(d.output_width), h = static_cast<int>(d.output_height);
    const bool ok = FillTexture(w, h, 1, gfx::FMT_A8R8G8B8, [&](int, uint8_t* bits, int pitch) {
        while (d.output_scanline < d.output_height) {
            JSAMPROW rows[1] = {bits + static_cast<ptrdiff_t>(pitch) * d.output_scanline};
            jpeg_read_scanlines(&d, rows, 1);
        }
        return true;
    });
    if (ok)
        jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    *width = w;
    *height = h;
    return ok;
}

// Reads the whole file, then decodes it from memory.
bool DirectJpeg(VFFILE* file, std::vector<uint8_t>& bytes, uint32_t size, int* width, int* height) {
    if (bytes.size() < size)
        bytes.resize(size);
    if (!ReadAll(file, bytes.data(), size))
        return false;
    return DecodeJpeg(bytes.data(), size, width, height);
}

// Scratch memory of the direct path, kept between files as a loader would keep it.
struct Scratch {
    std::vector<uint8_t> bytes;
};

bool LoadDirect(const Entry& e, Scratch& s) {
    VFFILE* file = VF_Open(g_dir, e.name.c_str(), "rb");
    if (!file)
        return false;
    int width = 0;
    int height = 0;
    bool ok = false;
    switch (e.format) {
        case kDds:
            ok = DirectDds(file, &width, &height);
            break;
        case kTga:
            ok = DirectTga(file, s.bytes, &width, &height);
            break;
        case kJpeg:
            ok = DirectJpeg(file, s.bytes, e.size, &width, &height);
            break;
    }
    VF_Close(file);
    return ok && width == e.width && height == e.height;
}

// ---- The manager path

// Loads one format's files; each texture is released again after the pass so that the next pass reads the files
// anew instead of finding them in the name cache. False when a load failed or gave the wrong size.
bool LoadThroughManager(Format format, std::vector<V3DTEXTURE*>& loaded) {
    bool ok = true;
    for (const Entry& e : g_corpus->entries) {
        if (e.format != format)
            continue;
        V3DTEXTURE* t = V3D_LoadTexture(g_argb, g_dir, e.name.c_str(), nullptr);
        if (!t || t->width != e.width || t->height != e.height)
            ok = false;
        if (t)
            loaded.push_back(t);
    }
    for (V3DTEXTURE* t : loaded)
        V3D_ReleaseTexture(t);
    loaded.clear();
    return ok;
}

// Both paths must load every file at its size before their speed means anything.
bool VerifyPaths() {
    bool ok = true;
    std::vector<V3DTEXTURE*> loaded;
    for (Format format : {kDds, kTga, kJpeg}) {
        if (!LoadThroughManager(format, loaded)) {
            std::fprintf(stderr, "texture_bench: the manager did not load every %s file\n", kFormatNames[format]);
            ok = false;
        }
    }
    Scratch scratch;
    for (const Entry& e : g_corpus->entries) {
        if (!LoadDirect(e, scratch)) {
            std::fprintf(stderr, "texture_bench: direct decoding of %s failed\n", e.name.c_str());
            ok = false;
        }
    }
    ReleaseDirectTextures();
    if (V3D_TexMgr_GetNameCache() && V3D_TexMgr_GetNameCache()->count != 0) {
        std::fprintf(stderr, "texture_bench: textures left in the name cache\n");
        ok = false;
    }
    gfx::record::ClearLog();
    return ok;
}

int64_t FormatBytes(Format format) {
    int64_t bytes = 0;
    for (const Entry& e : g_corpus->entries)
        if (e.format == format)
            bytes += e.size;
    return bytes;
}

// One iteration loads every file of the format once; bytes are file bytes on both paths.
void LoadEvery(benchmark::State& state, Path path, Format format) {
    const int64_t perPass = FormatBytes(format);
    int64_t bytes = 0;
    std::vector<V3DTEXTURE*> loaded;
    Scratch scratch;
    for (auto _ : state) {
        bool ok = true;
        if (path == kManager) {
            ok = LoadThroughManager(format, loaded);
        } else {
            for (const Entry& e : g_corpus->entries)
                if (e.format == format && !LoadDirect(e, scratch))
                    ok = false;
            ReleaseDirectTextures();
        }
        // The recording device logs every call; emptying the log keeps memory flat and stays out of the time.
        state.PauseTiming();
        gfx::record::ClearLog();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("a texture did not load");
            break;
        }
        bytes += perPass;
    }
    state.SetBytesProcessed(bytes);
}

std::string BenchmarkName(const char* backend, Path path, Format format) {
    return std::string(backend) + "/" + kPathNames[path] + "/" + kFormatNames[format];
}

void PrintRatios(const RateReporter& reporter) {
    std::printf(
        "\nMB/s of file bytes (10^6 bytes per second) and ratios of the manager to the direct path on each backend "
        "(below 1.00 the manager is slower):\n");
    for (const char* backend : kBackendNames) {
        for (Format format : {kDds, kTga, kJpeg}) {
            const double manager = reporter.Rate(BenchmarkName(backend, kManager, format));
            const double direct = reporter.Rate(BenchmarkName(backend, kDirect, format));
            std::printf("  %-6s  %-4s  manager %9s  direct %9s  manager/direct %6s\n", backend, kFormatNames[format],
                        RateText(manager / 1e6, "%.1f").c_str(), RateText(direct / 1e6, "%.1f").c_str(),
                        RateText(direct > 0 ? manager / direct : 0, "%.2f").c_str());
        }
    }
    RatioTable table;
    for (const char* backend : kBackendNames)
        for (Format format : {kDds, kTga, kJpeg})
            table.AtLeast(std::string("texture manager / direct decoding, ") + backend + " device, " +
                              kFormatNames[format] + " (bytes/s)",
                          Ratio(reporter.Rate(BenchmarkName(backend, kManager, format)),
                                reporter.Rate(BenchmarkName(backend, kDirect, format))),
                          0.8);
    table.Print();
}

// Opens a device on the backend, checks both paths and runs their benchmarks; false when the backend has no
// device here (the OpenGL backend without an offscreen context).
bool RunOnBackend(const char* backend, RateReporter& reporter) {
    if (!gfx::SelectBackend(backend))
        return false;
    gfx::record::Reset();
    // Window word 0: without a window resolver the OpenGL backend draws into its own hidden window.
    if (V3D_Init() != 0 || V3D_CreateContext(0, 0, 800, 600, V3D_FMT_X8R8G8B8, 0, V3D_FMT_D24S8, 60, 0) != 0) {
        std::fprintf(stderr, "texture_bench: no device context on the %s backend\n", backend);
        V3D_Shutdown();
        return false;
    }
    g_argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    const bool ok = g_argb && VerifyPaths();
    if (ok) {
        // Each format's two paths run one after the other, so that a change in the machine's load between them
        // (it is often shared) moves their ratio as little as it can.
        for (Format format : {kDds, kTga, kJpeg}) {
            for (Path path : {kManager, kDirect}) {
                benchmark::RegisterBenchmark(BenchmarkName(backend, path, format).c_str(), LoadEvery, path, format)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();  // file reads may wait; wall time is what a loader sees
            }
        }
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::ClearRegisteredBenchmarks();
    }
    V3D_Shutdown();
    return ok;
}

// Mounts the archive, runs the benchmarks on each backend and prints the ratios; the mount and the devices are
// undone before the corpus folder goes away.
int RunBenchmarks(const Corpus& corpus) {
    g_corpus = &corpus;
    // The OpenGL backend renders headless on Mesa unless the caller chose a video driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    VF_Init();
    g_dir = VF_OpenDir(corpus.archivePath.c_str());
    int status = 1;
    if (!g_dir) {
        std::fprintf(stderr, "texture_bench: mounting the archive: %s\n", yfsErrorText(VF_GetLastError()));
    } else {
        RateReporter reporter;
        // The recording backend always exists; a machine without an OpenGL 3.3 context offscreen shows "-" for the
        // OpenGL rows.
        const bool recorded = RunOnBackend(kBackendNames[0], reporter);
        RunOnBackend(kBackendNames[1], reporter);
        PrintRatios(reporter);
        status = recorded ? 0 : 1;
        gfx::SelectBackend(kBackendNames[0]);
    }
    if (g_dir)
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
            status = RunBenchmarks(corpus);
    }
    benchmark::Shutdown();
    return status;
}
