// Test-only builder of the thumbnail pack "minpack.vtn": the records (descriptor and blocks), the 64 buckets and
// their entries, then the thumbnail count and the record area's size.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct ThumbnailData {
    int width = 4, height = 4;  // 0-63
    int variant = 1;            // DXT1-DXT5
    uint8_t fill = 0;           // every byte of the blocks
};

// The blocks of a record: ceil(w/4) x ceil(h/4) (at least one) of 8 bytes (variant 1) or 16.
size_t ThumbnailBlockBytes(const ThumbnailData& t);

// The whole file. Entries (name hash, thumbnail number) are placed in the bucket of hash & 63, in the given order
// within a bucket.
std::string BuildThumbnailPack(const std::vector<ThumbnailData>& thumbnails,
                               const std::vector<std::pair<uint32_t, uint32_t>>& entries);

}  // namespace tools
