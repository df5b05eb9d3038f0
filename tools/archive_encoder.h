// Test-only encoder for archive files: the inverse cipher, zlib chunks, chunk headers and the 36-byte
// encoded-file header, so tests and tools can build encoded files with the project's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/archive/archive.h"

namespace archive_tools {

struct EncodeOptions {
    bool encipher = false;
    bool compress = false;  // always chunked: zlib chunks, stored ones where zlib gains nothing
    bool chunked = false;
    uint32_t chunkSize = 65536;  // decoded bytes per chunk, at most 102,400
    uint32_t salt = 0x1234567u;
    uint8_t level = 0;  // 0-7, carried with enciphered files
    uint8_t opaque[16] = {};
    uint32_t time = 0;                  // 0 keeps the time the archive gives the entry
    const yfsKeyRecord* key = nullptr;  // none: the library's built-in words
    // The path the reader derives the key from: the normalized absolute path for chunked files, the
    // path as passed to the open call for whole enciphered files.
    std::string keyPath;
};

// Enciphers `length` bytes in place so that yfsDecipher restores them; the final length mod 8 bytes
// stay as they are.
void Encipher(uint32_t length, const uint32_t key[4], uint8_t* buffer);

// The flags byte an entry gets for these options.
uint8_t EntryFlags(const EncodeOptions& options);

// The stored form of `data`: chunk headers and chunk data when chunked, else the (enciphered) bytes.
std::vector<uint8_t> EncodeStored(const uint8_t* data, size_t size, const EncodeOptions& options);

// An encoded file as brought in by yfsImportEncodedFile: the 36-byte header, then the chunked data.
std::vector<uint8_t> EncodeFileImage(const uint8_t* data, size_t size, const EncodeOptions& options);

// Writes `data` encoded into the archive at `path` (replacing a file there) with the entry's flags,
// original size, salt, opaque bytes and time set. Returns the library's status.
int AddEncodedFile(yfsArchive* archive, const char* path, const uint8_t* data, size_t size,
                   const EncodeOptions& options);

}  // namespace archive_tools
