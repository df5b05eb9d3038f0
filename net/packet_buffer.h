// PacketBuffer: the receive and send byte queues of one server link, with the message framing and
// the typed little-endian field readers and writers that define the wire format.
#pragma once

#include <cstddef>
#include <cstdint>

// Called with the number of bytes a reader wanted when the open message had too few left.
using UnderflowCallback = void (*)(int wanted);

// One queue of bytes: used once for the receive side and once for the send side.
struct PacketBufferSide {
    int length = 0;             // receive: unread bytes; send: queued bytes
    int capacity = 0;           // size of data
    int64_t messageLength = 0;  // receive: payload length of the last parsed header; send: see BeginMessage
    int messageId = 0;
    int bytesLeft = 0;  // receive: unread bytes of the open message
    uint32_t tick = 0;  // receive: last arrival; send: last send attempt
    uint8_t* readPosition = nullptr;
    uint8_t* data = nullptr;  // malloc block owned by the buffer
};

class PacketBuffer {
public:
    static constexpr uint32_t kSideReceive = 1;
    static constexpr uint32_t kSideSend = 2;

    // Both sides get a block of size bytes (a failed allocation leaves that side with capacity 0).
    explicit PacketBuffer(int size);
    virtual ~PacketBuffer();
    PacketBuffer(const PacketBuffer&) = delete;
    PacketBuffer& operator=(const PacketBuffer&) = delete;

    // Copies the selected sides (kSideReceive | kSideSend) into target; unselected sides are freed
    // there. compact sizes the target blocks to the source's length (at least 10) instead of its capacity.
    virtual void CopyTo(PacketBuffer* target, bool wideLengths, uint32_t sides, bool compact);
    virtual void OnUnderflow(int wanted);
    // Hook for DispatchNext, called with the message open.
    virtual bool OnMessage() { return false; }
    // Starts a message on the send side: id and a zero length placeholder. Nothing when !IsOpen().
    virtual void BeginMessage(int id);
    // Ends and transmits the message; this class has no transport and returns false.
    virtual bool EndMessage() { return false; }
    virtual bool IsOpen() const { return true; }
    virtual bool FlushRaw() { return false; }

    void Reset();
    void SetUnderflowCallback(UnderflowCallback callback) { underflowCallback_ = callback; }

    // --- receive side, raw access
    void Consume(int n);
    void Skip(int n);
    // Appends n bytes after the unread bytes; returns n, or 0 when they do not fit (nothing is copied).
    int AppendReceived(const void* source, int n, bool countAsMessage);

    // --- receive side, framing
    bool ParseHeader();
    bool HasMessage();
    void OpenMessage();
    void CloseMessage();
    bool DispatchNext();
    // Payload of the open message (or of the message whose header lies at the read position).
    const uint8_t* GetReadPointer() const;
    int HeaderSize() const { return (wideIds_ ? 2 : 1) + (wideLengths_ ? 4 : 2); }

    // --- typed readers: 0 (false, 0.0) and nothing consumed when the open message is too short
    int8_t ReadInt8();
    uint8_t ReadUInt8();
    bool ReadBool();
    uint16_t ReadUInt16();
    int32_t ReadInt32();
    int32_t ReadLong() { return ReadInt32(); }
    uint32_t ReadUInt32();
    uint32_t ReadULong() { return ReadUInt32(); }
    float ReadFloat();
    double ReadDouble();
    int64_t ReadInt64();
    uint64_t ReadUInt64();

    // Copies up to n bytes of the open message (a null destination skips them).
    void ReadBytes(void* destination, int n);
    // Returns the number of bytes copied (0 on underflow).
    int ReadBytesInto(void* destination, int n);
    // A new malloc block (caller frees) with min(*count, bytes left) bytes, or all bytes left when
    // count is null or negative; the number taken is stored in *count. Null when nothing is left.
    uint8_t* ReadBytesCopy(int* count);
    // Reads a zero-terminated string field; copies at most size - 1 characters and zero-fills the
    // rest of destination. The whole field is consumed even when it was cut.
    void ReadString(char* destination, int size);
    // The string field in a new malloc block (caller frees), or null when nothing is left.
    char* ReadStringCopy();
    // Like ReadString without zero-filling the rest; copies at most capacity - 1 characters.
    void ReadStringUnbounded(char* destination, int capacity);
    // The next text line (before CR or LF) in a new malloc block (caller frees), or null when the
    // open message holds no line end. Unless peek, the line and its line end are consumed.
    char* ReadLine(bool peek);

    // --- send side: each writer returns the bytes written (0 when closed or full)
    int WriteInt8(int8_t value) { return WriteUInt8(static_cast<uint8_t>(value)); }
    int WriteUInt8(uint8_t value);
    int WriteBool(bool value) { return WriteUInt8(value ? 1 : 0); }
    int WriteInt16(int16_t value) { return WriteUInt16(static_cast<uint16_t>(value)); }
    int WriteUInt16(uint16_t value);
    int WriteInt32(int32_t value) { return WriteUInt32(static_cast<uint32_t>(value)); }
    int WriteUInt32(uint32_t value);
    int WriteLong(int32_t value) { return WriteInt32(value); }
    int WriteULong(uint32_t value) { return WriteUInt32(value); }
    int WriteFloat(float value);
    int WriteDouble(double value);
    int WriteInt64(int64_t value) { return WriteUInt64(static_cast<uint64_t>(value)); }
    int WriteUInt64(uint64_t value);
    // The characters and the terminator (a null text writes an empty string).
    int WriteString(const char* text);
    // n bytes: at most n - 1 characters, zero-filled.
    int WriteFixedString(const char* text, int n);
    int WriteBytes(const void* source, int n);

    // Writes the payload length of the message under construction into its header.
    bool PatchLength();
    // Header-less writes followed by FlushRaw.
    int WriteRawString(const char* text);
    int WriteRaw(const void* source, int n);

    // --- whole-message senders: BeginMessage, at most one field, EndMessage; the result of EndMessage
    bool SendEmpty(int id);
    bool SendUInt8(int id, uint8_t value);
    bool SendFlag(int id);
    bool SendPvpFlag(bool enabled);
    bool SendInt16(int id, int16_t value);
    bool SendUInt16(int id, uint16_t value);
    bool SendInt32(int id, int32_t value);
    bool SendUInt32(int id, uint32_t value);
    bool SendLong(int id, int32_t value) { return SendInt32(id, value); }
    bool SendULong(int id, uint32_t value) { return SendUInt32(id, value); }
    bool SendFloat(int id, float value);
    bool SendDouble(int id, double value);
    bool SendString(int id, const char* text);
    bool SendFixedString(int id, const char* text, int n);
    bool SendBytes(int id, const void* source, int n);

    // --- state
    PacketBufferSide& ReceiveSide() { return receive_; }
    const PacketBufferSide& ReceiveSide() const { return receive_; }
    PacketBufferSide& SendSide() { return send_; }
    const PacketBufferSide& SendSide() const { return send_; }
    int BytesLeft() const { return receive_.bytesLeft; }
    int MessageId() const { return receive_.messageId; }
    bool IsMessageOpen() const { return messageOpen_; }
    bool WideIds() const { return wideIds_; }
    void SetWideIds(bool on) { wideIds_ = on; }
    bool WideLengths() const { return wideLengths_; }
    void SetWideLengths(bool on) { wideLengths_ = on; }
    bool RawStream() const { return rawStream_; }
    void SetRawStream(bool on) { rawStream_ = on; }
    bool KeepOpen() const { return keepOpen_; }
    void SetKeepOpen(bool on) { keepOpen_ = on; }
    bool CursorMode() const { return cursorMode_; }
    void SetCursorMode(bool on);
    int CursorOffset() const { return cursorOffset_; }
    uint32_t SidesPresent() const { return sidesPresent_; }
    // Bytes consumed from the receive side since construction: the stream position of the read position.
    int64_t ConsumedTotal() const { return consumedTotal_; }

protected:
    // Moves the unread bytes to the start of the receive block (cursor offset 0).
    void CompactReceive();
    // Bytes a reader may take: the open message's bytes left, never more than are unread.
    int Available() const { return receive_.bytesLeft < receive_.length ? receive_.bytesLeft : receive_.length; }
    // Unsigned little-endian value of width bytes; 0 and OnUnderflow(width) when too short.
    uint64_t ReadLE(int width);
    int WriteLE(uint64_t value, int width);
    // Length of the string field at the read position (terminator included); 0 when nothing is left.
    int StringFieldLength() const;

    PacketBufferSide receive_;
    PacketBufferSide send_;
    int cursorOffset_ = 0;
    uint32_t sidesPresent_ = kSideReceive | kSideSend;
    bool wideIds_ = true;
    bool wideLengths_ = false;
    bool rawStream_ = false;
    bool keepOpen_ = false;
    bool cursorMode_ = true;
    bool messageOpen_ = false;
    UnderflowCallback underflowCallback_ = nullptr;
    int64_t consumedTotal_ = 0;
};

// Copies min(size - 1, strlen(source)) characters and a terminator; a null source zero-fills all
// size bytes. Nothing happens when size < 1.
void BoundedStrCopy(char* destination, const char* source, int size);
void WriteU32LE(uint32_t value, uint8_t* destination);
void WriteU16LE(uint16_t value, uint8_t* destination);
// low + (rand() / 32767.0) * (high - low), from the C run-time generator.
float RandomFloat(float low, float high);
