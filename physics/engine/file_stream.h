// Physics file streams: definitions read through the file layer, either from the open file or from a copy of the
// whole file taken at open time; each is also a runtime stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/physics_sdk/physics_sdk.h"

struct VFDIR;
struct VFFILE;

// Whether a file name may be opened: not empty, no absolute path, no drive, no ".." step.
bool PhysicsSafeFileName(const char* name);

class IPhysicsFileStream {
public:
    virtual ~IPhysicsFileStream() = default;
    // False when the stream holds nothing, or when the read ran past the end (the missing bytes read as zero).
    virtual bool Read(void* buffer, uint32_t size) = 0;
    virtual bool Write(const void* data, uint32_t size) = 0;
    // A dword length n (the terminating zero included), then n bytes. False, with an empty buffer, when n exceeds
    // the capacity, when the bytes run past the end or when they do not end in a zero.
    virtual bool ReadString(char* buffer, uint32_t capacity) = 0;
    // The dword length (terminating zero included), then the text and its zero.
    virtual bool WriteString(const char* text) = 0;
    virtual const std::string& GetName() const = 0;
    // The runtime face through which cooked meshes are read and written; null for a stream without one.
    virtual nx::Stream* GetStream() { return nullptr; }
};

class PhysicsFileStreamImpl : public IPhysicsFileStream, public nx::Stream {
public:
    // Opens `name` in dir, or, when that fails and dir is given, through the file layer's own search. preload reads
    // the whole file into memory and closes it. Null when the file is found nowhere, and for absolute names and
    // names with a ".." step (names may come from the server).
    static IPhysicsFileStream* Create(VFDIR* dir, const char* name, const char* mode, bool preload);
    ~PhysicsFileStreamImpl() override;

    bool Read(void* buffer, uint32_t size) override;
    bool Write(const void* data, uint32_t size) override;
    bool ReadString(char* buffer, uint32_t capacity) override;
    bool WriteString(const char* text) override;
    const std::string& GetName() const override { return name_; }

    uint8_t readByte() const override;
    uint16_t readWord() const override;
    uint32_t readDword() const override;
    float readFloat() const override;
    double readDouble() const override;
    void readBuffer(void* buffer, uint32_t size) const override;
    nx::Stream& storeByte(uint8_t value) override;
    nx::Stream& storeWord(uint16_t value) override;
    nx::Stream& storeDword(uint32_t value) override;
    nx::Stream& storeFloat(float value) override;
    nx::Stream& storeDouble(double value) override;
    nx::Stream& storeBuffer(const void* buffer, uint32_t size) override;
    uint32_t bytesLeft() const override;
    nx::Stream* GetStream() override { return this; }

    uint32_t Size() const { return size_; }

protected:
    PhysicsFileStreamImpl(VFDIR* dir, const char* name) : dir_(dir), name_(name) {}
    // Whether there is anything to read from, and whether writes go anywhere.
    virtual bool HasData() const { return file_ != nullptr; }
    virtual bool CanWrite() const { return file_ != nullptr; }
    // Reads size bytes; bytes past the end are zero and set the overrun flag.
    virtual void ReadRaw(void* buffer, uint32_t size) const;

    VFDIR* dir_;
    VFFILE* file_ = nullptr;
    uint32_t size_ = 0;
    std::string name_;
    mutable bool overrun_ = false;  // a read since the last check ran past the end
};

class PhysicsFileStreamPreloadImpl final : public PhysicsFileStreamImpl {
public:
    bool Write(const void* data, uint32_t size) override;
    bool WriteString(const char* text) override;
    nx::Stream& storeByte(uint8_t) override { return *this; }
    nx::Stream& storeWord(uint16_t) override { return *this; }
    nx::Stream& storeDword(uint32_t) override { return *this; }
    nx::Stream& storeFloat(float) override { return *this; }
    nx::Stream& storeDouble(double) override { return *this; }
    nx::Stream& storeBuffer(const void*, uint32_t) override { return *this; }

private:
    friend class PhysicsFileStreamImpl;
    PhysicsFileStreamPreloadImpl(VFDIR* dir, const char* name) : PhysicsFileStreamImpl(dir, name) {}
    bool HasData() const override { return !buffer_.empty(); }
    void ReadRaw(void* buffer, uint32_t size) const override;
    uint32_t bytesLeft() const override { return static_cast<uint32_t>(buffer_.size()) - position_; }

    std::vector<uint8_t> buffer_;
    mutable uint32_t position_ = 0;
    std::string label_ = "buffer";
};

// Bytes in memory, first in first out: writes append at the back, reads take from the front (past the end they read
// zeros and fail), and once every byte is taken the buffer starts again empty. The cooking target of shapes, and
// the stream through which object files are written to and read from memory.
class PhysicsMemoryStream final : public PhysicsFileStreamImpl {
public:
    explicit PhysicsMemoryStream(const char* name = "memory") : PhysicsFileStreamImpl(nullptr, name) {}
    PhysicsMemoryStream(const uint8_t* data, size_t size, const char* name = "memory")
        : PhysicsFileStreamImpl(nullptr, name), bytes_(data, data + size) {}

    nx::Stream& storeBuffer(const void* buffer, uint32_t size) override;
    uint32_t bytesLeft() const override { return static_cast<uint32_t>(bytes_.size() - start_); }
    // The bytes not read yet.
    std::vector<uint8_t> Bytes() const { return {bytes_.begin() + std::ptrdiff_t(start_), bytes_.end()}; }

private:
    bool HasData() const override { return bytesLeft() != 0; }
    bool CanWrite() const override { return true; }
    void ReadRaw(void* buffer, uint32_t size) const override;

    mutable std::vector<uint8_t> bytes_;
    mutable size_t start_ = 0;
};
