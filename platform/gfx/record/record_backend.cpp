// The recording graphics backend: every device call becomes a log entry; resources live in CPU memory.
#include "platform/gfx/record/record_backend.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/os/sanitizers.h"

namespace gfx::record {
namespace {

// Answers the gfx interfaces without a GPU, so that a test can describe a machine, run code
// against it and read back what was called. CreateFactory hands out a factory that answers
// questions from the Machine's adapters and makes the device; the device makes the buffers,
// textures, surfaces and shaders. They meet in this one State: Log adds their entries, Refused
// fails a call on request, and Counted keeps names and live totals. A test calls Reset first,
// since that replaces the machine, then edits GetMachine() and brings on failures with RefuseCalls
// or LoseDevice.
struct State {
    Machine machine;
    std::vector<Call> log;
    // Method name to the number of failures still to come: above zero counts down, zero lets calls
    // through, below zero refuses until it is changed.
    std::map<std::string, int> refused;
    // One counter for all kinds of object, so the number in a name gives the order of creation,
    // not the count of that kind.
    int serial = 0;
    int live = 0;
    // Objects in POOL_DEFAULT still alive; the device's Reset is refused while this is above zero.
    int liveDefault = 0;
    bool lost = false;
    // Matters only while lost is set: it decides between "not reset" and "lost" in
    // TestCooperativeLevel, and whether Reset can succeed.
    bool resettable = false;
    GammaRamp gamma{};
    bool haveDevice = false;
    // Keyed by the address as an Object, filled and emptied by Counted's constructor and
    // destructor, so an address found here belongs to a living object.
    std::map<const Object*, std::string> names;
};

// Declared ahead because S() runs it on first use, while its body stands below MakeAdapter, which
// it calls.
void DefaultMachine(State& s);

// The second static runs DefaultMachine once, on the first call, so the state is usable without a
// Reset. DefaultMachine takes the state as a parameter because calling S() from inside it would
// enter this initialisation again before it has finished.
State& S() {
    static State state;
    static bool ready = (DefaultMachine(state), true);
    (void)ready;
    return state;
}

// Read afresh on each call, so a test may switch keepLog off and on in the middle of a run.
bool Logging() {
    return S().machine.keepLog;
}

// The draw's vertices go into its entry only when entries are kept and the test asked for the data.
bool LoggingDrawData() {
    return Logging() && S().machine.keepDrawData;
}

// A copy of the bytes for the call's entry; none when entries are not kept.
std::vector<uint8_t> LoggedBytes(const void* data, size_t size) {
    // The size is tested before the pointer is used, so a call with nothing to copy gives an empty
    // vector. The bytes are copied at the time of the call, since the caller may reuse its memory
    // right after.
    if (!Logging() || size == 0)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// The loader thread makes textures while the main thread draws: entries are added (and the log emptied) one at a time.
std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}

void Log(std::vector<uint8_t> data, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats the entry and appends it with its data. The text holds at most 511 characters and longer
// ones are cut, which a long vertex declaration can reach. With the log off it returns before any
// formatting. The lock is taken only for the append and is not recursive, so a caller must not
// already hold it.
void Log(std::vector<uint8_t> data, const char* format, ...) {
    if (!Logging())
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::lock_guard<std::mutex> hold(LogLock());
    S().log.push_back(Call{text, std::move(data)});
}

// True when the test asked for this method to fail now (the failure is logged with a "!" mark).
bool Refused(const char* method) {
    // Asking uses up one refusal: after RefuseCalls("Lock", 2) the next two calls bring the count
    // to 1 and then 0, and the third passes. Callers test this first in their conditions, so a
    // refusal is spent even when the arguments alone would have failed the call.
    auto it = S().refused.find(method);
    if (it == S().refused.end() || it->second == 0)
        return false;
    // A negative count is left as it is, which makes the refusal permanent.
    if (it->second > 0)
        --it->second;
    Log({}, "!%s refused", method);
    return true;
}

// Common reference counting; each object has a name for the log ("vb3") and counts towards the live totals.
template <class Base>
class Counted : public Base {
public:
    // The object starts with one reference, owned by whoever asked for it. As the serial is
    // shared, a fresh state gives "factory1", then "dev2" with its own "surf3" and "surf4", so the
    // first vertex buffer is "vb5".
    Counted(const char* prefix, uint32_t pool) : pool_(pool) {
        name_ = prefix + std::to_string(++S().serial);
        // The cast fixes which address becomes the key: a class with two bases may have its Object
        // part elsewhere than its own start, and NameOf looks up by the Object address.
        S().names[static_cast<const Object*>(this)] = name_;
        ++S().live;
        if (pool_ == POOL_DEFAULT)
            ++S().liveDefault;
    }
    ~Counted() override {
        S().names.erase(static_cast<const Object*>(this));
        --S().live;
        if (pool_ == POOL_DEFAULT)
            --S().liveDefault;
    }
    uint32_t AddRef() override { return ++refs_; }
    // The count is copied to a local because the member is gone after the delete. The entry is
    // written first for the same reason: it needs the name. Only the last release is logged, the
    // earlier ones leave no trace.
    uint32_t Release() override {
        uint32_t left = --refs_;
        if (left == 0) {
            Log({}, "Release %s", name_.c_str());
            delete this;
        }
        return left;
    }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    uint32_t refs_ = 1;
    uint32_t pool_;
};

// The pointer returned points into the object's own name, so it holds only while the object lives;
// callers use it at once as an argument of Log. They first cast the interface pointer to the class
// of this backend, so objects of another backend must not be passed in.
template <class T>
const char* NameOf(T* object) {
    return object ? static_cast<const std::string&>(object->Name()).c_str() : "null";
}

class RBuffer {
public:
    std::vector<uint8_t> bytes;
    bool locked = false;
    // Offset 0 with size 0 means the whole buffer, and the entry shows the size this became. A
    // second lock before the unlock is refused, as is a range past the end. On failure the data
    // pointer is null and the lock state stays as it was.
    Result LockBytes(const std::string& name, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
        if (size == 0 && offset == 0)
            size = uint32_t(bytes.size());
        Log({}, "Lock %s %u %u 0x%X", name.c_str(), offset, size, flags);
        // The sum is made in 64 bits: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010 and is
        // refused, where 32 bits would wrap to 0x10 and pass.
        if (Refused("Lock") || uint64_t(offset) + size > bytes.size() || locked) {
            *data = nullptr;
            return kErrInvalidCall;
        }
        locked = true;
        *data = bytes.data() + offset;
        return kOk;
    }
};

class RVertexBuffer : public Counted<VertexBuffer>, public RBuffer {
public:
    // The contents start as zeros and never change size, so the pointer a lock hands out stays
    // good for the life of the buffer.
    RVertexBuffer(uint32_t size, uint32_t pool) : Counted("vb", pool) { bytes.assign(size, 0); }
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        return LockBytes(Name(), offset, size, data, flags);
    }
    Result Unlock() override {
        Log({}, "Unlock %s", Name().c_str());
        locked = false;
        return kOk;
    }
};

class RIndexBuffer : public Counted<IndexBuffer>, public RBuffer {
public:
    // Any format but FMT_INDEX32 counts as two-byte indices; DrawIndexedPrimitive steps through
    // the bytes by this size.
    RIndexBuffer(uint32_t size, uint32_t format, uint32_t pool)
        : Counted("ib", pool), indexSize(format == FMT_INDEX32 ? 4 : 2) {
        bytes.assign(size, 0);
    }
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        return LockBytes(Name(), offset, size, data, flags);
    }
    Result Unlock() override {
        Log({}, "Unlock %s", Name().c_str());
        locked = false;
        return kOk;
    }
    uint32_t indexSize;
};

// Pixels are stored in rows without padding, four bytes each. A surface made without a size has no
// bytes, so locking it is refused.
class RSurface : public Counted<Surface> {
public:
    RSurface(uint32_t pool, uint32_t width = 0, uint32_t height = 0)
        : Counted("surf", pool), width_(width), height_(height) {}
    Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override {
        Log({}, "LockSurface %s 0x%X", Name().c_str(), flags);
        // Bytes() in this test also creates the pixels, which is why the lines below may use
        // bytes_ directly. A rectangle must lie within the surface and hold at least one pixel:
        // empty and reversed ones are refused.
        if (Refused("LockSurface") || Bytes().empty() ||
            (rect && (rect->left < 0 || rect->top < 0 || rect->right > int32_t(width_) ||
                      rect->bottom > int32_t(height_) || rect->left >= rect->right || rect->top >= rect->bottom))) {
            *locked = LockedRect{0, nullptr};
            return kErrInvalidCall;
        }
        // The pointer goes to the rectangle's first pixel while the pitch stays that of the full
        // row. On a 640 wide surface, left 10 and top 2 give (2 * 640 + 10) * 4 = 5160 bytes, with
        // a pitch of 2560.
        size_t offset = rect ? (size_t(rect->top) * width_ + size_t(rect->left)) * 4 : 0;
        *locked = LockedRect{int32_t(width_ * 4), bytes_.data() + offset};
        return kOk;
    }
    Result UnlockRect() override {
        Log({}, "UnlockSurface %s", Name().c_str());
        return kOk;
    }
    // The pixels, zero until written. They are made on first use: most render targets and depth surfaces are never
    // locked or read here, and zeroing megabytes for each of them cost the cases and fuzz targets that make many.
    std::vector<uint8_t>& Bytes() {
        if (bytes_.empty())
            bytes_.assign(size_t(width_) * height_ * 4, 0);
        return bytes_;
    }

private:
    uint32_t width_, height_;
    std::vector<uint8_t> bytes_;  // four bytes a pixel, whatever the format; empty until first used
};
// Managed pool, so a living declaration does not hold up the device's Reset; shaders and state
// blocks are made the same way.
class RDecl : public Counted<VertexDeclaration> {
public:
    RDecl() : Counted("decl", POOL_MANAGED) {}
};
class RVertexShader : public Counted<VertexShader> {
public:
    // The program's name becomes part of the object's name, as in "vs:water#7", so that a later
    // SetVertexShader entry tells which program was set. The "#" keeps the serial apart from a
    // program name that ends in a digit.
    explicit RVertexShader(const char* program) : Counted((std::string("vs:") + program + "#").c_str(), POOL_MANAGED) {}
};
class RPixelShader : public Counted<PixelShader> {
public:
    explicit RPixelShader(const char* program) : Counted((std::string("ps:") + program + "#").c_str(), POOL_MANAGED) {}
};
class RStateBlock : public Counted<StateBlock> {
public:
    RStateBlock() : Counted("sb", POOL_MANAGED) {}
    Result Capture() override {
        Log({}, "Capture %s", Name().c_str());
        return kOk;
    }
    Result Apply() override {
        Log({}, "Apply %s", Name().c_str());
        return kOk;
    }
};
class RSwapChain : public Counted<SwapChain> {
public:
    // Default pool: it counts in liveDefault, so the swap chain has to be released before the
    // device can be reset.
    RSwapChain() : Counted("swap", POOL_DEFAULT) {}
    Result Present() override {
        Log({}, "PresentSwapChain %s", Name().c_str());
        return S().lost ? kErrDeviceLost : kOk;
    }
};

class RQuery : public Counted<Query> {
public:
    // Like the swap chain, a query is in the default pool and blocks a Reset until it is released.
    RQuery() : Counted("q", POOL_DEFAULT) {}
    Result Issue(uint32_t flags) override {
        Log({}, "Issue %s %s", Name().c_str(), flags == ISSUE_BEGIN ? "begin" : "end");
        if (Refused("Issue"))
            return kErrInvalidCall;
        return kOk;
    }
    // A lost device is reported first, then a result that is not ready (kFalse, data untouched),
    // and only then the pixel count set in the machine. With room for fewer than four bytes the
    // call succeeds but writes nothing.
    Result GetData(void* data, uint32_t size, uint32_t flags) override {
        Log({}, "GetData %s %u", Name().c_str(), flags);
        if (S().lost)
            return kErrDeviceLost;
        if (!S().machine.queryReady)
            return kFalse;
        if (size >= 4)
            memcpy(data, &S().machine.queryPixels, 4);
        return kOk;
    }
};

// Bytes of one 4x4 block of a block-compressed format, 0 for the others.
uint32_t BlockBytes(uint32_t format) {
    switch (format) {
        case FMT_DXT1:
            return 8;
        case FMT_DXT2:
        case FMT_DXT3:
        case FMT_DXT4:
        case FMT_DXT5:
            return 16;
        default:
            return 0;
    }
}

// Pitch and row count of one level: rows of 4x4 blocks for compressed formats (at least one block, like the
// device), else rows of texels at four bytes each, which is room for every other format handed out here.
struct LevelLayout {
    uint32_t pitch;
    uint32_t rows;
};
// Sizes are rounded up to whole blocks. A 10 by 10 FMT_DXT1 level has (10 + 3) / 4 = 3 blocks a
// row, so a pitch of 24 and 3 rows; a 1 by 1 FMT_DXT5 level still takes one block, pitch 16 and 1
// row. A 10 by 10 level of an uncompressed format gets pitch 40 and 10 rows.
LevelLayout LayoutOf(uint32_t format, uint32_t width, uint32_t height) {
    if (const uint32_t block = BlockBytes(format))
        return {((width + 3) / 4) * block, (height + 3) / 4};
    return {width * 4, height};
}

// Texture storage given back by released textures, kept for the next texture of the same byte size (up to
// kSpareBytes in all). A loader makes and releases textures of a few sizes by the hundred: a kept block is cleared
// in cache-warm memory, where a fresh one would fault in every page again.
class SpareBlocks {
public:
    // A zeroed block of n bytes; null when out of memory.
    uint8_t* Take(size_t n) {
        // Only a block of exactly this size is taken, never a larger one, so that a write past a
        // level's end does not land in slack space.
        auto it = blocks_.find(n);
        if (it == blocks_.end())
            return static_cast<uint8_t*>(calloc(n, 1));  // fresh pages come zeroed without a clearing pass
        uint8_t* block = it->second;
        blocks_.erase(it);
        // bytes_ counts only the blocks waiting here, so a block handed out leaves the total and
        // makes room for another to be given back.
        bytes_ -= n;
        // The block still holds the last texture's texels; without this a new texture would not
        // start out zeroed like one from calloc.
        memset(block, 0, n);
        return block;
    }
    // Takes ownership of the block. The size must be the one given to Take, since it becomes the
    // key under which the block is found again. A null block, from a Take that failed, is ignored.
    void Give(uint8_t* block, size_t n) {
        if (!block)
            return;
        // Under AddressSanitizer every block is freed at once, so that a write through a released texture's lock
        // is still reported.
        if (kSanitized || bytes_ + n > kSpareBytes) {
            free(block);
            return;
        }
        blocks_.emplace(n, block);
        bytes_ += n;
    }

private:
    // 128 MiB in all. A block that would take the total above this is freed instead of kept.
    static constexpr size_t kSpareBytes = size_t(128) << 20;
#if defined(ZX_ADDRESS_SANITIZER)
    static constexpr bool kSanitized = true;
#else
    static constexpr bool kSanitized = false;
#endif
    // A multimap, because several spare blocks of one size can wait at the same time.
    std::multimap<size_t, uint8_t*> blocks_;
    size_t bytes_ = 0;
};

// Never destroyed: a texture released by another static object's destructor at exit still finds it.
SpareBlocks& Spares() {
    static SpareBlocks* spares = new SpareBlocks;
    return *spares;
}

// Storage is one block per face and level, found through Key. A plain or volume texture has one
// face, a cube has six; a volume's slices lie one after another in the level's block.
class RTexture : public Counted<Texture> {
public:
    RTexture(uint32_t w, uint32_t h, uint32_t d, uint32_t levels, uint32_t faces, uint32_t format, uint32_t pool)
        : Counted("tex", pool), width_(w), height_(h), depth_(d), faces_(faces), format_(format) {
        if (levels == 0) {
            // A full chain down to 1 by 1.
            levels = 1;
            // Counts halvings of the longer side: 256 by 64 steps through 256, 128 and so on down
            // to 2, eight steps, which gives 9 levels. The depth of a volume plays no part.
            for (uint32_t s = w > h ? w : h; s > 1; s >>= 1)
                ++levels;
        }
        levels_ = levels;
        // A zeroed block per level of every face (separate, so that a write past a level's end shows up).
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t l = 0; l < levels; ++l) {
                // Each side halves per level but stops at 1, so an 8 by 2 texture has levels of 8
                // by 2, 4 by 1, 2 by 1 and 1 by 1.
                uint32_t lw = (w >> l) ? (w >> l) : 1, lh = (h >> l) ? (h >> l) : 1, ld = (d >> l) ? (d >> l) : 1;
                const LevelLayout layout = LayoutOf(format, lw, lh);
                const size_t size = size_t(layout.pitch) * layout.rows * ld;
                data_[Key(f, l)] = Level{Spares().Take(size), size};
            }
        for (const auto& level : data_) {
            if (!level.second.bytes) {
                // One missing block empties the whole texture, so every level is refused alike.
                // The loop has to stop here, because FreeLevels clears the map it is walking over.
                FreeLevels();  // no memory: every lock is refused
                break;
            }
        }
    }
    ~RTexture() override { FreeLevels(); }
    // Gives the start of the level's block and its row pitch; for a compressed format a row is a
    // row of 4x4 blocks. No lock state is kept, so a level can be locked again before it is
    // unlocked. A face or level that does not exist gives null bits and pitch 0.
    Result LockRect(uint32_t face, uint32_t level, LockedRect* locked, uint32_t flags) override {
        Log({}, "LockRect %s %u %u 0x%X", Name().c_str(), face, level, flags);
        auto it = data_.find(Key(face, level));
        if (Refused("LockRect") || it == data_.end()) {
            locked->bits = nullptr;
            locked->pitch = 0;
            return kErrInvalidCall;
        }
        // The level was found in the map by now, so the shift stays within the levels that the
        // constructor made.
        uint32_t lw = (width_ >> level) ? (width_ >> level) : 1, lh = (height_ >> level) ? (height_ >> level) : 1;
        locked->bits = it->second.bytes;
        locked->pitch = int32_t(LayoutOf(format_, lw, lh).pitch);
        return kOk;
    }
    Result UnlockRect(uint32_t face, uint32_t level) override {
        Log({}, "UnlockRect %s %u %u", Name().c_str(), face, level);
        return kOk;
    }
    // Looks under face 0, the only face a volume has. The second value is the distance between
    // slices, pitch times rows: a 16 by 8 level at four bytes a texel has a pitch of 64 and slices
    // 512 bytes apart.
    Result LockBox(uint32_t level, LockedBox* locked, uint32_t flags) override {
        Log({}, "LockBox %s %u 0x%X", Name().c_str(), level, flags);
        auto it = data_.find(Key(0, level));
        if (Refused("LockBox") || it == data_.end()) {
            *locked = LockedBox{0, 0, nullptr};
            return kErrInvalidCall;
        }
        uint32_t lw = (width_ >> level) ? (width_ >> level) : 1, lh = (height_ >> level) ? (height_ >> level) : 1;
        const LevelLayout layout = LayoutOf(format_, lw, lh);
        *locked = LockedBox{int32_t(layout.pitch), int32_t(layout.pitch * layout.rows), it->second.bytes};
        return kOk;
    }
    Result UnlockBox(uint32_t level) override {
        Log({}, "UnlockBox %s %u", Name().c_str(), level);
        return kOk;
    }
    Result AddDirtyRect(uint32_t face) override {
        Log({}, "AddDirtyRect %s %u", Name().c_str(), face);
        return kOk;
    }
    // Each call makes a new surface of the level's size, owned by the caller, so asking twice for
    // one level shows two names in the log. Its pixels are its own and start at zero; they are not
    // the level's bytes. Being in the managed pool, it does not block a Reset.
    Result GetSurfaceLevel(uint32_t level, Surface** surface) override {
        if (Refused("GetSurfaceLevel") || level >= levels_) {
            *surface = nullptr;
            return kErrInvalidCall;
        }
        *surface = new RSurface(POOL_MANAGED, (width_ >> level) ? (width_ >> level) : 1,
                                (height_ >> level) ? (height_ >> level) : 1);
        Log({}, "GetSurfaceLevel %s %u -> %s", Name().c_str(), level, NameOf(static_cast<RSurface*>(*surface)));
        return kOk;
    }
    uint32_t GetLevelCount() override { return levels_; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }

private:
    // The face goes in the upper 16 bits and the level in the lower: face 2, level 3 is 0x20003.
    // Keys stay distinct while levels are below 65536.
    static uint32_t Key(uint32_t face, uint32_t level) { return face << 16 | level; }
    uint32_t width_, height_, depth_, faces_, levels_, format_;
    struct Level {
        uint8_t* bytes;  // from the spare blocks
        // Kept because the spare blocks need the size again when the block goes back.
        size_t size;
    };
    // Clearing the map lets this run twice: after a constructor that ran out of memory, the
    // destructor finds nothing left to give back.
    void FreeLevels() {
        for (const auto& level : data_)
            Spares().Give(level.second.bytes, level.second.size);
        data_.clear();
    }
    std::map<uint32_t, Level> data_;
};

class RDevice : public Counted<Device> {
public:
    // The device's own two surfaces are in the managed pool, or they would count in liveDefault
    // and no Reset could ever succeed. The depth surface gets no size, so it can be bound and
    // named but not locked.
    RDevice(const PresentParameters& params) : Counted("dev", POOL_MANAGED), params_(params) {
        backBuffer_ = new RSurface(POOL_MANAGED, params.backBufferWidth, params.backBufferHeight);
        depth_ = new RSurface(POOL_MANAGED);
        S().gamma = S().machine.initialGamma;
        S().haveDevice = true;
    }
    // Gives back the two surfaces it made and the references Swap took on the bound targets.
    // Surfaces that the program still holds live on.
    ~RDevice() override {
        backBuffer_->Release();
        depth_->Release();
        if (renderTarget_)
            renderTarget_->Release();
        if (depthTarget_)
            depthTarget_->Release();
        S().haveDevice = false;
    }

    Result TestCooperativeLevel() override {
        // Not lost gives "ok"; lost gives "notreset" once the test allows a reset, "lost" until
        // then.
        Result r = !S().lost ? kOk : S().resettable ? kErrDeviceNotReset : kErrDeviceLost;
        Log({}, "TestCooperativeLevel -> %s", r == kOk ? "ok" : r == kErrDeviceLost ? "lost" : "notreset");
        return r;
    }
    // Checks run in a fixed order: a requested refusal answers device lost, living default-pool
    // objects answer invalid call, and a loss that may not be reset yet answers device lost. Only
    // past all three are the parameters taken over and the loss ended.
    Result Reset(PresentParameters* params) override {
        Log({}, "Reset %ux%u", params->backBufferWidth, params->backBufferHeight);
        if (Refused("Reset"))
            return kErrDeviceLost;
        // A bound target counts too. A depth surface from CreateDepthStencilSurface that the
        // program has released but left set is kept alive by the device's reference, so it must be
        // unset before this passes.
        if (S().liveDefault > 0) {
            Log({}, "!Reset refused: %d default-pool objects alive", S().liveDefault);
            return kErrInvalidCall;
        }
        if (S().lost && !S().resettable)
            return kErrDeviceLost;
        params_ = *params;
        S().lost = false;
        S().resettable = false;
        return kOk;
    }
    Result Present(const Rect* source, const Rect* dest, intptr_t window) override {
        // The common whole-window present gets the bare text "Present"; the window is written only
        // along with a rectangle.
        if (source || dest)
            Log({}, "Present src=%s dst=%s window=%ld", source ? "rect" : "null", dest ? "rect" : "null", long(window));
        else
            Log({}, "Present");
        return S().lost ? kErrDeviceLost : kOk;
    }
    Result BeginScene() override { return Simple("BeginScene"); }
    Result EndScene() override { return Simple("EndScene"); }
    Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override {
        Log({}, "Clear 0x%X 0x%08X %g %u", flags, color, double(z), stencil);
        return kOk;
    }
    Result SetRenderState(uint32_t state, uint32_t value) override {
        Log({}, "SetRenderState %u %u", state, value);
        return kOk;
    }
    Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
        Log({}, "SetTextureStageState %u %u %u", stage, state, value);
        return kOk;
    }
    Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override {
        Log({}, "SetSamplerState %u %u %u", sampler, state, value);
        return kOk;
    }
    Result SetTexture(uint32_t stage, Texture* texture) override {
        Log({}, "SetTexture %u %s", stage, NameOf(static_cast<RTexture*>(texture)));
        return kOk;
    }
    Result SetTransform(uint32_t type, const float m[16]) override {
        // A 4 by 4 matrix, 16 floats of four bytes; the values go into the entry's data, the text
        // names only the matrix type.
        Log(LoggedBytes(m, 64), "SetTransform %u", type);
        return kOk;
    }
    Result SetViewport(const Viewport& v) override {
        Log({}, "SetViewport %u %u %u %u %g %g", v.x, v.y, v.width, v.height, double(v.minZ), double(v.maxZ));
        if (Refused("SetViewport"))
            return kErrInvalidCall;
        return kOk;
    }
    Result SetClipPlane(uint32_t index, const float p[4]) override {
        Log({}, "SetClipPlane %u %g %g %g %g", index, double(p[0]), double(p[1]), double(p[2]), double(p[3]));
        return kOk;
    }
    Result SetSoftwareVertexProcessing(int32_t on) override {
        Log({}, "SetSoftwareVertexProcessing %d", on);
        return kOk;
    }
    void SetGammaRamp(uint32_t, uint32_t flags, const GammaRamp& ramp) override {
        Log({}, "SetGammaRamp %u", flags);
        // Kept in the shared state rather than in the device, so that a test can read it through
        // CurrentGamma.
        S().gamma = ramp;
    }
    void GetGammaRamp(uint32_t, GammaRamp* ramp) override {
        Log({}, "GetGammaRamp");
        *ramp = S().gamma;
    }

    // The result is nulled before any check, so a failed call leaves no stale pointer; the other
    // Create methods do the same. The entry comes after the object is made because it carries the
    // new name, so a refused call leaves only its "!" entry.
    Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t pool, VertexBuffer** out) override {
        *out = nullptr;
        if (Refused("CreateVertexBuffer") || bytes == 0)
            return kErrInvalidCall;
        auto* vb = new RVertexBuffer(bytes, pool);
        Log({}, "CreateVertexBuffer %u 0x%X %u -> %s", bytes, usage, pool, NameOf(vb));
        *out = vb;
        return kOk;
    }
    Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, uint32_t format, uint32_t pool,
                             IndexBuffer** out) override {
        *out = nullptr;
        if (Refused("CreateIndexBuffer") || bytes == 0)
            return kErrInvalidCall;
        auto* ib = new RIndexBuffer(bytes, format, pool);
        Log({}, "CreateIndexBuffer %u 0x%X %u %u -> %s", bytes, usage, format, pool, NameOf(ib));
        *out = ib;
        return kOk;
    }
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) override {
        *out = nullptr;
        std::string text;
        int n = 0;
        // Reads elements up to the end mark, stream 0xFF. Each adds "
        // stream:offset:type:usage:usageIndex", for example " 0:12:2:3:0", with its own leading
        // space, which is why the format below has none after the method's name.
        for (; elements[n].stream != 0xFF && n < 64; ++n) {
            char one[48];
            snprintf(one, sizeof one, " %u:%u:%u:%u:%u", elements[n].stream, elements[n].offset, elements[n].type,
                     elements[n].usage, elements[n].usageIndex);
            text += one;
        }
        if (Refused("CreateVertexDeclaration"))
            return kErrInvalidCall;
        auto* decl = new RDecl();
        Log({}, "CreateVertexDeclaration%s -> %s", text.c_str(), NameOf(decl));
        *out = decl;
        return kOk;
    }
    Result SetVertexDeclaration(VertexDeclaration* decl) override {
        Log({}, "SetVertexDeclaration %s", NameOf(static_cast<RDecl*>(decl)));
        return kOk;
    }
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override {
        Log({}, "SetStreamSource %u %s %u %u", stream, NameOf(static_cast<RVertexBuffer*>(buffer)), offset, stride);
        // Two streams are remembered, higher ones are only logged. The pointer is borrowed without
        // a reference, so a buffer has to outlive the draws that read it.
        if (stream < 2) {
            streams_[stream] = static_cast<RVertexBuffer*>(buffer);
            streamOffset_[stream] = offset;
            streamStride_[stream] = stride;
        }
        return kOk;
    }
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) override {
        Log({}, "SetStreamSourceFreq %u 0x%X", stream, setting);
        return kOk;
    }
    Result SetIndices(IndexBuffer* buffer) override {
        Log({}, "SetIndices %s", NameOf(static_cast<RIndexBuffer*>(buffer)));
        indices_ = static_cast<RIndexBuffer*>(buffer);
        return kOk;
    }
    // The number of vertices a draw reads. Ten primitives take 30 vertices as a triangle list and
    // 11 as a line strip; the default case serves the types that share two vertices with the
    // primitive before, where ten take 12.
    static uint32_t VerticesOf(uint32_t type, uint32_t count) {
        switch (type) {
            case PT_POINTLIST:
                return count;
            case PT_LINELIST:
                return count * 2;
            case PT_LINESTRIP:
                return count + 1;
            case PT_TRIANGLELIST:
                return count * 3;
            default:
                return count + 2;
        }
    }
    // Copies stride bytes of vertex `index` of stream 0 (nothing when out of the buffer; the log shows the short data).
    void AppendVertex(std::vector<uint8_t>& out, uint64_t index) {
        RVertexBuffer* vb = streams_[0];
        if (!vb || streamStride_[0] == 0 || !LoggingDrawData())
            return;
        // Index and offset are joined in 64 bits so that a large index cannot wrap back into the
        // buffer. With offset 64 and stride 32, vertex 3 starts at 160 and needs a buffer of at
        // least 192 bytes.
        uint64_t at = streamOffset_[0] + index * streamStride_[0];
        if (at + streamStride_[0] > vb->bytes.size())
            return;
        out.insert(out.end(), vb->bytes.begin() + long(at), vb->bytes.begin() + long(at + streamStride_[0]));
    }
    Result DrawPrimitive(uint32_t type, uint32_t start, uint32_t count) override {
        std::vector<uint8_t> data;
        uint32_t n = VerticesOf(type, count);
        for (uint32_t i = 0; i < n; ++i)
            AppendVertex(data, uint64_t(start) + i);
        Log(std::move(data), "DrawPrimitive %u %u %u", type, start, count);
        return kOk;
    }
    // Puts the vertices into the entry's data in the order the indices name them, repeats
    // included, so a test sees the geometry without following the indices itself. minIndex and
    // numVertices are only logged and do not limit what is read.
    Result DrawIndexedPrimitive(uint32_t type, int32_t base, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t count) override {
        std::vector<uint8_t> data;
        uint32_t n = VerticesOf(type, count);
        if (indices_ && LoggingDrawData()) {
            for (uint32_t i = 0; i < n; ++i) {
                uint64_t at = (uint64_t(startIndex) + i) * indices_->indexSize;
                // Once one index lies past the buffer's end all later ones do too, so the loop
                // ends and the entry keeps the vertices found so far.
                if (at + indices_->indexSize > indices_->bytes.size())
                    break;
                // Indices are put together from bytes, lowest first: 0x34 0x12 is index 0x1234.
                // The two upper bytes are read only for four-byte indices.
                uint32_t index = indices_->bytes[at] | uint32_t(indices_->bytes[at + 1]) << 8;
                if (indices_->indexSize == 4)
                    index |= uint32_t(indices_->bytes[at + 2]) << 16 | uint32_t(indices_->bytes[at + 3]) << 24;
                // The base may be negative, so the sum is signed and 64 bits wide. Base 100 with
                // index 5 is vertex 105; base -10 with index 4 is -6, which is skipped.
                int64_t vertex = int64_t(base) + index;
                if (vertex >= 0)
                    AppendVertex(data, uint64_t(vertex));
            }
        }
        Log(std::move(data), "DrawIndexedPrimitive %u %d %u %u %u %u", type, base, minIndex, numVertices, startIndex,
            count);
        return kOk;
    }

    Result CreateVertexShader(const char* name, uint32_t version, VertexShader** out) override {
        *out = nullptr;
        if (Refused("CreateVertexShader"))
            return kErrInvalidCall;
        auto* shader = new RVertexShader(name);
        Log({}, "CreateVertexShader %s 0x%08X -> %s", name, version, NameOf(shader));
        *out = shader;
        return kOk;
    }
    Result CreatePixelShader(const char* name, uint32_t version, PixelShader** out) override {
        *out = nullptr;
        if (Refused("CreatePixelShader"))
            return kErrInvalidCall;
        auto* shader = new RPixelShader(name);
        Log({}, "CreatePixelShader %s 0x%08X -> %s", name, version, NameOf(shader));
        *out = shader;
        return kOk;
    }
    Result SetVertexShader(VertexShader* shader) override {
        Log({}, "SetVertexShader %s", NameOf(static_cast<RVertexShader*>(shader)));
        return kOk;
    }
    Result SetPixelShader(PixelShader* shader) override {
        Log({}, "SetPixelShader %s", NameOf(static_cast<RPixelShader*>(shader)));
        return kOk;
    }
    Result SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count) override {
        // The count is in registers of four floats, 16 bytes each, so three registers put 48 bytes
        // into the entry.
        Log(LoggedBytes(data, size_t(count) * 16), "SetVertexShaderConstantF %u %u", first, count);
        return kOk;
    }
    Result SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) override {
        Log(LoggedBytes(data, size_t(count) * 16), "SetPixelShaderConstantF %u %u", first, count);
        return kOk;
    }

    Result CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                         Texture** out) override {
        *out = nullptr;
        // A side found in the machine's refused sizes fails the call, whether it is the width or
        // the height; this lets a test play a device that cannot make textures of a certain size.
        // Cube and volume textures do not ask.
        if (Refused("CreateTexture") || w == 0 || h == 0 || GetMachine().refusedTextureSizes.count(w) ||
            GetMachine().refusedTextureSizes.count(h))
            return kErrInvalidCall;
        auto* t = new RTexture(w, h, 1, levels, 1, format, pool);
        Log({}, "CreateTexture %u %u %u 0x%X %u %u -> %s", w, h, levels, usage, format, pool, NameOf(t));
        *out = t;
        return kOk;
    }
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                             Texture** out) override {
        *out = nullptr;
        if (Refused("CreateCubeTexture") || edge == 0)
            return kErrInvalidCall;
        // Six faces, each with its own chain of levels.
        auto* t = new RTexture(edge, edge, 1, levels, 6, format, pool);
        Log({}, "CreateCubeTexture %u %u 0x%X %u %u -> %s", edge, levels, usage, format, pool, NameOf(t));
        *out = t;
        return kOk;
    }
    Result CreateVolumeTexture(uint32_t w, uint32_t h, uint32_t d, uint32_t levels, uint32_t usage, uint32_t format,
                               uint32_t pool, Texture** out) override {
        *out = nullptr;
        if (Refused("CreateVolumeTexture") || w == 0 || h == 0 || d == 0)
            return kErrInvalidCall;
        auto* t = new RTexture(w, h, d, levels, 1, format, pool);
        Log({}, "CreateVolumeTexture %u %u %u %u 0x%X %u %u -> %s", w, h, d, levels, usage, format, pool, NameOf(t));
        *out = t;
        return kOk;
    }
    Result CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t quality,
                                     int32_t discard, Surface** out) override {
        *out = nullptr;
        if (Refused("CreateDepthStencilSurface"))
            return kErrInvalidCall;
        // Always in the default pool, so these surfaces have to go before the device is reset.
        auto* s = new RSurface(POOL_DEFAULT, w, h);
        Log({}, "CreateDepthStencilSurface %u %u %u %u %u %d -> %s", w, h, format, ms, quality, discard, NameOf(s));
        *out = s;
        return kOk;
    }
    // Answers with the surface that was set, or the device's own when none is. The caller gets a
    // reference of its own and must release it.
    Result GetDepthStencilSurface(Surface** out) override {
        Surface* s = depthTarget_ ? depthTarget_ : depth_;
        s->AddRef();
        *out = s;
        Log({}, "GetDepthStencilSurface -> %s", NameOf(static_cast<RSurface*>(s)));
        return kOk;
    }
    Result SetDepthStencilSurface(Surface* surface) override {
        Log({}, "SetDepthStencilSurface %s", NameOf(static_cast<RSurface*>(surface)));
        // The device's own surface is stored as null, the mark for "nothing else set", so the slot
        // holds a reference only to surfaces from outside.
        Swap(depthTarget_, surface == depth_ ? nullptr : surface);
        return kOk;
    }
    Result GetRenderTarget(uint32_t index, Surface** out) override {
        Surface* s = renderTarget_ ? renderTarget_ : backBuffer_;
        s->AddRef();
        *out = s;
        Log({}, "GetRenderTarget %u -> %s", index, NameOf(static_cast<RSurface*>(s)));
        return kOk;
    }
    Result SetRenderTarget(uint32_t index, Surface* surface) override {
        Log({}, "SetRenderTarget %u %s", index, NameOf(static_cast<RSurface*>(surface)));
        // Setting the back buffer again empties the slot, which drops the reference to the former
        // target and lets a default-pool surface die before a Reset.
        Swap(renderTarget_, surface == backBuffer_ ? nullptr : surface);
        return kOk;
    }
    Result GetBackBuffer(uint32_t, uint32_t, Surface** out) override {
        backBuffer_->AddRef();
        *out = backBuffer_;
        Log({}, "GetBackBuffer -> %s", NameOf(backBuffer_));
        return kOk;
    }
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       uint32_t filter) override {
        // Only the call is recorded, no pixels move, so a later read of the destination does not
        // show the source.
        Log({}, "StretchRect %s %s %u", NameOf(static_cast<RSurface*>(source)), NameOf(static_cast<RSurface*>(dest)),
            filter);
        // The rectangles follow as their own entry: "StretchRectRects l,t,r,b l,t,r,b" (null for none).
        auto text = [](const Rect* r) {
            return r ? std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
                           std::to_string(r->bottom)
                     : std::string("null");
        };
        Log({}, "StretchRectRects %s %s", text(sourceRect).c_str(), text(destRect).c_str());
        return kOk;
    }
    Result ColorFill(Surface* surface, const Rect*, uint32_t color) override {
        Log({}, "ColorFill %s 0x%08X", NameOf(static_cast<RSurface*>(surface)), color);
        return kOk;
    }
    Result CreateOffscreenPlainSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t pool, Surface** out) override {
        *out = nullptr;
        if (Refused("CreateOffscreenPlainSurface") || w == 0 || h == 0)
            return kErrInvalidCall;
        auto* s = new RSurface(pool, w, h);
        Log({}, "CreateOffscreenPlainSurface %u %u %u %u -> %s", w, h, format, pool, NameOf(s));
        *out = s;
        return kOk;
    }
    // Copies the pixels between two surfaces of equal byte size and refuses others: 640 by 480 is
    // 1,228,800 bytes on both sides. A target never written gives zeros, since Bytes() creates
    // them here.
    Result GetRenderTargetData(Surface* renderTarget, Surface* dest) override {
        Log({}, "GetRenderTargetData %s %s", NameOf(static_cast<RSurface*>(renderTarget)),
            NameOf(static_cast<RSurface*>(dest)));
        if (Refused("GetRenderTargetData") || !renderTarget || !dest)
            return kErrInvalidCall;
        auto& from = static_cast<RSurface*>(renderTarget)->Bytes();
        auto& to = static_cast<RSurface*>(dest)->Bytes();
        if (from.size() != to.size())
            return kErrInvalidCall;
        to = from;
        return kOk;
    }
    Result GetFrontBufferData(uint32_t swapChain, Surface* dest) override {
        Log({}, "GetFrontBufferData %u %s", swapChain, NameOf(static_cast<RSurface*>(dest)));
        if (Refused("GetFrontBufferData") || !dest)
            return kErrInvalidCall;
        auto& to = static_cast<RSurface*>(dest)->Bytes();
        const auto& from = GetMachine().frontBuffer;
        // Copies as much as both sides hold. With a front buffer shorter than the surface, the
        // rest of the surface keeps what it had.
        std::copy(from.begin(), from.begin() + std::ptrdiff_t(std::min(from.size(), to.size())), to.begin());
        return kOk;
    }
    Result SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) override {
        Log({}, "SetCursorProperties %u %u %s", hotX, hotY, NameOf(static_cast<RSurface*>(image)));
        return Refused("SetCursorProperties") ? kErrInvalidCall : kOk;
    }
    void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) override {
        Log({}, "SetCursorPosition %d %d %u", x, y, flags);
    }
    // Returns the former state, not the new one, and stores any non-zero request as 1.
    int32_t ShowCursor(int32_t show) override {
        Log({}, "ShowCursor %d", show);
        int32_t was = cursorShown_;
        cursorShown_ = show != 0;
        return was;
    }
    Result EvictManagedResources() override { return Simple("EvictManagedResources"); }
    Result CreateQuery(uint32_t type, Query** out) override {
        *out = nullptr;
        if (Refused("CreateQuery"))
            return kErrNotAvailable;
        auto* q = new RQuery();
        Log({}, "CreateQuery %u -> %s", type, NameOf(q));
        *out = q;
        return kOk;
    }
    Result CreateStateBlock(uint32_t type, StateBlock** out) override {
        *out = nullptr;
        if (Refused("CreateStateBlock"))
            return kErrInvalidCall;
        auto* sb = new RStateBlock();
        Log({}, "CreateStateBlock %u -> %s", type, NameOf(sb));
        *out = sb;
        return kOk;
    }
    Result BeginStateBlock() override { return Simple("BeginStateBlock"); }
    Result EndStateBlock(StateBlock** out) override {
        auto* sb = new RStateBlock();
        Log({}, "EndStateBlock -> %s", NameOf(sb));
        *out = sb;
        return kOk;
    }
    Result CreateAdditionalSwapChain(PresentParameters* params, SwapChain** out) override {
        *out = nullptr;
        if (Refused("CreateAdditionalSwapChain"))
            return kErrInvalidCall;
        auto* chain = new RSwapChain();
        Log({}, "CreateAdditionalSwapChain %ux%u fmt=%u swap=%u interval=0x%X -> %s", params->backBufferWidth,
            params->backBufferHeight, params->backBufferFormat, params->swapEffect, params->presentationInterval,
            NameOf(chain));
        *out = chain;
        return kOk;
    }

private:
    // For calls that only need an entry and a possible refusal. The entry is written first, so a
    // refused BeginScene shows as "BeginScene" followed by "!BeginScene refused".
    Result Simple(const char* method) {
        Log({}, "%s", method);
        return Refused(method) ? kErrInvalidCall : kOk;
    }
    // Keeps one reference to the surface set on the device, like a device does.
    static void Swap(Surface*& slot, Surface* surface) {
        // The new surface gains its reference before the old one loses its own. In the other
        // order, setting the surface that is already set could destroy it between the two steps.
        if (surface)
            surface->AddRef();
        if (slot)
            slot->Release();
        slot = surface;
    }

    PresentParameters params_;
    RSurface* backBuffer_;
    RSurface* depth_;
    Surface* renderTarget_ = nullptr;
    Surface* depthTarget_ = nullptr;
    RVertexBuffer* streams_[2] = {};
    uint32_t streamOffset_[2] = {};
    uint32_t streamStride_[2] = {};
    RIndexBuffer* indices_ = nullptr;
    int32_t cursorShown_ = 0;
};

class RFactory : public Counted<Factory> {
public:
    RFactory() : Counted("factory", POOL_MANAGED) {}
    // Null for an index past the end, which callers turn into an error, a zero or "not available".
    // The pointer goes into the machine's own list, so it is good only until a test changes that
    // list.
    const AdapterSpec* Adapter(uint32_t index) {
        auto& adapters = S().machine.adapters;
        return index < adapters.size() ? &adapters[index] : nullptr;
    }
    uint32_t GetAdapterCount() override { return uint32_t(S().machine.adapters.size()); }
    uint64_t GetAdapterMemory(uint32_t adapter) override {
        const AdapterSpec* a = Adapter(adapter);
        return a ? a->videoMemory : 0;
    }
    Result DriverEscape(uint32_t adapter, const void* input, uint32_t inputSize, void* output,
                        uint32_t outputSize) override {
        // The log keeps the bytes handed to the driver.
        const auto* bytes = static_cast<const uint8_t*>(input);
        Log(std::vector<uint8_t>(bytes, bytes + (input ? inputSize : 0)), "DriverEscape %u %u %u", adapter,
            inputSize, outputSize);
        const AdapterSpec* a = Adapter(adapter);
        // A negative graphicsProcessors stands for a driver that does not answer.
        if (!a || a->graphicsProcessors < 0 || !output)
            return kErrInvalidCall;
        // The size of the output block decides where the count goes: at byte 220 for a block of
        // 536 bytes, otherwise at byte 4. Four bytes must fit there, so a block under 8 bytes is
        // refused.
        const uint32_t at = outputSize == 536 ? 220 : 4;
        if (outputSize < at + 4)
            return kErrInvalidCall;
        const auto count = static_cast<uint32_t>(a->graphicsProcessors);
        auto* out = static_cast<uint8_t*>(output) + at;
        // Written lowest byte first, one byte at a time, so the output needs no alignment: a count
        // of 2 becomes 2, 0, 0, 0.
        for (int i = 0; i < 4; ++i)
            out[i] = uint8_t(count >> (8 * i));
        return kOk;
    }
    Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override {
        const AdapterSpec* a = Adapter(adapter);
        if (!a || a->identifierFails)
            return kErrInvalidCall;
        *out = a->identifier;
        return kOk;
    }
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) override {
        const AdapterSpec* a = Adapter(adapter);
        if (!a)
            return kErrInvalidCall;
        *out = a->desktop;
        return kOk;
    }
    // Counts only the modes of this format, the same set that EnumAdapterModes indexes; an unknown
    // adapter has none.
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) override {
        const AdapterSpec* a = Adapter(adapter);
        uint32_t n = 0;
        if (a)
            for (const auto& m : a->modes)
                n += m.format == format;
        return n;
    }
    Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode* out) override {
        const AdapterSpec* a = Adapter(adapter);
        if (!a)
            return kErrInvalidCall;
        for (const auto& m : a->modes)
            if (m.format == format && index-- == 0) {
                *out = m;
                return kOk;
            }
        return kErrInvalidCall;
    }
    Result GetDeviceCaps(uint32_t adapter, uint32_t, Caps* out) override {
        const AdapterSpec* a = Adapter(adapter);
        if (!a || a->capsFail)
            return kErrInvalidCall;
        *out = a->caps;
        return kOk;
    }
    Result CheckDeviceType(uint32_t adapter, uint32_t, uint32_t display, uint32_t, int32_t windowed) override {
        const AdapterSpec* a = Adapter(adapter);
        if (!a)
            return kErrInvalidCall;
        // Windowed support is one answer for all formats; the refused display formats apply to
        // full screen alone.
        if (windowed)
            return a->windowedSupported ? kOk : kErrNotAvailable;
        return a->refusedModeFormats.count(display) ? kErrNotAvailable : kOk;
    }
    Result CheckDeviceFormat(uint32_t adapter, uint32_t, uint32_t, uint32_t usage, uint32_t resourceType,
                             uint32_t format) override {
        const AdapterSpec* a = Adapter(adapter);
        if (!a)
            return kErrInvalidCall;
        Log({}, "CheckDeviceFormat %u 0x%X %u %u", adapter, usage, resourceType, format);
        // The depth usage is tested before the resource type, so a texture meant as a depth buffer
        // is looked up among the depth formats and not the texture formats.
        if (usage & USAGE_DEPTHSTENCIL)
            return a->depthFormats.count(format) ? kOk : kErrNotAvailable;
        if (resourceType == RTYPE_TEXTURE)
            return a->textureFormats.count(format) ? kOk : kErrNotAvailable;
        return a->surfaceFormats.count(format) ? kOk : kErrNotAvailable;
    }
    Result CheckDepthStencilMatch(uint32_t adapter, uint32_t, uint32_t, uint32_t, uint32_t depth) override {
        const AdapterSpec* a = Adapter(adapter);
        return a && a->depthFormats.count(depth) ? kOk : kErrNotAvailable;
    }
    Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, uint32_t, int32_t, uint32_t,
                                      uint32_t* qualities) override {
        const AdapterSpec* a = Adapter(adapter);
        // A quality count of zero means no multisampling at all, whatever type is asked for. The
        // count is written only when the caller passed a place for it.
        if (!a || a->multiSampleQualities == 0)
            return kErrNotAvailable;
        if (qualities)
            *qualities = a->multiSampleQualities;
        return kOk;
    }
    Result CreateDevice(uint32_t adapter, uint32_t deviceType, intptr_t window, uint32_t behaviour,
                        PresentParameters* p, Device** out) override {
        *out = nullptr;
        Log({},
            "CreateDevice %u %u %ld 0x%X %ux%u fmt=%u ms=%u/%u swap=%u windowed=%d depth=%u refresh=%u "
            "interval=0x%X",
            adapter, deviceType, long(window), behaviour, p->backBufferWidth, p->backBufferHeight, p->backBufferFormat,
            p->multiSampleType, p->multiSampleQuality, p->swapEffect, p->windowed, p->autoDepthStencilFormat,
            p->fullScreenRefreshRate, p->presentationInterval);
        if (Refused("CreateDevice") || !Adapter(adapter))
            return kErrInvalidCall;
        // A new device starts out working even if the one before it was lost.
        S().lost = false;
        *out = new RDevice(*p);
        return kOk;
    }
};

}  // namespace

// A ready-made adapter for tests, which then change single fields. Fields not set here, such as
// surfaceFormats and refusedModeFormats, keep AdapterSpec's own defaults.
AdapterSpec MakeAdapter(uint32_t vendorId, uint32_t deviceId, const char* description, uint32_t vsVersion,
                        uint32_t psVersion) {
    AdapterSpec a;
    a.identifier.vendorId = vendorId;
    a.identifier.deviceId = deviceId;
    snprintf(a.identifier.description, sizeof a.identifier.description, "%s", description);
    snprintf(a.identifier.driver, sizeof a.identifier.driver, "%s", "recdrv.so");
    // Each word packs two 16-bit parts, so the two together read as version 6.14.10.9147.
    a.identifier.driverVersionHigh = 6u << 16 | 14;
    a.identifier.driverVersionLow = 10u << 16 | 9147;
    for (int i = 0; i < 16; ++i)
        a.identifier.deviceIdentifier[i] = uint8_t(i + 1);
    // Two formats, three sizes and two refresh rates make 12 modes. The order counts, since
    // EnumAdapterModes finds modes by their position within a format.
    for (uint32_t f : {uint32_t(FMT_R5G6B5), uint32_t(FMT_X8R8G8B8)})
        for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}})
            for (uint32_t hz : {60u, 75u})
                a.modes.push_back(DisplayMode{w, h, hz, f});
    a.caps.devCaps = DEVCAPS_HWTRANSFORMANDLIGHT | DEVCAPS_PUREDEVICE;
    a.caps.rasterCaps = RASTERCAPS_DITHER | RASTERCAPS_DEPTHBIAS | RASTERCAPS_SLOPESCALEDEPTHBIAS;
    a.caps.textureFilterCaps = FILTERCAPS_MIPFPOINT | FILTERCAPS_MIPFLINEAR;
    a.caps.stencilCaps = STENCILCAPS_TWOSIDED;
    a.caps.presentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_TWO | PRESENT_INTERVAL_IMMEDIATE;
    a.caps.maxSimultaneousTextures = 8;
    a.caps.maxAnisotropy = 16;
    a.caps.maxUserClipPlanes = 6;
    a.caps.vertexShaderVersion = vsVersion;
    a.caps.pixelShaderVersion = psVersion;
    a.caps.maxVertexShaderConst = 256;
    a.caps.declTypes = 0x3FF;
    for (uint32_t f : {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R5G6B5, FMT_X1R5G5B5, FMT_A1R5G5B5, FMT_A4R4G4B4, FMT_DXT1,
                       FMT_DXT3, FMT_DXT5, FMT_L8, FMT_G16R16})
        a.textureFormats.insert(f);
    a.depthFormats = {FMT_D16, FMT_D24S8, FMT_D24X8, FMT_D32};
    a.multiSampleQualities = 4;
    return a;
}

namespace {
// Puts back the machine, the log, the refusals, the serial and the loss flags. Live totals and
// names are left alone because they follow objects that may still exist; clearing them would make
// later releases count below zero.
void DefaultMachine(State& s) {
    s.machine = Machine{};
    s.machine.adapters.push_back(
        MakeAdapter(0x10DE, 0x0400, "Recorded GeForce", VertexShaderVersion(3, 0), PixelShaderVersion(3, 0)));
    for (int i = 0; i < 256; ++i) {
        // A straight ramp over the full 16 bits: 257 is 65535 / 255, so 0 stays 0, 128 becomes
        // 32896 and 255 becomes 65535.
        uint16_t v = uint16_t(i * 257);
        s.machine.initialGamma.red[i] = s.machine.initialGamma.green[i] = s.machine.initialGamma.blue[i] = v;
    }
    s.log.clear();
    s.refused.clear();
    s.serial = 0;
    s.lost = false;
    s.resettable = false;
}
}  // namespace

// Starts a test afresh; changes made through GetMachine before this are gone. It is apart from the
// device's own Reset method and writes no entry.
void Reset() {
    DefaultMachine(S());
}

// The live settings, not a copy: most answers read them at the time of the call, but the initial
// gamma is taken over only when a device is made.
Machine& GetMachine() {
    return S().machine;
}
std::vector<Call>& GetLog() {
    return S().log;
}
void ClearLog() {
    // Takes the same lock as Log, so an entry from another thread is not added while the log is
    // being emptied.
    const std::lock_guard<std::mutex> hold(LogLock());
    S().log.clear();
}

// Gives the texts in log order, each once even if several prefixes fit; no prefixes means every
// entry. "SetTexture" also picks up "SetTextureStageState", so end the prefix with a space to get
// the one method. Refusals begin with "!" and need that in the prefix.
std::vector<std::string> LogTexts(const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const Call& c : S().log) {
        bool take = prefixes.empty();
        for (const std::string& p : prefixes)
            take = take || c.text.compare(0, p.size(), p) == 0;
        if (take)
            out.push_back(c.text);
    }
    return out;
}

void RefuseCalls(const std::string& method, int count) {
    // Replaces what was left of an earlier request instead of adding to it. The name must be the
    // one the method passes to Refused: "Lock" covers vertex and index buffers, while surfaces use
    // "LockSurface" and textures "LockRect".
    S().refused[method] = count;
}
// From here on Present and a query's GetData report the loss, while drawing and creating go on as
// before. The state ends with a successful Reset of the device or with a new device.
void LoseDevice(bool resettable) {
    S().lost = true;
    S().resettable = resettable;
}
// Moves a lost device from "lost" to "notreset", so a test can let the program wait for a while
// before its Reset may succeed.
void SetResettable(bool resettable) {
    S().resettable = resettable;
}
int LiveObjects() {
    return S().live;
}
// Searches by address and does not touch the object, so it may be asked about a pointer whose
// object is gone; that gives "?" unless a newer object has the same address.
std::string NameOf(const Object* object) {
    if (!object)
        return "null";
    auto it = S().names.find(object);
    return it == S().names.end() ? "?" : it->second;
}
int LiveDefaultPoolObjects() {
    return S().liveDefault;
}
// All zeros when no device exists, so a ramp left over from a destroyed device is not taken for
// the current one.
GammaRamp CurrentGamma() {
    return S().haveDevice ? S().gamma : GammaRamp{};
}

// Returns null for an SDK version the test has refused, which plays a machine without the runtime.
// Otherwise the caller owns the factory's single reference.
Factory* CreateFactory(uint32_t sdkVersion) {
    if (S().machine.refusedSdkVersions.count(sdkVersion)) {
        Log({}, "CreateFactory %u refused", sdkVersion);
        return nullptr;
    }
    Log({}, "CreateFactory %u", sdkVersion);
    return new RFactory();
}

}  // namespace gfx::record
