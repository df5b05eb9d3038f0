// The game message handler's entry and gating, the message table, the system strings, and the
// entry, time and area messages.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "net/messages/game_handler_local.h"
#include "net/messages/lobby_local.h"
#include "net/packet_dispatch.h"

namespace {

// Handles game messages: it looks a number up in a sorted table and runs either a case from this
// code or the handler registered for the message's family. RegisterGamePacketHandler stores the
// ports and hooks the game range; from then on GamePacketHandler passes messages to
// HandleGameMessage, which works on a per-message copy of the ports with absent owners set to
// null. The cases read their fields in wire order from the connection and push the results into
// the ports. They share the stored ports and the time-sync sum, which lives across messages.
// DispatchPortsMissing reports which ports and needed family handlers are still null.
GamePorts g_ports;
// True exactly while g_ports holds an accepted set of ports, so code that sees it true may use the
// shell without a null test.
bool g_registered = false;
// Start-time samples added up across TIMESYNC messages. Sub-message 1 or ResetTimeSyncSum zeroes
// it, and sub-message 7 replaces it by its half, so after a finished round it holds the average
// and no longer the sum.
double g_timeSyncSum = 0.0;

// Every game message: number, name, family, case (core cases only). Sorted by number.
const GameMessageRow kGameMessages[] = {
    {1500, "MGS_TIMESYNC", GameFamily::kCore, &gamecase::TIMESYNC},
    {2000, "GAMEPACKET_HAIL", GameFamily::kCore, &gamecase::HAIL},
    {2002, "GAMEPACKET_ENTER", GameFamily::kCore, &gamecase::ENTER},
    {2003, "GAMEPACKET_FULLPOS", GameFamily::kCore, &gamecase::FULLPOS},
    {2004, "GAMEPACKET_NEWCHAR", GameFamily::kCore, &gamecase::NEWCHAR},
    {2005, "GAMEPACKET_NEWOBJECT", GameFamily::kCore, &gamecase::NEWOBJECT},
    {2006, "GAMEPACKET_DELCHAR", GameFamily::kCore, &gamecase::DELCHAR},
    {2007, "GAMEPACKET_DELOBJECT", GameFamily::kCore, &gamecase::DELOBJECT},
    {2009, "GAMEPACKET_LEAVE", GameFamily::kCore, &gamecase::LEAVE},
    {2010, "GAMEPACKET_CHARINV", GameFamily::kCore, &gamecase::CHARINV},
    {2011, "GAMEPACKET_FULLOBJPOS", GameFamily::kCore, &gamecase::FULLOBJPOS},
    {2012, "GAMEPACKET_PLAYSECONDANIM", GameFamily::kCore, &gamecase::PLAYSECONDANIM},
    {2013, "GAMEPACKET_SETCHARAIM", GameFamily::kCore, &gamecase::SETCHARAIM},
    {2015, "GAMEPACKET_CHARATTRIBUTE", GameFamily::kCombat, nullptr},
    {2016, "GAMEPACKET_CHARSTATE", GameFamily::kCore, &gamecase::CHARSTATE},
    {2018, "GAMEPACKET_DEFINEITEM", GameFamily::kItems, nullptr},
    {2019, "GAMEPACKET_SACKITEMS", GameFamily::kItems, nullptr},
    {2020, "GAMEPACKET_EQUIPITEMS", GameFamily::kItems, nullptr},
    {2021, "GAMEPACKET_GROUNDTOSACK", GameFamily::kItems, nullptr},
    {2022, "GAMEPACKET_SACKTOGROUND", GameFamily::kItems, nullptr},
    {2023, "GAMEPACKET_WEARSACKITEM", GameFamily::kItems, nullptr},
    {2024, "GAMEPACKET_EQUIPTOSACK", GameFamily::kItems, nullptr},
    {2025, "GAMEPACKET_SACKTOSACK", GameFamily::kItems, nullptr},
    {2026, "GAMEPACKET_TRIGGEROBJ", GameFamily::kCore, &gamecase::TRIGGEROBJ},
    {2027, "GAMEPACKET_WIELDITEM", GameFamily::kItems, nullptr},
    {2028, "GAMEPACKET_HOLSTERITEM", GameFamily::kItems, nullptr},
    {2029, "GAMEPACKET_WIELDITEMOTHER", GameFamily::kItems, nullptr},
    {2030, "GAMEPACKET_SYSTEMMESSAGE", GameFamily::kCore, &gamecase::SYSTEMMESSAGE},
    {2031, "GAMEPACKET_CHATMESSAGE", GameFamily::kCore, &gamecase::CHATMESSAGE},
    {2032, "GAMEPACKET_SPEECH", GameFamily::kCore, &gamecase::SPEECH},
    {2033, "GAMEPACKET_ADDMISSION", GameFamily::kMissions, nullptr},
    {2034, "GAMEPACKET_DELMISSION", GameFamily::kMissions, nullptr},
    {2035, "GAMEPACKET_MISSIONOFFER", GameFamily::kMissions, nullptr},
    {2037, "GAMEPACKET_UPDMISSION", GameFamily::kMissions, nullptr},
    {2038, "GAMEPACKET_MISSIONREWARD", GameFamily::kMissions, nullptr},
    {2039, "GAMEPACKET_CHATCHANNEL", GameFamily::kCore, &gamecase::CHATCHANNEL},
    {2040, "GAMEPACKET_RELOADSLOT", GameFamily::kItems, nullptr},
    {2041, "GAMEPACKET_RELOADOTHER", GameFamily::kItems, nullptr},
    {2042, "GAMEPACKET_WEAPONSKILLS", GameFamily::kCombat, nullptr},
    {2043, "GAMEPACKET_SWAPEQUIPMENT", GameFamily::kItems, nullptr},
    {2045, "GAMEPACKET_PLAYEFFECTANIM", GameFamily::kCore, &gamecase::PLAYEFFECTANIM},
    {2047, "GAMEPACKET_MOVEUPDATE", GameFamily::kCore, &gamecase::MOVEUPDATE},
    {2049, "GAMEPACKET_UPDATEITEM", GameFamily::kItems, nullptr},
    {2050, "GAMEPACKET_GETSALESITEMS", GameFamily::kItems, nullptr},
    {2051, "GAMEPACKET_GETCORPSEITEMS", GameFamily::kItems, nullptr},
    {2059, "GAMEPACKET_DEFINEITEMSHORT", GameFamily::kItems, nullptr},
    {2060, "GAMEPACKET_ADDACTIVEEFFECT", GameFamily::kCombat, nullptr},
    {2061, "GAMEPACKET_DELACTIVEEFFECT", GameFamily::kCombat, nullptr},
    {2062, "GAMEPACKET_ALTACTIVEEFFECT", GameFamily::kCombat, nullptr},
    {2063, "GAMEPACKET_DEFINEEFFECT", GameFamily::kCombat, nullptr},
    {2064, "GAMEPACKET_OFFEREFFECT", GameFamily::kCombat, nullptr},
    {2065, "GAMEPACKET_GETTRAINERACTIONS", GameFamily::kItems, nullptr},
    {2067, "GAMEPACKET_VANITY_EQUIPITEMS", GameFamily::kItems, nullptr},
    {2068, "GAMEPACKET_VANITY_WEARSACKITEM", GameFamily::kItems, nullptr},
    {2069, "GAMEPACKET_VANITY_EQUIPTOSACK", GameFamily::kItems, nullptr},
    {2070, "GAMEPACKET_VAULTITEMS", GameFamily::kItems, nullptr},
    {2071, "GAMEPACKET_WITHDRAWITEM", GameFamily::kItems, nullptr},
    {2072, "GAMEPACKET_SACKTOVAULT", GameFamily::kItems, nullptr},
    {2073, "GAMEPACKET_EQUIPTOVAULT", GameFamily::kItems, nullptr},
    {2074, "GAMEPACKET_VAULTTOVAULT", GameFamily::kItems, nullptr},
    {2077, "GAMEPACKET_BUYBACKITEMS", GameFamily::kItems, nullptr},
    {2080, "GAMEPACKET_WEATHERDATA", GameFamily::kCore, &gamecase::WEATHERDATA},
    {2084, "GAMEPACKET_SETGRADE", GameFamily::kCore, &gamecase::SETGRADE},
    {2086, "GAMEPACKET_UIFLASH", GameFamily::kCore, &gamecase::UIFLASH},
    {2087, "GAMEPACKET_XMLDOCUMENT", GameFamily::kCore, &gamecase::XMLDOCUMENT},
    {2090, "GAMEPACKET_DEFINERECIPE", GameFamily::kCrafting, nullptr},
    {2091, "GAMEPACKET_ADDACTRECIPE", GameFamily::kCrafting, nullptr},
    {2092, "GAMEPACKET_UPDACTRECIPE", GameFamily::kCrafting, nullptr},
    {2093, "GAMEPACKET_DELACTRECIPE", GameFamily::kCrafting, nullptr},
    {2100, "GAMEPACKET_DEFINEATTRIBS", GameFamily::kCombat, nullptr},
    {2101, "GAMEPACKET_OPENQUESTOR", GameFamily::kMissions, nullptr},
    {2102, "GAMEPACKET_CLOSEQUESTOR", GameFamily::kMissions, nullptr},
    {2104, "GAMEPACKET_UPDATERESISTS", GameFamily::kCombat, nullptr},
    {2105, "GAMEPACKET_SPENDAP", GameFamily::kCombat, nullptr},
    {2106, "GAMEPACKET_DEFINEACTION", GameFamily::kCombat, nullptr},
    {2107, "GAMEPACKET_DOACTION", GameFamily::kCombat, nullptr},
    {2108, "GAMEPACKET_ACTIONSTATUS", GameFamily::kCombat, nullptr},
    {2109, "GAMEPACKET_DELACTION", GameFamily::kCombat, nullptr},
    {2110, "GAMEPACKET_PLAYSOUNDONCE", GameFamily::kCore, &gamecase::PLAYSOUNDONCE},
    {2112, "GAMEPACKET_BEGINSCENE", GameFamily::kCore, &gamecase::BEGINSCENE},
    {2113, "GAMEPACKET_SCENEDONE", GameFamily::kCore, &gamecase::SCENEDONE},
    {2114, "GAMEPACKET_AREACHANGE", GameFamily::kCore, &gamecase::AREACHANGE},
    {2115, "GAMEPACKET_SETTIMEINFO", GameFamily::kCore, &gamecase::SETTIMEINFO},
    {2116, "GAMEPACKET_AREAINFO", GameFamily::kCore, &gamecase::AREAINFO},
    {2117, "GAMEPACKET_REQUESTREGEN", GameFamily::kCore, &gamecase::REQUESTREGEN},
    {2118, "GAMEPACKET_UIACTION", GameFamily::kCore, &gamecase::UIACTION},
    {2119, "GAMEPACKET_PLAYMUSIC", GameFamily::kCore, &gamecase::PLAYMUSIC},
    {2120, "GAMEPACKET_SETTARGETCHAR", GameFamily::kCombat, nullptr},
    {2123, "GAMEPACKET_COMBATRESULT", GameFamily::kCombat, nullptr},
    {2124, "GAMEPACKET_ADDPROJECTILE", GameFamily::kCombat, nullptr},
    {2125, "GAMEPACKET_DEFINEAMMO", GameFamily::kCrafting, nullptr},
    {2126, "GAMEPACKET_DEFINEFACILITY", GameFamily::kCrafting, nullptr},
    {2128, "GAMEPACKET_PLAYERNAME", GameFamily::kCore, &gamecase::PLAYERNAME},
    {2135, "GAMEPACKET_CHARACTERUPDATE", GameFamily::kCore, &gamecase::CHARACTERUPDATE},
    {2136, "GAMEPACKET_OBJECTUPDATE", GameFamily::kCore, &gamecase::OBJECTUPDATE},
    {2138, "GAMEPACKET_LEVELDOORS", GameFamily::kCore, &gamecase::LEVELDOORS},
    {2140, "GAMEPACKET_STARTTRADE", GameFamily::kTeams, nullptr},
    {2141, "GAMEPACKET_ADDTRADEITEM", GameFamily::kTeams, nullptr},
    {2142, "GAMEPACKET_ADDTRADECREDIT", GameFamily::kTeams, nullptr},
    {2143, "GAMEPACKET_ACCEPTTRADE", GameFamily::kTeams, nullptr},
    {2144, "GAMEPACKET_CANCELTRADE", GameFamily::kTeams, nullptr},
    {2146, "GAMEPACKET_ADDKNOWLEDGE", GameFamily::kCombat, nullptr},
    {2147, "GAMEPACKET_DELKNOWLEDGE", GameFamily::kCombat, nullptr},
    {2148, "GAMEPACKET_CREATETEAM", GameFamily::kTeams, nullptr},
    {2149, "GAMEPACKET_ADDTEAMMEMBER", GameFamily::kTeams, nullptr},
    {2150, "GAMEPACKET_DELTEAMMEMBER", GameFamily::kTeams, nullptr},
    {2151, "GAMEPACKET_UPDATETEAM", GameFamily::kTeams, nullptr},
    {2152, "GAMEPACKET_TEAMSTATE", GameFamily::kTeams, nullptr},
    {2153, "GAMEPACKET_UPDATETEAMMEMBER", GameFamily::kTeams, nullptr},
    {2155, "GAMEPACKET_ACCEPTTEAM", GameFamily::kTeams, nullptr},
    {2156, "GAMEPACKET_TEAMINVITATION", GameFamily::kTeams, nullptr},
    {2165, "GAMEPACKET_CREATEOBJECT", GameFamily::kCore, &gamecase::CREATEOBJECT},
    {2170, "GAMEPACKET_MINIGAMEUPDATE", GameFamily::kCore, &gamecase::MINIGAMEUPDATE},
    {2175, "GAMEPACKET_VEHICLEBROADCAST", GameFamily::kCore, &gamecase::VEHICLEBROADCAST},
    {2177, "GAMEPACKET_PERSISTENT_NPC_INFO", GameFamily::kOwned, nullptr},
    {2180, "GAMEPACKET_DEFINEHARVESTNODE", GameFamily::kCrafting, nullptr},
    {2181, "GAMEPACKET_DEFINEUSERMODEL", GameFamily::kCrafting, nullptr},
    {2183, "GAMEPACKET_DEFINETAG", GameFamily::kCrafting, nullptr},
    {2190, "GAMEPACKET_ENABLEVOIP", GameFamily::kCore, &gamecase::ENABLEVOIP},
    {2191, "GAMEPACKET_RUNSCRIPT", GameFamily::kCore, &gamecase::RUNSCRIPT},
    {2192, "GAMEPACKET_PNPC_SACKITEMS", GameFamily::kOwned, nullptr},
    {2193, "GAMEPACKET_PNPC_EQUIPITEMS", GameFamily::kOwned, nullptr},
    {2194, "GAMEPACKET_SACK_TO_PNPC_SACK", GameFamily::kOwned, nullptr},
    {2195, "GAMEPACKET_EQUIP_TO_PNPC", GameFamily::kOwned, nullptr},
    {2196, "GAMEPACKET_PNPC_SACK_TO_SACK", GameFamily::kOwned, nullptr},
    {2198, "GAMEPACKET_PNPC_SETVALUE", GameFamily::kOwned, nullptr},
    {2199, "GAMEPACKET_PNPC_SACK_TO_PNPC_SACK", GameFamily::kOwned, nullptr},
    {2200, "GAMEPACKET_PNPC_COMMAND", GameFamily::kOwned, nullptr},
    {2202, "GAMEPACKET_PNPC_RENAME", GameFamily::kOwned, nullptr},
    {2203, "GAMEPACKET_PNPC_SETDYE", GameFamily::kOwned, nullptr},
    {2210, "GAMEPACKET_ADDOBJECTIVE", GameFamily::kMissions, nullptr},
    {2211, "GAMEPACKET_DELOBJECTIVE", GameFamily::kMissions, nullptr},
    {2212, "GAMEPACKET_UPDOBJECTIVE", GameFamily::kMissions, nullptr},
    {2300, "GAMEPACKET_CREATERAID", GameFamily::kTeams, nullptr},
    {2301, "GAMEPACKET_ADDRAIDMEMBER", GameFamily::kTeams, nullptr},
    {2302, "GAMEPACKET_DELRAIDMEMBER", GameFamily::kTeams, nullptr},
    {2303, "GAMEPACKET_UPDATETRAID", GameFamily::kTeams, nullptr},
    {2304, "GAMEPACKET_UPDATERAIDMEMBER", GameFamily::kTeams, nullptr},
    {2305, "GAMEPACKET_ACCEPTRAID", GameFamily::kTeams, nullptr},
    {2306, "GAMEPACKET_RAIDINVITATION", GameFamily::kTeams, nullptr},
    {2307, "GAMEPACKET_SEND_RAIDINVITE", GameFamily::kTeams, nullptr},
    {2308, "GAMEPACKET_SWAPRAIDMEMBERS", GameFamily::kTeams, nullptr},
    {2309, "GAMEPACKET_MOVERAIDMEMBER", GameFamily::kTeams, nullptr},
    {2311, "GAMEPACKET_FORMRAID", GameFamily::kTeams, nullptr},
    {2312, "GAMEPACKET_SCOREBOARD", GameFamily::kCore, &gamecase::SCOREBOARD},
    {2313, "GAMEPACKET_DEFINELABEL", GameFamily::kCrafting, nullptr},
    {2315, "GAMEPACKET_GETFATIGUERANGE", GameFamily::kCombat, nullptr},
    {2316, "GAMEPACKET_RESPEC", GameFamily::kCombat, nullptr},
    {2317, "GAMEPACKET_ACHIEVEMENTLIST", GameFamily::kCore, &gamecase::ACHIEVEMENTLIST},
    {2318, "GAMEPACKET_UPDATEACHIEVEMENT", GameFamily::kCore, &gamecase::UPDATEACHIEVEMENT},
    {2319, "GAMEPACKET_BLOODSPORTLIST", GameFamily::kCore, &gamecase::BLOODSPORTLIST},
    {2320, "GAMEPACKET_BLOODSPORTQUEUE", GameFamily::kCore, &gamecase::BLOODSPORTQUEUE},
    {2321, "GAMEPACKET_BLOODSPORTSELECT", GameFamily::kCore, &gamecase::BLOODSPORTSELECT},
    {2324, "GAMEPACKET_ACHIEVEMENTSTATS", GameFamily::kCore, &gamecase::ACHIEVEMENTSTATS},
    {2325, "GAMEPACKET_CLEARACHIEVEMENTS", GameFamily::kCore, &gamecase::CLEARACHIEVEMENTS},
    {2326, "GAMEPACKET_BLOODSPORTCOUNTS", GameFamily::kCore, &gamecase::BLOODSPORTCOUNTS},
    {2400, "GAMEPACKET_WORLDSETTING", GameFamily::kCore, &gamecase::WORLDSETTING},
    {2410, "GAMEPACKET_AUGMENTRESULT", GameFamily::kCombat, nullptr},
    {2411, "GAMEPACKET_CLEARAUGMENTRESULT", GameFamily::kCombat, nullptr},
};

// One client text by its number. Some texts hold printf placeholders, so whoever formats them must
// pass matching arguments: 218, 220 and 223 take one string, 1070 takes an int and then a string.
struct SystemString {
    int number;
    const char* text;
};
// Searched from the front by GameSystemString, so the order is free, but of two rows with the same
// number the first would win.
const SystemString kSystemStrings[] = {
    {196, "You dont know this action."},
    {197, "Action is blocked."},
    {198, "Action queue full."},
    {199, "Action not ready."},
    {200, "Effect no found."},
    {201, "Not enough resources."},
    {202, "Resubmitted."},
    {203, "Invalid Target."},
    {204, "Your view is obstructed."},
    {205, "Out of range."},
    {206, "Need your left hand empty."},
    {207, "Need your right hand empty."},
    {208, "You cannot use an offensive action at this time."},
    {209, "Not legal in the current area."},
    {210, "Action is canceled or interrupted."},
    {211, "You don't have the skill necessary."},
    {212, "You don't have the tool necessary."},
    {213, "No room in your pack."},
    {214, "You don't have the knowledge necessary."},
    {215, "Need to be wielding the combat item."},
    {216, "No rights to do this action."},
    {217, "Can't equip the action."},
    {218, "Missing item '%s'."},
    {219, "You cannot do that while mounted."},
    {220, "A required %s attribute is too low."},
    {221, "You cannot do that while prone."},
    {222, "The item's fatigue is too low."},
    {223, "A required %s attribute is too high."},
    {224, "Item must be in your pack."},
    {225, "Blocked by a higher power effect."},
    {300, "Character is not found."},
    {301, "Character is not on a team."},
    {302, "You are not a team leader."},
    {303, "Character is already on a team."},
    {304, "Character is already considering a team."},
    {305, "You don't have an invitation."},
    {306, "The team is full."},
    {307, "Character is in a team event."},
    {308, "The team event is full."},
    {309, "Character is not eligible for this team event."},
    {310, "Character is not on a raid."},
    {311, "You are not a raid leader."},
    {312, "Character is already on a raid."},
    {313, "The raid is full."},
    {314, "Invitation has been declined."},
    {315, "You may not perform that operation at this time."},
    {350, "Item is not found."},
    {351, "Item slot is not vaild."},
    {352, "Slot is already occupied."},
    {353, "Slot is already occupied."},
    {354, "The skill required is too low."},
    {355, "Item is already attuned by another player."},
    {356, "Failed to equip the item."},
    {357, "There is no room in the pack for the swapped item."},
    {358, "Over the pack weight limit for the swapped item."},
    {400, "You don't have the knowledge necessary."},
    {401, "You don't have the skill necessary."},
    {402, "Action slot is busy."},
    {403, "Missing a component."},
    {404, "Missing a tool."},
    {405, "Your hands must be empty."},
    {406, "You must be sitting."},
    {407, "You can't be moving."},
    {408, "You must be at a facility."},
    {409, "You have reached the maximum number of active recipes."},
    {410, "Required components are not available."},
    {1070, "Consuming this item will restore %d fatigue to your %s"},
};

// Game states as the shell stores them, in a byte. HAIL is accepted in this one and no other.
constexpr int kStateOnline = 0;
constexpr int kStateLeaving = 2;
constexpr int kStateHailed = 4;
// BEGINSCENE moves a player who is already in the world, changing area or loading to this state.
constexpr int kStateAreaHold = 7;
constexpr int kStateChangingArea = 8;
constexpr int kStateLoading = 9;
// HAIL lowers a higher reported version to this value, so the manager is never given more than 32
// there.
constexpr int kMaxServerDataVersion = 32;
constexpr int kTimeSyncMessage = 1500;
// One day, 24 * 3600 seconds. It bounds the countdown in LEAVE, so the conversion to int stays in
// range whatever exit time arrives.
constexpr double kMaxExitSeconds = 86400.0;

}  // namespace

// Binary search, so kGameMessages must stay sorted by number or rows are silently missed.
// lower_bound yields the first row not below the number, which may be a different message: 2001
// lands on the row for 2002, fails the equality test and gives null. Past the last row, the end
// test comes first so that nothing is read beyond the table.
const GameMessageRow* FindGameMessage(int number) {
    const GameMessageRow* end = std::end(kGameMessages);
    const GameMessageRow* row = std::lower_bound(std::begin(kGameMessages), end, number,
                                                 [](const GameMessageRow& r, int n) { return r.number < n; });
    return row != end && row->number == number ? row : nullptr;
}

int GameMessageCount() { return int(std::size(kGameMessages)); }

// Linear search. A number without a text gives null, which the caller has to test before
// formatting. The returned pointer is a string literal and needs no release.
const char* GameSystemString(int number) {
    for (const SystemString& s : kSystemStrings)
        if (s.number == number)
            return s.text;
    return nullptr;
}

// Lets callers see the running value. Between the two samples of a round it is a plain sum, and
// after sub-message 7 it is the average start time.
double GetTimeSyncSum() { return g_timeSyncSum; }
void ResetTimeSyncSum() { g_timeSyncSum = 0.0; }

// Refuses ports without a shell, because the dispatch and the cases use the shell without testing
// it; the other ports may be null. A refusal leaves an earlier registration as it was. The struct
// is copied, but the objects its pointers name must outlive the registration.
bool RegisterGamePacketHandler(const GamePorts& ports) {
    if (!ports.shell)
        return false;
    g_ports = ports;
    g_registered = true;
    // Hooked up last, so the ports are already in place when the first message arrives.
    SetPacketHandler(kRangeGame, &GamePacketHandler);
    return true;
}

// Detaches from the dispatcher before the ports are cleared, so no message is routed here with
// half-cleared ports. The time-sync sum is left alone; ResetTimeSyncSum clears that.
void UnregisterGamePacketHandler() {
    SetPacketHandler(kRangeGame, nullptr);
    g_ports = GamePorts{};
    g_registered = false;
}

// Gives the stored ports themselves and not a copy, so a port changed through this pointer counts
// from the next message on. Null while nothing is registered.
GamePorts* GetGamePorts() { return g_registered ? &g_ports : nullptr; }

// Adapter to the dispatcher's handler signature. The work is done on a PacketBuffer, the base of
// Connection, so HandleGameMessage can also be run on a buffer without a socket.
void GamePacketHandler(int number, NetManager* manager, Connection* connection) {
    HandleGameMessage(number, manager, connection);
}

// Finds the row for a message and runs its case or its family's handler. Messages that come before
// registration, or without a buffer, are dropped without a log line.
void HandleGameMessage(int number, NetManager* manager, PacketBuffer* connection) {
    if (!g_registered || !connection)
        return;
    // The owners that come and go with the world count as absent while they do not exist.
    GamePorts p = g_ports;
    // Clears the pointer in the local copy only. g_ports keeps it, so an owner that appears later
    // is found again at the next message, and the cases need just a null test.
    if (p.ui && !p.ui->Present())
        p.ui = nullptr;
    if (p.chat && !p.chat->Present())
        p.chat = nullptr;
    const GameMessageRow* row = nullptr;
    // Messages above 2000 act on the world and are dropped silently while there is none. The hail
    // (2000) and the time sync (1500) are let through below, since they are also needed before a
    // world exists.
    if (number > 2000) {
        if (!p.shell->HasWorld())
            return;
        // The bounds are the first and the last table number above 2000. A row added beyond 2411
        // is never looked up unless the bound moves with it. Numbers outside, such as 2001 or
        // 2412, keep a null row and end in the log line below.
        if (number >= 2002 && number <= 2411)
            row = FindGameMessage(number);
    } else if (number == 2000 || number == kTimeSyncMessage) {
        row = FindGameMessage(number);
    }
    // Reached by numbers outside the tested ranges as well as by gaps inside the table, such as
    // 2008. The payload stays unread.
    if (!row) {
        LogPrintf(5, "Unknown Game packet:%d", number);
        return;
    }
    // The data version and the payload size are taken before anything is read. A case that changes
    // the manager's version, as HAIL does, does not change the value held here. Without a manager
    // the version counts as 0.
    GameCase c{p, manager, connection, number, manager ? manager->GetServerDataVersion() : 0,
               connection->BytesLeft()};
    if (row->handler) {
        // The state is compared around the case, so the shell is told once, after the case has
        // finished all its steps, and not in the middle of them. A case that changes the state and
        // sets it back causes no call.
        const uint8_t before = p.shell->GetGameState();
        row->handler(c);
        if (p.shell->GetGameState() != before)
            p.shell->OnGameStateChanged();
        return;
    }
    // The table's family value is the index into the handler array. A family handler is not given
    // the filtered copy of the ports, and a state change it makes is not reported by this
    // function.
    const GameFamilyHandler family = p.families[static_cast<int>(row->family)];
    if (family)
        family(number, manager, connection);  // the later owners read through the same buffer
    else
        LogPrintf(10, "%s: not handled yet", row->name);
}

// Makes the area's physics scene around a point and hands it to the world. Does nothing without a
// physics port or when a scene already exists, so repeated calls are harmless.
void CreateAreaPhysicsScene(GameCase& c, const Vec3d& around) {
    // One physics scene per area: a repeated scene start (or the player's own character entry) finds it made. An
    // area change shuts the engine down with its scenes, so the next area makes its own.
    if (!c.p.physics || c.p.physics->GetSceneCount() > 0)
        return;
    // Mode 2 needs both hardware support and the hardware not being switched off; any other
    // combination gives mode 0.
    const int mode = c.p.physics->HasHardware() && !c.p.physics->IsHardwareOff() ? 2 : 0;
    // Without a world the scene is created with a null level handle, and the handle of the new
    // scene is then not passed on.
    void* level = c.p.world ? c.p.world->GetLevelHandle() : nullptr;
    void* scene = c.p.physics->CreateScene(level, around, mode);
    if (c.p.world)
        c.p.world->SetPhysicsScene(scene);
}

namespace gamecase {

// Clock exchange with the server, told apart by the first byte. Sub-messages 1 and 5 are echoed, 3
// and 7 carry a server time from which the start time is set, and other values are ignored. The
// halving at 7 gives a true average when exactly two samples were added since the sum was zeroed,
// so a round has to begin with sub-message 1.
void TIMESYNC(GameCase& c) {
    IGameShell& shell = *c.p.shell;
    const int sub = c.U8();
    if (sub == 1 || sub == 5) {
        // A new round starts here. Sub-message 5 is answered the same way but keeps the sample
        // already collected.
        if (sub == 1)
            g_timeSyncSum = 0.0;
        const double t = c.F64();
        LogPrintf(8, "MGS_TIMESYNC: Server reports game time: %f Mine: %f", t, shell.GetGameTime());
        // On a Connection, BeginMessage takes the lock that ending the message releases, so no
        // return may be put between the two.
        c.in->BeginMessage(kTimeSyncMessage);
        // The answer's number is one above the question's: 1 is answered with 2 and 5 with 6. The
        // server's time goes back unchanged.
        c.in->WriteInt8(int8_t(sub + 1));
        c.in->WriteDouble(t);
        c.in->EndMessage();
        return;
    }
    if (sub != 3 && sub != 7)
        return;
    const double t = c.F64();
    if (!std::isfinite(t))
        return;  // a broken server time would poison the clock
    LogPrintf(10, "MGS_TIMESYNC(2): Server reports game time: %f, Mine: %f", t, shell.GetGameTime());
    const double oldStart = shell.GetStartTime();
    LogPrintf(10, "MGS_TIMESYNC(2): Old Start Time: %f", oldStart);
    // The start time is the local clock minus the server's game time. With the local clock at
    // 500.0 and a reported time of 400.0, the game started at 100.0.
    const double d = shell.GetAbsoluteTime() - t;
    g_timeSyncSum += d;
    // Each sample takes effect at once, so the clock is usable before the second one arrives.
    shell.SetStartTime(d);
    LogPrintf(10, "MGS_TIMESYNC(2): New Start Time: %f", d);
    LogPrintf(10, "TimeSync: Time Differential: %5.3f seconds", d - oldStart);
    LogPrintf(10, "My View of Game Time: %5.3f seconds", shell.GetGameTime());
    if (sub == 7) {
        // Averages the two samples of the round: 100.0 from sub-message 3 and 102.0 from 7 add up
        // to 202.0, and the start time becomes 101.0, replacing the 102.0 set just above.
        g_timeSyncSum *= 0.5;
        shell.SetStartTime(g_timeSyncSum);
        LogPrintf(10, "MGS_TIMESYNC(2): Average Start Time: %f", g_timeSyncSum);
    }
}

// Takes the server's data versions and moves the state from online to hailed. In any other state
// it logs an error and returns before reading or changing anything, so a second hail cannot reset
// a running session.
void HAIL(GameCase& c) {
    IGameShell& shell = *c.p.shell;
    LogPrintf(10, "GAMEPACKET_HAIL: ");
    if (shell.GetGameState() != kStateOnline) {
        LogPrintf(0, "ERROR: Received Hail?");
        return;
    }
    if (c.manager) {
        // Back to version 0 before the connection state is reset, so nothing of the previous
        // server's version remains while that happens.
        c.manager->SetServerDataVersion(0);
        c.manager->ResetGameConnectionState();
    }
    int version = c.I32();
    // The member version is optional: with fewer than 4 bytes left it counts as 0.
    const int memberVersion = c.Rem() >= 4 ? c.I32() : 0;
    // A newer server is treated as the highest version known here: a reported 40 becomes 32, while
    // 30 stays 30.
    version = std::min(version, kMaxServerDataVersion);
    if (c.manager) {
        c.manager->SetServerDataVersion(version);
        c.manager->SetMemberDataVersion(memberVersion);
    }
    shell.SetAreaFlag(false);
    shell.SetAwaitingReply(false);
    shell.SetGameState(kStateHailed);
    shell.SetHailValue(0);
}

// The server's answer to the request to enter the world. Any code but 1 is a failure: it shows a
// status text and leaves the awaiting-reply flag and the entered state untouched.
void ENTER(GameCase& c) {
    IGameShell& shell = *c.p.shell;
    const int32_t code = c.I32();
    const GameUid uid = c.Uid();
    // The fields behind the UID are optional and tested in order. With 2 bytes left the seed is 0
    // and those bytes become the grade; with 4 there is a seed and no grade; with 6 there are
    // both.
    const int32_t seed = c.Rem() >= 4 ? c.I32() : 0;
    LogPrintf(10, "GAMEPACKET_ENTER: Code=%d, Char ID Low=%d, High=%0X'", code, uid.low, unsigned(uid.high));
    if (code != 1) {
        LogPrintf(5, "Failed to enter game!");
        if (c.p.ui)
            c.p.ui->SetLoadingStatus("Failed to Enter World...");
        return;
    }
    if (c.Rem() >= 2)
        shell.SetGrade(c.U16());
    // Without a UI the player's UID and seed are not set and no time request goes out, yet the
    // reply still counts as received and the entry as made below.
    if (shell.HasWorld() && c.p.ui) {
        if (c.p.player) {
            c.p.player->SetUid(uid);
            c.p.player->SetReportSeed(seed);
        }
        c.p.ui->SetLoadingStatus("Loading World...");
        const int pref = shell.GetViewDistancePref();
        if (pref < 100)
            shell.SetViewDistancePref(pref);
        // Sends message 1500 with a single 0 byte. The server's side of the clock exchange arrives
        // in TIMESYNC.
        c.in->SendUInt8(kTimeSyncMessage, 0);
        shell.CopyCurrentTime();
    }
    shell.SetAwaitingReply(false);
    shell.SetEntered();
}

// Drives leaving the game by kind: 4 opens the countdown dialog, 5 withdraws it, any other
// positive kind moves to the leaving state, and zero or less just clears the leave request. Kinds
// 4 and 5 must be tested before the general positive case, which would otherwise swallow them.
void LEAVE(GameCase& c) {
    IGameShell& shell = *c.p.shell;
    const int32_t kind = c.I32();
    LogPrintf(10, "GAMEPACKET_LEAVE: %d", kind);
    if (kind == 4) {
        const double exitTime = c.F64();
        if (!c.p.ui)
            return;
        const double end = exitTime - 0.5;
        // With an exit time of 130.0 and a game time of 100.0, end is 129.5, the difference 29.5
        // rounds up to 30, and the dialog says 30 seconds.
        double seconds = std::ceil(end - shell.GetGameTime()) + 0.01;
        // Tested before the clamp, because a NaN would pass through the clamp and its conversion
        // to int is undefined. An infinite value also becomes 0 here and not the one-day limit.
        if (!std::isfinite(seconds))
            seconds = 0.0;
        seconds = std::clamp(seconds, 0.0, kMaxExitSeconds);
        char text[160];
        std::snprintf(text, sizeof text, "Exiting in %d seconds.\n\n\nMovement or any action will abort the exit.",
                      int(seconds));
        // The dialog gets the end in game time along with the text, not the clamped number of
        // seconds.
        c.p.ui->OpenLeaveDialog(text, end);
    } else if (kind == 5) {
        if (c.p.ui)
            c.p.ui->DestroyLeaveDialog();
        shell.SetLeaveRequest(false);
    } else if (kind >= 1) {
        shell.SetGameState(kStateLeaving);
    } else {
        shell.SetLeaveRequest(false);
    }
}

// Places the player at the start point of a scene and then takes one of two paths. A player
// already in the world, changing area or loading goes to the area-hold state and starts an area
// load; otherwise the physics scene is made at once and the loading screen shown.
void BEGINSCENE(GameCase& c) {
    IGameShell& shell = *c.p.shell;
    const int32_t x = c.I32(), y = c.I32(), z = c.I32();
    GameChar* player = c.p.world ? c.p.world->GetPlayer() : nullptr;
    ICharacterOps* ops = c.p.character;
    // The heading block is optional and 6 bytes long. Its first two words are not used but must be
    // read to reach the heading, and all three are read even without a player.
    if (c.Rem() >= 6) {
        c.U16();
        c.U16();
        const int16_t heading = c.I16();
        if (player && ops)
            ops->SetHeading(player, heading);
    }
    // Coordinates travel as whole tenths: 12345 becomes 1234.5. Dividing by 10.0 and not by 10
    // keeps the fraction.
    const Vec3d pos{x / 10.0, y / 10.0, z / 10.0};
    LogPrintf(8, "GAMEPACKET_BEGINSCENE: x=%f, y=%f, z=%f", pos.x, pos.y, pos.z);
    if (player && ops) {
        ops->SetPosition(player, pos);
        ops->SetMoving(player, false);
        ops->SetPhysicsState(player, 1);
    }
    if (c.p.player) {
        // Recorded and queued moves belong to the old position, so both go once the player has
        // been put elsewhere.
        c.p.player->ClearMoveHistory();
        c.p.player->ClearMoveQueue();
    }
    // Read before SetGameState below, since the choice depends on the state in which the message
    // found the client.
    const uint8_t state = shell.GetGameState();
    if (state == kStateInWorld || state == kStateChangingArea || state == kStateLoading) {
        // HandleGameMessage reports this change after the case returns, so the shell's
        // OnGameStateChanged runs when BeginAreaLoad has already been called.
        shell.SetGameState(kStateAreaHold);
        shell.SetAreaFlag(false);
        if (c.p.ui) {
            c.p.ui->ShowMessage("", 225, 0);
            c.p.ui->SetScreenFade(0.0f);
        }
        shell.BeginAreaLoad();
        if (c.p.ui) {
            c.p.ui->SetLoadingStatus("Loading Area...");
            c.p.ui->ShowLoadingScreen();
        }
        // Leaves without making a physics scene; CreateAreaPhysicsScene is called for the other
        // path only.
        return;
    }
    CreateAreaPhysicsScene(c, pos);
    if (c.p.ui)
        c.p.ui->ShowLoadingScreen();
}

// Sets the area flag that HAIL and an area change in BEGINSCENE clear, and finishes the loading
// screen. The game state is not touched here.
void SCENEDONE(GameCase& c) {
    LogPrintf(5, "GAMEPACKET_SCENEDONE");
    c.p.shell->SetAreaFlag(true);
    c.p.shell->SetSceneDoneFlag(true);
    if (c.p.ui)
        c.p.ui->FinishLoadingScreen();
}

// Applies the texts, environment, combat rules and voice channel of the area just entered. The
// flag word decides which parts run: bit 4 the description, county and light state, bit 15 the
// environment, bit 18 the profile, and bits 6 to 8 hold the PvP mode.
void AREACHANGE(GameCase& c) {
    IGameShell& shell = *c.p.shell;
    char name[128], description[256], county[128];
    c.Text(name, sizeof name);
    c.Text(description, sizeof description);
    const int32_t flags = c.I32();
    c.Text(county, sizeof county);
    const int32_t channel = c.I32();
    LogPrintf(10, "GAMEPACKET_AREACHANGE: Name='%s', Desc='%s', Flags=%d, County='%s', Channel=%d", name,
              description, flags, county, channel);
    if (flags & 0x10) {
        if (c.p.ui) {
            c.p.ui->ShowMessage(description, 233, 1);
            c.p.ui->SetAreaText(description);
        }
        shell.SetCountyName(county);
        if (c.p.world)
            c.p.world->LoadLightState(name);
    }
    if ((flags & (1 << 18)) && c.p.ui)
        c.p.ui->ShowProfile(name);
    if (flags & (1 << 15))
        shell.ApplyAreaEnvironment(name);
    // A three-bit number from 0 to 7, not a set of switches: flags of 0x90 give (0x90 >> 6) & 7 =
    // 2, and the 0x10 in it independently turns on the description part.
    const int pvp = (flags >> 6) & 7;
    // Mode 0 does not touch the player's combat mode, but the shell and the player port are told
    // of it below, so their area setting is cleared on leaving a PvP area.
    if (pvp != 0) {
        GameChar* player = c.p.world ? c.p.world->GetPlayer() : nullptr;
        if (player && c.p.character)
            c.p.character->SetCombatMode(player, pvp);
    }
    shell.SetPvpArea(uint8_t(pvp));
    if (c.p.player)
        c.p.player->SetAreaPvP(pvp != 0);
    if (pvp != 0 && c.p.ui)
        c.p.ui->PlayUISound("event_26");
    // Read once, so both tests use the channel from before any switch. Going from 5 to 7 sets 0
    // and then 7; from 5 to 0 sets 0 only; from 0 to 7 sets 7 only; and 5 to 5 calls nothing.
    const int32_t remembered = shell.GetAreaVoiceChannel();
    if (remembered >= 1 && remembered != channel)
        shell.SetVoiceChannel(0, 2);
    if (channel >= 1 && channel != remembered)
        shell.SetVoiceChannel(channel, 2);
    // An unused field, read so that the event flag and the faction behind it are taken from the
    // right place.
    c.I32();
    const bool event = c.Bool();
    if (c.p.ui)
        c.p.ui->SetAreaEvent(event);
    const int32_t faction = c.I32();
    if (c.p.ui)
        c.p.ui->SetAreaFaction(faction);
}

void SETTIMEINFO(GameCase& c) {
    // Separate declarations are evaluated from left to right, which fixes the wire order. The same
    // reads written as arguments of the call below would have no guaranteed order.
    const int ratio = c.U16(), year = c.U16(), month = c.U16(), day = c.U16();
    LogPrintf(5, "GAMEPACKET_SETTIMEINFO: Ratio=%d, Year=%d, Mon=%d, Day=%d", ratio, year, month, day);
    if (c.p.world)
        c.p.world->SetGameCalendar(ratio, year, month, day);
}

// The message is parsed by the readers port from the same buffer. Without that port the payload
// stays unread.
void AREAINFO(GameCase& c) {
    LogPrintf(10, "GAMEPACKET_AREAINFO");
    if (c.p.readers)
        c.p.readers->ReadAreaInfo(c.in);
}

void REQUESTREGEN(GameCase& c) {
    LogPrintf(10, "GAMEPACKET_REQUESTREGEN");
    if (c.p.ui)
        c.p.ui->ResetForRegen();
}

void WEATHERDATA(GameCase& c) {
    // Read into variables first to keep the byte order certain. The values are handed on as floats
    // from 0 to 255, without scaling.
    const int a = c.U8(), b = c.U8(), cc = c.U8(), d = c.U8();
    LogPrintf(10, "GAMEPACKET_WEATHERDATA: %d, %d, %d, %d", a, b, cc, d);
    if (c.p.world)
        c.p.world->SetPrecipitation(float(a), float(b), float(cc), float(d));
}

void SETGRADE(GameCase& c) {
    // Stored before the UI refreshes, so the refresh finds the new grade in the shell. The grade
    // is stored even when there is no UI.
    c.p.shell->SetGrade(c.U16());
    if (c.p.ui)
        c.p.ui->RefreshGrade();
}

void WORLDSETTING(GameCase& c) {
    // The shell gets the value first, because RefreshRenderSetting is called without it.
    c.p.shell->SetWorldSetting(c.U8());
    if (c.p.world)
        c.p.world->RefreshRenderSetting();
}

}  // namespace gamecase

// ---- The ports' names, for the list of those still null ------------------------------------------------------------

namespace {

// Indexed by the GameFamily value, so the names must follow the order of the enumeration.
const char* const kFamilyNames[] = {"GamePorts.families[core]",     "GamePorts.families[items]",
                                    "GamePorts.families[owned]",    "GamePorts.families[combat]",
                                    "GamePorts.families[missions]", "GamePorts.families[teams]",
                                    "GamePorts.families[crafting]"};
// Catches a missing name, but not two names in the wrong order.
static_assert(std::size(kFamilyNames) == static_cast<size_t>(GameFamily::kCount), "every family needs its name");

}  // namespace

// Writes the names of the null ports and of the family handlers still needed, and returns how many
// there are. The result may exceed capacity: with 6 missing and room for 4, four names are written
// and 6 is returned. A capacity of 0 just counts. The names are string literals and stay valid.
int DispatchPortsMissing(const char** names, int capacity) {
    // Before registration every port counts as null.
    static const GamePorts kNone;
    // Looks at the registered pointers and not at Present(), so a UI or chat that is set but
    // absent at the moment does not count as missing.
    const GamePorts& p = g_registered ? g_ports : kNone;
    // The lobby's handlers have a registration of their own, so their entries do not depend on
    // g_registered.
    const LobbyHandlerContext& lobby = LobbyContext();
    const struct {
        const char* name;
        bool set;
    } entries[] = {
        {"GamePorts.shell", p.shell != nullptr},
        {"GamePorts.world", p.world != nullptr},
        {"GamePorts.character", p.character != nullptr},
        {"GamePorts.resources", p.resources != nullptr},
        {"GamePorts.player", p.player != nullptr},
        {"GamePorts.movement", p.movement != nullptr},
        {"GamePorts.ui", p.ui != nullptr},
        {"GamePorts.chat", p.chat != nullptr},
        {"GamePorts.physics", p.physics != nullptr},
        {"GamePorts.script", p.script != nullptr},
        {"GamePorts.sound", p.sound != nullptr},
        {"GamePorts.readers", p.readers != nullptr},
        {"LobbyHandlers.session", lobby.session != nullptr},
        {"LobbyHandlers.shell", lobby.shell != nullptr},
        {"LobbyHandlers.guildTracker", lobby.guildTracker != nullptr},
        {"LobbyHandlers.auctionTracker", lobby.auctionTracker != nullptr},
    };
    // A port added to GamePorts needs its row here.
    static_assert(sizeof(GamePorts) == (12 + std::size(kFamilyNames)) * sizeof(void*), "every port needs its row");
    // Counts past the capacity on purpose, so the caller can tell that the list was cut.
    int count = 0;
    auto add = [&](const char* name) {
        if (count < capacity)
            names[count] = name;
        ++count;
    };
    for (const auto& e : entries)
        if (!e.set)
            add(e.name);
    // A family's handler is asked only for its messages without a case of their own: a family whose every message
    // has its case (the core) needs no handler, so it is not waiting for one.
    bool asked[std::size(kFamilyNames)] = {};
    for (const GameMessageRow& row : kGameMessages)
        if (!row.handler)
            asked[static_cast<size_t>(row.family)] = true;
    // Families come after the ports, so when the room is short their names are the first to be
    // left out.
    for (size_t i = 0; i < std::size(kFamilyNames); ++i)
        if (!p.families[i] && asked[i])
            add(kFamilyNames[i]);
    return count;
}
