// PacketBuffer: wire framing, typed readers with their underflow rule, string fields, writers and helpers.
#include "net/packet_buffer.h"
#include "net/packet_dvec3.h"
#include "tools/test_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Size asked for by the latest read that underflowed; -1 means that no read has done so since
// SetUp.
int g_underflowWanted = -1;
int g_underflowCalls = 0;
// The callback receives only the wanted size, so the results go into globals that the tests can
// look at.
void OnUnderflow(int wanted) {
    g_underflowWanted = wanted;
    ++g_underflowCalls;
}

// Copies everything queued for sending, headers included, so that it can be compared as a whole
// and stays valid when the buffer is written again.
Bytes SendBytes(const PacketBuffer& b) {
    return Bytes(b.SendSide().data, b.SendSide().data + b.SendSide().length);
}

// Appends a message with a 16-bit id and 16-bit length, then opens it.
void OpenPayload(PacketBuffer& b, const Bytes& payload, int id = 5) {
    // The low byte goes first in both fields: id 5 with three payload bytes gives 05 00 03 00. The
    // size is cut to 16 bits, so a payload has to stay below 65536 bytes and the buffer must not
    // be in wide-length mode.
    Bytes m = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(payload.size()),
               static_cast<uint8_t>(payload.size() >> 8)};
    m.insert(m.end(), payload.begin(), payload.end());
    ASSERT_EQ(b.AppendReceived(m.data(), static_cast<int>(m.size()), false), static_cast<int>(m.size()));
    // HasMessage has to succeed before OpenMessage; the tests keep to this order for every message
    // they open.
    ASSERT_TRUE(b.HasMessage());
    b.OpenMessage();
}

// Each test below is a class derived from this one with a Run method, and the TEST of the same
// name runs it once per row. The row is the cursor mode, so every expectation has to hold both
// when reading advances a cursor and when it moves the bytes down.
class PacketBufferTest : public ::testing::Test, public testrows::WithRow<bool> {
protected:
    void SetUp() override {
        // The mode is set while the buffer is still empty, before any bytes depend on it.
        buffer_.SetCursorMode(GetParam());
        buffer_.SetUnderflowCallback(OnUnderflow);
        g_underflowWanted = -1;
        g_underflowCalls = 0;
    }
    // The capacity matters to the append test, whose numbers are chosen around 256.
    PacketBuffer buffer_{256};
};

const bool kPacketBufferTestRows[] = {false, true};

const auto kPacketBufferTestName = [](const auto& info) { return info.param ? "Cursor" : "MoveDown"; };

// --- framing

class PacketBufferTestHeaderWithoutPayloadWaitsUntilTheRestArrives : public PacketBufferTest {
public:
    void Run() {
        const Bytes header = {0x2c, 0x01, 0x03, 0x00};  // id 300, 3 payload bytes
        buffer_.AppendReceived(header.data(), 4, false);
        // Four bytes are enough to parse the header (0x012c is 300), but the message counts as
        // present only when its payload is there too.
        EXPECT_TRUE(buffer_.ParseHeader());
        EXPECT_EQ(buffer_.ReceiveSide().messageId, 300);
        EXPECT_FALSE(buffer_.HasMessage());
        // A dispatch attempt on an incomplete message must leave the header in place, or the rest
        // of the payload would later be taken for a new header.
        EXPECT_FALSE(buffer_.DispatchNext());
        EXPECT_EQ(buffer_.ReceiveSide().length, 4);  // nothing consumed

        const Bytes rest = {0xaa, 0xbb, 0xcc};
        buffer_.AppendReceived(rest.data(), 3, false);
        ASSERT_TRUE(buffer_.HasMessage());
        buffer_.OpenMessage();
        EXPECT_EQ(buffer_.BytesLeft(), 3);
        EXPECT_EQ(buffer_.ReadUInt8(), 0xaa);
    }
};

TEST(PacketBufferTest, HeaderWithoutPayloadWaitsUntilTheRestArrives) {
    testrows::ForEachRow<PacketBufferTestHeaderWithoutPayloadWaitsUntilTheRestArrives>(kPacketBufferTestRows,
                                                                                       kPacketBufferTestName);
}

class PacketBufferTestMessagesFollowEachOtherWhateverTheHandlerRead : public PacketBufferTest {
public:
    void Run() {
        // Three messages; the handler reads one byte of the first, all of the second, more than the third has.
        const Bytes stream = {1, 0, 3, 0, 0x11, 0x12, 0x13,  //
                              2, 0, 2, 0, 0x21, 0x22,        //
                              3, 0, 1, 0, 0x31,              //
                              4, 0, 0, 0};
        buffer_.AppendReceived(stream.data(), static_cast<int>(stream.size()), false);
        ASSERT_TRUE(buffer_.HasMessage());
        buffer_.OpenMessage();
        EXPECT_EQ(buffer_.ReadUInt8(), 0x11);
        // Closing drops what the handler left unread, here 0x12 and 0x13, so that the next header
        // starts at the right byte.
        buffer_.CloseMessage();
        ASSERT_TRUE(buffer_.HasMessage());
        buffer_.OpenMessage();
        EXPECT_EQ(buffer_.MessageId(), 2);
        EXPECT_EQ(buffer_.ReadUInt16(), 0x2221);
        buffer_.CloseMessage();
        ASSERT_TRUE(buffer_.HasMessage());
        buffer_.OpenMessage();
        EXPECT_EQ(buffer_.ReadUInt32(), 0u);  // only one byte: underflow
        // The failed four-byte read consumed nothing, so the single byte is still there for a
        // smaller read.
        EXPECT_EQ(buffer_.ReadUInt8(), 0x31);
        buffer_.CloseMessage();
        ASSERT_TRUE(buffer_.HasMessage());
        // A message with length 0 is complete as soon as its header has arrived, and it can be
        // opened and closed like the others.
        buffer_.OpenMessage();
        EXPECT_EQ(buffer_.MessageId(), 4);
        EXPECT_EQ(buffer_.BytesLeft(), 0);
        buffer_.CloseMessage();
        // The four messages take 7 + 6 + 5 + 4 = 22 bytes, all consumed by now.
        EXPECT_EQ(buffer_.ReceiveSide().length, 0);
        EXPECT_FALSE(buffer_.HasMessage());
    }
};

TEST(PacketBufferTest, MessagesFollowEachOtherWhateverTheHandlerRead) {
    testrows::ForEachRow<PacketBufferTestMessagesFollowEachOtherWhateverTheHandlerRead>(kPacketBufferTestRows,
                                                                                        kPacketBufferTestName);
}

class PacketBufferTestAppendAfterPartialConsumptionKeepsTheUnreadBytes : public PacketBufferTest {
public:
    void Run() {
        // Fill most of the block, read part of it, then append enough to force the bytes to move down.
        Bytes first(200);
        for (size_t i = 0; i < first.size(); ++i)
            first[i] = static_cast<uint8_t>(i);
        buffer_.AppendReceived(first.data(), 200, true);
        // A null destination skips the bytes. That leaves 50 unread, the first of them with the
        // value 150.
        buffer_.ReadBytes(nullptr, 150);
        Bytes second(100, 0xee);
        // Only 56 bytes are free behind the 200, too few for 100 more, but 50 unread + 100 = 150
        // fits in 256 once the space already read is reclaimed.
        ASSERT_EQ(buffer_.AppendReceived(second.data(), 100, true), 100);
        EXPECT_EQ(buffer_.ReceiveSide().length, 150);
        EXPECT_EQ(buffer_.ReadUInt8(), 150);
        // Skips the last 49 old bytes, 151 to 199, so that the next read lands on the first new
        // one.
        buffer_.ReadBytes(nullptr, 49);
        EXPECT_EQ(buffer_.ReadUInt8(), 0xee);
        // Beyond the capacity nothing is appended.
        Bytes big(200);
        // There are 99 bytes unread and 99 + 200 is more than 256. The append is refused whole,
        // not cut to what would fit.
        EXPECT_EQ(buffer_.AppendReceived(big.data(), 200, true), 0);
    }
};

TEST(PacketBufferTest, AppendAfterPartialConsumptionKeepsTheUnreadBytes) {
    testrows::ForEachRow<PacketBufferTestAppendAfterPartialConsumptionKeepsTheUnreadBytes>(kPacketBufferTestRows,
                                                                                           kPacketBufferTestName);
}

class PacketBufferTestConsumeBeyondTheUnreadBytesEmptiesTheReceiveSide : public PacketBufferTest {
public:
    void Run() {
        const Bytes b = {1, 2, 3};
        buffer_.AppendReceived(b.data(), 3, false);
        // The count is limited to the three bytes present, so the length ends at 0 and not at -7.
        buffer_.Consume(10);
        EXPECT_EQ(buffer_.ReceiveSide().length, 0);
        EXPECT_FALSE(buffer_.ParseHeader());
    }
};

TEST(PacketBufferTest, ConsumeBeyondTheUnreadBytesEmptiesTheReceiveSide) {
    testrows::ForEachRow<PacketBufferTestConsumeBeyondTheUnreadBytesEmptiesTheReceiveSide>(kPacketBufferTestRows,
                                                                                           kPacketBufferTestName);
}

class PacketBufferTestReadPointerShowsThePayloadBeforeAndAfterOpening : public PacketBufferTest {
public:
    void Run() {
        const Bytes m = {9, 0, 2, 0, 0x77, 0x78};
        buffer_.AppendReceived(m.data(), 6, false);
        // Even before the message is opened, the pointer already skips the four header bytes.
        EXPECT_EQ(buffer_.GetReadPointer()[0], 0x77);
        ASSERT_TRUE(buffer_.HasMessage());
        buffer_.OpenMessage();
        EXPECT_EQ(buffer_.BytesLeft(), 2);
        EXPECT_EQ(buffer_.GetReadPointer()[1], 0x78);
    }
};

TEST(PacketBufferTest, ReadPointerShowsThePayloadBeforeAndAfterOpening) {
    testrows::ForEachRow<PacketBufferTestReadPointerShowsThePayloadBeforeAndAfterOpening>(kPacketBufferTestRows,
                                                                                          kPacketBufferTestName);
}

// --- typed readers

class PacketBufferTestReadersDecodeLittleEndianFields : public PacketBufferTest {
public:
    void Run() {
        const Bytes payload = {
            0xfe,                                            // int8 -2
            0x02,                                            // bool (any non-zero is true)
            0x34, 0x12,                                      // uint16 0x1234
            0xff, 0xff, 0xff, 0xff,                          // int32 -1
            0x78, 0x56, 0x34, 0x12,                          // uint32 0x12345678
            0x00, 0x00, 0xc0, 0x3f,                          // float 1.5
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xc0,  // double -2.5
            0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81,  // uint64
        };
        // The fields add up to 1 + 1 + 2 + 4 + 4 + 4 + 8 + 8 = 32 bytes, so BytesLeft reaching 0
        // confirms the width of each reader, including the four bytes of ReadULong.
        OpenPayload(buffer_, payload);
        EXPECT_EQ(buffer_.ReadInt8(), -2);
        EXPECT_TRUE(buffer_.ReadBool());
        EXPECT_EQ(buffer_.ReadUInt16(), 0x1234);
        EXPECT_EQ(buffer_.ReadInt32(), -1);
        EXPECT_EQ(buffer_.ReadULong(), 0x12345678u);
        EXPECT_EQ(buffer_.ReadFloat(), 1.5f);
        EXPECT_EQ(buffer_.ReadDouble(), -2.5);
        // The top byte 0x81 has its high bit set, which would show up if the value were put
        // together from sign-extended parts.
        EXPECT_EQ(buffer_.ReadUInt64(), 0x8102030405060708ull);
        EXPECT_EQ(buffer_.BytesLeft(), 0);
        // Reading exactly to the end of the payload is not an underflow.
        EXPECT_EQ(g_underflowCalls, 0);
    }
};

TEST(PacketBufferTest, ReadersDecodeLittleEndianFields) {
    testrows::ForEachRow<PacketBufferTestReadersDecodeLittleEndianFields>(kPacketBufferTestRows, kPacketBufferTestName);
}

class PacketBufferTestDoubleVectorsRoundTrip : public PacketBufferTest {
public:
    void Run() {
        buffer_.BeginMessage(7);
        WriteDVec3(buffer_, velmora::math::DVec3(-2.5, 1.0e9, 0.125));
        const Bytes sent = SendBytes(buffer_);
        // Guards the iterator arithmetic below, which counts back from the end and so does not
        // depend on the header size.
        ASSERT_GE(sent.size(), 24u);
        // The last 24 bytes are the three doubles; -2.5 is 0xC004000000000000.
        const Bytes x(sent.end() - 24, sent.end() - 16);
        EXPECT_EQ(x, (Bytes{0, 0, 0, 0, 0, 0, 0x04, 0xc0}));

        // The send and receive sides are separate, so the bytes just written can be fed back into
        // the same buffer.
        OpenPayload(buffer_, Bytes(sent.end() - 24, sent.end()));
        // Starting from 9 shows that each component is really overwritten, also by the zeros of
        // the second read.
        velmora::math::DVec3 v(9, 9, 9);
        ReadDVec3(buffer_, v);
        EXPECT_EQ(v.x, -2.5);
        EXPECT_EQ(v.y, 1.0e9);
        EXPECT_EQ(v.z, 0.125);
        ReadDVec3(buffer_, v);  // nothing left: every field reads as 0
        EXPECT_EQ(v.x, 0.0);
        EXPECT_EQ(v.z, 0.0);
    }
};

TEST(PacketBufferTest, DoubleVectorsRoundTrip) {
    testrows::ForEachRow<PacketBufferTestDoubleVectorsRoundTrip>(kPacketBufferTestRows, kPacketBufferTestName);
}

class PacketBufferTestShortFieldYieldsZeroAndKeepsItsBytes : public PacketBufferTest {
public:
    void Run() {
        OpenPayload(buffer_, {0x01, 0x02, 0x03});
        // Four bytes are wanted and three are left: the result is 0, the callback gets 4 and
        // nothing is consumed. The double then fails in the same way with 8, after which the
        // uint16 takes 01 02 and the bool takes 03.
        EXPECT_EQ(buffer_.ReadInt32(), 0);
        EXPECT_EQ(g_underflowWanted, 4);
        EXPECT_EQ(buffer_.BytesLeft(), 3);
        EXPECT_EQ(buffer_.ReadDouble(), 0.0);
        EXPECT_EQ(g_underflowWanted, 8);
        EXPECT_EQ(buffer_.ReadUInt16(), 0x0201);
        EXPECT_FALSE(buffer_.ReadBool() == false);  // 0x03
        EXPECT_FALSE(buffer_.ReadBool());           // nothing left
        EXPECT_EQ(g_underflowWanted, 1);
    }
};

TEST(PacketBufferTest, ShortFieldYieldsZeroAndKeepsItsBytes) {
    testrows::ForEachRow<PacketBufferTestShortFieldYieldsZeroAndKeepsItsBytes>(kPacketBufferTestRows,
                                                                               kPacketBufferTestName);
}

class PacketBufferTestReadersNeverReachIntoTheNextMessage : public PacketBufferTest {
public:
    void Run() {
        // Two messages back to back. After 0x10 is read, the block still holds five bytes, but
        // none of them belong to the open message.
        const Bytes stream = {1, 0, 1, 0, 0x10, 2, 0, 1, 0, 0x20};
        buffer_.AppendReceived(stream.data(), static_cast<int>(stream.size()), false);
        ASSERT_TRUE(buffer_.HasMessage());
        buffer_.OpenMessage();
        // Seven characters and the terminator fill the array, so the comparison below sees any
        // write.
        char text[8] = "xxxxxxx";
        EXPECT_EQ(buffer_.ReadUInt8(), 0x10);
        // Without the message limit this read would return the next header, 02 00 01 00, as a
        // number.
        EXPECT_EQ(buffer_.ReadUInt32(), 0u);
        // With no bytes left in the message, ReadString leaves the destination alone; it is not
        // zero-filled as it is for an empty string field.
        buffer_.ReadString(text, sizeof text);
        EXPECT_STREQ(text, "xxxxxxx");
        EXPECT_EQ(buffer_.ReadBytesCopy(nullptr), nullptr);
        buffer_.CloseMessage();
        ASSERT_TRUE(buffer_.HasMessage());
        buffer_.OpenMessage();
        EXPECT_EQ(buffer_.ReadUInt8(), 0x20);
    }
};

TEST(PacketBufferTest, ReadersNeverReachIntoTheNextMessage) {
    testrows::ForEachRow<PacketBufferTestReadersNeverReachIntoTheNextMessage>(kPacketBufferTestRows,
                                                                              kPacketBufferTestName);
}

// --- string and byte fields

struct StringCase {
    const char* name;
    Bytes payload;
    // Size of the destination, terminator included.
    int size;
    std::string expected;
    int nextByte;  // the byte read after the field, -1 for none left
};

// In "cut_to_size" a size of 3 keeps "ab" and the terminator, yet all six field bytes are skipped,
// so the next read gives 9. Without a terminator the field is taken to be the three bytes left,
// and the last of them gives way to the terminator: "xy".
const StringCase kReadStringTestCases[] = {StringCase{"fits", {'a', 'b', 0, 7}, 8, "ab", 7},
                                           StringCase{"cut_to_size", {'a', 'b', 'c', 'd', 'e', 0, 9}, 3, "ab", 9},
                                           StringCase{"empty_field", {0, 5}, 4, "", 5},
                                           StringCase{"no_terminator_takes_bytes_left", {'x', 'y', 'z'}, 8, "xy", -1},
                                           StringCase{"size_one", {'q', 0, 1}, 1, "", 1}};

TEST(ReadStringTest, CopiesWhatFitsAndSkipsTheWholeField) {
    for (const StringCase& c : kReadStringTestCases) {
        SCOPED_TRACE(c.name);
        PacketBuffer buffer(128);
        OpenPayload(buffer, c.payload);
        // Four extra bytes behind the stated size act as a guard area; the first is checked after
        // the read.
        std::vector<char> dest(static_cast<size_t>(c.size) + 4, '#');
        buffer.ReadString(dest.data(), c.size);
        EXPECT_EQ(std::string(dest.data()), c.expected);
        // The rest of the destination is zero-filled, nothing past it is touched.
        for (int i = static_cast<int>(c.expected.size()); i < c.size; ++i)
            EXPECT_EQ(dest[i], 0) << i;
        EXPECT_EQ(dest[c.size], '#');
        if (c.nextByte >= 0)
            EXPECT_EQ(buffer.ReadUInt8(), c.nextByte);
        else
            EXPECT_EQ(buffer.BytesLeft(), 0);
    }
}

class PacketBufferTestStringCopiesAndBytesCopies : public PacketBufferTest {
public:
    void Run() {
        OpenPayload(buffer_, {'h', 'i', 0, 'n', 'o', 'e', 'n', 'd', 1, 2, 3, 4, 5});
        // The copy is allocated for the caller, who releases it with free.
        char* s = buffer_.ReadStringCopy();
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, "hi");
        std::free(s);
        char small[4] = {'#', '#', '#', '#'};
        buffer_.ReadStringUnbounded(small, 3);  // "noend\1..." has no terminator before 5 bytes: cut at 2
        EXPECT_STREQ(small, "no");
        // The whole unterminated rest, ten bytes, counts as the field and is consumed although
        // only two characters were kept.
        EXPECT_EQ(buffer_.BytesLeft(), 0);

        PacketBuffer other(64);
        OpenPayload(other, {1, 2, 3, 4, 5});
        // The count works both ways: it says how many bytes are wanted and afterwards holds how
        // many were copied.
        int count = 2;
        uint8_t* block = other.ReadBytesCopy(&count);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(block[1], 2);
        std::free(block);
        uint8_t into[8] = {};
        // Eight are asked for but three remain, so 3, 4 and 5 are copied; a further call returns
        // 0.
        EXPECT_EQ(other.ReadBytesInto(into, 8), 3);
        EXPECT_EQ(into[2], 5);
        EXPECT_EQ(other.ReadBytesInto(into, 8), 0);
    }
};

TEST(PacketBufferTest, StringCopiesAndBytesCopies) {
    testrows::ForEachRow<PacketBufferTestStringCopiesAndBytesCopies>(kPacketBufferTestRows, kPacketBufferTestName);
}

class PacketBufferTestReadLineTakesOneLineEndOfOneOrTwoCharacters : public PacketBufferTest {
public:
    void Run() {
        const char text[] = "ab\r\ncd\nef";
        // Nine characters without the literal's own terminator, so the payload ends in "ef" with
        // nothing behind it.
        OpenPayload(buffer_, Bytes(text, text + 9));
        // With true the line is only looked at: the next call returns "ab" again, and this time
        // consumes it together with both characters of its line end.
        char* peek = buffer_.ReadLine(true);
        ASSERT_NE(peek, nullptr);
        EXPECT_STREQ(peek, "ab");
        std::free(peek);
        char* line = buffer_.ReadLine(false);
        EXPECT_STREQ(line, "ab");
        std::free(line);
        line = buffer_.ReadLine(false);
        EXPECT_STREQ(line, "cd");
        std::free(line);
        // A line without an end yields null and stays in the buffer, which is why two bytes
        // remain.
        EXPECT_EQ(buffer_.ReadLine(false), nullptr);  // "ef" has no line end
        EXPECT_EQ(buffer_.BytesLeft(), 2);
    }
};

TEST(PacketBufferTest, ReadLineTakesOneLineEndOfOneOrTwoCharacters) {
    testrows::ForEachRow<PacketBufferTestReadLineTakesOneLineEndOfOneOrTwoCharacters>(kPacketBufferTestRows,
                                                                                      kPacketBufferTestName);
}

// --- writers

class PacketBufferTestMessageIsFramedWithItsPayloadLength : public PacketBufferTest {
public:
    void Run() {
        buffer_.BeginMessage(0x0123);
        EXPECT_EQ(buffer_.WriteUInt8(0xab), 1);
        EXPECT_EQ(buffer_.WriteInt16(-2), 2);
        EXPECT_EQ(buffer_.WriteFloat(1.5f), 4);
        // The terminator is part of the field, so three characters count as 4.
        EXPECT_EQ(buffer_.WriteString("abc"), 4);
        // The length is filled in after the payload is written, when it is known: 1 + 2 + 4 + 4 =
        // 11. The four header bytes are not included.
        EXPECT_TRUE(buffer_.PatchLength());
        const Bytes expected = {0x23, 0x01, 11, 0, 0xab, 0xfe, 0xff, 0x00, 0x00, 0xc0, 0x3f, 'a', 'b', 'c', 0};
        EXPECT_EQ(SendBytes(buffer_), expected);
        EXPECT_EQ(buffer_.SendSide().messageLength, 11);
    }
};

TEST(PacketBufferTest, MessageIsFramedWithItsPayloadLength) {
    testrows::ForEachRow<PacketBufferTestMessageIsFramedWithItsPayloadLength>(kPacketBufferTestRows,
                                                                              kPacketBufferTestName);
}

class PacketBufferTestWideLengthsCarryLargePayloads : public PacketBufferTest {
public:
    void Run() {
        PacketBuffer big(80000);
        // Wide mode has to be set before BeginMessage, because it makes the header six bytes long:
        // two for the id and four for the length.
        big.SetWideLengths(true);
        Bytes payload(70000, 0x42);
        big.BeginMessage(1000);
        // 70000 is more than a 16-bit length can hold, so this payload needs the wide form.
        EXPECT_EQ(big.WriteBytes(payload.data(), 70000), 70000);
        ASSERT_TRUE(big.PatchLength());
        const uint8_t* d = big.SendSide().data;
        EXPECT_EQ(big.SendSide().length, 70006);
        // 70000 = 0x00011170
        EXPECT_EQ(Bytes(d, d + 6), (Bytes{0xe8, 0x03, 0x70, 0x11, 0x01, 0x00}));

        // The same bytes parse back as one message with wide lengths on.
        big.AppendReceived(d, 70006, false);
        ASSERT_TRUE(big.HasMessage());
        EXPECT_EQ(big.ReceiveSide().messageLength, 70000);
        // The same header read in narrow mode uses only the bytes 70 11 and gives 0x1170 = 4464.
        // Both ends therefore have to agree on the mode.
        big.SetWideLengths(false);
        ASSERT_TRUE(big.ParseHeader());
        EXPECT_EQ(big.ReceiveSide().messageLength, 0x1170);
    }
};

TEST(PacketBufferTest, WideLengthsCarryLargePayloads) {
    testrows::ForEachRow<PacketBufferTestWideLengthsCarryLargePayloads>(kPacketBufferTestRows, kPacketBufferTestName);
}

class PacketBufferTestFixedStringsAreZeroFilled : public PacketBufferTest {
public:
    void Run() {
        // In raw stream mode no message is begun, so the output holds just the fields, with no
        // header in front.
        buffer_.SetRawStream(true);
        EXPECT_EQ(buffer_.WriteFixedString("abc", 8), 8);
        // The stated size includes the terminator: "abcdefgh" in 4 bytes becomes "abc" and a zero.
        EXPECT_EQ(buffer_.WriteFixedString("abcdefgh", 4), 4);
        EXPECT_EQ(buffer_.WriteString("abc"), 4);
        EXPECT_EQ(SendBytes(buffer_), (Bytes{'a', 'b', 'c', 0, 0, 0, 0, 0, 'a', 'b', 'c', 0, 'a', 'b', 'c', 0}));
        EXPECT_EQ(buffer_.SendSide().messageLength, 0);  // raw stream bytes do not count into a message
    }
};

TEST(PacketBufferTest, FixedStringsAreZeroFilled) {
    testrows::ForEachRow<PacketBufferTestFixedStringsAreZeroFilled>(kPacketBufferTestRows, kPacketBufferTestName);
}

class PacketBufferTestFullSendSideRefusesFieldsThatDoNotFitButTakesSmallerOnes : public PacketBufferTest {
public:
    void Run() {
        // Room for the four header bytes and one four-byte field, nothing more.
        PacketBuffer small(8);
        small.BeginMessage(1);
        EXPECT_EQ(small.WriteUInt32(7), 4);
        // A refused write returns 0 and writes no part of the field, so the length stays at 8.
        EXPECT_EQ(small.WriteDouble(1.0), 0);
        EXPECT_EQ(small.WriteUInt16(9), 0);
        EXPECT_EQ(small.SendSide().length, 8);
        EXPECT_EQ(small.WriteUInt8(1), 0);
        ASSERT_TRUE(small.PatchLength());
        // The patched length is 4, since only the accepted field counts.
        EXPECT_EQ(SendBytes(small), (Bytes{1, 0, 4, 0, 7, 0, 0, 0}));
    }
};

TEST(PacketBufferTest, FullSendSideRefusesFieldsThatDoNotFitButTakesSmallerOnes) {
    testrows::ForEachRow<PacketBufferTestFullSendSideRefusesFieldsThatDoNotFitButTakesSmallerOnes>(
        kPacketBufferTestRows, kPacketBufferTestName);
}

class PacketBufferTestSendersOnABufferWithoutTransportReportNothingSent : public PacketBufferTest {
public:
    void Run() {
        // With no transport behind the buffer the result is false, but each sender still appends
        // its whole message behind the previous one. Id 2189 is 0x088d, hence the bytes 8d 08.
        EXPECT_FALSE(buffer_.SendString(5, "x"));
        EXPECT_FALSE(buffer_.SendPvpFlag(true));
        // The bytes are queued all the same: 5 {"x"} then 2189 {1}.
        EXPECT_EQ(SendBytes(buffer_), (Bytes{5, 0, 0, 0, 'x', 0, 0x8d, 0x08, 0, 0, 1}));
    }
};

TEST(PacketBufferTest, SendersOnABufferWithoutTransportReportNothingSent) {
    testrows::ForEachRow<PacketBufferTestSendersOnABufferWithoutTransportReportNothingSent>(kPacketBufferTestRows,
                                                                                            kPacketBufferTestName);
}

class PacketBufferTestCopyToTakesTheUnreadBytesAndTheSettings : public PacketBufferTest {
public:
    void Run() {
        const Bytes m = {7, 0, 2, 0, 1, 2, 8, 0};
        buffer_.AppendReceived(m.data(), 8, false);
        // Takes the id off the front, leaving six bytes that begin with the length byte 2.
        buffer_.Consume(2);
        // Written without BeginMessage, so the send side holds just these four bytes.
        buffer_.WriteUInt32(0xdeadbeef);
        // Four bytes would be too small for the six unread ones; CopyTo gives the target a block
        // of the size it needs.
        PacketBuffer target(4);
        buffer_.CopyTo(&target, true, PacketBuffer::kSideReceive | PacketBuffer::kSideSend, true);
        EXPECT_EQ(target.ReceiveSide().length, 6);
        EXPECT_EQ(target.ReceiveSide().capacity, 10);  // compact: max(6, 10)
        EXPECT_EQ(target.ReceiveSide().readPosition[0], 2);
        EXPECT_EQ(target.SendSide().length, 4);
        EXPECT_TRUE(target.WideLengths());
        // A side that is not named is removed from the target even if it was there before: its
        // data becomes null and later appends return 0.
        buffer_.CopyTo(&target, false, PacketBuffer::kSideSend, false);
        EXPECT_EQ(target.SidesPresent(), PacketBuffer::kSideSend);
        EXPECT_EQ(target.ReceiveSide().data, nullptr);
        EXPECT_EQ(target.AppendReceived(m.data(), 1, false), 0);
    }
};

TEST(PacketBufferTest, CopyToTakesTheUnreadBytesAndTheSettings) {
    testrows::ForEachRow<PacketBufferTestCopyToTakesTheUnreadBytesAndTheSettings>(kPacketBufferTestRows,
                                                                                  kPacketBufferTestName);
}

// --- helpers

TEST(BoundedStrCopyTest, CutsAndTerminatesAndZeroFillsForNull) {
    char d[16];
    std::memset(d, '#', sizeof d);
    // A null source counts as an empty string, and the zeros reach the end of the stated size.
    BoundedStrCopy(d, nullptr, 16);
    for (char c : d)
        EXPECT_EQ(c, 0);
    std::memset(d, '#', sizeof d);
    // The size includes the terminator, so 4 leaves room for three characters; d[4] is the first
    // byte that has to stay untouched.
    BoundedStrCopy(d, "abcdef", 4);
    EXPECT_STREQ(d, "abc");
    EXPECT_EQ(d[4], '#');
    // A size of 1 has room for the terminator alone.
    BoundedStrCopy(d, "xyz", 1);
    EXPECT_STREQ(d, "");
}

// Checks the byte order through the stored bytes themselves, so the result does not depend on the
// order the host uses.
TEST(LittleEndianTest, StoresLowByteFirst) {
    uint8_t b[4];
    WriteU32LE(0x11223344u, b);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{0x44, 0x33, 0x22, 0x11}));
    WriteU16LE(0xa1b2, b);
    EXPECT_EQ(b[0], 0xb2);
    EXPECT_EQ(b[1], 0xa1);
}

}  // namespace
