// The voice stand-in's interface through the record backend: what each request logs, cookies and slot cookies,
// scripted answers, credentials kept out of the log, and the backend table.
#include <gtest/gtest.h>

#include "platform/voice/voice_api.h"

namespace {

using namespace voice;

// One request with the exact log line it must produce and the type of the response that answers
// it.
struct RequestRow {
    const char* name;
    Request request;
    const char* line;
    int responseType;
};

// Requests without a slot cookie log slot=-1, and coordinates are printed with three decimals, so
// 1.5 shows as 1.500. The login must stay third, because the logging test reads its password back
// by index.
std::vector<RequestRow> Rows() {
    // Filled in by name, unlike the rows below, whose values follow the declaration order of each
    // struct's fields.
    SessionSet3DPositionRequest position;
    position.cookie = "1";
    position.sessionHandle = "s2";
    position.speakerPosition = {1.5, -2, 3};
    position.speakerAtOrientation = {-0.5, 0, -1};
    position.speakerUpOrientation = {0, 1, 0};
    // The listener takes the speaker's vectors, so the expected line holds the same three triples
    // twice, under different labels.
    position.listenerPosition = position.speakerPosition;
    position.listenerAtOrientation = position.speakerAtOrientation;
    position.listenerUpOrientation = position.speakerUpOrientation;
    return {
        {"ConnectorCreate",
         ConnectorCreateRequest{"1", "Zentrix", "https://www.voice.example/api2", 12000, 16000, 0, "Logs\\", "vx_",
                                ".txt"},
         "connector_create cookie=1 slot=-1 client=Zentrix server=https://www.voice.example/api2 ports=12000-16000 "
         "mode=0 logFolder=Logs\\ logPrefix=vx_ logSuffix=.txt",
         kRespConnectorCreate},
        {"Shutdown", ConnectorShutdownRequest{"1", "c1", ""},
         "connector_initiate_shutdown cookie=1 slot=-1 connector=c1 client=", kRespConnectorShutdown},
        {"Login", AccountLoginRequest{"1", "c1", "alice", "hunter2", 2, 100},
         "account_login cookie=1 slot=-1 connector=c1 account=alice password=[redacted] answerMode=2 "
         "propertyFrequency=100",
         kRespAccountLogin},
        {"Logout", AccountLogoutRequest{"1", "a1"}, "account_logout cookie=1 slot=-1 account=a1", kRespAccountLogout},
        {"GroupCreate", SessionGroupCreateRequest{"", "a1", 0}, "sessiongroup_create cookie= slot=-1 account=a1 type=0",
         kRespSessionGroupCreate},
        {"GroupTerminate", SessionGroupTerminateRequest{"", "g1"}, "sessiongroup_terminate cookie= slot=-1 group=g1",
         kRespSessionGroupTerminate},
        {"AddSession", SessionGroupAddSessionRequest{"2", 2, "g1", "sip:confctl-7@voice.example", "", "", 1},
         "sessiongroup_add_session cookie=2 slot=2 group=g1 uri=sip:confctl-7@voice.example name= password= "
         "connectAudio=1",
         kRespSessionGroupAddSession},
        {"RemoveSession", SessionGroupRemoveSessionRequest{"3", 0, "s0", "g1"},
         "sessiongroup_remove_session cookie=3 slot=0 session=s0 group=g1", kRespSessionGroupRemoveSession},
        {"SetTx", SessionGroupSetTxSessionRequest{"", 3, "s3", "g1"},
         "sessiongroup_set_tx_session cookie= slot=3 session=s3 group=g1", kRespSessionGroupSetTxSession},
        {"SetTxNone", SessionGroupSetTxNoSessionRequest{"", "g1"},
         "sessiongroup_set_tx_no_session cookie= slot=-1 group=g1", kRespSessionGroupSetTxNoSession},
        {"Mute", ConnectorMuteLocalMicRequest{"", "c1", 1},
         "connector_mute_local_mic cookie= slot=-1 connector=c1 mute=1", kRespConnectorMuteLocalMic},
        {"MicVolume", ConnectorSetLocalMicVolumeRequest{"4", "c1", 55},
         "connector_set_local_mic_volume cookie=4 slot=-1 connector=c1 level=55", kRespConnectorSetLocalMicVolume},
        {"SpeakerVolume", ConnectorSetLocalSpeakerVolumeRequest{"4", "c1", 70},
         "connector_set_local_speaker_volume cookie=4 slot=-1 connector=c1 level=70",
         kRespConnectorSetLocalSpeakerVolume},
        {"AudioInfo", ConnectorGetLocalAudioInfoRequest{"1", "c1"},
         "connector_get_local_audio_info cookie=1 slot=-1 connector=c1", kRespConnectorGetLocalAudioInfo},
        {"Position", position,
         "session_set_3d_position cookie=1 slot=-1 session=s2 speakerPos=(1.500,-2.000,3.000) "
         "speakerAt=(-0.500,0.000,-1.000) speakerUp=(0.000,1.000,0.000) listenerPos=(1.500,-2.000,3.000) "
         "listenerAt=(-0.500,0.000,-1.000) listenerUp=(0.000,1.000,0.000)",
         kRespSessionSet3DPosition},
    };
}

// The recorder's log, requests and scripted behaviour are reached through free functions and
// shared by every client, so they are reset on both sides of each test to keep one from seeing
// another's leftovers.
class VoiceRecordTest : public testing::Test {
protected:
    void SetUp() override { record::Reset(); }
    void TearDown() override { record::Reset(); }
};

TEST_F(VoiceRecordTest, EveryRequestIsLoggedWithItsFieldsAndAnsweredWithItsCookies) {
    auto client = record::CreateClient();
    // With this on, each issued request queues one successful response, which the loop fetches
    // without scripting it.
    record::SetAutoRespond(true);
    for (const RequestRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        // Emptied for each row so that the single line expected below can only come from this
        // request.
        record::Log().clear();
        ASSERT_TRUE(client->IssueRequest(row.request));
        ASSERT_EQ(record::Log().size(), 1u);
        EXPECT_EQ(record::Log()[0], row.line);
        EXPECT_EQ(ResponseTypeOf(row.request), row.responseType);
        Message m;
        ASSERT_TRUE(client->GetMessage(&m));
        EXPECT_EQ(m.type, kMessageResponse);
        EXPECT_EQ(m.responseType, row.responseType);
        EXPECT_EQ(m.returnCode, kRcOk);
        EXPECT_FALSE(m.resultHandle.empty());
        // The request is a variant, so the visit reads the cookie of whichever struct the row
        // holds. This compiles only while every request type has a cookie field.
        std::visit([&](const auto& r) { EXPECT_EQ(m.cookie, r.cookie); }, row.request);
        // Each request gets exactly one answer. The failed call must also overwrite m, which still
        // holds the previous response, with kMessageNone.
        EXPECT_FALSE(client->GetMessage(&m));
        EXPECT_EQ(m.type, kMessageNone);
    }
    // Clearing the log leaves the request records alone, so they have piled up over the whole
    // loop, one per row.
    EXPECT_EQ(record::Requests().size(), Rows().size());
    // The request records are kept whole (the credential too, for tests that check what was sent).
    EXPECT_EQ(std::get<AccountLoginRequest>(record::Requests()[2]).password, "hunter2");
}

TEST_F(VoiceRecordTest, CredentialsNeverReachTheLog) {
    auto client = record::CreateClient();
    ASSERT_TRUE(client->IssueRequest(AccountLoginRequest{"1", "c1", "alice", "s3cr3t-credential", 2, 100}));
    // A session password travels in another request type than the login credential, so both ways
    // into the log are covered.
    ASSERT_TRUE(client->IssueRequest(SessionGroupAddSessionRequest{"2", 1, "g", "sip:confctl-1@d", "", "pw!", 1}));
    for (const std::string& line : record::Log()) {
        // Looks for a fragment of the credential, so that a partly printed one is caught too.
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw!"), std::string::npos) << line;
    }
    // An empty credential shows as empty, so a test can tell that nothing was given.
    ASSERT_TRUE(client->IssueRequest(AccountLoginRequest{"1", "c1", "alice", "", 2, 100}));
    // The space after the equals sign is the separator before the next field, so this matches an
    // empty value and not "[redacted]".
    EXPECT_NE(record::Log().back().find("password= "), std::string::npos);
}

TEST_F(VoiceRecordTest, SlotCookiesOutsideTheFourSlotsAndScriptedFailuresIssueNothing) {
    auto client = record::CreateClient();
    // Valid slots are 0 to 3. The value 4 is the first one past the end, and -2 lies below the -1
    // that the log shows for requests without a slot.
    for (int slot : {-2, 4, 1000}) {
        EXPECT_FALSE(client->IssueRequest(SessionGroupAddSessionRequest{"2", slot, "g", "sip:confctl-1@d", "", "", 1}));
        EXPECT_FALSE(client->IssueRequest(SessionGroupRemoveSessionRequest{"3", slot, "s", "g"}));
        EXPECT_FALSE(client->IssueRequest(SessionGroupSetTxSessionRequest{"", slot, "s", "g"}));
    }
    // A refused request must leave no trace in the log, so all nine calls above add nothing.
    EXPECT_TRUE(record::Log().empty());
    // The argument is a countdown: the next two requests are refused and the third goes through,
    // which leaves one line in the log.
    record::FailIssue(2);
    EXPECT_FALSE(client->IssueRequest(AccountLogoutRequest{"1", "a"}));
    EXPECT_FALSE(client->IssueRequest(AccountLogoutRequest{"1", "a"}));
    EXPECT_TRUE(client->IssueRequest(AccountLogoutRequest{"1", "a"}));
    EXPECT_EQ(record::Log().size(), 1u);
}

TEST_F(VoiceRecordTest, ScriptedResponsesAndEventsComeBackInOrderWithTheirFields) {
    auto client = record::CreateClient();
    // A failed response for slot 3 is followed by an event. Auto-respond is not switched on here
    // and no request is issued, so the queue holds just these two messages.
    Message failed;
    failed.type = kMessageResponse;
    failed.responseType = kRespSessionGroupRemoveSession;
    failed.returnCode = kRcBadHandle;
    failed.slotCookie = 3;
    Message speaking;
    speaking.type = kMessageEvent;
    speaking.eventType = kEvtParticipantUpdated;
    speaking.participantUri = "sip:alice@voice.example";
    speaking.isSpeaking = 1;
    speaking.energy = 0.2;
    record::PushMessage(failed);
    record::PushMessage(speaking);
    Message m;
    // Messages leave in the order they were pushed, and the return code and slot cookie arrive as
    // scripted.
    ASSERT_TRUE(client->GetMessage(&m));
    EXPECT_EQ(m.responseType, kRespSessionGroupRemoveSession);
    EXPECT_EQ(m.returnCode, kRcBadHandle);
    EXPECT_EQ(m.slotCookie, 3);
    ASSERT_TRUE(client->GetMessage(&m));
    EXPECT_EQ(m.type, kMessageEvent);
    EXPECT_EQ(m.eventType, kEvtParticipantUpdated);
    EXPECT_EQ(m.participantUri, "sip:alice@voice.example");
    EXPECT_EQ(m.isSpeaking, 1);
    EXPECT_DOUBLE_EQ(m.energy, 0.2);
    EXPECT_FALSE(client->GetMessage(&m));
}

TEST_F(VoiceRecordTest, BackendsAreChosenByNameAndNoneIssuesNothing) {
    EXPECT_STREQ(SelectedBackend(), "service");
    // An unknown name is refused and must leave the earlier selection in place.
    EXPECT_FALSE(SelectBackend("vendor"));
    EXPECT_STREQ(SelectedBackend(), "service");
    ASSERT_TRUE(SelectBackend("none"));
    // The free IssueRequest and GetMessage work through a shared default client. Resetting it
    // after each selection makes the next call use the new backend instead of a client made for
    // the old one.
    ResetDefaultClient();
    EXPECT_FALSE(IssueRequest(ConnectorCreateRequest{}));
    Message m;
    EXPECT_FALSE(GetMessage(&m));
    ASSERT_TRUE(SelectBackend("record"));
    ResetDefaultClient();
    EXPECT_TRUE(IssueRequest(AccountLogoutRequest{"1", "a"}));
    EXPECT_EQ(record::Log().size(), 1u);
    // Creating a client by name reports an unknown backend with a null pointer, not with a
    // fallback to the selected one.
    EXPECT_EQ(CreateClient("nope"), nullptr);
    // Puts back the backend the test began with, since the selection outlives the test and the
    // first check above expects "service".
    ASSERT_TRUE(SelectBackend("service"));
    ResetDefaultClient();
}

TEST_F(VoiceRecordTest, CaptureSourcesAreChosenByName) {
    EXPECT_STREQ(SelectedCaptureSource(), "device");
    // Refused are a tone without a number, with letters for one, with 5 as its frequency, with a
    // character after the digits, an unknown name and an empty one. The 5 is a well-formed number,
    // so the frequency has a lower limit somewhere above it.
    for (const char* bad : {"tone:", "tone:abc", "tone:5", "tone:440x", "mic", ""})
        EXPECT_FALSE(SelectCaptureSource(bad)) << bad;
    EXPECT_STREQ(SelectedCaptureSource(), "device");
    EXPECT_TRUE(SelectCaptureSource("tone:440"));
    EXPECT_STREQ(SelectedCaptureSource(), "tone:440");
    EXPECT_TRUE(SelectCaptureSource("silence"));
    // Selected last so that the process is left with the source that the first check expects.
    EXPECT_TRUE(SelectCaptureSource("device"));
}

}  // namespace
