// Physics file streams over the file layer, and their in-memory form.
#include "physics/engine/file_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/file_layer.h"
#include "core/log.h"
#include "platform/os/byte_order.h"

// Names reach the streams from definitions and from the server: no absolute paths, no drive, no parent steps.
bool PhysicsSafeFileName(const char* name) {
    if (!name || !*name || name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':'))
        return false;
    const char* part = name;
    // The terminator counts as a separator too, so the last step is tested before the name passes.
    // In "a/../b" the second part starts at 2 and ends at 4, and its two dots refuse the name;
    // "a/..b" has a part of three characters and passes.
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.')
                return false;
            if (*p == '\0')
                return true;
            part = p + 1;
        }
    }
}

IPhysicsFileStream* PhysicsFileStreamImpl::Create(VFDIR* dir, const char* name, const char* mode, bool preload) {
    if (!PhysicsSafeFileName(name)) {
        LogPrintf(1, "Physics: refused stream name \"%s\"\n", name ? name : "(null)");
        return nullptr;
    }
    // The unique_ptr owns the stream until the release at the end, so each early return frees it.
    // The caller owns what is returned.
    std::unique_ptr<PhysicsFileStreamImpl> stream(preload ? new (std::nothrow) PhysicsFileStreamPreloadImpl(dir, name)
                                                          : new (std::nothrow) PhysicsFileStreamImpl(dir, name));
    if (!stream)
        return nullptr;
    VFFILE* file = VF_Open(dir, name, mode);
    if (!file && dir)
        file = VF_Open(nullptr, name, mode);
    if (!file)
        return nullptr;
    // Stored before anything else can fail: from here on the destructor closes the file on every
    // way out.
    stream->file_ = file;
    VF_Seek(file, 0, 2);
    const long end = VF_Tell(file);
    VF_Seek(file, 0, 0);
    // A failed tell (negative) counts as an empty file, and a longer file is capped at 0x7FFFFFFF.
    stream->size_ = end > 0 ? static_cast<uint32_t>(std::min<long>(end, 0x7FFFFFFF)) : 0;
    if (preload) {
        auto* memory = static_cast<PhysicsFileStreamPreloadImpl*>(stream.get());
        try {
            memory->buffer_.resize(stream->size_);
        } catch (...) {
            return nullptr;  // the destructor closes the file
        }
        const size_t got = VF_Read(memory->buffer_.data(), 1, memory->buffer_.size(), file);
        // After a short read the buffer shrinks to the bytes that arrived, so reads end there and
        // not in zero filler.
        memory->buffer_.resize(got);
        VF_Close(file);
        // Cleared so that the destructor does not close the file a second time.
        stream->file_ = nullptr;
    }
    return stream.release();
}

PhysicsFileStreamImpl::~PhysicsFileStreamImpl() {
    if (file_)
        VF_Close(file_);
}

// ---- Reads -------------------------------------------------------------------------------------------------------

void PhysicsFileStreamImpl::ReadRaw(void* buffer, uint32_t size) const {
    const size_t got = file_ ? VF_Read(buffer, 1, size, file_) : 0;
    // With 4 bytes wanted and 1 left, that byte is followed by three zeros. The flag stays set
    // until Read or ReadString clears it.
    if (got < size) {
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, size - got);
        overrun_ = true;
    }
}

void PhysicsFileStreamPreloadImpl::ReadRaw(void* buffer, uint32_t size) const {
    // Cannot wrap: position_ grows by at most what is left, so it never passes the buffer's end.
    const uint32_t left = static_cast<uint32_t>(buffer_.size()) - position_;
    const uint32_t take = std::min(size, left);
    if (take)
        std::memcpy(buffer, buffer_.data() + position_, take);
    if (take < size) {
        std::memset(static_cast<uint8_t*>(buffer) + take, 0, size - take);
        overrun_ = true;
    }
    position_ += take;
}

// Counts against the length measured at open, so bytes stored since then do not add to it. Without
// a file, or when the tell fails, the answer is 0.
uint32_t PhysicsFileStreamImpl::bytesLeft() const {
    const long at = file_ ? VF_Tell(file_) : -1;
    return at >= 0 && uint32_t(at) < size_ ? size_ - uint32_t(at) : 0;
}

void PhysicsMemoryStream::ReadRaw(void* buffer, uint32_t size) const {
    const uint32_t take = std::min(size, bytesLeft());
    if (take)
        std::memcpy(buffer, bytes_.data() + start_, take);
    if (take < size) {
        std::memset(static_cast<uint8_t*>(buffer) + take, 0, size - take);
        overrun_ = true;
    }
    start_ += take;
    // Taken bytes stay in the vector until the last one is read. After storing 8 and reading 4,
    // start_ is 4 and all 8 are still held; reading 4 more empties the vector and sets start_ back
    // to 0.
    if (start_ == bytes_.size()) {
        bytes_.clear();
        start_ = 0;
    }
}

// The inherited typed stores all end in storeBuffer, so this one override sends them to memory.
// The source must not lie inside bytes_, which may move as it grows.
nx::Stream& PhysicsMemoryStream::storeBuffer(const void* buffer, uint32_t size) {
    if (size) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), bytes, bytes + size);
    }
    return *this;
}

uint8_t PhysicsFileStreamImpl::readByte() const {
    uint8_t b[1];
    ReadRaw(b, 1);
    return b[0];
}

// The typed reads go through the virtual ReadRaw, so file, preloaded and memory streams share
// them. The bytes are put together as little-endian whatever the host's order. A read past the end
// shows only as zeros and in overrun_.
uint16_t PhysicsFileStreamImpl::readWord() const {
    uint8_t b[2];
    ReadRaw(b, 2);
    return os::LoadLE16(b);
}

uint32_t PhysicsFileStreamImpl::readDword() const {
    uint8_t b[4];
    ReadRaw(b, 4);
    return os::LoadLE32(b);
}

float PhysicsFileStreamImpl::readFloat() const {
    uint8_t b[4];
    ReadRaw(b, 4);
    return os::LoadLEFloat(b);
}

double PhysicsFileStreamImpl::readDouble() const {
    uint8_t b[8];
    ReadRaw(b, 8);
    return os::LoadLEDouble(b);
}

void PhysicsFileStreamImpl::readBuffer(void* buffer, uint32_t size) const {
    ReadRaw(buffer, size);
}

bool PhysicsFileStreamImpl::Read(void* buffer, uint32_t size) {
    if (!HasData())
        return false;
    // Drops an overrun left by an earlier typed read, which would otherwise fail this one.
    overrun_ = false;
    readBuffer(buffer, size);
    return !overrun_;
}

bool PhysicsFileStreamImpl::ReadString(char* buffer, uint32_t capacity) {
    if (capacity > 0)
        buffer[0] = '\0';
    if (!HasData())
        return false;
    overrun_ = false;
    const uint32_t n = readDword();
    // A cut-off length is filled up with zeros and could pass for a small valid one, hence the
    // overrun test before n is used. When n is too big, only the length has been taken and the
    // text is still unread.
    if (overrun_ || n > capacity)
        return false;
    readBuffer(buffer, n);
    if (overrun_ || (n > 0 && buffer[n - 1] != '\0')) {
        // There is room for this zero: a read of no bytes cannot overrun, so n, and with it the
        // capacity, is at least 1 here.
        buffer[0] = '\0';
        return false;
    }
    if (n == 0 && capacity > 0)
        buffer[0] = '\0';
    return true;
}

// ---- Writes ------------------------------------------------------------------------------------------------------

nx::Stream& PhysicsFileStreamImpl::storeByte(uint8_t value) {
    return storeBuffer(&value, 1);
}

nx::Stream& PhysicsFileStreamImpl::storeWord(uint16_t value) {
    uint8_t b[2];
    os::StoreLE16(b, value);
    return storeBuffer(b, 2);
}

nx::Stream& PhysicsFileStreamImpl::storeDword(uint32_t value) {
    uint8_t b[4];
    os::StoreLE32(b, value);
    return storeBuffer(b, 4);
}

nx::Stream& PhysicsFileStreamImpl::storeFloat(float value) {
    uint8_t b[4];
    os::StoreLEFloat(b, value);
    return storeBuffer(b, 4);
}

nx::Stream& PhysicsFileStreamImpl::storeDouble(double value) {
    uint8_t b[8];
    os::StoreLEDouble(b, value);
    return storeBuffer(b, 8);
}

nx::Stream& PhysicsFileStreamImpl::storeBuffer(const void* buffer, uint32_t size) {
    if (file_ && size)
        VF_Write(buffer, 1, size, file_);
    return *this;
}

bool PhysicsFileStreamImpl::Write(const void* data, uint32_t size) {
    if (!CanWrite())
        return false;
    storeBuffer(data, size);
    return true;
}

bool PhysicsFileStreamImpl::WriteString(const char* text) {
    if (!CanWrite() || !text)
        return false;
    // "abc" is stored as length 4 and four bytes, so ReadString needs a capacity of at least 4 for
    // it. An empty text is stored as length 1 and a single zero.
    const auto n = static_cast<uint32_t>(std::strlen(text) + 1);
    storeDword(n);
    storeBuffer(text, n);
    return true;
}

bool PhysicsFileStreamPreloadImpl::Write(const void*, uint32_t) {
    // Nothing is stored and the loaded copy stays as it was; the result only tells whether that
    // copy holds any bytes.
    return HasData();
}

bool PhysicsFileStreamPreloadImpl::WriteString(const char*) {
    return false;
}
