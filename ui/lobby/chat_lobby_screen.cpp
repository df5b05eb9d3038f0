// The lobby chat: the chat rooms (the first one listed is entered), the users of the room, the transcript and the
// typed line.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "ui/lobby/lobby_actions.h"
#include "ui/lobby/lobby_local.h"
#include "ui/lobby/lobby_screens.h"

namespace {

// Runs a chat view on a control tree built from a fixed table, whose ids are how the methods find
// their controls again. Room and user rows carry heap entries, and lookups by id walk the rows, so
// the lists themselves are the store of rooms and users. LoadResources builds the view, InitLists
// dresses it and adds sample rows when offline, and room, user and line events then change the
// lists and the transcript. Outgoing steps go through optional entries of the action table. The
// joined flag decides whether a newly added room is also entered.
enum : int32_t {
    kTranscript = 54,
    kInputLine = 55,
    kSendButton = 56,
    kRoomList = 57,
    kUserList = 58,
    kBackButton = 59,
};

// The typed line's longest text (the chat line of message 704 holds 256 bytes).
constexpr int kLineSize = 256;

const lobby::ScreenControl kControls[] = {
    {kTranscript, &MLEditClassId, 484, 380, 74, 58, nullptr, nullptr, false},
    {kInputLine, &SLEditClassId, 374, 24, 92, 448, nullptr, nullptr, false},
    {kSendButton, &ButtonClassId, 0, 0, 482, 450, nullptr, "send", false},
    {kRoomList, &ListBoxClassId, 126, 118, 583, 74, nullptr, nullptr, false},
    {kUserList, &ListBoxClassId, 134, 118, 590, 274, nullptr, nullptr, false},
    {kBackButton, &ButtonClassId, 0, 0, 260, 524, nullptr, "back", false},
};

// Per room row and per user row (in the row's userA: the list keeps its own pointer in userC); freed with the row.
struct ChatRoomEntry {
    int32_t id;
    // Stored beside the row only: the row's text is the room name, so changing the count or the
    // flags does not alter what the list shows.
    int32_t userCount;
    int32_t flags;
};

struct ChatUserEntry {
    // Both halves are compared together; a user is found only when the two match.
    int32_t idLow;
    int32_t idHigh;
    int32_t reserved;
    char name[128];
};

// userA is a plain integer, so Entry must be the type the list was filled with: ChatRoomEntry for
// kRoomList, ChatUserEntry for kUserList. The wrong one would read and delete the memory as
// another type.
template <typename Entry>
Entry* EntryAt(Glyph* list, int32_t index) {
    return reinterpret_cast<Entry*>(Glyph::GetUserA(ListBox::GetRow(list, index)));
}

// A white one-cell row carrying the entry; false (entry freed) when the row cannot be made.
template <typename Entry>
bool AddEntryRow(Glyph* list, const char* text, Entry* entry) {
    Glyph* cell = String::CreateUniform(text);
    String::SetColor(cell, 255, 255, 255, 255);
    Glyph* row = ListBox::AddRow(list, {cell});
    if (!row) {
        // Without a row nothing holds the cell or the entry, so both go here and the caller must
        // not touch the entry afterwards.
        Glyph::Free(cell);
        delete entry;
        return false;
    }
    Glyph::SetUserA(row, reinterpret_cast<intptr_t>(entry));
    return true;
}

template <typename Entry>
void DeleteEntryRow(Glyph* list, int32_t index) {
    // The entry goes first because it is reached through the row; once the row is deleted, the
    // index names another row or none.
    delete EntryAt<Entry>(list, index);
    ListBox::DeleteRow(list, index);
}

template <typename Entry>
void DeleteEntryRows(Glyph* list) {
    for (int32_t i = 0, n = ListBox::GetRowCount(list); i < n; ++i)
        delete EntryAt<Entry>(list, i);
    ListBox::DeleteAllRows(list);
}

class ChatLobby final : public ChatLobbyScreen {
public:
    // The entries can only be reached through their rows, so both list controls must still exist
    // when this runs.
    ~ChatLobby() override {
        DeleteEntryRows<ChatRoomEntry>(Control(kRoomList));
        DeleteEntryRows<ChatUserEntry>(Control(kUserList));
    }

    Glyph* LoadResources(Glyph* desktop, int flags) override {
        (void)desktop;
        (void)flags;
        Glyph* view = lobby::BuildScreen(kControls, std::size(kControls));
        if (!view)
            return nullptr;
        ApplyListSkin(Glyph::FindChildById(view, kTranscript));
        return view;
    }

    void InitLists() override {
        if (!root)
            return;
        lobby::SetRootPicture(root, "background3");
        Glyph* transcript = Control(kTranscript);
        if (Services().resetControlTint) {
            Services().resetControlTint(transcript);
            Services().resetControlTint(Control(kInputLine));
        }
        Glyph::Enable(ViewCtrl::GetView(transcript), 1);
        const LobbyActions& a = LobbyActionTable();
        if (a.online && a.online())
            return;
        // Offline the screen shows what it would look like.
        SetRoom("Test 1", 1, 100, 0);
        // With joined still 0, the first sample is selected and entered like a real room; this
        // second one finds joined set and is only listed.
        SetRoom("Test 2", 2, 100, 0);
        UserEntered("Tester", 1, 1);
    }

    // Leaves joined as it is, so rooms listed again after a clear do not cause another entry
    // request.
    void ClearRooms() override { DeleteEntryRows<ChatRoomEntry>(Control(kRoomList)); }

    void SetRoom(const char* name, int32_t id, int32_t userCount, int32_t flags) override {
        Glyph* rooms = Control(kRoomList);
        if (!rooms || !AddEntryRow(rooms, name ? name : "", new ChatRoomEntry{id, userCount, flags}))
            return;
        if (joined)
            return;
        // The first room added is the one the player enters.
        joined = 1;
        // The new row is the last one, hence count - 1: index 0 in a list that was empty.
        ListBox::SetRowSelected(rooms, ListBox::GetRowCount(rooms) - 1, 1);
        const LobbyActions& a = LobbyActionTable();
        if (a.sendChatEntry)
            a.sendChatEntry(id);
    }

    // Returns -1 for an id that is not listed. Removing the entered room keeps joined set, so the
    // next room added is not entered in its place.
    int32_t RemoveRoom(int32_t id) override {
        const int32_t index = RoomIndex(id);
        if (index >= 0)
            DeleteEntryRow<ChatRoomEntry>(Control(kRoomList), index);
        return index < 0 ? -1 : 0;
    }

    int32_t SetRoomUsers(int32_t id, int32_t value) override {
        const int32_t index = RoomIndex(id);
        if (index < 0)
            return -1;
        EntryAt<ChatRoomEntry>(Control(kRoomList), index)->userCount = value;
        return 0;
    }

    int32_t SetRoomFlags(int32_t id, int32_t value) override {
        const int32_t index = RoomIndex(id);
        if (index < 0)
            return -1;
        EntryAt<ChatRoomEntry>(Control(kRoomList), index)->flags = value;
        return 0;
    }

    void AddLine(int32_t id, int32_t id2, const char* text) override {
        Glyph* transcript = lobby::InnerEdit(Control(kTranscript));
        if (!transcript)
            return;
        // After UserEntered("Tester", 1, 1), the call AddLine(1, 1, "hi") appends "Tester: hi" and
        // a line break, unless 1, 1 is the account's own pair, which takes the own chat name.
        const std::string line = std::string(SenderName(id, id2)) + ": " + (text ? text : "") + "\n";
        // Text goes in at the caret, so without this step a line could land inside earlier ones.
        Edit::CaretToTextEnd(transcript);
        Edit::InsertText(transcript, line.c_str());
    }

    void UserEntered(const char* name, int32_t id, int32_t id2) override {
        Glyph* users = Control(kUserList);
        if (!users)
            return;
        auto* entry = new ChatUserEntry{id, id2, 0, {}};
        // The name is cut to 127 characters and a terminator, and the row is made from this copy,
        // so a longer name is also shown cut.
        std::snprintf(entry->name, sizeof entry->name, "%s", name ? name : "");
        if (AddEntryRow(users, entry->name, entry))
            ListBox::SetRowSelected(users, ListBox::GetRowCount(users) - 1, 1);
    }

    void UserLeft(int32_t id, int32_t id2) override {
        const int32_t index = UserIndex(id, id2);
        if (index >= 0)
            DeleteEntryRow<ChatUserEntry>(Control(kUserList), index);
    }

    // Returns 0 when no row is selected, the same value a room with id 0 would give.
    int32_t SelectedRoom() const override {
        Glyph* rooms = Control(kRoomList);
        const int32_t index = ListBox::GetSelectedIndex(rooms);
        const ChatRoomEntry* entry = index >= 0 ? EntryAt<ChatRoomEntry>(rooms, index) : nullptr;
        return entry ? entry->id : 0;
    }

    bool IsLineEdit(const Glyph* glyph) const override {
        const Glyph* line = Control(kInputLine);
        // The input control counts both by its outer glyph and by the edit inside it.
        return glyph && line && (glyph == line || glyph == MLEdit::GetEdit(line));
    }

    void SendTypedLine() override {
        Glyph* input = Control(kInputLine);
        if (!input)
            return;
        char text[kLineSize];
        lobby::FirstLine(input, text, sizeof text);
        if (!text[0])
            return;
        const LobbyActions& a = LobbyActionTable();
        // Offline nothing comes back: the line is shown at once.
        if (!(a.online && a.online())) {
            // The own pair lets SenderName pick the own chat name. Without accountPair, 0, 0 is
            // looked up among the users and gives "unknown" if no row has it.
            int32_t low = 0, high = 0;
            if (a.accountPair)
                a.accountPair(&low, &high);
            AddLine(low, high, text);
        }
        if (a.sendChatLine)
            a.sendChatLine(text);
        // The field is emptied even when no send entry is set; an empty line has already returned
        // above.
        MLEdit::SetText(input, "");
    }

    void LeaveRooms() override {
        const LobbyActions& a = LobbyActionTable();
        if (a.sendLeaveChat)
            a.sendLeaveChat();
        // Lets the first room of the next listing be entered again.
        joined = 0;
        DeleteEntryRows<ChatRoomEntry>(Control(kRoomList));
        DeleteEntryRows<ChatUserEntry>(Control(kUserList));
    }

private:
    Glyph* Control(int32_t id) const { return Glyph::FindChildById(root, id); }

    int32_t RoomIndex(int32_t id) const {
        Glyph* rooms = Control(kRoomList);
        for (int32_t i = 0, n = ListBox::GetRowCount(rooms); i < n; ++i)
            if (const ChatRoomEntry* entry = EntryAt<ChatRoomEntry>(rooms, i); entry && entry->id == id)
                return i;
        return -1;
    }

    int32_t UserIndex(int32_t low, int32_t high) const {
        Glyph* users = Control(kUserList);
        for (int32_t i = 0, n = ListBox::GetRowCount(users); i < n; ++i)
            if (const ChatUserEntry* e = EntryAt<ChatUserEntry>(users, i); e && e->idLow == low && e->idHigh == high)
                return i;
        return -1;
    }

    // The own name for the account's own ids, else the user row's name, else "unknown".
    const char* SenderName(int32_t low, int32_t high) const {
        const LobbyActions& a = LobbyActionTable();
        int32_t ownLow = 0, ownHigh = 0;
        if (a.accountPair) {
            a.accountPair(&ownLow, &ownHigh);
            if (low == ownLow && high == ownHigh) {
                const char* own = a.chatName ? a.chatName() : nullptr;
                return own ? own : "";
            }
        }
        const int32_t index = UserIndex(low, high);
        // The name points into the row's entry and lasts only until that row is deleted; AddLine
        // copies it into its own string at once.
        return index >= 0 ? EntryAt<ChatUserEntry>(Control(kUserList), index)->name : "unknown";
    }
};

}  // namespace

namespace lobby {

AppScreen* MakeChatLobbyScreen() {
    return new ChatLobby;
}

}  // namespace lobby
