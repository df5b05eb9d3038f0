// The chat: channel registry and colours, defaults, routing of lines, the window's lines and the input's sending.
#include <gtest/gtest.h>

#include <cstring>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/color_picker.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/widget_classes.h"
#include "core/list.h"
#include "tools/test_rows.h"
#include "ui/ui_manager.h"
#include "ui/chat/chat_colors.h"
#include "ui/chat/tests/chat_fixture.h"

using chattest::ChatTest;
using chattest::S;
using zxtest::MessageBuilder;

namespace {

// The first stands for a player and the second for an NPC. With the same kind of line the player
// comes out as "[Bob] says: hello", the NPC as "Guard: hello".
const UID kSenderUid{5, 7};
const UID kNpcUid{9, 0xA0000001u};

}  // namespace

TEST_F(ChatTest, CommandsFindChannelsByNameOrPrefixAndAliasesNeverByKind) {
    MakeChat();
    struct Row {
        const char* text;
        const char* channel;  // null: none
        // Where the message starts, counting the slash, the word and one separator: "/l hello"
        // gives 3. "/local" alone also gives 7 although it has only 6 characters, so the offset
        // can lie past the terminator and the length must be checked before it is used.
        int32_t offset;
    };
    // The slash is required, case is ignored and the whole word has to match, so "/localx" finds
    // nothing. "/overhead" shows that not every channel can be reached by a command.
    const Row rows[] = {
        {"/l hello", "Local", 3},    {"/local hello", "Local", 7}, {"/LOCAL hello", "Local", 7},
        {"/localx", nullptr, 0},     {"/local", "Local", 7},       {"/s hi", "say", 3},
        {"/tell Bob hi", "tell", 6}, {"/whisper Bob", "whisper", 9}, {"hello", nullptr, 0},
        {"/t hi", "Team", 3},        {"/Global x", "Global", 8},   {"/overhead x", nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        int32_t offset = 0;
        const ChatChannel* channel = ChatChannel::FindByCommand(row.text, &offset);
        if (!row.channel) {
            EXPECT_EQ(channel, nullptr);
            continue;
        }
        ASSERT_NE(channel, nullptr);
        EXPECT_STREQ(channel->GetName(), row.channel);
        EXPECT_EQ(offset, row.offset);
    }
    // Passes only if "/private" finds no channel: if it found one, the non-null channel of kind
    // 127 would be compared with null. Kind 127 is reached through its aliases such as "/tell".
    EXPECT_EQ(ChatChannel::FindByKind(127), ChatChannel::FindByCommand("/private", nullptr) ? nullptr : ChatChannel::FindByKind(127));
    const ChatChannel* tell = ChatChannel::FindByCommand("/tell x", nullptr);
    ASSERT_NE(tell, nullptr);
    EXPECT_TRUE(tell->IsAlias());
    // The alias has the kind of the channel it stands for, while FindByKind returns the real
    // channel and not the alias.
    EXPECT_EQ(tell->GetKind(), 127);
    EXPECT_STREQ(ChatChannel::FindByKind(127)->GetName(), "Private");
}

TEST_F(ChatTest, DefaultChannelsAndFiltersFollowTheConfiguration) {
    struct Row {
        bool combat;
        int32_t version;
        const char* global1;
        int32_t channels;
        int32_t filters;
        int32_t eventId;
    };
    // Each row changes one thing. With combat, version 28 has one channel and two filters fewer
    // than 29, which moves "Event" from id 25 to 23. A configured Global1 adds one channel and one
    // filter but leaves the id of "Event" at 8.
    const Row rows[] = {
        {true, 29, nullptr, 22, 27, 25},
        {true, 28, nullptr, 21, 25, 23},
        {false, 29, nullptr, 21, 10, 8},
        {false, 0, "Trade", 22, 11, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channels);
        // Starts each row without the keys of the row before.
        S().config.clear();
        if (row.combat)
            S().config["Combat"] = "1";
        if (row.global1)
            S().config["Global1ChatChannelName"] = row.global1;
        S().config["GlobalChatChannelName"] = "World";
        S().dataVersion = row.version;
        // The constructor builds channels and filters from the configuration, so everything above
        // has to be set by now.
        auto* manager = new ChatMgr(nullptr);
        EXPECT_EQ(ChatChannel::GetCount(), row.channels);
        EXPECT_EQ(int32_t(manager->Filters().size()), row.filters);
        const ChatFilter* event = nullptr;
        for (const ChatFilter& f : manager->Filters())
            if (f.label == "Event")
                event = &f;
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->id, row.eventId);
        // 0x41 is bit 0 for Local itself plus bit 6 for emotes.
        EXPECT_EQ(manager->Filters().front().mask, 0x41u);  // Local shows emotes
        EXPECT_STREQ(ChatChannel::GetNameByKind(15), "World");
        if (row.global1) {
            ASSERT_NE(ChatChannel::FindByKind(20), nullptr);
            // Having a configured name creates the channel but does not yet make it available.
            EXPECT_FALSE(ChatChannel::FindByKind(20)->IsAvailable());
        }
        delete manager;
        // The channel registry is static and goes with the manager; leftovers would add to the
        // next row's count.
        EXPECT_EQ(ChatChannel::GetCount(), 0);
    }
}

TEST_F(ChatTest, ColoursAndChannelLinesRoundTripThroughTheLayoutLines) {
    MakeChat();
    // Red is the low byte and green the next one, so 0xFF00 is pure green. It is written in hex
    // without leading zeros, as "rgbFF00".
    SetChatColorOverride(40, 0xFF00);
    std::string out;
    chat->WriteChannelAndColourLines(&out);
    EXPECT_NE(out.find("CHATCHANNEL=,id15,jn1 Global\r\n"), std::string::npos);
    EXPECT_NE(out.find("CHATCOLOR=,id40,rgbFF00\r\n"), std::string::npos);
    // Emptied so that the colours checked below can only come from the layout.
    ClearChatColorOverrides();
    WindowLayout layout;
    layout.chatColours.push_back({40, 0xFF00FF00u});  // the high byte is dropped
    layout.chatColours.push_back({41, 0xFF});
    chat->ApplySavedColours(layout);
    // All start at 1, a value no channel should end up with, so an output left unwritten would
    // show.
    uint8_t r = 1, g = 1, b = 1, a = 1;
    GetChatColor(40, &r, &g, &b, &a);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(a, 255);
    // An id without a colour of its own gives 255 for red, and outputs that are not wanted may be
    // null.
    GetChatColor(600, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 255);
    out.clear();
    SaveChatColors(&out);
    EXPECT_EQ(out, "CHATCOLOR=,id40,rgbFF00\r\nCHATCOLOR=,id41,rgbFF\r\n");
    // Joined but not available is written as 0; an unknown id is ignored, also one whose low byte names a channel
    // (271 is not channel 15).
    LayoutReadTargets targets;
    ParseWindowLayout("CHATCHANNEL=,id15,jn0 Global\r\nCHATCHANNEL=,id200,jn1 x\r\nCHATCHANNEL=,id271,jn1 y\r\n",
                      &layout, targets);
    // The parser keeps all three lines, the unknown ids too; sorting them out is left to
    // JoinSavedChannels.
    ASSERT_EQ(layout.chatChannels.size(), 3u);
    chat->JoinSavedChannels(layout);
    // The first line took the channel out. The later line for 271, which is 256 + 15, asks to join
    // and would have put it back if the id were cut to a byte.
    EXPECT_FALSE(ChatChannel::FindByKind(15)->IsJoined());
    ChatChannel::FindByKind(15)->SetJoined(true);
    ChatChannel::FindByKind(15)->SetAvailable(false);
    out.clear();
    ChatChannel::SaveSettings(&out);
    EXPECT_EQ(out, "CHATCHANNEL=,id15,jn0 Global\r\n");
}

// A window made without a name shows "Chat" but saves no name (the layout writer leaves such a tab out, so the UI
// manager's extra tab is not saved as one more tab each session); one named by the caller, by its settings or
// renamed later keeps its name.
TEST_F(ChatTest, OnlyAWindowThatNothingNamedSavesWithoutItsDefaultName) {
    MakeChat();
    ChatWindowSettings unnamed;
    GameWindow* extra = chat->CreateChatWindow(unnamed);
    ASSERT_NE(extra, nullptr);
    char title[64] = {};
    extra->GetTitle(title, sizeof title);
    EXPECT_STREQ(title, "Chat");
    struct Row {
        GameWindow* window;
        const char* rename;  // null: as made
        const char* saved;
    };
    // The order matters: "extra" is checked unnamed before the last row renames it. That row gives
    // it the very text of the default title, and it is saved all the same because it was set
    // explicitly.
    const Row rows[] = {
        {Window(0), nullptr, "All"},
        {extra, nullptr, ""},
        {chat->OpenChatWindow(nullptr, false), nullptr, ""},
        {chat->OpenChatWindow(nullptr, false), "Trade", "Trade"},
        {extra, "Chat", "Chat"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.saved);
        ASSERT_NE(row.window, nullptr);
        if (row.rename)
            static_cast<ChatWnd*>(row.window)->SetName(row.rename);
        ChatWindowSettings saved;
        // A marker that has to be overwritten, so that an empty saved name is known to have been
        // stored and not just left alone.
        std::strcpy(saved.name, "?");
        chat->GetChatWindowSettings(row.window, &saved);
        EXPECT_STREQ(saved.name, row.saved);
    }
}

TEST_F(ChatTest, AddMessageRoutesEachLineToItsWindowsAndKind) {
    struct Row {
        const char* name;
        const char* sender;
        int32_t kind;
        UID uid;
        bool npcChat;
        int bubble;
        const char* expected;  // the "All" window's last line ("" nothing shown)
    };
    // The last three rows cover an NPC's line. With bubble answer 1 it stays out of the chat
    // unless npcChat is on; with answer 0 it is shown either way.
    const Row rows[] = {
        {"event", "", 0, {}, false, 0, "hello"},
        {"broadcast", "<GAME>", 0, {}, false, 0, "<GAME>: hello"},
        {"player", "Bob", 0, kSenderUid, false, 0, "[Bob] says: hello"},
        {"clan", "Bob", 3, kSenderUid, false, 0, "[Clan] [Bob] hello"},
        {"npc not found", "Guard", 0, kNpcUid, false, 0, "Guard: hello"},
        {"npc bubble only", "Guard", 0, kNpcUid, false, 1, ""},
        {"npc bubble and chat", "Guard", 0, kNpcUid, true, 1, "Guard: hello"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        S().npcChat = row.npcChat;
        S().bubbleAnswer = row.bubble;
        // A new chat for each row, so the last line can only come from this row's message.
        MakeChat();
        chat->AddMessage(row.sender, "hello", row.kind, 49, row.uid, 0);
        EXPECT_EQ(LastLine(Window(0)), row.expected);
        delete chat;
        // The fixture must not keep a pointer to the deleted manager.
        chat = nullptr;
        ChatChannel::DestroyAll();
    }
}

TEST_F(ChatTest, PrivateLinesMakeTabsOnlyWithNewTabsAndSystemNoticesNeedATab) {
    S().newTab = true;
    MakeChat();
    chat->AddMessage("<System>", "[bob smith] is away", 127, 49, UID{}, 0);  // no tab yet: dropped
    EXPECT_EQ(chat->GetWindowCount(), 1);
    // The name is brought into standard case, so "bob SMITH" and "Bob Smith" lead to the same tab.
    chat->AddMessage("bob SMITH", "hi", 127, 45, kSenderUid, 0);
    ASSERT_EQ(chat->GetWindowCount(), 2);
    ChatWnd* tab = Window(1);
    EXPECT_STREQ(tab->name, "Bob Smith");
    EXPECT_EQ(tab->leader, Window(0));
    EXPECT_EQ(LastLine(tab), "From [Bob Smith] hi");
    EXPECT_EQ(LastLine(Window(0)), "");
    chat->AddMessage("Bob Smith", "again", 127, 45, UID{}, 0);
    EXPECT_EQ(LastLine(tab), "From [Bob Smith] again");
    // Two lines have arrived by now, but the sound was played only once.
    EXPECT_EQ(S().sounds, std::vector<std::string>{"whisper"});
    chat->AddMessage("<System>", "[bob smith] is away", 127, 49, UID{}, 0);
    // The bracketed name is cut out of the notice. What remains is " is away", and with the "From
    // " in front this leaves two spaces.
    EXPECT_EQ(LastLine(tab), "From  is away");
    EXPECT_EQ(chat->FindPrivateTab("Bob Smith"), tab);
    // Closing the tab takes it out of the list at once; the main window only hides.
    tab->Close();
    EXPECT_EQ(chat->GetWindowCount(), 1);
    chat->Update();
    Window(0)->Close();
    EXPECT_EQ(chat->GetWindowCount(), 1);
    EXPECT_FALSE(GameWindow::IsVisible(Window(0)));
    Window(0)->Show(true, false);

    // Past 32 private tabs a new partner's line goes to the main window.
    for (int i = 0; i < 40; ++i)
        chat->AddMessage(("Partner " + std::to_string(i)).c_str(), "yo", 127, 45, UID{}, 0);
    EXPECT_EQ(chat->PrivateTabCount(), ChatMgr::kMaxPrivateTabs);
    EXPECT_EQ(LastLine(Window(0)), "From [Private] [Partner 39] yo");

    // Without new tabs the main window takes private lines.
    delete chat;
    chat = nullptr;
    ChatChannel::DestroyAll();
    // Set before MakeChat, since the main window already takes private messages when it comes out
    // of it.
    S().newTab = false;
    MakeChat();
    EXPECT_TRUE(Window(0)->privateMessages);
    chat->AddMessage("Bob", "hi", 127, 45, UID{}, 0);
    EXPECT_EQ(chat->GetWindowCount(), 1);
    EXPECT_EQ(LastLine(Window(0)), "From [Private] [Bob] hi");  // the main window shows channel names
}

TEST_F(ChatTest, DebugIgnoredAndOfficerLines) {
    MakeChat();
    chat->AddMessage("", "dbg", 10, 48, UID{}, 0);
    EXPECT_EQ(chat->GetWindowCount(), 1);
    S().debug = true;
    chat->AddMessage("", "dbg", 10, 48, UID{}, 0);
    chat->AddMessage("", "dbg2", 10, 48, UID{}, 0);
    ASSERT_EQ(chat->GetWindowCount(), 2);
    // 0x400 is 1 << 10, so the window made for debug lines shows kind 10 and nothing else.
    EXPECT_EQ(Window(1)->filterMask, 0x400u);
    // "dbg" appears once: the line added while debug was off was dropped, not held back. The
    // second line went to the same window.
    EXPECT_EQ(Window(1)->ViewText(), "dbg\ndbg2\n");
    chat->AddMessage("Bob", "secret", 12, 43, UID{}, 0);
    EXPECT_EQ(LastLine(Window(0)), "");

    delete chat;
    chat = nullptr;
    ChatChannel::DestroyAll();
    {
        // An ignored sender is shown only with flags bit 0.
        UIMgr ui;
        ui.ignores = V3D_ListCreate();
        V3D_ListAddTail(ui.ignores, "Troll", 0, nullptr);
        MakeChat(false, &ui);
        chat->AddMessage("Troll", "spam", 0, 49, kSenderUid, 0);
        EXPECT_EQ(LastLine(Window(0)), "");
        chat->AddMessage("Troll", "spam", 0, 49, kSenderUid, 1);
        EXPECT_EQ(LastLine(Window(0)), "[Troll] says: spam");
        // No private tab is made for an ignored name either, not even on a direct request.
        EXPECT_EQ(chat->CreatePrivateTab("Troll"), nullptr);
        delete chat;
        chat = nullptr;
        ChatChannel::DestroyAll();
    }

    // Script events: a say is a chat line, a command goes to the server when no command knows it.
    MakeChat();
    ScriptEventListener::Broadcast(ScriptEvent{ScriptEvent::kError, "Lua", "boom"});
    EXPECT_EQ(LastLine(Window(0)), "[Lua] says: boom");
    ScriptEventListener::Broadcast(ScriptEvent{ScriptEvent::kCommand, "", "dance"});
    ASSERT_EQ(connection_.sent.size(), 1u);
    EXPECT_EQ(connection_.sent[0].id, 2030);
    // The event carries "dance" without a slash; it is added before the text goes to the server.
    EXPECT_EQ(connection_.sent[0].payload, MessageBuilder().Str("/dance").Data());
}

TEST_F(ChatTest, AddLineFormatsMasksAndLimits) {
    MakeChat();
    ChatWnd* w = Window(0);
    struct Row {
        const char* sender;
        int32_t kind;
        int32_t colour;
        bool plain;
        const char* expected;
    };
    // For kind 127 the colour id gives the direction: 45 is "From", 46 is "To". The plain flag
    // drops the brackets, kind 6 drops "says:", and an empty sender leaves just the text.
    const Row rows[] = {
        {"Bob", 0, 49, false, "[Bob] says: hi"},   {"Bob", 0, 49, true, "Bob says: hi"},
        {"Bob", 127, 45, false, "From [Bob] hi"},  {"Bob", 127, 46, false, "To [Bob] hi"},
        {"Bob", 6, 47, false, "Bob hi"},           {"", 16, 49, false, "hi"},
    };
    w->privateMessages = true;
    // Turned off so that the rows show the sender's format without a channel tag in front.
    w->showChannelNames = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        w->AddLine(row.sender, "hi", row.kind, row.colour, row.plain, false, 0);
        EXPECT_EQ(LastLine(w), row.expected);
    }
    w->showChannelNames = true;
    w->AddLine("Bob", "hi", 1, 41, false, false, 0);
    EXPECT_EQ(LastLine(w), "[Region] [Bob] hi");
    // Combat lines need bit 14 and every combat bit.
    EXPECT_FALSE(w->Accepts(14, "", 0x10));
    w->filterMask |= 1u << 14;
    EXPECT_TRUE(w->Accepts(14, "", 0x10));
    w->combatMask = 0xF7FFFFEF;
    // The mask ends in 0xEF, which holds 0x01 but not 0x10. One matching bit is not enough, so
    // 0x11 is refused.
    EXPECT_FALSE(w->Accepts(14, "", 0x11));
    // 1000 lines: each new one drops the oldest.
    for (int i = 0; i < 1001; ++i)
        w->AddLine("", ("line " + std::to_string(i)).c_str(), 16, 49, true, false, 0);
    EXPECT_LE(w->ViewLineCount(), 1000);
    EXPECT_GE(w->ViewLineCount(), 999);
    EXPECT_EQ(w->ViewText().find("line 0\n"), std::string::npos);
    EXPECT_EQ(LastLine(w), "line 1000");
    // Cleared, the view holds nothing and the next line is its first.
    w->ClearView();
    EXPECT_EQ(Edit::GetLineCount(w->ViewEdit()), 0);
    w->showChannelNames = false;
    w->AddLine("Bob", "hi", 0, 49, false, false, 0);
    EXPECT_EQ(w->ViewText(), "[Bob] says: hi\n");
    w->SetFontSize(40, true);
    // Sizes are clamped to the range 8 to 36: 40 becomes 36, and 5 becomes 8.
    EXPECT_EQ(w->GetFontSize(), 36);
    w->SetFontSize(5, true);
    EXPECT_EQ(w->GetFontSize(), 8);
}

TEST_F(ChatTest, SendChatWritesTheChatLineOrAnswersLocally) {
    struct Row {
        const char* typed;
        bool sends;
        uint8_t kind;
        const char* target;
        const char* text;
        const char* notice;  // the window's last line afterwards ("": none)
    };
    // A comma ends a name of up to two words. With three words before it, as in "Bob Smith Jones,
    // hi", the first word is the name and the rest, comma included, is the message. "/tell" alone
    // is accepted silently, while "/tell ," brings the format notice.
    const Row rows[] = {
        {"hello", true, 0, "", "hello", ""},
        {"/tell Bob hi", true, 127, "Bob", "hi", "To [Private] [Bob] hi"},
        {"/tell Bob Smith, hi", true, 127, "Bob Smith", "hi", "To [Private] [Bob Smith] hi"},
        {"/tell Bob Smith Jones, hi", true, 127, "Bob", "Smith Jones, hi", "To [Private] [Bob] Smith Jones, hi"},
        {"/tell", false, 0, "", "", ""},
        {"/tell ,", false, 0, "", "", "Format: /tell [name], [msg]"},
        {"/t hi", false, 0, "", "", "You are currently not in a team."},
        {"/c hi", false, 0, "", "", "You are currently not in a guild."},
        {"/o hi", false, 0, "", "", "You don't have permission to talk in that channel."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // Makes Local the channel of a new window, so the plain "hello" goes out with kind 0.
        S().config["DefaultChatChannel"] = "0";
        MakeChat();
        // The connection is shared by all rows, and the count below must cover this one alone.
        connection_.sent.clear();
        // True here means the text was dealt with, not that it was sent: the refused rows return
        // it as well.
        EXPECT_TRUE(Window(0)->SendChat(row.typed));
        if (row.sends) {
            ASSERT_EQ(connection_.sent.size(), 1u);
            EXPECT_EQ(connection_.sent[0].id, 2031);
            EXPECT_EQ(connection_.sent[0].payload,
                      MessageBuilder().U8(row.kind).Str(row.target).Str(row.text).Data());
        } else {
            EXPECT_TRUE(connection_.sent.empty());
        }
        // A private line is echoed locally as "To ...", but a Local line is not; nothing is shown
        // for it here after sending.
        EXPECT_EQ(LastLine(Window(0)), row.notice);
        delete chat;
        chat = nullptr;
        ChatChannel::DestroyAll();
    }
}

TEST_F(ChatTest, SubmitSendsCommandsAndKeepsTheHistoryRing) {
    S().config["DefaultChatChannel"] = "0";
    MakeChat();
    ChatWnd* w = Window(0);
    w->SetInputText("/dance");
    EXPECT_FALSE(w->SubmitInput());  // the first Enter activates
    EXPECT_TRUE(w->SubmitInput());
    ASSERT_EQ(connection_.sent.size(), 1u);
    EXPECT_EQ(connection_.sent[0].id, 2030);
    // An unknown command goes to the server whole, with its slash, as message 2030 and not as a
    // chat line.
    EXPECT_EQ(connection_.sent[0].payload, MessageBuilder().Str("/dance").Data());
    EXPECT_EQ(w->InputText(), "");
    EXPECT_EQ(chat->currentWindow, w);
    // "/tell" alone switches the window to private without sending.
    w->SetChannel(127, "bob");
    EXPECT_STREQ(w->whisperTarget, "Bob");
    for (int i = 0; i < 21; ++i) {
        w->SetInputText(("l" + std::to_string(i)).c_str());
        w->SubmitInput();
    }
    // The ring has 20 places. "/dance" took place 0 and l0 to l18 took 1 to 19; then l19 overwrote
    // place 0 and l20 place 1.
    EXPECT_EQ(w->historyCount, 20);
    EXPECT_STREQ(w->history[0], "l19");  // the 21st line overwrote the oldest ("/dance", then l0 .. )
    // Each call with 38 goes one line further back, starting from the newest, l20.
    w->BrowseHistory(38);
    EXPECT_EQ(w->InputText(), "l20");
    w->BrowseHistory(38);
    EXPECT_EQ(w->InputText(), "l19");
    // Submitting the recalled "l19" unchanged must leave the write position where it is, or
    // repeated recalls would push older lines out.
    const int32_t next = w->historyNext;
    w->SubmitInput();  // a recalled line sent unchanged is not stored again
    EXPECT_EQ(w->historyNext, next);
}

TEST_F(ChatTest, LeavingAChannelMovesItsSpeakersAndSilentJoinsWaitForTheWorld) {
    S().config["DefaultChatChannel"] = "0";
    MakeChat();
    // Two more windows, so that three speak in the channel when it is left.
    for (int i = 0; i < 2; ++i)
        chat->OpenChatWindow(nullptr, false);
    for (int i = 0; i < 3; ++i)
        Window(i)->SetChannel(15, nullptr);
    connection_.sent.clear();
    chat->SetChannelJoined(15, false, false);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Window(i)->kind, 0);
    // One message for the channel, however many windows were speaking in it.
    ASSERT_EQ(connection_.sent.size(), 1u);
    EXPECT_EQ(connection_.sent[0].id, 2039);
    EXPECT_EQ(connection_.sent[0].payload, MessageBuilder().U8(15).U8(0).Data());
    EXPECT_EQ(LastLine(Window(0)), "You have left the Global channel.");
    S().gameState = 8;
    chat->SetChannelJoined(15, true, true);
    // In state 8 the join is ignored; the same call in state 11 takes effect.
    EXPECT_FALSE(ChatChannel::FindByKind(15)->IsJoined());
    S().gameState = 11;
    chat->SetChannelJoined(15, true, true);
    EXPECT_TRUE(ChatChannel::FindByKind(15)->IsJoined());
    // Still the one message from leaving: the silent join changed the channel without telling the
    // server.
    EXPECT_EQ(connection_.sent.size(), 1u);
}

TEST_F(ChatTest, ColourWindowRowsButtonsAndPicker) {
    MakeChat();
    chat->ShowChatColors();
    ChatColorsWnd* w = chat->ColorsWindow();
    ASSERT_NE(w, nullptr);
    Glyph* channels = w->Control(kChatColorsChannelList);
    Glyph* messages = w->Control(kChatColorsMessageList);
    EXPECT_EQ(ListBox::GetRowCount(channels), 6);  // no Faction, Global1, Global2, Sector
    EXPECT_EQ(ListBox::GetRowCount(messages), 11);
    EXPECT_EQ(w->RowColourId(channels, 5), 49);
    auto enabled = [&](int32_t id) { return Glyph::IsEffectivelyEnabled(w->Control(id)) != 0; };
    w->Select(40);
    // Colour 40 has no override and neither has any other, so there is nothing to bring back to
    // the default.
    EXPECT_FALSE(enabled(kChatColorsDefault));
    EXPECT_FALSE(enabled(kChatColorsResetAll));
    // The picker on Local: Apply stores the colour, Reset brings the stored one back, not the palette's.
    OpenChatColorPicker(40, 0, 0);
    ASSERT_NE(ChatColorPickerGlyph(), nullptr);
    EXPECT_TRUE(Glyph::IsVisible(ChatColorPickerGlyph()));
    ColorPicker::SetColor(0, 255, 0);
    StoreChatColor(0, 255, 0);
    // The colour was stored directly and not through the picker's button, so the window has to be
    // told to update its own buttons.
    w->Refresh();
    EXPECT_TRUE(enabled(kChatColorsDefault));
    EXPECT_TRUE(enabled(kChatColorsResetAll));
    // Moves the picker away from the stored green without applying, so that Reset has something to
    // undo.
    ColorPicker::SetColor(10, 20, 30);
    // Sends the picker the message a press of one of its buttons would cause, with that button as
    // the source.
    auto click = [](int button) {
        GlyphMessage m = MakeMessage(GM_CLICKED, 0, GlyphArg(ColorPicker::Data(ChatColorPickerGlyph())->buttons[button]));
        Glyph::SendMessage(ChatColorPickerGlyph(), &m);
    };
    click(3);  // Reset
    int32_t r = 0, g = 0, b = 0;
    ColorPicker::GetColor(&r, &g, &b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
    ColorPicker::SetColor(255, 0, 0);
    click(2);  // Apply: stored, the picker stays
    std::string out;
    SaveChatColors(&out);
    // Red is the low byte, so (255, 0, 0) is written as rgbFF. It replaced the green under the
    // same id.
    EXPECT_EQ(out, "CHATCOLOR=,id40,rgbFF\r\n");
    EXPECT_TRUE(Glyph::IsVisible(ChatColorPickerGlyph()));
    // Called directly, this skips the question that the Reset All button asks first.
    w->ResetAllConfirmed();
    EXPECT_EQ(GetChatColorOverrideCount(), 0);
    EXPECT_FALSE(enabled(kChatColorsResetAll));
    w->Show(false, false);
    // The picker belongs to the colours window and must not stay behind when that is hidden.
    EXPECT_FALSE(Glyph::IsVisible(ChatColorPickerGlyph()));
}

// The colours window driven as a player does: presses and double clicks posted to the desktop at the controls.
TEST_F(ChatTest, ColourWindowAnswersPointerInput) {
    MakeChat();
    chat->ShowChatColors();
    ChatColorsWnd* w = chat->ColorsWindow();
    ASSERT_NE(w, nullptr);
    // Lets pending events run first, so the positions read below are current before any press is
    // posted.
    Desktop::ProcessEvents();
    Glyph* channels = w->Control(kChatColorsChannelList);
    Glyph* messages = w->Control(kChatColorsMessageList);
    // The absolute position leaves out scrolling, so the shift between the scrolled and the plain
    // position is added; otherwise a press on a scrolled row would miss it.
    auto centre = [](const Glyph* g, int32_t* x, int32_t* y) {
        int32_t sx = 0, sy = 0;
        Glyph::GetScrolledPosition(g, &sx, &sy);
        *x = g->absX + (sx - g->x) + g->width / 2;
        *y = g->absY + (sy - g->y) + g->height / 2;
    };
    auto click = [&](const Glyph* g) {
        ASSERT_NE(g, nullptr);
        int32_t x = 0, y = 0;
        centre(g, &x, &y);
        Post(GM_BUTTON_DOWN, x, y, 0, 1);
        // The press is handled before the release is posted, so the control sees two separate
        // events.
        Desktop::ProcessEvents();
        Post(GM_BUTTON_UP, x, y, 0, 1);
        Desktop::ProcessEvents();
    };
    auto enabled = [&](int32_t id) { return Glyph::IsEffectivelyEnabled(w->Control(id)) != 0; };
    SetChatColorOverride(41, 0x00FF00);  // Region
    SetChatColorOverride(46, 0x0000FF);  // Private To
    w->Refresh();

    // A row press selects its colour id and clears the other list.
    click(ListBox::GetRow(messages, 0));
    // The first message row is colour 46. In the channel list the id is 40 plus the row, so row 1
    // is 41 and row 2 is 42.
    EXPECT_EQ(w->selectedId, 46);
    EXPECT_TRUE(enabled(kChatColorsDefault));
    click(ListBox::GetRow(channels, 1));
    EXPECT_EQ(w->selectedId, 41);
    EXPECT_FALSE(ListBox::IsRowSelected(messages, 0));
    // Default removes the selected override only.
    click(w->Control(kChatColorsDefault));
    EXPECT_FALSE(HasChatColorOverride(41));
    EXPECT_TRUE(HasChatColorOverride(46));
    EXPECT_FALSE(enabled(kChatColorsDefault));

    // A double click on a row opens the picker for that row's colour id beside the pointer.
    OpenChatColorPicker(-1, 0, 0);
    Glyph* row = ListBox::GetRow(channels, 2);  // Team
    int32_t x = 0, y = 0;
    centre(row, &x, &y);
    // The full sequence of a double click, posted in one go: the first press and release, then the
    // double click in place of a second press, and its release.
    Post(GM_BUTTON_DOWN, x, y, 0, 1);
    Post(GM_BUTTON_UP, x, y, 0, 1);
    Post(GM_DOUBLE_CLICK, x, y, 0, 1);
    Post(GM_BUTTON_UP, x, y, 0, 1);
    Desktop::ProcessEvents();
    ASSERT_NE(ChatColorPickerGlyph(), nullptr);
    EXPECT_TRUE(Glyph::IsVisible(ChatColorPickerGlyph()));
    EXPECT_EQ(EditedChatColorId(), 42);
    OpenChatColorPicker(-1, 0, 0);

    // Reset All asks first; Yes clears every override.
    click(w->Control(kChatColorsResetAll));
    Glyph* box = nullptr;
    // Runs until there is no further child. Without a break the last visible box is taken.
    for (int32_t i = 0; Glyph* g = Glyph::GetChild(desktop_, i); ++i)
        if (Glyph::IsOfClass(MessageBoxClassId, g) && Glyph::IsVisible(g))
            box = g;
    ASSERT_NE(box, nullptr);
    // The question alone changes nothing; the override is still there until Yes is pressed.
    EXPECT_TRUE(HasChatColorOverride(46));
    click(Glyph::FindChildById(box, int32_t(MB_YES)));
    EXPECT_EQ(GetChatColorOverrideCount(), 0);
    EXPECT_FALSE(enabled(kChatColorsResetAll));

    // OK closes the window.
    click(w->Control(kChatColorsOk));
    EXPECT_FALSE(GameWindow::IsVisible(w));
}
