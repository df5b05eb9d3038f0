// Arbitrary bytes as chat traffic on a headless desktop with the default windows: lines handed to
// ChatMgr::AddMessage (sender, text, kind, UID, flags), typed lines sent on a capture connection, and CHATCHANNEL and
// CHATCOLOR records, with private tabs on or off. Checks: no crash, every sent chat line fits its bounds, the private
// tabs stay within the cap. The manager and its "All" window are built once and put back as built after each input
// (building a window is most of an input's time); an input that leaves what cannot be put back has them built anew.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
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
        gfx::record::GetMachine().keepLog = false;  // nothing reads it; kept, it grows with every input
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

// What the "All" window holds that an input may change: its own fields, its two Edits' state and its input's colour.
// Its lines and input text are emptied.
struct WindowState {
    uint8_t kind;
    char history[ChatWnd::kHistorySize][ChatWnd::kHistoryLine];
    int32_t historyCount, historyNext, historyCursor, lineHeight;
    bool browsing, sending, displayOnly, flashOnNewMessage, showTimestamp, showChannelNames, privateMessages;
    char completionPrefix[ChatWnd::kHistoryLine], lastCompletion[ChatWnd::kHistoryLine], whisperTarget[128];
    char name[48];
    uint32_t filterMask, combatMask;
    std::vector<std::string> privateNames;
    bool inputActive, refresh, privateTab, attention;
    int32_t fontSize;
    int32_t inputColour[4];
    EditData view, input;  // the two Edits' settings, caret and layout (their lists are left alone)
};

template <bool Save, typename T>
void CopyField(T& window, T& state) {
    if constexpr (Save)
        std::memcpy(&state, &window, sizeof(T));
    else
        std::memcpy(&window, &state, sizeof(T));
}

// Copies the fields one way or the other (Save: window to state).
template <bool Save>
void CopyWindow(ChatWnd& w, WindowState& s) {
    auto copy = [](auto& window, auto& state) { CopyField<Save>(window, state); };
    copy(w.kind, s.kind);
    copy(w.history, s.history);
    copy(w.historyCount, s.historyCount);
    copy(w.historyNext, s.historyNext);
    copy(w.historyCursor, s.historyCursor);
    copy(w.lineHeight, s.lineHeight);
    copy(w.browsing, s.browsing);
    copy(w.sending, s.sending);
    copy(w.displayOnly, s.displayOnly);
    copy(w.flashOnNewMessage, s.flashOnNewMessage);
    copy(w.showTimestamp, s.showTimestamp);
    copy(w.showChannelNames, s.showChannelNames);
    copy(w.privateMessages, s.privateMessages);
    copy(w.completionPrefix, s.completionPrefix);
    copy(w.lastCompletion, s.lastCompletion);
    copy(w.whisperTarget, s.whisperTarget);
    copy(w.name, s.name);
    copy(w.filterMask, s.filterMask);
    copy(w.combatMask, s.combatMask);
    copy(w.inputActive, s.inputActive);
    copy(w.refresh, s.refresh);
    copy(w.privateTab, s.privateTab);
    copy(w.attention, s.attention);
    copy(w.fontSize, s.fontSize);
    Glyph* input = w.InputEdit();
    for (auto [edit, state] : {std::pair{w.ViewEdit(), &s.view}, std::pair{input, &s.input}}) {
        EditData* d = Edit::Data(edit);
        if (!d)
            continue;
        if constexpr (Save) {
            *state = *d;
        } else {
            EditData kept = *d;
            *d = *state;
            d->overflowEdit = kept.overflowEdit;
            d->completionList = kept.completionList;
            d->submitKeys = kept.submitKeys;
            d->lineBreakTokens = kept.lineBreakTokens;
            d->rejectedInputs = kept.rejectedInputs;
        }
    }
    if constexpr (Save) {
        s.privateNames = w.privateNames;
        Edit::GetColor(input, &s.inputColour[0], &s.inputColour[1], &s.inputColour[2], &s.inputColour[3]);
    } else {
        w.privateNames = s.privateNames;
        Edit::SetColor(input, s.inputColour[0], s.inputColour[1], s.inputColour[2], s.inputColour[3]);
    }
}

// One channel's state as built.
struct ChannelState {
    ChatChannel* channel;
    bool available, joined;
    std::string name;
};

struct Chat {
    ChatMgr* manager = nullptr;
    ChatWnd* all = nullptr;
    WindowState window;
    std::vector<ChannelState> channels;

    void Build() {
        manager = new ChatMgr(nullptr);
        ChatWindowSettings settings;
        settings.filterFlags = 0x7FBBFF;
        std::strcpy(settings.name, "All");
        all = static_cast<ChatWnd*>(manager->CreateChatWindow(settings));
        manager->EnsureEssentialFilters();
        CopyWindow<true>(*all, window);
        channels.clear();
        for (int32_t i = 0; i < ChatChannel::GetCount(); ++i) {
            ChatChannel* c = ChatChannel::GetAt(i);
            channels.push_back({c, c->IsAvailable(), c->IsJoined(), c->GetName()});
        }
    }

    void Destroy() {
        delete manager;
        manager = nullptr;
        all = nullptr;
        ChatChannel::DestroyAll();
    }

    // Puts the manager, the window and the channels back as built; false when the input made other windows, grouped
    // the window or changed the channel set.
    bool Restore() {
        if (manager->GetWindowCount() != 1 || manager->GetWindowAt(0) != all || all->leader || all->tabs ||
            manager->ColorsWindow() || ChatChannel::GetCount() != int32_t(channels.size()))
            return false;
        for (int32_t i = 0; i < ChatChannel::GetCount(); ++i)
            if (ChatChannel::GetAt(i) != channels[size_t(i)].channel)
                return false;
        for (ChannelState& c : channels) {
            c.channel->SetAvailable(c.available);
            c.channel->SetJoined(c.joined);
            c.channel->SetName(c.name.c_str());
        }
        ClearChatColorOverrides();
        all->ClearView();
        all->SetInputText("");
        CopyWindow<false>(*all, window);
        all->UpdateChannelLabel();
        manager->currentWindow = nullptr;
        if (Glyph* desktop = Desktop::GetCurrent())
            Desktop::SetFocus(desktop, nullptr);
        return true;
    }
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
    // Never destroyed: what it holds stays reachable for the leak check at exit.
    static Chat* built = [] {
        auto* chat = new Chat;
        chat->Build();
        return chat;
    }();
    ChatMgr* chat = built->manager;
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
    if (!built->Restore()) {
        built->Destroy();
        built->Build();
    }
    return 0;
}
