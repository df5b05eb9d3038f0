// The lobby control table, its skin file reader and the control builder.
#include "ui/lobby/lobby_controls.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/lexer.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/simple_combo_box.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "ui/lobby/lobby_local.h"

namespace {

using K = LobbyControlKind;

// name, kind, id, width, height, x, y, text, tooltip, skin, second skin, scale size, scale position, handler, present
constexpr LobbyControlDef kRows[kLobbyControlRows + 1] = {
    {"Notes Label", K::kLabel, 31, 200, 20, 106, 65, "", 0, nullptr, nullptr, 0, 1, nullptr, 1},
    {"Dimensions Label", K::kLabel, 32, 200, 20, 470, 96, "", 0, nullptr, nullptr, 0, 1, nullptr, 1},
    {"Notes Textbox", K::kTextBox, 34, 312, 355, 58, 86, nullptr, 0, nullptr, nullptr, 1, 1, nullptr, 1},
    {"Games ListBox", K::kListBox, 36, 360, 224, 440, 120, nullptr, 0, nullptr, nullptr, 0, 1, nullptr, 1},
    {"Description Edit", K::kMLEdit, 37, 360, 88, 456, 358, nullptr, 0, nullptr, nullptr, 0, 1, nullptr, 1},
    {"Play Game Button", K::kButton, 39, 0, 0, 112, 524, nullptr, 0, "play", "", 0, 1, nullptr, 1},
    {"Logout Button", K::kButton, 40, 0, 0, 382, 524, nullptr, 0, "logout", "", 0, 1, nullptr, 1},
    {nullptr, K::kButton, 0, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, 0, 0, nullptr, 0},
};

// The numbers are the codes V3D_LexGetWord answers for these words, so the first must stay equal
// to kControlWhxy. VERSION has a code but no branch in LoadLobbySkinFile, which reads past it and
// its number.
constexpr V3DKEYWORD kSkinKeywords[] = {{"CONTROLWHXY", 1}, {"VERSION", 2}, {"", -1}};
constexpr int kControlWhxy = 1;
// The row names of a skin line hold at most 256 characters.
constexpr int kSkinNameSize = 257;
// Skin values beyond this are refused as the line's numbers (the layout scales them further).
constexpr long kSkinValueLimit = 100000;

int32_t ClassOf(LobbyControlKind kind) {
    switch (kind) {
        case K::kButton:
            return ButtonClassId;
        case K::kListBox:
            return ListBoxClassId;
        case K::kTextBox:
            return TextBoxClassId;
        case K::kSLEdit:
            return SLEditClassId;
        case K::kCheckBox:
            return CheckBoxClassId;
        case K::kCombobox:
            return ComboboxClassId;
        case K::kMLEdit:
            return MLEditClassId;
        case K::kLabel:
            return LabelClassId;
        case K::kSimpleCombobox:
            return SimpleComboboxClassId;
        default:
            return StringClassId;
    }
}

// Skin names in the rows may be null or "", and both mean that there is none.
bool IsEmpty(const char* s) {
    return !s || !s[0];
}

// The next number of a skin line: an optional minus sign, then a word of digits. Anything else is left unread
// (pushed back) and the line is refused.
bool ReadNumber(V3DLEXER* lexer, int32_t* value) {
    char word[V3D_LEX_WORD_SIZE];
    // The word is only looked at until it has passed the checks. If a line is short of numbers,
    // the next CONTROLWHXY therefore stays unread and LoadLobbySkinFile still sees it as the start
    // of a line. A minus sign already taken is not put back.
    int code = V3D_LexPeekWord(lexer, word);
    bool negative = false;
    if (code == V3D_LEX_MINUS) {
        V3D_LexGetWord(lexer, nullptr, 0);
        negative = true;
        code = V3D_LexPeekWord(lexer, word);
    }
    if (code != V3D_LEX_UNKNOWN_WORD || !word[0])
        return false;
    for (const char* p = word; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    V3D_LexGetWord(lexer, nullptr, 0);
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number. The limit itself is accepted: 100000 and -100000 pass, 100001 does
    // not.
    errno = 0;
    const long n = std::strtol(word, nullptr, 10);
    if (errno == ERANGE || n > kSkinValueLimit)
        return false;
    *value = static_cast<int32_t>(negative ? -n : n);
    return true;
}

// One CONTROLWHXY line after its keyword.
void ReadControlLine(V3DLEXER* lexer, LobbyControlDef* table) {
    char ch = 0;
    if (V3D_LexGetChar(lexer, &ch) != V3D_LEX_QUOTE)
        return;
    char name[kSkinNameSize] = "";
    if (V3D_LexGetString(lexer, name, sizeof name, V3D_LEX_QUOTE, 0, 1) != V3D_LEX_TEXT)
        return;
    // The order is width, height, x, y. All four are read before the table is touched, so a line
    // that breaks off at the third number leaves its row as it was.
    int32_t values[4];
    for (int32_t& value : values)
        if (!ReadNumber(lexer, &value))
            return;
    LobbyControlDef::ApplySkin(table, name, values[0], values[1], values[2], values[3]);
}

}  // namespace

// Answers a separate copy that a skin can change without touching the defaults. The copy includes
// the closing row, whose present of 0 is what ends the loops over a table.
LobbyControlTable DefaultLobbyControls() {
    LobbyControlTable table;
    std::memcpy(table.rows, kRows, sizeof kRows);
    return table;
}

// Turns a row in 800 x 600 coordinates into a control. On a 1600 x 1200 screen the notes box,
// which scales size and position, goes from 312 x 355 at 58, 86 to 624 x 710 at 116, 172. The
// games list scales its position only: it moves to 880, 240 and stays 360 x 224.
Glyph* LobbyControlDef::Create(Glyph* parent, int32_t screenWidth, int32_t screenHeight) const {
    const bool button = kind == K::kButton;
    // A Button takes the size of its pictures.
    int32_t w = button ? 0 : width;
    int32_t h = button ? 0 : height;
    if (scaleSize && !button) {
        w = lobby::ScaleX(w, screenWidth);
        h = lobby::ScaleY(h, screenHeight);
    }
    const int32_t px = scalePosition ? lobby::ScaleX(x, screenWidth) : x;
    const int32_t py = scalePosition ? lobby::ScaleY(y, screenHeight) : y;
    // The two edit kinds are created without text and get it through MLEdit::SetText further down.
    // Their handler likewise goes on the inner edit and not on the outer control.
    const bool textual = kind == K::kSLEdit || kind == K::kMLEdit;
    Glyph* g = CreateControl(parent, ClassOf(kind), w, h, px, py, id, textual ? nullptr : text,
                             IsEmpty(skin) ? nullptr : skin, nullptr);
    if (!g)
        return nullptr;
    if (handler)
        Glyph::SetHandlerOverride(textual ? MLEdit::GetEdit(g) : g, handler);
    if (button && (IsEmpty(skin) || IsEmpty(secondSkin)))
        Edit::SetColor(Button::GetLabel(g), 255, 255, 255, 255);
    if (textual && text)
        MLEdit::SetText(g, text);
    // Registration has to follow the handler override above: Register saves the handler it finds
    // and puts OnMessage in its place. In the other order the row's handler would replace
    // OnMessage, and the chain would no longer see the control's messages.
    FocusChain* chain = FocusChain::Current();
    if (tooltip && chain && chain->count < FocusChain::kEntries)
        chain->Register(g, id);
    // For the two combo kinds the row's size is also given to the list part.
    if (kind == K::kCombobox)
        Glyph::Resize(Combobox::GetListBox(g), w, h);
    else if (kind == K::kSimpleCombobox)
        SimpleCombobox::SetListSize(g, w, h);
    return g;
}

// The first row with the id decides. An unknown id also answers kButton, so the result does not
// tell whether the row exists.
LobbyControlKind LobbyControlDef::KindOf(const LobbyControlDef* table, int32_t id) {
    for (const LobbyControlDef* row = table; row && row->present; ++row)
        if (row->id == id)
            return row->kind;
    return K::kButton;
}

// Writes the lines that LoadLobbySkinFile reads, with the row's unscaled numbers, for example
// CONTROLWHXY "Games ListBox" 360 224 440 120.
std::string LobbyControlDef::LayoutText(const LobbyControlDef* table) {
    std::string out = "VERSION 5\n";
    char line[512];
    for (const LobbyControlDef* row = table; row && row->present; ++row) {
        // 512 bytes hold the longest name the reader takes, 256 characters, together with the
        // keyword and four numbers of any int32 value.
        std::snprintf(line, sizeof line, "CONTROLWHXY \"%s\" %d %d %d %d\n", row->name ? row->name : "", row->width,
                      row->height, row->x, row->y);
        out += line;
    }
    return out;
}

bool LobbyControlDef::WriteLayout(const LobbyControlDef* table, const char* path) {
    std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
    if (!file)
        return false;
    const std::string text = LayoutText(table);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first in the test so that the file is closed even after a short write. Its
    // result counts because buffered bytes may fail to reach the disk only at that point.
    return std::fclose(file) == 0 && written;
}

// Names match without regard to case. The loop does not stop at a match, so each row with that
// name takes the values, and an unknown name changes nothing.
void LobbyControlDef::ApplySkin(LobbyControlDef* table, const char* name, int32_t width, int32_t height, int32_t x,
                                int32_t y) {
    if (!table || !name)
        return;
    for (LobbyControlDef* row = table; row->present; ++row) {
        if (!row->name || strcasecmp(row->name, name) != 0)
            continue;
        row->width = width;
        row->height = height;
        row->x = x;
        row->y = y;
    }
}

// Gives the row's numbers unscaled, including any a skin has set. The exact-case comparison still
// works after a skin was applied, because ApplySkin leaves the row's own name alone. Without such
// a row the answer is 312 wide and 0 for the rest.
void LobbyControlDef::GetNotesRect(const LobbyControlDef* table, int32_t* width, int32_t* height, int32_t* x,
                                   int32_t* y) {
    *width = 312;
    *height = 0;
    *x = 0;
    *y = 0;
    for (const LobbyControlDef* row = table; row && row->present; ++row) {
        if (row->name && std::strcmp(row->name, "Notes Textbox") == 0) {
            *width = row->width;
            *height = row->height;
            *x = row->x;
            *y = row->y;
            return;
        }
    }
}

// Lays a skin file over the rows already in the table. A file that cannot be opened leaves them
// all as they are, and rows the file does not name keep their values. When a name occurs twice,
// the later line wins.
void LoadLobbySkinFile(VFDIR* dir, const char* path, LobbyControlDef* table) {
    V3DLEXER* lexer = V3D_LexOpen(dir, path, kSkinKeywords);
    if (!lexer)
        return;
    V3D_LexSetDelimiters(lexer, " \n");
    for (;;) {
        const int code = V3D_LexGetWord(lexer, nullptr, 0);
        if (code == V3D_LEX_END)
            break;
        if (code == kControlWhxy)
            ReadControlLine(lexer, table);
    }
    V3D_LexClose(lexer);
}

// ---- The focus chain -----------------------------------------------------------------------------------------------

namespace {
// Not owned. Null until SetCurrent is called; Instance() does not make its chain the current one.
FocusChain* g_currentChain = nullptr;
}

FocusChain* FocusChain::Current() {
    return g_currentChain;
}

void FocusChain::SetCurrent(FocusChain* chain) {
    g_currentChain = chain;
}

FocusChain& FocusChain::Instance() {
    static FocusChain chain;
    return chain;
}

void FocusChain::FocusEntry(Glyph* glyph) {
    if (Glyph* desktop = Desktop::GetCurrent())
        Desktop::SetFocus(desktop, glyph);
}

FocusChain::Entry* FocusChain::Find(const Glyph* glyph) {
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].glyph == glyph)
            return &entries[i];
    return nullptr;
}

// Gives the controls their earlier handlers back, then empties the chain. The handlers must go
// back first, since clearing an entry loses both the glyph and its saved handler. The recorded
// glyphs must still exist at this point.
void FocusChain::Reset() {
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].glyph)
            Glyph::SetHandlerOverride(entries[i].glyph, entries[i].savedHandler);
    for (Entry& e : entries)
        e = Entry{};
    count = current = 0;
}

bool FocusChain::Register(Glyph* control, int32_t value) {
    if (!control || count >= kEntries)
        return false;
    const int32_t cls = Glyph::GetClassId(control);
    // For the edit kinds the inner edit is recorded, so later lookups have to pass that glyph and
    // not the outer control.
    Glyph* glyph = cls == SLEditClassId || cls == MLEditClassId ? MLEdit::GetEdit(control) : control;
    if (!glyph)
        return false;
    // The old handler must be read before OnMessage is installed below. Otherwise the entry would
    // save OnMessage itself, which would then call itself without end.
    entries[count] = {glyph, value, 0, Glyph::GetHandlerOverride(glyph)};
    ++count;
    Glyph::SetHandlerOverride(glyph, OnMessage);
    return true;
}

// Steps to the next entry that is not skipped, wrapping at both ends. With four entries and
// current 3, forward goes to 0, or to 1 when 0 is skipped; backward from 0 goes to 3.
void FocusChain::MoveFocus(bool forward) {
    if (count <= 0)
        return;
    const int32_t start = current;
    const int32_t step = forward ? 1 : -1;
    int32_t i = current;
    // The test against start ends the search when all the other entries are skipped. Focus then
    // goes to the starting entry again, even if that one is skipped too.
    do {
        i += step;
        if (i < 0)
            i = count - 1;
        else if (i >= count)
            i = 0;
    } while (entries[i].skip && i != start);
    current = i;
    FocusEntry(entries[i].glyph);
}

// Goes to the first entry with the value. The skip flag is not consulted here or in FocusIndex; it
// holds back only MoveFocus and the tracking in OnMessage.
void FocusChain::FocusValue(int32_t value) {
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].value == value) {
            if (entries[i].glyph) {
                current = i;
                FocusEntry(entries[i].glyph);
            }
            return;
        }
}

void FocusChain::FocusIndex(int32_t index) {
    if (index < 0 || index >= count || !entries[index].glyph)
        return;
    current = index;
    FocusEntry(entries[index].glyph);
}

void FocusChain::SetSkipByValue(int32_t value, int32_t flag) {
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].value == value) {
            // Only a flag of exactly 1 sets the skip; any other number clears it. The two setters
            // below follow the same rule.
            entries[i].skip = flag == 1;
            return;
        }
}

void FocusChain::SetSkipByIndex(int32_t index, int32_t flag) {
    if (index >= 0 && index < count)
        entries[index].skip = flag == 1;
}

void FocusChain::SetSkipByGlyph(const Glyph* glyph, int32_t flag) {
    if (Entry* e = Find(glyph))
        e->skip = flag == 1;
}

// Stands in front of each registered control's handler, notes focus changes and passes the message
// on, to the saved handler if there was one and otherwise to the control's class.
int32_t FocusChain::OnMessage(Glyph* glyph, GlyphMessage* message) {
    FocusChain* chain = Current();
    Entry* entry = chain ? chain->Find(glyph) : nullptr;
    if (!entry) {
        // Not in the chain in use: the control's class handles it.
        return GlyphClass::CallHandler(Glyph::GetClassId(glyph), glyph, message);
    }
    // Keeps current in step when focus arrives by another way than MoveFocus, so the next move
    // starts from the control in use. A skipped entry leaves current alone, and moves go on from
    // the last one recorded.
    if (message->code == GM_FOCUS_GAINED && !entry->skip)
        chain->current = int32_t(entry - chain->entries);
    if (entry->savedHandler)
        return entry->savedHandler(glyph, message);
    return GlyphClass::CallHandler(Glyph::GetClassId(glyph), glyph, message);
}
