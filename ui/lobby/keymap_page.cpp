// The Keymap page of the options window: the action rows by category, key capture and the binding rules, the three
// buttons with their questions, and the capture hooks the shell routes input to while a key is awaited.
#include "ui/lobby/keymap_page.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tree_view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "ui/lobby/key_bindings.h"

namespace {

constexpr int32_t kKeyTextId = 401;
constexpr int32_t kClearKeyId = 400;
constexpr int32_t kResetKeyId = 402;
constexpr int32_t kResetAllId = 403;
constexpr int32_t kRowIdBase = 404;
constexpr int32_t kFirstAction = 1;
constexpr int32_t kLastAction = 185;
constexpr int32_t kFirstHotkeyAction = 114;
constexpr int32_t kActivateAction = 60;
constexpr int32_t kZoomInAction = 63;
constexpr int32_t kZoomOutAction = 64;
constexpr uint16_t kShift = 4, kAlt = 1;
constexpr uint16_t kWheelUp = 0x102, kWheelDown = 0x103;
constexpr int kKeyTextSize = 32;  // a key text holds at most 31 characters

constexpr const char* kEditPrompt = "Double-Click To Edit Key";
constexpr const char* kCapturePrompt = "Press New Key";
constexpr const char* kUsedForFormat = "%s is already used for %s";
constexpr const char* kUsedFormat = "%s is already used";
constexpr const char* kRebindQuestion = "Do you want to bind this key for this action instead?";
constexpr const char* kNoDefault = "There is no default key.";

// Row colours (0x00BBGGRR words and parts): the key rows' text, the categories' text, the row background and the
// selection.
constexpr uint32_t kRowTextColour = 0x00DDDDDD;
constexpr uint32_t kCategoryColour = 0x0066CCFF;

// Mouse buttons 0..4 as key codes.
constexpr uint16_t kButtonKeys[] = {1, 2, 4, 5, 6};

KeymapEditor* g_active = nullptr;
int g_rowCounter = 0;
// Names the open rebind question; a new question or a closed window makes an older answer stale.
uintptr_t g_questionSerial = 0;
KeyBindingStore* g_store = nullptr;
KeymapEditorLinks g_links;

int Modifiers() {
    return g_links.modifierKeys ? g_links.modifierKeys() & 7 : 0;
}

}  // namespace

struct KeymapEditor {
    Glyph* window = nullptr;
    Glyph* page = nullptr;
    Glyph* keyText = nullptr;
    Glyph* tree = nullptr;  // the TreeView
    std::vector<std::pair<std::string, Glyph*>> categories;
    Glyph* selected = nullptr;  // the selected tree node
    bool capturing = false;
    bool changed = false;  // bindings changed since the page was built, committed or reverted
    void (*onChange)(Glyph* window) = nullptr;
    int32_t pendingAction = 0;  // the action a rebind question is about
};

namespace {

int32_t SelectedAction(const KeymapEditor* e) {
    return e && e->selected ? static_cast<int32_t>(Glyph::GetUserA(e->selected)) : 0;
}

void SetKeyText(KeymapEditor* e, const char* text) {
    if (e && e->keyText)
        String::SetText(e->keyText, text);
}

// The String showing a row's key: the last text in the row's third cell.
Glyph* RowKeyString(Glyph* node) {
    Glyph* row = TreeNode::GetLabel(node);
    Glyph* cell = row ? GridView::GetCell(row, 2, 0) : nullptr;
    return cell ? Glyph::ChildrenLast(cell) : nullptr;
}

void RefreshKeyTexts(Glyph* node, bool recursive) {
    if (!node || !g_store)
        return;
    const int32_t action = static_cast<int32_t>(Glyph::GetUserA(node));
    if (action != 0)
        if (Glyph* text = RowKeyString(node))
            String::SetText(text, g_store->GetKeyText(action).c_str());
    if (!recursive)
        return;
    for (int32_t i = 0, n = TreeNode::GetChildCount(node); i < n; ++i)
        RefreshKeyTexts(TreeNode::GetChild(node, i), true);
}

void RefreshAllKeyTexts(KeymapEditor* e) {
    if (e && e->tree)
        RefreshKeyTexts(TreeView::GetRoot(e->tree), true);
}

void RefreshSelectedKeyText(KeymapEditor* e) {
    if (!e || !e->selected)
        return;
    RefreshKeyTexts(e->selected, false);
    const int32_t action = SelectedAction(e);
    if (action >= 25 && action <= 30 && g_links.refreshWeaponSlotKey)
        g_links.refreshWeaponSlotKey(action);
}

void RefreshHotkeyBars(int32_t action) {
    if (action >= kFirstHotkeyAction && action <= kLastAction && g_links.refreshHotkeyBarKeys)
        g_links.refreshHotkeyBarKeys();
}

void UpdateResetKeyButton(KeymapEditor* e, int32_t action) {
    if (!e || !e->page)
        return;
    const char* label = "Reset Key";
    bool enable = false;
    if (action != 0 && g_store) {
        const bool hasDefaults = g_store->GetDefaultBindingCount(action) > 0;
        const bool matches = g_store->IsBindingDefault(action, 0) &&
                             (g_store->GetDefaultBindingCount(action) == 1 || g_store->IsBindingDefault(action, 1));
        if (!hasDefaults && !g_store->HasUserBinding(action))
            label = "No Default";
        else if (matches)
            label = "Is Default";
        else if (!hasDefaults)
            label = "No Default";
        else
            enable = true;
    }
    SetControlEnabled(kResetKeyId, e->page, enable, 0, true, label);
}

void Changed(KeymapEditor* e) {
    if (!e)
        return;
    e->changed = true;
    if (e->onChange)
        e->onChange(e->window);
}

bool IsMovementAction(int32_t action) {
    std::string name, category;
    return g_store && g_store->GetActionInfo(action, &name, &category) && strcasecmp(category.c_str(), "Movement") == 0;
}

void BindKeyRules(int32_t action, uint16_t key, uint16_t modifiers) {
    KeyBindingStore& s = *g_store;
    if (action == kActivateAction || action == kZoomInAction || action == kZoomOutAction) {
        if (s.HasDefaultBinding(action, key, modifiers)) {
            s.RestoreActionDefaults(action);
            return;
        }
        s.UnbindAction(action);
        s.BindUser(action, key, modifiers);
        // The twin: Shift with activate, Alt with the zooms, only on a free slot.
        const auto twin = static_cast<uint16_t>(modifiers | (action == kActivateAction ? kShift : kAlt));
        if (twin != modifiers && s.GetActionForKey(key, twin) == 0)
            s.BindUser(action, key, twin);
        return;
    }
    const int count = s.GetBindingCount(action);
    if (s.HasDefaultBinding(action, key, modifiers) && count == s.GetDefaultBindingCount(action) - 1) {
        s.RestoreActionDefaults(action);
        return;
    }
    bool keepLast = false;
    uint16_t lastKey = 0, lastModifiers = 0;
    if (count >= 2) {
        s.UnbindUserKey(key, modifiers);
        keepLast = s.GetBinding(action, count - 1, &lastKey, &lastModifiers);
    }
    s.UnbindAction(action);
    auto bind = [&s, action](uint16_t k, uint16_t c) {
        // A key keeps its kind: a default key of the action stays a default, any other is the player's own (so it
        // is written to the player's file).
        if (s.HasDefaultBinding(action, k, c))
            s.BindDefault(action, k, c);
        else
            s.BindUser(action, k, c);
    };
    bind(key, modifiers);
    if (keepLast && (lastKey != key || lastModifiers != modifiers))
        bind(lastKey, lastModifiers);
}

void BindKey(KeymapEditor* e, int32_t action, uint16_t key, uint16_t modifiers) {
    if (!g_store || action < kFirstAction || action > kLastAction)
        return;
    BindKeyRules(action, key, modifiers);
    RefreshHotkeyBars(action);
    if (e) {
        RefreshSelectedKeyText(e);
        UpdateResetKeyButton(e, SelectedAction(e));
        Changed(e);
    }
}

void OnRebindAnswer(void* object, Glyph*, uint32_t result, intptr_t value) {
    KeymapEditor* e = g_active;
    // The window may have gone (or asked again) while the question was open.
    if (!e || reinterpret_cast<uintptr_t>(object) != g_questionSerial || result != MB_YES || !g_store)
        return;
    const auto key = static_cast<uint16_t>(value >> 16);
    const auto modifiers = static_cast<uint16_t>(value & 0xFFFF);
    g_store->UnbindKey(key, modifiers);
    BindKey(e, e->pendingAction, key, modifiers);
    RefreshAllKeyTexts(e);
    UpdateResetKeyButton(e, SelectedAction(e));
}

// The question "<key> is already used for <action>", or without the name when it cannot be read.
void AskRebind(KeymapEditor* e, const std::string& keyText, int32_t other, uint16_t key, uint16_t modifiers) {
    std::string name, category;
    char first[160];
    if (g_store->GetActionInfo(other, &name, &category))
        snprintf(first, sizeof first, kUsedForFormat, keyText.c_str(), name.c_str());
    else
        snprintf(first, sizeof first, kUsedFormat, keyText.c_str());
    const std::string text = std::string(first) + " \n " + kRebindQuestion;
    e->pendingAction = SelectedAction(e);
    ConfirmBinding binding{reinterpret_cast<void*>(++g_questionSerial), OnRebindAnswer};
    ConfirmDialog(MB_YES | MB_NO, nullptr, "", text.c_str(), &binding,
                  static_cast<intptr_t>((uint32_t(key) << 16) | modifiers));
}

void OfferCapturedKey(KeymapEditor* e, uint16_t key, uint16_t modifiers) {
    e->capturing = false;
    SetKeyText(e, kEditPrompt);
    const int32_t action = SelectedAction(e);
    if (action == 0 || !g_store)
        return;
    const int32_t other = g_store->GetActionForKey(key, modifiers);
    if (other == action)
        return;
    if (other == 0)
        BindKey(e, action, key, modifiers);
    else
        AskRebind(e, g_store->GetBindingText(key, modifiers), other, key, modifiers);
}

void BeginKeyCapture(KeymapEditor* e) {
    if (!e || SelectedAction(e) == 0)
        return;
    e->capturing = true;
    if (g_links.beginInputCapture)
        g_links.beginInputCapture();
    SetKeyText(e, kCapturePrompt);
}

void CancelKeyCapture(KeymapEditor* e) {
    e->capturing = false;
    SetKeyText(e, kEditPrompt);
}

void OnKeyRowSelected(KeymapEditor* e, Glyph* node) {
    if (!node)
        return;
    e->selected = node;
    const int32_t action = static_cast<int32_t>(Glyph::GetUserA(node));
    if (action != 0) {
        SetKeyText(e, kEditPrompt);
    } else {
        TreeNode::SetExpanded(node, TreeNode::IsExpanded(node) ? 0 : 1);
        SetKeyText(e, " ");
    }
    UpdateResetKeyButton(e, action);
}

void ClearSelectedKey(KeymapEditor* e) {
    const int32_t action = SelectedAction(e);
    if (action == 0 || !g_store)
        return;
    g_store->UnbindAction(action);
    RefreshHotkeyBars(action);
    RefreshAllKeyTexts(e);
    UpdateResetKeyButton(e, action);
    Changed(e);
}

void ResetSelectedKey(KeymapEditor* e) {
    const int32_t action = SelectedAction(e);
    if (action < kFirstAction || action > kLastAction || !g_store)
        return;
    const int defaults = g_store->GetDefaultBindingCount(action);
    if (defaults == 0) {
        ConfirmDialog(MB_OK, nullptr, "", kNoDefault, nullptr, 0);
        return;
    }
    for (int i = 0; i < defaults; ++i) {
        uint16_t key = 0, modifiers = 0;
        if (!g_store->GetDefaultBinding(action, i, &key, &modifiers))
            continue;
        const std::string text = g_store->GetBindingText(key, modifiers);
        const int32_t other = g_store->GetActionForKey(key, modifiers);
        if (text.empty() || other == 0 || other == action)
            continue;
        AskRebind(e, text, other, key, modifiers);
        return;
    }
    g_store->RestoreActionDefaults(action);
    RefreshHotkeyBars(action);
    RefreshSelectedKeyText(e);
    UpdateResetKeyButton(e, action);
    Changed(e);
}

void ResetAllKeys(KeymapEditor* e) {
    if (!g_store)
        return;
    g_store->RestoreAllDefaults();
    if (e->tree) {
        Glyph* root = TreeView::GetRoot(e->tree);
        TreeNode::BeginUpdate(root);
        RefreshAllKeyTexts(e);
        TreeNode::EndUpdate(root);
    }
    if (g_links.refreshHotkeyBarKeys)
        g_links.refreshHotkeyBarKeys();
    UpdateResetKeyButton(e, SelectedAction(e));
    Changed(e);
}

// A double click on an action row begins the capture; everything else is the node's own.
int32_t KeyRow_OnEvent(Glyph* node, GlyphMessage* message) {
    if (message && message->code == GM_DOUBLE_CLICK && g_active) {
        BeginKeyCapture(g_active);
        return 1;
    }
    return TreeNode::HandleMessage(node, message);
}

Glyph* GetCategoryNode(KeymapEditor* e, const std::string& name, int width) {
    for (const auto& [category, node] : e->categories)
        if (category == name)
            return node;
    Glyph* node = Glyph::Create(TreeNodeClassId, nullptr);
    if (!node)
        return nullptr;
    TreeNode::SetLabel(node, CreateIconTextRow(nullptr, name.c_str(), width, nullptr, 100, kCategoryColour));
    Glyph::SetUserA(node, 0);
    Glyph* root = TreeView::GetRoot(e->tree);
    TreeNode::InsertChild(node, root, TreeNode::GetChildCount(root));
    e->categories.emplace_back(name, node);
    g_rowCounter = 0;
    return node;
}

void AddKeyRow(KeymapEditor* e, int width, int32_t action) {
    std::string name, category;
    if (!g_store->GetActionInfo(action, &name, &category))
        return;
    Glyph* parent = GetCategoryNode(e, category, width);
    if (!parent)
        return;
    const std::string key = g_store->GetKeyText(action).substr(0, kKeyTextSize - 1);
    Glyph* node = Glyph::Create(TreeNodeClassId, nullptr);
    if (!node)
        return;
    TreeNode::SetLabel(
        node, CreateIconTextRow(nullptr, name.c_str(), width * 3 / 5, key.c_str(), width * 2 / 5, kRowTextColour));
    TreeNode::SetSelectionColor(node, 255, 255, 255, 40);
    // Every other row is lightly shaded.
    TreeNode::SetBackgroundColor(node, 255, 255, 255, g_rowCounter % 2 == 0 ? 8 : 0);
    Glyph::SetUserA(node, action);
    Glyph::SetControlId(node, action + kRowIdBase);
    Glyph::SetHandlerOverride(node, KeyRow_OnEvent);
    TreeNode::InsertChild(node, parent, TreeNode::GetChildCount(parent));
    ++g_rowCounter;
}

}  // namespace

void SetKeyBindingStore(KeyBindingStore* store) {
    g_store = store;
}

KeyBindingStore* GetKeyBindingStore() {
    return g_store;
}

KeymapEditorLinks& KeymapLinks() {
    return g_links;
}

KeymapEditor* BuildKeymapPage(Glyph* window, Glyph* page, int width, int height, void (*onChange)(Glyph* window)) {
    if (!g_store || !page)
        return nullptr;
    auto* e = new KeymapEditor;
    e->window = window;
    e->page = page;
    e->onChange = onChange;
    e->keyText = CreateControl(page, StringClassId, width - 14, 20, 6, 2, kKeyTextId, "", nullptr, nullptr);
    if (e->keyText)
        String::SetAlignment(e->keyText, 1);
    CreateControl(page, ButtonClassId, 100, 20, 6, 24, kClearKeyId, "Clear Key", nullptr, nullptr);
    CreateControl(page, ButtonClassId, 100, 20, (width - 2) / 2 - 52, 24, kResetKeyId, "Reset Key", nullptr, nullptr);
    SetControlEnabled(kResetKeyId, page, false, 0, true, "Reset Key");
    CreateControl(page, ButtonClassId, 100, 20, width - 106, 24, kResetAllId, "Reset All", nullptr, nullptr);
    Glyph* scroller = CreateControl(page, ViewCtrlClassId, width, height - 46, 0, 46, -1, nullptr, nullptr, nullptr);
    e->tree = Glyph::Create(TreeViewClassId, nullptr);
    if (e->tree) {
        Glyph::Resize(e->tree, width - 22, height - 2);
        if (scroller)
            ViewCtrl::SetView(scroller, e->tree);
        Glyph* root = TreeView::GetRoot(e->tree);
        TreeNode::BeginUpdate(root);
        for (int32_t action = kFirstAction; action <= kLastAction; ++action)
            if (g_store->IsActionListed(action))
                AddKeyRow(e, width - 32, action);
        TreeNode::EndUpdate(root);
    }
    g_active = e;
    return e;
}

int KeymapPageMessage(KeymapEditor* e, GlyphMessage* message) {
    if (!e || !message)
        return 0;
    switch (static_cast<int>(message->code)) {
        case GM_TREE_NODE_PRESSED:
            OnKeyRowSelected(e, ArgGlyph(message->args[1]));
            return 1;
        case GM_DOUBLE_CLICK:
            BeginKeyCapture(e);
            return 1;
        case GM_CLICKED: {
            const Glyph* control = ArgGlyph(message->args[0]);
            switch (control ? Glyph::GetControlId(control) : -1) {
                case kClearKeyId:
                    ClearSelectedKey(e);
                    return 1;
                case kResetKeyId:
                    ResetSelectedKey(e);
                    return 1;
                case kResetAllId:
                    ResetAllKeys(e);
                    return 1;
                default:
                    return 0;
            }
        }
        default:
            return 0;
    }
}

bool KeymapPageCapturing(const KeymapEditor* e) {
    return e && e->capturing;
}

void KeymapPageCommit(KeymapEditor* e) {
    if (!e || !e->changed || !g_store)
        return;
    g_store->SaveUserBindings();
    e->changed = false;
}

void KeymapPageRevert(KeymapEditor* e) {
    if (!e || !e->changed || !g_store)
        return;
    g_store->ReloadBindings();
    RefreshAllKeyTexts(e);
    if (g_links.refreshHotkeyBarKeys)
        g_links.refreshHotkeyBarKeys();
    UpdateResetKeyButton(e, SelectedAction(e));
    e->changed = false;
}

void DestroyKeymapPage(KeymapEditor* e) {
    if (!e)
        return;
    // A window that goes while it waits for a key gives the input back.
    if (e->capturing && g_links.restoreInputHandlers)
        g_links.restoreInputHandlers();
    if (g_active == e)
        g_active = nullptr;
    ++g_questionSerial;
    g_rowCounter = 0;
    delete e;
}

// ---- Capture hooks ------------------------------------------------------------------------------------------------

void KeyCapture_OnKeyDown(int virtualKey, int) {
    KeymapEditor* e = g_active;
    if (!e || !e->capturing)
        return;
    // Shift, Ctrl and Alt alone keep waiting: they are the modifiers of the key to come.
    if (virtualKey == 16 || virtualKey == 17 || virtualKey == 18 || virtualKey < 0 || virtualKey > 0xFF)
        return;
    OfferCapturedKey(e, static_cast<uint16_t>(virtualKey), static_cast<uint16_t>(Modifiers()));
}

void KeyCapture_OnKeyUp(int, int) {
    if (g_active && !g_active->capturing && g_links.restoreInputHandlers)
        g_links.restoreInputHandlers();
}

void KeyCapture_OnMouseDown(int button, int, int) {
    KeymapEditor* e = g_active;
    if (!e || !e->capturing)
        return;
    if (IsMovementAction(SelectedAction(e)) && (button == 0 || button == 1)) {
        CancelKeyCapture(e);
        return;
    }
    if (button < 0 || button > 4)
        return;
    OfferCapturedKey(e, kButtonKeys[button], static_cast<uint16_t>(Modifiers()));
}

void KeyCapture_OnMouseUp(int, int, int) {
    KeyCapture_OnKeyUp(0, 0);
}

void KeyCapture_OnWheel(int, int, int, int delta) {
    KeymapEditor* e = g_active;
    if (!e || !e->capturing)
        return;
    OfferCapturedKey(e, delta >= 1 ? kWheelUp : kWheelDown, static_cast<uint16_t>(Modifiers()));
    if (g_links.restoreInputHandlers)
        g_links.restoreInputHandlers();
}

void BindEditorKey(int32_t action, uint16_t key, uint16_t modifiers) {
    if (g_links.ensureOptionsWindow && !g_active)
        g_links.ensureOptionsWindow();
    BindKey(g_active, action, key, modifiers);
    if (g_active)
        RefreshAllKeyTexts(g_active);
}
