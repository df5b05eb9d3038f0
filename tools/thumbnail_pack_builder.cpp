// The thumbnail pack builder.
#include "tools/thumbnail_pack_builder.h"

#include <algorithm>

namespace tools {
namespace {

// Writes a thumbnail pack: the data blocks, 64 index buckets, the entries grouped by bucket, then
// the thumbnail count and data size. As the data comes first, its size is also the offset of the
// index.
void Le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> (8 * i)));
}

}  // namespace

size_t ThumbnailBlockBytes(const ThumbnailData& t) {
    const size_t blocks = size_t(std::max(1, (t.width + 3) / 4)) * size_t(std::max(1, (t.height + 3) / 4));
    return blocks * (t.variant == 1 ? 8 : 16);
}

std::string BuildThumbnailPack(const std::vector<ThumbnailData>& thumbnails,
                               const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    std::string out;
    for (const ThumbnailData& t : thumbnails) {
        // Height takes bits 0-5, width 6-11 and variant 12-15: 32 wide, 16 high, variant 1 gives
        // 0x1810. Sizes must stay below 64 to fit.
        const uint16_t descriptor = uint16_t((t.height & 63) | (t.width & 63) << 6 | (t.variant & 15) << 12);
        out.push_back(char(descriptor & 0xFF));
        out.push_back(char(descriptor >> 8));
        out.append(ThumbnailBlockBytes(t), char(t.fill));
    }
    const uint32_t dataSize = uint32_t(out.size());
    std::vector<std::pair<uint32_t, uint32_t>> sorted;
    uint32_t first[64], count[64];
    // The low six bits of the hash pick the bucket, so 0x41 goes to bucket 1. Entries keep their
    // given order within it.
    for (int b = 0; b < 64; ++b) {
        first[b] = uint32_t(sorted.size());
        count[b] = 0;
        for (const auto& e : entries)
            if ((e.first & 63) == uint32_t(b)) {
                sorted.push_back(e);
                ++count[b];
            }
    }
    for (int b = 0; b < 64; ++b) {
        Le32(out, first[b]);
        Le32(out, count[b]);
    }
    for (const auto& [hash, number] : sorted) {
        Le32(out, hash);
        Le32(out, number);
    }
    Le32(out, uint32_t(thumbnails.size()));
    Le32(out, dataSize);
    return out;
}

}  // namespace tools
