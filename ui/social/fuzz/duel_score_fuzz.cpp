// Fuzz target: one duel message to the duel manager or one blood-sports sub-message to the score windows, on a
// recording device with a headless desktop. Input: byte 0 picks 3090-3092 (0-2) or a 2312 sub-kind (3-12: 2-10 and
// 14); the rest is the payload. Checks: no crash, no read outside the message, the request dialogs and the score rows
// bounded by the input.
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
        g_score = new PlayerScoreWnd;
        g_score->Build(g_desktop, nullptr);
        g_board = new EventScoreWnd;
        g_board->Build(g_desktop, nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (!setup.ok || size < 1 || size > 60000)
        return 0;
    const int pick = data[0] % (3 + int(std::size(kSubKinds)));
    msgtest::RecordingBuffer in(1 << 16);
    const int id = pick < 3 ? 3090 + pick : 2312;
    if (!in.Load(id, std::vector<uint8_t>(data + 1, data + size)))
        return 0;
    if (pick < 3) {
        DuelMgr* m = DuelMgr::Instance();
        // Half the inputs find a pending challenge of the Warden to resolve.
        if (size % 2 == 0)
            m->ChallengeByName("Warden");
        m->HandleMessage(&in, id);
        g_now += 1.0;
        m->Tick();
        // Each request is at least one message, and the queue is capped.
        if (m->Requests().size() > kMaxDuelRequests)
            std::abort();
        delete m;
    } else {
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
        if (g_score->Sides().size() > std::max(sidesBefore, size) ||
            (g_score->ColumnCount() > 0 && rows > rowsBefore + size))
            std::abort();
        if (g_board->TeamAt(0).shown > 100 || g_board->TeamAt(1).shown > 100)
            std::abort();
    }
    if (in.BytesLeft() < 0)
        std::abort();
    FrameTimer::UpdateAll(40.0f);
    Desktop::ProcessEvents();
    return 0;
}
