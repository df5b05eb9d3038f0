// Seeds of the voice protocol target: what the local voice service writes to a connector, by its own writer.
#include <cmath>

#include "platform/voice/voice_api.h"
#include "platform/voice/voice_codec.h"
#include "platform/voice/voice_protocol.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"

namespace fuzzseeds {

// Builds three byte streams by passing frames one after another to the wire writer, each stream
// with its own buffer. The login stream carries responses and a group event, the talk stream
// brackets three audio frames between two participant updates, and the removal stream is a single
// event. The handles repeat across the streams, so group-3 and session-4 mean the same group and
// session throughout.
std::vector<Seed> VoiceProtocolSeeds() {
    namespace wire = voice::wire;
    const std::string domain = "127.0.0.1:7302";
    std::vector<uint8_t> login, talk, removed;
    // The vector's element type is spelled out because a braced list mixing response and event
    // frames has no common type to deduce. The last response refuses a login and so carries an
    // empty handle.
    for (const wire::Frame& f :
         std::vector<wire::Frame>{wire::ResponseFrame{1, voice::kRespConnectorCreate, voice::kRcOk, "connector-1"},
                                  wire::ResponseFrame{2, voice::kRespAccountLogin, voice::kRcOk, "account-2"},
                                  wire::ResponseFrame{3, voice::kRespSessionGroupCreate, voice::kRcOk, "group-3"},
                                  wire::EventFrame{voice::kEvtSessionGroupAdded, "group-3", "", "", 0, 0.0f},
                                  wire::ResponseFrame{4, voice::kRespAccountLogin, voice::kRcBadCredentials, ""}})
        wire::WriteFrame(f, &login);
    // A talker's burst: its energy, then frames of a real tone.
    voice::FrameEncoder encoder;
    // Kept outside the loop so that each frame's tone resumes where the previous one stopped,
    // without a jump at the boundary.
    double phase = 0;
    wire::WriteFrame(
        wire::EventFrame{voice::kEvtParticipantUpdated, "group-3", "session-4", "sip:talker@" + domain, 1, 0.35f},
        &talk);
    for (uint32_t i = 0; i < 3; ++i) {
        float pcm[wire::kFrameSamples];
        voice::ToneSamples(pcm, wire::kFrameSamples, 440, 0.5f, &phase);
        wire::AudioFrame frame;
        frame.incoming = true;
        frame.sessionHandle = "session-4";
        frame.speakerUri = "sip:talker@" + domain;
        frame.x = 4, frame.y = 5, frame.z = 6;
        // Runs 0, 1, 2, in step with the order of encoding.
        frame.sequence = i;
        frame.opus = encoder.Encode(pcm);
        wire::WriteFrame(frame, &talk);
    }
    // Ends the burst: the same participant as in the opening update, with 1 and 0.35 now both
    // zero.
    wire::WriteFrame(
        wire::EventFrame{voice::kEvtParticipantUpdated, "group-3", "session-4", "sip:talker@" + domain, 0, 0.0f},
        &talk);
    wire::WriteFrame(wire::EventFrame{voice::kEvtSessionRemoved, "group-3", "session-4", "", 0, 0.0f}, &removed);
    return {{"login.bin", login}, {"talk.bin", talk}, {"removed.bin", removed}};
}

}  // namespace fuzzseeds
