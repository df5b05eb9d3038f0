// The duel manager and the blood-sports score windows wired into the program: the duel messages' range, the frame's
// duel tick, the world's characters and the player, the chat and its commands ("challenge", "duel", "feduels",
// "blood2"), the character menu's " Duel ", the name colours, the UI manager's Duel Status, Player Score and
// scoreboard windows, the blood-sports message's readers and the queue window's calls into the score windows.
#include "app/duel_wiring.h"

#include <cstdlib>
#include <cstring>

#include "app/app_object.h"
#include "app/built_window.h"
#include "app/game_readers.h"
#include "app/input_actions.h"
#include "app/settings.h"
#include "core/game_clock.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "gui/windows/window_services.h"
#include "models/anim/v3d_anim_tree.h"
#include "net/connection.h"
#include "net/packet_dispatch.h"
#include "ui/character/blood_sports_wnd.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/hud_upkeep.h"
#include "ui/local_player.h"
#include "ui/prompts.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"
#include "ui/social/duel_mgr.h"
#include "ui/social/duel_status_wnd.h"
#include "ui/social/score_wnds.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

constexpr uint32_t kServerCharacters = 0xA0000000u;  // UIDs from here on are not player characters
// Passed with an empty sender name by SystemLine, so the duel lines share one kind and one colour.
constexpr int32_t kSystemKind = 0, kSystemColour = 49;

DuelMgr* Duels() {
    return DuelMgr::Instance();
}

// Null while there is no UI manager, and also when its chat manager is absent or of another class,
// because dynamic_cast then gives null. Callers test the result.
ChatMgr* Chat() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
}

// A line sent while there is no chat is dropped, not kept for later.
void SystemLine(const char* text) {
    if (ChatMgr* chat = Chat())
        chat->AddMessage("", text, kSystemKind, kSystemColour);
}

// Looks the window up without asking for it to be made. Null when the slot is empty or holds
// another class, so Window must be the class that the slot's factory builds.
template <class Window>
Window* Existing(UiWin which) {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<Window*>(ui->Window(which)) : nullptr;
}

// The counterpart of Existing for callers that need the window to be there: it goes through
// CreateOnDemand, and may still give null.
template <class Window>
Window* Made(UiWin which) {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<Window*>(ui->CreateOnDemand(which)) : nullptr;
}

DuelStatusWnd* OpenStatus() {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return nullptr;
    // The opening comes first and the lookup after it, so the pointer returned is the window as it
    // stands once opened, or null when the opening left none.
    OpenDuelStatusWnd(ui);
    return Existing<DuelStatusWnd>(UiWin::kDuelStatus);
}

// Reads the option at each call, so a change of the setting counts from the next question on.
// Before the application object exists the answer is no.
bool DuelingOn() {
    AppObject* app = GetAppObject();
    return app && app->options[kOptionDueling] != 0;
}

// The victory emote of that number on the player (and its mount), in the world only.
void PlayVictoryEmote(int32_t number) {
    Player* player = Player::Instance();
    if (!player || !TheGameWorld())
        return;
    // Combat mode and the running secondary animation are ended before the state is gathered
    // below, so the plan is made from the stance and animation that remain after the stop. A plan
    // that then refuses to play does not bring them back.
    player->SetCombatMode(false, false);
    player->StopSecondaryAnimation();
    Actor* mount = player->GetMount();
    VictoryEmoteState state;
    state.stance = player->stance;
    state.sitting = player->IsSitting();
    state.secondaryRunning = local_player::SecondaryRunning();
    state.riding = mount && player->stance == local_player::kStanceRidingHorse;
    // Busy needs both the secondary clip record and a clip inside it; a record without a clip
    // counts as free.
    state.mountBusy = mount && mount->secondaryClip && mount->secondaryClip->clip;
    state.mountPrefix = mount ? mount->animationSetName : "";
    const VictoryEmotePlan plan = PlanVictoryEmote(number, state);
    if (!plan.play)
        return;
    // The mount moves only when the plan names an animation for it. The rider's animation below is
    // loaded in either case.
    if (mount && !plan.mount.empty())
        mount->LoadSecondaryAnimation(plan.mount.c_str(), true, true);
    // The number is cut to 16 bits for the broadcast, so 65537 would go out as 1.
    BroadcastEmoteAnimation(static_cast<uint16_t>(number), 2);
    player->LoadSecondaryAnimation(plan.rider.c_str(), true, true);
}

// "challenge" and "duel": a typed name, else the current target (a ridden mount's rider).
void ChallengeCommand(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    DuelMgr* m = Duels();
    if (!m)
        return;
    // Only leading spaces are skipped, and a null argument passes through. A command followed by
    // nothing but spaces therefore falls through to the current target.
    while (args && *args == ' ')
        ++args;
    if (args && *args) {
        m->ChallengeByName(args);
        return;
    }
    GameWorld* world = TheGameWorld();
    // A target that is not an Actor becomes null here and ends in the refusal line below.
    Actor* target = world ? dynamic_cast<Actor*>(world->target) : nullptr;
    // The rider replaces the mount before the tests below. With the player's own mount as the
    // target, this gives the player, who is then refused as an opponent.
    if (target && target->rider)
        target = target->rider;
    // The bound belongs to the refused side: a high part of 0x9FFFFFFF passes, 0xA0000000 does
    // not.
    if (!target || target == Player::Instance() || target->uid.high >= kServerCharacters) {
        SystemLine("Cannot challenge target to a duel.");
        return;
    }
    m->Challenge(target);
}

// The board is made if needed. The text is read as a decimal number: "12" gives 12, and no
// argument or one without leading digits gives 0.
void ScoreboardAssault(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    if (EventScoreWnd* w = Made<EventScoreWnd>(UiWin::kEventScore))
        w->DebugShow(static_cast<int32_t>(std::strtol(args ? args : "0", nullptr, 10)));
}

PlayerScoreWnd* PlayerScore() {
    return Made<PlayerScoreWnd>(UiWin::kScore);
}

// The colour is taken from its lowest byte upwards and its top byte is ignored: 0x00FF8040 becomes
// SetTint(64, 128, 255). An unknown name or a missing world changes nothing.
void TintByName(const char* name, uint32_t colour) {
    GameWorld* world = TheGameWorld();
    Actor* character = world && name ? world->FindCharacterByName(name) : nullptr;
    if (character)
        character->SetTint(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF));
}

// Fills a local table and hands it over in one call at the end, so an entry must be set before
// SetDuelServices. The lambdas look up the world, the UI and the settings when called, which lets
// this run before those exist.
void InstallDuelServices() {
    DuelServices s;
    s.connection = []() -> PacketBuffer* { return GameConnection(); };
    s.uiExists = [] { return TheUIMgr() != nullptr; };
    s.now = [] { return GameClock::Instance()->GetGameTime(); };
    s.playerDead = [] { return local_player::IsDead(); };
    // The bit is tested at each call, so a changed setting needs no new registration.
    s.declineRequests = [] { return (g_settingsWordA & kWordA_RejectDuelInv) != 0; };
    s.victoryEmote = [] { return static_cast<int32_t>(g_userSettings.duelEmote); };
    s.isIgnored = [](const char* name) {
        UIMgr* ui = TheUIMgr();
        return ui && ui->IsIgnored(name);
    };
    s.findBySlot = [](int32_t slot) -> Actor* {
        GameWorld* world = TheGameWorld();
        return world ? world->FindCharacterBySlot(slot) : nullptr;
    };
    s.findByName = [](const char* name) -> Actor* {
        GameWorld* world = TheGameWorld();
        return world ? world->FindCharacterByName(name) : nullptr;
    };
    s.chat = SystemLine;
    s.playSound = [](const char* name) { UiShellCall::PlaySound(name); };
    s.openStatus = OpenStatus;
    // Unlike openStatus, this leaves a closed status window closed.
    s.findStatus = [] { return Existing<DuelStatusWnd>(UiWin::kDuelStatus); };
    s.playVictoryEmote = PlayVictoryEmote;
    SetDuelServices(s);
}

// Writes straight into the shared table that ScoreLinks returns, so each entry is in force as soon
// as it is assigned.
void InstallScoreServices() {
    ScoreServices& s = ScoreLinks();
    s.playerName = []() -> const char* {
        Actor* player = local_player::Get();
        return player ? player->name : nullptr;
    };
    s.tintCharacter = TintByName;
    s.tintPlayer = [](uint32_t colour) {
        if (Actor* player = local_player::Get())
            player->SetTint(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF));
    };
    // The clock value is widened to double before it is multiplied by 1000: 1.5 becomes 1500.0.
    s.uiClockMs = [] { return double(WindowService::Now()) * 1000.0; };
    s.stainStart = [] {
        // Which stain takes which spot only varies the look: the frame counter is unpredictable enough.
        return static_cast<uint32_t>(GameClock::Instance()->GetFrameCounter());
    };
    s.playerScore = PlayerScore;
    s.clearScoreTimers = [] {
        if (UIMgr* ui = TheUIMgr())
            ui->scoreTimers[0] = ui->scoreTimers[1] = 0;
    };
}

}  // namespace

// Exists is asked first because Instance would bring the manager into being, and a frame without
// duels has no need of it.
void TickDuels() {
    if (DuelMgr::Exists())
        DuelMgr::Instance()->Tick();
}

// The services go in before the packet handler and the commands, so the first duel message or
// command already finds them filled.
void RegisterDuelWiring() {
    InstallDuelServices();
    InstallScoreServices();
    SetPacketHandler(kRangeDuel, [](int number, NetManager*, Connection* connection) {
        if (DuelMgr* m = Duels())
            m->HandleMessage(connection, number);
    });

    UiWindows().SetFactory(UiWin::kDuelStatus, MakeBuilt<DuelStatusWnd>);
    UiWindows().SetFactory(UiWin::kScore, MakeBuilt<PlayerScoreWnd>);
    UiWindows().SetFactory(UiWin::kEventScore, MakeBuilt<EventScoreWnd>);
    // A null window or one of another class answers false, since the cast fails.
    UiWindowCalls().hasScoreData = [](GameWindow* w) {
        const auto* score = dynamic_cast<PlayerScoreWnd*>(w);
        return score && score->HasData();
    };

    UiRequestLinks& requests = UiRequestLink();
    // Uses Existing, so that merely asking whether there are scores does not create the window.
    requests.scoreListNotEmpty = [] {
        const PlayerScoreWnd* score = Existing<PlayerScoreWnd>(UiWin::kScore);
        return score && score->HasData();
    };
    requests.duelAvailable = DuelingOn;
    requests.duelChallenge = [](Actor* character) {
        if (DuelMgr* m = Duels())
            m->Challenge(character);
    };

    ChatCommandHandlerTable& commands = ChatCommandHandlers();
    commands.challenge = ChallengeCommand;
    commands.duel = ChallengeCommand;
    commands.feduels = [](ChatMgr*, ChatWnd*, const char*, intptr_t) {
        if (DuelMgr* m = Duels())
            m->Dump();
    };
    commands.blood2 = ScoreboardAssault;
    ChatLinks().duelRunning = [] { return DuelMgr::Exists() && DuelMgr::Instance()->IsDueling(nullptr); };
    // Null is refused before IsDueling is called, because a null actor there asks whether a duel
    // is running at all, as duelRunning does above.
    ActorLink().isDuelOpponent = [](const Actor* actor) {
        return actor && DuelMgr::Exists() && DuelMgr::Instance()->IsDueling(actor);
    };

    BloodSportLinkTable& sports = BloodSportLinks();
    // Match values 0 and 1 carry the low and high halves of the UID. The casts keep the bits, so
    // -1 becomes 0xFFFFFFFF. On false the caller's UID is untouched.
    sports.playerScoreUid = [](UID* uid) {
        const PlayerScoreWnd* score = Existing<PlayerScoreWnd>(UiWin::kScore);
        if (!score || !uid)
            return false;
        uid->low = static_cast<uint32_t>(score->MatchValue(0));
        uid->high = static_cast<uint32_t>(score->MatchValue(1));
        return true;
    };
    sports.clearPlayerScore = [] {
        if (PlayerScoreWnd* score = Existing<PlayerScoreWnd>(UiWin::kScore))
            score->Clear();
    };
    // A board that was not made has nothing to reset, so none is created here.
    sports.resetScoreboard = [] {
        if (EventScoreWnd* board = Existing<EventScoreWnd>(UiWin::kEventScore))
            board->Reset();
    };
    // A hidden board is not ticked.
    HudUpkeepLink().updateScoreboard = [] {
        EventScoreWnd* board = Existing<EventScoreWnd>(UiWin::kEventScore);
        if (board && GameWindow::IsVisible(board))
            board->Tick();
    };

    GameReaderLinks& readers = GameReaders();
    // The window is made on demand, so scores that arrive before the player has opened it still
    // have a reader. False means no window could be had or it did not accept the message.
    readers.readFactionScores = [](PacketBuffer* buffer, int sub, int32_t team1, int32_t team2, bool) {
        PlayerScoreWnd* score = PlayerScore();
        return score && score->OnMessage(sub, buffer, team1, team2);
    };
    readers.readScores = [](PacketBuffer* buffer, int sub) {
        EventScoreWnd* board = Made<EventScoreWnd>(UiWin::kEventScore);
        return board && board->OnMessage(sub, buffer);
    };
}

// The UI manager is looked up at each key press, so the handler may be registered before it
// exists.
void AddDuelActionHandlers(ActionHandlers& handlers) {
    handlers.ActionToggleScoreboardWnd = [] {
        if (UIMgr* ui = TheUIMgr())
            ui->ToggleEventScoreWnd();
    };
}
