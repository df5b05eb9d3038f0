// The chat in the shell: the real world entry builds the chat with no layout file; lines arrive as the game message
// dispatch will hand them over, typed keys and characters go through the desktop's root handler to the chat input,
// and what the player sends reaches a scripted game server over the game connection. Leaving saves the chat windows
// and a second entry restores them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/action_handlers.h"
#include "app/chat_hooks.h"
#include "app/game_ports.h"
#include "app/input_actions.h"
#include "app/keymap.h"
#include "app/tests/world_ui_fixture.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "net/connection.h"
#include "net/messages/game_handler.h"
#include "net/messages/lobby_shell.h"
#include "net/messages/tests/game_recorder.h"
#include "net/net_manager.h"
#include "net/tests/net_test_support.h"
#include "platform/window/main_window.h"
#include "script/script_mgr.h"
#include "tools/scripted_server.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"

namespace {

using zxtest::MessageBuilder;

class ChatHooksTest : public worldtest::WorldUiTest {
protected:
    void SetUp() override {
        worldtest::WorldUiTest::SetUp();
        Glyph::SetHandlerOverride(desktop_, OnDesktopEvent);
        g_settingsWordB = kWordB_NewTabForPm | kWordB_ChatOnEnter;
        RegisterChatHooks();

        wnd::WindowDesc desc;
        desc.proc = nettest::SocketWindowProc;
        window_ = wnd::CreateWindow(desc);
        app_.window = window_;
        SetNetApplication(&app_);
        net_ = new NetManager(false);
        ASSERT_TRUE(net_->Init());
        SetNetManager(net_);
        ASSERT_TRUE(game_.Listen());
    }
    void TearDown() override {
        if (World().destroy)
            DestroyWorldAndUI();
        SetNetManager(nullptr);
        delete net_;
        SetNetApplication(nullptr);
        wnd::ResetMainWindowState();
        Glyph::SetHandlerOverride(desktop_, nullptr);
        ChatLinks() = ChatServices{};
        SetActionHandlers({});
        if (KeyMap::Exists())
            delete KeyMap::Instance();
        worldtest::WorldUiTest::TearDown();
    }

    ChatMgr* Chat() const { return TheUIMgr() ? dynamic_cast<ChatMgr*>(TheUIMgr()->ChatManager()) : nullptr; }

    void Post(const GlyphMessage& m) {
        GlyphMessage copy = m;
        Desktop::PostEvent(desktop_, &copy);
        Desktop::ProcessEvents();
    }
    void Key(int key) { Post(MakeMessage(GM_KEY_DOWN, 0, key, 0, 0)); }
    void Type(const std::string& text) {
        for (char c : text)
            Post(MakeMessage(GM_CHARACTER, 0, 0, static_cast<unsigned char>(c), 0));
    }
    // Enter opens the chat, the text is typed, Enter submits it.
    void Say(const std::string& text) {
        Key(13);
        Type(text);
        Key(13);
        Type("\r");
    }
    ChatWnd* Named(const char* name) const {
        for (int i = 0; Chat() && i < Chat()->GetWindowCount(); ++i)
            if (std::strcmp(Chat()->GetWindowAt(i)->name, name) == 0)
                return Chat()->GetWindowAt(i);
        return nullptr;
    }

    nettest::TestApp app_;
    wnd::WindowHandle window_ = nullptr;
    NetManager* net_ = nullptr;
    zxtest::ScriptedServer game_{"game"};
};

TEST_F(ChatHooksTest, LinesInKeysOutAndTheLayoutKeepsTheTabs) {
    // No layout file for the character (the folder exists: the layout writer does not make it).
    WriteLayout("", "Other");
    LoginFlow().session.online = true;
    ASSERT_EQ(CreateWorld(nullptr, &record_), 1);
    LoginFlow().gameState = 11;
    ASSERT_NE(Chat(), nullptr);
    ChatWnd* all = Named("All");
    ASSERT_NE(all, nullptr);

    // The game connection to the scripted server.
    game_.Accept()
        .Expect(2031, MessageBuilder().U8(0).Str("").Str("hello"))
        .Expect(2031, MessageBuilder().U8(127).Str("Bob Smith").Str("hi"))
        .Expect(2030, MessageBuilder().Str("/dance"));
    Connection* game = net_->PrepareGameConnection();
    ASSERT_TRUE(game->Connect("127.0.0.1", game_.Port()));
    ASSERT_TRUE(nettest::PumpUntil([&] { return !game_.Poll() || game_.StepsRun() >= 1; }));
    ASSERT_TRUE(nettest::PumpUntil([&] { return game->IsOpen(); }));

    // What the dispatch hands over: 2031 from a player, from an NPC not in the world, privately from Bob Smith; 2030.
    Chat()->AddMessage("Ann", "hi there", 0, 49, UID{7, 0x100}, 0);
    Chat()->AddMessage("Guard", "halt", 0, 49, UID{9, 0xA0000001u}, 0);
    Chat()->AddMessage("Bob Smith", "psst", 127, 49, UID{8, 0x100}, 0);
    TheUIMgr()->ChatSystemMessage("", "Server restart soon");
    ASSERT_NE(LoginHooks().social, nullptr);
    ASSERT_NE(LoginHooks().social(), nullptr);
    LoginHooks().social()->ChatSystemMessage("<GAME>", "Double XP");
    ChatWnd* bob = Named("Bob Smith");
    ASSERT_NE(bob, nullptr);

    Say("hello");
    Say("/tell Bob Smith, hi");
    Say("/t hi");
    Say("/dance");
    EXPECT_TRUE(nettest::PumpUntil([&] { return !game_.Poll() || game_.Done(); }));
    EXPECT_EQ(game_.Failure(), "");
    EXPECT_TRUE(game_.Done());

    const std::string allText = all->ViewText();
    for (const char* line : {"[Ann] says: hi there\n", "Guard: halt\n", "Server restart soon\n", "<GAME>: Double XP\n",
                             "You are currently not in a team.\n"})
        EXPECT_NE(allText.find(line), std::string::npos) << line << " in\n" << allText;
    EXPECT_EQ(bob->ViewText(), "From [Bob Smith] psst\nTo [Bob Smith] hi\n");

    // Leaving online writes the layout; the next entry restores both tabs.
    DestroyWorldAndUI();
    const std::string saved = ReadLayout();
    EXPECT_NE(saved.find("tn Bob Smith"), std::string::npos) << saved;
    ASSERT_EQ(CreateWorld(nullptr, &record_), 1);
    EXPECT_NE(Named("All"), nullptr);
    EXPECT_NE(Named("Bob Smith"), nullptr);
}

// The game message dispatch over the shell's ports: chat lines and system lines reach the "All" window, the
// server's channel list makes a channel available and joins or leaves it without a line.
TEST_F(ChatHooksTest, TheGameDispatchFeedsTheChatManager) {
    WriteLayout("", "Other");
    LoginFlow().session.online = true;
    ASSERT_EQ(CreateWorld(nullptr, &record_), 1);
    LoginFlow().gameState = 11;
    ChatWnd* all = Named("All");
    ASSERT_NE(all, nullptr);
    ASSERT_TRUE(RegisterGameHandlers());
    gametest::RecordingBuffer buffer;
    const auto receive = [&](int number, const MessageBuilder& payload) {
        ASSERT_TRUE(buffer.Load(number, payload.Data()));
        HandleGameMessage(number, net_, &buffer);
    };

    receive(2031, MessageBuilder().U8(0).U32(7).U32(0x100).Str("Ann").Str("hi there"));
    receive(2030, MessageBuilder().I32(0).I32(0).Str("").Str("Server restart soon"));
    ChatChannel* global = ChatChannel::FindByKind(15);
    ASSERT_NE(global, nullptr);
    receive(2039, MessageBuilder().U8(15).U8(3));
    EXPECT_TRUE(global->IsAvailable());
    EXPECT_TRUE(global->IsJoined());
    receive(2039, MessageBuilder().U8(15).U8(2));
    EXPECT_TRUE(global->IsAvailable());
    EXPECT_FALSE(global->IsJoined());

    const std::string allText = all->ViewText();
    for (const char* line : {"[Ann] says: hi there\n", "Server restart soon\n"})
        EXPECT_NE(allText.find(line), std::string::npos) << line << " in\n" << allText;
    EXPECT_EQ(allText.find("You have"), std::string::npos) << allText;
    UnregisterGamePacketHandler();
}

// The chat key of the action rows, bound by the player: every chat window hides, the tab group of the main window
// with its leader, and the next press (or the start menu's chat entry) brings back what it hid, the group intact.
TEST_F(ChatHooksTest, TheChatKeyHidesEveryChatWindowAndShowsThemAgain) {
    WriteLayout("", "Other");
    LoginFlow().session.online = true;
    ASSERT_EQ(CreateWorld(nullptr, &record_), 1);
    LoginFlow().gameState = 11;
    RegisterActionHandlers();
    KeyMap::Instance()->StartUp(nullptr);
    constexpr uint16_t kF9 = 0x78;
    KeyMap::Instance()->BindUser(40, kF9, 0);

    // The main window leads a group (a private tab joins it); a second window stands alone.
    ChatWnd* all = Named("All");
    ASSERT_NE(all, nullptr);
    Chat()->AddMessage("Bob Smith", "psst", 127, 49, UID{8, 0x100}, 0);
    ChatWnd* bob = Named("Bob Smith");
    ASSERT_NE(bob, nullptr);
    ASSERT_EQ(bob->leader, all);
    ChatWnd* alone = Chat()->OpenChatWindow(nullptr, false);
    ASSERT_NE(alone, nullptr);
    ASSERT_EQ(alone->leader, nullptr);
    ASSERT_TRUE(GameWindow::IsVisible(all) && GameWindow::IsVisible(alone));

    const auto shown = [&] {
        std::string out;
        for (int i = 0; i < Chat()->GetWindowCount(); ++i)
            out += GameWindow::IsVisible(Chat()->GetWindowAt(i)) ? '1' : '0';
        return out;
    };
    const std::string before = shown();
    Key(kF9);
    EXPECT_FALSE(Chat()->AnyWindowVisible()) << shown();
    Key(kF9);
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(all->leader, all);
    EXPECT_EQ(bob->leader, all);
    EXPECT_TRUE(RunStartCommand("start.chat"));
    EXPECT_FALSE(Chat()->AnyWindowVisible()) << shown();
}

}  // namespace

namespace {

// The chat's shell side: the login-started answer, a script's line showing the interface, the focus going back to
// the world's view, and a new chat font size taken by the windows in the old size.
TEST_F(ChatHooksTest, TheShellSideOfTheChat) {
    WriteLayout("", "Other");
    LoginFlow().session.online = true;
    ASSERT_EQ(CreateWorld(nullptr, &record_), 1);
    LoginFlow().gameState = 11;
    ChatMgr* chat = Chat();
    ASSERT_NE(chat, nullptr);
    ChatWnd* all = Named("All");
    ASSERT_NE(all, nullptr);

    const uint8_t requested = g_userSettings.loginRequested;
    g_userSettings.loginRequested = 0;
    EXPECT_FALSE(ChatCall::LoginStarted());  // no login asked for, no game connection
    g_userSettings.loginRequested = 1;
    EXPECT_TRUE(ChatCall::LoginStarted());
    g_userSettings.loginRequested = requested;

    g_guiVisible = 0;
    ScriptEvent line;
    line.kind = ScriptEvent::kError;
    line.source = "Lua";
    line.text = "oops";
    chat->OnScriptEvent(line);
    EXPECT_EQ(g_guiVisible, 1);

    all->FocusInput();
    ASSERT_NE(Desktop::GetFocus(desktop_), nullptr);
    ASSERT_NE(ChatLinks().focusGameView, nullptr);
    ChatLinks().focusGameView();
    EXPECT_EQ(Desktop::GetFocus(desktop_), nullptr);

    // Sizes 1-4 are 9, 10, 11 and 13 points: a window in size 2's points takes size 4's, another stays.
    ChatWnd* other = chat->OpenChatWindow(all, false);
    ASSERT_NE(other, nullptr);
    all->SetFontSize(10, true);
    other->SetFontSize(11, true);
    ASSERT_NE(SettingsServices().remapChatFontSize, nullptr);
    SettingsServices().remapChatFontSize(2, 4);
    EXPECT_EQ(all->GetFontSize(), 13);
    EXPECT_EQ(other->GetFontSize(), 11);
    // An index outside the table names no size: nothing changes.
    SettingsServices().remapChatFontSize(4, 9);
    EXPECT_EQ(all->GetFontSize(), 13);
}

}  // namespace
