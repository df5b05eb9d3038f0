// Texels of textures made off the render thread: a texture object in plain memory that stands in for the device
// texture while the loader thread decodes into it, and the render thread's step that creates the device texture
// from it.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gfx/gfx.h"
#include "render/render_local.h"

using namespace gfx;

namespace {

// Bytes of a 4x4 block of the block-compressed formats; 0 for the others.
uint32_t CompressedBlockBytes(const V3DFORMAT* format) {
    if (!format || format->kind != V3D_FMTKIND_COMPRESSED)
        return 0;
    return format->code == V3D_FMT_DXT1 ? 8u : 16u;
}

// One level's row pitch and row count (rows of blocks for compressed formats, at least one block, as the devices).
struct Layout {
    uint32_t pitch = 0, rows = 0;
};
Layout LayoutOf(const V3DFORMAT* format, uint32_t width, uint32_t height) {
    if (const uint32_t block = CompressedBlockBytes(format))
        return {std::max(1u, (width + 3) / 4) * block, std::max(1u, (height + 3) / 4)};
    return {width * uint32_t(format->bytesPerPixel > 0 ? format->bytesPerPixel : 4), height};
}

uint32_t Side(uint32_t side, uint32_t level) {
    return std::max(1u, side >> level);
}

// A 2D, cube or volume texture whose levels are blocks of memory. Locks hand out the blocks; nothing reaches a
// device. Made and filled by one thread, then handed to the render thread with the texture record.
class MemoryTexture final : public Texture {
public:
    MemoryTexture(const V3DFORMAT* format, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                  uint32_t faces)
        : format_(format), width_(width), height_(height), depth_(depth), faces_(faces) {
        if (levels == 0) {
            levels = 1;  // a full chain down to 1 by 1, as the devices make it
            for (uint32_t s = std::max(width, height); s > 1; s >>= 1)
                ++levels;
        }
        levels_ = levels;
        blocks_.resize(size_t(faces_) * levels_);
        for (uint32_t f = 0; f < faces_; ++f)
            for (uint32_t l = 0; l < levels_; ++l) {
                const Layout layout = LayoutOf(format_, Side(width_, l), Side(height_, l));
                Block& b = blocks_[size_t(f) * levels_ + l];
                b.bytes.assign(size_t(layout.pitch) * layout.rows * Side(depth_, l), 0);
                b.pitch = layout.pitch;
                b.rows = layout.rows;
            }
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    Result LockRect(uint32_t face, uint32_t level, LockedRect* locked, uint32_t) override {
        Block* b = depth_ > 1 ? nullptr : Find(face, level);
        *locked = LockedRect{b ? int32_t(b->pitch) : 0, b ? b->bytes.data() : nullptr};
        return b ? kOk : kErrInvalidCall;
    }
    Result UnlockRect(uint32_t, uint32_t) override { return kOk; }
    Result LockBox(uint32_t level, LockedBox* locked, uint32_t) override {
        Block* b = depth_ > 1 ? Find(0, level) : nullptr;
        *locked =
            b ? LockedBox{int32_t(b->pitch), int32_t(b->pitch * b->rows), b->bytes.data()} : LockedBox{0, 0, nullptr};
        return b ? kOk : kErrInvalidCall;
    }
    Result UnlockBox(uint32_t) override { return kOk; }
    Result AddDirtyRect(uint32_t) override { return kOk; }
    Result GetSurfaceLevel(uint32_t, Surface** surface) override {
        *surface = nullptr;
        return kErrInvalidCall;
    }
    uint32_t GetLevelCount() override { return levels_; }

    // Copies every level of every face into a device texture of the same description.
    bool CopyInto(Texture* device) {
        for (uint32_t f = 0; f < faces_; ++f)
            for (uint32_t l = 0; l < levels_; ++l) {
                const Block& b = blocks_[size_t(f) * levels_ + l];
                uint8_t* to = nullptr;
                uint32_t pitch = 0, slices = 1, slicePitch = 0;
                if (depth_ > 1) {
                    LockedBox box{};
                    if (Failed(device->LockBox(l, &box, LOCK_NO_DIRTY_UPDATE)) || !box.bits)
                        return false;
                    to = static_cast<uint8_t*>(box.bits);
                    pitch = uint32_t(box.rowPitch);
                    slicePitch = uint32_t(box.slicePitch);
                    slices = Side(depth_, l);
                } else {
                    LockedRect rect{};
                    if (Failed(device->LockRect(faces_ == 6 ? f : 0, l, &rect, LOCK_NO_DIRTY_UPDATE)) || !rect.bits)
                        return false;
                    to = static_cast<uint8_t*>(rect.bits);
                    pitch = uint32_t(rect.pitch);
                }
                // Devices may pad rows: copy the texels of each row, each side advancing by its own pitch.
                const size_t row = std::min(pitch, b.pitch);
                for (uint32_t s = 0; s < slices; ++s)
                    for (uint32_t y = 0; y < b.rows; ++y)
                        std::memcpy(to + size_t(s) * slicePitch + size_t(y) * pitch,
                                    b.bytes.data() + (size_t(s) * b.rows + y) * b.pitch, row);
                if (depth_ > 1)
                    device->UnlockBox(l);
                else
                    device->UnlockRect(faces_ == 6 ? f : 0, l);
            }
        return true;
    }

private:
    struct Block {
        std::vector<uint8_t> bytes;
        uint32_t pitch = 0, rows = 0;
    };
    Block* Find(uint32_t face, uint32_t level) {
        if (face >= faces_ || level >= levels_)
            return nullptr;
        Block& b = blocks_[size_t(face) * levels_ + level];
        return b.bytes.empty() ? nullptr : &b;
    }

    std::atomic<uint32_t> refs_{1};
    const V3DFORMAT* format_;
    uint32_t width_, height_, depth_, faces_, levels_ = 1;
    std::vector<Block> blocks_;
};

}  // namespace

gfx::Texture* V3D_NewMemoryTexture(const V3DFORMAT* format, int width, int height, int depth, int levels, int faces) {
    if (!format || width <= 0 || height <= 0 || depth <= 0 || levels < 0 || (faces != 1 && faces != 6))
        return nullptr;
    // The same bounds as a device's: no side past 16384 texels and no level count past a full chain.
    constexpr int kMaxSide = 16384;
    if (width > kMaxSide || height > kMaxSide || depth > kMaxSide || levels > 15)
        return nullptr;
    return new MemoryTexture(format, uint32_t(width), uint32_t(height), uint32_t(depth), uint32_t(levels),
                             uint32_t(faces));
}

int V3D_RealizeStagedTexture(V3DTEXTURE* t) {
    auto* memory = t ? dynamic_cast<MemoryTexture*>(t->deviceTexture) : nullptr;
    if (!memory)
        return 1;  // nothing decoded into it: a record without texels stays so
    V3DTEXTURE shape{};
    shape.format = t->format;
    int ok = t->depth > 1 ? V3D_CreateVolumeTextureData(&shape, t->width, t->height, t->depth)
                          : V3D_CreateTextureData(&shape, t->width, t->height, t->faces, t->levels);
    if (ok && !memory->CopyInto(shape.deviceTexture))
        ok = 0;
    if (!ok && shape.deviceTexture) {
        shape.deviceTexture->Release();
        shape.deviceTexture = nullptr;
    }
    // The record keeps its shape; only its texture object changes (or goes, when no device texture could be made).
    t->deviceTexture = shape.deviceTexture;
    t->modified = 1;
    if (!ok)
        V3D_ZeroTextureShape(t);
    memory->Release();
    return ok;
}
