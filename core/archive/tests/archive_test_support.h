// Shared helpers of the archive tests: temp folders, fresh archives and raw file patching.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "platform/os/temp_dir.h"

namespace archive_test {

// A fresh folder for one test, removed afterwards; File names a file inside it.
class TempDir : public os::TempDir {
public:
    TempDir() : os::TempDir("zx_archive") {}
    std::string File(const std::string& name) const { return *this / name; }
};

inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

inline std::vector<uint8_t> ReadHostFile(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

inline void WriteHostFile(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!data.empty())
        std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Overwrites bytes of a host file in place.
inline void PatchHostFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(offset), SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline std::vector<uint8_t> LE32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

inline uint32_t GetLE32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Creates a new archive (flags 1) and returns it open read-write.
inline yfsArchive* CreateArchive(const std::string& path) {
    int error = -1;
    yfsArchive* a = yfsOpenArchive(path.c_str(), kYfsOpenCreate, &error, nullptr);
    EXPECT_EQ(error, yfsOK);
    return a;
}

inline int WriteFile(yfsArchive* a, const char* path, const std::vector<uint8_t>& data) {
    return yfsWriteBuffer(path, a, data.data(), static_cast<uint32_t>(data.size()));
}

// Reads a whole file through yfsOpenRead (decoders attached as the flags call for).
inline std::vector<uint8_t> ReadAll(yfsArchive* a, const char* path, int* status = nullptr) {
    std::vector<uint8_t> out;
    yfsFile* f = yfsOpenRead(a, path, "r");
    if (!f) {
        if (status)
            *status = yfsGetLastError(a);
        return out;
    }
    uint8_t buf[5000];
    size_t n;
    while ((n = yfsRead(f, buf, 1, sizeof(buf))) > 0)
        out.insert(out.end(), buf, buf + n);
    int st = yfsClose(f);
    if (status)
        *status = st;
    return out;
}

}  // namespace archive_test
