// The voice service's frames: every kind written and read back, streams cut anywhere, and hostile lengths.
#include <gtest/gtest.h>

#include "platform/audio/record/record_backend.h"
#include "platform/os/byte_order.h"
#include "platform/voice/service/service_local.h"
#include "platform/voice/voice_protocol.h"

namespace {

using namespace voice::wire;

// The order matters to the round-trip test, which picks frames by index: 0 is the request carrying
// a credential, 2 the response, 4 the received audio frame and 5 the full-sized one. New samples
// belong at the end.
std::vector<Frame> SampleFrames() {
    AudioFrame in;
    in.incoming = true;
    in.sessionHandle = "session-4";
    in.speakerUri = "sip:alice@127.0.0.1:7302";
    in.x = 1.5f, in.y = -2.0f, in.z = 3.25f;
    in.sequence = 77;
    in.opus = {1, 2, 3, 250};
    AudioFrame out;
    out.energy = 0.35f;
    out.sequence = 9;
    // Fills the packet to exactly kMaxOpusBytes, the largest payload that must pass through the
    // writer and reader uncut.
    out.opus.assign(kMaxOpusBytes, 0x5A);
    return {RequestFrame{7, 3, "connector-1", "alice", "credential", 0, 0, 0},
            RequestFrame{8, 28, "session-2", "", "", 1.0f, -2.0f, 0.5f},
            ResponseFrame{7, 3, -5, "account-2"},
            EventFrame{28, "group-3", "session-4", "sip:alice@d", 1, 0.2f},
            in,
            out,
            TalkEndFrame{}};
}

// Compares the bytes the writer makes of both frames, so the structs need no equality of their
// own. The index check keeps two different kinds apart before the bytes count.
bool SameFrame(const Frame& a, const Frame& b) {
    std::vector<uint8_t> x, y;
    WriteFrame(a, &x);
    WriteFrame(b, &y);
    return a.index() == b.index() && x == y;
}

TEST(VoiceProtocolTest, EveryFrameKindReadsBackWhetherItArrivesWholeOrByteByByte) {
    std::vector<uint8_t> stream;
    for (const Frame& f : SampleFrames())
        WriteFrame(f, &stream);
    // One feed of everything, then single bytes, then sevens, so that cuts fall inside length
    // prefixes, texts and audio payloads alike.
    for (size_t chunk : {stream.size(), size_t{1}, size_t{7}}) {
        SCOPED_TRACE(chunk);
        FrameReader reader;
        std::vector<Frame> got;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            reader.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
            Frame f;
            FrameReader::Result r;
            // Drained until no frame is left, because one feed may complete several frames (all
            // seven when the stream arrives whole) or none.
            while ((r = reader.Next(&f)) == FrameReader::kFrame)
                got.push_back(f);
            // Running out of bytes in the middle of a frame must read as kNeedMore, never as kBad,
            // whatever the cut.
            ASSERT_EQ(r, FrameReader::kNeedMore);
        }
        const std::vector<Frame> want = SampleFrames();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(SameFrame(got[i], want[i])) << i;
        // SameFrame passes both sides through the writer, so a field the writer lost would go
        // unnoticed there. These checks against literals catch that for a few fields.
        EXPECT_EQ(std::get<RequestFrame>(got[0]).c, "credential");
        EXPECT_EQ(std::get<ResponseFrame>(got[2]).returnCode, -5);
        EXPECT_EQ(std::get<AudioFrame>(got[4]).speakerUri, "sip:alice@127.0.0.1:7302");
        EXPECT_EQ(std::get<AudioFrame>(got[5]).opus.size(), kMaxOpusBytes);
        EXPECT_EQ(reader.Buffered(), 0u);
    }
}

TEST(VoiceProtocolTest, OverlongFieldsAreCutByTheWriter) {
    std::vector<uint8_t> bytes;
    AudioFrame big;
    big.opus.assign(kMaxOpusBytes + 100, 1);
    WriteFrame(ResponseFrame{1, 1, 0, std::string(1000, 'h')}, &bytes);
    // The second frame follows in the same buffer to show that the cut text's length prefix agrees
    // with the bytes written. Were they to differ, the reader would lose its place and this frame
    // would not come out.
    WriteFrame(big, &bytes);
    FrameReader reader;
    reader.Feed(bytes.data(), bytes.size());
    Frame f;
    ASSERT_EQ(reader.Next(&f), FrameReader::kFrame);
    EXPECT_EQ(std::get<ResponseFrame>(f).handle.size(), kMaxText);
    ASSERT_EQ(reader.Next(&f), FrameReader::kFrame);
    EXPECT_EQ(std::get<AudioFrame>(f).opus.size(), kMaxOpusBytes);
}

// Each case spoils a valid event frame; the stream goes bad and stays bad.
TEST(VoiceProtocolTest, MalformedFramesMakeTheStreamBad) {
    // The offsets used below follow this frame's layout: the body length in bytes 0 to 3, the kind
    // in byte 4, the first text's 16-bit length at 7 and its characters from 9.
    std::vector<uint8_t> good;
    WriteFrame(EventFrame{22, "group-1", "", "", 0, 0.0f}, &good);
    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>&);
    } cases[] = {
        {"LengthZero", [](std::vector<uint8_t>& b) { os::StoreLE32(b.data(), 0); }},
        {"LengthBeyondCap", [](std::vector<uint8_t>& b) { os::StoreLE32(b.data(), kMaxFrameBody + 1); }},
        {"UnknownKind", [](std::vector<uint8_t>& b) { b[4] = 99; }},
        {"TrailingByte",
         [](std::vector<uint8_t>& b) {
             // The length prefix is raised to count the extra byte, since it covers everything
             // after its own four bytes. The body is then complete, but one byte longer than its
             // fields.
             b.push_back(0);
             os::StoreLE32(b.data(), static_cast<uint32_t>(b.size() - 4));
         }},
        {"TextLongerThanBody", [](std::vector<uint8_t>& b) { os::StoreLE16(b.data() + 7, 200); }},
        {"TextBeyondCap",
         [](std::vector<uint8_t>& b) {
             // Breaks the text cap alone: a text of exactly kMaxText gains one character at offset
             // 9, and both the text length and the frame length are brought into line. The frame
             // length is stored last because it is taken from the size after the insertion.
             std::vector<uint8_t> big;
             EventFrame e{22, std::string(kMaxText, 'g'), "", "", 0, 0.0f};
             WriteFrame(e, &big);
             os::StoreLE16(big.data() + 7, kMaxText + 1);
             big.insert(big.begin() + 9, 'g');
             os::StoreLE32(big.data(), static_cast<uint32_t>(big.size() - 4));
             b = big;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Spoils a copy, as the untouched frame is fed afterwards to show that valid bytes do not
        // revive a bad stream.
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        FrameReader reader;
        reader.Feed(bytes.data(), bytes.size());
        Frame f;
        EXPECT_EQ(reader.Next(&f), FrameReader::kBad);
        reader.Feed(good.data(), good.size());
        EXPECT_EQ(reader.Next(&f), FrameReader::kBad);
    }
}

TEST(VoiceProtocolTest, OnlyLoopbackServicesAreDialled) {
    using voice::service::ParseServiceAddress;
    using voice::service::ServiceAddress;
    struct Row {
        const char* url;
        bool ok;
        const char* host;
        uint16_t port;
    } rows[] = {
        {"https://www.127.0.0.1:7002/api2", true, "127.0.0.1", 7002},
        {"https://www.localhost/api2", true, "127.0.0.1", kDefaultPort},
        {"https://www.127.8.9.10:1/api2", true, "127.8.9.10", 1},
        {"https://www.[::1]:7002/api2", true, "::1", 7002},
        {"https://www.::1/api2", true, "::1", kDefaultPort},
        {"127.0.0.1:9", true, "127.0.0.1", 9},
        {"https://www.10.0.0.1:7002/api2", false, "", 0},
        {"https://www.voice.example/api2", false, "", 0},
        {"https://www.localhost.example.com/api2", false, "", 0},
        {"https://www.128.0.0.1/api2", false, "", 0},
        {"https://www.[::2]:7002/api2", false, "", 0},
        {"https://www.127.0.0.1:0/api2", false, "", 0},
        {"https://www.127.0.0.1:65536/api2", false, "", 0},
        {"https://www.127.0.0.1:70x/api2", false, "", 0},
        {"https://www.[::1/api2", false, "", 0},
        {"", false, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        ServiceAddress a;
        ASSERT_EQ(ParseServiceAddress(row.url, &a), row.ok);
        if (row.ok) {
            EXPECT_EQ(a.host, row.host);
            EXPECT_EQ(a.port, row.port);
        }
    }
}

}  // namespace

namespace {

// What a connector takes from a service that misbehaves: answers to nothing it asked are dropped, a flood of events
// is bounded, and energies outside 0..1 are clamped.
TEST(VoiceProtocolTest, AConnectorBoundsWhatAServiceSends) {
    audio::System* system = nullptr;
    ASSERT_EQ(audio::record::CreateSystem(&system), audio::kOk);
    {
        // The inner block destroys the client before the audio system is released, because its
        // playback was given that system's pointer.
        voice::service::ServiceClient client(system, "silence");
        std::vector<uint8_t> bytes;
        // No request was issued, so id 42 matches nothing pending.
        WriteFrame(ResponseFrame{42, voice::kRespAccountLogin, 0, "account-1"}, &bytes);
        for (int i = 0; i < 3000; ++i)
            WriteFrame(EventFrame{voice::kEvtParticipantUpdated, "g", "s", "sip:x@d", 1, i == 0 ? 7.5f : -1.0f},
                       &bytes);
        client.HandleIncoming(bytes.data(), bytes.size());
        voice::Message m;
        std::vector<voice::Message> got;
        while (client.GetMessage(&m))
            got.push_back(m);
        ASSERT_FALSE(got.empty());
        EXPECT_LE(got.size(), 1024u);
        EXPECT_EQ(got[0].type, voice::kMessageEvent);  // the unasked response never shows
        // The 7.5 was sent in the first event only, so finding it clamped to 1.0 at index 0 also
        // shows that the bound keeps the oldest events and turns away later ones. The next event's
        // -1.0 becomes 0.0.
        EXPECT_DOUBLE_EQ(got[0].energy, 1.0);
        EXPECT_DOUBLE_EQ(got[1].energy, 0.0);
    }
    system->Release();
    audio::record::Reset();
}

}  // namespace
