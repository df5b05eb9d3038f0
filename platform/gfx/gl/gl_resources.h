// The OpenGL backend's resource objects: buffers, textures, surfaces, declarations, shaders, queries and the
// format table they share with the device.
#pragma once

#include <atomic>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gl/gl_local.h"

namespace gfx::gl {

// How one device format is stored in GL. bytes is per texel (0 for block-compressed formats, which use blockBytes
// per 4x4 block).
struct FormatInfo {
    uint32_t format;
    GLenum internal, layout, type;
    uint32_t bytes, blockBytes;
    GLint swizzle[4];
    bool renderTarget;
};
const FormatInfo* FindFormat(uint32_t format);

// Whether the context samples the block formats itself; without it they are decoded to 32-bit texels on upload.
// Set by the device at creation.
void SetBlockCompressionAvailable(bool available);

// Decodes the 4x4 blocks of a DXT1-5 image of w x h texels into B, G, R, A bytes (w x h x 4). `blocks` holds
// ceil(w / 4) x ceil(h / 4) blocks of 8 (DXT1) or 16 bytes, as counted by the caller.
void DecodeBlocks(uint32_t format, const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* bgra);

// The backend's objects alive now (LiveObjectCount).
std::atomic<int32_t>& LiveObjects();

// Reference counting shared by every object of the backend.
template <class Base>
class Counted : public Base {
public:
    Counted() { ++LiveObjects(); }
    ~Counted() override { --LiveObjects(); }
    // Atomic: a resource made on the loader thread is also held by the device's queue of deferred creations.
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<uint32_t> refs_{1};
};

// Vertex and index data keep a CPU copy (locks hand it out; unlock uploads the locked range). A buffer made on
// another thread than the device's (`owner`), where no GL context may be current, holds only that copy until Realize
// on the device's thread creates its GL buffer; what that thread writes later is likewise kept for the next Realize.
class GLBuffer {
public:
    GLBuffer(GLenum target, uint32_t bytes, std::thread::id owner);
    ~GLBuffer();
    Result LockBytes(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result UnlockBytes();
    // On the device's thread before a draw binds the buffer: makes the GL buffer and uploads the CPU copy when
    // either is behind; nothing otherwise.
    void Realize();
    GLuint id = 0;
    GLenum target;
    std::vector<uint8_t> bytes;

private:
    void CreateStorage();

    std::thread::id owner_;
    bool stale_ = false;  // the GL buffer (or its absence) is behind the CPU copy
    bool locked_ = false;
    bool readOnly_ = false;
    uint32_t lockOffset_ = 0, lockSize_ = 0;
};

class GLVertexBuffer : public Counted<VertexBuffer>, public GLBuffer {
public:
    GLVertexBuffer(uint32_t size, std::thread::id owner) : GLBuffer(GL_ARRAY_BUFFER, size, owner) {}
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        return LockBytes(offset, size, data, flags);
    }
    Result Unlock() override { return UnlockBytes(); }
};

class GLIndexBuffer : public Counted<IndexBuffer>, public GLBuffer {
public:
    GLIndexBuffer(uint32_t size, uint32_t format, std::thread::id owner)
        : GLBuffer(GL_ELEMENT_ARRAY_BUFFER, size, owner), indexSize(format == FMT_INDEX32 ? 4 : 2) {}
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        return LockBytes(offset, size, data, flags);
    }
    Result Unlock() override { return UnlockBytes(); }
    uint32_t indexSize;
};

// 2D, cube and volume textures. Lockable textures keep a CPU copy of each face and level in the device's layout.
// A deferred texture (made on another thread than the device's, where no GL context may be current) holds only that
// copy until Realize on the device's thread creates its GL texture and uploads the levels written so far.
class GLTexture : public Counted<Texture> {
public:
    GLTexture(GLenum target, uint32_t w, uint32_t h, uint32_t d, uint32_t levels, uint32_t usage,
              const FormatInfo* format, bool deferred = false);
    ~GLTexture() override;
    // On the device's thread: gives a deferred texture its GL texture and contents; nothing for any other.
    void Realize();
    bool deferred() const { return deferred_; }
    Result LockRect(uint32_t face, uint32_t level, LockedRect* locked, uint32_t flags) override;
    Result UnlockRect(uint32_t face, uint32_t level) override;
    Result LockBox(uint32_t level, LockedBox* locked, uint32_t flags) override;
    Result UnlockBox(uint32_t level) override;
    Result AddDirtyRect(uint32_t face) override;
    Result GetSurfaceLevel(uint32_t level, Surface** surface) override;
    uint32_t GetLevelCount() override { return levels_; }
    uint32_t usage() const { return usage_; }

    uint32_t LevelWidth(uint32_t level) const { return (width_ >> level) ? (width_ >> level) : 1; }
    uint32_t LevelHeight(uint32_t level) const { return (height_ >> level) ? (height_ >> level) : 1; }
    uint32_t LevelDepth(uint32_t level) const { return (depth_ >> level) ? (depth_ >> level) : 1; }
    // Bytes of one row of texels (of 4x4 blocks for compressed formats) and the number of such rows.
    uint32_t RowPitch(uint32_t level) const;
    uint32_t Rows(uint32_t level) const;
    GLenum FaceTarget(uint32_t face) const {
        return target_ == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target_;
    }

    GLuint id = 0;
    GLenum target_;
    const FormatInfo* format;

private:
    std::vector<uint8_t>* Shadow(uint32_t face, uint32_t level);
    void CreateStorage();
    void Upload(uint32_t face, uint32_t level);

    uint32_t width_, height_, depth_, levels_, faces_, usage_;
    bool decode_ = false;                       // block format stored decoded
    bool deferred_ = false;                     // no GL texture yet: the CPU copy only
    std::vector<std::vector<uint8_t>> shadow_;  // faces x levels, filled on first lock
    std::vector<uint8_t> lockedReadOnly_;       // per face x level: the lock does not upload
};

// A surface is a level of a texture (colour targets, the back buffer), a depth-stencil renderbuffer, or CPU memory
// (offscreen plain surfaces for read-back).
class GLSurface : public Counted<Surface> {
public:
    enum Kind { kTextureLevel, kDepth, kSystem };
    GLSurface(GLTexture* texture, uint32_t face, uint32_t level);
    GLSurface(uint32_t w, uint32_t h, uint32_t format, Kind kind);
    ~GLSurface() override;
    Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override { return kOk; }

    Kind kind;
    uint32_t width, height, format;
    GLTexture* texture = nullptr;  // kTextureLevel: one reference held
    uint32_t face = 0, level = 0;
    GLuint renderbuffer = 0;     // kDepth
    std::vector<uint8_t> bytes;  // kSystem: four bytes a pixel (32-bit formats) or two (16-bit)
    uint32_t bytesPerPixel = 4;
};

class GLDecl : public Counted<VertexDeclaration> {
public:
    std::vector<VertexElement> elements;
};

class GLVertexShader : public Counted<VertexShader> {
public:
    std::string name;
};
class GLPixelShader : public Counted<PixelShader> {
public:
    std::string name;
    uint32_t version = 0;  // below 3.0 the device's fog is blended after the program
};

class GLQuery : public Counted<Query> {
public:
    GLQuery();
    ~GLQuery() override;
    Result Issue(uint32_t flags) override;
    Result GetData(void* data, uint32_t size, uint32_t flags) override;

private:
    GLuint id_ = 0;
    bool active_ = false, ended_ = false;
};

}  // namespace gfx::gl
