// Test-only encoder for archive files (the library itself only decodes).
#include "tools/archive_encoder.h"

#include <zlib.h>

#include <cstring>

#include "platform/os/byte_order.h"

namespace archive_tools {

namespace {

// Turns plain bytes into the stored form the archive reader decodes. EncodeStored does the work:
// it derives a key if enciphering, then either processes the buffer whole or cuts it into chunks,
// each compressed first and enciphered second. EncodeFileImage puts a 36-byte header before that
// result, while AddEncodedFile writes it into an archive and records the same options on the
// entry. Salt and flags must match the ones used for encoding, since the key depends on the salt.
constexpr uint32_t kDelta = 0x9E3779B9u;

void Append32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    os::StoreLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

}  // namespace

void Encipher(uint32_t length, const uint32_t key[4], uint8_t* buffer) {
    if (length < 8)
        return;
    uint32_t sum = length + 8 * kDelta;
    uint8_t* p = buffer;
    uint8_t* end = buffer + length;
    while (end - p >= 8) {
        const uint32_t first = os::LoadLE32(p);
        const uint32_t second = os::LoadLE32(p + 4);
        // The decipher turns (A, B) into plain (second, first); run its rounds backwards.
        uint32_t B = first;
        uint32_t A = second;
        // Equals the bytes left from p, as sum drops by 8 per block: 24 for the first block of a
        // 24-byte buffer. Identical blocks at different positions therefore encipher differently.
        uint32_t s = sum - 8 * kDelta;
        for (int round = 0; round < 8; ++round) {
            B += (((A << 4) ^ (A >> 5)) + A) ^ (s + key[s & 3]);
            s += kDelta;
            A += (((B << 4) ^ (B >> 5)) + B) ^ (s + key[(s >> 11) & 3]);
        }
        os::StoreLE32(p, A);
        os::StoreLE32(p + 4, B);
        // The plain second word picks how many following blocks are only XOR-masked, an even
        // number from 0 to 14: 0x50 gives 10 blocks, or 80 bytes. The masks use the plain words
        // too, so first and second are loaded before the block is overwritten.
        uint32_t count = (second >> 3) & 14;
        p += 8;
        sum -= 8;
        for (uint32_t i = 0; i < count && end - p >= 8; ++i) {
            os::StoreLE32(p, os::LoadLE32(p) ^ (first ^ sum));
            os::StoreLE32(p + 4, os::LoadLE32(p + 4) ^ (second ^ sum));
            p += 8;
            sum -= 8;
        }
    }
}

uint8_t EntryFlags(const EncodeOptions& o) {
    uint8_t flags = 0;
    // The level takes the top three bits, so level 5 adds 0xA0; without enciphering it is dropped.
    if (o.encipher)
        flags |= kYfsFlagEnciphered | static_cast<uint8_t>((o.level & 7) << 5);
    if (o.compress)
        flags |= kYfsFlagCompressed | kYfsFlagChunked;
    if (o.chunked)
        flags |= kYfsFlagChunked;
    return flags;
}

std::vector<uint8_t> EncodeStored(const uint8_t* data, size_t size, const EncodeOptions& o) {
    uint32_t key[4] = {};
    if (o.encipher)
        yfsDeriveFileKey(o.key, o.salt, o.keyPath.c_str(), key);
    std::vector<uint8_t> out;
    if (!o.chunked && !o.compress) {
        out.assign(data, data + size);
        if (o.encipher)
            Encipher(static_cast<uint32_t>(out.size()), key, out.data());
        return out;
    }
    uint32_t chunkBytes = o.chunkSize == 0 || o.chunkSize > kYfsMaxChunk ? kYfsMaxChunk : o.chunkSize;
    // Empty input yields no chunks, not even a header.
    for (size_t at = 0; at < size; at += chunkBytes) {
        uint32_t n = static_cast<uint32_t>(size - at < chunkBytes ? size - at : chunkBytes);
        std::vector<uint8_t> body(data + at, data + at + n);
        uint8_t method = 0;
        if (o.compress) {
            uLongf packed = compressBound(n);
            std::vector<uint8_t> z(packed);
            // packed goes in as the buffer's capacity and comes back as the compressed size.
            // Unless that is smaller than n, the chunk stays raw with method 0.
            if (compress2(z.data(), &packed, body.data(), n, Z_BEST_COMPRESSION) == Z_OK && packed < n) {
                z.resize(packed);
                body.swap(z);
                method = 2;
            }
        }
        Append32(out, n);
        // Taken before padding: a 13-byte body is recorded as 13 though 16 bytes follow when
        // enciphered.
        Append32(out, static_cast<uint32_t>(body.size()));
        out.push_back(method);
        out.insert(out.end(), 3, 0);
        if (o.encipher) {
            // Enciphered chunk data is padded to a multiple of 8 and enciphered whole.
            body.resize((body.size() + 7) & ~static_cast<size_t>(7), 0);
            Encipher(static_cast<uint32_t>(body.size()), key, body.data());
        }
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

std::vector<uint8_t> EncodeFileImage(const uint8_t* data, size_t size, const EncodeOptions& options) {
    EncodeOptions o = options;
    o.chunked = true;
    std::vector<uint8_t> stored = EncodeStored(data, size, o);
    // Bytes 0 to 3 and 34 stay zero.
    uint8_t header[36] = {};
    os::StoreLE32(header + 4, o.time);
    os::StoreLE32(header + 8, static_cast<uint32_t>(size));
    os::StoreLE32(header + 12, o.salt);
    std::memcpy(header + 16, o.opaque, 16);
    header[32] = o.encipher ? 1 : 0;
    header[33] = o.compress ? 1 : 0;
    header[35] = o.level;
    std::vector<uint8_t> out(header, header + sizeof(header));
    out.reserve(sizeof(header) + stored.size());
    // Appended byte by byte: gcc 12 warns falsely about a range insert here.
    for (uint8_t b : stored)
        out.push_back(b);
    return out;
}

int AddEncodedFile(yfsArchive* archive, const char* path, const uint8_t* data, size_t size, const EncodeOptions& o) {
    std::vector<uint8_t> stored = EncodeStored(data, size, o);
    yfsFile* f = yfsOpen("w", archive, path, nullptr, nullptr, nullptr);
    if (!f)
        return yfsGetLastError(archive);
    // An empty result skips the write but still creates the entry.
    if (!stored.empty() && yfsWrite(stored.data(), f, 1, stored.size()) != stored.size()) {
        int status = yfsGetStatus(f);
        yfsClose(f);
        // A short write must not look like success, so a zero status becomes an error.
        return status ? status : yfsERR_INVALID_FILE;
    }
    yfsSetFileInfo(f, o.salt, o.opaque, EntryFlags(o));
    yfsSetOriginalSize(f, static_cast<uint32_t>(size));
    if (o.time)
        yfsSetFileTime(f, o.time);
    return yfsClose(f);
}

}  // namespace archive_tools
