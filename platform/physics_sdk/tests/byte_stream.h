// A byte stream in memory for the cooking tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/physics_sdk/physics_sdk.h"

namespace nx {

// Bytes in memory: stores append, reads take from the front (zeros past the end).
class ByteStream final : public Stream {
public:
    uint8_t readByte() const override {
        uint8_t v = 0;
        readBuffer(&v, 1);
        return v;
    }
    // Words and dwords are put together from single bytes, so past the end their missing high
    // bytes read as zeros.
    uint16_t readWord() const override { return uint16_t(Take(2)); }
    uint32_t readDword() const override { return uint32_t(Take(4)); }
    float readFloat() const override {
        const uint32_t bits = readDword();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    double readDouble() const override { return 0; }
    // Const like the other reads, yet it moves the mutable position on. Past the end the position
    // stays where it is.
    void readBuffer(void* buffer, uint32_t size) const override {
        for (uint32_t i = 0; i < size; ++i)
            static_cast<uint8_t*>(buffer)[i] = at < bytes.size() ? bytes[at++] : 0;
    }
    Stream& storeByte(uint8_t value) override { return storeBuffer(&value, 1); }
    Stream& storeWord(uint16_t value) override { return Put(value, 2); }
    Stream& storeDword(uint32_t value) override { return Put(value, 4); }
    Stream& storeFloat(float value) override {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return Put(bits, 4);
    }
    Stream& storeDouble(double) override { return *this; }
    Stream& storeBuffer(const void* buffer, uint32_t size) override {
        const auto* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
    // Clamped, because a caller can shrink bytes below the read position and the unsigned
    // subtraction would then wrap.
    uint32_t bytesLeft() const override { return uint32_t(bytes.size() - std::min(at, bytes.size())); }

    // Public, so that tests can look at cooked bytes, spoil them or copy them into a fresh stream
    // that reads from 0.
    std::vector<uint8_t> bytes;
    mutable size_t at = 0;

private:
    // Little-endian whatever the host: bytes 34 12 give 0x1234.
    uint64_t Take(int n) const {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t(readByte()) << (8 * i);
        return v;
    }
    // The mirror of Take, low byte first: the value 4 in 4 bytes is stored as 04 00 00 00.
    Stream& Put(uint64_t value, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
        return *this;
    }
};

}  // namespace nx
