// Arbitrary bytes as chat traffic on a headless desktop with the default windows: lines handed to
// ChatMgr::AddMessage (sender, text, kind, UID, flags), typed lines sent on a capture connection, and CHATCHANNEL and
// CHATCOLOR records, with private tabs on or off. Checks: no crash, every sent chat line fits its bounds, the private
// tabs stay within the cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/widget_classes.h"
#include "net/packet_buffer.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "platform/os/time_source.h"
#include "render/v3d_device.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"

namespace {

// A connection that only checks and forgets what is sent.
class CaptureConnection : public PacketBuffer {
public:
    CaptureConnection() : PacketBuffer(8192) {}
    bool EndMessage() override {
        // Header, kind, target (at most 128 + 1), text (at most 1023 + 1).
        if (SendSide().length > HeaderSize() + 1 + 129 + 1024 + 1024)
            std::abort();
        SendSide().length = 0;
        return true;
    }
};

CaptureConnection g_connection;
Glyph* g_desktop = nullptr;
bool g_newTab = false;

struct Setup {
    os::ManualTimeSource clock;
    Setup() {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        os::SetTimeSource(&clock);
        fonts::SelectBackend("fake");
        gfx::record::Reset();
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        ok = GlyphClass::RegisterAll() == 1;
        g_desktop = Glyph::Create(DesktopClassId, nullptr);
        Desktop::SetCurrent(g_desktop);
        Glyph::Resize(g_desktop, 800, 600);
        UiShell().desktop = [] { return g_desktop; };
        UiShell().gameState = []() -> uint8_t { return 11; };
        ChatServices& c = ChatLinks();
        c.newTabForPrivate = [] { return g_newTab; };
        c.debugMode = [] { return true; };
        c.worldExists = [] { return true; };
        c.gameConnection = []() -> PacketBuffer* { return &g_connection; };
    }
    bool ok = false;
};

// Takes a length-prefixed string of at most 255 bytes.
std::string Take(const uint8_t*& p, const uint8_t* end) {
    if (p >= end)
        return {};
    size_t n = *p++;
    n = std::min(n, size_t(end - p));
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s.c_str();  // up to the first NUL, as a C string would be
}

uint32_t Take32(const uint8_t*& p, const uint8_t* end) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && p < end; ++i)
        v |= uint32_t(*p++) << (8 * i);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (!setup.ok || size < 1)
        return 0;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    g_newTab = (*p++ & 1) != 0;
    auto* chat = new ChatMgr(nullptr);
    ChatWindowSettings all;
    all.filterFlags = 0x7FBBFF;
    std::strcpy(all.name, "All");
    chat->CreateChatWindow(all);
    chat->EnsureEssentialFilters();
    WindowLayout layout;
    for (int steps = 0; p < end && steps < 64; ++steps) {
        const uint8_t op = *p++ % 5;
        if (op == 0) {
            const std::string sender = Take(p, end);
            const std::string text = Take(p, end);
            const int32_t kind = p < end ? *p++ : 0;
            const UID uid{Take32(p, end), Take32(p, end)};
            chat->AddMessage(sender.c_str(), text.c_str(), kind, 49, uid, int32_t(Take32(p, end)));
        } else if (op == 1) {
            const std::string typed = Take(p, end);
            if (ChatWnd* w = chat->GetWindowAt(int32_t(p < end ? *p++ % 4 : 0))) {
                w->SetInputText(typed.c_str());
                w->inputActive = true;
                w->SubmitInput();
            }
        } else if (op == 2) {
            ChatChannelSetting record;
            record.id = p < end ? *p++ : 0;
            record.joined = p < end ? *p++ : 0;
            layout.chatChannels.push_back(record);
        } else if (op == 3) {
            layout.chatColours.push_back({int32_t(Take32(p, end)), Take32(p, end)});
        } else {
            const int32_t kind = p < end ? *p++ : 0;
            const bool on = p < end && (*p++ & 1);
            chat->SetChannelAvailable(kind, on);
            chat->SetChannelJoined(kind, !on, (kind & 1) != 0);
        }
    }
    chat->JoinSavedChannels(layout);
    chat->ApplySavedColours(layout);
    std::string lines;
    chat->WriteChannelAndColourLines(&lines);
    if (chat->PrivateTabCount() > ChatMgr::kMaxPrivateTabs)
        std::abort();
    delete chat;
    ChatChannel::DestroyAll();
    return 0;
}
