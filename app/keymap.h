// KeyMap: the client's key bindings, the key-binding files, key dispatch, the held-action test and key texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/input_actions.h"
#include "core/singleton.h"

struct VFDIR;

// Modifier bits of a binding.
enum KeyModifier : uint16_t {
    kKeyModAlt = 1,
    kKeyModCtrl = 2,
    kKeyModShift = 4,
};

// Key code in the high 16 bits, modifier mask in the low 16 bits.
using KeyBinding = uint32_t;
constexpr KeyBinding MakeKeyBinding(uint16_t key, uint16_t modifiers) {
    return (uint32_t(key) << 16) | modifiers;
}
constexpr uint16_t BindingKey(KeyBinding binding) {
    return uint16_t(binding >> 16);
}
constexpr uint16_t BindingModifiers(KeyBinding binding) {
    return uint16_t(binding & 0xFFFF);
}

// Pseudo key codes of the mouse wheel.
constexpr uint16_t kKeyWheelUp = 0x102;
constexpr uint16_t kKeyWheelDown = 0x103;

// What one key is bound to under each of the 8 modifier combinations.
struct KeySlot {
    int32_t action[8] = {};     // 0: nothing bound
    uint8_t isDefault[8] = {};  // set when the binding came from the defaults
};

// One registered action. Copies own their texts.
struct ActionInfo {
    ActionInfo() = default;
    ActionInfo(const std::string& name, const std::string& category, ActionHandlerFn handler,
               ActionConditionFn condition)
        : name(name), category(category), handler(handler), condition(condition) {}
    std::string name;
    std::string category;
    ActionHandlerFn handler = nullptr;      // null: a press runs nothing
    ActionConditionFn condition = nullptr;  // never null inside a KeyMap
};

// The always-true listing predicate stored for a registration without one.
bool ActionAlwaysListed(int32_t actionId);

// Main thread only. A key k with modifier combination c (0..7) is bound to at most one action; a binding (k, c)
// is in action a's current list exactly when the slot of k holds a at c (UnbindUserKey excepted).
class KeyMap : public velmora::Singleton<KeyMap> {
public:
    KeyMap();
    ~KeyMap() override;

    // The first registration of an id wins; a null condition becomes ActionAlwaysListed.
    void RegisterAction(int32_t id, const std::string& name, const std::string& category, ActionHandlerFn handler,
                        ActionConditionFn condition);

    // Start-up: registers the action table, loads both binding files (LoadBindings) and adds the modifier
    // variants of Activate, Zoom In and Zoom Out. dataDir is the mounted "data.yfs" or null.
    void StartUp(VFDIR* dataDir);
    // Clears the bindings and defaults, reads the default file from dataDir and, only when that worked, the
    // user file. False when the default file could not be opened.
    bool LoadBindings(VFDIR* dataDir);
    // Binds Activate with Shift, and Zoom In / Zoom Out with Alt, on the key of their first binding when that
    // combination is free. Not written to the user file.
    void AddModifierVariants();
    // Reads one binding file (dir null: a loose file, resolved against the disk). False only when it cannot be
    // opened; bad lines are skipped.
    bool LoadKeymapFile(const char* fileName, VFDIR* dir, bool isDefault);
    void ClearBindings();
    void ClearDefaults();
    // ClearBindings, ClearDefaults and the two files as LoadBindings reads them.
    void Reload(VFDIR* dataDir);
    // Writes the user file (every action whose bindings differ from its defaults), CR LF line ends. False when
    // the file cannot be created.
    bool SaveUserKeymap();
    // The user binding file ("Settings\keymap.ini" under the working folder by default).
    void SetUserKeymapPath(const std::string& path) { userPath_ = path; }
    const std::string& GetUserKeymapPath() const { return userPath_; }

    // Binding primitives.
    bool BindKey(int32_t a, uint16_t k, uint16_t c, bool isDefault);
    void AddBinding(int32_t a, KeyBinding binding);
    void AddDefaultBinding(int32_t a, KeyBinding binding);
    void BindUser(int32_t a, uint16_t k, uint16_t c);
    void BindDefault(int32_t a, uint16_t k, uint16_t c);
    void UnbindAction(int32_t a);
    void UnbindKey(uint16_t k, uint16_t c);
    void UnbindUserKey(uint16_t k, uint16_t c);
    void RestoreActionDefaults(int32_t a);
    void RestoreAllDefaults();

    // Queries.
    int32_t GetActionForKey(uint16_t k, uint16_t c) const;
    bool GetBinding(int32_t a, int index, uint16_t* k, uint16_t* c) const;
    bool GetDefaultBinding(int32_t a, int index, uint16_t* k, uint16_t* c) const;
    int GetBindingCount(int32_t a) const;
    int GetDefaultBindingCount(int32_t a) const;
    int CountDefaultBindingsInUse(int32_t a) const;
    bool IsBindingDefault(int32_t a, int index) const;
    bool HasDefaultBinding(int32_t a, uint16_t k, uint16_t c) const;
    bool HasUserBinding(int32_t a) const;
    std::string GetActionName(int32_t a) const;
    // buffer holds at least 64 bytes.
    bool GetActionNameText(int32_t a, char* buffer) const;
    // Each buffer holds at least 64 bytes; both emptied and false when a is not registered.
    bool GetActionInfo(int32_t a, char* nameBuffer, char* categoryBuffer) const;
    // The listing predicate of a registered action; false when a is not registered.
    bool IsActionListed(int32_t a) const;
    // The first keyword of the id in the keyword table; empty outside 1..185 or without a keyword.
    static const char* GetKeywordName(int32_t a);

    // Texts (cached per key or binding; the references stay valid for the object's life).
    const std::string& GetKeyName(uint16_t k);
    const std::string& GetKeyShortName(uint16_t k);
    static std::string AbbreviateKeyName(const std::string& name);
    static std::string GetModifierText(uint16_t c);
    static std::string GetShortModifierText(uint16_t c);
    const std::string& GetBindingText(uint16_t k, uint16_t c);
    const std::string& GetShortBindingText(uint16_t k, uint16_t c);
    // buffer holds at least 32 bytes.
    bool CopyBindingText(uint16_t k, uint16_t c, char* buffer);
    bool GetKeyText(int32_t a, char* buffer, int size);
    // buffer holds at least 16 bytes.
    bool GetShortKeyText(int32_t a, char* buffer);
    // buffer holds at least 32 bytes.
    bool GetDefaultKeyText(int32_t a, int index, char* buffer);

    // Runs the handler of the action bound to (k, c), trying the exact combination and then the lower ones that
    // share a held modifier. False when nothing registered is bound.
    bool DispatchKey(uint16_t k, uint16_t c);
    // True when a key bound to a is down now, or was pressed since the last frame ended, with its modifiers; with
    // textEntry set, keys 0x20..0x7E do not count.
    bool IsActionHeld(int32_t a, bool textEntry) const;
    // How long in this frame of frameSeconds a binding of a that passes IsActionHeld was held (the longest of them);
    // 0 when none is held.
    double ActionHeldSeconds(int32_t a, bool textEntry, double frameSeconds) const;

    // The name tables (exact, case-sensitive).
    int FindKeyCode(const std::string& name) const;   // -1 when unknown
    int FindModifier(const std::string& name) const;  // 0 when unknown

private:
    static void RemoveFrom(std::vector<KeyBinding>* list, KeyBinding binding);
    // Whether a binding of a is held; with longestSeconds (the frame's seconds in), the longest held time of the held
    // bindings comes out.
    bool HeldBinding(int32_t a, bool textEntry, double* longestSeconds) const;
    void ParseValue(int32_t a, const char* value, bool isDefault);
    void ParseHalf(int32_t a, const std::string& half, bool isDefault);

    std::map<uint16_t, KeySlot> keys_;
    std::map<int32_t, std::vector<KeyBinding>> defaults_;
    std::map<int32_t, std::vector<KeyBinding>> current_;
    std::map<KeyBinding, std::string> longTexts_;
    std::map<KeyBinding, std::string> shortTexts_;
    std::map<std::string, uint16_t> keyNames_;
    std::map<uint16_t, std::string> keyCodes_;
    std::map<uint16_t, std::string> shortKeyNames_;
    std::map<std::string, uint16_t> modifierNames_;
    std::map<uint16_t, std::string> modifierBits_;
    std::map<int32_t, ActionInfo> actions_;
    std::map<uint16_t, std::string> keyShortTexts_;  // GetKeyShortName results
    std::string userPath_ = "Settings\\keymap.ini";
};

// What IsActionKeyDown needs to know of the rest of the client; a null hook answers "active"
// for the window and "no" for every focus question.
struct ActionKeyGate {
    bool (*isMainWindowActive)() = nullptr;
    bool (*isKeyCaptureActive)() = nullptr;  // the options window's key editor waits for a key
    bool (*browserHasFocus)() = nullptr;     // the embedded web browser holds the keyboard
    bool (*hudMovieHasFocus)() = nullptr;    // a HUD movie has the keyboard focus
    bool (*editHasFocus)() = nullptr;        // an edit control of the GUI desktop has the focus
};
void SetActionKeyGate(const ActionKeyGate& gate);

// Glyph width (the three widths added) of a character in the GUI's default font, regular style; until one is
// set, short key texts are not cut to width.
void SetKeyTextGlyphWidth(int (*glyphWidth)(unsigned char ch));

// The key map the start-up made, or null before it. Whatever only asks about keys or saves them goes through this:
// a map made by such a call would outlive it and stand in for the one built later.
KeyMap* ExistingKeyMap();

// Process-level wrappers over the singleton.
bool DispatchActionKey(uint16_t k, uint16_t c);
bool IsActionKeyDown(int32_t a);
// The seconds of a frame of frameSeconds for which a's key was held (0 when IsActionKeyDown is false).
double ActionKeyHeldSeconds(int32_t a, double frameSeconds);
bool GetActionKeyText(int32_t a, char* buffer, int size);
// The short text of a's first binding cut to at most 34 pixels of glyph width; buffer holds at least 16 bytes.
bool GetActionShortKeyText(char* buffer, int32_t a);
// The modifier keys held now come from wnd::GetModifierKeys (platform/window/main_window.h).
