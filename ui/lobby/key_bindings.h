// What the Keymap page of the options window works on: the client's key bindings (a narrow view of the key-binding
// manager, which the shell registers at start-up), the shell calls it makes, and the entries the shell routes to it
// (the five capture hooks, the binding the Flash key panel asks for). Main thread only.
#pragma once

#include <cstdint>
#include <string>

// The key-binding manager as the editor sees it. Keys are virtual keys, mouse buttons 1, 2, 4, 5, 6 and the wheel
// 0x102 / 0x103; modifiers 4 Shift, 2 Ctrl, 1 Alt. A key with a modifier combination is bound to at most one action.
class KeyBindingStore {
public:
    virtual ~KeyBindingStore() = default;
    // The action's display name and category; false when it is not registered.
    virtual bool GetActionInfo(int32_t action, std::string* name, std::string* category) = 0;
    // The action's listing predicate (features switched off are not listed).
    virtual bool IsActionListed(int32_t action) = 0;
    // The text of the action's first key ("Shift+F"), at most size - 1 characters; empty when it has none.
    virtual std::string GetKeyText(int32_t action) = 0;
    // The text of a key with modifiers.
    virtual std::string GetBindingText(uint16_t key, uint16_t modifiers) = 0;
    // The action a key with modifiers runs; 0 for none.
    virtual int32_t GetActionForKey(uint16_t key, uint16_t modifiers) = 0;
    // The action's bound keys and default keys, in order.
    virtual int GetBindingCount(int32_t action) = 0;
    virtual bool GetBinding(int32_t action, int index, uint16_t* key, uint16_t* modifiers) = 0;
    virtual int GetDefaultBindingCount(int32_t action) = 0;
    virtual bool GetDefaultBinding(int32_t action, int index, uint16_t* key, uint16_t* modifiers) = 0;
    virtual bool HasDefaultBinding(int32_t action, uint16_t key, uint16_t modifiers) = 0;
    // The index-th bound key's slot came from the defaults.
    virtual bool IsBindingDefault(int32_t action, int index) = 0;
    // One of the action's bound keys is the player's own.
    virtual bool HasUserBinding(int32_t action) = 0;
    // Binds the key as the player's own (its old action loses it) / as a default key of the action.
    virtual void BindUser(int32_t action, uint16_t key, uint16_t modifiers) = 0;
    virtual void BindDefault(int32_t action, uint16_t key, uint16_t modifiers) = 0;
    // Takes every key from the action.
    virtual void UnbindAction(int32_t action) = 0;
    // Takes the key from whatever holds it (the player's-own variant keeps a default holder's list).
    virtual void UnbindKey(uint16_t key, uint16_t modifiers) = 0;
    virtual void UnbindUserKey(uint16_t key, uint16_t modifiers) = 0;
    virtual void RestoreActionDefaults(int32_t action) = 0;
    virtual void RestoreAllDefaults() = 0;
    // Writes the player's key-binding file; reads both binding files again.
    virtual bool SaveUserBindings() = 0;
    virtual void ReloadBindings() = 0;
};

void SetKeyBindingStore(KeyBindingStore* store);
KeyBindingStore* GetKeyBindingStore();

// The shell calls of the editor; null entries are skipped.
struct KeymapEditorLinks {
    // Routes the main window's key, button and wheel input to the five capture hooks / back to the normal handlers.
    void (*beginInputCapture)() = nullptr;
    void (*restoreInputHandlers)() = nullptr;
    // The modifier keys held now (4 Shift, 2 Ctrl, 1 Alt).
    int (*modifierKeys)() = nullptr;
    // The hotkey bars' key labels; the gear window's weapon-slot key label of an action 25..30.
    void (*refreshHotkeyBarKeys)() = nullptr;
    void (*refreshWeaponSlotKey)(int32_t action) = nullptr;
    // Makes the options window (hidden, from the saved layout) when there is none, so its page exists.
    void (*ensureOptionsWindow)() = nullptr;
};
KeymapEditorLinks& KeymapLinks();

// The five capture hooks (the main window's callback shapes). Each does nothing unless an options window waits for
// a key, except that a release restores the normal handlers once the wait has ended.
void KeyCapture_OnKeyDown(int virtualKey, int scanCode);
void KeyCapture_OnKeyUp(int virtualKey, int scanCode);
void KeyCapture_OnMouseDown(int button, int x, int y);
void KeyCapture_OnMouseUp(int button, int x, int y);
void KeyCapture_OnWheel(int keyFlags, int x, int y, int delta);

// Binds a key to an action as the editor does (the activate and zoom actions get their modifier twin, other actions
// keep at most their previous last key besides it) and refreshes the open window's texts. No window needed.
void BindEditorKey(int32_t action, uint16_t key, uint16_t modifiers);
