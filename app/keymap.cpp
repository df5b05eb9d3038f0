// KeyMap: binding tables, the two key-binding files, dispatch, the held test and the key texts.
#include "app/keymap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/lexer.h"
#include "core/log.h"
#include "platform/os/path.h"
#include "platform/window/window.h"

namespace {

// Turns two key-binding files into lookup tables, runs the action bound to a pressed key, tests
// whether an action's key is held, and builds the key texts shown to the user. StartUp registers
// the actions, loads the default file and then the user file, and adds the modifier variants last,
// because those build on finished bindings. Each file value passes through ParseValue and
// ParseHalf to BindDefault or BindUser. These keep two views in step: keys_ maps a key and
// modifier mask to an action for DispatchKey, and current_ maps an action to its bindings for the
// held test, the texts and the save. defaults_ remembers what the default file asked for, even
// where a binding was refused or later replaced. The free functions at the end reach the map
// through ExistingKeyMap and work without one.
struct KeyNameRow {
    const char* name;
    uint16_t code;
};

// The names are part of the file format ("Broswer Forward" is spelled so in every file).
// clang-format off
const KeyNameRow kKeyNames[] = {
    {"A", 0x41}, {"B", 0x42}, {"C", 0x43}, {"D", 0x44}, {"E", 0x45}, {"F", 0x46}, {"G", 0x47}, {"H", 0x48},
    {"I", 0x49}, {"J", 0x4A}, {"K", 0x4B}, {"L", 0x4C}, {"M", 0x4D}, {"N", 0x4E}, {"O", 0x4F}, {"P", 0x50},
    {"Q", 0x51}, {"R", 0x52}, {"S", 0x53}, {"T", 0x54}, {"U", 0x55}, {"V", 0x56}, {"W", 0x57}, {"X", 0x58},
    {"Y", 0x59}, {"Z", 0x5A}, {"0", 0x30}, {"1", 0x31}, {"2", 0x32}, {"3", 0x33}, {"4", 0x34}, {"5", 0x35},
    {"6", 0x36}, {"7", 0x37}, {"8", 0x38}, {"9", 0x39}, {"LMouse", 1}, {"RMouse", 2}, {"MMouse", 4}, {"Mouse4", 5},
    {"Mouse5", 6}, {"BackSpace", 0x08}, {"Tab", 0x09}, {"Space", 0x20}, {"PageUp", 0x21}, {"PageDown", 0x22},
    {"End", 0x23}, {"Home", 0x24}, {"LeftArrow", 0x25}, {"UpArrow", 0x26}, {"RightArrow", 0x27},
    {"DownArrow", 0x28}, {"F1", 0x70}, {"F2", 0x71}, {"F3", 0x72}, {"F4", 0x73}, {"F5", 0x74}, {"F6", 0x75},
    {"F7", 0x76}, {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79}, {"F11", 0x7A}, {"F12", 0x7B}, {"Caps Lock", 0x14},
    {"Num Lock", 0x90}, {"Scroll Lock", 0x91}, {"NumPad 0", 0x60}, {"NumPad 1", 0x61}, {"NumPad 2", 0x62},
    {"NumPad 3", 0x63}, {"NumPad 4", 0x64}, {"NumPad 5", 0x65}, {"NumPad 6", 0x66}, {"NumPad 7", 0x67},
    {"NumPad 8", 0x68}, {"NumPad 9", 0x69}, {"NumPad *", 0x6A}, {"NumPad /", 0x6F}, {"NumPad Plus", 0x6B},
    {"NumPad -", 0x6D}, {"NumPad .", 0x6E}, {"WheelUp", 0x102}, {"WheelDown", 0x103}, {"Browser Back", 0xA6},
    {"Broswer Forward", 0xA7}, {"Browser Reload", 0xA8}, {"Browser Stop", 0xA9}, {"Browser Search", 0xAA},
    {"Browser Favorites", 0xAB}, {"Browser Home", 0xAC}, {"Enter", 0x0D}, {"=", 0xBB}, {"Comma", 0xBC},
    {"-", 0xBD}, {"Period", 0xBE}, {"Colon", 0xBA}, {"Forward Slash", 0xBF}, {"Tilde", 0xC0}, {"Open Brace", 0xDB},
    {"Back Slash", 0xDC}, {"Close Brace", 0xDD}, {"Quote", 0xDE}, {"Pause", 0x13}, {"Insert", 0x2D},
    {"Delete", 0x2E}, {"Esc", 0x1B}, {"Shift", 0x10}, {"<", 0xE2}, {"Section", 0xDF}, {"Clear", 0x0C},
};
// clang-format on
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == 111);

// clang-format off
const KeyNameRow kShortKeyNames[] = {
    {",", 0xBC}, {".", 0xBE},  {":", 0xBA}, {"/", 0xBF},  {"~", 0xC0},
    {"[", 0xDB}, {"\\", 0xDC}, {"]", 0xDD}, {"\"", 0xDE},
};
// clang-format on

const KeyNameRow kModifierNames[] = {{"Shift", kKeyModShift}, {"Ctrl", kKeyModCtrl}, {"Alt", kKeyModAlt}};

// Modifier prefixes in text order, long and short forms.
struct ModifierText {
    uint16_t bit;
    const char* text;
    const char* shortText;
};
// The long forms must stay the kModifierNames spellings plus "+", because SaveUserKeymap writes
// them and ParseHalf looks them up again. The short forms must stay three letters plus "+",
// because GetShortBindingText removes exactly two characters before each plus.
const ModifierText kModifierTexts[] = {
    {kKeyModShift, "Shift+", "Sft+"},
    {kKeyModCtrl, "Ctrl+", "Ctl+"},
    {kKeyModAlt, "Alt+", "Alt+"},
};

// Actions that also fire with one extra modifier held (rebuilt at every start, never saved).
struct ModifierVariant {
    int32_t action;
    uint16_t extra;
};
const ModifierVariant kModifierVariants[] = {{60, kKeyModShift}, {63, kKeyModAlt}, {64, kKeyModAlt}};

// Generic virtual keys of the modifiers.
constexpr int kVkShift = 0x10;
constexpr int kVkControl = 0x11;
constexpr int kVkMenu = 0x12;

constexpr int kMaxValueLength = 127;  // the rest-of-line text of a binding line
constexpr int kMaxHalfLength = 31;    // one binding of a value
constexpr int kMaxWordLength = 200;

// Starts with null hooks, which Ask answers with its fallbacks, so action keys work before
// SetActionKeyGate is called.
ActionKeyGate g_gate;
int (*g_glyphWidth)(unsigned char) = nullptr;

// Down now, or pressed since the last frame ended: a tap between two slow frames still counts for the next one.
bool KeyDown(int vk) {
    return wnd::WasKeyDownInFrame(vk);
}

bool IsUpper(char ch) {
    return ch >= 'A' && ch <= 'Z';
}
bool IsLower(char ch) {
    return ch >= 'a' && ch <= 'z';
}
bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// Writes up to maxLength characters plus a terminating zero, so the buffer needs maxLength + 1
// bytes. Longer text is cut without notice.
void CopyCut(char* buffer, const std::string& text, size_t maxLength) {
    size_t n = std::min(text.size(), maxLength);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// GetKeyName returns a reference, so an unknown key needs an empty string that outlives the call.
const std::string kEmpty;

}  // namespace

bool ActionAlwaysListed(int32_t) {
    return true;
}

KeyMap::KeyMap() {
    // Both directions are filled from the same row, so a name written by SaveUserKeymap is found
    // again by FindKeyCode. emplace keeps the first entry, so for a repeated name or code the
    // earlier row would win.
    for (const KeyNameRow& row : kKeyNames) {
        keyNames_.emplace(row.name, row.code);
        keyCodes_.emplace(row.code, row.name);
    }
    // These names serve display and never enter keyNames_, so a binding file has to say "Comma" or
    // "Period", not "," or ".".
    for (const KeyNameRow& row : kShortKeyNames)
        shortKeyNames_.emplace(row.code, row.name);
    for (const KeyNameRow& row : kModifierNames) {
        modifierNames_.emplace(row.name, row.code);
        modifierBits_.emplace(row.code, row.name);
    }
}

KeyMap::~KeyMap() = default;

void KeyMap::RegisterAction(int32_t id, const std::string& name, const std::string& category, ActionHandlerFn handler,
                            ActionConditionFn condition) {
    // Replacing a null condition here lets IsActionListed call it unchecked. A null handler is
    // stored as it is, and DispatchKey tests for it.
    actions_.try_emplace(id, name, category, handler, condition ? condition : &ActionAlwaysListed);
}

void KeyMap::StartUp(VFDIR* dataDir) {
    for (const InputActionRow& row : InputActionTable)
        RegisterAction(row.id, row.name, row.category, row.handler, row.condition);
    LoadBindings(dataDir);
    // Has to follow the load, because each variant is derived from the first binding its action
    // has by then. If the default file could not be opened there are no bindings, and nothing is
    // added.
    AddModifierVariants();
}

bool KeyMap::LoadBindings(VFDIR* dataDir) {
    // Old bindings must go first: BindKey refuses a default where a user binding sits, so
    // leftovers from an earlier load would block the defaults.
    ClearBindings();
    ClearDefaults();
    if (!LoadKeymapFile("default_keymap.ini", dataDir, true))
        return false;
    // The result is ignored on purpose of the flow: a user file that cannot be opened leaves the
    // defaults in force. It must come second, since ParseHalf compares user bindings with
    // defaults_.
    LoadKeymapFile(userPath_.c_str(), nullptr, false);
    return true;
}

void KeyMap::Reload(VFDIR* dataDir) {
    LoadBindings(dataDir);
}

void KeyMap::AddModifierVariants() {
    for (const ModifierVariant& variant : kModifierVariants) {
        uint16_t k = 0, c = 0;
        if (!GetBinding(variant.action, 0, &k, &c))
            continue;
        auto slot = keys_.find(k);
        // For an action on key 0x57 without modifiers and Shift as the extra, this gives 0 | 4 =
        // 4. If the binding already includes the extra modifier, combined equals c, whose slot
        // holds the action itself, so the check below skips it.
        uint16_t combined = uint16_t(c | variant.extra);
        if (slot == keys_.end() || slot->second.action[combined] != 0)
            continue;
        if (BindKey(variant.action, k, combined, false))
            AddBinding(variant.action, MakeKeyBinding(k, combined));
    }
}

bool KeyMap::LoadKeymapFile(const char* fileName, VFDIR* dir, bool isDefault) {
    if (!fileName)
        return false;
    // A loose file is matched against the disk without regard to case; archive paths keep their own rules.
    std::string path = dir ? std::string(fileName) : os::ResolvePath(fileName);
    V3DLEXER* lexer = V3D_LexOpen(dir, path.c_str(), KeymapKeywordTable);
    if (!lexer)
        return false;
    // The line feed stays a line end rather than a blank as well: an empty value on a file with bare LF line
    // ends would otherwise run on into the next line.
    V3D_LexSetDelimiters(lexer, "= ");
    V3D_LexSetWordChars(lexer, "_");
    char word[kMaxWordLength + 1];
    char value[kMaxValueLength + 1];
    for (;;) {
        // A positive code is the id of the matched keyword, and that id is used directly as the
        // action id.
        int code = V3D_LexGetWord(lexer, word, sizeof(word));
        if (code == V3D_LEX_END) {
            // Also returned for a word too long for the lexer: skip that line and go on when input remains.
            char ch = 0;
            // Reading one more character tells the two cases apart: a second end code means the
            // input is used up, anything else means an oversized word was met.
            int next = V3D_LexGetChar(lexer, &ch);
            if (next == V3D_LEX_END)
                break;
            LogPrintf(5, "%s: oversized line skipped\n", fileName);
            // If the character just read was already the line end, skipping again would lose the
            // following line.
            if (next != V3D_LEX_LF && next != V3D_LEX_CR)
                V3D_LexSkipLine(lexer);
            continue;
        }
        if (code == V3D_LEX_UNKNOWN_WORD) {
            if (word[0] != '#' && word[0] != ';')
                LogPrintf(5, "%s: unknown keyword '%s' skipped\n", fileName, word);
            V3D_LexSkipLine(lexer);
            continue;
        }
        if (code < 0) {
            // Comment lines start with "#" or ";", which the lexer returns as delimiters.
            if (lexer->lastChar == '#' || lexer->lastChar == ';')
                V3D_LexSkipLine(lexer);
            continue;
        }
        if (code < 1 || code > kMaxActionId)
            continue;
        // A line replaces what the action had, so this comes before the value is read. An empty
        // value therefore leaves the action unbound, which is how SaveUserKeymap records that the
        // user removed its bindings. When a file names an action twice, the later line decides its
        // current bindings.
        UnbindAction(code);
        // Key names such as "Caps Lock" and "=" contain these characters, so they change from
        // delimiters to word characters while the value is read and change back before the next
        // keyword.
        V3D_LexSetWordChars(lexer, "= ");
        int result = V3D_LexGetString(lexer, value, sizeof(value), V3D_LEX_IGNORE, 1, 1);
        if (result == V3D_LEX_TEXT && value[0]) {
            ParseValue(code, value, isDefault);
        } else if (result == V3D_LEX_END) {
            // A value longer than the lexer takes (or the end of the file) leaves the action unbound.
            LogPrintf(5, "%s: value of %s skipped\n", fileName, word);
            V3D_LexSkipLine(lexer);
        }
        V3D_LexSetDelimiters(lexer, "= ");
    }
    V3D_LexClose(lexer);
    return true;
}

// Splits a value into at most two bindings: "W,UpArrow" gives "W" and "UpArrow". The comma is the
// separator, so the comma key itself has to be spelled "Comma". Blanks are not trimmed here and
// the name lookup is exact.
void KeyMap::ParseValue(int32_t a, const char* value, bool isDefault) {
    std::string text(value);
    size_t comma = text.find(',');
    if (comma == std::string::npos) {
        ParseHalf(a, text.substr(0, kMaxHalfLength), isDefault);
        return;
    }
    // Only the first comma splits: a third binding stays inside the second half and matches no key.
    ParseHalf(a, text.substr(0, std::min<size_t>(comma, kMaxHalfLength)), isDefault);
    ParseHalf(a, text.substr(comma + 1, kMaxHalfLength), isDefault);
}

// Collects modifiers until the first token that is not one, which becomes the key.
// "Shift+Ctrl+F10" gives c = 4 | 2 = 6 and key 0x79. The order of the modifiers does not matter,
// and a repeated one changes nothing because the bits are ORed.
void KeyMap::ParseHalf(int32_t a, const std::string& half, bool isDefault) {
    uint16_t c = 0;
    size_t start = 0;
    std::string keyName;
    bool haveKey = false;
    // The comparison is <= so that an empty token is still seen: after "Shift+" start equals the
    // size, the token is "", and the half ends up logged as an unknown key. Likewise an empty half
    // is reported rather than ignored.
    while (start <= half.size()) {
        size_t plus = half.find('+', start);
        std::string token = half.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (int bit = FindModifier(token)) {
            c = uint16_t(c | bit);
        } else {
            keyName = token;
            haveKey = true;
            break;  // the rest of the half is ignored
        }
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    // A half made of modifier names alone, such as "Shift", binds nothing and is not logged.
    if (!haveKey)
        return;
    // One leading "*" is dropped after the modifier test. "Shift" is therefore taken as a
    // modifier, while "*Shift" reaches the key table and gives key 0x10.
    if (!keyName.empty() && keyName[0] == '*')
        keyName.erase(0, 1);
    int k = FindKeyCode(keyName);
    if (k < 0) {
        LogPrintf(5, "keymap: unknown key name '%s'\n", keyName.c_str());
        return;
    }
    if (isDefault) {
        BindDefault(a, uint16_t(k), c);
    } else if (HasDefaultBinding(a, uint16_t(k), c)) {
        // The user named one of the action's own defaults: it keeps its default flag.
        UnbindKey(uint16_t(k), c);
        // Needs the slot freed just before: BindKey refuses a default while a user binding holds
        // the combination, and the user's choice would be lost.
        BindDefault(a, uint16_t(k), c);
    } else {
        BindUser(a, uint16_t(k), c);
    }
}

// The text caches stay, since they depend on key codes and names and not on which action is bound.
void KeyMap::ClearBindings() {
    keys_.clear();
    current_.clear();
}

void KeyMap::ClearDefaults() {
    defaults_.clear();
}

// Collects the actions to write first, then writes them in order of id. With defaults W and
// UpArrow and only W still bound, the line holds W alone. On loading, that line clears the action
// before binding W, so the removed default stays removed.
bool KeyMap::SaveUserKeymap() {
    std::map<int32_t, std::vector<KeyBinding>> out;
    for (const auto& [a, defaults] : defaults_) {
        if (defaults.empty())
            continue;
        auto cur = current_.find(a);
        // Indexing creates an empty list, which is written as the keyword and "=" with nothing
        // after it. Without that line the next load would bring the defaults back.
        if (cur == current_.end() || cur->second.empty())
            out[a];
    }
    for (const auto& [a, list] : current_) {
        if (list.empty())
            continue;
        auto def = defaults_.find(a);
        // With no defaults to compare against, whatever is bound has to be written.
        if (def == defaults_.end() || def->second.empty()) {
            out[a] = list;
            continue;
        }
        // An action holding all of its defaults is not written, whatever else it holds (the modifier variants).
        for (KeyBinding binding : def->second) {
            if (std::find(list.begin(), list.end(), binding) == list.end()) {
                out[a] = list;
                break;
            }
        }
    }
    // Binary mode keeps the C library on Windows from turning the CR LF written below into CR CR
    // LF.
    FILE* file = std::fopen(os::ResolvePath(userPath_).c_str(), "wb");
    if (!file)
        return false;
    for (const auto& [a, list] : out) {
        const char* keyword = GetKeywordName(a);
        // An action without a keyword could not be matched when the file is read, so it gets no
        // line.
        if (!keyword[0])
            continue;
        std::string line = std::string(keyword) + "=";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i)
                line += ",";
            line += GetBindingText(BindingKey(list[i]), BindingModifiers(list[i]));
        }
        // The file has Windows line ends on every platform.
        line += "\r\n";
        std::fwrite(line.data(), 1, line.size(), file);
    }
    // fclose writes out what is still buffered, so a failure at that point, such as a full disk,
    // shows up in its result.
    return std::fclose(file) == 0;
}

// Keeps the order of the remaining bindings, which matters because the one at index 0 is used for
// key texts and modifier variants. A binding that is not in the list changes nothing.
void KeyMap::RemoveFrom(std::vector<KeyBinding>* list, KeyBinding binding) {
    list->erase(std::remove(list->begin(), list->end(), binding), list->end());
}

// Gives the slot to a and takes the binding out of the previous owner's list, but does not add it
// to a's list. On true the caller must follow with AddBinding, as BindUser and BindDefault do.
// Binding a combination its action already holds moves it to the end: W, UpArrow becomes UpArrow,
// W after W is bound again.
bool KeyMap::BindKey(int32_t a, uint16_t k, uint16_t c, bool isDefault) {
    // slot.action has 8 entries, one per mask from 0 to 7, so a larger mask must be turned away
    // before it is used as an index.
    if (c > 7)
        return false;
    KeySlot& slot = keys_[k];
    int32_t previous = slot.action[c];
    if (isDefault && previous != 0 && !slot.isDefault[c])
        return false;  // a default never replaces a user binding
    if (previous != 0) {
        auto owner = current_.find(previous);
        if (owner != current_.end())
            RemoveFrom(&owner->second, MakeKeyBinding(k, c));
    }
    slot.action[c] = a;
    slot.isDefault[c] = isDefault ? 1 : 0;
    return true;
}

void KeyMap::AddBinding(int32_t a, KeyBinding binding) {
    std::vector<KeyBinding>& list = current_[a];
    if (std::find(list.begin(), list.end(), binding) == list.end())
        list.push_back(binding);
}

void KeyMap::AddDefaultBinding(int32_t a, KeyBinding binding) {
    std::vector<KeyBinding>& list = defaults_[a];
    if (std::find(list.begin(), list.end(), binding) == list.end())
        list.push_back(binding);
}

void KeyMap::BindUser(int32_t a, uint16_t k, uint16_t c) {
    if (BindKey(a, k, c, false))
        AddBinding(a, MakeKeyBinding(k, c));
}

void KeyMap::BindDefault(int32_t a, uint16_t k, uint16_t c) {
    bool bound = BindKey(a, k, c, true);
    // Recorded even when BindKey refused it, so that RestoreAllDefaults can bring it back and
    // SaveUserKeymap notices that the action lacks one of its defaults.
    AddDefaultBinding(a, MakeKeyBinding(k, c));
    if (bound)
        AddBinding(a, MakeKeyBinding(k, c));
}

// Finds the slots through the action's own list instead of searching the whole key table.
// defaults_ is untouched, and the emptied list stays in current_, which SaveUserKeymap treats the
// same as a missing one.
void KeyMap::UnbindAction(int32_t a) {
    auto cur = current_.find(a);
    if (cur == current_.end())
        return;
    for (KeyBinding binding : cur->second) {
        auto slot = keys_.find(BindingKey(binding));
        uint16_t c = BindingModifiers(binding);
        if (slot != keys_.end() && c < 8) {
            slot->second.action[c] = 0;
            slot->second.isDefault[c] = 0;
        }
    }
    cur->second.clear();
}

// Frees the combination whoever holds it, default or user binding, and removes it from the owner's
// list as well, so both views stay in step.
void KeyMap::UnbindKey(uint16_t k, uint16_t c) {
    auto slot = keys_.find(k);
    if (slot == keys_.end() || c > 7)
        return;
    if (int32_t owner = slot->second.action[c]) {
        auto cur = current_.find(owner);
        if (cur != current_.end())
            RemoveFrom(&cur->second, MakeKeyBinding(k, c));
    }
    slot->second.action[c] = 0;
    slot->second.isDefault[c] = 0;
}

// Clears the slot in either case but removes the list entry for a user binding alone. A default
// binding stays in its action's current list, so the queries that read the list still return it.
void KeyMap::UnbindUserKey(uint16_t k, uint16_t c) {
    auto slot = keys_.find(k);
    if (slot == keys_.end() || c > 7)
        return;
    int32_t owner = slot->second.action[c];
    if (owner && !slot->second.isDefault[c]) {
        auto cur = current_.find(owner);
        if (cur != current_.end())
            RemoveFrom(&cur->second, MakeKeyBinding(k, c));
    }
    slot->second.action[c] = 0;
    slot->second.isDefault[c] = 0;
}

// A default whose combination is held by another action's user binding is refused by BindKey, so
// the action may get back fewer bindings than it has defaults.
void KeyMap::RestoreActionDefaults(int32_t a) {
    UnbindAction(a);
    auto def = defaults_.find(a);
    if (def == defaults_.end())
        return;
    // A copy, because AddDefaultBinding works on the very list this loop would otherwise be
    // walking.
    const std::vector<KeyBinding> defaults = def->second;
    for (KeyBinding binding : defaults) {
        bool bound = BindKey(a, BindingKey(binding), BindingModifiers(binding), true);
        AddDefaultBinding(a, binding);
        if (bound)
            AddBinding(a, binding);
    }
}

void KeyMap::RestoreAllDefaults() {
    // With no bindings left, no user binding can refuse a default. Where two actions share a
    // default combination, the one with the higher id gets it, since the map is walked in
    // ascending order and one default may replace another.
    ClearBindings();
    for (const auto& [a, defaults] : defaults_) {
        for (KeyBinding binding : defaults) {
            if (BindKey(a, BindingKey(binding), BindingModifiers(binding), true))
                AddBinding(a, binding);
        }
    }
}

// Looks at the exact combination, without the fallback to other masks that DispatchKey has.
// Returns 0 when nothing is bound.
int32_t KeyMap::GetActionForKey(uint16_t k, uint16_t c) const {
    auto slot = keys_.find(k);
    if (slot == keys_.end() || c > 7)
        return 0;
    return slot->second.action[c];
}

namespace {

// Either output pointer may be null. On a bad index or unknown action the outputs are left
// untouched, so callers must check the result or set them beforehand.
bool GetFromList(const std::map<int32_t, std::vector<KeyBinding>>& lists, int32_t a, int index, uint16_t* k,
                 uint16_t* c) {
    auto it = lists.find(a);
    if (it == lists.end() || index < 0 || size_t(index) >= it->second.size())
        return false;
    if (k)
        *k = BindingKey(it->second[size_t(index)]);
    if (c)
        *c = BindingModifiers(it->second[size_t(index)]);
    return true;
}

int ListSize(const std::map<int32_t, std::vector<KeyBinding>>& lists, int32_t a) {
    auto it = lists.find(a);
    return it == lists.end() ? 0 : int(it->second.size());
}

}  // namespace

bool KeyMap::GetBinding(int32_t a, int index, uint16_t* k, uint16_t* c) const {
    return GetFromList(current_, a, index, k, c);
}

bool KeyMap::GetDefaultBinding(int32_t a, int index, uint16_t* k, uint16_t* c) const {
    return GetFromList(defaults_, a, index, k, c);
}

int KeyMap::GetBindingCount(int32_t a) const {
    return ListSize(current_, a);
}

int KeyMap::GetDefaultBindingCount(int32_t a) const {
    return ListSize(defaults_, a);
}

int KeyMap::CountDefaultBindingsInUse(int32_t a) const {
    int count = 0;
    for (int i = 0, n = GetBindingCount(a); i < n; ++i)
        count += IsBindingDefault(a, i) ? 1 : 0;
    return count;
}

// Reads the flag in the key's slot rather than searching defaults_. A default the user file names
// again still counts as one, because ParseHalf binds it through BindDefault.
bool KeyMap::IsBindingDefault(int32_t a, int index) const {
    uint16_t k = 0, c = 0;
    if (!GetBinding(a, index, &k, &c))
        return false;
    auto slot = keys_.find(k);
    return slot != keys_.end() && c < 8 && slot->second.isDefault[c] != 0;
}

// Asks what the defaults contain, whether or not that binding is in force now.
bool KeyMap::HasDefaultBinding(int32_t a, uint16_t k, uint16_t c) const {
    auto it = defaults_.find(a);
    if (it == defaults_.end())
        return false;
    return std::find(it->second.begin(), it->second.end(), MakeKeyBinding(k, c)) != it->second.end();
}

bool KeyMap::HasUserBinding(int32_t a) const {
    for (int i = 0, n = GetBindingCount(a); i < n; ++i) {
        uint16_t k = 0, c = 0;
        GetBinding(a, i, &k, &c);
        auto slot = keys_.find(k);
        if (slot != keys_.end() && c < 8 && !slot->second.isDefault[c])
            return true;
    }
    return false;
}

std::string KeyMap::GetActionName(int32_t a) const {
    auto it = actions_.find(a);
    return it == actions_.end() ? std::string() : it->second.name;
}

bool KeyMap::GetActionNameText(int32_t a, char* buffer) const {
    std::string name = GetActionName(a);
    CopyCut(buffer, name, 63);
    return !name.empty();
}

bool KeyMap::GetActionInfo(int32_t a, char* nameBuffer, char* categoryBuffer) const {
    auto it = actions_.find(a);
    if (it == actions_.end()) {
        nameBuffer[0] = 0;
        categoryBuffer[0] = 0;
        return false;
    }
    CopyCut(nameBuffer, it->second.name, 63);
    CopyCut(categoryBuffer, it->second.category, 63);
    return true;
}

bool KeyMap::IsActionListed(int32_t a) const {
    auto it = actions_.find(a);
    return it != actions_.end() && it->second.condition(a);
}

const char* KeyMap::GetKeywordName(int32_t a) {
    if (a < 1 || a > kMaxActionId)
        return "";
    // The table ends with an empty word. Where several keywords share an id the first is returned,
    // and that is the one SaveUserKeymap writes.
    for (const V3DKEYWORD* row = KeymapKeywordTable; row->word[0]; ++row) {
        if (row->id == a)
            return row->word;
    }
    return "";
}

const std::string& KeyMap::GetKeyName(uint16_t k) {
    auto it = keyCodes_.find(k);
    return it == keyCodes_.end() ? kEmpty : it->second;
}

// Prefers the fixed short name, then an abbreviation of the full name: "[" for 0xDB, "Ins" for
// "Insert". An unknown key gives an empty text, which is cached too.
const std::string& KeyMap::GetKeyShortName(uint16_t k) {
    auto cached = keyShortTexts_.find(k);
    if (cached != keyShortTexts_.end())
        return cached->second;
    std::string text;
    auto name = keyCodes_.find(k);
    if (name != keyCodes_.end()) {
        auto shortName = shortKeyNames_.find(k);
        text = shortName != shortKeyNames_.end() ? shortName->second : AbbreviateKeyName(name->second);
    }
    return keyShortTexts_.emplace(k, text).first->second;
}

// Reduces a name to at most three characters. Capitals, digits and signs are marks and take
// precedence; lower-case consonants fill the places left over, and vowels and blanks are dropped.
// "PageDown" goes "P", "Pg", "PD", "PDw", "PDn"; "NumPad 7" goes "Nm", "NP", "NPd", "NP7".
std::string KeyMap::AbbreviateKeyName(const std::string& name) {
    if (name.size() <= 3)
        return name;
    std::string r;
    size_t marks = 0;
    for (char ch : name) {
        bool letter = IsUpper(ch) || IsLower(ch);
        if (IsUpper(ch) || IsDigit(ch) || (!letter && !IsDigit(ch) && ch != ' ')) {
            // A mark: keeps the marks so far, drops the consonants after them.
            if (r.size() > marks)
                r.resize(marks);
            r += ch;
            if (++marks == 3)
                return r;
        } else if (IsLower(ch) && !std::strchr("aeiou", ch)) {
            // After two marks one place is left, and each further consonant overwrites it, so the
            // last one before the next mark stays. With fewer marks the first consonants stay
            // instead, as in "Dlt" for "Delete".
            if (marks == 2) {
                if (r.size() < 3)
                    r += ch;
                else
                    r[2] = ch;
            } else if (r.size() < 3) {
                r += ch;
            }
        }
    }
    return r;
}

std::string KeyMap::GetModifierText(uint16_t c) {
    std::string text;
    for (const ModifierText& m : kModifierTexts) {
        if (c & m.bit)
            text += m.text;
    }
    return text;
}

std::string KeyMap::GetShortModifierText(uint16_t c) {
    std::string text;
    for (const ModifierText& m : kModifierTexts) {
        if (c & m.bit)
            text += m.shortText;
    }
    return text;
}

// The cache needs no clearing because the name tables are filled in the constructor and not
// changed afterwards. References into a std::map survive later insertions, so returned texts stay
// valid. An unknown key with a modifier gives the modifier part alone, such as "Ctrl+".
const std::string& KeyMap::GetBindingText(uint16_t k, uint16_t c) {
    KeyBinding binding = MakeKeyBinding(k, c);
    auto cached = longTexts_.find(binding);
    if (cached != longTexts_.end())
        return cached->second;
    return longTexts_.emplace(binding, GetModifierText(c) + GetKeyName(k)).first->second;
}

const std::string& KeyMap::GetShortBindingText(uint16_t k, uint16_t c) {
    KeyBinding binding = MakeKeyBinding(k, c);
    auto cached = shortTexts_.find(binding);
    if (cached != shortTexts_.end())
        return cached->second;
    std::string text = GetShortModifierText(c) + GetKeyShortName(k);
    // Up to six characters are kept as they are: "Alt+F5" stays, while "Ctl+F10" with seven is
    // shortened.
    if (text.size() > 6) {
        // Each "+" takes the two characters before it: "Sft+Ctl+W" becomes "S+C+W", "Ctl+F10" "C+F10".
        for (size_t p = 0; p < text.size(); ++p) {
            // The erase moves this plus to p - 2. The next one, four characters on, lands at p +
            // 2, so the scan cannot step over it: in "Sft+Ctl+W" the pluses are handled at p = 3
            // and then p = 5.
            if (text[p] == '+' && p >= 2) {
                text.erase(p - 2, 2);
                // The scan goes on from p + 1 of the shortened text.
            }
        }
    }
    return shortTexts_.emplace(binding, text).first->second;
}

bool KeyMap::CopyBindingText(uint16_t k, uint16_t c, char* buffer) {
    const std::string& text = GetBindingText(k, c);
    CopyCut(buffer, text, 31);
    return !text.empty();
}

// size counts the terminating zero, so at most size - 1 characters are copied. The text is that of
// the action's first binding; for an unbound action the buffer is left empty.
bool KeyMap::GetKeyText(int32_t a, char* buffer, int size) {
    if (!buffer || size <= 0)
        return false;
    buffer[0] = 0;
    uint16_t k = 0, c = 0;
    if (!GetBinding(a, 0, &k, &c))
        return false;
    const std::string& text = GetBindingText(k, c);
    CopyCut(buffer, text, size_t(size - 1));
    return !text.empty();
}

bool KeyMap::GetShortKeyText(int32_t a, char* buffer) {
    buffer[0] = 0;
    uint16_t k = 0, c = 0;
    if (!GetBinding(a, 0, &k, &c))
        return false;
    const std::string& text = GetShortBindingText(k, c);
    CopyCut(buffer, text, 15);
    return !text.empty();
}

// Reads defaults_, so it also gives a default that is currently replaced or unbound.
bool KeyMap::GetDefaultKeyText(int32_t a, int index, char* buffer) {
    buffer[0] = 0;
    uint16_t k = 0, c = 0;
    if (!GetDefaultBinding(a, index, &k, &c))
        return false;
    const std::string& text = GetBindingText(k, c);
    CopyCut(buffer, text, 31);
    return !text.empty();
}

bool KeyMap::DispatchKey(uint16_t k, uint16_t c) {
    auto slot = keys_.find(k);
    if (slot == keys_.end() || c > 7)
        return false;
    // With Shift and Ctrl held, c is 6 and the masks tried are 6, 5, 4, 3 and 2; 1 and 0 share no
    // bit with 6. Mask 5 is tried because it shares Shift, although it also contains Alt. With c =
    // 0 just the bare key is tried.
    for (int j = c; j >= 0; --j) {
        // The exact combination first, then the lower ones sharing a held modifier; never the bare key while a
        // modifier is held.
        if (j != c && (j & c) == 0)
            continue;
        int32_t a = slot->second.action[j];
        if (a == 0)
            continue;
        auto action = actions_.find(a);
        if (action == actions_.end())
            continue;  // bound but not registered (keywords without an action row): passed over
        // The search ends at the first registered action. One without a handler still counts as
        // handled, so no lower combination runs in its place.
        if (action->second.handler)
            action->second.handler();
        return true;
    }
    return false;
}

bool KeyMap::IsActionHeld(int32_t a, bool textEntry) const {
    return HeldBinding(a, textEntry, nullptr);
}

double KeyMap::ActionHeldSeconds(int32_t a, bool textEntry, double frameSeconds) const {
    double seconds = frameSeconds;  // the frame's seconds in, the longest held time out
    // The result has to be checked: for an action without a list HeldBinding returns before
    // writing, and seconds would still be the whole frame.
    if (!HeldBinding(a, textEntry, &seconds))
        return 0;
    return seconds;
}

// Unlike DispatchKey, this does not mind extra modifiers: a binding on plain W counts while Shift
// is down too. The modifiers a binding names must all be down. Without longestSeconds the first
// held binding settles the answer; with it the whole list is walked to find the longest time.
bool KeyMap::HeldBinding(int32_t a, bool textEntry, double* longestSeconds) const {
    auto cur = current_.find(a);
    if (cur == current_.end())
        return false;
    bool held = false;
    // Kept apart from *longestSeconds, which must go on holding the frame's length for each
    // KeyHeldSecondsInFrame call until the loop is done.
    double longest = 0;
    for (KeyBinding binding : cur->second) {
        uint16_t k = BindingKey(binding);
        uint16_t c = BindingModifiers(binding);
        if (!KeyDown(k))
            continue;
        // While typing, printable key codes belong to the text.
        if (textEntry && k >= 0x20 && k <= 0x7E)
            continue;
        if ((c & kKeyModShift) && !KeyDown(kVkShift))
            continue;
        if ((c & kKeyModCtrl) && !KeyDown(kVkControl))
            continue;
        if ((c & kKeyModAlt) && !KeyDown(kVkMenu))
            continue;
        if (!longestSeconds)
            return true;
        held = true;
        longest = std::max(longest, wnd::KeyHeldSecondsInFrame(k, *longestSeconds));
    }
    if (longestSeconds)
        *longestSeconds = longest;
    return held;
}

// Returns int so that -1 can stand for an unknown name beside the full range of 16-bit codes.
int KeyMap::FindKeyCode(const std::string& name) const {
    auto it = keyNames_.find(name);
    return it == keyNames_.end() ? -1 : it->second;
}

int KeyMap::FindModifier(const std::string& name) const {
    auto it = modifierNames_.find(name);
    return it == modifierNames_.end() ? 0 : it->second;
}

void SetActionKeyGate(const ActionKeyGate& gate) {
    g_gate = gate;
}

void SetKeyTextGlyphWidth(int (*glyphWidth)(unsigned char ch)) {
    g_glyphWidth = glyphWidth;
}

namespace {

bool Ask(bool (*hook)(), bool fallback) {
    return hook ? hook() : fallback;
}

}  // namespace

KeyMap* ExistingKeyMap() {
    return KeyMap::Exists() ? KeyMap::Instance() : nullptr;
}

// Does not consult g_gate, unlike the two held tests below, so a caller that wants the gate
// respected has to see to it.
bool DispatchActionKey(uint16_t k, uint16_t c) {
    KeyMap* keyMap = ExistingKeyMap();
    return keyMap && keyMap->DispatchKey(k, c);
}

namespace {

// With no hooks set this is false. Focus in an edit control is not part of it: that is passed on
// as textEntry, so keys outside 0x20..0x7E still work while the user types.
bool ActionKeysGated() {
    return !Ask(g_gate.isMainWindowActive, true) || Ask(g_gate.isKeyCaptureActive, false) ||
           Ask(g_gate.browserHasFocus, false) || Ask(g_gate.hudMovieHasFocus, false);
}

}  // namespace

bool IsActionKeyDown(int32_t a) {
    if (ActionKeysGated())
        return false;
    KeyMap* keyMap = ExistingKeyMap();
    return keyMap && keyMap->IsActionHeld(a, Ask(g_gate.editHasFocus, false));
}

double ActionKeyHeldSeconds(int32_t a, double frameSeconds) {
    if (ActionKeysGated())
        return 0;
    KeyMap* keyMap = ExistingKeyMap();
    return keyMap ? keyMap->ActionHeldSeconds(a, Ask(g_gate.editHasFocus, false), frameSeconds) : 0;
}

// Without a key map the buffer is not written, so it may be used only after checking the result.
bool GetActionKeyText(int32_t a, char* buffer, int size) {
    KeyMap* keyMap = ExistingKeyMap();
    return keyMap && keyMap->GetKeyText(a, buffer, size);
}

// Cuts at the first character that takes the sum past the limit. If each glyph were 10 wide,
// "C+F10" would reach 40 at the fourth character and become "C+F". The result tells whether there
// was a text before the cut.
bool GetActionShortKeyText(char* buffer, int32_t a) {
    KeyMap* keyMap = ExistingKeyMap();
    if (!keyMap) {
        buffer[0] = 0;
        return false;
    }
    bool result = keyMap->GetShortKeyText(a, buffer);
    if (g_glyphWidth) {
        // The action bars leave 34 pixels for the key text.
        int width = 0;
        for (size_t i = 0; buffer[i]; ++i) {
            width += g_glyphWidth(static_cast<unsigned char>(buffer[i]));
            if (width > 34) {
                buffer[i] = 0;
                break;
            }
        }
    }
    return result;
}

