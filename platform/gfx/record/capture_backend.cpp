// The capturing graphics backend: a layer over another backend's factory, device and objects that passes every call
// on and, while a capture runs, keeps the capturing thread's calls (with the bytes they hand over: buffer and texture
// contents, matrices, constants) as a stream that ReplayCapture issues again.
#include "platform/gfx/record/capture_backend.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/gfx/gl/gl_backend.h"

namespace gfx::record {
namespace {

// ---- The stream ---------------------------------------------------------------------------------------------------

enum class Op : uint8_t {
    // The capturing layers add these and ReplayOne switches over them. A new operation needs a
    // case there, or its replay ends in the final kErrInvalidCall and counts as a failure.
    kBeginScene,
    kEndScene,
    kClear,
    kPresent,
    kRenderState,
    kStageState,
    kSamplerState,
    kTexture,
    kTransform,
    kViewport,
    kClipPlane,
    kSoftwareVertexProcessing,
    kDeclaration,
    kStreamSource,
    kStreamSourceFreq,
    kIndices,
    kDraw,
    kDrawIndexed,
    kVertexShader,
    kPixelShader,
    kVertexConstants,
    kPixelConstants,
    kDepthSurface,
    kRenderTarget,
    kStretchRect,
    kColorFill,
    kRenderTargetData,
    // The fill operations are recorded when a resource is unlocked, since the program writes the
    // bytes between lock and unlock.
    kFillVertexBuffer,
    kFillIndexBuffer,
    kFillTexture,
    kFillVolume,
    kDirtyTexture,
    kFillSurface,
    kQueryIssue,
    kQueryData,
    kBlockCapture,
    kBlockApply,
    kSwapChainPresent,
};

// Cannot collide with a real offset: KeepBytes keeps offset plus size within 0xffffffff and size
// is at least 1, so offsets end at 0xfffffffe.
constexpr uint32_t kNoData = ~0u;

struct Command {
    Op op;
    // Six slots hold the longest argument list, that of DrawIndexedPrimitive. Signed values and
    // floats are stored as their bits.
    uint32_t u[6];
    Object* a;  // the capturing layer's objects (or pass-through declarations and shaders), held by the stream
    // Used by the calls that name two surfaces, StretchRect and GetRenderTargetData.
    Object* b;
    // An offset and not a pointer, because the byte vector moves its storage as it grows.
    uint32_t data;  // offset into the stream's bytes, kNoData for none
    uint32_t size;
};

class CaptureDevice;

// One state for the whole process. The mutex covers the layer map; the stream's vectors are
// written without it, which works because Recording admits a single thread.
struct CaptureState {
    std::mutex lock;  // the map from wrapped objects to their layers (objects are made and released on any thread)
    // The map holds no references. A layer removes its own entry when its count reaches zero, so
    // an entry always points to a live layer.
    std::unordered_map<Object*, Object*> layers;
    // The device most recently made through the capturing factory, which is the one captured and
    // replayed. It is cleared when that device goes.
    CaptureDevice* device = nullptr;
    std::atomic<bool> on{false};
    // The thread that called StartCapture; calls from other threads pass through unrecorded.
    std::thread::id thread;
    int stateBlockDepth = 0;  // calls inside BeginStateBlock .. EndStateBlock go into the block, not the stream
    std::vector<Command> commands;
    std::vector<uint8_t> bytes;
    // One entry for each reference taken, so an object used by ten commands appears ten times and
    // is released ten times.
    std::vector<Object*> held;
    std::vector<CaptureSegment> segments;
    Object* backBuffer = nullptr;  // the wrapped device's back buffer, as the capture began (not held)
    // Null stands for the back buffer; see SetRenderTarget and StartCapture.
    Surface* target = nullptr;     // the capturing layer's colour target and depth surface of the stream so far
    Surface* depth = nullptr;
    // Counts for the latest replay: ReplayCapture resets it at its start.
    uint32_t failures = 0;
};

CaptureState& State() {
    static CaptureState state;
    return state;
}

// The gate in front of each Add. The flag is tested first, so while no capture runs a call costs
// little more than one atomic load.
bool Recording() {
    CaptureState& s = State();
    return s.on.load(std::memory_order_relaxed) && s.stateBlockDepth == 0 && s.thread == std::this_thread::get_id();
}

// Keeps an object alive for the stream even if the program releases it in mid-capture, so that a
// replay can use the pointer in the command. ClearCapture drops these references.
void Hold(Object* object) {
    if (!object)
        return;
    object->AddRef();
    State().held.push_back(object);
}

// Appends a copy of the caller's bytes and returns where it starts. Null or empty data, a block of
// 2 GB or more, and a stream that would outgrow 32-bit offsets give kNoData; the command is then
// recorded without bytes.
uint32_t KeepBytes(const void* data, size_t size) {
    if (!data || size == 0 || size > 0x7fffffffu)
        return kNoData;
    std::vector<uint8_t>& bytes = State().bytes;
    const size_t at = bytes.size();
    if (at + size > 0xffffffffu)
        return kNoData;
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return static_cast<uint32_t>(at);
}

// StartCapture already opens a first segment, so creating one here is a fallback that keeps Add
// from touching an empty vector.
CaptureSegment& CurrentSegment() {
    CaptureState& s = State();
    if (s.segments.empty()) {
        s.segments.push_back({});
        s.segments.back().target = s.target;
    }
    return s.segments.back();
}

// Appends one command, takes the references and bytes it needs, and updates the current segment's
// totals. Layers call it before they forward the call, so the stream follows the order in which
// the program issued its calls.
Command& Add(Op op, std::initializer_list<uint32_t> u = {}, Object* a = nullptr, Object* b = nullptr,
             const void* data = nullptr, size_t size = 0) {
    CaptureState& s = State();
    // Value-initialised, so argument slots the caller does not fill read as zero.
    Command c{};
    c.op = op;
    size_t i = 0;
    for (uint32_t v : u)
        if (i < 6)
            c.u[i++] = v;
    c.a = a;
    c.b = b;
    Hold(a);
    Hold(b);
    c.data = KeepBytes(data, size);
    // If the bytes were not kept, the size must be zero too, or the replay would copy from data
    // that does not exist.
    c.size = c.data == kNoData ? 0 : static_cast<uint32_t>(size);
    CurrentSegment();
    s.commands.push_back(c);
    CaptureSegment& segment = s.segments.back();
    // The end is exclusive: a segment covers the commands from begin up to, but not including,
    // end.
    segment.end = s.commands.size();
    if (op == Op::kDraw || op == Op::kDrawIndexed) {
        segment.draws++;
        // The primitive count is the third argument of DrawPrimitive and the sixth of
        // DrawIndexedPrimitive.
        segment.primitives += c.u[op == Op::kDraw ? 2 : 5];
        // Overwritten at each draw, so a segment ends up with the depth surface of its last draw.
        segment.depth = s.depth;
    } else if (op == Op::kClear || op == Op::kColorFill) {
        segment.clears++;
    }
    // The reference holds until the next Add, which may move the vector.
    return s.commands.back();
}

// Carries a float through the integer argument slots bit for bit, so that the replay passes
// exactly the same value: 1.0 travels as 0x3F800000. Float is the inverse.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float Float(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// ---- Object layers --------------------------------------------------------------------------------------------------

// The wrapped object of a layer, and back: every wrapped object has at most one layer, so that the program sees one
// pointer for one object (a render target got twice compares equal).
template <class Interface>
class Layer : public Interface {
public:
    // Takes over the caller's reference to the wrapped object instead of adding one. A layer thus
    // holds exactly one reference on it, however many the program holds on the layer.
    explicit Layer(Interface* inner) : inner_(inner) {}
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        CaptureState& s = State();
        // The count drops under the same mutex LayerOf holds while it looks up a layer and adds a
        // reference. Without it another thread could pick up a layer whose count had just reached
        // zero.
        std::unique_lock<std::mutex> guard(s.lock);
        const uint32_t left = --refs_;
        if (left == 0) {
            // The entry goes before the wrapped object does: once that is freed, a new object
            // could get the same address and be matched with this dying layer.
            s.layers.erase(inner_);
            // The mutex is not recursive, so it is released before code of the wrapped object
            // runs.
            guard.unlock();
            inner_->Release();
            delete this;
        }
        return left;
    }
    Interface* inner() const { return inner_; }

protected:
    Interface* inner_;

private:
    std::atomic<uint32_t> refs_{1};
};

// Goes from the program's pointer to the one the wrapped device knows, passing null through so
// that unbinding works. The cast is unchecked: the object must be a layer made here, which
// declarations and shaders are not.
template <class Interface>
Interface* Inner(Interface* object) {
    return object ? static_cast<Layer<Interface>*>(object)->inner() : nullptr;
}

// Bytes a locked buffer range spans: size 0 is the rest of the buffer from the offset.
uint32_t LockedSpan(uint32_t bytes, uint32_t offset, uint32_t size) {
    // An offset at or past the end gives 0, as the subtraction below would wrap. In a 1000-byte
    // buffer, offset 600 gives 400 both for size 0 and for size 500.
    if (offset >= bytes)
        return 0;
    return size == 0 ? bytes - offset : std::min(size, bytes - offset);
}

template <class Interface, Op kFill>
class BufferLayer : public Layer<Interface> {
public:
    // The size has to be remembered here, because a lock with size 0 does not say how many bytes
    // it covers.
    BufferLayer(Interface* inner, uint32_t bytes) : Layer<Interface>(inner), bytes_(bytes) {}
    // Notes where the program will write; the bytes are copied in Unlock, once they are there. A
    // lock taken before the capture began or with the read-only flag is not recorded.
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        const Result r = this->inner_->Lock(offset, size, data, flags);
        locked_ = r == kOk && data && *data && Recording() && !(flags & LOCK_READONLY);
        if (locked_) {
            at_ = static_cast<uint8_t*>(*data);
            offset_ = offset;
            // The resolved size is stored, so the replay locks an explicit range and not "the
            // rest".
            size_ = LockedSpan(bytes_, offset, size);
            flags_ = flags;
        }
        return r;
    }
    Result Unlock() override {
        // Copied before the wrapped unlock, after which the pointer is no longer valid. Recording
        // is asked again because the capture may have stopped since the lock. The whole locked
        // range is kept, not just the bytes that changed.
        if (locked_ && Recording())
            Add(kFill, {offset_, size_, flags_}, this, nullptr, at_, size_);
        // Cleared in either case, so a pointer from an old lock cannot be used by a later unlock.
        locked_ = false;
        return this->inner_->Unlock();
    }

private:
    uint32_t bytes_;
    bool locked_ = false;
    uint8_t* at_ = nullptr;
    uint32_t offset_ = 0, size_ = 0, flags_ = 0;
};

using VertexBufferLayer = BufferLayer<VertexBuffer, Op::kFillVertexBuffer>;
using IndexBufferLayer = BufferLayer<IndexBuffer, Op::kFillIndexBuffer>;

// These formats are laid out in 4 x 4 blocks, so one row of a locked level covers four rows of
// texels.
bool BlockFormat(uint32_t format) {
    return format == FMT_DXT1 || format == FMT_DXT2 || format == FMT_DXT3 || format == FMT_DXT4 || format == FMT_DXT5 ||
           format == FMT_ATI2;
}

// Rows of a locked level: texel rows, or rows of 4x4 blocks.
uint32_t LevelRows(uint32_t height, uint32_t level, uint32_t format) {
    // A shift by 32 or more is undefined in C++, hence the test. Height 10 at level 1 gives 5
    // texel rows, which in a block format makes (5 + 3) / 4 = 2 rows of blocks.
    const uint32_t rows = std::max(1u, level < 32 ? height >> level : 1u);
    return BlockFormat(format) ? (rows + 3) / 4 : rows;
}

// Records writes made through a surface lock. That needs the surface's height to know how many
// rows to copy, so it works for surfaces made by a create call or taken from a texture level.
class SurfaceLayer : public Layer<Surface> {
public:
    // height 0: unknown (a getter's surface); its writes are not kept.
    SurfaceLayer(Surface* inner, uint32_t width, uint32_t height, uint32_t format)
        : Layer<Surface>(inner), width_(width), height_(height), format_(format) {}
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override {
        const Result r = inner_->LockRect(locked, rect, flags);
        locked_ = r == kOk && locked && locked->bits && Recording() && !(flags & LOCK_READONLY) && height_ > 0;
        if (locked_) {
            // The rectangle is copied because the caller's pointer need not outlive this call,
            // while UnlockRect needs the values.
            hasRect_ = rect != nullptr;
            if (rect)
                rect_ = *rect;
            flags_ = flags;
            pitch_ = locked->pitch;
            at_ = static_cast<uint8_t*>(locked->bits);
        }
        return r;
    }
    Result UnlockRect() override {
        // A pitch of zero or less gives no usable byte count, so such a lock is passed on without
        // being recorded.
        if (locked_ && Recording() && pitch_ > 0) {
            const uint32_t rows =
                hasRect_ ? uint32_t(std::max(0, rect_.bottom - rect_.top)) : LevelRows(height_, 0, format_);
            // The rectangle travels with the bytes: 16 bytes of rectangle (or none), then the rows.
            std::vector<uint8_t> payload(sizeof(Rect) + size_t(rows) * uint32_t(pitch_));
            // Written even when no rectangle was given, so the rows start at the same offset in
            // both cases. The first argument tells the replay whether the rectangle counts.
            std::memcpy(payload.data(), &rect_, sizeof(Rect));
            std::memcpy(payload.data() + sizeof(Rect), at_, size_t(rows) * uint32_t(pitch_));
            Add(Op::kFillSurface, {hasRect_ ? 1u : 0u, flags_, uint32_t(pitch_), rows}, this, nullptr, payload.data(),
                payload.size());
        }
        locked_ = false;
        return inner_->UnlockRect();
    }

private:
    uint32_t width_, height_, format_;
    bool locked_ = false, hasRect_ = false;
    Rect rect_{};
    uint32_t flags_ = 0;
    int32_t pitch_ = 0;
    uint8_t* at_ = nullptr;
};

// The one layer of a wrapped object, made when there is none; the reference the caller got from the wrapped call
// passes to the layer (a layer that existed takes one more reference and the extra one on the wrapped object goes).
template <class LayerType, class Interface, class... Args>
Interface* LayerOf(Interface* inner, Args... args) {
    // A wrapped call can succeed and still hand back nothing; null then stays null.
    if (!inner)
        return nullptr;
    CaptureState& s = State();
    // Held across both the search and the insertion, so two threads that receive the same object
    // cannot each make a layer for it.
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.layers.find(inner);
    if (found != s.layers.end()) {
        // The cast relies on one wrapped object being wrapped with the same layer type each time.
        // The extra arguments are ignored here, so a surface made with a known size keeps it when
        // a getter later returns it with size 0.
        auto* layer = static_cast<LayerType*>(static_cast<Interface*>(found->second));
        layer->AddRef();
        // Cannot destroy the wrapped object, because the layer still holds its own reference. That
        // makes it fine to call with the mutex held.
        inner->Release();
        return layer;
    }
    auto* layer = new LayerType(inner, args...);
    // Stored through the interface type, so that the casts in the branch above retrace the same
    // path back to the layer.
    s.layers[inner] = static_cast<Interface*>(layer);
    return layer;
}

// Records texture contents at unlock, like the buffers, but keeps a list of open locks because
// several faces and levels can be locked at once. The sizes are those of level 0; other levels are
// derived by shifting.
class TextureLayer : public Layer<Texture> {
public:
    TextureLayer(Texture* inner, uint32_t width, uint32_t height, uint32_t depth, uint32_t format)
        : Layer<Texture>(inner), width_(width), height_(height), depth_(depth), format_(format) {}
    Result LockRect(uint32_t face, uint32_t level, LockedRect* locked, uint32_t flags) override {
        const Result r = inner_->LockRect(face, level, locked, flags);
        // A slice pitch of 0 marks the entry as a rectangle lock, which is how UnlockRect and
        // UnlockBox tell their entries apart.
        if (r == kOk && locked && locked->bits && locked->pitch > 0 && Recording() && !(flags & LOCK_READONLY))
            locks_.push_back({face, level, flags, locked->pitch, 0, static_cast<uint8_t*>(locked->bits)});
        return r;
    }
    Result UnlockRect(uint32_t face, uint32_t level) override {
        for (size_t i = 0; i < locks_.size(); ++i) {
            const Lock& l = locks_[i];
            if (l.face != face || l.level != level || l.slicePitch != 0)
                continue;
            // The bytes are read before the wrapped unlock ends the pointer's validity. If
            // recording has stopped, the entry is still removed below, so that it cannot match a
            // later unlock.
            if (Recording()) {
                // The pitch comes from the lock, so padding between rows is copied along. The
                // replay compares pitches before it writes the block back.
                const size_t size = size_t(LevelRows(height_, level, format_)) * uint32_t(l.pitch);
                Add(Op::kFillTexture, {face, level, l.flags, uint32_t(l.pitch)}, this, nullptr, l.bits, size);
            }
            locks_.erase(locks_.begin() + long(i));
            // Stops at once: the erase has invalidated the reference into the list, and one unlock
            // closes one lock.
            break;
        }
        return inner_->UnlockRect(face, level);
    }
    Result LockBox(uint32_t level, LockedBox* locked, uint32_t flags) override {
        const Result r = inner_->LockBox(level, locked, flags);
        // Requiring a positive slice pitch keeps 0 free as the mark of rectangle locks.
        if (r == kOk && locked && locked->bits && locked->slicePitch > 0 && Recording() && !(flags & LOCK_READONLY))
            locks_.push_back(
                {0, level, flags, locked->rowPitch, locked->slicePitch, static_cast<uint8_t*>(locked->bits)});
        return r;
    }
    Result UnlockBox(uint32_t level) override {
        for (size_t i = 0; i < locks_.size(); ++i) {
            const Lock& l = locks_[i];
            if (l.level != level || l.slicePitch == 0)
                continue;
            if (Recording()) {
                // Depth shrinks with the level like the other sides: depth 8 at level 2 leaves 2
                // slices, each a full slice pitch long.
                const uint32_t slices = std::max(1u, level < 32 ? depth_ >> level : 1u);
                Add(Op::kFillVolume, {level, l.flags, uint32_t(l.pitch), uint32_t(l.slicePitch)}, this, nullptr, l.bits,
                    size_t(slices) * uint32_t(l.slicePitch));
            }
            locks_.erase(locks_.begin() + long(i));
            break;
        }
        return inner_->UnlockBox(level);
    }
    // Carries no bytes: the replay repeats the call on the wrapped texture, whose contents come
    // from the fills before it.
    Result AddDirtyRect(uint32_t face) override {
        if (Recording())
            Add(Op::kDirtyTexture, {face}, this);
        return inner_->AddDirtyRect(face);
    }
    // The level's own size goes to the surface layer, so writes through that surface can be
    // recorded.
    Result GetSurfaceLevel(uint32_t level, Surface** surface) override {
        Surface* inner = nullptr;
        const Result r = inner_->GetSurfaceLevel(level, &inner);
        *surface =
            r == kOk ? LayerOf<SurfaceLayer>(inner, Level(width_, level), Level(height_, level), format_) : nullptr;
        return r;
    }
    uint32_t GetLevelCount() override { return inner_->GetLevelCount(); }

private:
    struct Lock {
        uint32_t face, level, flags;
        int32_t pitch, slicePitch;  // slicePitch 0: a rectangle lock
        uint8_t* bits;
    };
    // The same guard against wide shifts as in LevelRows, and no side falls below 1.
    static uint32_t Level(uint32_t size, uint32_t level) { return std::max(1u, level < 32 ? size >> level : 1u); }
    uint32_t width_, height_, depth_, format_;
    std::vector<Lock> locks_;
};

class QueryLayer : public Layer<Query> {
public:
    using Layer<Query>::Layer;
    Result Issue(uint32_t flags) override {
        if (Recording())
            Add(Op::kQueryIssue, {flags}, this);
        return inner_->Issue(flags);
    }
    Result GetData(void* data, uint32_t size, uint32_t flags) override {
        // The size is capped at 64, the length of the buffer that the replay receives the answer
        // in.
        if (Recording())
            Add(Op::kQueryData, {std::min(size, 64u), flags}, this);
        return inner_->GetData(data, size, flags);
    }
};

// The stream refers to the block itself and not to its contents. A replayed Capture therefore
// refills that block with the state the replay has reached, and a later Apply uses it.
class StateBlockLayer : public Layer<StateBlock> {
public:
    using Layer<StateBlock>::Layer;
    Result Capture() override {
        if (Recording())
            Add(Op::kBlockCapture, {}, this);
        return inner_->Capture();
    }
    Result Apply() override {
        if (Recording())
            Add(Op::kBlockApply, {}, this);
        return inner_->Apply();
    }
};

// The replay repeats this present just when its options ask for presents, as with the device's
// own.
class SwapChainLayer : public Layer<SwapChain> {
public:
    using Layer<SwapChain>::Layer;
    Result Present() override {
        if (Recording())
            Add(Op::kSwapChainPresent, {}, this);
        return inner_->Present();
    }
};

// ---- The device -----------------------------------------------------------------------------------------------------

class CaptureDevice : public Device {
public:
    // Takes over the reference that the wrapped factory returned; Release gives it back when the
    // last user is gone.
    explicit CaptureDevice(Device* inner) : inner_(inner) {}
    Device* inner() const { return inner_; }

    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) {
            // The stream's references go while the device they belong to still exists.
            ClearCapture();
            // A newer device may have taken the slot in the meantime, and its entry must stay.
            if (State().device == this)
                State().device = nullptr;
            inner_->Release();
            delete this;
        }
        return left;
    }

    Result TestCooperativeLevel() override { return inner_->TestCooperativeLevel(); }
    // Not recorded, like the other calls here that have no Recording test: the replay runs on the
    // device as it stands.
    Result Reset(PresentParameters* params) override { return inner_->Reset(params); }
    Result Present(const Rect* source, const Rect* dest, intptr_t window) override {
        if (Recording()) {
            // The caller's rectangles are copied, with an empty one in place of a null pointer.
            // The first two arguments record which were given, so the replay can pass null again.
            // The window handle is split into two 32-bit halves.
            Rect rects[2] = {source ? *source : Rect{}, dest ? *dest : Rect{}};
            Add(Op::kPresent,
                {source ? 1u : 0u, dest ? 1u : 0u, uint32_t(uint64_t(window)), uint32_t(uint64_t(window) >> 32)},
                nullptr, nullptr, rects, sizeof rects);
        }
        return inner_->Present(source, dest, window);
    }
    Result BeginScene() override {
        if (Recording())
            Add(Op::kBeginScene);
        return inner_->BeginScene();
    }
    Result EndScene() override {
        if (Recording())
            Add(Op::kEndScene);
        return inner_->EndScene();
    }
    // The depth value travels as raw bits, so the replay clears to exactly the same number.
    Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override {
        if (Recording())
            Add(Op::kClear, {flags, color, Bits(z), stencil});
        return inner_->Clear(flags, color, z, stencil);
    }
    Result SetRenderState(uint32_t state, uint32_t value) override {
        if (Recording())
            Add(Op::kRenderState, {state, value});
        return inner_->SetRenderState(state, value);
    }
    Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
        if (Recording())
            Add(Op::kStageState, {stage, state, value});
        return inner_->SetTextureStageState(stage, state, value);
    }
    Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override {
        if (Recording())
            Add(Op::kSamplerState, {sampler, state, value});
        return inner_->SetSamplerState(sampler, state, value);
    }
    // Two pointers for one texture: the stream keeps the layer, which it can hold and a replay can
    // swap, while the wrapped device receives its own object.
    Result SetTexture(uint32_t stage, Texture* texture) override {
        if (Recording())
            Add(Op::kTexture, {stage}, texture);
        return inner_->SetTexture(stage, Inner(texture));
    }
    Result SetTransform(uint32_t type, const float matrix[16]) override {
        // Sixteen floats make 64 bytes. A null matrix is recorded without data and replayed as
        // null.
        if (Recording())
            Add(Op::kTransform, {type}, nullptr, nullptr, matrix, matrix ? 64 : 0);
        return inner_->SetTransform(type, matrix);
    }
    Result SetViewport(const Viewport& viewport) override {
        if (Recording())
            Add(Op::kViewport, {}, nullptr, nullptr, &viewport, sizeof viewport);
        return inner_->SetViewport(viewport);
    }
    Result SetClipPlane(uint32_t index, const float plane[4]) override {
        if (Recording())
            Add(Op::kClipPlane, {index}, nullptr, nullptr, plane, plane ? 16 : 0);
        return inner_->SetClipPlane(index, plane);
    }
    Result SetSoftwareVertexProcessing(int32_t on) override {
        if (Recording())
            Add(Op::kSoftwareVertexProcessing, {uint32_t(on)});
        return inner_->SetSoftwareVertexProcessing(on);
    }
    // Gamma is forwarded but not recorded, and the same goes for the cursor calls further down; a
    // replay leaves both as they are.
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp& ramp) override {
        inner_->SetGammaRamp(swapChain, flags, ramp);
    }
    void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) override { inner_->GetGammaRamp(swapChain, ramp); }

    // Creation is not recorded. Commands point to the objects themselves, which the stream keeps
    // alive, so a replay reuses them and makes none.
    Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t pool, VertexBuffer** out) override {
        VertexBuffer* inner = nullptr;
        const Result r = inner_->CreateVertexBuffer(bytes, usage, pool, &inner);
        *out = r == kOk ? LayerOf<VertexBufferLayer>(inner, bytes) : nullptr;
        return r;
    }
    Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, uint32_t format, uint32_t pool,
                             IndexBuffer** out) override {
        IndexBuffer* inner = nullptr;
        const Result r = inner_->CreateIndexBuffer(bytes, usage, format, pool, &inner);
        *out = r == kOk ? LayerOf<IndexBufferLayer>(inner, bytes) : nullptr;
        return r;
    }
    // Declarations and shaders have no calls of their own: they pass through as the wrapped device made them.
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) override {
        return inner_->CreateVertexDeclaration(elements, out);
    }
    // The declaration is forwarded without Inner, since it was handed out unwrapped. The stream
    // holds a reference to it all the same.
    Result SetVertexDeclaration(VertexDeclaration* decl) override {
        if (Recording())
            Add(Op::kDeclaration, {}, decl);
        return inner_->SetVertexDeclaration(decl);
    }
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override {
        if (Recording())
            Add(Op::kStreamSource, {stream, offset, stride}, buffer);
        return inner_->SetStreamSource(stream, Inner(buffer), offset, stride);
    }
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) override {
        if (Recording())
            Add(Op::kStreamSourceFreq, {stream, setting});
        return inner_->SetStreamSourceFreq(stream, setting);
    }
    Result SetIndices(IndexBuffer* buffer) override {
        if (Recording())
            Add(Op::kIndices, {}, buffer);
        return inner_->SetIndices(Inner(buffer));
    }
    Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override {
        if (Recording())
            Add(Op::kDraw, {type, startVertex, primitiveCount});
        return inner_->DrawPrimitive(type, startVertex, primitiveCount);
    }
    Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount) override {
        // A negative base vertex survives the unsigned slot: ReplayOne casts it back to a signed
        // value.
        if (Recording())
            Add(Op::kDrawIndexed, {type, uint32_t(baseVertex), minIndex, numVertices, startIndex, primitiveCount});
        return inner_->DrawIndexedPrimitive(type, baseVertex, minIndex, numVertices, startIndex, primitiveCount);
    }
    Result CreateVertexShader(const char* name, uint32_t version, VertexShader** out) override {
        return inner_->CreateVertexShader(name, version, out);
    }
    Result CreatePixelShader(const char* name, uint32_t version, PixelShader** out) override {
        return inner_->CreatePixelShader(name, version, out);
    }
    Result SetVertexShader(VertexShader* shader) override {
        if (Recording())
            Add(Op::kVertexShader, {}, shader);
        return inner_->SetVertexShader(shader);
    }
    Result SetPixelShader(PixelShader* shader) override {
        if (Recording())
            Add(Op::kPixelShader, {}, shader);
        return inner_->SetPixelShader(shader);
    }
    Result SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count) override {
        // One constant is four floats, 16 bytes, so 3 constants keep 48 bytes. The register count
        // is stored too, as the replay passes it on unchanged.
        if (Recording())
            Add(Op::kVertexConstants, {first, count}, nullptr, nullptr, data, data ? size_t(count) * 16 : 0);
        return inner_->SetVertexShaderConstantF(first, data, count);
    }
    Result SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) override {
        if (Recording())
            Add(Op::kPixelConstants, {first, count}, nullptr, nullptr, data, data ? size_t(count) * 16 : 0);
        return inner_->SetPixelShaderConstantF(first, data, count);
    }

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                         uint32_t pool, Texture** out) override {
        Texture* inner = nullptr;
        const Result r = inner_->CreateTexture(width, height, levels, usage, format, pool, &inner);
        *out = r == kOk ? LayerOf<TextureLayer>(inner, width, height, 1u, format) : nullptr;
        return r;
    }
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                             Texture** out) override {
        Texture* inner = nullptr;
        const Result r = inner_->CreateCubeTexture(edge, levels, usage, format, pool, &inner);
        *out = r == kOk ? LayerOf<TextureLayer>(inner, edge, edge, 1u, format) : nullptr;
        return r;
    }
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               uint32_t format, uint32_t pool, Texture** out) override {
        Texture* inner = nullptr;
        const Result r = inner_->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, &inner);
        *out = r == kOk ? LayerOf<TextureLayer>(inner, width, height, depth, format) : nullptr;
        return r;
    }
    // The size is handed to the layer, which lets SurfaceSize answer for surfaces made here.
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                     uint32_t quality, int32_t discard, Surface** out) override {
        Surface* inner = nullptr;
        const Result r =
            inner_->CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, &inner);
        *out = r == kOk ? LayerOf<SurfaceLayer>(inner, width, height, format) : nullptr;
        return r;
    }
    // The wrapped call runs first and leaves its own surface in out; Got then replaces it with the
    // layer.
    Result GetDepthStencilSurface(Surface** out) override { return Got(inner_->GetDepthStencilSurface(out), out); }
    Result SetDepthStencilSurface(Surface* surface) override {
        if (Recording()) {
            Add(Op::kDepthSurface, {}, surface);
            // Remembered so that draws and new segments can note which depth surface was in use.
            State().depth = surface;
        }
        return inner_->SetDepthStencilSurface(Inner(surface));
    }
    Result GetRenderTarget(uint32_t index, Surface** out) override {
        return Got(inner_->GetRenderTarget(index, out), out);
    }
    Result SetRenderTarget(uint32_t index, Surface* surface) override {
        if (Recording()) {
            CaptureState& s = State();
            // The back buffer is reduced to null, so setting it compares equal whichever way the
            // program obtained the surface.
            Surface* target = surface && Inner(surface) == s.backBuffer ? nullptr : surface;
            // A new colour target begins a segment (the call itself is its first command).
            if (index == 0 && (s.segments.empty() || target != s.target)) {
                // A segment starts when target 0 changes. Setting the same target again, or
                // setting one of the other indices, stays in the current segment.
                s.target = target;
                s.segments.push_back({});
                // Taken before the Add below, so this SetRenderTarget becomes the new segment's
                // first command.
                s.segments.back().begin = s.commands.size();
                s.segments.back().target = target;
                // The depth surface carries over from the previous segment until a
                // SetDepthStencilSurface or a draw updates it.
                s.segments.back().depth = s.depth;
            }
            Add(Op::kRenderTarget, {index}, surface);
        }
        return inner_->SetRenderTarget(index, Inner(surface));
    }
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, Surface** out) override {
        return Got(inner_->GetBackBuffer(swapChain, index, out), out);
    }
    // Source and destination are kept as the command's two objects, each with its own reference.
    // Rectangles are handled as in Present: copied, with a flag for each one given.
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       uint32_t filter) override {
        if (Recording()) {
            Rect rects[2] = {sourceRect ? *sourceRect : Rect{}, destRect ? *destRect : Rect{}};
            Add(Op::kStretchRect, {sourceRect ? 1u : 0u, destRect ? 1u : 0u, filter}, source, dest, rects,
                sizeof rects);
        }
        return inner_->StretchRect(Inner(source), sourceRect, Inner(dest), destRect, filter);
    }
    Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) override {
        if (Recording()) {
            Rect r = rect ? *rect : Rect{};
            Add(Op::kColorFill, {rect ? 1u : 0u, color}, surface, nullptr, &r, sizeof r);
        }
        return inner_->ColorFill(Inner(surface), rect, color);
    }
    // Given its full size, so that a later lock of this surface can be recorded row by row.
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                       Surface** out) override {
        Surface* inner = nullptr;
        const Result r = inner_->CreateOffscreenPlainSurface(width, height, format, pool, &inner);
        *out = r == kOk ? LayerOf<SurfaceLayer>(inner, width, height, format) : nullptr;
        return r;
    }
    Result GetRenderTargetData(Surface* renderTarget, Surface* dest) override {
        if (Recording())
            Add(Op::kRenderTargetData, {}, renderTarget, dest);
        return inner_->GetRenderTargetData(Inner(renderTarget), Inner(dest));
    }
    // Forwarded without being recorded, so a replay does not read the front buffer.
    Result GetFrontBufferData(uint32_t swapChain, Surface* dest) override {
        return inner_->GetFrontBufferData(swapChain, Inner(dest));
    }
    Result SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) override {
        return inner_->SetCursorProperties(hotX, hotY, Inner(image));
    }
    void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) override { inner_->SetCursorPosition(x, y, flags); }
    int32_t ShowCursor(int32_t show) override { return inner_->ShowCursor(show); }
    Result EvictManagedResources() override { return inner_->EvictManagedResources(); }
    Result CreateQuery(uint32_t type, Query** out) override {
        Query* inner = nullptr;
        const Result r = inner_->CreateQuery(type, &inner);
        *out = r == kOk ? LayerOf<QueryLayer>(inner) : nullptr;
        return r;
    }
    Result CreateStateBlock(uint32_t type, StateBlock** out) override {
        StateBlock* inner = nullptr;
        const Result r = inner_->CreateStateBlock(type, &inner);
        *out = r == kOk ? LayerOf<StateBlockLayer>(inner) : nullptr;
        return r;
    }
    // While a block is open, the program's state calls go into the block and must stay out of the
    // stream, so the depth counter closes Recording. Blocks opened on other threads leave the
    // counter alone.
    Result BeginStateBlock() override {
        const Result r = inner_->BeginStateBlock();
        if (r == kOk && State().thread == std::this_thread::get_id())
            State().stateBlockDepth++;
        return r;
    }
    Result EndStateBlock(StateBlock** out) override {
        StateBlock* inner = nullptr;
        const Result r = inner_->EndStateBlock(&inner);
        // A capture may start inside an open block, with the counter at 0. The test keeps the
        // matching end from taking it below zero, which would block recording from then on.
        if (State().stateBlockDepth > 0 && State().thread == std::this_thread::get_id())
            State().stateBlockDepth--;
        *out = r == kOk ? LayerOf<StateBlockLayer>(inner) : nullptr;
        return r;
    }
    Result CreateAdditionalSwapChain(PresentParameters* params, SwapChain** out) override {
        SwapChain* inner = nullptr;
        const Result r = inner_->CreateAdditionalSwapChain(params, &inner);
        *out = r == kOk ? LayerOf<SwapChainLayer>(inner) : nullptr;
        return r;
    }

private:
    static Result Got(Result r, Surface** out) {
        // Size 0 marks a surface of unknown size. It matters just for a new layer; if the object
        // already has one, that layer and its size are returned.
        if (out)
            *out = r == kOk ? LayerOf<SurfaceLayer>(*out, 0u, 0u, 0u) : nullptr;
        return r;
    }

    Device* inner_;
    std::atomic<uint32_t> refs_{1};
};

// ---- The factory
// ------------------------------------------------------------------------------------------------------

class CaptureFactory : public Factory {
public:
    // Passes the adapter queries straight through; its one addition is wrapping the device in
    // CreateDevice.
    explicit CaptureFactory(Factory* inner) : inner_(inner) {}
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) {
            inner_->Release();
            delete this;
        }
        return left;
    }
    uint32_t GetAdapterCount() override { return inner_->GetAdapterCount(); }
    Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override {
        return inner_->GetAdapterIdentifier(adapter, out);
    }
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) override {
        return inner_->GetAdapterDisplayMode(adapter, out);
    }
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) override {
        return inner_->GetAdapterModeCount(adapter, format);
    }
    Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode* out) override {
        return inner_->EnumAdapterModes(adapter, format, index, out);
    }
    Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* out) override {
        return inner_->GetDeviceCaps(adapter, deviceType, out);
    }
    Result CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat, uint32_t backBufferFormat,
                           int32_t windowed) override {
        return inner_->CheckDeviceType(adapter, deviceType, displayFormat, backBufferFormat, windowed);
    }
    Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                             uint32_t resourceType, uint32_t format) override {
        return inner_->CheckDeviceFormat(adapter, deviceType, adapterFormat, usage, resourceType, format);
    }
    Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                  uint32_t renderTargetFormat, uint32_t depthFormat) override {
        return inner_->CheckDepthStencilMatch(adapter, deviceType, adapterFormat, renderTargetFormat, depthFormat);
    }
    Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t format, int32_t windowed,
                                      uint32_t type, uint32_t* qualityLevels) override {
        return inner_->CheckDeviceMultiSampleType(adapter, deviceType, format, windowed, type, qualityLevels);
    }
    Result CreateDevice(uint32_t adapter, uint32_t deviceType, intptr_t focusWindow, uint32_t behaviour,
                        PresentParameters* params, Device** out) override {
        Device* inner = nullptr;
        const Result r = inner_->CreateDevice(adapter, deviceType, focusWindow, behaviour, params, &inner);
        // Without an inner device there is nothing to wrap. The result is returned unchanged, with
        // null for the device.
        if (r != kOk || !inner) {
            *out = nullptr;
            return r;
        }
        auto* device = new CaptureDevice(inner);
        // The latest device replaces an earlier one as the target of StartCapture and
        // ReplayCapture.
        State().device = device;
        *out = device;
        return r;
    }
    uint64_t GetAdapterMemory(uint32_t adapter) override { return inner_->GetAdapterMemory(adapter); }
    Result DriverEscape(uint32_t adapter, const void* input, uint32_t inputSize, void* output,
                        uint32_t outputSize) override {
        return inner_->DriverEscape(adapter, input, inputSize, output, outputSize);
    }

private:
    Factory* inner_;
    std::atomic<uint32_t> refs_{1};
};

// ---- Replay
// -------------------------------------------------------------------------------------------------------------

const uint8_t* DataOf(const Command& c) {
    // The pointer is worked out when needed, because the byte vector may have moved during the
    // capture. It stays valid while nothing is appended.
    return c.data == kNoData ? nullptr : State().bytes.data() + c.data;
}

template <class Buffer>
Result Fill(Buffer* buffer, const Command& c) {
    void* at = nullptr;
    // Locks the wrapped buffer with the recorded offset, resolved size and flags. Going past the
    // layer means that the fill is not recorded again. A null buffer or a refused lock is returned
    // as the failure.
    Result r = buffer ? buffer->Lock(c.u[0], c.u[1], &at, c.u[2]) : kErrInvalidCall;
    if (r != kOk)
        return r;
    // Bytes that were not kept leave the buffer as it was, but the lock must still be closed.
    if (at && DataOf(c))
        std::memcpy(at, DataOf(c), c.size);
    return buffer->Unlock();
}

// Issues one recorded command on the wrapped device. Arguments come back out of the slots in the
// order the matching Add stored them, so both places must change together.
Result ReplayOne(Device* d, const Command& c, const ReplayOptions& options) {
    const uint8_t* data = DataOf(c);
    switch (c.op) {
        case Op::kBeginScene:
            return d->BeginScene();
        case Op::kEndScene:
            return d->EndScene();
        case Op::kClear:
            return d->Clear(c.u[0], c.u[1], Float(c.u[2]), c.u[3]);
        case Op::kPresent: {
            // A skipped present reports success, so it does not add to the failure count.
            if (!options.present)
                return kOk;
            const Rect* rects = reinterpret_cast<const Rect*>(data);
            // Joins the two 32-bit halves of the window handle that Present stored.
            const intptr_t window = intptr_t(uint64_t(c.u[2]) | uint64_t(c.u[3]) << 32);
            return d->Present(rects && c.u[0] ? &rects[0] : nullptr, rects && c.u[1] ? &rects[1] : nullptr, window);
        }
        case Op::kRenderState:
            return d->SetRenderState(c.u[0], c.u[1]);
        case Op::kStageState:
            return d->SetTextureStageState(c.u[0], c.u[1], c.u[2]);
        case Op::kSamplerState:
            return d->SetSamplerState(c.u[0], c.u[1], c.u[2]);
        case Op::kTexture: {
            Texture* texture = static_cast<Texture*>(c.a);
            // Substitutes one texture for each texture bound, while unbinding stays unbinding. The
            // substitute goes through Inner as well, so it has to be a texture of the capturing
            // layer.
            if (texture && options.onlyTexture)
                texture = options.onlyTexture;
            return d->SetTexture(c.u[0], Inner(texture));
        }
        case Op::kTransform:
            return d->SetTransform(c.u[0], reinterpret_cast<const float*>(data));
        case Op::kViewport: {
            Viewport v{};
            // Copied into a local because the call takes a reference; without recorded bytes the
            // viewport stays zeroed.
            if (data)
                std::memcpy(&v, data, sizeof v);
            return d->SetViewport(v);
        }
        case Op::kClipPlane:
            return d->SetClipPlane(c.u[0], reinterpret_cast<const float*>(data));
        case Op::kSoftwareVertexProcessing:
            return d->SetSoftwareVertexProcessing(int32_t(c.u[0]));
        case Op::kDeclaration:
            return d->SetVertexDeclaration(static_cast<VertexDeclaration*>(c.a));
        case Op::kStreamSource:
            return d->SetStreamSource(c.u[0], Inner(static_cast<VertexBuffer*>(c.a)), c.u[1], c.u[2]);
        case Op::kStreamSourceFreq:
            return d->SetStreamSourceFreq(c.u[0], c.u[1]);
        case Op::kIndices:
            return d->SetIndices(Inner(static_cast<IndexBuffer*>(c.a)));
        case Op::kDraw:
            return d->DrawPrimitive(c.u[0], c.u[1], c.u[2]);
        case Op::kDrawIndexed:
            // The cast restores a negative base vertex.
            return d->DrawIndexedPrimitive(c.u[0], int32_t(c.u[1]), c.u[2], c.u[3], c.u[4], c.u[5]);
        case Op::kVertexShader:
            return d->SetVertexShader(static_cast<VertexShader*>(c.a));
        case Op::kPixelShader:
            return d->SetPixelShader(static_cast<PixelShader*>(c.a));
        case Op::kVertexConstants:
            // The second slot is the number of constants, not of bytes or floats.
            return d->SetVertexShaderConstantF(c.u[0], reinterpret_cast<const float*>(data), c.u[1]);
        case Op::kPixelConstants:
            return d->SetPixelShaderConstantF(c.u[0], reinterpret_cast<const float*>(data), c.u[1]);
        case Op::kDepthSurface:
            return d->SetDepthStencilSurface(Inner(static_cast<Surface*>(c.a)));
        case Op::kRenderTarget:
            return d->SetRenderTarget(c.u[0], Inner(static_cast<Surface*>(c.a)));
        case Op::kStretchRect: {
            const Rect* rects = reinterpret_cast<const Rect*>(data);
            // The flags decide whether a rectangle or null is passed; the bytes hold an empty
            // rectangle where the program gave none.
            return d->StretchRect(Inner(static_cast<Surface*>(c.a)), rects && c.u[0] ? &rects[0] : nullptr,
                                  Inner(static_cast<Surface*>(c.b)), rects && c.u[1] ? &rects[1] : nullptr, c.u[2]);
        }
        case Op::kColorFill: {
            const Rect* rect = reinterpret_cast<const Rect*>(data);
            return d->ColorFill(Inner(static_cast<Surface*>(c.a)), rect && c.u[0] ? rect : nullptr, c.u[1]);
        }
        case Op::kRenderTargetData:
            return d->GetRenderTargetData(Inner(static_cast<Surface*>(c.a)), Inner(static_cast<Surface*>(c.b)));
        case Op::kFillVertexBuffer:
            return Fill(Inner(static_cast<VertexBuffer*>(c.a)), c);
        case Op::kFillIndexBuffer:
            return Fill(Inner(static_cast<IndexBuffer*>(c.a)), c);
        case Op::kFillTexture: {
            Texture* texture = Inner(static_cast<Texture*>(c.a));
            LockedRect locked{};
            // The recorded lock flags are used again, so the wrapped texture sees the same kind of
            // lock as it did from the program.
            Result r = texture ? texture->LockRect(c.u[0], c.u[1], &locked, c.u[2]) : kErrInvalidCall;
            if (r != kOk)
                return r;
            // The pitch is the device's; a different one (never seen) would leave the level as it is.
            if (locked.bits && data && uint32_t(locked.pitch) == c.u[3])
                std::memcpy(locked.bits, data, c.size);
            // Reached whether or not bytes were copied, so the level is not left locked.
            return texture->UnlockRect(c.u[0], c.u[1]);
        }
        case Op::kFillVolume: {
            Texture* texture = Inner(static_cast<Texture*>(c.a));
            LockedBox locked{};
            Result r = texture ? texture->LockBox(c.u[0], &locked, c.u[1]) : kErrInvalidCall;
            if (r != kOk)
                return r;
            // The volume is copied as one run of bytes, which is right just when both pitches
            // equal the recorded ones.
            if (locked.bits && data && uint32_t(locked.rowPitch) == c.u[2] && uint32_t(locked.slicePitch) == c.u[3])
                std::memcpy(locked.bits, data, c.size);
            return texture->UnlockBox(c.u[0]);
        }
        case Op::kDirtyTexture: {
            Texture* texture = Inner(static_cast<Texture*>(c.a));
            return texture ? texture->AddDirtyRect(c.u[0]) : kErrInvalidCall;
        }
        case Op::kFillSurface: {
            Surface* surface = Inner(static_cast<Surface*>(c.a));
            // A fill starts with its rectangle, so anything shorter cannot be unpacked.
            if (!surface || !data || c.size < sizeof(Rect))
                return kErrInvalidCall;
            Rect rect;
            // Copied out and not read in place, as the local gives LockRect a properly aligned
            // rectangle wherever the bytes lie.
            std::memcpy(&rect, data, sizeof rect);
            LockedRect locked{};
            Result r = surface->LockRect(&locked, c.u[0] ? &rect : nullptr, c.u[1]);
            if (r != kOk)
                return r;
            // The rows begin after the rectangle, so its size comes off both the start and the
            // length.
            if (locked.bits && uint32_t(locked.pitch) == c.u[2])
                std::memcpy(locked.bits, data + sizeof(Rect), c.size - sizeof(Rect));
            return surface->UnlockRect();
        }
        case Op::kQueryIssue: {
            Query* query = Inner(static_cast<Query*>(c.a));
            return query ? query->Issue(c.u[0]) : kErrInvalidCall;
        }
        case Op::kQueryData: {
            Query* query = Inner(static_cast<Query*>(c.a));
            // The answer is thrown away; the call is repeated just for its effect on the query.
            // The recorded size was capped to fit here.
            uint8_t answer[64];
            const Result r = query ? query->GetData(answer, c.u[0], c.u[1]) : kErrInvalidCall;
            // "Not ready yet" is an ordinary answer, and the replay neither waits for the result
            // nor counts this as a failure.
            return r == kFalse ? kOk : r;
        }
        case Op::kBlockCapture: {
            StateBlock* block = Inner(static_cast<StateBlock*>(c.a));
            return block ? block->Capture() : kErrInvalidCall;
        }
        case Op::kBlockApply: {
            StateBlock* block = Inner(static_cast<StateBlock*>(c.a));
            return block ? block->Apply() : kErrInvalidCall;
        }
        case Op::kSwapChainPresent: {
            if (!options.present)
                return kOk;
            SwapChain* chain = Inner(static_cast<SwapChain*>(c.a));
            return chain ? chain->Present() : kErrInvalidCall;
        }
    }
    // Each operation returns from its own case, so this is reached just for a value outside the
    // enumeration.
    return kErrInvalidCall;
}

// What a skipped segment leaves out: what writes pixels.
bool Writes(Op op) {
    // State changes, bindings and fills of a skipped segment are still replayed, because later
    // segments may depend on them.
    return op == Op::kDraw || op == Op::kDrawIndexed || op == Op::kClear || op == Op::kColorFill ||
           op == Op::kStretchRect;
}

}  // namespace

// Takes over the caller's reference to the inner factory, which the wrapper releases when its own
// count reaches zero. Null stays null, so a failed creation can be passed straight in.
Factory* WrapFactory(Factory* inner) {
    return inner ? new CaptureFactory(inner) : nullptr;
}

Factory* CreateCaptureFactory(uint32_t sdkVersion) {
    return WrapFactory(gl::CreateFactory(sdkVersion));
}

// Throws away the previous stream and starts a new one for the calling thread. Fails when no
// device has been made through the capturing factory.
bool StartCapture() {
    CaptureState& s = State();
    if (!s.device)
        return false;
    ClearCapture();
    // Set before the flag at the end, since Recording compares against this thread as soon as the
    // flag is on.
    s.thread = std::this_thread::get_id();
    s.stateBlockDepth = 0;
    // The colour target as the stream begins: the back buffer unless the program left another one set.
    Device* inner = s.device->inner();
    Surface* back = nullptr;
    // The wrapped device is asked directly, so the pointer is the wrapped surface and can be
    // compared with Inner in SetRenderTarget.
    if (inner->GetBackBuffer(0, 0, &back) == kOk && back) {
        s.backBuffer = back;
        // Given back at once: the pointer serves for comparing addresses and is not used to reach
        // the surface.
        back->Release();
    }
    Surface* current = nullptr;
    if (inner->GetRenderTarget(0, &current) == kOk && current) {
        // Compared before wrapping, while current is still the wrapped device's own pointer.
        const bool isBack = current == s.backBuffer;
        Surface* layer = LayerOf<SurfaceLayer>(current, 0u, 0u, 0u);  // takes the reference GetRenderTarget gave
        s.target = isBack ? nullptr : layer;
        // The first segment names this target, so the stream has to keep it alive; the back buffer
        // is represented by null and needs no reference.
        if (!isBack)
            Hold(layer);
        // Gives up this function's own reference. A layer made just for the back buffer comparison
        // disappears here again.
        layer->Release();
    }
    s.segments.push_back({});
    s.segments.back().target = s.target;
    // Switched on last, when the thread, the target and the first segment are in place.
    s.on = true;
    return true;
}

// The stream stays as it is and can be replayed until ClearCapture or the next StartCapture
// discards it.
void StopCapture() {
    State().on = false;
}

// True on whichever thread asks, and also inside a state block, unlike Recording.
bool Capturing() {
    return State().on.load();
}

// Issues the stream again on the wrapped device, below the capturing layers, so that the replay
// does not record itself. Device state is neither saved nor restored around it. True means that
// the stream was run; commands that failed are counted in ReplayFailures.
bool ReplayCapture(const ReplayOptions& options) {
    CaptureState& s = State();
    s.failures = 0;
    if (!s.device || s.commands.empty())
        return false;
    Device* d = s.device->inner();
    // Left empty when no segment is to be skipped, which the loop below uses as its quick test.
    std::vector<bool> skip;
    if (!options.skipSegments.empty()) {
        skip.assign(s.commands.size(), false);
        // Segment numbers past the end are ignored. Within a listed segment, just the commands for
        // which Writes is true are marked.
        for (size_t index : options.skipSegments)
            if (index < s.segments.size())
                for (size_t i = s.segments[index].begin; i < s.segments[index].end && i < skip.size(); ++i)
                    skip[i] = Writes(s.commands[i].op);
    }
    for (size_t i = 0; i < s.commands.size(); ++i) {
        if (!skip.empty() && skip[i])
            continue;
        // A buffer the program holds locked at the capture's end (its 2D batch) refuses the replay's fill.
        if (Failed(ReplayOne(d, s.commands[i], options)))
            s.failures++;
    }
    return true;
}

uint32_t ReplayFailures() {
    return State().failures;
}

// Stops recording and frees the stream along with the references it holds. Called at the start of
// a new capture and when the device goes away.
void ClearCapture() {
    CaptureState& s = State();
    s.on = false;
    s.commands.clear();
    s.bytes.clear();
    s.segments.clear();
    s.target = s.depth = nullptr;
    std::vector<Object*> held;
    // The list is moved out first, so the shared state is already empty when a Release destroys an
    // object and runs its code.
    held.swap(s.held);
    for (Object* o : held)
        o->Release();
}

size_t CapturedCommands() {
    return State().commands.size();
}

size_t CapturedBytes() {
    return State().bytes.size();
}

// Refers to the live list: it grows during a capture, and elements seen earlier may move or be
// cleared. Copy it to keep it.
const std::vector<CaptureSegment>& CaptureSegments() {
    return State().segments;
}

// The surface must be one handed out by this layer, as the cast is unchecked. Returns false, with
// the outputs untouched, for null and for surfaces whose size is unknown because they came from a
// getter.
bool SurfaceSize(Surface* surface, uint32_t* width, uint32_t* height) {
    auto* layer = static_cast<SurfaceLayer*>(surface);
    if (!layer || layer->height() == 0)
        return false;
    *width = layer->width();
    *height = layer->height();
    return true;
}

// Calls made on this device bypass the layers and so are not recorded. No reference is added; the
// pointer is good while the capturing device lives.
Device* CapturedInnerDevice() {
    return State().device ? State().device->inner() : nullptr;
}

}  // namespace gfx::record
