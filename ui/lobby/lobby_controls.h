// The lobby's control table (one row per control of the system list), the skin file that moves and sizes its rows,
// and the builder that makes a control from a row on the 800 x 600 layout. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gui/glyph_class.h"

struct Glyph;
struct VFDIR;

enum class LobbyControlKind : int32_t {
    kButton = 0,
    kString = 1,
    kListBox = 2,
    kTextBox = 3,
    kSLEdit = 4,
    kCheckBox = 5,
    kCombobox = 6,
    kMLEdit = 7,
    kLabel = 8,
    kSimpleCombobox = 9,  // 10 and above: String
};

struct LobbyControlDef {
    const char* name;  // the key of the skin file
    LobbyControlKind kind;
    int32_t id;
    int32_t width, height;
    int32_t x, y;
    const char* text;        // initial text, or null
    uint8_t tooltip;         // the tab stop: the control joins the focus chain in use (no row asks for one)
    const char* skin;        // a Button's picture base name, or null
    const char* secondSkin;  // or null
    uint8_t scaleSize;       // size times screen width / 800 and height / 600
    uint8_t scalePosition;   // position likewise
    GlyphHandlerFn handler;  // handler override (the inner Edit of SLEdit and MLEdit), or null
    uint8_t present;         // 1 for a real row; the table ends at a row of 0

    // Makes the row's control under parent for a screen of screenWidth x screenHeight; null when it cannot.
    Glyph* Create(Glyph* parent, int32_t screenWidth, int32_t screenHeight) const;
    // Every row of the table whose name equals name ignoring case takes the four values. A Button keeps the size of
    // its pictures whatever the skin says.
    static void ApplySkin(LobbyControlDef* table, const char* name, int32_t width, int32_t height, int32_t x,
                          int32_t y);
    // The "Notes Textbox" row's width, height, x, y (width 312 when the row is missing).
    static void GetNotesRect(const LobbyControlDef* table, int32_t* width, int32_t* height, int32_t* x, int32_t* y);
    // The kind of the first row with the control id; kButton (0) when none.
    static LobbyControlKind KindOf(const LobbyControlDef* table, int32_t id);
    // The skin file of the table: "VERSION 5", then one CONTROLWHXY line per row with its stored (unscaled) values.
    static std::string LayoutText(const LobbyControlDef* table);
    // Writes LayoutText to the file; false when it cannot be written.
    static bool WriteLayout(const LobbyControlDef* table, const char* path);
};

// The controls the keyboard focus moves through, in the order they were registered. One chain exists for the run; a
// screen registers its controls, makes the chain current and resets it when it goes. Main thread only.
class FocusChain {
public:
    static constexpr int kEntries = 128;
    struct Entry {
        Glyph* glyph;
        int32_t value;
        int32_t skip;  // 1: passed over when the focus moves
        GlyphHandlerFn savedHandler;
    };

    virtual ~FocusChain() = default;
    // Gives the glyph the keyboard focus (the current desktop's).
    virtual void FocusEntry(Glyph* glyph);

    // Every control gets its own handler back; the chain is emptied.
    void Reset();
    // The control (the inner edit of an SLEdit or MLEdit) joins the chain; its handler becomes OnMessage. False
    // when the chain is full.
    bool Register(Glyph* control, int32_t value);
    // To the next (or previous) entry not skipped, wrapping; the focus stays when every other entry is skipped.
    void MoveFocus(bool forward);
    void FocusValue(int32_t value);
    void FocusIndex(int32_t index);
    void SetSkipByValue(int32_t value, int32_t flag);
    void SetSkipByIndex(int32_t index, int32_t flag);
    void SetSkipByGlyph(const Glyph* glyph, int32_t flag);
    // The handler of registered controls: the focus gained makes the entry current; the message then goes to the
    // control's own handler (or its class).
    static int32_t OnMessage(Glyph* glyph, GlyphMessage* message);

    // The chain in use (null: none) and the one of the run.
    static FocusChain* Current();
    static void SetCurrent(FocusChain* chain);
    static FocusChain& Instance();

    Entry entries[kEntries] = {};
    int32_t count = 0;
    int32_t current = 0;

private:
    Entry* Find(const Glyph* glyph);
};

// The rows of the system list in a fresh copy (kLobbyControlRows real rows and the end row).
inline constexpr int kLobbyControlRows = 7;
struct LobbyControlTable {
    LobbyControlDef rows[kLobbyControlRows + 1];
};
LobbyControlTable DefaultLobbyControls();

// Reads a lobby skin file (lines CONTROLWHXY "row name" width height x y) into the table: lines with fewer than four
// numbers, other keywords and other words change nothing. A file that cannot be opened leaves the table as it was.
// dir is searched after loose files.
void LoadLobbySkinFile(VFDIR* dir, const char* path, LobbyControlDef* table);
