// The missions' test fixture: a headless desktop with the missions window (and its tracker), a recording
// connection, stepped application and game clocks, the player's position and the announcements kept as lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/string.h"
#include "gui/windows/tests/windows_fixture.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/test_server.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"
#include "ui/world/mission_links.h"
#include "ui/world/mission_messages.h"
#include "ui/world/mission_offer_wnd.h"
#include "ui/world/mission_tracker_wnd.h"
#include "ui/world/mission_wnd.h"
#include "ui/world/objectives_mgr.h"

namespace missiontest {

using zxtest::MessageBuilder;
using Sent = std::vector<std::pair<int, std::vector<uint8_t>>>;

// The link lambdas below capture nothing, so whatever they read or write stands here. A test moves
// a clock, the player or the team by assigning a field, and the next call through a link sees the
// new value.
struct State {
    msgtest::RecordingBuffer* out = nullptr;
    uint32_t ms = 100000;
    // Expiries are compared with this clock, in seconds: an expiry of 6000 against 5000 leaves
    // 1000 s, shown as "16m 40s".
    double game = 5000;
    double position[3] = {20000, 20000, 0};
    bool inTeam = false;
    // The tests of a loading world set 9 instead, before they build the window or add a mission.
    uint8_t gameState = 11;
    std::vector<std::string> lines;  // "kind/colour text"
};
// A static inside an inline function is one object for the whole program, so every test file that
// includes this header shares the same state.
inline State& S() {
    static State s;
    return s;
}

// One goal of a 2033 record.
struct Goal {
    uint8_t state = 0;
    std::string text;
};

// The fields of a 2033 record a test sets; the rest are zero.
struct AddSpec {
    int32_t id = 1;
    uint32_t flags = 0;
    uint16_t level = 0;
    int32_t county = 0;
    double expiry = 0;
    std::string name = "Mission";
    std::string description = "A description.";
    std::vector<Goal> goals;
    // Bit i makes items[i] a reward to choose: 6 is binary 110, so the second and third items are
    // choices and the first is fixed.
    int32_t choiceMask = 0;
    int32_t ap = 0, experience = 0, chips = 0;
    std::string knowledge;
    // Reward items by slot: key 0 for none.
    struct Item {
        int32_t key = 0;
        std::string name;
        int32_t templateId = 0;
        uint8_t count = 1;
        int32_t multiplier = 1;
    } items[3];
    // Without the tail the message ends after the third item at any version, so the version alone
    // can't tell a reader whether faction fields follow.
    bool tail = false;
    std::string factionName;
    int32_t factionId = 0, factionAmount = 0, factionCap = 0;
};

// Shared by the 2033 and 2035 builders; the order of the calls is the order on the wire. An empty
// slot is its zero key alone, with no name, template, count or multiplier after it.
inline void Rewards(MessageBuilder& m, const AddSpec& a, int version) {
    m.I32(a.choiceMask).I32(a.ap).I32(a.experience).I32(a.chips).Str(a.knowledge);
    for (const AddSpec::Item& item : a.items) {
        m.I32(item.key);
        if (item.key != 0)
            m.Str(item.name).I32(item.templateId).U8(item.count).I32(item.multiplier);
    }
    if (a.tail) {
        if (version < 20)
            m.Str(a.factionName);
        else
            m.I32(a.factionId);
        m.I32(a.factionAmount).I32(a.factionCap);
    }
}

// The version changes only the form of the faction tail here. The completion text stands between
// the goals and the rewards.
inline std::vector<uint8_t> AddMessage(const AddSpec& a, int version = 30) {
    MessageBuilder m;
    m.I32(a.id).U32(a.flags).U16(a.level).I32(a.county).F64(a.expiry).F64(100).F64(200).F64(0);
    m.Str(a.name).Str(a.description).Str("extra");
    // Six goals are written whatever the test sets: missing ones go out as state 0 with an empty
    // text, and goals past the sixth are left out.
    for (int i = 0; i < 6; ++i) {
        const Goal g = i < int(a.goals.size()) ? a.goals[size_t(i)] : Goal{};
        m.U8(g.state).Str(g.text);
    }
    m.Str("Well done.");
    Rewards(m, a, version);
    return m.Data();
}

// An offer carries no county, expiry, goals or completion text. Below version 21 groupWord is not
// written, so passing one has no effect there.
inline std::vector<uint8_t> OfferMessage(const AddSpec& a, int version = 30, int32_t groupWord = 0) {
    MessageBuilder m;
    m.I32(a.id).U32(a.flags);
    if (version >= 21)
        m.I32(groupWord);
    m.U16(a.level).U16(0).Str(a.name).Str(a.description).Str("extra");
    Rewards(m, a, version);
    return m.Data();
}

class MissionTest : public gwtest::WindowTest {
public:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        level_ = LogGetLevel();
        LogSetLevel(0);
        S() = State{};
        // This has to follow the reset of S(), which would otherwise wipe the pointer set on the
        // next line. out_ owns the buffer; the state only borrows it.
        out_ = std::make_unique<msgtest::RecordingBuffer>(1 << 16);
        S().out = out_.get();
        MissionLinks& l = TheMissionLinks();
        l = MissionLinks{};
        l.connection = []() -> PacketBuffer* { return S().out; };
        l.appMs = [] { return S().ms; };
        l.gameTime = [] { return S().game; };
        l.playerPosition = [](double* xyz) {
            for (int i = 0; i < 3; ++i)
                xyz[i] = S().position[i];
            return true;
        };
        l.inTeam = [] { return S().inTeam; };
        // A call with kind 23, colour 229 and "Your pack is full." is kept as "23/229 Your pack is
        // full."
        l.announce = [](int32_t kind, const char* text, int32_t colour) {
            S().lines.push_back(std::to_string(kind) + "/" + std::to_string(colour) + " " + text);
        };
        // The objectives count in seconds but run on the same clock: ms = 250000 reads as 250.0.
        ObjectivesMgr::Links().now = [] { return double(S().ms) / 1000.0; };
        ObjectivesMgr::Instance()->ClearAll();
        UiShell().gameState = [] { return S().gameState; };
        UiShell().option = [](UiOption which) { return which == UiOption::kMissionsWindow; };
        MissionTracks().Clear();
        ui_ = std::make_unique<UIMgr>();
        ui_->counties = V3D_ListCreate();
        SetTheUIMgr(ui_.get());
    }
    void TearDown() override {
        // The windows go first, while the manager, the links and the county list they were built
        // with still stand.
        GameWindow::DestroyAllWindows();
        SetTheUIMgr(nullptr);
        // The list is created and destroyed by the fixture, and it is reached through ui_, so this
        // must come before ui_ is reset.
        V3D_ListDestroy(ui_->counties);
        ui_->counties = nullptr;
        ui_.reset();
        ObjectivesMgr::Instance()->ClearAll();
        ObjectivesMgr::Links() = ObjectivesLinks{};
        TheMissionLinks() = MissionLinks{};
        UiShell() = UiShellLinks{};
        MissionTracks().Clear();
        S() = State{};
        gwtest::WindowTest::TearDown();
        LogSetLevel(level_);
    }

    // The missions window, flat or grouped by county.
    MissionWnd* Build(bool grouped = false) {
        w = new MissionWnd;
        EXPECT_TRUE(w->Build(desktop_, "Missions", nullptr, nullptr, grouped));
        return w;
    }
    // Runs a payload through the real message handler, which must report it as handled. A failed
    // ASSERT here leaves only Feed; the calling test goes on.
    void Feed(int id, const std::vector<uint8_t>& payload, int version = 30) {
        msgtest::RecordingBuffer in(1 << 16);
        ASSERT_TRUE(in.Load(id, payload));
        ASSERT_TRUE(HandleMissionMessage(id, &in, version));
    }
    // The version is needed twice, to write the payload and to read it, and both must agree.
    void Add(const AddSpec& a, int version = 30) { Feed(2033, AddMessage(a, version), version); }
    // Taking also empties the buffer, so the next expectation sees only what was sent since.
    Sent Take() {
        Sent sent = out_->Messages();
        out_->Reset();
        return sent;
    }
    std::vector<std::string> TakeLines() {
        std::vector<std::string> lines = std::move(S().lines);
        S().lines.clear();
        return lines;
    }
    static std::string Text(const Glyph* label) {
        if (!label)
            return "<none>";
        char text[2048] = {};
        Edit::GetText(const_cast<Glyph*>(label), text, sizeof text);
        return text;
    }
    // Looks at the glyph's own flag only; a hidden parent does not make this false.
    static bool Shown(const Glyph* g) { return g && (g->flags & GF_SHOWN); }
    MissionWnd::Row* RowOf(int32_t id) const { return w ? w->FindRow(id) : nullptr; }
    std::string Status(int32_t id) const {
        MissionWnd::Row* r = RowOf(id);
        return r ? r->status : "<no row>";
    }
    int32_t StatusColour(int32_t id) const {
        MissionWnd::Row* r = RowOf(id);
        return r ? r->statusColour : -1;
    }
    // A press and a release of a button (1 left, 0 right) as the desktop delivers them: to whatever glyph lies under
    // the middle of g.
    void ClickThroughDesktop(const Glyph* g, intptr_t button) {
        const int32_t x = g->absX + g->scrollX + g->width / 2, y = g->absY + g->scrollY + g->height / 2;
        for (int code : {GM_BUTTON_DOWN, GM_BUTTON_UP}) {
            GlyphMessage m = MakeMessage(code, 0, x, y, 0, 0, 0, button);
            Glyph::SendMessage(desktop_, &m);
        }
    }
    // The array is static so that the pointer outlives the call. The next call overwrites it, so a
    // result must be used before then.
    intptr_t* Click(Glyph* source) {
        static intptr_t args[8];
        args[1] = reinterpret_cast<intptr_t>(source);
        return args;
    }

    std::unique_ptr<msgtest::RecordingBuffer> out_;
    std::unique_ptr<UIMgr> ui_;
    MissionWnd* w = nullptr;
    int level_ = 0;
};

}  // namespace missiontest
