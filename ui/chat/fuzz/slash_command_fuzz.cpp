// Arbitrary lines into the slash-command dispatcher and the Tab completion, as scripts, the HUD and the tuning tool
// send them: the real built-in table on a headless desktop, every handler entry a recorder. The first byte chooses
// the privileged flag (bit 0), SPECIAL2 (bit 1) and the direction of completion (bit 2); the rest is the line (the
// text after "/"). Checks: no crash, the completion stays terminated inside its buffer, and windows the "chat"
// command opens are closed again so the run stays bounded.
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
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_commands.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"

namespace {

class NullConnection : public PacketBuffer {
public:
    NullConnection() : PacketBuffer(8192) {}
    bool EndMessage() override {
        SendSide().length = 0;
        return true;
    }
};

NullConnection g_connection;
Glyph* g_desktop = nullptr;
uint8_t g_flags = 0;
size_t g_calls = 0;

void Recorder(ChatMgr*, ChatWnd* window, const char* args, intptr_t) {
    if (!window || !args)
        std::abort();
    g_calls += std::strlen(args);
}

struct Setup {
    os::ManualTimeSource clock;
    ChatMgr* chat = nullptr;
    Setup() {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        os::SetTimeSource(&clock);
        fonts::SelectBackend("fake");
        gfx::record::Reset();
        gfx::record::GetMachine().keepLog = false;  // nothing reads it; kept, it grows with every input
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        GlyphClass::RegisterAll();
        g_desktop = Glyph::Create(DesktopClassId, nullptr);
        Desktop::SetCurrent(g_desktop);
        Glyph::Resize(g_desktop, 800, 600);
        UiShell().desktop = [] { return g_desktop; };
        UiShell().gameState = []() -> uint8_t { return 11; };
        ChatServices& c = ChatLinks();
        c.worldExists = [] { return true; };
        c.gameConnection = []() -> PacketBuffer* { return &g_connection; };
        c.privileged = [] { return (g_flags & 1) != 0; };
        ChatCommandHandlerTable& t = ChatCommandHandlers();
        t.findEmote = [](const char* name, int* flag) {
            *flag = 1;
            return std::strcmp(name, "wave") == 0 ? 1 : std::strcmp(name, "random") == 0 ? 2 : -1;
        };
        t.listEmotes = [](ChatMgr*, ChatWnd* w) { w->AddLine("", "wave", 13, 49, false, false, 0); };
        t.special2 = [] { return (g_flags & 2) != 0; };
        t.duelingEnabled = [] { return true; };
        // Every handler entry records: the dispatcher's own path is what is fuzzed here.
        ChatCommandHandler* first = &t.aim_lr;
        ChatCommandHandler* end = reinterpret_cast<ChatCommandHandler*>(&t + 1);
        for (ChatCommandHandler* h = first; h < end; ++h)
            *h = Recorder;
        chat = new ChatMgr(nullptr);
        ChatWindowSettings all;
        all.placement.visible = 1;
        std::strcpy(all.name, "All");
        chat->CreateChatWindow(all);
    }
    // At exit, before the channel registry goes (it was made during the construction): the manager takes its
    // channels with it, so the leak check finds none left behind.
    ~Setup() { delete chat; }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size == 0)
        return 0;
    g_flags = data[0];
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    ChatMgr* chat = setup.chat;
    ChatWnd* main = chat->GetWindowAt(0);
    chat->ExecuteSlashCommand(line.c_str(), main);
    char completion[kCompletionSize];
    std::memset(completion, 'x', sizeof completion);
    completion[0] = '\0';
    for (int i = 0; i < 3; ++i) {
        chat->CompleteCommand(line.c_str(), completion, (g_flags & 4) != 0);
        if (!std::memchr(completion, '\0', sizeof completion))
            std::abort();
    }
    // The "chat" command may have opened tabs: only "All" stays.
    while (chat->GetWindowCount() > 1)
        chat->DeleteLater(chat->GetWindowAt(chat->GetWindowCount() - 1));
    chat->Update();
    main->ClearView();
    return 0;
}
