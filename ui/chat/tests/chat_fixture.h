// Fixture of the chat tests: a headless skinned desktop the chat windows hang under, the UI manager's shell table
// pointing at it, a configuration table, switchable client options and a connection that captures what is sent.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gui/windows/tests/windows_fixture.h"
#include "net/packet_buffer.h"
#include "tools/test_server.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"

namespace chattest {

// A send side that keeps every finished message (number and payload).
class CaptureConnection : public PacketBuffer {
public:
    CaptureConnection() : PacketBuffer(8192) {}
    struct Sent {
        int id;
        std::vector<uint8_t> payload;
    };
    // Nothing leaves the process: the finished message is copied into sent and the caller is told
    // it went out. The length is patched first, then the bytes after the header are copied, then
    // the length goes back to zero so the next message starts in an empty buffer. A message with
    // no fields gives an empty payload.
    bool EndMessage() override {
        PatchLength();
        const PacketBufferSide& side = SendSide();
        const int header = HeaderSize();
        sent.push_back({side.messageId, std::vector<uint8_t>(side.data + header, side.data + side.length)});
        SendSide().length = 0;
        return true;
    }
    std::vector<Sent> sent;
};

// The fixture's callbacks read these fields at the moment they are called, so a test can change
// one halfway and the chat code sees the new value on its next call.
struct State {
    std::map<std::string, std::string> config;
    bool configLoaded = true;
    bool newTab = false;
    bool npcChat = false;
    bool debug = false;
    int32_t group = 0;
    int32_t dataVersion = 0;
    uint8_t gameState = 11;
    bool worldExists = true;
    int bubbleAnswer = 0;  // 0 no speaker found, 1 shown
    std::vector<std::string> bubbles;
    std::vector<std::string> sounds;
    Glyph* desktop = nullptr;
    CaptureConnection* connection = nullptr;
};

// The callbacks installed in SetUp capture nothing and reach the test's state through this one
// static, so it outlives each test and has to be reset.
inline State& S() {
    static State state;
    return state;
}

class ChatTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        // The reset drops what an earlier test set. It must come before the two pointers below,
        // which it would otherwise clear.
        S() = State{};
        S().desktop = desktop_;
        S().connection = &connection_;
        UiShell() = UiShellLinks{};
        UiShell().desktop = [] { return S().desktop; };
        UiShell().configValue = [](const char* key) -> const char* {
            auto it = S().config.find(key);
            // A missing key answers null, an empty value an empty string. The pointer is into the
            // map's own string, so it holds until the test changes or erases that entry.
            return it == S().config.end() ? nullptr : it->second.c_str();
        };
        UiShell().gameState = [] { return S().gameState; };
        UiShell().screenSize = [](int32_t* w, int32_t* h) {
            *w = 1024;
            *h = 768;
        };
        UiShell().playUISound = [](const char* name) { S().sounds.push_back(name); };
        ChatLinks() = ChatServices{};
        ChatServices& c = ChatLinks();
        c.configLoaded = [] { return S().configLoaded; };
        c.newTabForPrivate = [] { return S().newTab; };
        c.npcChat = [] { return S().npcChat; };
        c.debugMode = [] { return S().debug; };
        c.groupState = [] { return S().group; };
        c.serverDataVersion = [] { return S().dataVersion; };
        c.worldExists = [] { return S().worldExists; };
        c.gameConnection = []() -> PacketBuffer* { return S().connection; };
        c.playerName = [] { return "Me"; };
        c.showChatBubble = [](const UID&, const char* name, const char* text, float) {
            // The bubble is recorded whatever the answer is, so a test with bubbleAnswer 0 still
            // finds "name:text" here.
            S().bubbles.push_back(std::string(name) + ":" + text);
            return S().bubbleAnswer != 0;
        };
    }
    void TearDown() override {
        // The manager goes before the channels, and the callback tables are emptied after both, so
        // anything the two steps ask through the tables still gets an answer. A test that never
        // called MakeChat deletes null, which does nothing.
        delete chat;
        chat = nullptr;
        ChatChannel::DestroyAll();
        ChatLinks() = ChatServices{};
        UiShell() = UiShellLinks{};
        gwtest::WindowTest::TearDown();
    }

    // A chat manager with an "All" window (filters 0x7FBBFF) and, when asked, a "Combat" tab.
    void MakeChat(bool combatTab = false, UIMgr* ui = nullptr) {
        chat = new ChatMgr(ui);
        ChatWindowSettings all;
        all.filterFlags = 0x7FBBFF;
        all.channel = int8_t(chat->DefaultChannel());
        all.placement.visible = 1;
        std::strcpy(all.name, "All");
        chat->CreateChatWindow(all);
        if (combatTab) {
            ChatWindowSettings combat;
            // 0x4000 is one of two low bits clear in 0x7FBBFF (the other is 0x400), so the two
            // windows are set up with filters that do not overlap.
            combat.filterFlags = 0x4000;
            combat.channelFlags = 0xF7FFFFEF;
            std::strcpy(combat.name, "Combat");
            chat->CreateChatWindow(combat);
        }
        chat->EnsureEssentialFilters();
    }
    ChatWnd* Window(int i) const { return chat->GetWindowAt(i); }
    // The view's last line.
    std::string LastLine(ChatWnd* w) const {
        // Expects text that ends in a newline. For "a\nbc\n" the search starts at index 3, before
        // the final newline, finds the one at 1 and returns the two characters "bc".
        const std::string text = w->ViewText();
        if (text.size() < 2)
            return "";
        const size_t start = text.rfind('\n', text.size() - 2);
        return text.substr(start == std::string::npos ? 0 : start + 1, text.size() - 1 - (start == std::string::npos ? 0 : start + 1));
    }

    ChatMgr* chat = nullptr;
    CaptureConnection connection_;
};

// Whether a control (or a menu row) takes input.
inline bool Enabled(const Glyph* g) {
    // A null control counts as not enabled.
    return g && (g->flags & GF_ENABLED) != 0;
}

inline std::vector<uint8_t> Payload(const zxtest::MessageBuilder& b) {
    return b.Data();
}

}  // namespace chattest
