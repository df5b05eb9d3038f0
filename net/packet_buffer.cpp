// PacketBuffer: byte queues, message framing and the typed field readers and writers.
#include "net/packet_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/os/time_source.h"

namespace {

// Queues bytes in two malloc'd blocks, one per direction, and turns them into framed messages of
// id, length and payload, all little-endian. Received bytes are appended, a header is parsed once
// it is complete, and OpenMessage then limits the typed readers to that message's payload until
// CloseMessage drops what they left. On the send side BeginMessage writes a header with a zero
// length, the writers append fields, and PatchLength fills the length in afterwards. Each side's
// length counts the bytes queued, while the receive side's bytesLeft counts those still readable
// in the open message; the readers lower both together.
void InitSide(PacketBufferSide& side, int size, uint32_t now) {
    side = PacketBufferSide{};
    side.data = size > 0 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size))) : nullptr;
    side.capacity = side.data ? size : 0;
    side.readPosition = side.data;
    side.tick = now;
}

void FreeSide(PacketBufferSide& side) {
    std::free(side.data);
    side = PacketBufferSide{};
}

// Makes sure the side has a block of at least needed bytes; false when it cannot be allocated.
bool EnsureBlock(PacketBufferSide& side, int needed) {
    if (side.data && side.capacity >= needed)
        return true;
    // The old contents are given up rather than moved, since CopyTo overwrites them anyway. If
    // malloc fails, capacity and length are both 0 and the side holds no block.
    std::free(side.data);
    side.data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(needed)));
    side.capacity = side.data ? needed : 0;
    side.readPosition = side.data;
    side.length = 0;
    return side.data != nullptr;
}

}  // namespace

// Both sides get the same size and start tick. With size 0, or when malloc fails, there is no
// block, and appends and writes return 0.
PacketBuffer::PacketBuffer(int size) {
    const uint32_t now = os::TickCount();
    InitSide(receive_, size, now);
    InitSide(send_, size, now);
}

PacketBuffer::~PacketBuffer() {
    FreeSide(receive_);
    FreeSide(send_);
}

// Empties both queues but keeps their blocks and the id, length and cursor modes, so the buffer
// can be filled again at once.
void PacketBuffer::Reset() {
    consumedTotal_ += receive_.length;  // dropped bytes count as consumed: stream positions stay ordered
    receive_.length = 0;
    receive_.bytesLeft = 0;
    cursorOffset_ = 0;
    receive_.readPosition = receive_.data;
    send_.length = 0;
}

void PacketBuffer::OnUnderflow(int wanted) {
    if (underflowCallback_)
        underflowCallback_(wanted);
}

// With cursor mode on, consuming bytes moves only the read position; with it off, the unread bytes
// are moved down to the block start each time.
void PacketBuffer::SetCursorMode(bool on) {
    // Leaving cursor mode requires the unread bytes at the block start, where the other mode keeps them.
    if (!on)
        CompactReceive();
    cursorMode_ = on;
}

void PacketBuffer::CompactReceive() {
    // The ranges can overlap, hence memmove. An empty queue needs no move, but its read position
    // still returns to the start below.
    if (receive_.data && receive_.readPosition != receive_.data && receive_.length > 0)
        std::memmove(receive_.data, receive_.readPosition, static_cast<size_t>(receive_.length));
    receive_.readPosition = receive_.data;
    cursorOffset_ = 0;
}

// Copies the chosen sides and frees the target's block for a side not chosen. With compact the
// target needs room only for the queued bytes, at least 10; otherwise it needs the source's full
// capacity. A target block that is already large enough is kept.
void PacketBuffer::CopyTo(PacketBuffer* target, bool wideLengths, uint32_t sides, bool compact) {
    if (!target || target == this)
        return;
    if (sides & kSideReceive) {
        PacketBufferSide& t = target->receive_;
        const int needed = compact ? std::max(receive_.length, 10) : receive_.capacity;
        if (EnsureBlock(t, needed)) {
            target->cursorMode_ = cursorMode_;
            // The unread bytes land at the start of the target block, so its offset starts at 0
            // even when the source's cursor stood further in.
            target->cursorOffset_ = 0;
            t.readPosition = t.data;
            const int n = std::min(receive_.length, t.capacity);
            if (n > 0)
                std::memcpy(t.data, receive_.readPosition, static_cast<size_t>(n));
            t.tick = receive_.tick;
            t.messageLength = receive_.messageLength;
            t.messageId = receive_.messageId;
            // Readable bytes can never exceed the bytes actually copied.
            t.bytesLeft = std::min(receive_.bytesLeft, n);
            t.length = n;
        }
    } else {
        FreeSide(target->receive_);
        target->cursorOffset_ = 0;
    }
    if (sides & kSideSend) {
        PacketBufferSide& t = target->send_;
        const int needed = compact ? std::max(send_.length, 10) : send_.capacity;
        if (EnsureBlock(t, needed)) {
            // Never read past the source block, whatever the needed size says.
            const int n = std::min({needed, t.capacity, send_.capacity});
            if (n > 0)
                std::memcpy(t.data, send_.data, static_cast<size_t>(n));
            t.tick = send_.tick;
            t.messageLength = send_.messageLength;
            t.messageId = send_.messageId;
            t.bytesLeft = send_.bytesLeft;
            t.length = std::min(send_.length, t.capacity);
        }
    } else {
        FreeSide(target->send_);
    }
    target->sidesPresent_ = sides & (kSideReceive | kSideSend);
    // The id width is copied as it is, but wide lengths can only be switched on here: a target
    // that already uses them keeps them when wideLengths is false.
    target->wideIds_ = wideIds_;
    if (wideLengths)
        target->wideLengths_ = true;
}

// ---------------------------------------------------------------------------------------------
// Receive side

void PacketBuffer::Consume(int n) {
    // Lowers length but not bytesLeft, which is the caller's part: OpenMessage uses it to drop a
    // header that was never counted as payload.
    if (n <= 0)
        return;
    if (n > receive_.length) {
        consumedTotal_ += receive_.length;
        receive_.length = 0;
        return;
    }
    if (cursorMode_) {
        // The offset is held within the block, so the read position never passes its end.
        cursorOffset_ += std::min(receive_.capacity - cursorOffset_, n);
        receive_.readPosition = receive_.data + cursorOffset_;
    } else {
        std::memmove(receive_.readPosition, receive_.readPosition + n, static_cast<size_t>(receive_.length - n));
    }
    receive_.length -= n;
    consumedTotal_ += n;
}

// Drops payload of the open message and stops at its end: with 5 bytes left, Skip(8) drops 5 and
// leaves the next header untouched.
void PacketBuffer::Skip(int n) {
    const int k = std::min(receive_.bytesLeft, n);
    if (k <= 0)
        return;
    receive_.bytesLeft -= k;
    Consume(k);
}

// Takes all n bytes or none: a return of 0 means that nothing was stored. The sum is made in 64
// bits so that a large n cannot overflow the check.
int PacketBuffer::AppendReceived(const void* source, int n, bool countAsMessage) {
    if (n <= 0 || !receive_.data || !source)
        return 0;
    if (static_cast<int64_t>(receive_.length) + n > receive_.capacity)
        return 0;
    // Cursor mode leaves consumed space at the front. With capacity 100, offset 60 and 30 unread
    // bytes, 20 more would end at 110, so the unread bytes move down first and the block ends up
    // holding 50.
    if (cursorMode_ && cursorOffset_ != 0 &&
        static_cast<int64_t>(cursorOffset_) + receive_.length + n > receive_.capacity)
        CompactReceive();
    std::memcpy(receive_.readPosition + receive_.length, source, static_cast<size_t>(n));
    receive_.length += n;
    // These bytes can be read at once, with no header to open. Otherwise they stay unreadable
    // until OpenMessage counts them.
    if (countAsMessage || rawStream_)
        receive_.bytesLeft += n;
    return n;
}

// Reads the header without consuming it, so it can be parsed again each time more bytes arrive.
// Fewer bytes than a whole header leave the id and length as they were.
bool PacketBuffer::ParseHeader() {
    const int header = HeaderSize();
    if (receive_.length < header)
        return false;
    const uint8_t* p = receive_.readPosition;
    int pos = 0;
    if (wideIds_) {
        receive_.messageId = p[0] | (p[1] << 8);
        pos = 2;
    } else {
        receive_.messageId = p[0];
        pos = 1;
    }
    if (wideLengths_) {
        // Built unsigned and kept in 64 bits, so a length with its top bit set stays positive and
        // HasMessage can add the header size without overflow.
        receive_.messageLength = static_cast<int64_t>(static_cast<uint32_t>(p[pos]) | (uint32_t(p[pos + 1]) << 8) |
                                                      (uint32_t(p[pos + 2]) << 16) | (uint32_t(p[pos + 3]) << 24));
    } else {
        receive_.messageLength = p[pos] | (p[pos + 1] << 8);
    }
    return true;
}

bool PacketBuffer::HasMessage() {
    if (!ParseHeader())
        return false;
    // The whole message must be there: a 4-byte header announcing 6 payload bytes needs 10 in the
    // queue.
    return static_cast<int64_t>(receive_.length) >= HeaderSize() + receive_.messageLength;
}

// Call only after HasMessage returned true, because the length used here is the one that
// ParseHeader stored.
void PacketBuffer::OpenMessage() {
    Consume(HeaderSize());
    // The payload length fits in an int: a message is only opened once it lies whole in the block.
    receive_.bytesLeft = static_cast<int>(std::min<int64_t>(receive_.messageLength, receive_.length));
    messageOpen_ = true;
}

// Skips whatever a handler left unread, so the next header starts at the read position even if the
// handler read too little.
void PacketBuffer::CloseMessage() {
    Skip(receive_.bytesLeft);
    receive_.bytesLeft = 0;
    messageOpen_ = false;
}

bool PacketBuffer::DispatchNext() {
    if (!HasMessage())
        return false;
    OpenMessage();
    OnMessage();
    // With keepOpen_ set, the payload stays readable after OnMessage returns. It must then be
    // closed before the next dispatch, or its unread bytes would be parsed as a header.
    if (!keepOpen_)
        CloseMessage();
    return true;
}

const uint8_t* PacketBuffer::GetReadPointer() const {
    if (messageOpen_ || rawStream_)
        return receive_.readPosition;
    // The header is still in front of the payload while no message is open, so it is stepped over.
    return receive_.readPosition + HeaderSize();
}

uint64_t PacketBuffer::ReadLE(int width) {
    // A field that is not wholly there consumes nothing and reads as 0, so the value alone does
    // not tell a real zero from an underflow; only the callback does.
    if (Available() < width) {
        OnUnderflow(width);
        return 0;
    }
    uint64_t value = 0;
    // Starts at the highest byte, so the lowest address ends up lowest: bytes 34 12 (hex) give
    // 0x12, then 0x1234. This holds on any host byte order.
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | receive_.readPosition[i];
    receive_.bytesLeft -= width;
    Consume(width);
    return value;
}

int8_t PacketBuffer::ReadInt8() {
    return static_cast<int8_t>(ReadLE(1));
}
uint8_t PacketBuffer::ReadUInt8() {
    return static_cast<uint8_t>(ReadLE(1));
}
bool PacketBuffer::ReadBool() {
    return ReadLE(1) != 0;
}
uint16_t PacketBuffer::ReadUInt16() {
    return static_cast<uint16_t>(ReadLE(2));
}
int32_t PacketBuffer::ReadInt32() {
    // The bit pattern is kept and read as signed: four FF bytes become -1.
    return static_cast<int32_t>(static_cast<uint32_t>(ReadLE(4)));
}
uint32_t PacketBuffer::ReadUInt32() {
    return static_cast<uint32_t>(ReadLE(4));
}
int64_t PacketBuffer::ReadInt64() {
    return static_cast<int64_t>(ReadLE(8));
}
uint64_t PacketBuffer::ReadUInt64() {
    return ReadLE(8);
}

float PacketBuffer::ReadFloat() {
    const uint32_t bits = static_cast<uint32_t>(ReadLE(4));
    float value;
    // Copies the bits instead of converting the number: bytes 00 00 80 3F (hex) become 1.0.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double PacketBuffer::ReadDouble() {
    const uint64_t bits = ReadLE(8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Copies what there is when n asks for more, without reporting the shortfall; the callback runs
// only when nothing can be copied. The rest of the destination stays untouched, and a null
// destination just skips the bytes.
void PacketBuffer::ReadBytes(void* destination, int n) {
    const int k = std::min(n, Available());
    if (k <= 0) {
        OnUnderflow(n);
        return;
    }
    if (destination)
        std::memcpy(destination, receive_.readPosition, static_cast<size_t>(k));
    receive_.bytesLeft -= k;
    Consume(k);
}

// Like ReadBytes, but the return value tells how many bytes were taken, so a caller can notice a
// short read.
int PacketBuffer::ReadBytesInto(void* destination, int n) {
    if (n <= 0 || Available() <= 0) {
        OnUnderflow(0);
        return 0;
    }
    const int k = std::min(n, Available());
    if (destination)
        std::memcpy(destination, receive_.readPosition, static_cast<size_t>(k));
    Skip(k);
    return k;
}

// On entry count holds the most bytes wanted, and null or a negative value means all that are
// available; on return it holds the size of the block. The caller releases the block with free.
uint8_t* PacketBuffer::ReadBytesCopy(int* count) {
    const int available = Available();
    if (available <= 0) {
        OnUnderflow(0);
        if (count)
            *count = 0;
        return nullptr;
    }
    const int k = (count && *count >= 0) ? std::min(*count, available) : available;
    // One spare byte keeps a zero-length request from asking malloc for nothing.
    uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(k) + 1));
    // Nothing has been consumed yet, so the bytes can still be read after a failed allocation.
    if (!block) {
        if (count)
            *count = 0;
        return nullptr;
    }
    if (k > 0)
        std::memcpy(block, receive_.readPosition, static_cast<size_t>(k));
    Skip(k);
    if (count)
        *count = k;
    return block;
}

// Counts the terminator, so an empty string gives 1 and 0 means that there is nothing to read.
// Without a terminator the field runs to the end of the available bytes.
int PacketBuffer::StringFieldLength() const {
    const int available = Available();
    if (available <= 0)
        return 0;
    const void* end = std::memchr(receive_.readPosition, 0, static_cast<size_t>(available));
    return end ? static_cast<int>(static_cast<const uint8_t*>(end) - receive_.readPosition) + 1 : available;
}

void PacketBuffer::ReadString(char* destination, int size) {
    const int n = StringFieldLength();
    if (n == 0) {
        OnUnderflow(0);
        return;
    }
    if (destination && size >= 1) {
        const int copy = std::min(size - 1, n - 1);
        std::memcpy(destination, receive_.readPosition, static_cast<size_t>(copy));
        // Fills the rest of the destination with zeros: "abc" into 8 bytes copies 3 characters and
        // clears 5.
        std::memset(destination + copy, 0, static_cast<size_t>(size - copy));
    }
    // The whole field is consumed even if the destination was too small or null, so the next read
    // starts at the next field.
    Skip(n);
}

char* PacketBuffer::ReadStringCopy() {
    const int n = StringFieldLength();
    if (n == 0) {
        OnUnderflow(0);
        return nullptr;
    }
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(n)));
    if (block) {
        std::memcpy(block, receive_.readPosition, static_cast<size_t>(n - 1));
        block[n - 1] = '\0';
    }
    // Unlike ReadBytesCopy, this consumes the field even when malloc failed, which keeps the
    // following fields in step. The caller releases the block with free.
    Skip(n);
    return block;
}

// Stops at capacity all the same, and differs from ReadString in writing one terminator instead of
// clearing the rest.
void PacketBuffer::ReadStringUnbounded(char* destination, int capacity) {
    const int n = StringFieldLength();
    if (n == 0) {
        OnUnderflow(0);
        return;
    }
    if (destination && capacity >= 1) {
        const int copy = std::min(capacity - 1, n - 1);
        std::memcpy(destination, receive_.readPosition, static_cast<size_t>(copy));
        destination[copy] = '\0';
    }
    Skip(n);
}

// Returns a malloc'd line without its line end, which the caller frees. With peek the bytes stay
// queued, so the next call returns the same line.
char* PacketBuffer::ReadLine(bool peek) {
    const int available = Available();
    if (available <= 0) {
        OnUnderflow(0);
        return nullptr;
    }
    const uint8_t* p = receive_.readPosition;
    int end = 0;
    while (end < available && p[end] != '\r' && p[end] != '\n')
        ++end;
    // An unfinished line is left in place, to be read once its end has arrived. An empty line, by
    // contrast, returns an empty string.
    if (end == available)
        return nullptr;
    char* line = static_cast<char*>(std::malloc(static_cast<size_t>(end) + 1));
    if (!line)
        return nullptr;
    std::memcpy(line, p, static_cast<size_t>(end));
    line[end] = '\0';
    if (!peek) {
        // For "a", CR, LF the line ends at index 1, skip starts at 2 and the LF raises it to 3.
        int skip = end + 1;
        // A second line-end character right behind the first belongs to the same line end (CR LF).
        if (skip < available && (p[skip] == '\r' || p[skip] == '\n'))
            ++skip;
        Skip(skip);
    }
    return line;
}

// ---------------------------------------------------------------------------------------------
// Send side

void PacketBuffer::BeginMessage(int id) {
    if (!IsOpen())
        return;
    // Zeroed before the header is written, because the writers below add the header's own bytes to
    // it and PatchLength counts back from that total.
    send_.messageLength = 0;
    send_.messageId = id;
    if (wideIds_)
        WriteUInt16(static_cast<uint16_t>(id));
    else
        WriteUInt8(static_cast<uint8_t>(id));
    if (wideLengths_)
        WriteUInt32(0);
    else
        WriteUInt16(0);
}

// Writes a field whole or not at all: when it does not fit, the queue is unchanged and the result
// is 0.
int PacketBuffer::WriteLE(uint64_t value, int width) {
    if (!IsOpen())
        return 0;
    if (!send_.data || static_cast<int64_t>(send_.length) + width > send_.capacity)
        return 0;
    uint8_t* out = send_.data + send_.length;
    for (int i = 0; i < width; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    send_.length += width;
    // Raw stream bytes belong to no framed message and must not count towards one.
    if (!rawStream_)
        send_.messageLength += width;
    return width;
}

int PacketBuffer::WriteUInt8(uint8_t value) {
    return WriteLE(value, 1);
}
int PacketBuffer::WriteUInt16(uint16_t value) {
    return WriteLE(value, 2);
}
int PacketBuffer::WriteUInt32(uint32_t value) {
    return WriteLE(value, 4);
}
int PacketBuffer::WriteUInt64(uint64_t value) {
    return WriteLE(value, 8);
}

int PacketBuffer::WriteFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteLE(bits, 4);
}

int PacketBuffer::WriteDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteLE(bits, 8);
}

int PacketBuffer::WriteBytes(const void* source, int n) {
    if (!IsOpen() || n <= 0)
        return 0;
    if (!send_.data || static_cast<int64_t>(send_.length) + n > send_.capacity)
        return 0;
    // A null source reserves n zero bytes instead of failing.
    if (source)
        std::memcpy(send_.data + send_.length, source, static_cast<size_t>(n));
    else
        std::memset(send_.data + send_.length, 0, static_cast<size_t>(n));
    send_.length += n;
    if (!rawStream_)
        send_.messageLength += n;
    return n;
}

int PacketBuffer::WriteString(const char* text) {
    if (!text)
        text = "";
    // The terminator is sent too, so null or an empty string takes one byte.
    return WriteBytes(text, static_cast<int>(std::strlen(text)) + 1);
}

int PacketBuffer::WriteFixedString(const char* text, int n) {
    if (!IsOpen() || n <= 0)
        return 0;
    if (!send_.data || static_cast<int64_t>(send_.length) + n > send_.capacity)
        return 0;
    uint8_t* out = send_.data + send_.length;
    // Clearing the field first keeps old block contents from being sent behind a short text.
    std::memset(out, 0, static_cast<size_t>(n));
    if (text) {
        // The last byte stays zero, so "pilot" in a field of 4 becomes "pil" and a terminator.
        const size_t copy = std::min(static_cast<size_t>(n - 1), std::strlen(text));
        std::memcpy(out, text, copy);
    }
    send_.length += n;
    if (!rawStream_)
        send_.messageLength += n;
    return n;
}

bool PacketBuffer::PatchLength() {
    if (!IsOpen() || !send_.data)
        return false;
    const int header = HeaderSize();
    // Counts back from the queue's end to the header. With 16-bit id and length, a 4-byte payload
    // makes messageLength 8; at queue length 20 the message starts at 12, the payload is 20 - 12 -
    // 4 = 4, and the length field lies at 14.
    const int64_t start = send_.length - send_.messageLength;
    // A message whose header did not fit has nothing to patch; writing into it would land past the queue.
    if (start < 0 || send_.messageLength < header || start + header > send_.capacity)
        return false;
    const int64_t payload = send_.messageLength - header;
    // From here on messageLength leaves out the header, so the header can be found only once for
    // each BeginMessage.
    send_.messageLength = payload;
    uint8_t* field = send_.data + start + (wideIds_ ? 2 : 1);
    if (wideLengths_)
        WriteU32LE(static_cast<uint32_t>(payload), field);
    else
        WriteU16LE(static_cast<uint16_t>(payload), field);
    return true;
}

// Sends the characters without terminator, id or length, and flushes them at once. The result is
// the number of bytes queued, 0 if they did not fit.
int PacketBuffer::WriteRawString(const char* text) {
    if (!IsOpen() || !text)
        return 0;
    const int n = WriteBytes(text, static_cast<int>(std::strlen(text)));
    FlushRaw();
    return n;
}

int PacketBuffer::WriteRaw(const void* source, int n) {
    if (!IsOpen())
        return 0;
    const int written = WriteBytes(source, n);
    FlushRaw();
    return written;
}

// ---------------------------------------------------------------------------------------------
// Whole-message senders

bool PacketBuffer::SendEmpty(int id) {
    if (!IsOpen())
        return false;
    BeginMessage(id);
    // EndMessage decides what happens to the finished message, and its result is returned:
    // RecordingBuffer, for one, only patches the length and keeps the bytes.
    return EndMessage();
}

bool PacketBuffer::SendUInt8(int id, uint8_t value) {
    if (!IsOpen())
        return false;
    BeginMessage(id);
    WriteUInt8(value);
    return EndMessage();
}

bool PacketBuffer::SendFlag(int id) {
    return SendUInt8(id, 1);
}

bool PacketBuffer::SendPvpFlag(bool enabled) {
    if (!IsOpen())
        return false;
    // The id is fixed here, unlike in the other senders.
    BeginMessage(2189);
    WriteBool(enabled);
    return EndMessage();
}

bool PacketBuffer::SendInt16(int id, int16_t value) {
    // The cast keeps the bits, so -1 is sent as FF FF and reads back as -1 through a signed 16-bit
    // cast.
    return SendUInt16(id, static_cast<uint16_t>(value));
}

bool PacketBuffer::SendUInt16(int id, uint16_t value) {
    if (!IsOpen())
        return false;
    BeginMessage(id);
    WriteUInt16(value);
    return EndMessage();
}

bool PacketBuffer::SendInt32(int id, int32_t value) {
    return SendUInt32(id, static_cast<uint32_t>(value));
}

bool PacketBuffer::SendUInt32(int id, uint32_t value) {
    if (!IsOpen())
        return false;
    BeginMessage(id);
    WriteUInt32(value);
    return EndMessage();
}

bool PacketBuffer::SendFloat(int id, float value) {
    if (!IsOpen())
        return false;
    BeginMessage(id);
    WriteFloat(value);
    return EndMessage();
}

bool PacketBuffer::SendDouble(int id, double value) {
    if (!IsOpen())
        return false;
    BeginMessage(id);
    WriteDouble(value);
    return EndMessage();
}

bool PacketBuffer::SendString(int id, const char* text) {
    if (!IsOpen())
        return false;
    BeginMessage(id);
    WriteString(text);
    return EndMessage();
}

bool PacketBuffer::SendFixedString(int id, const char* text, int n) {
    if (!IsOpen())
        return false;
    BeginMessage(id);
    // The payload takes n bytes whatever the text's length, so fields of this kind have a constant
    // size.
    WriteFixedString(text, n);
    return EndMessage();
}

bool PacketBuffer::SendBytes(int id, const void* source, int n) {
    if (!IsOpen())
        return false;
    BeginMessage(id);
    // With n of 0 or less nothing is added, and the message goes out with an empty payload.
    WriteBytes(source, n);
    return EndMessage();
}

// ---------------------------------------------------------------------------------------------
// Shared routines

void BoundedStrCopy(char* destination, const char* source, int size) {
    if (!destination || size < 1)
        return;
    if (!source) {
        std::memset(destination, 0, static_cast<size_t>(size));
        return;
    }
    // Looks at no more than size - 1 characters, so the source needs no terminator within that
    // range. With size 4, "pilot" becomes "pil". Bytes behind the terminator are left alone,
    // whereas a null source clears the whole destination.
    const size_t copy = strnlen(source, static_cast<size_t>(size - 1));
    std::memcpy(destination, source, copy);
    destination[copy] = '\0';
}

// Writes byte by byte, so the destination needs room for four bytes but no alignment.
void WriteU32LE(uint32_t value, uint8_t* destination) {
    for (int i = 0; i < 4; ++i)
        destination[i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteU16LE(uint16_t value, uint8_t* destination) {
    destination[0] = static_cast<uint8_t>(value);
    destination[1] = static_cast<uint8_t>(value >> 8);
}

float RandomFloat(float low, float high) {
    return static_cast<float>(low + (std::rand() / 32767.0) * (high - low));
}
