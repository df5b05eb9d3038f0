// The chat window's menus: the options menu's channels by the player's team, guild and rights, its sub-menus, a
// second click hiding it; filter, channel and font commands; the last attacker/target option kept; the tab menu;
// the emote menu and an emote refused while prone; the log file at a fixed clock; commands for windows that are
// gone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "gui/glyph.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/tooltips.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/tests/chat_fixture.h"

namespace chattest {
namespace {

// An item's text: a String's, a box's label or a sub-menu row's title.
std::string ItemText(Glyph* item) {
    // The class of the item's content picks the branch. An item without content, or with content
    // of another class, falls through to "-", so that mark in an expected list stands for anything
    // that is not a text, a box or a sub-menu row.
    Glyph* content = MenuItem::GetContent(item);
    char text[64] = "";
    if (content && Glyph::IsOfClass(StringClassId, content))
        return String::GetText(content);
    // A box or radio keeps its caption in a label that is an Edit, so the text is copied out into
    // the buffer instead of being returned as a pointer.
    if (content && (Glyph::IsOfClass(CheckBoxClassId, content) || Glyph::IsOfClass(RadioButtonClassId, content))) {
        Edit::GetText(Button::GetLabel(content), text, sizeof text);
        return text;
    }
    // A sub-menu row is a grid whose first cell holds the title as its first child. A null title
    // becomes "" because a std::string must not be built from a null pointer.
    if (content && Glyph::IsOfClass(GridViewClassId, content)) {
        const char* title = String::GetText(Glyph::GetChild(GridView::GetCell(content, 0, 0), 0));
        return title ? title : "";
    }
    return "-";  // a separator
}

// Searches one menu level only: a command inside a sub-menu is found by passing that sub-menu's
// glyph. The tests also use nullptr as the answer "this command is not offered here".
Glyph* Item(Glyph* menu, int32_t command) {
    for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
        if (Glyph::GetControlId(Menu::GetItem(menu, i)) == command)
            return Menu::GetItem(menu, i);
    return nullptr;
}

// Matches the title exactly as ItemText reports it, so padding spaces count. The tests look
// sub-menus up again after each opening rather than keeping the glyph of an earlier menu.
Glyph* Submenu(Glyph* menu, const char* title) {
    for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
        if (ItemText(Menu::GetItem(menu, i)) == title)
            return MenuItem::GetSubmenu(Menu::GetItem(menu, i));
    return nullptr;
}

// Keeps the menu's order and its separators, so comparing the result checks the grouping as well
// as the entries.
std::vector<std::string> Texts(Glyph* menu) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
        out.push_back(ItemText(Menu::GetItem(menu, i)));
    return out;
}

// Serves check boxes and radio items alike. An item without content also gives false, so a false
// result alone does not prove that an unmarked box is there.
bool Marked(Glyph* item) {
    Glyph* content = MenuItem::GetContent(item);
    return content && CheckBox::IsChecked(content);
}

// The answers the link hooks give about the player; a test sets them before it opens a menu.
struct Flags {
    bool guild = false, officer = false, privileged = false;
};
// The hooks are lambdas without captures, so what they read has to be reachable without the
// fixture object, hence a static. It outlives a test, which is why SetUp assigns a fresh Flags.
Flags& F() {
    static Flags f;
    return f;
}

class ChatMenusTest : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        F() = Flags{};
        // Has to be set before MakeChat, because the filter list is built with the chat manager
        // and has the combat filters only with this key.
        S().config["Combat"] = "1";
        ChatLinks().hasGuild = [] { return F().guild; };
        ChatLinks().canReadOfficerChat = [] { return F().officer; };
        ChatLinks().privileged = [] { return F().privileged; };
    }
    void TearDown() override {
        // The popup goes first, while the window whose address it holds as its target still
        // exists; the base fixture is torn down last.
        ClosePopupMenu(false);
        FreeAllTooltips();  // the properties window's (the UI manager frees them in the program)
        // Drops the emote hooks a derived fixture installed, so that they do not answer in a later
        // test.
        ChatCommandHandlers() = ChatCommandHandlerTable{};
        ChatTest::TearDown();
    }
    // The result points into the manager's own filter list, so it is for immediate use and not for
    // keeping past a change to that list.
    const ChatFilter* FilterNamed(const char* label) const {
        for (const ChatFilter& f : chat->Filters())
            if (f.label == label)
                return &f;
        return nullptr;
    }
    // A filter's menu command is 201 plus its id, so id 25 would be command 226. Ids shift with
    // the configuration, hence the lookup by label; -1 means there is no such filter.
    int32_t FilterCommand(const char* label) const {
        const ChatFilter* f = FilterNamed(label);
        return f ? 201 + f->id : -1;
    }
};

TEST_F(ChatMenusTest, OptionsMenuOffersTheChannelsThePlayerMaySpeakInAndItsSubmenus) {
    MakeChat();
    ChatWnd* w = Window(0);
    struct Case {
        const char* name;
        int32_t group;
        Flags flags;
        std::vector<std::string> channels;
    };
    // Group 0 is a player without a team. Each list is in menu order: Team follows the group, Clan
    // the guild, Officer the officer right and Broadcast the privilege.
    const Case cases[] = {
        {"alone, no guild, no rights", 0, {}, {"Local", "Region", "Auction", "Emote", "Global"}},
        {"in a team and a guild, officer and privileged", 1, {true, true, true},
         {"Local", "Region", "Team", "Clan", "Officer", "Auction", "Emote", "Global", "Broadcast"}},
        {"guild member without the officer right", 0, {true, false, false},
         {"Local", "Region", "Clan", "Auction", "Emote", "Global"}},
    };
    for (const Case& c : cases) {
        // The chat is not rebuilt between cases. The hooks are asked again at each opening, so new
        // values here are enough to change the menu.
        S().group = c.group;
        F() = c.flags;
        w->ShowOptionsMenu();
        Glyph* menu = PopupMenu::Current();
        ASSERT_NE(menu, nullptr) << c.name;
        EXPECT_EQ(PopupMenu::CurrentKind(), ChatWnd::kOptionsMenuKind);
        EXPECT_EQ(PopupMenu::CurrentTarget(), reinterpret_cast<intptr_t>(w));
        std::vector<std::string> texts = Texts(menu);
        // Splits the menu at the number of expected channels. In the first case entries 0 to 4 are
        // the channels and entry 5 is the separator that starts the fixed part.
        const std::vector<std::string> channels(texts.begin(), texts.begin() + int(c.channels.size()));
        EXPECT_EQ(channels, c.channels) << c.name;
        const std::vector<std::string> rest(texts.begin() + int(c.channels.size()), texts.end());
        EXPECT_EQ(rest, (std::vector<std::string>{"-", "Options", "Font Size", "Filters", "Combat Filters",
                                                  "Channels", "-", "Emotes", "Moods", "Stances"}))
            << c.name;
        // The window speaks Local: only that radio is marked.
        EXPECT_TRUE(Marked(Item(menu, 20)));
        // A channel's radio has command 20 plus the channel's kind: 20 is Local (kind 0) and 21 is
        // Region (kind 1).
        EXPECT_FALSE(Marked(Item(menu, 21)));
        // A second click hides it.
        w->ShowOptionsMenu();
        // The loop depends on this: with the menu still open, the next case's ShowOptionsMenu
        // would close it instead of opening one.
        EXPECT_EQ(PopupMenu::Current(), nullptr) << c.name;
    }
    w->ShowOptionsMenu();
    Glyph* options = Submenu(PopupMenu::Current(), "Options");
    EXPECT_EQ(Texts(options), (std::vector<std::string>{"New Chat Window", "Edit Chat Colors", "-", "Save Chat Log",
                                                        "Copy Visible Lines", "Clear Chat Window"}));
    Glyph* fonts = Submenu(PopupMenu::Current(), "Font Size");
    EXPECT_EQ(Texts(fonts), (std::vector<std::string>{"Small", "Medium", "Large", "Extra Large"}));
    EXPECT_TRUE(Marked(Item(fonts, 501)));  // 9 points
    EXPECT_EQ(Texts(Submenu(PopupMenu::Current(), "Stances")),
              (std::vector<std::string>{"Upright", "Stealth", "Prone", "Squat", "Sit", "Lounge", "Sleep"}));
    // Without a player no mood is available.
    Glyph* moods = Submenu(PopupMenu::Current(), "Moods");
    // The moods are listed even without a player; being unavailable disables the item and does not
    // remove it.
    EXPECT_EQ(Menu::GetItemCount(moods), 8);
    EXPECT_FALSE(Enabled(Item(moods, 401)));
}

TEST_F(ChatMenusTest, FilterItemsFollowTheMasksAndTheLastAttackerTargetOptionStays) {
    MakeChat(true);
    ChatWnd* combat = Window(1);
    combat->ShowOptionsMenu();
    Glyph* filters = Submenu(PopupMenu::Current(), "Filters");
    Glyph* combatMenu = Submenu(PopupMenu::Current(), "Combat Filters");
    ASSERT_TRUE(filters && combatMenu);
    EXPECT_EQ(Texts(combatMenu).front(), "Combat Filters");
    // The "Combat Filters" switch is itself a filter, but it heads the combat sub-menu and must
    // not turn up a second time among the ordinary ones.
    EXPECT_EQ(Item(filters, FilterCommand("Combat Filters")), nullptr);
    // Region: off, flipped on (the box with it, the menu stays open), then off again.
    const int32_t region = FilterCommand("Region");
    EXPECT_FALSE(Marked(Item(filters, region)));
    EXPECT_TRUE(chat->RouteMenuCommand(combat, region));
    // Bit 0x2 is 1 << 1, the bit of Region's kind 1.
    EXPECT_TRUE(combat->filterMask & 0x2);
    EXPECT_TRUE(Marked(Item(filters, region)));
    EXPECT_TRUE(chat->RouteMenuCommand(combat, region));
    EXPECT_FALSE(combat->filterMask & 0x2);
    // The three attacker/target options: the first two go, the last one stays.
    for (const char* label : {"Self (Attacker)", "Self (Target)"}) {
        EXPECT_TRUE(chat->RouteMenuCommand(combat, FilterCommand(label)));
        EXPECT_FALSE(Marked(Item(combatMenu, FilterCommand(label)))) << label;
    }
    // The whole mask is kept for comparison, so the refused command may not disturb any other
    // combat bit either. Of the low three bits 0x7 only 0x4, the "Other" option, is left by now.
    const uint32_t before = combat->combatMask;
    EXPECT_TRUE(before & 0x4);
    EXPECT_TRUE(chat->RouteMenuCommand(combat, FilterCommand("Other")));
    EXPECT_EQ(combat->combatMask, before);
    EXPECT_TRUE(Marked(Item(combatMenu, FilterCommand("Other"))));
    // Unmarking the "Combat Filters" entry disables the combat filters after it.
    EXPECT_TRUE(chat->RouteMenuCommand(combat, FilterCommand("Combat Filters")));
    // 0x4000 is bit 14, without which a window accepts no combat line.
    EXPECT_FALSE(combat->filterMask & 0x4000);
    EXPECT_FALSE(Enabled(Item(combatMenu, FilterCommand("Hit"))));
    // A filter that no longer exists does nothing.
    EXPECT_FALSE(chat->RouteMenuCommand(combat, 299));
}

TEST_F(ChatMenusTest, CommandsSpeakJoinResizeAndOpen) {
    // The manager makes channel 20 only when this name is configured, so it must be set before
    // MakeChat.
    S().config["Global1ChatChannelName"] = "Trade";
    MakeChat();
    ChatWnd* w = Window(0);
    ChatChannel* trade = ChatChannel::FindByKind(20);
    ASSERT_NE(trade, nullptr);
    // Being available and being joined are separate states, and IsActive needs both. The channel
    // starts unavailable, so the test sets up "available but not joined", the state that the
    // command at 120 changes.
    trade->SetAvailable(true);
    trade->SetJoined(false);
    // A server channel that is not active offers no radio but a check box under "Channels".
    w->ShowOptionsMenu();
    // As a radio the channel would have command 20 + 20 = 40; its check box under "Channels" has
    // 100 + 20 = 120.
    EXPECT_EQ(Item(PopupMenu::Current(), 40), nullptr);
    Glyph* channels = Submenu(PopupMenu::Current(), "Channels");
    EXPECT_FALSE(Marked(Item(channels, 120)));
    EXPECT_TRUE(chat->RouteMenuCommand(w, 120));
    EXPECT_TRUE(trade->IsActive());
    EXPECT_TRUE(Marked(Item(channels, 120)));
    // Stops the test here when nothing was sent, since back() on an empty vector is undefined.
    ASSERT_FALSE(connection_.sent.empty());
    EXPECT_EQ(connection_.sent.back().id, 2039);
    // The payload is the channel's kind followed by 1 for joining; leaving sends 0 in the second
    // byte.
    EXPECT_EQ(connection_.sent.back().payload, (std::vector<uint8_t>{20, 1}));
    // Speaking in Region; the font's size; private correspondents as radio items.
    EXPECT_FALSE(chat->RouteMenuCommand(w, 21));
    // The call returned false although the command took effect, so the return value is no sign of
    // success. The filter and join commands, after which the menu stays in use, return true.
    EXPECT_EQ(w->kind, 1);
    EXPECT_FALSE(chat->RouteMenuCommand(w, 503));
    EXPECT_EQ(w->GetFontSize(), 11);
    // Commands from 300 on index this list: 300 is entry 0, "Ann", and 301 would be entry 1, past
    // the end, so it is refused.
    w->privateNames = {"Ann"};
    EXPECT_FALSE(chat->RouteMenuCommand(w, 300));
    EXPECT_EQ(w->kind, 127);
    EXPECT_STREQ(w->whisperTarget, "Ann");
    EXPECT_FALSE(chat->RouteMenuCommand(w, 301));  // no second correspondent
    // "New Chat Window" runs "chat local": a second window.
    const int32_t count = chat->GetWindowCount();
    chat->RouteMenuCommand(w, 18);
    EXPECT_EQ(chat->GetWindowCount(), count + 1);
    // Clearing drops every line.
    chat->AddMessage("Bob", "hello", 0, 40, UID{}, 0);
    // Makes sure there is something to clear; on an empty view the check after the command would
    // prove nothing.
    EXPECT_GT(w->ViewLineCount(), 0);
    chat->RouteMenuCommand(w, 15);
    EXPECT_EQ(w->ViewLineCount(), 0);
    // A window that is not in the list is never reached.
    EXPECT_FALSE(chat->RouteMenuCommand(reinterpret_cast<ChatWnd*>(&connection_), 15));
    EXPECT_FALSE(chat->RouteTabMenuCommand(nullptr, 1064));
}

TEST_F(ChatMenusTest, TabMenuDeletesOnlyOtherTabsEditsAndAddsOne) {
    MakeChat(true);
    ChatWnd* all = Window(0);
    ChatWnd* combat = Window(1);
    ASSERT_TRUE(all->OnTabContextMenu(30, 40));
    Glyph* menu = PopupMenu::Current();
    EXPECT_EQ(PopupMenu::CurrentKind(), ChatWnd::kTabMenuKind);
    EXPECT_EQ(Texts(menu), (std::vector<std::string>{" Delete Tab ", " Edit Tab ", " New Chat Tab "}));
    // The first window is the main one, so its Delete entry is there but disabled.
    EXPECT_FALSE(Enabled(Item(menu, 1066)));
    ASSERT_TRUE(combat->OnTabContextMenu(30, 40));
    // Opening the menu for another window replaces the first menu, so the item is looked up in the
    // current popup and not in the glyph held above.
    EXPECT_TRUE(Enabled(Item(PopupMenu::Current(), 1066)));
    // Edit opens the properties of this window; New makes a tab; Delete closes the other tab.
    EXPECT_TRUE(chat->RouteTabMenuCommand(combat, 1065));
    EXPECT_EQ(chat->PropertiesWindow() ? 1 : 0, 1);
    const int32_t count = chat->GetWindowCount();
    EXPECT_TRUE(chat->RouteTabMenuCommand(combat, 1064));
    EXPECT_EQ(chat->GetWindowCount(), count + 1);
    // Opens the menu on the tab about to be deleted, so that the popup's target is the window that
    // disappears; the last check needs this.
    ASSERT_TRUE(combat->OnTabContextMenu(30, 40));
    EXPECT_TRUE(chat->RouteTabMenuCommand(combat, 1066));
    // The tab leaves the list at once but is deleted only by Update. From here on the pointer
    // serves for comparison only.
    EXPECT_FALSE(chat->IsChatWindow(combat));
    // The deleted window's menu goes with it.
    chat->Update();
    EXPECT_EQ(PopupMenu::Current(), nullptr);
}

// ---- Emotes -------------------------------------------------------------------------------------------------------

class ChatEmoteTest : public ChatMenusTest {
protected:
    void SetUp() override {
        ChatMenusTest::SetUp();
        // Builds a two-level list: each category node's data is the list of its emotes. An emote's
        // menu command is 701 plus its number, so "wave" (3) is 704, "bow" (4) is 705 and "jig"
        // (12) is 713.
        categories_ = V3D_ListCreate();
        V3DLIST* gestures = V3D_ListCreate();
        V3D_ListAddTail(gestures, "wave", 3, nullptr);
        V3D_ListAddTail(gestures, "bow", 4, nullptr);
        V3D_ListAddTail(categories_, "Gestures", 0, gestures);
        V3DLIST* dancing = V3D_ListCreate();
        V3D_ListAddTail(dancing, "jig", 12, nullptr);
        V3D_ListAddTail(categories_, "Dancing", 1, dancing);
        Categories() = categories_;
        ChatCommandHandlers().emoteCategories = [] { return Categories(); };
        // Only one animation exists, the one for emote 3 in the player's set "hmm". That makes
        // "wave" available and "bow" not.
        ChatCommandHandlers().hasActorAnimation = [](const char* type, const char* name) {
            return std::string(type) == "hmm" && std::string(name) == "ue003";
        };
        player = std::make_unique<Actor>(UID{7, 1}, 1);
        player->localPlayer = true;
        std::strcpy(player->animationSetName, "hmm");
        Player() = player.get();
        PlayerLink().instance = [] { return Player(); };
        // Records the broadcast instead of sending it, so a test can compare the emote number and
        // kind.
        ActorLink().broadcastEmoteAnimation = [](int n, int kind) { Sent().push_back({n, kind}); };
        Sent().clear();
    }
    void TearDown() override {
        ClosePopupMenu(false);
        // The hooks are cleared before the actor is freed with the fixture, so nothing can reach
        // it through them afterwards.
        PlayerLink().instance = nullptr;
        ActorLink().broadcastEmoteAnimation = nullptr;
        Player() = nullptr;
        // The inner lists are destroyed first because the category nodes hold the pointers to
        // them; destroying the outer list first would lose those.
        for (V3DLISTNODE* n = categories_->head; n; n = n->next)
            V3D_ListDestroy(static_cast<V3DLIST*>(n->data));
        V3D_ListDestroy(categories_);
        Categories() = nullptr;
        ChatMenusTest::TearDown();
    }
    // These three accessors keep their state in statics for the same reason as F(): the hooks
    // capture nothing. SetUp therefore fills or clears each of them for every test.
    static V3DLIST*& Categories() {
        static V3DLIST* list = nullptr;
        return list;
    }
    static Actor*& Player() {
        static Actor* p = nullptr;
        return p;
    }
    static std::vector<std::pair<int32_t, int32_t>>& Sent() {
        static std::vector<std::pair<int32_t, int32_t>> sent;
        return sent;
    }
    V3DLIST* categories_ = nullptr;
    std::unique_ptr<Actor> player;
};

TEST_F(ChatEmoteTest, EmoteMenuListsCategoriesAndEnablesEmotesWithAnAnimation) {
    MakeChat();
    ChatWnd* w = Window(0);
    w->ToggleEmoteMenu(100, 700);
    Glyph* menu = PopupMenu::Current();
    ASSERT_NE(menu, nullptr);
    // The emote menu opens under the options menu's kind, so the two share one range of commands.
    EXPECT_EQ(PopupMenu::CurrentKind(), ChatWnd::kOptionsMenuKind);
    EXPECT_EQ(Texts(menu), (std::vector<std::string>{"Gestures", "Dancing"}));
    Glyph* gestures = Submenu(menu, "Gestures");
    EXPECT_EQ(Texts(gestures), (std::vector<std::string>{" Wave ", " Bow "}));
    EXPECT_TRUE(Enabled(Item(gestures, 704)));
    EXPECT_FALSE(Enabled(Item(gestures, 705)));
    // Above the point, and gone on the second toggle.
    EXPECT_LE(menu->absY + menu->height, 700);
    w->ToggleEmoteMenu(100, 700);
    EXPECT_EQ(PopupMenu::Current(), nullptr);
    // The options menu hangs the same categories under "Emotes".
    w->ShowOptionsMenu();
    EXPECT_EQ(Texts(Submenu(PopupMenu::Current(), "Emotes")), (std::vector<std::string>{"Gestures", "Dancing"}));
}

TEST_F(ChatEmoteTest, EmotesAreToldToTheServerUnlessThePlayerLiesProne) {
    MakeChat();
    ChatWnd* w = Window(0);
    struct Case {
        const char* name;
        int32_t stance;
        int32_t command;
        std::vector<std::pair<int32_t, int32_t>> sent;
    };
    // The pairs are the emote number and the kind of broadcast: 704 gives emote 3 with kind 1, 713
    // gives emote 12 with kind 2. An empty list means the emote was refused.
    const Case cases[] = {
        {"upper-body emote standing", 0, 704, {{3, 1}}},
        {"full-body emote standing", 0, 713, {{12, 2}}},
        {"prone", 2, 704, {}},
        {"sleeping", 131, 713, {}},
    };
    for (const Case& c : cases) {
        Sent().clear();
        player->stance = c.stance;
        // Cleared so that a clip started by an earlier case cannot influence this one.
        player->secondaryClip = nullptr;
        // False comes back for sent and refused emotes alike, so only the recorded broadcasts tell
        // them apart.
        EXPECT_FALSE(chat->RouteMenuCommand(w, c.command));
        EXPECT_EQ(Sent(), c.sent) << c.name;
    }
}

// ---- The log ------------------------------------------------------------------------------------------------------

class ChatLogTest : public ChatMenusTest {
protected:
    void SetUp() override {
        ChatMenusTest::SetUp();
        // mkdtemp writes the chosen name into its argument, so this must be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/chatlogXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        // The log goes to the relative folder "Logs", so the test works from a folder of its own.
        ASSERT_EQ(chdir(folder_.c_str()), 0);
        const char* tz = std::getenv("TZ");
        previousTz_ = tz ? tz : "";
        // An unset TZ is not the same as an empty one, so whether it was set is remembered
        // separately for TearDown.
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ; the expected 14.05 in the file name depends
        // on it.
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", previousTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        // Leaves the temporary folder before it is removed, so the process is not left in a
        // deleted directory.
        ASSERT_EQ(chdir(previous_.c_str()), 0);
        std::system(("rm -rf " + folder_).c_str());
        ChatMenusTest::TearDown();
    }
    // A file that cannot be opened gives an empty string, so a missing log fails the comparison
    // with the shown text.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string folder_, previous_, previousTz_;
    bool hadTz_ = false;
};

TEST_F(ChatLogTest, SaveLogWritesTheShownLinesToTheMinutesFile) {
    // 14:05 on 3 March 2024, UTC.
    const std::time_t when = 1709474700;
    EXPECT_EQ(ChatWnd::LogFileName(when), "Logs\\Chat_20240303-14.05.txt");
    MakeChat();
    ChatWnd* w = Window(0);
    // The percent signs would be taken as conversions if the line were ever used as a format
    // string; they have to reach the file unchanged.
    chat->AddMessage("Bob", "100% sure: %s %n", 0, 40, UID{}, 0);
    // Without the folder nothing is written and nothing is said.
    const int32_t lines = w->ViewLineCount();
    EXPECT_FALSE(w->SaveLog(when));
    EXPECT_EQ(w->ViewLineCount(), lines);
    ASSERT_EQ(mkdir("Logs", 0755), 0);
    // Taken before saving, because SaveLog adds its own notice to the view afterwards; the file
    // must hold the view without it.
    const std::string shown = w->ViewText();
    ASSERT_TRUE(w->SaveLog(when));
    EXPECT_EQ(Read("Logs/Chat_20240303-14.05.txt"), shown);
    EXPECT_NE(shown.find("100% sure: %s %n"), std::string::npos);
    EXPECT_EQ(LastLine(w), "Saved log to Logs/Chat_20240303-14.05.txt");
    // A second save in the same minute replaces the file (now with the notice).
    const std::string again = w->ViewText();
    // 30 seconds later is 14:05:30, and the name stops at the minute, so the same file is written.
    ASSERT_TRUE(w->SaveLog(when + 30));
    EXPECT_EQ(Read("Logs/Chat_20240303-14.05.txt"), again);
    // The command and the menu item save too.
    ASSERT_TRUE(chat->ExecuteSlashCommand("chatsave", w));
    // The command is given no time, so the rest of the name is not known here and only the
    // beginning is compared.
    EXPECT_EQ(LastLine(w).rfind("Saved log to Logs/Chat_", 0), 0u);
}

}  // namespace
}  // namespace chattest
