// Fuzz target: the social windows' outside inputs on a recording device with a headless desktop. Byte 0 picks the kind;
// the rest is its payload. Kinds 0-2: a social message through the lobby handler into the real Social window, 0 an
// online query's results (312), 1 a friend added (301), 2 a friend updated (302) (bit 0x80 of byte 0: the window with
// the friends' status colours); kinds 3-6: a 2312 Grapher message at data version 26 or 27 with sub-kind 1 or 2, into a
// new Grapher window (made for each input and freed after it); kind 7: a "factionranks.inf" text; kind 8: a
// "factiontips.ini" text. The kind is the low seven bits modulo 9. The two Social windows (without and with the
// colours) stay for 64 social inputs (friends and results pile up as in a session), then are built again. Checks: no
// crash, no read outside the message, one row per record at most and no more results than the payload can hold, bars
// bounded by the input, the rank table within its limits, names and tips within their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/frame_timer.h"
#include "core/log.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/widget_classes.h"
#include "net/connection.h"
#include "net/messages/lobby_session.h"
#include "net/messages/lobby_shell.h"
#include "net/messages/tests/lobby_fakes.h"
#include "net/messages/tests/recording_buffer.h"
#include "net/net_manager.h"
#include "net/packet_dispatch.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "render/v3d_device.h"
#include "ui/social/faction_ranks.h"
#include "ui/social/factions_wnd.h"
#include "ui/social/grapher_wnd.h"
#include "ui/social/social_wnd.h"

namespace {

constexpr int kSocialKinds = 3, kFactionKinds = 6;

// The smallest result of 312: the id, an empty name and four numbers.
constexpr size_t kSmallestResult = 8 + 1 + 16;

// The lobby's social entries as the program forwards them to the Social window.
class WindowSocial final : public lobbytest::FakeSocial {
public:
    bool HasWhoWindow() override { return TheSocialWnd() != nullptr; }
    void WhoQueryResponse() override { TheSocialWnd()->OnOnlineQueryStart(); }
    void WhoAddEntry(int32_t low, int32_t high, const char* name, int32_t level, int32_t county, int32_t,
                     int32_t flags) override {
        ++results;
        TheSocialWnd()->OnOnlineQueryRecord(UID{uint32_t(low), uint32_t(high)}, name, level, flags, county);
    }
    void WhoFinish() override { TheSocialWnd()->OnOnlineQueryDone(); }
    void UpdateFriend(const char* name, int32_t status, int32_t county, uint16_t level) override {
        SocialWnd* w = TheSocialWnd();
        if (!w->OnFriendUpdated(name, status, level, county))
            w->OnFriendAdded(name, status, level, county);
    }
    size_t results = 0;
};

class WindowShell final : public lobbytest::FakeShell {
public:
    ILobbySocial* GetSocial() override { return &windowSocial; }
    WindowSocial windowSocial;
};

Glyph* g_desktop = nullptr;
FactionsWnd* g_factions = nullptr;

void CheckRows(const SocialListPage* page) {
    if (page && page->List() && size_t(ListBox::GetRowCount(page->List())) > page->Records().size())
        std::abort();
}

struct Setup {
    os::ManualTimeSource clock;
    os::TempDir dir{"zx_social_fuzz"};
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
        VF_Init();
        VF_PushPath((dir.path() + "/").c_str(), nullptr);
        g_factions = new FactionsWnd;
        ok = ok && FactionsWnd::Build(g_factions, nullptr, g_desktop);
        ClearPacketHandlers();
        LobbyHandlerSetup handlers;
        handlers.session = &session;
        handlers.shell = &shell;
        RegisterLobbyPacketHandlers(handlers);
    }
    LobbySession session;
    WindowShell shell;
    NetManager manager{false};
    Connection connection{65536 + 64, nullptr, 4};
};

// The Social windows without and with the status colours, kept between social inputs; built when first needed.
SocialWnd* g_social[2] = {};
int g_socialRuns = 0;

SocialWnd* SocialWindow(bool colours) {
    SocialWnd*& w = g_social[colours ? 1 : 0];
    if (!w) {
        w = new SocialWnd(true, colours);
        if (!w->Build(g_desktop, nullptr)) {
            delete w;
            w = nullptr;
        }
    }
    return w;
}

// Kinds 0-2: a social message through the lobby handler into the Social window.
void FuzzSocial(Setup& setup, int kind, bool colours, const uint8_t* data, size_t length) {
    constexpr int kNumbers[kSocialKinds] = {312, 301, 302};
    const int number = kNumbers[kind];
    if (SocialWnd* window = SocialWindow(colours)) {
        SetTheSocialWnd(window);
        setup.shell.windowSocial.results = 0;
        Connection& c = setup.connection;
        c.Reset();
        std::vector<uint8_t> frame = {uint8_t(number), uint8_t(number >> 8), uint8_t(length), uint8_t(length >> 8)};
        frame.insert(frame.end(), data, data + length);
        if (c.AppendReceived(frame.data(), int(frame.size()), false) != 0)
            ProcessIncomingPacket(&c, &setup.manager);
        const PacketBufferSide& r = c.ReceiveSide();
        if (c.BytesLeft() < 0 || r.length < 0 || r.length > r.capacity)
            std::abort();
        if (setup.shell.windowSocial.results > length / kSmallestResult)
            std::abort();
        CheckRows(window->Who());
        CheckRows(window->Friends());
        CheckRows(window->Gms());
    }
    SetTheSocialWnd(nullptr);
    if (++g_socialRuns % 64 == 0)
        for (SocialWnd*& w : g_social) {
            delete w;
            w = nullptr;
        }
}

// Kinds 3 and up: the Grapher, the rank file and the tips file.
void FuzzFactions(Setup& setup, int kind, const uint8_t* data, size_t size) {
    if (kind <= 6) {
        // A new Grapher for each input: no input finds the bars of the one before.
        auto* grapher = new GrapherWnd;
        msgtest::RecordingBuffer in(1 << 16);
        if (GrapherWnd::Build(grapher, g_desktop) && in.Load(2312, std::vector<uint8_t>(data, data + size))) {
            grapher->HandleMessage(&in, kind % 2 == 1 ? 1 : 2, kind <= 4 ? 26 : 27);
            // Every bar takes at least its id and flags bytes; ids are bytes.
            if (grapher->Bars().size() > size / 2 || grapher->Bars().size() > 255)
                std::abort();
            for (const GrapherBar& bar : grapher->Bars())
                if (bar.id == 0 || bar.label.size() > GrapherBar::kLabelMax || bar.marker > 100)
                    std::abort();
            if (grapher->Text().size() > GrapherWnd::kTextMax || in.BytesLeft() < 0)
                std::abort();
            grapher->Show(true, false);
            intptr_t args[16] = {};
            grapher->OnEvent(grapher->client, 12, args);
        }
        delete grapher;
        return;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (kind == 7) {
        setup.dir.Write(FactionRanks::kFileName, text);
        char message[256];
        FactionRanks* ranks = FactionRanks::Instance();
        ranks->Load(nullptr, message, sizeof message);
        if (ranks->FactionCount() > FactionRanks::kMaxFactions)
            std::abort();
        for (const FactionRecord& f : ranks->Factions())
            if (f.ranks.size() > size_t(FactionRanks::kMaxRanks))
                std::abort();
        g_factions->SetTitleChoices(size > 4 ? uint32_t(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24) : 0);
        return;
    }
    g_factions->LoadTipsText(text);
    for (int32_t key = FactionsWnd::kPlayerFactionFirst; key <= FactionsWnd::kPlayerFactionLast; ++key) {
        const FactionStanding* s = g_factions->Standing(key);
        if (!s || s->name.size() > FactionStanding::kNameMax || s->tip.size() > FactionStanding::kTipMax)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (!setup.ok || size < 1 || size > 60000)
        return 0;
    const int kind = (data[0] & 0x7F) % (kSocialKinds + kFactionKinds);
    if (kind >= kSocialKinds)
        FuzzFactions(setup, kind, data + 1, size - 1);
    else
        FuzzSocial(setup, kind, (data[0] & 0x80) != 0, data + 1, size - 1);
    FrameTimer::UpdateAll(40.0f);
    Desktop::ProcessEvents();
    return 0;
}
