// Two connectors against the local voice service in one process: logins and their refusals, channels, and one
// connector's test tone reaching the other's audio output.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/audio/record/record_backend.h"
#include "platform/os/time_source.h"
#include "platform/voice/service/service_local.h"
#include "tools/voice_service/voice_service.h"

namespace {

using namespace voice;
using voice::service::ServiceClient;

// Waits (bounded) until the predicate holds, letting the service's thread run.
template <class Fn>
bool WaitFor(Fn done) {
    // The deadline uses the steady clock, not os::TimeSource, so it still runs out when a test has
    // installed a manual clock that stands still.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        // The predicate is tried before the deadline is looked at, so it runs at least once. It
        // runs again every round, so predicates that read messages must keep what they found in
        // variables outside themselves.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Each test gets its own service, two registered accounts and a record audio system. The clients
// a_ and b_ are made by the tests themselves, because the capture source is chosen in the
// constructor.
class VoiceServiceTest : public testing::Test {
protected:
    void SetUp() override {
        // The port is not fixed here: Url() and Channel() read it back through Port(), so they are
        // usable only after this call.
        ASSERT_TRUE(service_.Start(0));
        service_.RegisterAccount("alice", "credential-a");
        service_.RegisterAccount("bob", "credential-b");
        ASSERT_EQ(audio::record::CreateSystem(&system_), audio::kOk);
        ASSERT_EQ(system_->Init(32, 0, nullptr), audio::kOk);
    }
    void TearDown() override {
        // The clients go first: they were given system_ and talk to service_, so both must still
        // exist while the clients are destroyed.
        a_.reset();
        b_.reset();
        service_.Stop();
        system_->Release();
        audio::record::Reset();
    }

    std::string Url() const { return "https://www.127.0.0.1:" + std::to_string(service_.Port()) + "/api2"; }
    std::string Channel(int n) const {
        return "sip:confctl-" + std::to_string(n) + "@127.0.0.1:" + std::to_string(service_.Port());
    }

    // Messages read while waiting, kept for the checks.
    std::vector<Message> seen_;

    // Issues the request and waits for its answer.
    Message Answer(ServiceClient& client, const Request& request) {
        EXPECT_TRUE(client.IssueRequest(request));
        // The answer is recognised by its response type alone, not by cookie or handle, so a test
        // must not leave another request of the same kind unanswered on this client.
        const int type = ResponseTypeOf(request);
        // After a timeout this default message is returned, and its returnCode 0 equals kRcOk. The
        // EXPECT_TRUE around the wait is what records the failure.
        Message answer;
        EXPECT_TRUE(WaitFor([&] {
            Message m;
            while (client.GetMessage(&m)) {
                // The answer itself is stored too, so seen_ holds everything read here in order of
                // arrival. Reading stops at the answer; what is queued behind it stays in the
                // client for the next read.
                seen_.push_back(m);
                if (m.type == kMessageResponse && m.responseType == type) {
                    answer = m;
                    return true;
                }
            }
            return false;
        })) << RequestName(request);
        return answer;
    }

    // Connector, login and session group: the group handle ("" on a failure on the way).
    std::string LogIn(ServiceClient& client, const std::string& account, const std::string& credential) {
        // Each step needs the handle from the one before: the connector handle goes into the
        // login, the account handle into the group. Any refusal ends the chain with "".
        const Message connector =
            Answer(client, ConnectorCreateRequest{"1", "Zentrix", Url(), 12000, 16000, 0, "Logs\\", "vx_", ".txt"});
        if (connector.returnCode != kRcOk)
            return "";
        const Message login =
            Answer(client, AccountLoginRequest{"1", connector.resultHandle, account, credential, 2, 100});
        if (login.returnCode != kRcOk)
            return "";
        return Answer(client, SessionGroupCreateRequest{"", login.resultHandle, 0}).resultHandle;
    }

    // The names follow the order of the alternatives in Request, since index() picks the entry:
    // AccountLoginRequest is alternative 2 and gives "login". A new request kind needs its name at
    // the same place.
    static const char* RequestName(const Request& r) {
        static const char* names[] = {
            "connector create", "shutdown", "login",       "logout", "group create", "group terminate", "add",
            "remove",           "set tx",   "set tx none", "mute",   "mic",          "speaker",         "info",
            "position"};
        return names[r.index()];
    }

    voicesvc::VoiceService service_;
    audio::System* system_ = nullptr;
    std::unique_ptr<ServiceClient> a_, b_;
};

TEST_F(VoiceServiceTest, AToneSpokenIntoOneConnectorIsHeardByTheOtherAtItsPositionUntilMuted) {
    // The clock is installed before the clients are made, and only the two loops below move it, 20
    // ms a step, which is the length of one voice frame.
    os::ManualTimeSource clock;
    os::ScopedTimeSource useClock(clock);
    a_ = std::make_unique<ServiceClient>(system_, "tone:440");
    b_ = std::make_unique<ServiceClient>(system_, "silence");
    const std::string groupA = LogIn(*a_, "alice", "credential-a");
    const std::string groupB = LogIn(*b_, "bob", "credential-b");
    ASSERT_FALSE(groupA.empty());
    ASSERT_FALSE(groupB.empty());
    // Both sessions name Channel(7), which puts alice and bob in one channel although they belong
    // to different connectors and groups.
    const Message sessionA = Answer(*a_, SessionGroupAddSessionRequest{"2", 2, groupA, Channel(7), "", "", 1});
    const Message sessionB = Answer(*b_, SessionGroupAddSessionRequest{"2", 2, groupB, Channel(7), "", "", 1});
    ASSERT_EQ(sessionA.returnCode, kRcOk);
    ASSERT_EQ(sessionB.slotCookie, 2);
    // The values are exact in binary, so turning them from double to float loses nothing. The y is
    // negative so that the sign change on playback shows.
    SessionSet3DPositionRequest where;
    where.cookie = "1";
    where.sessionHandle = sessionA.resultHandle;
    where.speakerPosition = {200.5, -1.25, 190.0};
    ASSERT_EQ(Answer(*a_, where).returnCode, kRcOk);
    // Only A selects a session to transmit into; B issues no such request and just listens.
    ASSERT_EQ(Answer(*a_, SessionGroupSetTxSessionRequest{"", 2, sessionA.resultHandle, groupA}).returnCode, kRcOk);

    // Half a second of A's voice, 20 ms at a time; B plays what arrives.
    bool bHeardASpeaking = false;
    audio::Channel* played = nullptr;
    auto pump = [&] {
        Message m;
        // A's messages must be drained even where they do not matter, because GetMessage is also
        // what sends captured frames out. A goes before B so that B may already find the new
        // frame.
        while (a_->GetMessage(&m))
            seen_.push_back(m);
        while (b_->GetMessage(&m)) {
            // rfind with start 0 can match only at the beginning, so this tests for the prefix and
            // leaves the port out of the comparison.
            if (m.type == kMessageEvent && m.eventType == kEvtParticipantUpdated &&
                m.participantUri.rfind("sip:alice@", 0) == 0 && m.isSpeaking && m.energy > 0.2)
                bHeardASpeaking = true;
            seen_.push_back(m);
        }
        // The stream is pulled only when a whole frame waits, so what it delivered is the voice, not silence.
        service::Speaker* s = b_->GetPlayback().Find("sip:alice@127.0.0.1:" + std::to_string(service_.Port()));
        // 960 samples are 20 ms at 48 kHz.
        if (s && s->Queued() >= 960)
            system_->Update();
        // The speaker is looked up afresh on every pump and the channel becomes null when it is
        // gone, so later code must check played before using it.
        played = s ? s->channel : nullptr;
    };
    // 25 steps of 20 ms give 500 ms of captured tone.
    for (int i = 0; i < 25; ++i) {
        clock.AdvanceMilliseconds(20);
        pump();
    }
    // The clock stands still here; further pumping only collects what is still on its way through
    // the service's thread.
    ASSERT_TRUE(WaitFor([&] {
        pump();
        // 1920 bytes are one frame of 960 samples at two bytes each. Asking for 20 frames, 38400
        // bytes, leaves a margin of five below the 25 steps.
        return played && bHeardASpeaking && audio::record::DeliveredPcm(played).size() >= 20 * 1920;
    }));
    const std::vector<uint8_t> pcm = audio::record::DeliveredPcm(played);
    // Opus is lossy, so the samples cannot be compared directly. Instead the power at 440 Hz must
    // be over 20 times that at nearby frequencies and at the octaves; 880 Hz would also rise if
    // the tone were distorted.
    const double at440 = audio::record::TonePower(pcm, 48000, 440);
    for (double other : {220.0, 330.0, 550.0, 880.0})
        EXPECT_GT(at440, 20 * audio::record::TonePower(pcm, 48000, other)) << other;
    // Played at A's position: the service's (x, y, z) is the audio system's (x, -y, z).
    const audio::record::ChannelState state = audio::record::GetChannelState(played);
    EXPECT_FLOAT_EQ(state.position.x, 200.5f);
    EXPECT_FLOAT_EQ(state.position.y, 1.25f);
    EXPECT_FLOAT_EQ(state.position.z, 190.0f);
    // B's group announced itself ready (event 22).
    EXPECT_TRUE(std::any_of(seen_.begin(), seen_.end(), [&](const Message& m) {
        return m.type == kMessageEvent && m.eventType == kEvtSessionGroupAdded && m.sessionGroupHandle == groupB;
    }));
    // A hears itself speaking too, through the same event.
    EXPECT_TRUE(std::any_of(seen_.begin(), seen_.end(), [&](const Message& m) {
        return m.eventType == kEvtParticipantUpdated && m.sessionHandle == sessionA.resultHandle && m.isSpeaking;
    }));

    // Muted, A sends nothing more and B hears A stop.
    ASSERT_EQ(Answer(*a_, ConnectorMuteLocalMicRequest{"", "", 1}).returnCode, kRcOk);
    bool bHeardAStop = false;
    // Only B is read here, and its queue is drained completely each round; the flag stays set once
    // a stop was seen.
    ASSERT_TRUE(WaitFor([&] {
        Message m;
        while (b_->GetMessage(&m))
            if (m.eventType == kEvtParticipantUpdated && m.participantUri.rfind("sip:alice@", 0) == 0 && !m.isSpeaking)
                bHeardAStop = true;
        return bHeardAStop;
    }));
    // The count is taken after B heard the stop, so it serves as the baseline for the muted half
    // second that follows. More than 10 is a loose floor for the 25 steps above.
    const uint64_t received = service_.GetStats().framesReceived;
    EXPECT_GT(received, 10u);
    for (int i = 0; i < 25; ++i) {
        clock.AdvanceMilliseconds(20);
        pump();
    }
    // The service has answered a request sent after those frames would have gone, so none is in flight.
    ASSERT_EQ(Answer(*a_, where).returnCode, kRcOk);
    EXPECT_EQ(service_.GetStats().framesReceived, received);
    // Its owner saw it all, in order, and no credential.
    std::vector<std::string> lines = service_.TakeEvents();
    // The order is fixed because Answer waits for each reply before the next request goes out:
    // alice logs in before bob and joins before him.
    const std::vector<std::string> want = {"login alice", "login bob", "join alice " + Channel(7),
                                           "join bob " + Channel(7), "speaking alice 1"};
    // This has to be an ASSERT: the next line builds a range of five entries, which needs at least
    // that many. The extra one is the stop after muting.
    ASSERT_GE(lines.size(), want.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), want);
    // A stall of a second on a loaded machine may end and restart the talk in between.
    for (size_t i = want.size(); i < lines.size(); ++i)
        EXPECT_EQ(lines[i], (i - want.size()) % 2 == 0 ? "speaking alice 0" : "speaking alice 1");
    // However often the talk restarted, the last entry must be the stop: entries 5, 7, 9 are stops
    // and 6, 8 are starts.
    EXPECT_EQ(lines.back(), "speaking alice 0");
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("credential"), std::string::npos) << line;
    // The call above handed the lines over and emptied the list, and nothing has happened since.
    EXPECT_TRUE(service_.TakeEvents().empty());
}

TEST_F(VoiceServiceTest, LoginsNeedTheRegisteredCredentialAndServicesMustBeLocal) {
    a_ = std::make_unique<ServiceClient>(system_, "silence");
    const Message connector =
        Answer(*a_, ConnectorCreateRequest{"1", "Zentrix", Url(), 12000, 16000, 0, "Logs\\", "vx_", ".txt"});
    ASSERT_EQ(connector.returnCode, kRcOk);
    // The rows cover another account's credential, an empty one, one with a trailing space, an
    // unknown account with a credential valid elsewhere, and nothing at all. The comparison must
    // be exact, without trimming.
    struct Row {
        const char* account;
        const char* credential;
    } refused[] = {
        {"alice", "credential-b"}, {"alice", ""}, {"alice", "credential-a "}, {"carol", "credential-a"}, {"", ""}};
    for (const Row& row : refused)
        EXPECT_EQ(Answer(*a_, AccountLoginRequest{"1", connector.resultHandle, row.account, row.credential, 2, 100})
                      .returnCode,
                  kRcBadCredentials)
            << row.account << "/" << row.credential;
    // Checked before the next requests, so the count is exactly the five rows.
    EXPECT_EQ(service_.GetStats().loginsRefused, std::size(refused));
    // A handle of another connector is not this one's.
    EXPECT_EQ(Answer(*a_, AccountLoginRequest{"1", "connector-999", "alice", "credential-a", 2, 100}).returnCode,
              kRcBadHandle);
    // The same connector still accepts a good login after five refusals.
    const Message login =
        Answer(*a_, AccountLoginRequest{"1", connector.resultHandle, "alice", "credential-a", 2, 100});
    ASSERT_EQ(login.returnCode, kRcOk);
    // A forgotten account cannot log in again.
    service_.ForgetAccount("alice");
    EXPECT_EQ(Answer(*a_, AccountLoginRequest{"1", connector.resultHandle, "alice", "credential-a", 2, 100}).returnCode,
              kRcBadCredentials);

    // Other hosts are never dialled; a local port with nobody behind it fails the same way.
    for (const std::string url :
         {"https://www.10.1.2.3:7002/api2", "https://www.voice.example/api2", "https://www.127.0.0.1:1/api2"}) {
        // Every address gets a fresh client, so no connector from an earlier round can influence
        // the answer.
        b_ = std::make_unique<ServiceClient>(system_, "silence");
        EXPECT_EQ(Answer(*b_, ConnectorCreateRequest{"1", "Zentrix", url, 12000, 16000, 0, "", "", ""}).returnCode,
                  kRcNoService)
            << url;
        // Without a connector every request is answered as failed.
        EXPECT_EQ(Answer(*b_, AccountLoginRequest{"1", "c", "alice", "x", 2, 100}).returnCode, kRcNotConnected);
    }
}

TEST_F(VoiceServiceTest, SessionsFollowTheGroupAndShutdownEndsTheConnector) {
    a_ = std::make_unique<ServiceClient>(system_, "silence");
    const std::string group = LogIn(*a_, "alice", "credential-a");
    ASSERT_FALSE(group.empty());
    EXPECT_EQ(Answer(*a_, SessionGroupAddSessionRequest{"2", 0, group, "mailto:x", "", "", 1}).returnCode, kRcBadUri);
    // Slot 0 was named by the refused add just before and is still free for this one.
    const Message s0 = Answer(*a_, SessionGroupAddSessionRequest{"2", 0, group, Channel(3), "", "", 1});
    ASSERT_EQ(s0.returnCode, kRcOk);
    // A different slot does not help: the group may hold a channel only once.
    EXPECT_EQ(Answer(*a_, SessionGroupAddSessionRequest{"2", 1, group, Channel(3), "", "", 1}).returnCode,
              kRcAlreadyInChannel);
    const Message removed = Answer(*a_, SessionGroupRemoveSessionRequest{"3", 0, s0.resultHandle, group});
    EXPECT_EQ(removed.returnCode, kRcOk);
    // An unset slotCookie is -1, so 0 shows that the request's slot came back.
    EXPECT_EQ(removed.slotCookie, 0);
    EXPECT_EQ(Answer(*a_, SessionGroupRemoveSessionRequest{"3", 0, s0.resultHandle, group}).returnCode, kRcBadHandle);
    // Ending the group ends its sessions: each one's end comes as event 25.
    const Message s3 = Answer(*a_, SessionGroupAddSessionRequest{"2", 3, group, Channel(4), "", "", 1});
    ASSERT_EQ(Answer(*a_, SessionGroupTerminateRequest{"", group}).returnCode, kRcOk);
    // Answer stops reading at the terminate response, so finding the event in seen_ also shows
    // that it arrived before that response.
    EXPECT_TRUE(std::any_of(seen_.begin(), seen_.end(), [&](const Message& m) {
        return m.type == kMessageEvent && m.eventType == kEvtSessionRemoved && m.sessionHandle == s3.resultHandle;
    }));
    // Local settings are answered by the connector itself.
    Answer(*a_, ConnectorSetLocalMicVolumeRequest{"4", "", 60});
    const Message info = Answer(*a_, ConnectorGetLocalAudioInfoRequest{"1", ""});
    EXPECT_EQ(info.micLevel, 60);
    // No request here sets the speaker level; 50 is its starting value.
    EXPECT_EQ(info.speakerLevel, 50);
    // LogIn returns only the group handle. The connector's handle is taken from the first message
    // of the test, which answers LogIn's first request; the next line makes sure of it.
    const Message connector = seen_.front();
    ASSERT_EQ(connector.responseType, kRespConnectorCreate);
    EXPECT_EQ(Answer(*a_, ConnectorShutdownRequest{"1", connector.resultHandle, ""}).returnCode, kRcOk);
    // After the shutdown the request fails for want of a connector, whatever the account handle
    // says.
    EXPECT_EQ(Answer(*a_, SessionGroupCreateRequest{"", "account-1", 0}).returnCode, kRcNotConnected);
}

}  // namespace

namespace {

// The voice here comes from the service itself, without a second client or login, and no manual
// clock is installed.
TEST_F(VoiceServiceTest, TheServicesOwnTalkerSpeaksItsToneIntoItsChannel) {
    b_ = std::make_unique<ServiceClient>(system_, "silence");
    const std::string group = LogIn(*b_, "bob", "credential-b");
    ASSERT_EQ(Answer(*b_, SessionGroupAddSessionRequest{"2", 2, group, Channel(9), "", "", 1}).returnCode, kRcOk);
    service_.AddTalker({"talker", Channel(9), 4.0f, 5.0f, 6.0f, 440, 1.0, 5.0});
    // The participant URI is built from the talker's name and the service's port, and serves both
    // for the events and for finding the speaker.
    const std::string talker = "sip:talker@127.0.0.1:" + std::to_string(service_.Port());
    bool speaking = false;
    audio::Channel* played = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        Message m;
        // The or keeps the flag set if the talker stops again before enough audio was played.
        while (b_->GetMessage(&m))
            speaking |= m.eventType == kEvtParticipantUpdated && m.participantUri == talker && m.isSpeaking;
        service::Speaker* s = b_->GetPlayback().Find(talker);
        if (s && s->Queued() >= 960)
            system_->Update();
        played = s ? s->channel : nullptr;
        // Ten frames of 1920 bytes are 200 ms of sound.
        return speaking && played && audio::record::DeliveredPcm(played).size() >= 10 * 1920;
    }));
    const std::vector<uint8_t> pcm = audio::record::DeliveredPcm(played);
    EXPECT_GT(audio::record::TonePower(pcm, 48000, 440), 20 * audio::record::TonePower(pcm, 48000, 660));
    // The talker's y of 5 is played at -5, the same change of sign as for a client's position.
    EXPECT_FLOAT_EQ(audio::record::GetChannelState(played).position.y, -5.0f);
}

}  // namespace
