// Test-only builders of texture files, written field by field, little-endian.
#include "tools/image_builders.h"

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/file_layer.h"

namespace tools {

// Builds small image files in memory for tests and helps to feed them to readers. The Make
// functions write a header and append the caller's pixel data, without checking that its length
// fits the stated size; EncodeTgaRle and EncodePcx produce packed data that can go into MakeTga
// and MakePcx. MemoryFile copies such bytes and opens them through the file layer, for readers
// that take a VFFILE. The remaining functions read and write files on disk and run the convert
// program.
MemoryFile::MemoryFile(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    // A memory entry needs a block of at least one byte.
    if (bytes_.empty())
        bytes_.reserve(1);
    dir_ = VF_CreateMemoryDir();
    // The file is opened only when the directory exists and the entry was added, a result of 0
    // meaning success. Rewind and the destructor therefore test file_ before using it.
    if (dir_ && VF_AddMemoryFile(dir_, bytes_.data() ? bytes_.data() : reinterpret_cast<uint8_t*>(this),
                                 uint32_t(bytes_.size())) == 0)
        file_ = VF_OpenInDir(dir_, "image.jpg", "rb");
}

void MemoryFile::Rewind() {
    if (file_)
        VF_Seek(file_, 0, 0);
}

bool ReadExactly(VFFILE* file, void* buffer, size_t n) {
    return VF_Read(buffer, 1, n, file) == n;
}

MemoryFile::~MemoryFile() {
    // The file is closed first, while the directory it was opened from still exists.
    if (file_)
        VF_Close(file_);
    if (dir_)
        VF_CloseDir(dir_);
}

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

// The header takes 24 bytes: the four-byte tag and five 32-bit fields. levels is only recorded, so
// texels must already hold the texels of every level in file order. A 2 x 2 single-level image
// with alpha comes to 24 + 4 * 4 = 40 bytes.
std::vector<uint8_t> MakeMip(int version, bool alpha, int width, int height, int levels,
                             const std::vector<Rgba>& texels) {
    std::vector<uint8_t> out = {'3', 'f', 'J', 'Q'};
    Put32(out, uint32_t(version));
    Put32(out, alpha ? 1 : 0);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));
    Put32(out, uint32_t(levels));
    for (const Rgba& t : texels) {
        // Version 1 stores colours as red, green, blue; other versions store them as blue, green,
        // red. Alpha comes last in both.
        if (version == 1)
            out.insert(out.end(), {t.r, t.g, t.b});
        else
            out.insert(out.end(), {t.b, t.g, t.r});
        if (alpha)
            out.push_back(t.a);
    }
    return out;
}

// The 128-byte header is the four-byte magic plus a 124-byte record, and fields not set here stay
// zero. fourCC must point to at least four bytes, as exactly four are copied with no regard to a
// terminator.
std::vector<uint8_t> MakeDds(const char* fourCC, int width, int height, int mipCount,
                             const std::vector<uint8_t>& blocks) {
    std::vector<uint8_t> out(128, 0);
    memcpy(out.data(), "DDS ", 4);
    Set32(out, 4, 124);
    Set32(out, 8, 0x000A1007);  // caps, height, width, pixel format, mip count, linear size
    Set32(out, 12, uint32_t(height));
    Set32(out, 16, uint32_t(width));
    Set32(out, 28, uint32_t(mipCount));
    Set32(out, 76, 32);  // pixel format record size
    Set32(out, 80, 4);   // FourCC present
    memcpy(out.data() + 84, fourCC, 4);
    Set32(out, 108, 0x1000);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

std::vector<uint8_t> MakeDdsArgb(int width, int height, bool alpha, const std::vector<uint8_t>& texels) {
    // MakeDds supplies the common header with a zero FourCC; the pixel format fields are then
    // overwritten in place, which works because the texels lie after the header.
    std::vector<uint8_t> out = MakeDds("\0\0\0\0", width, height, 1, texels);
    Set32(out, 80, alpha ? 0x41 : 0x40);  // RGB, with alpha pixels
    Set32(out, 88, 32);
    // The masks apply to a little-endian 32-bit texel, so the bytes in texels run blue, green,
    // red, alpha.
    Set32(out, 92, 0x00FF0000);
    Set32(out, 96, 0x0000FF00);
    Set32(out, 100, 0x000000FF);
    Set32(out, 104, alpha ? 0xFF000000u : 0u);
    return out;
}

std::vector<uint8_t> MakePvr(int pixelType, int width, int height, int mipCount, bool alpha,
                             const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(52, 0);
    Set32(out, 0, 52);
    Set32(out, 4, uint32_t(height));
    Set32(out, 8, uint32_t(width));
    Set32(out, 12, uint32_t(mipCount));
    // The low byte holds the pixel type and the higher bits are flags for mip levels and alpha:
    // type 24 with mipCount 2 and alpha gives 0x18 | 0x100 | 0x8000 = 0x8118.
    Set32(out, 16, uint32_t(pixelType & 0xFF) | (mipCount > 0 ? 0x100u : 0u) | (alpha ? 0x8000u : 0u));
    Set32(out, 20, uint32_t(data.size()));
    Set32(out, 24, pixelType == 25 ? 2 : 4);  // bits a texel
    Set32(out, 40, alpha ? 1 : 0);            // alpha mask
    memcpy(out.data() + 44, "PVR!", 4);
    Set32(out, 48, 1);  // surfaces
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> MakeTga(int type, int depth, int width, int height, bool topDown,
                             const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out = {0, 0, uint8_t(type), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(out, uint32_t(width));
    Put16(out, uint32_t(height));
    out.push_back(uint8_t(depth));
    // Bit 0x20 marks rows stored from the top; the low bits give the number of alpha bits per
    // texel. A top-down 32-bit image gets 0x28, a bottom-up 24-bit one 0.
    out.push_back(uint8_t((topDown ? 0x20 : 0) | (depth == 32 ? 8 : depth == 16 ? 1 : 0)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Packs each row by itself, so no packet crosses a row end. Repeats become a run packet and other
// texels a raw packet. The row A A A B C C becomes 0x82 A, 0x00 B, 0x81 C. rows must hold width *
// height * texelBytes bytes.
std::vector<uint8_t> EncodeTgaRle(const std::vector<uint8_t>& rows, int width, int height, int texelBytes) {
    std::vector<uint8_t> out;
    auto texel = [&](int y, int x) { return &rows[(size_t(y) * size_t(width) + size_t(x)) * size_t(texelBytes)]; };
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            int run = 1;
            // Packets stop at 128 texels because the length is stored less one in seven bits.
            while (x + run < width && run < 128 && memcmp(texel(y, x), texel(y, x + run), size_t(texelBytes)) == 0)
                ++run;
            if (run > 1) {
                out.push_back(uint8_t(0x80 | (run - 1)));
                out.insert(out.end(), texel(y, x), texel(y, x) + texelBytes);
                x += run;
                continue;
            }
            // A raw packet of texels up to the next repeat.
            int count = 1;
            // The raw packet ends before a texel that equals its right neighbour, leaving that
            // pair to start a run: A B C C gives 0x01 A B, then 0x81 C.
            while (x + count < width && count < 128 &&
                   !(x + count + 1 < width &&
                     memcmp(texel(y, x + count), texel(y, x + count + 1), size_t(texelBytes)) == 0))
                ++count;
            out.push_back(uint8_t(count - 1));
            out.insert(out.end(), texel(y, x), texel(y, x) + size_t(count) * size_t(texelBytes));
            x += count;
        }
    }
    return out;
}

std::vector<uint8_t> MakePcx(int width, int height, int bytesPerLine, const std::vector<uint8_t>& encoded,
                             const std::vector<uint8_t>& palette) {
    std::vector<uint8_t> out(128, 0);
    out[0] = 10;  // manufacturer
    out[1] = 5;   // version
    out[2] = 1;   // run-length encoding
    out[3] = 8;   // bits per pixel
    // The header holds the last column and row rather than the size, low byte first: a width of
    // 320 is stored as 319, bytes 0x3F 0x01.
    out[8] = uint8_t(width - 1);
    out[9] = uint8_t((width - 1) >> 8);
    out[10] = uint8_t(height - 1);
    out[11] = uint8_t((height - 1) >> 8);
    out[65] = 1;  // planes
    out[66] = uint8_t(bytesPerLine);
    out[67] = uint8_t(bytesPerLine >> 8);
    out[68] = 1;
    out.insert(out.end(), encoded.begin(), encoded.end());
    // This marker byte precedes the 256 three-byte palette entries that end the file. The resize
    // below also cuts a longer palette to 768 bytes.
    out.push_back(0x0C);
    std::vector<uint8_t> entries = palette;
    entries.resize(768, 0);  // a short palette is padded with black entries
    out.insert(out.end(), entries.begin(), entries.end());
    return out;
}

std::vector<uint8_t> EncodePcx(const std::vector<uint8_t>& indices) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < indices.size()) {
        size_t run = 1;
        while (i + run < indices.size() && run < 63 && indices[i + run] == indices[i])
            ++run;
        // A byte with both top bits set is read as a count, so a single index of 0xC0 or more
        // needs a count of 1 before it. The indices 5 5 5 0xC5 become 0xC3 0x05 0xC1 0xC5. Runs
        // stop at 63, the most six bits can hold.
        if (run > 1 || indices[i] >= 0xC0)
            out.push_back(uint8_t(0xC0 | run));
        out.push_back(indices[i]);
        i += run;
    }
    return out;
}

std::vector<uint8_t> MakePpm(int width, int height, const std::vector<uint8_t>& rgb) {
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is called first so that the file is closed even after a short write; its result
    // matters because buffered bytes may fail to reach the disk only then.
    return fclose(f) == 0 && ok;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same empty result as an empty one.
    if (!f)
        return out;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    fclose(f);
    return out;
}

}  // namespace tools

namespace tools {
namespace {

// Runs a program found on PATH with its output discarded; its exit status, or -1 when it did not run.
int RunQuiet(const std::vector<std::string>& words) {
    // argv borrows the strings' own buffers, so words must outlive the spawn call. It needs at
    // least one word, the program name, and the null pointer ends the list.
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    // A child ended by a signal has no exit status and counts as not run.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

bool HaveConvert() {
    return RunQuiet({"convert", "-version"}) == 0;
}

// Splits the arguments at spaces and tabs and passes the words directly, with no shell between.
// Quotes and wildcards therefore reach convert unchanged, and a path containing a space becomes
// two words.
bool RunConvert(const std::string& arguments) {
    std::vector<std::string> words = {"convert"};
    size_t at = 0;
    while (at < arguments.size()) {
        const size_t start = arguments.find_first_not_of(" \t", at);
        if (start == std::string::npos)
            break;
        const size_t end = arguments.find_first_of(" \t", start);
        words.push_back(arguments.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? arguments.size() : end;
    }
    return RunQuiet(words) == 0;
}

}  // namespace tools
