// Fuzz target: bytes as one of the missions' family of messages into the real missions window, its tracker and the
// offer window on a headless desktop, and the objectives manager. Input: byte 0 picks the message (2033, 2034, 2035,
// 2037, 2038, 2101, 2102, 2210, 2211, 2212), byte 1 the server data version (19 + byte 1 mod 14), then the payload.
// The window stays between inputs (missions pile up as they would), but is rebuilt every 64 inputs. Checks: no
// crash, no read outside the message, the tracker's slots in order and each tracked record its flag set.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/log.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/game_window.h"
#include "net/messages/tests/recording_buffer.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "render/v3d_device.h"
#include "ui/world/mission_links.h"
#include "ui/world/mission_messages.h"
#include "ui/world/mission_offer_wnd.h"
#include "ui/world/mission_record.h"
#include "ui/world/mission_tracker_wnd.h"
#include "ui/world/mission_wnd.h"
#include "ui/world/objectives_mgr.h"

namespace {

constexpr int kNumbers[] = {2033, 2034, 2035, 2037, 2038, 2101, 2102, 2210, 2211, 2212};

void CheckTracker(const MissionTrackerWnd* t) {
    if (!t)
        return;
    bool gap = false;
    for (int i = 0; i < MissionTrackerWnd::kSlots; ++i) {
        const MissionRecord* r = t->SlotAt(i).record;
        if (!r) {
            gap = true;
            continue;
        }
        if (gap || !r->tracked)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Glyph* desktop = [] {
        LogSetLevel(0);
        fonts::SelectBackend("fake");
        gfx::record::Reset();
        gfx::record::GetMachine().keepLog = false;  // nothing reads it; kept, it grows with every input
        V3D_Init();
        V3D_CreateContext(0, 77, 256, 256, 22, 0, 75, 60, 0);
        GlyphClass::RegisterAll();
        Glyph* d = Glyph::Create(DesktopClassId, nullptr);
        Desktop::SetCurrent(d);
        return d;
    }();
    static msgtest::RecordingBuffer out(1 << 16);
    static int runs = 0;
    if (size < 2 || size > 60000)
        return 0;
    out.Reset();
    TheMissionLinks().connection = []() -> PacketBuffer* { return &out; };
    TheMissionLinks().gameTime = [] { return 1000.0; };
    TheMissionLinks().appMs = [] { return uint32_t(runs) * 700u; };
    ObjectivesMgr::Links().now = [] { return double(runs); };
    if (!MissionWnd::Instance()) {
        auto* w = new MissionWnd;
        if (!w->Build(desktop, "Missions", nullptr, nullptr, (runs & 1) != 0)) {
            GameWindow::DestroyAllWindows();
            return 0;
        }
    }
    const int number = kNumbers[data[0] % (sizeof kNumbers / sizeof kNumbers[0])];
    msgtest::RecordingBuffer in(1 << 16);
    if (in.Load(number, std::vector<uint8_t>(data + 2, data + size)))
        HandleMissionMessage(number, &in, 19 + data[1] % 14);
    MissionWnd* w = MissionWnd::Instance();
    if (w) {
        CheckTracker(w->Tracker());
        w->UpdateTimers();
        if (w->Offer()) {
            w->Offer()->CheckTimeout();
            w->Offer()->ChooseReward(data[1] % 4);
            w->Offer()->Respond(true);
        }
        for (int i = 0; i < ObjectivesMgr::Instance()->GetCount(); ++i)
            ObjectivesMgr::Instance()->OnHover(ObjectivesMgr::Instance()->GetAt(i));
    }
    if (++runs % 64 == 0) {
        GameWindow::DestroyAllWindows();
        ObjectivesMgr::Instance()->ClearAll();
    }
    return 0;
}
