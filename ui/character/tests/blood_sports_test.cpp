// Blood sports against a scripted game server: the queue reports as chat lines and sounds (one row per kind), the
// invitation's countdown declining by itself, the window's rows with and without the count texts (server data 27
// and 28), the join and leave requests, the loader's frames and the leave request without a score window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "ui/character/blood_sports_wnd.h"
#include "ui/request_senders.h"
#include "ui/tests/request_fixture.h"

namespace {

using reqtest::MessageBuilder;
using reqtest::RecordingChat;

constexpr uint32_t kMarker = 0xFEED;

double& Now() {
    static double now = 0;
    return now;
}

std::vector<std::string>& UiSounds() {
    static std::vector<std::string> sounds;
    return sounds;
}

class BloodSportsTest : public reqtest::RequestWindowTest {
protected:
    void SetUp() override {
        reqtest::RequestWindowTest::SetUp();
        UiSounds().clear();
        UiShell().playUISound = [](const char* name) { UiSounds().push_back(name); };
        BloodSports::ResetAll();
        Now() = 100.0;
        BloodSports::State().gameTime = [] { return Now(); };
        RecordingChat::Lines().clear();
    }
    void TearDown() override {
        BloodSports::ResetAll();
        BloodSports::State() = BloodSportsState{};
        ResetBloodSportLinks();
        reqtest::RequestWindowTest::TearDown();
    }
    void EndScript() {
        server.Expect(304, MessageBuilder().U32(kMarker));
        SendIMStatus(kMarker);
        EXPECT_TRUE(RunScript()) << server.Failure();
    }
    // The list message's effect: events 3 and 5 of group 2, queued for nothing.
    static void ListTwoEvents() {
        BloodSports::AddEvent(1, 2, 3, "Capture the Flag", "Take it home.", 2, 5, 3);
        BloodSports::AddEvent(2, 2, 5, "Last Stand", "Hold out.", 1, 8, 0);
        BloodSports::SetListState(2, kNoBloodSport);
    }
    BloodSportsWnd* MakeWindow() {
        auto* w = new BloodSportsWnd;
        EXPECT_TRUE(w->Create(desktop_, nullptr));
        return w;
    }
    static void Click(GameWindow* w, Glyph* button) {
        ASSERT_NE(button, nullptr);
        GlyphMessage m = MakeMessage(GM_CLICKED, 0, GlyphArg(button));
        w->OnEvent(w->client, GM_CLICKED, &m.source);
    }
};

struct StatusCase {
    uint8_t queuedBefore;
    int32_t kind;
    const char* line;
    const char* sound;  // null: none
    uint8_t queuedAfter;
};

TEST_F(BloodSportsTest, EachQueueReportGivesItsChatLineSoundAndState) {
    const StatusCase cases[] = {
        {kNoBloodSport, 0, "|You are now queued for Capture the Flag.", "event_300", 3},
        {kNoBloodSport, 1, "|Your team has been queued for Capture the Flag.", "event_300", 3},
        {3, 2, "|You are no longer queued for Capture the Flag.", "event_304", kNoBloodSport},
        {3, 3, "|Your team is no longer queued for Capture the Flag.", "event_304", kNoBloodSport},
        {kNoBloodSport, 4, "|You are not eligible to queue for Capture the Flag.", nullptr, kNoBloodSport},
        {kNoBloodSport, 5, "|At least one member of your team is not eligible to queue for Capture the Flag.", nullptr,
         kNoBloodSport},
        {5, 6, "|You may not queue for Capture the Flag while in queue for Last Stand.", nullptr, 5},
        {0, 7, "|Your team may not queue for Capture the Flag while in queue for a random Blood Sport.", nullptr, 0},
        {kNoBloodSport, 8, "|You have joined Capture the Flag.", nullptr, kNoBloodSport},
        {3, 9, "|You have left Capture the Flag.", nullptr, kNoBloodSport},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.kind);
        BloodSports::ResetAll();
        ListTwoEvents();
        BloodSports::State().queuedEvent = c.queuedBefore;
        RecordingChat::Lines().clear();
        UiSounds().clear();
        BloodSports::OnQueueStatus(3, c.kind);
        EXPECT_EQ(RecordingChat::Lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(UiSounds(), c.sound ? std::vector<std::string>{c.sound} : std::vector<std::string>{});
        EXPECT_EQ(BloodSports::State().queuedEvent, c.queuedAfter);
    }
    // A report of an event the list does not hold asks for the list and shows nothing.
    RecordingChat::Lines().clear();
    server.Expect(2319, MessageBuilder());
    BloodSports::OnQueueStatus(9, 0);
    EndScript();
    EXPECT_TRUE(RecordingChat::Lines().empty());
}

TEST_F(BloodSportsTest, LeavingAJoinedEventRestoresTheAreaPvPAndResetsTheScores) {
    static std::vector<std::string> calls;
    calls.clear();
    BloodSports::State().applyAreaPvP = [](bool on) { calls.push_back(on ? "pvp on" : "pvp off"); };
    BloodSportLinks().resetScoreboard = [] { calls.push_back("scoreboard"); };
    BloodSportLinks().clearPlayerScore = [] { calls.push_back("player score"); };
    ListTwoEvents();
    BloodSports::OnQueueStatus(3, 9);  // never joined: only the ids are cleared
    EXPECT_TRUE(calls.empty());
    BloodSports::SetAreaPvPFlag(0);
    BloodSports::OnQueueStatus(3, 8);
    EXPECT_TRUE(BloodSports::State().inEvent);
    // Each scene loaded inside the event switches the area PvP mode back on.
    BloodSports::OnSceneLoaded();
    EXPECT_EQ(calls, std::vector<std::string>{"pvp on"});
    EXPECT_EQ(BloodSports::State().areaPvP, 1);
    calls.clear();
    BloodSports::OnQueueStatus(3, 9);
    EXPECT_EQ(calls, (std::vector<std::string>{"scoreboard", "player score", "pvp off"}));
    EXPECT_EQ(BloodSports::State().areaPvP, 0);
    EXPECT_TRUE(BloodSports::State().leftEvent);
    // Outside an event a scene load leaves the area's own mode alone.
    calls.clear();
    BloodSports::OnSceneLoaded();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(BloodSports::State().areaPvP, 0);
}

TEST_F(BloodSportsTest, AnInvitationCountsDownAndDeclinesOnceByItselfAtZero) {
    ListTwoEvents();
    BloodSports::State().queuedEvent = 3;
    BloodSports::OnInvitation(float(Now() + 30.5), 3);
    Glyph* box = BloodSports::State().invitation;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(UiSounds().back(), "event_500");
    char text[256] = {};
    Edit::GetText(MessageBox::GetTextGlyph(box), text, sizeof text);
    // The box's text reads back with its line breaks as "\r\n".
    EXPECT_EQ(std::string(text),
              "You have been selected for Capture the Flag.\r\nAuto-declining invite in 30 seconds.\r\nPress OK to "
              "enter the arena.");
    Now() += 20;
    BloodSports::TickInvitation();
    Edit::GetText(MessageBox::GetTextGlyph(box), text, sizeof text);
    EXPECT_NE(std::string(text).find("in 10 seconds"), std::string::npos);
    server.Expect(2321, MessageBuilder().U8(2).U8(0));
    Now() += 11;
    BloodSports::TickInvitation();
    BloodSports::TickInvitation();  // declined once only
    EndScript();
    EXPECT_EQ(BloodSports::State().invitation, nullptr);
    EXPECT_FALSE(BloodSports::State().invitationPending);
    EXPECT_EQ(BloodSports::State().queuedEvent, kNoBloodSport);
}

TEST_F(BloodSportsTest, CountTextsShowFromServerData28AndTheButtonsFollowTheQueue) {
    for (int version : {27, 28}) {
        SCOPED_TRACE(version);
        SetVersion(version);
        BloodSports::ResetAll();
        BloodSportsWnd* w = MakeWindow();
        server.Expect(2319, MessageBuilder());
        w->Show(true, false);
        EndScript();
        ListTwoEvents();
        w->RefillIfNeeded();
        ASSERT_EQ(ListBox::GetRowCount(w->list), 2);
        EXPECT_FALSE(Glyph::IsVisible(w->notice));
        BloodSportEvent* ctf = BloodSports::FindEvent(3);
        ASSERT_NE(ctf, nullptr);
        if (version < 28) {
            EXPECT_EQ(ctf->counts[0], nullptr);
        } else {
            ASSERT_NE(ctf->counts[0], nullptr);
            EXPECT_STREQ(String::GetText(ctf->counts[0]), "(3 out of 10)");
            BloodSports::SetQueueCount(0, 4);  // the random queue counts on every row
            EXPECT_STREQ(String::GetText(ctf->counts[1]), "(7 out of 10)");
        }
        // The first row is selected and expanded; joining sends its event with the group.
        EXPECT_EQ(BloodSports::State().selectedEvent, 3);
        EXPECT_TRUE(Glyph::IsVisible(ctf->expanded));
        server.Expect(2322, MessageBuilder().U8(2).U8(3).U8(0));
        Click(w, w->joinButton);
        EndScript();
        // Queued at random: the join button leaves the queue and the others rest.
        BloodSports::SetQueuedEvent(0, true);
        EXPECT_EQ(w->LoaderBitmap(5), w->loaderOn[0]);
        server.Expect(2323, MessageBuilder().U8(2));
        Click(w, w->joinButton);
        EndScript();
        EXPECT_FALSE(Glyph::IsEffectivelyEnabled(w->randomButton));
        server.Expect(2326, MessageBuilder());
        w->Show(false, false);
        EndScript();
        delete w;
    }
}

TEST_F(BloodSportsTest, TheLoaderStepsEvery100MillisecondsUpAndDownAndLeavingNeedsTheScoreWindow) {
    BloodSportsWnd* w = MakeWindow();
    BloodSports::State().queuedEvent = 3;
    std::vector<int32_t> frames;
    for (int step = 1; step <= 18; ++step) {
        w->TickLoader(step * 100.0);
        w->TickLoader(step * 100.0 + 50.0);  // within the step: no change
        frames.push_back(w->loaderFrame);
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2}));

    // Without the "Player Score" window the leave request is not sent.
    BloodSports::SendLeaveEvent();
    BloodSportLinks().playerScoreUid = [](UID* uid) {
        *uid = UID{0x11, 0x22};
        return true;
    };
    server.Expect(2312, MessageBuilder().U32(0x11).U32(0x22).U8(2).U32(13));
    BloodSports::SendLeaveEvent();
    EndScript();
}

}  // namespace
