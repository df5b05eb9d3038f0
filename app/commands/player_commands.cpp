// The everyday commands: friends and ignore lists, stances, status flags, leaving, time and version reports, web
// pages, and the commands that open windows of the interface; with them the application values the tools set (waste
// time, time scale, the key bindings) and what the dispatcher reads of the application (emotes, options).
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/action_handlers.h"
#include "app/app_object.h"
#include "app/commands/command_handlers.h"
#include "app/commands/command_parse.h"
#include "app/keymap.h"
#include "app/login_flow.h"
#include "app/login_local.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/strings.h"
#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/world/resource.h"
#include "game/world/resource_mgr.h"
#include "net/connection.h"
#include "platform/os/open_url.h"
#include "platform/os/path.h"
#include "platform/window/main_window.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/items/pack_wnd.h"
#include "ui/local_player.h"
#include "ui/prompts.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

using commands::Reply;
using commands::SystemLine;

// Bits of the player's state flag word. They are separate bits, so being away and looking for a
// team can be set at once: together they read 0x1800.
constexpr uint32_t kAwayFlag = 0x800;
constexpr uint32_t kLookingForTeamFlag = 0x1000;
// Message number of the PvP request. Pvp sends it with one byte that holds the wanted state.
constexpr int kPvpToggleMessage = 2189;
// Longest time a typed "timewaster" may stall each frame.
constexpr long kMaxWasteMs = 1000;
// The page "bug" opens without any configured address.
constexpr const char* kHomePage = "https://www.zentrix-game.example/";

// Folds an empty configuration value into null, so callers have one test for "not configured" and
// never print or open an empty string.
const char* ConfigText(const char* key) {
    const char* value = UiShellCall::ConfigValue(key);
    return value && *value ? value : nullptr;
}

// Answers false while there is no application object. Pvp asks it directly, and the command table
// hands the same function to the dispatcher.
bool DuelingOn() {
    AppObject* app = GetAppObject();
    return app && app->options[kOptionDueling] != 0;
}

// ---- Status and stances ---------------------------------------------------------------------------------------

void ToggleStateFlag(uint32_t flag, const char* onText, const char* offText, bool refuseInTeam) {
    // Without a local player there is no flag word to change, so the command ends without a line
    // in the chat.
    Actor* player = local_player::Get();
    if (!player)
        return;
    // The word is read once, and both the test and the new value come from that copy, so the other
    // bits are carried over unchanged.
    const uint32_t flags = player->GetStateFlags();
    const bool wasSet = (flags & flag) != 0;
    // Looking for a team makes no sense inside one: refused without a word.
    if (!wasSet && refuseInTeam && ChatCall::GroupState() != 0)
        return;
    // Flips just the one bit. With flags 0x1800 and flag 0x800 the bit was set and 0x1000 is
    // stored; typed again, 0x1000 becomes 0x1800.
    player->SetStateFlags(wasSet ? flags & ~flag : flags | flag, true, false);
    SystemLine(wasSet ? offText : onText);
}

void Afk(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    // The last argument is false: a player may go away while in a team.
    ToggleStateFlag(kAwayFlag, "You are away from keyboard.", "You are no longer away from keyboard.", false);
}

void Lft(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    // The last argument is true: the flag can't be switched on inside a team, but it can still be
    // switched off there.
    ToggleStateFlag(kLookingForTeamFlag, "You are looking for team.", "You are no longer looking for team.", true);
}

void Pvp(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    // With the dueling option off the command is dropped without a reply.
    if (!DuelingOn())
        return;
    Actor* player = local_player::Get();
    if (!player)
        return;
    // The present state decides the direction of the toggle, and so both the duel check and the
    // byte that is sent.
    const bool flagged = player->IsPvpFlagged();
    // Only switching the flag on is refused during a duel; switching it off goes through. The
    // duelRunning link is optional and must be tested before it is called; while it is unset, no
    // duel is assumed.
    if (!flagged && ChatLinks().duelRunning && ChatLinks().duelRunning()) {
        SystemLine("You can't be PvP flagged while dueling.");
        return;
    }
    // The toggle is a request to the server, so without an open connection nothing happens.
    Connection* game = GameConnection();
    if (!game || !game->IsOpen())
        return;
    // Sends the state wanted, not the present one: 0 when flagged, 1 when not. The handler leaves
    // the local player unchanged.
    game->SendUInt8(kPvpToggleMessage, flagged ? 0 : 1);
}

// The stance number is a template argument because a table slot holds a plain function pointer
// with no room for extra data. Each stance used in the table gets its own function, such as
// SetStanceCommand<129> for "sit".
template <int Stance>
void SetStanceCommand(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    local_player::SetStance(Stance, false);
}

// Switches between stances 10 and 0. From any other stance, such as 129, it goes to 10; the
// earlier stance is not remembered.
void Fly(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    local_player::SetStance(local_player::Stance() == 10 ? 0 : 10, false);
}

// ---- Friends and ignore lists -----------------------------------------------------------------------------------

struct PersonList {
    const char* title;
    // Shown when the sub-command is not recognised.
    const char* format;
    // Both functions send a request with a name. ManageList does not edit the list itself, so a
    // change shows only once something else updates it.
    void (*add)(const char*);
    void (*remove)(const char*);
    // A pointer to the member, not to the list: the constant tables below can then exist before
    // any UIMgr does, and ManageList finds the current list at each call.
    V3DLIST* UIMgr::*list;
};
// The two tables hold everything that differs between the commands, so a change to the parsing in
// ManageList affects both.
constexpr PersonList kFriends = {"Friends:", "Format: /friend (sub-command) [name]", SendFriendAdd, SendFriendDelete,
                                 &UIMgr::friends};
constexpr PersonList kIgnores = {"Ignore List:", "Format: /ignore (sub-command) [name]", SendIgnoreAdd,
                                 SendIgnoreDelete, &UIMgr::ignores};

void ManageList(const PersonList& p, ChatWnd* window, const char* args) {
    // The list stays null without an interface. Adding and deleting still work then, as they need
    // only the name; "list" prints just its title and "clear" sends nothing.
    UIMgr* ui = TheUIMgr();
    V3DLIST* list = ui ? ui->*p.list : nullptr;
    // Matches "add" alone or followed by a space, so a word such as "address" is not taken for it.
    if (std::strncmp(args, "add ", 4) == 0 || std::strcmp(args, "add") == 0) {
        // args[3] is either the space or the end of the text. For "add Bob" the name starts at
        // args + 4; for a bare "add" that position lies past the terminator, so an empty name is
        // passed instead.
        p.add(args[3] ? args + 4 : "");
    } else if (std::strncmp(args, "del ", 4) == 0 || std::strcmp(args, "del") == 0) {
        p.remove(args[3] ? args + 4 : "");
    } else if (std::strcmp(args, "list") == 0) {
        // The title is printed before the walk, so an empty list still gets an answer.
        Reply(window, p.title);
        for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next) {
            char line[256];
            // An entry without a name is shown with a placeholder, as "%s" must not be given null.
            // Lines longer than 255 characters are cut.
            std::snprintf(line, sizeof line, "%s (%d)", n->name ? n->name : "_@@_", n->value);
            Reply(window, line);
        }
    } else if (std::strcmp(args, "clear") == 0) {
        // The names are copied first: an answer of the server may change the list while the requests go out.
        std::vector<std::string> names;
        // A null name becomes an empty string, because a std::string can't be built from null.
        for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next)
            names.push_back(n->name ? n->name : "");
        for (const std::string& name : names)
            p.remove(name.c_str());
    } else {
        // Reached for empty input too, and for near misses: the comparisons are exact, so "List"
        // or "list " with a trailing space ends here.
        Reply(window, p.format);
    }
}

void Friend(ChatMgr*, ChatWnd* window, const char* args, intptr_t) {
    ManageList(kFriends, window, args);
}

void Ignore(ChatMgr*, ChatWnd* window, const char* args, intptr_t) {
    ManageList(kIgnores, window, args);
}

// ---- Leaving ----------------------------------------------------------------------------------------------------

void Exit(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    SubmitLeave();
}

// With an open connection this is the same as Exit. Without one there is no server to ask, so the
// game is closed directly.
void ExitBang(ChatMgr*, ChatWnd* window, const char*, intptr_t) {
    Connection* game = GameConnection();
    if (game && game->IsOpen()) {
        SubmitLeave();
        return;
    }
    Reply(window, "Exiting...");
    ExitGame(GetAppObject(), false, false);
}

// The shortest way out: it only sets the main window's quit flag and neither submits a leave nor
// calls ExitGame.
void ExitBangBang(ChatMgr*, ChatWnd* window, const char*, intptr_t) {
    Reply(window, "Exiting to desktop...");
    wnd::MainWindow().quit = true;
}

// ---- Information and web pages ------------------------------------------------------------------------------------

void Time(ChatMgr*, ChatWnd* window, const char*, intptr_t) {
    GameWorld* world = TheGameWorld();
    // Without a world a value-initialised calendar stands in, so the command still answers.
    const GameCalendar date = world ? world->clock.GetGameDate(0) : GameCalendar{};
    char line[64];
    std::snprintf(line, sizeof line, "Current game time is %02d:%02d", date.hours, date.minutes);
    Reply(window, line);
}

void TimeSync(ChatMgr*, ChatWnd* window, const char*, intptr_t) {
    // The stored time is moved far into the past before the send, so a comparison with the present
    // time finds a very long gap.
    if (AppObject* app = GetAppObject())
        app->lastKeepAliveTime = -10000000.0f;
    SendKeepAlive();
    Reply(window, "Syncing time");
}

void Version(ChatMgr*, ChatWnd* window, const char*, intptr_t) {
    char line[300];
    // The product line is optional and appears only with a non-empty "AppVersion"; the program's
    // own version follows in either case.
    if (const char* product = ConfigText("AppVersion")) {
        std::snprintf(line, sizeof line, "Product version: %s", product);
        Reply(window, line);
    }
    char version[64];
    GetProgramVersion(version, sizeof version);
    std::snprintf(line, sizeof line, "Zentrix version: %s", version);
    Reply(window, line);
}

void Bug(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Only web addresses are opened (the opener refuses anything else, with a log line).
    if (const char* url = ConfigText("BugSubmissionURL")) {
        os::OpenUrl(url);
        return;
    }
    // A configured page wins over the typed text, which is then ignored. The text is dereferenced
    // here, so args must be a valid string; an empty one means no address was typed.
    if (*args) {
        os::OpenUrl(args);
        return;
    }
    // The in-game browser is an optional link; when it is not set, the page goes to the system's
    // opener.
    if (EntityShell().openInGameBrowser)
        EntityShell().openInGameBrowser(kHomePage);
    else
        os::OpenUrl(kHomePage);
}

void Support(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    const char* url = ConfigText("SupportURL");
    if (!url) {
        SystemLine("Support page not found.");
        return;
    }
    // The in-game browser needs both the setting and the installed link. If either is missing, the
    // page still opens outside the game.
    if (GetConfigBool("SupportURLInternal") && EntityShell().openInGameBrowser)
        EntityShell().openInGameBrowser(url);
    else
        os::OpenUrl(url);
}

// ---- Interface --------------------------------------------------------------------------------------------------

void ChatColors(ChatMgr* mgr, ChatWnd*, const char*, intptr_t) {
    // The manager is used without a test, here and in ChannelAvailable, so the dispatcher must
    // pass a valid one.
    mgr->ShowChatColors();
}

// The channel kind is fixed at compile time, as with the stances. In the "chatglobal2" slot it is
// 21: the argument 0 makes that channel unavailable, any other number available.
template <int32_t Kind>
void ChannelAvailable(ChatMgr* mgr, ChatWnd*, const char* args, intptr_t) {
    mgr->SetChannelAvailable(Kind, commands::ReadInt(args) != 0);
}

void Lang(ChatMgr*, ChatWnd* window, const char* args, intptr_t) {
    // SetLanguage takes a plain folder name only (no separators, no "..").
    if (*args)
        SetLanguage(args);
    // The string is fetched after the switch, and is also sent when no folder was typed and
    // nothing changed.
    Reply(window, GetStringResource(1050));
}

void HardwareCursor(ChatMgr*, ChatWnd* window, const char* args, intptr_t) {
    // No argument means on. Otherwise only numbers above 0 switch it on; 0 and negative numbers
    // switch it off.
    const bool on = *args ? commands::ReadInt(args) > 0 : true;
    wnd::MainWindow().hardwareCursor = on;
    char line[64];
    std::snprintf(line, sizeof line, "Hardware cursor has been %s.", on ? "enabled" : "disabled");
    Reply(window, line);
}

void ChangeName(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    if (UIMgr* ui = TheUIMgr())
        ShowRenamePrompt(ui);
}

void Flash(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    if (UIMgr* ui = TheUIMgr())
        ui->ToggleFlashPanel(args, true, UID{});
}

void Phone(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    if (UIMgr* ui = TheUIMgr())
        ui->ToggleFlashPanel("phone", true, UID{});
}

void Tip(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    if (UIMgr* ui = TheUIMgr())
        ui->ShowTip(args, false, true);
}

void Theme(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // The comparison ignores case, so typing the present skin in other letters changes nothing and
    // gives no message.
    if (strcasecmp(args, g_userSettings.skinName) == 0)
        return;
    // Cuts the name at 127 characters, and the buffer size bounds it again. The handler only
    // stores the name; it loads no skin itself.
    std::snprintf(g_userSettings.skinName, sizeof g_userSettings.skinName, "%.127s", args);
    SystemLine("The new skin will be loaded upon re-entry.");
}

void SackSize(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    if (PackWnd* pack = ThePackWnd())
        pack->SetSlotCount(commands::ReadInt(args));
}

void XmlDocument(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Fields that are not typed keep these defaults. "5" sends 5, 0 and an empty word, as the
    // result of the scan is not used to refuse anything.
    int first = 0, second = 0;
    char word[1024] = {};
    std::sscanf(args, "%d %d %1023s", &first, &second, word);
    // The word ends at the first blank. The numbers are read as signed and converted, so -1 goes
    // out as 4294967295.
    SendXMLUpdate(UID{uint32_t(first), uint32_t(second)}, word);
}

void MiniUi(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Reads its four numbers and does nothing more (a leftover test of the mini interface).
    int values[4] = {};
    std::sscanf(args, "%d %d %d %d", &values[0], &values[1], &values[2], &values[3]);
}

// ---- Tools ------------------------------------------------------------------------------------------------------

void KeymapLoad(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    KeyMap::Instance()->Reload(Resources().dataArchive);
}

void KeymapSave(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    KeyMap::Instance()->SaveUserKeymap();
}

void TimeWaster(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Clamped: a typed number must not freeze the client.
    const long ms = commands::ReadInt(args);
    // The clamp comes before the conversion: -5 becomes 0 rather than a huge unsigned number, and
    // 5000 becomes 1000.
    Frame().extraSleepMs = uint32_t(std::clamp(ms, 0L, kMaxWasteMs));
}

void TimeScale(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    Frame().timeScale = commands::ReadNumber(args);
}

// The never-available dumps: the resource manager's object list and the asset cache's character models, to the log.
void DumpObjectList(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    if (ResourceMgr* resources = ResourceMgr::Existing())
        resources->DumpObjects();
}

void DumpCharacterModels(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    if (Resource* cache = Resource::Existing())
        cache->DumpCharacterModels();
}

// ---- What the dispatcher reads ----------------------------------------------------------------------------------

void ListEmoteLines(ChatMgr*, ChatWnd* window) {
    // Adapts ListEmotes, which takes only the window, to the table's signature with a manager in
    // front.
    ListEmotes(window);
}

// An actor type's animation file on the disk or in the data archive; names that are not plain file names never are.
bool HasActorAnimationFile(const char* type, const char* animation) {
    // Both names become part of a path, so they are checked before it is built.
    if (!type || !animation || !os::IsSafeFileName(type) || !os::IsSafeFileName(animation))
        return false;
    char path[256];
    // The type is used twice: "troll" and "idle" give actors\troll\anim\troll_idle.v3b.
    std::snprintf(path, sizeof path, "actors\\%s\\anim\\%s_%s.v3b", type, type, animation);
    // The disk is asked first, and the archive only when no such file exists there.
    if (access(os::ResolvePath(path).c_str(), F_OK) == 0)
        return true;
    Resource* resource = Resource::Existing();
    return resource && resource->HasActorAnimation(type, animation);
}

}  // namespace

// Fills the shared table the dispatcher calls through, and is the only function here visible
// outside the file. A new command needs a handler with the common signature and a line below.
void InstallPlayerCommandHandlers() {
    ChatCommandHandlerTable& t = ChatCommandHandlers();
    t.findEmote = FindEmote;
    t.listEmotes = ListEmoteLines;
    // Reads the application object at each call instead of keeping the list, so it may be
    // installed before the object exists. Having no capture, the lambda converts to a plain
    // function pointer.
    t.emoteCategories = []() -> V3DLIST* {
        AppObject* app = GetAppObject();
        return app ? app->emoteCategories : nullptr;
    };
    t.hasActorAnimation = HasActorAnimationFile;
    // The settings bit is tested at each call, so a later change of the word takes effect without
    // installing again.
    t.special2 = [] { return (g_settingsWordA & kWordA_Special2) != 0; };
    t.duelingEnabled = DuelingOn;
    // The context arrives untyped and is cast back, so whoever calls this service must pass a
    // ChatWnd.
    SettingsServices().addChatListLine = [](void* context, const char* text) {
        Reply(static_cast<ChatWnd*>(context), text);
    };

    t.afk = Afk;
    t.lft = Lft;
    t.pvp = Pvp;
    t.fly = Fly;
    t.lounge = SetStanceCommand<130>;
    t.sit = SetStanceCommand<129>;
    t.sitchair = SetStanceCommand<132>;
    t.sleep = SetStanceCommand<131>;
    t.squat = SetStanceCommand<128>;
    t.stand = SetStanceCommand<0>;
    t.friend_ = Friend;
    t.ignore = Ignore;
    t.exit = Exit;
    t.exit_bang = ExitBang;
    t.exit_bangbang = ExitBangBang;
    t.time = Time;
    t.timesync = TimeSync;
    t.version = Version;
    t.bug = Bug;
    t.support = Support;
    t.chatcolors = ChatColors;
    t.chatglobal = ChannelAvailable<15>;
    t.chatglobal1 = ChannelAvailable<20>;
    t.chatglobal2 = ChannelAvailable<21>;
    t.chatsector = ChannelAvailable<22>;
    t.lang = Lang;
    t.hardwarecursor = HardwareCursor;
    t.changename = ChangeName;
    t.flash = Flash;
    t.phone = Phone;
    t.tip = Tip;
    t.theme = Theme;
    t.sacksize = SackSize;
    t.xmldocument = XmlDocument;
    t.miniui = MiniUi;
    t.dumpobjlist = DumpObjectList;
    t.dumpcharmodels = DumpCharacterModels;
    t.keymap_load = KeymapLoad;
    t.keymap_save = KeymapSave;
    t.timewaster = TimeWaster;
    t.timescale = TimeScale;
}
