// The four lobby screens as the login flow, the lobby protocol and the application update see them: one abstract
// class per screen with only the operations those callers need, and the registry that makes each screen on first
// show through a factory the screens' own code registers. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/windows/app_screen.h"

class LockedObject;
struct Glyph;

// The login window: name, password, remember box, security-word fields and the status line (control 9).
class LoginScreen : public AppScreen {
public:
    // Background picture; the stored account name in the name field with the focus on the password field (the
    // name field when no name is stored); the remember box.
    virtual void PrepareControls(const char* accountName, bool remember) = 0;
    virtual void SetStatus(const char* text) = 0;
    // 1 while a login connection answers, 0 when it is gone.
    virtual void SetConnectedState(int connected) = 0;
    // Security-word mode shows the word fields instead of name and password.
    virtual void SetSecurityWordMode(bool on) = 0;
    // The log-in button: reads name, password and remember box and calls StartLogin, or SendSecurityWordLogin in
    // security-word mode.
    virtual void LogIn() = 0;
    // Offers a key; true when the screen took it.
    virtual bool OnKey(int virtualKey) = 0;

    uint8_t securityWordMode = 0;
};

// The system list (the game servers to choose from), with the enter button (control 39).
class LobbyScreen : public AppScreen {
public:
    virtual void SetBackground() = 0;
    virtual void ClearList() = 0;
    // A row; selectRow is the row to select (-1 none); description may be null.
    virtual void AddServer(const char* name, int32_t id, int32_t userCount, uint32_t flags, int32_t selectRow,
                           const char* description) = 0;
    // Both answer the row index of the system, -1 (nothing changed) when it is not listed. Flags 0xFFFFFFFF keep
    // the stored flags and only redraw the status.
    virtual int32_t SetUserCount(int32_t id, int32_t count) = 0;
    virtual int32_t SetServerFlags(int32_t id, uint32_t flags) = 0;
    virtual void RefreshSelectedRow() = 0;
    // The selected row: name (may come back null), flags and id. False with no selection.
    virtual bool GetSelectedSystem(const char** name, uint32_t* flags, int32_t* id) = 0;
    virtual void EnableEnterButton(bool enable) = 0;
    // False also when the screen has no enter button.
    virtual bool IsEnterButtonEnabled() const = 0;

    // The queue values of the last entry answer: position (the queue's first number), length (its second) and the
    // expected wait in seconds, which is also the retry countdown; the extra value the retry sends (the position).
    int32_t queuePosition = 0;
    int32_t queueLength = 0;
    float retryCountdown = 0.0f;
    int32_t retryExtra = 0;
};

// The chat rooms of the lobby, with the typed-line edit (control 55).
class ChatLobbyScreen : public AppScreen {
public:
    virtual void InitLists() = 0;
    virtual void ClearRooms() = 0;
    virtual void SetRoom(const char* name, int32_t id, int32_t userCount, int32_t flags) = 0;
    // Each answers -1 (nothing changed) for a room that is not listed, else 0.
    virtual int32_t RemoveRoom(int32_t id) = 0;
    virtual int32_t SetRoomUsers(int32_t id, int32_t value) = 0;
    virtual int32_t SetRoomFlags(int32_t id, int32_t value) = 0;
    virtual void AddLine(int32_t id, int32_t id2, const char* text) = 0;
    virtual void UserEntered(const char* name, int32_t id, int32_t id2) = 0;
    virtual void UserLeft(int32_t id, int32_t id2) = 0;
    // The selected room's id, 0 with none.
    virtual int32_t SelectedRoom() const = 0;
    // True when the glyph is the edit of the typed-line control.
    virtual bool IsLineEdit(const Glyph* glyph) const = 0;
    // Sends the typed line (message 704) and empties the edit.
    virtual void SendTypedLine() = 0;
    // Leaves the joined rooms (message 51).
    virtual void LeaveRooms() = 0;

    uint8_t joined = 0;
};

// The character selection: the account's characters on their slot actors, creation and choice.
class CharSelectScreen : public AppScreen {
public:
    // Enters the character selection (with the loading screen's "Entering Character Selection...").
    virtual void EnterSelection() = 0;
    virtual void RefreshCharacterList() = 0;
    // The game connection closed while this screen was current.
    virtual void OnConnectionLost() = 0;
    // A request got no answer in time: the controls work again.
    virtual void OnRequestTimeout() = 0;
    // The character record of a slot (0..5) to enter the world with; null when the slot is empty.
    virtual const void* CharacterRecord(int slot) = 0;
    // Takes the character record the world is entered with and releases the screen's scene.
    virtual void ReleaseScene(const void* record) = 0;
    virtual void AddCharacter(int index, const void* record) = 0;
    // The slot actor of index i: its two appearance values.
    // (Character list trailer: first = value A, the level, applied as attribute 31; second = value B,
    // the display value (scale), applied only when above 0.)
    virtual void SetSlotAppearance(int index, uint16_t first, uint16_t second) = 0;
    virtual void EnableCreateButton() = 0;
    virtual void SetMode(int mode) = 0;
    virtual void Command(int command, int32_t value) = 0;
    virtual void ShowCreateError(int32_t result) = 0;
    // The server accepted the character being created under this name: name it, record it and leave
    // creation mode.
    virtual void OnCharacterCreated(const char* name) { (void)name; }
    virtual void ShowEnterError(int32_t result) = 0;
    virtual void ChooseCharacter() = 0;
    // Offers a key with the state of the Ctrl key (Enter plays, the arrows turn the selected character, Ctrl+Y runs
    // the debug action); true when the screen took it.
    virtual bool OnKey(int virtualKey, bool ctrl) {
        (void)virtualKey;
        (void)ctrl;
        return false;
    }
    // Takes an object of the backdrop under a name, to be deleted with the scene (when the world is entered and when
    // the screen goes); false when the screen keeps none (the caller keeps it).
    virtual bool KeepObject(const char* name, LockedObject* object) {
        (void)name;
        (void)object;
        return false;
    }

    uint8_t ready = 0;
    // The slot picked on the screen, -1 for none.
    int8_t selectedSlot = -1;
    // The slot whose model is shown, -1 for none.
    int8_t selectedModelSlot = -1;
};

enum class LobbyScreenKind : int { kLogin, kSystemList, kChatRooms, kCharSelect, kCount };

// Makes a new screen object of one kind (null when it cannot).
using LobbyScreenFactory = AppScreen* (*)();

// Holds the four screens (each null until first made) and the current one.
class LobbyScreenRegistry {
public:
    void SetFactory(LobbyScreenKind kind, LobbyScreenFactory factory);
    bool HasFactory(LobbyScreenKind kind) const;
    // The existing screen, or a new one from the factory; created tells which. Null without a factory or when
    // the factory fails.
    AppScreen* Create(LobbyScreenKind kind, bool* created);
    AppScreen* Get(LobbyScreenKind kind) const;

    LoginScreen* Login() const;
    LobbyScreen* SystemList() const;
    ChatLobbyScreen* ChatRooms() const;
    CharSelectScreen* CharSelect() const;

    AppScreen* Current() const { return current_; }
    void SetCurrent(AppScreen* screen) { current_ = screen; }
    bool IsCurrent(LobbyScreenKind kind) const;

    // Deletes the four screens (each frees its root glyph) and forgets the current one.
    void ReleaseAll();
    // Also forgets the factories (tests).
    void Reset();

private:
    AppScreen* screens_[static_cast<int>(LobbyScreenKind::kCount)] = {};
    LobbyScreenFactory factories_[static_cast<int>(LobbyScreenKind::kCount)] = {};
    AppScreen* current_ = nullptr;
};

LobbyScreenRegistry& LobbyScreens();

// Gives the registry the factories of the login window, the system list, the lobby chat and the character selection,
// for the kinds that have none yet (a test's own factories stay).
void RegisterLobbyScreenFactories();

// The status cell of a system row for its flags and the queue's first and second numbers: the text (cut to size)
// and, as the result, the palette entry of its colour.
int32_t FormatSystemStatus(uint32_t flags, int32_t queueFirst, int32_t queueSecond, char* out, size_t size);
// The "Table.entry" names of the lobby screens' service and action entries still null and "LobbyScreens.<screen>"
// for each screen without a factory, at most capacity of them; the count of all.
int LobbyLinksMissing(const char** names, int capacity);
