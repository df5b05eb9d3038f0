// The OpenGL backend's resources: the format table, buffers, textures, surfaces and occlusion queries.
#include "platform/gfx/gl/gl_resources.h"

#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/gl/gl_debug.h"

namespace gfx::gl {

// Pairs device-style resources with GL objects, keeping a CPU copy of the data that locks hand
// out. Lock calls return pointers into that copy and unlock uploads it with sub-image or sub-data
// calls. A buffer or texture made on a thread without a context starts as the copy alone, and
// Realize must run on the device's thread before a draw uses it. Textures take their storage, row
// layout and swizzle from the format table, and surfaces either refer to a texture level or own
// their storage. Occlusion queries are polled without waiting.
std::atomic<int32_t>& LiveObjects() {
    // A function-local static is constructed on first use, so an object counted during static
    // initialisation elsewhere still finds a working counter.
    static std::atomic<int32_t> live{0};
    return live;
}

// The count follows the Counted constructor and destructor, so it counts objects and not
// references: an object with three references adds one.
int32_t LiveObjectCount() {
    return LiveObjects().load();
}
namespace {

constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, I = GL_ONE, O = GL_ZERO;

// Device formats and their GL storage. The packed 16- and 32-bit formats keep their bytes: GL reads them with the
// matching packed type, so locks hand out the device's layout unchanged. Missing channels read as 1 (alpha of the
// X formats, green and blue of one-channel float formats), luminance is replicated. The X formats are stored
// without alpha so that, as targets, they read back and blend with an alpha of one.
const FormatInfo kFormats[] = {
    {FMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {R, G, B, A}, true},
    {FMT_X8R8G8B8, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {R, G, B, I}, true},
    {FMT_R5G6B5, GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0, {R, G, B, I}, true},
    {FMT_X1R5G5B5, GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0, {R, G, B, I}, true},
    {FMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0, {R, G, B, A}, true},
    {FMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 0, {R, G, B, A}, false},
    {FMT_X4R4G4B4, GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 0, {R, G, B, I}, false},
    {FMT_A2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 0, {R, G, B, A}, true},
    {FMT_A2B10G10R10, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 0, {R, G, B, A}, true},
    {FMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, {O, O, O, R}, false},
    {FMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, {R, R, R, I}, false},
    {FMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 0, {R, R, R, G}, false},
    {FMT_L16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, 0, {R, R, R, I}, false},
    {FMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, 0, {R, G, I, I}, true},
    {FMT_A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, 0, {R, G, B, A}, true},
    {FMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 0, {R, I, I, I}, true},
    {FMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, 0, {R, G, I, I}, true},
    {FMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 0, {R, G, B, A}, true},
    {FMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, 0, {R, I, I, I}, true},
    // The premultiplied block formats share the storage of their plain forms.
    {FMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, 8, {R, G, B, A}, false},
    {FMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16, {R, G, B, A}, false},
    {FMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16, {R, G, B, A}, false},
    {FMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16, {R, G, B, A}, false},
    {FMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16, {R, G, B, A}, false},
};

// Read once per texture, in the GLTexture constructor. Changing it later does not alter how
// existing textures store or upload their blocks.
bool g_blockCompression = true;

// 5:6:5 colour to B, G, R, A bytes, each channel widened by repeating its top bits.
void Expand565(uint16_t c, uint8_t out[4]) {
    // The masks leave red in 0..31, green in 0..63 and blue in 0..31, so green needs the different
    // shifts below.
    uint32_t r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
    // Repeating the top bits maps the largest input to 255: 31 gives 248 | 7 = 255, while the
    // shift alone would stop at 248. Zero stays zero.
    out[0] = uint8_t(b << 3 | b >> 2);
    out[1] = uint8_t(g << 2 | g >> 4);
    out[2] = uint8_t(r << 3 | r >> 2);
    out[3] = 255;
}

// One block's colours into texel (x0, y0) onwards; alpha is written by the caller for DXT2-5.
void DecodeColourBlock(const uint8_t* b, bool dxt1, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t* out) {
    // The end points are little-endian, assembled byte by byte so that neither alignment nor the
    // host's byte order matters. The raw packed values are kept because the choice between three
    // and four colours compares them before expansion.
    uint16_t c0 = uint16_t(b[0] | b[1] << 8), c1 = uint16_t(b[2] | b[3] << 8);
    uint8_t palette[4][4];
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    // DXT1 with c0 <= c1 uses three colours and transparent black; the other formats always use four colours.
    bool four = !dxt1 || c0 > c1;
    // With end points 255 and 0, four-colour mode gives 170 and 85 for entries 2 and 3;
    // three-colour mode gives 127 and 0. The divisions truncate.
    for (int ch = 0; ch < 3; ++ch) {
        if (four) {
            palette[2][ch] = uint8_t((2 * palette[0][ch] + palette[1][ch]) / 3);
            palette[3][ch] = uint8_t((palette[0][ch] + 2 * palette[1][ch]) / 3);
        } else {
            palette[2][ch] = uint8_t((palette[0][ch] + palette[1][ch]) / 2);
            palette[3][ch] = 0;
        }
    }
    // Expand565 has already made entries 0 and 1 opaque; the interpolated entries get their alpha
    // here.
    palette[2][3] = 255;
    palette[3][3] = four ? 255 : 0;
    // Sixteen 2-bit indices, texel 0 in the lowest bits, row by row. Texel x = 1, y = 2 is number
    // 9 and takes bits 18 and 19.
    uint32_t bits = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            uint32_t index = (bits >> (2 * (y * 4 + x))) & 3;
            // Blocks at the right and bottom edges can reach past the image. Output rows are
            // exactly w texels wide, so a texel beyond w would land in the next row, and one
            // beyond h past the end of the buffer.
            if (x0 + x < w && y0 + y < h)
                memcpy(out + ((size_t(y0 + y) * w) + x0 + x) * 4, palette[index], 4);
        }
}

}  // namespace

void SetBlockCompressionAvailable(bool available) {
    g_blockCompression = available;
}

// Each block is decoded in two passes, colour first and then alpha for the 16-byte formats.
// Whatever is not DXT1, DXT2 or DXT3 takes the interpolated alpha path, so callers pass nothing
// but the five DXT formats.
void DecodeBlocks(uint32_t format, const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* bgra) {
    bool dxt1 = format == FMT_DXT1;
    uint32_t blockBytes = dxt1 ? 8 : 16;
    // Partial blocks count as whole ones: a 5 x 5 image has 2 x 2 blocks.
    uint32_t across = (w + 3) / 4, down = (h + 3) / 4;
    for (uint32_t by = 0; by < down; ++by)
        for (uint32_t bx = 0; bx < across; ++bx) {
            const uint8_t* b = blocks + (size_t(by) * across + bx) * blockBytes;
            uint32_t x0 = bx * 4, y0 = by * 4;
            // In a 16-byte block the alpha half comes first and the colours start at byte 8. The
            // colour pass writes four bytes per texel, opaque alpha included, so the real alpha
            // has to be written after it.
            DecodeColourBlock(dxt1 ? b : b + 8, dxt1, x0, y0, w, h, bgra);
            if (dxt1)
                continue;
            uint8_t alpha[16];
            if (format == FMT_DXT2 || format == FMT_DXT3) {
                // Explicit 4-bit alpha, texel 0 in the low nibble.
                for (int i = 0; i < 16; ++i)
                    alpha[i] = uint8_t(((b[i / 2] >> (4 * (i & 1))) & 0xF) * 17);
            } else {
                // Two end points and 3-bit indices: eight steps, or six steps plus 0 and 255.
                uint8_t a[8] = {b[0], b[1]};
                // Worked values: end points 255 and 0 take the first branch and give 218 for entry
                // 2 down to 36 for entry 7. End points 0 and 255 take the others: 51 to 204 for
                // entries 2 to 5, then 0 and 255.
                for (int i = 2; i < 8; ++i)
                    a[i] = b[0] > b[1] ? uint8_t(((8 - i) * b[0] + (i - 1) * b[1]) / 7)
                           : i < 6     ? uint8_t(((6 - i) * b[0] + (i - 1) * b[1]) / 5)
                                       : uint8_t(i == 6 ? 0 : 255);
                // The sixteen 3-bit indices fill bytes 2 to 7. Some straddle a byte boundary
                // (texel 5 uses bits 15 to 17), so the 48 bits are gathered into one integer
                // first.
                uint64_t bits = 0;
                for (int i = 0; i < 6; ++i)
                    bits |= uint64_t(b[2 + i]) << (8 * i);
                for (int i = 0; i < 16; ++i)
                    alpha[i] = a[(bits >> (3 * i)) & 7];
            }
            // The same edge clipping as in the colour pass; offset 3 is the alpha byte of a B, G,
            // R, A texel.
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                    if (x0 + x < w && y0 + y < h)
                        bgra[((size_t(y0 + y) * w) + x0 + x) * 4 + 3] = alpha[y * 4 + x];
        }
}

// A linear search that returns a pointer into the constant table, valid for the life of the
// program. A format without a row yields null, which callers must handle before using it.
const FormatInfo* FindFormat(uint32_t format) {
    for (const FormatInfo& f : kFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

// ---- Buffers

GLBuffer::GLBuffer(GLenum t, uint32_t size, std::thread::id owner) : target(t), bytes(size, 0), owner_(owner) {
    // Off the owner's thread no GL call is made. The pair of id 0 and stale_ set is what tells
    // Realize to create the buffer rather than refresh it.
    if (std::this_thread::get_id() == owner_)
        CreateStorage();
    else
        stale_ = true;
}

// The id stays 0 until CreateStorage has run, so a buffer that was not realized is destroyed
// without a GL call.
GLBuffer::~GLBuffer() {
    if (id)
        glDeleteBuffers(1, &id);
}

void GLBuffer::CreateStorage() {
    glGenBuffers(1, &id);
    // Uploads go through the copy target so that they never disturb the vertex-array object's index binding.
    glBindBuffer(GL_COPY_WRITE_BUFFER, id);
    // Creation uploads the whole copy, including what was written before the GL buffer existed.
    // Later writes go through glBufferSubData, which cannot enlarge this storage.
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_DYNAMIC_DRAW);
}

void GLBuffer::Realize() {
    if (!stale_)
        return;
    stale_ = false;
    DeviceCall call("Buffer::Realize");
    // Creating the storage already sends the full copy, so the two branches are alternatives and
    // not successive steps.
    if (!id) {
        CreateStorage();
    } else {
        // The ranges written off the device's thread are not accumulated (a lock remembers just
        // its own), so the complete copy is sent again.
        glBindBuffer(GL_COPY_WRITE_BUFFER, id);
        glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(bytes.size()), bytes.data());
    }
    // Named last because on the first run the id exists only once CreateStorage has returned.
    call.SetObject("buffer", id);
}

// Hands out a pointer into the CPU copy and makes no GL call, which is why it works on a thread
// without a context. One lock may be open at a time, and on failure the caller's pointer is null.
Result GLBuffer::LockBytes(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    *data = nullptr;
    // Offset 0 with size 0 asks for the whole buffer.
    if (size == 0 && offset == 0)
        size = uint32_t(bytes.size());
    // The sum is taken in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits
    // and pass the test.
    if (locked_ || uint64_t(offset) + size > bytes.size())
        return kErrInvalidCall;
    locked_ = true;
    readOnly_ = (flags & LOCK_READONLY) != 0;
    // UnlockBytes gets no arguments, so the range to upload is remembered here.
    lockOffset_ = offset;
    lockSize_ = size;
    *data = bytes.data() + offset;
    return kOk;
}

Result GLBuffer::UnlockBytes() {
    if (!locked_)
        return kErrInvalidCall;
    locked_ = false;
    // Neither a read-only nor an empty lock changes the copy, so there is nothing to send.
    if (readOnly_ || !lockSize_)
        return kOk;
    // Off the device's thread no GL context is current: the write waits in the copy for the next Realize.
    if (stale_ || std::this_thread::get_id() != owner_) {
        // Also reached on the owner's thread while an earlier write is pending: the id may still
        // be 0, and Realize will send the complete copy anyway.
        stale_ = true;
        return kOk;
    }
    DeviceCall call("Buffer::Unlock");
    call.SetObject("buffer", id);
    glBindBuffer(GL_COPY_WRITE_BUFFER, id);
    // Sends just the locked range: a lock of 64 bytes at offset 256 rewrites bytes 256 to 319 of
    // the GL buffer.
    glBufferSubData(GL_COPY_WRITE_BUFFER, lockOffset_, lockSize_, bytes.data() + lockOffset_);
    return kOk;
}

// ---- Textures

GLTexture::GLTexture(GLenum target, uint32_t w, uint32_t h, uint32_t d, uint32_t levels, uint32_t usage,
                     const FormatInfo* f, bool deferred)
    : target_(target), format(f), width_(w), height_(h), depth_(d), usage_(usage), deferred_(deferred) {
    // Counts halvings of the largest side down to 1: 256 x 64 gives 9 levels. Depth takes part for
    // volume textures alone.
    uint32_t full = 1;
    for (uint32_t s = std::max(w, std::max(h, target == GL_TEXTURE_3D ? d : 1u)); s > 1; s >>= 1)
        ++full;
    // Zero asks for the full chain, and a request longer than the full chain is cut to it.
    levels_ = levels == 0 || levels > full ? full : levels;
    faces_ = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    // Fixed for the texture's life, because CreateStorage and Upload must agree on whether the GL
    // side holds blocks or decoded texels.
    decode_ = format->blockBytes && !g_blockCompression;
    // One empty vector per face and level. Empty means "not locked yet", which Realize, UnlockRect
    // and AddDirtyRect all test for.
    shadow_.resize(size_t(faces_) * levels_);
    lockedReadOnly_.assign(size_t(faces_) * levels_, 0);
    if (!deferred_)
        CreateStorage();
}

// Allocates each level of each face without contents, so that Upload can later fill them one at a
// time with sub-image calls. Needs a current GL context.
void GLTexture::CreateStorage() {
    glGenTextures(1, &id);
    glBindTexture(target_, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t face = 0; face < faces_; ++face)
        for (uint32_t l = 0; l < levels_; ++l) {
            GLenum t = FaceTarget(face);
            if (decode_)
                glTexImage2D(t, GLint(l), GL_RGBA8, GLsizei(LevelWidth(l)), GLsizei(LevelHeight(l)), 0, GL_BGRA,
                             GL_UNSIGNED_BYTE, nullptr);
            else if (format->blockBytes)
                glCompressedTexImage2D(t, GLint(l), format->internal, GLsizei(LevelWidth(l)), GLsizei(LevelHeight(l)),
                                       0, GLsizei(RowPitch(l) * Rows(l)), nullptr);
            else if (target_ == GL_TEXTURE_3D)
                glTexImage3D(t, GLint(l), GLint(format->internal), GLsizei(LevelWidth(l)), GLsizei(LevelHeight(l)),
                             GLsizei(LevelDepth(l)), 0, format->layout, format->type, nullptr);
            else
                glTexImage2D(t, GLint(l), GLint(format->internal), GLsizei(LevelWidth(l)), GLsizei(LevelHeight(l)), 0,
                             format->layout, format->type, nullptr);
        }
    // Only the levels that exist are sampled; otherwise a short chain would read as incomplete (black).
    glTexParameteri(target_, GL_TEXTURE_MAX_LEVEL, GLint(levels_ - 1));
    // The swizzle turns stored channels into what a shader expects: L8 lives in a one-channel
    // GL_R8 texture, and a texel of 255 samples as one in all four channels.
    glTexParameteriv(target_, GL_TEXTURE_SWIZZLE_RGBA, format->swizzle);
}

GLTexture::~GLTexture() {
    if (id)
        glDeleteTextures(1, &id);
}

// Storage has to exist before the uploads. A level with an empty copy is skipped and keeps the
// contents CreateStorage left undefined.
void GLTexture::Realize() {
    if (!deferred_)
        return;
    deferred_ = false;
    DeviceCall call("Texture::Realize");
    CreateStorage();
    call.SetObject("texture", id);
    for (uint32_t face = 0; face < faces_; ++face)
        for (uint32_t l = 0; l < levels_; ++l)
            if (!shadow_[size_t(face) * levels_ + l].empty())
                Upload(face, l);
}

// Rows are packed without padding. A 10-texel row is 40 bytes in a 4-byte format and, in DXT1, 3
// blocks of 8 = 24 bytes. The pitch describes the CPU copy, which stays in blocks even when the GL
// texture holds decoded texels.
uint32_t GLTexture::RowPitch(uint32_t level) const {
    if (format->blockBytes)
        return std::max(1u, (LevelWidth(level) + 3) / 4) * format->blockBytes;
    return LevelWidth(level) * format->bytes;
}

uint32_t GLTexture::Rows(uint32_t level) const {
    return format->blockBytes ? std::max(1u, (LevelHeight(level) + 3) / 4) : LevelHeight(level);
}

// Gives the CPU copy of one level, allocating it zeroed on first use and keeping it afterwards.
// Render targets have no copy and so cannot be locked: the null here becomes kErrInvalidCall in
// the callers.
std::vector<uint8_t>* GLTexture::Shadow(uint32_t face, uint32_t level) {
    if (face >= faces_ || level >= levels_ || (usage_ & USAGE_RENDERTARGET))
        return nullptr;
    // Levels of one face lie together: face 2, level 3 of a cube with 9 levels is entry 21.
    std::vector<uint8_t>& s = shadow_[size_t(face) * levels_ + level];
    if (s.empty())
        s.assign(size_t(RowPitch(level)) * Rows(level) * LevelDepth(level), 0);
    return &s;
}

// Sends one whole level from its copy to GL. The GL texture must exist and the copy must have been
// allocated, which the callers check.
void GLTexture::Upload(uint32_t face, uint32_t level) {
    std::vector<uint8_t>& s = shadow_[size_t(face) * levels_ + level];
    glBindTexture(target_, id);
    // The copy's rows are unpadded: three R5G6B5 texels are 6 bytes, but GL's default alignment of
    // 4 would step 8 bytes from row to row and shear the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    GLenum t = FaceTarget(face);
    GLsizei w = GLsizei(LevelWidth(level)), h = GLsizei(LevelHeight(level));
    if (decode_) {
        // The decoded texels are temporary; the copy keeps the blocks, so a later lock still sees
        // the device's own layout.
        std::vector<uint8_t> texels(size_t(w) * size_t(h) * 4);
        DecodeBlocks(format->format, s.data(), uint32_t(w), uint32_t(h), texels.data());
        glTexSubImage2D(t, GLint(level), 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    } else if (format->blockBytes)
        glCompressedTexSubImage2D(t, GLint(level), 0, 0, w, h, format->internal, GLsizei(s.size()), s.data());
    else if (target_ == GL_TEXTURE_3D)
        glTexSubImage3D(t, GLint(level), 0, 0, 0, w, h, GLsizei(LevelDepth(level)), format->layout, format->type,
                        s.data());
    else
        glTexSubImage2D(t, GLint(level), 0, 0, w, h, format->layout, format->type, s.data());
    // The smaller levels are derived from level 0, so an upload of another level does not trigger
    // this. Block formats are left out whether or not they are stored decoded.
    if (level == 0 && (usage_ & USAGE_AUTOGENMIPMAP) && !format->blockBytes)
        glGenerateMipmap(target_);
}

// The whole level is handed out from the CPU copy without a GL call. Volume textures are refused
// here and go through LockBox.
Result GLTexture::LockRect(uint32_t face, uint32_t level, LockedRect* locked, uint32_t flags) {
    std::vector<uint8_t>* s = target_ == GL_TEXTURE_3D ? nullptr : Shadow(face, level);
    if (!s) {
        *locked = LockedRect{0, nullptr};
        return kErrInvalidCall;
    }
    // Kept per face and level, because several levels may be locked at the same time.
    lockedReadOnly_[size_t(face) * levels_ + level] = (flags & LOCK_READONLY) != 0;
    *locked = LockedRect{int32_t(RowPitch(level)), s->data()};
    return kOk;
}

// There is no lock count: a level is accepted when it has a copy, which its first lock allocates.
// A read-only lock skips the upload.
Result GLTexture::UnlockRect(uint32_t face, uint32_t level) {
    if (face >= faces_ || level >= levels_ || shadow_[size_t(face) * levels_ + level].empty())
        return kErrInvalidCall;
    // A deferred texture keeps what was written in its copy; Realize uploads it.
    if (!lockedReadOnly_[size_t(face) * levels_ + level] && !deferred_) {
        DeviceCall call("Texture::UnlockRect");
        call.SetObject("texture", id);
        Upload(face, level);
    }
    return kOk;
}

// A volume has a single face, so the level alone is the index. For a 16 x 8 level of a 4-byte
// format the row pitch is 64 and the slice pitch 512.
Result GLTexture::LockBox(uint32_t level, LockedBox* locked, uint32_t flags) {
    std::vector<uint8_t>* s = target_ == GL_TEXTURE_3D ? Shadow(0, level) : nullptr;
    if (!s) {
        *locked = LockedBox{0, 0, nullptr};
        return kErrInvalidCall;
    }
    lockedReadOnly_[level] = (flags & LOCK_READONLY) != 0;
    *locked = LockedBox{int32_t(RowPitch(level)), int32_t(RowPitch(level) * Rows(level)), s->data()};
    return kOk;
}

Result GLTexture::UnlockBox(uint32_t level) {
    return target_ == GL_TEXTURE_3D ? UnlockRect(0, level) : kErrInvalidCall;
}

// Sends again each level of the face that has a copy, whatever flags it was locked with. On a
// deferred texture there is nothing to send to yet, and Realize uploads the same copies later.
Result GLTexture::AddDirtyRect(uint32_t face) {
    if (face >= faces_)
        return kErrInvalidCall;
    if (deferred_)
        return kOk;
    DeviceCall call("Texture::AddDirtyRect");
    call.SetObject("texture", id);
    for (uint32_t l = 0; l < levels_; ++l)
        if (!shadow_[size_t(face) * levels_ + l].empty())
            Upload(face, l);
    return kOk;
}

// Makes a new surface for each call, so two calls for one level give two pointers. The caller owns
// the one reference it starts with, and the surface refers to face 0.
Result GLTexture::GetSurfaceLevel(uint32_t level, Surface** surface) {
    *surface = nullptr;
    if (level >= levels_ || target_ == GL_TEXTURE_3D)
        return kErrInvalidCall;
    *surface = new GLSurface(this, 0, level);
    return kOk;
}

// ---- Surfaces

GLSurface::GLSurface(GLTexture* t, uint32_t f, uint32_t l)
    : kind(kTextureLevel),
      width(t->LevelWidth(l)),
      height(t->LevelHeight(l)),
      format(t->format->format),
      texture(t),
      face(f),
      level(l) {
    // The surface keeps its texture alive, even after the program has released the texture itself;
    // the destructor gives this reference back.
    texture->AddRef();
}

GLSurface::GLSurface(uint32_t w, uint32_t h, uint32_t f, Kind k) : kind(k), width(w), height(h), format(f) {
    if (kind == kDepth) {
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        // Every depth format is served by one 24-bit depth, 8-bit stencil buffer.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(w), GLsizei(h));
    } else if (kind == kSystem) {
        // A format that is missing from the table, or has no per-texel size, falls back to 4 bytes
        // a pixel.
        const FormatInfo* info = FindFormat(f);
        bytesPerPixel = info && info->bytes ? info->bytes : 4;
        bytes.assign(size_t(w) * h * bytesPerPixel, 0);
    }
}

GLSurface::~GLSurface() {
    // This may be the last reference, in which case the texture and its GL name go with the
    // surface.
    if (texture)
        texture->Release();
    if (renderbuffer)
        glDeleteRenderbuffers(1, &renderbuffer);
}

Result GLSurface::LockRect(LockedRect* locked, const Rect* rect, uint32_t) {
    *locked = LockedRect{0, nullptr};
    if (kind != kSystem)
        return kErrInvalidCall;
    // Right and bottom are exclusive, so a rectangle equal to the full surface passes; empty and
    // inverted ones are refused.
    if (rect && (rect->left < 0 || rect->top < 0 || rect->right > int32_t(width) || rect->bottom > int32_t(height) ||
                 rect->left >= rect->right || rect->top >= rect->bottom))
        return kErrInvalidCall;
    // On a surface 100 pixels wide with 4 bytes each, a rectangle at left 5, top 2 starts at byte
    // (200 + 5) * 4 = 820. The pitch returned remains that of the full surface row.
    size_t offset = rect ? (size_t(rect->top) * width + size_t(rect->left)) * bytesPerPixel : 0;
    *locked = LockedRect{int32_t(width * bytesPerPixel), bytes.data() + offset};
    return kOk;
}

// ---- Queries

GLQuery::GLQuery() {
    glGenQueries(1, &id_);
}

GLQuery::~GLQuery() {
    // GL allows one active query per target, so one left running would make the next glBeginQuery
    // on this target fail.
    if (active_)
        glEndQuery(GL_SAMPLES_PASSED);
    glDeleteQueries(1, &id_);
}

Result GLQuery::Issue(uint32_t flags) {
    DeviceCall call("Query::Issue");
    call.SetObject("query", id_);
    if (flags == ISSUE_BEGIN) {
        // Beginning again restarts the query: GL rejects a begin while the target is active, so
        // the running one is ended first and its count is dropped.
        if (active_)
            glEndQuery(GL_SAMPLES_PASSED);
        glBeginQuery(GL_SAMPLES_PASSED, id_);
        active_ = true;
        // Until the next end, GetData answers kFalse and does not report the previous count.
        ended_ = false;
        return kOk;
    }
    // An end without a matching begin falls through to the error.
    if (flags == ISSUE_END && active_) {
        glEndQuery(GL_SAMPLES_PASSED);
        active_ = false;
        ended_ = true;
        return kOk;
    }
    return kErrInvalidCall;
}

// Polls and does not wait: kFalse means that the query has not ended or that its result is not
// ready, and the caller asks again later.
Result GLQuery::GetData(void* data, uint32_t size, uint32_t flags) {
    if (!ended_)
        return kFalse;
    DeviceCall call("Query::GetData");
    call.SetObject("query", id_);
    // Without a flush the end command may sit in GL's queue, and a caller that does nothing but
    // poll could wait for a long time.
    if (flags & GETDATA_FLUSH)
        glFlush();
    GLuint available = 0;
    // Availability is asked first because reading GL_QUERY_RESULT too early blocks until the GPU
    // has caught up.
    glGetQueryObjectuiv(id_, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available)
        return kFalse;
    GLuint pixels = 0;
    glGetQueryObjectuiv(id_, GL_QUERY_RESULT, &pixels);
    // With null data or fewer than 4 bytes of room the count is not delivered, but kOk still tells
    // the caller that the query has finished.
    if (data && size >= 4)
        memcpy(data, &pixels, 4);
    return kOk;
}

}  // namespace gfx::gl
