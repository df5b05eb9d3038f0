// Fuzz target: bytes as one of the team, raid and trade messages into the real team and raid windows on a headless
// desktop, with the local player and one character in the world. Input: byte 0 picks the message (2140-2156, then
// 2300-2311), byte 1 the server data version (19 + byte 1 mod 14), then the payload. The windows stay between inputs
// (teams form, change and break up as in a session), but are built again every 64 inputs. Checks: no crash, no read
// outside the message, every team within the team count and every slot within the members per team.
#include <cstdint>
#include <cstdlib>
#include <vector>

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
#include "render/v3d_device.h"
#include "ui/social/team_messages.h"
#include "ui/social/team_wnd.h"

namespace {

int Number(uint8_t pick) {
    constexpr int kTeam = 2156 - 2140 + 1, kRaid = 2311 - 2300 + 1;
    const int n = pick % (kTeam + kRaid);
    return n < kTeam ? 2140 + n : 2300 + (n - kTeam);
}

// Members are added under the default limits: every input starts with them, and the message that changes them (2152)
// adds no member. A lower limit from 2152 leaves the members of earlier inputs where they are, as it would in the game.
void CheckWindow(const TeamWnd* w, int32_t teamCount) {
    if (!w)
        return;
    const GroupLimits limits{};
    for (const Team* t : w->Teams()) {
        if (t->Index() < 0 || t->Index() >= teamCount)
            std::abort();
        for (const TeamMember* m : t->Members())
            if (m->Slot() >= limits.membersPerTeam && limits.membersPerTeam > 0)
                std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Actor* player = [] {
        LogSetLevel(0);
        auto* a = new Actor(UID{1001, 7}, 1);
        a->localPlayer = true;
        return a;
    }();
    static Actor* warden = new Actor(UID{700, 7}, 1);
    static Glyph* desktop = [] {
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
    TeamLinks& l = TheTeamLinks();
    l.connection = []() -> PacketBuffer* { return &out; };
    l.localPlayer = [] { return player; };
    l.findCharacter = [](const UID& uid) -> Actor* { return uid == warden->uid ? warden : nullptr; };
    TheGroupLimits() = GroupLimits{};
    if (!TheTeamWnd()) {
        auto* team = new TeamWnd;
        auto* raid = new RaidWnd;
        if (!team->Build(desktop, nullptr) || !raid->Build(desktop, nullptr)) {
            GameWindow::DestroyAllWindows();
            return 0;
        }
    }
    const int number = Number(data[0]);
    msgtest::RecordingBuffer in(1 << 16);
    if (in.Load(number, std::vector<uint8_t>(data + 2, data + size)))
        HandleTeamMessage(number, &in, 19 + data[1] % 14);
    CheckWindow(TheTeamWnd(), 1);
    CheckWindow(TheRaidWnd(), 4);
    if (++runs % 64 == 0) {
        GameWindow::DestroyAllWindows();  // the controls' tooltip windows go with them
        // What the messages opened on the desktop for the player (the raid's invitation questions, their answers)
        // stays there until answered: it goes with the windows.
        while (Glyph* left = Glyph::GetChild(desktop, 0))
            Glyph::Free(left);
        PendingMemberMap::Instance().Clear();
        player->groupRelation = 0;
        warden->groupRelation = 0;
    }
    return 0;
}
