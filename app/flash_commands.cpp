// The interface movies' glue: ShowFlashMovie, the command tables of interface movies and of movies on world
// objects, the shared emote routine and the movie sounds.
#include "app/flash_commands.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/action_handlers.h"
#include "app/app_object.h"
#include "app/browser_window.h"
#include "app/input_actions.h"
#include "app/login_flow.h"
#include "app/music.h"
#include "app/settings.h"
#include "core/link_table.h"
#include "core/list.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_sounds.h"
#include "game/entities/game_world.h"
#include "game/entities/world_commands.h"
#include "game/entities/world_object.h"
#include "game/player/camera/camera_facade.h"
#include "gui/windows/game_window.h"
#include "net/connection.h"
#include "net/messages/lobby_session.h"
#include "net/packet_buffer.h"
#include "platform/audio/audio.h"
#include "platform/os/open_url.h"
#include "platform/os/path.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "render/flash/v3d_flash.h"
#include "render/media_owners.h"
#include "render/v3d_2d.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene_system.h"
#include "sound/sound.h"
#include "sound/voice.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/flash_panels.h"
#include "ui/known_actions.h"
#include "ui/lobby/char_select_screen.h"
#include "ui/lobby/lobby_screens.h"
#include "ui/local_player.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// The movie-sound hook's kinds: 0 paused, 1 started or resumed, 2 ended.
constexpr int kMovieSoundStarted = 1;
// The application's movie-sound volume byte: nothing gives it a value other than full.
constexpr int kMovieSoundVolume = 255;

// ---- Limits and numbers ------------------------------------------------------------------------------------------
constexpr int kChatCommandMessage = 2030;
constexpr int kChatLineMessage = 2031;
constexpr size_t kChatTextSize = 1024;  // at most 1023 characters of a "ChatMessage" text
constexpr size_t kCopyTextMax = 65536;  // the most a "CopyText" puts on the clipboard
constexpr int kCashAttribute = 17;
constexpr uint32_t kVoiceLoggedIn = 1u << 22;
constexpr float kMusicRange = 2500.0f;
// GuitarCommand sends this many bytes of whatever payload it gets, so a payload that is not null
// must hold at least 12.
constexpr int kPayloadSize = 12;
// The rocking stance is the first of a run: a strum adds a step to it, so 12, 13 and 14 are all in
// use.
constexpr int kStanceUpright = 0, kStanceRocking = 12;
constexpr int kCamModeFirst = 0, kCamModeRotate = 3;
constexpr float kRotateFollowDistance = 200.0f;

FlashCommandLinks g_links;
// Handed to linktable::Missing beside g_links, so the names must keep step with the entries of
// that table: a new link needs its name here.
const char* const kNames[] = {"FlashCommands.optionsCommand", "FlashCommands.keymapCommand",
                              "FlashCommands.toggleChatEmoteMenu"};

// The movie whose command is being handled: closing it from inside its own handler only marks it.
FlashMovie* g_handling = nullptr;
// The guitar player: only the local player takes the guitar here, so the world it plays in is kept (a new world
// has no guitar player).
GameWorld* g_guitarWorld = nullptr;

// Null without a UI manager or with a chat manager of another class; each caller tests it.
ChatMgr* TheChat() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
}

// The messenger's "send message": the chat opens the private conversation with the name and takes the typing. A
// submitted "/tell <name>" without a message would only answer with the tell's format line.
void OpenPrivateChat(const char* name) {
    ChatMgr* chat = TheChat();
    if (!chat || !name)
        return;
    chat->OpenPrivateChat(name);
    // The window the player types into speaks to the name: the conversation's own tab when private lines get one,
    // else the active chat window.
    ChatWnd* tab = chat->FindPrivateTab(name);
    // The private tab is used only when it exists, is marked as a private tab and is visible. A
    // hidden tab would take typing that the player cannot see.
    ChatWnd* window = tab && tab->privateTab && GameWindow::IsVisible(tab) ? tab : chat->GetActiveChatWindow();
    if (!window)
        return;
    // The channel is set before the window becomes current and takes the keyboard, so the first
    // typed line already goes to the name.
    window->SetChannel(127, name);
    chat->currentWindow = window;
    window->FocusInput();
}

// The text is a command without its slash, such as "v_login", and runs as if entered in the active
// chat window.
void RunChatCommand(const char* text) {
    ChatMgr* chat = TheChat();
    if (chat && text)
        chat->ExecuteSlashCommand(text, chat->GetActiveChatWindow());
}

// Not const, and FlashChat gives out a reference to it. The phone and messenger commands call
// through that reference, so replacing an entry changes what they do.
FlashChatCalls g_chat = {OpenPrivateChat, RunChatCommand};

// A whole decimal number (optional sign, digits, nothing after): the strict reading every command number gets.
bool ParseWhole(const char* text, size_t length, int32_t* out) {
    // Eleven characters are enough for the longest 32-bit number, "-2147483648", and with the
    // terminator they fill the buffer of 12.
    if (!text || length == 0 || length > 11)
        return false;
    char buffer[12];
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    const char* p = buffer;
    if (*p == '-' || *p == '+')
        ++p;
    // A lone sign is not a number.
    if (!*p)
        return false;
    for (const char* q = p; *q; ++q)
        if (!std::isdigit(static_cast<unsigned char>(*q)))
            return false;
    // Cleared first because strtoll sets errno on failure but does not reset it on success. Up to
    // 11 characters fit a long long, so the range test catches what an int32 cannot hold:
    // "2147483647" passes, "2147483648" does not. The output is written only on success.
    errno = 0;
    const long long value = std::strtoll(buffer, nullptr, 10);
    if (errno || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = int32_t(value);
    return true;
}
// For terminated text; null is refused before its length is taken.
bool ParseWhole(const char* text, int32_t* out) {
    return text && ParseWhole(text, std::strlen(text), out);
}

// "a,b[,c]": exactly count whole numbers separated by commas.
bool ParseNumberList(const char* text, int32_t* out, int count) {
    if (!text)
        return false;
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        const char* comma = std::strchr(p, ',');
        const bool last = i == count - 1;
        // True in both wrong cases: a comma after the last number, or none after an earlier one.
        // With count 2, "12,7" gives 12 and 7, "12" fails at the first number and "12,7,3" at the
        // second. An empty place as in "12," fails in ParseWhole. Numbers read before a failure
        // are already in the output, so callers use it only on true.
        if (last == (comma != nullptr))
            return false;
        const size_t length = last ? std::strlen(p) : size_t(comma - p);
        if (!ParseWhole(p, length, &out[i]))
            return false;
        p = last ? p + length : comma + 1;
    }
    return true;
}

// Exact and case-sensitive: "1", "True" and null all count as not true.
bool IsTrue(const char* argument) {
    return argument && std::strcmp(argument, "true") == 0;
}

// Opens an outside address in the system's browser: http and https only, through argv.
void OpenExternal(const char* address) {
    if (address)
        os::OpenUrl(address);
}

// The page with the account's identity appended (allow-listed hosts only), opened in the in-game browser window or
// the system's browser. The address with the ticket is never logged.
void OpenTicketed(const char* address, bool inGame) {
    if (!address)
        return;
    // These stay 0 and empty when the identity link is not filled. The link's result is not used;
    // TicketedPageAddress gets whatever was written and decides about the page.
    int32_t systemId = 0;
    char ticket[kGameTicketSize] = {};
    if (FlashPanels().webIdentity)
        FlashPanels().webIdentity(&systemId, ticket, sizeof ticket);
    const std::string page = TicketedPageAddress(address, systemId, ticket, UiShellCall::ConfigValue("TicketHosts"));
    std::memset(ticket, 0, sizeof ticket);
    // An empty page means that TicketedPageAddress refused the address. The log line says so
    // without naming it.
    if (page.empty() || !os::IsWebAddress(page.c_str())) {
        LogPrintf(1, "Flash: not a web address that can be opened");
        return;
    }
    if (inGame)
        OpenUrl(page.c_str(), 0, 1);
    else
        os::OpenUrl(page.c_str());
}

// ---- The fixed commands of interface movies -----------------------------------------------------------------------

using FixedFn = void (*)(FlashMovie* movie, const char* argument);

// The second argument of PlayUISound is the one difference between this and CmdPlaySpeech: 0 here,
// 1 there.
void CmdPlaySound(FlashMovie*, const char* a) {
    PlayUISound(a, 0);
}
void CmdPlaySpeech(FlashMovie*, const char* a) {
    PlayUISound(a, 1);
}
void CmdPlayActorSpeech(FlashMovie*, const char* a) {
    int32_t v[3];
    // An argument that is not three whole numbers is taken as a sound name and played as speech.
    if (!ParseNumberList(a, v, 3)) {
        PlayUISound(a, 1);
        return;
    }
    GameWorld* world = TheGameWorld();
    // The first two numbers are the low and high halves of the UID, the third the speech:
    // "100,0,5" makes the actor {100, 0} speak 5. As ParseWhole stops at the signed range, a high
    // half of 0xA0000000 has to be written as -1610612736, which the cast turns back.
    WorldObject* object = world ? world->FindObject(UID{uint32_t(v[0]), uint32_t(v[1])}) : nullptr;
    auto* actor = dynamic_cast<Actor*>(object);
    // A well-formed list does not fall back to the sound name: without such an actor nothing is
    // played.
    if (!actor) {
        LogPrintf(1, "No actor found.");
        return;
    }
    actor->Speak(v[2], nullptr, true);
}
void CmdPlayMusic(FlashMovie*, const char* a) {
    if (a)
        PlayMusic(a, GetAppObject());
}
// "OpenURL" and "OpenAuthUserURL" open in the in-game browser window, their "External" forms in the system's browser.
void CmdOpenUrl(FlashMovie*, const char* a) {
    if (a)
        OpenUrl(a, 0, 1);
}
void CmdOpenExternalUrl(FlashMovie*, const char* a) {
    OpenExternal(a);
}
void CmdOpenAuthUrl(FlashMovie*, const char* a) {
    OpenTicketed(a, true);
}
void CmdOpenExternalAuthUrl(FlashMovie*, const char* a) {
    OpenTicketed(a, false);
}
// An argument that is not a whole number sends nothing, as in the other commands here that take an
// id.
void CmdDoAction(FlashMovie*, const char* a) {
    int32_t id = 0;
    if (ParseWhole(a, &id))
        SendDoAction(uint32_t(id), TheUIMgr(), 0, 1, UID{}, false);
}
void CmdPlayEmote(FlashMovie*, const char* a) {
    int32_t id = 0;
    // The emote's own flag decides whether it plays on the full body.
    if (ParseWhole(a, &id))
        PlayEmoteById(id, IsEmoteFlagged(id));
}
void CmdRequestMusicId(FlashMovie*, const char* a) {
    int32_t id = 0;
    if (ParseWhole(a, &id))
        BroadcastMusic(id, kMusicRange);
}
void CmdTriggerObject(FlashMovie*, const char* a) {
    int32_t v[2];
    // The list holds the low half of the UID and the trigger's number, with the high half set to
    // 0: "500,2" triggers 2 on {500, 0}.
    if (ParseNumberList(a, v, 2))
        SendTriggerObject(UID{uint32_t(v[0]), 0}, v[1]);
}
void CmdCopyText(FlashMovie*, const char* a) {
    if (!a)
        return;
    // The length is bounded before the copy, so a longer text is cut to 65536 characters.
    wnd::SetClipboardText(std::string(a, strnlen(a, kCopyTextMax)).c_str());
}
void CmdChatMessage(FlashMovie*, const char* a) {
    SendFlashChatMessage(GameConnection(), a);
}
void CmdStartReady(FlashMovie* movie, const char*) {
    UIMgr* ui = TheUIMgr();
    if (!local_player::Get() || !ui)
        return;
    // The movie is remembered so that the UI manager can reach it later; its cash, places and
    // emotes are then filled in at once.
    ui->cashMailMovie = movie;
    V3D_FlashInvoke(movie, "_root.data.SetCash", "%d", local_player::Attribute(kCashAttribute));
    ui->FillPlaces(movie, true);
    ui->FillEmotes(movie);
}
void CmdTipsReady(FlashMovie* movie, const char*) {
    UIMgr* ui = TheUIMgr();
    // -1 tells the movie that there is no skin colour, either because there is no UI manager or
    // because no skin is loaded.
    const int32_t colour = ui && ui->SkinSet() ? int32_t(ui->GetSkinInt("Vitals", "FONT_COLOR")) : -1;
    V3D_FlashInvoke(movie, "_root.SetSkinColor", "%d", colour);
}
void CmdProfileReady(FlashMovie* movie, const char* a) {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return;
    // An empty profile name means the player's own profile. Only that case passes the movie's
    // argument on with the request; for another character the shown name comes from the UI manager
    // and the request goes out with null.
    if (!ui->profileName[0]) {
        V3D_FlashSetVariable(movie, "_global.ProfileType", "Mine");
        const char* name = UiShellCall::CharacterName();
        V3D_FlashSetVariable(movie, "_global.charname", name ? name : "");
        SendProfileRequest(a);
    } else {
        V3D_FlashSetVariable(movie, "_global.ProfileType", "Other");
        V3D_FlashSetVariable(movie, "_global.charname", ui->profileName);
        SendProfileRequest(nullptr);
    }
}
void CmdProfileSave(FlashMovie* movie, const char*) {
    UIMgr* ui = TheUIMgr();
    if (!ui || !movie)
        return;
    ProfileValues values;
    // The UI manager's key list decides what is read from the movie. Empty key slots and variables
    // that the movie does not have are left out instead of being sent as blanks.
    for (int i = 0; i < ui->profileKeyCount; ++i) {
        const char* key = ui->profileKeys[i];
        if (!key)
            continue;
        const std::string path = std::string("_global.") + key;
        if (const char* value = V3D_FlashGetVariable(movie, path.c_str()))
            values.emplace_back(key, value);
    }
    SendProfileUpdate(&values);
}
// Keeps a command in the table, so that it counts as handled although nothing is done.
void CmdNothing(FlashMovie*, const char*) {}

void CmdMuteMic(FlashMovie*, const char* a) { Voice_MuteLocalMic(IsTrue(a)); }
void CmdFbookHome(FlashMovie*, const char*) {
    if (UIMgr* ui = TheUIMgr())
        ui->ChatSystemMessage("", "You must login to Facebook to see this page.");
}
void CmdLobbyReady(FlashMovie* movie, const char*) {
    // Both must hold, since the selection screen may exist while another lobby screen is showing.
    // The movie gets "2" for the selection and "1" otherwise.
    const bool selection = LobbyScreens().CharSelect() && LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect);
    V3D_FlashSetVariable(movie, "_global.Lobby_Mode", selection ? "2" : "1");
}
void CmdMusicReady(FlashMovie*, const char*) {
    if (UIMgr* ui = TheUIMgr())
        ui->musicMovieReady = 1;
}
void CmdAchievementsReady(FlashMovie* movie, const char*) {
    if (UIMgr* ui = TheUIMgr())
        ui->FillAchievements(movie, 0);
}
void CmdClose(FlashMovie* movie, const char*) {
    // The UI manager is told while the movie still exists. The movie is then only marked, since
    // this runs inside its own command.
    if (UIMgr* ui = TheUIMgr())
        ui->OnFlashPanelClosed(movie);
    V3D_FlashMarkForDestroy(movie);
}
void CmdSetFocus(FlashMovie* movie, const char* a) {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return;
    // "true" takes the focus from whichever movie has it. Any other argument gives it up only if
    // this movie is the holder, so a late release does not take the focus from a movie that got it
    // since.
    if (IsTrue(a)) {
        ui->focusMovie = movie;
        ui->worldScreenFocus = 0;
    } else if (ui->focusMovie == movie) {
        ui->focusMovie = nullptr;
    }
}
void CmdSetInput(FlashMovie* movie, const char* a) {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return;
    // The same rule as for the focus: a release counts only when it comes from the movie that
    // holds the input.
    if (IsTrue(a))
        ui->inputMovie = movie;
    else if (ui->inputMovie == movie)
        ui->inputMovie = nullptr;
}
void CmdSetXml(FlashMovie* movie, const char* a) {
    if (UIMgr* ui = TheUIMgr())
        ui->SendPanelXmlByMovie(movie, a);
}
void CmdExit(FlashMovie*, const char*) {
    // Set before the leave is submitted, so that the flow already knows to quit when the leaving
    // is carried out.
    LoginFlow().quitAfterLeaving = true;
    SubmitLeave();
}
void CmdGetFixedCameras(FlashMovie* movie, const char*) {
    if (GameWorld* world = TheGameWorld())
        V3D_FlashInvoke(movie, "_root.GetFixedCameras", "%s", world->ListFixedCameras().c_str());
}
void CmdSetFixedCamera(FlashMovie*, const char* a) {
    GameWorld* world = TheGameWorld();
    velmora::camera::Facade* camera = velmora::camera::TheFacade();
    if (!a || !world)
        return;
    // Needs the whole word, while "rotate" below matches as a beginning. A camera whose name
    // starts with "rotate" is therefore not reached by the search at the end.
    if (std::strcmp(a, "first") == 0) {
        if (camera)
            camera->SetMode(kCamModeFirst);
        return;
    }
    if (std::strncmp(a, "rotate", 6) == 0) {
        SceneInstance* centre = nullptr;
        int32_t v[2];
        // The list starts after "rotate" and one separator: in "rotate,100,0" a + 7 is "100,0",
        // which names the object {100, 0}. A shorter or malformed argument leaves the centre null.
        if (std::strlen(a) > 8 && ParseNumberList(a + 7, v, 2))
            centre = world->FindObject(UID{uint32_t(v[0]), uint32_t(v[1])});
        // Without a usable object the camera turns around the player.
        if (!centre)
            centre = local_player::Get();
        if (!centre || !camera)
            return;
        camera->SetMode(kCamModeRotate);
        camera->SetHeading(float(centre->GetHeading() + 900.0));
        camera->SetPosition(velmora::camera::Vec3d(centre->Pos.x, centre->Pos.y, centre->Pos.z));
        camera->SetFollowDistance(kRotateFollowDistance);
        return;
    }
    // Names are compared without regard to case and the first match is used. A name that matches
    // none leaves the camera as it is.
    for (const FixedCamera& fixed : world->fixedCameras)
        if (strcasecmp(fixed.name, a) == 0) {
            world->UseFixedCamera(&fixed);
            return;
        }
}
void CmdGetCameraHeading(FlashMovie* movie, const char*) {
    // The heading is cut to a whole number for the movie.
    if (velmora::camera::Facade* camera = velmora::camera::TheFacade())
        V3D_FlashInvoke(movie, "_root.GetCameraHeading", "%d", int32_t(camera->GetHeading()));
}

// The name is compared exactly and the argument goes to the function unparsed, so each function
// checks its own.
struct FixedCommand {
    const char* name;
    FixedFn run;
};
// In the order they are matched.
const FixedCommand kFixedCommands[] = {
    {"PlaySound", CmdPlaySound},
    {"PlaySpeech", CmdPlaySpeech},
    {"PlayActorSpeech", CmdPlayActorSpeech},
    {"PlayMusic", CmdPlayMusic},
    {"OpenURL", CmdOpenUrl},
    {"OpenExternalURL", CmdOpenExternalUrl},
    {"OpenAuthUserURL", CmdOpenAuthUrl},
    {"OpenExternalAuthUserURL", CmdOpenExternalAuthUrl},
    {"DoAction", CmdDoAction},
    {"PlayEmote", CmdPlayEmote},
    {"RequestMusicID", CmdRequestMusicId},
    {"TriggerObject", CmdTriggerObject},
    {"CopyText", CmdCopyText},
    {"ChatMessage", CmdChatMessage},
    {"start.ready", CmdStartReady},
    {"tips.ready", CmdTipsReady},
    {"profile.ready", CmdProfileReady},
    {"profile.save", CmdProfileSave},
    {"profile.fbook.login", CmdNothing},
    {"profile.fbook.home", CmdFbookHome},
    {"lobby.ready", CmdLobbyReady},
    {"music.ready", CmdMusicReady},
    {"achievements.ready", CmdAchievementsReady},
    {"CloseFlash", CmdClose},
    {"flash.close", CmdClose},
    {"SetFocus", CmdSetFocus},
    {"flash.focus", CmdSetFocus},
    {"SetInput", CmdSetInput},
    {"MuteMic", CmdMuteMic},
    {"SetXMLDocument", CmdSetXml},
    {"Exit", CmdExit},
    {"GetFixedCameras", CmdGetFixedCameras},
    {"SetFixedCamera", CmdSetFixedCamera},
    {"GetCameraHeading", CmdGetCameraHeading},
};

// ---- The prefixed families ----------------------------------------------------------------------------------------

using PrefixedFn = void (*)(FlashMovie* movie, const char* sub, const char* argument);

// The sub-command arrives without its prefix: "phone.power" comes as "power". Power, send and end
// are turned into chat commands, so voice control from the movie takes the same path as typed
// commands.
void PhoneCommand(FlashMovie* movie, const char* sub, const char* a) {
    if (std::strcmp(sub, "ready") == 0) {
        if (!IsTrue(a))
            return;
        V3D_FlashSetVariable(movie, "_global.Voice_ConnectState", Voice_IsConnected() ? "2" : "0");
        // The login state is a bit of the player's state flags, so without a player the variable
        // is left unset.
        if (local_player::Get())
            V3D_FlashSetVariable(movie, "_global.Voice_LoginState",
                                 local_player::StateFlags() & kVoiceLoggedIn ? "2" : "0");
    } else if (std::strcmp(sub, "power") == 0) {
        // Acts on exactly "true" or "false"; any other argument neither logs in nor out.
        if (IsTrue(a))
            FlashChat().runCommand("v_login");
        else if (a && std::strcmp(a, "false") == 0)
            FlashChat().runCommand("v_logout");
    } else if (std::strcmp(sub, "send") == 0) {
        if (!a)
            return;
        // The argument follows the "*1" without a space: "abc" gives "v_join *1abc".
        const std::string line = std::string("v_join *1") + a;
        FlashChat().runCommand(line.c_str());
    } else if (std::strcmp(sub, "end") == 0) {
        FlashChat().runCommand("v_leave");
    }
}

void ImCommand(FlashMovie* movie, const char* sub, const char* a) {
    UIMgr* ui = TheUIMgr();
    // The sub-commands that act on a name do nothing for a null or empty one.
    const bool given = a && a[0];
    if (std::strcmp(sub, "ready") == 0) {
        if (IsTrue(a) && ui) {
            // The movie gets its friend and ignore data first and is then kept as the messenger's
            // movie, the same slot that the panel toggle tests.
            ui->FillIMLists(movie, true);
            ui->imMovie = movie;
        }
    } else if (std::strcmp(sub, "add") == 0) {
        if (given)
            SendFriendAdd(a);
    } else if (std::strcmp(sub, "delete") == 0) {
        if (given)
            SendFriendDelete(a);
    } else if (std::strcmp(sub, "dndpierce") == 0) {
        if (given)
            SendFriendUpdate(ui, a, 32);
    } else if (std::strcmp(sub, "invispierce") == 0) {
        if (given)
            SendFriendUpdate(ui, a, 64);
    } else if (std::strcmp(sub, "status") == 0) {
        int32_t status = 0;
        // No argument at all sends status 0. An argument that is present but not a whole number,
        // an empty one included, sends nothing.
        if (!a || ParseWhole(a, &status))
            SendIMStatus(uint32_t(status));
    } else if (std::strcmp(sub, "viewprofile") == 0) {
        // Passed on even when no name is given, the same null that ShowProfilePanelAction uses.
        UIMgr::ShowProfilePanel(ui, a);
    } else if (std::strcmp(sub, "sendmessage") == 0) {
        if (!given)
            return;
        FlashChat().openPrivateChat(a);
    } else if (std::strcmp(sub, "ignoreadd") == 0) {
        if (given)
            SendIgnoreAdd(a);
    } else if (std::strcmp(sub, "ignoredelete") == 0) {
        if (given)
            SendIgnoreDelete(a);
    }
}

void CharCreateCommand(FlashMovie*, const char* sub, const char* a) {
    // Without a character selection view the command is ignored, though OnUIMovieCommand still
    // counts it as handled.
    if (auto* view = dynamic_cast<lobby::CharSelectView*>(LobbyScreens().CharSelect()))
        view->CreatorCommand(sub, a);
}

void OptionsCommand(FlashMovie* movie, const char* sub, const char* a) {
    // An unfilled link is passed over quietly. FlashCommandLinksMissing is the way to find out
    // which links are unfilled.
    if (g_links.optionsCommand)
        g_links.optionsCommand(movie, sub, a);
}

void KeymapCommand(FlashMovie* movie, const char* sub, const char* a) {
    if (g_links.keymapCommand)
        g_links.keymapCommand(movie, sub, a);
}

struct PrefixedCommand {
    const char* prefix;
    PrefixedFn run;
};
// The dot belongs to the prefix, and no prefix here is the beginning of another, so their order
// does not affect the match. Keep that true when adding one.
const PrefixedCommand kPrefixedCommands[] = {
    {"phone.", PhoneCommand},     {"im.", ImCommand},         {"charcreate.", CharCreateCommand},
    {"options.", OptionsCommand}, {"keymap.", KeymapCommand},
};

// ---- World movies -------------------------------------------------------------------------------------------------

SceneInstance* OwnerOf(V3DOBJECT* object) {
    // The object's user data is taken to be a SceneInstance without a check, so an object with a
    // movie must carry that pointer or null.
    return object ? reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object)) : nullptr;
}

void SendMiniGame(V3DOBJECT* object, int16_t kind, const uint8_t* data, int32_t length) {
    // An object without an owner has no UID to send, so the update is dropped.
    SceneInstance* owner = OwnerOf(object);
    if (!owner)
        return;
    const UID uid = owner->uid;
    SendMiniGameUpdate(&uid, kind, data, length);
}

void SetPlayerStance(Actor* player, int stance) {
    player->SetStance(stance, false, nullptr);
}

void GuitarCommand(V3DOBJECT* object, const char* sub, const char* a, const uint8_t* payload) {
    GameWorld* world = TheGameWorld();
    Actor* player = local_player::Get();
    if (!world || !player)
        return;
    if (!std::strcmp(sub, "requestplay")) {
        // A negative key state means that Control is held down. The start input then goes straight
        // to the movie's object, without the request to the server that the other branch sends.
        if (wnd::GetAsyncKeyStateIfActive(wnd::VK_CONTROL) < 0) {
            static const uint8_t kLocal[] = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF};
            V3D_SendObjectFlashInput(object, 1, 6, kLocal[0] | kLocal[1] << 8, 0xFFFF);
        } else {
            SendMiniGame(object, 1, nullptr, 0);
        }
    } else if ((!std::strcmp(sub, "startgame") || !std::strcmp(sub, "unpaused")) && payload) {
        // Reached by a start or a resume that carries a payload. The stance and the remembered
        // world go together: the world marks the local player as the one with the guitar.
        SetPlayerStance(player, kStanceRocking);
        g_guitarWorld = world;
    } else if ((!std::strcmp(sub, "stopgame") && payload) || (!std::strcmp(sub, "paused") && g_guitarWorld == world)) {
        // A stop needs its payload; a pause needs the local player to have the guitar in this
        // world. Both put the player upright and give the guitar up.
        SetPlayerStance(player, kStanceUpright);
        g_guitarWorld = nullptr;
    } else if (!std::strcmp(sub, "strum")) {
        // The strumming motion is limited to the player who has the guitar, as other players'
        // games run the same movie.
        if (g_guitarWorld == world)
            player->LoadSecondaryAnimation("raa1", true, true);
        if (payload && a && std::strlen(a) >= 6) {
            // The sixth character sets how hard the player rocks, in steps of 34 capped at 2: '!'
            // (33) gives step 0 and stance 12, 'A' (65) gives 1 and stance 13, 'z' (122) gives 3,
            // capped to stance 14.
            const int c = static_cast<signed char>(a[5]);
            int step = c / 34;
            step = step < 2 ? step : 2;
            const int stance = kStanceRocking + step;
            // Set only on a change, so that strumming at the same level does not set the stance
            // again each time.
            if (stance != player->GetStance())
                SetPlayerStance(player, stance);
        }
    }
    // Every sub-command with a payload tells the server the game's state.
    if (payload && object)
        SendMiniGame(object, 2, payload, kPayloadSize);
    // Comes after the general state message above, so the server receives kind 2 first and the
    // score as kind 3 second. The score also ends the game for the player.
    if (!std::strcmp(sub, "score") && payload) {
        SetPlayerStance(player, kStanceUpright);
        g_guitarWorld = nullptr;
        int32_t score = 0;
        // On text that is not a whole number the score stays 0, and that 0 is still sent.
        ParseWhole(a, &score);
        // Lowest byte first, whatever the machine's own order: 1000 (0x3E8) goes out as E8 03 00
        // 00.
        const uint8_t bytes[4] = {uint8_t(score), uint8_t(score >> 8), uint8_t(score >> 16), uint8_t(score >> 24)};
        SendMiniGame(object, 3, bytes, 4);
    }
}

void DanceCommand(const char* a) {
    // The loop below reads four characters, so shorter text is refused.
    if (!TheGameWorld() || !local_player::Get() || !a || std::strlen(a) < 4)
        return;
    int code = 0;
    // Four characters of '0' or '1' form a number with the first as the highest bit: "0110" gives
    // 4 + 2 = 6, which DanceEmote turns into emote 956.
    for (int i = 0; i < 4; ++i)
        code |= (a[i] - '0') << (3 - i);
    // Zero means that the combination has no emote, and nothing is played.
    if (const int32_t emote = DanceEmote(code))
        PlayEmoteById(emote, false);
}

}  // namespace

// ---- Public --------------------------------------------------------------------------------------------------------

FlashCommandLinks& FlashCommands() {
    return g_links;
}

int FlashCommandLinksMissing(const char** names, int capacity) {
    return linktable::Missing(g_links, kNames, names, capacity, 0);
}

FlashChatCalls& FlashChat() {
    return g_chat;
}

int32_t DanceEmote(int code) {
    struct Row {
        int code;
        int32_t emote;
    };
    // The codes are those with one or two of the four bits set. None and three or four together,
    // such as 7, are not listed and give 0.
    static const Row kDance[] = {{1, 954}, {2, 951}, {3, 957}, {4, 952},  {5, 960},
                                 {6, 956}, {8, 953}, {9, 955}, {10, 958}, {12, 959}};
    for (const Row& r : kDance)
        if (r.code == code)
            return r.emote;
    return 0;
}

bool SendFlashChatMessage(PacketBuffer* game, const char* argument) {
    // The argument is "channel,text" and only the first comma divides it: "3,hi,there" is the text
    // "hi,there" on channel 3. The channel must fit the single byte written below.
    const char* comma = argument ? std::strchr(argument, ',') : nullptr;
    int32_t channel = 0;
    if (!comma || !ParseWhole(argument, size_t(comma - argument), &channel) || channel < 0 || channel > 255)
        return false;
    // Tested before a message is begun, so that none is left half written.
    if (!game || !game->IsOpen())
        return false;
    // Cut to 1023 characters. The text may be empty: its first character then reads as the
    // terminator and it takes the chat line branch.
    const std::string text(comma + 1, strnlen(comma + 1, kChatTextSize - 1));
    if (text[0] == '/') {
        // A command keeps its slash and goes out without the channel, which was still needed for
        // the argument to be accepted.
        game->BeginMessage(kChatCommandMessage);
        game->WriteString(text.c_str());
    } else {
        game->BeginMessage(kChatLineMessage);
        game->WriteUInt8(uint8_t(channel));
        game->WriteString("");
        game->WriteString(text.c_str());
    }
    return game->EndMessage();
}

FlashMovie* ShowFlashMovie(const char* name, bool open, const char* suffix, bool resume, bool focus) {
    if (!name)
        return nullptr;
    // Both parts are tested before use: the name becomes part of a file path and the suffix part
    // of the movie's key. The log line leaves the refused text out.
    if (!os::IsSafeFileName(name) || (suffix && !os::IsSafeFileName(suffix))) {
        LogPrintf(1, "ShowFlashMovie: refused the movie name");
        return nullptr;
    }
    // The suffix is part of the key but not of the file name, so several movies can be made from
    // one file: "tips" with suffix "2" is kept as "tips_2" and loaded from tips.swf.
    const std::string key = suffix ? std::string(name) + "_" + suffix : std::string(name);
    FlashMovie* movie = V3D_FlashFindUIMovie(key.c_str());
    UIMgr* ui = TheUIMgr();
    if (!open) {
        if (!movie)
            return nullptr;
        // The UI manager lets go of the movie before it is destroyed: first the focus, then the
        // input, then its panel slot. Left in place, those pointers would outlive the movie.
        if (ui) {
            ReleaseFocusMovie(movie);
            if (ui->inputMovie == movie)
                ui->inputMovie = nullptr;
            ui->OnFlashPanelClosed(movie);
        }
        // Destroying a movie whose command is still running would pull it from under its own
        // handler, so that one is marked and the others are destroyed at once.
        if (movie == g_handling)
            V3D_FlashMarkForDestroy(movie);
        else
            V3D_FlashDestroyMovie(movie);
        return nullptr;
    }
    if (!movie) {
        const std::string file = std::string("flash\\") + name + ".swf";
        // Loading is tried only once the Flash system runs; otherwise the result is null, as for a
        // missing file.
        FlashMovieDef* def = V3D_FlashIsInitialized() ? V3D_FlashLoadMovieDef(file.c_str()) : nullptr;
        if (!def)
            return nullptr;
        movie = V3D_FlashCreateMovie(def, V3D_ScreenWidth(), V3D_ScreenHeight(), 0.0f, 0);
        if (!movie) {
            // No movie was made to use the definition, so it is released here.
            V3D_FlashReleaseMovieDef(def);
            return nullptr;
        }
        // The handler is in place before the movie is listed under its key, so whoever finds it by
        // name finds one that can answer commands.
        V3D_FlashSetUIMovie(movie);
        V3D_FlashSetCommandHandler(movie, OnUIMovieCommand);
        V3D_FlashAddUIMovie(movie, key.c_str());
    } else if (resume) {
        // Never a toggle: a running movie stays running.
        V3D_FlashSetPaused(movie, 0);
        V3D_FlashSetVisible(movie, 1);
    }
    // Raises the movie above the others, whether new or found. The keyboard focus is separate and
    // is set by the movie's own SetFocus command.
    if (focus) {
        V3D_FlashSetOnTop(movie);
        V3D_FlashBringToFront(movie);
    }
    return movie;
}

void OnUIMovieCommand(FlashMovie* movie, const char* command, const char* argument, void*) {
    if (!movie || !command)
        return;
    LogPrintf(12, "Flash command: %s '%s'", command, argument ? argument : "");
    // Commands can nest when handling one makes another movie send its own. The outer movie is
    // kept here and put back at the end, so its protection from being destroyed resumes.
    FlashMovie* outer = g_handling;
    g_handling = movie;
    // The start commands get the first look. When they take the command, neither table below is
    // searched.
    bool done = RunStartCommand(command);
    for (const FixedCommand& c : kFixedCommands) {
        if (done)
            break;
        if (std::strcmp(c.name, command) == 0) {
            c.run(movie, argument);
            done = true;
        }
    }
    for (const PrefixedCommand& c : kPrefixedCommands) {
        if (done)
            break;
        // Matches the beginning only and passes on the rest: "im.add" runs ImCommand with "add".
        const size_t n = std::strlen(c.prefix);
        if (std::strncmp(command, c.prefix, n) == 0) {
            c.run(movie, command + n, argument);
            done = true;
        }
    }
    // There is no return between setting the handled movie and this line. A new early exit above
    // would leave a stale movie marked as being handled.
    g_handling = outer;
}

void OnWorldMovieCommand(V3DOBJECT* object, FlashMovie* movie, const char* command, const char* argument,
                         const uint8_t* payload) {
    if (!command)
        return;
    LogPrintf(12, "Flash command: %s '%s'", command, argument ? argument : "");
    // Dropped on purpose before the tables are looked at.
    if (!std::strcmp(command, "FlashSysEvent"))
        return;
    if (!std::strcmp(command, "PlaySound")) {
        if (TheGameWorld() && object && argument) {
            // The sound plays at the object's place with the coordinates cut to whole numbers.
            // Without a world, an object or a name nothing plays, but the command still counts as
            // handled.
            const double* p = object->position;
            PlaySoundAt(argument, float(int(p[0])), float(int(p[1])), float(int(p[2])), 0);
        }
        return;
    }
    if (!std::strcmp(command, "PlaySpeech")) {
        PlayUISound(argument, 1);
        return;
    }
    // The fixed commands that a movie on a world object may use. The rest of that table, such as
    // Exit or CloseFlash, does nothing from here, so a new shared command has to be named in this
    // list as well.
    static const char* const kShared[] = {"PlayMusic", "OpenURL",        "OpenAuthUserURL", "DoAction",
                                          "PlayEmote", "RequestMusicID", "CopyText"};
    for (const char* shared : kShared) {
        if (std::strcmp(shared, command) == 0) {
            for (const FixedCommand& c : kFixedCommands)
                if (std::strcmp(c.name, command) == 0)
                    c.run(movie, argument);
            return;
        }
    }
    if (!std::strcmp(command, "TriggerObject")) {
        // The target is the object that carries the movie, unlike CmdTriggerObject, which reads it
        // from the argument. An owner that is not a WorldObject is ignored.
        auto* owner = dynamic_cast<WorldObject*>(OwnerOf(object));
        if (!owner)
            return;
        const uint16_t flags = owner->stateWord;
        int32_t number = 0;
        // Either bit leads to the locked form, which also sends the lock's id. With 0x4 the
        // argument goes along as text; with 0x2 alone it must be a whole number and is cut to a
        // byte, so 300 would be sent as 44.
        if (flags & 0x6) {
            if (flags & 0x4)
                SendTriggerLockedObject(owner->uid, owner->lockId, 1, argument);
            else if (ParseWhole(argument, &number))
                SendTriggerLockedObject(owner->uid, owner->lockId, uint8_t(number), nullptr);
        } else if (ParseWhole(argument, &number)) {
            // Neither bit set: the plain trigger with the full number.
            SendTriggerObject(owner->uid, number);
        }
        return;
    }
    if (!std::strncmp(command, "guitar.", 7)) {
        // Skips the seven characters of "guitar.", so the sub-command is compared without them.
        GuitarCommand(object, command + 7, argument, payload);
        return;
    }
    if (!std::strcmp(command, "dance.press"))
        DanceCommand(argument);
}

void OnWorldMovieSound(void*, void* sound, int kind) {
    // The pointer is a sound handle carried as a pointer value and must not be followed.
    const SoundHandle handle = SoundHandle(reinterpret_cast<uintptr_t>(sound));
    if (!handle)
        return;
    // The sound system's current volume value: the application's movie-sound volume byte while a movie's track
    // plays, full again when it pauses or ends (the released handle of kind 2 is not touched).
    const int value = kind == kMovieSoundStarted ? kMovieSoundVolume : kind == 0 || kind == 2 ? 255 : -1;
    // A kind other than 0, 1 or 2 was given -1 above and changes nothing.
    if (value < 0)
        return;
    if (MusicServices().setSoundVolumeValue)
        MusicServices().setSoundVolumeValue(value);
    // Pausing and ending need no more than the volume value; the channel is set up only when the
    // track starts or resumes.
    if (kind != kMovieSoundStarted)
        return;
    // The track belongs to the list of playing sounds, where starting it put it already: it is not added a second
    // time, which would release it twice when the sound system shuts down.
    // Its channel plays at its own volume, without the fades and ducking the sound layer multiplies in.
    if (audio::Channel* channel = Sound_GetChannel(handle))
        channel->SetVolume(float(Sound_GetVolume(handle)) / 255.0f);
}

void PlayEmoteById(int32_t id, bool fullBody) {
    Actor* player = local_player::Get();
    // No player, no emote. Otherwise the id is cut to 16 bits below, the same width that the emote
    // broadcast uses.
    if (!player)
        return;
    // Sitting players may emote; the shared routine refuses the other seated and lying stances.
    PlayEmote(player, int(uint16_t(id)), true, true, fullBody);
}

void ShowEmoteMenu() {
    if (!g_links.toggleChatEmoteMenu)
        return;
    // Placed from the left edge and 20 units above the bottom: on a screen 768 high the menu is
    // asked for at (100, 748).
    g_links.toggleChatEmoteMenu(100, V3D_ScreenHeight() - 20);
}

void ReleaseFocusMovie(FlashMovie* movie) {
    UIMgr* ui = TheUIMgr();
    // Acts only for the movie that holds the focus, so closing another movie leaves the focus
    // where it is. The world screen's focus is cleared together with it.
    if (ui && movie && ui->focusMovie == movie) {
        ui->focusMovie = nullptr;
        ui->worldScreenFocus = 0;
    }
}

void SetFbookVariable(FlashMovie* movie, const char* section, const char* key, const char* value) {
    // Blank values are not written, so a variable that the movie already has keeps its value.
    if (!section || !section[0] || !value || !value[0])
        return;
    // Section "user" with key "name" gives "_global.fbook.user.name"; without a key the section
    // itself is the variable.
    std::string path = std::string("_global.fbook.") + section;
    if (key)
        path += std::string(".") + key;
    LogPrintf(10, "%s=%s", path.c_str(), value);
    V3D_FlashSetVariable(movie, path.c_str(), value);
}

void SetFbookDone(FlashMovie* movie, bool ok, bool requestFailed) {
    // Written only on full success. After a failure the variable stays as it was, so the movie
    // does not take the request as done.
    if (ok && !requestFailed)
        V3D_FlashSetVariable(movie, "_global.fbook.done", "true");
}

// ---- Start-up ------------------------------------------------------------------------------------------------------

namespace {

// Adapts the renderer's callback to OnWorldMovieCommand: the object and the movie change places,
// and the user pointer is the command's payload.
void WorldMovieCommand(void* movie, void* object, const char* command, const char* arguments, void* user) {
    OnWorldMovieCommand(static_cast<V3DOBJECT*>(object), static_cast<FlashMovie*>(movie), command, arguments,
                        static_cast<const uint8_t*>(user));
}

void ShowProfilePanelAction() {
    UIMgr::ShowProfilePanel(TheUIMgr(), nullptr);
}

// The slot is a UI manager member that holds the panel's movie, and it is also the panel's state:
// null means closed, so the toggle opens it. The result is stored back, so the next call does the
// opposite.
void TogglePanel(FlashMovie* UIMgr::*slot, const char* name) {
    if (UIMgr* ui = TheUIMgr())
        ui->*slot = ui->ToggleFlashPanel(name, ui->*slot == nullptr, UID{});
}
void TogglePhonePanel() {
    TogglePanel(&UIMgr::phoneMovie, "phone");
}
void ToggleMessengerPanel() {
    TogglePanel(&UIMgr::imMovie, "im");
}
// The start menu's "Help Tips": the tips panel open or closed; what it shows are the tips the server sends.
void ShowTipsPanel() {
    TogglePanel(&UIMgr::tipsMovie, "tips");
}

}  // namespace

// Fills only the entries named here and leaves the rest of the table to others.
void AddFlashActionHandlers(ActionHandlers& h) {
    h.ShowProfilePanel = ShowProfilePanelAction;
    h.TogglePhonePanel = TogglePhonePanel;
    h.ToggleMessengerPanel = ToggleMessengerPanel;
    h.ShowTipsPanel = ShowTipsPanel;
    h.ShowEmoteMenu = ShowEmoteMenu;
}

void RegisterFlashCommands() {
    FlashPanelLinks& panels = FlashPanels();
    panels.showFlashMovie = ShowFlashMovie;
    // The system id is written even when no ticket is asked for. The result says whether the
    // session has a ticket, not whether it fitted the buffer.
    panels.webIdentity = [](int32_t* systemId, char* ticket, size_t size) {
        const LobbySession& s = LoginFlow().session;
        if (systemId)
            *systemId = s.selectedSystem;
        if (!ticket || size == 0)
            return false;
        // The precision bounds how much of the ticket is read and the size how much is written, so
        // the copy ends in a terminator in either case.
        std::snprintf(ticket, size, "%.*s", int(kGameTicketSize - 1), s.gameTicket);
        return s.gameTicket[0] != '\0';
    };
    panels.emoteGroups = []() -> V3DLIST* {
        AppObject* app = GetAppObject();
        return app ? app->emoteCategories : nullptr;
    };
    // Opens without resume or focus: a movie that is already there is neither unpaused nor raised.
    EntityShell().showFlashMovie = [](const char* name) { ShowFlashMovie(name, true, nullptr, false, false); };
    // The panels take the same four values in another order: kind and UID first, then sender and
    // text.
    ChatLinks().forwardToHud = [](const char* sender, const char* text, int32_t kind, const UID& uid) {
        if (UIMgr* ui = TheUIMgr())
            ui->BroadcastChatToPanels(kind, uid, sender, text);
    };
    UiRequestLinks& requests = UiRequestLink();
    requests.showProfile = [](const char* name) { UIMgr::ShowProfilePanel(TheUIMgr(), name); };
    // With values on the way there is nothing to do yet. When none will come, the movie is given
    // an empty set for the shown name instead of being left waiting.
    requests.profileValuesPending = [](bool coming) {
        UIMgr* ui = TheUIMgr();
        if (ui && !coming)
            SetProfileMovieValues(ui->profileName, nullptr, 0);
    };
    // Points into the UI manager, so it must not be kept beyond the manager's life.
    requests.profileName = []() -> const char* {
        UIMgr* ui = TheUIMgr();
        return ui ? ui->profileName : nullptr;
    };
    WorldUiLink().setCash = [](uint32_t cash) {
        if (UIMgr* ui = TheUIMgr())
            ui->SetCash(int32_t(cash));
    };
    // Set after the link tables above, so a command from a world movie finds them filled.
    V3D_SetFlashCommandHandler(WorldMovieCommand);
    V3D_MovieSoundHook = OnWorldMovieSound;
}
