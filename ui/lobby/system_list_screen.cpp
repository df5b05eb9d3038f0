// The system list (the lobby screen): the table-built controls moved by the skin file, one row per system with its
// status cell, the description and the release notes of the selected system, and the queue wait.
#include <cstdio>
#include <cstring>
#include <string>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/text_box.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "ui/lobby/lobby_actions.h"
#include "ui/lobby/lobby_controls.h"
#include "ui/lobby/lobby_local.h"
#include "ui/lobby/lobby_screens.h"

namespace {

// Shows the systems as rows of a two-column list box, each row carrying a heap-allocated
// SystemListEntry in its userA. LoadResources creates the controls from the skinned table and
// hooks OnListEvent onto the list. AddServer and SetServerFlags then turn an entry's flags and the
// queue numbers into the text and colour of the cells. Selecting a row copies its description into
// the edit control and loads the notes once, while a double-click goes out through the action
// table. Controls are looked up by id under root each time, not cached.
enum : int32_t {
    kNotesBox = 34,
    kSystemList = 36,
    kDescription = 37,
    kPlayButton = 39,
};

constexpr uint32_t kQueuedFlag = 0x200;
constexpr uint32_t kDesignFlag = 0x4000;
// Tells SetServerFlags to redraw a row with the flags it already has, so a flag word of all ones
// cannot be stored through that call.
constexpr uint32_t kKeepFlags = 0xFFFFFFFFu;
constexpr const char* kNotesName = "Version Notes.rtf";
// Palette entries of the description and notes texts (white in the sample palette).
constexpr int32_t kDescriptionColourEntry = 1;
constexpr int32_t kNotesColourEntry = 1;

// The status of a system by its flags, tested in this order.
struct StatusRow {
    uint32_t flag;
    int32_t lowByte;  // -1: any
    const char* text;
    int32_t paletteEntry;
};
// The first match wins, so the two 0x8000 rows with a low byte must stand before the one that
// takes any. Flags 0x8002 give "Initializing", 0x8005 give "Offline", and 0x1200 give "Locked"
// because 0x1000 is tested before 0x200.
constexpr StatusRow kStatusRows[] = {
    {0x1000, -1, "Locked", 171},      {0x2000, -1, "Disabled", 172}, {0x200, -1, "Queued", 170},
    {0x8000, 2, "Initializing", 175}, {0x8000, 3, "Loading", 176},   {0x8000, -1, "Offline", 174},
};
// Kept out of the table because a flag of 0 can never pass the bit test; StatusOf returns it when
// no row matches.
constexpr StatusRow kOnline = {0, -1, "Online", 170};

const StatusRow& StatusOf(uint32_t flags) {
    for (const StatusRow& row : kStatusRows) {
        if ((flags & row.flag) && (row.lowByte < 0 || static_cast<int32_t>(flags & 0xFF) == row.lowByte))
            return row;
    }
    return kOnline;
}

// One row's system, owned by the row (userC) and freed with it.
struct SystemListEntry {
    int32_t id = 0;
    int32_t userCount = 0;
    uint32_t flags = 0;
    char name[32] = {};
    char description[256] = {};
};

// The list keeps its own pointer in a row's userC: the entry goes in userA.
SystemListEntry* EntryOf(Glyph* row) {
    return reinterpret_cast<SystemListEntry*>(Glyph::GetUserA(row));
}

void ColourCell(Glyph* cell, int32_t entry) {
    int32_t c[4];
    lobby::PaletteRgba(entry, c);
    String::SetColor(cell, c[0], c[1], c[2], c[3]);
}

Glyph* StatusCell(const char* text, int32_t entry) {
    Glyph* cell = String::CreateUniform(text);
    ColourCell(cell, entry);
    return cell;
}

class SystemList final : public LobbyScreen {
public:
    // The built-in positions are loaded first and the skin file then changes them in place, so
    // without a skin path the defaults stand.
    SystemList() : controls_(DefaultLobbyControls()) {
        char path[320];
        if (lobby::SkinFilePath("grfx_lobby.kxp", path, sizeof path))
            LoadLobbySkinFile(lobby::DataDir(), path, controls_.rows);
    }
    // A row holds its entry only as an integer, so the entries have to be deleted here by hand.
    // The handler is taken off the list as well, since OnListEvent works on this screen.
    ~SystemList() override {
        ClearList();
        Glyph::SetHandlerOverride(List(), nullptr);
    }

    Glyph* LoadResources(Glyph* desktop, int flags) override {
        (void)desktop;
        (void)flags;
        int32_t sw = 0, sh = 0;
        Glyph* view = lobby::MakeRoot(&sw, &sh);
        if (!view)
            return nullptr;
        // The table ends at the first row whose present is false. The controls must be created
        // before the lookups by id below can find them.
        for (const LobbyControlDef* row = controls_.rows; row->present; ++row)
            row->Create(view, sw, sh);
        ApplyListSkin(Glyph::FindChildById(view, kNotesBox));
        Glyph* description = Glyph::FindChildById(view, kDescription);
        ApplyListSkin(description);
        int32_t c[4];
        lobby::PaletteRgba(kDescriptionColourEntry, c);
        Edit::SetColor(MLEdit::GetEdit(description), c[0], c[1], c[2], c[3]);
        Glyph::Enable(description, 1);
        Edit::SetWordWrap(MLEdit::GetEdit(description), 1);
        Glyph* list = Glyph::FindChildById(view, kSystemList);
        ListBox::SetColumnCount(list, 2);
        ListBox::SetColumnWidth(list, 0, 220);
        ListBox::SetColumnWidth(list, 1, 140);
        Glyph::Enable(ViewCtrl::GetView(list), 1);
        Glyph::SetHandlerOverride(list, OnListEvent);
        return view;
    }

    void SetBackground() override { lobby::SetRootPicture(root, "background1"); }

    void ClearList() override {
        Glyph* list = List();
        for (int32_t i = 0, n = ListBox::GetRowCount(list); i < n; ++i) {
            Glyph* row = ListBox::GetRow(list, i);
            // Deleting a null entry does nothing, and userA is zeroed at once so that no later
            // look at the row, while DeleteAllRows runs for instance, meets a freed pointer.
            delete EntryOf(row);
            Glyph::SetUserA(row, 0);
        }
        ListBox::DeleteAllRows(list);
    }

    void AddServer(const char* name, int32_t id, int32_t userCount, uint32_t flags, int32_t selectRow,
                   const char* description) override {
        Glyph* list = List();
        if (!list)
            return;
        auto* entry = new SystemListEntry;
        entry->id = id;
        entry->userCount = userCount;
        entry->flags = flags & ~kDesignFlag;
        BoundedCopy(entry->name, name, sizeof entry->name);
        // Without a description the name is used, as already cut to 31 characters and a terminator
        // by the copy above.
        BoundedCopy(entry->description, description ? description : entry->name, sizeof entry->description);
        char status[64];
        const int32_t colour = FormatSystemStatus(entry->flags, queuePosition, queueLength, status, sizeof status);
        Glyph* nameCell = StatusCell(entry->name, colour);
        Glyph* statusCell = StatusCell(status, colour);
        Glyph* row = ListBox::AddRow(list, {nameCell, statusCell});
        // When no row was made, the two cells and the entry still belong to this call and are
        // freed here.
        if (!row) {
            Glyph::Free(nameCell);
            Glyph::Free(statusCell);
            delete entry;
            return;
        }
        // The entry goes in before any selection, so that a selection event for the new row finds
        // its description.
        Glyph::SetUserA(row, reinterpret_cast<intptr_t>(entry));
        // selectRow is an index into the whole list, not a flag for the row just added; a negative
        // value leaves the selection alone.
        if (selectRow >= 0)
            ListBox::SetRowSelected(list, selectRow, 1);
    }

    // Only the stored count changes; no cell shows it. Returns the row's index, or -1 for an
    // unknown id.
    int32_t SetUserCount(int32_t id, int32_t count) override {
        const int32_t index = IndexOf(id);
        if (index >= 0)
            EntryOf(ListBox::GetRow(List(), index))->userCount = count;
        return index;
    }

    int32_t SetServerFlags(int32_t id, uint32_t flags) override {
        const int32_t index = IndexOf(id);
        if (index < 0)
            return -1;
        Glyph* list = List();
        SystemListEntry* entry = EntryOf(ListBox::GetRow(list, index));
        if (flags != kKeepFlags)
            entry->flags = flags;
        char status[64];
        const int32_t colour = FormatSystemStatus(entry->flags, queuePosition, queueLength, status, sizeof status);
        // GetCell takes the column before the row. The name cell only changes colour, while the
        // status cell also gets new text.
        ColourCell(ListBox::GetCell(list, 0, index), colour);
        Glyph* statusCell = ListBox::GetCell(list, 1, index);
        ColourCell(statusCell, colour);
        String::SetText(statusCell, status);
        return index;
    }

    // Redraws the system last chosen through the action table, which need not be the row selected
    // in the list, so that changed queue numbers show up. Without that action the id is -1, and
    // when no row has it nothing happens.
    void RefreshSelectedRow() override {
        const LobbyActions& a = LobbyActionTable();
        SetServerFlags(a.lastChosenSystem ? a.lastChosenSystem() : -1, kKeepFlags);
    }

    // The name handed out points into the row's entry and is valid only until ClearList deletes
    // it. On false the three outputs are left untouched.
    bool GetSelectedSystem(const char** name, uint32_t* flags, int32_t* id) override {
        Glyph* list = List();
        const int32_t index = ListBox::GetSelectedIndex(list);
        const SystemListEntry* entry = index >= 0 ? EntryOf(ListBox::GetRow(list, index)) : nullptr;
        if (!entry)
            return false;
        *name = entry->name;
        *id = entry->id;
        // While no queue wait runs, a queued system may be asked for again.
        *flags = retryCountdown <= 0.0f ? entry->flags & ~kQueuedFlag : entry->flags;
        return true;
    }

    void EnableEnterButton(bool enable) override { Glyph::Enable(Glyph::FindChildById(root, kPlayButton), enable); }
    bool IsEnterButtonEnabled() const override {
        const Glyph* play = Glyph::FindChildById(root, kPlayButton);
        return play && (play->flags & GF_ENABLED);
    }

    // The release notes, read once per name, laid out at the notes width.
    void LoadVersionNotes() {
        if (!root || notesName_ == kNotesName)
            return;
        // Noted before the file is read, so a failed read is not tried again at each selection.
        notesName_ = kNotesName;
        char path[320];
        std::string text;
        if (!lobby::SkinFilePath(kNotesName, path, sizeof path) ||
            !lobby::ReadLobbyNotes(lobby::DataDir(), path, &text))
            return;
        Glyph* notes = Glyph::FindChildById(root, kNotesBox);
        TextBox::Clear(notes);
        int32_t c[4];
        lobby::PaletteRgba(kNotesColourEntry, c);
        TextBox::SetTextColour(notes, c[0], c[1], c[2], c[3]);
        TextBox::SetAltTextColourA(notes, c[0], c[1], c[2], c[3]);
        TextBox::SetAltTextColourB(notes, c[0], c[1], c[2], c[3]);
        TextBox::ClearBackColour(notes);
        int32_t width = 0, height = 0, x = 0, y = 0;
        // The text is laid out at the width in the control table, which is why controls_ is kept
        // after the controls are created.
        LobbyControlDef::GetNotesRect(controls_.rows, &width, &height, &x, &y);
        TextBox::SetText(notes, text.c_str(), width);
    }

private:
    // A null text becomes an empty string, and a long one is cut to size - 1 characters, with the
    // terminator always written.
    static void BoundedCopy(char* out, const char* text, size_t size) {
        std::snprintf(out, size, "%s", text ? text : "");
    }
    Glyph* List() const { return Glyph::FindChildById(root, kSystemList); }
    // Walks the rows in order, so with duplicate ids the first row is the one found. Rows without
    // an entry are passed over.
    int32_t IndexOf(int32_t id) const {
        Glyph* list = List();
        for (int32_t i = 0, n = ListBox::GetRowCount(list); i < n; ++i) {
            const SystemListEntry* entry = EntryOf(ListBox::GetRow(list, i));
            if (entry && entry->id == id)
                return i;
        }
        return -1;
    }

    // The list's handler: a selected row shows its description and the notes, a double-click asks to play; then the
    // list's own handling.
    static int32_t OnListEvent(Glyph* list, GlyphMessage* m) {
        // The handler is static and has no screen of its own, so it asks for the current system
        // list. The descendant test ignores events from a list that is not under that screen's
        // root.
        auto* self = static_cast<SystemList*>(LobbyScreens().SystemList());
        if (self && self->root && m && Glyph::IsDescendantOf(list, self->root)) {
            if (m->code == GM_LIST_SELECTION && m->args[1] >= 0) {
                const SystemListEntry* entry = EntryOf(ListBox::GetRow(list, static_cast<int32_t>(m->args[1])));
                if (entry)
                    MLEdit::SetText(Glyph::FindChildById(self->root, kDescription), entry->description);
                self->LoadVersionNotes();
            } else if (m->code == GM_DOUBLE_CLICK) {
                const LobbyActions& a = LobbyActionTable();
                if (a.enterSelectedSystem)
                    a.enterSelectedSystem();
            }
        }
        // Messages handled above are passed on too, so the list box class still does its own work
        // for a selection or double-click.
        return GlyphClass::CallHandler(ListBoxClassId, list, m);
    }

    LobbyControlTable controls_;
    std::string notesName_;
};

}  // namespace

// Writes the text and returns the palette entry of the same status row, so text and colour cannot
// disagree. The queue numbers are added only when the queued bit is set and queueFirst is above
// zero; otherwise 0x200 alone gives plain "Queued" and entry 170.
int32_t FormatSystemStatus(uint32_t flags, int32_t queueFirst, int32_t queueSecond, char* out, size_t size) {
    const StatusRow& status = StatusOf(flags);
    if ((flags & kQueuedFlag) && queueFirst > 0)
        std::snprintf(out, size, "%s (%d/%d)", status.text, queueSecond, queueFirst);
    else
        std::snprintf(out, size, "%s", status.text);
    return status.paletteEntry;
}

namespace lobby {

// The caller receives a new object. OnListEvent casts the screen from LobbyScreens().SystemList()
// to this class without a check, so that slot must hold a screen made here.
AppScreen* MakeSystemListScreen() {
    return new SystemList;
}

}  // namespace lobby
