// The voice layer over the voice stand-in's recording backend: the requests each operation issues (fields and
// cookies), what each response and event does to the state and the handlers, the preconditions and the position
// threshold.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/log.h"
#include "platform/os/temp_dir.h"
#include "platform/voice/voice_api.h"
#include "sound/tests/voice_record_steps.h"
#include "sound/voice.h"

namespace {

// The handlers are plain functions with no user pointer, so what they report lands in these
// file-wide vectors. Tests compare a whole vector, so an extra report fails just as a missing one
// does. A field that a report does not concern is expected as -1, as in {-1, -1, 1} for a change
// of speaking alone.
std::vector<std::tuple<int, int, int>> g_states;  // login, session, speaking
std::vector<std::pair<int, int>> g_energies;      // kind, energy

// The uint8_t is widened to int on its way into the tuple, so a failed comparison prints a number
// and not a character.
void RecordState(int32_t login, int32_t session, uint8_t speaking) {
    g_states.emplace_back(login, session, speaking);
}
void RecordEnergy(int32_t kind, int32_t energy) {
    g_energies.emplace_back(kind, energy);
}

// Drives the voice layer through its public calls while the recording backend logs requests and
// hands back answers. An operation issues its request at once; the answer takes effect only when a
// poll reads it, so tests call, Drain, and then look at Issued or the recorded reports. gtest
// builds a new fixture per test, so the clock and the log mark start at 0, in step with the log
// that UseRecorder empties.
class VoiceTest : public ::testing::Test, protected voice_test::RecordSteps {
protected:
    // The recorder is chosen first so that the calls below act on it. Disabling before enabling
    // drops what an earlier test left in the layer, and the vectors are cleared last so that
    // nothing reported during the setup is counted.
    void SetUp() override {
        ASSERT_TRUE(UseRecorder());
        Voice_Disable();
        Voice_Enable("voice.test");
        Voice_InstallCallbacks(RecordState, RecordEnergy);
        g_states.clear();
        g_energies.clear();
    }
    // The layer is switched off while the recorder is still selected; only then does Restore go
    // back to the program's backend.
    void TearDown() override {
        Voice_Disable();
        Restore();
    }

    // Connector, login and session group, each answered by the recording backend.
    void LogInWithGroup() {
        // With automatic answers on, one call to the connector leads through to the login during
        // Drain. The unused Issued() result moves the log mark past these requests, so a test sees
        // only its own. A failed ASSERT returns from this helper alone; the test body still runs
        // on.
        voice::record::SetAutoRespond(true);
        ASSERT_EQ(Voice_InitializeConnector("alice", "s3cret"), 1);
        Drain();
        ASSERT_TRUE(Voice_IsLoggedIn());
        ASSERT_EQ(Voice_CreateSessionGroup(), 1);
        Drain();
        Issued();
        g_states.clear();
    }
    void Push(voice::Message m) { voice::record::PushMessage(m); }
    // Builds an answer as the service would deliver it. The tests use code 0 for success; the slot
    // cookie names the slot concerned and is left at kNoSlot for answers that belong to none.
    static voice::Message Response(int type, int code, const std::string& handle = "h", int slot = voice::kNoSlot) {
        voice::Message m;
        m.type = voice::kMessageResponse;
        m.responseType = type;
        m.returnCode = code;
        m.resultHandle = handle;
        m.slotCookie = slot;
        return m;
    }
    // The energy is a fraction that the layer reports in hundredths: 0.15 arrives at the handler
    // as 15.
    static voice::Message Participant(const std::string& uri, int speaking, double energy) {
        voice::Message m;
        m.type = voice::kMessageEvent;
        m.eventType = voice::kEvtParticipantUpdated;
        m.participantUri = uri;
        m.isSpeaking = speaking;
        m.energy = energy;
        return m;
    }
};

TEST_F(VoiceTest, EachOperationIssuesItsRequestWithItsFieldsAndCookies) {
    // The volumes are the player's and outlive a disabled voice service: this case sets the mic to 40 and expects the
    // start level of 55, so it starts from there (a repeated run would see its own 40).
    Voice_SetMicVolume(55);
    // No connector exists yet, so neither volume call issues a request: the first expected line is
    // connector_create, with number 1. The levels are remembered and sent once the connector
    // answers.
    Voice_SetSpeakerVolume(55);
    voice::record::SetAutoRespond(true);
    struct Step {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture; their arguments have to
        // be literals or locals of their own.
        void (*run)();
        std::vector<std::string> lines;
    };
    // A handle is the request's name plus its place in the log, counted from 1. The connector is
    // the first request, hence -1.
    const std::string c = "connector=connector_create-1";
    // The steps build on one another and must stay in this order. The handle numbers follow the
    // log: connector 1, two volumes 2 and 3, login 4, group 5, first session 6, then seven more
    // requests up to the remove at 13, so the session in slot 3 is 14. A step put in or taken out
    // shifts the numbers expected after it.
    const Step steps[] = {
        {"connector",
         [] { Voice_InitializeConnector("alice", "s3cret"); },
         // The connector's answer sets both volumes and logs in by itself.
         {"connector_create cookie=1 slot=-1 client=Zentrix server=https://www.voice.test/api2 ports=12000-16000 "
          "mode=0 logFolder=Logs\\ logPrefix=vx_ logSuffix=.txt",
          "connector_set_local_mic_volume cookie=4 slot=-1 " + c + " level=55",
          "connector_set_local_speaker_volume cookie=4 slot=-1 " + c + " level=55",
          "account_login cookie=1 slot=-1 " + c +
              " account=alice password=[redacted] answerMode=2 "
              "propertyFrequency=100"}},
        {"group",
         [] { Voice_CreateSessionGroup(); },
         {"sessiongroup_create cookie= slot=-1 account=account_login-4 type=0"}},
        {"add",
         [] { Voice_AddSession(7, 2, true); },
         {"sessiongroup_add_session cookie=2 slot=2 group=sessiongroup_create-5 uri=sip:confctl-7@voice.test name= "
          "password= connectAudio=1"}},
        {"speak",
         [] { Voice_SetChannelSpeaking(2); },
         {"sessiongroup_set_tx_session cookie= slot=2 session=sessiongroup_add_session-6 group=sessiongroup_create-5"}},
        {"reset",
         [] { Voice_ResetSpeakingChannel(); },
         {"sessiongroup_set_tx_no_session cookie= slot=-1 group=sessiongroup_create-5"}},
        {"mute", [] { Voice_MuteLocalMic(true); }, {"connector_mute_local_mic cookie=1 slot=-1 " + c + " mute=1"}},
        {"mic", [] { Voice_SetMicVolume(40); }, {"connector_set_local_mic_volume cookie=4 slot=-1 " + c + " level=40"}},
        {"audio info", [] { Voice_RequestAudioInfo(); }, {"connector_get_local_audio_info cookie=1 slot=-1 " + c}},
        {"position",
         [] {
             // Positions come in centimetres with height last and go out in metres with height
             // second and its sign turned: 1000, 2000, 300 becomes 10, -3, 20. The heading of 900
             // is in tenths of a degree, so 90 degrees. Speaker and listener are given the same
             // place.
             const double at[3] = {1000, 2000, 300};
             const float facing[2] = {0.0f, 1.0f};
             Voice_Set3DPosition(at, facing, 900);
         },
         {"session_set_3d_position cookie=1 slot=-1 session=sessiongroup_add_session-6 "
          "speakerPos=(10.000,-3.000,20.000) "
          "speakerAt=(-0.000,0.000,-1.000) speakerUp=(0.000,1.000,0.000) listenerPos=(10.000,-3.000,20.000) "
          "listenerAt=(-0.000,0.000,-1.000) listenerUp=(0.000,1.000,0.000)"}},
        {"remove",
         [] { Voice_RemoveSession(2); },
         {"sessiongroup_remove_session cookie=3 slot=2 session=sessiongroup_add_session-6 "
          "group=sessiongroup_create-5"}},
        // Logging out leaves what is left and ends the group first.
        {"add to slot 3",
         [] { Voice_AddSession(9, 3, false); },
         {"sessiongroup_add_session cookie=2 slot=3 group=sessiongroup_create-5 uri=sip:confctl-9@voice.test name= "
          "password= connectAudio=1"}},
        {"logout",
         [] { Voice_Logout(); },
         {"sessiongroup_remove_session cookie=3 slot=3 session=sessiongroup_add_session-14 group=sessiongroup_create-5",
          "sessiongroup_terminate cookie= slot=-1 group=sessiongroup_create-5",
          "account_logout cookie=1 slot=-1 account=account_login-4"}},
        {"shutdown",
         [] { Voice_ShutdownConnector(); },
         {"connector_initiate_shutdown cookie=1 slot=-1 " + c + " client="}},
    };
    for (const Step& step : steps) {
        // Requests made by the call itself are taken before polling, those caused by answers after
        // it. For the connector step that is one line at once and three more once its answer has
        // been read.
        step.run();
        // Answers come one per poll; the ones after the step's own belong to it.
        std::vector<std::string> lines = Issued();
        Drain();
        for (const std::string& more : Issued())
            lines.push_back(more);
        // The whole list is compared, so order counts and an unexpected request fails the step
        // too.
        EXPECT_EQ(lines, step.lines) << step.what;
    }
    // The credential never reached the log.
    for (const std::string& line : voice::record::Log())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(VoiceTest, ADomainOfSeventyCharactersIsCutToSixtyThree) {
    const std::string domain(70, 'd');
    // Of the 70 characters the last seven are dropped. The channel address is built from the
    // shortened domain, so the two agree.
    Voice_Enable(domain.c_str());
    EXPECT_EQ(std::string(Voice_GetDomain()), domain.substr(0, 63));
    EXPECT_EQ(Voice_ChannelUri(7), "sip:confctl-7@" + domain.substr(0, 63));
    // Channel 0 has no address even while a domain is set.
    EXPECT_EQ(Voice_ChannelUri(0), "");
    Voice_Enable("");  // an empty domain keeps the one before
    EXPECT_EQ(std::string(Voice_GetDomain()), domain.substr(0, 63));
}

// Runs in three stages on one fixture: a table of pushed answers against a filled slot 2, then a
// refused login, then a failed position send. The later stages log in anew because the logout
// between them ends both the login and the session group.
TEST_F(VoiceTest, ResponsesOnSuccessAndFailure) {
    LogInWithGroup();
    struct Case {
        const char* what;
        voice::Message response;
        std::vector<std::tuple<int, int, int>> states;
        // Whether slot 2 still counts as ready after the answer. A failed add or transmit leaves
        // it filled, while a remove empties it whatever its return code.
        bool slot2After;
    };
    // Slot 2 holds a session before each case.
    const Case cases[] = {
        {"add fails", Response(voice::kRespSessionGroupAddSession, 1000, "x", 2), {}, true},
        {"remove fails: emptied all the same",
         Response(voice::kRespSessionGroupRemoveSession, 1000, "", 2),
         {{-1, 5, 0}},
         false},
        {"remove succeeds", Response(voice::kRespSessionGroupRemoveSession, 0, "", 2), {{-1, 5, 0}}, false},
        {"a slot cookie out of range is ignored", Response(voice::kRespSessionGroupRemoveSession, 0, "", 7), {}, true},
        {"set transmit failure changes nothing", Response(voice::kRespSessionGroupSetTxSession, 1000), {}, true},
        {"an unknown response is dropped", Response(99, 0), {}, true},
    };
    for (const Case& c : cases) {
        // Brings slot 2 back to the same start: if the case before left a session there it is
        // removed, and if the slot is already empty the call is refused, which does no harm here.
        // Without it the add below would be refused as taken.
        Voice_RemoveSession(2);
        Drain();
        Voice_AddSession(7, 2, true);
        Drain();
        ASSERT_TRUE(Voice_IsSlotReady(2)) << c.what;
        // Removing and adding have reported states of their own; they are dropped so that only the
        // pushed answer is judged.
        g_states.clear();
        Push(c.response);
        Drain();
        EXPECT_EQ(g_states, c.states) << c.what;
        EXPECT_EQ(Voice_IsSlotReady(2), c.slot2After) << c.what;
    }

    // A failed login keeps the account logged out, and its credential is gone.
    Voice_Logout();
    Drain();
    EXPECT_FALSE(Voice_IsLoggedIn());
    // Automatic answers go off so that the login's only answer is the refusal pushed below.
    voice::record::SetAutoRespond(false);
    Voice_SetAccount("alice", "again");
    // A return of 1 means only that the request went out. Whether the login succeeded is known
    // once its answer has been polled.
    ASSERT_EQ(Voice_Login(), 1);
    g_states.clear();
    Push(Response(voice::kRespAccountLogin, voice::kRcBadCredentials));
    Drain();
    EXPECT_TRUE(g_states.empty());
    EXPECT_FALSE(Voice_IsLoggedIn());
    EXPECT_FALSE(Voice_HasAccount());
    // The refused login used up the credential, so another try needs Voice_SetAccount first.
    EXPECT_EQ(Voice_Login(), 0);

    // A failed position send lets the next position go out at once.
    voice::record::SetAutoRespond(true);
    Voice_SetAccount("alice", "third");
    Voice_Login();
    Drain();
    // The logout ended the earlier group, and a session cannot be added without one.
    Voice_CreateSessionGroup();
    Drain();
    Voice_AddSession(7, 2, true);
    Drain();
    const double at[3] = {0, 0, 0};
    const float facing[2] = {1, 0};
    const double far[3] = {500, 0, 0};
    Voice_Set3DPosition(far, facing, 0);
    Issued();
    // Same place and same heading as the last position sent, so nothing is issued.
    Voice_Set3DPosition(far, facing, 0);
    EXPECT_TRUE(Issued().empty());
    voice::record::SetAutoRespond(false);
    Push(Response(voice::kRespSessionSet3DPosition, 1000));
    Drain();
    Voice_Set3DPosition(at, facing, 0);
    EXPECT_EQ(Issued().size(), 1u);
}

TEST_F(VoiceTest, TheLocalParticipantsUpdatesGiveEnergyAndSpeaking) {
    LogInWithGroup();
    Voice_AddSession(7, 2, true);
    Drain();
    g_states.clear();
    struct Case {
        const char* what;
        voice::Message event;
        std::vector<std::pair<int, int>> energies;
        std::vector<std::tuple<int, int, int>> states;
    };
    // The order matters, because speaking is reported only when it changes. The first case stays
    // below the level that counts, the second turns speaking on, the third finds it on and reports
    // energy alone, and the fourth turns it off and reports energy 0 despite the 0.9 in the event.
    const Case cases[] = {
        {"0.15 while speaking: 15, too quiet to count", Participant("sip:alice@voice.test", 1, 0.15), {{1, 15}}, {}},
        {"0.2: 20 and speaking", Participant("sip:alice@voice.test", 1, 0.2), {{1, 20}}, {{-1, -1, 1}}},
        {"the same again: no second call", Participant("sip:alice@voice.test", 1, 0.5), {{1, 50}}, {}},
        {"not speaking: energy 0", Participant("sip:alice@voice.test", 0, 0.9), {{1, 0}}, {{-1, -1, 0}}},
        {"another participant is ignored", Participant("sip:bob@voice.test", 1, 0.9), {}, {}},
        {"an address shorter than sip: is ignored", Participant("sip", 1, 0.9), {}, {}},
    };
    for (const Case& c : cases) {
        // Only the recorded reports are emptied; the layer's own idea of who is speaking carries
        // over into the next case.
        g_energies.clear();
        g_states.clear();
        Push(c.event);
        Drain();
        EXPECT_EQ(g_energies, c.energies) << c.what;
        EXPECT_EQ(g_states, c.states) << c.what;
    }

    // Event 22 asks for the channels; event 25 empties slot 3 only for its session.
    voice::Message added;
    added.type = voice::kMessageEvent;
    added.eventType = voice::kEvtSessionGroupAdded;
    voice::Message removed;
    removed.type = voice::kMessageEvent;
    removed.eventType = voice::kEvtSessionRemoved;
    Voice_AddSession(9, 3, true);
    // Read before Drain, while the add is still the last line of the log, so the log's size is the
    // number in its handle. Five requests from the login and group and one for slot 2 make this
    // one 7.
    const std::string slot3 = "sessiongroup_add_session-" + std::to_string(voice::record::Log().size());
    Drain();
    removed.sessionHandle = "not ours";
    g_states.clear();
    Push(added);
    Push(removed);
    Drain();
    // The single report comes from the added event. The removal naming a foreign handle reports
    // nothing and leaves slot 3 ready.
    EXPECT_EQ(g_states, (std::vector<std::tuple<int, int, int>>{{-1, 99, 0}}));
    EXPECT_TRUE(Voice_IsSlotReady(3));
    removed.sessionHandle = slot3;
    g_states.clear();
    Push(removed);
    Drain();
    EXPECT_EQ(g_states, (std::vector<std::tuple<int, int, int>>{{-1, 5, 0}}));
    EXPECT_FALSE(Voice_IsSlotReady(3));
}

TEST_F(VoiceTest, PreconditionsRefuseWhatCannotBeDone) {
    // Off: the connector "succeeds" with nothing done; login and sessions refuse.
    Voice_Disable();
    EXPECT_EQ(Voice_InitializeConnector("alice", "pw"), 1);
    EXPECT_TRUE(Issued().empty());
    Voice_Enable("voice.test");
    voice::record::SetAutoRespond(true);

    // An empty password issues nothing.
    Voice_InitializeConnector("alice", "");
    Drain();
    EXPECT_TRUE(Voice_IsConnected());
    EXPECT_EQ(Voice_Login(), 0);
    // rfind with position 0 can match only at the start of the line, so this looks for lines that
    // begin with account_login.
    for (const std::string& line : Issued())
        EXPECT_EQ(line.rfind("account_login", 0), std::string::npos) << line;

    Voice_SetAccount("alice", "pw");
    Voice_Login();
    Drain();
    EXPECT_EQ(Voice_AddSession(7, 2, true), 0);  // no session group yet
    Voice_CreateSessionGroup();
    Drain();
    EXPECT_EQ(Voice_AddSession(7, 2, true), 1);
    Drain();
    EXPECT_EQ(Voice_AddSession(8, 2, true), 0);  // taken
    EXPECT_EQ(Voice_AddSession(8, 4, true), 0);  // no such slot
    EXPECT_EQ(Voice_RemoveSession(1), 0);        // empty
    EXPECT_EQ(Voice_SetChannelSpeaking(1), 0);
    // A request the stand-in does not take leaves the mute state as it was and is reported as not done.
    voice::record::FailIssue(1);
    // FailIssue(1) makes just the next request fail, so the same call succeeds two lines below.
    // The mute state must follow what was really issued, not what was asked for.
    EXPECT_EQ(Voice_MuteLocalMic(true), 0);
    EXPECT_FALSE(Voice_IsMicMuted());
    EXPECT_EQ(Voice_MuteLocalMic(true), 1);
    EXPECT_TRUE(Voice_IsMicMuted());
    // Polls closer than 50 ms read nothing.
    Push(Response(99, 0));
    // Now() is the time of Drain's last poll. At 49 ms the waiting message is left unread, and at
    // 50 ms it is read, so a poll that comes too early does not start the interval again.
    EXPECT_EQ(Voice_Poll(Now() + 49), 0);
    EXPECT_EQ(Voice_Poll(Now() + 50), 1);
}

TEST_F(VoiceTest, ThePositionGoesOutAfterThreeMetresOrFifteenDegrees) {
    LogInWithGroup();
    Voice_AddSession(7, 2, true);
    Voice_AddSession(5, 0, false);  // not active: no position
    Drain();
    Issued();
    const float facing[2] = {0, 1};
    const double start[3] = {20000, 20000, 0};
    Voice_Set3DPosition(start, facing, 0);
    // Two sessions exist but only one request goes out, as the one in slot 0 is not active.
    EXPECT_EQ(Issued().size(), 1u);
    struct Case {
        const char* what;
        double dx;
        float heading;
        size_t sent;
    };
    // Both limits are inclusive: 300 cm sends and 299 does not, a heading of 150 tenths sends and
    // 149 does not.
    const Case cases[] = {
        {"299 cm", 299, 0, 0},
        {"300 cm", 300, 0, 1},
        {"14.9 degrees", 0, 149, 0},
        {"15 degrees", 0, 150, 1},
    };
    for (const Case& c : cases) {
        // The threshold is measured from the last position sent. After the 299 cm case that is
        // still the start and this call issues nothing; after the 300 cm case it sends, and the
        // measuring begins at the start again.
        Voice_Set3DPosition(start, facing, 0);  // back to the start (sent when it was away)
        Issued();
        const double at[3] = {start[0] + c.dx, start[1], start[2]};
        Voice_Set3DPosition(at, facing, c.heading);
        EXPECT_EQ(Issued().size(), c.sent) << c.what;
    }
}

TEST_F(VoiceTest, TheCredentialIsWipedAtTheLoginsAnswerTheLogoutAndDisable) {
    voice::record::SetAutoRespond(true);
    Voice_InitializeConnector("alice", "s3cret");
    // The login waits for the connector's answer, so the credential has to be held until then.
    EXPECT_TRUE(Voice_HasAccount());
    Drain();  // connector, volumes, login answered
    EXPECT_TRUE(Voice_IsLoggedIn());
    EXPECT_FALSE(Voice_HasAccount());

    Voice_SetAccount("alice", "next");
    // There is no Drain before the check: the logout wipes the credential in the call itself,
    // without waiting for an answer.
    Voice_Logout();
    EXPECT_FALSE(Voice_HasAccount());

    Voice_SetAccount("alice", "last");
    Voice_Disable();
    EXPECT_FALSE(Voice_HasAccount());
    EXPECT_FALSE(Voice_IsConnected());

    // Nothing written to the log file names it either.
    os::TempDir dir;
    const std::string path = dir / "voice.log";
    // The log level belongs to the whole process, so it is kept and put back for the tests that
    // follow.
    const int level = LogGetLevel();
    LogSetLevel(10);
    LogOpenFile(path.c_str());
    Voice_Enable("voice.test");
    Voice_InitializeConnector("alice", "s3cret");
    Drain();
    // The file is closed before it is read, so that the lines written are in it.
    LogCloseFile();
    LogSetLevel(level);
    const std::string log = dir.Read("voice.log");
    // These two finds show that the login really was logged; without them an empty file would pass
    // the check for the password.
    EXPECT_NE(log.find("Voice_Login:"), std::string::npos);
    EXPECT_NE(log.find("Login Successful: "), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

}  // namespace
