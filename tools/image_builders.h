// Test-only builders of texture files (MIP, DDS, PVR, TGA, CMP, PCX, PPM) that the engine reads but never writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/temp_dir.h"

struct VFDIR;
struct VFFILE;

namespace tools {

// An engine file over a copy of the bytes (a memory dir of one entry), open for reading while the object lives.
class MemoryFile {
public:
    explicit MemoryFile(const std::vector<uint8_t>& bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    VFFILE* get() const { return file_; }
    // Seeks back to the first byte.
    void Rewind();

private:
    std::vector<uint8_t> bytes_;
    VFDIR* dir_ = nullptr;
    VFFILE* file_ = nullptr;
};

struct Rgba {
    uint8_t r, g, b, a;
};

// "3fJQ" file: levels of rgba texels in order (level 0 first, rows top first); version 1 stores red first,
// version 2 blue first; without alpha the alpha bytes are left out.
std::vector<uint8_t> MakeMip(int version, bool alpha, int width, int height, int levels,
                             const std::vector<Rgba>& texels);
// "DDS " magic, a 124-byte header with the size, mip count and FourCC, then the block data as given.
std::vector<uint8_t> MakeDds(const char* fourCC, int width, int height, int mipCount,
                             const std::vector<uint8_t>& blocks);
// An uncompressed 32-bit DDS: the RGB pixel-format flag (and the alpha flag and mask with alpha), 32 bits, masks
// 0xFF0000, 0xFF00, 0xFF; then the texels as given (blue, green, red, alpha bytes, rows top first).
std::vector<uint8_t> MakeDdsArgb(int width, int height, bool alpha, const std::vector<uint8_t>& texels);
// A 52-byte PVR header (pixel type 24 = PVRTC 4 bits a texel, 25 = 2 bits; mipCount levels below the first, the
// mipmap flag set when there are any; the alpha flag and mask), "PVR!", then the level data as given.
std::vector<uint8_t> MakePvr(int pixelType, int width, int height, int mipCount, bool alpha,
                             const std::vector<uint8_t>& data);
// 18-byte TGA header (no id, no colour map), then the texel bytes as given (raw rows or run-length packets). A CMP
// cube map is one such image of six square faces stacked (+X -X +Y -Y +Z -Z from the top): width x 6 width.
std::vector<uint8_t> MakeTga(int type, int depth, int width, int height, bool topDown,
                             const std::vector<uint8_t>& data);
// Run-length packets for rows of texelBytes-sized texels, each row encoded on its own.
std::vector<uint8_t> EncodeTgaRle(const std::vector<uint8_t>& rows, int width, int height, int texelBytes);
// PCX: 128-byte header (8 bits, one plane), the encoded data, then 0x0C and the 768-byte palette.
std::vector<uint8_t> MakePcx(int width, int height, int bytesPerLine, const std::vector<uint8_t>& encoded,
                             const std::vector<uint8_t>& palette);
// Run-length encodes rows of bytesPerLine indices (runs of 1-63, single bytes below 0xC0 written plain).
std::vector<uint8_t> EncodePcx(const std::vector<uint8_t>& indices);
// "P6\n<w> <h>\n255\n" then the red, green, blue bytes.
std::vector<uint8_t> MakePpm(int width, int height, const std::vector<uint8_t>& rgb);

// Reads n bytes from the engine file; true when all were read.
bool ReadExactly(VFFILE* file, void* buffer, size_t n);
// Writes the bytes to a file; true on success.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace tools

namespace tools {

// True when ImageMagick's convert can be run (the independent tool some reader tests compare against).
bool HaveConvert();
// Runs convert with the arguments, split at blanks into its argument list (no shell); true on exit status 0.
bool RunConvert(const std::string& arguments);
// A fresh private folder, removed by the destructor; File names a file inside it.
class TempDir : public os::TempDir {
public:
    TempDir() : os::TempDir("zx_images") {}
    std::string File(const std::string& name) const { return *this / name; }
};

}  // namespace tools
