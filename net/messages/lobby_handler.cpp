// The lobby protocol's answers (messages 0-699): login and its refusals, version, going online, the
// system list and entry, the game login, characters and chat rooms. Profiles and the social
// messages are in lobby_social.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "core/log.h"
#include "net/connection.h"
#include "net/messages/lobby_local.h"
#include "net/messages/lobby_requests.h"
#include "net/messages/lobby_session.h"
#include "net/net_manager.h"
#include "ui/lobby/lobby_screens.h"

namespace {

// Sizes of the text fields of these messages.
constexpr int kReasonSize = 256;
constexpr int kAddressSize = 16;
constexpr int kHostFieldSize = 128;
// Chat room names use this size too, in ReadRoom.
constexpr int kSystemNameSize = 32;
constexpr int kSystemDescriptionSize = 255;
constexpr int kSecurityFirstSize = 16;
constexpr int kSecuritySecondSize = 64;
constexpr int kNoticeSize = 128;
constexpr int kLoginRetryDelayMs = 500;
constexpr int kGameStateOnline = 0;
constexpr int kGameStateServerOffline = 5;
// Smallest wire size of each list entry (a text field is at least its terminator).
constexpr int kChatRoomEntryBytes = 4 + 4 + 4 + 1;
constexpr int kSystemCountEntryBytes = 4 + 4;
// Id, user count and flags, then the name's terminator: 13 bytes for an entry with an empty name.
constexpr int kSystemEntryBytes = 4 + 4 + 4 + 1;
constexpr int kDescribedSystemEntryBytes = kSystemEntryBytes + 1;
constexpr int kEquipmentEntryBytes = 1 + 4 + 4;
// Two 16-bit values, a 32-bit number that is read and dropped, and the terminator of the second
// name: 9 bytes.
constexpr int kCharacterTrailerEntryBytes = 2 + 2 + 4 + 1;

// The login answer's refusals: the status line, and for some a dialog whose text the message may carry.
struct LoginRefusal {
    // The code as it arrives in the message, matched exactly by FindLoginRefusal.
    int result;
    const char* status;
    bool dialog;               // a dialog opens (with the message's text when it carries one)
    const char* dialogText;    // used when the message carries no text; null: no dialog then
    bool forceDisconnectMode;  // the account is logged in elsewhere: offer the force-disconnect fields
    bool clearSteam;
};
// Codes without a row, such as 0 and -12, end in kLoginUnknownSubtype. Row -14 asks for a dialog
// but has no text of its own, so it opens one only when the message carries text.
const LoginRefusal kLoginRefusals[] = {
    {-1, "Invalid Account", false, nullptr, false, false},
    {-2, "Invalid Password", false, nullptr, false, false},
    {-3, "Account is Locked", false, nullptr, false, false},
    {-4, "Account is Closed", false, nullptr, false, false},
    {-5, "System is Busy", true, "The Login system is currently busy!", false, false},
    {-6, "Invalid Account or Password", false, nullptr, false, false},
    {-7, "Already Logged In", false, nullptr, true, false},
    {-8, "Invalid answer", false, nullptr, false, false},
    {-9, "Must change password", false, nullptr, false, false},
    {-10, "Incompatible version", false, nullptr, false, false},
    {-11, "Login system is locked", true, "The Login system is currently locked!", false, false},
    {-13, "Account needs attention", true, "Account needs attention!", false, false},
    {-14, "Login Error", true, nullptr, false, false},
    {-15, "Steam not linked", false, nullptr, false, true},
    {-16, "Steam not linked", false, nullptr, false, true},
};
constexpr char kLoginUnknownSubtype[] = "Login Failed- Unknown subtype";

// Returns a pointer into the constant table, so it stays valid for the whole run. Null means the
// code has no row, and callers must test for it.
const LoginRefusal* FindLoginRefusal(int result) {
    for (const LoginRefusal& row : kLoginRefusals)
        if (row.result == result)
            return &row;
    return nullptr;
}

struct CodeText {
    int code;
    const char* text;
};
const CodeText kGameLoginRefusals[] = {
    {-1, "Game Login - Invalid"},
    {-2, "Game Login - Foreigh"},
    {-3, "Game Login - Expired"},
};
// Code -5 has no row because its text comes with the message; OnSystemEntry tests for it before it
// looks here.
const CodeText kSystemRefusals[] = {
    {-1, "Invalid System."},   {-2, "System is disabled."}, {-3, "System is Locked."}, {-4, "System is offline."},
    {-6, "System is locked."}, {-7, "System is full."},     {-8, "System is queued."},
};
constexpr int kSystemRefusalWithText = -5;
// This code also has a row above for its text. It is named because three more integers follow it
// in the message.
constexpr int kSystemQueued = -8;

// Version check answers: the log line, and whether it also becomes the status.
struct VersionAnswer {
    // Positive results are acceptable versions and are only logged; the two negative ones also
    // reach the login screen through the status flag.
    int result;
    const char* text;
    bool status;
};
const VersionAnswer kVersionAnswers[] = {
    {1, "Version is Latest Version", false},
    {2, "Version is not Latest but good", false},
    {-1, "Version is Expired", true},
    {-2, "Version is Invalid", true},
};

// The table arrives as a plain pointer that has lost its length, so callers pass std::size of the
// same table. Null means the code is not listed.
const char* FindCodeText(const CodeText* table, size_t n, int code) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].code == code)
            return table[i].text;
    return nullptr;
}

// Does nothing while the login screen is closed, so a caller that needs the text seen must open
// the screen first, as OnVersion does.
void SetLoginStatus(const char* text) {
    if (LoginScreen* login = LobbyScreens().Login())
        login->SetStatus(text);
}

// After a refused game login or system entry: the system list is usable again.
void ReopenSystemList() {
    if (LobbyScreen* list = LobbyScreens().SystemList())
        list->EnableEnterButton(true);
    else
        Shell().ShowServerScreen(true);
}

// ---- login

void OnLoginAccepted(int32_t result, Connection* c) {
    // The handler comes here only for a result above zero, and that result is the account id
    // itself.
    LobbySession& s = Session();
    s.accountId = result;
    s.accountValue2 = c->ReadInt32();
    s.connecting = false;
    LogPrintf(5, "Logged in");
    SetLoginStatus("Logged in");
    Shell().SaveLoginSettings();
    // The message may end after the two account numbers. The last-login time, the address and the
    // failure count form one optional block, read in wire order.
    if (c->BytesLeft() >= 4) {
        const int32_t lastLogin = c->ReadInt32();
        char address[kAddressSize] = "";
        c->ReadString(address, sizeof address);
        const int32_t failedLogins = c->ReadInt32();
        // Zero means there is no earlier login to report. The address and failure count have been
        // read by now, so skipping the log line does not shift later reads.
        if (lastLogin != 0) {
            // Going through uint32_t keeps times past January 2038 positive: the bits 0x80000000
            // read as -2147483648, but become 2147483648 in a 64-bit time_t instead of a date in
            // 1901.
            const time_t when = static_cast<time_t>(static_cast<uint32_t>(lastLogin));
            struct tm local = {};
            // Stays empty if the time cannot be converted, so the log line below still has a valid
            // string to print.
            char date[64] = "";
            if (localtime_r(&when, &local))
                strftime(date, sizeof date, "%a, %b %d, %I:%M %p", &local);
            LogPrintf(10, "--%d last logged in on %s from IP %s", s.accountId, date, address);
        }
        if (failedLogins > 0)
            LogPrintf(10, "** NOTE: There have been %d failed logins to %d since the last time you have logged in! **",
                      failedLogins, s.accountId);
    }
    // The flags byte is optional as well and has its own check, because the message can end right
    // after the login block.
    if (c->BytesLeft() >= 1)
        LogPrintf(10, "ProfileFlags=0x%02X", c->ReadUInt8());
}

// Takes zero as well as the negative codes. The connecting flag is cleared before any early
// return, so every refusal ends the attempt in the session.
void OnLoginRefused(int32_t result, Connection* c) {
    LogPrintf(2, "Login Failed: %d", result);
    Session().connecting = false;
    LoginScreen* login = LobbyScreens().Login();
    if (!login) {
        // The retry applies only when the login screen is closed and character selection is open.
        // With the login screen open, -7 goes through the table and offers the force-disconnect
        // fields instead.
        if (result == -7 && LobbyScreens().CharSelect()) {
            // Logged in elsewhere while choosing a character: try again shortly (from the loop).
            Shell().ScheduleLoginRetry(c, kLoginRetryDelayMs);
            return;
        }
        Shell().ShowLoginScreen();
        // Looked up again because the pointer fetched above is null; the screen, if the shell
        // opened one, exists only from here on.
        login = LobbyScreens().Login();
        if (!login)
            return;
    }
    const LoginRefusal* row = FindLoginRefusal(result);
    if (!row) {
        login->SetStatus(kLoginUnknownSubtype);
        return;
    }
    login->SetStatus(row->status);
    if (row->forceDisconnectMode)
        login->SetConnectedState(1);
    if (row->clearSteam)
        Shell().ClearSteamLogin();
    // Text in the message wins over the table's. For -5 with nothing left to read, the dialog says
    // the login system is busy; for -14 with nothing left, no dialog opens and only the status
    // line changes.
    if (row->dialog) {
        if (c->BytesLeft() > 0) {
            char reason[kReasonSize] = "";
            c->ReadString(reason, sizeof reason);
            Shell().ShowLobbyMessage(reason);
        } else if (row->dialogText) {
            Shell().ShowLobbyMessage(row->dialogText);
        }
    }
}

// This login serves only to end another session: success leads straight to the disconnect request,
// and none of the steps of OnLoginAccepted run.
void OnSecurityWordLogin(int32_t result, Connection* c) {
    Session().accountId = result;
    if (result > 0) {
        LogPrintf(5, "Logged in with SecurityWord");
        SetLoginStatus("Disconnecting...");
        SendSecurityWordDisconnect(c);
        return;
    }
    LogPrintf(2, "SLogin Failed: %d", result);
    // Only -1 to -6 share their wording with the normal login. Codes from -7 down are left in the
    // log alone, so -7 does not show "Already Logged In" here.
    const LoginRefusal* row = result >= -6 ? FindLoginRefusal(result) : nullptr;
    if (row)
        SetLoginStatus(row->status);
}

void OnVersion(int32_t result) {
    // This must come before the loop, since SetLoginStatus drops its text when there is no login
    // screen. An open character selection is left in place, and the refusal is then only logged.
    if (result <= 0 && !LobbyScreens().Login() && !LobbyScreens().CharSelect())
        Shell().ShowLoginScreen();
    for (const VersionAnswer& row : kVersionAnswers) {
        if (row.result != result)
            continue;
        LogPrintf(5, "%s", row.text);
        if (row.status)
            SetLoginStatus(row.text);
        return;
    }
    LogPrintf(5, "Version - Unknown subtype");
}

// The same message arrives on the login connection and on the game connection, and comparing the
// connection tells the two apart. With a null manager it counts as the game's answer.
void OnOnline(uint8_t status, NetManager* manager, Connection* c) {
    LobbySession& s = Session();
    // Any value but 1 is a failure. The session's flags are left as they were.
    if (status != 1) {
        LogPrintf(2, "Failed to go online");
        Shell().ResetServerName();
        return;
    }
    if (manager && c == manager->GetLoginConnection()) {
        LogPrintf(2, "We are online (in lobby)");
        s.connecting = false;
        s.online = true;
        Shell().SetLobbyStatusText("Online");
        // Coming from the login screen, the server screen has to be opened; otherwise asking for a
        // fresh list is enough.
        if (LobbyScreens().Login())
            Shell().ShowServerScreen(true);
        else
            Shell().RequestServerList();
        return;
    }
    LogPrintf(2, "We are online (in game)");
    // The game side ends the pending system entry, while the lobby branch above ends the
    // connecting state. Both set the same online flag.
    s.requestPending = false;
    s.online = true;
    Shell().SaveLoginSettings();
    Shell().OnGameOnline();
}

void OnGameServerOnline(bool online) {
    LobbySession& s = Session();
    const char* text = online ? "Game is back Online" : "Game is Offline";
    LogPrintf(5, "%s", text);
    // An offline notice counts only if the game was online, so repeated ones stop here after the
    // log line. An online notice always goes on, even when it repeats.
    if (!online && !s.gameOnline)
        return;
    // The chat line needs both a game world and a social object; the state change below happens
    // with or without them.
    if (Shell().HasGameWorld())
        if (ILobbySocial* social = Shell().GetSocial())
            social->ChatSystemMessage("<GAME>", text);
    Shell().SetGameState(online ? kGameStateOnline : kGameStateServerOffline);
    s.gameOnline = online;
    if (!online)
        Shell().ResetServerName();
}

void OnGameLogin(int32_t result, NetManager* manager, Connection* c) {
    if (result == 0) {
        // This number is not used, but it must be read to reach the version behind it.
        c->ReadInt32();
        // The version is optional. OnCharacterList asks the manager for it to choose the layout of
        // its entries, so this answer has to be handled before the character list.
        if (c->BytesLeft() >= 4) {
            const int32_t version = c->ReadInt32();
            if (manager)
                manager->SetLoginServerVersion(version);
        }
        LogPrintf(2, "Logged to Game");
        Shell().DestroyLobbyMessage();
        return;
    }
    // Other positive results are ignored: the pending flag, the screens and any open dialog stay
    // as they are.
    if (result > 0)
        return;
    char text[kReasonSize] = "";
    // Known codes take the table's text, -4 brings its own in the message, and the rest show their
    // number: -9 gives "Game Login - Unknown subtype: -9".
    if (const char* known = FindCodeText(kGameLoginRefusals, std::size(kGameLoginRefusals), result))
        BoundedStrCopy(text, known, sizeof text);
    else if (result == -4)
        c->ReadString(text, sizeof text);
    else
        snprintf(text, sizeof text, "Game Login - Unknown subtype: %d", result);
    Session().requestPending = false;
    ReopenSystemList();
    Shell().ShowLobbyMessage(text);
}

// ---- systems

void OnSystemList(Connection* c) {
    LogPrintf(10, "PACKET_USER_SYSTEM_LIST");
    LobbyScreen* list = LobbyScreens().SystemList();
    // Without a list screen there is nowhere to put the rows, so the message is dropped unread.
    // OnDescribedSystemList differs: it can open the screen itself.
    if (!list)
        return;
    const int32_t n = c->ReadInt32();
    if (!CountFits(c, n, kSystemEntryBytes, "PACKET_USER_SYSTEM_LIST"))
        return;
    // A selectedSystem of -1 means nothing is remembered, and then row 0 is selected.
    const int32_t remembered = Session().selectedSystem;
    // Which row to select when the remembered system is not listed: none.
    int32_t selectRow = remembered == -1 ? 0 : -1;
    // The count is checked against the smallest entry, but names make entries longer, so the bytes
    // left are tested again before each one.
    for (int32_t i = 0; i < n && c->BytesLeft() >= kSystemEntryBytes; ++i) {
        const int32_t id = c->ReadInt32();
        const int32_t users = c->ReadInt32();
        const int32_t flags = c->ReadInt32();
        char name[kSystemNameSize] = "";
        c->ReadString(name, sizeof name);
        LogPrintf(12, "Server ID=%d, ucount=%d, flags=%d, name='%s'", id, users, flags, name);
        // Once found, the row is passed with every later entry too. With 7 remembered and ids 5,
        // 7, 9, the calls get -1, 1, 1.
        if (id == remembered)
            selectRow = i;
        list->AddServer(name, id, users, static_cast<uint32_t>(flags), selectRow, nullptr);
    }
}

void OnDescribedSystemList(Connection* c) {
    LogPrintf(10, "PACKET_USER_SYSTEM_LISTDESC");
    LobbySession& s = Session();
    const int32_t n = c->ReadInt32();
    if (!CountFits(c, n, kDescribedSystemEntryBytes, "PACKET_USER_SYSTEM_LISTDESC"))
        return;
    // Stored only after the count has passed its check, so a refused message changes neither this
    // nor the pending flag.
    s.systemCount = n;
    s.requestPending = false;
    // Taken before the screen may be opened below, because entering a lone system automatically
    // depends on whether the player already had the list open.
    const bool hadScreen = LobbyScreens().SystemList() != nullptr;
    if (!hadScreen && n > 1)
        Shell().ShowServerScreen(false);
    // Fetched after ShowServerScreen, which may just have created it. It stays null for a list of
    // one or none with no screen open.
    LobbyScreen* list = LobbyScreens().SystemList();
    for (int32_t i = 0; i < n && c->BytesLeft() >= kDescribedSystemEntryBytes; ++i) {
        const int32_t id = c->ReadInt32();
        const int32_t users = c->ReadInt32();
        const int32_t flags = c->ReadInt32();
        char name[kSystemNameSize] = "";
        char description[kSystemDescriptionSize] = "";
        c->ReadString(name, sizeof name);
        c->ReadString(description, sizeof description);
        LogPrintf(12, "Server ID=%d, ucount=%d, flags=%d, name='%s',desc='%s'", id, users, flags, name, description);
        if (list) {
            // Chosen afresh for each row, unlike in OnSystemList: the remembered system gets its
            // own row, the first gets 0 and the others -1. With 7 remembered and ids 5, 7, 9, the
            // calls get 0, 1, -1.
            const int32_t selectRow = id == s.selectedSystem ? i : (i == 0 ? 0 : -1);
            list->AddServer(name, id, users, static_cast<uint32_t>(flags), selectRow, description);
        } else if (!hadScreen && n == 1) {
            // A single system with no list open is entered at once, without asking the player. If
            // the list was already open, the system is only added as a row.
            Shell().SetServerName(name);
            Shell().SubmitSystemEntry(id, 0);
        }
    }
}

void OnSystemCounts(Connection* c) {
    LogPrintf(10, "PACKET_USER_SYSTEM_LISTCOUNTS");
    LobbyScreen* list = LobbyScreens().SystemList();
    if (!list)
        return;
    const int32_t n = c->ReadInt32();
    if (!CountFits(c, n, kSystemCountEntryBytes, "PACKET_USER_SYSTEM_LISTCOUNTS"))
        return;
    // Only the user counts change, matched by system id, so the order of entries need not follow
    // the order of rows.
    for (int32_t i = 0; i < n && c->BytesLeft() >= kSystemCountEntryBytes; ++i) {
        const int32_t id = c->ReadInt32();
        const int32_t users = c->ReadInt32();
        LogPrintf(12, "Server ID=%d, ucount=%d", id, users);
        list->SetUserCount(id, users);
    }
}

void OnSystemFlags(Connection* c) {
    LogPrintf(10, "PACKET_USER_SYSTEM_FLAGS");
    LobbyScreen* list = LobbyScreens().SystemList();
    if (!list)
        return;
    const int32_t id = c->ReadInt32();
    const int32_t flags = c->ReadInt32();
    LogPrintf(12, "Server ID=%d, flags=%X", id, static_cast<unsigned>(flags));
    list->SetServerFlags(id, static_cast<uint32_t>(flags));
}

void ConnectGameServer(NetManager* manager, Connection* c) {
    // Host, port and ticket must be read in this order, the order of the message.
    char host[kHostFieldSize] = "";
    char ticket[kGameTicketSize] = "";
    c->ReadString(host, sizeof host);
    const int32_t port = c->ReadInt32();
    c->ReadString(ticket, sizeof ticket);
    // The ticket is a credential, so the log gets a fixed word in its place.
    LogPrintf(12, "Server='%s', Port=%d, Ticket='[redacted]'", host, port);
    // The session keeps the ticket after this function ends. It is stored before the connection is
    // tried, so it is there even when the connect fails.
    BoundedStrCopy(Session().gameTicket, ticket, kGameTicketSize);
    memset(ticket, 0, sizeof ticket);
    // A missing manager and a manager without a game connection take the same way out.
    Connection* game = manager ? manager->PrepareGameConnection() : nullptr;
    if (!game) {
        LogPrintf(2, "No game connection for '%s'", host);
        return;
    }
    LogPrintf(10, "Connecting to Distribution Server...");
    if (!game->Connect(host, port))
        LogPrintf(2, "Could not connect to %s:%d", host, port);
}

// Entering takes two answers. Result 0 accepts the choice and carries the game server's address;
// result 1 reports the entry itself and loads the characters. The pending flag stays set after 0
// and is cleared by 1, by a refusal here or by the game side going online.
void OnSystemEntry(int32_t result, NetManager* manager, Connection* c) {
    LobbySession& s = Session();
    if (result == 1) {
        LogPrintf(2, "Success Entering System");
        s.requestPending = false;
        Shell().DestroyLobbyMessage();
        Shell().LoadCharacterView();
        return;
    }
    if (result == 0) {
        LogPrintf(2, "Success choosing System");
        Shell().DestroyLobbyMessage();
        ConnectGameServer(manager, c);
        return;
    }
    if (result > 0)
        return;
    char text[kReasonSize] = "";
    int32_t position = 0;
    int32_t length = 0;
    int32_t wait = 0;
    // Code -5 brings its text in the message, listed codes use the table, and an unlisted one such
    // as -9 gets the general sentence.
    if (result == kSystemRefusalWithText) {
        c->ReadString(text, sizeof text);
    } else if (const char* known = FindCodeText(kSystemRefusals, std::size(kSystemRefusals), result)) {
        BoundedStrCopy(text, known, sizeof text);
    } else {
        BoundedStrCopy(text, "Failed to enter system.", sizeof text);
    }
    // Only the queued answer carries these three numbers, in this order. For other refusals they
    // stay 0.
    if (result == kSystemQueued) {
        position = c->ReadInt32();
        length = c->ReadInt32();
        wait = c->ReadInt32();
    }
    s.requestPending = false;
    ReopenSystemList();
    // Fetched after ReopenSystemList, which may have opened the screen. The fields are written for
    // every refusal, so one that is not about a queue sets the old position and countdown back to
    // zero.
    if (LobbyScreen* list = LobbyScreens().SystemList()) {
        list->queuePosition = position;
        list->queueLength = length;
        list->retryCountdown = static_cast<float>(wait);
        // The retry asks again with the queue's first number.
        list->retryExtra = position;
        if (position > 0)
            list->RefreshSelectedRow();
    }
    Shell().ShowLobbyMessage(text);
}

// ---- characters

int CharacterEntryBytes(int version) {
    // Smallest size of an entry after its id, which the caller has already read. The 1 is the
    // name's terminator, and a bolt-on takes 4 bytes, or 8 from version 4 on, when a tint follows
    // each one.
    return 1 + kCharacterAppearanceSize + kCharacterBodyLayersSize + kCharacterBoltOns * (version >= 4 ? 8 : 4);
}

void OnCharacterList(NetManager* manager, Connection* c) {
    LogPrintf(5, "PACKET_USER_CHARACTER_LIST: ");
    CharSelectScreen* screen = LobbyScreens().CharSelect();
    if (!screen)
        return;
    LobbySession& s = Session();
    // With no manager the version is 0, which means the oldest layout: no slot count byte and no
    // tints.
    const int version = manager ? manager->GetLoginServerVersion() : 0;
    const int slots = version >= 5 ? c->ReadUInt8() : kDefaultCharacterSlots;
    s.characterSlotCount = slots;
    SetCharacterSlotLimit(slots);
    // Every record is reset first, so a list shorter than the last one leaves no old characters
    // behind.
    for (CharacterSlotRecord& record : s.characters)
        record = CharacterSlotRecord();

    const int entryBytes = CharacterEntryBytes(version);
    int characters = 0;
    // A cut entry leaves the rest of the message unreadable: only the final step runs then.
    bool cut = false;
    // The list has no count. It ends at an id of zero or less, or when fewer than 4 bytes remain;
    // the equipment and trailer blocks follow the closing id.
    for (int32_t id = c->BytesLeft() >= 4 ? c->ReadInt32() : 0; id > 0; id = c->BytesLeft() >= 4 ? c->ReadInt32() : 0) {
        if (c->BytesLeft() < entryBytes) {
            LogPrintf(2, "PACKET_USER_CHARACTER_LIST: entry %d cut short (%d bytes left)", characters, c->BytesLeft());
            cut = true;
            break;
        }
        // A new record for each entry, so the tints keep their defaults when the version is below
        // 4 and none are sent.
        CharacterSlotRecord record;
        record.characterId = id;
        c->ReadString(record.name, sizeof record.name);
        LogPrintf(5, "Slot=%d, Char=%s'", characters, record.name);
        c->ReadBytes(record.appearance, sizeof record.appearance);
        c->ReadBytes(record.bodyLayers, sizeof record.bodyLayers);
        for (int i = 0; i < kCharacterBoltOns; ++i) {
            record.boltOns[i] = c->ReadInt32();
            if (version >= 4)
                record.tints[i] = c->ReadInt32();
        }
        // Characters beyond the server's slots or the session's array are still read and counted,
        // which keeps the later blocks in step, but they are not stored.
        if (characters < slots && characters < kCharacterSlotRecords) {
            s.characters[characters] = record;
            // The screen is given the session's record, not the local one that ends with this
            // pass, so the copy above has to come first.
            screen->AddCharacter(characters, &s.characters[characters]);
        }
        ++characters;
    }
    // How many records were really filled: 5 characters with 4 slots give at most 4. The trailer
    // must not write past this.
    const int shown = std::min({characters, slots, kCharacterSlotRecords});

    s.startingEquipment.clear();
    // The blocks have no markers, so once one cannot be trusted the next one's start is unknown. A
    // cut entry skips equipment and trailer; a refused equipment count skips the trailer.
    bool refused = cut;
    if (!refused && c->BytesLeft() >= 4) {
        const int32_t count = c->ReadInt32();
        LogPrintf(5, "Starting Equipment=%d", count);
        refused = !CountFits(c, count, kEquipmentEntryBytes, "Starting Equipment");
        for (int32_t i = 0; !refused && i < count && c->BytesLeft() >= kEquipmentEntryBytes; ++i) {
            StartingEquipmentEntry entry;
            entry.slot = c->ReadUInt8();
            entry.item = c->ReadInt32();
            entry.model = c->ReadInt32();
            s.startingEquipment.push_back(entry);
        }
    }
    if (!refused && c->BytesLeft() >= 4) {
        const int m = c->ReadUInt8();
        // Read and dropped, so that the first entry starts at the right byte.
        c->ReadUInt8();
        if (CountFits(c, m, kCharacterTrailerEntryBytes, "PACKET_USER_CHARACTER_LIST trailer")) {
            for (int j = 0; j < m && c->BytesLeft() >= kCharacterTrailerEntryBytes; ++j) {
                const uint16_t valueA = c->ReadUInt16();
                const uint16_t valueB = c->ReadUInt16();
                c->ReadInt32();
                char secondName[kCharacterNameSize] = "";
                c->ReadString(secondName, sizeof secondName);
                // Only characters that got a slot actor take the values.
                if (j >= shown)
                    continue;
                // Trailer entries carry no id: the entry at position j belongs to the character at
                // position j of the list above.
                CharacterSlotRecord& record = s.characters[j];
                record.valueA = valueA;
                record.valueB = valueB;
                BoundedStrCopy(record.secondName, secondName, sizeof record.secondName);
                screen->SetSlotAppearance(j, valueA, valueB);
            }
        }
    }
    // Runs after a cut list too, with the characters read so far. Free slots allow creating, and
    // an empty list also sets mode 0. One character in a single slot is chosen at once, while 4 in
    // 4 slots wait for the player.
    if (characters < slots) {
        screen->EnableCreateButton();
        if (characters == 0)
            screen->SetMode(0);
    } else if (characters == slots && characters == 1) {
        screen->ChooseCharacter();
    }
}

void OnCharacterCreated(int32_t result, Connection* c) {
    CharSelectScreen* screen = LobbyScreens().CharSelect();
    if (result > 0) {
        LogPrintf(10, "PACKET_USER_CHARACTER_CREATE: %d", result);
        char name[kCharacterNameSize] = "";
        // The name is read even without a screen, and only then offered to it.
        c->ReadString(name, sizeof name);
        if (screen)
            screen->OnCharacterCreated(name);
    } else if (screen) {
        screen->ShowCreateError(result);
    }
}

void OnEnterGame(int32_t result) {
    LogPrintf(10, "PACKET_USER_ENTER_GAME: %d", result);
    // The pending flag is released together with showing the error, so only while character
    // selection is open. Result 0 and those above 1 are just logged.
    if (result < 0) {
        if (CharSelectScreen* screen = LobbyScreens().CharSelect()) {
            screen->ShowEnterError(result);
            Session().requestPending = false;
        }
    } else if (result == 1) {
        Session().secondsLeft = 0.0f;
    }
}

// ---- chat rooms

void ReadRoom(Connection* c, ChatLobbyScreen* rooms, bool log) {
    // A list entry and a single room update share this layout, so messages 58 and 59 both read
    // through here; only the list asks for the log line.
    const int32_t id = c->ReadInt32();
    const int32_t users = c->ReadInt32();
    const int32_t flags = c->ReadInt32();
    char name[kSystemNameSize] = "";
    c->ReadString(name, sizeof name);
    if (log)
        LogPrintf(12, "Chat ID=%d, ucount=%d, flags=%d, name='%s'", id, users, flags, name);
    rooms->SetRoom(name, id, users, flags);
}

void OnChatRoomMessage(int number, Connection* c) {
    if (number == 58)
        LogPrintf(10, "PACKET_USER_CHATROOM_LIST");
    ChatLobbyScreen* rooms = LobbyScreens().ChatRooms();
    if (!rooms)
        return;
    switch (number) {
        case 58: {
            const int32_t n = c->ReadInt32();
            if (!CountFits(c, n, kChatRoomEntryBytes, "PACKET_USER_CHATROOM_LIST"))
                return;
            for (int32_t i = 0; i < n && c->BytesLeft() >= kChatRoomEntryBytes; ++i)
                ReadRoom(c, rooms, true);
            return;
        }
        case 59:
            ReadRoom(c, rooms, false);
            return;
        case 60:
            rooms->RemoveRoom(c->ReadInt32());
            return;
        case 61: {
            // Read into a variable first because C++ does not fix the order in which arguments are
            // evaluated: two reads inside one call could swap the id and the count.
            const int32_t id = c->ReadInt32();
            rooms->SetRoomUsers(id, c->ReadInt32());
            return;
        }
        case 62: {
            // The id is read ahead of the call for the same reason as in message 61.
            const int32_t id = c->ReadInt32();
            rooms->SetRoomFlags(id, c->ReadInt32());
            return;
        }
    }
}

// Only success changes the session. The refusals are logged and leave chatOnline as it was.
void OnChatRoomEnter(int32_t result) {
    if (result == 1) {
        LogPrintf(5, "Success Entering chat room");
        Session().chatOnline = true;
    } else if (result == -1) {
        LogPrintf(5, "No such room");
    } else if (result == -2) {
        LogPrintf(5, "Room is offline");
    }
}

void OnChatServerOnline(bool online) {
    LobbySession& s = Session();
    // Entering a room already sets the flag, so an online notice that follows it is silent. Only a
    // real change is logged.
    if (s.chatOnline == online)
        return;
    LogPrintf(5, "%s", online ? "Chat is back Online" : "Chat is Offline");
    s.chatOnline = online;
}

}  // namespace

void UserPacketHandler(int number, NetManager* manager, Connection* c) {
    // The functions above use Session() and Shell() without checks of their own, so nothing may
    // run before both are set.
    if (!c || !LobbyContext().session || !LobbyContext().shell)
        return;
    switch (number) {
        case 4:
            c->ReadUInt8();
            return;
        case 32: {
            // The sign decides: above zero it is an account id, otherwise a refusal code.
            const int32_t result = c->ReadInt32();
            if (result > 0)
                OnLoginAccepted(result, c);
            else
                OnLoginRefused(result, c);
            return;
        }
        case 35:
            OnGameLogin(c->ReadInt32(), manager, c);
            return;
        case 40:
            OnVersion(c->ReadInt32());
            return;
        case 50:
            OnOnline(c->ReadUInt8(), manager, c);
            return;
        case 52:
            OnEnterGame(c->ReadInt32());
            return;
        case 53:
            OnChatRoomEnter(c->ReadInt32());
            return;
        case 54:
        case 55:
            // Of each pair the higher number means online: 55 for the game, 57 for the chat.
            OnGameServerOnline(number == 55);
            return;
        case 56:
        case 57:
            OnChatServerOnline(number == 57);
            return;
        case 58:
        case 59:
        case 60:
        case 61:
        case 62:
            OnChatRoomMessage(number, c);
            return;
        case 71:
            OnSystemCounts(c);
            return;
        case 72:
            OnSystemList(c);
            return;
        case 73:
            OnSystemEntry(c->ReadInt32(), manager, c);
            return;
        case 74:
            OnSystemFlags(c);
            return;
        case 75:
            OnDescribedSystemList(c);
            return;
        case 90:
            OnCharacterList(manager, c);
            return;
        case 92:
            OnCharacterCreated(c->ReadInt32(), c);
            return;
        case 93: {
            const int32_t result = c->ReadInt32();
            LogPrintf(10, "PACKET_USER_CHARACTER_DELETE: %d", result);
            if (CharSelectScreen* screen = LobbyScreens().CharSelect())
                screen->Command(2, result);
            return;
        }
        case 100:
            OnSecurityWordLogin(c->ReadInt32(), c);
            return;
        case 101:
            LogPrintf(2, "Too Many Bad Attempts");
            return;
        case 102: {
            char first[kSecurityFirstSize] = "";
            char second[kSecuritySecondSize] = "";
            // Both texts are read off the message and dropped; no state changes.
            c->ReadString(first, sizeof first);
            c->ReadString(second, sizeof second);
            return;
        }
        case 103: {
            char notice[kNoticeSize] = "";
            c->ReadString(notice, sizeof notice);
            return;
        }
        case 105:
            // Only an open login screen is updated; the session's flags are not touched here.
            if (LoginScreen* login = LobbyScreens().Login()) {
                login->SetStatus("Disconnected");
                login->SetConnectedState(0);
            }
            return;
        case 191:
            // Logged before inflating, so the size is that of the payload as it arrived.
            LogPrintf(12, "PACKET_USER_COMPGROUP: size=%d", c->BytesLeft());
            // The messages inside come next in the same dispatch loop.
            c->InflatePayload();
            return;
        default:
            // Numbers without a case here go to the social handler, and only those it does not
            // take either are logged as unknown.
            if (HandleSocialMessage(number, manager, c))
                return;
            LogPrintf(5, "Unknown User packet:%d", number);
            return;
    }
}
