// The faction ranks, the factions window and the Grapher popup start-up wiring: the windows' factories, the rank
// table's loading and names, the attribute updates, the 2312 Grapher message, the "BuildGraph" command and the
// factions window's key.
#include "app/factions_wiring.h"

#include <cstdio>

#include "app/built_window.h"
#include "app/game_readers.h"
#include "app/input_actions.h"
#include "app/startup.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_utils.h"
#include "game/entities/entity_links.h"
#include "net/connection.h"
#include "ui/character/attribute_links.h"
#include "ui/character_links.h"
#include "ui/definitions.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_manager.h"
#include "ui/local_player.h"
#include "ui/message_wnd.h"
#include "ui/request_senders.h"
#include "ui/social/faction_ranks.h"
#include "ui/social/factions_wnd.h"
#include "ui/social/grapher_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/vitals_wnd.h"
#include "ui/window_skins.h"
#include "ui/world/mission_links.h"

namespace {

// The skin palette's entry of the Grapher's Message Window lines (this client's choice).
constexpr int32_t kGrapherLineEntry = 39;
// Used in two places: an update of this attribute fills the title choices, and the player's value
// of it is the packed rank that RankNameOf turns into a name.
constexpr int32_t kTitleAttribute = 23;

// On success the caller gets a built window, on failure null. The unfinished window is deleted
// here because no slot holds it yet.
GameWindow* MakeFactions(const UiWindowRequest& request) {
    auto* w = new FactionsWnd;
    if (!FactionsWnd::Build(w, request.placement, UiShellCall::Desktop())) {
        delete w;
        return nullptr;
    }
    return w;
}

GameWindow* MakeGrapher(const UiWindowRequest&) {
    auto* w = new GrapherWnd;
    if (!GrapherWnd::Build(w, UiShellCall::Desktop())) {
        delete w;
        return nullptr;
    }
    return w;
}

// Asks Exists first, so a request for a name does not create an empty table. Until the table
// exists the name is an empty string, which callers can print as it is.
const char* RankNameOf(int32_t packed) {
    const FactionRanks* ranks = FactionRanks::Exists() ? FactionRanks::Instance() : nullptr;
    return ranks ? ranks->GetRankName(uint32_t(packed)) : "";
}

// The line is dropped while there is no Message Window. Its colour is looked up for each line, so
// lines after a change of skin take the new palette.
void GrapherLine(const char* text, int16_t sound) {
    UIMgr* ui = TheUIMgr();
    auto* window = ui ? dynamic_cast<MessageWnd*>(ui->Window(UiWin::kMessageWindow)) : nullptr;
    if (window)
        MessageWnd::AddMessage(text, window, GetSkinPaletteColorPacked(kGrapherLineEntry, CurrentSkinPalettes()), 0,
                               sound);
}

// Sorts an update by its attribute number: the title first, then the player faction range with
// both ends included, and the rest as NPC standings. Standings are turned into signed numbers, so
// 0xFFFFFFFF arrives as -1, while the title value stays unsigned.
void FactionAttribute(int32_t attribute, int32_t, uint32_t value) {
    FactionsWnd* w = TheFactionsWnd();
    if (!w)
        return;
    if (attribute == kTitleAttribute)
        w->SetTitleChoices(value);
    else if (attribute >= FactionsWnd::kPlayerFactionFirst && attribute <= FactionsWnd::kPlayerFactionLast)
        w->SetPlayerStanding(int32_t(value), attribute);
    else
        w->SetNpcStanding(int32_t(value), attribute);
}

}  // namespace

void RegisterFactionsWiring() {
    UiWindows().SetFactory(UiWin::kFactions, MakeFactions);
    UiWindows().SetFactory(UiWin::kGrapher, MakeGrapher);
    // Looked up at each call, so the window follows the connection in use at that moment.
    FactionsWnd::Links().connection = []() -> PacketBuffer* { return GameConnection(); };
    FactionsWnd::Links().dataDir = [] { return Resources().dataArchive; };
    GrapherWnd::Links().messageLine = GrapherLine;

    WorldUiLink().loadFactionRanks = [](const char** reason) {
        // Static because the caller's reason pointer still refers to it after the return. The next
        // load writes over it, so a caller that needs the text longer must copy it. The pointer is
        // set on success as well as on failure.
        static char message[512];
        FactionRanks* ranks = FactionRanks::Instance();
        const bool loaded = ranks && ranks->Load(Resources().dataArchive, message, sizeof message);
        if (reason)
            *reason = message;
        return loaded;
    };
    // Without a player the packed rank is taken as 0.
    PlayerLink().factionRankName = [] {
        const Actor* player = local_player::Get();
        return RankNameOf(player ? player->GetAttribute(kTitleAttribute) : 0);
    };
    ActorLink().rankName = RankNameOf;

    VitalsLinks().factionAttribute = FactionAttribute;
    CharacterWindows().factionDefined = [](int32_t attribute) {
        if (FactionsWnd* w = TheFactionsWnd())
            w->AddNpcFaction(attribute);
    };
    // The player's faction changed: the Faction chat channel leaves, takes the new faction's name and is joined again
    // (in the world) when it was active.
    AttributeLinks().factionChannel = [](int32_t faction) {
        constexpr int32_t kFactionChannel = 17, kFactionNames = 127;  // faction n's definition is attribute n + 127
        UIMgr* ui = TheUIMgr();
        auto* chat = ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
        const ChatChannel* channel = ChatChannel::FindByKind(kFactionChannel);
        if (!chat || !channel)
            return;
        // Read before the channel is left, since leaving it would lose the answer that decides
        // about joining again below.
        const bool active = channel->IsActive();
        chat->SetChannelJoined(kFactionChannel, false, true);
        // Below 1 there is no faction: the channel has been left above and stays left.
        if (faction < 1)
            return;
        // Faction 5, for example, takes its name from attribute 132. When that definition is
        // missing the old name stays, and the rejoining below still goes ahead.
        if (const AttributeEntry* entry = FindAttributeDefinition(ui, faction + kFactionNames))
            chat->SetFactionChannelName(entry->name);
        // Availability is asked only now, after the faction's new name is in place.
        if (active && channel->IsAvailable())
            chat->SetChannelJoined(kFactionChannel, true, true);
    };
    AttributeLinks().factionsWindow = [](int32_t index) {
        if (FactionsWnd* w = TheFactionsWnd())
            w->UpdateWheel(index);
    };

    // A mission's faction reward names its faction by id: the attribute definitions list it, with the player's
    // value of it.
    TheMissionLinks().factionInfo = [](int32_t factionId, MissionFactionInfo* out) {
        // An unknown id or a null target gives false and writes nothing.
        const AttributeEntry* entry = FindAttributeDefinition(TheUIMgr(), factionId);
        if (!entry || !out)
            return false;
        // A name longer than the field is cut to fit and still ends in a terminator.
        std::snprintf(out->name, sizeof out->name, "%s", entry->name);
        out->isFaction = entry->type == 'F';
        const Actor* player = local_player::Get();
        // Without a player the value is 0, and the call still succeeds because the name and type
        // are known.
        out->value = player ? player->GetAttribute(factionId) : 0;
        return true;
    };
    // The server's data version is read for each message, not fixed at registration.
    GameReaders().readEvent = [](PacketBuffer* buffer, int kind) {
        return ReadGrapherMessage(buffer, kind, ServerDataVersion());
    };
    ChatCommandHandlers().BuildGraph = [](ChatMgr*, ChatWnd*, const char* args, intptr_t) {
        if (GrapherWnd* w = TheGrapherWnd())
            w->RunBuildGraph(args);
    };
}

void AddFactionsActionHandlers(ActionHandlers& handlers) {
    // Shows the window when hidden and hides it when shown; nothing happens without a window.
    handlers.ActionToggleFactionWnd = [] {
        if (FactionsWnd* w = TheFactionsWnd())
            w->Show(!GameWindow::IsVisible(w), true);
    };
}
