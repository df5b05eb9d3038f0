// Fuzz target: a short exchange of duel messages to the duel manager and blood-sports sub-messages to the score
// windows, on a recording device with a headless desktop. Input: up to 16 messages, each a byte that picks 3090-3092
// (0-2) or a 2312 sub-kind (3-12: 2-10 and 14), two bytes of payload length (little-endian; the last message takes
// what is left when fewer bytes remain), then the payload. Every input starts from new windows (the score windows
// made at its first score message), a new duel manager and the same clock, so that a board and its rows come in one
// input and no input finds what another left. Checks: no crash, no read outside the message, the request dialogs and
// the score rows bounded by the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/frame_timer.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/game_window.h"
#include "net/messages/tests/recording_buffer.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "platform/os/time_source.h"
#include "render/v3d_device.h"
#include "ui/social/duel_mgr.h"
#include "ui/social/duel_status_wnd.h"
#include "ui/social/score_wnds.h"

namespace {

constexpr int kSubKinds[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 14};

Glyph* g_desktop = nullptr;
DuelStatusWnd* g_status = nullptr;
PlayerScoreWnd* g_score = nullptr;
EventScoreWnd* g_board = nullptr;
Actor* g_actor = nullptr;
double g_now = 1000;

constexpr size_t kMaxMessages = 16;

struct Setup {
    os::ManualTimeSource clock;
    bool ok = false;
    Setup() {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        os::SetTimeSource(&clock);
        LogSetLevel(0);
        fonts::SelectBackend("fake");
        gfx::record::Reset();
        gfx::record::GetMachine().keepLog = false;  // nothing reads it; kept, it grows with every input
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        ok = GlyphClass::RegisterAll() == 1;
        g_desktop = Glyph::Create(DesktopClassId, nullptr);
        Desktop::SetCurrent(g_desktop);
        Glyph::Resize(g_desktop, 800, 600);
        g_actor = new Actor(UID{700, 0xA0000001u}, 1);
        g_actor->name = strdup("Warden");
        g_actor->slot = 40;
        DuelServices s;
        s.connection = []() -> PacketBuffer* {
            static msgtest::RecordingBuffer out(1 << 16);
            out.Reset();
            return &out;
        };
        s.uiExists = [] { return true; };
        s.now = [] { return g_now; };
        s.findBySlot = [](int32_t slot) { return slot == 40 ? g_actor : nullptr; };
        s.findByName = [](const char* name) { return std::strcmp(name, "Warden") == 0 ? g_actor : nullptr; };
        s.openStatus = []() -> DuelStatusWnd* {
            if (!g_status) {
                g_status = new DuelStatusWnd;
                g_status->Build(g_desktop, nullptr);
            }
            g_status->Show(true, true);
            return g_status;
        };
        s.findStatus = [] { return g_status; };
        SetDuelServices(s);
        ScoreLinks().playerName = [] { return "Ranger"; };
        ScoreLinks().uiClockMs = [] { return g_now * 1000.0; };
        ScoreLinks().playerScore = [] { return g_score; };
    }
};

// One message; false when the input should stop.
bool Feed(int pick, const uint8_t* payload, size_t length) {
    msgtest::RecordingBuffer in(1 << 16);
    const int id = pick < 3 ? 3090 + pick : 2312;
    if (!in.Load(id, std::vector<uint8_t>(payload, payload + length)))
        return false;
    if (pick < 3) {
        DuelMgr* m = DuelMgr::Instance();
        // Half the duel messages find a pending challenge of the Warden to resolve.
        if (length % 2 == 1)
            m->ChallengeByName("Warden");
        m->HandleMessage(&in, id);
        g_now += 1.0;
        m->Tick();
        // Each request is at least one message, and the queue is capped.
        if (m->Requests().size() > kMaxDuelRequests)
            std::abort();
    } else {
        // The score windows come with the input's first score message (the duel side never looks at them).
        if (!g_score) {
            g_score = new PlayerScoreWnd;
            g_board = new EventScoreWnd;
            if (!g_score->Build(g_desktop, nullptr) || !g_board->Build(g_desktop, nullptr))
                return false;
        }
        const auto countRows = [] {
            size_t rows = 0;
            for (const PlayerScoreWnd::Side& side : g_score->Sides())
                rows += side.rows.size();
            return rows;
        };
        const size_t rowsBefore = countRows(), sidesBefore = g_score->Sides().size();
        const int sub = kSubKinds[pick - 3];
        if (sub <= 5)
            g_score->OnMessage(sub, &in, 1, 2);
        else
            g_board->OnMessage(sub, &in);
        g_now += 0.06;
        g_board->Tick();
        // Every side takes at least five bytes, and every new row at least one byte per column.
        const size_t rows = countRows();
        if (g_score->Sides().size() > std::max(sidesBefore, length + 1) ||
            (g_score->ColumnCount() > 0 && rows > rowsBefore + length + 1))
            std::abort();
        if (g_board->TeamAt(0).shown > 100 || g_board->TeamAt(1).shown > 100)
            std::abort();
    }
    if (in.BytesLeft() < 0)
        std::abort();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (!setup.ok || size < 1 || size > 60000)
        return 0;
    g_now = 1000;
    size_t at = 0;
    for (size_t n = 0; n < kMaxMessages && at < size; ++n) {
        const int pick = data[at] % (3 + int(std::size(kSubKinds)));
        const size_t given = at + 2 < size ? size_t(data[at + 1] | data[at + 2] << 8) : 0;
        at = std::min(at + 3, size);
        const size_t length = std::min(given, size - at);
        if (!Feed(pick, data + at, length))
            break;
        at += length;
    }
    FrameTimer::UpdateAll(40.0f);
    Desktop::ProcessEvents();
    delete DuelMgr::Instance();
    GameWindow::DestroyAllWindows();
    g_score = nullptr;
    g_board = nullptr;
    g_status = nullptr;
    // What the messages opened on the desktop (the duel requests' boxes) goes too.
    while (Glyph* left = Glyph::GetChild(g_desktop, 0))
        Glyph::Free(left);
    return 0;
}
