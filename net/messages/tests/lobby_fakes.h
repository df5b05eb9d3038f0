// Recording stand-ins for what the lobby handlers call: the shell, the UI manager's social windows,
// the mail manager and the four lobby screens. Every call becomes one line of text in Calls().
// Header only: the fuzz target uses them too.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "net/connection.h"

#include "net/messages/lobby_session.h"
#include "net/messages/lobby_shell.h"
#include "ui/lobby/lobby_screens.h"

namespace lobbytest {

// The list is a function-local static in an inline function, so every source file that includes
// this header appends to the same one. Nothing here empties it, so lines stay until a test clears
// or takes them.
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

inline std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    // Parts are joined by a bare comma with no escaping, so {"1", "Vex"} gives "1,Vex" and an
    // empty list gives "". A comma inside a text argument looks the same as a separator.
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "," : "") + parts[i];
    return out;
}

// Formats a call line from a name and any printable arguments.
inline std::string ArgText(const char* v) {
    // A null text is written as the word null, which keeps it apart from an empty text, written as
    // nothing between the commas.
    return v ? v : "null";
}
template <size_t N>
std::string ArgText(const char (&v)[N]) {
    return v;
}
// Numbers go through std::to_string, so a float prints six decimals (12.5 becomes 12.500000) and
// small integer types print as numbers, not characters. A std::string does not compile here; pass
// its c_str() instead.
template <typename T>
std::string ArgText(const T& v) {
    return std::to_string(v);
}
template <typename... Args>
void Record(const char* name, const Args&... args) {
    // The braced list evaluates its elements from left to right, so arguments keep their order.
    // Record("SelectCounty", 3) adds "SelectCounty(3)", and a call without arguments still gets
    // its empty brackets, as in "WhoFinish()".
    Calls().push_back(std::string(name) + "(" + Join({ArgText(args)...}) + ")");
}

// The Has... questions are answered from the public flags and leave no line, so an expected call
// list holds just the actions that a handler took.
class FakeSocial : public ILobbySocial {
public:
    void ChatSystemMessage(const char* sender, const char* text) override { Record("ChatSystemMessage", sender, text); }
    void ShowProfileValues(const char* name, const ProfileValue* values, int count) override {
        // The pairs are folded into one argument, "key=value" joined by semicolons: gender/female
        // and age/22 become "gender=female;age=22". A count of zero gives an empty argument and
        // values is not touched.
        std::string pairs;
        for (int i = 0; i < count; ++i)
            pairs += std::string(i ? ";" : "") + values[i].key + "=" + values[i].value;
        // c_str() is needed because the text overload of ArgText() takes a pointer; a std::string
        // would fall to the numeric template.
        Record("ShowProfileValues", name, pairs.c_str());
    }
    bool HasChatManager() override { return chatManager; }
    // An empty sender leaves nothing before the first comma, so a message without one reads
    // "AddChatMessage(,String 1079,0,49,0,0,0)".
    void AddChatMessage(const char* sender, const char* text, int kind, int colour, int32_t low, int32_t high,
                        int flags) override {
        Record("AddChatMessage", sender, text, kind, colour, low, high, flags);
    }
    void UpdateFriend(const char* name, int32_t status, int32_t b, uint16_t c) override {
        Record("UpdateFriend", name, status, b, c);
    }
    void DeleteFriend(const char* name) override { Record("DeleteFriend", name); }
    void AddIgnore(const char* name) override { Record("AddIgnore", name); }
    void DeleteIgnore(const char* name) override { Record("DeleteIgnore", name); }
    bool HasWhoWindow() override { return whoWindow; }
    void WhoQueryResponse() override { Record("WhoQueryResponse"); }
    void WhoAddEntry(int32_t low, int32_t high, const char* name, int32_t level, int32_t county, int32_t guild,
                     int32_t flags) override {
        Record("WhoAddEntry", low, high, name, level, county, guild, flags);
    }
    void WhoFinish() override { Record("WhoFinish"); }
    bool HasTeamWindow() override { return teamWindow; }
    void SetTeamMemberPosition(int32_t low, int32_t high, const char* name, int32_t county, float x, float y) override {
        Record("SetTeamMemberPosition", low, high, name, county, x, y);
    }
    bool HasCountyWindow() override { return countyWindow; }
    // A line is written just for an id listed in counties. A miss returns false silently, so with
    // counties = {3} asking for 12 leaves no trace, and the caller's next step is the first thing
    // a test sees.
    bool SelectCounty(int32_t id) override {
        for (int32_t known : counties)
            if (known == id) {
                Record("SelectCounty", id);
                return true;
            }
        return false;
    }
    void AddCounty(const char* name, int32_t id) override { Record("AddCounty", name, id); }
    void RefreshCounties() override { Record("RefreshCounties"); }
    void NotifyNewMail(const char* name, int32_t low, int32_t high) override {
        Record("NotifyNewMail", name, low, high);
    }

    // These windows all exist by default, but a handler reaches them only through
    // FakeShell::GetSocial(), which gives null until uiManager is set.
    bool chatManager = true;
    bool whoWindow = true;
    bool teamWindow = true;
    bool countyWindow = true;
    // Empty by default, so SelectCounty() fails for every id until a test fills it in.
    std::vector<int32_t> counties;
};

// Each handler first takes the rest of the message into payloads and then records its line, so a
// test can check both which method was called and which bytes it was given. There is no method for
// 3003 or 3006.
class FakeMail : public IMailManager {
public:
    void OnMessage3000(Connection* c) override { Keep(3000, c), Record("Mail3000"); }
    void OnMessage3001(Connection* c) override { Keep(3001, c), Record("Mail3001"); }
    void OnMessage3002(Connection* c) override { Keep(3002, c), Record("Mail3002"); }
    void OnMessage3004(Connection* c) override { Keep(3004, c), Record("Mail3004"); }
    void OnMessage3005(Connection* c) override { Keep(3005, c), Record("Mail3005"); }
    void OnMessage3007(Connection* c) override { Keep(3007, c), Record("Mail3007"); }
    void OnMessage3008(Connection* c) override { Keep(3008, c), Record("Mail3008"); }
    // Each message's payload, {number, bytes}, in arrival order.
    std::vector<std::pair<int, std::vector<uint8_t>>> payloads;

private:
    // Copies everything still unread and so uses up the message. A null connection or a negative
    // BytesLeft() is kept as an empty payload, so payloads gains one entry per call in either
    // case.
    void Keep(int id, Connection* c) {
        std::vector<uint8_t> bytes(c ? size_t(std::max(c->BytesLeft(), 0)) : 0);
        // This also guards the null connection: bytes is empty whenever c is null, so c is not
        // dereferenced below.
        if (!bytes.empty())
            c->ReadBytes(bytes.data(), int(bytes.size()));
        payloads.push_back({id, bytes});
    }
};

// The application object: records the calls; showing a screen makes it through the registry.
class FakeShell : public ILobbyShell {
public:
    void SaveLoginSettings() override { Record("SaveLoginSettings"); }
    // Only declared here, because the body needs ShowScreen() and that is defined after the fake
    // screens.
    void ShowLoginScreen() override;
    // Nothing is scheduled and the connection is ignored. The delay in the recorded line is all
    // that a test can check.
    void ScheduleLoginRetry(Connection*, int delayMs) override { Record("ScheduleLoginRetry", delayMs); }
    void ClearSteamLogin() override { Record("ClearSteamLogin"); }
    void SetLobbyStatusText(const char* text) override { Record("SetLobbyStatusText", text); }
    void ShowServerScreen(bool requestList) override;
    void RequestServerList() override { Record("RequestServerList"); }
    void OnGameOnline() override { Record("OnGameOnline"); }
    void SetServerName(const char* name) override { Record("SetServerName", name); }
    void ResetServerName() override { Record("ResetServerName"); }
    void SubmitSystemEntry(int32_t id, int32_t extra) override { Record("SubmitSystemEntry", id, extra); }
    void LoadCharacterView() override { Record("LoadCharacterView"); }
    void ShowLobbyMessage(const char* text) override { Record("ShowLobbyMessage", text); }
    void DestroyLobbyMessage() override { Record("DestroyLobbyMessage"); }
    void SetGameState(uint8_t state) override { Record("SetGameState", static_cast<int>(state)); }
    bool HasGameWorld() override { return gameWorld; }
    int GetLastPlayedSlot() override { return lastPlayedSlot; }
    // The returned pointer belongs to stringResource and is good only until the next call, which
    // overwrites it. Id 1079 gives "String 1079", so a test can tell from the text which resource
    // was asked for. The lookup itself is not recorded.
    const char* GetStringResource(int id) override {
        stringResource = "String " + std::to_string(id);
        return stringResource.c_str();
    }
    void OpenMarketplace(const char* token, int result) override { Record("OpenMarketplace", token, result); }
    // Null stands for a missing UI manager, the default state. Tests set uiManager to true before
    // they expect any line from social.
    ILobbySocial* GetSocial() override { return uiManager ? &social : nullptr; }
    // Does not depend on uiManager, so mail messages reach FakeMail even when GetSocial() gives
    // null.
    IMailManager* GetMailManager() override { return &mail; }

    bool gameWorld = false;
    bool uiManager = false;
    int lastPlayedSlot = -1;
    FakeSocial social;
    FakeMail mail;
    std::string stringResource;
};

// Lines from a screen carry a prefix, here "login.", to set them apart from the shell's own calls.
// Overrides with empty bodies leave no line, so a test cannot notice whether they were called.
class FakeLoginScreen : public LoginScreen {
public:
    Glyph* LoadResources(Glyph*, int) override { return nullptr; }
    void PrepareControls(const char*, bool) override {}
    void SetStatus(const char* text) override { Record("login.SetStatus", text); }
    void SetConnectedState(int connected) override { Record("login.SetConnectedState", connected); }
    void SetSecurityWordMode(bool) override {}
    void LogIn() override {}
    bool OnKey(int) override { return false; }
};

// ClearList() and SetBackground() do nothing and keep quiet, so an expected list for this screen
// shows added and changed rows but no clearing.
class FakeSystemList : public LobbyScreen {
public:
    Glyph* LoadResources(Glyph*, int) override { return nullptr; }
    void SetBackground() override {}
    void ClearList() override {}
    void AddServer(const char* name, int32_t id, int32_t users, uint32_t flags, int32_t selectRow,
                   const char* description) override {
        Record("list.AddServer", name, id, users, flags, selectRow, description);
    }
    // The result is a fixed 0 and no rows are kept, so a count for an unknown id is recorded just
    // like one for a known id.
    int32_t SetUserCount(int32_t id, int32_t count) override {
        Record("list.SetUserCount", id, count);
        return 0;
    }
    int32_t SetServerFlags(int32_t id, uint32_t flags) override {
        Record("list.SetServerFlags", id, flags);
        return 0;
    }
    void RefreshSelectedRow() override { Record("list.RefreshSelectedRow"); }
    bool GetSelectedSystem(const char**, uint32_t*, int32_t*) override { return false; }
    void EnableEnterButton(bool enable) override { Record("list.EnableEnterButton", static_cast<int>(enable)); }
    bool IsEnterButtonEnabled() const override { return true; }
};

// Holds no rooms: each change is written down as it arrives, and removing or updating a room that
// was never set works the same way. SelectedRoom() stays 0 whatever was recorded.
class FakeChatRooms : public ChatLobbyScreen {
public:
    Glyph* LoadResources(Glyph*, int) override { return nullptr; }
    void InitLists() override {}
    void ClearRooms() override {}
    void SetRoom(const char* name, int32_t id, int32_t users, int32_t flags) override {
        Record("rooms.SetRoom", name, id, users, flags);
    }
    int32_t RemoveRoom(int32_t id) override {
        Record("rooms.RemoveRoom", id);
        return 0;
    }
    int32_t SetRoomUsers(int32_t id, int32_t value) override {
        Record("rooms.SetRoomUsers", id, value);
        return 0;
    }
    int32_t SetRoomFlags(int32_t id, int32_t value) override {
        Record("rooms.SetRoomFlags", id, value);
        return 0;
    }
    void AddLine(int32_t id, int32_t id2, const char* text) override { Record("rooms.AddLine", id, id2, text); }
    void UserEntered(const char* name, int32_t id, int32_t id2) override { Record("rooms.UserEntered", name, id, id2); }
    void UserLeft(int32_t id, int32_t id2) override { Record("rooms.UserLeft", id, id2); }
    int32_t SelectedRoom() const override { return 0; }
    bool IsLineEdit(const Glyph*) const override { return false; }
    void SendTypedLine() override {}
    void LeaveRooms() override {}
};

// Stores no characters either. CharacterRecord() gives null for every index, so tests check the
// stored records through the session and use this screen just for the calls and their order.
class FakeCharSelect : public CharSelectScreen {
public:
    Glyph* LoadResources(Glyph*, int) override { return nullptr; }
    void EnterSelection() override {}
    void RefreshCharacterList() override {}
    void OnConnectionLost() override {}
    void OnRequestTimeout() override {}
    const void* CharacterRecord(int) override { return nullptr; }
    void ReleaseScene(const void*) override {}
    void AddCharacter(int index, const void* record) override;
    void SetSlotAppearance(int index, uint16_t first, uint16_t second) override {
        Record("chars.SetSlotAppearance", index, first, second);
    }
    void EnableCreateButton() override { Record("chars.EnableCreateButton"); }
    void SetMode(int mode) override { Record("chars.SetMode", mode); }
    void Command(int command, int32_t value) override { Record("chars.Command", command, value); }
    void ShowCreateError(int32_t result) override { Record("chars.ShowCreateError", result); }
    void ShowEnterError(int32_t result) override { Record("chars.ShowEnterError", result); }
    void ChooseCharacter() override { Record("chars.ChooseCharacter"); }
    void OnCharacterCreated(const char* name) override { Record("chars.OnCharacterCreated", name); }
};

// Makes the screen exist and current (as the application would show it).
inline void ShowScreen(LobbyScreenKind kind) {
    // Create() needs a factory for the kind, so InstallFakeScreens() has to run first. No line is
    // recorded here, so a test may call this during setup without changing its expected list.
    LobbyScreens().SetCurrent(LobbyScreens().Create(kind, nullptr));
}

// Registers the fake screens' factories (none exists yet).
inline void InstallFakeScreens() {
    LobbyScreenRegistry& registry = LobbyScreens();
    // The reset comes before the factories are set, so that it cannot undo them and the setup
    // starts from the same point each time. ShowScreen() works on this same registry.
    registry.Reset();
    registry.SetFactory(LobbyScreenKind::kLogin, []() -> AppScreen* { return new FakeLoginScreen; });
    registry.SetFactory(LobbyScreenKind::kSystemList, []() -> AppScreen* { return new FakeSystemList; });
    registry.SetFactory(LobbyScreenKind::kChatRooms, []() -> AppScreen* { return new FakeChatRooms; });
    registry.SetFactory(LobbyScreenKind::kCharSelect, []() -> AppScreen* { return new FakeCharSelect; });
}

inline void FakeShell::ShowLoginScreen() {
    // Recorded before the screen is made, so this line stands ahead of any that showing the screen
    // could add.
    Record("ShowLoginScreen");
    ShowScreen(LobbyScreenKind::kLogin);
}

inline void FakeShell::ShowServerScreen(bool requestList) {
    // The flag is only written down, as 0 or 1. No list is requested from here, so a
    // "RequestServerList()" line means that the code under test made that call itself.
    Record("ShowServerScreen", static_cast<int>(requestList));
    ShowScreen(LobbyScreenKind::kSystemList);
}

inline void FakeCharSelect::AddCharacter(int index, const void* record) {
    // The interface passes an untyped pointer, so the cast holds only while callers hand over a
    // CharacterSlotRecord. A record must not be null, since its fields are read at once.
    const auto* r = static_cast<const CharacterSlotRecord*>(record);
    // Only the id and name go into the line, as in "chars.AddCharacter(1,7,Juno)". Other fields
    // have to be checked in the session.
    Record("chars.AddCharacter", index, r->characterId, r->name);
}

}  // namespace lobbytest
