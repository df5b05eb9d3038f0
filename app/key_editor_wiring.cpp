// The key editor's store over the key-binding manager, its shell links, and the Flash key panel's commands.
#include "app/key_editor_wiring.h"

#include <cstdlib>
#include <cstring>

#include "app/app_object.h"
#include "app/flash_commands.h"
#include "app/input_actions.h"
#include "app/keymap.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/startup.h"
#include "core/log.h"
#include "platform/window/main_window.h"
#include "render/flash/v3d_flash.h"
#include "ui/items/gear_wnd.h"
#include "ui/lobby/key_bindings.h"

namespace {

// Connects the key editor and the Flash key panel to one key-binding manager. The editor calls a
// stateless store that looks the manager up on each call and forwards to it, while the panel's
// commands either push the current keys to the movie or bind one key. In both directions a key
// travels as one number, modifiers x 65536 + key. Registration hands out the store's address and
// fills the link tables, and it may run before the manager exists.
constexpr uint16_t kLastKeyCode = 0x103;  // the wheel turned down
// Three modifier bits, so the largest packed value accepted from a movie is 7 x 65536 + 259 =
// 459011.
constexpr uint16_t kLastModifiers = 7;

// The editor's view of the key-binding manager; every call answers "nothing" before the manager exists.
class KeyMapStore : public KeyBindingStore {
public:
    // The caller's strings are written only on success; after a false answer they still hold what
    // they held before.
    bool GetActionInfo(int32_t action, std::string* name, std::string* category) override {
        KeyMap* k = ExistingKeyMap();
        char nameText[64], categoryText[64];
        if (!k || !k->GetActionInfo(action, nameText, categoryText))
            return false;
        *name = nameText;
        *category = categoryText;
        return true;
    }
    bool IsActionListed(int32_t action) override {
        KeyMap* k = ExistingKeyMap();
        return k && k->IsActionListed(action);
    }
    std::string GetKeyText(int32_t action) override {
        KeyMap* k = ExistingKeyMap();
        // Starts empty, so without a manager the answer is an empty string and not stray stack
        // bytes.
        char text[32] = "";
        if (k)
            k->GetKeyText(action, text, sizeof text);
        return text;
    }
    std::string GetBindingText(uint16_t key, uint16_t modifiers) override {
        KeyMap* k = ExistingKeyMap();
        return k ? k->GetBindingText(key, modifiers) : std::string();
    }
    // 0 means that no action holds the key, and SetKeyFromFlash relies on that reading.
    int32_t GetActionForKey(uint16_t key, uint16_t modifiers) override {
        KeyMap* k = ExistingKeyMap();
        return k ? k->GetActionForKey(key, modifiers) : 0;
    }
    int GetBindingCount(int32_t action) override {
        KeyMap* k = ExistingKeyMap();
        return k ? k->GetBindingCount(action) : 0;
    }
    bool GetBinding(int32_t action, int index, uint16_t* key, uint16_t* modifiers) override {
        KeyMap* k = ExistingKeyMap();
        return k && k->GetBinding(action, index, key, modifiers);
    }
    int GetDefaultBindingCount(int32_t action) override {
        KeyMap* k = ExistingKeyMap();
        return k ? k->GetDefaultBindingCount(action) : 0;
    }
    bool GetDefaultBinding(int32_t action, int index, uint16_t* key, uint16_t* modifiers) override {
        KeyMap* k = ExistingKeyMap();
        return k && k->GetDefaultBinding(action, index, key, modifiers);
    }
    bool HasDefaultBinding(int32_t action, uint16_t key, uint16_t modifiers) override {
        KeyMap* k = ExistingKeyMap();
        return k && k->HasDefaultBinding(action, key, modifiers);
    }
    bool IsBindingDefault(int32_t action, int index) override {
        KeyMap* k = ExistingKeyMap();
        return k && k->IsBindingDefault(action, index);
    }
    bool HasUserBinding(int32_t action) override {
        KeyMap* k = ExistingKeyMap();
        return k && k->HasUserBinding(action);
    }
    void BindUser(int32_t action, uint16_t key, uint16_t modifiers) override {
        if (KeyMap* k = ExistingKeyMap())
            k->BindUser(action, key, modifiers);
    }
    void BindDefault(int32_t action, uint16_t key, uint16_t modifiers) override {
        if (KeyMap* k = ExistingKeyMap())
            k->BindDefault(action, key, modifiers);
    }
    void UnbindAction(int32_t action) override {
        if (KeyMap* k = ExistingKeyMap())
            k->UnbindAction(action);
    }
    void UnbindKey(uint16_t key, uint16_t modifiers) override {
        if (KeyMap* k = ExistingKeyMap())
            k->UnbindKey(key, modifiers);
    }
    void UnbindUserKey(uint16_t key, uint16_t modifiers) override {
        if (KeyMap* k = ExistingKeyMap())
            k->UnbindUserKey(key, modifiers);
    }
    void RestoreActionDefaults(int32_t action) override {
        if (KeyMap* k = ExistingKeyMap())
            k->RestoreActionDefaults(action);
    }
    void RestoreAllDefaults() override {
        if (KeyMap* k = ExistingKeyMap())
            k->RestoreAllDefaults();
    }
    // False also when there is no manager, so the caller sees that nothing was saved.
    bool SaveUserBindings() override {
        KeyMap* k = ExistingKeyMap();
        return k && k->SaveUserKeymap();
    }
    // Reads the bindings again from the data archive. The modifier variants come second so that
    // they are added to the freshly loaded bindings; swapping the two calls would add them to the
    // set about to be reloaded.
    void ReloadBindings() override {
        if (KeyMap* k = ExistingKeyMap()) {
            k->Reload(Resources().dataArchive);
            k->AddModifierVariants();
        }
    }
};

// Registered by address, so it has to live as long as the editor can call it; static storage gives
// it that.
KeyMapStore g_store;

// Any name other than "ready" is taken as a keyword to bind. A missing argument counts as 0, and
// strtoll clamps a number too large for 64 bits, which the range check in SetKeyFromFlash then
// refuses.
void KeymapFlashCommand(FlashMovie* movie, const char* name, const char* argument) {
    if (!name)
        return;
    if (strcmp(name, "ready") == 0)
        PushKeymapToFlash(movie);
    else
        SetKeyFromFlash(name, argument ? strtoll(argument, nullptr, 10) : 0);
}

}  // namespace

void PushKeymapToFlash(FlashMovie* movie) {
    KeyMap* k = ExistingKeyMap();
    if (!movie || !k)
        return;
    // The keyword table has no count: it ends at a row whose word is null or empty.
    for (const V3DKEYWORD* row = KeymapKeywordTable; row->word && row->word[0]; ++row) {
        uint16_t key = 0, modifiers = 0;
        // Index 0 is the action's first binding; an action without one sends nothing, so the movie
        // gets no line for it.
        if (k->GetBinding(row->id, 0, &key, &modifiers))
            V3D_FlashInvoke(movie, "_root.keymap", "%s %d", row->word, int32_t(modifiers) * 65536 + key);
    }
}

// Splits the packed value and moves the key to the named action. For example 131137 is 2 x 65536 +
// 65: modifiers 2, key 65.
void SetKeyFromFlash(const char* name, int64_t value) {
    const V3DKEYWORD* row = KeymapKeywordTable;
    // Stops at the matching row or at the end row, so an unknown name leaves row on the end row,
    // which the next test detects.
    while (row->word && row->word[0] && strcmp(row->word, name) != 0)
        ++row;
    // The value comes from a movie: a key beyond the wheel or modifiers beyond the three bits bind nothing.
    if (!row->word || !row->word[0] || value < 0 || value / 65536 > kLastModifiers || value % 65536 > kLastKeyCode) {
        LogPrintf(1, "Not a valid command\n");
        return;
    }
    KeyMap* k = ExistingKeyMap();
    if (!k)
        return;
    // The range check above must come before these casts: it guarantees that both halves fit 16
    // bits, where a larger value would be cut down to some other key.
    const int32_t action = row->id;
    const auto modifiers = static_cast<uint16_t>(value / 65536);
    const auto key = static_cast<uint16_t>(value % 65536);
    const int32_t holder = k->GetActionForKey(key, modifiers);
    // The action already has this key, so its bindings stay untouched.
    if (holder == action)
        return;
    // Another action holds the key and loses it before the new one is bound.
    if (holder != 0)
        k->UnbindKey(key, modifiers);
    BindEditorKey(action, key, modifiers);
}

void RegisterKeyEditorWiring() {
    SetKeyBindingStore(&g_store);
    KeymapEditorLinks& links = KeymapLinks();
    links.beginInputCapture = InstallKeyCaptureCallbacks;
    // The application object is fetched when the capture ends, not at registration, so the
    // handlers go back to the object current at that time.
    links.restoreInputHandlers = [] { InstallInputCallbacks(GetAppObject()); };
    links.modifierKeys = wnd::GetModifierKeys;
    // The hotkey bars read their key labels as they draw: nothing to refresh there.
    links.refreshWeaponSlotKey = [](int32_t action) {
        // The gear window may not exist when a key changes; then there is no label to refresh.
        if (GearWnd* gear = GearWnd::Current())
            gear->SetWeaponKeyLabel(action);
    };
    // These five entries receive the raw input while the editor captures a key.
    KeyEditorHandlers& editor = KeyEditor();
    editor.keyDown = KeyCapture_OnKeyDown;
    editor.keyUp = KeyCapture_OnKeyUp;
    editor.buttonDown = KeyCapture_OnMouseDown;
    editor.buttonUp = KeyCapture_OnMouseUp;
    editor.wheel = KeyCapture_OnWheel;
    FlashCommands().keymapCommand = KeymapFlashCommand;
}
