// The application's voice control over the voice stand-in's recording backend: the voice account's start and
// second login, the choice between the team's and the area's channel (the team's taking over in two steps), and
// what the voice status does with a login, a session's arrival or removal, the rejoin notice and the speaking flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/login_flow.h"
#include "app/settings.h"
#include "app/voice_control.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "platform/voice/voice_api.h"
#include "sound/sound.h"
#include "sound/tests/voice_record_steps.h"
#include "sound/voice.h"
#include "ui/ui_manager.h"

namespace {

Actor& Hero() {
    static Actor hero(UID{1, 7}, kEntityCharacter);
    return hero;
}

class VoiceControlTest : public ::testing::Test, protected voice_test::RecordSteps {
protected:
    void SetUp() override {
        ShutdownVoice();
        ASSERT_TRUE(UseRecorder());
        voice::record::SetAutoRespond(true);
        SetAppObject(&app_);
        SetTheUIMgr(&ui_);
        SetGameWorld(&world_);
        previousPlayer_ = PlayerLink().instance;
        PlayerLink().instance = [] { return &Hero(); };
        Actor& hero = Hero();
        hero.localPlayer = true;
        hero.groupRelation = 0;
        hero.emoteFlag = 0;
        hero.animationState = 0;
        hero.stance = 0;
        hero.SetStateFlags(0, false, false);
        LoginFlow().gameState = kGameInWorld;
        wordA_ = g_settingsWordA;
        g_settingsWordA |= kWordA_Voice;
        g_settingsWordA &= ~uint32_t(kWordA_PushToTalk);
    }
    void TearDown() override {
        ShutdownVoice();
        Restore();
        Sound_SetDuckOverride(255);
        g_settingsWordA = wordA_;
        PlayerLink().instance = previousPlayer_;
        SetGameWorld(nullptr);
        SetTheUIMgr(nullptr);
        SetAppObject(nullptr);
        ResetLoginFlow();
    }
    // The requests of one kind among the fresh ones ("sessiongroup_add_session slot=2 uri=...").
    static std::vector<std::string> Kind(const std::vector<std::string>& lines, const std::string& kind) {
        std::vector<std::string> out;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
                     [&](const std::string& l) { return l.rfind(kind + " ", 0) == 0; });
        return out;
    }
    // Logged in with the session group made, and the service's notice that channels may be joined answered.
    void LogIn() {
        StartVoice("alice", "s3cret");
        Drain();
        voice::Message ready;
        ready.type = voice::kMessageEvent;
        ready.eventType = voice::kEvtSessionGroupAdded;
        voice::record::PushMessage(ready);
        Drain();
    }
    static int DuckLevelReached() {
        for (int i = 0; i < 400; ++i)
            Sound_UpdateDucking();
        return Sound_GetDuckLevel();
    }

    AppObject app_;
    UIMgr ui_;
    GameWorld world_;
    Actor* (*previousPlayer_)() = nullptr;
    uint32_t wordA_ = 0;
};

TEST_F(VoiceControlTest, TheLoginMakesTheGroupAndTheNoticeJoinsTheAreaChannelWhichTheMicrophoneSpeaksInto) {
    VoiceSetChannel(7, kVoiceArea);  // the area change comes before the login: stored
    EXPECT_EQ(app_.areaVoiceChannel, 7);
    LogIn();
    EXPECT_NE(Hero().GetStateFlags() & 0x400000u, 0u);
    EXPECT_FALSE(Voice_IsMicMuted());  // push-to-talk off
    const std::vector<std::string> lines = Issued();
    EXPECT_EQ(Kind(lines, "sessiongroup_create").size(), 1u);
    ASSERT_EQ(Kind(lines, "sessiongroup_add_session").size(), 1u);
    EXPECT_NE(Kind(lines, "sessiongroup_add_session")[0].find("slot=2 "), std::string::npos);
    EXPECT_NE(Kind(lines, "sessiongroup_add_session")[0].find("uri=sip:confctl-7@"), std::string::npos);
    EXPECT_EQ(Kind(lines, "sessiongroup_set_tx_session").size(), 1u);
    EXPECT_TRUE(Voice_IsSlotReady(2));
    EXPECT_EQ(app_.speakingVoiceSlot, 2);
    // An area session ducks the other sounds to the application's level.
    EXPECT_EQ(DuckLevelReached(), 64);
}

TEST_F(VoiceControlTest, TheTeamsChannelTakesOverTheAreasInTwoSteps) {
    VoiceSetChannel(7, kVoiceArea);
    LogIn();
    Issued();
    Hero().groupRelation = 3;
    // First the area session is left, and nothing more.
    VoiceSetChannel(5, kVoiceTeam);
    std::vector<std::string> lines = Issued();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("sessiongroup_remove_session cookie=3 slot=2 ", 0), 0u) << lines[0];
    // Its removal (state 5) rejoins: the team's channel in slot 0.
    Drain();
    lines = Kind(Issued(), "sessiongroup_add_session");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("slot=0 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("uri=sip:confctl-5@"), std::string::npos) << lines[0];
    EXPECT_TRUE(Voice_IsSlotJoined(0));
    EXPECT_FALSE(Voice_IsSlotJoined(2));
    EXPECT_EQ(DuckLevelReached(), 255);  // the area session has gone

    struct Row {
        const char* what;
        int32_t id, kind;
        int32_t area, team;
        std::vector<std::string> starts;  // the requests it issues, by their beginning
    };
    const Row rows[] = {
        {"an area change while in the team is only stored", 9, kVoiceArea, 9, 5, {}},
        {"a raid channel changes nothing", 3, kVoiceRaid, 9, 5, {}},
        {"leaving the team leaves slot 0", 0, kVoiceTeam, 9, 0, {"sessiongroup_remove_session cookie=3 slot=0 "}},
    };
    for (const Row& r : rows) {
        VoiceSetChannel(r.id, r.kind);
        lines = Issued();
        EXPECT_EQ(app_.areaVoiceChannel, r.area) << r.what;
        EXPECT_EQ(app_.teamVoiceChannel, r.team) << r.what;
        ASSERT_EQ(lines.size(), r.starts.size()) << r.what;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(r.starts[i], 0), 0u) << r.what << ": " << lines[i];
    }
}

TEST_F(VoiceControlTest, ASecondStartLogsInWithTheAccountJustHandedOut) {
    LogIn();
    EXPECT_FALSE(Voice_HasAccount());  // the first credential went with its login's answer
    VoiceLogout();
    Drain();
    EXPECT_FALSE(Voice_IsLoggedIn());
    Issued();
    StartVoice("alice-2", "fresh");
    const std::vector<std::string> lines = Issued();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("account_login cookie=1 slot=-1 connector=", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("account=alice-2 password=[redacted]"), std::string::npos) << lines[0];
    Drain();
    EXPECT_TRUE(Voice_IsLoggedIn());
}

TEST_F(VoiceControlTest, TheSpeakingFlagStartsAndEndsTheTalkGestureInTheTeamsChannel) {
    Hero().groupRelation = 3;
    VoiceSetChannel(5, kVoiceTeam);
    LogIn();
    ASSERT_TRUE(Voice_IsSlotJoined(0));
    Hero().SetStateFlags(Hero().GetStateFlags() | 1u, false, false);
    OnVoiceState(-1, -1, 1);
    EXPECT_EQ(Hero().emoteFlag, 1);
    EXPECT_EQ(Hero().animationState, 206u);
    OnVoiceState(-1, -1, 0);
    EXPECT_EQ(Hero().emoteFlag, 0);

    // Lying down, no gesture; while the world is being left nothing changes at all.
    Hero().stance = 2;
    OnVoiceState(-1, -1, 1);
    EXPECT_EQ(Hero().emoteFlag, 0);
    Hero().stance = 0;
    LoginFlow().gameState = kGameLeaving;
    OnVoiceState(-1, -1, 1);
    EXPECT_EQ(Hero().emoteFlag, 0);
    OnVoiceState(0, -1, 0);
    EXPECT_NE(Hero().GetStateFlags() & 0x400000u, 0u);
}

TEST_F(VoiceControlTest, TheLocalEnergyRaisesTheTalkLevel) {
    SetVoiceTalkLevel(0.3f);
    OnVoiceEnergy(1, 20);
    EXPECT_FLOAT_EQ(VoiceTalkLevel(), 0.3f);  // a higher level stays
    OnVoiceEnergy(1, 55);
    EXPECT_FLOAT_EQ(VoiceTalkLevel(), 0.55f);
    OnVoiceEnergy(1, 0);
    OnVoiceEnergy(2, 90);
    EXPECT_FLOAT_EQ(VoiceTalkLevel(), 0.55f);
    SetVoiceTalkLevel(0.0f);
}

}  // namespace
