// The fields of one open game message, read in order by the interface's message families: a reader that wants
// more than is left marks the message cut (and reads 0), so a handler checks `cut` once at its end.
#pragma once

#include <algorithm>
#include <cstdint>

#include "game/entities/uid.h"
#include "net/packet_buffer.h"

struct MessageFields {
    PacketBuffer* in;
    int ver;  // the data version the message was written at
    bool cut = false;

    int Rem() const { return in->BytesLeft(); }
    void Need(int n) {
        if (in->BytesLeft() < n)
            cut = true;
    }
    uint8_t U8() { return Need(1), in->ReadUInt8(); }
    int8_t I8() { return Need(1), in->ReadInt8(); }
    uint16_t U16() { return Need(2), in->ReadUInt16(); }
    int32_t I32() { return Need(4), in->ReadInt32(); }
    uint32_t U32() { return Need(4), in->ReadUInt32(); }
    float F32() { return Need(4), in->ReadFloat(); }
    double F64() { return Need(8), in->ReadDouble(); }
    void Text(char* out, int size) {
        out[0] = '\0';
        Need(1);
        in->ReadString(out, size);
    }
    UID Uid() {
        UID u;
        u.low = U32();
        u.high = U32();
        return u;
    }
    // A slot of one byte, or two when the first has its top bit (low seven bits, then the high byte times 128).
    int VarSlot() {
        const uint8_t b = U8();
        if (!(b & 0x80))
            return b;
        return (b & 0x7F) + U8() * 128;
    }
    // A pair count: negative reads as none, and no more pairs than the bytes left hold.
    int32_t PairCount() { return std::clamp(I32(), 0, Rem() / 8); }
};
