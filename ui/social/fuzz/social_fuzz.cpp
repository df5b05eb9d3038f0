// Fuzz target: bytes as one of the social messages through the lobby handler into the real Social window on a
// headless desktop. Byte 0 picks the input kind: 0 an online query's results (312), 1 a friend added (301), 2 a
// friend updated (302); the rest is the payload. Checks: no crash, no read outside the message, one row per record
// at most, and no more results than the payload can hold.
#include <cstdint>
#include <cstdlib>
#include <vector>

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
#include "net/net_manager.h"
#include "net/packet_dispatch.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "render/v3d_device.h"
#include "ui/social/social_wnd.h"

namespace {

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

struct Harness {
    Harness() {
        LogSetLevel(0);
        fonts::SelectBackend("fake");
        gfx::record::Reset();
        V3D_Init();
        V3D_CreateContext(0, 77, 256, 256, 22, 0, 75, 60, 0);
        GlyphClass::RegisterAll();
        desktop = Glyph::Create(DesktopClassId, nullptr);
        Desktop::SetCurrent(desktop);
        ClearPacketHandlers();
        LobbyHandlerSetup setup;
        setup.session = &session;
        setup.shell = &shell;
        RegisterLobbyPacketHandlers(setup);
    }
    Glyph* desktop = nullptr;
    LobbySession session;
    WindowShell shell;
    NetManager manager{false};
    Connection connection{65536 + 64, nullptr, 4};
};

void CheckRows(const SocialListPage* page) {
    if (page && page->List() && size_t(ListBox::GetRowCount(page->List())) > page->Records().size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* h = new Harness;
    if (size < 1 || size > 60000)
        return 0;
    constexpr int kNumbers[] = {312, 301, 302};
    const int number = kNumbers[data[0] % 3];
    const size_t length = size - 1;
    auto* window = new SocialWnd(true, (data[0] & 0x80) != 0);
    if (window->Build(h->desktop, nullptr)) {
        SetTheSocialWnd(window);
        h->shell.windowSocial.results = 0;
        Connection& c = h->connection;
        c.Reset();
        std::vector<uint8_t> frame = {uint8_t(number), uint8_t(number >> 8), uint8_t(length), uint8_t(length >> 8)};
        frame.insert(frame.end(), data + 1, data + size);
        if (c.AppendReceived(frame.data(), int(frame.size()), false) != 0)
            ProcessIncomingPacket(&c, &h->manager);
        const PacketBufferSide& r = c.ReceiveSide();
        if (c.BytesLeft() < 0 || r.length < 0 || r.length > r.capacity)
            std::abort();
        if (h->shell.windowSocial.results > length / kSmallestResult)
            std::abort();
        CheckRows(window->Who());
        CheckRows(window->Friends());
        CheckRows(window->Gms());
    }
    SetTheSocialWnd(nullptr);
    delete window;
    return 0;
}
